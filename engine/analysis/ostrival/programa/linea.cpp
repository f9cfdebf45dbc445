/*
 * Turns the command line into OpcionesAnalisis and runs the analysis with it. One static table
 * describes the options: the parser looks names up in it, and the usage and help texts are printed
 * from it. The parser then assigns each value by comparing the option's first name, so the table
 * and those comparisons must agree. Rejections and the help request leave by throwing
 * SalidaPedida, which programa lets its wrapper turn into an exit status.
 */
#include "ostrival/programa/linea.h"

#include <cstdlib>
#include <iostream>

#include "herramientas/herramientas.h"
#include "herramientas/programa.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_run.h"

namespace ostrival {

namespace {

// The kind decides how many arguments follow the name: none for bandera, exactly one for texto,
// zero or more numbers for numeros.
enum class Tipo { bandera, texto, numeros };

struct OpcionLinea {
  // The first name is the key that leer_args compares; the others are aliases that lead to the
  // same entry.
  std::vector<std::string> nombres;
  Tipo tipo;
  std::string muestra;
  std::string ayuda;
};

// A new entry also needs its assignment in leer_args: without one the option is accepted and shown
// in the help, but its value is dropped.
const std::vector<OpcionLinea>& OPCIONES() {
  static const std::vector<OpcionLinea> t = {
      {{"--output-dir", "--output"}, Tipo::texto, "OUTPUT_DIR", "Where to save JSON outputs (default: first footage folder)"},
      {{"--idiomas"}, Tipo::texto, "IDIOMAS",
       "Idiomas hablados en el evento, como los escribiría el usuario (\"español, hebreo\") o por código ISO. Sin "
       "esto, Whisper decide solo"},
      {{"--no-transcribe"}, Tipo::bandera, "", "Skip audio transcription"},
      {{"--model"}, Tipo::texto, "MODEL", "Whisper model: tiny|base|small|medium"},
      {{"--force-rescan", "--rescan"}, Tipo::bandera, "", "Delete cached footage_analysis.json and re-analyze from scratch"},
      {{"--cam-offset"}, Tipo::numeros, "SECONDS",
       "Per-camera clock correction in seconds (one per folder). Positive = clock was ahead."},
      {{"--assume-tz"}, Tipo::texto, "TZ",
       "IANA timezone for naive creation_time (e.g. America/Chicago). Without this, naive timestamps fall back to mtime."},
      {{"--calibration"}, Tipo::texto, "FILE",
       "Path to calibration.json with per-camera sync points. Overrides --cam-offset for calibrated cameras."},
      {{"--verbose-timestamps"}, Tipo::bandera, "", "Print per-clip timestamp source in diagnostic table."},
      {{"--no-auto-sync"}, Tipo::bandera, "",
       "Disable automatic audio cross-correlation sync (useful when cameras cover different scenes)."},
      {{"--manifest"}, Tipo::texto, "FILE",
       "JSON days manifest from CEP panel. Assigns session_index from day order, skipping inference."},
  };
  return t;
}

const OpcionLinea* buscar(const std::string& nombre) {
  for (const auto& o : OPCIONES())
    for (const auto& n : o.nombres)
      if (n == nombre) return &o;
  return nullptr;
}

// Never returns, which is why callers can go on to use a pointer or value they have just checked.
[[noreturn]] void rechazar(const std::string& error) {
  std::cerr << uso_analisis() << "ostrival: error: " << error << "\n" << std::flush;
  throw herramientas::SalidaPedida("", 2);
}

// The whole text has to be consumed: "-3.5" is a number, "3.5s" is not. `valor` may be null, and
// it is left untouched on failure.
bool es_numero(const std::string& s, double* valor) {
  if (s.empty()) return false;
  char* fin = nullptr;
  const double v = std::strtod(s.c_str(), &fin);
  if (fin != s.c_str() + s.size()) return false;
  if (valor) *valor = v;
  return true;
}

// An argument that starts an option: "-" followed by something that is not a number.
bool parece_opcion(const std::string& s) { return s.size() > 1 && s[0] == '-' && !es_numero(s, nullptr); }

}  // namespace

std::string uso_analisis() {
  std::string u = "usage: ostrival [-h]";
  for (const auto& o : OPCIONES()) {
    // Aliases are left out here, so the output option reads " [--output-dir OUTPUT_DIR]".
    const std::string& n = o.nombres.front();
    switch (o.tipo) {
      case Tipo::bandera: u += " [" + n + "]"; break;
      case Tipo::texto: u += " [" + n + " " + o.muestra + "]"; break;
      case Tipo::numeros: u += " [" + n + " [" + o.muestra + " ...]]"; break;
    }
  }
  return u + " [folders ...]\n";
}

std::string ayuda_analisis() {
  std::string a = uso_analisis() + "\nCaldovia: analyze footage folder (videos + photos)\n\npositional arguments:\n";
  a += "  folders               One or more footage folders (one per camera). Default: raw-footage/\n\noptions:\n";
  a += "  -h, --help            show this help message and exit\n";
  for (const auto& o : OPCIONES()) {
    std::string cab = "  ";
    // The value's sample follows each name, as in "  --output-dir OUTPUT_DIR, --output
    // OUTPUT_DIR".
    for (size_t i = 0; i < o.nombres.size(); ++i) {
      if (i) cab += ", ";
      cab += o.nombres[i];
      if (o.tipo == Tipo::texto) cab += " " + o.muestra;
      if (o.tipo == Tipo::numeros) cab += " [" + o.muestra + " ...]";
    }
    a += cab + "\n                        " + o.ayuda + "\n";
  }
  return a;
}

OpcionesAnalisis leer_args(const std::vector<std::string>& argumentos) {
  OpcionesAnalisis a;
  bool solo_posicionales = false;
  for (size_t i = 0; i < argumentos.size(); ++i) {
    std::string x = argumentos[i];
    // A lone "-" or a negative number such as "-5" counts as a folder here, since neither looks
    // like an option; after "--" everything does.
    if (solo_posicionales || !parece_opcion(x)) {
      a.folders.push_back(x);
      continue;
    }
    if (x == "--") {
      solo_posicionales = true;
      continue;
    }
    if (x == "-h" || x == "--help") {
      std::cout << ayuda_analisis() << std::flush;
      throw herramientas::SalidaPedida("", 0);
    }
    std::optional<std::string> pegado;
    // Only names with two dashes can carry a value after "=". The cut is at the first one, so
    // "--model=a=b" gives "a=b", and "--model=" gives an empty text that still counts as a value.
    if (const auto igual = x.find('='); igual != std::string::npos && x.rfind("--", 0) == 0) {
      pegado = x.substr(igual + 1);
      x = x.substr(0, igual);
    }
    const OpcionLinea* o = buscar(x);
    // Quotes the argument as typed, because x may have lost its "=value" part by now.
    if (!o) rechazar("unrecognized arguments: " + argumentos[i]);
    const std::string& clave = o->nombres.front();
    if (o->tipo == Tipo::bandera) {
      if (pegado) rechazar("argument " + x + ": ignored explicit argument '" + *pegado + "'");
      if (clave == "--no-transcribe") a.no_transcribe = true;
      if (clave == "--force-rescan") a.force_rescan = true;
      if (clave == "--verbose-timestamps") a.verbose_timestamps = true;
      if (clave == "--no-auto-sync") a.no_auto_sync = true;
      continue;
    }
    if (o->tipo == Tipo::numeros) {
      std::vector<double> valores;
      auto tomar = [&](const std::string& s) {
        double v = 0;
        if (!es_numero(s, &v)) rechazar("argument --cam-offset: invalid float value: '" + s + "'");
        valores.push_back(v);
      };
      if (pegado) tomar(*pegado);
      // Takes numbers until something else appears: in "--cam-offset 0 -3.5 camA" it keeps 0 and
      // -3.5, and camA goes back to the outer loop as a folder. A folder named with a number needs
      // "--" before it, which stops this loop.
      while (i + 1 < argumentos.size() && !parece_opcion(argumentos[i + 1])) {
        double v = 0;
        if (!es_numero(argumentos[i + 1], &v)) break;  // a folder after the offsets
        valores.push_back(v);
        ++i;
      }
      // Replaces the list, so when the option is repeated the last one wins.
      a.cam_offsets = valores;
      continue;
    }
    std::string valor;
    if (pegado) {
      valor = *pegado;
    } else {
      // A separate value may be a negative number but not start like an option; such a text has to
      // be attached, as in "--model=-x".
      if (i + 1 >= argumentos.size() || parece_opcion(argumentos[i + 1]))
        rechazar("argument " + (o->nombres.size() > 1 ? o->nombres[0] + "/" + o->nombres[1] : clave) +
                 ": expected one argument");
      // Moves the index past the value, or the outer loop would also take it as a folder.
      valor = argumentos[++i];
    }
    if (clave == "--output-dir") a.output_dir = valor;
    if (clave == "--idiomas") a.idiomas = valor;
    if (clave == "--model") a.model = valor;
    if (clave == "--assume-tz") a.assume_tz = valor;
    if (clave == "--calibration") a.calibration = valor;
    if (clave == "--manifest") a.manifest = valor;
  }
  return a;
}

int programa(int argc, char** argv, const ServiciosAnalisis& servicios) {
  // With argc 0, argv + 1 would lie beyond the array, so the range starts at its end and is empty.
  // Parsing happens inside the lambda so that its SalidaPedida reaches the wrapper.
  return herramientas::programa(
      [&] { analizar(leer_args(std::vector<std::string>(argc > 1 ? argv + 1 : argv + argc, argv + argc)), servicios); },
      [] { return _save_state().activo ? 0 : 130; });
}

}  // namespace ostrival
