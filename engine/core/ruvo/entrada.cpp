#include "ruvo/entrada.h"

#include "ruvo/arranque.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "config/potencia.h"
#include "eventos/canal.h"
#include "eventos/catalogo.h"
#include "eventos/emisores.h"
#include "eventos/errores.h"
#include "eventos/ocupado.h"
#include "eventos/senal.h"
#include "herramientas/herramientas.h"
#include "plataforma/archivos.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "plataforma/procesos.h"
#include "plataforma/sistema.h"
#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"
#include "ruvo/causas.h"
#include "ruvo/comandos.h"
#include "ruvo/marco.h"

namespace ruvo {

namespace {

using herramientas::Json;

// Commands that never open a project log.
bool sin_registro(const std::string& palabra) {
  for (const char* w : {"cuadros", "informe", "dicho", "confianza"}) {
    if (palabra == w) return true;
  }
  return false;
}

constexpr std::size_t kReserva = std::size_t{4} << 20;

bool es_largo(const std::string& palabra) {
  const auto& l = LARGOS();
  return std::find(l.begin(), l.end(), palabra) != l.end();
}

// Under a bounded address space, the footage tools the long jobs, the thumbnails and the scrub
// frames start must start in it: an ffprobe that cannot map its libraries, or that does not answer
// its version in time, waits for memory that never comes (its numeric library asks again without
// end), and every file it was to read would be taken for a damaged one.
void herramientas_caben(const std::string& palabra) {
  if (!plataforma::tope_espacio() || (!es_largo(palabra) && palabra != "miniaturas" && palabra != "cuadros")) return;
  const auto ffprobe = herramientas::binario("ffprobe");
  if (!ffprobe) return;  // the job's own check names the missing tool
  plataforma::OpcionesProceso o;
  o.capturar_salida = false;
  o.capturar_error = true;
  o.limite_s = 10.0;
  const auto r = plataforma::ejecutar({*ffprobe, "-version"}, o);
  if (r.vencido || (r.codigo != 0 && plataforma::carga_sin_memoria(r.error)))
    throw plataforma::SinMemoria("ffprobe no arranca en la memoria que el sistema deja al motor");
}

std::string nombre_de_tipo(const std::type_info& t) {
  int estado = 0;
  std::unique_ptr<char, void (*)(void*)> n(abi::__cxa_demangle(t.name(), nullptr, nullptr, &estado), std::free);
  return estado == 0 && n ? n.get() : t.name();
}

void informar_en_stderr(const std::string& texto) {
  std::fflush(stdout);
  std::cerr << texto << std::endl;
}

// `error` then `fin` "error"; a channel closed by an earlier `fin` writes nothing. Memory that ran
// out ends what the engine started first: a child may be waiting without end for memory too.
void cerrar_con_error(const std::string& codigo, const Json& datos) {
  if (codigo == "sin_memoria") {
    _terminar_propios();
    _cerrar_grupo();
  }
  eventos::error(codigo, datos);
  eventos::fin("error");
}

// Room held from the start and let go when memory ran out, so that the failure's report, its
// `error` and its `fin` still find memory to be written with.
std::atomic<char*> reserva{nullptr};

void soltar_reserva() noexcept { delete[] reserva.exchange(nullptr); }

// The command and project of the run, for a failure that no code caught.
struct Corrida {
  std::mutex m;
  std::string palabra;
  std::optional<std::string> carpeta;
};
Corrida& corrida() {
  static auto* c = new Corrida;
  return *c;
}

// A failure that left a thread (or a function that must not throw): the run ends as a failure
// of its command would, with its catalogue error and `fin` (the memory error for memory that ran
// out), and the process ends with that status instead of the abort signal. Only the first such
// failure reports; another thread's waits for the end.
[[noreturn]] void sin_remedio() {
  static std::atomic<bool> ya{false};
  if (ya.exchange(true)) {
    for (;;) ::pause();
  }
  soltar_reserva();
  int estado = 1;
  try {
    std::exception_ptr fallo = std::current_exception();
    // Without a failure of its own (a thread left joinable as its peer could not start), a full
    // address space is the cause.
    if (!fallo && plataforma::espacio_agotado())
      fallo = std::make_exception_ptr(plataforma::SinMemoria("std::terminate sin memoria libre"));
    if (!fallo) fallo = std::make_exception_ptr(std::logic_error("std::terminate sin una excepción en curso"));
    std::string palabra;
    std::optional<std::string> carpeta;
    {
      std::lock_guard<std::mutex> g(corrida().m);
      palabra = corrida().palabra;
      carpeta = corrida().carpeta;
    }
    estado = terminar_por_fallo(fallo, palabra, carpeta);
  } catch (...) {
    // The report itself failed: under a bounded address space, the lines made at start-up.
    plataforma::acabar_sin_memoria();
  }
  // What the engine started goes with it, as at the end of a paused job.
  _terminar_propios();
  _cerrar_grupo();
  std::fflush(nullptr);
  std::_Exit(estado);
}

// Bytes of the last resort's lines (its `error` then its `fin`) that already went out: the `error`
// line when the run's own error went out and only its `fin` failed.
std::atomic<std::size_t> largo_error{0};
std::size_t ya_dichos() noexcept { return eventos::error_escrito() ? largo_error.load() : 0; }

// A library that ends the process itself while the run goes on (the OpenMP runtime exits with 1
// when it cannot have memory or a thread): under a bounded address space the run still ends with
// the memory error and its `fin`. A run whose `fin` went out, one that returned, or a child forked
// from the engine is left alone.
std::atomic<pid_t> motor_en_marcha{0};
void al_salir() noexcept {
  if (motor_en_marcha.load() == ::getpid() && eventos::fd_salida() >= 0) plataforma::acabar_sin_memoria();
}

bool por_memoria(std::exception_ptr fallo) {
  try {
    std::rethrow_exception(fallo);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A failure of memory or of a thread that could not start, not of the command's input.
bool por_falta_de_recursos(std::exception_ptr fallo) {
  if (por_memoria(fallo)) return true;
  const auto e = _por_causa(fallo, std::nullopt);
  return e && e->codigo() == "sin_memoria";
}

}  // namespace

void instalar_sin_remedio() {
  if (!reserva.load()) reserva = new char[kReserva];
  std::set_terminate(sin_remedio);
}

Ganchos& ganchos() {
  static auto* g = new Ganchos;
  return *g;
}

int separar_salida() {
  int copia = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (copia < 0) throw std::system_error(errno, std::system_category(), "dup de la salida");
  if (::dup2(2, 1) < 0) {
    const int e = errno;
    ::close(copia);
    throw std::system_error(e, std::system_category(), "dup2 de la salida");
  }
  return copia;
}

void escuchar_stdin() {
  std::thread([] {
    try {
      plataforma::lineas_stdin([](const std::string& linea) {
        std::string s = linea;
        const auto blanco = [](unsigned char c) { return std::isspace(c) != 0; };
        while (!s.empty() && blanco(static_cast<unsigned char>(s.back()))) s.pop_back();
        size_t i = 0;
        while (i < s.size() && blanco(static_cast<unsigned char>(s[i]))) ++i;
        s.erase(0, i);
        if (s == "pausar" || s == "cancelar") {
          eventos::pedir(s == "pausar" ? "pausado" : "cancelado");
          plataforma::relanzar_senal(SIGINT);
        }
        return true;
      });
    } catch (...) {
      // stdin unreadable: no orders can come
    }
  }).detach();
}

int terminar_por_fallo(std::exception_ptr fallo, const std::string& palabra, const std::optional<std::string>& carpeta) {
  if (por_memoria(fallo)) soltar_reserva();
  try {
    std::rethrow_exception(fallo);
  } catch (const plataforma::Interrupcion&) {
    auto p = eventos::pedido();
    if ((!p || p->empty()) && plataforma::interrupcion_por_hilo_negado()) {
      cerrar_con_error("sin_memoria", Json::object());
      return 1;
    }
    eventos::fin(p && !p->empty() ? *p : "cancelado");
    return SALIDA_INTERRUMPIDA;
  } catch (const eventos::Ocupado&) {  // the project lock's busy failure derives from it
    cerrar_con_error("proyecto_ocupado", Json::object());
    return 3;
  } catch (const eventos::ErrorMotor& e) {
    cerrar_con_error(eventos::en_catalogo(e.codigo()) ? e.codigo() : "interno", e.datos());
    return 1;
  } catch (const plataforma::ModuloAusente& e) {
    // A module file removed or broken after installation: the installation is incomplete, and
    // the message names the file.
    cerrar_con_error("instalacion_incompleta", {{"archivo", e.archivo().string()}, {"detalle", e.what()}});
    return 1;
  } catch (const herramientas::ModelosFallidos& m) {
    // A local model that does not load: the catalogue's model error, its cause in the check's
    // own words (the file, its fault, where the model goes).
    informar_en_stderr(m.mensaje);
    const eventos::ErrorMotor e = error_de_modelos(m);
    cerrar_con_error(e.codigo(), e.datos());
    return 1;
  } catch (const herramientas::SalidaPedida& s) {
    if (s.codigo == 0) {
      eventos::fin("ok");
      return 0;
    }
    // The exit status is the code; a message of its own follows it (unless it only repeats it).
    const std::string estado = std::to_string(s.codigo);
    const bool con_mensaje = !s.mensaje.empty() && s.mensaje != estado;
    // The message also goes to stderr, so into the project log beside the run's other lines.
    if (con_mensaje) informar_en_stderr(s.mensaje);
    cerrar_con_error("interno",
                     {{"detalle", "el motor terminó con código " + estado + (con_mensaje ? ": " + s.mensaje : "")}});
    return 1;
  } catch (...) {
  }

  // Any other failure: its report on stderr (so into the project log), then a catalogue error
  // when the failure can be read as one, else "interno" with the failure's type and message.
  std::string tipo = "excepción desconocida", mensaje;
  try {
    std::rethrow_exception(fallo);
  } catch (const std::exception& e) {
    tipo = nombre_de_tipo(typeid(e));
    mensaje = e.what();
  } catch (...) {
  }
  informar_en_stderr("fallo en el comando " + palabra + ": " + tipo + ": " + mensaje);
  std::optional<eventos::ErrorMotor> traducido;
  if (ganchos().a_mitad) traducido = ganchos().a_mitad(fallo, carpeta, es_largo(palabra), palabra == "analizar");
  if (!traducido) {
    std::optional<std::filesystem::path> dir;
    if (carpeta && !carpeta->empty()) dir = *carpeta;
    traducido = _por_causa(fallo, dir);
  }
  // A failure of no known cause in a full address space (a thread that could not start): memory.
  if (!traducido && plataforma::espacio_agotado()) traducido = eventos::ErrorMotor("sin_memoria");
  if (traducido) {
    cerrar_con_error(traducido->codigo(), traducido->datos());
  } else {
    cerrar_con_error("interno", {{"detalle", tipo + ": " + mensaje}});
  }
  return 1;
}

int principal(int argc, char** argv) {
  // Which FFmpeg build this process and its children use (Windows only), before any video
  // library loads; then worker processes of the engine's pools run their task and end here.
  plataforma::hilos_en_espacio_acotado(argv);
  plataforma::ffmpeg_propia_windows();
  instalar_modulos();
  // A worker process under a bounded address space ends an abort or a fault as the engine does,
  // with no core file; it writes nothing (its parent reads its pipe), the engine's own run writes
  // its lines below.
  if (plataforma::tope_espacio()) plataforma::final_sin_memoria({}, nullptr, 1);
  plataforma::modo_trabajador(argc, argv);
  instalar_sin_remedio();

  // Every way out of here has told its end (or has none to tell): only an exit from elsewhere is
  // left to the last resort.
  struct AlVolver {
    ~AlVolver() { motor_en_marcha = 0; }
  } al_volver;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string palabra;
  std::optional<std::string> carpeta;
  try {
    // A write on a pipe whose reader is gone (the shell, a child, a closed stderr) must come back
    // as an error instead of ending the engine; children get default handlers back.
    ::signal(SIGPIPE, SIG_IGN);
    config::aplicar_potencia();
    const int fd_eventos = separar_salida();
    eventos::activar(fd_eventos);
    // Under a bounded address space an abort or a fault is the allocator giving up: the run still
    // ends with the memory error and its `fin`, lines made now while memory is there.
    if (plataforma::tope_espacio()) {
      std::string lineas = eventos::lineas_error_y_fin("sin_memoria");
      largo_error = lineas.find('\n') + 1;
      plataforma::final_sin_memoria(std::move(lineas), eventos::fd_salida, 1, ya_dichos);
      if (std::atexit(al_salir) == 0) motor_en_marcha = ::getpid();
    }

    Opciones opciones;
    try {
      opciones = analizar_linea(args, comandos_de_la_linea());
    } catch (const LineaTerminada& t) {
      std::cerr << t.texto() << std::flush;
      return t.estado();
    }
    palabra = opciones.comando;
    carpeta = opciones.texto("proyecto");
    {
      std::lock_guard<std::mutex> g(corrida().m);
      corrida().palabra = palabra;
      corrida().carpeta = carpeta;
    }

    if (!sin_registro(palabra) && ganchos().registro) ganchos().registro(carpeta, palabra);
    if (carpeta && !carpeta->empty() && ganchos().barrer) ganchos().barrer(*carpeta);

    // Handlers go in before `inicio`: a shell may signal as soon as it reads that line, and a
    // signal that arrives first is then a recorded request, never the default end of the process.
    plataforma::instalar_manejadores_interrupcion();

    Json inicio = {{"comando", palabra}, {"motor", MOTOR}};
    if (carpeta && !carpeta->empty()) inicio["proyecto"] = *carpeta;
    eventos::emitir("inicio", inicio);

    try {
      escuchar_stdin();
      herramientas_caben(palabra);
      comando(palabra)->manejador(opciones);
      plataforma::comprobar_interrupcion();  // a signal the command never looked at
      eventos::fin("ok");
      return 0;
    } catch (...) {
      try {
        return terminar_por_fallo(std::current_exception(), palabra, carpeta);
      } catch (...) {
        // Under a bounded address space a report that itself failed found no memory to be made
        // with: the lines made at start-up end the run.
        plataforma::acabar_sin_memoria();
        throw;
      }
    }
  } catch (const std::exception& e) {
    informar_en_stderr(std::string("ruvo: ") + nombre_de_tipo(typeid(e)) + ": " + e.what());
    // Memory or a thread that ran out before the command began (its signal thread, the
    // project's registry) still ends the run with the memory error and its `fin`.
    if (eventos::fd_salida() >= 0 && por_falta_de_recursos(std::current_exception())) {
      cerrar_con_error("sin_memoria", Json::object());
    }
    return 1;
  } catch (...) {
    informar_en_stderr("ruvo: fallo desconocido al arrancar");
    return 1;
  }
}

}  // namespace ruvo
