/*
 * Checks the exact text of the filter chains that shrink a picture and the stream facts
 * dims_crudas reports for a file. The chain tests walk tables of sizes and compare whole strings,
 * so reordering or respelling a chain fails even where its pictures would stay the same. The probe
 * tests generate small clips, then let dims_crudas probe them itself or hand it a callback that
 * supplies a parsed JSON answer. Mismatched or edited answers show which source a value came from.
 */
#include "pasada/filtros.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "herramientas/herramientas.h"
#include "herramientas/sondeo.h"
#include "media/generador.h"

using namespace pasada;

// The tolerance sits between these cases: 15.0000000005 is 5e-10 from 15 and counts as whole,
// 15.000000002 is 2e-9 away and does not.
TEST(PasadaFiltros, IntegerWithinOneNanoth) {
  EXPECT_FALSE(_entero(7.5));
  EXPECT_TRUE(_entero(15.0000000005));
  EXPECT_FALSE(_entero(15.000000002));
  EXPECT_TRUE(_entero(-3.0));
}

// Source size, target size and the full chain expected for that pair.
struct CasoFiltro {
  int w, h, dw, dh;
  const char* esperado;
};

TEST(PasadaFiltros, ShrinkLikeOpenCvTexts) {
  // The ratio of source to target picks the chain. 480/160 = 3 is odd, so there is no halving;
  // 960/160 = 6 halves first and leaves 3. At 640/160 = 4 the halved ratio would still be even, so
  // crop and pad shift the grid by one source pixel: halved column k then averages source columns
  // 2k-1 and 2k. Each axis is decided separately, as 640x270 (4 x 3) shows.
  const CasoFiltro casos[] = {
      {480, 270, 160, 90, "scale=160:90:flags=neighbor"},
      {800, 450, 160, 90, "scale=160:90:flags=neighbor"},
      {960, 540, 160, 90, "scale=iw/2:ih/2:flags=area,scale=160:90:flags=neighbor"},
      {640, 360, 160, 90,
       "crop=iw-2:ih-2:1:1,scale=iw/2:ih/2:flags=area,pad=iw+1:ih+1:1:1,scale=160:90:flags=neighbor"},
      {3840, 2160, 160, 90,
       "crop=iw-2:ih-2:1:1,scale=iw/2:ih/2:flags=area,pad=iw+1:ih+1:1:1,scale=160:90:flags=neighbor"},
      {640, 270, 160, 90,
       "crop=iw-2:ih-0:1:0,scale=iw/2:ih:flags=area,pad=iw+1:ih+0:1:0,scale=160:90:flags=neighbor"},
      {720, 576, 160, 128, "scale=iw/2:ih/2:flags=area,scale=160:128:flags=neighbor"},
      {300, 200, 160, 106, "scale=160:106:flags=neighbor"},
      // Only the height factor even (3 x 2): the halving touches that axis alone.
      {480, 180, 160, 90, "scale=iw:ih/2:flags=area,scale=160:90:flags=neighbor"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(achicar_como_cv2(c.w, c.h, c.dw, c.dh), c.esperado) << c.w << "x" << c.h;
  }
}

TEST(PasadaFiltros, DetectorOnYuvTexts) {
  // Here whole ratios go straight to the pick, even ones included (3840/256 = 15, 2048/256 = 8).
  // Fractional ratios of 2 or more are halved first (1920/256 = 7.5, 960/256 = 3.75).
  const CasoFiltro casos[] = {
      {3840, 2160, 256, 144, "scale=256:144:flags=neighbor,format=bgr24"},
      {1920, 1080, 256, 144, "scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24"},
      {2048, 1152, 256, 144, "scale=256:144:flags=neighbor,format=bgr24"},
      {960, 540, 256, 144, "scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24"},
      {256, 144, 256, 144, "scale=256:144:flags=neighbor,format=bgr24"},
      {400, 300, 256, 192, "scale=256:192:flags=neighbor,format=bgr24"},  // below 2x: no halving
  };
  for (const auto& c : casos) {
    EXPECT_EQ(_detector_yuv(c.w, c.h, c.dw, c.dh), c.esperado) << c.w << "x" << c.h;
  }
}

TEST(PasadaFiltros, RawProbeIgnoresRotationAndSeesAudio) {
  medios_prueba::Video v;
  v.ancho = 320;
  v.alto = 180;
  v.rotacion = 90;
  v.diez_bits = true;
  v.codec = medios_prueba::Codec::hevc;
  auto d = dims_crudas(medios_prueba::video(v).string());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ancho, 320);  // coded size, not the turned one
  EXPECT_EQ(d->alto, 180);
  EXPECT_EQ(d->codec, "hevc");
  EXPECT_EQ(d->pix_fmt, "yuv420p10le");
  EXPECT_FALSE(d->audio);

  // Only rotation and sound change, so the new audio flag comes from the added track.
  v.rotacion = 0;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  d = dims_crudas(medios_prueba::video(v).string());
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->audio);
}

