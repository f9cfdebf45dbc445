/*
 * Runs the module from the command line: it turns the arguments into a map from option name to
 * value, carries out one job and returns an exit status. The side jobs are tried in a fixed order
 * and the first one requested wins; with none, the folder is measured. JSON answers go to the
 * given output stream, while progress and refusals go through aviso. Status 0 means done, 2 that
 * the arguments or the data at hand did not allow the job, and 1 a failure or, in a comparison,
 * that some file got worse.
 */
#include "velandra/procesar_cli.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "herramientas/json.h"
#include "plataforma/interrupcion.h"
#include "velandra/carpeta.h"
#include "velandra/clasificar.h"
#include "velandra/frases.h"
#include "velandra/por_clip.h"
#include "velandra/procesar.h"
#include "velandra/registro.h"
#include "velandra/resultados.h"
#include "velandra/soundbites.h"
#include "velandra/transcribir.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// One row serves the parser, the usage line and the help, so an option added to the table reaches
// all three; acting on it still needs a branch in _cli or medir.
struct Opcion {
  const char* nombre;
  bool con_valor;
  // Must not be null when `con_valor` is true, because it is appended to a string.
  const char* metavar;  // shown in the usage for an option with a value
  // Must not be null, because the help reads its first character; an empty text means no
  // description.
  const char* ayuda;
  bool requerida = false;
  // Filled in after parsing when the option was not given; null means it has no default.
  const char* por_defecto = nullptr;
};

// Every option of the program, in the order the help lists them.
const Opcion kOpciones[] = {
    {"--carpeta", true, "CARPETA", "Carpeta con el audio bueno"},
    {"--datos", true, "DATOS", "Carpeta Caldovia del proyecto", true},
    {"--modelo", true, "MODELO", "", false, "base"},
    {"--solo-soundbites", false, nullptr, "Rehace sólo los momentos clave, sobre lo ya medido"},
    {"--rehacer", false, nullptr, "Mide todo de nuevo aunque ya esté medido"},
    {"--contar", false, nullptr, "Sólo dice cuántos audios hay en la carpeta, para avisar al elegirla"},
    {"--comparar", false, nullptr, "Dice qué cambió respecto de la medición anterior"},
    {"--ver-frases", false, nullptr, "Imprime las frases que se van a buscar"},
    {"--poner-frases", true, "TEXTO", "Guarda las frases del usuario, separadas por comas o renglones"},
};

std::string uso() {
  std::string u = "usage: velandra [-h]";
  for (const Opcion& o : kOpciones) {
    std::string p = o.nombre;
    if (o.con_valor) p += std::string(" ") + o.metavar;
    // Optional options appear in brackets, required ones bare.
    u += o.requerida ? " " + p : " [" + p + "]";
  }
  return u + "\n";
}

std::string ayuda() {
  std::string a = uso() + "\nAudio profesional: clasifica, ubica y sincroniza\n\noptions:\n  -h, --help            show this help message and exit\n";
  for (const Opcion& o : kOpciones) {
    std::string p = std::string("  ") + o.nombre + (o.con_valor ? std::string(" ") + o.metavar : "");
    // Descriptions start at column 24. "  --carpeta CARPETA" takes 19 characters and gets 5
    // spaces; a label of 24 or more would push its description to the next line.
    if (*o.ayuda) p += (p.size() < 24 ? std::string(24 - p.size(), ' ') : "\n" + std::string(24, ' ')) + o.ayuda;
    a += p + "\n";
  }
  return a;
}

