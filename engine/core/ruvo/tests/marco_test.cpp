// The long-job frame with works of its own (ruvo_prueba_marco): children and workers ended with a
// pause, a disk that fills up half-way, unexpected failures, catalogue errors from workers, a
// child that prints megabytes. And the frame's own helpers: the job error record and the clean-up
// of the live pictures.
#include <sys/mount.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "eventos/catalogo.h"
#include "eventos/errores.h"
#include "herramientas/herramientas.h"
#include "plataforma/interrupcion.h"
#include "proyecto/manifiesto.h"
#include "ruvo/marco.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

using namespace prueba_motor;

// Reads proyecto.json afresh at each call, so a test compares what the engine left on disk with
// what it announced in its events.
Json trabajo(const fs::path& d) { return herramientas::cargar(leer(d / "proyecto.json"))["trabajo"]; }

// The mode picks the work that RUVO_PRUEBA_MARCO runs on the given project. The tests talk to it
// as to a separate process: by its output, exit code, signals and files.
Motor prueba(const std::string& modo, const fs::path& dir) { return Motor({modo, dir.string()}, {}, RUVO_PRUEBA_MARCO); }

class Marco : public ::testing::Test {
 protected:
  // The project has to exist before the engine starts: the tests read its proyecto.json once the
  // engine has ended.
  void SetUp() override { proyecto::crear(dir(), "prueba", {}); }
  fs::path dir() const { return tmp_ / "proyecto"; }
  Carpeta tmp_;
};

TEST_F(Marco, LaPausaTerminaHijosYTrabajadoresAunqueElTrabajoNoLaMire) {
  // Both modes use the same project, so the second starts on one whose job the first left as
  // "pausado".
  for (const char* modo : {"hijos", "sordo"}) {
    SCOPED_TRACE(modo);
    Motor m = prueba(modo, dir());
    // Both waits come before the pause: sent earlier, it could arrive before there were children
    // or workers, and the empty group checked below would prove nothing.
    ASSERT_TRUE(m.esperar_error("hijos en marcha")) << m.error();
    ASSERT_TRUE(m.esperar("progreso")) << m.error();
    // The engine, two workers and a child share the engine's own group.
    EXPECT_GE(del_grupo(m.pid()).size(), 4u);
    m.escribir("pausar\n");
    // 130 is the shell's 128 + 2 for an interrupted program. The SIGTERM test expects it too,
    // where a process killed outright by that signal would give 143.
    EXPECT_EQ(m.terminar(), 130) << m.error();
    EXPECT_EQ(m.eventos().back()["tipo"], "fin");
    EXPECT_EQ(m.eventos().back()["estado"], "pausado");
    EXPECT_EQ(grupo_vacio(m.pid()), std::vector<pid_t>{});
    EXPECT_EQ(trabajo(dir())["estado"], "pausado");
    EXPECT_FALSE(fs::exists(dir() / ".ruvo.lock"));
  }
}

// A stop that comes while the work writes what goes together waits for the writes (longer than
// the watcher's grace), then ends the job at the work's next step: what was written stays, nothing
// after it runs.
TEST_F(Marco, UnaParadaSinVueltaEsperaLasEscriturasYTerminaEnElPasoSiguiente) {
  Motor m = prueba("escribe", dir());
  // The signal must land inside the stretch of writes. Sent before this mark, it could stop the
  // job with escrito.txt not yet begun.
  ASSERT_TRUE(m.esperar_error("sin vuelta")) << m.error();
  m.senal(SIGTERM);
  EXPECT_EQ(m.terminar(), 130) << m.error();
  EXPECT_EQ(m.eventos().back()["estado"], "pausado");
  EXPECT_TRUE(fs::exists(dir() / "escrito.txt"));
  EXPECT_FALSE(fs::exists(dir() / "despues.txt"));
  EXPECT_EQ(trabajo(dir())["estado"], "pausado");
  EXPECT_EQ(grupo_vacio(m.pid()), std::vector<pid_t>{});
}

TEST_F(Marco, UnFalloInesperadoQuedaComoInternoEnElTrabajo) {
  Motor m = prueba("falla", dir());
  EXPECT_EQ(m.terminar(), 1);
  auto err = m.de_tipo("error");
  // An assertion that ends the test, since err[0] is read next. It also demands that the failure
  // be told once, not by both the work and the frame.
  ASSERT_EQ(err.size(), 1u) << m.crudo();
  EXPECT_EQ(err[0]["codigo"], "interno");
  EXPECT_EQ(err[0]["detalle"], "std::out_of_range: fuera de rango a propósito");
  Json t = trabajo(dir());
  EXPECT_EQ(t["estado"], "error");
  const auto& interno = eventos::entrada_o_interno("interno");
  // The whole object is compared, so an extra key fails too: the "detalle" of the event must not
  // reach the saved record.
  EXPECT_EQ(t["error"], Json({{"codigo", "interno"}, {"mensaje", interno.mensaje.json()}, {"accion", interno.accion.json()}}));
  EXPECT_FALSE(fs::exists(dir() / ".ruvo.lock"));
  // The timing record has to be closed even when the work leaves by an exception.
  auto tiempos = registros(dir(), ".tiempos.json");
  ASSERT_EQ(tiempos.size(), 1u);
  EXPECT_EQ(herramientas::cargar(leer(tiempos[0]))["estado"], "error");
  // The entry's report of the failure is in the project log.
  EXPECT_NE(leer(registros(dir(), ".log").at(0)).find("fuera de rango a propósito"), std::string::npos);
}

