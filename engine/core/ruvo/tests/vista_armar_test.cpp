// The live view during `ruvo armar` on the generated sample event: the builder's decisions reach
// the fetch, whose frame of a shot being decided arrives while the cut is still built, and which
// never holds the build up, not even at its end with a fetch still under way.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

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
  // Every fetch sleeps 30 s: the build and its end do not wait for it (a good end gives a frame
  // being read vista::ENTREGA_S, the exit a second; the rest of the margin is for a loaded machine).
  const Armado lento = armar("30");
  ASSERT_EQ(lento.r.codigo, 0) << lento.r.error;
  EXPECT_LT(lento.s, base.s + 12.0);
  ASSERT_FALSE(lento.r.eventos.empty());
  EXPECT_EQ(lento.r.eventos.back(), (Json{{"v", 1}, {"tipo", "fin"}, {"estado", "ok"}}));
  // a frame, if one made it before the end, is one of the builder's
  for (const auto* r : {&base.r, &lento.r})
    for (const Json& v : r->de_tipo("vista")) EXPECT_TRUE(v.contains("decision")) << v.dump();
}

// Width and height of a baseline or progressive JPEG from its frame header; none when `j` is not one.
std::optional<std::pair<int, int>> tamano_jpeg(const std::string& j) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(j[i]); };
  if (j.size() < 4 || b(0) != 0xFF || b(1) != 0xD8) return std::nullopt;
  for (size_t i = 2; i + 9 < j.size();) {
    if (b(i) != 0xFF) return std::nullopt;
    const uint8_t m = b(i + 1);
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) return std::pair{b(i + 7) << 8 | b(i + 8), b(i + 5) << 8 | b(i + 6)};
    i += 2 + (b(i + 2) << 8 | b(i + 3));
  }
  return std::nullopt;
}

// The cut of an analysed event is decided from its curves in well under a second: the frame of
// a shot being decided still reaches the application before the end, as a picture of the
// viewer copy, with the decision it shows.
TEST(VistaArmar, ElPlanoQueDecideLlegaAntesDelFin) {
  Carpeta tmp;
  const fs::path p = tmp / "proyecto";
  ASSERT_EQ(prueba_motor::proyecto_de_muestra(tmp.ruta(), "proyecto").codigo, 0);
  prueba_motor::Motor m({"armar", "--proyecto", p.string()});
  const auto v = m.esperar("vista");
  std::string jpeg;
  if (v) {
    std::ifstream f(v->at("imagen").get<std::string>(), std::ios::binary);
    jpeg.assign(std::istreambuf_iterator<char>(f), {});
  }
  ASSERT_EQ(m.terminar(), 0) << m.error();
  ASSERT_TRUE(v) << "no frame while the cut was built";
  const auto eventos = m.eventos();
  ASSERT_FALSE(eventos.empty());
  EXPECT_EQ(eventos.back()["tipo"], "fin");
  EXPECT_EQ(eventos.back()["estado"], "ok");
  EXPECT_EQ(fs::path(v->at("imagen").get<std::string>()), p / "vista" / "hoja-1.jpg");
  ASSERT_TRUE(v->contains("decision"));
  const std::string ruta = v->at("ruta");
  EXPECT_EQ(ruta.rfind((tmp / "evento").string(), 0), 0u) << ruta;
  EXPECT_EQ(v->at("archivo"), fs::path(ruta).filename().string());
  const double t = v->at("t");
  EXPECT_GE(t, v->at("desde").get<double>() - 0.05);
  EXPECT_LE(t, v->at("hasta").get<double>() + 0.05);
  if (v->at("decision") == "elegido") {
    EXPECT_LE(v->at("entra").get<double>(), t + 0.05);
    EXPECT_GE(v->at("sale").get<double>(), t - 0.05);
  } else {
    EXPECT_EQ(v->at("decision"), "afuera");
    EXPECT_TRUE(v->contains("motivo"));
  }
  // the picture was on disk when its line arrived (a good end clears the viewer's folder)
  const auto tamano = tamano_jpeg(jpeg);
  ASSERT_TRUE(tamano) << jpeg.size() << " bytes";
  EXPECT_GT(tamano->first, 0);
  EXPECT_GT(tamano->second, 0);
  EXPECT_LE(std::max(tamano->first, tamano->second), 720);
  EXPECT_FALSE(fs::exists(p / "vista"));
}

}  // namespace
