// The stage timing file of a framed job and its material summary, on the contract's fake clock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "eventos/tests/ayuda.h"
#include "ruvo/registro.h"
#include "ruvo/tests/motor_prueba.h"
#include "ruvo/tiempos_etapas.h"

namespace {

using herramientas::Json;
using prueba::t_falso;
namespace pm = prueba_motor;
namespace fs = std::filesystem;

// The tests move time by assigning t_falso, so the durations are exact. The tests that write a
// file pass base() straight to guardar_tiempos_en and need no project log to be open.
class Tiempos : public prueba::CanalPrueba {
 protected:
  // The base class sets up the channel first. The power variable is cleared so that a value in the
  // shell running the tests cannot alter the expected "potencia", and the registros folder is made
  // because the timing file is written inside it.
  void SetUp() override {
    CanalPrueba::SetUp();
    ::unsetenv("QUELMORA_POTENCIA");
    fs::create_directories(dir() / "registros");
  }
  fs::path dir() const { return tmp_ / "p"; }
  // A path prefix without extension: ".tiempos.json" is appended to it as text.
  fs::path base() const { return dir() / "registros" / "20240101-120000-analizar"; }
  Json archivo() const { return herramientas::cargar(pm::leer(base().string() + ".tiempos.json")); }
  pm::Carpeta tmp_;
};

// The job starts at 1000 and its first stage at 1002, which gives "antes" 2.0. Then escenas runs
// from 1002 to 1010, 8.0 s, and curvas is still open when the file is written at 1015.5, so it is
// closed there with 5.5 s. The total is 15.5 s.
TEST_F(Tiempos, UnTrabajoPausadoEnSuSegundaEtapa) {
  t_falso = 1000;
  eventos::configurar("analizar");
  t_falso = 1002;
  eventos::etapa("analizar", "escenas");
  t_falso = 1010;
  eventos::etapa("analizar", "curvas");
  // 3.25 lies exactly between two tenths and is expected as 3.2, the even one, both in the file
  // and in the summary.
  eventos::fondo("medios_ondas", 3.25);
  eventos::parte("microfonos", "huellas", 1.0);
  t_falso = 1015.5;
  // The manifest mixes forms on purpose: the audio path must become true, the 0 of foco_personas
  // false, and the absent discursos its default, true. The name must not appear among the options.
  const Json p = {{"nombre", "x"}, {"transcribir", false}, {"audio", "/grabadora"}, {"precision", "fina"}, {"foco_personas", 0}};

  testing::internal::CaptureStderr();
  ruvo::guardar_tiempos_en(base(), dir(), "analizar", "pausado", 1000.0, p, true);
  const std::string resumen = testing::internal::GetCapturedStderr();

  Json j = archivo();
  ASSERT_TRUE(j["maquina"]["ram_gb"].is_number_float());
  ASSERT_TRUE(j["maquina"]["nucleos"].is_number_integer());
  // Cores, memory and local start time depend on the machine running the test, so they leave the
  // object before the exact comparison; of the machine only the number types are checked.
  j.erase("maquina");
  j.erase("desde");
  // Comparing text instead of objects also fixes the key order and the number form, so 2.0 may not
  // turn into 2.
  EXPECT_EQ(herramientas::volcar(j, herramientas::kFormaUtf8),
            R"({"v": 1, "comando": "analizar", "estado": "pausado", "total_s": 15.5, "antes": 2.0, )"
            R"("etapas": [{"id": "escenas", "s": 8.0}, {"id": "curvas", "s": 5.5}], "fondo": {"medios_ondas": 3.2}, )"
            R"("microfonos_partes": {"huellas": 1.0}, )"
            R"("opciones": {"transcribir": false, "discursos": true, "audio": true, "foco_personas": false, "precision": "fina", "rapido": true, "potencia": "toda"}, )"
            R"("material": {"videos": 0, "minutos_video": 0.0, "clases": []}})");
  // The shares are taken from the total, not from the sum of the stages: 8.0 of 15.5 is 51.6,
  // shown as 52, and 5.5 is 35.5 before rounding down from 35.48. Background work gets no share
  // because it overlaps the stages.
  EXPECT_EQ(resumen,
            "  [Tiempos] escenas 8.0 s (52 %)\n"
            "  [Tiempos] curvas 5.5 s (35 %)\n"
            "  [Tiempos] de fondo: medios_ondas 3.2 s\n"
            "  [Tiempos] total 15.5 s\n");
}

// The clock never moves, so the total is 0 and dividing by it would give no usable share. The
// empty manifest also shows the defaults: precision is null and transcribir is true.
TEST_F(Tiempos, UnTotalDeCeroSeMideContraUno) {
  t_falso = 1000;
  eventos::configurar("_espera");
  eventos::etapa("_espera", "pasos");
  testing::internal::CaptureStderr();
  ruvo::guardar_tiempos_en(base(), dir(), "_espera", "ok", 1000.0, Json::object());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  [Tiempos] pasos 0.0 s (0 %)\n  [Tiempos] total 0.0 s\n");
  EXPECT_EQ(archivo()["opciones"]["precision"], nullptr);
  EXPECT_EQ(archivo()["opciones"]["transcribir"], true);
}

TEST_F(Tiempos, UnFalloNoCambiaElTrabajoYSeAnotaEnElRegistro) {
  // Valid JSON, but a list where rows by path are needed, so _material throws. The material is
  // gathered before the file is written, hence no timing file is left.
  pm::escribir(dir() / "footage_analysis.json", "[1, 2]");
  eventos::configurar("_espera");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(ruvo::guardar_tiempos_en(base(), dir(), "_espera", "ok", 1000.0, Json::object()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no se pudieron guardar los tiempos por etapa"), std::string::npos);
  EXPECT_FALSE(fs::exists(base().string() + ".tiempos.json"));
}

TEST_F(Tiempos, SinRegistroDelProyectoNoHayArchivo) {
  // A precondition: with a log base already set, the call below would write a file and print a
  // summary.
  ASSERT_FALSE(ruvo::registro_base());
  testing::internal::CaptureStderr();
  ruvo::_guardar_tiempos(dir(), "_espera", "ok", 1000.0, Json::object());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::is_empty(dir() / "registros"));
}

// A null medios or velandra also means that the file is not created, which is a different case
// from one that exists but cannot be parsed.
struct CasoMaterial {
  const char* titulo;
  const char* footage;   // nullptr: no file
  const char* medios;
  const char* velandra;
  const char* esperado;
};

TEST(Material, ResumenDeLoQueElProyectoYaTiene) {
  // Of five rows, c.mov has no metadata and is not counted, and d.mov has a null duration, so it
  // counts as a video of 0 minutes. The rest add 120, 60 and 30 s, 3.5 minutes. a.mov and b.mov
  // share a class although one says 25 and the other 25.0.
  const char* footage =
      R"({"/c/a.mov": {"type": "video", "metadata": {"duration_seconds": 120, "width": 1920, "height": 1080, "fps": 25}},)"
      R"( "/c/b.mov": {"type": "video", "metadata": {"duration_seconds": 60.0, "width": 1920, "height": 1080, "fps": 25.0}},)"
      R"( "/c/c.mov": {"type": "video"},)"
      R"( "/c/d.mov": {"type": "video", "metadata": {"duration_seconds": null, "width": 1920, "height": 1080, "fps": 25}},)"
      R"( "/c/e.mov": {"type": "video", "metadata": {"duration_seconds": 30, "width": 3840, "height": 2160, "fps": 50}}})";
  // With codecs known, d.mov is hevc and separates from a.mov and b.mov; in the case without this
  // index the three fall into one class with a null codec.
  const char* medios = R"({"version": 3, "archivos": {"/c/a.mov": {"tec": {"codec": "h264"}}, "/c/b.mov": {"tec": {"codec": "h264"}},)"
                       R"( "/c/d.mov": {"tec": {"codec": "hevc"}}, "/c/e.mov": {"tec": {"codec": "hevc"}}}})";
  const std::vector<CasoMaterial> casos = {
      {"nada", nullptr, nullptr, nullptr, R"({"videos": 0, "minutos_video": 0.0, "clases": []})"},
      {"con índice y grabadora", footage, medios, R"({"archivos": {"/g/1.wav": {"duracion_s": 90}, "/g/2.wav": {}, "/g/3.wav": {"duracion_s": null}}})",
       R"({"videos": 4, "minutos_video": 3.5, "clases": [)"
       R"({"codec": "h264", "ancho": 1920, "alto": 1080, "fps": 25, "cuadros_b": null, "minutos": 3.0, "videos": 2}, )"
       R"({"codec": "hevc", "ancho": 1920, "alto": 1080, "fps": 25, "cuadros_b": null, "minutos": 0.0, "videos": 1}, )"
       R"({"codec": "hevc", "ancho": 3840, "alto": 2160, "fps": 50, "cuadros_b": null, "minutos": 0.5, "videos": 1}], "minutos_audio_mic": 1.5})"},
      {"sin índice los códecs no separan", footage, nullptr, R"({"archivos": {}})",
       R"({"videos": 4, "minutos_video": 3.5, "clases": [)"
       R"({"codec": null, "ancho": 1920, "alto": 1080, "fps": 25, "cuadros_b": null, "minutos": 3.0, "videos": 3}, )"
       R"({"codec": null, "ancho": 3840, "alto": 2160, "fps": 50, "cuadros_b": null, "minutos": 0.5, "videos": 1}], "minutos_audio_mic": 0.0})"},
      {"archivos ilegibles cuentan como ausentes", "{roto", "[]", "{roto", R"({"videos": 0, "minutos_video": 0.0, "clases": []})"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.titulo);
    pm::Carpeta d;
    if (c.footage) pm::escribir(d / "footage_analysis.json", c.footage);
    if (c.medios) pm::escribir(d / "medios.json", c.medios);
    if (c.velandra) pm::escribir(d / "velandra.json", c.velandra);
    EXPECT_EQ(herramientas::volcar(ruvo::_material(d.ruta()), herramientas::kFormaUtf8), c.esperado);
  }
}

// Unlike a file that does not parse, which counts as absent, one that parses into the wrong shape
// must throw, be it at the root or in a duration.
TEST(Material, UnArchivoDeFormaInesperadaEsUnFallo) {
  for (const char* footage : {"[]", R"({"/a": {"metadata": {"duration_seconds": "diez"}}})"}) {
    pm::Carpeta d;
    pm::escribir(d / "footage_analysis.json", footage);
    EXPECT_ANY_THROW(ruvo::_material(d.ruta())) << footage;
  }
}

}  // namespace
