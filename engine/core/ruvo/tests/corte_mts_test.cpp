// A camcorder's MPEG-TS files (".MTS", key frame only at the start of each) through the real
// commands: analysed, then cut deciding from the stored curves and reading the frames again. Every
// take is judged on its pictures: it gives a shot, the profiles read from its frames are measured
// over the whole span, and the clip profiles of the shots are those of the same streams' MP4.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "quibrano/perfil_clip.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Two takes of one camcorder a minute apart: 8 s and 6 s of moving picture with sound, remuxed from
// MP4 files of the same streams (`mp4` gets them, camcorder file name -> MP4).
fs::path camara(const fs::path& base, std::map<std::string, fs::path>* mp4 = nullptr) {
  const fs::path c = base / "AVCHD" / "STREAM";
  fs::create_directories(c);
  int i = 0;
  for (const char* fuente : {"testsrc2=s=640x360:r=30000/1001:d=8", "testsrc2=s=640x360:r=30000/1001:d=6"}) {
    const fs::path gemela = medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", fuente, "-f", "lavfi", "-i",
                                                       "sine=frequency=440", "-shortest", "-vf", i == 0 ? "null" : "hflip",
                                                       "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                                       "-c:a", "aac"},
                                                      "mp4");
    const fs::path toma = medios_prueba::como_mts(gemela);
    const std::string nombre = "0000" + std::to_string(i) + ".MTS";
    fs::copy_file(toma, c / nombre);
    fs::last_write_time(c / nombre, fs::file_time_type::clock::now() - std::chrono::minutes(10 - i));
    if (mp4) (*mp4)[nombre] = gemela;
    ++i;
  }
  return c;
}

TEST(CorteMts, CadaTomaDeVideocamaraDaUnPlanoYSeMideComoSuMP4) {
  prueba_motor::Carpeta tmp;
  const fs::path p = tmp / "curvas";
  std::map<std::string, fs::path> mp4;
  auto c = prueba_motor::correr({"crear", "--proyecto", p.string(), "--nombre", "Boda", "--camara",
                                 "Sony=" + camara(tmp.ruta(), &mp4).string(), "--sin-transcribir"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  c = prueba_motor::correr({"analizar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  const fs::path sin = tmp / "cuadros";
  fs::copy(p, sin, fs::copy_options::recursive);

  for (const auto& [dir, curvas] : {std::pair{p, "1"}, std::pair{sin, "0"}}) {
    SCOPED_TRACE(std::string("RUVO_ARMADO_CURVAS=") + curvas);
    c = prueba_motor::correr({"armar", "--proyecto", dir.string()}, {{"RUVO_ARMADO_CURVAS", curvas}});
    ASSERT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
    const Json plan = herramientas::cargar(prueba_motor::leer(dir / "edit_plan.json"));
    std::vector<std::string> en_corte;
    for (const auto& x : plan["timeline"]) {
      const std::string nombre = fs::path(x["video_file"].get<std::string>()).filename().string();
      if (en_corte.empty() || en_corte.back() != nombre) en_corte.push_back(nombre);
    }
    EXPECT_EQ(en_corte, (std::vector<std::string>{"00000.MTS", "00001.MTS"})) << plan["sin_cobertura"].dump();
    EXPECT_TRUE(plan["sin_cobertura"].empty()) << plan["sin_cobertura"].dump();
    for (const auto& d : plan["discard_log"]) EXPECT_NE(d.value("reason", ""), "ventana_mala") << d.dump();
  }

  // The profiles read from the frames (a span read without frames is never stored): both takes'.
  const Json wp = herramientas::cargar(prueba_motor::leer(sin / "window_profiles.json"));
  std::vector<std::string> medidos;
  for (const auto& [clave, perfil] : wp["profiles"].items()) {
    const std::string nombre = clave.substr(0, clave.find('|'));
    if (std::find(medidos.begin(), medidos.end(), nombre) == medidos.end()) medidos.push_back(nombre);
    EXPECT_GT(perfil["sample_step"].get<double>(), 0.0) << clave;
  }
  std::sort(medidos.begin(), medidos.end());
  EXPECT_EQ(medidos, (std::vector<std::string>{"00000.MTS", "00001.MTS"}));

  // The music version's clip profiles of the cut's shots: measured like the same spans of the
  // streams' MP4 files.
  const Json plan = herramientas::cargar(prueba_motor::leer(sin / "edit_plan.json"));
  const quibrano::FuentePersonas nadie = [](const std::string&, double) { return quibrano::CajasPersonas{}; };
  std::ostringstream avance;
  const Json perfiles = quibrano::ensure_clip_profiles(plan, sin, nadie, false, avance);
  ASSERT_EQ(perfiles.size(), plan["timeline"].size()) << avance.str();
  for (const auto& x : plan["timeline"]) {
    const std::string v = x["video_file"].get<std::string>();
    Json p = perfiles.at(quibrano::clave_clip(v, x["start"].get<double>(), x["end"].get<double>()));
    SCOPED_TRACE(p["key"].get<std::string>());
    EXPECT_EQ(p["sharp_curve"].size(), 12u);
    EXPECT_GT(p["sample_step"].get<double>(), 0.0);
    EXPECT_EQ(p["quality_ok"], true);
    Json gemela = x;
    gemela["video_file"] = mp4.at(fs::path(v).filename().string()).string();
    Json q = quibrano::profile_clip(gemela, nadie);
    for (Json* r : {&p, &q}) {
      r->erase("key");
      r->erase("video_file");
    }
    EXPECT_EQ(p, q);
  }
}

}  // namespace
