// The run over a recorder folder on scripted neighbours: its notices, the partial save until the
// close, which clips each close measures, the reuse of stored results, the sweep of leftovers,
// and the command line.
#include "velandra/procesar.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "herramientas/json.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "velandra/carpeta.h"
#include "velandra/clasificar.h"
#include "velandra/fina_vecinos.h"
#include "velandra/procesar_cli.h"
#include "velandra/resultados.h"

namespace velandra {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Stands in for the speech model: every recording comes back with empty text and zero confidence,
// so a run can be handed a transcriber without loading a model.
class Falso : public Transcriptor {
 public:
  Json transcribir(const Llamada&) override { return Json{{"texto", ""}, {"idioma", "es"}, {"confianza", 0.0}}; }
};

// Keys of the two camera clips. The fixture places C1 at 1010–1070 s and C2 at 1100–1160 s, both
// within the 600 s recording that the fakes anchor at 1000.
const std::string C1 = "/v/C1.mp4", C2 = "/v/C2.mp4";

// Started again as a child with VELANDRA_HIJO_COPIA=<folder>: a one-pass run over that folder
// whose copy writes half its hidden temporary, leaves the mark "copiando" and waits to be killed.
const bool kHijo = [] {
  // The lambda runs while the program's constants are initialized, ahead of the tests. In an
  // ordinary test run the variable is unset and it returns at once; in the child it does its work
  // and never returns.
  const char* c = std::getenv("VELANDRA_HIJO_COPIA");
  if (!c) return false;
  const fs::path d = c;
  Vecinos v;
  v.clasificar = [&](const fs::path&, const solo::Elegidos&, Transcriptor*,
                     const std::function<void(double, const std::string&)>&) {
    // A single voice file is enough: the child needs just one recording that reaches the copy
    // step.
    return Json{{(d / "audio/MIC/ZOOM0001.WAV").string(), {{"clase", "voz"}, {"duracion_s", 600.0}}}};
  };
  v.anclar = [&](Json&, const Json&, const Json&, Transcriptor*, const std::vector<double>&, double, int,
                 const std::function<void(double, const std::string&)>&, const std::vector<std::pair<long long, long long>>&) {
    return Json{{(d / "audio/MIC/ZOOM0001.WAV").string(), {{"estado", "anclado"}, {"epoch", 1000.0}}}};
  };
  v.sincronizar_todos = [](const Json& fichas, const Json&, const std::set<std::string>*, Memo*) {
    Json out = Json::object();
    for (const auto& [ruta, f] : fichas.items())
      out[ruta] = Json{{"estado", "fino"}, {"epoch", 1000.0}, {"camaras", {"C1"}}, {"motivo", ""},
                       {"por_clip", {{C1, {{"pos_s", 10.0}, {"ok", true}, {"motivo", ""}}}}}};
    return out;
  };
  // Stops in the middle of a copy on purpose, so that the parent can kill the process while a
  // temporary is on disk.
  v.hacer_copia = [&](const fs::path&, const fs::path& destino, double, double, const Json&) -> std::optional<fs::path> {
    fs::create_directories(destino.parent_path());
    // The name is a dot, the destination name and .tmp, so a.wav gives .a.wav.tmp, the form the
    // sweep test expects to be removed. The unnamed stream closes at the end of this statement, so
    // its 65536 bytes are in the file before the mark below appears.
    std::ofstream(destino.parent_path() / ("." + destino.filename().string() + ".tmp")) << std::string(1 << 16, 'x');
    // Must come after the temporary: the parent kills the child as soon as it sees this mark.
    std::ofstream(d / "copiando") << "1";
    // Longer than the 30 s the parent waits for the mark, so the child is still inside the copy
    // when it is killed.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return destino;
  };
  ::setenv("RUVO_MIC_SOLO_VOZ", "0", 1);
  // An exception must not escape the initializer, or the process would terminate abnormally; it is
  // dropped here, and the parent notices the failure because the mark does not appear.
  try {
    OpcionesGrabadora o;
    o.carpeta_audio = d / "audio";
    o.carpeta_datos = d / "datos";
    // Ignores results already stored in the folder, which could otherwise let the run finish
    // without making a copy.
    o.rehacer = true;
    ServiciosGrabadora s;
    s.vecinos = v;
    procesar(o, s, {});
  } catch (...) {
  }
  // Leaves without running destructors or reaching the test runner, so the child does not run the
  // whole suite again, itself included.
  std::_Exit(0);
}();

// Each test gets its own folder with two recordings and the JSON inputs of a run. The fakes from
// falsos() write what they were asked into the fields below, and the tests compare those fields,
// the captured notices and the saved velandra.json.
class Procesar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Notices go to lineas instead of the normal output, in the order they are issued, so tests
    // can check the first, the last or the whole list.
    fijar_salida_avisos([this](const std::string& l) { lineas.push_back(l); });
    d.escribir("audio/MIC/ZOOM0001.WAV", "x");
    d.escribir("audio/MIC/ZOOM0002.WAV", "x");
    // The full paths are kept as strings because they are the keys of the records in every JSON
    // the run handles.
    a1 = (d / "audio/MIC/ZOOM0001.WAV").string();
    a2 = (d / "audio/MIC/ZOOM0002.WAV").string();
    datos = d / "datos";
    d.escribir("datos/footage_analysis.json",
               Json{{C1, {{"type", "video"}, {"recording_start_time", 1010.0}, {"metadata", {{"duration_seconds", 60.0}}}}},
                    {C2, {{"type", "video"}, {"recording_start_time", 1100.0}, {"metadata", {{"duration_seconds", 60.0}}}}}}
                   .dump());
    // An empty object is enough: what matters is that the file exists. The deferred test deletes
    // it and then expects every clip to be measured in the first phase.
    d.escribir("datos/transcripts.json", "{}");
    // Names C1 alone as a speech candidate, which is why the runs restricted to speech ask for the
    // set {C1} and leave C2 out.
    d.escribir("datos/speech_candidates.json", Json{{"candidates", {{{"video_file", C1}}}}}.dump());
  }
  // The sink set in SetUp captures this fixture, so it has to be replaced before the fixture is
  // destroyed; a later notice would otherwise write into a dead object.
  void TearDown() override { fijar_salida_avisos({}); }

  // Builds the scripted neighbours. The lambdas capture the fixture, so the result must not be
  // used after the test ends.
  Vecinos falsos() {
    Vecinos v;
    // The records of the files the real listing gives for the chosen files.
    v.clasificar = [this](const fs::path& carpeta, const solo::Elegidos& elegidos, Transcriptor*,
                          const std::function<void(double, const std::string&)>&) {
      // Counts real classifications. A run that reuses stored results leaves it unchanged, which
      // is how the tests tell reuse from measuring again.
      ++clasificaciones;
      const Json todas = {{a1, {{"clase", "voz"}, {"duracion_s", 600.0}}}, {a2, {{"clase", "sin_voz"}, {"duracion_s", 30.0}}}};
      Json r = Json::object();
      for (const auto& a : archivos_de_audio(carpeta, elegidos)) r[a.string()] = todas.at(a.string());
      return r;
    };
    v.anclar = [this](Json&, const Json&, const Json&, Transcriptor*, const std::vector<double>&, double, int,
                      const std::function<void(double, const std::string&)>&,
                      const std::vector<std::pair<long long, long long>>&) {
      // Only a1 is anchored. a2 is classified but gets no anchoring, so the synchronization below
      // passes over it.
      Json r = {{a1, {{"estado", "anclado"}, {"epoch", 1000.0}}}};
      if (con_suelta) r["/otra/suelta.wav"] = Json{{"estado", "sin_anclar"}};
      return r;
    };
    v.sincronizar_todos = [this](const Json& fichas, const Json&, const std::set<std::string>* solo, Memo*) {
      // Keeps a copy of the set rather than the pointer. A null pointer means no restriction and
      // is stored as nullopt, so "every clip" stays distinct from an empty set.
      solos.push_back(solo ? std::optional<std::set<std::string>>(*solo) : std::nullopt);
      Json out = Json::object();
      for (const auto& [ruta, f] : fichas.items()) {
        // Files that are not anchored get no entry at all, so a2 and the stray file end without a
        // sincronia.
        if (herramientas::miembro(herramientas::miembro(f, "anclaje"), "estado") != "anclado") continue;
        // The position agrees with the fixture's times: C1 starts at 1010 and the recording at
        // 1000, so the clip begins 10 s into it.
        out[ruta] = Json{{"estado", "fino"}, {"epoch", 1000.0}, {"camaras", {"C1"}}, {"motivo", ""},
                         {"por_clip", {{C1, {{"pos_s", 10.0}, {"ok", true}, {"motivo", ""}}}}}};
      }
      return out;
    };
    // Notes the source and returns it as if it were the finished copy. No file is written, so
    // copiados shows which recordings were sent to be copied.
    v.hacer_copia = [this](const fs::path& origen, const fs::path&, double, double, const Json&) -> std::optional<fs::path> {
      copiados.push_back(origen.string());
      return origen;
    };
    return v;
  }
  // Runs procesar on the fixture's folder. Other services in servicios are passed through, but its
  // neighbours are replaced by the fakes.
  Corrida correr(bool diferir, bool rehacer = false, const solo::Elegidos& elegidos = {},
                 const ServiciosGrabadora& servicios = {}) {
    OpcionesGrabadora o;
    o.carpeta_audio = d / "audio";
    o.carpeta_datos = datos;
    o.transcribir = &transcriptor;
    o.rehacer = rehacer;
    o.diferir = diferir;
    ServiciosGrabadora s = servicios;
    s.vecinos = falsos();
    return procesar(o, s, elegidos);
  }
  Json guardado() { return herramientas::leer_json(datos / "velandra.json"); }
  // Looks for the whole notice, not a fragment; the [audio] prefix is added here so the tests can
  // leave it out.
  bool hay(const std::string& l) { return std::find(lineas.begin(), lineas.end(), "[audio] " + l) != lineas.end(); }

  ::prueba::Carpeta d;
  fs::path datos;
  std::string a1, a2;
  Falso transcriptor;
  std::vector<std::string> lineas, copiados;
  // One entry for each synchronization call, in order; nullopt stands for a call without a
  // restriction on clips.
  std::vector<std::optional<std::set<std::string>>> solos;
  int clasificaciones = 0;
  bool con_suelta = false;  // the anchoring also places a file the classification did not list
};

