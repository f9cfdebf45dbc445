/*
 * Checks how the media tools and model files are found, and what the user is told when something
 * is missing. Cases run against a folder tree made for the test, with the environment variables
 * set through Entorno objects that last for one table row or one test. The checks report failure
 * by throwing, so the tests catch the exception and compare its exit code, its text and, for
 * models, the data that goes with it. Model loading is tried with the built-in check and with
 * injected callbacks, and the last tests pin the names that tipo_error gives to exceptions.
 */
#include "herramientas/herramientas.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace herramientas {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullptr, removes) an environment variable for the life of the object.
using ::prueba::Entorno;

// Builds a fake installation in a folder emptied for each test: archivo() creates a small script
// with or without execute permission, while d() only forms a path, so it can also name things that
// do not exist.
class Herramientas : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = prueba::carpeta("herr");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
  }
  fs::path archivo(const std::string& rel, bool ejecutable) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, ejecutable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return p;
  }
  std::string d(const std::string& rel) const { return (dir_ / rel).string(); }
  fs::path dir_;
};

TEST_F(Herramientas, BinarioBuscaPrimeroEnLaCarpetaYLuegoEnPath) {
  archivo("sistema/ffmpeg", true);
  archivo("sistema/ffprobe", true);
  archivo("propia/ffmpeg", false);  // the folder's file is not tested for execute permission
  archivo("no_ejecutable/ffprobe", false);
  fs::create_directories(dir_ / "con_carpeta/ffprobe");
  archivo("otra/ffprobe", true);
  struct Caso {
    const char* nombre;
    std::optional<std::string> carpeta;  // RUVO_FFMPEG_DIR
    std::string path;
    std::string herramienta;
    std::optional<std::string> esperado;
  };
  // The folder in RUVO_FFMPEG_DIR wins over PATH, but a tool it lacks is still looked for in PATH:
  // propia holds only ffmpeg, so ffprobe comes from sistema. An empty variable counts as unset,
  // and PATH candidates that are folders or lack execute permission are passed over.
  const std::vector<Caso> casos = {
      {"solo path", std::nullopt, d("sistema"), "ffmpeg", d("sistema/ffmpeg")},
      {"la carpeta gana", d("propia"), d("sistema"), "ffmpeg", d("propia/ffmpeg")},
      {"carpeta con barra final", d("propia") + "/", d("sistema"), "ffmpeg", d("propia") + "/ffmpeg"},
      {"carpeta sin la herramienta", d("propia"), d("sistema"), "ffprobe", d("sistema/ffprobe")},
      {"carpeta vacia cuenta como ausente", std::string(), d("sistema"), "ffmpeg", d("sistema/ffmpeg")},
      {"path salta no ejecutables y carpetas", std::nullopt,
       d("no_ejecutable") + ":" + d("con_carpeta") + ":" + d("otra"), "ffprobe", d("otra/ffprobe")},
      {"en ninguna parte", std::nullopt, d("vacio"), "ffmpeg", std::nullopt},
      {"path vacio", std::nullopt, "", "ffmpeg", std::nullopt},
  };
  for (const auto& c : casos) {
    Entorno carpeta("RUVO_FFMPEG_DIR", c.carpeta ? c.carpeta->c_str() : nullptr);
    Entorno path("PATH", c.path.c_str());
    EXPECT_EQ(binario(c.herramienta), c.esperado) << c.nombre;
    // Where binario() finds nothing and gives no value, ruta() gives back the bare name it was
    // asked for.
    EXPECT_EQ(ruta(c.herramienta), c.esperado.value_or(c.herramienta)) << c.nombre;
  }
}

TEST_F(Herramientas, CarpetaRelativaQuedaRelativa) {
  archivo("rel/ffmpeg", true);
  std::error_code ec;
  fs::path antes = fs::current_path();
  fs::current_path(dir_);
  Entorno carpeta("RUVO_FFMPEG_DIR", "rel");
  Entorno path("PATH", "");
  auto b = binario("ffmpeg");
  // The current folder belongs to the whole process, so it is put back before the result is
  // checked and before TearDown removes the folder it points to.
  fs::current_path(antes);
  EXPECT_EQ(b, std::optional<std::string>("rel/ffmpeg"));
}

