// `ruvo analizar` on a generated project of three cameras over two days: the sessions in the rows
// and the report, a split file beside them, and a days manifest with a tilde and a symbolic link;
// and three days whose doubtful clips the sound places.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "prueba/programa.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

using prueba::programa;

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Analizar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(programa())) GTEST_SKIP() << "no ruvo program";
    raiz_ = prueba::carpeta("sesiones-analizar");
    fs::remove_all(raiz_);
    // Cameras A, B and C; each films one clip on Saturday and one on Sunday (C's second clip has
    // an accented name).
    const std::vector<std::pair<std::string, std::vector<std::string>>> camaras = {
        {"CamaraA", {"a1.mp4", "a2.mp4"}}, {"CamaraB", {"b1.mp4", "b2.mp4"}}, {"CamaraC", {"c1.mp4", "\xc3\xb1" "and\xc3\xba.mp4"}}};
    std::vector<std::pair<std::string, std::string>> lista;
    int minuto = 0;
    for (const auto& [cam, archivos] : camaras) {
      const fs::path carpeta = raiz_ / cam;
      fs::create_directories(carpeta);
      for (size_t dia = 0; dia < archivos.size(); ++dia) {
        medios_prueba::Video v;
        v.duracion = 1.0;
        v.audio.tipo = medios_prueba::TipoAudio::seno;
        v.creacion = "2024-05-0" + std::to_string(4 + dia) + "T10:0" + std::to_string(minuto) + ":00.000000Z";
        fs::copy_file(medios_prueba::video(v), carpeta / archivos[dia]);
      }
      ++minuto;
      lista.emplace_back("C\xc3\xa1mara " + cam.substr(6), carpeta.string());
    }
    proyecto_ = raiz_ / "proyecto";
    proyecto::OpcionesCrear o;
    o.transcribir = false;
    proyecto::crear(proyecto_, "Fin de semana", lista, o);
  }
  void TearDown() override {
    std::error_code ec;
    if (!raiz_.empty()) fs::remove_all(raiz_, ec);
  }

  void analizar(int codigo = 0) {
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    op.capturar_error = true;
    op.entorno = {{"RUVO_WORKERS", "1"}, {"RUVO_VISTA", "0"}, {"HOME", raiz_.string()}};
    const auto r = plataforma::ejecutar({programa(), "analizar", "--proyecto", proyecto_.string()}, op);
    ASSERT_EQ(r.codigo, codigo) << r.salida << r.error;
    salida_ = r.salida;
    error_ = r.error;
  }
  // Session of every row by file name.
  std::map<std::string, int> sesiones() {
    std::map<std::string, int> r;
    const Json fa = herramientas::leer_json(proyecto_ / "footage_analysis.json");
    for (const auto& [ruta, fila] : fa.items())
      r[fs::path(ruta).filename().string()] = fila["session_index"].get<int>();
    return r;
  }
  std::string camara_de(const std::string& archivo) {
    const Json fa = herramientas::leer_json(proyecto_ / "footage_analysis.json");
    for (const auto& [ruta, fila] : fa.items())
      if (fs::path(ruta).filename() == archivo) return fila["camera_id"];
    return "";
  }

  fs::path raiz_, proyecto_;
  std::string salida_, error_;
};

}  // namespace

TEST_F(Analizar, DosDiasDetectadosSplitYManifiesto) {
  analizar();
  const std::string n = "\xc3\xb1" "and\xc3\xba.mp4";
  EXPECT_EQ(sesiones(), (std::map<std::string, int>{{"a1.mp4", 0}, {"a2.mp4", 1}, {"b1.mp4", 0}, {"b2.mp4", 1}, {"c1.mp4", 0}, {n, 1}}));
  EXPECT_EQ(leer(proyecto_ / "session_report.json"),
            leer(fs::path(RUVO_SOURCE_DIR) / "engine/analysis/kastovin/tests/datos/session_report_dos_dias.json"));
  EXPECT_NE(error_.find("  [session] Detected 2 recording session(s)"), std::string::npos) << error_;

  // A split file beside the report: camera A's whole footage opens session 1, the rest stays in 0.
  std::ofstream(proyecto_ / "session_split.json") << Json({{camara_de("a1.mp4"), {{"session_boundary_at_file", "a1.mp4"}}}}).dump();
  analizar();
  EXPECT_EQ(sesiones(), (std::map<std::string, int>{{"a1.mp4", 1}, {"a2.mp4", 1}, {"b1.mp4", 0}, {"b2.mp4", 0}, {"c1.mp4", 0}, {n, 0}}));
  EXPECT_NE(leer(proyecto_ / "session_report.json").find("manual_override"), std::string::npos);

  // A split file that cannot be read ends the run as a damaged project file; the saved rows stay.
  const std::string filas = leer(proyecto_ / "footage_analysis.json");
  std::ofstream(proyecto_ / "session_split.json") << "[";
  analizar(1);
  EXPECT_NE(salida_.find(R"("codigo": "proyecto_danado")"), std::string::npos) << salida_;
  EXPECT_NE(salida_.find(R"("archivo": "session_split.json")"), std::string::npos) << salida_;
  EXPECT_EQ(leer(proyecto_ / "footage_analysis.json"), filas);
  fs::remove(proyecto_ / "session_split.json");

  // A days manifest: A through the home folder's tilde, B through a symbolic link, C on day two.
  fs::create_directory_symlink(raiz_ / "CamaraB", raiz_ / "enlaceB");
  const Json dias = {{"days",
                      {{{"label", "S\xc3\xa1" "bado"}, {"session_index", 0}, {"folders", {"~/CamaraA", (raiz_ / "enlaceB").string()}}},
                       {{"label", "Domingo"}, {"session_index", 1}, {"folders", {(raiz_ / "CamaraC").string()}}}}}};
  std::ofstream(proyecto_ / "dias.json") << herramientas::volcar(dias, herramientas::kFormaIndent2Utf8);
  proyecto::anotar(proyecto_, {{"dias", "dias.json"}});
  analizar();
  EXPECT_EQ(sesiones(), (std::map<std::string, int>{{"a1.mp4", 0}, {"a2.mp4", 0}, {"b1.mp4", 0}, {"b2.mp4", 0}, {"c1.mp4", 1}, {n, 1}}));
  EXPECT_NE(error_.find("\n  [manifest] 2 day(s): S\xc3\xa1" "bado, Domingo\n"), std::string::npos) << error_;
}