TEST_F(Procesar, UnaPasadaGuardaElFinalConSusAvisos) {
  ::prueba::Entorno e("RUVO_MIC_SOLO_VOZ", "0");
  con_suelta = true;
  const Corrida r = correr(false);
  // A run that is not deferred has nothing left to finish, so it hands back no closing function.
  EXPECT_FALSE(r.cerrar);
  EXPECT_EQ(r.fichas[a1]["sincronia"]["estado"], "fino");
  // A file known only from the anchoring still gets a record, holding just its anclaje and no
  // class.
  EXPECT_EQ(r.fichas["/otra/suelta.wav"], (Json{{"anclaje", {{"estado", "sin_anclar"}}}}));
  ASSERT_EQ(solos.size(), 1u);
  EXPECT_FALSE(solos[0]);  // every clip
  const Json g = guardado();
  EXPECT_FALSE(g.contains("parcial"));
  EXPECT_EQ(g["carpeta_audio"], (d / "audio").string());
  EXPECT_EQ(g["archivos"], r.fichas);
  EXPECT_EQ(lineas.front(), "[audio] escuchando los archivos de audio…");
  EXPECT_TRUE(hay("2 archivos: 1 sin_voz, 1 voz"));
  EXPECT_TRUE(hay("buscando en qué momento del día va cada uno…"));
  EXPECT_TRUE(hay("midiendo la sincronía al cuadro…"));
  // One file, not two: a1 is voice and synchronized, while a2 has neither.
  EXPECT_EQ(lineas.back(), "[audio] listo. 1 archivo(s) sirven para reemplazar audio de discurso.");
}

