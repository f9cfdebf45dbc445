// `audio` and `audio-camara` run as the application runs them, on a copy of one project measured
// once by a real analysis (a recorder folder, tiny scripted speech weights that hear "hola") and
// cut once by the real `armar` with the engine's exporter: what each edit stores, what it moves
// into respaldo/, when it deletes the cut, and what it refuses with nothing changed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "ruvo/tests/motor_prueba.h"
#include "ruvo/tests/plantilla_prueba.h"
#include "velandra/resultados.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Motor;

using Entorno = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Every file of a project folder with its bytes; the logs each run writes left out.
std::map<std::string, std::string> foto(const fs::path& d) {
  std::map<std::string, std::string> r;
  for (auto it = fs::recursive_directory_iterator(d); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == "registros") {
      it.disable_recursion_pending();
      continue;
    }
    r[fs::relative(it->path(), d).string()] = it->is_regular_file() ? prueba_motor::leer(it->path()) : "<carpeta>";
  }
  return r;
}

Json manifiesto(const fs::path& d) { return herramientas::leer_json(d / "proyecto.json"); }

// The files of respaldo/ whose name begins with `prefijo`.
std::vector<fs::path> respaldos(const fs::path& d, const std::string& prefijo) {
  std::vector<fs::path> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(d / "respaldo", ec))
    if (e.path().filename().string().starts_with(prefijo)) r.push_back(e.path());
  std::sort(r.begin(), r.end());
  return r;
}

// The soundbites of every stored record found by a key phrase.
std::vector<std::string> por_frase(const fs::path& d) {
  std::vector<std::string> r;
  const Json fichas = velandra::leer_velandra(d);
  for (const auto& [_, f] : fichas.items())
    for (const auto& s : f.value("soundbites", Json::array()))
      if (s.value("por", "") == "frase") r.push_back(s.value("que", ""));
  return r;
}

// The measured, cut project every test copies, made once for all the tests of a run.
struct Plantilla {
  fs::path raiz, proyecto, audio, otra;
  std::string timeline;
  std::map<std::string, std::size_t> huella;  // as made, for the check that no test changed it
};

Plantilla* plantilla = nullptr;

// The camera and recorder folders, the speech weights and the measured, cut project under `r`.
void hacer_plantilla(const fs::path& r) {
  fs::create_directories(r / "CamA");
  medios_prueba::Video v;
  v.duracion = 3.0;
  v.ancho = 320;
  v.alto = 240;
  v.audio.tipo = medios_prueba::TipoAudio::voz;
  v.audio.texto = "hola a todos";
  v.creacion = "2024-05-01T10:00:00.000000Z";
  fs::copy_file(medios_prueba::video(v), r / "CamA" / "C0001.MP4");
  fs::create_directories(r / "audio" / "MIC");
  fs::create_directories(r / "otra");
  // Long enough to be classified and transcribed.
  medios_prueba::Grabacion g;
  g.duracion = 22.0;
  g.tipo = medios_prueba::TipoSonido::voz;
  for (int i = 0; i < 8; ++i) g.texto += "hola a todos, gracias por venir. ";
  fs::copy_file(medios_prueba::wav(g), r / "audio" / "MIC" / "ZOOM0001.WAV");
  prueba_motor::instalar_pesos_chicos(r / "base");
  if (::testing::Test::HasFatalFailure()) return;

  const fs::path proyecto = r / "proyecto";
  const auto crear = prueba_motor::correr({"crear", "--proyecto", proyecto.string(), "--nombre", "N", "--camara",
                                           "A=" + (r / "CamA").string(), "--audio", (r / "audio").string(), "--sin-transcribir"});
  ASSERT_EQ(crear.codigo, 0) << crear.error;
  const Entorno base = {{"QUELMORA_BASE", (r / "base").string()}};
  const auto analisis = prueba_motor::correr({"analizar", "--proyecto", proyecto.string()}, base);
  ASSERT_EQ(analisis.codigo, 0) << analisis.error;
  Motor armar({"armar", "--proyecto", proyecto.string()}, {{"RUVO_PRUEBA_MODO", "documento"}}, RUVO_PRUEBA_ARMAR);
  ASSERT_EQ(armar.terminar(), 0) << armar.error();
  ASSERT_TRUE(fs::exists(proyecto / "timeline.xml"));
}