// A file without a video stream and a missing file both give an empty result, not an exception.
TEST(PasadaFiltros, RawProbeGivesNothingWithoutVideo) {
  medios_prueba::Grabacion g;
  g.duracion = 0.5;
  EXPECT_FALSE(dims_crudas(medios_prueba::wav(g).string()));  // audio only
  EXPECT_FALSE(dims_crudas("/nonexistent/clip.mp4"));
  medios_prueba::Imagen im;
  auto d = dims_crudas(medios_prueba::imagen(im).string());  // a still image is a video stream
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ancho, im.ancho);
}

// A shared probe given is asked first and its answer read; where it gives none the reader probes
// the file itself.
TEST(PasadaFiltros, RawProbeTakesTheSharedAnswerWhenGiven) {
  // The clips differ in width and sound so that either field tells whose answer was used.
  medios_prueba::Video chico, grande;
  chico.ancho = 320;
  chico.alto = 180;
  grande.ancho = 640;
  grande.alto = 360;
  grande.audio.tipo = medios_prueba::TipoAudio::seno;
  const std::string a = medios_prueba::video(chico).string(), b = medios_prueba::video(grande).string();
  const auto r = herramientas::sondear({"-v", "error", "-show_streams", "-show_format", "-of", "json"}, b, 15.0);
  ASSERT_EQ(r.codigo, 0);
  const herramientas::Json de_b = herramientas::cargar(r.salida);
  std::vector<std::string> pedidas;
  const auto d = dims_crudas(a, [&](const std::string& ruta) -> std::optional<herramientas::Json> {
    pedidas.push_back(ruta);
    return de_b;
  });
  ASSERT_TRUE(d);
  // The callback is asked exactly once, and with the path of the small clip although it answers
  // for the large one.
  EXPECT_EQ(pedidas, std::vector<std::string>{a});
  EXPECT_EQ(d->ancho, 640);  // the shared answer, not a probe of its own
  EXPECT_TRUE(d->audio);
  // An empty answer is not a failure: the clip's own 320 width and lack of sound come back.
  const auto propia = dims_crudas(a, [](const std::string&) { return std::optional<herramientas::Json>(); });
  ASSERT_TRUE(propia);
  EXPECT_EQ(propia->ancho, 320);
  EXPECT_FALSE(propia->audio);
}

// The bit rate is the video stream's, the file's where the stream gives none (or none readable).
TEST(PasadaFiltros, RawProbeReadsTheStreamsBitRateElseTheFiles) {
  medios_prueba::Video v;
  v.ancho = 320;
  v.alto = 180;
  const std::string clip = medios_prueba::video(v).string();
  const auto r = herramientas::sondear({"-v", "error", "-show_streams", "-show_format", "-of", "json"}, clip, 15.0);
  ASSERT_EQ(r.codigo, 0);
  const herramientas::Json doc = herramientas::cargar(r.salida);
  // Its own probe asks for the rate too.
  const auto propia = dims_crudas(clip);
  ASSERT_TRUE(propia);
  EXPECT_EQ(propia->bits_s, std::stod(doc.at("streams").at(0).at("bit_rate").get<std::string>()));
  EXPECT_GT(propia->bits_s, 0);

  // An empty optional means the key is absent from the document, not present with an empty value.
  struct Caso {
    std::optional<std::string> flujo, archivo;
    double esperado;
  };
  // "N/A" falls through to the file's 5000, while "-3" with no file rate ends at 0, so a negative
  // rate is never reported.
  const Caso casos[] = {
      {"4000000", "4200000", 4e6}, {std::nullopt, "4200000", 4.2e6}, {"N/A", "5000", 5000},
      {std::nullopt, std::nullopt, 0}, {"-3", std::nullopt, 0},
  };
  for (const Caso& c : casos) {
    // Each case edits its own copy; erasing keys from the shared document would leak into later
    // cases.
    herramientas::Json d = doc;
    for (auto& f : d["streams"]) f.erase("bit_rate");
    d["format"].erase("bit_rate");
    if (c.flujo) d["streams"][0]["bit_rate"] = *c.flujo;
    if (c.archivo) d["format"]["bit_rate"] = *c.archivo;
    const auto x = dims_crudas(clip, [&](const std::string&) { return std::optional<herramientas::Json>(d); });
    ASSERT_TRUE(x);
    EXPECT_EQ(x->bits_s, c.esperado) << c.flujo.value_or("-") << " / " << c.archivo.value_or("-");
  }
}