// A type of its own lets _cli answer bad arguments with the usage line and status 2.
struct ErrorUso : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Option name → value ("" for a flag); the defaults filled in.
std::map<std::string, std::string> analizar(const std::vector<std::string>& args, bool& pidio_ayuda) {
  std::map<std::string, std::string> v;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], valor;
    bool con_igual = false;
    // Help ends the parsing at once, before the check for required options, so "-h" works without
    // --datos.
    if (a == "-h" || a == "--help") {
      pidio_ayuda = true;
      return v;
    }
    // Splits at the first "=", so the value may contain more of them: "--datos=a=b" gives the
    // value "a=b".
    if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      valor = a.substr(eq + 1);
      a = a.substr(0, eq);
      con_igual = true;
    }
    const Opcion* o = nullptr;
    // Names must match in full; an abbreviated option is rejected as unrecognized.
    for (const Opcion& x : kOpciones)
      if (a == x.nombre) o = &x;
    if (!o) throw ErrorUso("unrecognized arguments: " + args[i]);
    if (o->con_valor) {
      if (!con_igual) {
        // A following argument that looks like another option is not taken as the value. A value
        // that does begin with two dashes has to be given in the "=" form.
        if (i + 1 >= args.size() || (args[i + 1].rfind("--", 0) == 0 && args[i + 1].size() > 2))
          throw ErrorUso(std::string("argument ") + o->nombre + ": expected one argument");
        valor = args[++i];
      }
    } else if (con_igual) {
      throw ErrorUso(std::string("argument ") + o->nombre + ": ignored explicit argument '" + valor + "'");
    }
    // A repeated option keeps its last value.
    v[o->nombre] = valor;
  }
  for (const Opcion& o : kOpciones) {
    if (o.requerida && !v.count(o.nombre)) throw ErrorUso(std::string("the following arguments are required: ") + o.nombre);
    // medir reads --modelo with at(), which relies on this default being in the map.
    if (o.por_defecto && !v.count(o.nombre)) v[o.nombre] = o.por_defecto;
  }
  return v;
}

void linea_json(std::ostream& salida, const Json& j) {
  // Without indentation the whole answer stays on one line, and the flush lets a reading process
  // have it at once.
  static const herramientas::FormaJson forma{std::nullopt, std::make_pair(std::string(", "), std::string(": ")), false};
  salida << herramientas::volcar(j, forma) << '\n' << std::flush;
}

std::string nombre(const std::string& ruta) { return fs::path(ruta).filename().string(); }

std::string recortar(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(" \t\r\n\f\v");
  // For "  hola \n", a is 2 and b is 5, so four characters from position 2 are kept: "hola".
  return s.substr(a, b - a + 1);
}

int comparar(const fs::path& datos) {
  const Json antes = ultimo_respaldo(datos), ahora = leer_velandra(datos);
  if (antes.empty() || ahora.empty()) {
    aviso("no hay con qué comparar: hace falta al menos una medición anterior");
    return 2;
  }
  const Json c = comparar_mediciones(antes, ahora);
  // Each change is an array of path, state before and state after, printed as "file: before →
  // after".
  const auto cambio = [](const Json& e) {
    return nombre(e[0].get<std::string>()) + ": " + e[1].get<std::string>() + " → " + e[2].get<std::string>();
  };
  const Json& peor = c["empeoraron"];
  if (!peor.empty()) {
    aviso("OJO: " + std::to_string(peor.size()) + " archivo(s) EMPEORARON");
    for (const Json& e : peor) aviso("  " + cambio(e));
  }
  for (const Json& e : c["mejoraron"]) aviso("mejoró " + cambio(e));
  std::string r = std::to_string(c["mejoraron"].size()) + " mejor, " + std::to_string(peor.size()) + " peor, " +
                  std::to_string(c["iguales"].get<long long>()) + " igual";
  // New and lost files are mentioned only when there are some, and they do not affect the status.
  if (!c["nuevos"].empty()) r += ", " + std::to_string(c["nuevos"].size()) + " nuevo(s)";
  if (!c["perdidos"].empty()) r += ", " + std::to_string(c["perdidos"].size()) + " que ya no está(n)";
  aviso(r);
  return peor.empty() ? 0 : 1;
}

int poner_frases(const fs::path& datos, std::string texto, std::ostream& salida) {
  // Line breaks and semicolons become commas, so the loop below has a single separator to look
  // for.
  std::replace(texto.begin(), texto.end(), '\n', ',');
  std::replace(texto.begin(), texto.end(), ';', ',');
  std::vector<std::string> frases;
  std::size_t i = 0;
  // With "a,b" the first round takes "a" and moves i to 2; the second finds no comma, is clamped
  // to the size 3, takes "b" and sets i to 4, which ends the loop. Empty pieces are dropped, so an
  // empty text saves an empty list.
  while (i <= texto.size()) {
    const auto j = std::min(texto.find(',', i), texto.size());
    const std::string p = recortar(texto.substr(i, j - i));
    if (!p.empty()) frases.push_back(p);
    i = j + 1;
  }
  guardar_frases_clave(datos, frases);
  // Answers with the phrases read back from storage, not with the ones just typed.
  linea_json(salida, Json{{"frases", leer_frases_clave(datos)}});
  return 0;
}

