// Recorder audio and key phrases: the phrase splitter, the recorder-folder listing (kinds, hidden
// twins, program folders, order) and the phrase file with its fallbacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "herramientas/archivos.h"
#include "ruvo/grabadora.h"

namespace {

namespace fs = std::filesystem;
using Frases = std::vector<std::string>;

class Carpeta : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ruvo_grabadora_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void tocar(const fs::path& rel, const std::string& texto = "x") {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel) << texto;
  }
  fs::path dir_;
};

TEST(Frases, PartirPorComasPuntoYComaYLineas) {
  struct Caso {
    std::string texto;
    Frases esperado;
  };
  const std::vector<Caso> casos = {
      {" salud ; un brindis,\tpor los novios \n felicidades", {"salud", "un brindis", "por los novios", "felicidades"}},
      {"salud\r\nun brindis\r\n", {"salud", "un brindis"}},
      {" ; ,\n , ", {}},
      {"", {}},
      {"   mazal tov   ", {"mazal tov"}},
      {"Salud,salud,SALUD", {"Salud", "salud", "SALUD"}},
      {"¡Qué alegría!; olé", {"¡Qué alegría!", "olé"}},
  };
  for (const auto& c : casos) EXPECT_EQ(ruvo::_partir_frases(c.texto), c.esperado) << c.texto;
}

TEST(Frases, ListasFijas) {
  ASSERT_EQ(ruvo::FRASES_POR_DEFECTO().size(), 9u);
  const auto& s = ruvo::FRASES_SUGERIDAS();
  ASSERT_EQ(s.size(), 12u);
  EXPECT_TRUE(std::equal(ruvo::FRASES_POR_DEFECTO().begin(), ruvo::FRASES_POR_DEFECTO().end(), s.begin()));
  EXPECT_EQ(Frases(s.end() - 3, s.end()), (Frases{"mazal tov", "at mekudeshet li", "lejaim"}));
}

TEST_F(Carpeta, ArchivoDeFrasesYSusFallos) {
  // Missing file: the defaults.
  EXPECT_EQ(ruvo::leer_frases_clave(dir_), ruvo::FRASES_POR_DEFECTO());
  // Stored: trimmed, empty ones dropped, exact text written.
  ruvo::guardar_frases_clave(dir_, {" salud ", "", "olé"});
  std::ifstream in(dir_ / ruvo::ARCHIVO_FRASES);
  std::string texto((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(texto, "{\n  \"frases\": [\n    \"salud\",\n    \"olé\"\n  ]\n}");
  EXPECT_EQ(ruvo::leer_frases_clave(dir_), (Frases{"salud", "olé"}));
  // A declared empty list stays empty.
  ruvo::guardar_frases_clave(dir_, {});
  EXPECT_EQ(ruvo::leer_frases_clave(dir_), Frases{});
  // Unreadable forms: the defaults, and the file is left as it was.
  for (const char* malo : {"{no json", "[\"salud\"]", "{\"frases\": \"salud\"}", "{\"frases\": [1]}"}) {
    tocar(ruvo::ARCHIVO_FRASES, malo);
    EXPECT_EQ(ruvo::leer_frases_clave(dir_, {"d"}), Frases{"d"}) << malo;
    std::ifstream i2(dir_ / ruvo::ARCHIVO_FRASES);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(i2)), {}), malo);
  }
}

TEST_F(Carpeta, ListadoDeAudioDeGrabadora) {
  for (const char* f : {"a.WAV", "._a.WAV", ".oculto.wav", "notas.txt", "Zoom1/b.wav", "Zoom1/c.Mp3", "Zoom2/d.flac",
                        "Zoom2/respaldo/e.wav", "velandra/f_corregido.wav", "dia2/Zoom1/g.aiff", "sin_ext", "h.wav.txt"}) {
    tocar(f);
  }
  fs::create_directories(dir_ / "carpeta.wav");
  fs::create_symlink(dir_ / "Zoom1", dir_ / "enlace");
  std::vector<std::string> rel;
  for (const auto& p : ruvo::archivos_de_audio(dir_)) rel.push_back(p.lexically_relative(dir_).string());
  // Capitals sort before lower case; nothing below a program folder or a link to a folder.
  EXPECT_EQ(rel, (std::vector<std::string>{"Zoom1/b.wav", "Zoom1/c.Mp3", "Zoom2/d.flac", "a.WAV", "dia2/Zoom1/g.aiff"}));
  EXPECT_TRUE(ruvo::archivos_de_audio(dir_ / "no_existe").empty());
  EXPECT_TRUE(ruvo::archivos_de_audio(dir_ / "a.WAV").empty());
}

}  // namespace
