/*
 * Supplies the module's clock, its text formats and its guarded file reads. The two readers of
 * user decisions both take a missing file as normal but differ on a damaged one:
 * leer_decisiones_usuario stops with a catalogue error, whereas respuestas_de_discurso prints a
 * warning and goes on with an empty map. No function here keeps state between calls.
 */
#include "proyecto/comun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include "eventos/error_motor.h"
#include "plataforma/archivos.h"
#include "plataforma/errores.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"

namespace proyecto {

double ahora() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Calling an empty std::function would throw, hence the test before the call.
double ahora(const Reloj& reloj) { return reloj ? reloj() : ahora(); }


bool verdad(const Json& v) { return herramientas::verdadero(v); }

std::string hora_local(double segundos) {
  // floor, not a bare cast, so that times before the epoch also round down: -0.5 becomes -1, not
  // 0.
  std::time_t t = static_cast<std::time_t>(std::floor(segundos));
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

namespace {
std::string repr_texto(const std::string& s) {
  // Follows Python's choice of quotes: double ones only when the text has a single quote and no
  // double quote. With both present, single quotes are used and the inner ones are escaped. Bytes
  // from 0x80 up are copied as they are, which keeps UTF-8 text readable.
  bool simple = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
  char q = simple ? '"' : '\'';
  std::string r(1, q);
  for (unsigned char c : s) {
    if (c == '\\') r += "\\\\";
    else if (c == static_cast<unsigned char>(q)) { r += '\\'; r += q; }
    else if (c == '\n') r += "\\n";
    else if (c == '\r') r += "\\r";
    else if (c == '\t') r += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      r += b;
    } else r += static_cast<char>(c);
  }
  r += q;
  return r;
}
}  // namespace

std::string lista_python(const std::vector<std::string>& textos) {
  std::string r = "[";
  for (size_t i = 0; i < textos.size(); ++i) {
    if (i) r += ", ";
    r += repr_texto(textos[i]);
  }
  return r + "]";
}

std::string texto_numero(double x) { return herramientas::volcar(Json(x)); }

std::string leer_archivo(const std::filesystem::path& ruta, std::uint64_t tope) { return plataforma::leer_bytes(ruta, tope); }

void decisiones_danadas(const std::filesystem::path& ruta) {
  throw eventos::ErrorMotor("proyecto_danado", Json{{"archivo", ruta.filename().string()}});
}

Json leer_decisiones_usuario(const std::filesystem::path& ruta, const Json& defecto) {
  Json d;
  try {
    d = herramientas::cargar(plataforma::leer_texto(ruta, plataforma::kTopeDecisiones));
  } catch (const std::filesystem::filesystem_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return defecto;
    // decisiones_danadas does not return, so the code after the handlers runs only with a parsed
    // value in `d`.
    decisiones_danadas(ruta);
  } catch (const herramientas::ErrorJson&) {
    decisiones_danadas(ruta);
  }
  if (!d.is_object()) decisiones_danadas(ruta);
  return d;
}

Json respuestas_de_discurso(const std::filesystem::path& dir, bool* ilegible) {
  const std::filesystem::path ruta = dir / "speech_overrides.json";
  if (ilegible) *ilegible = false;
  std::string porque;
  try {
    const Json d = herramientas::leer_json(ruta, plataforma::kTopeDecisiones);
    if (!d.is_object()) throw std::runtime_error("el archivo no es un objeto JSON");
    const Json& files = herramientas::miembro(d, "files");
    // A null `files` means no answers yet, not damage, so it gives no warning.
    if (files.is_null()) return Json::object();
    if (!files.is_object()) throw std::runtime_error("files no es un mapa");
    return files;
  } catch (const std::filesystem::filesystem_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return Json::object();
    // A permission error goes to the caller instead of passing for an absence of answers.
    if (plataforma::sin_permiso(e.code())) throw;
    porque = e.what();
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, which would otherwise report a
    // lack of memory as an unreadable file.
    throw;
  } catch (const std::exception& e) {
    // Comes before the fallback so that an interruption is not reported as a damaged file.
    plataforma::relanzar_interrupcion();
    porque = e.what();
  }
  std::cout << "  [WARNING] speech_overrides.json ilegible (" << porque << ") — se ignora" << std::endl;
  if (ilegible) *ilegible = true;
  return Json::object();
}

bool utf8_valido(std::string_view s) { return plataforma::utf8_valido(s); }

// Comparing components rather than characters keeps /v/cam10 from counting as below /v/cam1. Since
// ".." and links are not resolved, both paths should be written in the same form.
bool igual_o_debajo(const std::filesystem::path& p, const std::filesystem::path& carpeta) {
  auto ip = p.begin();
  for (auto ic = carpeta.begin(); ic != carpeta.end(); ++ic, ++ip) {
    if (ic->empty()) continue;
    if (ip == p.end() || *ip != *ic) return false;
  }
  return true;
}

}  // namespace proyecto
