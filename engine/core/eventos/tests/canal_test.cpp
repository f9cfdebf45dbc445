// The event line and the channel: exact text form, escaping, whole lines under concurrency,
// nothing after `fin`, and surviving a shell that went away.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "ayuda.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;

// Fixes the byte form of a line: a space after each colon and comma, `v` and `tipo` first, one
// line feed at the end.
TEST_F(CanalPrueba, FinOkEsLaLineaExacta) {
  eventos::fin("ok");
  EXPECT_EQ(texto(), "{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"ok\"}\n");
  EXPECT_FALSE(eventos::activo());
}

struct CasoLinea {
  const char* nombre;
  Json campos;
  std::string esperado;  // the line after {"v": 1, "tipo": "x", and before }
};

// Rows are compared as raw text, since parsing them back would hide differences in spacing, member
// order and number form. 1.0 must keep its decimal point, and non-finite numbers become null at
// any depth tested: [1.5, inf, -inf] gives [1.5, null, null].
TEST_F(CanalPrueba, FormaDeLosValores) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<CasoLinea> casos = {
      {"utf8 tal cual", {{"t", "Cámara «ñandú» — ¿sí?"}}, R"("t": "Cámara «ñandú» — ¿sí?")"},
      {"salto de linea escapado", {{"t", "a\nb\r\tc"}}, R"("t": "a\nb\r\tc")"},
      {"otros de control", {{"t", std::string("\x01\x1f\b\f", 4)}}, R"("t": "\u0001\u001f\b\f")"},
      {"comillas y barra", {{"t", "di \"hola\" \\ fin"}}, R"("t": "di \"hola\" \\ fin")"},
      {"numeros", {{"a", 1.0}, {"b", 1e-05}, {"c", 0.1}, {"d", 7}, {"e", -2}}, R"("a": 1.0, "b": 1e-05, "c": 0.1, "d": 7, "e": -2)"},
      {"listas y objetos", {{"l", {1, "dos", nullptr, true}}, {"o", {{"x", false}}}},
       R"("l": [1, "dos", null, true], "o": {"x": false})"},
      {"no finitos como null", {{"a", nan}, {"b", {1.5, inf, -inf}}, {"c", {{"d", nan}}}},
       R"("a": null, "b": [1.5, null, null], "c": {"d": null})"},
  };
  for (const auto& caso : casos) {
    vaciar();
    eventos::emitir("x", caso.campos);
    EXPECT_EQ(texto(), "{\"v\": 1, \"tipo\": \"x\", " + caso.esperado + "}\n") << caso.nombre;
  }
}

// The name holds a line feed followed by a complete `fin` event. The line feed must be escaped so
// that one line comes out, the name reads back unchanged and the channel stays open.
TEST_F(CanalPrueba, UnNombreConSaltoDeLineaNoInyectaOtroEvento) {
  const std::string nombre = "clip.mp4\n{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"ok\"}";
  eventos::advertencia("archivo_ilegible", nombre);
  auto ls = lineas();
  ASSERT_EQ(ls.size(), 1u);
  Json e = herramientas::cargar(ls[0]);
  EXPECT_EQ(e["tipo"], "advertencia");
  EXPECT_EQ(e["archivo"], nombre);
  EXPECT_TRUE(eventos::activo());
}

// Bytes that are not UTF-8 (a file name from another system) keep the line whole and lose
// nothing: each such byte travels as the escape of its lone surrogate.
TEST_F(CanalPrueba, BytesQueNoSonUtf8QuedanEnUnaLinea) {
  eventos::emitir("x", {{"t", std::string("a\xff\n\xfe")}});
  EXPECT_EQ(texto(), "{\"v\": 1, \"tipo\": \"x\", \"t\": \"a\\udcff\\n\\udcfe\"}\n");
}

TEST_F(CanalPrueba, CadaLineaActualizaUltimo) {
  // SetUp left the clock at 1000, so ultimo matches only if the write read the moved clock.
  prueba::t_falso = 1234.5;
  eventos::mesa(3);
  EXPECT_EQ(eventos::ultimo(), 1234.5);
}

