// `decidir-discursos`: what the user decided about speeches. With --decisiones, the answers about
// speech candidates in `speech_overrides.json` {version 1, files: video -> true/false}, merged
// under the file's update lock so two runs never lose each other's answers; with --marcar or
// --poner, the hand-marked speech records of the layer in discursos_a_mano.h.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "proyecto/actualizar.h"
#include "proyecto/comun.h"
#include "ruvo/a_mitad.h"
#include "ruvo/comandos.h"
#include "ruvo/discursos_a_mano.h"

namespace ruvo {

namespace {

inline constexpr const char* ARCHIVO_DECISIONES = "speech_overrides.json";

// The decisions: the text of the file the value names, else the value itself.
Json leer_decisiones(const std::string& valor) {
  // The value is tried as a path first. JSON text such as {"a.mp4": true} names no regular file,
  // and the error_code overload turns a text that is impossible as a path into false instead of an
  // exception.
  std::error_code ec;
  const Json d = fs::is_regular_file(valor, ec) ? herramientas::leer_json(valor) : herramientas::cargar(valor);
  // An array or a bare value is refused because decidir walks the entries by their video key.
  if (!d.is_object()) throw std::invalid_argument("--decisiones no es un objeto JSON {video: true|false|null}");
  return d;
}

// Merges by video and leaves the other answers alone: stored {a: true, b: false} with the
// decisions {a: null, c: true} becomes {b: false, c: true}, and the answer is 2. Reading, merging
// and writing share one hold of the lock.
void decidir(const fs::path& dir, const Json& decisiones) {
  long long decididos = 0;
  const fs::path ruta = dir / ARCHIVO_DECISIONES;
  // The user's answers that cannot be read are never rewritten: the catalogue error names them.
  proyecto::con_cerrojo(ruta, [&] {
    Json actual = proyecto::leer_decisiones_usuario(ruta, Json());
    Json respuestas = Json::object();
    // A null here means there are no earlier answers, so the merge starts from the empty object.
    if (!actual.is_null()) {
      if (actual.contains("files")) respuestas = actual["files"];
      if (!respuestas.is_object()) proyecto::decisiones_danadas(ruta);
    }
    for (const auto& [video, valor] : decisiones.items()) {
      if (valor.is_null()) {
        // Null withdraws an answer, which is different from answering false. Erasing a video that
        // has no answer changes nothing.
        respuestas.erase(video);
      } else {
        respuestas[video] = proyecto::verdad(valor);
      }
    }
    // Counted before the next line moves `respuestas` away. It is the total stored after the
    // merge, not the number of changes in this run.
    decididos = static_cast<long long>(respuestas.size());
    herramientas::escribir_json(ruta, Json{{"version", 1}, {"files", std::move(respuestas)}}, herramientas::kFormaIndent2);
  });
  eventos::resultado({{"decididos", decididos}});
}

// The layer's refusals as the application shows them.
template <class F>
auto con_errores_de_la_capa(F&& f) {
  // Only the three refusals of the layer are translated; other exceptions pass through unchanged.
  // The return type follows the callable, which lets both calls in _firolento use it.
  try {
    return f();
  } catch (const ManoSinAnalizar&) {
    throw eventos::ErrorMotor("discurso_sin_analizar");
  } catch (const ManoInvalido&) {
    throw eventos::ErrorMotor("discurso_invalido");
  } catch (const ManoIlegible&) {
    throw eventos::ErrorMotor("discursos_ilegibles");
  }
}

[[noreturn]] void sin_capa(const std::string& opcion) {
  throw eventos::ErrorMotor("comando_no_disponible",
                            {{"comando", "decidir-discursos " + opcion},
                             {"detalle", "comando no disponible en este motor: decidir-discursos " + opcion}});
}

// With --poner the records are checked one by one here and the changed ids are collected from
// them; with --marcar the layer returns the whole Marcados. Both end in the same answer.
void _firolento(const fs::path& dir, const Opciones& o, const DiscursosAMano& capa) {
  Marcados m;
  if (const auto poner = o.texto("poner")) {
    Json registros;
    try {
      registros = herramientas::cargar(*poner);
    } catch (const herramientas::ErrorJson&) {
      throw eventos::ErrorMotor("discurso_invalido");
    }
    if (!registros.is_array()) throw eventos::ErrorMotor("discurso_invalido");
    for (const auto& r : registros) {
      // The order of the tests matters: each one makes the next lookup valid. Only the outer shape
      // is checked, and the content of `piezas` goes to the layer as given.
      const bool bien = r.is_object() && r.contains("id") && r["id"].is_string() && !r["id"].get<std::string>().empty() &&
                        r.contains("piezas") && r["piezas"].is_array();
      if (!bien) throw eventos::ErrorMotor("discurso_invalido");
      m.cambiados.push_back(r["id"]);
    }
    // The layer may lack this function. The test comes after the records are checked, so malformed
    // JSON is answered as discurso_invalido even then.
    if (!capa.poner) sin_capa("--poner");
    m.manuales = con_errores_de_la_capa([&] { return capa.poner(dir, registros); });
  } else {
    if (!capa.marcar) sin_capa("--marcar");
    const auto rutas = o.lista("marcar");
    m = con_errores_de_la_capa([&] { return capa.marcar(dir, rutas); });
  }
  eventos::resultado({{"manuales", m.manuales}, {"cambiados", m.cambiados}, {"sumados", m.sumados}});
}

// Binds the command to the engine's own layer; decidir_discursos takes the layer as an argument,
// so a caller can pass a different one.
void cmd_decidir_discursos(const Opciones& o) { decidir_discursos(o, discursos_a_mano_del_motor()); }

// The handler tests --decisiones, then --poner, and takes anything else as --marcar. It does not
// look for combinations itself, so the three are declared as a group here.
std::vector<Comando> comandos_decidir() {
  return {{.palabra = "decidir-discursos",
           .opciones = {{.nombre = "--proyecto", .requerida = true},
                        {.nombre = "--decisiones"},
                        {.nombre = "--marcar", .repetible = true, .muestra = "RUTA"},
                        {.nombre = "--poner", .muestra = "JSON"}},
           .grupos = {{{"--decisiones", "--marcar", "--poner"}, true}},
           .manejador = cmd_decidir_discursos}};
}

}  // namespace

void decidir_discursos(const Opciones& o, const DiscursosAMano& capa) {
  const fs::path dir = _proyecto(o);
  if (const auto decisiones = o.texto("decisiones")) {
    // The decisions are read and checked while the argument is evaluated, before decidir takes the
    // lock, so a bad value does not touch the stored answers.
    decidir(dir, leer_decisiones(*decisiones));
    return;
  }
  _firolento(dir, o, capa);
}

RUVO_AREA(comandos_decidir);

}  // namespace ruvo