const std::string kColaVerificar =
    " en esta computadora.\n"
    "Quelmora lo usa para leer la hora de grabación y el audio de cada clip; sin eso el corte saldría "
    "desordenado entre cámaras, sin ningún aviso.\n"
    "Instala ffmpeg (https://ffmpeg.org/download.html) o indica su carpeta en RUVO_FFMPEG_DIR.";

TEST_F(Herramientas, VerificarNombraLoQueFalta) {
  archivo("ambas/ffmpeg", true);
  archivo("ambas/ffprobe", true);
  archivo("solo_ffmpeg/ffmpeg", true);
  archivo("solo_ffprobe/ffprobe", true);
  struct Caso {
    std::string path;
    std::optional<std::string> faltan;
  };
  // The two tools may come from different PATH folders. When both are missing they are listed with
  // ffmpeg first, joined with "y".
  const std::vector<Caso> casos = {
      {d("ambas"), std::nullopt},
      {d("solo_ffmpeg") + ":" + d("solo_ffprobe"), std::nullopt},
      {d("solo_ffmpeg"), "ffprobe"},
      {d("solo_ffprobe"), "ffmpeg"},
      {d("nada"), "ffmpeg y ffprobe"},
  };
  Entorno carpeta("RUVO_FFMPEG_DIR", nullptr);
  for (const auto& c : casos) {
    Entorno path("PATH", c.path.c_str());
    if (!c.faltan) {
      EXPECT_NO_THROW(verificar()) << c.path;
      continue;
    }
    try {
      verificar();
      ADD_FAILURE() << "no exit for " << c.path;
    } catch (const SalidaPedida& s) {
      EXPECT_EQ(s.mensaje, "ERROR: falta " + *c.faltan + kColaVerificar);
      EXPECT_EQ(s.codigo, 1);
    }
  }
  // The tools in RUVO_FFMPEG_DIR alone are enough.
  Entorno path("PATH", d("nada").c_str());
  // Overrides the same variable that the object declared before the loop removed. Objects are
  // destroyed in reverse order, so this one is undone first and the value from before the test
  // comes back last.
  Entorno propia("RUVO_FFMPEG_DIR", d("ambas").c_str());
  EXPECT_NO_THROW(verificar());
}

TEST_F(Herramientas, VerificarArchivosNombraCadaArchivoQueFalta) {
  const fs::path hay = archivo("datos/cascada.xml", false);
  // A folder where a file is expected counts as missing.
  fs::create_directories(dir_ / "datos/carpeta.xml");
  const fs::path falta = dir_ / "datos/no_esta.xml";
  const fs::path carpeta = dir_ / "datos/carpeta.xml";
  EXPECT_NO_THROW(verificar_archivos({}));
  EXPECT_NO_THROW(verificar_archivos({{"las caras", hay, "opencv-data"}}));
  try {
    // The file that exists sits between the two that do not, so the message must leave out that
    // entry and its package, join the others with "y", and name opencv-data once although two
    // entries give it.
    verificar_archivos({{"las caras", falta, "opencv-data"}, {"lo que sigue", hay, "otro"},
                        {"los ojos", carpeta, "opencv-data"}});
    ADD_FAILURE() << "no exit";
  } catch (const SalidaPedida& s) {
    EXPECT_EQ(s.codigo, 1);
    EXPECT_EQ(s.mensaje, "ERROR: falta las caras (" + falta.string() + ") y los ojos (" + carpeta.string() +
                             ") en esta computadora.\n"
                             "Quelmora lo usa para medir cada escena; sin eso todas las escenas saldrían con error.\n"
                             "Instala opencv-data (scripts/install-deps.sh).");
  }
}

