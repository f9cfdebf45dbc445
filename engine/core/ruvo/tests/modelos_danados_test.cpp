// A model that cannot be loaded, through the engine's commands: a speech model folder that is
// missing, lacks its tokenizer, or holds a damaged tokenizer or damaged weights, and an RF-DETR
// weights file that is no checkpoint. Each answers the catalogue's model error, never `interno`,
// naming the file and its fault and where the model goes, never that anything is downloaded; the
// model's files are left as they were. Without listening, the same damage leaves the recorder's
// file unplaced, named with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

// A one-camera project that listens to its clips (or not), with a 30-s toast in its recorders'
// folder when `con_grabadora`.
fs::path proyecto(const Carpeta& c, bool escuchar, bool con_grabadora) {
  prueba_motor::clip_de_camara(c.ruta(), 4.0);
  std::vector<std::string> args = {"crear", "--proyecto", (c / "proyecto").string(), "--nombre", "Boda", "--camara",
                                   "A=" + (c / "CamA").string(), "--sin-discursos"};
  if (!escuchar) args.push_back("--sin-transcribir");
  if (con_grabadora) {
    fs::create_directories(c / "audio" / "ZOOM");
    medios_prueba::Grabacion g;
    g.duracion = 30.0;
    g.tipo = medios_prueba::TipoSonido::voz;
    g.texto = "buenas noches a todos, gracias por venir. hoy celebramos a los novios, que se conocieron hace diez "
              "años en la universidad. queremos brindar por ellos y por todo lo que viene. salud.";
    fs::copy_file(medios_prueba::wav(g), c / "audio" / "ZOOM" / "ZOOM0001.WAV");
    args.insert(args.end(), {"--audio", (c / "audio").string()});
  }
  const auto crear = prueba_motor::correr(args);
  EXPECT_EQ(crear.codigo, 0) << crear.error;
  return c / "proyecto";
}

Json error_de(const prueba_motor::Corrida& r) {
  const auto e = r.de_tipo("error");
  return e.empty() ? Json(nullptr) : e.front();
}

struct Caso {
  const char* nombre;
  // Spoils the installed tiny model under `base` (its folder `m`); the RF-DETR file it names, if any.
  std::function<std::optional<fs::path>(const fs::path& base, const fs::path& m)> danar;
  std::string archivo;  // the file the error names, relative to the model folder; empty: none
  std::string falla;    // what the loader says of it
};

