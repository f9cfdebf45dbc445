// `chapurel [folder]`: the report program on a generated footage folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "herramientas/json.h"
#include "plataforma/subproceso.h"
#include "prueba_comun.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program on `carpeta` as a child process; its error output is captured so that a
// failed exit-code check can print it.
plataforma::ResultadoProceso informe(const std::string& carpeta) {
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 120;
  return plataforma::ejecutar({RUVO_BINARY_DIR "/bin/chapurel", carpeta}, op);
}

TEST(Informe, StrongestReactionsOfTheFolder) {
  const fs::path dir = prueba::temporal("informe");
  fs::copy_file(prueba::rafaga(), dir / "a.mov");
  fs::copy_file(prueba::rafaga(), dir / "B.MP4");  // upper case counts, and sorts first
  // Same footage under two more extensions, neither of which is reported: the progress total stays
  // at 2 and the cache holds two entries.
  fs::copy_file(prueba::rafaga(), dir / "c.avi");
  fs::copy_file(prueba::rafaga(), dir / "d.mts");
  // Must exist before the run, because the cache is looked for inside it afterwards.
  fs::create_directories(dir / "Caldovia");
  const auto r = informe(dir.string());
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::ifstream f(fs::path(RUVO_SOURCE_DIR) / "engine/audio/chapurel/tests/golden/informe.txt");
  const std::string esperado((std::istreambuf_iterator<char>(f)), {});
  // The two progress lines come in the order the files finish.
  const auto corte = r.salida.find("\n\n");
  ASSERT_NE(corte, std::string::npos) << r.salida;
  // `corte + 1` keeps the newline that ends the last progress line; the blank line's own newline
  // stays with the report, so the golden text has to begin with an empty line.
  const std::string avance = r.salida.substr(0, corte + 1);
  EXPECT_TRUE(avance == "  [  1/2] B.MP4\n  [  2/2] a.mov\n" || avance == "  [  1/2] a.mov\n  [  2/2] B.MP4\n") << avance;
  EXPECT_EQ(r.salida.substr(corte + 1), esperado);
  const auto cache = herramientas::leer_json(dir / "Caldovia" / "chapurel.json");
  EXPECT_EQ(cache["files"].size(), 2u);
}

TEST(Informe, FolderWithoutVideos) {
  const fs::path dir = prueba::temporal("vacia");
  std::ofstream(dir / "notas.txt") << "x";
  const auto r = informe(dir.string());
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, "sin videos en " + dir.string() + "\n");
  EXPECT_FALSE(fs::exists(dir / "chapurel.json"));
  // A folder without videos is a success, but a missing one must fail.
  EXPECT_NE(informe((dir / "no-existe").string()).codigo, 0);
}

}  // namespace
