// Model and media files that lie, through the engine's commands: a Whisper folder found by a bare
// name only where the engine installs it, a tokenizer with ids outside its vocabulary, RF-DETR checkpoints
// whose values hold themselves, spread without end or repeat one number a billion times, and a
// linked audio that never ends. Each run is held to a fixed address space: it ends with a clear
// failure of its own or a skip, never by the limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "enlaces/archivo.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/programa.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

// Address space of each engine run: room for the engine and LibTorch, far below what the hostile
// files used to ask for.
constexpr const char* kLimiteMemoria = "--as=6442450944";

using prueba_motor::avisos;

// A 3-s camera clip with a tone, as CamA/C0001.MP4 under `c`.
void clip_de_camara(const Carpeta& c) { prueba_motor::clip_de_camara(c.ruta(), 3.0); }

// The engine run in folder `carpeta` under the address-space limit.
prueba_motor::Corrida correr_en(const fs::path& carpeta, const std::vector<std::string>& args,
                                std::vector<std::pair<std::string, std::optional<std::string>>> entorno) {
  std::vector<std::string> a = {"-C", carpeta.string(), "/usr/bin/prlimit", kLimiteMemoria, "--",
                                prueba_motor::programa()};
  a.insert(a.end(), args.begin(), args.end());
  prueba_motor::Motor m(a, std::move(entorno), "/usr/bin/env");
  const int c = m.terminar();
  return {c, m.eventos(), m.error()};
}

// A one-camera project whose audio folder holds one recording of spoken words (none with
// `sin_grabaciones`).
std::string proyecto(Carpeta& c, bool sin_grabaciones = false) {
  prueba_motor::clip_de_camara(c.ruta(), 2.0);
  fs::create_directories(c / "audio" / "MIC");
  if (!sin_grabaciones) {
    medios_prueba::Grabacion g;
    g.duracion = 30.0;  // words are listened to in a recording of 20 s or more
    g.tipo = medios_prueba::TipoSonido::voz;
    g.texto = "buenas noches a todos, gracias por venir esta noche. hoy celebramos a los novios, que se "
        "conocieron hace diez años en la universidad. desde entonces compartieron viajes, mudanzas, "
        "trabajos nuevos y muchas cenas con amigos. queremos brindar por ellos y por todo lo que viene, "
        "con mucho cariño y alegría. que vivan los novios, salud.";
    fs::copy_file(medios_prueba::wav(g), c / "audio" / "MIC" / "ZOOM0001.WAV");
  }
  const std::string p = (c / "proyecto").string();
  auto crear = prueba_motor::correr({"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c / "CamA").string(),
                                     "--audio", (c / "audio").string(), "--sin-transcribir"});
  EXPECT_EQ(crear.codigo, 0) << crear.error;
  return p;
}


TEST(ArchivosHostiles, UnNombreDeModeloNoSeBuscaEnLaCarpetaDeTrabajo) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  Carpeta c;
  const std::string p = proyecto(c);
  prueba_motor::instalar_pesos_chicos(c / "motor");
  ASSERT_FALSE(testing::Test::HasFailure());
  // The analysis starts in a folder that holds a "base" that is no model at all.
  fs::create_directories(c / "trabajo" / "base");
  prueba_motor::escribir(c / "trabajo" / "base" / "config.json", "{}");
  auto a = correr_en(c / "trabajo", {"analizar", "--proyecto", p}, {{"QUELMORA_BASE", (c / "motor").string()}});
  ASSERT_EQ(a.codigo, 0) << a.error;
  EXPECT_TRUE(avisos(a, "microfonos_fallo").empty()) << avisos(a, "microfonos_fallo")[0];
  EXPECT_EQ(avisos(a, "microfonos_listos").size(), 1u) << a.error;
}

