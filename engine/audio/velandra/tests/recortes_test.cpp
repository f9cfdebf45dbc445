/*
 * Checks how clipping is detected and reported, from raw samples up to the records of a run. A
 * plateau is a stretch of equal samples at or beyond full scale; the tests count plateaus in
 * memory, then per minute in WAV files written by numpy, and check where the measuring windows
 * start. The last test replaces the measurement with a function that logs its calls, to show which
 * records get a recortes_min and that the memo prevents measuring again.
 */
#include "velandra/recortes.h"

#include <gtest/gtest.h>

#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace velandra {
namespace {

using herramientas::Json;

// The highest 16-bit sample as a float, about 0.99997: the positive side stops one step short of
// 1.0, while the negative side reaches −1.0.
constexpr float TOPE = 32767.0f / 32768.0f;

// Takes base by value, so the caller's samples stay intact and calls can be nested. desde + n must
// not exceed the size; the case at the end uses 17 + 3 = 20, exactly the length.
std::vector<float> con(std::vector<float> base, std::size_t desde, std::size_t n, float v) {
  for (std::size_t i = 0; i < n; ++i) base[desde + i] = v;
  return base;
}

TEST(Recortes, MesetasPorCanal) {
  // No two neighbouring samples are equal, so any plateau found comes from the values inserted by
  // con().
  const std::vector<float> ruido = {0.1f, -0.2f, 0.3f, -0.1f, 0.05f, 0.2f, -0.3f, 0.1f, 0.0f, 0.4f,
                                    0.1f, -0.2f, 0.3f, -0.1f, 0.05f, 0.2f, -0.3f, 0.1f, 0.0f, 0.4f};
  struct Caso {
    const char* nombre;
    std::vector<float> x;
    int esperado;
  };
  const Caso casos[] = {
      {"tres al tope", con(ruido, 4, 3, TOPE), 1},
      {"dos al tope", con(ruido, 4, 2, TOPE), 0},
      {"diez seguidas", con(ruido, 4, 10, TOPE), 1},
      {"negativas", con(ruido, 4, 3, -1.0f), 1},
      {"al final", con(ruido, 17, 3, TOPE), 1},
      {"a 0.9", con(ruido, 4, 3, 0.9f), 0},
      {"silencio", con(ruido, 4, 5, 0.0f), 0},
      {"flotante que no repite", con(con(ruido, 4, 1, 1.3f), 5, 1, 1.31f), 0},
      {"flotante repetido", con(ruido, 4, 3, 1.3f), 1},
      {"dos mesetas", con(con(ruido, 1, 3, TOPE), 8, 4, -TOPE), 2},
  };
  // Three equal samples make a plateau and two do not; ten in a row are still one. Level matters
  // too: a repeated 0.9 or 0.0 does not count, while a repeated 1.3 does.
  for (const auto& c : casos) EXPECT_EQ(mesetas(c.x, 1), c.esperado) << c.nombre;
  // Stereo: channel 0 has two plateaus, channel 1 one; the larger counts, not the sum.
  std::vector<float> estereo(40, 0.1f);
  // Samples are interleaved, so frame i has its left value at 2i and its right value at 2i + 1.
  for (int i : {0, 1, 2, 6, 7, 8}) estereo[2 * i] = TOPE;
  for (int i : {3, 4, 5}) estereo[2 * i + 1] = TOPE;
  EXPECT_EQ(mesetas(estereo, 2), 2);
}

TEST(Recortes, InicioDeLasVentanas) {
  // A 45 s file and an empty one both get a single window from the start; the 160 s file gets
  // three, 35 s apart.
  EXPECT_EQ(inicios_recorte(45.0), std::vector<double>{0.0});
  EXPECT_EQ(inicios_recorte(0.0), std::vector<double>{0.0});
  const auto v = inicios_recorte(160.0);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_DOUBLE_EQ(v[0], 10.0);
  EXPECT_DOUBLE_EQ(v[1], 45.0);
  EXPECT_DOUBLE_EQ(v[2], 80.0);
}

// Writes a WAV with numpy: 16-bit stereo with 5 plateaus left and 2 right, or 32-bit float mono.
void escribir_con_numpy(const std::filesystem::path& ruta, const std::string& tipo) {
  // The noise stays far from full scale, so only the inserted runs can count. In the float file
  // the ramp from 1.2 to 1.4 exceeds full scale without repeating a value, and must not count.
  const std::string programa = R"(
import sys, struct, numpy as np
ruta, tipo = sys.argv[1], sys.argv[2]
sr = 48000
rng = np.random.default_rng(3)
if tipo == "s16":
    x = (rng.standard_normal((sr * 30, 2)) * 3000).astype(np.int16)
    for k in range(5): x[1000 + k * 40000:1000 + k * 40000 + 4, 0] = 32767
    for k in range(2): x[5000 + k * 90000:5000 + k * 90000 + 3, 1] = -32768
    datos, canales, bits, fmt = x.tobytes(), 2, 16, 1
else:
    x = (rng.standard_normal(sr * 30) * 0.1).astype(np.float32)
    x[100:110] = np.linspace(1.2, 1.4, 10)
    x[5000:5003] = 1.3
    datos, canales, bits, fmt = x.astype('<f4').tobytes(), 1, 32, 3
blk = canales * bits // 8
cab = b'RIFF' + struct.pack('<I', 36 + len(datos)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, fmt, canales, sr, sr * blk, blk, bits) + b'data' + struct.pack('<I', len(datos))
open(ruta, 'wb').write(cab + datos)
)";
  const auto r = plataforma::ejecutar({"/usr/bin/python3", "-c", programa, ruta.string(), tipo});
  // A fatal assertion leaves just this helper: the calling test is marked as failed but goes on.
  ASSERT_EQ(r.codigo, 0);
}