TEST(ModelosDanados, CadaFallaDelModeloRespondeSuCodigoConElArchivoYSuFalla) {
  Carpeta modelo;
  ASSERT_NO_FATAL_FAILURE(prueba_motor::instalar_pesos_chicos(modelo / "base"));
  const std::vector<Caso> casos = {
      {"sin la carpeta del modelo",
       [](const fs::path&, const fs::path& m) {
         fs::remove_all(m);
         return std::nullopt;
       },
       "", "No hay modelo Whisper 'base' en "},
      {"sin tokenizer.json",
       [](const fs::path&, const fs::path& m) {
         fs::remove(m / "tokenizer.json");
         return std::nullopt;
       },
       "tokenizer.json", "Falta el tokenizador"},
      {"tokenizer.json cortado",
       [](const fs::path&, const fs::path& m) {
         fs::resize_file(m / "tokenizer.json", 40);
         return std::nullopt;
       },
       "tokenizer.json", "Tokenizador inválido: "},
      {"model.safetensors cortado",
       [](const fs::path&, const fs::path& m) {
         fs::resize_file(m / "model.safetensors", 300);
         return std::nullopt;
       },
       "model.safetensors", "Pesos inválidos en "},
      {"pesos de RF-DETR que no son un checkpoint",
       [](const fs::path& base, const fs::path&) -> std::optional<fs::path> {
         prueba_motor::escribir(base / "rf-detr-base.pth", std::string(4096, 'x'));
         return base / "rf-detr-base.pth";
       },
       "", "no se pudo leer: checkpoint inválido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Carpeta d;
    const fs::path p = proyecto(d, true, false);
    const fs::path base = d / "base";
    fs::copy(modelo / "base", base, fs::copy_options::recursive);
    const fs::path m = base / "modelos" / "whisper-base";
    const std::optional<fs::path> pesos = c.danar(base, m);
    const auto antes = prueba_motor::bytes_de(base);
    std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {{"QUELMORA_BASE", base.string()}};
    if (pesos) entorno.emplace_back("RUVO_RFDETR", pesos->string());

    const auto r = prueba_motor::correr({"analizar", "--proyecto", p.string()}, entorno);
    EXPECT_EQ(r.codigo, 1) << r.error;
    ASSERT_FALSE(r.de_tipo("fin").empty());
    EXPECT_EQ(r.de_tipo("fin").back()["estado"], "error");
    const Json e = error_de(r);
    ASSERT_TRUE(e.is_object()) << r.error;
    EXPECT_EQ(e["codigo"], "falta_modelo") << e;
    const std::string detalle = e.value("detalle", "");
    EXPECT_NE(detalle.find(c.falla), std::string::npos) << detalle;
    if (pesos) {
      EXPECT_EQ(e["archivo"], pesos->string());
      EXPECT_NE(detalle.find(pesos->string()), std::string::npos) << detalle;
      EXPECT_NE(e["mensaje"]["es"].get<std::string>().find(pesos->string()), std::string::npos) << e;
    } else {
      EXPECT_EQ(e["carpeta"], m.string());
      EXPECT_NE(detalle.find("pon el modelo Whisper (config.json, model.safetensors y tokenizer.json) en " + m.string()),
                std::string::npos)
          << detalle;
    }
    if (!c.archivo.empty()) {
      EXPECT_EQ(e["archivo"], (m / c.archivo).string());
      EXPECT_NE(e["mensaje"]["es"].get<std::string>().find((m / c.archivo).string()), std::string::npos) << e;
      EXPECT_NE(e["mensaje"]["en"].get<std::string>().find((m / c.archivo).string()), std::string::npos) << e;
    }
    // Nothing is downloaded, and no text says so.
    const std::string todo = herramientas::volcar(e, herramientas::kFormaUtf8);
    EXPECT_EQ(todo.find("internet"), std::string::npos) << todo;
    EXPECT_NE(e["accion"]["es"].get<std::string>().find("no descarga modelos"), std::string::npos) << e;
    EXPECT_EQ(prueba_motor::bytes_de(base), antes);
    EXPECT_FALSE(fs::exists(p / "footage_analysis.json"));
    // The job's record keeps the same error for the application to show after a restart.
    const Json trabajo = prueba_motor::correr({"estado", "--proyecto", p.string()}).resultado()["trabajo"];
    EXPECT_EQ(trabajo["error"]["codigo"], "falta_modelo") << trabajo;
    EXPECT_EQ(trabajo["error"]["mensaje"], e["mensaje"]) << trabajo;
  }
}

// The README's command line without listening: damaged weights fail only the recorder's stage,
// which names the file, and the recorder's file is named with its reason.
TEST(ModelosDanados, SinEscucharLaGrabadoraQuedaSinColocarConSuMotivo) {
  Carpeta d;
  const fs::path p = proyecto(d, false, true);
  ASSERT_NO_FATAL_FAILURE(prueba_motor::instalar_pesos_chicos(d / "base"));
  const fs::path m = d / "base" / "modelos" / "whisper-base";
  fs::resize_file(m / "model.safetensors", 300);
  const std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {{"QUELMORA_BASE", (d / "base").string()}};
  const auto a = prueba_motor::correr({"analizar", "--proyecto", p.string()}, entorno);
  ASSERT_EQ(a.codigo, 0) << a.error;
  std::vector<std::string> fallos;
  for (const Json& e : a.de_tipo("aviso"))
    if (e["codigo"] == "microfonos_fallo") fallos.push_back(e["detalle"].get<std::string>());
  ASSERT_EQ(fallos.size(), 1u) << a.error;
  EXPECT_NE(fallos[0].find((m / "model.safetensors").string()), std::string::npos) << fallos[0];
  const Json mic = prueba_motor::correr({"estado", "--proyecto", p.string()}, entorno).resultado().at("microfonos");
  ASSERT_EQ(mic["revisar"].size(), 1u) << mic;
  EXPECT_EQ(mic["revisar"][0]["nombre"], "ZOOM0001.WAV");
  EXPECT_EQ(mic["revisar"][0]["c"], "mic_sin_modelo");
  EXPECT_EQ(mic["revisar"][0]["modelo"], m.string());
  EXPECT_NE(mic["revisar"][0]["motivo"].get<std::string>().find("model.safetensors"), std::string::npos) << mic;
  // Another choice of the recorders' folder is not measured yet: nothing of the earlier one is left.
  ASSERT_EQ(prueba_motor::correr({"audio", "--proyecto", p.string(), "--quitar"}).codigo, 0);
  ASSERT_EQ(prueba_motor::correr({"audio", "--proyecto", p.string(), "--carpeta", (d / "audio").string()}).codigo, 0);
  const Json otra = prueba_motor::correr({"estado", "--proyecto", p.string()}, entorno).resultado().at("microfonos");
  EXPECT_EQ(otra["revisar"], Json::array()) << otra;
}

}  // namespace
