// The replacement plan of a fixture data folder, printed as JSON and compared with its golden
// file. RUVO_REESCRIBIR_PLAN=1 writes the golden file anew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ajustes_base/ajustes.h"
#include "media/generador.h"
#include "prueba/carpeta.h"
#include "velandra/reemplazos.h"
#include "velandra/resultados.h"

namespace velandra {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(RUVO_SOURCE_DIR) / "engine/audio/velandra/tests/datos/plan_carpeta.json";

// A 16 kHz tone of `segundos` peaking at `pico_db` dBFS (the generator's tone is 1/8 full scale).
fs::path tono(double segundos, double pico_db) {
  medios_prueba::Grabacion g;
  g.duracion = segundos;
  g.tasa = 16000;
  g.ganancia_db = pico_db - 20.0 * std::log10(0.125);
  return medios_prueba::wav(g);
}

std::string texto(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void reemplazar(std::string& s, const std::string& de, const std::string& a) {
  for (std::size_t i = s.find(de); i != std::string::npos; i = s.find(de, i + a.size())) s.replace(i, de.size(), a);
}

Json fina(double epoch, double largo, std::vector<std::string> camaras, const std::string& copia, Json extra = Json::object()) {
  Json f = {{"clase", "voz"},
            {"duracion_s", largo},
            {"nivel_db", -28.0},
            {"anclaje", {{"estado", "anclado"}, {"epoch", epoch}}},
            {"sincronia", {{"estado", "fino"}, {"epoch", epoch}, {"camaras", camaras}, {"saltos", Json::array()}}},
            {"audio_corregido", copia},
            {"factor_copia", 1.0}};
  f.update(extra);
  return f;
}

Json plano(const std::string& video, double inicio, double fin, double absoluto, bool habla) {
  return {{"video_file", video}, {"start", inicio}, {"end", fin}, {"absolute_start", absoluto}, {"is_speech", habla}};
}

TEST(PlanCarpeta, IgualAlArchivoDeReferencia) {
  prueba::Carpeta d;
  const std::string D = d.ruta().string();
  fs::create_directories(d / "camA");
  fs::create_directories(d / "velandra");
  // The camera of the clip-only recording and that recording's copy: levels 4 dB apart, the
  // camera's fill peaking at −20 dBFS.
  fs::copy_file(tono(40.0, -20.0), d / "camA/C0003.wav");
  fs::copy_file(tono(20.0, -16.0), d / "velandra/L0001_corregido.wav");

  Json f = Json::object();
  // A main recording and its backup twin, both placing C0001 and C0006 by the file position; the
  // twin's own transcript is clearer but it carries its main's mark.
  f[D + "/audio/ZOOM/Z0001.WAV"] =
      fina(990.0, 600.0, {"C0001", "C0006"}, D + "/velandra/Z0001_corregido.wav",
           {{"recortes_min", 0.5}, {"claridad", Json::array({Json::array({0.0, 600.0, -0.4})})}});
  f[D + "/audio/ZOOM/Z0001_D.WAV"] =
      fina(990.0, 600.0, {"C0001", "C0006"}, D + "/velandra/Z0001_D_corregido.wav",
           {{"recortes_min", 0.2}, {"duplicado_de", D + "/audio/ZOOM/Z0001.WAV"},
            {"claridad", Json::array({Json::array({0.0, 600.0, -0.1})})}});
  // Three files of one lane, 40 s each, meeting with gaps of 0.02 s.
  for (int i = 0; i < 3; ++i) {
    const std::string n = "T000" + std::to_string(i + 1);
    f[D + "/audio/TASCAM/" + n + ".WAV"] =
        fina(1990.0 + 40.02 * i, 40.0, {"C0002"}, D + "/velandra/" + n + "_corregido.wav");
  }
  // Measured only on clip C0003, 5 s into the file.
  f[D + "/audio/LAV/L0001.WAV"] = {
      {"clase", "voz"},
      {"duracion_s", 20.0},
      {"nivel_db", -31.0},
      {"sincronia", {{"estado", "aproximado"}, {"por_clip", {{D + "/camA/C0003.wav", {{"pos_s", 5.0}, {"ok", true}, {"motivo", ""}}}}}}},
      {"audio_corregido", D + "/velandra/L0001_corregido.wav"}};
  // Dropouts: 0.5 s lost at second 50; no file position, its confirmed clip C0005 moves by them.
  f[D + "/audio/ZOOM/Z0002.WAV"] =
      fina(3000.0, 600.0, {"C0004", "C0005"}, D + "/velandra/Z0002_corregido.wav",
           {{"sincronia", {{"estado", "fino"},
                           {"epoch", 3000.0},
                           {"camaras", {"C0004", "C0005"}},
                           {"saltos", Json::array({Json::array({50.0, 0.5})})},
                           {"por_clip", {{D + "/camA/C0005.wav", {{"pos_s", 100.0}, {"ok", true}, {"motivo", ""}}}}}}}});
  guardar_velandra(d.ruta(), f, D + "/audio");

  const Json timeline = Json::array({
      plano(D + "/camA/C0001.wav", 0.0, 60.0, 1000.0, true),    // twins: the main plays
      plano(D + "/camA/C0002.wav", 0.0, 100.0, 2000.0, true),   // the chain of three files
      plano(D + "/camA/C0001.wav", 60.0, 90.0, 1060.0, false),  // no speech, no voice: no entry
      plano(D + "/camA/C0003.wav", 2.0, 32.0, 5000.0, true),    // clip-only partial, camera fill
      plano(D + "/camA/C0004.wav", 0.0, 30.0, 3010.0, true),    // only a file with dropouts: none
      plano(D + "/camA/C0005.wav", 0.0, 30.0, 3500.0, true),    // its own measurement past the dropout
      plano(D + "/camA/C0006.wav", 0.0, 30.0, 1030.0, false),   // voice by the speech-material rule
  });
  d.escribir("edit_plan.json", herramientas::volcar({{"timeline", timeline}}, herramientas::kFormaIndent2));
  d.escribir("footage_analysis.json",
             herramientas::volcar({{D + "/camA/C0006.wav", {{"type", "video"}, {"metadata", {{"duration_seconds", 50.0}}}}}}));
  d.escribir("transcripts.json",
             herramientas::volcar({{D + "/camA/C0006.wav", {{"segments", Json::array({{{"start", 0.0}, {"end", 40.0}, {"text", "buenas noches"}}})}}}}));

  std::string salida = herramientas::volcar(plan_de_carpeta(d.ruta()), herramientas::kFormaIndent2Utf8) + "\n";
  reemplazar(salida, D, "<datos>");
  if (config::interruptor("RUVO_REESCRIBIR_PLAN")) {
    std::ofstream(kGolden, std::ios::binary) << salida;
  }
  EXPECT_EQ(salida, texto(kGolden));
}

TEST(PlanCarpeta, SinGrabacionesNadaQueLeer) {
  prueba::Carpeta d;
  // A broken edit plan and analysis are never read when there is no measurement.
  d.escribir("edit_plan.json", "{roto");
  EXPECT_EQ(plan_de_carpeta(d.ruta()), Json::object());
}

}  // namespace
}  // namespace velandra
