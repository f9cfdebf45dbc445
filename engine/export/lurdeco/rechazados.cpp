/*
 * Builds the two review sequences as XML text from the plan's discards. secuencias_rej splits them
 * by folder, sorts them with the keys that Rechazos supplies, has _items_rej lay each list out and
 * _secuencia_rej wrap the result. The clip counter in the context runs on from the first list into
 * the second, so ids stay unique across both, and the order of the two _items_rej calls decides
 * the numbers.
 */
#include "lurdeco/rechazados.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "filas/plan.h"
#include "lurdeco/geometria.h"
#include "lurdeco/tablas.h"

namespace lurdeco {

namespace {

// A discard's field as stored (`v`, named `clave`): a number, or a failure naming it.
double numero_guardado(const Json& v, const char* clave) {
  if (!v.is_number()) throw std::invalid_argument(std::string(clave) + " no es un número");
  return v.get<double>();
}

// Null means the field was not stored, and the caller falls back to the source's value. A fraction
// is cut toward zero, so 89.9 becomes 89.
std::optional<int> entero_guardado(const Json& v, const char* clave) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) throw std::invalid_argument(std::string(clave) + " no es un número");
  return static_cast<int>(v.get<double>());
}

// A number member of the discard the views do not name (the shown size).
std::optional<int> entero(const Json& r, const char* clave) { return entero_guardado(herramientas::miembro(r, clave), clave); }

}  // namespace

Rechazos rechazos_basicos() {
  // The members are filled by position, in the order Rechazos declares them. The first two have
  // the same type, so swapping them would still compile.
  return Rechazos{
      [](const Json&) { return std::string("rechazados"); },
      [](const Json&) { return std::string(); },
      [](const Json& d) {
        // The first two keys are the same for every discard, which leaves file and then start to
        // decide the order.
        const filas::Tramo t(d);
        return Rechazos::Orden{false, 0.0, t.video(), numero_guardado(t.desde_guardado(), filas::kDesde)};
      },
      [](const Json& d, const std::string&) { return filas::Tramo(d).motivo().value_or(""); },
  };
}

// Lays the discards end to end and returns where the next one would start. Each clip gives a video
// item and, when its file carries sound, an audio item linked to it by clip number and place in
// the list.
long long _items_rej(ContextoRej& ctx, const std::vector<Json>& lista, std::vector<std::string>& destino,
                     std::vector<std::string>& destino_a) {
  long long pos = 0;
  const std::string s18(18, ' '), s20 = "\n" + std::string(20, ' ');
  for (const Json& d : lista) {
    const filas::Tramo t(d);
    const std::string vf = t.video();
    // A discard whose video has no entry in the sources throws std::out_of_range.
    const Fuente& src = ctx.sources.at(vf);
    const long long in_f = s2f(numero_guardado(t.desde_guardado(), filas::kDesde), ctx.seq_fps);
    // Only the end is held to the file's length. Seconds 1.0 to 3.0 at 30 fps in a file of 80
    // frames give in 30, out 80 and 50 frames.
    const long long out_f = std::min(s2f(numero_guardado(t.hasta_guardado(), filas::kHasta), ctx.seq_fps), src.tope);
    const long long dur_f = out_f - in_f;
    // An empty or reversed range is skipped before the counter moves, so it uses neither a clip
    // number nor space in the sequence.
    if (dur_f <= 0) continue;
    const std::string nombre =
        _x(std::filesystem::path(vf).stem().string() + " [" + ctx.rechazos.frase(d, ctx.idioma) + "]");
    const std::string n = std::to_string(ctx.ri++);
    // Sound needs a file that is not in `sin_audio` and, when `con_audio` is set, is also listed
    // there.
    const bool lleva = !ctx.sin_audio.count(vf) && (!ctx.con_audio || ctx.con_audio->count(vf));
    std::string enlaces;
    if (lleva) {
      // The link places are the 1-based positions these items are about to take, so they must be
      // read before the push_back calls below. The two counts can differ, since silent clips add
      // no audio item: after three clips, one of them silent, the next link points to video 4 and
      // audio 3.
      enlaces = s20 + "<link><linkclipref>rej-v" + n +
                "</linkclipref><mediatype>video</mediatype><trackindex>1</trackindex><clipindex>" +
                std::to_string(destino.size() + 1) + "</clipindex></link>" + s20 + "<link><linkclipref>rej-a" + n +
                "</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex><clipindex>" +
                std::to_string(destino_a.size() + 1) + "</clipindex><groupindex>1</groupindex></link>";
    }
    // A stored rotation wins even when it is 0; only an absent one falls back to the source's.
    const int giro = entero_guardado(t.rotacion_guardada(), filas::kRotacion).value_or(src.rot);
    // Both halves of a clip share their name, range and position, and differ only in the id
    // prefix, the enabled flag and the trailing elements.
    const auto item = [&](const char* tipo, const char* enabled, const std::string& extra) {
      return s18 + "<clipitem id=\"rej-" + tipo + n + "\">" + s20 + "<masterclipid>masterclip-" +
             std::to_string(src.idx) + "</masterclipid>" + s20 + "<name>" + nombre + "</name>" + s20 + "<enabled>" +
             enabled + "</enabled>" + s20 + "<duration>" + std::to_string(dur_f) + "</duration>" + s20 + ctx.seq_rb +
             s20 + "<in>" + std::to_string(in_f) + "</in><out>" + std::to_string(out_f) + "</out>" + s20 + "<start>" +
             std::to_string(pos) + "</start><end>" + std::to_string(pos + dur_f) + "</end>" + s20 +
             "<file id=\"file-" + std::to_string(src.idx) + "\"/>" + extra + "\n" + s18 +
             "</clipitem>";
    };
    std::string extra_v = enlaces;
    if (giro != 0) {
      extra_v += motion_block(giro, entero(d, "clip_width").value_or(src.clip_w),
                              entero(d, "clip_height").value_or(src.clip_h), ctx.seq_w, ctx.seq_h, ctx.escalar);
    }
    destino.push_back(item("v", "TRUE", extra_v));
    if (lleva) {
      // When `con_audio` is set the camera sound is still laid and linked, but disabled.
      destino_a.push_back(item("a", ctx.con_audio ? "FALSE" : "TRUE",
                               s20 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" +
                                   enlaces));
    }
    pos += dur_f;
  }
  return pos;
}

