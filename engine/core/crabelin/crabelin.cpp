// The diagnosis run: environment, a trivial pool, a pool with the real initialiser, and a pool
// that measures people on two frames of a real video.
#include "crabelin.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "ostrival/orientacion_detector.h"
#include "perfilado.h"
#include "medios/rotaciones.h"
#include "plataforma/sistema.h"
#include "plataforma/trabajadores.h"

namespace crabelin {
namespace {

using Reloj = std::chrono::steady_clock;

// The mutex is allocated once and never destroyed, so the detached watchdog thread can still lock
// it while the process is shutting down.
std::mutex& salida_m() {
  static auto* m = new std::mutex;
  return *m;
}

// One line, one write, flushed at once.
void decir(const std::string& linea) {
  std::lock_guard g(salida_m());
  const std::string con_fin = linea + "\n";
  std::fwrite(con_fin.data(), 1, con_fin.size(), stdout);
  std::fflush(stdout);
}

std::string con_un_decimal(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

// {"0", "2"} becomes "[0, 2]", and an empty vector becomes "[]".
std::string lista(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i];
  return s + "]";
}

// A decimal number as the command line gives it (blanks around, a sign, inf and nan allowed).
double leer_decimal(const std::string& texto) {
  size_t a = 0, b = texto.size();
  while (a < b && std::isspace(static_cast<unsigned char>(texto[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(texto[b - 1]))) --b;
  std::string s = texto.substr(a, b - a);
  bool negativo = false;
  // from_chars takes a leading minus but no plus, so the sign is removed here and applied at the
  // end: "  +1e2 " gives 100.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negativo = s[0] == '-';
    s.erase(0, 1);
  }
  double v = 0;
  auto [fin, err] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed, so "1,5" and "0x10" are refused. A second sign is checked by
  // hand, because "--5" would otherwise parse as -5 and come back as 5. A value out of range of a
  // double is refused too.
  if (s.empty() || err != std::errc() || fin != s.data() + s.size() || s[0] == '+' || s[0] == '-')
    throw std::invalid_argument("la paciencia no es un número: '" + texto + "'");
  return negativo ? -v : v;
}

// Tells an unset setting, printed as None, from one set to the empty string, printed as nothing.
std::string o_none(const char* valor) { return valor ? valor : "None"; }

double segundos_desde(Reloj::time_point t0) { return std::chrono::duration<double>(Reloj::now() - t0).count(); }

// The rotation table travels as encoded text, and the initialiser's name must match the one given
// in registrar.
plataforma::OpcionesPiscina piscina_con_inicio() {
  plataforma::OpcionesPiscina o;
  o.procesos = 2;
  o.inicializador = plataforma::Inicializador{"_wp_worker_init", codificar_rotaciones(medios::ROTATIONS())};
  return o;
}

std::vector<std::string> cero_a_tres() { return {"0", "1", "2", "3"}; }

}  // namespace

// Shared by the Perro handle and the detached thread, so it lives until both have let go of it.
// `m` guards `cancelado`.
struct Perro::Estado {
  std::mutex m;
  std::condition_variable cv;
  bool cancelado = false;
};

// The flag is set under the lock before the wake-up, so a cancel that comes before the thread
// starts waiting is still seen.
void Perro::cancel() {
  std::lock_guard g(estado_->m);
  estado_->cancelado = true;
  estado_->cv.notify_all();
}

Perro _watchdog(double segundos) {
  auto estado = std::make_shared<Perro::Estado>();
  std::thread([estado, segundos] {
    std::unique_lock lk(estado->m);
    // Infinity needs its own wait without a deadline, since it cannot be converted to a clock
    // duration. Zero, negative and NaN patience fail both tests and go straight to matar.
    if (segundos > 0 && std::isinf(segundos)) {
      estado->cv.wait(lk, [&] { return estado->cancelado; });
    } else if (segundos > 0) {
      // The cap of 1e9 seconds keeps the conversion in range: it is 1e18 nanoseconds, and a signed
      // 64-bit count holds about 9.2e18.
      const auto plazo = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(
                                            std::chrono::duration<double>(std::min(segundos, 1e9)));
      estado->cv.wait_until(lk, plazo, [&] { return estado->cancelado; });
    }
    if (estado->cancelado) return;
    // From here on a cancel comes too late, but it does not block on the mutex while matar runs.
    lk.unlock();
    matar(segundos);
  }).detach();
  return Perro(estado);
}

void matar(double segundos) {
  char buf[64];
  // Rounds to whole seconds, so a patience of 1.5 is shown as 2.
  std::snprintf(buf, sizeof buf, "%.0f", segundos);
  // The output stays locked until the end, so these are the last two lines.
  salida_m().lock();
  for (const std::string& linea : {std::string("[diag] ⏱ COLGADO: ") + buf + "s sin avanzar desde el último paso.",
                                   std::string("[diag] Me mato para no trabar el panel.")}) {
    // Written directly, because decir would try to lock the mutex this thread already holds.
    const std::string con_fin = linea + "\n";
    std::fwrite(con_fin.data(), 1, con_fin.size(), stdout);
    std::fflush(stdout);
  }
  // The workers go first, since _Exit runs no destructors that could close a pool.
  plataforma::matar_todos_los_trabajadores();
  std::_Exit(3);
}

void paso(int n, const std::string& texto) { decir("[diag] " + std::to_string(n) + ") " + texto + "…"); }

long long _duplicar(long long x) { return x * 2; }

// A frame that could not be read has no boxes, so it counts as 0 people.
int _persona(const std::string& video, double t, const ostrival::ObtenerDetector& detector) {
  return static_cast<int>(_person_boxes_medir(video, t, detector).cajas.size());
}

void registrar(const ostrival::ObtenerDetector& detector) {
  plataforma::registrar_tarea("_duplicar",
                              [](const std::string& x) { return std::to_string(_duplicar(std::stoll(x))); });
  // Payload: the instant, a line end, the video path.
  plataforma::registrar_tarea("_persona", [detector](const std::string& carga) {
    // Only the first line end separates the fields, so a path that contains line ends arrives
    // whole.
    const auto corte = carga.find('\n');
    return std::to_string(_persona(carga.substr(corte + 1), std::stod(carga.substr(0, corte)), detector));
  });
  plataforma::registrar_inicializador(
      "_wp_worker_init", [](const std::string& tabla) { wp_worker_init(decodificar_rotaciones(tabla)); });
}

int main(int argc, char** argv) {
  // Parsed before anything is printed, so a bad number ends the run with no output on stdout.
  const double paciencia = argc >= 2 ? leer_decimal(argv[1]) : 90.0;
  Perro perro = _watchdog(paciencia);

  paso(1, "entorno");
  const int nucleos = plataforma::nucleos();
  decir("[diag]    ejecutable  = " + std::filesystem::read_symlink("/proc/self/exe").string());
  decir("[diag]    start_method= spawn");
  decir("[diag]    cwd         = " + std::filesystem::current_path().string());
  decir("[diag]    nucleos     = " + std::to_string(nucleos) +
        " · RUVO_WORKERS=" + o_none(config::ajuste("RUVO_WORKERS")));
  decir("[diag]    padre (ppid)= " + std::to_string(::getppid()));

  paso(2, "pool trivial de 2 procesos, sin importar nada pesado");
  auto t0 = Reloj::now();
  std::vector<std::string> dobles;
  {
    // The timing covers starting the pool, running the tasks and closing it.
    plataforma::Piscina piscina(2);
    dobles = piscina.mapa("_duplicar", cero_a_tres());
    piscina.cerrar();
  }
  decir("[diag]    ✓ OK en " + con_un_decimal(segundos_desde(t0)) + "s → " + lista(dobles));

  paso(3, "pool con el initializer real del proyecto");
  t0 = Reloj::now();
  {
    plataforma::Piscina piscina(piscina_con_inicio());
    // The results are dropped: the step passes if nothing throws.
    piscina.mapa("_duplicar", cero_a_tres());
    piscina.cerrar();
  }
  decir("[diag]    ✓ OK en " + con_un_decimal(segundos_desde(t0)) + "s");

  paso(4, "pool que carga RF-DETR y mira un fotograma de verdad");
  std::string video = VIDEO_DE_PRUEBA;
  if (video.empty() && argc >= 3) video = argv[2];
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as missing instead of throwing.
  if (video.empty() || !std::filesystem::exists(video, ec)) {
    decir("[diag]    (sin video de prueba: paso salteado)");
  } else {
    t0 = Reloj::now();
    std::vector<std::string> personas;
    {
      plataforma::Piscina piscina(piscina_con_inicio());
      personas = piscina.mapa("_persona", {"10.0\n" + video, "11.0\n" + video});
      piscina.cerrar();
    }
    decir("[diag]    ✓ OK en " + con_un_decimal(segundos_desde(t0)) + "s → personas " + lista(personas));
  }

  // Disarmed before the success line. A step that throws never gets here, and the exception leaves
  // this function.
  perro.cancel();
  decir("[diag] ✅ TODOS LOS PASOS PASARON — acá adentro el pool funciona.");
  return 0;
}

}  // namespace crabelin
