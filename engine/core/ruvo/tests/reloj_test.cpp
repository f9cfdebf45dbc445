// `ruvo reloj` run as the application runs it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "motor_prueba.h"
#include "proyecto/manifiesto.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

// Each test gets a fresh project with three cameras, which the command line names by position (0,
// 1, 2) and the files by id (`cam_a`, `cam_b`, `cam_c`). Tests seed earlier results with
// `analizado`, run the real command through `reloj`, then read the JSON files and events it
// leaves. The `/ev` folders are never created here, so the clocks have to come from the seeded
// data.
class Reloj : public ::testing::Test {
 protected:
  void SetUp() override {
    proyecto::crear(dir(), "boda", {{"A", "/ev/A"}, {"B", "/ev/B"}, {"C", "/ev/C"}});
    // ffmpeg and ffprobe that leave a mark and fail: the quick path must start neither.
    fs::create_directories(bin());
    for (const char* h : {"ffmpeg", "ffprobe"}) {
      // The mark goes beside the project, not inside it, so a call to either tool does not disturb
      // the `archivos` snapshots.
      prueba_motor::escribir(bin() / h, "#!/bin/sh\necho \"$0 $*\" >> '" + (tmp_ / "usos.log").string() + "'\nexit 1\n");
      ::chmod((bin() / h).c_str(), 0755);
    }
  }
  fs::path dir() const { return tmp_ / "proyecto"; }
  fs::path bin() const { return tmp_ / "bin"; }
  prueba_motor::Corrida reloj(std::vector<std::string> args) {
    args.insert(args.begin(), {"reloj", "--proyecto", dir().string()});
    return prueba_motor::correr(args, {{"RUVO_FFMPEG_DIR", bin().string()}});
  }
  // The mark is not cleared between runs, so a false here speaks for all the runs of the test so
  // far.
  bool uso_ffmpeg() const { return fs::exists(tmp_ / "usos.log"); }
  // Every file of the project and its bytes (the engine's own run logs aside).
  std::map<std::string, std::string> archivos() const {
    std::map<std::string, std::string> r;
    // The `.lock` file is left out too, so that two equal snapshots mean equal project data.
    for (const auto& e : fs::recursive_directory_iterator(dir()))
      if (e.is_regular_file() && e.path().filename() != ".lock" && e.path().parent_path().filename() != "registros")
        r[fs::relative(e.path(), dir()).string()] = prueba_motor::leer(e.path());
    return r;
  }
  // Leaves the project as if an analysis had already run, with `cam_a` as the hour camera, `cam_b`
  // corrected by -3.25 s from audio, and no entry for `cam_c`.
  void analizado() {
    Json fa = Json::object();
    // The raw time is what corrections are added to; the other start time is rewritten by the
    // command. Both begin equal here.
    auto fila = [](const char* cam, double raw) {
      return Json{{"type", "video"}, {"camera_id", cam}, {"time_source", "creation_time_utc"},
                  {"recording_start_time_raw", raw}, {"recording_start_time", raw},
                  {"metadata", {{"duration_seconds", 60.0}}}, {"hora_meta", {{"epoch", nullptr}, {"fuente", nullptr}}}};
    };
    // Starts 10 s apart and lasting 60 s, the three clips overlap and belong to one session until
    // a correction parts them.
    fa["/ev/A/A1.mp4"] = fila("cam_a", 1000.0);
    fa["/ev/B/B1.mp4"] = fila("cam_b", 1010.0);
    fa["/ev/C/C1.mp4"] = fila("cam_c", 1020.0);
    herramientas::escribir_json(dir() / "footage_analysis.json", fa, herramientas::kFormaIndent2);
    const Json previo = {
        {"camara_hora", "cam_a"},
        {"motivo", "mas_filmo"},
        {"camaras",
         {{"cam_a", {{"metodo", "referencia"}, {"corr", 0}, {"confianza", 1}, {"revisar", false}, {"secuencia", false}, {"detalle", ""}}},
          {"cam_b", {{"metodo", "audio"}, {"corr", -3.25}, {"confianza", 1.0}, {"revisar", false}, {"secuencia", false},
                     {"detalle", "grueso: corto · 2/2 mediciones"}, {"ventanas", 2}, {"mediciones", 2}, {"precision", "fina"}}}}}};
    herramientas::escribir_json(dir() / "sincronia.json", previo, herramientas::kFormaIndent2Utf8);
  }
  // The first error event of the run, or a null value if it reported none.
  static Json error_de(const prueba_motor::Corrida& r) {
    for (const auto& e : r.eventos)
      if (e["tipo"] == "error") return e;
    return nullptr;
  }
  Carpeta tmp_;
};

