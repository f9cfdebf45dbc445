/*
 * Checks the reading of a recording time as epoch seconds and the merging of a media probe's tags.
 * Times must state their zone, since a bare local hour cannot be placed on a common clock.
 */
#include "relojes/metadatos.h"

#include <gtest/gtest.h>

namespace {

using herramientas::Json;

TEST(Epoch, ZonaObligatoria) {
  const double t = 1716059002.0;  // 2024-05-18T19:03:22Z
  struct Caso {
    Json texto;
    Json esperado;
  } casos[] = {
      {"2024-05-18T14:03:22-0500", t},
      {"2024-05-18T14:03:22-05:00", t},
      {"2024-05-18T19:03:22Z", t},
      {"2024-05-18T21:03:22+0200", t},
      {"2024-05-18T13:33:22-05:30", t},
      {"2024-05-18 19:03:22+00:00", t},
      {"2024-05-18T19:03:22.5Z", t + 0.5},
      {"2024-05-18T19:03:22.123456789Z", t + 0.123456},
      {"2024-05-18 14:03:22", nullptr},
      {"2024-05-18T19:03:22z", nullptr},
      {"2024-02-30T10:00:00Z", nullptr},
      {"2024-05-18T25:00:00+01:00", nullptr},
      {"Z", nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : casos) {
    // 14:03:22 at -05:00 is 19:03:22 UTC. Lower-case z, 30 February and hour 25 give null, not an
    // exception.
    const Json r = relojes::epoch_de(c.texto);
    if (c.esperado.is_null()) EXPECT_TRUE(r.is_null()) << c.texto;
    else EXPECT_NEAR(r.get<double>(), c.esperado.get<double>(), 1e-6) << c.texto;
  }
}

TEST(TagsDe, FormatoLuegoFlujos) {
  const Json sondeo = {{"format", {{"tags", {{"creation_time", "f"}, {"encoder", "x"}}}}},
                       {"streams", {{{"tags", {{"creation_time", "s1"}}}}, {{"codec_type", "audio"}}, {{"tags", {{"Lang", "es"}}}}}}};
  // Stream tags are merged over the format's, so s1 replaces f. Streams without tags are skipped,
  // and key case is kept.
  EXPECT_EQ(relojes::tags_de(sondeo), Json({{"creation_time", "s1"}, {"encoder", "x"}, {"Lang", "es"}}));
  EXPECT_EQ(relojes::tags_de(Json{{"format", nullptr}, {"streams", nullptr}}), Json::object());
  EXPECT_EQ(relojes::tags_de(Json::array()), Json::object());
}

}  // namespace
