/*
 * Alternates two steps over pairs of consecutive recorder files until a pass brings nothing new.
 * First, encadenar gives unclosed files a trial anchor worked out from a closed neighbour, has
 * them measured again, and either keeps the result or puts the old state back. Then _pasar_clips
 * shifts known clip positions across each cut and checks the audio there. Both steps edit the
 * records in place, so what one pass closes or confirms is a source for the next. Probados and the
 * decode cache outlive the passes, which keeps failed attempts from being repeated.
 */
#include "velandra/continuidad.h"

#include <filesystem>

#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "herramientas/numerico.h"
#include "velandra/clip.h"
#include "velandra/consultas.h"
#include "velandra/fina_vecinos.h"

namespace velandra {

using herramientas::Json;
using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

std::string nombre(const std::string& ruta) { return std::filesystem::path(ruta).filename().string(); }

// The record's `duracion_s`; a chained record without it stops the call.
double duracion(const Json& fichas, const std::string& ruta) {
  const auto d = filas::Grabadora(fichas.at(ruta)).duracion();
  if (!d) throw std::invalid_argument("archivo encadenado sin duracion_s: " + ruta);
  return *d;
}

// The record's `sincronia`, made {"estado": "aproximado", "epoch": null} when absent.
Json& sincronia_de(Json& ficha) {
  // This is a reference into the record, so the default below is stored there and callers' edits
  // land in the record itself.
  Json& s = filas::GrabadoraEditable(ficha).sincronia_tal_cual();
  if (s.is_null()) s = Json{{filas::kEstado, "aproximado"}, {filas::kEpoca, nullptr}};
  if (!s.is_object()) throw std::invalid_argument("sincronia no es un objeto");
  return s;
}

Json& por_clip_de(Json& s) {
  Json& p = filas::MedidaEditable(s).por_clip_tal_cual();
  if (p.is_null()) p = Json::object();
  if (!p.is_object()) throw std::invalid_argument("por_clip no es un objeto");
  return p;
}

// The empty object is static so that the returned reference outlives the call.
const Json& objeto_o_vacio(const Json& v) {
  static const Json vacio = Json::object();
  return v.is_object() ? v : vacio;
}

}  // namespace

bool CacheContinuidad::contiene(const std::string& ruta) const {
  for (const auto& [r, _] : orden_)
    if (r == ruta) return true;
  return false;
}

// The result shares ownership of the samples, so a caller's copy stays valid after its entry is
// evicted.
Pcm CacheContinuidad::leer(const std::string& ruta,
                           const std::function<std::optional<Muestras>(const std::string& ruta)>& decodificar) {
  for (const auto& [r, m] : orden_)
    if (r == ruta) return m;
  while (orden_.size() >= MAXIMO) orden_.pop_front();
  auto m = decodificar(ruta);
  // A failed decode is stored as a null entry, so it takes up a place like any other and is not
  // retried while it stays.
  Pcm valor = m ? std::make_shared<const Muestras>(std::move(*m)) : nullptr;
  orden_.emplace_back(ruta, valor);
  return valor;
}

Json confirmar_continuidad(const Vecinos& v, const std::string& ruta_dst, const std::string& clip, double pos,
                           CacheContinuidad* cache) {
  CacheContinuidad propia;
  CacheContinuidad& c = cache ? *cache : propia;
  const Pcm cam = c.leer(clip, v.leer_grabadora);
  const Pcm pro = c.leer(ruta_dst, v.leer_grabadora);
  if (!cam || !pro) return Json{{filas::kPosicion, nullptr}, {"ok", false}, {"motivo", "ffmpeg no pudo leer el audio"}};
  return v.medir_clip(*cam, *pro, pos);
}

std::map<std::string, double> largos_de_clips(const Json& footage) {
  std::map<std::string, double> out;
  if (!footage.is_object()) return out;
  for (const auto& [clip, fila] : footage.items()) {
    const filas::Metraje m(fila);
    if (!m.es_video()) continue;
    // An unknown length becomes 0.0, and _pasar_clips then finds no positive overlap for that
    // clip.
    out[clip] = m.duracion().value_or(0.0);
  }
  return out;
}