TEST_F(Procesar, UnaPasadaSoloConLosPlanosDeVoz) {
  ::prueba::Entorno e("RUVO_MIC_SOLO_VOZ", nullptr);
  correr(false);
  ASSERT_EQ(solos.size(), 1u);
  // Without the "0" the pass is limited to the speech candidates, and C1 is the one listed.
  EXPECT_EQ(solos[0], (std::set<std::string>{C1}));
}

// Which clips the close measures again, and for which clips it copies.
TEST_F(Procesar, DiferidaParcialHastaCerrar) {
  const struct {
    bool con_transcripciones;  // without them nothing can be told: the first phase measures every clip
    // The clips given to the close; nullopt asks for all of them.
    std::optional<std::set<std::string>> voz;
    // The calls expected over both phases, the first phase first. If the first phase already
    // covered what the close asks for, there is no second entry. Otherwise the second call carries
    // the full set: {C1} followed by {C1, C2} measures both, not just C2.
    std::vector<std::optional<std::set<std::string>>> medidos;
  } casos[] = {
      {true, std::set<std::string>{C1}, {std::set<std::string>{C1}}},
      {true, std::set<std::string>{C1, C2}, {std::set<std::string>{C1}, std::set<std::string>{C1, C2}}},
      {true, std::nullopt, {std::set<std::string>{C1}, std::nullopt}},
      {false, std::set<std::string>{C2}, {std::nullopt}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.con_transcripciones ? "con transcripciones" : "sin transcripciones");
    solos.clear();
    // The previous case left finished results here. Kept, they would be reused and the first phase
    // would add nothing to solos.
    fs::remove(datos / "velandra.json");
    if (c.con_transcripciones) {
      d.escribir("datos/transcripts.json", "{}");
    } else {
      fs::remove(datos / "transcripts.json");
    }
    Corrida r = correr(true);
    ASSERT_TRUE(r.cerrar);
    // Until the close, the saved file carries the mark that tells partial results from final ones.
    EXPECT_EQ(guardado()["parcial"], true);
    const Json final_ = r.cerrar(c.voz);
    EXPECT_EQ(solos, c.medidos);
    const Json g = guardado();
    EXPECT_FALSE(g.contains("parcial"));
    // What the close returns and what it saves must be the same records.
    EXPECT_EQ(g["archivos"], final_);
  }
}

