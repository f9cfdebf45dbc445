/*
 * Gathers the video rows of an analysis by camera and prints a table with each camera's clip
 * count, time sources and number of warnings. One pass over the rows fills a Camara per id and,
 * when verbose, prints each clip as it goes, so those lines come before the table. The padding
 * helpers count characters instead of bytes to keep columns straight with accented text.
 */
#include "ostrival/tiempos_diagnostico.h"

#include <filesystem>
#include <map>
#include <vector>

#include "filas/plan.h"
#include "filas/metraje.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/tiempos_calibracion.h"

namespace ostrival {

using herramientas::Json;

namespace {

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx: "Cámara"
// has 7 bytes and counts as 6.
size_t caracteres(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Running totals of one camera; they start at zero because the map creates the entry at its first
// clip.
struct Camara {
  long long clips = 0;
  std::vector<std::pair<std::string, long long>> fuentes;  // first-met order
  long long avisos = 0;
};

// A member `v` the row holds (`esta`) as a text: a text as it is, any other value (null included)
// as its JSON; `defecto` when the row lacks it.
std::string texto_de(bool esta, const Json& v, const char* defecto) {
  if (!esta) return defecto;
  if (v.is_string()) return v.get<std::string>();
  return herramientas::volcar(v);
}

}  // namespace

// A text already at or past the width is returned uncut, so a long source list pushes the next
// column right instead of losing data. The early return also keeps `ancho - n` from wrapping below
// zero.
std::string a_la_izquierda(const std::string& texto, size_t ancho) {
  size_t n = caracteres(texto);
  return n >= ancho ? texto : texto + std::string(ancho - n, ' ');
}

std::string a_la_derecha(const std::string& texto, size_t ancho) {
  size_t n = caracteres(texto);
  return n >= ancho ? texto : std::string(ancho - n, ' ') + texto;
}

void _print_timestamp_diagnostics(const Json& footage_analysis, bool verbose) {
  // Ordered by id as text, so "cam_10" is listed before "cam_2".
  std::map<std::string, Camara> camaras;
  if (footage_analysis.is_object()) {
    for (const auto& [ruta, fila] : footage_analysis.items()) {
      const filas::Metraje m(fila);
      if (!m.existe() || !m.es_video()) continue;
      const std::string cam = texto_de(m.tiene_camara(), m.camara_guardada(), filas::kCamaraSinNombre);
      const std::string fuente = texto_de(m.tiene_fuente_hora(), m.fuente_hora_guardada(), "unknown");
      Camara& c = camaras[cam];
      ++c.clips;
      bool vista = false;
      // A linear search over a vector keeps the sources in the order they were met, which a map
      // would lose.
      for (auto& [f, n] : c.fuentes)
        if (f == fuente) {
          ++n;
          vista = true;
        }
      if (!vista) c.fuentes.emplace_back(fuente, 1);
      // Adds the number of notes, not of clips: one clip with two notes counts 2. A value that is
      // not a list adds nothing.
      if (auto w = fila.find("time_warnings"); w != fila.end() && w->is_array()) c.avisos += static_cast<long long>(w->size());
      if (verbose) {
        const double desfase = m.desfase().value_or(0.0);
        consola_camaras("  " + a_la_izquierda(std::filesystem::path(ruta).filename().string(), 30) + " " + cam + "  " +
                        a_la_izquierda(fuente, 28) + "  offset=" + con_signo_1(desfase) + "s");
      }
    }
  }
  if (camaras.empty()) return;
  consola_camaras("");
  consola_camaras("[timestamp sources]");
  consola_camaras(a_la_izquierda("Cámara", 10) + " " + a_la_derecha("Clips", 6) + "  " + a_la_izquierda("Fuente", 35) +
                  " " + a_la_derecha("Warns", 6));
  consola_camaras(std::string(62, '-'));
  bool hay_avisos = false;
  for (const auto& [cam, c] : camaras) {
    std::string fuentes;
    // A single source is shown by name alone, as its count equals the clips column; several are
    // joined with their counts, as "mtime×3 / unknown×1".
    if (c.fuentes.size() == 1) {
      fuentes = c.fuentes[0].first;
    } else {
      for (size_t i = 0; i < c.fuentes.size(); ++i)
        fuentes += (i ? " / " : "") + c.fuentes[i].first + "×" + std::to_string(c.fuentes[i].second);
    }
    const std::string avisos = c.avisos > 0 ? std::to_string(c.avisos) + " ⚠" : "0";
    hay_avisos = hay_avisos || c.avisos > 0;
    consola_camaras(a_la_izquierda(cam, 10) + " " + a_la_derecha(std::to_string(c.clips), 6) + "  " +
                    a_la_izquierda(fuentes, 35) + " " + a_la_derecha(avisos, 6));
  }
  if (hay_avisos) consola_camaras("  ⚠ Naive timestamps → ordering may be wrong. Use --assume-tz or calibration.json");
}

}  // namespace ostrival
