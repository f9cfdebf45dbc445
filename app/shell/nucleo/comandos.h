// The dispatcher of the page's named commands: each name the shell answers, its arguments, and
// whether it runs inline or on a task thread. Answers are a JSON text or an error text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "nucleo/aplicacion.h"

namespace quelmora {

struct Respuesta {
  bool ok = false;
  std::string texto;  // the JSON text of the result, or the error text
};
using Responder = std::function<void(Respuesta)>;

// A bad or missing argument: the call is rejected before its handler runs.
struct ArgumentoMalo {
  std::string texto;
};
// The argument readers: throw ArgumentoMalo when `nombre` is missing or of another type.
std::vector<std::string> arg_string_list(const std::string& cmd, const nlohmann::json& args, const char* nombre);
std::uint64_t arg_u64(const std::string& cmd, const nlohmann::json& args, const char* nombre);

// Extra commands plugged in by the media side (base_estado, existen, ...): called with the name;
// false when it does not answer that name.
using OtrosComandos = std::function<bool(Aplicacion&, const std::string&, const nlohmann::json&, Responder&)>;

// Runs `comando` with `args` (a JSON object) and answers through `responder` once. False when
// the shell does not answer the name; then `responder` has not been called.
bool invoke_handler(Aplicacion& app, const std::string& comando, const nlohmann::json& args, Responder responder,
                    const OtrosComandos& otros = {});

// The framework's error for a name nobody answers.
std::string comando_desconocido(const std::string& comando);

// The answer as the page's side of the bridge reads it: {"ok": true, "valor": <value>} or
// {"ok": false, "error": <text>}.
std::string texto_respuesta(const Respuesta& r);

// The gate of a framework operation ("plugin:..."): its refusal, or nothing when it may run.
struct Contexto;
std::optional<Respuesta> rechazo_de_puerta(const Contexto& c, const std::string& orden, const nlohmann::json& args);

}  // namespace quelmora
