/*
 * Checks two classifiers on plain values, with no media opened: one picks a scene's type from its
 * length, position, file name and whether it is the clip's only scene, the other a photo's type
 * from its file name. Many scene rows sit on or just beside a bound, so moving a limit or
 * reordering the rules changes an expected type.
 */
#include <gtest/gtest.h>

#include <string>

#include "ostrival/clasificacion_escenas.h"
#include "ostrival/fotos_calidad.h"

namespace {

struct Caso {
  double dur;
  // Its bounds depend on the length: 0.29 is still preparation at 61, while 0.2 is already
  // ceremony at 20.
  double pos;
  const char* nombre;
  bool unica;
  const char* tipo;
};

TEST(ClassifyScene, RulesInOrderWithTheirBounds) {
  const Caso casos[] = {
      // the file name wins over everything, in table order
      {30, 0.9, "church_exit.mp4", true, "ceremony"},
      {1, 0.0, "toast_table.mp4", false, "speech"},
      {1, 0.0, "wedding_floor.mov", false, "dance"},
      {100, 0.5, "dressing.mp4", false, "preparation"},
      // a clip's only scene
      {100, 0.1, "c0001.mp4", true, "general"},
      // length rules
      {2.99, 0.5, "c0001.mp4", false, "detail"},
      {3.0, 0.5, "c0001.mp4", false, "couple"},
      {9.99, 0.5, "c0001.mp4", false, "couple"},
      {10.0, 0.0, "c0001.mp4", false, "preparation"},
      {60.0, 0.6, "c0001.mp4", false, "speech"},
      {60.01, 0.6, "c0001.mp4", false, "ceremony"},
      {61, 0.29, "c0001.mp4", false, "preparation"},
      {61, 0.3, "c0001.mp4", false, "ceremony"},
      {61, 0.7, "c0001.mp4", false, "ceremony"},
      {61, 0.71, "c0001.mp4", false, "dance"},
      {20, 0.19, "c0001.mp4", false, "preparation"},
      {20, 0.2, "c0001.mp4", false, "ceremony"},
      {20, 0.5, "c0001.mp4", false, "ceremony"},
      {20, 0.75, "c0001.mp4", false, "speech"},
      {20, 0.76, "c0001.mp4", false, "dance"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(ostrival::classify_scene(c.dur, c.pos, c.nombre, c.unica), c.tipo) << c.nombre << " " << c.dur << " " << c.pos;
}

// A name without a keyword, such as img_0001.jpg, falls back to detail; a clip's would go on to
// the length rules.
TEST(PhotoType, OwnKeywordListsInOrder) {
  EXPECT_EQ(ostrival::tipo_foto("bride_ring.jpg"), "detail");
  EXPECT_EQ(ostrival::tipo_foto("couple_church.jpg"), "couple");
  EXPECT_EQ(ostrival::tipo_foto("the_vows.jpg"), "ceremony");
  EXPECT_EQ(ostrival::tipo_foto("img_0001.jpg"), "detail");
}

}  // namespace
