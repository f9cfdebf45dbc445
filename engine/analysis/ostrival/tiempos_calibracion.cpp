/*
 * Works out how far each camera's clock runs ahead from hand-written sync points, and takes that
 * offset off recording start times. load_calibration matches an entry to an analysis row by file
 * name, adds the position in the clip to the row's raw start and subtracts the true time. The
 * resulting camera-to-offset map feeds apply_cam_offsets, which builds a new map of times, or
 * aplicar_desfases, which edits the rows in place from their raw start. An entry that is malformed
 * stops the load with ErrorCalibracion, while a clip without a row or a raw start costs just that
 * camera its offset.
 */
#include "ostrival/tiempos_calibracion.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "filas/plan.h"
#include "filas/metraje.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/tiempos_fechas.h"
#include "plataforma/texto.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// A whole number as int() reads it: blanks around, an optional sign, digits.
bool entero(const std::string& s, long long& v) {
  const std::string t = plataforma::recortar(s);
  // Skips one sign; a blank text or a lone "+" then has no digit left at i and is refused.
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i >= t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
  // The digits are checked first because atoll would read "12x" as 12 and "abc" as 0 without
  // complaint.
  v = std::atoll(t.c_str());
  return true;
}

// Accepts the text when strtod uses up all of it after trimming, so "3.5s" fails. An x is refused
// beforehand because strtod also reads hexadecimal, where "0x10" would pass as 16.
bool real(const std::string& s, double& v) {
  const std::string t = plataforma::recortar(s);
  if (t.empty() || t.find_first_of("xX") != std::string::npos) return false;
  char* fin = nullptr;
  v = std::strtod(t.c_str(), &fin);
  return fin == t.c_str() + t.size();
}

// Rows are keyed by path while a calibration entry gives a bare clip name, so the comparison is on
// the last path component.
std::string nombre_de(const std::string& ruta) {
  return fs::path(ruta).filename().string();
}

// Returns a reference into `entrada`, valid as long as that document lives. An entry that is not
// an object gets the same error as one lacking the key.
const Json& campo(const Json& entrada, const std::string& cam, const char* clave, const fs::path& archivo) {
  if (!entrada.is_object() || !entrada.contains(clave))
    throw ErrorCalibracion(archivo.string() + ": la entrada '" + cam + "' no tiene '" + clave + "'");
  return entrada[clave];
}

}  // namespace

std::string con_signo_1(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%+.1f", x);
  return b;
}

