/*
 * Turns the argument list into the builder's options: defaults are set first, then the arguments
 * are read from left to right, so a repeated option keeps its last value. Help and bad usage both
 * leave by throwing `SalidaPedida`, with code 0 or 2.
 */
#include "tramonte/programa/linea.h"

#include <iostream>
#include <optional>

#include "herramientas/herramientas.h"

namespace tramonte {

using herramientas::SalidaPedida;

namespace {

const char* const kAyuda =
    "usage: tramonte [-h] [--style STYLE] [--music MUSIC] [--output OUTPUT] [--sequence SEQUENCE]\n"
    "                [--interfaz {es,en}] [--audio-camara] [--escalar] [--speech-candidates]\n"
    "                [--precalentar] [--rapido] [--no-speech] [data_folder]\n";

}  // namespace

OpcionesArmado analizar_linea(const std::vector<std::string>& args) {
  OpcionesArmado o;
  o.data_folder = (BASE_DIR() / "raw-footage").string();
  o.style = (BASE_DIR() / "mi-estilo.txt").string();
  bool posicional = false;
  // Prints the usage and the message, then returns the exception; the caller has to throw it.
  auto error = [](const std::string& m) {
    std::cerr << kAyuda << "tramonte: error: " << m << std::endl;
    return SalidaPedida("tramonte: error: " + m, 2);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::optional<std::string> pegado;
    // Splits at the first equals sign, so `--output=a=b` gives the value `a=b`. The value is taken
    // before `a` is cut down to the option name.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      pegado = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    }
    // Taking the next argument moves `i` past it, so the loop does not read it again. An argument
    // such as `--rapido` is refused as a value, but `-x` or a bare `--` is accepted, and so is the
    // empty value of `--style=`.
    auto valor = [&]() -> std::string {
      if (pegado) return *pegado;
      if (i + 1 >= args.size() || (args[i + 1].rfind("--", 0) == 0 && args[i + 1].size() > 2))
        throw error("argument " + a + ": expected one argument");
      return args[++i];
    };
    // A switch takes no value, so `--rapido=1` is an error.
    auto bandera = [&](bool& b) {
      if (pegado) throw error("argument " + a + ": ignored explicit argument '" + *pegado + "'");
      b = true;
    };
    if (a == "-h" || a == "--help") {
      std::cout << kAyuda;
      throw SalidaPedida("", 0);
    } else if (a == "--style") {
      o.style = valor();
    } else if (a == "--music") {
      o.music = valor();
    } else if (a == "--output") {
      o.output = valor();
    } else if (a == "--sequence") {
      o.sequence = valor();
    } else if (a == "--interfaz") {
      o.interfaz = valor();
      if (const std::string m = interfaz_rechazada(o.interfaz); !m.empty()) throw error(m);
    } else if (a == "--audio-camara") {
      bandera(o.audio_camara);
    } else if (a == "--escalar") {
      bandera(o.escalar);
    } else if (a == "--speech-candidates") {
      bandera(o.speech_candidates);
    } else if (a == "--precalentar") {
      bandera(o.precalentar);
    } else if (a == "--rapido") {
      bandera(o.rapido);
    } else if (a == "--no-speech") {
      // Must come after the known options. A lone `-` is let through and becomes the data folder.
      bandera(o.no_speech);
    } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
      // Quotes the argument as typed, including a value attached with an equals sign.
      throw error("unrecognized arguments: " + args[i]);
    } else if (!posicional) {
      o.data_folder = a;
      posicional = true;
    } else {
      throw error("unrecognized arguments: " + a);
    }
  }
  return o;
}

}  // namespace tramonte
