/*
 * Turns a command line into one written timeline document. `programa` has `analizar` sort the
 * arguments into a map; `exportar` then finds the plan, checks its timeline, settles the picture
 * size, gathers the audio facts into one OpcionesXml and calls `build_xml` last. Failures travel
 * as exceptions: Rechazo for a refused command line, Fallo for a line already worded for the user,
 * std::exception for the rest, and `programa` turns them into exit statuses. The size step may ask
 * the user, so it comes after the plan is known to hold a timeline.
 */
#include "lurdeco/linea.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "config/tablas.h"
#include "filas/plan.h"
#include "lurdeco/documento.h"
#include "lurdeco/etiquetas.h"
#include "lurdeco/geometria.h"
#include "lurdeco/tablas.h"
#include "medios/indice.h"
#include "plataforma/interrupcion.h"

namespace lurdeco {

namespace fs = std::filesystem;

namespace {

constexpr const char* PROGRAMA = "lurdeco";

// The command line's arguments, declared once: the parser and the help read this table.
struct Argumento {
  const char* nombre;  // "--edit-plan", or the positional's name
  const char* meta;    // the value's name in the usage line
  const char* ayuda;
  bool posicional;
};
const Argumento ARGUMENTOS[] = {
    {"footage_folder", "footage_folder", "Footage folder (looks for edit_plan.json inside)", true},
    {"--edit-plan", "EDIT_PLAN", "Direct path to edit_plan.json", false},
    {"--output", "OUTPUT", "Output .xml path", false},
    {"--sequence", "SEQUENCE", "Sequence preset (1-5) or WxH e.g. 1920x1080 \u2014 skips interactive prompt", false},
};

std::string uso() {
  std::string s = "usage: ";
  s += PROGRAMA;
  s += " [-h]";
  for (const Argumento& a : ARGUMENTOS)
    if (!a.posicional) s += std::string(" [") + a.nombre + " " + a.meta + "]";
  for (const Argumento& a : ARGUMENTOS)
    if (a.posicional) s += std::string(" [") + a.nombre + "]";
  return s;
}

std::string ayuda() {
  std::string s = uso() + "\n\nWrite the timeline XML of an edit plan for Premiere Pro\n\npositional arguments:\n";
  // Help texts start at column 24: "-h, --help" has 10 characters, so after the 2 of indent it
  // gets 12 blanks. A left part of 22 characters or more leaves no gap, and its text goes on the
  // next line.
  const auto renglon = [&](const std::string& izq, const char* texto) {
    s += "  " + izq;
    if (izq.size() < 22) s += std::string(24 - 2 - izq.size(), ' ');
    else s += "\n" + std::string(24, ' ');
    s += std::string(texto) + "\n";
  };
  for (const Argumento& a : ARGUMENTOS)
    if (a.posicional) renglon(a.nombre, a.ayuda);
  s += "\noptions:\n";
  renglon("-h, --help", "show this help message and exit");
  for (const Argumento& a : ARGUMENTOS)
    if (!a.posicional) renglon(std::string(a.nombre) + " " + a.meta, a.ayuda);
  return s;
}

struct Rechazo {
  std::string mensaje;
};

// Values by argument name; a missing key is an argument not given.
using Valores = std::map<std::string, std::string>;

// A value that stands after an option: not itself an option, unless it reads as a negative number.
bool es_valor(const std::string& v) {
  if (v.empty() || v[0] != '-') return true;
  // Only the second character decides, so "-5" and "-.5" pass as values while "-x" does not.
  return v.size() > 1 && (std::isdigit(static_cast<unsigned char>(v[1])) || v[1] == '.');
}

// Finds the option a name stands for, or null when none does. An exact name returns at once;
// otherwise the name must begin just one option, as "--s" does for "--sequence". The argument
// "--=x" has the name "--", which begins all of them, and is refused as ambiguous.
const Argumento* opcion(const std::string& nombre) {
  const Argumento* hallada = nullptr;
  int parecidas = 0;
  for (const Argumento& a : ARGUMENTOS) {
    if (a.posicional) continue;
    const std::string n = a.nombre;
    if (n == nombre) return &a;
    if (n.rfind(nombre, 0) == 0) {
      hallada = &a;
      ++parecidas;
    }
  }
  if (parecidas > 1) throw Rechazo{"ambiguous option: " + nombre};
  return hallada;  // a unique prefix stands for its option
}

// Walks the arguments once and gives the values, or nothing when help is asked for. Arguments it
// can't place are kept until the end instead of refused on the spot, so a later -h still shows the
// help. An option given twice keeps its last value.
std::optional<Valores> analizar(const std::vector<std::string>& args) {
  Valores v;
  std::vector<std::string> sobran;
  bool solo_posicionales = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!solo_posicionales && a == "--") {
      // From here on a dash has no meaning, which lets a folder whose name starts with one be
      // given.
      solo_posicionales = true;
      continue;
    }
    if (!solo_posicionales && (a == "-h" || a == "--help")) return std::nullopt;
    if (!solo_posicionales && a.size() > 1 && a[0] == '-' && !es_valor(a)) {
      const size_t igual = a.find('=');
      const std::string nombre = a.substr(0, igual);
      const Argumento* o = nombre.rfind("--", 0) == 0 ? opcion(nombre) : nullptr;
      if (!o) {
        sobran.push_back(a);
        continue;
      }
      if (igual != std::string::npos) {
        // A value joined with "=" is taken as it is, even empty or starting with a dash; the form
        // with a blank has to pass `es_valor`, so that a following option is not swallowed.
        v[o->nombre] = a.substr(igual + 1);
      } else if (i + 1 < args.size() && es_valor(args[i + 1])) {
        v[o->nombre] = args[++i];
      } else {
        throw Rechazo{std::string("argument ") + o->nombre + ": expected one argument"};
      }
      continue;
    }
    if (!v.count("footage_folder")) v["footage_folder"] = a;
    else sobran.push_back(a);
  }
  if (!sobran.empty()) {
    std::string lista;
    for (const auto& s : sobran) lista += (lista.empty() ? "" : " ") + s;
    throw Rechazo{"unrecognized arguments: " + lista};
  }
  return v;
}

