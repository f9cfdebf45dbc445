/*
 * Turns the stored rows of the recorders into lists of audios that can be matched with camera
 * clips, each with its position in time, length and level. audios_usables takes rows with a
 * corrected copy and a fine synchronisation or positions per clip; audios_aproximados takes the
 * original files, placed by their anchoring alone. Both read the rows without changing them and
 * treat a stored epoch of zero as missing.
 */
#include "velandra/usables.h"

#include <string_view>

#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "velandra/ajustes.h"
#include "velandra/consultas.h"
#include "velandra/saltos.h"

namespace velandra {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

// A number that counts (not absent, null, false or zero).
std::optional<double> lleno(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double x = v.get<double>();
  if (x == 0.0) return std::nullopt;
  return x;
}

// A missing, non-numeric or zero level gives -99.0.
double nivel_de(const Json& f) { return lleno(miembro(f, "nivel_db")).value_or(-99.0); }

// Text of a camera identifier as the anchoring writes the keys of its corrections.
std::string id_texto(const Json& v) {
  // The form must match the keys exactly, since audios_aproximados looks corrections up by this
  // text: 7 becomes "7", true becomes "True" and null becomes "None".
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_null()) return "None";
  return herramientas::volcar(v);
}

}  // namespace

std::vector<AudioUsable> audios_usables(const Json& fichas) {
  std::vector<AudioUsable> r;
  if (!fichas.is_object()) return r;
  for (const auto& [ruta, f] : fichas.items()) {
    const filas::Grabadora g(f);
    const std::string corregido = g.audio_corregido();
    if (corregido.empty()) continue;
    const Json& sinc = g.sincronia();
    // The epoch of the synchronisation wins; the anchoring's serves only when the first is missing
    // or zero.
    std::optional<double> epoch = lleno(filas::Medida(sinc).epoca_guardada());
    if (!epoch) epoch = lleno(filas::Medida(g.anclaje()).epoca_guardada());
    const bool fino = g.estado() == "fino";
    std::map<std::string, double> propios;
    const Json posiciones = posiciones_en_copia(f);
    for (const auto& [clip, pos] : posiciones.items()) propios[clip] = pos.get<double>();
    std::set<std::string> camaras;
    // With jumps in the recording the camera list stays empty, which also withholds the epoch
    // below and leaves only the positions per clip.
    if (fino && !verdadero(miembro(sinc, "saltos"))) {
      const Json& lista = miembro(sinc, "camaras");
      if (lista.is_array())
        for (const Json& c : lista)
          if (c.is_string()) camaras.insert(c.get<std::string>());
    }
    if (!((fino && epoch) || !propios.empty())) continue;
    AudioUsable a;
    // Must come before `camaras` is moved into the result, because it tests whether the set is
    // empty.
    a.epoch = camaras.empty() ? std::nullopt : epoch;
    a.propios = std::move(propios);
    a.largo = g.duracion().value_or(0.0);
    a.archivo = corregido;
    a.nivel = nivel_de(f);
    a.ruta = ruta;
    a.camaras = std::move(camaras);
    r.push_back(std::move(a));
  }
  return r;
}

std::vector<AudioUsable> audios_aproximados(const Json& fichas, const Json& footage) {
  std::vector<AudioUsable> r;
  if (!fichas.is_object()) return r;
  for (const auto& [ruta, f] : fichas.items()) {
    const filas::Grabadora g(f);
    const Json& a = g.anclaje();
    // Empty recordings and duplicates are left out before the anchoring is looked at.
    if (g.clase() == CLASE_VACIO || g.es_duplicado()) continue;
    if (g.estado_anclaje() != "anclado") continue;
    const std::optional<double> epoch = lleno(filas::Medida(a).epoca_guardada());
    if (!epoch) continue;
    AudioUsable u;
    u.epoch = epoch;
    const Json& corr = filas::Medida(a).correccion_camaras();
    if (corr.is_object() && !corr.empty() && footage.is_object()) {
      for (const auto& [clip, fila] : footage.items()) {
        const filas::Metraje m(fila);
        const std::optional<double> inicio = m.inicio();
        if (!inicio) continue;
        const auto c = corr.find(id_texto(m.camara_guardada()));
        if (c == corr.end() || !c->is_number()) continue;
        // Position of the clip's start within the recording, with its camera's clock correction
        // applied: a start of 1000, a correction of 2.5 and an epoch of 900 give 102.5. Clips
        // without a start or a numeric correction get no entry.
        u.propios[clip] = *inicio + c->get<double>() - *epoch;
      }
    }
    u.largo = g.duracion().value_or(0.0);
    u.archivo = ruta;
    u.nivel = nivel_de(f);
    u.ruta = ruta;
    // No camera list at all, unlike audios_usables, which always sets one even if it is empty.
    u.camaras = std::nullopt;
    r.push_back(std::move(u));
  }
  return r;
}

}  // namespace velandra