TEST(Recortes, PorMinutoDeArchivosReales) {
  prueba::Carpeta c;
  escribir_con_numpy(c / "estereo.wav", "s16");
  escribir_con_numpy(c / "flotante.wav", "f32");
  EXPECT_EQ(recortes_por_minuto(c / "estereo.wav", 30.0), 10.0);  // 5 in half a minute
  EXPECT_EQ(recortes_por_minuto(c / "flotante.wav", 30.0), 2.0);  // only the repeated 1.3
  c.escribir("roto.wav", "nada");
  // An unreadable file gives no value, which is different from zero clipping.
  EXPECT_EQ(recortes_por_minuto(c / "roto.wav", 30.0), std::nullopt);
}

Json usable() {
  return {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}}}, {"sincronia", {{"estado", "fino"}}}, {"duracion_s", 120.0}};
}

TEST(Recortes, SoloLosParesQueVanAlCorte) {
  // Usable through one clip alone, with no anchoring and no duration.
  Json solo_clip = {{"clase", "voz"}, {"sincronia", {{"por_clip", {{"/v/C.MP4", {{"ok", true}, {"pos_s", 1.0}}}}}}}};
  Json fichas = {{"/a/M.WAV", usable()},
                 {"/a/M_D.WAV", usable()},
                 {"/a/N.WAV", solo_clip},
                 {"/a/N_D.WAV", {{"clase", "vacio"}, {"duplicado_de", "/a/N.WAV"}}},
                 {"/a/suelto.WAV", usable()},
                 {"/a/roto.WAV", usable()},
                 {"/a/roto_D.WAV", {{"clase", "vacio"}, {"duplicado_de", "/a/roto.WAV"}}}};
  fichas["/a/M_D.WAV"]["duplicado_de"] = "/a/M.WAV";
  // Logs each path and duration handed to the measurement.
  std::vector<std::pair<std::string, double>> llamadas;
  const MedirRecortes medir = [&](const std::string& r, double dur) {
    llamadas.emplace_back(r, dur);
    return r == "/a/roto.WAV" ? std::optional<double>() : std::optional<double>(1.5);
  };
  Memo memo;
  medir_recortes(fichas, &memo, medir);
  EXPECT_EQ(fichas["/a/M.WAV"]["recortes_min"], 1.5);
  EXPECT_EQ(fichas["/a/M_D.WAV"]["recortes_min"], 1.5);
  EXPECT_EQ(fichas["/a/N.WAV"]["recortes_min"], 1.5);
  EXPECT_FALSE(fichas["/a/N_D.WAV"].contains("recortes_min"));  // not going to the cut
  EXPECT_FALSE(fichas["/a/suelto.WAV"].contains("recortes_min"));
  // A failed measurement is stored as null, so it differs from a file that was not measured, where
  // the key is absent.
  EXPECT_TRUE(fichas["/a/roto.WAV"]["recortes_min"].is_null());
  const std::vector<std::pair<std::string, double>> esperadas = {
      {"/a/M.WAV", 120.0}, {"/a/M_D.WAV", 120.0}, {"/a/N.WAV", 0.0}, {"/a/roto.WAV", 120.0}};
  // The record without a duracion_s is measured with 0.0.
  EXPECT_EQ(llamadas, esperadas);
  medir_recortes(fichas, &memo, medir);  // the memo answers, null included
  EXPECT_EQ(llamadas.size(), 4u);
  EXPECT_TRUE(fichas["/a/roto.WAV"]["recortes_min"].is_null());
}

}  // namespace
}  // namespace velandra
