// The live view during `ruvo armar` on the generated sample event: the builder's decisions reach
// the fetch, which never holds the build up, not even at its end with a fetch still under way.
#include <gtest/gtest.h>

#include <chrono>

#include "herramientas/json.h"
#include "motor_prueba.h"
#include "proyecto_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

TEST(VistaArmar, UnaBusquedaLentaNoDemoraElCorte) {
  Carpeta tmp;
  const fs::path p = tmp / "proyecto";
  ASSERT_EQ(prueba_motor::proyecto_de_muestra(tmp.ruta(), "proyecto").codigo, 0);

  struct Armado {
    prueba_motor::Corrida r;
    double s;
  };
  const auto armar = [&](std::optional<std::string> demora) {
    const auto antes = std::chrono::steady_clock::now();
    auto r = prueba_motor::correr({"armar", "--proyecto", p.string()}, {{"RUVO_PRUEBA_VISTA_S", demora}});
    return Armado{std::move(r), std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count()};
  };
  const Armado base = armar(std::nullopt);
  ASSERT_EQ(base.r.codigo, 0) << base.r.error;
  // Every fetch sleeps 30 s: the build and its end do not wait for it (at most a second at exit;
  // the rest of the margin is for a loaded machine).
  const Armado lento = armar("30");
  ASSERT_EQ(lento.r.codigo, 0) << lento.r.error;
  EXPECT_LT(lento.s, base.s + 12.0);
  ASSERT_FALSE(lento.r.eventos.empty());
  EXPECT_EQ(lento.r.eventos.back(), (Json{{"v", 1}, {"tipo", "fin"}, {"estado", "ok"}}));
  // a frame, if one made it before the end, is one of the builder's
  for (const auto* r : {&base.r, &lento.r})
    for (const Json& v : r->de_tipo("vista")) EXPECT_TRUE(v.contains("decision")) << v.dump();
}

}  // namespace