// A refused request must exit with 1, name its reason in the error event and leave the project's
// files as they were.
TEST_F(Reloj, ErroresSinTocarNada) {
  analizado();
  // Valid positions are 0 to 2, so 5 and -1 name no camera. `nan` and `inf` parse as numbers but
  // are no usable correction. Camera 0 is the hour camera, the one the others are measured
  // against, so it takes no correction.
  struct Caso {
    std::vector<std::string> args;
    const char* codigo;
    Json datos;
  } casos[] = {
      {{"--hora", "5"}, "camara_inexistente", {{"camara", 5}}},
      {{"--camara", "-1", "--libre"}, "camara_inexistente", {{"camara", -1}}},
      {{"--camara", "1", "--corr", "nan"}, "reloj_invalido", Json::object()},
      {{"--camara", "1", "--corr", "inf"}, "reloj_invalido", Json::object()},
      {{"--camara", "0", "--corr", "3"}, "camara_de_hora", {{"camara", 0}}},
  };
  // Taken once for all the cases, so a change left by an earlier one would also show in the later
  // ones.
  const auto antes = archivos();
  for (const auto& c : casos) {
    const auto r = reloj(c.args);
    EXPECT_EQ(r.codigo, 1) << c.codigo;
    const Json e = error_de(r);
    EXPECT_EQ(e["codigo"], c.codigo) << r.error;
    // Checks just the fields the case lists; an empty object asks for none beyond the code.
    for (const auto& [k, v] : c.datos.items()) EXPECT_EQ(e[k], v) << c.codigo;
    EXPECT_EQ(archivos(), antes) << c.codigo;
  }
  // A damaged decisions file is refused and left byte for byte.
  prueba_motor::escribir(dir() / "relojes_usuario.json", "{\"manual\": {\"cam_b\": {\"corr\": 4.5, \"ref\": \"cam_a\"}}\x01");
  const auto con_danado = archivos();
  auto r = reloj({"--camara", "1", "--corr", "2"});
  EXPECT_EQ(error_de(r)["codigo"], "proyecto_danado");
  EXPECT_EQ(error_de(r)["archivo"], "relojes_usuario.json");
  EXPECT_EQ(archivos(), con_danado);
  // Without this the next run would stop again at the decisions and never reach the damaged
  // analysis.
  fs::remove(dir() / "relojes_usuario.json");
  // A damaged analysis names its file; the analysis and the clocks stay as they were.
  prueba_motor::escribir(dir() / "footage_analysis.json", "{\"/ev/A/A1.mp4\": ");
  r = reloj({"--camara", "1", "--corr", "2"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(error_de(r)["codigo"], "proyecto_danado");
  EXPECT_EQ(error_de(r)["archivo"], "footage_analysis.json");
  EXPECT_EQ(prueba_motor::leer(dir() / "footage_analysis.json"), "{\"/ev/A/A1.mp4\": ");
  // Compared with the snapshot from before any damage, as the clocks were never touched by the
  // test itself.
  EXPECT_EQ(archivos()["sincronia.json"], antes.at("sincronia.json"));
}

// Two hand corrections in a row and a release, all worked out from stored data without starting
// ffmpeg or ffprobe.
TEST_F(Reloj, CorreccionAManoSinAudio) {
  analizado();
  // Corrections of cameras gone from the project stay in the file, logged, out of the clocks.
  prueba_motor::escribir(dir() / "relojes_usuario.json",
                         R"({"manual": {"cam_z": 7, "cam_y": {"corr": 1.5, "ref": "cam_a"}}})");
  auto r = reloj({"--camara", "1", "--corr", "2.5"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  // The ids come out sorted, `cam_y` before `cam_z`, although the file lists them the other way
  // round.
  EXPECT_NE(r.error.find("  [Sync] Se ignoran las correcciones de cámaras que ya no están: cam_y, cam_z\n"),
            std::string::npos)
      << r.error;
  // Uses the short form, a bare number in place of an object with `corr` and `ref`; the run must
  // accept it and write the full form back.
  prueba_motor::escribir(dir() / "relojes_usuario.json", R"({"manual": {"cam_b": 2.5}})");
  r = reloj({"--camara", "1", "--corr", "-40"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_FALSE(uso_ffmpeg()) << prueba_motor::leer(tmp_ / "usos.log");
  // A stage event would mean that the clocks were being measured again.
  for (const auto& e : r.eventos) EXPECT_NE(e["tipo"], "etapa");

  const Json s = herramientas::leer_json(dir() / "sincronia.json");
  const Json& b = s["camaras"]["cam_b"];
  // Comparing the text also pins how numbers are written, -40.0 and not -40. `auto` is copied from
  // the result itself, so it is checked separately below.
  EXPECT_EQ(b.dump(), Json({{"metodo", "manual"}, {"corr", -40.0}, {"confianza", 1}, {"revisar", false}, {"secuencia", false},
                            {"detalle", "manual"}, {"auto", b["auto"]}})
                          .dump());
  // The automatic entry from before the first hand correction, not the first hand entry.
  EXPECT_EQ(b["auto"]["metodo"], "audio");
  EXPECT_EQ(b["auto"]["corr"], -3.25);
  const Json u = herramientas::leer_json(dir() / "relojes_usuario.json");
  EXPECT_EQ(u.dump(), R"({"elegida":null,"manual":{"cam_b":{"corr":-40.0,"ref":"cam_a"}}})");
  const Json fa = herramientas::leer_json(dir() / "footage_analysis.json");
  // 1010 - 40 = 970: the correction replaces the earlier 2.5 and is added to the raw time, not to
  // the last corrected one.
  EXPECT_EQ(fa["/ev/B/B1.mp4"]["recording_start_time"], 970.0);
  EXPECT_EQ(fa["/ev/B/B1.mp4"]["sync_method"], "manual");
  EXPECT_EQ(fa["/ev/A/A1.mp4"]["sync_method"], "referencia");
  // The reply is the published table.
  const Json res = r.resultado();
  EXPECT_EQ(res["camara_hora"], 0);
  ASSERT_EQ(res["camaras"].size(), 3u);
  EXPECT_EQ(res["camaras"][1]["auto_corr"], -3.25);
  // `cam_c` had no entry in the seeded clocks, so it runs on its own time.
  EXPECT_EQ(res["camaras"][2]["metodo"], "propio");
  EXPECT_EQ(res["camaras"], herramientas::leer_json(dir() / "relojes.json")["camaras"]);

  // Released: back to its automatic entry.
  r = reloj({"--camara", "1", "--libre"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(herramientas::leer_json(dir() / "sincronia.json")["camaras"]["cam_b"]["metodo"], "audio");
  // 1010 - 3.25 = 1006.75, the audio correction applied again to the raw time.
  EXPECT_EQ(herramientas::leer_json(dir() / "footage_analysis.json")["/ev/B/B1.mp4"]["recording_start_time"], 1006.75);
  EXPECT_FALSE(uso_ffmpeg());
}

// A hand correction that parts one camera's clip from the others' day: the clock command assigns
// the recording sessions again and writes their report.
TEST_F(Reloj, LasSesionesSeAsignanDeNuevo) {
  // 18000 s is five hours: B moves to 1010 + 18000 = 19010, while A and C stay at about 1000 and
  // form session 0.
  analizado();
  const auto r = reloj({"--camara", "1", "--corr", "18000"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json fa = herramientas::leer_json(dir() / "footage_analysis.json");
  EXPECT_EQ(fa["/ev/B/B1.mp4"]["recording_start_time"], 19010.0);
  EXPECT_EQ(fa["/ev/A/A1.mp4"]["session_index"], 0);
  EXPECT_EQ(fa["/ev/C/C1.mp4"]["session_index"], 0);
  EXPECT_EQ(fa["/ev/B/B1.mp4"]["session_index"], 1);
  const Json informe = herramientas::leer_json(dir() / "session_report.json");
  // Sessions are keyed by their number as text, and each clip is listed by file name without its
  // folder.
  ASSERT_TRUE(informe["sessions"].contains("1"));
  EXPECT_EQ(informe["sessions"]["1"][0]["file"], "B1.mp4");

  // Released: one day again.
  ASSERT_EQ(reloj({"--camara", "1", "--libre"}).codigo, 0);
  EXPECT_EQ(herramientas::leer_json(dir() / "footage_analysis.json")["/ev/B/B1.mp4"]["session_index"], 0);
}

TEST_F(Reloj, CamaraDeHoraMideDeNuevo) {
  analizado();
  const auto r = reloj({"--hora", "2"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::vector<Json> etapas, progreso;
  for (const auto& e : r.eventos) {
    if (e["tipo"] == "etapa") etapas.push_back(e);
    if (e["tipo"] == "progreso") progreso.push_back(e);
  }
  ASSERT_EQ(etapas.size(), 1u);
  EXPECT_EQ(etapas[0]["id"], "relojes");
  // Must stop the test here, since `back()` on an empty vector is undefined.
  ASSERT_FALSE(progreso.empty());
  EXPECT_EQ(progreso.back()["hecho"], 3);
  EXPECT_EQ(progreso.back()["total"], 3);
  // The reply gives the camera's position, while the files below store its id.
  EXPECT_EQ(r.resultado()["camara_hora"], 2);
  const Json s = herramientas::leer_json(dir() / "sincronia.json");
  EXPECT_EQ(s["camara_hora"], "cam_c");
  EXPECT_EQ(s["motivo"], "elegida");
  EXPECT_EQ(herramientas::leer_json(dir() / "relojes_usuario.json")["elegida"], "cam_c");
}

// `analizado` is not called, so there are no clips to retime: the choice is saved, and no clock
// files are made.
TEST_F(Reloj, SinAnalisisSoloLasDecisiones) {
  const auto r = reloj({"--hora", "2"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.resultado()["camaras"], Json::array());
  EXPECT_EQ(r.resultado()["camara_hora"], 2);
  EXPECT_TRUE(fs::exists(dir() / "relojes_usuario.json"));
  EXPECT_FALSE(fs::exists(dir() / "sincronia.json"));
  EXPECT_FALSE(fs::exists(dir() / "relojes.json"));
  // With no earlier result a hand correction keeps a null reference.
  ASSERT_EQ(reloj({"--camara", "0", "--corr", "3"}).codigo, 0);
  EXPECT_EQ(herramientas::leer_json(dir() / "relojes_usuario.json")["manual"]["cam_a"]["ref"], nullptr);
}

}  // namespace
