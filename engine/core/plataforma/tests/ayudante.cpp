// Child program for the tests: each mode does one small thing a test needs from another process.
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/archivos.h"
#include "plataforma/errores.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "plataforma/procesos.h"
#include "plataforma/subproceso.h"

namespace {

// Writes `n` bytes to stdout and to stderr, alternating in small chunks.
int ruido(long n) {
  std::string trozo(4096, 'x');
  for (long hecho = 0; hecho < n; hecho += static_cast<long>(trozo.size())) {
    size_t k = static_cast<size_t>(std::min<long>(n - hecho, static_cast<long>(trozo.size())));
    plataforma::escribir_todo(1, std::string_view(trozo).substr(0, k));
    plataforma::escribir_todo(2, std::string_view(trozo).substr(0, k));
  }
  return 0;
}

// Starts a grandchild (sleep) in the same process group, prints its PID, then sleeps.
int nieto() {
  plataforma::OpcionesProceso o;
  o.capturar_salida = false;
  auto p = plataforma::Proceso::lanzar({"sleep", "60"}, o);
  std::cout << p.pid() << std::endl;
  ::pause();
  return 0;
}

// Waits for SIGINT/SIGTERM through the interruption pipe.
int esperar_interrupcion() {
  plataforma::instalar_manejadores_interrupcion();
  std::cout << "listo" << std::endl;
  try {
    plataforma::dormir(60);
  } catch (const plataforma::Interrupcion& e) {
    std::cout << "interrumpido " << e.senal() << std::endl;
    return 0;
  }
  return 3;
}

// Takes the lock on `ruta`, says so, and holds it until stdin closes.
int bloquear(const char* ruta) {
  auto cerrojo = plataforma::Cerrojo::tomar(ruta);
  std::cout << "listo" << std::endl;
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

// Exit 0 when the lock on `ruta` could be taken without waiting, 11 when another holds it.
int probar(const char* ruta) {
  try {
    auto cerrojo = plataforma::Cerrojo::tomar(ruta, false);
    return 0;
  } catch (const std::system_error& e) {
    return plataforma::bloqueado(e) ? 11 : 1;
  }
}

// Echoes each line of stdin between brackets.
int lineas() {
  plataforma::lineas_stdin([](const std::string& linea) {
    std::cout << "[" << linea << "]" << std::flush;
    return true;
  });
  return 0;
}

// Lowers its own priority, then prints its nice value and that of a child it starts.
int bajar_prioridad(int n) {
  plataforma::prioridad_baja(n);
  std::cout << ::nice(0) << " " << plataforma::ejecutar({"nice"}).salida << std::flush;
  return 0;
}

// Whether each module is in this fresh process ("1"/"0"), then the same after loading the first.
int presentes(int n, char** modulos) {
  for (int i = 0; i < n; ++i) std::cout << plataforma::modulo_presente(modulos[i]);
  plataforma::cargar_modulo(modulos[0]);
  std::cout << " ";
  for (int i = 0; i < n; ++i) std::cout << plataforma::modulo_presente(modulos[i]);
  std::cout << std::flush;
  return 0;
}

// Recursion far deeper than any stack: each level keeps a kilobyte.
int hundir(int n) {
  volatile char relleno[1024];
  relleno[0] = static_cast<char>(n);
  if (n > (1 << 30)) return 0;
  return hundir(n + 1) + relleno[0];
}

// Puts in the last resort of a memory that ran out (lines "uno", "dos" on stdout, exit 3),
// starts a grandchild (sleep) whose PID goes to stderr, then fails as `como` says: "abortar"
// (abort()), "violar" (a write through a null pointer), "bus" (SIGBUS), "pila" (a stack overflow);
// "dicho": aborts once the line "uno" is said to have gone out already.
int rendirse(const std::string& como) {
  const bool puesto = plataforma::final_sin_memoria(
      "uno\ndos\n", []() noexcept { return 1; }, 3,
      como == "dicho" ? +[]() noexcept -> std::size_t { return 4; } : nullptr);
  plataforma::OpcionesProceso o;
  o.descartar = true;
  auto p = plataforma::Proceso::lanzar({"sleep", "60"}, o);
  std::cerr << p.pid() << (puesto ? " puesto" : " sin tope") << std::endl;
  if (como == "abortar" || como == "dicho") std::abort();
  if (como == "violar") *static_cast<volatile int*>(nullptr) = 1;
  if (como == "bus") ::raise(SIGBUS);
  if (como == "pila") return hundir(0);
  return 0;
}

// Loads the system's BLAS (as OpenCV does), takes its work buffer when `preparada`, then fills the
// address space but for less than one buffer and has four threads make twenty small products
// each, every product in the numeric library's turn: "hecho" when all are made, "sin memoria" when
// the turn refused, "sin biblioteca" without the library.
int numerica(bool preparada) {
  void* h = ::dlopen("libblas.so.3", RTLD_NOW | RTLD_GLOBAL);
  if (!h) {
    std::cout << "sin biblioteca" << std::endl;
    return 0;
  }
  using Dgemm = void (*)(int, int, int, int, int, int, double, const double*, int, const double*, int, double,
                         double*, int);
  const auto dgemm = reinterpret_cast<Dgemm>(::dlsym(h, "cblas_dgemm"));
  if (preparada) plataforma::preparar_numerica();
  std::atomic<int> listos{0}, negados{0};
  std::atomic<bool> ya{false};
  std::vector<std::thread> hilos;
  for (int i = 0; i < 4; ++i)
    hilos.emplace_back([&] {
      std::vector<double> a(4 * 128, 1.0), b(128 * 4, 1.0), c(16);
      ++listos;
      while (!ya) std::this_thread::yield();
      try {
        for (int k = 0; k < 20; ++k) {
          const auto turno = plataforma::turno_numerico();
          dgemm(101, 111, 111, 4, 4, 128, 1.0, a.data(), 128, b.data(), 4, 0.0, c.data(), 4);
        }
      } catch (const plataforma::SinMemoria&) {
        ++negados;
      }
    });
  while (listos < 4) std::this_thread::yield();
  constexpr std::size_t kHueco = std::size_t{48} << 20;
  void* hueco = ::mmap(nullptr, kHueco, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  for (std::size_t s = std::size_t{1} << 30; s >= (std::size_t{1} << 20);)
    if (::mmap(nullptr, s, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == MAP_FAILED) s /= 2;
  if (hueco != MAP_FAILED) ::munmap(hueco, kHueco);
  ya = true;
  for (auto& t : hilos) t.join();
  std::cout << (negados ? "sin memoria" : "hecho") << std::endl;
  return 0;
}

// Starts threads that wait until one cannot start; says whether its failure is a resource that ran
// out ("agotado") or not ("otro").
int hilos() {
  std::atomic<bool> fin{false};
  std::vector<std::thread> h;
  std::string r = "ninguno";
  try {
    for (int i = 0; i < 100000; ++i)
      h.emplace_back([&] {
        while (!fin) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      });
  } catch (const std::exception&) {
    r = plataforma::recurso_agotado(std::current_exception()) ? "agotado" : "otro";
  }
  fin = true;
  for (auto& t : h) t.join();
  std::cout << r << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string modo = argc > 1 ? argv[1] : "";
  if (modo == "ruido" && argc > 2) return ruido(std::atol(argv[2]));
  if (modo == "nieto") return nieto();
  if (modo == "esperar_interrupcion") return esperar_interrupcion();
  if (modo == "salir" && argc > 2) return std::atoi(argv[2]);
  if (modo == "bloquear" && argc > 2) return bloquear(argv[2]);
  if (modo == "probar" && argc > 2) return probar(argv[2]);
  if (modo == "lineas") return lineas();
  if (modo == "prioridad" && argc > 2) return bajar_prioridad(std::atoi(argv[2]));
  if (modo == "presentes" && argc > 2) return presentes(argc - 2, argv + 2);
  if (modo == "rendirse" && argc > 2) return rendirse(argv[2]);
  if (modo == "hilos") return hilos();
  if (modo == "numerica" && argc > 2) return numerica(std::string(argv[2]) == "preparada");
  std::cerr << "modo desconocido\n";
  return 2;
}
