// Phrases as whole words, the evidence of a file and its strongest stretch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "discursos/discursos.h"
#include "idiomas/texto.h"
#include "velandra/ajustes.h"

namespace discursos {
namespace {

Json seg(double a, double b, const std::string& t) { return {{"start", a}, {"end", b}, {"text", t}}; }

TEST(Tiene, PalabrasEnteras) {
  struct Caso {
    std::string texto;
    bool risa;  // against the laughter marks, else the toast phrases
    bool esperado;
  };
  const std::vector<Caso> casos = {
      {"¡salud!", false, true},        {"salud, amigos", false, true}, {"(risas)", true, true},
      {"saludos a todos", false, false}, {"Salud", false, false},     {"por los novios", false, true},
      {"por los  novios", false, false}, {"jajaja", true, true},      {"jajajaja", true, false},
      {"ñsalud", false, false},        {"salud_", false, false},       {"salud2", false, false},
      {idiomas::minusculas("¡SALUD!"), false, true}, {idiomas::minusculas("¡ÑANDÚ SALUD!"), false, true},
  };
  for (const auto& c : casos) {
    const bool r = c.risa ? _tiene(c.texto, velandra::MARCAS_DE_RISA) : _tiene(c.texto, FRASES_BRINDIS);
    EXPECT_EQ(r, c.esperado) << c.texto;
  }
  EXPECT_EQ(idiomas::minusculas("ÁRBOL Ñ"), "árbol ñ");
}

TEST(Evidencia, PrimeraVezDeCadaClase) {
  const Json eventos = Json::parse(R"([{"kind": "aplauso", "start": 12.34}, {"kind": "reaccion", "start": 1.0},
    {"kind": "aplauso", "start": 8.06}, {"start": 0.5}])");
  const Json tr = {{"segments", Json::array({seg(5.0, 6.0, "(Risas)"), seg(8.1, 9.0, "Un brindis por ustedes"),
                                             seg(20.0, 21.0, "levanten las copas"), {{"start", 30.0}, {"end", 31.0}}})}};
  EXPECT_EQ(_evidencia(tr, eventos), Json::parse(R"([{"que": "risas", "t": 5.0}, {"que": "aplausos", "t": 8.1},
    {"que": "brindis", "t": 8.1}])"));
  EXPECT_EQ(_evidencia({{"segments", Json::array({seg(3.0, 4.0, "¡Levanten las copas!")})}}, Json::array()),
            Json::parse(R"([{"que": "brindis", "t": 3.0}])"));
  EXPECT_EQ(_evidencia(Json::object(), Json::array()), Json::array());
  // An applause without its start, and segments that are not a list, fail.
  EXPECT_ANY_THROW(_evidencia(Json::object(), Json::parse(R"([{"kind": "aplauso"}])")));
  EXPECT_ANY_THROW(_evidencia({{"segments", 3}}, Json::array()));
}

TEST(TramoPotente, VentanaYCrecimiento) {
  Json cada_segundo = Json::array();
  for (double t = 100.5; t < 160.0; t += 1.0) cada_segundo.push_back({{"peak_t", t}, {"strength", 0.5}});
  // Words: a 24-word segment over 131..133 (three seconds at 2.4) and a toast at 101.
  std::string palabras;
  for (int i = 0; i < 24; ++i) palabras += "palabra ";
  const Json hablado = {{"segments", Json::array({seg(101.0, 101.9, "un brindis"), seg(131.0, 133.5, palabras)})}};
  struct Caso {
    Json tr, eventos;
    double ini, fin;
    std::optional<Tramo> esperado;
  };
  const std::vector<Caso> casos = {
      {Json::object(), Json::array(), 100.0, 119.9, std::nullopt},
      {Json::object(), Json::parse(R"([{"kind": "reaccion", "peak_t": 150.3, "strength": 1.0}])"), 100.0, 160.0,
       Tramo{131.0, 151.0}},
      {Json::object(), cada_segundo, 100.0, 160.0, Tramo{100.0, 145.0}},
      // Without a peak the start counts; the last bucket reaches past the end, the stretch does not.
      {Json::object(), Json::parse(R"([{"start": 120.2, "strength": 1.0}])"), 100.0, 120.5, Tramo{101.0, 120.5}},
      {hablado, Json::array(), 100.0, 200.0, Tramo{114.0, 134.0}},
  };
  for (const auto& c : casos) EXPECT_EQ(tramo_potente(c.tr, c.eventos, c.ini, c.fin), c.esperado) << c.fin;
  EXPECT_TRUE(tramo_potente(Json::object(), Json::array(), 100.0, 120.0).has_value());
}

// One-second segments of one word, `cuentas[i]` times over second i (none when 0).
Json palabras_por_segundo(const std::vector<int>& cuentas) {
  Json segs = Json::array();
  for (std::size_t i = 0; i < cuentas.size(); ++i) {
    std::string t;
    for (int k = 0; k < cuentas[i]; ++k) t += k ? " hola" : "hola";
    segs.push_back(seg(static_cast<double>(i), static_cast<double>(i) + 1.0, t));
  }
  return {{"segments", segs}};
}

Json reaccion(double pico, double fuerza) { return {{"kind", "reaccion"}, {"peak_t", pico}, {"strength", fuerza}}; }

TEST(TramoPotente, LasVentanasQueEmpatanLasGanaLaPrimera) {
  // Speech 0..21: 22 buckets, windows starting at 0, 1 and 2.
  struct Caso {
    const char* nombre;
    Json tr, eventos;
    Tramo esperado;
  };
  const std::vector<Caso> casos = {
      // 48 words in each of the three windows; summed tenths made the last one win.
      {"palabras", palabras_por_segundo({3, 3, 0, 1, 1, 7, 2, 7, 0, 3, 1, 3, 1, 0, 2, 2, 7, 2, 0, 3, 3, 3}),
       Json::array(), Tramo{0.0, 21.0}},
      // 0.3 against 0.1 + 0.2 in the last window.
      {"fuerzas", Json::object(), Json::array({reaccion(0.5, 0.3), reaccion(20.5, 0.1), reaccion(21.5, 0.2)}),
       Tramo{0.0, 21.0}},
      // A strength of 0.3 against three words.
      {"fuerza y palabras", {{"segments", Json::array({seg(21.0, 21.9, "a b c")})}}, Json::array({reaccion(0.5, 0.3)}),
       Tramo{0.0, 20.0}},
      // A thousandth more still wins.
      {"una milésima más", Json::object(), Json::array({reaccion(0.5, 0.3), reaccion(21.5, 0.301)}),
       Tramo{2.0, 21.0}},
      // A toast mark and its two words against twelve words.
      {"brindis y palabras",
       {{"segments", Json::array({seg(0.2, 0.9, "salud amigos"), seg(21.0, 21.5, "a b c d e f g h i j k l")})}},
       Json::array(),
       Tramo{0.0, 20.0}},
  };
  for (const auto& c : casos) EXPECT_EQ(tramo_potente(c.tr, c.eventos, 0.0, 21.0), c.esperado) << c.nombre;
}

TEST(TramoPotente, FuerzaQueNoEsDeUnaReaccion) {
  EXPECT_THROW(tramo_potente(Json::object(), Json::array({reaccion(5.0, 1e300)}), 0.0, 30.0), std::invalid_argument);
}

}  // namespace
}  // namespace discursos
