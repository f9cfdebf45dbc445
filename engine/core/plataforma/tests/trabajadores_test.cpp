// Worker pool: real worker processes (this test program started again in worker mode).
#include "plataforma/trabajadores.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/grupo.h"

using namespace plataforma;
using namespace std::chrono_literals;

namespace {

// ---- what the workers can do

std::string g_inicio = "sin inicializar";

struct ErrorPropio : std::runtime_error {
  ErrorPropio(std::string c, int n) : std::runtime_error("propio"), codigo(std::move(c)), numero(n) {}
  std::string codigo;
  int numero;
};

void registrar_todo() {
  registrar_tarea("duplicar", [](const std::string& s) { return std::to_string(2 * std::stol(s)); });
  registrar_tarea("eco", [](const std::string& s) { return s; });
  registrar_tarea("pid", [](const std::string&) { return std::to_string(::getpid()); });
  registrar_tarea("inicio", [](const std::string&) { return g_inicio; });
  registrar_tarea("fallar", [](const std::string& s) -> std::string { throw std::runtime_error(s); });
  registrar_tarea("fallar_propio", [](const std::string& s) -> std::string { throw ErrorPropio(s, 42); });
  registrar_tarea("fallar_raro", [](const std::string&) -> std::string { throw 7; });
  registrar_tarea("morir", [](const std::string& como) -> std::string {
    if (como == "abort") std::abort();
    if (como == "sigkill") ::raise(SIGKILL);
    if (como == "exit") ::_exit(7);
    return "no murió";
  });
  registrar_tarea("dormir", [](const std::string& s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(s)));
    return std::string("despierto");
  });
  // "<file> <seconds>": writes the file once running, then sleeps.
  registrar_tarea("avisar_y_dormir", [](const std::string& s) {
    const auto espacio = s.rfind(' ');
    std::ofstream(s.substr(0, espacio)) << "en curso";
    std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(s.substr(espacio + 1))));
    return std::string("despierto");
  });
  registrar_tarea("ruido", [](const std::string& s) {
    for (int i = 0; i < 300; ++i) std::cout << "ruido por cout " << i << "\n";
    std::printf("ruido por printf\n");
    [[maybe_unused]] ssize_t r = ::write(1, "ruido crudo\n", 12);
    return s;
  });
  registrar_tarea("anidada", [](const std::string& s) { return Piscina(1).enviar("duplicar", s).obtener(); });
  registrar_inicializador("fijar", [](const std::string& a) { g_inicio = a; });
  registrar_inicializador("romper", [](const std::string& a) { throw std::runtime_error("inicio roto: " + a); });
  registrar_error_transportable(
      "propio",
      [](std::exception_ptr ep) -> std::optional<std::string> {
        try {
          std::rethrow_exception(ep);
        } catch (const ErrorPropio& e) {
          return std::to_string(e.numero) + ":" + e.codigo;
        } catch (...) {
          return std::nullopt;
        }
      },
      [](const std::string& b) {
        const auto dos = b.find(':');
        throw ErrorPropio(b.substr(dos + 1), std::stoi(b.substr(0, dos)));
      });
}

// Hosts a pool with a busy worker, prints the worker's pid and ends without any clean-up.
int anfitrion() {
  Piscina p(1);
  auto pedido = p.enviar("dormir", "30");
  for (int i = 0; i < 200 && p.pids().empty(); ++i) std::this_thread::sleep_for(10ms);
  std::printf("%d\n", p.pids().empty() ? -1 : p.pids().front());
  std::fflush(stdout);
  std::this_thread::sleep_for(200ms);  // let the worker take its task
  std::_Exit(0);
}

// ---- process checks

// Parent pid of `pid`, or -1 when there is no such process.
pid_t padre_de(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  if (!std::getline(f, linea)) return -1;
  const auto cierre = linea.rfind(')');
  std::istringstream resto(linea.substr(cierre + 2));
  char estado;
  pid_t ppid = -1;
  resto >> estado >> ppid;
  return ppid;
}

bool es_hijo_vivo(pid_t pid) { return padre_de(pid) == ::getpid(); }