// Two runs in one process, each with its own neighbours: the close of a deferred run measures and
// copies with that run's, whatever other run went on in between.
TEST_F(Procesar, CadaCorridaConSusVecinos) {
  // This run stays open while the second one runs from start to finish, so any state shared
  // between runs would show up in the counters.
  Corrida diferida = correr(true);
  ASSERT_TRUE(diferida.cerrar);
  ASSERT_EQ(solos.size(), 1u);
  // The first phase measures but copies nothing; the copies wait for the close.
  EXPECT_TRUE(copiados.empty());

  ::prueba::Carpeta otro;
  // A separate folder with a different recording, so the two runs share neither files nor keys.
  otro.escribir("audio/R/TR0001.WAV", "x");
  otro.escribir("datos/footage_analysis.json", herramientas::leer_json(datos / "footage_analysis.json").dump());
  otro.escribir("datos/transcripts.json", "{}");
  const std::string b1 = (otro / "audio/R/TR0001.WAV").string();
  int medidas = 0;
  std::vector<std::string> copias;
  ServiciosGrabadora s;
  s.vecinos.clasificar = [&](const fs::path&, const solo::Elegidos&, Transcriptor*,
                             const std::function<void(double, const std::string&)>&) {
    return Json{{b1, {{"clase", "voz"}, {"duracion_s", 600.0}}}};
  };
  s.vecinos.anclar = [&](Json&, const Json&, const Json&, Transcriptor*, const std::vector<double>&, double, int,
                         const std::function<void(double, const std::string&)>&,
                         const std::vector<std::pair<long long, long long>>&) {
    return Json{{b1, {{"estado", "anclado"}, {"epoch", 1000.0}}}};
  };
  // Counts in medidas and not in solos. If the runs mixed their neighbours, the wrong counter
  // would move.
  s.vecinos.sincronizar_todos = [&](const Json& fichas, const Json&, const std::set<std::string>*, Memo*) {
    ++medidas;
    Json out = Json::object();
    for (const auto& [ruta, _] : fichas.items())
      out[ruta] = Json{{"estado", "fino"}, {"epoch", 1000.0}, {"camaras", {"C1"}}, {"motivo", ""},
                       {"por_clip", {{C1, {{"pos_s", 10.0}, {"ok", true}, {"motivo", ""}}}}}};
    return out;
  };
  s.vecinos.hacer_copia = [&](const fs::path& origen, const fs::path&, double, double, const Json&) -> std::optional<fs::path> {
    copias.push_back(origen.string());
    return origen;
  };
  OpcionesGrabadora o;
  o.carpeta_audio = otro / "audio";
  o.carpeta_datos = otro / "datos";
  o.rehacer = true;
  const Corrida r = procesar(o, s, {});
  EXPECT_EQ(r.fichas[b1]["sincronia"]["estado"], "fino");
  EXPECT_EQ(medidas, 1);
  // Still the one call made by the deferred run's first phase.
  EXPECT_EQ(solos.size(), 1u);
  EXPECT_TRUE(copiados.empty());
  // Snapshot of the second run's copies, compared again after the close to show that the close
  // added none.
  const std::vector<std::string> copias_antes = copias;

  // A clip not known in the first phase: the close measures again and copies, with its own run's.
  const Json final_ = diferida.cerrar(std::set<std::string>{C1, C2});
  // C2 was not among the clips first measured, so the close makes a second call through the first
  // run's fakes.
  EXPECT_EQ(solos.size(), 2u);
  // Both recordings are copied, including a2, which has no synchronization.
  EXPECT_EQ(copiados, (std::vector<std::string>{a1, a2}));
  EXPECT_EQ(medidas, 1);
  EXPECT_EQ(copias, copias_antes);
  EXPECT_EQ(guardado()["archivos"], final_);
  EXPECT_FALSE(final_.contains(b1));
}

