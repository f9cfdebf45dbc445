/*
 * Exercises the step that puts several cameras on one clock, mostly against a scripted clock
 * module instead of real audio. The fixture supplies the rows and registrar() fills the services;
 * _sincronizar_relojes then asks those services for decisions and corrections, changes the rows in
 * place and stores the results. Tests compare the rows, the console lines, the files in a
 * temporary folder and the call counters. The output hooks and the saved run state live outside
 * the fixture, so tests must reset them. The last tests cover the run's clock phase, envelopes
 * measured ahead, and the arithmetic and number format used for corrections.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/archivos.h"
#include "medios/sonda.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_run.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/tiempos_relojes.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Gives each test fresh rows, an own folder and empty services. A test that needs a working clock
// module calls registrar() before the step.
class Relojes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::prueba::carpeta("ostrival_relojes");
    ostrival::fijar_consola_camaras([this](const std::string& l) { lineas_.push_back(l); });
    ostrival::fijar_depuracion_camaras([this](const std::string& l) { depuracion_.push_back(l); });
    ostrival::fijar_salida_analisis([](const std::string&) {});
    // Rows: two cameras, a row without any clock field, a photo.
    fa_ = Json::object();
    // This row already has hora_meta, though its values are null, so the step does not ask for the
    // metadata time again.
    fa_["/ev/A/A001.MOV"] = {{"type", "video"}, {"camera_id", "cam_a"}, {"recording_start_time_raw", 1000.0},
                             {"recording_start_time", 1000.0}, {"hora_meta", {{"epoch", nullptr}, {"fuente", nullptr}}}};
    // Carries leftovers of an earlier correction and a hand offset of 10, with 2000 - 10 = 1990 as
    // its start. The leftovers let tests see whether they are replaced on success and put back on
    // failure.
    fa_["/ev/B/B001.MOV"] = {{"type", "video"}, {"camera_id", "cam_b"}, {"recording_start_time_raw", 2000.0},
                             {"recording_start_time", 1990.0}, {"time_offset_applied", 10.0},
                             {"sync_correction_s", 1.0}, {"sync_method", "viejo"}, {"sync_confianza", 0.1},
                             {"hora_meta", {{"epoch", nullptr}, {"fuente", nullptr}}}};
    // Lacks hora_meta, so this is the row for which hora_por_metadatos gets asked.
    fa_["/ev/C/C001.MOV"] = {{"type", "video"}, {"camera_id", "cam_10"}, {"recording_start_time_raw", 3000.0}};
    fa_["/ev/C/foto.jpg"] = {{"type", "photo"}, {"camera_id", "cam_10"}, {"recording_start_time", 5.0}};
  }
  // The hooks capture this fixture, so they are dropped before it is destroyed; a later message
  // would otherwise reach a dead object.
  void TearDown() override {
    ostrival::fijar_consola_camaras({});
    ostrival::fijar_depuracion_camaras({});
    ostrival::fijar_salida_analisis({});
    fs::remove_all(dir_);
  }
  // A clock module that answers `r` and records what it was handed.
  void registrar(const Json& r, Json usuario = {{"elegida", nullptr}, {"manual", Json::object()}}) {
    // Services are assembled locally and moved in at the end, replacing whatever an earlier call
    // had set. The lambdas copy r and usuario, since both parameters are gone when the step runs,
    // while the counters are reached through this.
    ostrival::ServiciosRelojes s;
    s.hora_por_metadatos = [](const fs::path&) { return Json({{"epoch", 1.0}, {"fuente", "red"}}); };
    s.leer_usuario = [usuario](const fs::path&) { return usuario; };
    s.huellas = [this](const fs::path&) {
      ostrival::Huellas h;
      h.huella = [](const std::string&) { return std::vector<float>{1, 2, 3}; };
      // Counts requests to store the envelopes; nothing is written.
      h.guardar = [this] { ++guardadas_huellas_; };
      return h;
    };
    s.sincronizar_camaras = [this, r](const Json&, const Json& elegida, const Json& manual, const Json& previo,
                                      const ostrival::HuellaAudio& huella) {
      pedido_ = {{"elegida", elegida}, {"manual", manual}, {"previo", previo}};
      // Calls the lookup the step passed in, proving that it is the one built by huellas, which
      // returns three values.
      EXPECT_EQ(huella("x").size(), 3u);
      return r;
    };
    // Writes a real file, so a later run in the same folder can find it as the previous result.
    s.guardar_resultado = [this](const fs::path& carpeta, const Json& res) {
      herramientas::escribir_json(carpeta / "sincronia.json", res, herramientas::kFormaIndent2Utf8);
    };
    s.publicar_mesa = [this](const fs::path&) { ++publicadas_; };
    servicios_ = std::move(s);
  }
  // One camera for each kind of summary: the reference, an audio correction beyond a thousand
  // seconds flagged for checking, and a metadata correction based on clip sequence. cam_b is
  // listed before cam_10 while the summary sorts them the other way, so the expected lines also
  // pin the order.
  static Json resultado() {
    return {{"camara_hora", "cam_a"},
            {"motivo", "red"},
            {"camaras",
             {{"cam_a", {{"metodo", "referencia"}, {"corr", 0.0}, {"confianza", 1.0}}},
              {"cam_b", {{"metodo", "audio"}, {"corr", -1234.567}, {"confianza", 0.8}, {"revisar", true}, {"detalle", "eco"}}},
              {"cam_10", {{"metodo", "metadatos"}, {"corr", 2.5}, {"confianza", 0.5}, {"secuencia", true}, {"detalle", ""}}}}}};
  }
  fs::path dir_;
  // The clock correction handed to the step (none until `registrar`).
  ostrival::ServiciosRelojes servicios_;
  Json fa_;
  // Arguments of the latest sincronizar_camaras call, kept so that a test can check what the step
  // handed on.
  Json pedido_;
  int guardadas_huellas_ = 0;
  // Number of times the step asked for the table to be published.
  int publicadas_ = 0;
  std::vector<std::string> lineas_, depuracion_;
};

// Leaves servicios_ empty. The step must report failure through its return value and a console
// line instead of throwing.
TEST_F(Relojes, SinElModuloDeRelojesNoEsUnExito) {
  const Json antes = fa_;
  EXPECT_FALSE(ostrival::_sincronizar_relojes(fa_, dir_, servicios_));
  ASSERT_EQ(lineas_.size(), 3u);
  EXPECT_EQ(lineas_[0], "");
  EXPECT_EQ(lineas_[1], "  [Sync] Sincronizando los relojes de las 3 cámaras…");
  // Start and end of the message are checked separately, leaving the wording in between free to
  // change.
  EXPECT_EQ(lineas_[2].rfind("      No se pudieron sincronizar los relojes (la corrección de relojes no está disponible", 0), 0u);
  EXPECT_NE(lineas_[2].find("); quedan como estaban"), std::string::npos);
  EXPECT_EQ(depuracion_.size(), 1u);
  // Rows keep their clocks; only the missing metadata time was filled in.
  Json esperado = antes;
  // Copies the actual value into the expectation, which exempts this one field from the
  // comparison; any other changed field still fails.
  esperado["/ev/C/C001.MOV"]["hora_meta"] = fa_["/ev/C/C001.MOV"]["hora_meta"];
  EXPECT_EQ(fa_, esperado);
  EXPECT_TRUE(fa_["/ev/C/C001.MOV"]["hora_meta"].contains("fuente"));
  EXPECT_FALSE(fs::exists(dir_ / "footage_analysis.json"));
}

TEST_F(Relojes, CorrigeGuardaYResume) {
  // cam_9, cam_3 and cam_2 have no rows, while cam_b does. The manual entries are given as 3 then
  // 2, and the warning must list them sorted.
  registrar(resultado(), {{"elegida", "cam_9"},
                          {"manual", {{"cam_3", {{"corr", 1.0}}}, {"cam_2", {{"corr", 2.0}}}, {"cam_b", {{"corr", 3.0}}}}}});
  // The table file must exist for the step to publish; the single-camera test leaves it out and
  // expects no publication.
  std::ofstream(dir_ / "mesa.json") << "{}";
  // Stands in for the result of an earlier run, which must reach the clock module as previo.
  herramientas::escribir_json(dir_ / "sincronia.json", Json({{"camara_hora", "cam_b"}}));
  auto r = ostrival::_sincronizar_relojes(fa_, dir_, servicios_);
  ASSERT_TRUE(r);
  // Warnings come before the time camera, and the reference camera gets no line of its own.
  // Corrections are printed with sign, thousands separator and two decimals, so -1234.567 becomes
  // -1,234.57.
  EXPECT_EQ(lineas_, (std::vector<std::string>{
                         "",
                         "  [Sync] Sincronizando los relojes de las 3 cámaras…",
                         "  [Sync] Se ignoran las correcciones a mano de cámaras que ya no están: cam_2, cam_3",
                         "  [Sync] La cámara de hora elegida ya no está (cam_9): se elige sola",
                         "      cámara de hora: cam_a (por red)",
                         "      cam_10: metadatos +2.50s · confianza 0.50 · por número de clip",
                         "      cam_b: audio -1,234.57s · confianza 0.80 · revisar (eco)",
                     }));
  // The choices are handed on unchanged, with the previous result.
  EXPECT_EQ(pedido_["elegida"], "cam_9");
  // Three entries, so the manual corrections for absent cameras were announced as ignored but not
  // removed.
  EXPECT_EQ(pedido_["manual"].size(), 3u);
  EXPECT_EQ(pedido_["previo"], Json({{"camara_hora", "cam_b"}}));
  // Clock fields from the raw start, less the hand offset, plus the correction.
  const Json& b = fa_["/ev/B/B001.MOV"];
  // Works out to 755.433. The old sync_correction_s of 1.0 plays no part in it.
  EXPECT_DOUBLE_EQ(b["recording_start_time"].get<double>(), 2000.0 - 10.0 - 1234.567);
  EXPECT_EQ(b["sync_method"], "audio_evento");
  // The module said metadatos, but its secuencia flag gives the row this method name instead.
  EXPECT_EQ(fa_["/ev/C/C001.MOV"]["sync_method"], "sequence_fallback");
  EXPECT_EQ(fa_["/ev/A/A001.MOV"]["sync_method"], "referencia");
  EXPECT_FALSE(fa_["/ev/C/foto.jpg"].contains("sync_method"));
  EXPECT_EQ(fa_["/ev/C/C001.MOV"]["hora_meta"], Json({{"epoch", 1.0}, {"fuente", "red"}}));
  EXPECT_EQ(herramientas::leer_json(dir_ / "footage_analysis.json"), fa_);
  EXPECT_EQ(herramientas::leer_json(dir_ / "sincronia.json"), resultado());
  EXPECT_EQ(guardadas_huellas_, 1);
  EXPECT_EQ(publicadas_, 1);
  // The same corrections again: no row moves, the table is not republished.
  ostrival::_sincronizar_relojes(fa_, dir_, servicios_);
  // Starts are computed from the raw value again, so the second run reaches the same numbers and
  // the count stays at 1.
  EXPECT_EQ(publicadas_, 1);
}

// With one camera there is nothing to align, so the console stays silent, yet the row still gains
// its start (10 + 0) and both files are written.
TEST_F(Relojes, UnaCamaraSinCabeceraYSinMesaNoSePublica) {
  Json fa = Json::object();
  fa["/a/1.mp4"] = {{"type", "video"}, {"camera_id", "cam_a"}, {"recording_start_time_raw", 10.0}};
  registrar({{"camara_hora", "cam_a"}, {"motivo", "mas_filmo"}, {"camaras", {{"cam_a", {{"metodo", "referencia"}, {"corr", 0.0}, {"confianza", 1.0}}}}}});
  ASSERT_TRUE(ostrival::_sincronizar_relojes(fa, dir_, servicios_));
  EXPECT_TRUE(lineas_.empty());
  EXPECT_EQ(fa["/a/1.mp4"]["recording_start_time"], 10.0);
  EXPECT_TRUE(fs::exists(dir_ / "footage_analysis.json"));
  EXPECT_TRUE(fs::exists(dir_ / "sincronia.json"));
  EXPECT_EQ(publicadas_, 0);
}

// The rows must be rolled back when storing fails: cam_b gets back its start of 1990, the method
// viejo and the old confidence, not merely its raw time.
TEST_F(Relojes, UnFalloDejaLosCuatroCamposComoEstaban) {
  registrar(resultado());
  // The engine changes rows and then fails while storing its files.
  servicios_.guardar_resultado = [](const fs::path&, const Json&) { throw std::runtime_error("disco lleno"); };
  Json antes = fa_;
  EXPECT_FALSE(ostrival::_sincronizar_relojes(fa_, dir_, servicios_));
  // Rows that had none of the fields have none again; the metadata time filled in stays.
  antes["/ev/C/C001.MOV"]["hora_meta"] = {{"epoch", 1.0}, {"fuente", "red"}};
  EXPECT_EQ(fa_, antes);
  EXPECT_EQ(lineas_.back(), "      No se pudieron sincronizar los relojes (disco lleno); quedan como estaban");
  EXPECT_EQ(depuracion_, std::vector<std::string>{"sincronía: disco lleno"});
  EXPECT_FALSE(fs::exists(dir_ / "footage_analysis.json"));
}

// The run's clock phase corrects with the clock services its context carries: with them the rows
// move and the result is stored; a run whose services lack them leaves the rows as they were.
TEST_F(Relojes, LaFaseDeRelojesCorrigeConLosServiciosDeLaCorrida) {
  // The services go into servicios_ first and are then copied into the run's context.
  registrar(resultado());
  ostrival::Corrida c;
  c.output_dir = dir_;
  c.analysis_path = dir_ / "footage_analysis.json";
  c.servicios.relojes = servicios_;
  // The phase takes its rows from the shared save state, and c.fa() reads them from there
  // afterwards.
  ostrival::_save_state().footage_analysis = fa_;
  ostrival::fase_relojes(c);
  EXPECT_EQ(c.fa()["/ev/B/B001.MOV"]["sync_method"], "audio_evento");
  EXPECT_EQ(herramientas::leer_json(dir_ / "sincronia.json"), resultado());
  EXPECT_EQ(herramientas::leer_json(dir_ / "footage_analysis.json"), c.fa());

  // The second run uses another folder, so the sincronia.json of the first cannot satisfy or spoil
  // the last check.
  ostrival::Corrida sin;
  sin.output_dir = dir_ / "otra";
  fs::create_directories(sin.output_dir);
  // The first run corrected the shared rows; fa_ was only copied, so it restores the uncorrected
  // ones.
  ostrival::_save_state().footage_analysis = fa_;
  lineas_.clear();
  ostrival::fase_relojes(sin);
  EXPECT_EQ(sin.fa()["/ev/B/B001.MOV"]["sync_method"], "viejo");
  ASSERT_FALSE(lineas_.empty());
  EXPECT_EQ(lineas_.back().rfind("      No se pudieron sincronizar los relojes (la corrección de relojes no está disponible", 0), 0u);
  EXPECT_FALSE(fs::exists(sin.output_dir / "sincronia.json"));
  // Clears the shared save state, which would otherwise outlive this test with its rows.
  ostrival::reiniciar_guardado();
}

// The envelopes the analysis measures ahead of the step come from the clock services' audio, and
// the step's lookup takes each once; without an envelope measurer nothing is measured ahead and
// the step has no envelopes to look up.
TEST_F(Relojes, LasEnvolventesAdelantadasSeMidenConElAudioDeLosServicios) {
  const fs::path clip = dir_ / "A001.MOV";
  // Plain text is enough, because the scripted measurer never opens the clip.
  std::ofstream(clip) << "clip";
  int medidas = 0;
  relojes::Audio audio;
  // Returns its own call number as the envelope, so the value shows which measurement answered a
  // lookup.
  audio.envolvente_clip = [&medidas](const std::string&) { return relojes::Envolvente{static_cast<float>(++medidas)}; };
  const ostrival::ServiciosRelojes s = ostrival::servicios_relojes_con(audio);
  ASSERT_TRUE(s.huellas && s.adelantar_huellas);
  // A reference into s, which has to stay alive while it is used.
  const relojes::FuenteEnvolvente& medir = s.audio.envolvente_clip;

  // The set names the clips whose envelopes are already stored; finding this clip's key there
  // skips the measurement.
  ostrival::adelantar_envolvente(clip.string(), {medios::clave(clip.string())}, medir);  // stored already
  EXPECT_EQ(medidas, 0);
  ostrival::adelantar_envolvente(clip.string(), {}, medir);
  EXPECT_EQ(medidas, 1);
  // huellas() builds a new object for each lookup, so an envelope measured ahead has to be kept
  // outside that object to be found here.
  EXPECT_EQ(s.huellas(dir_).huella(clip.string()), relojes::Envolvente{1});  // the one measured ahead
  EXPECT_EQ(s.huellas(dir_).huella(clip.string()), relojes::Envolvente{2});  // taken once: measured again
  EXPECT_EQ(medidas, 2);

  // Empty audio services leave both envelope functions unset, which callers can test for before
  // using them.
  const ostrival::ServiciosRelojes sin = ostrival::servicios_relojes_con({});
  ostrival::adelantar_envolvente(clip.string(), {}, sin.audio.envolvente_clip);
  EXPECT_EQ(medidas, 2);
  EXPECT_FALSE(sin.huellas);
  EXPECT_FALSE(sin.adelantar_huellas);
}

// The row without camera_id takes the correction of cam_1, and the row whose raw start is null is
// left alone although cam_b has a correction.
TEST(AplicacionDeRelojes, NoAcumulaYFormatoDeCorreccion) {
  Json fa = {{"/a.mp4", {{"type", "video"}, {"recording_start_time_raw", 100.0}}},
             {"/b.mp4", {{"type", "video"}, {"camera_id", "cam_b"}, {"recording_start_time_raw", nullptr}}}};
  const Json r = {{"camaras", {{"cam_1", {{"metodo", "audio"}, {"corr", 5.0}, {"confianza", 0.9}}},
                               {"cam_b", {{"metodo", "audio"}, {"corr", 1.0}, {"confianza", 0.9}}}}}};
  EXPECT_EQ(ostrival::aplicar_relojes(fa, r), 1);
  // The return value counts moved rows. The second pass computes 100 + 5 = 105 again, not 110, so
  // it counts none.
  EXPECT_EQ(ostrival::aplicar_relojes(fa, r), 0);
  EXPECT_EQ(fa["/a.mp4"]["recording_start_time"], 105.0);
  EXPECT_FALSE(fa["/b.mp4"].contains("sync_method"));
  struct Caso {
    double x;
    // The last case fixes the order of work: -999.999 is rounded to 1000.00 first and grouped
    // afterwards, or the comma would be missing.
    const char* texto;
  } casos[] = {{2.5, "+2.50"}, {-1234.567, "-1,234.57"}, {0.0, "+0.00"}, {1234567.0, "+1,234,567.00"}, {-999.999, "-1,000.00"}};
  for (const auto& c : casos) EXPECT_EQ(ostrival::con_signo_miles(c.x), c.texto);
}

}  // namespace
