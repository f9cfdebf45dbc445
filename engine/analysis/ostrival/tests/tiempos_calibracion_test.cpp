/*
 * Checks how a calibration file, which pairs a position inside a clip with the wall clock seen
 * there, becomes one offset per camera and then reaches the clips' times and the printed
 * diagnostics. An offset is the clip's raw start plus the position less the wall clock; a
 * corrected time is the raw start less the offset. The fixture writes the JSON to a scratch folder
 * and gathers console lines, while the tests build the file table by hand. Loading comes before
 * applying, and applying before the offsets can be printed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ostrival/camaras_salida.h"
#include "ostrival/tiempos_calibracion.h"
#include "ostrival/tiempos_diagnostico.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

class Calibracion : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::prueba::carpeta("ostrival_calibracion");
    ostrival::fijar_consola_camaras([this](const std::string& l) { lineas_.push_back(l); });
  }
  void TearDown() override {
    ostrival::fijar_consola_camaras({});
    fs::remove_all(dir_);
  }
  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the path is returned. A second call overwrites the first file.
  fs::path escribir(const std::string& texto) {
    fs::path p = dir_ / "calibration.json";
    std::ofstream(p) << texto;
    return p;
  }
  std::string salida() {
    std::string s;
    for (const auto& l : lineas_) s += l + "\n";
    return s;
  }
  // A video row as it stands before any correction: the raw start is there, `recording_start_time`
  // is not. `raw` is Json so that a row can carry null.
  static Json fila(const std::string& cam, Json raw, const std::string& fuente = "creation_time_utc",
                   Json avisos = Json::array()) {
    return {{"type", "video"}, {"camera_id", cam}, {"recording_start_time_raw", raw}, {"time_source", fuente},
            {"time_warnings", avisos}};
  }
  fs::path dir_;
  std::vector<std::string> lineas_;
};

TEST_F(Calibracion, EjemploCompletoYBloqueDeDiagnostico) {
  Json fa = Json::object();
  fa["/ev/A/A001.MOV"] = fila("cam_a", 1714919400.0);
  fa["/ev/A/A002.MOV"] = fila("cam_a", 1714919700.0);
  fa["/ev/B/B001.MOV"] = fila("cam_b", 1714919300.0, "mtime", {"naive creation_time (no TZ info) — using mtime; pass --assume-tz to fix"});
  fa["/ev/B/B002.MOV"] = fila("cam_b", 1714919500.0);
  fa["/ev/B/foto.jpg"] = {{"type", "photo"}, {"camera_id", "cam_b"}};
  const fs::path cal = escribir(R"({
    "cam_a": {"clip": "A001.MOV", "clip_time": "00:00:10", "wall_clock": "2024-05-05T14:30:10Z"},
    "cam_b": {"clip": "B002.MOV", "clip_time": "00:02:10.5", "wall_clock": "2024-05-05T09:33:53.5-05:00", "nota": "x"}
  })");
  // cam_a: 1714919400 + 10 s is 14:30:10Z, the wall clock given, so 0. cam_b: 1714919500 + 130.5 s
  // is 14:33:50.5Z against 14:33:53.5Z, so -3. The extra `nota` member is passed over.
  const Json offsets = ostrival::load_calibration(cal, fa);
  EXPECT_EQ(herramientas::volcar(offsets), R"({"cam_a": 0.0, "cam_b": -3.0})");
  // Counts the rows that changed: the four videos gain a corrected time, the cam_a pair included
  // although their offset is 0, and the photo is left out.
  EXPECT_EQ(ostrival::aplicar_desfases(fa, offsets), 4);
  EXPECT_EQ(fa["/ev/B/B002.MOV"]["recording_start_time"], 1714919503.0);
  EXPECT_EQ(fa["/ev/B/B002.MOV"]["recording_start_time_raw"], 1714919500.0);
  EXPECT_EQ(ostrival::aplicar_desfases(fa, offsets), 0);  // again from the raw times: nothing moves
  // Loading prints its own lines, which must go before the block is compared.
  lineas_.clear();
  ostrival::_print_timestamp_diagnostics(fa, true);
  EXPECT_EQ(salida(),
            "  A001.MOV                       cam_a  creation_time_utc             offset=+0.0s\n"
            "  A002.MOV                       cam_a  creation_time_utc             offset=+0.0s\n"
            "  B001.MOV                       cam_b  mtime                         offset=-3.0s\n"
            "  B002.MOV                       cam_b  creation_time_utc             offset=-3.0s\n"
            "\n"
            "[timestamp sources]\n"
            "Cámara      Clips  Fuente                               Warns\n"
            "--------------------------------------------------------------\n"
            "cam_a           2  creation_time_utc                        0\n"
            "cam_b           2  mtime×1 / creation_time_utc×1          1 ⚠\n"
            "  ⚠ Naive timestamps → ordering may be wrong. Use --assume-tz or calibration.json\n");
}

TEST_F(Calibracion, LineasPorEntradaYAvisos) {
  Json fa = Json::object();
  fa["/a/C0001.MP4"] = fila("cam_a", 1714919400.0);
  fa["/b/C0001.MP4"] = fila("cam_b", 1714919000.0);
  fa["/b/SIN.MP4"] = fila("cam_b", nullptr);
  // These two sit 0.04 s either side of the wall clock 100, so both round to 0.0 while the sign
  // and the word still follow the unrounded difference.
  fa["/c/X.MP4"] = fila("cam_c", 100.04);
  fa["/c/Y.MP4"] = fila("cam_c", 99.96);
  // cam_x has unreadable times, yet it ends in a warning and not an error, because the clip is
  // looked up before its times are parsed. The key cam_e appears twice, and the later value is the
  // one that counts.
  const fs::path cal = escribir(R"({
    "cam_a": {"clip": "C0001.MP4", "clip_time": "00:02:10.5", "wall_clock": "2024-05-05T09:32:00-05:00"},
    "cam_x": {"clip": "A/C0001.MP4", "clip_time": "bad", "wall_clock": "bad"},
    "cam_b": {"clip": "SIN.MP4", "clip_time": "00:00:00", "wall_clock": "2024-05-05T14:32:00Z"},
    "cam_c": {"clip": "X.MP4", "clip_time": "00:00:00", "wall_clock": "1970-01-01T00:01:40Z"},
    "cam_d": {"clip": "Y.MP4", "clip_time": "00:00:00", "wall_clock": "1970-01-01T00:01:40Z"},
    "cam_e": {"clip": "NO_ESTA.MP4", "clip_time": "x", "wall_clock": "x"},
    "cam_e": {"clip": "C0001.MP4", "clip_time": "0:0:0", "wall_clock": "2024-05-05T14:30:00Z"}
  })");
  const Json offsets = ostrival::load_calibration(cal, fa);
  // cam_a is at 14:32:10.5Z in the clip against 14:32:00Z on the wall, hence +10.5. cam_e comes
  // out exactly 0, which is worded as atrasado: adelantado needs a difference above zero. Had
  // /b/C0001.MP4 been taken, it would be -400.
  EXPECT_EQ(lineas_, (std::vector<std::string>{
                         "[calibration] cam_a: +10.5s (adelantado)",
                         "[calibration] Warning: 'A/C0001.MP4' not found — run analysis first",
                         "[calibration] Warning: no raw timestamp for 'SIN.MP4' — run --force-rescan",
                         "[calibration] cam_c: +0.0s (adelantado)",
                         "[calibration] cam_d: -0.0s (atrasado)",
                         // The first row named C0001.MP4 counts, whichever camera the entry names.
                         "[calibration] cam_e: +0.0s (atrasado)",
                     }));
  EXPECT_DOUBLE_EQ(offsets["cam_a"].get<double>(), 10.5);
  EXPECT_FALSE(offsets.contains("cam_b"));
  EXPECT_DOUBLE_EQ(ostrival::_apply_single_offset(1714919400.0, "cam_a", offsets), 1714919389.5);
  EXPECT_EQ(ostrival::_apply_single_offset(7.0, "cam_z", offsets), 7.0);
}

TEST_F(Calibracion, ArchivoInservibleEsUnErrorClaro) {
  Json fa = Json::object();
  fa["/a/C0001.MP4"] = fila("cam_a", 1714919400.0);
  const std::string bien = R"("cam_a": {"clip": "C0001.MP4", "clip_time": "00:00:05", "wall_clock": "2024-05-05T14:30:00Z"})";
  const char* malos[] = {
      "{no es json",
      R"([1, 2])",
      R"({"cam_a": {"clip_time": "00:00:05", "wall_clock": "2024-05-05T14:30:00Z"}})",
      R"({"cam_a": {"clip": "C0001.MP4", "wall_clock": "2024-05-05T14:30:00Z"}})",
      R"({"cam_a": {"clip": "C0001.MP4", "clip_time": "00:00:05"}})",
      R"({"cam_a": {"clip": "C0001.MP4", "clip_time": "01:23", "wall_clock": "2024-05-05T14:30:00Z"}})",
      R"({"cam_a": {"clip": "C0001.MP4", "clip_time": "00:01:02:03", "wall_clock": "2024-05-05T14:30:00Z"}})",
      R"({"cam_a": {"clip": "C0001.MP4", "clip_time": "00:1.5:00", "wall_clock": "2024-05-05T14:30:00Z"}})",
      R"({"cam_a": {"clip": "C0001.MP4", "clip_time": 5, "wall_clock": "2024-05-05T14:30:00Z"}})",
      R"({"cam_a": {"clip": "C0001.MP4", "clip_time": "00:00:05", "wall_clock": "ayer a las 3"}})",
  };
  for (const char* m : malos) {
    // A bad entry after a good one: the error still reaches the caller, nothing is returned.
    std::string texto = m;
    // `{"cam_a"` is 8 characters long; they are swapped for a good cam_a entry and the key cam_b,
    // and the rest of the bad entry follows. The first two texts don't start that way and stay as
    // they are.
    if (texto.rfind("{\"cam_a\"", 0) == 0) texto = "{" + bien + ", \"cam_b\"" + texto.substr(8);
    const fs::path cal = escribir(texto);
    try {
      ostrival::load_calibration(cal, fa);
      ADD_FAILURE() << "sin error: " << texto;
    } catch (const ostrival::ErrorCalibracion& e) {
      EXPECT_NE(std::string(e.what()).find("calibration.json"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(fa["/a/C0001.MP4"], fila("cam_a", 1714919400.0));
  EXPECT_THROW(ostrival::load_calibration(dir_ / "no_existe.json", fa), std::exception);
}

TEST_F(Calibracion, FechaSinDesfaseEnLaZonaDeLaMaquina) {
  Json fa = Json::object();
  fa["/a/C0001.MP4"] = fila("cam_a", 1714919400.0);
  const char* previo = std::getenv("TZ");
  // Copied because the text `getenv` points to may change with the next `setenv`; `previo` itself
  // is later tested only for null.
  std::string guardado = previo ? previo : "";
  setenv("TZ", "America/Chicago", 1);
  // With no offset in the text, TZ decides: 09:32:00 in Chicago in May is 14:32:00Z, so the result
  // is 10.5 as with the explicit -05:00.
  const Json o = ostrival::load_calibration(
      escribir(R"({"cam_a": {"clip": "C0001.MP4", "clip_time": "00:02:10.5", "wall_clock": "2024-05-05T09:32:00"}})"),
      fa);
  if (previo) setenv("TZ", guardado.c_str(), 1);
  else unsetenv("TZ");
  EXPECT_DOUBLE_EQ(o["cam_a"].get<double>(), 10.5);
}

TEST(PosicionEnElClip, Tabla) {
  struct Caso {
    const char* texto;
    // Hours, minutes and seconds add up as 2*60 + 10.5 = 130.5 and 3600 + 120 + 3 = 3723.
    // One-digit parts are accepted, and the seconds may have a fraction.
    double segundos;
  } casos[] = {{"00:02:10.5", 130.5}, {"1:2:3", 3723.0}, {"00:00:05", 5.0}, {"10:00:00.25", 36000.25}};
  for (const auto& c : casos) EXPECT_DOUBLE_EQ(ostrival::_parse_hhmmss(c.texto), c.segundos) << c.texto;
  for (const char* m : {"01:23", "00:01:02:03", "00:1.5:00", "a:b:c", "::", "00:00:"})
    EXPECT_THROW(ostrival::_parse_hhmmss(m), ostrival::ErrorCalibracion) << m;
}

TEST(DesfasesPorCamara, CorrigeCadaRutaPorSuCamara) {
  const Json base = {{"/a/1.mp4", 100.0}, {"/b/2.mp4", 200.0}, {"/c/3.mp4", 300.0}};
  const Json ids = {{"/a/1.mp4", "cam_a"}, {"/b/2.mp4", "cam_b"}};
  // /b belongs to cam_b, which has no offset, and stays at 200. /c has no camera id and is treated
  // as cam_1: 300 - (-5) = 305.
  const Json offsets = {{"cam_a", 10.0}, {"cam_1", -5.0}};
  EXPECT_EQ(herramientas::volcar(ostrival::apply_cam_offsets(base, ids, offsets)),
            R"({"/a/1.mp4": 90.0, "/b/2.mp4": 200.0, "/c/3.mp4": 305.0})");
  EXPECT_EQ(ostrival::apply_cam_offsets(base, ids, Json::object()), base);
}

TEST(Diagnostico, CasosDelBloque) {
  std::vector<std::string> lineas;
  ostrival::fijar_consola_camaras([&](const std::string& l) { lineas.push_back(l); });
  // With no rows, or nothing but photos, not even the heading is printed.
  ostrival::_print_timestamp_diagnostics(Json::object(), true);
  ostrival::_print_timestamp_diagnostics({{"/f.jpg", {{"type", "photo"}}}}, true);
  EXPECT_TRUE(lineas.empty());
  Json fa = Json::object();
  fa["/x/1.mp4"] = {{"type", "video"}, {"camera_id", "cam_10"}, {"time_source", "creation_time_naive_local"},
                    {"time_warnings", {"naive datetime, assumed tz UTC", "otra"}}};
  fa["/x/2.mp4"] = {{"type", "video"}, {"camera_id", "cam_10"}, {"time_source", "creation_time_naive_local"}};
  fa["/x/3.mp4"] = {{"type", "video"}, {"camera_id", "cam_2"}};
  // No camera id here, which the block shows as cam_0, unlike the cam_1 that `apply_cam_offsets`
  // falls back to.
  fa["/x/4.mp4"] = {{"type", "video"}, {"time_source", "mtime"}};
  // Members there but null or not a text are shown as their JSON, not as the missing default.
  fa["/x/5.mp4"] = {{"type", "video"}, {"camera_id", nullptr}, {"time_source", 7}};
  ostrival::_print_timestamp_diagnostics(fa);
  ostrival::fijar_consola_camaras({});
  // Cameras come in text order, so cam_10 is ahead of cam_2. The last column adds up warnings, not
  // clips: both of cam_10's come from 1.mp4. Without the second argument the per-clip lines are
  // left out.
  EXPECT_EQ(lineas, (std::vector<std::string>{
                        "",
                        "[timestamp sources]",
                        "Cámara      Clips  Fuente                               Warns",
                        std::string(62, '-'),
                        "cam_0           1  mtime                                    0",
                        "cam_10          2  creation_time_naive_local              2 ⚠",
                        "cam_2           1  unknown                                  0",
                        "null            1  7                                        0",
                        "  ⚠ Naive timestamps → ordering may be wrong. Use --assume-tz or calibration.json",
                    }));
}

}  // namespace