namespace {

// A 41-s clip (four whole 10-s loudness windows) filmed at `creacion` whose tone swells and fades
// as `volumen` (an expression of t between 0.1 and 1) says.
fs::path con_sonido(const std::string& creacion, const std::string& volumen) {
  return medios_prueba::por_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=5:duration=41", "-f", "lavfi", "-i",
       "aevalsrc=exprs='0.5*(" + volumen + ")*sin(2*PI*440*t)':s=48000:d=41", "-c:v", "libx264", "-pix_fmt", "yuv420p",
       "-c:a", "aac", "-shortest", "-metadata", "creation_time=" + creacion},
      "mp4");
}

}  // namespace

TEST_F(Analizar, ElSonidoUbicaLosClipsDudosos) {
  // Three days. Camera C's two clips lie a day apart, so its own pauses number them 0 and 1 while
  // the days are 1 and 2: both are doubtful. c2 sounds as camera A's clip of the first day (loud
  // 20 s, then quiet), c3 as camera D's of its own day (loud and quiet every 10 s).
  const std::string escalon = "if(lt(t,20),1,0.1)", vaiven = "if(lt(mod(t,20),10),1,0.1)";
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> tomas = {
      {"CamaraA", "a1.mp4", "2024-05-04T10:00:00.000000Z", escalon},
      {"CamaraC", "c2.mp4", "2024-05-05T10:00:00.000000Z", escalon},
      {"CamaraC", "c3.mp4", "2024-05-06T10:00:00.000000Z", vaiven},
      {"CamaraD", "d3.mp4", "2024-05-06T12:00:00.000000Z", vaiven},
  };
  const fs::path raiz = raiz_ / "sonido";
  std::vector<std::pair<std::string, std::string>> lista;
  for (const auto& [cam, archivo, creacion, volumen] : tomas) {
    fs::create_directories(raiz / cam);
    fs::copy_file(con_sonido(creacion, volumen), raiz / cam / archivo);
    if (lista.empty() || lista.back().second != (raiz / cam).string()) lista.emplace_back(cam, (raiz / cam).string());
  }
  proyecto_ = raiz / "proyecto";
  proyecto::OpcionesCrear o;
  o.transcribir = false;
  proyecto::crear(proyecto_, "Tres d\xc3\xad" "as", lista, o);
  analizar();

  // c2 leaves its day for the first one; c3 is confirmed in its own; both stop being doubtful.
  EXPECT_EQ(sesiones(), (std::map<std::string, int>{{"a1.mp4", 0}, {"c2.mp4", 0}, {"c3.mp4", 2}, {"d3.mp4", 2}}));
  EXPECT_NE(error_.find("[session] Audio refined c2.mp4: session_1\xe2\x86\x92session_0 (conf="), std::string::npos) << error_;
  EXPECT_EQ(error_.find("Low-confidence assignment"), std::string::npos) << error_;
  const Json informe = herramientas::leer_json(proyecto_ / "session_report.json");
  std::map<std::string, Json> por_archivo;
  for (const auto& [s, clips] : informe["sessions"].items())
    for (const Json& c : clips) por_archivo[c["file"]] = c;
  for (const auto& [archivo, sesion] : {std::pair{"c2.mp4", 0}, std::pair{"c3.mp4", 2}}) {
    SCOPED_TRACE(archivo);
    const Json& c = por_archivo.at(archivo);
    EXPECT_FALSE(c["uncertain"].get<bool>());
    const std::string senal = c["signals"].back();
    EXPECT_EQ(senal.rfind("audio(\xe2\x86\x92" + std::to_string(sesion) + ",conf=", 0), 0u) << senal;
    // The same loudness pattern matches all but perfectly.
    EXPECT_GE(c["confidence"].get<double>(), 0.9);
  }
}