const std::string kFinModelos =
    "Sin ellos los planos girados quedarían torcidos y los discursos se perderían, sin ningún aviso.";

struct SalidaModelos {
  std::string mensaje;
  Json datos;
  // "ERROR: no se pudo cargar <what>." without its prefix and full stop.
  std::string fallos() const {
    // Only the first line holds the list of failures. The final - 1 drops the full stop; a line
    // without the expected start or end is returned whole, so that the failed comparison shows it.
    const std::string l = mensaje.substr(0, mensaje.find('\n'));
    const std::string prefijo = "ERROR: no se pudo cargar ";
    return l.rfind(prefijo, 0) == 0 && l.ends_with(".") ? l.substr(prefijo.size(), l.size() - prefijo.size() - 1) : l;
  }
};

// No value means the models passed. Only ModelosFallidos becomes a result; any other exception,
// such as an interruption, goes through to the test. The exit code is checked here so that the
// callers need not do it.
std::optional<SalidaModelos> salida_modelos(const std::optional<std::string>& whisper, bool detector,
                                            const CargadoresModelos& cargadores = {}) {
  try {
    verificar_modelos(whisper, detector, cargadores);
    return std::nullopt;
  } catch (const ModelosFallidos& s) {
    EXPECT_EQ(s.codigo, 1);
    return SalidaModelos{s.mensaje, s.datos};
  }
}

std::optional<std::string> mensaje_modelos(const std::optional<std::string>& whisper, bool detector,
                                           const CargadoresModelos& cargadores = {}) {
  const auto s = salida_modelos(whisper, detector, cargadores);
  return s ? std::optional<std::string>(s->fallos()) : std::nullopt;
}

// Every message names what failed, says what to do with it and never that a model is downloaded.
void sin_descargas(const SalidaModelos& s) {
  EXPECT_TRUE(s.mensaje.ends_with("\n" + kFinModelos)) << s.mensaje;
  EXPECT_EQ(s.mensaje.find("internet"), std::string::npos) << s.mensaje;
  EXPECT_EQ(s.mensaje.find("bajar"), std::string::npos) << s.mensaje;
}

