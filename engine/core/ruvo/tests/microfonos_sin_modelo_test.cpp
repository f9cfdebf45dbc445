// A recorder on a machine without the speech model, through the README's own commands (`crear
// --audio … --sin-transcribir`, `analizar`, `armar`, `mesa`, `estado`): the measurement cannot
// place a recording that needs words, yet every file of the recorders' folder reaches the
// editor in the timeline's bin of unused audio, and the table's review list and the project state
// name each one with its reason and the folder the model goes in, until a measurement with the
// model places them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

using prueba_motor::avisos;

// The project's recorders' folder: a 30-s toast (words the measurement must listen to) and a 4-s
// tone as a camcorder-style M4A, whose length no WAV header gives.
std::vector<fs::path> grabadora(const fs::path& audio) {
  fs::create_directories(audio / "ZOOM");
  medios_prueba::Grabacion voz;
  voz.duracion = 30.0;
  voz.tipo = medios_prueba::TipoSonido::voz;
  voz.texto = "buenas noches a todos, gracias por venir esta noche. hoy celebramos a los novios, que se conocieron "
              "hace diez años en la universidad. queremos brindar por ellos y por todo lo que viene. salud.";
  const fs::path brindis = audio / "ZOOM" / "ZOOM0001.WAV";
  fs::copy_file(medios_prueba::wav(voz), brindis);
  medios_prueba::Grabacion tono;
  tono.duracion = 4.0;
  const fs::path ambiente = audio / "ZOOM" / "ZOOM0002.M4A";
  const auto hecho = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-loglevel", "error", "-i",
                                           medios_prueba::wav(tono).string(), "-c:a", "aac", ambiente.string()});
  EXPECT_EQ(hecho.codigo, 0) << hecho.error;
  return {brindis, ambiente};
}

// The children of the bin `nombre` (the first one after `desde`), as text.
std::string bin(const std::string& xml, const std::string& nombre, std::size_t desde = 0) {
  const std::size_t i = xml.find("<name>" + nombre + "</name>", desde);
  if (i == std::string::npos) return "";
  return xml.substr(i, xml.find("</bin>", i) - i);
}

Json sin_modelo_de(const Json& revisar) {
  Json r = Json::array();
  for (const Json& a : revisar)
    if (a.value("c", "") == "mic_sin_modelo") r.push_back(a);
  return r;
}

TEST(MicrofonosSinModelo, ElEditorRecibeLosArchivosYLaMesaDicePorQue) {
  Carpeta c;
  prueba_motor::clip_de_camara(c.ruta(), 6.0);
  const std::vector<fs::path> archivos = grabadora(c / "audio");
  const fs::path p = c / "proyecto";
  auto crear = prueba_motor::correr({"crear", "--proyecto", p.string(), "--nombre", "Boda", "--camara",
                                     "A=" + (c / "CamA").string(), "--audio", (c / "audio").string(), "--sin-discursos",
                                     "--sin-transcribir"});
  ASSERT_EQ(crear.codigo, 0) << crear.error;
  const fs::path base = c / "base";
  fs::create_directories(base);
  const std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {{"QUELMORA_BASE", base.string()}};
  const std::string modelo = (base / "modelos" / "whisper-base").string();

  auto analizar = prueba_motor::correr({"analizar", "--proyecto", p.string()}, entorno);
  ASSERT_EQ(analizar.codigo, 0) << analizar.error;
  ASSERT_EQ(avisos(analizar, "microfonos_fallo").size(), 1u) << analizar.error;
  auto armar = prueba_motor::correr({"armar", "--proyecto", p.string()}, entorno);
  ASSERT_EQ(armar.codigo, 0) << armar.error;

  // The editor gets both files, in the unused part of the microphone audio bin; the M4A with its
  // own length (4 s at the sequence's rate), not the one-frame floor.
  const std::string xml = prueba_motor::leer(p / "timeline.xml");
  const std::string sin_usar = bin(xml, "sin usar (2)", xml.find("<name>Audio de micrófonos</name>"));
  ASSERT_FALSE(sin_usar.empty()) << xml;
  for (const fs::path& a : archivos) EXPECT_NE(sin_usar.find("<name>" + a.stem().string() + "</name>"), std::string::npos);
  const std::size_t m4a = sin_usar.find("<name>ZOOM0002</name>");
  ASSERT_NE(m4a, std::string::npos);
  const std::size_t d = sin_usar.find("<duration>", m4a) + std::string("<duration>").size();
  EXPECT_GT(std::stoll(sin_usar.substr(d)), 90) << sin_usar.substr(m4a, 400);

  // The table's review list names each file, in path order, with the folder the model goes in.
  auto mesa = prueba_motor::correr({"mesa", "--proyecto", p.string()}, entorno);
  ASSERT_EQ(mesa.codigo, 0) << mesa.error;
  const Json revisar = herramientas::leer_json(p / "mesa.json").at("revisar");
  EXPECT_EQ(sin_modelo_de(revisar),
            Json::array({{{"c", "mic_sin_modelo"}, {"n", "ZOOM0001.WAV"}, {"a", nullptr}, {"modelo", modelo}},
                         {{"c", "mic_sin_modelo"}, {"n", "ZOOM0002.M4A"}, {"a", nullptr}, {"modelo", modelo}}}))
      << revisar;

  // The project state says the same, in its own form.
  auto estado = prueba_motor::correr({"estado", "--proyecto", p.string()}, entorno);
  ASSERT_EQ(estado.codigo, 0) << estado.error;
  const Json m = estado.resultado().at("microfonos");
  EXPECT_EQ(m["medido"], false);
  ASSERT_EQ(m["revisar"].size(), 2u) << m;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m["revisar"][i]["nombre"], archivos[i].filename().string());
    EXPECT_EQ(m["revisar"][i]["c"], "mic_sin_modelo");
    EXPECT_EQ(m["revisar"][i]["modelo"], modelo);
    EXPECT_NE(m["revisar"][i]["motivo"].get<std::string>().find(modelo), std::string::npos) << m["revisar"][i];
  }

  // With the model installed the next analysis measures the folder, and once the cut is built
  // again nothing is left unplaced for want of it.
  ASSERT_NO_FATAL_FAILURE(prueba_motor::instalar_pesos_chicos(base));
  auto otra = prueba_motor::correr({"analizar", "--proyecto", p.string()}, entorno);
  ASSERT_EQ(otra.codigo, 0) << otra.error;
  ASSERT_EQ(avisos(otra, "microfonos_listos").size(), 1u) << otra.error;
  ASSERT_EQ(prueba_motor::correr({"armar", "--proyecto", p.string()}, entorno).codigo, 0);
  ASSERT_EQ(prueba_motor::correr({"mesa", "--proyecto", p.string()}, entorno).codigo, 0);
  EXPECT_EQ(sin_modelo_de(herramientas::leer_json(p / "mesa.json").at("revisar")), Json::array());
  const Json despues = prueba_motor::correr({"estado", "--proyecto", p.string()}, entorno).resultado().at("microfonos");
  EXPECT_EQ(despues["medido"], true);
  EXPECT_EQ(sin_modelo_de(despues["revisar"]), Json::array()) << despues;
}

}  // namespace