TEST_F(Marco, UnErrorDelCatalogoCruzaDesdeUnTrabajador) {
  Motor m = prueba("motor", dir());
  EXPECT_EQ(m.terminar(), 1);
  auto err = m.de_tipo("error");
  ASSERT_EQ(err.size(), 1u) << m.crudo() << m.error();
  // The exit code is 1, as for an unexpected failure; what tells them apart is that the catalogue
  // code and its file arrive intact instead of as "interno".
  EXPECT_EQ(err[0]["codigo"], "archivo_ilegible");
  EXPECT_EQ(err[0]["archivo"], (dir() / "roto.mov").string());
  EXPECT_EQ(trabajo(dir())["error"]["codigo"], "archivo_ilegible");
}

TEST_F(Marco, LoQueImprimeUnHijoLlegaEnteroYEnOrdenAlRegistro) {
  Motor m = prueba("ruidoso", dir());
  EXPECT_EQ(m.terminar(), 0) << m.error().substr(0, 200);
  std::string esperado;
  // The numbers 1 to 400000 with their line ends make 2,688,895 bytes, far more than a pipe holds,
  // so a child whose output is not drained while it runs would block.
  for (int i = 1; i <= 400000; ++i) esperado += std::to_string(i) + "\n";
  const std::string log = leer(registros(dir(), ".log").at(0));
  EXPECT_TRUE(log.starts_with(esperado)) << log.substr(0, 100);
  EXPECT_NE(m.error().find(esperado), std::string::npos);
  // The child's text belongs in the log and the error output. Its last line stands for all of it
  // here: found among the raw events, it would break their reading.
  EXPECT_EQ(m.crudo().find("\n400000\n"), std::string::npos);
}

// A small disk of its own for the project (root may mount a tmpfs).
class DiscoLleno : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(disco());
    // Without the right to mount, the test is skipped: GTEST_SKIP returns from SetUp and the body
    // does not run, but TearDown still does.
    if (::mount("tmpfs", disco().c_str(), "tmpfs", 0, "size=240m") != 0) {
      GTEST_SKIP() << "no se puede montar un tmpfs aquí: " << std::strerror(errno);
    }
    // Set only once the mount holds, so that TearDown never unmounts what was not mounted. The
    // project is created afterwards, to lie on the small disk and not hidden beneath it.
    montado_ = true;
    proyecto::crear(dir(), "prueba", {});
  }
  void TearDown() override {
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open. This
    // happens before tmp_ is destroyed.
    if (montado_) ::umount2(disco().c_str(), MNT_DETACH);
  }
  fs::path disco() const { return tmp_ / "disco"; }
  fs::path dir() const { return disco() / "proyecto"; }
  Carpeta tmp_;
  bool montado_ = false;
};

TEST_F(DiscoLleno, UnDiscoQueSeLlenaAMitadTerminaConSinEspacioYNoPierdeNada) {
  const std::string antes = leer(dir() / "proyecto.json");
  Motor m = prueba("llenar", dir());
  EXPECT_EQ(m.terminar(), 1) << m.error();
  auto err = m.de_tipo("error");
  ASSERT_EQ(err.size(), 1u) << m.crudo() << m.error();
  const Json& e = err[0];
  EXPECT_EQ(e["codigo"], "sin_espacio");
  EXPECT_EQ(e["mitad"], true);
  EXPECT_EQ(e["del_proyecto"], true);
  EXPECT_TRUE(e["disco"].is_string());
  EXPECT_GT(e["necesario_gb"].get<double>(), 0.0);
  // Free space may be exactly zero on a full disk, while the space needed must be above it.
  EXPECT_GE(e["libre_gb"].get<double>(), 0.0);
  EXPECT_EQ(m.eventos().back()["estado"], "error");

  Json t = trabajo(dir());
  EXPECT_EQ(t["estado"], "error");
  EXPECT_EQ(t["error"]["codigo"], "sin_espacio");
  EXPECT_EQ(t["error"]["mitad"], true);
  EXPECT_EQ(t["error"]["del_proyecto"], true);
  EXPECT_EQ(t["error"]["mensaje"], e["mensaje"]);

  // What was written before stays whole; the failed write leaves nothing behind.
  EXPECT_EQ(leer(dir() / "hecho.bin"), std::string(65536, 'h'));
  EXPECT_FALSE(fs::exists(dir() / "grande.bin"));
  EXPECT_FALSE(fs::exists(dir() / "grande.bin.tmp"));
  // Only the name is compared, because the job record in the same file has rightly changed.
  EXPECT_EQ(herramientas::cargar(antes)["nombre"], herramientas::cargar(leer(dir() / "proyecto.json"))["nombre"]);
  EXPECT_FALSE(fs::exists(dir() / ".ruvo.lock"));
  // The log keeps the failure the translated error stands for.
  const std::string log = leer(registros(dir(), ".log").at(0));
  EXPECT_NE(log.find(std::strerror(ENOSPC)), std::string::npos) << log;
}

