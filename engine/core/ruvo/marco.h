// The long-job frame: `analizar`, `discursos`, `armar` and the test job `_espera` run their work
// inside `_correr_largo`, which checks the camera folders and the room on the project disk, makes
// the engine lead its own process group, holds the project lock, announces the stages, keeps the
// machine awake, watches memory, beats, and records the job in proyecto.json ("corriendo", then
// "ok", "error", "pausado" or "cancelado") with the timing file beside the run's log.
//
// A pause or cancel request (stdin order, SIGINT, SIGTERM) while the work runs ends the job in
// order on an ordinary thread: the work unwinds (its children and workers go with it), then the
// record with the progress, the lock released, the timing file, `fin`, the memory watch ended,
// and SIGKILL to the engine's whole group when it leads one (else the exit with status 0). A work
// that does not look at the request within GRACIA_PAUSA_S is ended the same way from a watcher
// thread. A work past its point of no return (_sin_vuelta) is no longer stopped.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eventos/error_motor.h"
#include "herramientas/json.h"
#include "plataforma/subproceso.h"

namespace ruvo {

namespace fs = std::filesystem;

inline constexpr double GRACIA_PAUSA_S = 3.0;

using Trabajo = std::function<void()>;

// Runs `funcion` as the job `comando` on the project `dir`. Returns when the work ended normally;
// otherwise the failure leaves it (translated into a catalogue error where it can be). A pause or
// cancellation while the work runs ends the process inside.
void _correr_largo(const std::string& comando, const fs::path& dir, const Trabajo& funcion,
                   const std::vector<std::string>& sin = {}, bool rapido = false);

// The work's point of no return: called by the work on its own thread right before its results
// replace the project's (the plan and XML written, the finished run recorded, `resultado`). A
// request already pending ends the job here, with nothing of it kept; one that arrives later no
// longer stops it: the work runs on to its end, "ok" or "error". Outside a job it only checks
// for a pending request.
void _sin_vuelta();

// The job error record {codigo, mensaje, accion[, mitad][, del_proyecto]} of a failure, as the
// application showed it.
herramientas::Json _error_guardado(std::exception_ptr e, const std::optional<eventos::ErrorMotor>& traducido);

// Deletes the live pictures of the project (vista/ and .vista/) and the folders they leave empty.
void _borrar_vista(const fs::path& dir);

// Keeps the machine awake until the engine ends (systemd-inhibit when present, else nothing).
void _no_dormir();

// SIGKILL to the engine's process group when the engine leads it; nothing otherwise.
void _cerrar_grupo();

}  // namespace ruvo
