// The camera model from container tags: which tag decides, case and blanks, generic encoders.
#include <gtest/gtest.h>

#include "contexto/modelo.h"

using herramientas::Json;

// Each row isolates one step of the decision: the QuickTime pair, the plain pair, a non-generic
// encoder, then the XAVC brand. The first step that yields text ends the search, so a lone
// QuickTime make hides a complete plain pair.
TEST(ModeloCamara, TablaDeEtiquetas) {
  struct Caso {
    const char* que;
    // Held as JSON, not as a map, so that null and an array can be passed as well.
    Json tags;
    std::string modelo;
  };
  // The two spellings of make rely on the object keeping insertion order; sorted keys would put
  // "Make" first and leave A as the winner. Blanks and zero reach the same result differently:
  // zero is dropped as a false value, while blanks are kept and trimmed to an empty text.
  const std::vector<Caso> casos = {
      {"nada", nullptr, ""},
      {"mapa vacío", Json::object(), ""},
      {"no es un mapa", Json::array({"make"}), ""},
      {"QuickTime marca y modelo", {{"com.apple.quicktime.make", "Apple"}, {"com.apple.quicktime.model", "iPhone 12"}}, "Apple iPhone 12"},
      {"sólo el modelo, sin blanco delante", {{"com.apple.quicktime.model", "iPhone 12"}}, "iPhone 12"},
      {"sólo la marca", {{"make", "Canon"}}, "Canon"},
      {"nombres en mayúsculas", {{"MAKE", "Canon"}, {"Model", "EOS R5"}}, "Canon EOS R5"},
      {"QuickTime gana aunque le falte el modelo",
       {{"com.apple.quicktime.make", "Apple"}, {"make", "Canon"}, {"model", "EOS R5"}}, "Apple"},
      {"marca de blancos cuenta como ausente", {{"make", "   "}, {"model", "X1"}}, "X1"},
      {"blancos Unicode recortados", {{"make", "\u00a0Sony\u3000"}, {"model", "FX3 "}}, "Sony FX3"},
      {"cero numérico cuenta como ausente", {{"make", 0}, {"model", "X1"}}, "X1"},
      {"falso cuenta como ausente", {{"make", false}, {"encoder", "GoPro AVC encoder"}}, "GoPro AVC encoder"},
      {"el nombre posterior gana", {{"make", "A"}, {"Make", "B"}}, "B"},
      {"encoder genérico Lavf", {{"encoder", "Lavf58.76.100"}}, ""},
      {"encoder genérico en otra caja", {{"encoder", "AVC Coding"}}, ""},
      {"encoder genérico HEVC", {{"encoder", "HEVC encoder"}}, ""},
      {"encoder propio, caja intacta", {{"encoder", "  DJI Mini3 "}}, "DJI Mini3"},
      {"marca o modelo ganan al encoder", {{"model", "FX3"}, {"encoder", "DJI"}}, "FX3"},
      {"marca XAVC", {{"major_brand", "XAVC"}}, "Sony XAVC"},
      {"marca XAVC en minúsculas y con más letras", {{"major_brand", "xavcS"}}, "Sony XAVC"},
      {"XAVC más adelante no cuenta", {{"major_brand", "mp42XAVC"}}, ""},
      {"encoder genérico con XAVC", {{"encoder", "x264"}, {"major_brand", "XAVC"}}, "Sony XAVC"},
      {"encoder propio gana a XAVC", {{"encoder", "Sony FX6"}, {"major_brand", "XAVC"}}, "Sony FX6"},
  };
  // EXPECT lets the remaining rows run after a failure, and the case text names the row that
  // failed.
  for (const auto& c : casos) EXPECT_EQ(contexto::modelo_camara(c.tags), c.modelo) << c.que;
}
