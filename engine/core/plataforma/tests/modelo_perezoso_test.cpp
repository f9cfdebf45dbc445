#include "plataforma/modelo_perezoso.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modulo_prueba.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using Perezoso = plataforma::ModeloPerezoso<std::string>;

// A model folder, and what the failures say.
struct Caso {
  prueba::Carpeta base{"plataforma-perezoso"};
  fs::path carpeta = base.ruta() / "modelo-a";
  std::vector<std::string> fallos;
  Caso() { fs::create_directories(carpeta); }
  std::shared_ptr<std::string> obtener(Perezoso& m, const Perezoso::Cargador& propio = {}) {
    return m.obtener([this] { return carpeta; }, [this](const std::string& e) { fallos.push_back(e); }, propio);
  }
};

// The loader is the module's entry, run once: later calls give the same model.
TEST(ModeloPerezoso, LaEntradaDelModuloCargaUnaVez) {
  Caso c;
  Perezoso m(modulo_prueba::kModulo, "plataforma_prueba_cargar_modelo");
  const auto a = c.obtener(m);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, "modelo-a");
  EXPECT_EQ(c.obtener(m), a);
  EXPECT_TRUE(c.fallos.empty());
}

// A failed load is said once and is final, whatever would load afterwards; an entry the module
// lacks or a missing module is such a failure, never a crash.
TEST(ModeloPerezoso, CargaFallidaUnAvisoYDespuesNada) {
  struct Fallo {
    std::string modulo, entrada;
    bool roto, sin_carpeta;
    std::string texto;
  };
  const std::vector<Fallo> fallos = {
      {modulo_prueba::kModulo, "plataforma_prueba_cargar_modelo", true, false, "roto"},
      {modulo_prueba::kModulo, "plataforma_prueba_otro", false, false, "no tiene la entrada plataforma_prueba_otro"},
      {"modulo_que_no_existe", "plataforma_prueba_cargar_modelo", false, false, "no existe el archivo"},
      {modulo_prueba::kModulo, "plataforma_prueba_cargar_modelo", false, true, "no hay modelo en "},
  };
  for (const auto& f : fallos) {
    Caso c;
    if (f.roto) std::ofstream(c.carpeta / "roto") << "x";
    if (f.sin_carpeta) fs::remove_all(c.carpeta);
    Perezoso m(f.modulo, f.entrada);
    EXPECT_EQ(c.obtener(m), nullptr) << f.texto;
    fs::remove(c.carpeta / "roto");
    fs::create_directories(c.carpeta);
    EXPECT_EQ(c.obtener(m), nullptr) << f.texto;
    ASSERT_EQ(c.fallos.size(), 1u) << f.texto;
    EXPECT_NE(c.fallos[0].find(f.texto), std::string::npos) << c.fallos[0];
  }
}

// A loader of the caller's own loads in place of the module's entry.
TEST(ModeloPerezoso, CargadorPropioEnLugarDelModulo) {
  Caso c;
  Perezoso m("modulo_que_no_existe", "plataforma_prueba_cargar_modelo");
  int cargas = 0;
  const Perezoso::Cargador propio = [&](const fs::path& carpeta) {
    ++cargas;
    return std::make_shared<std::string>("propio:" + carpeta.filename().string());
  };
  const auto a = c.obtener(m, propio);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, "propio:modelo-a");
  EXPECT_EQ(c.obtener(m, propio), a);
  EXPECT_EQ(cargas, 1);
  EXPECT_TRUE(c.fallos.empty());
}

}  // namespace