// Records are read again for each direction, so a clip just confirmed in b can go on to c within
// the same call when the pair (b, c) comes later. Moving against the pair order may take another
// pass.
bool _pasar_clips(const Vecinos& v, Json& fichas, const Json& footage, const std::vector<Par>& pares,
                  const std::map<std::string, double>& largo, Probados& probados, CacheContinuidad& cache, Memo* memo, const std::set<std::string>* solo_clips) {
  bool cambio = false;
  for (const auto& [a, b] : pares) {
    const double L = duracion(fichas, a);
    const std::tuple<const std::string&, const std::string&, double> sentidos[] = {{a, b, L}, {b, a, -L}};
    for (const auto& [src, dst, delta] : sentidos) {
      // Both are copies, so writing into the record of dst below does not disturb the loop.
      const Json propios = clips_sincronizados(fichas.at(dst));
      const Json posiciones = _posiciones(fichas.at(src), footage);
      for (const auto& [clip, pos] : posiciones.items()) {
        // With a lasting 1800 s, a clip at 1790 in a falls at -10 in b, and one at 5 in b falls at
        // 1805 in a.
        const double nuevo = pos.get<double>() - delta;
        if (propios.contains(clip) || probados.pares.count({dst, clip})) continue;
        if (solo_clips && !solo_clips->count(clip)) continue;
        const auto l = largo.find(clip);
        const double largo_clip = l == largo.end() ? 0.0 : l->second;
        // The seconds of the clip that dst covers: a 60 s clip at -10 in a long file gives
        // min(duration, 50) - 0 = 50.
        const double solape = std::min(duracion(fichas, dst), nuevo + largo_clip) - std::max(0.0, nuevo);
        if (solape <= MAX_HUECO_S) continue;
        // Noted before measuring, so a pair that fails is not tried again in later passes.
        probados.pares.insert({dst, clip});
        const std::string clave = memo_clave(dst, clip, nuevo);
        Json r;
        // Without a memo the iterator is a mere placeholder; the condition tests memo first and
        // does not compare it.
        if (auto it = memo ? memo->find(clave) : Memo::iterator{}; memo && it != memo->end()) {
          r = it->second;
        } else {
          r = v.confirmar_continuidad(dst, clip, nuevo, &cache);
          // Failures are remembered too, and the copy is taken before the reason is rewritten
          // below.
          if (memo) (*memo)[clave] = r;
        }
        if (miembro(r, "ok") != true) continue;
        r["motivo"] = "continuidad con " + nombre(src) + ", medida";
        Json& s = sincronia_de(fichas[dst]);
        por_clip_de(s)[clip] = std::move(r);
        // Checked after the clip is stored, so a drift measured by that clip counts as the file's
        // own and blocks the inheritance.
        if (deriva_de(fichas.at(dst)) == 0.0) {
          const double d = deriva_de(fichas.at(src));
          if (d != 0.0) filas::MedidaEditable(filas::GrabadoraEditable(fichas[dst]).sincronia_tal_cual()).fijar_deriva_heredada(d);
        }
        cambio = true;
      }
    }
  }
  return cambio;
}

