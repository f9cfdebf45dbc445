#include "curvas/temporales.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace curvas {
namespace {

// The id of a process that has just ended.
long long pid_muerto() {
  const pid_t p = ::fork();
  if (p == 0) ::_exit(0);
  ::waitpid(p, nullptr, 0);
  return p;
}

void llenar(const fs::path& d) {
  fs::create_directories(d);
  std::ofstream(d / "0000000.jpg") << "x";
}

TEST(Temporales, ElBarridoSoloBorraCarpetasPropiasDeProcesosMuertos) {
  prueba::Carpeta tmp, fuera;
  prueba::Entorno e("TMPDIR", tmp.ruta().string());
  const std::string muerto = std::to_string(pid_muerto());
  const std::string yo = std::to_string(::getpid());
  const fs::path nuestra = tmp / ("ruvo-personas-" + muerto + "-abc");
  llenar(nuestra);
  // A link with a dead owner's name pointing at a folder elsewhere: neither goes.
  const fs::path canario = fuera / "canario";
  llenar(canario);
  fs::create_directory_symlink(canario, tmp / ("ruvo-personas-" + muerto + "-x"));
  std::vector<fs::path> quedan = {tmp / ("ruvo-personas-" + yo + "-vivo"), tmp / "ruvo-personas-antigua",
                                  tmp / "ruvo-personas-12a-x", tmp / ("otra-" + muerto + "-x")};
  for (const auto& d : quedan) llenar(d);
  std::ofstream(tmp / ("ruvo-personas-" + muerto + "-archivo")) << "no es carpeta";
  quedan.push_back(tmp / ("ruvo-personas-" + muerto + "-archivo"));
  if (::getuid() == 0) {  // another user's folder, only makeable as root
    const fs::path ajena = tmp / ("ruvo-personas-" + muerto + "-ajena");
    llenar(ajena);
    ASSERT_EQ(::chown(ajena.c_str(), 54321, 54321), 0);
    quedan.push_back(ajena);
  }

  const std::string nueva = carpeta_temporal();
  EXPECT_FALSE(fs::exists(nuestra));
  EXPECT_TRUE(fs::is_symlink(tmp / ("ruvo-personas-" + muerto + "-x")));
  EXPECT_TRUE(fs::exists(canario / "0000000.jpg"));
  for (const auto& d : quedan) EXPECT_TRUE(fs::exists(d)) << d;

  EXPECT_EQ(fs::path(nueva).parent_path(), tmp.ruta());
  EXPECT_EQ(fs::path(nueva).filename().string().rfind("ruvo-personas-" + yo + "-", 0), 0u);
  struct stat st{};
  ASSERT_EQ(::lstat(nueva.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(nueva));
  const std::string otra = carpeta_temporal();  // our own folder survives our own sweep
  EXPECT_NE(otra, nueva);
  EXPECT_TRUE(fs::exists(nueva));
  EXPECT_EQ(_temporales().count(nueva) + _temporales().count(otra), 2u);
  borrar_temporales();
  EXPECT_TRUE(_temporales().empty());
  EXPECT_FALSE(fs::exists(nueva));
  EXPECT_FALSE(fs::exists(otra));
}

TEST(Temporales, BorrarNoSigueEnlacesNiFalla) {
  prueba::Carpeta tmp, fuera;
  prueba::Entorno e("TMPDIR", tmp.ruta().string());
  const std::string c = carpeta_temporal();
  llenar(fs::path(c) / "clip");
  const fs::path canario = fuera / "canario";
  llenar(canario);
  fs::create_directory_symlink(canario, fs::path(c) / "clip" / "enlace");
  borrar_temporal(c);
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(fs::exists(canario / "0000000.jpg"));
  EXPECT_EQ(_temporales().count(c), 0u);
  borrar_temporal(c);                    // already gone
  borrar_temporal(tmp / "nunca-hecha");  // never ours
  borrar_temporales();                   // nothing left
  EXPECT_TRUE(_temporales().empty());
}

// A process that ends normally takes its folders with it, even those nobody closed; a forked
// child's end leaves its parent's folders. Run in a fresh test program of its own: a child forked
// from one whose other tests left decoders and their threads could hang in its exit.
TEST(Temporales, AlTerminarElProcesoSeVanSusCarpetas) {
  if (!std::getenv("CURVAS_PRUEBA_SOLA")) {
    plataforma::OpcionesProceso o;
    o.error_a_salida = true;
    o.entorno = {{"CURVAS_PRUEBA_SOLA", "1"}};
    o.limite_s = 120.0;
    const auto r = plataforma::ejecutar(
        {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=Temporales.AlTerminarElProcesoSeVanSusCarpetas"}, o);
    EXPECT_EQ(r.codigo, 0) << r.salida;
    return;
  }
  prueba::Carpeta tmp;
  prueba::Entorno e("TMPDIR", tmp.ruta().string());
  const std::string del_padre = carpeta_temporal();
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    ::close(tubo[0]);
    const std::string suya = carpeta_temporal();
    llenar(fs::path(suya) / "clip");
    [[maybe_unused]] auto n = ::write(tubo[1], suya.data(), suya.size());
    ::close(tubo[1]);
    std::exit(0);  // a normal end: the static destructors and exit handlers run
  }
  ::close(tubo[1]);
  char b[4096];
  const ssize_t n = ::read(tubo[0], b, sizeof b);
  ::close(tubo[0]);
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_GT(n, 0);
  const fs::path suya(std::string(b, static_cast<std::size_t>(n)));
  EXPECT_EQ(suya.parent_path(), tmp.ruta());
  EXPECT_FALSE(fs::exists(suya));
  EXPECT_TRUE(fs::is_directory(del_padre));
  borrar_temporal(del_padre);
}

TEST(Temporales, SinTMPDIRVanAlTmpDelSistema) {
  prueba::Entorno e("TMPDIR", std::optional<std::string>());
  EXPECT_EQ(_dir_temporal(), fs::path("/tmp"));
  prueba::Entorno v("TMPDIR", "");
  EXPECT_EQ(_dir_temporal(), fs::path("/tmp"));
}

TEST(Temporales, Vivo) {
  EXPECT_TRUE(_vivo(::getpid()));
  EXPECT_TRUE(_vivo(1));
  EXPECT_FALSE(_vivo(pid_muerto()));
  EXPECT_FALSE(_vivo(0));
  EXPECT_FALSE(_vivo(-1));
}

}  // namespace
}  // namespace curvas