// A missing argument and an empty one both read as "", so "--output=" falls back to the default
// path just as no --output does.
std::string valor(const Valores& v, const char* clave) {
  auto it = v.find(clave);
  return it == v.end() ? "" : it->second;
}

// A whole decimal number with an optional sign and blanks around it.
int entero(const std::string& pieza) {
  size_t a = pieza.find_first_not_of(" \t\r\n\f\v"), b = pieza.find_last_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) throw std::invalid_argument("invalid literal for int(): '" + pieza + "'");
  std::string t = pieza.substr(a, b - a + 1);
  // std::from_chars takes a minus sign but no plus, so the plus is dropped first: " +42 " is read
  // as 42.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  int n = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The number has to use up the whole text: "12a" stops at the "a" and throws, and so does a
  // value too large for an int.
  if (t.empty() || ec != std::errc() || p != t.data() + t.size() || t[0] == '+')
    throw std::invalid_argument("invalid literal for int(): '" + pieza + "'");
  return n;
}

// A failure whose text is complete for the user. It is no std::exception, so the handlers in
// `exportar` and the general one in `programa` do not catch it.
struct Fallo {
  std::string linea;  // printed on standard output
};

// The picture size for the --sequence value: empty opens the preset menu, a preset key gives that
// preset's size, and anything else is read as WxH in either case, so "1920X1080" gives 1920 by
// 1080. A side that is not a number throws from `entero` rather than as a Fallo.
Tamano tamano(const std::string& pedido) {
  if (pedido.empty()) return select_sequence_preset();
  if (const Preset* p = preset(pedido)) return {p->ancho, p->alto};
  std::string bajo = pedido;
  for (char& ch : bajo) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const Fallo invalido{"ERROR: invalid --sequence value '" + pedido + "'. Use 1-5 or WxH (e.g. 1920x1080)"};
  if (bajo.find('x') == std::string::npos) throw invalido;
  const size_t x = bajo.find('x');
  const size_t x2 = bajo.find('x', x + 1);
  const Tamano t{entero(bajo.substr(0, x)), entero(bajo.substr(x + 1, x2 == std::string::npos ? std::string::npos : x2 - x - 1))};
  // A sequence needs a picture: no side of zero or less.
  if (t.ancho <= 0 || t.alto <= 0) throw invalido;
  return t;
}