void encadenar(const Vecinos& v, Json& fichas, const Json& footage, const std::set<std::string>* solo, Memo* memo) {
  const std::vector<Par> pares = archivos_encadenados(fichas);
  if (pares.empty()) return;
  const auto largo = largos_de_clips(footage);
  Probados probados;
  CacheContinuidad cache;
  // An anchor advances one file per pass, since targets are chosen before anything is measured.
  // Four files in a row make three pairs and get up to four passes.
  for (std::size_t paso = 0; paso <= pares.size(); ++paso) {
    Json medir = Json::object();  // target → its continuity anchor
    for (const auto& [a, b] : pares) {
      const double L = duracion(fichas, a);
      const std::tuple<const std::string&, const std::string&, double> candidatos[] = {{a, b, L}, {b, a, -L}};
      for (const auto& [src, dst, delta] : candidatos) {
        const Json& fs = fichas.at(src);
        const Json& fd = fichas.at(dst);
        // Each file gets one continuity anchor per call; with closed neighbours on both sides, the
        // first in pair order supplies it.
        if (!_fino(fs) || _fino(fd) || probados.archivos.count(dst) || filas::Grabadora(fd).clase() != CLASE_VOZ) continue;
        probados.archivos.insert(dst);
        // If a starts at 1000 and lasts 1800 s, b is expected at 2800; going back from b, a is
        // expected at 2800 - 1800 = 1000.
        const double epoch = filas::Medida(filas::Grabadora(fs).sincronia()).epoca_guardada().get<double>() + delta;
        medir[dst] = Json{{filas::kEstado, "anclado"},
                          {filas::kEpoca, epoch},
                          {"metodo", "continuidad"},
                          {"motivo", (delta > 0 ? "sigue a " : "termina donde empieza ") + nombre(src)}};
      }
    }
    // Saved before the trial anchors overwrite the records, so a file that does not close can be
    // restored.
    std::map<std::string, std::pair<Json, Json>> previo;  // null: the key was absent
    for (const auto& [dst, ancla] : medir.items()) {
      const Json& f = fichas.at(dst);
      previo[dst] = {filas::Grabadora(f).anclaje_guardado(), filas::Grabadora(f).sincronia_guardada()};
    }
    for (const auto& [dst, ancla] : medir.items()) filas::GrabadoraEditable(fichas[dst]).fijar_anclaje(ancla);
    if (!medir.empty()) {
      Json a_medir = Json::object();
      // Copied after the anchors are set, so the measurement starts from them.
      for (const auto& [dst, _] : medir.items()) a_medir[dst] = fichas.at(dst);
      const Json nuevas = v.sincronizar_todos(a_medir, footage, solo, memo);
      for (const auto& [dst, nueva] : nuevas.items()) {
        const auto& [ancla_vieja, sinc_vieja] = previo.at(dst);
        Json& f = fichas[dst];
        const filas::GrabadoraEditable g(f);
        if (filas::Medida(nueva).estado() == "fino") {
          Json por = objeto_o_vacio(filas::Medida(sinc_vieja).por_clip());
          for (const auto& [clip, e] : objeto_o_vacio(filas::Medida(nueva).por_clip()).items()) {
            // A new entry replaces the old one unless it would put a failure over a confirmed
            // clip.
            if (miembro(e, "ok") == true || miembro(miembro(por, clip), "ok") != true) por[clip] = e;
          }
          Json s = nueva;
          filas::MedidaEditable(s).fijar_por_clip(por);
          g.fijar_sincronia(s);
          continue;
        }
        // The file did not close on the trial anchor, but clips confirmed along the way are
        // gathered before the old state returns.
        Json nuevos = Json::object();
        for (const auto& [clip, e] : objeto_o_vacio(filas::Medida(nueva).por_clip()).items())
          if (miembro(e, "ok") == true) nuevos[clip] = e;
        // A null saved value means the key was absent, so it is removed rather than written as
        // null.
        if (ancla_vieja.is_null()) g.quitar_anclaje(); else g.fijar_anclaje(ancla_vieja);
        if (sinc_vieja.is_null()) g.quitar_sincronia(); else g.fijar_sincronia(sinc_vieja);
        if (!nuevos.empty()) {
          // If the old sync was absent, this creates the approximate one so that the confirmed
          // clips have somewhere to live.
          Json& s = sincronia_de(f);
          Json por = nuevos;
          for (const auto& [clip, e] : objeto_o_vacio(filas::Medida(s).por_clip()).items()) por[clip] = e;
          filas::MedidaEditable(s).fijar_por_clip(por);
        }
      }
    }
    const bool cambio = _pasar_clips(v, fichas, footage, pares, largo, probados, cache, memo);
    // A pass that tried any anchor is followed by another while the limit allows, because a file
    // it closed may now anchor its other neighbour.
    if (medir.empty() && !cambio) break;
  }
}

}  // namespace velandra
