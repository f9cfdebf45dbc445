/*
 * Chooses a speech back end, loads its model and turns load failures into short kinds. `cargar`
 * hands the default loaders to `cargar_con`, which tries "mlx" when `motor` names it and uses "fw"
 * otherwise or after a failure. The model checks call the "fw" loader directly, so the motor in
 * use does not affect them. The network is reached only through `red()`, which looks its entries
 * up by name.
 */
#include "transcriptor/transcriptor.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <new>

#include "ajustes_base/ajustes.h"
#include "config/potencia.h"
#include "herramientas/herramientas.h"
#include "herramientas/modelos.h"
#include "idiomas/archivo.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "transcriptor/mlx.h"

namespace transcriptor {

namespace {

std::mutex& mutex_avisos() {
  // Built at first use, so a warning raised while other statics are still being initialised finds
  // a working mutex.
  static std::mutex m;
  return m;
}

}  // namespace

MotorRed red() {
  MotorRed r;
  r.desde_carpeta = plataforma::entrada<FirmaDesdeCarpeta>(kModuloRed, kEntradaDesdeCarpeta);
  r.fijar_hilos = plataforma::entrada<FirmaFijarHilos>(kModuloRed, kEntradaFijarHilos);
  r.hilos = plataforma::entrada<FirmaHilos>(kModuloRed, kEntradaHilos);
  return r;
}

void fijar_hilos_red(int hilos) { red().fijar_hilos(hilos); }

int hilos_red() { return red().hilos(); }

void avisar(const std::string& mensaje) {
  std::lock_guard<std::mutex> lock(mutex_avisos());
  std::cerr << "WARNING transcriptor: " << mensaje << std::endl;
}

std::string motor() { return config::whisper_motor(); }

// A bare name is an installed model, never a folder of that name in the working folder.
std::optional<std::filesystem::path> carpeta_modelo(const std::string& nombre) {
  const auto carpeta = herramientas::carpeta_whisper(nombre);
  // With an error code, a path that cannot be examined counts as no folder instead of throwing
  // filesystem_error.
  std::error_code ec;
  if (carpeta && std::filesystem::is_directory(*carpeta, ec)) return carpeta;
  return std::nullopt;
}

// `aviso` stays empty, which makes `cargar_con` warn through `avisar`.
Cargadores cargadores_por_defecto() {
  Cargadores c;
  c.motor = [] { return motor(); };
  c.mlx = [](std::int64_t semilla) -> std::unique_ptr<Modelo> {
    const auto ruta = config::modelo_mlx();
    if (!ruta) throw std::runtime_error("falta el modelo (RUVO_WHISPER_MLX_MODELO)");
    return std::make_unique<Mlx>(*ruta, semilla, cargar_biblioteca_mlx(*ruta));
  };
  c.fw = [](const std::string& nombre, std::int64_t semilla) -> std::unique_ptr<Modelo> {
    const auto carpeta = carpeta_modelo(nombre);
    if (!carpeta) {
      // Asked for again because `carpeta_modelo` gives none both without a path and when the path
      // is not a folder; only the second case can say where it looked.
      const auto buscada = herramientas::carpeta_whisper(nombre);
      throw ErrorModelo("FileNotFoundError", "no hay modelo Whisper '" + nombre + "'" +
                                                 (buscada ? " en " + buscada->string() : std::string()));
    }
    const MotorRed r = red();
    const int hilos = config::hilos_whisper();
    // Set before the model loads; zero or less leaves the runtime's thread count alone.
    if (hilos > 0) r.fijar_hilos(hilos);
    return r.desde_carpeta(*carpeta, semilla);
  };
  return c;
}

std::unique_ptr<Modelo> cargar_con(const std::string& nombre, std::int64_t semilla, const Cargadores& c) {
  if (c.motor() == "mlx") {
    try {
      return c.mlx(semilla);
    } catch (const std::exception& e) {
      // Must come first: an interruption has to leave here, not pass for a failed load and start
      // the other back end.
      plataforma::relanzar_interrupcion();
      const std::string texto = std::string("mlx-whisper no cargó (") + e.what() + "): sigo con faster-whisper";
      c.aviso ? c.aviso(texto) : avisar(texto);
    }
  }
  return c.fw(nombre, semilla);
}

std::unique_ptr<Modelo> cargar(const std::string& nombre, std::int64_t semilla) {
  return cargar_con(nombre, semilla, cargadores_por_defecto());
}

// Whatever matches no test, such as the plain runtime_error thrown when no mlx model is set,
// becomes "RuntimeError".
std::string tipo_error(const std::exception& e) {
  if (const auto* m = dynamic_cast<const ErrorModelo*>(&e)) return m->tipo();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return "OSError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
  return "RuntimeError";
}

std::optional<std::string> comprobar_modelo(const std::string& nombre) {
  try {
    // The returned pointer is not kept, so the model is destroyed at the end of this statement.
    cargadores_por_defecto().fw(nombre, 0);
    return std::nullopt;
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    return "el modelo de voz Whisper '" + nombre + "' (" + tipo_error(e) + ")";
  }
}

}  // namespace transcriptor

namespace transcriptor {

// Positions carry the token order, so codes must not be sorted or inserted midway. The table is
// built once and returned by reference.
const std::vector<std::string>& idiomas_whisper() {
  static const std::vector<std::string> tabla = {
      "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
      "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
      "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
      "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
      "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
      "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
      "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};
  return tabla;
}

void probar_carga(const std::string& nombre) { cargadores_por_defecto().fw(nombre, 0); }

std::optional<std::string> nombre_error(const std::exception& e) {
  if (const auto* m = dynamic_cast<const ErrorModelo*>(&e)) return m->tipo();
  return std::nullopt;
}

std::optional<std::string> archivo_error(const std::exception& e) {
  if (const auto* m = dynamic_cast<const ErrorModelo*>(&e); m && !m->archivo().empty()) return m->archivo().string();
  return std::nullopt;
}

}  // namespace transcriptor

RUVO_ENTRADA(idiomas::FirmaTablaWhisper, transcriptor_idiomas_whisper)
std::vector<std::string> transcriptor_idiomas_whisper() { return transcriptor::idiomas_whisper(); }
