/*
 * Checks how records held in memory take in what velandra.json already stores, and how relative
 * positions become absolute. The tests write a stored document with guardar, pass the caller's
 * records to sumar_lo_escrito, which changes them in place, and look at the result and the
 * returned Suma. The caller's version, and its audio folder when given, must match the stored
 * ones, or nothing is merged. sumar_y_guardar adds the save: its callback runs after a successful
 * merge and is skipped when the stored measurement is another one.
 */
#include "velandra/sumar.h"

#include <gtest/gtest.h>

#include "prueba/carpeta.h"
#include "velandra/resultados.h"

namespace velandra {
namespace {

const Json kFallo = {{"pos_s", nullptr}, {"ok", false}, {"motivo", "sin pico"}};
// A failure like kFallo, but marked as still pending; that mark alone changes which side wins
// below.
const Json kFalloPendiente = {{"pos_s", nullptr}, {"ok", false}, {"motivo", "nuevo salto"}, {"pendiente", true}};
const Json kBien = {{"pos_s", 12.0}, {"ok", true}, {"motivo", ""}};
// The "de_fondo" mark is what lets a stored result replace a failure in the caller's records.
const Json kDeFondo = {{"pos_s", 40.5}, {"ok", true}, {"motivo", ""}, {"de_fondo", true}};
const Json kOtroBien = {{"pos_s", 13.0}, {"ok", true}, {"motivo", ""}};

// Wraps one measurement as a record's entry for a fixed clip, so the caller's side and the stored
// side meet under the same key.
Json con_clip(const Json& v) { return {{"sincronia", {{"estado", "fino"}, {"por_clip", {{"/cam/c.MP4", v}}}}}}; }

// Replaces the whole document. The defaults agree with the version 5 and "/audio" that the tests
// pass as the caller's own, so a test changes just the value it wants to clash.
void guardar(const prueba::Carpeta& d, const Json& archivos, int version = 5, const char* carpeta = "/audio") {
  Json doc = {{"version", version}, {"carpeta_audio", carpeta}, {"archivos", archivos}};
  d.escribir("velandra.json", herramientas::volcar(doc, herramientas::kFormaIndent2Utf8));
}

TEST(Sumar, MedicionesPorClip) {
  struct Caso {
    const char* nombre;
    Json aqui;     // here's per-clip entry (null: none)
    Json archivo;  // the stored one
    Json queda;
  };
  // The stored entry wins in two cases: the caller has none for that clip, or the caller's is a
  // plain failure and the stored one is good and "de_fondo". A pending failure stays, since its
  // older stored result must not hide it; a good result stays; and a stored success without
  // "de_fondo" does not replace a failure.
  const std::vector<Caso> casos = {
      {"solo en el archivo, aunque falle", nullptr, kFallo, kFallo},
      {"fallo aquí, de fondo en el archivo", kFallo, kDeFondo, kDeFondo},
      {"fallo pendiente aquí", kFalloPendiente, kDeFondo, kFalloPendiente},
      {"bien aquí, de fondo en el archivo", kBien, kDeFondo, kBien},
      {"fallo aquí, bien sin de_fondo en el archivo", kFallo, kOtroBien, kFallo},
  };
  for (const Caso& k : casos) {
    prueba::Carpeta d;
    guardar(d, {{"/rec/a.WAV", con_clip(k.archivo)}});
    // For the null case the record does have a "sincronia", but no "por_clip" inside it, so the
    // merge has to create that level.
    Json fichas = {{"/rec/a.WAV", k.aqui.is_null() ? Json{{"sincronia", {{"estado", "fino"}, {"epoch", 3.0}}}} : con_clip(k.aqui)}};
    EXPECT_EQ(sumar_lo_escrito(d.ruta(), fichas, 5), Suma::sumado) << k.nombre;
    EXPECT_EQ(fichas["/rec/a.WAV"]["sincronia"]["por_clip"]["/cam/c.MP4"], k.queda) << k.nombre;
    EXPECT_EQ(fichas["/rec/a.WAV"]["sincronia"]["estado"], "fino") << k.nombre;
  }
}

TEST(Sumar, FichaSinSincroniaYCopias) {
  prueba::Carpeta d;
  // The stored side has a clip measurement for a.WAV, a corrected copy with its factor for b.WAV,
  // a copy without a factor for c.WAV, a rival copy for e.WAV, and a record the caller does not
  // have.
  guardar(d, {{"/rec/a.WAV", con_clip(kDeFondo)},
              {"/rec/b.WAV", {{"audio_corregido", "/v/b_corregido.wav"}, {"factor_copia", 1.00001}}},
              {"/rec/c.WAV", {{"audio_corregido", "/v/c_corregido.wav"}}},
              {"/rec/e.WAV", {{"audio_corregido", "/v/e2_corregido.wav"}, {"factor_copia", 2.0}}},
              {"/rec/solo_alli.WAV", {{"clase", "voz"}}}});
  // An empty "audio_corregido" counts as having no copy, so b.WAV takes the stored path and
  // factor. c.WAV takes the path and keeps its own 1.5, as none is stored. e.WAV already has a
  // copy, so neither its path nor its factor moves: mixing them would pair one file with another's
  // factor.
  Json fichas = {{"/rec/a.WAV", {{"clase", "voz"}}},
                 {"/rec/b.WAV", {{"clase", "voz"}, {"audio_corregido", ""}}},
                 {"/rec/c.WAV", {{"factor_copia", 1.5}}},
                 {"/rec/e.WAV", {{"audio_corregido", "/v/e_corregido.wav"}, {"factor_copia", 1.0}}}};
  ASSERT_EQ(sumar_lo_escrito(d.ruta(), fichas, 5), Suma::sumado);
  // A record without "sincronia" gets a new one around the merged clip, marked "aproximado" with a
  // null epoch, because a clip measurement alone does not place the recording.
  const Json sinc = {{"estado", "aproximado"}, {"epoch", nullptr}, {"por_clip", {{"/cam/c.MP4", kDeFondo}}}};
  EXPECT_EQ(fichas["/rec/a.WAV"]["sincronia"], sinc);
  // Checks insertion order: sorted keys would put "epoch" first.
  EXPECT_EQ(fichas["/rec/a.WAV"]["sincronia"].begin().key(), "estado");
  EXPECT_EQ(fichas["/rec/b.WAV"]["audio_corregido"], "/v/b_corregido.wav");
  EXPECT_EQ(fichas["/rec/b.WAV"]["factor_copia"], 1.00001);
  EXPECT_EQ(fichas["/rec/c.WAV"]["audio_corregido"], "/v/c_corregido.wav");
  EXPECT_EQ(fichas["/rec/c.WAV"]["factor_copia"], 1.5);
  EXPECT_EQ(fichas["/rec/e.WAV"]["audio_corregido"], "/v/e_corregido.wav");
  EXPECT_EQ(fichas["/rec/e.WAV"]["factor_copia"], 1.0);
  // The merge completes the caller's records and does not add new ones.
  EXPECT_FALSE(fichas.contains("/rec/solo_alli.WAV"));
}

TEST(Sumar, OtraMedicionNoSeSumaNiSeGuardaEncima) {
  prueba::Carpeta d;
  const Json antes = {{"/rec/a.WAV", {{"clase", "voz"}}}};
  // No file: unchanged, nothing to keep the save from.
  Json fichas = antes;
  // sin_archivo is a different answer from otra_medida: here there is no stored measurement that a
  // save could overwrite.
  EXPECT_EQ(sumar_lo_escrito(d.ruta(), fichas, 5), Suma::sin_archivo);
  EXPECT_EQ(fichas, antes);
  // Unreadable file: the same.
  d.escribir("velandra.json", "{roto");
  EXPECT_EQ(sumar_lo_escrito(d.ruta(), fichas, 5), Suma::sin_archivo);
  EXPECT_EQ(fichas, antes);
  // Stored version 4, caller's 5: nothing merged, not even a copy, and the caller is told.
  guardar(d, {{"/rec/a.WAV", {{"audio_corregido", "/v/a.wav"}}}}, 4);
  EXPECT_EQ(sumar_lo_escrito(d.ruta(), fichas, 5), Suma::otra_medida);
  EXPECT_EQ(fichas, antes);
  // Same version, another audio folder now.
  guardar(d, {{"/rec/a.WAV", {{"audio_corregido", "/v/a.wav"}}}}, 5, "/otra");
  EXPECT_EQ(sumar_lo_escrito(d.ruta(), fichas, 5, Json("/audio")), Suma::otra_medida);
  EXPECT_EQ(fichas, antes);
  bool llamado = false;
  // On a mismatch the callback must not run, or the caller's older measurement would overwrite the
  // newer one. The stored copy is read back to confirm it.
  EXPECT_FALSE(sumar_y_guardar(d.ruta(), fichas, 5, Json("/audio"), [&] { llamado = true; }));
  EXPECT_FALSE(llamado);
  EXPECT_EQ(leer_velandra(d.ruta())["/rec/a.WAV"]["audio_corregido"], "/v/a.wav");
  // The caller's own measurement: merged and saved in the same hold of the lock.
  guardar(d, {{"/rec/a.WAV", {{"audio_corregido", "/v/a.wav"}}}}, 5, "/audio");
  // The callback holds the records by reference, so it saves them as they are after the merge:
  // "clase" from the caller, "audio_corregido" from the file.
  EXPECT_TRUE(sumar_y_guardar(d.ruta(), fichas, 5, Json("/audio"), [&] { guardar_velandra(d.ruta(), fichas, "/audio"); }));
  EXPECT_EQ(leer_velandra(d.ruta())["/rec/a.WAV"], (Json{{"clase", "voz"}, {"audio_corregido", "/v/a.wav"}}));
}

TEST(Sumar, AAbsoluto) {
  const Json r = {{"pos_s", 0.0}, {"ok", true}, {"motivo", ""}};
  EXPECT_EQ(a_absoluto(r, 12.5), (Json{{"pos_s", 12.5}, {"ok", true}, {"motivo", ""}}));
  const Json nulo = {{"pos_s", nullptr}, {"ok", false}};
  EXPECT_EQ(a_absoluto(nulo, 12.5), nulo);
  // In a stretch only the third number is a position and gets the offset: 1.0 and 1.5 become 101.0
  // and 101.5, while the bounds 0, 4.2 and 9.0 stay.
  const Json t = {{"pos_s", 1.0},
                  {"ok", true},
                  {"tramos", Json::array({Json::array({0, 4.2, 1.0}), Json::array({4.2, 9.0, 1.5})})}};
  const Json copia = t;
  const Json a = a_absoluto(t, 100);
  EXPECT_EQ(a["pos_s"], 101.0);
  EXPECT_EQ(a["tramos"], Json::array({Json::array({0, 4.2, 101.0}), Json::array({4.2, 9.0, 101.5})}));
  // The input is left as it was; the shifted values are in the returned object.
  EXPECT_EQ(t, copia);
  // In binary 0.1 + 0.2 is slightly more than 0.3, so exact equality shows that the sum is
  // rounded.
  EXPECT_EQ(a_absoluto({{"pos_s", 0.1}}, 0.2)["pos_s"], 0.3);
  // A stretch with two numbers has no position to shift and is rejected instead of being passed
  // through.
  EXPECT_THROW(a_absoluto({{"tramos", Json::array({Json::array({0, 1})})}}, 1.0), std::invalid_argument);
}

}  // namespace
}  // namespace velandra