int exportar(const Valores& v, const ServiciosPrograma& servicios) {
  // The plan file.
  fs::path plan_ruta;
  // A plan path given directly wins over the footage folder when both are there.
  if (const std::string e = valor(v, "--edit-plan"); !e.empty()) {
    plan_ruta = e;
  } else if (const std::string f = valor(v, "footage_folder"); !f.empty()) {
    plan_ruta = fs::path(f) / "Caldovia" / "edit_plan.json";
  } else {
    throw Fallo{"ERROR: give the footage folder (footage_folder) or --edit-plan with the path of edit_plan.json"};
  }
  if (!fs::exists(plan_ruta)) throw Fallo{"ERROR: edit_plan.json not found at " + plan_ruta.string()};
  const Json plan = herramientas::leer_json(plan_ruta);
  if (!plan.is_object()) throw std::invalid_argument("edit_plan.json no es un objeto JSON");
  const Json& timeline = filas::linea_guardada(plan);
  if (timeline.is_null() || (timeline.is_array() && timeline.empty()))
    throw Fallo{"ERROR: timeline is empty in edit_plan.json \u2014 run tramonte first"};
  if (!timeline.is_array()) throw std::invalid_argument("timeline no es una lista");
  const Json& descartes_j = filas::descartes(plan);
  const Json descartes = descartes_j.is_array() ? descartes_j : Json::array();

  OpcionesXml o;
  // Stands after the plan checks because an absent --sequence opens the menu: nobody is asked for
  // a size when the plan is missing or its timeline is empty.
  const Tamano t = tamano(valor(v, "--sequence"));
  o.seq_w = t.ancho;
  o.seq_h = t.alto;
  // A bare "edit_plan.json" has no parent path, so the current folder stands in for it.
  const fs::path carpeta = plan_ruta.has_parent_path() ? plan_ruta.parent_path() : fs::path(".");

  // Recorder audio: never stops the export; what was read before a failure stays.
  Json fichas = Json::object(), reemplazos = Json::object(), sin_modelo = Json::array();
  try {
    const ServiciosMicrofonos& m = servicios.microfonos;
    if (m.sin_modelo) sin_modelo = m.sin_modelo(carpeta);
    if (m.registros) fichas = m.registros(carpeta);
    if (m.reemplazos) reemplazos = m.reemplazos(timeline, fichas, carpeta);
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const std::exception& e) {
    std::cout << "  [XML] sin audio de micrófonos (" << e.what() << ")" << std::endl;
  }

  const fs::path salida = valor(v, "--output").empty() ? carpeta / "timeline.xml" : fs::path(valor(v, "--output"));
  o.rejected_clips = descartes;
  // A result of the wrong kind is replaced by an empty one of the right kind, so the options hold
  // an object or a list as their field needs.
  o.reemplazos = reemplazos.is_object() ? reemplazos : Json::object();
  o.velandra = fichas.is_object() ? fichas : Json::object();
  o.sin_modelo = sin_modelo.is_array() ? sin_modelo : Json::array();
  const Json& run = herramientas::miembro(plan, "run");
  o.run = run.is_number() ? run.get<long long>() : 1;
  if (config::INTERRUPTOR_AUDIO_CAMARA) o.con_audio = medios::con_audio(carpeta);
  std::vector<std::string> videos;
  // One clip without a text for its video file stops the export here, before anything is written.
  for (const Json& c : timeline) {
    const Json& vf = filas::Tramo(c).video_guardado();
    if (!vf.is_string()) throw std::invalid_argument("un plano sin video_file");
    videos.push_back(vf.get<std::string>());
  }
  std::sort(videos.begin(), videos.end());
  // std::unique only joins neighbours, so the sort above has to come first; each video is then
  // looked up once however many clips use it.
  videos.erase(std::unique(videos.begin(), videos.end()), videos.end());
  o.sin_audio = medios::sin_audio(carpeta, videos);
  o.orden_camaras = orden_del_proyecto(carpeta);
  o.rechazos = servicios.rechazos;
  build_xml(timeline, salida, o);
  return 0;
}

}  // namespace

int programa(const std::vector<std::string>& args, const ServiciosPrograma& servicios) {
  std::optional<Valores> v;
  try {
    v = analizar(args);
  } catch (const Rechazo& r) {
    std::cerr << uso() << "\n" << PROGRAMA << ": error: " << r.mensaje << "\n";
    return 2;
  }
  if (!v) {
    std::cout << ayuda();
    return 0;
  }
  try {
    return exportar(*v, servicios);
  } catch (const Fallo& f) {
    std::cout << f.linea << std::endl;
    return 1;
  } catch (const std::exception& e) {
    // Flushed first so that lines already printed come out ahead of the report on the other
    // stream.
    std::cout.flush();
    std::cerr << PROGRAMA << ": ERROR: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace lurdeco