TEST_F(Procesar, LoYaMedidoNoSeMideOtraVez) {
  ::prueba::Entorno e("RUVO_MIC_SOLO_VOZ", "0");
  correr(false);
  lineas.clear();
  const Json antes = guardado();
  // Asking for a deferred run does not prevent reuse: the stored results are final, so nothing is
  // classified and the file stays as it was.
  Corrida r = correr(true);
  EXPECT_EQ(clasificaciones, 1);
  EXPECT_EQ(lineas, (std::vector<std::string>{"[audio] el audio de esta carpeta ya estaba medido (2 archivos, 1 listo(s) "
                                              "para reemplazar). No lo mido de nuevo."}));
  EXPECT_EQ(guardado(), antes);
  ASSERT_TRUE(r.cerrar);
  // The closing function is still supplied, so callers can use it without a special case, but with
  // nothing to finish it returns 0 instead of records.
  EXPECT_EQ(r.cerrar(std::nullopt), 0);

  // With rehacer the stored results are ignored.
  correr(false, true);
  EXPECT_EQ(clasificaciones, 2);
}

// The chosen files decide what is measured, and the stored results count as measured only for
// the same files.
TEST_F(Procesar, LosElegidosDecidenLoMedidoYLoReusado) {
  ::prueba::Entorno e("RUVO_MIC_SOLO_VOZ", "0");
  // A choice of a1 alone out of the same folder.
  const solo::Elegidos uno = solo::audio_elegido(Json{{"audio", (d / "audio").string()}, {"audio_archivos", {a1}}});
  correr(false);
  EXPECT_EQ(guardado()["archivos"].size(), 2u);
  correr(false, false, uno);
  EXPECT_EQ(clasificaciones, 2) << "other files than the stored ones: measured again";
  // The new results replace the earlier ones rather than being merged with them, so the record of
  // a2 is gone.
  EXPECT_EQ(guardado()["archivos"], (Json{{a1, guardado()["archivos"][a1]}}));
  lineas.clear();
  correr(false, false, uno);
  EXPECT_EQ(clasificaciones, 2);
  EXPECT_EQ(lineas.front(), "[audio] el audio de esta carpeta ya estaba medido (1 archivos, 1 listo(s) para reemplazar). "
                            "No lo mido de nuevo.");
  correr(false);
  // Stored results for a1 alone do not serve for the whole folder either: a mismatch in either
  // direction leads to a new measurement.
  EXPECT_EQ(clasificaciones, 3);
  EXPECT_EQ(guardado()["archivos"].size(), 2u);
}

// The key moments hear the audience through the detector the run is handed.
TEST_F(Procesar, LasReaccionesDelPublicoLleganConLosServicios) {
  ::prueba::Entorno e("RUVO_MIC_SOLO_VOZ", "0");
  ServiciosGrabadora s;
  // Reports one clap, at 20 s of a1, and nothing for other files.
  s.reacciones = [this](const std::string& ruta) {
    return ruta == a1 ? std::vector<Reaccion>{{20.0, "aplauso"}} : std::vector<Reaccion>{};
  };
  correr(false, true, {}, s);
  // The clap at 20.0 becomes a moment from 19.0 to 23.0: one second before it and three after.
  EXPECT_EQ(herramientas::volcar(guardado()["archivos"][a1]["soundbites"]),
            R"([{"inicio": 19.0, "fin": 23.0, "que": "aplauso", "por": "energia"}])");
  EXPECT_FALSE(guardado()["archivos"][a2].contains("soundbites"));
  // Has to redo the measurement; reusing the stored results would bring back the moment found with
  // the detector.
  correr(false, true);
  EXPECT_FALSE(guardado()["archivos"][a1].contains("soundbites")) << "no detector: no audience moments";
}

