// A small engine for the long-job frame tests: the entry's start-up, then `_correr_largo` running
// one of the works below on the project given. Usage: ruvo_prueba_marco <trabajo> <proyecto>.
//   llenar   writes a small file, then fills the disk through an atomic write
//   falla    fails with an unexpected error
//   motor    a worker process fails with a catalogue error
//   hijos    two busy workers and a child process, then steps until stopped
//   sordo    the same, but the work never looks at pause requests
//   ruidoso  a child prints a few megabytes on its standard output, then the job ends
//   escribe  a point of no return that writes for 4 s, its way back, then steps until stopped
// And `grupo <nada>`: leads a group of its own with one child that does not lead it; prints the
// child's PID and waits until stdin closes (a target for `detener`).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "eventos/canal.h"
#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"
#include "ruvo/entrada.h"
#include "ruvo/marco.h"
#include "ruvo/registro.h"

namespace fs = std::filesystem;

namespace {

const plataforma::RegistroTarea dormir_tarea("prueba_dormir", [](const std::string&) {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return std::string();
});
const plataforma::RegistroTarea ilegible_tarea("prueba_ilegible", [](const std::string& carga) -> std::string {
  throw eventos::ErrorMotor("archivo_ilegible", {{"archivo", carga}});
});

void pasos(bool escucha) {
  eventos::etapa("_espera", "pasos");
  for (long long i = 0; i < 600; ++i) {
    eventos::progreso(i, 600, "pasos");
    if (escucha) {
      plataforma::dormir(0.1);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

void con_hijos(const fs::path& dir, bool escucha) {
  plataforma::Piscina piscina(2);
  auto a = piscina.enviar("prueba_dormir", "");
  auto b = piscina.enviar("prueba_dormir", "");
  auto hijo = plataforma::Proceso::lanzar({"sleep", "60"}, {.capturar_salida = false});
  std::cerr << "hijos en marcha: " << hijo.pid() << std::endl;
  pasos(escucha);
}

void trabajo(const std::string& modo, const fs::path& dir) {
  if (modo == "llenar") {
    herramientas::escribir_texto(dir / "hecho.bin", std::string(65536, 'h'));
    herramientas::escribir_atomico(dir / "grande.bin", [](std::ostream& o) {
      const std::string mega(1 << 20, 'g');
      for (int i = 0; i < 100000 && o; ++i) o << mega;
    });
    throw std::logic_error("el disco no se llenó");
  }
  if (modo == "falla") throw std::out_of_range("fuera de rango a propósito");
  if (modo == "motor") {
    plataforma::Piscina piscina(1);
    piscina.enviar("prueba_ilegible", (dir / "roto.mov").string()).obtener();
    return;
  }
  if (modo == "hijos" || modo == "sordo") return con_hijos(dir, modo == "hijos");
  if (modo == "escribe") {
    eventos::etapa("_espera", "pasos");
    ruvo::_sin_vuelta();
    std::cerr << "sin vuelta" << std::endl;
    for (int i = 0; i < 40; ++i) plataforma::dormir(0.1);  // the writes that go together
    herramientas::escribir_texto(dir / "escrito.txt", "x");
    ruvo::_de_vuelta();
    herramientas::escribir_texto(dir / "despues.txt", "x");
    return pasos(true);
  }
  if (modo == "ruidoso") {
    plataforma::Proceso::lanzar({"seq", "1", "400000"}, {.capturar_salida = false}).esperar();
    return;
  }
  throw std::invalid_argument("trabajo desconocido: " + modo);
}

int grupo() {
  ::setpgid(0, 0);
  auto hijo = plataforma::Proceso::lanzar({"sleep", "60"}, {.capturar_salida = false});
  std::cout << hijo.pid() << std::endl;
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::modo_trabajador(argc, argv);
  if (argc < 3) {
    std::cerr << "uso: ruvo_prueba_marco <trabajo> <proyecto>" << std::endl;
    return 2;
  }
  const std::string modo = argv[1];
  if (modo == "grupo") return grupo();
  const fs::path dir = argv[2];
  ::signal(SIGPIPE, SIG_IGN);
  eventos::activar(ruvo::separar_salida());
  ruvo::_registro(dir.string(), "_espera");
  eventos::emitir("inicio", {{"comando", "_espera"}, {"motor", "prueba"}});
  plataforma::instalar_manejadores_interrupcion();
  ruvo::escuchar_stdin();
  try {
    ruvo::_correr_largo("_espera", dir, [&] { trabajo(modo, dir); });
    plataforma::comprobar_interrupcion();
    eventos::fin("ok");
    return 0;
  } catch (...) {
    return ruvo::terminar_por_fallo(std::current_exception(), "_espera", dir.string());
  }
}
