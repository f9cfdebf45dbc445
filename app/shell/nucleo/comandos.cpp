/*
 * Turns a named command with JSON arguments into work on the application and answers through a
 * callback. invoke_handler compares the name with the built-in commands in turn, reads the
 * arguments with the small readers, which throw ArgumentoMalo, and offers a name it does not know
 * to `otros`. Starting or querying the engine goes through app.lanzar_hilo, so those answers can
 * come later and from another thread; the other built-in commands answer before the call returns.
 * rechazo_de_puerta is a separate check for framework operations, and texto_respuesta wraps either
 * outcome for the page.
 */
#include "nucleo/comandos.h"

#include <optional>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "nucleo/conector.h"
#include "nucleo/contexto.h"
#include "nucleo/pagina_json.h"
#include "nucleo/trabajos.h"

namespace quelmora {

using nlohmann::json;

namespace {

[[noreturn]] void malo(const std::string& comando, const char* nombre, const char* tipo) {
  throw ArgumentoMalo{"argumento `" + std::string(nombre) + "` inválido en la orden `" + comando + "`: se esperaba " +
                      tipo};
}

// The pointer refers into `args`, so it lasts only as long as that value does. Arguments that are
// not an object give null, which the callers treat like a missing name.
const json* campo(const json& args, const char* nombre) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(nombre);
  return it == args.end() ? nullptr : &*it;
}

std::string texto(const std::string& cmd, const json& args, const char* nombre) {
  const json* v = campo(args, nombre);
  if (!v) throw ArgumentoMalo{"falta el argumento `" + std::string(nombre) + "` de la orden `" + cmd + "`"};
  // A JSON null is present but is not a string, so it is refused here as a wrong type, not
  // reported as missing.
  if (!v->is_string()) malo(cmd, nombre, "un texto");
  return v->get<std::string>();
}

std::optional<std::string> texto_opcional(const std::string& cmd, const json& args, const char* nombre) {
  const json* v = campo(args, nombre);
  // Missing and null both mean "not given"; a value of another type, such as 3, is still refused.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) malo(cmd, nombre, "un texto");
  return v->get<std::string>();
}

}  // namespace

std::vector<std::string> arg_string_list(const std::string& cmd, const json& args, const char* nombre) {
  const json* v = campo(args, nombre);
  if (!v) throw ArgumentoMalo{"falta el argumento `" + std::string(nombre) + "` de la orden `" + cmd + "`"};
  if (!v->is_array()) malo(cmd, nombre, "una lista de textos");
  std::vector<std::string> r;
  for (const auto& e : *v) {
    // One element that is not a string rejects the whole list, while [] is accepted and gives an
    // empty vector.
    if (!e.is_string()) malo(cmd, nombre, "una lista de textos");
    r.push_back(e.get<std::string>());
  }
  return r;
}

std::uint64_t arg_u64(const std::string& cmd, const json& args, const char* nombre) {
  const json* v = campo(args, nombre);
  if (!v) throw ArgumentoMalo{"falta el argumento `" + std::string(nombre) + "` de la orden `" + cmd + "`"};
  // This tests how the number is stored, not just its value: nlohmann reads 7 as unsigned, but -1
  // as signed and 7.0 as floating point, so both of those are refused.
  if (!v->is_number_unsigned()) malo(cmd, nombre, "un entero sin signo de 64 bits");
  return v->get<std::uint64_t>();
}

namespace {

Respuesta error(std::string t) { return Respuesta{false, std::move(t)}; }
Respuesta nulo() { return Respuesta{true, "null"}; }
// `fallo` carries an error text; an empty optional means success and becomes the JSON value null.
Respuesta resultado(const std::optional<std::string>& fallo) { return fallo ? error(*fallo) : nulo(); }

}  // namespace

std::string comando_desconocido(const std::string& comando) { return "orden `" + comando + "` no encontrada"; }

std::string texto_respuesta(const Respuesta& r) {
  // On success r.texto is already JSON and is pasted in unquoted, so nulo() gives {"ok": true,
  // "valor": null}. An error is plain text and has to be quoted and escaped by the JSON writer.
  return r.ok ? "{\"ok\": true, \"valor\": " + r.texto + "}" : json_para_pagina(json({{"ok", false}, {"error", r.texto}}));
}

std::optional<Respuesta> rechazo_de_puerta(const Contexto& c, const std::string& orden, const json& args) {
  if (!puerta_abierta(c, orden)) return error("operación no permitida: " + orden);
  // Opening an address needs more than an open gate: a `url` that is absent, not a string or of
  // another scheme is refused too.
  if (orden == "plugin:opener|open_url") {
    const json* u = campo(args, "url");
    if (!u || !u->is_string() || !direccion_abrible(u->get<std::string>())) return error("dirección no permitida");
  }
  return std::nullopt;
}

bool invoke_handler(Aplicacion& app, const std::string& comando, const json& args, Responder responder,
                    const OtrosComandos& otros) {
  try {
    if (comando == "motor_iniciar") {
      // Arguments are read before the task starts, so a bad one throws on this thread, where the
      // catch below can answer it.
      auto id = texto(comando, args, "id");
      auto lista = arg_string_list(comando, args, "args");
      auto potencia = texto_opcional(comando, args, "potencia");
      // The task may run after this call has returned, so it holds copies of the arguments and the
      // responder. `app` is held by reference and must outlive the task.
      app.lanzar_hilo([&app, id, lista, potencia, responder] {
        responder(resultado(spawn_engine(app, id, lista, potencia)));
      });
      return true;
    }
    if (comando == "motor_consultar") {
      auto lista = arg_string_list(comando, args, "args");
      app.lanzar_hilo([&app, lista, responder] {
        Consulta c = motor_consultar(app, lista);
        responder(c.lista ? Respuesta{true, *c.lista} : error(c.error));
      });
      return true;
    }
    if (comando == "motor_control") {
      auto id = texto(comando, args, "id");
      auto orden = texto(comando, args, "orden");
      responder(resultado(motor_control(app, id, orden)));
      return true;
    }
    if (comando == "conector_instalado") {
      responder(Respuesta{true, conector_instalado(app.datos) ? "true" : "false"});
      return true;
    }
    if (comando == "videos_base") {
      responder(Respuesta{true, json(app.videos_base).dump()});
      return true;
    }
    if (comando == "soporte") {
      // The support route: the service's address and the user's reply address, each empty when unset.
      const auto valor = [](const char* n) {
        return config::texto(n).value_or("");
      };
      responder(Respuesta{true, json({{"direccion", valor("QUELMORA_SOPORTE")}, {"correo", valor("QUELMORA_SOPORTE_CORREO")}}).dump()});
      return true;
    }
    if (comando == "cancelar_medios") {
      std::uint64_t t = arg_u64(comando, args, "token");
      {
        // The inner block releases the lock before responder runs, so the callback is not called
        // with it held.
        std::lock_guard l(app.cerrojo_cancelados);
        app.fichas_canceladas.insert(t);
      }
      responder(nulo());
      return true;
    }
    // An empty std::function tests false and would throw if called. An ArgumentoMalo thrown by
    // `otros` is answered below like one from the built-in commands.
    if (otros && otros(app, comando, args, responder)) return true;
  } catch (const ArgumentoMalo& m) {
    responder(error(m.texto));
    return true;
  }
  return false;
}

}  // namespace quelmora