// The ids at the edges of the model's vocabulary (below it, its size, the largest int): each one
// fails the microphone stage alone, with the tokenizer file named, never the analysis by a signal.
TEST(ArchivosHostiles, TokenizadorConIdFueraDelVocabularioFallaSoloLaEtapaDeMicrofonos) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  Carpeta c;
  prueba_motor::instalar_pesos_chicos(c / "motor");
  ASSERT_FALSE(testing::Test::HasFailure());
  const fs::path modelo = c / "motor" / "modelos" / "whisper-base";
  const fs::path tj = modelo / "tokenizer.json";
  const Json original = herramientas::leer_json(tj);
  ASSERT_FALSE(original["added_tokens"].empty());
  const long long V = herramientas::leer_json(modelo / "config.json")["vocab_size"].get<long long>();
  const std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {
      {"QUELMORA_BASE", (c / "motor").string()}};
  for (const long long id : {-7LL, V, 2147483647LL}) {
    SCOPED_TRACE("una grabación que transcribir, id " + std::to_string(id));
    Json t = original;
    t["added_tokens"][0]["id"] = id;
    herramientas::escribir_json(tj, t);
    Carpeta cp;
    const std::string p = proyecto(cp);
    auto a = correr_en(cp.ruta(), {"analizar", "--proyecto", p}, entorno);
    ASSERT_EQ(a.codigo, 0) << a.error;
    const auto f = avisos(a, "microfonos_fallo");
    ASSERT_EQ(f.size(), 1u) << a.error;
    const std::string detalle = f[0]["detalle"].get<std::string>();
    EXPECT_EQ(detalle.rfind("ValueError: ", 0), 0u) << detalle;
    EXPECT_NE(detalle.find(tj.string() + ": "), std::string::npos) << detalle;
    EXPECT_TRUE(fs::exists(fs::path(p) / "footage_analysis.json"));
    EXPECT_TRUE(a.resultado().is_object());
  }
  {
    SCOPED_TRACE("nada que transcribir: el modelo no se lee");
    Carpeta c2;
    const std::string p = proyecto(c2, true);
    auto a = correr_en(c2.ruta(), {"analizar", "--proyecto", p}, entorno);
    ASSERT_EQ(a.codigo, 0) << a.error;
    EXPECT_TRUE(avisos(a, "microfonos_fallo").empty()) << avisos(a, "microfonos_fallo")[0];
    EXPECT_TRUE(a.resultado().is_object());
  }
}

// ---- RF-DETR checkpoints written byte by byte: the zip of torch.save around a pickle.

std::string texto(const std::string& s) {
  std::string r = "X";
  const auto n = static_cast<std::uint32_t>(s.size());
  for (int k = 0; k < 4; ++k) r += static_cast<char>((n >> (8 * k)) & 0xff);
  return r + s;
}

// {"model": <modelo>, "args": <args>} as pickle protocol 2.
std::string raiz(const std::string& modelo, const std::string& args) {
  return std::string("\x80\x02}(", 4) + texto("model") + modelo + texto("args") + args + "u.";
}

