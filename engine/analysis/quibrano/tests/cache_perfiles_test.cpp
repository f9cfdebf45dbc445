/*
 * Tests how the profile cache is written to disk and read back, together with the motion and
 * person-box files that travel with it. Loading a folder also fixes where later saves go, so the
 * tests load first, even from an empty folder. The in-memory tables are process-wide, so the
 * fixture empties them before each test and collects warnings for the tests to count.
 */
#include "quibrano/cache_perfiles.h"

#include <fstream>

#include <gtest/gtest.h>

#include "quibrano/avisos.h"
#include "quibrano/cajas_personas.h"
#include "quibrano/movimiento.h"
#include "quibrano/tablas_perfil.h"
#include "clips.h"

namespace quibrano {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

fs::path carpeta(const std::string& nombre) { return quibrano_prueba::carpeta_vacia("wp", nombre); }

std::string leer(const fs::path& p) { return quibrano_prueba::leer_texto(p); }

void escribir(const fs::path& p, const std::string& texto) { std::ofstream(p) << texto; }

PerfilPtr perfil(const char* texto) { return std::make_shared<const Perfil>(herramientas::cargar(texto)); }

class CachePerfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wp_reiniciar();
    _wp_disk_reiniciar();
    _mov_reiniciar();
    pb_vaciar();
    // The callback captures the fixture, so TearDown has to remove it before the object goes away.
    _fijar_avisos([this](const std::string& t) { avisos.push_back(t); });
  }
  void TearDown() override {
    _fijar_avisos({});
    pb_vaciar();
  }
  std::vector<std::string> avisos;
};

// The exact bytes expected. Profiles keep the order of arrival while the fine set is sorted, hence
// "B.MP4" second in one and first in the other. The first file name contains an "@" itself, so the
// two bounds can only be told apart from the right-hand end of the key.
const char* kDorado =
    R"({"version":6,"profiles":{"user@example.com4|999|512|r0@12.5@18.25":{"motion":[0.1],"sharpness":NaN,)"
    R"("tag":"\u00e9"},"B.MP4|r90@2.0@4.0":{"shake":1.0}},"fina":["B.MP4|r90@2.0@4.0",)"
    R"("user@example.com4|999|512|r0@12.5@18.25"]})";

TEST_F(CachePerfiles, ArchivoDoradoIdaYVuelta) {
  const fs::path d = carpeta("dorado");
  EXPECT_EQ(load_profile_cache(d), 0u);
  const ClaveVentana a{"user@example.com4|999|512|r0", 12.5, 18.25}, b{"B.MP4|r90", 2.0, 4.0},
      vacia{"B.MP4|r90", 5.0, 6.0};
  wp_cache_guardar(a, perfil(R"({"motion":[0.1],"sharpness":NaN,"tag":"é"})"), true);
  wp_cache_guardar(b, perfil(R"({"shake":1.0})"), true);
  // An empty profile stays in memory but is left out of the file, and so is its mark in the fine
  // set.
  wp_cache_guardar(vacia, perfil("{}"), false);
  _wp_fina_anotar(a);
  _wp_fina_anotar(b);
  _wp_fina_anotar(vacia);
  save_profile_cache();
  EXPECT_EQ(leer(d / "window_profiles.json"), kDorado);
  EXPECT_FALSE(fs::exists(d / "window_profiles.json.tmp"));

  // Emptied so that what is found next can only have come from the file.
  wp_reiniciar();
  EXPECT_EQ(load_profile_cache(d), 2u);
  EXPECT_TRUE(std::isnan((*wp_cache_buscar(a))["sharpness"].get<double>()));
  EXPECT_EQ(wp_instantanea().fina.size(), 2u);
  // Loading does not count as measuring, so the next save has nothing to do.
  EXPECT_FALSE(_wp_disk_dirty());
  save_profile_cache();  // nothing measured: not written
  // Marked as measured, it does cause a write, yet the bytes stay the same because empty profiles
  // are skipped.
  wp_cache_guardar(vacia, perfil("{}"), true);
  save_profile_cache();
  EXPECT_EQ(leer(d / "window_profiles.json"), kDorado);
  EXPECT_TRUE(avisos.empty());
}

TEST_F(CachePerfiles, OtraVersionNoSeCargaYSeReemplaza) {
  const fs::path d = carpeta("version");
  escribir(d / "window_profiles.json", R"({"version":5,"profiles":{"A|r0@1@2":{"x":1}},"fina":["A|r0@1@2"]})");
  EXPECT_EQ(load_profile_cache(d), 0u);
  EXPECT_EQ(wp_cache_buscar({"A|r0", 1.0, 2.0}), nullptr);
  // The save replaces the whole file: the version 5 entry is not carried over.
  wp_cache_guardar({"C|r0", 1.0, 2.0}, perfil(R"({"y":2})"), true);
  save_profile_cache();
  EXPECT_EQ(leer(d / "window_profiles.json"), R"({"version":6,"profiles":{"C|r0@1.0@2.0":{"y":2}},"fina":[]})");
}