// Splits at each ':' and sums the parts: "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5. Parts have
// no upper limit, so "00:90:00" is 5400.
double _parse_hhmmss(const std::string& texto) {
  std::vector<std::string> partes;
  size_t i = 0;
  while (true) {
    size_t j = texto.find(':', i);
    // Empty parts are kept: "12:30:" gives three parts, passes the count and is then refused by
    // real() for its empty seconds.
    partes.push_back(texto.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  if (partes.size() != 3) throw ErrorCalibracion("posición '" + texto + "': se espera HH:MM:SS");
  long long h = 0, m = 0;
  double s = 0;
  if (!entero(partes[0], h) || !entero(partes[1], m) || !real(partes[2], s))
    throw ErrorCalibracion("posición '" + texto + "': horas y minutos enteros, segundos decimales");
  return static_cast<double>(h) * 3600 + static_cast<double>(m) * 60 + s;
}

Json load_calibration(const fs::path& cal_path, const Json& footage_analysis) {
  Json doc;
  try {
    doc = herramientas::leer_json(cal_path);
  } catch (const herramientas::ErrorJson& e) {
    throw ErrorCalibracion(cal_path.string() + ": no es JSON válido (" + e.what() + ")");
  }
  if (!doc.is_object()) throw ErrorCalibracion(cal_path.string() + ": se espera un objeto cámara -> punto de sincronía");
  Json offsets = Json::object();
  for (const auto& [cam, entrada] : doc.items()) {
    const Json& clip_j = campo(entrada, cam, "clip", cal_path);
    if (!clip_j.is_string()) throw ErrorCalibracion(cal_path.string() + ": 'clip' de '" + cam + "' no es un texto");
    const std::string clip = clip_j.get<std::string>();
    // The first row in the map's order with this file name wins if several folders hold a clip of
    // the same name.
    const Json* fila = nullptr;
    if (footage_analysis.is_object())
      for (const auto& [ruta, f] : footage_analysis.items())
        if (nombre_de(ruta) == clip) {
          fila = &f;
          break;
        }
    // A clip that was not analysed is a warning and leaves its camera out of the result, so the
    // other entries still count. Its clip_time and wall_clock are not looked at.
    if (!fila) {
      consola_camaras("[calibration] Warning: '" + clip + "' not found — run analysis first");
      continue;
    }
    const Json* raw = &filas::Metraje(*fila).inicio_crudo_guardado();
    if (raw->is_null()) {
      consola_camaras("[calibration] Warning: no raw timestamp for '" + clip + "' — run --force-rescan");
      continue;
    }
    if (!raw->is_number())
      throw ErrorCalibracion("recording_start_time_raw de '" + clip + "' no es un número");
    const Json& pos = campo(entrada, cam, "clip_time", cal_path);
    if (!pos.is_string()) throw ErrorCalibracion(cal_path.string() + ": 'clip_time' de '" + cam + "' no es un texto");
    double en_clip;
    try {
      en_clip = _parse_hhmmss(pos.get<std::string>());
    } catch (const ErrorCalibracion& e) {
      // The parser knows nothing of the file or camera, so its message is wrapped with both.
      throw ErrorCalibracion(cal_path.string() + ": '" + cam + "': " + e.what());
    }
    const Json& reloj = campo(entrada, cam, "wall_clock", cal_path);
    std::optional<FechaIso> f = reloj.is_string() ? leer_iso8601(reloj.get<std::string>()) : std::nullopt;
    if (!f)
      throw ErrorCalibracion(cal_path.string() + ": 'wall_clock' de '" + cam + "' no es una fecha y hora ISO 8601");
    // Camera time at the sync point less true time. With a raw start of 1000, a position of 60 and
    // a true time of 1050 the offset is +10: the clock is 10 s ahead, and subtracting 10 corrects
    // it.
    const double offset = (raw->get<double>() + en_clip) - segundos_de(*f);
    consola_camaras("[calibration] " + cam + ": " + con_signo_1(offset) + "s (" +
                    (offset > 0 ? "adelantado" : "atrasado") + ")");
    offsets[cam] = offset;
  }
  return offsets;
}

// A map that is not an object, a camera missing from it or an offset that is not a number all
// leave `t` as it is.
double _apply_single_offset(double t, const std::string& camera_id, const Json& offsets) {
  if (offsets.is_object()) {
    auto it = offsets.find(camera_id);
    if (it != offsets.end() && it->is_number()) return t - it->get<double>();
  }
  return t - 0.0;
}

// Each value of `base_times` must be a number, since it is read as a double with no check.
Json apply_cam_offsets(const Json& base_times, const Json& camera_id_map, const Json& offsets) {
  Json r = Json::object();
  for (const auto& [ruta, t] : base_times.items()) {
    std::string cam = "cam_1";
    if (camera_id_map.is_object()) {
      auto it = camera_id_map.find(ruta);
      if (it != camera_id_map.end() && it->is_string()) cam = it->get<std::string>();
    }
    r[ruta] = _apply_single_offset(t.get<double>(), cam, offsets);
  }
  return r;
}

// Works from the raw start, not the corrected one, so a second run with new offsets replaces the
// earlier correction instead of adding to it. Rows without a raw start are neither touched nor
// counted.
int aplicar_desfases(Json& footage_analysis, const Json& offsets) {
  int cambiadas = 0;
  for (auto& [ruta, fila] : footage_analysis.items()) {
    const filas::MetrajeEditable m(fila);
    const auto raw = m.inicio_crudo();
    if (!m.existe() || !raw) continue;
    const std::string cam = m.camara_texto().value_or("cam_1");
    // A camera absent from the map gets 0, which sets its start back to the raw time and clears a
    // correction applied before.
    double offset = 0.0;
    if (auto o = offsets.find(cam); o != offsets.end() && o->is_number()) offset = o->get<double>();
    const double inicio = *raw - offset;
    // Counts a row if either the stored start or the stored offset differs from the new one; the
    // write below happens in both cases, but an unchanged row is not reported.
    if (m.inicio_guardado() != Json(inicio) || m.desfase() != offset) ++cambiadas;
    m.fijar_reloj(inicio, offset);
  }
  return cambiadas;
}

}  // namespace ostrival
