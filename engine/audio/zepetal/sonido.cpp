// The search by sound: speeches still without a microphone looked for by their sound in the
// recorder files the measurement set aside (not anchored, or not of voice), confirmed on a stretch
// around the peak. Clips go in batches so that each recorder file is read once per batch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "filas/grabadora.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "velandra/ajustes.h"
#include "zepetal/zepetal.h"

namespace zepetal {

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

// A clip centre kept in 16 bits for the batch.
struct Centro16 {
  double ini = 0.0;
  std::vector<std::int16_t> x;
};

// Scales by 32767, so 0.5 becomes 16383.5 and then 16384. The clamp has to come before the cast,
// because converting a double outside the 16-bit range is undefined behaviour.
Centro16 cuantizar(const velandra::Centro& c) {
  Centro16 r{c.ini, {}};
  r.x.reserve(c.x.size());
  for (float v : c.x) {
    const double q = std::nearbyint(static_cast<double>(v) * 32767.0);  // ties to even
    r.x.push_back(static_cast<std::int16_t>(std::clamp(q, -32768.0, 32767.0)));
  }
  return r;
}

// Divides by the same 32767 that cuantizar multiplies by. The round trip is close but not exact:
// 0.5 comes back as 16384/32767, about 0.500015.
velandra::Centro flotante(const Centro16& c) {
  velandra::Centro r{c.ini, {}};
  r.x.reserve(c.x.size());
  for (std::int16_t v : c.x) r.x.push_back(static_cast<float>(v / 32767.0));
  return r;
}

// The error_code overload keeps a file system error from throwing; a path that cannot be queried
// counts as absent.
bool existe(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// An attempt counts only if it was stored under the current rule number, so changing REGLA_SONIDO
// makes the older rejections eligible again.
bool con_intento(const Json& intentos, const std::string& clave) {
  const Json& v = miembro(intentos, clave);
  return v.is_number() && !v.is_boolean() && v.get<double>() == velandra::REGLA_SONIDO;
}

// A candidate place for one clip in the current file, taken either from the stored votes or from a
// fresh search: seconds from the start of the file, and the sharpness of the peak.
struct Voto {
  double pos = 0.0;
  double nitidez = 0.0;
};

}  // namespace

// Runs one batch against each eligible file. A pair ends as a proposal in nuevos, as a rejection
// in intentos, or untouched, in which case a later pass takes it up again.
void _por_sonido(const Json& fichas, const Json& fa, const std::vector<std::string>& clips, Json& intentos,
                 const Seguir& seguir, Nuevos& nuevos, Rutas& faltan, const Senal& s) {
  // Lives for the whole batch, so a clip is decoded once however many files search for it. A clip
  // without a centre is stored as nullopt and is not decoded again either.
  std::map<std::string, std::optional<Centro16>> cache4;
  Rutas sin_leer;
  std::vector<std::pair<std::string, const Json*>> archivos;
  if (fichas.is_object())
    for (const auto& [ruta, f] : fichas.items()) archivos.emplace_back(ruta, &f);
  // Visiting by path makes the order of nuevos independent of the key order in fichas.
  std::sort(archivos.begin(), archivos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  for (const auto& [ruta, fp] : archivos) {
    const Json& f = *fp;
    const filas::Grabadora g(f);
    const std::string clase = g.clase();
    const Json& anc = g.anclaje();
    // Comes before the disk check, so a duplicate or empty recording that is gone from disk is not
    // reported in faltan.
    if (g.es_duplicado() || clase == velandra::CLASE_VACIO) continue;
    if (g.estado_anclaje() == "anclado" && clase == velandra::CLASE_VOZ) continue;
    if (!existe(ruta)) {
      faltan.insert(ruta);
      continue;
    }
    const Json& hechos = g.por_clip();
    std::vector<std::string> pend;
    // Any entry in por_clip excludes the clip, even one with ok false.
    for (const auto& c : clips)
      if (!(hechos.is_object() && hechos.contains(c)) && !con_intento(intentos, "sonido|" + ruta + "|" + c))
        pend.push_back(c);
    if (pend.empty()) continue;
    const double largo = g.duracion().value_or(0.0);

    std::map<std::string, Voto> votos;
    const Rutas en_pend(pend.begin(), pend.end());
    // Votes are stored as [clip, position, sharpness]. A pending clip that has one goes straight
    // to confirmation without a search.
    const Json& vg = miembro(anc, "votos_gcc");
    if (vg.is_array())
      for (const Json& v : vg) {
        const std::string c = v.at(0).get<std::string>();
        if (en_pend.count(c)) votos[c] = {v.at(1).get<double>(), v.at(2).get<double>()};
      }

    bool completo = true;
    std::vector<std::string> buscar;
    for (const auto& c : pend)
      if (!votos.count(c)) buscar.push_back(c);
    if (!buscar.empty()) {
      for (const auto& c : buscar) {
        if (cache4.count(c)) continue;
        const Lectura a = s.pcm_de_camara(c, velandra::SR_GCC);
        // Failing to decode differs from being too short for a centre: only the first lands in
        // sin_leer, which later keeps the pair from being marked as rejected.
        if (!a) sin_leer.insert(c);
        std::optional<velandra::Centro> centro =
            a ? velandra::centro_gcc(velandra::Vista(*a), velandra::SR_GCC) : std::nullopt;
        cache4[c] = centro ? std::optional<Centro16>(cuantizar(*centro)) : std::nullopt;
      }
      velandra::Centros centros;
      for (const auto& c : buscar) {
        const auto& q = cache4[c];
        centros.emplace_back(c, q ? std::optional<velandra::Centro>(flotante(*q)) : std::nullopt);
      }
      velandra::EstadoBusqueda estado;
      std::map<std::string, velandra::Hallazgo> hallados;
      try {
        hallados = s.buscar_en_archivo(ruta, centros, largo, seguir, &estado);
      } catch (const std::exception& e) {
        // Has to come first in the handler: an interruption must leave here before the lines below
        // record it as a failed search.
        plataforma::relanzar_interrupcion();
        registro().aviso("búsqueda por sonido en " + ruta + "\n" + herramientas::tipo_error(e) + ": " + e.what());
        for (const auto& c : buscar) intentos["sonido|" + ruta + "|" + c] = velandra::REGLA_SONIDO;
        continue;
      }
      // A stopped search may have covered only part of the file, so its results are dropped before
      // anything is marked.
      if (seguir && !seguir()) return;
      for (const auto& [c, h] : hallados) votos.emplace(c, Voto{h.pos_s, h.nitidez});
      // Without a known length the search cannot count as complete, and a clip it did not find
      // stays open.
      completo = estado.completo && largo > 0.0;
    }

    for (const auto& c : pend) {
      if (seguir && !seguir()) return;
      const auto v = votos.find(c);
      if (sin_leer.count(c) || (v == votos.end() && !completo)) continue;
      const std::string clave = "sonido|" + ruta + "|" + c;
      std::optional<Json> medida;
      if (v != votos.end() && v->second.nitidez >= velandra::MIN_NITIDEZ_BUSCAR) {
        bool sin_audio = false;
        try {
          const Lectura cam = s.pcm_de_camara(c, velandra::FS);
          if (!cam) {
            sin_audio = true;
          } else {
            // The peak is in file seconds but confirmation works inside the stretch, so base is
            // subtracted going in and added back to the result.
            const auto [pro, base] = _tramo(ruta, v->second.pos, static_cast<double>(cam->size()) / velandra::FS, s);
            if (!pro) {
              sin_audio = true;
            } else if (auto p = s.confirmar_por_sonido(*cam, *pro, v->second.pos - base, velandra::FS,
                                                       _cuadro(fa, c))) {
              Json m = Json::object();
              filas::MedidaEditable(m).fijar_posicion(redondear(base + *p, 6));
              m["ok"] = true;
              m["motivo"] = "";
              m["via"] = "sonido";
              m["nitidez_busqueda"] = redondear(v->second.nitidez, 2);
              m["de_fondo"] = true;
              medida = std::move(m);
            }
          }
        } catch (const std::exception& e) {
          plataforma::relanzar_interrupcion();
          // The failure leaves medida empty, so the pair is recorded below as an attempt.
          registro().aviso("confirmar " + c + " en " + ruta + "\n" + herramientas::tipo_error(e) + ": " + e.what());
        }
        // Missing audio on either side says nothing about the match, so the pair is left unmarked.
        if (sin_audio) continue;
      }
      if (medida) {
        nuevos.push_back({ruta, c, std::move(*medida)});
      } else {
        intentos[clave] = velandra::REGLA_SONIDO;
      }
    }
  }
}

Nuevos& por_sonido(const fs::path&, const Json& fichas, const Json& fa, const std::vector<std::string>& clips,
                   Json& intentos, const Seguir& seguir, Nuevos& nuevos, Rutas& faltan, const Senal& s) {
  for (std::size_t i = 0; i < clips.size(); i += LOTE_SONIDO) {
    // Asked before each batch; proposals from earlier batches are kept and returned.
    if (seguir && !seguir()) return nuevos;
    const std::vector<std::string> lote(clips.begin() + i, clips.begin() + std::min(clips.size(), i + LOTE_SONIDO));
    _por_sonido(fichas, fa, lote, intentos, seguir, nuevos, faltan, s);
  }
  return nuevos;
}

}  // namespace zepetal