std::vector<pid_t> hijos() {
  std::vector<pid_t> salida;
  DIR* d = ::opendir("/proc");
  while (dirent* e = ::readdir(d)) {
    char* fin = nullptr;
    long pid = std::strtol(e->d_name, &fin, 10);
    if (fin != e->d_name && *fin == '\0' && padre_de(static_cast<pid_t>(pid)) == ::getpid())
      salida.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  return salida;
}

bool es_trabajador(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
  std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return todo.find(kArgumentoTrabajador) != std::string::npos;
}

std::vector<std::string> numeros(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(std::to_string(i));
  return v;
}

OpcionesPiscina con_inicio(int procesos, std::string nombre, std::string argumento) {
  OpcionesPiscina o;
  o.procesos = procesos;
  o.inicializador = Inicializador{std::move(nombre), std::move(argumento)};
  return o;
}

}  // namespace

// ---------------------------------------------------------------- results

TEST(Piscina, MapaDevuelveLosResultadosEnElOrdenDeLosItems) {
  Piscina p(3);
  const auto r = p.mapa("duplicar", numeros(40));
  ASSERT_EQ(r.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(r[i], std::to_string(2 * i));
  // The work really ran in other processes, more than one of them.
  std::set<std::string> quienes;
  for (const auto& s : p.mapa("pid", numeros(30))) quienes.insert(s);
  EXPECT_FALSE(quienes.count(std::to_string(::getpid())));
  EXPECT_GE(quienes.size(), 1u);
  for (const auto& q : quienes) EXPECT_TRUE(es_hijo_vivo(std::stoi(q))) << q;
}

TEST(Piscina, LosBytesCruzanIntactosEnAmbosSentidos) {
  // Sizes around the pipe buffer and the frame header, and bytes of every value.
  std::string todos;
  for (int i = 0; i < 256; ++i) todos.push_back(static_cast<char>(i));
  std::vector<std::string> cargas = {"", std::string(1, '\0'), std::string(65535, 'a'),
                                     std::string(65536 + 7, '\xff'), todos};
  std::string grande;
  while (grande.size() < 3'000'000) grande += todos;
  cargas.push_back(grande);
  Piscina p(2);
  const auto r = p.mapa("eco", cargas);
  ASSERT_EQ(r.size(), cargas.size());
  for (size_t i = 0; i < cargas.size(); ++i) EXPECT_TRUE(r[i] == cargas[i]) << "carga " << i;
}

TEST(Piscina, LoQueUnaTareaImprimeNoEnsuciaElCanal) {
  Piscina p(1);
  EXPECT_EQ(p.mapa("ruido", {"uno", "dos"}), (std::vector<std::string>{"uno", "dos"}));
}

TEST(Piscina, ElInicializadorCorreUnaVezEnCadaTrabajadorConSuArgumento) {
  Piscina p(con_inicio(3, "fijar", std::string("arg\0umento", 9)));
  for (const auto& r : p.mapa("inicio", numeros(12))) EXPECT_EQ(r, std::string("arg\0umento", 9));
}

TEST(Piscina, ConLimiteDeTareasCadaTrabajadorHaceUnaYSeReemplaza) {
  OpcionesPiscina op = con_inicio(2, "fijar", "listo");
  op.tareas_por_trabajador = 1;
  Piscina p(op);
  std::set<std::string> quienes;
  for (const auto& s : p.mapa("pid", numeros(6))) quienes.insert(s);
  EXPECT_EQ(quienes.size(), 6u) << "one worker per task";
  EXPECT_LE(p.pids().size(), 2u);
  // Every fresh worker ran the initialiser; a failed task also counts.
  for (const auto& r : p.mapa("inicio", numeros(3))) EXPECT_EQ(r, "listo");
  EXPECT_THROW(p.enviar("fallar", "x").obtener(), ErrorTarea);
  EXPECT_EQ(p.enviar("eco", "sigue").obtener(), "sigue");
  p.cerrar();
  EXPECT_TRUE(hijos().empty());
}

TEST(Piscina, VariosHilosCompartenUnaPiscina) {
  Piscina p(3);
  std::vector<std::thread> hilos;
  std::atomic<int> malos{0};
  for (int h = 0; h < 4; ++h) {
    hilos.emplace_back([&, h] {
      std::vector<std::string> cargas;
      for (int i = 0; i < 25; ++i) cargas.push_back(std::to_string(h * 1000 + i));
      const auto r = p.mapa("duplicar", cargas);
      for (int i = 0; i < 25; ++i)
        if (r[i] != std::to_string(2 * (h * 1000 + i))) ++malos;
    });
  }
  for (auto& t : hilos) t.join();
  EXPECT_EQ(malos.load(), 0);
}

TEST(Piscina, UnPedidoSoltadoNoEntregaSuResultadoAOtro) {
  Piscina p(1);
  {
    auto en_curso = p.enviar("dormir", "0.3");   // taken by the only worker, then dropped
    auto en_cola = p.enviar("eco", "viejo");     // still queued, then dropped
  }
  auto nuevo = p.enviar("eco", "nuevo");
  EXPECT_EQ(nuevo.obtener(), "nuevo");
  EXPECT_EQ(p.mapa("eco", {"a", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_THROW(nuevo.obtener(), ErrorPiscina);  // a result is handed over once
}

// ---------------------------------------------------------------- failures of tasks

TEST(Piscina, UnaExcepcionDeLaTareaLlegaConSuTipoYSuMensaje) {
  Piscina p(1);
  const auto antes = p.pids();
  try {
    p.enviar("fallar", "se rompió el reloj").obtener();
    FAIL() << "no lanzó";
  } catch (const ErrorTarea& e) {
    EXPECT_EQ(e.tipo(), "std::runtime_error");
    EXPECT_EQ(e.mensaje(), "se rompió el reloj");
    EXPECT_NE(std::string(e.what()).find("fallar"), std::string::npos);
  }
  try {
    p.enviar("fallar_raro", "").obtener();
    FAIL() << "no lanzó";
  } catch (const ErrorTarea& e) {
    EXPECT_EQ(e.tipo(), "int");
  }
  // The same worker goes on.
  EXPECT_EQ(p.enviar("duplicar", "21").obtener(), "42");
  EXPECT_EQ(p.pids(), antes);
  EXPECT_FALSE(p.rota());
}

TEST(Piscina, UnTipoRegistradoCruzaComoSuPropiaExcepcion) {
  Piscina p(1);
  try {
    p.enviar("fallar_propio", "video_ilegible").obtener();
    FAIL() << "no lanzó";
  } catch (const ErrorPropio& e) {
    EXPECT_EQ(e.codigo, "video_ilegible");
    EXPECT_EQ(e.numero, 42);
  }
}

TEST(Piscina, TareasOInicializadoresNoRegistradosSeRechazanAlPedirlos) {
  Piscina p(1);
  EXPECT_THROW(p.enviar("no_existe", ""), ErrorPiscina);
  EXPECT_THROW(Piscina(con_inicio(1, "no_existe", "")), ErrorPiscina);
  EXPECT_THROW(Piscina(0), std::invalid_argument);
  EXPECT_EQ(p.enviar("eco", "sigue").obtener(), "sigue");
}

// A name is known when registered as a task or an initialiser, or once the provider registers
// it; a registered task is not asked about.
TEST(Piscina, UnNombreSeConoceRegistradoOPorElProveedor) {
  std::vector<std::string> pedidos;
  fijar_proveedor_tareas([&](const std::string& nombre) {
    pedidos.push_back(nombre);
    if (nombre == "tardia") registrar_tarea("tardia", [](const std::string& s) { return s; });
    if (nombre == "inicio_tardio") registrar_inicializador("inicio_tardio", [](const std::string&) {});
  });
  const std::vector<std::pair<std::string, bool>> casos = {
      {"eco", true}, {"fijar", true}, {"tardia", true}, {"inicio_tardio", true}, {"nadie", false}};
  for (const auto& [nombre, conocido] : casos) EXPECT_EQ(registrada(nombre), conocido) << nombre;
  fijar_proveedor_tareas(nullptr);
  EXPECT_EQ(std::count(pedidos.begin(), pedidos.end(), "eco"), 0);
  EXPECT_GE(std::count(pedidos.begin(), pedidos.end(), "nadie"), 1);
}

// ---------------------------------------------------------------- dead and stuck workers

TEST(Piscina, UnTrabajadorQueMuereFallaSuTareaYLaPiscinaSigue) {
  struct Caso {
    const char* como;
    const char* se_ve;
  };
  for (const Caso& c : {Caso{"abort", "SIGABRT"}, Caso{"sigkill", "SIGKILL"}, Caso{"exit", "código 7"}}) {
    SCOPED_TRACE(c.como);
    Piscina p(2);
    auto vecino = p.enviar("dormir", "0.3");  // busy on the other worker meanwhile
    try {
      p.enviar("morir", c.como).obtener();
      FAIL() << "no lanzó";
    } catch (const PiscinaRota& e) {
      EXPECT_NE(std::string(e.what()).find(c.se_ve), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("morir"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(p.rota());
    EXPECT_EQ(vecino.obtener(), "despierto");
    EXPECT_EQ(p.mapa("duplicar", numeros(6)), (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
    EXPECT_EQ(p.pids().size(), 2u);  // the dead one was replaced
  }
}

TEST(Piscina, UnTrabajadorMatadoDesdeAfueraSeReemplaza) {
  Piscina p(1);
  p.mapa("eco", {"listo"});  // the worker has started: the next task goes straight to it
  auto pedido = p.enviar("dormir", "30");
  const pid_t victima = p.pids().at(0);
  ::kill(victima, SIGKILL);
  EXPECT_THROW(pedido.obtener(), PiscinaRota);
  EXPECT_EQ(p.enviar("eco", "otra vez").obtener(), "otra vez");
  EXPECT_NE(p.pids().at(0), victima);
}

TEST(Piscina, UnInicializadorQueFallaRompeLaPiscina) {
  Piscina p(con_inicio(2, "romper", "sin disco"));
  // The break comes from a worker at its own time: a task sent before it learns of it from its
  // answer, one sent after it at the sending; either way with the initializer's error.
  for (const char* x : {"a", "b"}) {
    SCOPED_TRACE(x);
    try {
      p.enviar("eco", x).obtener();
      FAIL() << "no lanzó";
    } catch (const PiscinaRota& e) {
      EXPECT_NE(std::string(e.what()).find("inicio roto: sin disco"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(p.rota());
  EXPECT_THROW(p.enviar("eco", "c"), PiscinaRota);
  EXPECT_TRUE(p.pids().empty());
  EXPECT_TRUE(hijos().empty());
}

TEST(Piscina, UnaTareaTrabadaSeMataAlVencerSuLimite) {
  // Limit of the task itself, and the pool's default limit.
  for (bool propio : {true, false}) {
    SCOPED_TRACE(propio ? "limite de la tarea" : "limite de la piscina");
    OpcionesPiscina o;
    o.procesos = 1;
    if (!propio) o.limite_s = 0.3;
    Piscina p(o);
    auto pedido = propio ? p.enviar("dormir", "60", 0.3) : p.enviar("dormir", "60");
    const pid_t trabado = p.pids().at(0);
    EXPECT_THROW(pedido.obtener(), TareaVencida);
    EXPECT_FALSE(es_hijo_vivo(trabado));
    // A task within its limit still passes on the new worker.
    EXPECT_EQ(p.enviar("dormir", "0.01", 30.0).obtener(), "despierto");
  }
}

TEST(Piscina, ElTiempoDetenidoNoCuentaParaElLimite) {
  prueba::grupo_propio();  // the worker stopped below must not be hung up by another's end
  Piscina p(1);
  p.mapa("eco", {"listo"});
  // Stopped for half again the limit; the limit leaves a loaded machine seconds of its own to
  // start the stopping thread and to wake the worker.
  auto pedido = p.enviar("dormir", "0.05", 4.0);
  const pid_t pid = p.pids().at(0);
  std::thread pausa([pid] {
    ::kill(pid, SIGSTOP);  // as the memory watchdog does
    std::this_thread::sleep_for(6000ms);
    ::kill(pid, SIGCONT);
  });
  std::string r;
  EXPECT_NO_THROW(r = pedido.obtener());
  pausa.join();
  EXPECT_EQ(r, "despierto");
}

// ---------------------------------------------------------------- ends, groups and interruption

TEST(Piscina, UnaEsperaConLimiteVenceSinPerderLaTarea) {
  Piscina p(1);
  auto lenta = p.enviar("dormir", "0.6");
  auto rapida = p.enviar("eco", "hola");  // queued behind the slow one
  EXPECT_THROW(lenta.obtener(0.1), EsperaVencida);
  EXPECT_THROW(rapida.obtener(0.0), EsperaVencida);
  EXPECT_EQ(lenta.obtener(5.0), "despierto");
  EXPECT_EQ(rapida.obtener(5.0), "hola");
  // A finished task is given even with a limit of 0.
  auto otra = p.enviar("eco", "x");
  while (!otra.listo()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(otra.obtener(0.0), "x");
}

TEST(Piscina, AlDestruirseNoQuedaNingunHijo) {
  std::vector<pid_t> vistos;
  {
    Piscina p(3);
    auto trabado = p.enviar("dormir", "60");  // busy while the pool goes away
    EXPECT_EQ(p.mapa("duplicar", numeros(4)).size(), 4u);
    vistos = p.pids();
    ASSERT_EQ(vistos.size(), 3u);
    for (pid_t pid : vistos) EXPECT_TRUE(es_hijo_vivo(pid));
  }
  for (pid_t pid : vistos) EXPECT_EQ(padre_de(pid), -1) << pid;
  EXPECT_TRUE(hijos().empty());
}

TEST(Piscina, CerrarEsperaLasTareasYDejaIrALosTrabajadores) {
  Piscina p(2);
  auto a = p.enviar("dormir", "0.2");
  auto b = p.enviar("duplicar", "5");
  p.cerrar();
  EXPECT_TRUE(a.listo());
  EXPECT_EQ(a.obtener(), "despierto");
  EXPECT_EQ(b.obtener(), "10");
  EXPECT_TRUE(p.pids().empty());
  EXPECT_TRUE(hijos().empty());
  EXPECT_THROW(p.enviar("eco", "tarde"), PiscinaRota);
}

TEST(Piscina, LosTrabajadoresEstanEnElGrupoDelPadre) {
  Piscina p(3);
  p.mapa("duplicar", numeros(3));
  ASSERT_EQ(p.pids().size(), 3u);
  for (pid_t pid : p.pids()) {
    EXPECT_EQ(::getpgid(pid), ::getpgrp()) << pid;
    EXPECT_EQ(::getsid(pid), ::getsid(0)) << pid;
    bool trabajador = es_trabajador(pid);  // false until its exec is done
    for (int i = 0; i < 200 && !trabajador; ++i) {
      std::this_thread::sleep_for(10ms);
      trabajador = es_trabajador(pid);
    }
    EXPECT_TRUE(trabajador) << pid;
  }
}

TEST(Piscina, UnSIGINTAlTrabajadorNoLoTermina) {
  Piscina p(1);
  p.mapa("eco", {"listo"});
  auto pedido = p.enviar("dormir", "0.3");
  ::kill(p.pids().at(0), SIGINT);  // what a Ctrl-C does to the whole group
  EXPECT_EQ(pedido.obtener(), "despierto");
}

TEST(Piscina, UnaInterrupcionDuranteLaEsperaTerminaALosTrabajadores) {
  Piscina p(2);
  auto largo = p.enviar("dormir", "60");
  auto otro = p.enviar("dormir", "60");
  const auto vistos = p.pids();
  std::thread pedir([] {
    std::this_thread::sleep_for(200ms);
    registrar_interrupcion(SIGINT);
  });
  try {
    largo.obtener();
    ADD_FAILURE() << "no lanzó";
  } catch (const Interrupcion& e) {
    EXPECT_EQ(e.senal(), SIGINT);
  }
  pedir.join();
  for (pid_t pid : vistos) EXPECT_EQ(padre_de(pid), -1) << pid;
  EXPECT_TRUE(hijos().empty());
  EXPECT_THROW(otro.obtener(), Interrupcion);
  EXPECT_THROW(p.enviar("eco", "x"), PiscinaRota);
  limpiar_interrupcion();
}

TEST(Piscina, ConLaInterrupcionSuprimidaLaEsperaTermina) {
  Piscina p(1);
  registrar_interrupcion(SIGINT);
  {
    SinInterrupcion sin;
    EXPECT_EQ(p.enviar("dormir", "0.2").obtener(), "despierto");
  }
  // The request still stands once the shield is gone: the next real wait ends on it.
  EXPECT_THROW(p.enviar("dormir", "30").obtener(), Interrupcion);
  EXPECT_TRUE(p.pids().empty());
  limpiar_interrupcion();
}

TEST(Piscina, UnTrabajadorCuyoPadreMuereTerminaAunqueEsteOcupado) {
  Proceso anfitrion_p = Proceso::lanzar({"/proc/self/exe", "--anfitrion"});
  const std::string salida = leer_todo(anfitrion_p.fd_salida());
  anfitrion_p.esperar();
  const pid_t huerfano = std::atoi(salida.c_str());
  ASSERT_GT(huerfano, 0) << salida;
  bool sigue = true;
  for (int i = 0; i < 500 && sigue; ++i) {
    sigue = padre_de(huerfano) != -1 && es_trabajador(huerfano);
    if (sigue) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(sigue) << "el trabajador " << huerfano << " sobrevivió a su padre";
}

TEST(Piscina, UnProgramaSinModoTrabajadorNoArrancaPiscinasEnSusTrabajadores) {
  const std::string informe = (::prueba::carpeta("trabajadores_sin_modo") / "informe").string();
  std::remove(informe.c_str());
  OpcionesPiscina o;
  o.entorno = {{"PRUEBA_SIN_MODO", informe}};
  Piscina p(o);
  try {
    p.enviar("eco", "x").obtener();
    FAIL() << "no lanzó";
  } catch (const PiscinaRota& e) {
    EXPECT_NE(std::string(e.what()).find("modo_trabajador"), std::string::npos) << e.what();
  }
  std::ifstream f(informe);
  std::string visto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(visto, "rechazada");
  std::remove(informe.c_str());
  // A worker's own tasks may still start pools: the mark is gone once it is in worker mode.
  EXPECT_EQ(Piscina(1).enviar("eco", "sigue").obtener(), "sigue");
}

TEST(Piscina, UnaTareaPuedeUsarSuPropiaPiscina) {
  Piscina p(1);
  EXPECT_EQ(p.enviar("anidada", "20").obtener(), "40");
}

TEST(Piscina, MatarTodosLosTrabajadoresAlcanzaATodasLasPiscinas) {
  const auto carpeta = ::prueba::carpeta("trabajadores_matar");
  const auto marca_a = carpeta / "a", marca_b = carpeta / "b";
  Piscina a(1), b(2);
  auto pa = a.enviar("avisar_y_dormir", marca_a.string() + " 60");
  auto pb = b.enviar("avisar_y_dormir", marca_b.string() + " 60");
  // Both tasks taken (a worker killed before it takes its task is replaced and runs it); waiting
  // on a result is what drives its pool.
  auto en_curso = [&] { return std::filesystem::exists(marca_a) && std::filesystem::exists(marca_b); };
  for (int i = 0; i < 3000 && !en_curso(); ++i)
    for (auto* p : {&pa, &pb}) EXPECT_THROW(p->obtener(0.005), EsperaVencida);
  ASSERT_TRUE(en_curso());
  matar_todos_los_trabajadores();
  EXPECT_THROW(pa.obtener(), PiscinaRota);
  EXPECT_THROW(pb.obtener(), PiscinaRota);
}

int main(int argc, char** argv) {
  registrar_todo();
  if (const char* informe = std::getenv("PRUEBA_SIN_MODO")) {
    // Plays a program that forgot modo_trabajador; writes whether it could start a pool.
    std::ofstream f(informe);
    try {
      Piscina p(1);
      f << "creó una piscina";
    } catch (const ErrorPiscina&) {
      f << "rechazada";
    }
    return 0;
  }
  modo_trabajador(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--anfitrion") == 0) return anfitrion();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
