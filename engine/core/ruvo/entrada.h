// The engine entry: one process, one run. Applies the power level, moves standard output aside
// for the event channel (fd 1 of the engine and its children then points at stderr), parses the
// command line, opens the project log, announces `inicio`, makes SIGINT/SIGTERM interrupt the
// command, listens on stdin for "pausar"/"cancelar", runs the handler, and maps every way the
// command ends to one `fin` and one exit status: 0 ok, 1 error, 2 rejected command line, 3 busy
// project, 130 interrupted.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eventos/error_motor.h"

namespace ruvo {

// Hooks that the code above the entry installs at start-up (each empty by default), for instance
// from a file of this folder at static initialisation:
//     static const bool instalado = (ruvo::ganchos().registro = abrir_registro, true);
struct Ganchos {
  // Opens the project log under <proyecto>/registros/ for `palabra` (`_registro`); does nothing
  // without a folder or when the folder holds no manifest. A failure ends the start-up (status 1).
  std::function<void(const std::optional<std::string>& carpeta, const std::string& palabra)> registro;
  // Removes what killed writers left at the top of the project folder (`proyecto::barrer_temporales`),
  // at the start of every command given a folder. Never fails.
  std::function<void(const std::string& carpeta)> barrer;
  // Turns an unexpected failure into a catalogue error where it can (`_a_mitad`): a full disk,
  // a disconnected camera disk, a project disk with almost no room left.
  std::function<std::optional<eventos::ErrorMotor>(std::exception_ptr fallo, const std::optional<std::string>& carpeta,
                                                   bool largo, bool completo)>
      a_mitad;
};
Ganchos& ganchos();

// Duplicates fd 1 (close-on-exec) for the event channel and points fd 1 at stderr. Returns the
// duplicate. Throws std::system_error.
int separar_salida();

// Starts the background listener of the stdin orders: "pausar" / "cancelar" (surrounding blanks
// removed) record the request and raise SIGINT in this process; other lines are ignored.
void escuchar_stdin();

// Makes a failure that no code catches (one that leaves a thread, or a function that must not
// throw) end the run as a failure of its command would, with its `error` (the memory error for
// memory that ran out) and `fin`; what the engine started ends with it, as at the end of a paused
// job, and the process exits with that status instead of the abort signal. `principal` installs it.
void instalar_sin_remedio();

// Runs the engine on its arguments (argv[0] is the program). Returns the exit status.
int principal(int argc, char** argv);

// The failure mapping of a command that ended by `fallo` (for the entry and its tests): emits
// `error` and `fin` as the run's end requires and returns the exit status.
int terminar_por_fallo(std::exception_ptr fallo, const std::string& palabra, const std::optional<std::string>& carpeta);

}  // namespace ruvo
