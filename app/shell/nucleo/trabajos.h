// Engine jobs and queries: every engine start is the program `motor/ruvo` of the resources folder,
// by argument vector. A job's output lines are relayed as the event "motor:<id>" while they come;
// a query runs to its end and answers every JSON value printed. Quitting writes "pausar" to every
// job and holds the exit until their outputs end or the wait runs out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nucleo/aplicacion.h"

namespace quelmora {

// Program, arguments and environment changes of one engine start.
struct OrdenMotor {
  std::string programa;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> entorno;
};

// The path that never exists, so that a missing engine fails to start with ENOENT.
inline constexpr const char* MOTOR_AUSENTE = "/var/empty/motor-ausente";

OrdenMotor engine_command(const Aplicacion& app, const std::vector<std::string>& args);

// `motor_iniciar`: nothing once the job runs, else the error text.
std::optional<std::string> spawn_engine(Aplicacion& app, const std::string& id, const std::vector<std::string>& args,
                                        const std::optional<std::string>& potencia);

// A job's reader: relays the lines of `salida`, reaps `pid`, emits the synthetic end when no
// "fin" came, and removes the entry numbered `numero`.
void read_engine_events(Aplicacion& app, const std::string& id, pid_t pid, int salida, std::uint64_t numero);

// `motor_consultar`: the JSON text of the list of values, or the error text.
struct Consulta {
  std::optional<std::string> lista;
  std::string error;
};
Consulta motor_consultar(Aplicacion& app, const std::vector<std::string>& args);

// `motor_control`: nothing, or the error text.
std::optional<std::string> motor_control(Aplicacion& app, const std::string& id, const std::string& orden);

// The exit request: true when the exit may go ahead now; false when it is held (the jobs got
// "pausar" and a watcher calls `salir(0)` once they end or the wait runs out).
bool stop_jobs_on_exit(Aplicacion& app);
void exit_when_jobs_end(Aplicacion& app);

// The end event relayed for a job whose output ended without one.
inline constexpr const char* FIN_INTERRUMPIDO = R"({"v": 1, "tipo": "fin", "estado": "interrumpido"})";

// Whether events of this name reach the page: letters, digits, "-", "/", ":" and "_".
bool nombre_evento_valido(const std::string& nombre);

}  // namespace quelmora