TEST_F(Procesar, LasCopiasQueNoEntraronSeRehacenSolas) {
  ::prueba::Entorno e("RUVO_MIC_SOLO_VOZ", "0");
  correr(false);
  Json g = guardado();
  // Edits the saved results to look like a run whose copy did not fit on the disk: the failure is
  // noted and the corrected audio is absent.
  g["archivos"][a1]["copia_fallo"] = "sin_espacio";
  g["archivos"][a1].erase("audio_corregido");
  d.escribir("datos/velandra.json", g.dump());
  copiados.clear();
  lineas.clear();
  correr(false);
  EXPECT_EQ(clasificaciones, 1);
  // The stored measurement is kept and only the failed copy is made again; a2 is not copied a
  // second time.
  EXPECT_EQ(copiados, (std::vector<std::string>{a1}));
  EXPECT_EQ(lineas.front(), "[audio] el audio ya estaba medido; vuelvo a preparar las copias que no entraron en el disco");
  EXPECT_FALSE(guardado()["archivos"][a1].contains("copia_fallo"));
}

TEST_F(Procesar, ElBarridoDejaCarpetasYNombresSinPunto) {
  ::prueba::Entorno e("RUVO_MIC_SOLO_VOZ", "0");
  // The one regular file here with both a leading dot and the .tmp ending, directly in the folder.
  // The next entries each break one condition: no dot, a directory, or a file one level down.
  d.escribir("datos/velandra/.a.wav.tmp", "x");
  d.escribir("datos/velandra/x.tmp", "x");
  d.escribir("datos/velandra/.carpeta.tmp/dentro", "x");
  d.escribir("datos/velandra/sub/.b.tmp", "x");
  // A link whose own name matches but whose target must stay. The sweep has to remove the link and
  // not follow it.
  fs::create_symlink(d / "datos/velandra/x.tmp", d / "datos/velandra/.enlace.tmp");
  correr(false);
  EXPECT_FALSE(fs::exists(d / "datos/velandra/.a.wav.tmp"));
  // Asks about the link itself. exists() would follow it, and would also be false for a link left
  // dangling.
  EXPECT_FALSE(fs::is_symlink(d / "datos/velandra/.enlace.tmp"));
  EXPECT_TRUE(fs::exists(d / "datos/velandra/x.tmp"));
  EXPECT_TRUE(fs::exists(d / "datos/velandra/.carpeta.tmp/dentro"));
  EXPECT_TRUE(fs::exists(d / "datos/velandra/sub/.b.tmp"));
  EXPECT_TRUE(fs::exists(datos / "velandra.json"));
}

