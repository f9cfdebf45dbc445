/*
 * Rates how clipped a recording is: decodes sample windows of it through ffmpeg, counts runs of
 * equal samples near full scale, and stores the rate in the records of twin pairs. medir_recortes
 * picks the records and looks in the memo first; without an entry there it calls the measurer,
 * which by default places its windows with inicios_recorte and adds up what mesetas finds in each.
 * A figure that could not be had is kept as null, in the memo too, so a later pass with the same
 * memo does not measure that file again.
 */
#include "velandra/recortes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "filas/grabadora.h"
#include "herramientas/clave.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "velandra/consultas.h"
#include "velandra/copias.h"
#include "velandra/registro.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;
using herramientas::miembro;

namespace {

constexpr double NIVEL_RECORTE = 0.999;
constexpr double VENTANA_RECORTE_S = 60.0;
constexpr double LIMITE_RECORTE_S = 300.0;
constexpr double PRIMERA_VENTANA = 0.1;
constexpr double ULTIMA_VENTANA = 0.8;

}  // namespace

int mesetas(std::span<const float> x, int canales) {
  canales = std::max(1, canales);
  const std::size_t cuadros = x.size() / static_cast<std::size_t>(canales);
  int mejor = 0;
  for (int c = 0; c < canales; ++c) {
    int cuenta = 0, marcas = 0;
    for (std::size_t i = 1; i < cuadros; ++i) {
      const float v = x[i * canales + c];
      if (v == x[(i - 1) * canales + c] && std::abs(v) >= NIVEL_RECORTE) {
        ++marcas;
        continue;
      }
      // `marcas` counts samples equal to the one before, so a run of 5 equal samples leaves it at
      // 4; hence the threshold is one less than the run length.
      if (marcas >= MUESTRAS_SEGUIDAS_RECORTE - 1) ++cuenta;
      marcas = 0;
    }
    // A run that lasts to the end of the buffer has no differing sample after it to close it, so
    // it is counted here.
    if (marcas >= MUESTRAS_SEGUIDAS_RECORTE - 1) ++cuenta;
    mejor = std::max(mejor, cuenta);
  }
  return mejor;
}

std::vector<double> inicios_recorte(double dur_s) {
  // A file of 60 s or less has no free room: all starts fall on 0 and the set folds them into one
  // window. With 660 s there are 600 free, so the first window starts at 60 and, with several
  // windows, the last at 480.
  const double libre = std::max(0.0, dur_s - VENTANA_RECORTE_S);
  std::set<double> r;
  for (int i = 0; i < VENTANAS_RECORTE; ++i) {
    const double f = VENTANAS_RECORTE == 1
                         ? PRIMERA_VENTANA
                         : PRIMERA_VENTANA + (ULTIMA_VENTANA - PRIMERA_VENTANA) * i / (VENTANAS_RECORTE - 1);
    r.insert(f * libre);
  }
  return {r.begin(), r.end()};
}

std::optional<double> recortes_por_minuto(const fs::path& archivo, double dur_s) {
  const auto formato = _formato_audio(archivo);
  if (!formato) return std::nullopt;
  // This `fs` hides the namespace alias except before `::`, where lookup ignores variables, so
  // fs::absolute below still resolves.
  const int fs = formato->sr;
  const int canales = std::max(1, formato->canales);
  long long total_mesetas = 0, total_cuadros = 0;
  for (double t : inicios_recorte(dur_s)) {
    try {
      plataforma::OpcionesProceso op;
      op.capturar_salida = true;
      op.limite_s = LIMITE_RECORTE_S;
      const auto r = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-v", "quiet", "-ss", herramientas::fijo(t, 3),
                                           "-t", "60", "-i", "file:" + fs::absolute(archivo).string(), "-vn", "-f",
                                           "f32le", "-"},
                                          op);
      if (r.vencido) throw std::runtime_error("ffmpeg no terminó en 300 s");
      if (r.salida.size() % 4 != 0) throw std::runtime_error("salida que no es de muestras de 32 bits");
      std::vector<float> x(r.salida.size() / 4);
      std::memcpy(x.data(), r.salida.data(), r.salida.size());
      const std::size_t cuadros = x.size() / static_cast<std::size_t>(canales);
      // Drops a trailing incomplete frame, so that the samples and the frame count used for the
      // time agree.
      x.resize(cuadros * canales);
      total_mesetas += mesetas(x, canales);
      total_cuadros += static_cast<long long>(cuadros);
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      log_debug("recortes " + archivo.string() + ": " + e.what());
    }
  }
  if (total_cuadros == 0) return std::nullopt;
  // Time comes from the frames really decoded, not from the windows asked for: 960000 frames at
  // 48000 Hz are a third of a minute, so 3 plateaus give 9.0 per minute.
  const double minutos = static_cast<double>(total_cuadros) / fs / 60.0;
  return herramientas::redondear(static_cast<double>(total_mesetas) / minutos, 2);
}

std::string clave_recortes(const std::string& ruta) { return herramientas::clave(Json::array({"recortes", ruta})); }

void medir_recortes(Json& fichas, Memo* memo, const MedirRecortes& medir) {
  if (!fichas.is_object()) return;
  // Only the copy names its main recording, so the mains have to be gathered in a pass of their
  // own before the loop below can recognise both halves of a pair.
  std::set<std::string> principales;
  for (const auto& [_, f] : fichas.items()) {
    const std::string d = filas::Grabadora(f).duplicado_de();
    if (!d.empty()) principales.insert(d);
  }
  for (auto& [r, f] : fichas.items()) {
    const bool par = principales.count(r) || !filas::Grabadora(f).duplicado_de().empty();
    if (!par) continue;
    if (para_reemplazar(Json{{r, f}}).empty() && clips_sincronizados(f).empty()) continue;
    const std::string clave = clave_recortes(r);
    if (memo && memo->count(clave)) {
      filas::GrabadoraEditable(f).fijar_recortes(memo->at(clave));
      continue;
    }
    const double dur = filas::Grabadora(f).duracion().value_or(0.0);
    const auto v = medir ? medir(r, dur) : recortes_por_minuto(r, dur);
    const Json valor = v ? Json(*v) : Json(nullptr);
    if (memo) (*memo)[clave] = valor;
    filas::GrabadoraEditable(f).fijar_recortes(valor);
  }
}

}  // namespace velandra