void escribir_pth(const fs::path& ruta, const std::string& pkl, const std::string& almacen = {}) {
  int e = 0;
  zip_t* z = zip_open(ruta.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &e);
  ASSERT_NE(z, nullptr);
  ASSERT_GE(zip_file_add(z, "pesos/data.pkl", zip_source_buffer(z, pkl.data(), pkl.size(), 0), ZIP_FL_OVERWRITE), 0);
  if (!almacen.empty()) {
    ASSERT_GE(zip_file_add(z, "pesos/data/0", zip_source_buffer(z, almacen.data(), almacen.size(), 0), ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST(ArchivosHostiles, CheckpointsDeRfdetrQueMientenTerminanConSuMotivo) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  Carpeta c;
  const std::string p = proyecto(c, true);
  // A list that holds itself twice.
  const std::string ciclo = std::string("]q\x00h\x00" "ah\x00" "a", 9);
  // Sixty levels of a pair of the level below: 2^60 values for a reader that follows each.
  std::string pares = std::string("]q\x00" "0", 4);
  for (int i = 0; i < 60; ++i) pares += std::string("h\x00h\x00\x86q\x00" "0", 8);
  pares += std::string("h\x00", 2);
  // One float of storage read as 2^28 of them (steps of 0): 1 GiB from a file of 300 bytes.
  const std::string almacen = std::string("(", 1) + texto("storage") + "ctorch\nFloatStorage\n" + texto("0") +
                              texto("cpu") + "K\x01tQ";
  const std::string tensor = "ctorch._utils\n_rebuild_tensor_v2\n(" + almacen + std::string("K\x00J\x00\x00\x00\x10\x85K\x00\x85\x89", 12) +
                             "ccollections\nOrderedDict\n)RtR";
  const std::string modelo_repetido = "}" + texto("w") + tensor + "s";
  const struct {
    const char* nombre;
    std::string pkl, datos, dice;
  } casos[] = {
      {"ciclo.pth", raiz("}", ciclo), "", "un valor que se contiene a sí mismo"},
      {"pares.pth", raiz("}", pares), "", "valores compartidos que se multiplican sin fin"},
      {"repetido.pth", raiz(modelo_repetido, "N"), std::string(4, '\0'), "tensor más grande que su almacén"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    const fs::path pth = c / k.nombre;
    escribir_pth(pth, k.pkl, k.datos);
    auto a = correr_en(c.ruta(), {"analizar", "--proyecto", p}, {{"RUVO_RFDETR", pth.string()}});
    EXPECT_NE(a.codigo, 0);
    std::string todo = a.error;
    for (const auto& e : a.eventos) todo += herramientas::volcar(e, herramientas::kFormaUtf8) + "\n";
    EXPECT_NE(todo.find("El archivo de pesos " + pth.string() + " (RUVO_RFDETR) no se pudo leer: checkpoint inválido: " + k.dice),
              std::string::npos)
        << todo;
    EXPECT_EQ(todo.find("hace falta internet"), std::string::npos) << todo;
    // The analysis never started on a detector it could not load.
    EXPECT_FALSE(fs::exists(fs::path(p) / "footage_analysis.json"));
  }
}

// A linked audio that is a FIFO: nothing ever writes to it, so a reader that opens it waits for
// ever. The cut is made without reading it.
TEST(ArchivosHostiles, UnAudioEnlazadoQueNoTerminaNoDetieneElCorte) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  Carpeta c;
  clip_de_camara(c);
  const std::string p = (c / "proyecto").string();
  auto crear = prueba_motor::correr(
      {"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c / "CamA").string(), "--sin-transcribir"});
  ASSERT_EQ(crear.codigo, 0) << crear.error;
  auto an = prueba_motor::correr({"analizar", "--proyecto", p});
  ASSERT_EQ(an.codigo, 0) << an.error;
  const fs::path fifo = c / "grabadora.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  enlaces::poner(p, Json::array({{{"clip", (c / "CamA" / "C0001.MP4").string()},
                                   {"audio", fifo.string()},
                                   {"pos_s", 1.0},
                                   {"modo", "a mano"}}}));
  auto a = correr_en(c.ruta(), {"armar", "--proyecto", p}, {});
  ASSERT_EQ(a.codigo, 0) << a.error;
  EXPECT_TRUE(fs::exists(fs::path(p) / "edit_plan.json"));
  EXPECT_TRUE(fs::exists(fs::path(p) / "timeline.xml"));
}

}  // namespace

// A camera folder holding a FIFO named like a clip: it is no footage (every reader that opened
// it would wait for ever), so the project counts the real clip alone and the analysis ends.
TEST(ArchivosHostiles, UnFifoConNombreDeClipNoEsMaterial) {
  Carpeta c;
  clip_de_camara(c);
  ASSERT_EQ(::mkfifo((c / "CamA" / "C0002.MP4").c_str(), 0600), 0);
  const std::string p = (c / "proyecto").string();
  auto crear = prueba_motor::correr(
      {"crear", "--proyecto", p, "--nombre", "N", "--camara", "A=" + (c / "CamA").string(), "--sin-transcribir"});
  ASSERT_EQ(crear.codigo, 0) << crear.error;
  EXPECT_EQ(crear.resultado().value("videos_total", -1), 1);
  auto an = prueba_motor::correr({"analizar", "--proyecto", p});
  ASSERT_EQ(an.codigo, 0) << an.error;
  const Json filas = herramientas::leer_json(fs::path(p) / "footage_analysis.json");
  std::string todo = herramientas::volcar(filas, herramientas::kFormaUtf8);
  EXPECT_NE(todo.find("C0001.MP4"), std::string::npos);
  EXPECT_EQ(todo.find("C0002.MP4"), std::string::npos);
}