class Audio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path r = prueba_motor::plantilla("audio", hacer_plantilla);
    if (r.empty()) return;
    plantilla = new Plantilla{r, r / "proyecto", r / "audio", r / "otra", prueba_motor::leer(r / "proyecto" / "timeline.xml"),
                              prueba_motor::huella(r)};
  }
  static void TearDownTestSuite() {
    if (plantilla) {
      EXPECT_EQ(prueba_motor::huella(plantilla->raiz), plantilla->huella) << "a test changed the shared project";
    }
    delete plantilla;
    plantilla = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(plantilla && !plantilla->timeline.empty()) << "the measured project was not made";
    d_ = tmp_ / "proyecto";
    fs::copy(plantilla->proyecto, d_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }

  const fs::path& d() const { return d_; }
  std::string P() const { return d_.string(); }
  const fs::path& audio() const { return plantilla->audio; }

  // `ruvo audio --proyecto <copy>` with `args`.
  prueba_motor::Corrida audio_con(std::vector<std::string> args) {
    args.insert(args.begin(), {"audio", "--proyecto", P()});
    return prueba_motor::correr(args);
  }

  prueba::Carpeta tmp_;
  fs::path d_;
};

// The measurement is what the tests start from: a record heard as "hola" by the speech weights.
TEST_F(Audio, LaPlantillaTieneUnaMedicionYUnCorte) {
  const Json fichas = velandra::leer_velandra(d());
  ASSERT_EQ(fichas.size(), 1u);
  EXPECT_NE(fichas.dump().find("hola"), std::string::npos) << fichas;
  EXPECT_TRUE(fs::exists(d() / "timeline.xml"));
  const auto e = prueba_motor::correr({"estado", "--proyecto", P()});
  EXPECT_EQ(e.resultado()["corte"], true) << e.error;
}

// Removing the audio (a --carpeta beside it is ignored): the keys go, the measurement is moved
// byte for byte into respaldo/ under the removal's name, the cut is gone; the pipeline's own
// output folder, dated backups and phrase file stay.
TEST_F(Audio, QuitarApartaLaMedicionYBorraElCorte) {
  ASSERT_EQ(audio_con({"--frases", "hola"}).codigo, 0);
  prueba_motor::escribir(d() / "timeline.xml", plantilla->timeline);
  const std::string medicion = prueba_motor::leer(d() / "velandra.json");
  const auto fechados = respaldos(d(), "velandra.2");
  const std::string frases = prueba_motor::leer(d() / "frases_clave.json");
  const bool con_salida = fs::exists(d() / "velandra");

  const auto r = audio_con({"--quitar", "--carpeta", plantilla->otra.string()});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json p = manifiesto(d());
  EXPECT_FALSE(p.contains("audio")) << p;
  EXPECT_FALSE(p.contains("audio_archivos")) << p;
  EXPECT_FALSE(fs::exists(d() / "velandra.json"));
  const auto quitados = respaldos(d(), "velandra.quitado.");
  ASSERT_EQ(quitados.size(), 1u);
  EXPECT_TRUE(std::regex_match(quitados[0].filename().string(), std::regex(R"(velandra\.quitado\.\d{8}-\d{6}\.json)")))
      << quitados[0];
  EXPECT_EQ(prueba_motor::leer(quitados[0]), medicion);
  EXPECT_EQ(respaldos(d(), "velandra.2"), fechados);
  EXPECT_EQ(prueba_motor::leer(d() / "frases_clave.json"), frases);
  EXPECT_EQ(fs::exists(d() / "velandra"), con_salida);
  EXPECT_FALSE(fs::exists(d() / "timeline.xml"));
  EXPECT_FALSE(fs::exists(d() / ".ruvo.lock"));
  const Json e = r.resultado();
  EXPECT_EQ(e["corte"], false) << e;
  EXPECT_FALSE(e.contains("microfonos")) << e;

  // Removed again with nothing measured: only the keys, which are gone already; the cut stays.
  prueba_motor::escribir(d() / "timeline.xml", plantilla->timeline);
  const auto antes = foto(d());
  ASSERT_EQ(audio_con({"--quitar"}).codigo, 0);
  EXPECT_EQ(foto(d()), antes);
}

// Two removals within one second never overwrite the first removed measurement.
TEST_F(Audio, DosQuitadosSeguidosGuardanAmbasMediciones) {
  const std::string primera = prueba_motor::leer(d() / "velandra.json");
  ASSERT_EQ(audio_con({"--quitar"}).codigo, 0);
  ASSERT_EQ(audio_con({"--carpeta", audio().string()}).codigo, 0);
  velandra::guardar_velandra(d(), Json::object(), audio().string());
  const std::string segunda = prueba_motor::leer(d() / "velandra.json");
  ASSERT_EQ(audio_con({"--quitar"}).codigo, 0);
  std::vector<std::string> guardadas;
  for (const auto& q : respaldos(d(), "velandra.quitado.")) guardadas.push_back(prueba_motor::leer(q));
  std::sort(guardadas.begin(), guardadas.end());
  std::vector<std::string> esperadas = {primera, segunda};
  std::sort(esperadas.begin(), esperadas.end());
  EXPECT_EQ(guardadas, esperadas);
}

