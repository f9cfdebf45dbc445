// The long-job frame: `analizar`, `discursos`, `armar` and the test job `_espera` run their work
// inside `_correr_largo`, which checks the camera folders and the room on the project disk, makes
// the engine lead its own process group, holds the project lock, announces the stages, keeps the
// machine awake, watches memory, beats, and records the job in proyecto.json ("corriendo", then
// "ok", "error", "pausado" or "cancelado") with the timing file beside the run's log.
//
// A pause or cancel request (stdin order, SIGINT, SIGTERM) while the work runs ends the job in
// order on an ordinary thread: the work unwinds (its children and workers go with it), then the
// record with the progress, the lock released, the timing file, `fin`, the memory watch ended,
// SIGKILL to every other process of the engine's group when it leads one, and the exit with the
// status of an interruption (SALIDA_INTERRUMPIDA). A work that does not look at the request
// within GRACIA_PAUSA_S is ended the same way from a watcher thread. A work between its point of
// no return (_sin_vuelta) and its way back (_de_vuelta) is not stopped.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eventos/error_motor.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "plataforma/subproceso.h"

namespace ruvo {

namespace fs = std::filesystem;

inline constexpr double GRACIA_PAUSA_S = 3.0;
// The exit status of a job ended by a pause or a cancellation, as the entry's for an interruption.
inline constexpr int SALIDA_INTERRUMPIDA = 130;

using Trabajo = std::function<void()>;

// Runs `funcion` as the job `comando` on the project `dir`. Returns when the work ended normally;
// otherwise the failure leaves it (translated into a catalogue error where it can be). A pause or
// cancellation while the work runs ends the process inside.
void _correr_largo(const std::string& comando, const fs::path& dir, const Trabajo& funcion,
                   const std::vector<std::string>& sin = {}, bool rapido = false);

// The work's point of no return: called by the work on its own thread right before its results
// replace the project's (the plan and XML written, the finished run recorded, `resultado`). A
// request already pending ends the job here, with nothing of it kept; one that arrives later no
// longer stops it: the work runs on to its end, "ok" or "error", unless it comes back with
// _de_vuelta. Outside a job it only checks for a pending request.
void _sin_vuelta();
// The writes that go together are done: from here a request pending or arriving ends the job at
// the work's next step again (with what was written kept), until the next _sin_vuelta.
void _de_vuelta();

// The catalogue's model error of a model check that failed: its data, and the check's own words
// (the file, its fault, where the model goes) as `detalle`.
eventos::ErrorMotor error_de_modelos(const herramientas::ModelosFallidos& m);

// The job error record {codigo, mensaje, accion[, mitad][, del_proyecto]} of a failure, as the
// application showed it.
herramientas::Json _error_guardado(std::exception_ptr e, const std::optional<eventos::ErrorMotor>& traducido);

// Deletes the live pictures of the project (vista/ and .vista/) and the folders they leave empty.
void _borrar_vista(const fs::path& dir);

// Keeps the machine awake until the engine ends (systemd-inhibit when present, else nothing).
void _no_dormir();

// Kills what the engine started and has not ended yet (workers, children, grandchildren).
void _terminar_propios() noexcept;
// SIGKILL to the other processes of the engine's group when the engine leads it; nothing
// otherwise.
void _cerrar_grupo();

}  // namespace ruvo