TEST(ErrorGuardado, CadaFalloSeGuardaComoLoVioLaAplicacion) {
  const auto texto = [](const std::string& codigo, const Json& datos) { return eventos::mensaje(codigo, datos).json(); };
  const auto accion = [](const std::string& codigo) { return eventos::entrada_o_interno(codigo).accion.json(); };
  // Of these data only "mitad" and "del_proyecto" are saved as keys; the figures and the disk's
  // name may appear only within the message.
  const Json lleno = {{"necesario_gb", 1.5}, {"disco", "Datos"}, {"libre_gb", 0.1}, {"del_proyecto", true}, {"mitad", true}};
  struct Caso {
    const char* nombre;
    std::exception_ptr e;
    std::optional<eventos::ErrorMotor> traducido;
    Json esperado;
  };
  // A translated error wins over the exception: the first case holds a runtime_error but is saved
  // as "sin_espacio". A code outside the catalogue becomes "interno" and loses its "mitad", and a
  // denied permission takes its "ruta" from the filesystem_error.
  const std::vector<Caso> casos = {
      {"traducido", std::make_exception_ptr(std::runtime_error("x")), eventos::ErrorMotor("sin_espacio", lleno),
       {{"codigo", "sin_espacio"}, {"mensaje", texto("sin_espacio", lleno)}, {"accion", accion("sin_espacio")},
        {"mitad", true}, {"del_proyecto", true}}},
      {"del catálogo", std::make_exception_ptr(eventos::ErrorMotor("sin_videos")), std::nullopt,
       {{"codigo", "sin_videos"}, {"mensaje", texto("sin_videos", Json::object())}, {"accion", accion("sin_videos")}}},
      {"fuera del catálogo", std::make_exception_ptr(eventos::ErrorMotor("no_existe", {{"mitad", true}})), std::nullopt,
       {{"codigo", "interno"}, {"mensaje", texto("interno", Json::object())}, {"accion", accion("interno")}}},
      {"permiso", std::make_exception_ptr(fs::filesystem_error("abrir", "/fotos/x", std::make_error_code(std::errc::permission_denied))),
       std::nullopt,
       {{"codigo", "sin_permiso"}, {"mensaje", texto("sin_permiso", {{"ruta", "/fotos/x"}})}, {"accion", accion("sin_permiso")}}},
      {"inesperado", std::make_exception_ptr(std::out_of_range("y")), std::nullopt,
       {{"codigo", "interno"}, {"mensaje", texto("interno", Json::object())}, {"accion", accion("interno")}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(ruvo::_error_guardado(c.e, c.traducido), c.esperado);
  }
}

TEST(BorrarVista, SoloLasFotosDelVisorYLasCarpetasQueQuedanVacias) {
  Carpeta d;
  fs::create_directories(d / "vista");
  fs::create_directories(d / ".vista");
  // The names to keep are near misses: "hoja-.jpg" has no number and "vista-3.jpg.tmp" does not
  // end in .jpg. The "._" forms of the pictures must go with them.
  for (const char* f : {"vista/vista-3.jpg", "vista/._hoja-12.jpg", "vista/mosaico-0.jpg", "vista/notes.txt",
                        "vista/hoja-.jpg", "vista/vista-3.jpg.tmp", ".vista/vista-1.jpg", ".vista/._mosaico-7.jpg"})
    escribir(d / f, "x");
  ruvo::_borrar_vista(d.ruta());
  std::vector<std::string> quedan;
  for (const auto& f : fs::directory_iterator(d / "vista")) quedan.push_back(f.path().filename().string());
  // The order of a directory listing is unspecified, so the names are sorted before comparing.
  std::sort(quedan.begin(), quedan.end());
  EXPECT_EQ(quedan, (std::vector<std::string>{"hoja-.jpg", "notes.txt", "vista-3.jpg.tmp"}));
  // This folder held pictures alone, so it goes too, while "vista" stays for the three files left
  // in it.
  EXPECT_FALSE(fs::exists(d / ".vista"));
  ruvo::_borrar_vista(d / "no hay tal");  // nothing to do is no failure
}

}  // namespace
