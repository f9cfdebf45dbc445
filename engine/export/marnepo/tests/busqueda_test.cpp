// Finding the saved project: where it is looked for, which saves count, which are opened, and a
// project that inflates past the cap.
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "marnepo/marnepo.h"
#include "prproj_prueba.h"
#include "prueba/carpeta.h"
#include "proyecto/manifiesto.h"

namespace {

namespace fs = std::filesystem;
using prproj_prueba::Secuencia;

const double T0 = 1700000000.0;

// <base>/eventos/Boda/Caldovia is the output folder; Boda the footage folder.
class Busqueda : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(data()); }
  fs::path footage() const { return c_ / "eventos" / "Boda"; }
  fs::path data() const { return footage() / "Caldovia"; }
  // A project at `ruta` saved at T0 + `t` that mentions `texto` (a media path by default).
  void guardar(const fs::path& ruta, double t, const std::string& texto = "") {
    prproj_prueba::escribir(ruta, {Secuencia{"Corte", {{{"C0001 [cam_1]", 1.0, 3.0}}}}},
                            {texto.empty() ? (footage() / "C0001.MP4").string() : texto}, T0 + t);
  }
  std::optional<fs::path> buscar(double despues = T0) { return marnepo::find_project(data(), despues); }
  prueba::Carpeta c_;
};

TEST_F(Busqueda, NothingOrOnlyResourceForks) {
  EXPECT_EQ(buscar(), std::nullopt);
  guardar(footage() / "._Boda.prproj", 5);
  guardar(c_ / "eventos" / "._otro.prproj", 5);
  EXPECT_EQ(buscar(), std::nullopt);
}

TEST_F(Busqueda, OnlySavesAfterThePlanCount) {
  guardar(footage() / "a.prproj", 0);
  EXPECT_EQ(buscar(T0), std::nullopt);
  prproj_prueba::fecha(footage() / "a.prproj", T0 + 0.001);
  EXPECT_EQ(buscar(T0), footage() / "a.prproj");
}

TEST_F(Busqueda, FootageFolderAndItsSiblingsButNotHigher) {
  guardar(c_ / "arriba.prproj", 9);  // two levels above the footage folder
  EXPECT_EQ(buscar(), std::nullopt);
  guardar(c_ / "eventos" / "Edicion" / "boda.prproj", 3);
  EXPECT_EQ(buscar(), c_ / "eventos" / "Edicion" / "boda.prproj");
  guardar(footage() / "dentro" / "mas" / "b.prproj", 4);
  EXPECT_EQ(buscar(), footage() / "dentro" / "mas" / "b.prproj");
}

TEST_F(Busqueda, AtMostTheSixNewestAreOpened) {
  guardar(c_ / "eventos" / "p0.prproj", 1);
  for (int i = 1; i <= 6; ++i) guardar(c_ / "eventos" / ("p" + std::to_string(i) + ".prproj"), 1 + i, "/otra/carpeta/x.mp4");
  EXPECT_EQ(buscar(), std::nullopt);
  fs::remove(c_ / "eventos" / "p6.prproj");
  EXPECT_EQ(buscar(), c_ / "eventos" / "p0.prproj");
}

TEST_F(Busqueda, AnUnreadableNewestGivesWayToTheNext) {
  guardar(c_ / "eventos" / "viejo.prproj", 1);
  std::ofstream(c_ / "eventos" / "nuevo.prproj") << "<PremiereData>" << footage().string() << "</PremiereData>";
  prproj_prueba::fecha(c_ / "eventos" / "nuevo.prproj", T0 + 5);
  std::string cortado = prproj_prueba::xml({}, {footage().string()});
  prproj_prueba::gzip(c_ / "eventos" / "cortado.prproj", cortado);
  fs::resize_file(c_ / "eventos" / "cortado.prproj", fs::file_size(c_ / "eventos" / "cortado.prproj") - 12);
  prproj_prueba::fecha(c_ / "eventos" / "cortado.prproj", T0 + 4);
  EXPECT_EQ(buscar(), c_ / "eventos" / "viejo.prproj");
}

