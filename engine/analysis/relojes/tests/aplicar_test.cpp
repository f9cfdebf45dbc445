/*
 * Checks that applying a clock result to the analysis rows starts from a clip's raw time less its
 * offset, not from the time a former run left there. The test applies one result after another to
 * the same rows, so each step depends on what the previous one wrote. The returned count covers
 * changed rows, which is why repeating a result gives 0.
 */
#include "relojes/aplicar.h"

#include <gtest/gtest.h>

namespace {

using herramientas::Json;

Json resultado(double corr, const char* metodo = "audio", bool secuencia = false) {
  return {{"camara_hora", "a"},
          {"camaras",
           {{"b", {{"metodo", metodo}, {"corr", corr}, {"confianza", 0.8}, {"revisar", false}, {"secuencia", secuencia}}}}}};
}

TEST(AplicarRelojes, SiempreDesdeLaBase) {
  Json fa = {
      {"/b1", {{"type", "video"}, {"camera_id", "b"}, {"recording_start_time_raw", 100.0}, {"time_offset_applied", 30.0},
               {"recording_start_time", 5.0}}},
      {"/b2", {{"type", "video"}, {"camera_id", "b"}, {"recording_start_time_raw", 10.0}}},
      {"/b3", {{"type", "video"}, {"camera_id", "b"}, {"recording_start_time_raw", nullptr}, {"recording_start_time", 1.0}}},
      {"/foto", {{"type", "photo"}, {"camera_id", "b"}, {"recording_start_time_raw", 1.0}}},
      {"/c1", {{"type", "video"}, {"camera_id", "c"}, {"recording_start_time_raw", 1.0}}},
  };
  // A null raw time, a photo and a camera absent from the result must leave their rows untouched.
  const Json intactas = {fa["/b3"], fa["/foto"], fa["/c1"]};
  EXPECT_EQ(relojes::aplicar_relojes(fa, resultado(2.5)), 2);
  // 100 - 30 + 2.5 = 72.5: the stale 5.0 plays no part. /b2 has no time_offset_applied, which
  // counts as 0.
  EXPECT_DOUBLE_EQ(fa["/b1"]["recording_start_time"].get<double>(), 72.5);
  EXPECT_DOUBLE_EQ(fa["/b2"]["recording_start_time"].get<double>(), 12.5);
  EXPECT_EQ(fa["/b1"]["sync_method"], "audio_evento");
  EXPECT_EQ(fa["/b1"]["sync_correction_s"], 2.5);
  EXPECT_EQ(fa["/b1"]["sync_confianza"], 0.8);
  EXPECT_EQ(relojes::aplicar_relojes(fa, resultado(2.5)), 0);
  EXPECT_EQ(relojes::aplicar_relojes(fa, resultado(-1.0)), 2);
  EXPECT_DOUBLE_EQ(fa["/b1"]["recording_start_time"].get<double>(), 69.0);
  EXPECT_EQ(Json({fa["/b3"], fa["/foto"], fa["/c1"]}), intactas);
  // Method names written to the rows.
  struct Caso {
    const char* metodo;
    bool secuencia;
    const char* escrito;
  } casos[] = {{"propio", true, "sequence_fallback"}, {"audio", false, "audio_evento"}, {"referencia", false, "referencia"},
               {"manual", false, "manual"},          {"red", false, "red"},            {"zona", false, "zona"},
               {"propio", false, "propio"}};
  for (const auto& c : casos) {
    relojes::aplicar_relojes(fa, resultado(0.0, c.metodo, c.secuencia));
    EXPECT_EQ(fa["/b2"]["sync_method"], c.escrito) << c.metodo;
  }
}

}  // namespace