int contar(const std::optional<std::string>& carpeta, std::ostream& salida) {
  std::vector<fs::path> hallados;
  std::error_code ec;
  // A folder that is not given or does not exist is no error here: the answer is n = 0 with empty
  // lists, and the status is 0.
  if (carpeta && !carpeta->empty() && fs::is_directory(*carpeta, ec)) hallados = archivos_de_audio(*carpeta);
  Json ejemplos = Json::array();
  std::set<std::string> aparatos;
  for (std::size_t i = 0; i < hallados.size(); ++i) {
    if (i < 4) ejemplos.push_back(hallados[i].filename().string());
    // Collects the name of the folder directly holding each file, once each and sorted. Files
    // A/1.wav, A/2.wav and B/1.wav give n = 3 and the list A, B.
    aparatos.insert(hallados[i].parent_path().filename().string());
  }
  linea_json(salida, Json{{"n", hallados.size()}, {"ejemplos", ejemplos}, {"aparatos", aparatos}});
  return 0;
}

int medir(const std::map<std::string, std::string>& v, const FabricaTranscriptor& fabrica,
          const ServiciosGrabadora& servicios) {
  const auto carpeta = v.find("--carpeta");
  if (carpeta == v.end() || carpeta->second.empty()) {
    aviso("falta --carpeta");
    return 2;
  }
  // With an error code these checks do not throw on an unreadable path; it is reported as not
  // there, with status 2.
  std::error_code ec;
  if (!fs::is_directory(carpeta->second, ec)) {
    aviso("no existe la carpeta de audio: " + carpeta->second);
    return 2;
  }
  const fs::path datos = v.at("--datos");
  if (!fs::exists(datos / "footage_analysis.json", ec)) {
    aviso("falta footage_analysis.json: primero hay que analizar el material");
    return 2;
  }
  try {
    const std::string& modelo = v.at("--modelo");
    // `t` owns the recognizer and the options hold only a raw pointer to it, so it has to live
    // until procesar returns.
    std::unique_ptr<Transcriptor> t = fabrica ? fabrica(modelo) : std::unique_ptr<Transcriptor>(nuevo_transcriptor(modelo));
    // The memo files the answers under the model that gave them.
    OpcionesGrabadora o;
    o.carpeta_audio = carpeta->second;
    o.carpeta_datos = datos;
    o.transcribir = t.get();
    o.modelo_nombre = modelo;
    o.rehacer = v.count("--rehacer") > 0;
    // The empty selection means every file in the folder. `diferir` stays false, so the final
    // results are saved within this call and the returned closure can be dropped.
    procesar(o, servicios, {});
    return 0;
  } catch (const std::exception& e) {
    // An interruption has to leave here before the failure is logged and turned into status 1.
    plataforma::relanzar_interrupcion();
    log_aviso(std::string("falló el audio profesional: ") + e.what());
    aviso(std::string("falló: ") + e.what());
    return 1;
  }
}

}  // namespace

int _cli(const std::vector<std::string>& args, std::ostream& salida, std::ostream& error, const FabricaTranscriptor& fabrica,
         const ServiciosGrabadora& servicios) {
  std::map<std::string, std::string> v;
  bool pidio_ayuda = false;
  try {
    v = analizar(args, pidio_ayuda);
  } catch (const ErrorUso& e) {
    error << uso() << "velandra: error: " << e.what() << '\n';
    return 2;
  }
  // Has to come before the reading of --datos: when help was requested, parsing stopped early and
  // that entry may be missing, so at() would throw.
  if (pidio_ayuda) {
    salida << ayuda();
    return 0;
  }
  const fs::path datos = v.at("--datos");
  try {
    if (v.count("--comparar")) return comparar(datos);
    if (v.count("--poner-frases")) return poner_frases(datos, v.at("--poner-frases"), salida);
    if (v.count("--ver-frases")) {
      std::error_code ec;
      // "propias" tells whether the project has a phrases file of its own.
      linea_json(salida, Json{{"frases", leer_frases_clave(datos)}, {"propias", fs::exists(datos / ARCHIVO_FRASES, ec)}});
      return 0;
    }
    if (v.count("--contar")) {
      const auto c = v.find("--carpeta");
      return contar(c == v.end() ? std::nullopt : std::optional<std::string>(c->second), salida);
    }
    // An empty result counts as nothing to work on and gives status 2.
    if (v.count("--solo-soundbites")) return solo_soundbites(datos, servicios).empty() ? 2 : 0;
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    // A side job that fails ends with its reason and status 1.
    error << "velandra: " << e.what() << '\n';
    return 1;
  }
  // Stands outside the try block because medir turns a failed measurement into a status itself.
  return medir(v, fabrica, servicios);
}

}  // namespace velandra