TEST_F(CanalPrueba, DosHilosDeDiezMilEventosDanLineasEnteras) {
  const std::string largo(300, 'x');  // lines longer than one small write
  auto emisor = [&](int hilo) {
    for (int i = 0; i < 10000; ++i) eventos::emitir("x", {{"hilo", hilo}, {"i", i}, {"relleno", largo}});
  };
  std::thread a(emisor, 0), b(emisor, 1);
  a.join();
  b.join();
  const std::string todo = texto();
  ASSERT_EQ(todo.back(), '\n');
  auto ls = prueba::partir_lineas(todo);
  ASSERT_EQ(ls.size(), 20000u);
  // Lines of the two threads may interleave freely, but each thread's own `i` must run 0, 1, 2 and
  // so on without gaps, so there is one expected value per thread.
  int siguiente[2] = {0, 0};
  for (const auto& l : ls) {
    Json e = herramientas::cargar(l);  // throws on a torn line
    const int hilo = e["hilo"].get<int>();
    ASSERT_EQ(e["i"].get<int>(), siguiente[hilo]);
    ++siguiente[hilo];
    ASSERT_EQ(e["relleno"], largo);
  }
}

TEST_F(CanalPrueba, NingunaLineaDespuesDeFin) {
  std::atomic<bool> parar{false};
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h) {
    hilos.emplace_back([&, h] {
      // The fake clock stands still, so once progreso has written a line it stays throttled (1 of
      // 2 done, 0 s since the last) and camara fills the file.
      while (!parar.load()) {
        eventos::camara("A", h, 4);
        eventos::progreso(1, 2, "clips");
      }
    });
  }
  while (lineas().size() < 200) std::this_thread::yield();
  // Closes while four writers are still running. The snapshot, the 20 ms pause and the final
  // comparison would expose a line added by a writer that was already inside an emit.
  eventos::fin("cancelado");
  const auto al_cerrar = texto();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  parar = true;
  for (auto& h : hilos) h.join();
  eventos::fin("ok");  // a second fin writes nothing
  EXPECT_EQ(texto(), al_cerrar);
  auto ls = lineas();
  EXPECT_EQ(ls.back(), R"({"v": 1, "tipo": "fin", "estado": "cancelado"})");
  EXPECT_EQ(std::count_if(ls.begin(), ls.end(), [](auto& l) { return l.find("\"fin\"") != std::string::npos; }), 1);
  EXPECT_FALSE(eventos::activo());
}

TEST_F(CanalPrueba, InactivoNoEscribeNada) {
  eventos::fin("ok");
  vaciar();
  eventos::emitir("x", {{"a", 1}});
  eventos::camara("A", 1, 2);
  eventos::error("interno");
  std::thread([] { eventos::clip(1, "listo"); }).join();
  EXPECT_EQ(texto(), "");
  EXPECT_FALSE(eventos::activo());
}

TEST_F(CanalPrueba, QuienTieneElCerrojoPuedeEmitir) {
  {
    // The mutex is recursive so that a thread holding it can emit several lines as a group;
    // locking a plain mutex twice on one thread is undefined behaviour.
    std::lock_guard<std::recursive_mutex> hold(eventos::cerrojo());
    eventos::mesa(1);
    eventos::mesa(2);
  }
  EXPECT_EQ(lineas().size(), 2u);
}

// A shell that closes its end: the default SIGPIPE disposition would kill this test program.
TEST(CanalSinApp, ElLectorCierraYElMotorSigue) {
  ASSERT_EQ(::signal(SIGPIPE, SIG_DFL) == SIG_ERR, false);
  int tubo[2];
  ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
  eventos::usar_reloj(nullptr);
  eventos::activar(tubo[1]);
  eventos::mesa(1);
  char buf[256];
  ASSERT_GT(::read(tubo[0], buf, sizeof buf), 0);
  ::close(tubo[0]);

  // With the read end closed, this write fails and raises SIGPIPE; the channel must absorb both
  // and stay active.
  EXPECT_NO_THROW(eventos::mesa(2));
  EXPECT_TRUE(eventos::activo());
  EXPECT_NE(eventos::fd_salida(), tubo[1]);  // now the null device
  for (int i = 0; i < 100; ++i) eventos::camara("A", i, 100);
  EXPECT_TRUE(eventos::activo());
  // F_GETFD fails on a closed descriptor, so the test has no need to close tubo[1] itself.
  EXPECT_EQ(::fcntl(tubo[1], F_GETFD), -1);  // the old end was closed
  eventos::fin("ok");
  EXPECT_FALSE(eventos::activo());
  sigset_t pendientes;
  // A SIGPIPE that was blocked during the write but not consumed would still be pending here.
  sigpending(&pendientes);
  EXPECT_EQ(sigismember(&pendientes, SIGPIPE), 0);
}

}  // namespace
