#include "sync/ventanas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../velandra/tests/colocar_prueba.h"
#include "media/generador.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace sincro {
namespace {

namespace vp = velandra::prueba;
using herramientas::Json;
using velandra::FS;
using velandra::Muestras;
using velandra::Vista;

// A reference of `dur` s of noise and a target in which window i (10 s from second 10·i) of the
// reference sounds `corridos[i]` seconds later than second tgt_ini + 10·i, over its own noise; the
// target runs `cola` s past the stretch.
struct Par {
  std::filesystem::path ref, tgt;
};
Par par(const ::prueba::Carpeta& dir, const std::string& nombre, double dur, double tgt_ini,
        const std::vector<double>& corridos, double cola = 10.0) {
  const Muestras ref = vp::ruido(static_cast<std::size_t>(vp::muestras(dur)), 41);
  Muestras tgt = vp::fondo(tgt_ini + dur + cola, 42);
  for (std::size_t i = 0; i < corridos.size(); ++i) {
    const auto desde = static_cast<std::size_t>(vp::muestras(10.0 * static_cast<double>(i)));
    vp::poner(tgt, Vista(ref).subspan(desde, static_cast<std::size_t>(vp::muestras(10.0))),
              vp::muestras(tgt_ini + 10.0 * static_cast<double>(i) + corridos[i]));
  }
  Par p{dir / (nombre + "_ref.wav"), dir / (nombre + "_tgt.wav")};
  vp::escribir_wav(p.ref, ref, FS);
  vp::escribir_wav(p.tgt, tgt, FS);
  return p;
}

TEST(SincroniaPorVentanas, Votos) {
  ::prueba::Carpeta dir;
  struct Caso {
    const char* nombre;
    double dur, tgt_ini;
    std::vector<double> corridos;
    double offset, confianza;
    std::vector<long long> ventanas;
    double cola = 10.0;
  };
  const std::vector<double> ocho(8, 0.4), siete(7, 0.4);
  auto con = [](std::vector<double> v, std::size_t n, double x) {
    v.resize(v.size() + n, x);
    return v;
  };
  const std::vector<Caso> casos = {
      {"ocho de diez de acuerdo", 100.0, 5.0, con(ocho, 2, 1.2), 0.4, 0.8, {8, 10}},
      {"siete de diez", 100.0, 5.0, con(siete, 3, 1.2), 0.0, 0.0, {7, 10}},
      {"mediana justo en la búsqueda", 100.0, 5.0, std::vector<double>(10, 3.0), 0.0, 0.0, {10, 10}},
      {"mediana justo en menos la búsqueda", 100.0, 5.0, std::vector<double>(10, -3.0), 0.0, 0.0, {10, 10}},
      // Under ten windows of 10 s: ten shorter ones.
      {"50 s desde el segundo 3: diez ventanas de 5 s", 50.0, 3.0, std::vector<double>(5, 0.4), 0.4, 1.0, {10, 10}},
      // The windows begin where the target holds the whole margin before them.
      {"desde el segundo 1", 50.0, 1.0, std::vector<double>(5, 0.4), 0.4, 1.0, {10, 10}},
      // Clips that begin and end with the stretch: no window falls off either end.
      {"60 s, el clip es el tramo", 60.0, 0.0, std::vector<double>(6, 0.4), 0.4, 1.0, {10, 10}, 0.0},
      {"30 s, el clip es el tramo: ventanas de 3 s", 30.0, 0.0, std::vector<double>(3, 0.4), 0.4, 1.0, {8, 8}, 0.0},
      {"20 s, el clip es el tramo: caben cuatro", 20.0, 0.0, std::vector<double>(2, 0.4), 0.0, 0.0, {0, 0}, 0.0},
  };
  int i = 0;
  for (const auto& c : casos) {
    const Par p = par(dir, "p" + std::to_string(i++), c.dur, c.tgt_ini, c.corridos, c.cola);
    const auto r = sincronia_por_ventanas(p.ref.string(), 0.0, p.tgt.string(), c.tgt_ini, c.dur);
    // The windows measured side by side or one after another vote the same.
    for (const char* hilos : {"1", "8"}) {
      const ::prueba::Entorno e("RUVO_WORKERS", hilos);
      EXPECT_EQ(sincronia_por_ventanas(p.ref.string(), 0.0, p.tgt.string(), c.tgt_ini, c.dur), r) << c.nombre << " " << hilos;
    }
    EXPECT_EQ(r.at("offset").get<double>(), c.offset) << c.nombre;
    EXPECT_EQ(r.at("confianza").get<double>(), c.confianza) << c.nombre;
    EXPECT_EQ(r.at("metodo"), "audio_ventanas") << c.nombre;
    EXPECT_EQ(r.at("ventanas").get<std::vector<long long>>(), c.ventanas) << c.nombre;
  }
}

TEST(SincroniaPorVentanas, DosAngulosGenerados) {
  std::string texto;
  for (int i = 1; i <= 160; ++i) texto += std::to_string(i * 37 + 11) + (i % 6 == 0 ? ". " : " ");
  medios_prueba::Grabacion g;
  g.duracion = 62.0;
  g.tipo = medios_prueba::TipoSonido::voz;
  g.texto = texto;
  const auto ref = medios_prueba::wav(g);
  g.retraso_s = 0.4;
  g.ganancia_db = -6.0;
  const auto tgt = medios_prueba::wav(g);
  const auto r = sincronia_por_ventanas(ref.string(), 3.0, tgt.string(), 3.0, 55.0);
  EXPECT_NEAR(r.at("offset").get<double>(), 0.4, 0.005);
  EXPECT_GE(r.at("confianza").get<double>(), 0.8);
  const auto v = r.at("ventanas").get<std::vector<long long>>();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], v[1]);
  EXPECT_GE(v[1], 5);
  // The keys in their order.
  std::vector<std::string> claves;
  for (const auto& [k, _] : r.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"offset", "confianza", "metodo", "ventanas"}));
}