TEST_F(Busqueda, TheMentionIsACaseSensitiveSubstring) {
  struct Caso {
    std::string texto;
    bool hallado;
  };
  const std::vector<Caso> casos = {{"/x/LaBodaDeAna/clip.mp4", true}, {"/x/boda/clip.mp4", false}, {"/x/BODA.mp4", false}};
  for (const auto& c : casos) {
    guardar(footage() / "p.prproj", 2, c.texto);
    EXPECT_EQ(buscar().has_value(), c.hallado) << c.texto;
  }
}

TEST_F(Busqueda, ExtensionCaseHiddenFoldersAndLinkLoops) {
  guardar(footage() / "MAYUS.PRPROJ", 5);
  EXPECT_EQ(buscar(), std::nullopt);
  guardar(c_ / "eventos" / ".oculta" / "p.prproj", 3);
  fs::create_directory_symlink(c_ / "eventos", c_ / "eventos" / ".oculta" / "vuelta");
  fs::create_directory_symlink(footage(), footage() / "bucle");
  EXPECT_EQ(buscar(), c_ / "eventos" / ".oculta" / "p.prproj");
}

// A candidate that inflates past the cap is skipped with a line, and reading it holds only a
// window of it: the peak memory grows far less than the bytes inflated.
TEST_F(Busqueda, ACandidatePastTheCapIsSkipped) {
  guardar(c_ / "eventos" / "bueno.prproj", 1);
  prproj_prueba::gzip(c_ / "eventos" / "bomba.prproj", std::string(std::size_t{96} << 20, '\0'));
  prproj_prueba::fecha(c_ / "eventos" / "bomba.prproj", T0 + 5);
  prproj_prueba::reiniciar_pico();
  const long long antes = prproj_prueba::pico_kb();
  testing::internal::CaptureStdout();
  const auto r = marnepo::find_project(data(), T0, std::uint64_t{64} << 20);
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, c_ / "eventos" / "bueno.prproj");
  EXPECT_EQ(salida, "  [Premiere] bomba.prproj pasa de 67108864 bytes al descomprimir: no se lee\n");
  EXPECT_LT(prproj_prueba::pico_kb() - antes, 16 * 1024) << "kB";
  // Under the default cap the same file is read whole and simply does not mention the folder.
  testing::internal::CaptureStdout();
  EXPECT_EQ(marnepo::find_project(data(), T0), c_ / "eventos" / "bueno.prproj");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// In a project folder the footage is the manifest's first camera folder: the search goes around
// it, and the folder where projects are kept is not listed for its own name.
TEST_F(Busqueda, AProjectFolderSearchesAroundItsFirstCamera) {
  const fs::path camara = c_ / "discos" / "CamA", otra = c_ / "discos" / "CamB";
  fs::create_directories(camara);
  fs::create_directories(otra);
  const fs::path dir = c_ / "proyectos" / "Boda";
  proyecto::crear(dir, "Boda", {{"A", camara.string()}, {"B", otra.string()}});
  prproj_prueba::escribir(c_ / "proyectos" / "otro.prproj", {}, {"/x/proyectos/Boda/a.mp4"}, T0 + 9);
  EXPECT_EQ(marnepo::find_project(dir, T0), std::nullopt);
  prproj_prueba::escribir(c_ / "discos" / "Premiere" / "boda.prproj", {}, {(camara / "C0001.MP4").string()}, T0 + 2);
  EXPECT_EQ(marnepo::find_project(dir, T0), c_ / "discos" / "Premiere" / "boda.prproj");
  prproj_prueba::escribir(c_ / "discos" / "solo_b.prproj", {}, {(otra / "C0001.MP4").string()}, T0 + 3);
  EXPECT_EQ(marnepo::find_project(dir, T0), c_ / "discos" / "Premiere" / "boda.prproj");
}

}  // namespace
