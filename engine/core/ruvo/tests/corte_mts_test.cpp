// A camcorder's MPEG-TS files (".MTS", key frame only at the start of each) through the real
// commands: analysed, then cut deciding from the stored curves and reading the frames again. Every
// take is judged on its pictures: it gives a shot, the profiles read from its frames are measured
// over the whole span, and the clip profiles of the shots are those of the same streams' MP4. Each
// take's frame count is its picture's, and no shot of either timeline ends past its take.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "lurdeco/tests/xml_prueba.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "quibrano/perfil_clip.h"
#include "trivasco/tests/cancion_prueba.h"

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

// The frames the picture of `toma` holds, counted packet by packet.
long long cuadros_de(const fs::path& toma) {
  return std::stoll(medios_prueba::sondear(
      toma, {"-count_packets", "-select_streams", "v:0", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0"}));
}

// The clip items of the timeline document `xml` (master clips' and sequences') whose out point
// (a master clip's end) passes the frames its file holds (`cuadros`, by file name), one text each.
std::vector<std::string> pasados_de_su_toma(const fs::path& xml, const std::map<std::string, long long>& cuadros) {
  xml_prueba::Documento d(xml);
  std::map<std::string, std::string> archivo;  // file id -> file name
  xml_prueba::recorrer(d.raiz(), [&](xmlNode* n) {
    if (xml_prueba::nombre(n) == "file" && xml_prueba::hijo(n, "name"))
      archivo[xml_prueba::atributo(n, "id")] = xml_prueba::texto(xml_prueba::hijo(n, "name"));
  });
  std::vector<std::string> r;
  long long vistos = 0;
  xml_prueba::recorrer(d.raiz(), [&](xmlNode* n) {
    if (xml_prueba::nombre(n) != "clipitem") return;
    const xmlNode* f = xml_prueba::hijo(n, "file");
    const xmlNode* out = xml_prueba::hijo(n, "out");
    if (!f || !out) return;
    const auto a = archivo.find(xml_prueba::atributo(f, "id"));
    if (a == archivo.end() || !cuadros.count(a->second)) return;  // the song's items
    const std::string& nombre = a->second;
    // A master clip (out -1) spans its file from 0 to its end.
    long long o = std::stoll(xml_prueba::texto(out));
    if (o < 0) o = std::stoll(xml_prueba::texto(xml_prueba::hijo(n, "end")));
    const long long tope = cuadros.at(nombre);
    ++vistos;
    if (o > tope) r.push_back(xml.filename().string() + " " + xml_prueba::atributo(n, "id") + ": " + nombre + " out " +
                              std::to_string(o) + " of " + std::to_string(tope));
  });
  EXPECT_GT(vistos, 0) << xml;
  return r;
}

// Twelve camcorder takes of 2.4 s to 3.5 s at 30 fps, copied from the card (MP4 streams remuxed to
// MPEG-TS: the sound starts at 1.400 s, the picture a frame later). Analysed, each take's
// frame count is its picture's; cut with and without a song, no clip item ends past its take.
TEST(CorteMts, CadaTomaCuentaLosCuadrosDeSuImagenYNingunPlanoPasaSuFin) {
  prueba_motor::Carpeta tmp;
  const fs::path c = tmp / "AVCHD" / "BDMV" / "STREAM";
  fs::create_directories(c);
  std::map<std::string, long long> cuadros;
  for (int i = 0; i < 12; ++i) {
    medios_prueba::Video v;
    v.duracion = 2.4 + 0.1 * (i % 13);
    v.fps = "30";
    v.patron = i % 2 ? "testsrc2" : "smptebars";
    v.audio.tipo = medios_prueba::TipoAudio::seno;
    v.audio.frecuencia = 300.0 + 20.0 * i;
    const fs::path toma = medios_prueba::como_mts(medios_prueba::video(v));
    char nombre[16];
    std::snprintf(nombre, sizeof nombre, "%05d.MTS", i);
    fs::copy_file(toma, c / nombre);
    fs::last_write_time(c / nombre, fs::file_time_type::clock::now() - std::chrono::minutes(30 - i));
    cuadros[nombre] = cuadros_de(toma);
    ASSERT_LT(std::stod(medios_prueba::valor(toma, "stream=start_time", "a:0")),
              std::stod(medios_prueba::valor(toma, "stream=start_time", "v:0")));
  }
  const fs::path p = tmp / "p";
  auto r = prueba_motor::correr({"crear", "--proyecto", p.string(), "--nombre", "Boda", "--camara", "Sony=" + c.string(),
                                 "--sin-transcribir"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  r = prueba_motor::correr({"analizar", "--proyecto", p.string()});
  ASSERT_EQ(r.codigo, 0) << r.error.substr(r.error.size() > 3000 ? r.error.size() - 3000 : 0);

  const Json fa = herramientas::cargar(prueba_motor::leer(p / "footage_analysis.json"));
  ASSERT_EQ(fa.size(), cuadros.size());
  for (const auto& [ruta, fila] : fa.items()) {
    const std::string nombre = fs::path(ruta).filename().string();
    EXPECT_EQ(fila["metadata"]["frame_count"], cuadros.at(nombre)) << nombre;
    EXPECT_NEAR(fila["metadata"]["duration_seconds"].get<double>(), cuadros.at(nombre) / 30.0, 1e-9) << nombre;
  }

  const fs::path audio = tmp / "musica" / "f.wav";
  trivasco_prueba::sembrar(audio, {240, 120, trivasco_prueba::cada(0.5, 0.0, 240), trivasco_prueba::cada(4.0, 0.0, 240),
                                   Json::array({trivasco_prueba::seccion(0, 60, "verse"),
                                                trivasco_prueba::seccion(60, 90, "chorus", 0.9),
                                                trivasco_prueba::seccion(90, 240, "verse")})});
  prueba_motor::escribir(p / "music_candidates.json",
                         Json{{"candidates", {{{"id", "f"}, {"title", "Fiesta"}, {"file", audio.string()}}}}}.dump());
  prueba_motor::escribir(p / "music_selection.json", R"({"approved": ["f"]})");
  r = prueba_motor::correr({"armar", "--proyecto", p.string()}, {{"RUVO_MUSICA", "1"}});
  ASSERT_EQ(r.codigo, 0) << r.error.substr(r.error.size() > 3000 ? r.error.size() - 3000 : 0);
  for (const char* xml : {"timeline.xml", "timeline_music.xml"}) {
    SCOPED_TRACE(xml);
    ASSERT_TRUE(fs::exists(p / xml));
    EXPECT_EQ(pasados_de_su_toma(p / xml, cuadros), std::vector<std::string>{});
  }
}

}  // namespace
