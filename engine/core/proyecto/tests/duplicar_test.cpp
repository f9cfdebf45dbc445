// Duplicating a project: what is copied, the paths rewritten inside the copy (and those that
// must keep leading to the footage left behind), and a source that is never touched.
#include "proyecto/duplicar.h"

#include <gtest/gtest.h>

#include "arbol_prueba.h"
#include "proyecto/comun.h"
#include "proyecto/manifiesto.h"

namespace {

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;
using L = std::vector<std::string>;

constexpr double kAhora = 1717000000.0;

class Duplicar : public ::testing::Test {
 protected:
  // The copies' clock.
  const proyecto::Reloj reloj = [] { return kAhora; };
  Carpeta c;
};

TEST_F(Duplicar, CopiaLoDelProyectoYReescribeSusRutas) {
  auto f = prueba::proyecto_prueba(c.ruta());
  const auto fuente = prueba::foto(f.dir);
  const fs::path destino = c / "copias" / "Prueba ñ";
  const std::string B = destino.string();

  const Json m = proyecto::duplicar(f.dir.string() + "/", destino, "Prueba", reloj);

  EXPECT_EQ(prueba::foto(f.dir), fuente) << "the source is only read";
  // Not copied: what the folder held before, the lock, viewer copies, waveforms, the media
  // index as it stands, ".tmp" leftovers and the folders that hold a camera folder.
  EXPECT_EQ(prueba::nombres(destino),
            (L{"._proxies", "._proyecto.json", "ajustes.json", "audios_enlazados.json", "enlace.json", "firolento.json",
               "footage_analysis.json", "medios.json", "medios.lock", "mesa.json", "mesa.lock", "miniaturas", "mio.txt",
               "proyecto.json", "relojes_usuario.json", "rescates.json", "respaldo", "speech_candidates.json",
               "timeline.xml", "transcripts.json", "velandra", "velandra.json", "vista", "zepetal.json"}));

  // Paths into the copied entries lead into the copy, in plain and in \u-escaped form; the
  // cameras inside the project and their footage keep leading to the source.
  const std::string JP = proyecto::escapar_json(f.P), JB = proyecto::escapar_json(B);
  ASSERT_NE(JP, f.P);
  const std::string fa = prueba::leer(destino / "footage_analysis.json");
  EXPECT_NE(fa.find("\"" + JP + "/camara_adentro/clip1.mp4\""), std::string::npos);
  EXPECT_NE(fa.find("\"" + JP + "/registros/fiesta/clip3.mp4\""), std::string::npos);
  EXPECT_NE(fa.find("\"" + JB + "/miniaturas/m.jpg\""), std::string::npos);
  EXPECT_EQ(fa.find(JP + "/miniaturas"), std::string::npos);
  EXPECT_EQ(herramientas::cargar(prueba::leer(destino / "mesa.json")),
            Json({{"miniatura", B + "/miniaturas/hoja.jpg"}, {"carpeta", B}, {"vecina", f.P + "2/x.jpg"}}));
  EXPECT_EQ(prueba::leer(destino / "speech_candidates.json"), prueba::leer(f.dir / "speech_candidates.json"));
  // Text files: foreign bytes kept, line ends read universally and written as "\n".
  EXPECT_EQ(prueba::leer(destino / "mio.txt"), std::string("\xff\xfe ruta: ") + B + "/miniaturas/a.jpg\n");
  EXPECT_EQ(prueba::leer(destino / "timeline.xml"), "<xmeml>\n<pathurl>" + B + "/miniaturas/a.jpg</pathurl>\n</xmeml>\n");
  // Links stay links; what they point at is never rewritten.
  EXPECT_EQ(fs::read_symlink(destino / "enlace.json"), c / "externo.json");
  EXPECT_EQ(prueba::leer(c / "externo.json"), "{\"r\": \"" + f.P + "/x\"}");
  EXPECT_EQ(fs::read_symlink(destino / "vista"), c / "fuera_vista");
  EXPECT_EQ(prueba::foto(destino / "respaldo"), prueba::foto(f.dir / "respaldo"));

  EXPECT_EQ(prueba::leer(destino / "medios.json"),
            herramientas::volcar(Json{{"version", 1},
                                      {"archivos",
                                       {{f.cam_adentro.string() + "/clip1.mp4", {{"clave", "k1"}, {"proxy", nullptr}, {"onda", nullptr}}},
                                        {f.cam_b.string() + "/clip2.mp4", {{"clave", "k2"}, {"proxy", nullptr}, {"onda", nullptr}}}}}},
                                 herramientas::kFormaUtf8));

  // The copy's manifest: its cameras still name the footage where it is.
  EXPECT_EQ(herramientas::volcar(m, herramientas::kFormaIndent2Utf8), prueba::leer(destino / "proyecto.json"));
  EXPECT_EQ(m["nombre"], "Prueba");
  EXPECT_EQ(m["contenido_previo"], Json::array());
  EXPECT_EQ(m["creado"], proyecto::hora_local(kAhora));
  EXPECT_EQ(m["duplicado_de"], f.P);
  EXPECT_EQ(m["camaras"], herramientas::leer_json(f.dir / "proyecto.json")["camaras"]);
  std::vector<std::string> claves;
  for (const auto& [k, _] : m.items()) claves.push_back(k);
  EXPECT_EQ(claves.back(), "duplicado_de");
}

TEST_F(Duplicar, UnDuplicadoDeDuplicadoGuardaElOrdenDeSusClaves) {
  auto f = prueba::proyecto_prueba(c.ruta());
  proyecto::duplicar(f.dir, c / "uno", "Uno");
  const Json dos = proyecto::duplicar(c / "uno", c / "dos", "Dos");
  EXPECT_EQ(dos["duplicado_de"], (c / "uno").string());
  std::vector<std::string> claves;
  for (const auto& [k, _] : dos.items()) claves.push_back(k);
  EXPECT_EQ(claves.back(), "duplicado_de");
  EXPECT_EQ(std::count(claves.begin(), claves.end(), "duplicado_de"), 1);
}

TEST_F(Duplicar, DestinoExistenteNoSeToca) {
  auto f = prueba::proyecto_prueba(c.ruta());
  fs::create_directories(c / "ya");
  try {
    proyecto::duplicar(f.dir, c / "ya", "X");
    FAIL() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_exists);
  }
  EXPECT_TRUE(fs::is_empty(c / "ya"));
}

