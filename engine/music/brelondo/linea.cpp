// The command line of `brelondo`: one song analysed by hand, its summary and chorus lines.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "brelondo/brelondo.h"
#include "eventos/error_motor.h"
#include "eventos/errores.h"
#include "filas/cancion.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"

namespace brelondo {

namespace {

// One flag as the help prints it. `programa` matches the flags by its own literals, so an entry
// added here also needs a branch there; without one the help lists a flag that is rejected as
// unrecognized.
struct Opcion {
  const char* nombre;
  const char* ayuda;
};

// The flags, in the order the help lists them; the one positional argument follows.
const Opcion kOpciones[] = {
    {"--force", "Ignore cache"},
    {"--gender", "Detectar voz (CLAP)"},
};
constexpr const char* kAudio = "audio";
constexpr const char* kAyudaAudio = "Path to audio file";
constexpr const char* kDescripcion = "Analyze music track for beat-synced editing";

// With the two flags above this gives "usage: brelondo [-h] [--force] [--gender] audio"; both the
// help and the usage errors start with it.
std::string uso() {
  std::string u = "usage: brelondo [-h]";
  for (const Opcion& o : kOpciones) u += std::string(" [") + o.nombre + "]";
  return u + " " + kAudio + "\n";
}

std::string renglon(const std::string& izquierda, const std::string& ayuda) {
  std::string p = "  " + izquierda;
  // Help texts line up at column 14: "  --force" is 9 characters and gets 5 spaces. A left part of
  // 14 or more still gets one space, which also keeps the unsigned subtraction from wrapping.
  return p + std::string(p.size() < 14 ? 14 - p.size() : 1, ' ') + ayuda + "\n";
}

std::string ayuda() {
  std::string a = uso() + "\n" + kDescripcion + "\n\npositional arguments:\n" + renglon(kAudio, kAyudaAudio) +
                  "\noptions:\n" + renglon("-h, --help", "show this help message and exit");
  for (const Opcion& o : kOpciones) a += renglon(o.nombre, o.ayuda);
  return a;
}

// Returns the exit code for a bad command line, 2, so callers can tell it from a failed analysis,
// which gives 1.
int error_uso(const std::string& motivo) {
  std::cerr << uso() << "brelondo: error: " << motivo << "\n";
  return 2;
}

}  // namespace

int programa(int argc, char** argv) {
  bool force = false, gender = false;
  std::vector<std::string> posicionales;
  // Set by "--": what follows is taken as positional, so a song whose name starts with a dash can
  // still be given.
  bool solo_posicionales = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!solo_posicionales && a == "--") {
      solo_posicionales = true;
    } else if (!solo_posicionales && (a == "-h" || a == "--help")) {
      // Help ends the run at once, before the positional count is checked; a bad flag further left
      // has already returned 2.
      std::cout << ayuda();
      return 0;
    } else if (!solo_posicionales && a == "--force") {
      force = true;
    } else if (!solo_posicionales && a == "--gender") {
      gender = true;
    } else if (!solo_posicionales && a.size() > 1 && a[0] == '-') {
      // A lone "-" does not come here: the size test lets it through as a positional.
      return error_uso("unrecognized arguments: " + a);
    } else {
      posicionales.push_back(a);
    }
  }
  // These two checks leave exactly one positional, which the indexing of `posicionales[0]` below
  // relies on.
  if (posicionales.empty()) return error_uso("the following arguments are required: " + std::string(kAudio));
  if (posicionales.size() > 1) return error_uso("unrecognized arguments: " + posicionales[1]);

  Json r;
  try {
    r = analyze_track(posicionales[0], force, gender, false);
  } catch (const std::filesystem::filesystem_error& e) {
    // Called before a message is printed or a code returned. This handler must also stay above the
    // `std::exception` one, its base class, which would otherwise catch these errors first.
    plataforma::relanzar_interrupcion();
    // The song itself cannot be read (a FIFO, a device, a folder, past a song's size, missing):
    // the catalogue's error, naming it.
    if (e.path1() == std::filesystem::path(posicionales[0]))
      std::cerr << "brelondo: " << eventos::linea_error(eventos::ErrorMotor("archivo_ilegible", {{"archivo", e.path1().string()}}))
                << " (" << e.path1().string() << ")\n";
    else
      std::cerr << "brelondo: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    std::cerr << "brelondo: " << e.what() << "\n";
    return 1;
  }
  using herramientas::fijo;
  const Json& secciones = r["sections"];
  // Pointers into `r`, valid while its sections are left unmodified. The choruses are gathered
  // before printing because their count belongs to the summary line, ahead of their own lines.
  std::vector<const Json*> coros;
  for (const Json& s : secciones)
    if (s.value("label", "") == "chorus") coros.push_back(&s);
  std::cout << std::filesystem::path(r["file"].get<std::string>()).filename().string() << ": "
            << fijo(filas::cancion::duracion_guardada(r).get<double>(), 0) << "s | " << fijo(r["bpm"].get<double>(), 0) << " BPM | stability "
            << fijo(r["tempo_stability"].get<double>(), 2) << " | " << r["beats"].size() << " beats | "
            << r["phrases"].size() << " phrases | " << secciones.size() << " sections (" << coros.size() << " chorus)\n";
  for (const Json* s : coros)
    std::cout << "  chorus " << fijo(filas::cancion::inicio_exigido(*s), 0) << "-" << fijo(filas::cancion::fin_exigido(*s), 0)
              << "s (confidence " << fijo((*s)["chorus_confidence"].get<double>(), 2) << ")\n";
  std::cout << std::flush;
  return 0;
}

}  // namespace brelondo