TEST_F(Herramientas, VerificarModelosPorDefecto) {
  // The folders differ in what they hold: base_vacia has no models, whisper-base has its three
  // files, whisper-small only the configuration, whisper-tiny all but the tokenizer. The contents
  // are just {} because the built-in check accepts whisper-base on the presence of its files.
  fs::create_directories(dir_ / "base_vacia");
  fs::create_directories(dir_ / "base/modelos/whisper-base");
  for (const char* a : {"config.json", "model.safetensors", "tokenizer.json"})
    std::ofstream(dir_ / "base/modelos/whisper-base" / a) << "{}";
  fs::create_directories(dir_ / "base/modelos/whisper-small");
  std::ofstream(dir_ / "base/modelos/whisper-small/config.json") << "{}";  // weights missing
  fs::create_directories(dir_ / "base/modelos/whisper-tiny");
  for (const char* a : {"config.json", "model.safetensors"}) std::ofstream(dir_ / "base/modelos/whisper-tiny" / a) << "{}";
  std::ofstream(dir_ / "pesos.pth") << "x";
  const std::string pesos_ausentes = "el detector de personas RF-DETR (pesos ausentes)";
  const std::string whisper_falta = "el modelo de voz Whisper 'base' (FileNotFoundError)";
  // Without QUELMORA_BASE the models are expected beside the running program, here the test binary
  // itself; canonical() resolves the link to its real path.
  const fs::path junto_al_programa = fs::canonical("/proc/self/exe").parent_path() / "modelos" / "whisper-base";
  struct Caso {
    const char* nombre;
    // This and the next field are nullptr for an unset variable, an empty string for one set but
    // empty, or a word that valor() turns into a path under the test's folder.
    const char* rfdetr;
    const char* base;
    std::optional<std::string> whisper;
    bool detector;
    std::optional<std::string> fallos;
    std::string dice = "";  // a line of the message, what the user can do
    Json datos = Json::object();
  };
  // A folder in RUVO_RFDETR fails even when no detector is asked for, whereas weights that exist
  // matter only when one is, and then they need a loader. When both models fail, one message joins
  // them with "ni" and the data holds both paths.
  const std::vector<Caso> casos = {
      {"sin argumentos: el detector incorporado", nullptr, nullptr, std::nullopt, true, std::nullopt},
      {"sin detector ni pesos: nada que ver", nullptr, nullptr, std::nullopt, false, std::nullopt},
      {"RUVO_RFDETR vacio cuenta como sin fijar", "", nullptr, std::nullopt, false, std::nullopt},
      {"pesos en una carpeta", "PESOS_CARPETA", nullptr, std::nullopt, false, pesos_ausentes,
       "El archivo de pesos " + d("base") + " (RUVO_RFDETR) no está: ponlo ahí o deja RUVO_RFDETR sin fijar.",
       {{"archivo", d("base")}}},
      {"pesos que no existen, detector pedido", "PESOS_FALTAN", nullptr, std::nullopt, true, pesos_ausentes,
       "El archivo de pesos " + d("no_hay.pth") + " (RUVO_RFDETR) no está: ponlo ahí o deja RUVO_RFDETR sin fijar.",
       {{"archivo", d("no_hay.pth")}}},
      {"pesos presentes sin cargador", "PESOS", nullptr, std::nullopt, true,
       "el detector de personas RF-DETR (ModuleNotFoundError)"},
      {"pesos presentes sin detector pedido", "PESOS", nullptr, std::nullopt, false, std::nullopt},
      {"whisper sin instalar", nullptr, "BASE_VACIA", "base", true, whisper_falta,
       "Quelmora no descarga modelos: pon el modelo Whisper (config.json, model.safetensors y tokenizer.json) en " +
           d("base_vacia/modelos/whisper-base") + ", o crea el proyecto sin escuchar el audio de los clips.",
       {{"carpeta", d("base_vacia/modelos/whisper-base")}}},
      {"whisper sin carpeta del motor: junto al programa", nullptr, nullptr, "base", false, whisper_falta,
       "Falta " + (junto_al_programa / "config.json").string() + ": No such file or directory.",
       {{"carpeta", junto_al_programa.string()}}},
      {"whisper instalado", nullptr, "BASE", "base", true, std::nullopt},
      {"whisper sin pesos", nullptr, "BASE", "small", true, "el modelo de voz Whisper 'small' (FileNotFoundError)",
       "Falta " + d("base/modelos/whisper-small/model.safetensors") + ": No such file or directory.",
       {{"carpeta", d("base/modelos/whisper-small")}}},
      {"whisper sin tokenizador", nullptr, "BASE", "tiny", true, "el modelo de voz Whisper 'tiny' (FileNotFoundError)",
       "Falta " + d("base/modelos/whisper-tiny/tokenizer.json") + ": No such file or directory.",
       {{"carpeta", d("base/modelos/whisper-tiny")}}},
      {"whisper vacio no transcribe", nullptr, nullptr, "", true, std::nullopt},
      {"los dos fallan", "PESOS_FALTAN", "BASE_VACIA", "base", true, pesos_ausentes + " ni " + whisper_falta,
       "El archivo de pesos " + d("no_hay.pth") + " (RUVO_RFDETR) no está: ponlo ahí o deja RUVO_RFDETR sin fijar.",
       {{"archivo", d("no_hay.pth")}, {"carpeta", d("base_vacia/modelos/whisper-base")}}},
  };
  auto valor = [&](const char* v) -> std::optional<std::string> {
    if (v == nullptr) return std::nullopt;
    std::string s = v;
    if (s == "PESOS_CARPETA") return d("base");
    if (s == "PESOS_FALTAN") return d("no_hay.pth");
    if (s == "PESOS") return d("pesos.pth");
    if (s == "BASE_VACIA") return d("base_vacia");
    if (s == "BASE") return d("base");
    return s;
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto rf = valor(c.rfdetr);
    auto base = valor(c.base);
    Entorno e1("RUVO_RFDETR", rf ? rf->c_str() : nullptr);
    Entorno e2("QUELMORA_BASE", base ? base->c_str() : nullptr);
    const auto s = salida_modelos(c.whisper, c.detector);
    if (!c.fallos) {
      EXPECT_FALSE(s.has_value()) << (s ? s->mensaje : "");
      continue;
    }
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->fallos(), *c.fallos);
    if (!c.dice.empty()) {
      EXPECT_NE(s->mensaje.find("\n" + c.dice + "\n"), std::string::npos) << s->mensaje;
    }
    EXPECT_EQ(s->datos, c.datos);
    sin_descargas(*s);
  }
  // A model folder given by path needs no engine runtime.
  Entorno e2("QUELMORA_BASE", nullptr);
  EXPECT_EQ(mensaje_modelos(d("base/modelos/whisper-base"), false), std::nullopt);
}

