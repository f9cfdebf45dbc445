// The viewer copies the analysis makes in its single read: after `analizar` on a generated
// two-camera project they are in proxies/, named by the media index and counted by `estado`, and
// a following `medios` encodes none of them again.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

Json resultado(const prueba_motor::Corrida& c) {
  for (const auto& e : c.eventos)
    if (e["tipo"] == "resultado") return e;
  return nullptr;
}

// Lines of the encoder calls a fake ffmpeg logged that made a viewer copy (they carry -movflags).
std::vector<std::string> copias_codificadas(const fs::path& log) {
  std::vector<std::string> r;
  std::istringstream in(prueba_motor::leer(log));
  for (std::string l; std::getline(in, l);)
    if (l.find("-movflags") != std::string::npos) r.push_back(l);
  return r;
}

TEST(CopiasDelVisor, LasDeLaLecturaUnicaQuedanEnElIndice) {
  Carpeta c;
  int i = 0;
  for (const char* camara : {"CamA", "CamB"}) {
    fs::create_directories(c / camara);
    for (int k = 1; k <= 2; ++k, ++i) {
      medios_prueba::Video v;
      v.duracion = 1.0;
      v.ancho = 640;
      v.alto = 360;
      v.audio.tipo = medios_prueba::TipoAudio::seno;
      v.creacion = "2024-05-01T10:0" + std::to_string(i) + ":00.000000Z";
      fs::copy_file(medios_prueba::video(v), c / camara / ("C000" + std::to_string(k) + ".MP4"));
    }
  }
  const std::string p = (c / "proyecto").string();
  auto crear = prueba_motor::correr({"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c / "CamA").string(),
                                     "--camara", "B=" + (c / "CamB").string(), "--sin-transcribir"});
  ASSERT_EQ(crear.codigo, 0) << crear.error;
  auto analizar = prueba_motor::correr({"analizar", "--proyecto", p});
  ASSERT_EQ(analizar.codigo, 0) << analizar.error;

  const Json idx = herramientas::leer_json(fs::path(p) / "medios.json")["archivos"];
  ASSERT_EQ(idx.size(), 4u);
  std::set<std::string> nombrados;
  for (const auto& [ruta, e] : idx.items()) {
    ASSERT_EQ(e["directo"], false) << ruta;  // no source is light enough to play directly here
    ASSERT_TRUE(e["proxy"].is_string()) << ruta << " " << e;
    EXPECT_EQ(e["proxy"], "proxies/" + e["clave"].get<std::string>() + ".mp4");
    nombrados.insert(fs::path(e["proxy"].get<std::string>()).filename().string());
  }
  std::set<std::string> en_carpeta;
  for (const auto& f : fs::directory_iterator(fs::path(p) / "proxies")) en_carpeta.insert(f.path().filename().string());
  EXPECT_EQ(en_carpeta, nombrados);

  auto estado = prueba_motor::correr({"estado", "--proyecto", p});
  ASSERT_EQ(estado.codigo, 0) << estado.error;
  EXPECT_EQ(resultado(estado)["medios"]["proxies"], 4) << resultado(estado);

  // A fake ffmpeg in front of the real one logs every call of the next media runs.
  const fs::path bin = c / "bin", log = c / "llamadas.txt";
  fs::create_directories(bin);
  prueba_motor::escribir(bin / "ffmpeg", "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexec /usr/bin/ffmpeg \"$@\"\n");
  ::chmod((bin / "ffmpeg").c_str(), 0755);
  fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
  const std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {{"RUVO_FFMPEG_DIR", bin.string()}};
  auto medios = prueba_motor::correr({"medios", "--proyecto", p}, entorno);
  ASSERT_EQ(medios.codigo, 0) << medios.error;
  EXPECT_TRUE(copias_codificadas(log).empty()) << prueba_motor::leer(log);
  // The fake is the one in use: a copy taken away is encoded again, once.
  fs::remove(fs::path(p) / "proxies" / *nombrados.begin());
  medios = prueba_motor::correr({"medios", "--proyecto", p}, entorno);
  ASSERT_EQ(medios.codigo, 0) << medios.error;
  EXPECT_EQ(copias_codificadas(log).size(), 1u) << prueba_motor::leer(log);
  EXPECT_TRUE(fs::exists(fs::path(p) / "proxies" / *nombrados.begin()));
}

}  // namespace