TEST_F(Duplicar, UnFalloALaMitadNoDejaCopia) {
  auto f = prueba::proyecto_prueba(c.ruta());
  prueba::escribir(f.dir / "medios.json", "{no es json");
  EXPECT_THROW(proyecto::duplicar(f.dir, c / "nueva" / "copia", "X"), herramientas::ErrorJson);
  EXPECT_FALSE(fs::exists(c / "nueva" / "copia"));
  EXPECT_TRUE(fs::is_directory(c / "nueva")) << "parent folders made on the way stay";
  // Without a media index the copy has none either.
  fs::remove(f.dir / "medios.json");
  proyecto::duplicar(f.dir, c / "nueva" / "copia", "X");
  EXPECT_FALSE(fs::exists(c / "nueva" / "copia" / "medios.json"));
}

TEST(CambiarRutas, SoloRutasEnterasOPrefijos) {
  const std::string A = "/v/Boda é", B = "/w/B";
  const std::string JA = "/v/Boda \\u00e9";
  struct Caso {
    std::string texto, esperado;
  };
  const std::vector<Caso> casos = {
      {"\"" + A + "\"", "\"" + B + "\""},
      {"\"" + JA + "\"", "\"" + B + "\""},
      {A + "/mini/a.jpg " + JA + "/mini/b.jpg", B + "/mini/a.jpg " + B + "/mini/b.jpg"},
      {A + "2/x " + A + "_y \"" + A + " \"", A + "2/x " + A + "_y \"" + A + " \""},
      {A + "/cam/c.mp4 " + A + "/cam2/d.mp4\n" + A + "/cam\n" + JA + "/cam\"", A + "/cam/c.mp4 " + B + "/cam2/d.mp4\n" + A + "/cam\n" + JA + "/cam\""},
  };
  for (const auto& k : casos) EXPECT_EQ(proyecto::cambiar_rutas(k.texto, A, B, {"cam"}), k.esperado) << k.texto;
  // The project folder itself a camera folder: its quoted text is left.
  EXPECT_EQ(proyecto::cambiar_rutas("\"" + A + "\" " + A + "/m.jpg", A, B, {""}), "\"" + A + "\" " + B + "/m.jpg");
  EXPECT_EQ(proyecto::escapar_json("a\"\\\n\x01/\xf0\x9f\x8e\xa5"), "a\\\"\\\\\\n\\u0001/\\ud83c\\udfa5");
}

}  // namespace