// Derives from runtime_error so that, without a callback or table entry that knows it, its name
// falls back to RuntimeError; the tests tell by that which source answered.
struct ErrorDeArriba : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST_F(Herramientas, CargadoresDados) {
  Entorno e1("RUVO_RFDETR", nullptr);
  Entorno e2("QUELMORA_BASE", nullptr);
  int cargas = 0;
  CargadoresModelos cargadores;
  cargadores.detector = [&] { ++cargas; };
  std::vector<std::string> pedidos;
  // The model's name picks the outcome: roto, falta and pausa throw, any other name loads. Each
  // request is recorded first, so a failed load also appears in the list.
  cargadores.whisper = [&](const std::string& m) {
    pedidos.push_back(m);
    if (m == "roto") throw ErrorDeArriba("malformed weights");
    if (m == "falta") throw std::filesystem::filesystem_error("x", std::make_error_code(std::errc::no_such_file_or_directory));
    if (m == "pausa") throw plataforma::Interrupcion(SIGINT);
  };
  // No value means the error is not known here and the general naming applies, which is how falta
  // still gives FileNotFoundError.
  cargadores.nombre_error = [](const std::exception& e) -> std::optional<std::string> {
    if (dynamic_cast<const ErrorDeArriba*>(&e)) return "ValueError";
    return std::nullopt;
  };
  EXPECT_EQ(mensaje_modelos("bueno", true, cargadores), std::nullopt);
  EXPECT_EQ(cargas, 1);
  EXPECT_EQ(mensaje_modelos(std::nullopt, false, cargadores), std::nullopt);
  EXPECT_EQ(cargas, 1);  // not loaded when not asked for
  EXPECT_EQ(mensaje_modelos("roto", false, cargadores), "el modelo de voz Whisper 'roto' (ValueError)");
  EXPECT_EQ(mensaje_modelos("falta", false, cargadores), "el modelo de voz Whisper 'falta' (FileNotFoundError)");
  // The loader's own words and the file it names reach the message and its data.
  cargadores.archivo_error = [](const std::exception& e) -> std::optional<std::string> {
    if (dynamic_cast<const ErrorDeArriba*>(&e)) return "/m/whisper-roto/tokenizer.json";
    return std::nullopt;
  };
  const auto roto = salida_modelos("roto", false, cargadores);
  ASSERT_TRUE(roto.has_value());
  // The exception's text "malformed weights" arrives as a sentence on its own line, with a capital
  // and a full stop.
  EXPECT_NE(roto->mensaje.find("\nMalformed weights.\n"), std::string::npos) << roto->mensaje;
  EXPECT_EQ(roto->datos["archivo"], "/m/whisper-roto/tokenizer.json");
  sin_descargas(*roto);
  cargadores.archivo_error = {};
  // The loaders' names are the check's own: the process's names, and the check without them, do
  // not know the error.
  EXPECT_EQ(tipo_error(ErrorDeArriba("x")), "RuntimeError");
  // A copy, so that the original keeps its naming callback. The copied whisper callback still
  // records into the same list.
  CargadoresModelos sin_nombres = cargadores;
  sin_nombres.nombre_error = {};
  EXPECT_EQ(mensaje_modelos("roto", false, sin_nombres), "el modelo de voz Whisper 'roto' (RuntimeError)");
  // Takes out the request just made through the copy. The list below then has one entry for each
  // call that asked the original loaders for a voice model, with roto twice because its message
  // was examined in a second call.
  pedidos.pop_back();
  EXPECT_THROW(verificar_modelos("pausa", false, cargadores), plataforma::Interrupcion);
  EXPECT_EQ(pedidos, (std::vector<std::string>{"bueno", "roto", "falta", "roto", "pausa"}));
  // Only the loader handed in is tried: without it the built-in default finds no files.
  EXPECT_EQ(mensaje_modelos("bueno", false), "el modelo de voz Whisper 'bueno' (FileNotFoundError)");
  EXPECT_EQ(pedidos.size(), 5u);

