/*
 * Checks that scene and photo quality labels come out right on generated media. A clip can be
 * measured along three routes: from the series that scene detection leaves behind, from the ffmpeg
 * pipe, or by random access, and the tests compare the results of these routes. The route depends
 * on process-wide state, the ffmpeg setting and the stored series, which the first fixture resets
 * around each of its tests. Detection has to run on a clip before its series can be fetched.
 * Photos take a separate path: they are drawn in memory, written to a temporary folder and
 * measured from the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "escenas_medios.h"
#include "media/generador.h"
#include "media/numerado.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/calidad_escena.h"
#include "ostrival/escenas_trabajo.h"
#include "ostrival/escenas_video.h"
#include "ostrival/fotos_calidad.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

struct Clip {
  const char* nombre;
  // A function, not a path, so that the clip is made when a test asks for it and not while the
  // static table is initialised.
  fs::path (*hacer)();
  const char* etiqueta;
};

fs::path borroso() { return escenas_prueba::borroso(3.0); }
fs::path oscuro() { return escenas_prueba::tablero("oscuro", 16, 40); }
fs::path quemado() { return escenas_prueba::tablero("quemado", 225, 235); }
fs::path quieto() { return escenas_prueba::tablero("quieto", 60, 190, 5.0); }

// The static clip is expected to be "good": lack of motion does not lower the label.
const Clip kClips[] = {
    {"blurred", borroso, "blurry"},
    {"dark", oscuro, "too_dark"},
    {"overexposed", quemado, "overexposed"},
    {"static", quieto, "good"},
};

class CalidadEscena : public ::testing::Test {
 protected:
  void SetUp() override {
    ostrival::fijar_salida_analisis([](const std::string&) {});
    ostrival::ajustes_escenas().ffmpeg = true;
    ostrival::olvidar_series();
  }
  // Repeats the reset because some tests end with ffmpeg switched off, and an ASSERT that fails
  // returns before a test can restore it. Without this the next user of the settings would
  // silently measure by random access.
  void TearDown() override {
    ostrival::ajustes_escenas().ffmpeg = true;
    ostrival::olvidar_series();
    ostrival::fijar_salida_analisis({});
  }
};

TEST_F(CalidadEscena, SameLabelFromSeriesPipeAndRandomAccess) {
  for (const auto& c : kClips) {
    const fs::path clip = c.hacer();
    const auto d = ostrival::detect_scenes_and_metadata(clip);
    ASSERT_EQ(d.escenas.size(), 1u) << c.nombre;
    const double fin = d.escenas[0]["end_sec"].get<double>();
    const auto serie = ostrival::serie_de(clip.string());
    ASSERT_NE(serie, nullptr) << c.nombre;

    ostrival::OpcionesEscena con_serie;
    // The options hold a bare pointer, so `serie` has to stay alive until the measurement returns.
    con_serie.serie = serie.get();
    const auto s = ostrival::analyze_scene_frames(clip, 0.0, fin, con_serie);
    const auto p = ostrival::analyze_scene_frames(clip, 0.0, fin);
    // Same call as the one before; the global switch alone moves it from the pipe to random
    // access. It goes back on before the checks.
    ostrival::ajustes_escenas().ffmpeg = false;
    const auto r = ostrival::analyze_scene_frames(clip, 0.0, fin);
    ostrival::ajustes_escenas().ffmpeg = true;
    EXPECT_EQ(s.quality, c.etiqueta) << c.nombre << " series blur " << s.blur_score;
    EXPECT_EQ(p.quality, c.etiqueta) << c.nombre << " pipe blur " << p.blur_score;
    EXPECT_EQ(r.quality, c.etiqueta) << c.nombre << " random access blur " << r.blur_score;
    // the series and the pipe measure the same 320 x 180 frames
    EXPECT_NEAR(s.blur_score, p.blur_score, 0.05 * p.blur_score + 1.0) << c.nombre;
  }
}

// A series whose pick was not counted during the read is not read: the scene is measured as
// without a series.
TEST_F(CalidadEscena, AnUncountedPickIsMeasuredWithoutTheSeries) {
  const fs::path clip = quieto();
  const auto d = ostrival::detect_scenes_and_metadata(clip);
  ASSERT_EQ(d.escenas.size(), 1u);
  const double fin = d.escenas[0]["end_sec"].get<double>();
  const auto serie = ostrival::serie_de(clip.string());
  ASSERT_NE(serie, nullptr);
  // a series marked by its blur, so the measure shows whether it was read
  ostrival::SerieCalidad marcada = *serie;
  // The clip itself measures "good", so a "blurry" result can come only from this altered series.
  std::fill(marcada.blur.begin(), marcada.blur.end(), 1.0);
  ostrival::SerieCalidad hueca = marcada;
  const auto picks = hueca.seleccion(0.0, fin).first;
  ASSERT_FALSE(picks.empty());
  // A count of -1 means the frame was not counted. One such frame among the picks is enough to
  // have the whole series passed over.
  hueca.caras[static_cast<size_t>(picks[picks.size() / 2])] = -1;
  ostrival::OpcionesEscena con_marcada, con_hueca;
  con_marcada.serie = &marcada;
  con_hueca.serie = &hueca;
  EXPECT_EQ(ostrival::analyze_scene_frames(clip, 0.0, fin, con_marcada).quality, "blurry");
  const auto h = ostrival::analyze_scene_frames(clip, 0.0, fin, con_hueca);
  const auto p = ostrival::analyze_scene_frames(clip, 0.0, fin);
  EXPECT_EQ(h.quality, "good");
  // Exact equality, with no tolerance: the fallback has to be the same measurement as the one
  // without a series.
  EXPECT_EQ(h.blur_score, p.blur_score);
  EXPECT_EQ(h.motion_score, p.motion_score);
  EXPECT_EQ(h.face_count, p.face_count);
}

// A scene of a camcorder's MPEG-TS (times from past 1.4 s; a key frame every half second, or every
// 250 frames) measures as the same scene of the same stream in MP4, from the pipe and from random
// access alike: its samples are the same frames, in the first key-frame interval as later.
TEST_F(CalidadEscena, UnMtsMideComoSuMp4) {
  // Gathers the whole measurement in one Json, so a single comparison covers each field and a
  // failure prints both sides.
  const auto registro = [](const ostrival::MedidaEscena& m) {
    return Json{{"blur", m.blur_score}, {"quality", m.quality}, {"motion", m.motion_score}, {"faces", m.face_count},
                {"stable", m.stable_segments}, {"highlights", m.highlight_regions}};
  };
  for (const int gop : {15, 0}) {
    const fs::path mp4 = medios_prueba::clip_numerado(30.0, "30000/1001", gop);
    const fs::path mts = medios_prueba::como_mts(mp4);
    for (const bool tubo : {true, false}) {
      ostrival::ajustes_escenas().ffmpeg = tubo;
      // With a key frame every 250 frames at 29.97 fps, the first interval lasts about 8.34 s. The
      // first scene lies inside it, the second crosses its end and the third lies wholly in a
      // later one.
      for (const auto& [desde, hasta] : {std::pair{0.2, 4.7}, std::pair{7.02, 10.5}, std::pair{21.07, 24.0}}) {
        SCOPED_TRACE("gop " + std::to_string(gop) + (tubo ? " pipe " : " random access ") + std::to_string(desde));
        const Json esperado = registro(ostrival::analyze_scene_frames(mp4, desde, hasta));
        // Guards the comparison below: two empty or motionless measurements would also be equal
        // and prove nothing.
        EXPECT_NE(esperado["quality"], "no_frames");
        EXPECT_GT(esperado["motion"].get<double>(), 1.0);
        EXPECT_EQ(registro(ostrival::analyze_scene_frames(mts, desde, hasta)), esperado);
      }
    }
  }
}

TEST_F(CalidadEscena, StaticSceneHasLowMotionAndOneStableStretch) {
  const fs::path clip = quieto();
  const auto m = ostrival::analyze_scene_frames(clip, 0.0, 5.0);
  EXPECT_EQ(m.quality, "good");
  EXPECT_LT(m.motion_score, 1.0);
  EXPECT_EQ(m.face_count, 0);
  ASSERT_EQ(m.stable_segments.size(), 1u) << m.stable_segments.dump();
  // The stretch starts half a sampling step in: 5 s over 14 steps is 0.357 s, and half of that is
  // about 0.179 s. It ends exactly at the scene's end.
  EXPECT_NEAR(m.stable_segments[0]["start"].get<double>(), 0.5 * 5.0 / 14, 0.001);
  EXPECT_EQ(m.stable_segments[0]["end"], 5.0);
  // 3 s: no stable stretches
  EXPECT_TRUE(ostrival::analyze_scene_frames(clip, 0.0, 3.0).stable_segments.empty());
}

TEST_F(CalidadEscena, NothingToReadGivesNoFramesOrError) {
  const fs::path clip = quieto();
  EXPECT_EQ(ostrival::analyze_scene_frames(clip, 100.0, 103.0).quality, "no_frames");
  ostrival::ajustes_escenas().ffmpeg = false;
  EXPECT_EQ(ostrival::analyze_scene_frames(clip, 100.0, 103.0).quality, "no_frames");
  // A file that cannot be opened is told apart from a readable clip with no frames in the range.
  EXPECT_EQ(ostrival::analyze_scene_frames("/nonexistent/clip.mp4", 0.0, 3.0).quality, "error");
}

TEST_F(CalidadEscena, SceneWorkerRecords) {
  const fs::path clip = borroso();
  // Just under the limit: 0.49 s gets the fixed too-short record, while 0.5 s below is already
  // measured.
  Json b = {{"scene_index", 3}, {"start_sec", 1.0}, {"end_sec", 1.49}, {"duration", 0.49}};
  auto [ruta, i, r] = ostrival::analyze_one_scene(clip.string(), b, Json::array(), {});
  EXPECT_EQ(ruta, clip.string());
  EXPECT_EQ(i, 3);
  EXPECT_EQ(r, ostrival::registro_muy_corta());
  EXPECT_EQ(r["quality"], "too_short");

  b["end_sec"] = 1.5;
  b["duration"] = 0.5;
  auto [ruta2, i2, medido] = ostrival::analyze_one_scene(clip.string(), b, Json::array(), {});
  EXPECT_EQ(medido["quality"], "blurry");
  EXPECT_TRUE(medido["stable_segments"].empty());
  EXPECT_FALSE(medido.contains("highlight_series"));
  std::vector<std::string> claves;
  for (const auto& [k, _] : medido.items()) claves.push_back(k);
  // The expected names are not in alphabetical order, so this also pins the order in which the
  // record's keys are written.
  EXPECT_EQ(claves, (std::vector<std::string>{"blur_score", "quality", "motion_score", "face_count", "stable_segments",
                                              "highlight_regions"}));

  // The duration is required; it is not worked out from the start and end.
  b.erase("duration");
  EXPECT_ANY_THROW(ostrival::analyze_one_scene(clip.string(), b, Json::array(), {}));
}

TEST(Aspecto, WidthOverHeight) {
  // 1920 / 1080 = 1.77777..., kept to four decimals.
  EXPECT_EQ(ostrival::_aspecto(Json{{"width", 1920}, {"height", 1080}}), 1.7778);
  EXPECT_EQ(ostrival::_aspecto(Json{{"width", 0}, {"height", 1080}}), std::nullopt);
  EXPECT_EQ(ostrival::_aspecto(Json(nullptr)), std::nullopt);
}

class Fotos : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = prueba::carpeta("escenas-fotos");
    fs::create_directories(tmp_);
  }
  void TearDown() override { fs::remove_all(tmp_); }
  // The extension in `nombre` picks the format. PNG is lossless, so the grey levels reach the
  // analysis exactly as drawn.
  fs::path escribir(const std::string& nombre, const cv::Mat& img) {
    const fs::path p = tmp_ / nombre;
    cv::imwrite(p.string(), img);
    return p;
  }
  fs::path tmp_;
};

// Checkerboard of 4-pixel squares. Its hard edges keep it from being labelled blurry, and at the
// sizes used here both greys cover equal areas, so the mean is (a + b) / 2: 15 for 0 and 30, 245
// for 235 and 255.
cv::Mat tablero(int a, int b, int w = 640, int h = 360) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = ((x / 4 + y / 4) % 2) ? a : b;
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(v, v, v);
    }
  return m;
}

TEST_F(Fotos, LabelsAndEntry) {
  struct {
    const char* nombre;
    cv::Mat img;
    const char* q;
  } casos[] = {
      {"IMG_0001.png", tablero(60, 190), "good"},
      {"dark.png", tablero(0, 30), "too_dark"},
      {"bright.png", tablero(235, 255), "overexposed"},
      {"flat_dark.png", cv::Mat(240, 320, CV_8UC3, cv::Scalar(10, 10, 10)), "blurry"},  // blur before darkness
      {"edge20.png", tablero(10, 30), "good"},                                         // mean exactly 20
  };
  // A mean of exactly 20 still passes as "good", so the darkness limit is exclusive.
  for (auto& c : casos) {
    const auto [blur, q, caras] = ostrival::analyze_image_quality(escribir(c.nombre, c.img));
    EXPECT_EQ(q, c.q) << c.nombre << " blur " << blur;
    EXPECT_EQ(caras, 0);
  }
  // The picture is a faceless checkerboard, so "couple" has to come from the file name, capital
  // letter included.
  const auto [entrada, meta] = ostrival::analyze_photo(escribir("portrait_Couple.png", tablero(60, 190, 360, 640)));
  EXPECT_EQ(entrada["scene_type"], "couple");
  EXPECT_EQ(entrada["quality"], "good");
  EXPECT_EQ(entrada["is_photo"], true);
  EXPECT_EQ(entrada["timecode_end"], "00:00:04.000");
  EXPECT_EQ(meta["width"], 360);
  EXPECT_EQ(meta["height"], 640);
  // Pins the number of fields, so adding or dropping one in the entry fails here.
  EXPECT_EQ(entrada.size(), 15u);

  const fs::path roto = tmp_ / "roto.jpg";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // photo is analysed.
  std::ofstream(roto) << "no es una imagen";
  const auto [e2, m2] = ostrival::analyze_photo(roto);
  EXPECT_EQ(e2["quality"], "error");
  EXPECT_EQ(e2["blur_score"], 0.0);
  // With no decoded image there is no width or height to report; the file size is still known.
  EXPECT_EQ(m2.size(), 1u);
  EXPECT_TRUE(m2.contains("file_size_mb"));
}

}  // namespace
