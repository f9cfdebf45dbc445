// The tests' and benchmarks' temporary folders: every one comes from prueba/carpeta.h, which names it by mkdtemp
// under $TMPDIR and deletes it; no test spells a path of its own in the temporary folder.
#include "prueba/carpeta.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;

TEST(CarpetasDePrueba, UnaCarpetaSeBorraConSuDuenoYBajoTmpdir) {
  const ::prueba::Carpeta base("carpetas-base");
  ::prueba::Entorno tmpdir("TMPDIR", base.ruta().string());
  fs::path ruta;
  {
    const ::prueba::Carpeta c("una");
    ruta = c.ruta();
    EXPECT_EQ(ruta.parent_path(), base.ruta());
    EXPECT_EQ(ruta.filename().string().rfind("una-", 0), 0u) << ruta;
    c.escribir("a/b.txt", "x");
    EXPECT_TRUE(fs::exists(ruta / "a" / "b.txt"));
  }
  EXPECT_FALSE(fs::exists(ruta));
  // Two folders of one prefix are two folders.
  const fs::path x = ::prueba::carpeta("dos"), y = ::prueba::carpeta("dos");
  EXPECT_NE(x, y);
  EXPECT_TRUE(fs::is_directory(x) && fs::is_directory(y));
  EXPECT_EQ(x.parent_path(), base.ruta());
}

// A child forked from a test that ends normally leaves the parent's folders in place.
TEST(CarpetasDePrueba, UnHijoQueTerminaNoBorraLasCarpetasDelPadre) {
  const ::prueba::Carpeta c("padre");
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) std::exit(0);  // runs the static destructors, as a test's child would
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  EXPECT_TRUE(fs::is_directory(c.ruta()));
}

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Tests and benchmarks: both make throw-away folders.
bool de_pruebas(const std::string& ruta) {
  return ruta.rfind("tests/", 0) == 0 || ruta.find("/tests/") != std::string::npos || ruta.rfind("bench/", 0) == 0 ||
         ruta.find("/bench/") != std::string::npos;
}

TEST(CarpetasDePrueba, NingunaPruebaHaceSuCarpetaTemporalAMano) {
  // Paths only handed to the code under test, never made.
  const std::set<std::string> solo_nombradas = {"/tmp/x.wav", "/tmp/buzon", "/tmp/evento"};
  const std::regex a_mano(R"re(\b(mkdtemp|mkstemp|tmpnam|tmpfile|TempDir|temp_directory_path)\s*\()re");
  const std::regex en_tmp(R"re("(/tmp/[^"]*)")re");
  const fs::path raiz = RUVO_SOURCE_DIR;
  for (const char* area : {"engine", "app", "tests", "bench"}) {
    for (const auto& e : fs::recursive_directory_iterator(raiz / area)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string ruta = fs::relative(e.path(), raiz).string();
      // The helper itself, and the shared media cache (a cache kept between runs, not a test folder).
      if (!de_pruebas(ruta) || ruta == "tests/prueba/carpeta.h" || ruta == "tests/media/generador.cpp") continue;
      if (ruta == "tests/media/tests/carpetas_test.cpp") continue;
      const std::string texto = leer(e.path());
      std::smatch m;
      EXPECT_FALSE(std::regex_search(texto, m, a_mano)) << ruta << ": " << m.str() << " (use prueba/carpeta.h)";
      for (std::sregex_iterator it(texto.begin(), texto.end(), en_tmp), fin; it != fin; ++it)
        EXPECT_TRUE(solo_nombradas.count((*it)[1].str())) << ruta << ": " << (*it)[1].str();
    }
  }
}

}  // namespace