  cargadores.detector = [] { throw std::runtime_error("torch"); };
  EXPECT_EQ(mensaje_modelos(std::nullopt, true, cargadores), "el detector de personas RF-DETR (RuntimeError)");
  // An exit request thrown by a loader must come out unchanged, with its own text and code 3, and
  // not be reported as a model that failed to load.
  cargadores.detector = [] { throw SalidaPedida("otra salida", 3); };
  try {
    verificar_modelos(std::nullopt, true, cargadores);
    ADD_FAILURE() << "the exit request was swallowed";
  } catch (const SalidaPedida& s) {
    EXPECT_EQ(s.mensaje, "otra salida");
    EXPECT_EQ(s.codigo, 3);
  }
}

TEST(TipoError, NombresDeLasClasesComunes) {
  using std::errc;
  // Makes errors in the generic category; the ENOENT case below uses the system category, and both
  // must give the same name.
  auto sys = [](errc c) { return std::system_error(std::make_error_code(c)); };
  EXPECT_EQ(tipo_error(sys(errc::no_such_file_or_directory)), "FileNotFoundError");
  EXPECT_EQ(tipo_error(sys(errc::permission_denied)), "PermissionError");
  EXPECT_EQ(tipo_error(sys(errc::io_error)), "OSError");
  EXPECT_EQ(tipo_error(std::system_error(ENOENT, std::system_category())), "FileNotFoundError");
  EXPECT_EQ(tipo_error(std::invalid_argument("x")), "ValueError");
  EXPECT_EQ(tipo_error(std::runtime_error("x")), "RuntimeError");
  EXPECT_EQ(tipo_error(std::bad_alloc()), "MemoryError");
}

// A name put in the process's table is tipo_error's first answer; the rest keep theirs. In a child
// process, so that no other test sees it.
TEST(TipoError, LaTablaDelProcesoNombraLosErroresDeArriba) {
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    registrar_nombre_error([](const std::exception& e) -> std::optional<std::string> {
      if (dynamic_cast<const ErrorDeArriba*>(&e)) return "ValueError";
      return std::nullopt;
    });
    // The new name must apply to the registered type alone: for a plain runtime_error the callback
    // returns no value, and the usual name stays.
    const bool bien = tipo_error(ErrorDeArriba("x")) == "ValueError" && tipo_error(std::runtime_error("x")) == "RuntimeError";
    // The result travels in the exit status because a test failure recorded in the child would not
    // reach the parent. _Exit ends the child at once, without running inherited exit handlers or
    // going on to the remaining tests.
    std::_Exit(bien ? 0 : 1);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  // A child ended by a signal has no exit status to read, so WIFEXITED is asked first.
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
}

}  // namespace
}  // namespace herramientas
