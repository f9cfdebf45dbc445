// The short-clip rule search: voice and speech clips of 2 to 60 s that no microphone closes, tried
// in every anchored recorder file that covers them; never-measured clips of 10 s or more are first
// measured on their own.
#include <algorithm>
#include <system_error>

#include "filas/plan.h"
#include "herramientas/herramientas.h"
#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "velandra/ajustes.h"
#include "velandra/clip.h"
#include "velandra/colocacion.h"
#include "velandra/por_clip.h"
#include "velandra/sumar.h"
#include "zepetal/zepetal.h"

namespace zepetal {

using herramientas::es_verdad;
using herramientas::numero;

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

// Fills each signal operation with its velandra function, so the searches depend on the Senal they
// receive and not on those functions directly. In these lambdas the parameter fs hides the
// namespace of the same name inside the body.
Senal senal_por_defecto() {
  Senal s;
  s.pcm = [](const fs::path& ruta, double ini, double dur, int fs) { return velandra::pcm(ruta, ini, dur, fs); };
  s.pcm_de_camara = [](const std::string& clip, int fs) -> Lectura {
    auto p = velandra::pcm_de_camara(clip, fs);
    if (!p) return std::nullopt;
    return *p;
  };
  s.medir_clip = [](velandra::Vista cam, velandra::Vista pro, double off0, int fs) {
    return velandra::medir_clip(cam, pro, off0, fs);
  };
  s.picos_unicos = [](velandra::Vista cam, velandra::Vista pro, double off, int fs) {
    return velandra::picos_unicos(cam, pro, off, fs);
  };
  s.regla_corta = [](velandra::Vista cam, velandra::Vista pro, double off0, int fs) {
    return velandra::regla_corta(cam, pro, off0, fs);
  };
  s.buscar_en_archivo = [](const fs::path& ruta, const velandra::Centros& centros, double largo, const Seguir& seguir,
                           velandra::EstadoBusqueda* estado) {
    return velandra::buscar_en_archivo(ruta, centros, largo, velandra::SR_GCC, velandra::TROZO_BUSCAR_S, seguir, estado);
  };
  s.confirmar_por_sonido = [](velandra::Vista cam, velandra::Vista pro, double h, int fs, std::optional<double> tol) {
    return velandra::confirmar_por_sonido(cam, pro, h, fs, tol);
  };
  return s;
}

namespace {

// An error while checking, such as a folder that cannot be entered, counts as missing.
bool existe(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// Every video row's start and length, without corrections.
ClipsDia todos_de(const Json& fa) {
  ClipsDia r;
  if (!fa.is_object()) return r;
  for (const auto& [ruta, fila] : fa.items()) {
    if (const filas::Metraje m(fila); m.tipo() == filas::kTipoVideo) r[ruta] = {m.inicio(), m.duracion()};
  }
  return r;
}

// What is remembered of a failed try: the number of the short rule and the offset to the
// hundredth. An offset of 12.3456 is kept as 12.35, so a shift of a few milliseconds does not
// reopen the pair, while a new rule number does.
Json intento_corto(double off0) { return Json::array({velandra::REGLA_CORTO, redondear(off0, 2)}); }

// Exact comparison works because both sides were rounded the same way before being stored. A saved
// value of another shape or with a non-number counts as a different attempt, so the pair is tried
// again.
bool mismo_intento(const Json& guardado, const Json& ahora) {
  if (!guardado.is_array() || guardado.size() != ahora.size()) return false;
  for (std::size_t i = 0; i < ahora.size(); ++i) {
    auto a = numero(guardado[i]);
    if (!a || *a != ahora[i].get<double>()) return false;
  }
  return true;
}

// The records of `fichas` in ascending path order.
std::vector<std::pair<std::string, const Json*>> por_ruta(const Json& fichas) {
  std::vector<std::pair<std::string, const Json*>> r;
  if (!fichas.is_object()) return r;
  for (const auto& [ruta, f] : fichas.items()) r.emplace_back(ruta, &f);
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return r;
}

}  // namespace

// Reads the stretch with a margin on both sides and returns the second of the file where the
// samples begin. The start is clamped at 0 without moving the end: with a margin of 10 s, desde 3
// and dur 5 read 18 s from 0, while desde 40 and dur 5 read 25 s from 30. An empty reading becomes
// nullopt.
std::pair<Lectura, double> _tramo(const fs::path& ruta, double desde, double dur, const Senal& s) {
  const double base = std::max(0.0, desde - velandra::LEER_CORTO_S);
  Lectura m = s.pcm(ruta, base, (desde - base) + dur + velandra::LEER_CORTO_S, velandra::FS);
  if (m && m->empty()) m.reset();
  return {std::move(m), base};
}

// Tries one clip in one recorder file. Nullopt means there were no samples on one side, so nothing
// was tested; an empty vector means the test ran and gave nothing to store. With two entries, the
// failed measurement comes first and the short rule's closing second, so applying them in order
// leaves the closing.
std::optional<std::vector<Json>> _un_corto(const std::string& ruta, const std::string& c, const LeerCamara& cam_de,
                                           double off0, double dur, bool nunca, bool de_voz, const Senal& s) {
  const Lectura cam = cam_de();
  if (!cam || cam->empty()) return std::nullopt;
  const auto [pro, base] = _tramo(ruta, off0, dur, s);
  if (!pro) return std::nullopt;
  std::vector<Json> out;
  if (nunca) {
    // The measurement works in seconds of the piece just read, and a_absoluto brings the result
    // back to seconds of the file. With off0 40 and base 30 it searches around 10, and a find at
    // 10.02 becomes 40.02.
    Json r = velandra::a_absoluto(s.medir_clip(*cam, *pro, off0 - base, velandra::FS), base);
    const bool con_tramos = verdadero(miembro(r, "tramos"));
    // In a recorder that is not of the voice class, a whole-clip match must also be the single
    // peak; otherwise it is turned into a failure and the short rule below still gets its turn.
    if (!de_voz && es_verdad(miembro(r, "ok")) && !con_tramos) {
      const auto pos = filas::Medida(r).posicion();
      if (pos && !s.picos_unicos(*cam, *pro, *pos - base, velandra::FS)) {
        r["ok"] = false;
        r["motivo"] = "la voz no cae en un solo lugar del micrófono";
      }
    }
    // A result in stretches is not stored and the short rule is not tried. The caller sees an
    // empty list and remembers the attempt.
    if (con_tramos) return out;
    out.push_back(r);
    if (es_verdad(miembro(r, "ok"))) return out;
  }
  // The rule answers relative to base, so base is added before the position is stored. The
  // searched offset is kept beside it, which lets the two be compared later.
  if (auto p = s.regla_corta(*cam, *pro, off0 - base, velandra::FS)) {
    Json m = Json::object();
    filas::MedidaEditable(m).fijar_posicion(redondear(base + *p, 6));
    m["ok"] = true;
    m["motivo"] = "";
    m["via"] = "corto";
    m["buscado_s"] = redondear(off0, 3);
    out.push_back(std::move(m));
  }
  return out;
}

// Walks the recorder files and, within each, the clips that overlap it, with the cheap checks
// first and the audio reading last. Findings, attempts and missing paths go into the caller's
// containers as they appear, so a stop or an exception keeps what was already found.
Nuevos& cortos(const fs::path&, const Json& fichas, const Json& fa, const Rutas& voz, const Rutas& disc,
               const Rutas& fuera, Json& intentos, const Seguir& seguir, Nuevos& nuevos, Rutas& faltan,
               const Vecinos& v, const Senal& s) {
  const ClipsDia todos = todos_de(fa);
  // Taken once from the records as they were at the start, so a clip closed during this walk can
  // still be tried in the recorders that follow.
  const Rutas cerrados = _cerrados(fichas);
  for (const auto& [ruta, fp] : por_ruta(fichas)) {
    const Json& f = *fp;
    const auto epoch = _epoch(f);
    const filas::Grabadora g(f);
    const double largo = g.duracion().value_or(0.0);
    // An epoch of 0 is treated as no position.
    if (g.es_duplicado() || g.clase() == velandra::CLASE_VACIO || !epoch || *epoch == 0.0) continue;
    if (!existe(ruta)) {
      // Remembered so that pendiente can notice when the file comes back.
      faltan.insert(ruta);
      continue;
    }
    const bool de_voz = g.clase() == velandra::CLASE_VOZ;
    const Json& hechos = g.por_clip();
    const ClipsDia clips = v.clips_de(f, fa, todos);
    const Rutas& elegibles = de_voz ? voz : disc;
    for (const auto& [c, cd] : clips) {  // std::map: ascending path order
      if (!elegibles.count(c) || cerrados.count(c) || fuera.count(c)) continue;
      if (!cd.t0 || !cd.dur || *cd.dur == 0.0) continue;
      const double t0 = *cd.t0, dur = *cd.dur;
      if (dur < velandra::MIN_PEDAZO_CORTO_S || dur > velandra::MAX_CORTO_GENERAL_S) continue;
      // The shared time must reach the minimum piece too, not just the clip's length. A recording
      // from 1000 to 1060 and a clip from 1058.5 to 1063.5 share 1.5 s, which is under 2 s, so the
      // pair is skipped.
      if (std::min(*epoch + largo, t0 + dur) - std::max(*epoch, t0) < velandra::MIN_PEDAZO_CORTO_S) continue;
      const Json& h = miembro(hechos, c);
      if (verdadero(miembro(h, "tramos")) || verdadero(miembro(h, "pendiente"))) continue;
      if (!existe(c)) {
        faltan.insert(c);
        continue;
      }
      // Second of the recording where the clip should begin: a clip at 1040 in a recording that
      // starts at 1000 gives 40. It is negative when the clip started first.
      const double off0 = t0 - *epoch;
      const std::string clave = "corto|" + ruta + "|" + c;
      const Json intento = intento_corto(off0);
      if (intentos.contains(clave) && mismo_intento(intentos[clave], intento)) continue;
      // Asked just before the expensive work, once the pair is known to need it; the findings so
      // far are returned.
      if (seguir && !seguir()) return nuevos;
      // The clip's own measurement is for pairs with no entry in the record, not even a failed
      // one; the others go straight to the short rule.
      const bool nunca = !(hechos.is_object() && hechos.contains(c)) && dur >= velandra::MIN_CLIP_PROPIO_S &&
                         velandra::medible(*epoch, largo, t0, dur);
      std::optional<std::vector<Json>> res;
      try {
        // The lambda needs a plain variable to capture, since C++17 does not allow capturing the
        // structured binding c.
        const std::string clip = c;
        res = _un_corto(ruta, c, [clip, &s] { return s.pcm_de_camara(clip, velandra::FS); }, off0, dur, nunca,
                        de_voz, s);
      } catch (const std::exception& e) {
        // Comes before the attempt is stored, so an interruption is not remembered as a failure of
        // this pair; correr handles it separately.
        plataforma::relanzar_interrupcion();
        registro().aviso("regla corta de " + c + " en " + ruta + "\n" + herramientas::tipo_error(e) + ": " + e.what());
        intentos[clave] = intento;
        continue;
      }
      // Without samples no attempt is stored, and the pair stays open for a later pass.
      if (!res) continue;
      bool cierra = false;
      for (Json r : *res) {
        cierra = cierra || es_verdad(miembro(r, "ok"));
        // The mark by which _fusionar recognises the recorders that are owed a corrected copy.
        r["de_fondo"] = true;
        nuevos.push_back({ruta, c, std::move(r)});
      }
      // A closing needs no attempt: once merged, _cerrados keeps the clip out of later searches.
      if (!cierra) intentos[clave] = intento;
    }
  }
  return nuevos;
}

}  // namespace zepetal