// A project created without audio: removing it changes no key, so the cut stays.
TEST_F(Audio, QuitarSinAudioDejaElCorte) {
  const fs::path sin = tmp_ / "sin_audio";
  ASSERT_EQ(prueba_motor::correr({"crear", "--proyecto", sin.string(), "--nombre", "S", "--camara",
                                  "A=" + (plantilla->raiz / "CamA").string()})
                .codigo,
            0);
  prueba_motor::escribir(sin / "timeline.xml", plantilla->timeline);
  const auto antes = foto(sin);
  const auto r = prueba_motor::correr({"audio", "--proyecto", sin.string(), "--quitar"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(foto(sin), antes);
  EXPECT_EQ(r.resultado()["corte"], true) << r.resultado();
}

// The folder: its stored text again (however written) changes nothing; a new one drops the
// picked files and the cut; an empty list reads the whole folder again, and deletes the cut only
// when a list was stored.
TEST_F(Audio, CarpetaYArchivos) {
  const std::string A = audio().string(), O = plantilla->otra.string();
  const Json elegidos = Json::array({A + "/MIC/ZOOM0001.WAV"});
  struct Caso {
    const char* nombre;
    bool con_lista;  // audio_archivos stored before
    std::vector<std::string> args;
    Json audio;       // stored after
    Json archivos;    // stored after; null: absent
    bool borra_corte;
  };
  const std::vector<Caso> casos = {
      {"la misma", false, {"--carpeta", A}, A, nullptr, false},
      {"la misma con separadores de más", false, {"--carpeta", A + "/"}, A, nullptr, false},
      {"la misma con . y //", true, {"--carpeta", A + "/.//"}, A, elegidos, false},
      {"otra sin lista", true, {"--carpeta", O + "/"}, O, nullptr, true},
      {"otra sin lista, sin lista antes", false, {"--carpeta", O}, O, nullptr, true},
      {"[] con lista antes", true, {"--carpeta", A, "--archivos", "[]"}, A, nullptr, true},
      {"[] sin lista antes", false, {"--carpeta", A, "--archivos", "[]"}, A, nullptr, false},
      {"lista relativa y completa", false, {"--carpeta", A, "--archivos", R"(["MIC/ZOOM0001.WAV", "/x/b.wav"])"}, A,
       Json::array({A + "/MIC/ZOOM0001.WAV", "/x/b.wav"}), true},
      {"carpeta relativa con ..", false, {"--carpeta", "a/../b/./"}, "a/../b", nullptr, true},
      {"--archivos sin --carpeta no cuenta", false, {"--archivos", Json::array({A + "/MIC/ZOOM0001.WAV"}).dump()}, A,
       nullptr, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(d_);
    fs::copy(plantilla->proyecto, d_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (c.con_lista) {
      ASSERT_EQ(audio_con({"--carpeta", A, "--archivos", elegidos.dump()}).codigo, 0);
      prueba_motor::escribir(d() / "timeline.xml", plantilla->timeline);
    }
    const auto antes = foto(d());
    const auto r = audio_con(c.args);
    ASSERT_EQ(r.codigo, 0) << r.error;
    const Json p = manifiesto(d());
    EXPECT_EQ(p.value("audio", Json()), c.audio);
    EXPECT_EQ(p.value("audio_archivos", Json()), c.archivos);
    EXPECT_EQ(fs::exists(d() / "timeline.xml"), !c.borra_corte);
    EXPECT_EQ(r.resultado()["corte"], !c.borra_corte);
    EXPECT_EQ(r.resultado()["microfonos"]["carpeta"], c.audio) << r.resultado();
    if (!c.borra_corte && c.audio == A && (c.archivos == nullptr) == !c.con_lista) {
      EXPECT_EQ(foto(d()), antes);
    }
  }
}

// The key phrases: stored as split, the stored measurement's soundbites found again for them;
// the same phrases keep the cut but still recompute; an empty text stores an empty list that stays.
TEST_F(Audio, FrasesRecalculanLosMomentos) {
  EXPECT_EQ(por_frase(d()), std::vector<std::string>{});

  auto r = audio_con({"--frases", " hola ; salud,"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(herramientas::leer_json(d() / "frases_clave.json")["frases"], Json::array({"hola", "salud"}));
  EXPECT_EQ(por_frase(d()), std::vector<std::string>{"hola"});
  EXPECT_FALSE(fs::exists(d() / "timeline.xml"));

  prueba_motor::escribir(d() / "timeline.xml", plantilla->timeline);
  r = audio_con({"--frases", "hola\nsalud"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_NE(r.error.find("momento(s) clave en total"), std::string::npos) << r.error;
  EXPECT_TRUE(fs::exists(d() / "timeline.xml"));

  r = audio_con({"--frases", ""});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(herramientas::leer_json(d() / "frases_clave.json")["frases"], Json::array());
  EXPECT_EQ(por_frase(d()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(d() / "timeline.xml"));
  const auto f = prueba_motor::correr({"frases", "--proyecto", P()});
  EXPECT_EQ(f.resultado()["frases"], Json::array()) << f.resultado();
}

// Without a measurement the phrases are stored and nothing is measured or written besides.
TEST_F(Audio, FrasesSinMedicion) {
  ASSERT_EQ(audio_con({"--quitar"}).codigo, 0);
  const auto r = audio_con({"--frases", "hola"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(herramientas::leer_json(d() / "frases_clave.json")["frases"], Json::array({"hola"}));
  EXPECT_FALSE(fs::exists(d() / "velandra.json"));
}

// Nothing to change: nothing changes, and the answer is the project state.
TEST_F(Audio, SinOpcionesEsElEstado) {
  const auto antes = foto(d());
  const auto r = audio_con({});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(foto(d()), antes);
  Json e = prueba_motor::correr({"estado", "--proyecto", P()}).resultado();
  Json a = r.resultado();
  for (Json* x : {&e, &a}) x->erase("v");
  EXPECT_EQ(a, e);
}

// Refusals change nothing: a bad file list before the lock, a busy project at the lock.
TEST_F(Audio, RechazosSinCambios) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
  };
  const std::vector<Caso> casos = {
      {"no es JSON", {"audio", "--proyecto", P(), "--quitar", "--carpeta", audio().string(), "--archivos", "[a.wav"}},
      {"no es una lista", {"audio", "--proyecto", P(), "--carpeta", audio().string(), "--archivos", R"({"a": 1})"}},
      {"relativa sin carpeta", {"audio", "--proyecto", P(), "--quitar", "--archivos", R"(["a.wav"])"}},
  };
  const auto antes = foto(d());
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto r = prueba_motor::correr(c.args);
    EXPECT_EQ(r.codigo, 1);
    ASSERT_FALSE(r.eventos.empty());
    const Json& error = r.eventos.size() >= 2 ? r.eventos[r.eventos.size() - 2] : r.eventos[0];
    EXPECT_EQ(error["tipo"], "error");
    EXPECT_EQ(error["codigo"], "interno") << error;
    EXPECT_EQ(foto(d()), antes);
  }

  // A live job holds the project.
  Motor trabajo({"_espera", "--proyecto", P()});
  ASSERT_TRUE(trabajo.esperar("progreso")) << trabajo.error();
  const auto ocupado = foto(d());
  for (const auto& args : std::vector<std::vector<std::string>>{{"audio", "--proyecto", P(), "--quitar"},
                                                                {"audio", "--proyecto", P(), "--frases", "x"},
                                                                {"audio-camara", "--proyecto", P()}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const auto r = prueba_motor::correr(args);
    EXPECT_EQ(r.codigo, 3);
    ASSERT_GE(r.eventos.size(), 2u);
    EXPECT_EQ(r.eventos[r.eventos.size() - 2]["codigo"], "proyecto_ocupado");
    EXPECT_EQ(foto(d()), ocupado);
  }
  trabajo.escribir("cancelar\n");
  trabajo.terminar();
}

// Camera audio: stored and reported, the same value again when asked twice; the analysis and the
// cut untouched.
TEST_F(Audio, AudioCamara) {
  const std::string timeline = prueba_motor::leer(d() / "timeline.xml");
  const std::string analisis = prueba_motor::leer(d() / "footage_analysis.json");
  for (const auto& [args, valor] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{}, true}, {{}, true}, {{"--quitar"}, false}, {{"--quitar"}, false}}) {
    std::vector<std::string> linea = {"audio-camara", "--proyecto", P()};
    linea.insert(linea.end(), args.begin(), args.end());
    const auto r = prueba_motor::correr(linea);
    ASSERT_EQ(r.codigo, 0) << r.error;
    Json res = r.resultado();
    res.erase("v");
    res.erase("tipo");
    EXPECT_EQ(res, Json({{"audio_camara", valor}}));
    EXPECT_EQ(manifiesto(d())["audio_camara"], valor);
  }
  EXPECT_EQ(prueba_motor::leer(d() / "timeline.xml"), timeline);
  EXPECT_EQ(prueba_motor::leer(d() / "footage_analysis.json"), analisis);
}

}  // namespace