TEST_F(Procesar, MuertoDuranteLasCopiasLaSiguienteCorridaQuedaLimpia) {
  ::prueba::Entorno e("RUVO_MIC_SOLO_VOZ", "0");
  plataforma::OpcionesProceso op;
  // This variable makes the relaunched test program take the kHijo branch instead of running the
  // tests.
  op.entorno = {{"VELANDRA_HIJO_COPIA", d.ruta().string()}};
  op.capturar_salida = false;
  // On Linux this path names the running executable, so the child is this same test program.
  plataforma::Proceso hijo = plataforma::Proceso::lanzar({"/proc/self/exe"}, op);
  // Polls for the mark for up to 600 × 50 ms = 30 s, so a child that fails early ends in a failed
  // assertion and not in an endless wait.
  for (int i = 0; i < 600 && !fs::exists(d / "copiando"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(d / "copiando"));
  hijo.matar();
  std::vector<fs::path> temporales;
  for (const auto& x : fs::recursive_directory_iterator(datos))
    if (x.path().extension() == ".tmp") temporales.push_back(x.path());
  ASSERT_FALSE(temporales.empty());  // the kill left the copy's hidden temporary behind

  correr(false);
  for (const auto& x : fs::recursive_directory_iterator(datos)) {
    // Checks the whole data folder, so the killed copy's leftover must be gone and the new run
    // must leave none of its own.
    EXPECT_NE(x.path().extension(), ".tmp") << x.path();
    if (x.path().extension() == ".json") {
      // A JSON file cut short by the kill would fail to parse here.
      EXPECT_NO_THROW(herramientas::leer_json(x.path())) << x.path();
    }
  }
  EXPECT_FALSE(guardado().contains("parcial"));
}

TEST_F(Procesar, SinAnalisisElErrorLlegaYNadaSeEscribe) {
  fs::remove(datos / "footage_analysis.json");
  // The error reaches the caller, and the check after it makes sure no results file was created on
  // the way.
  EXPECT_ANY_THROW(correr(false));
  EXPECT_FALSE(fs::exists(datos / "velandra.json"));
}

// ---- the command line

class Cli : public Procesar {
 protected:
  // Runs the command line with the fakes and returns its exit code. Output, errors and notices are
  // emptied first, so each check sees just the latest call. With no fabrica given, an empty one is
  // passed.
  int cli(std::vector<std::string> args, FabricaTranscriptor fabrica = {}) {
    salida.str("");
    error.str("");
    lineas.clear();
    ServiciosGrabadora s;
    s.vecinos = falsos();
    return _cli(args, salida, error, fabrica, s);
  }
  std::ostringstream salida, error;
};

TEST_F(Cli, TrabajosDeUnaLinea) {
  const std::string dd = datos.string();
  // Semicolons, commas and line breaks all separate phrases; spaces around them are trimmed and
  // the empty piece between the two commas is dropped.
  EXPECT_EQ(cli({"--datos", dd, "--poner-frases", " hola; chau,,brindis\n  que vivan los novios "}), 0);
  EXPECT_EQ(salida.str(), "{\"frases\": [\"hola\", \"chau\", \"brindis\", \"que vivan los novios\"]}\n");
  EXPECT_EQ(cli({"--datos", dd, "--ver-frases"}), 0);
  EXPECT_EQ(salida.str(), "{\"frases\": [\"hola\", \"chau\", \"brindis\", \"que vivan los novios\"], \"propias\": true}\n");
  EXPECT_EQ(cli({"--datos", dd, "--poner-frases", ""}), 0);
  EXPECT_EQ(salida.str(), "{\"frases\": []}\n");
  EXPECT_EQ(cli({"--datos", dd, "--contar", "--carpeta", (d / "audio").string()}), 0);
  // The device name is the folder that holds the recordings, MIC, and appears once for both files.
  EXPECT_EQ(salida.str(), "{\"n\": 2, \"ejemplos\": [\"ZOOM0001.WAV\", \"ZOOM0002.WAV\"], \"aparatos\": [\"MIC\"]}\n");
  EXPECT_EQ(cli({"--datos", dd, "--contar"}), 0);
  // Counting without a folder is not an error: it reports zero files and exits with 0.
  EXPECT_EQ(salida.str(), "{\"n\": 0, \"ejemplos\": [], \"aparatos\": []}\n");
  // With both jobs requested the comparison is the one that runs; it finds no earlier measurement,
  // exits with 2 and prints no count.
  EXPECT_EQ(cli({"--datos", dd, "--comparar", "--contar"}), 2);
  EXPECT_EQ(lineas, (std::vector<std::string>{"[audio] no hay con qué comparar: hace falta al menos una medición anterior"}));
  EXPECT_EQ(salida.str(), "");
  EXPECT_EQ(cli({"--datos", dd, "--solo-soundbites"}), 2);
}

TEST_F(Cli, CompararConLaMedicionAnterior) {
  // Builds a minimal record with the given synchronization state, the one value that differs
  // between these records.
  const auto con = [](const char* estado) { return Json{{"clase", "voz"}, {"sincronia", {{"estado", estado}}}}; };
  const Json antes = {{"/g/a.wav", con("fino")}, {"/g/b.wav", con("aproximado")}, {"/g/c.wav", con("fino")}};
  d.escribir("datos/respaldo/velandra.20260101-000000.json", Json{{"version", 5}, {"archivos", antes}}.dump());
  // The same records in the backup and the current file, so all three come out equal.
  d.escribir("datos/velandra.json", Json{{"version", 5}, {"archivos", antes}}.dump());
  EXPECT_EQ(cli({"--datos", datos.string(), "--comparar"}), 0);
  EXPECT_EQ(lineas, (std::vector<std::string>{"[audio] 0 mejor, 0 peor, 3 igual"}));

  Json ahora = antes;
  // a drops from fino to aproximado, b and c stay the same, and d exists only now: 1 worse, 2
  // equal, 1 new. A new file counts neither as better nor as worse.
  ahora["/g/a.wav"] = con("aproximado");
  ahora["/g/d.wav"] = con("fino");
  d.escribir("datos/velandra.json", Json{{"version", 5}, {"archivos", ahora}}.dump());
  // A file that got worse turns the exit code into 1, so a script can detect it without reading
  // the notices.
  EXPECT_EQ(cli({"--datos", datos.string(), "--comparar"}), 1);
  EXPECT_EQ(lineas, (std::vector<std::string>{"[audio] OJO: 1 archivo(s) EMPEORARON", "[audio]   a.wav: fino → aproximado",
                                              "[audio] 0 mejor, 1 peor, 2 igual, 1 nuevo(s)"}));
}

TEST_F(Cli, UsoYAyuda) {
  EXPECT_EQ(cli({"--contar"}), 2);
  EXPECT_NE(error.str().find("the following arguments are required: --datos"), std::string::npos) << error.str();
  // rfind with position 0 tests for a prefix: the usage line has to open the error output.
  EXPECT_EQ(error.str().rfind("usage: velandra [-h] [--carpeta CARPETA] --datos DATOS", 0), 0u) << error.str();
  EXPECT_EQ(cli({"--datos", "x", "--nada"}), 2);
  // The option is present but its value is not, which is a usage error just like an unknown
  // option.
  EXPECT_EQ(cli({"--datos"}), 2);
  // Requested help goes to the normal output with exit code 0, while usage errors go to the error
  // stream with 2.
  EXPECT_EQ(cli({"--help"}), 0);
  EXPECT_NE(salida.str().find("Audio profesional: clasifica, ubica y sincroniza"), std::string::npos);
  EXPECT_NE(salida.str().find("Guarda las frases del usuario"), std::string::npos);
}

TEST_F(Cli, LaMedicionYSusNegativas) {
  const std::string dd = datos.string();
  // The refusals are checked one by one: no folder given, a folder that does not exist, and a data
  // folder without the analysis. Each exits with 2 and gives a single notice.
  EXPECT_EQ(cli({"--datos", dd}), 2);
  EXPECT_EQ(lineas, (std::vector<std::string>{"[audio] falta --carpeta"}));
  EXPECT_EQ(cli({"--datos", dd, "--carpeta", "/no/existe"}), 2);
  EXPECT_EQ(lineas, (std::vector<std::string>{"[audio] no existe la carpeta de audio: /no/existe"}));
  EXPECT_EQ(cli({"--datos", (d / "otra").string(), "--carpeta", (d / "audio").string()}), 2);
  EXPECT_EQ(lineas, (std::vector<std::string>{"[audio] falta footage_analysis.json: primero hay que analizar el material"}));

  // A factory that fails the way a missing model would, with the model name in its message to show
  // that --modelo reaches it.
  const auto falla = [](const std::string& m) -> std::unique_ptr<Transcriptor> {
    throw std::runtime_error("no hay modelo " + m);
  };
  // An exception during the work exits with 1, unlike the refusals above, and its text is passed
  // on in the notice.
  EXPECT_EQ(cli({"--datos", dd, "--carpeta", (d / "audio").string(), "--modelo", "grande"}, falla), 1);
  EXPECT_EQ(lineas, (std::vector<std::string>{"[audio] falló: no hay modelo grande"}));

  std::string modelo;
  const auto bien = [&](const std::string& m) -> std::unique_ptr<Transcriptor> {
    modelo = m;
    return std::make_unique<Falso>();
  };
  EXPECT_EQ(cli({"--datos", dd, "--carpeta", (d / "audio").string(), "--modelo", "chico"}, bien), 0);
  EXPECT_EQ(modelo, "chico");
  // The command line leaves final results, not the partial ones of a deferred run.
  EXPECT_FALSE(guardado().contains("parcial"));
}

TEST_F(Cli, UnTrabajoQueFallaTerminaConUno) {
  // A regular file where the data folder should be, so the phrases cannot be stored under it.
  d.escribir("archivo", "x");
  EXPECT_EQ(cli({"--datos", (d / "archivo").string(), "--poner-frases", "a"}), 1);
  // This failure is reported on the error stream with the program's name in front, not as an
  // [audio] notice.
  EXPECT_EQ(error.str().rfind("velandra: ", 0), 0u);
}

}  // namespace
}  // namespace velandra