std::string _secuencia_rej(const ContextoRej& ctx, const std::string& nombre, const std::vector<std::string>& items,
                           long long dur, const std::vector<std::string>& audio) {
  // The empty string lets the caller join both sequences without testing either.
  if (!ctx.dibuja_rej || items.empty()) return "";
  const auto unir = [](const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "\n" : "") + v[i];
    return s;
  };
  // A list with no sound still gets an empty track, so the audio element is not left without one.
  const std::string pista_a =
      audio.empty() ? "<track/>" : "<track>\n" + unir(audio) + "\n" + std::string(16, ' ') + "</track>";
  const auto l = [](int n, const std::string& s) { return std::string(size_t(n), ' ') + s + "\n"; };
  return "\n" + l(6, "<sequence>") + l(8, "<name>" + _x(nombre) + "</name>") +
         l(12, "<duration>" + std::to_string(dur) + "</duration>") + l(12, ctx.seq_rb) +
         l(12, "<in>-1</in><out>-1</out>") + l(12, "<media>") + l(14, "<video>") + l(16, ctx.seq_fmt) +
         l(16, "<track>") + unir(items) + "\n" + l(16, "</track>") + l(14, "</video>") +
         l(14, "<audio>" + pista_a + "</audio>") + l(12, "</media>") + l(6, "</sequence>");
}

SecuenciasRej secuencias_rej(ContextoRej& ctx, const std::vector<Json>& validos, long long run) {
  const Rechazos& r = ctx.rechazos;
  std::vector<Json> rej, resto;
  for (const Json& d : validos) (r.carpeta(d) == "rechazados" ? rej : resto).push_back(d);
  // Stable sorts keep the plan's order between discards with equal keys.
  std::stable_sort(rej.begin(), rej.end(), [&r](const Json& a, const Json& b) { return r.orden(a) < r.orden(b); });
  std::stable_sort(resto.begin(), resto.end(), [&r](const Json& a, const Json& b) {
    // The group is put in front of the usual key, so the discards of one group stay together and
    // are ordered within it.
    return std::tuple_cat(std::make_tuple(r.grupo(a)), r.orden(a)) <
           std::tuple_cat(std::make_tuple(r.grupo(b)), r.orden(b));
  });
  SecuenciasRej s;
  const long long rej_pos = _items_rej(ctx, rej, s.rechazados_v, s.rechazados_a);
  const long long sin_pos = _items_rej(ctx, resto, s.sin_usar_v, s.sin_usar_a);
  char run_txt[32];
  // Pads the run to two digits: 3 gives "03" and 120 stays "120". The buffer holds any long long.
  std::snprintf(run_txt, sizeof run_txt, "%02lld", run);
  const auto& nombres = NOMBRES(ctx.idioma);
  // Slots 1 and 5 are the rejected and unused names. The item lists in `s` are filled even when
  // drawing is off and this text is empty.
  s.texto = _secuencia_rej(ctx, std::string(nombres[1]) + " " + run_txt, s.rechazados_v, rej_pos, s.rechazados_a) +
            _secuencia_rej(ctx, std::string(nombres[5]) + " " + run_txt, s.sin_usar_v, sin_pos, s.sin_usar_a);
  return s;
}

}  // namespace lurdeco
