// The send to Resolve as one sequence of steps, so the send command only wires it to its
// options, its history and its result.
#include <random>

#include "eventos/error_motor.h"
#include "mandoval/mandoval.h"
#include "plataforma/interrupcion.h"

namespace mandoval {

namespace {

void nombres(const Json& nodos, std::vector<std::string>& v) {
  for (const Json& n : nodos) {
    for (const Json& l : n["lineas"]) v.push_back(l["nombre"]);
    nombres(n["carpetas"], v);
  }
}

}  // namespace

std::string id_pedido() {
  std::random_device r;
  std::string s;
  static const char* const HEX = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) s += HEX[r() % 16];
  return s;
}

std::string nombre_carpeta(const std::string& proyecto, bool sumados) {
  std::string n = proyecto;
  for (char& c : n)
    if (c == '/' || c == ':') c = '-';
  return "Quelmora · " + n + (sumados ? " · sumados" : "");
}

Envio enviar(const fs::path& xml, const std::string& pid, const std::string& carpeta_media, const std::string& abrir,
             const std::string& idioma, const fs::path& proyecto, long long ahora) {
  if (!app()) throw eventos::ErrorMotor("resolve_no_instalado");
  const fs::path base = carpeta();
  Envio e;
  e.pedido = paquete(xml, base / pid, pid, carpeta_media, abrir, idioma);
  if (!con_lineas(e.pedido)) throw eventos::ErrorMotor("sin_corte");
  nombres(e.pedido["carpetas"], e.secuencias);
  std::string marcas;
  bool con_marcas = true;
  try {
    marcas = importados();
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    con_marcas = false;  // marks that cannot be read: no replaced order
  }
  if (con_marcas) e.reemplazado = reemplazado(base, proyecto, marcas, ahora);
  e.script = instalar(e.pedido);
  anotar_pedido(base, pid, carpeta_media, proyecto, ahora);
  podar(base, pid);
  return e;
}

}  // namespace mandoval
