/*
 * Sends console and debug lines to a replaceable destination, or to the standard streams when none
 * is set. One mutex guards both destinations and is held while a line is written.
 */
#include "ostrival/camaras_salida.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "ajustes_base/ajustes.h"


namespace ostrival {

namespace {

std::mutex& cerrojo() {
  static std::mutex m;
  return m;
}

LineaSalida& consola() {
  static LineaSalida f;
  return f;
}

LineaSalida& depuracion() {
  static LineaSalida f;
  return f;
}

void escribir(std::FILE* f, const std::string& linea) {
  std::string s = linea + "\n";
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

}  // namespace

void fijar_consola_camaras(LineaSalida destino) {
  std::lock_guard<std::mutex> g(cerrojo());
  consola() = std::move(destino);
}

void fijar_depuracion_camaras(LineaSalida destino) {
  std::lock_guard<std::mutex> g(cerrojo());
  depuracion() = std::move(destino);
}

void consola_camaras(const std::string& linea) {
  // The destination runs under this lock, which is not recursive, so it must not call back into
  // the functions here, not even to write a debug line.
  std::lock_guard<std::mutex> g(cerrojo());
  if (consola()) consola()(linea);
  else escribir(stdout, linea);
}

void depurar_camaras(const std::string& linea) {
  std::lock_guard<std::mutex> g(cerrojo());
  if (depuracion()) {
    depuracion()(linea);
    return;
  }
  if (config::interruptor("RUVO_DEBUG")) escribir(stderr, linea);
}

}  // namespace ostrival
