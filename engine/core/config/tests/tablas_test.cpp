/*
 * Pins the configuration tables to exact types, order and contents. They are JSON values that are
 * also written out as text, so an integer turned real or a key that moved would change that text
 * even where lookups still worked. The tests therefore check number types, walk the ordered tables
 * and compare some dumps from volcar() character by character. The rest covers paths built on the
 * data folder and the choice of a section from a file name.
 */
#include "config/tablas.h"

#include <gtest/gtest.h>

#include <set>

#include "config/sistema.h"
#include "herramientas/json.h"

namespace config {
namespace {

TEST(Tablas, IntegersStayIntegersRealsStayRealsNoneStaysNull) {
  struct Caso {
    // Points at the table itself, so each accessor has to return a reference that outlives the
    // array.
    const Json* tabla;
    const char* clave;
    // The JSON library keeps 45 and 45.0 apart and writes them differently, so editing a table
    // value from one form to the other fails here.
    enum { Entero, Real, Nulo } tipo;
  } casos[] = {
      {&AUDIO(), "sr", Caso::Entero},
      {&AUDIO(), "hop", Caso::Real},
      {&AUDIO(), "version", Caso::Entero},
      {&SAMPLING(), "fps", Caso::Real},
      {&SAMPLING(), "max_frames", Caso::Entero},
      {&CLIPINT(), "max_frames", Caso::Entero},
      {&CLIPINT(), "profile_version", Caso::Entero},
      {&CLIPINT(), "min_sharpness", Caso::Real},
      {&CLIPINT(), "level1_continuidad_max_dur", Caso::Nulo},
      {&SPEAKER(), "min_words", Caso::Entero},
      {&SPEAKER(), "voice_min_words_per_sec", Caso::Real},
      {&SPEAKER(), "session_gap_s", Caso::Entero},
      {&PERSONAS_DISCURSO(), "min_duracion_s", Caso::Entero},
      {&PERSONAS_DISCURSO(), "min_voz", Caso::Real},
      {&POTENTE(), "max_s", Caso::Entero},
      {&MUSIC(), "hits_min_views", Caso::Entero},
      {&MUSIC(), "duck_db", Caso::Real},
      {&KNOWLEDGE(), "lyrics_timeout_s", Caso::Entero},
      {&KNOWLEDGE(), "mb_rate_s", Caso::Real},
      {&TASTE(), "max_embedded", Caso::Entero},
      {&POTENCIAS(), "toda", Caso::Nulo},
  };
  for (const Caso& c : casos) {
    // Ends the test with the key's name when it is missing; at() on a const table would throw
    // instead.
    ASSERT_TRUE(c.tabla->contains(c.clave)) << c.clave;
    const Json& v = c.tabla->at(c.clave);
    switch (c.tipo) {
      case Caso::Entero: EXPECT_TRUE(v.is_number_integer()) << c.clave << " = " << herramientas::volcar(v); break;
      case Caso::Real: EXPECT_TRUE(v.is_number_float()) << c.clave << " = " << herramientas::volcar(v); break;
      case Caso::Nulo: EXPECT_TRUE(v.is_null()) << c.clave; break;
    }
  }
  // Written out, the types show as the engine's files expect them.
  EXPECT_EQ(herramientas::volcar(POTENTE()), "{\"min_s\": 20, \"max_s\": 45}");
  // toda comes first although it sorts last, so keys keep the table's own order. The pairs agree
  // with the power tests: 10 cores give 10 / 2 = 5 and 10 / 4 = 2, with priority steps 5 and 10.
  EXPECT_EQ(herramientas::volcar(POTENCIAS()), "{\"toda\": null, \"equilibrada\": [2, 5], \"liviana\": [4, 10]}");
  EXPECT_EQ(herramientas::volcar(MUSIC()["slots"]), "{\"emotional\": {\"bpm\": [60, 100], \"mood_terms\": [\"emotional cinematic\", \"instrumental romantic\"]}, "
            "\"party\": {\"bpm\": [100, 135], \"mood_terms\": [\"upbeat party\", \"dance celebration\"]}}");
}

TEST(Tablas, OrderAndContentOfTheOrderedTables) {
  // The size, the first 20 keys and the last key pin the table's length and both its ends without
  // listing all 69 words.
  EXPECT_EQ(MOOD_LEXICON().size(), 69u);
  std::vector<std::string> primeras;
  for (auto it = MOOD_LEXICON().begin(); it != MOOD_LEXICON().end() && primeras.size() < 20; ++it)
    primeras.push_back(it.key());
  EXPECT_EQ(primeras, (std::vector<std::string>{"emotiva", "emotivo", "emocional", "emocionante", "romantica",
                                                "romantico", "amor", "fiesta", "fiestera", "fiestero", "bailable",
                                                "bailar", "baile", "movida", "movido", "alegre", "animada",
                                                "animado", "energetica", "energetico"}));
  EXPECT_EQ(MOOD_LEXICON()["sin"], "");
  EXPECT_EQ(MOOD_LEXICON()["clasica"], "classical");
  EXPECT_EQ(MOOD_LEXICON()["clasico"], "classic");
  EXPECT_EQ((--MOOD_LEXICON().end()).key(), "musica");

  // Every genre word belongs to exactly one family.
  std::multiset<std::string> en_familias;
  for (const auto& familia : GENRE_FAMILIES()) en_familias.insert(familia.begin(), familia.end());
  // Multisets keep duplicates: a word in two families appears twice in en_familias and a forgotten
  // one is absent, so either breaks the equality. Plain sets would hide the first case.
  std::multiset<std::string> lexico(GENRE_LEXICON().begin(), GENRE_LEXICON().end());
  EXPECT_EQ(GENRE_LEXICON().size(), 35u);
  EXPECT_EQ(en_familias, lexico);
  const auto& electronica = GENRE_FAMILIES()["electronica"];
  EXPECT_NE(std::find(electronica.begin(), electronica.end(), "disco"), electronica.end());

  EXPECT_EQ(CLIPINT()["tags"].size(), 13u);
  EXPECT_EQ(CLIPINT()["tags"].begin().key(), "portrait");
  EXPECT_EQ(KNOWLEDGE().size(), 13u);
  EXPECT_EQ(TASTE().size(), 7u);
  EXPECT_EQ(QUALITY_DISCARD(), (std::set<std::string>{"no_frames", "overexposed", "too_short", "too_dark",
                                                       "blurry", "error"}));
  // Each entry pairs a three-part key with a number. The middle part must stay a boolean, not 0 or
  // 1; the next check asks the same of mp_medidos, where [1][0][1] is the second entry, its key,
  // the key's second part.
  EXPECT_EQ(herramientas::volcar(ESTIMADO()["ms_cuadro"]), "[[[2.1, false, \"h264\"], 4.829], [[8.3, true, \"h264\"], 8.456]]");
  EXPECT_TRUE(ESTIMADO()["mp_medidos"][1][0][1].is_boolean());
}

TEST(Tablas, PathsSitUnderTheDataFolder) {
  // Takes the folder from sistema(), so the expected paths hold wherever the data lives.
  const std::filesystem::path datos = sistema().carpeta_datos();
  EXPECT_EQ(KNOWLEDGE()["cache_path"], (datos / "caldovia" / "ferunda.json").string());
  EXPECT_EQ(TASTE()["path"], (datos / "caldovia" / "taste_profile.json").string());
  EXPECT_EQ(SUGERENCIA_DURACION()["indice"], (datos / "caldovia" / "proyectos.json").string());
  EXPECT_EQ(KNOWLEDGE().begin().key(), "cache_path");
}

// Rows are tried in order and the first that matches wins, so moving a row changes results:
// groom_speech.mp4 is preparation although it contains speech. A name that matches no row, the
// empty one included, gives nullopt.
TEST(Tablas, SectionByFileName) {
  struct Caso {
    const char* nombre;
    std::optional<std::string> seccion;
  } casos[] = {
      {"wedding_party_speech.mov", "dance"},   // row 3 before row 4
      {"micro_detail.mp4", "speech"},          // row 4 before row 5
      {"groom_speech.mp4", "preparation"},
      {"bring_it.mp4", "detail"},              // substring, not word
      {"ceremonia.mp4", "ceremony"},
      {"c0001.mp4", std::nullopt},
      {"SPEECH.MP4", std::nullopt},            // caller lower-cases first
      {"", std::nullopt},
  };
  for (const Caso& c : casos) EXPECT_EQ(seccion_por_nombre(c.nombre), c.seccion) << c.nombre;
}

}  // namespace
}  // namespace config
