// Finding the saved project: where it is looked for, which saves count, which are opened, and a
// project that inflates past the cap.
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "herramientas/archivos.h"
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
  const auto r = marnepo::find_project(data(), T0, marnepo::Limites(std::uint64_t{64} << 20, 0.0, 0.0));
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, c_ / "eventos" / "bueno.prproj");
  EXPECT_EQ(salida, "  [Premiere] bomba.prproj pasa de 67108864 bytes al descomprimir: no se lee\n");
  EXPECT_LT(prproj_prueba::pico_kb() - antes, 16 * 1024) << "kB";
}

// A gzip bomb beside the footage: refused by its ratio after a few megabytes, remembered by path,
// size and modification time, and never inflated again while it stays as it is; the project
// saved before it is found every time. Once it changes it is read again.
TEST_F(Busqueda, ARefusedProjectIsNotReadAgainWhileUnchanged) {
  guardar(c_ / "eventos" / "bueno.prproj", 1);
  const fs::path bomba = c_ / "eventos" / "Edicion" / "bomba.prproj";
  std::string ceros(std::size_t{200} << 20, '\0');
  ceros.replace(0, footage().string().size(), footage().string());  // it even mentions the footage
  prproj_prueba::gzip(bomba, ceros);
  ceros = {};
  prproj_prueba::fecha(bomba, T0 + 5);
  const auto buscar_contando = [&](std::string& salida) {
    const std::uint64_t antes = marnepo::inflaciones();
    testing::internal::CaptureStdout();
    const auto r = buscar();
    salida = testing::internal::GetCapturedStdout();
    return std::make_pair(r, marnepo::inflaciones() - antes);
  };
  std::string salida;
  auto [r, abiertos] = buscar_contando(salida);
  EXPECT_EQ(r, c_ / "eventos" / "bueno.prproj");
  EXPECT_EQ(abiertos, 2u);
  EXPECT_EQ(salida, "  [Premiere] bomba.prproj crece más de 150 veces al descomprimir: no se lee\n");
  const herramientas::Json estado = herramientas::leer_json(data() / "marnepo_state.json");
  ASSERT_EQ(estado["rechazados"].size(), 1u) << estado.dump();
  EXPECT_EQ(estado["rechazados"][0]["ruta"], bomba.string());
  EXPECT_EQ(estado["rechazados"][0]["tamano"], fs::file_size(bomba));

  for (int vez = 0; vez < 2; ++vez) {
    std::tie(r, abiertos) = buscar_contando(salida);
    EXPECT_EQ(r, c_ / "eventos" / "bueno.prproj");
    EXPECT_EQ(abiertos, 1u) << "only the good project is inflated";
    EXPECT_EQ(salida, "  [Premiere] bomba.prproj se rechazó antes y no cambió: no se lee\n");
  }
  // Saved again (a new modification time, here as a real project): read, and found.
  guardar(bomba, 6);
  std::tie(r, abiertos) = buscar_contando(salida);
  EXPECT_EQ(r, bomba);
  EXPECT_EQ(abiertos, 1u);
  EXPECT_EQ(salida, "");
}

// The memory of refused projects lives beside the edit log's stamp: logging keeps it, and a state
// that cannot be read is replaced by one that holds the refusal.
TEST_F(Busqueda, TheMemoryKeepsTheLogStamp) {
  prproj_prueba::gzip(footage() / "bomba.prproj", std::string(std::size_t{64} << 20, ' '));
  prproj_prueba::fecha(footage() / "bomba.prproj", T0 + 5);
  std::ofstream(data() / "marnepo_state.json") << R"({"last": "/x/boda.prproj@1700000001"})";
  testing::internal::CaptureStdout();
  EXPECT_EQ(buscar(), std::nullopt);
  testing::internal::GetCapturedStdout();
  herramientas::Json estado = herramientas::leer_json(data() / "marnepo_state.json");
  EXPECT_EQ(estado["last"], "/x/boda.prproj@1700000001");
  EXPECT_EQ(estado["rechazados"].size(), 1u);
  marnepo::_cambiar_estado(data() / "marnepo_state.json", [](herramientas::Json& d) { d["last"] = "/x/otro.prproj@1700000009"; });
  estado = herramientas::leer_json(data() / "marnepo_state.json");
  EXPECT_EQ(estado["last"], "/x/otro.prproj@1700000009");
  EXPECT_EQ(estado["rechazados"][0]["ruta"], (footage() / "bomba.prproj").string());

  std::ofstream(data() / "marnepo_state.json") << "{roto";
  prproj_prueba::fecha(footage() / "bomba.prproj", T0 + 6);
  testing::internal::CaptureStdout();
  EXPECT_EQ(buscar(), std::nullopt);
  testing::internal::GetCapturedStdout();
  estado = herramientas::leer_json(data() / "marnepo_state.json");
  EXPECT_FALSE(estado.contains("last"));
  EXPECT_EQ(estado["rechazados"].size(), 1u);
}

// Every bound stops the inflation early, with its own line; a project within them is read whole.
TEST_F(Busqueda, EachBoundStopsTheInflation) {
  prueba::Carpeta c;
  std::string texto = prproj_prueba::xml({Secuencia{"Corte", {{{"C0001 [cam_1]", 1.0, 3.0}}}}}, {"/x/Boda/a.mp4"});
  prproj_prueba::gzip(c / "p.prproj", texto);
  std::string blancos(std::size_t{40} << 20, ' ');
  prproj_prueba::gzip(c / "blancos.prproj", blancos);
  struct Caso {
    std::string nombre;
    fs::path archivo;
    marnepo::Limites limites;
    std::string error;  // empty: read whole
  };
  const std::vector<Caso> casos = {
      {"defaults", c / "p.prproj", {}, ""},
      {"bytes", c / "blancos.prproj", marnepo::Limites(1u << 20, 0.0, 0.0),
       "blancos.prproj pasa de 1048576 bytes al descomprimir"},
      {"ratio", c / "blancos.prproj", {}, "blancos.prproj crece más de 150 veces al descomprimir"},
      {"ratio off", c / "blancos.prproj", marnepo::Limites(marnepo::TOPE, 0.0, 0.0), ""},
      {"time", c / "blancos.prproj", marnepo::Limites(marnepo::TOPE, 0.0, 0.001),
       "blancos.prproj tarda más de 0.001 s en descomprimirse"},
  };
  for (const auto& k : casos) {
    std::uint64_t leidos = 0;
    try {
      marnepo::leer_texto(k.archivo, k.limites, [&](std::string_view t) { leidos += t.size(); });
      EXPECT_EQ(k.error, "") << k.nombre;
    } catch (const marnepo::ErrorTope& e) {
      EXPECT_EQ(e.what(), k.error) << k.nombre;
      EXPECT_LT(leidos, marnepo::PISO_RAZON + (1u << 20)) << k.nombre;
    }
  }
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