TEST_F(CachePerfiles, ArchivosQueCuentanComoAusentes) {
  // An empty file, broken JSON and an object without a version each load nothing, but the path for
  // later saves is still set.
  for (const char* texto : {"", "{no json", R"({"profiles":{"A|r0@1@2":{}}})"}) {
    const fs::path d = carpeta("ausente");
    escribir(d / "window_profiles.json", texto);
    EXPECT_EQ(load_profile_cache(d), 0u) << texto;
    EXPECT_EQ(*_wp_disk_path(), d / "window_profiles.json");
  }
}

TEST_F(CachePerfiles, UnNombreMaloSeSaltaConAvisoYLoDemasSeCarga) {
  const fs::path d = carpeta("malo");
  escribir(d / "window_profiles.json",
           R"({"version":6,"profiles":{"A|r0@1@2":{"x":1},"sin-arrobas":{"x":2},"B|r0@x@2":{},"C|r0@3@4":{"x":3}},)"
           R"("fina":["C|r0@3@4","roto"]})");
  // The count is of the entries in the file, bad names included; two of the four reach the table.
  EXPECT_EQ(load_profile_cache(d), 4u);
  EXPECT_NE(wp_cache_buscar({"A|r0", 1.0, 2.0}), nullptr);
  EXPECT_NE(wp_cache_buscar({"C|r0", 3.0, 4.0}), nullptr);
  EXPECT_EQ(wp_instantanea().fina, (std::set<ClaveVentana>{{"C|r0", 3.0, 4.0}}));
  // One each for "sin-arrobas", the bound "x" and "roto".
  EXPECT_EQ(avisos.size(), 3u);
}

TEST_F(CachePerfiles, ContenidoQueNoEsObjetoFallaTrasCargarElMovimiento) {
  const fs::path d = carpeta("objeto");
  escribir(d / "window_profiles.json", R"({"version":6,"profiles":[1]})");
  escribir(d / "movimiento.json", R"({"version":1,"muestras":{"A|r0@1@2@0.5":[[1,2,3]]}})");
  EXPECT_ANY_THROW(load_profile_cache(d));
  // The movement file was read: its entry answers without a video.
  EXPECT_EQ(muestras_movimiento("/no/existe/A", 1.0, 2.0)->size(), 1u);
}

TEST_F(CachePerfiles, MovimientoIlegibleSeDescartaConAviso) {
  const fs::path d = carpeta("mov");
  // One key that cannot be split discards the motion file with a single warning, and the load
  // itself goes on.
  escribir(d / "movimiento.json", R"({"version":1,"muestras":{"roto":[]}})");
  EXPECT_EQ(load_profile_cache(d), 0u);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].rfind("Caché de movimiento ilegible, se descarta: ", 0), 0u);
}

// The profile file's load and save carry the person boxes' file along; a folder that cannot be
// written is a warning for each.
TEST_F(CachePerfiles, ElGuardadoLlevaLasCajasYAvisaSiElDiscoFalla) {
  const fs::path d = carpeta("cajas");
  load_profile_cache(d);
  pb_guardar("A|r0", 1.0, CajasPersonas{{{1, 2, 3, 4}}, 720, 1280});
  wp_cache_guardar({"A|r0", 1.0, 2.0}, perfil(R"({"x":1})"), true);
  save_profile_cache();
  EXPECT_TRUE(fs::exists(d / "person_boxes.json"));
  EXPECT_TRUE(fs::exists(d / "window_profiles.json"));
  EXPECT_TRUE(avisos.empty());
  // Without this the box would still be in memory and the check below would prove nothing about
  // the file.
  pb_vaciar();
  EXPECT_EQ(load_profile_cache(d), 1u);
  EXPECT_TRUE(_pb_buscar("A|r0", 1.0));

  // The folder is missing and must stay so: saving warns instead of creating it.
  const fs::path falta = carpeta("disco") / "no_existe";
  load_profile_cache(falta);
  pb_guardar("B|r0", 1.0, CajasPersonas{{{1, 2, 3, 4}}, 720, 1280});
  wp_cache_guardar({"B|r0", 1.0, 2.0}, perfil(R"({"x":1})"), true);
  save_profile_cache();
  EXPECT_FALSE(fs::exists(falta));
  ASSERT_FALSE(avisos.empty());
  // The profile warning is the last one, after any from the files saved along with it.
  EXPECT_EQ(avisos.back().rfind("No se pudo guardar el caché de perfiles: ", 0), 0u);
}

}  // namespace
}  // namespace quibrano