// Two clips that are the whole stretch (both start and end with it), of a spoken speech: the
// second hearing it 0.4 s late and 6 dB lower agrees at every length; a speech of other words, or
// the same one 5 s off the clocks (beyond the search), never does.
TEST(SincroniaPorVentanas, ClipsEnterosDeUnDiscurso) {
  auto texto = [](int a, int b) {
    std::string t;
    for (int i = 1; i <= 400; ++i) t += std::to_string(i * a + b) + (i % 6 == 0 ? ". " : " ");
    return t;
  };
  for (const double largo : {30.0, 60.0, 150.0}) {
    medios_prueba::Grabacion g;
    g.duracion = largo;
    g.tipo = medios_prueba::TipoSonido::voz;
    g.texto = texto(37, 11);
    const auto ref = medios_prueba::wav(g);
    medios_prueba::Grabacion tarde = g;
    tarde.retraso_s = 0.4;
    tarde.ganancia_db = -6.0;
    tarde.duracion = largo - 0.4;
    medios_prueba::Grabacion fuera = g;
    fuera.retraso_s = 5.0;
    fuera.duracion = largo - 5.0;
    medios_prueba::Grabacion otro = g;
    otro.texto = texto(53, 7);
    const std::string cuanto = std::to_string(static_cast<int>(largo)) + " s";

    const auto r = sincronia_por_ventanas(ref.string(), 0.0, medios_prueba::wav(tarde).string(), 0.0, largo);
    EXPECT_NEAR(r.at("offset").get<double>(), 0.4, 0.005) << cuanto << " " << r.dump();
    EXPECT_GE(r.at("confianza").get<double>(), 0.8) << cuanto << " " << r.dump();
    for (const auto& [que, cual] : {std::pair{"otras palabras", otro}, std::pair{"5 s fuera del reloj", fuera}}) {
      const auto x = sincronia_por_ventanas(ref.string(), 0.0, medios_prueba::wav(cual).string(), 0.0, largo);
      EXPECT_EQ(x.at("confianza").get<double>(), 0.0) << cuanto << " " << que << " " << x.dump();
      EXPECT_EQ(x.at("offset").get<double>(), 0.0) << cuanto << " " << que << " " << x.dump();
    }
  }
}

TEST(SincroniaPorVentanas, CortoOSinAudio) {
  ::prueba::Carpeta dir;
  const Par p = par(dir, "p", 60.0, 5.0, std::vector<double>(6, 0.0));
  {
    ::prueba::Carpeta d;
    vp::FfmpegEspia espia(d.ruta());
    // Five windows of the shortest length do not fit: nothing is decoded.
    const auto r = sincronia_por_ventanas(p.ref.string(), 0.0, p.tgt.string(), 5.0, 14.9);
    EXPECT_EQ(r, (Json{{"offset", 0.0}, {"confianza", 0.0}, {"metodo", "audio_ventanas"}, {"ventanas", {0, 0}}}));
    EXPECT_EQ(espia.llamadas(), 0);
    // Both stretches are decoded even when the first gave nothing.
    const auto s = sincronia_por_ventanas(p.ref.string(), 0.0, p.tgt.string(), 5.0, 15.0);
    EXPECT_EQ(s.at("metodo"), "sin_audio");
    EXPECT_EQ(espia.llamadas(), 2);
  }
  const auto r = sincronia_por_ventanas((dir / "no_existe.wav").string(), 0.0, p.tgt.string(), 5.0, 50.0);
  EXPECT_EQ(r, (Json{{"offset", 0.0}, {"confianza", 0.0}, {"metodo", "sin_audio"}, {"ventanas", {0, 0}}}));
  // A silent reference: no window votes.
  const Muestras silencio(static_cast<std::size_t>(vp::muestras(60.0)), 0.0f);
  vp::escribir_wav(dir / "silencio.wav", silencio, FS);
  const auto q = sincronia_por_ventanas((dir / "silencio.wav").string(), 0.0, p.tgt.string(), 5.0, 50.0);
  EXPECT_EQ(q.at("ventanas").get<std::vector<long long>>(), (std::vector<long long>{0, 0}));
  EXPECT_EQ(q.at("metodo"), "audio_ventanas");
}

}  // namespace
}  // namespace sincro
