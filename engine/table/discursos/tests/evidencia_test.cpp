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

}  // namespace
}  // namespace discursos
