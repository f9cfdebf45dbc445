/*
 * Tests the rule that decides which clips carry speech without music. voz_sin_musica reads a
 * project's footage analysis and transcripts and gives back a predicate over clips, or an empty
 * one when too little of the footage is spoken or the transcripts cannot be used. The tests write
 * small projects with proyecto, then check whether a predicate came back and what it answers.
 */
#include "velandra/reemplazos_voz.h"

#include <gtest/gtest.h>

#include "prueba/carpeta.h"

namespace velandra {
namespace {

Json segmento(double a, double b, const char* texto = "dos palabras") { return {{"start", a}, {"end", b}, {"text", texto}}; }

// One video of `largo` seconds whose transcript is `segmentos`.
void proyecto(const prueba::Carpeta& d, double largo, const Json& segmentos, const std::string& video = "/cam/v.MP4") {
  // The photo's 1000 s and the entry that is not an object must stay out of the footage total.
  // Counted in, the photo would turn 60 s of speech over 100 s of video into 60 of 1100, and the
  // 60 % case would give no rule.
  d.escribir("footage_analysis.json",
             herramientas::volcar({{video, {{"type", "video"}, {"metadata", {{"duration_seconds", largo}}}}},
                                   {"/cam/foto.jpg", {{"type", "photo"}, {"metadata", {{"duration_seconds", 1000}}}}},
                                   {"/cam/roto", 3}}));
  d.escribir("transcripts.json", herramientas::volcar({{video, {{"segments", segmentos}}}}));
}

TEST(Voz, Habla) {
  const Json s = Json::array({segmento(0, 1, "hola"), segmento(1, 2, "  dos\u00a0cosas "), segmento(2, 3, ""),
                              {{"start", 3}, {"end", 4}}, segmento(4, 5, "a b"), {{"end", 7}, {"text", "sin inicio"}}});
  // A segment needs two words to count: "hola" and the empty or absent texts drop out, while a
  // no-break space still separates two words. A missing start reads as 0, which gives {0, 7}.
  EXPECT_EQ(_habla(s), (std::vector<std::pair<double, double>>{{1, 2}, {4, 5}, {0, 7}}));
  EXPECT_TRUE(_habla(nullptr).empty());
}

TEST(Voz, ParteHabladaDelMaterial) {
  struct Caso {
    const char* nombre;
    Json segmentos;
    bool regla;
  };
  const std::vector<Caso> casos = {
      {"exactamente 60 %", Json::array({segmento(0, 30), segmento(40, 70)}), true},
      {"apenas menos", Json::array({segmento(0, 30), segmento(40, 69.99)}), false},
      {"segmentos de una palabra", Json::array({segmento(0, 100, "hola")}), false},
      {"solapados, tope en la duración", Json::array({segmento(0, 100), segmento(0, 100)}), true},
  };
  for (const Caso& k : casos) {
    prueba::Carpeta d;
    proyecto(d, 100.0, k.segmentos);
    EXPECT_EQ(static_cast<bool>(voz_sin_musica(d.ruta())), k.regla) << k.nombre;
  }
  prueba::Carpeta d;
  proyecto(d, 0.0, Json::array({segmento(0, 100)}));
  EXPECT_FALSE(voz_sin_musica(d.ruta()));  // no footage seconds
}

TEST(Voz, SinTranscripcionesNoHayRegla) {
  prueba::Carpeta d;
  proyecto(d, 100.0, Json::array({segmento(0, 100)}));
  // Loaded before the files are removed, so the analysis can be handed in and the transcripts are
  // the sole reason for getting no rule.
  const Json fa = herramientas::leer_json(d / "footage_analysis.json");
  std::filesystem::remove(d / "transcripts.json");
  EXPECT_FALSE(voz_sin_musica(d.ruta(), &fa));
  d.escribir("transcripts.json", "{no es json");
  EXPECT_FALSE(voz_sin_musica(d.ruta(), &fa));
  std::filesystem::remove(d / "footage_analysis.json");
  d.escribir("transcripts.json", "{}");
  EXPECT_FALSE(voz_sin_musica(d.ruta()));
  // With the analysis handed in, the file itself is not needed.
  proyecto(d, 100.0, Json::array({segmento(0, 100)}));
  std::filesystem::remove(d / "footage_analysis.json");
  EXPECT_TRUE(voz_sin_musica(d.ruta(), &fa));
}

TEST(Voz, PlanoConVoz) {
  prueba::Carpeta d;
  // 63 + 3 + 2.9 = 68.9 s of speech in 100 s passes the 60 % mark, so a rule exists. Per clip the
  // mark is lower: 3.0 s of 10 is enough, 2.9 s is not.
  proyecto(d, 100.0, Json::array({segmento(0, 63), segmento(70, 73), segmento(79, 81.9)}));
  const ConVoz con_voz = voz_sin_musica(d.ruta());
  ASSERT_TRUE(con_voz);
  auto plano = [](double a, double b, const char* v = "/cam/v.MP4") { return Json{{"video_file", v}, {"start", a}, {"end", b}}; };
  EXPECT_TRUE(con_voz(plano(65, 75)));   // 3.0 s of 10
  EXPECT_FALSE(con_voz(plano(74, 84)));  // 2.9 s of 10
  EXPECT_TRUE(con_voz(plano(60, 70)));   // 3.0 s inside, the stretch began before
  EXPECT_FALSE(con_voz(plano(10, 10)));
  EXPECT_FALSE(con_voz(plano(0, 50, "/cam/otro.MP4")));
  EXPECT_FALSE(con_voz(Json::object()));
  // Music words anywhere in the path, in any case.
  for (const char* v : {"/Fiesta/v.MP4", "/cam/Dance01.MP4", "/cam/PARTY.MP4", "/x/dancefloor/v.MP4", "/x/BAILE/v.MP4"}) {
    prueba::Carpeta m;
    // Speech fills the whole video, so a refusal here can come from the path alone.
    proyecto(m, 100.0, Json::array({segmento(0, 100)}), v);
    const ConVoz p = voz_sin_musica(m.ruta());
    ASSERT_TRUE(p) << v;
    EXPECT_FALSE(p(plano(0, 50, v))) << v;
  }
  EXPECT_TRUE(con_musica("/x/ÉPOCA/Recepción/RECEPTION.mov"));
  EXPECT_FALSE(con_musica("/x/discurso.mov"));
}

}  // namespace
}  // namespace velandra
