// The brief's texts: queries, compact keywords, theme line, description and hash.
#include <gtest/gtest.h>

#include "gabrisol/gabrisol.h"
#include "plataforma/subproceso.h"

namespace {

using gabrisol::Json;
using V = std::vector<std::string>;

// Order is part of the expectation, since whole vectors are compared. The event type is trimmed
// but not translated ("boda" stays), and a missing one becomes "wedding". A recognised language is
// turned into English.
TEST(Consultas, TablaDeBriefs) {
  // This want shortens to "emotional instrumental orchestral", the phrase that opens the queries
  // of the first two cases.
  const std::string want = "Profundamente emotiva. Con parte instrumental de orquesta";
  struct Caso {
    Json brief;
    V queries;
  };
  // The second case adds hits and an era to the first and grows from six queries to eleven. The
  // last one gives four wants, of which only a, b and c are used, and its instrumental request
  // adds one query at the end.
  const Caso casos[] = {
      {{{"event_type", "boda"}, {"wants", {want}}, {"language", "inglés"}},
       {"emotional instrumental orchestral songs", "emotional instrumental orchestral boda english", "boda english song",
        "emotional instrumental orchestral english official video", "english songs boda", "boda songs"}},
      {{{"event_type", "boda"}, {"wants", {want}}, {"language", "inglés"}, {"popularity", "hits"}, {"era", "80s"}},
       {"emotional instrumental orchestral hits", "emotional instrumental orchestral boda english", "boda hits",
        "emotional instrumental orchestral english hits", "hits 80s", "english music hits", "boda english song",
        "emotional instrumental orchestral english official video", "songs 80s", "boda songs",
        "emotional instrumental orchestral 80s song", "boda 80s music english"}},
      {Json::object(), {"wedding song", "wedding official video"}},
      // Unknown language used as typed; "any" and blank add nothing; repeated meanings once.
      {{{"language", "  Swahili "}, {"wants", {"fiesta fiestera"}}},
       {"party songs", "party wedding Swahili", "wedding Swahili song", "party Swahili official video",
        "Swahili songs wedding", "wedding songs"}},
      {{{"language", "cualquiera"}, {"wants", {"ROMÁNTICA", "romantica", "  "}}, {"popularity", "hits"}},
       {"romantic hits", "romantic wedding", "wedding hits", "wedding song", "romantic official video"}},
      {{{"language", "inglés"}, {"popularity", "hits"}},
       {"wedding hits", "wedding english hits", "hits", "english music hits", "wedding english song",
        "wedding english official video", "english songs wedding", "wedding songs"}},
      {{{"wants", {"a", "b", "c", "d"}}, {"vocal", "instrumental"}, {"event_type", " fiesta "}},
       {"a songs", "a fiesta", "b songs", "b fiesta", "c songs", "c fiesta", "fiesta song", "a official video",
        "a instrumental fiesta"}},
  };
  for (const auto& c : casos) EXPECT_EQ(gabrisol::build_queries_v2(c.brief), c.queries) << c.brief.dump();
}

// Known words become English keywords, once per meaning: "fiesta fiestera" gives one "party". When
// nothing is recognised the original words remain, less fillers such as "con", and there a repeat
// like "muy muy" is kept. The last case stops at four keywords, with nothing for "épica".
TEST(Consultas, PalabrasCompactas) {
  const std::pair<const char*, const char*> casos[] = {
      {"Profundamente emotiva. Con parte instrumental de orquesta", "emotional instrumental orchestral"},
      {"  muy muy bien ", "muy muy bien"},
      {"fiesta fiestera", "party"},
      {"ROMÁNTICA", "romantic"},
      {"con violines", "violines"},
      {"alegre, suave, lenta, triste y épica", "happy soft slow sad"},
  };
  for (const auto& [entrada, salida] : casos) EXPECT_EQ(gabrisol::_compact_want(entrada), salida) << entrada;
}

// Event types match on a word within the text, in any letter case, so "Casamiento civil" still
// gets the wedding theme. An unknown type is returned as typed and an empty one gets a general
// family theme.
TEST(Textos, TemaYDescripcion) {
  EXPECT_EQ(gabrisol::_theme_text("Casamiento civil"), "amor compromiso unión romántico para siempre");
  EXPECT_EQ(gabrisol::_theme_text("Cumpleaños 40"), "celebración alegría amigos fiesta feliz");
  EXPECT_EQ(gabrisol::_theme_text("BAT MITZVAH"), "espiritual religioso judío tradición bendición familia alegría");
  EXPECT_EQ(gabrisol::_theme_text(""), "celebración familiar");
  EXPECT_EQ(gabrisol::_theme_text("Graduación"), "Graduación");

  EXPECT_EQ(gabrisol::brief_text({{"wants", {"emotiva", "con violines"}}, {"vocal", "instrumental"},
                                  {"event_type", "boda"}, {"language", "español"}}),
            "canción emotiva, con violines instrumental para boda español");
  // An empty language still takes its place in the text, hence the two spaces before "80s". Inner
  // gaps are kept and only the ends are trimmed, as the empty event type below shows. That case
  // also differs from a missing event type, which becomes "wedding".
  EXPECT_EQ(gabrisol::brief_text({{"wants", {"emotiva"}}, {"event_type", "boda"}, {"language", ""}, {"era", "80s"}}),
            "canción emotiva para boda  80s");
  EXPECT_EQ(gabrisol::brief_text(Json::object()), "canción  para wedding");
  EXPECT_EQ(gabrisol::brief_text({{"event_type", ""}}), "canción  para");
}

// Each hash is checked against Python's own: the first 12 hex digits of the MD5 of the JSON text
// with sorted keys and unescaped UTF-8. The test needs an interpreter at /usr/bin/python3.
TEST(Hash, IgualQuePython) {
  // The briefs cover what two JSON writers can disagree on: accented keys and values, nested keys
  // out of order, escaped quotes and line breaks, null, booleans, and whole numbers beside floats.
  const Json briefs[] = {
      Json::object(),
      {{"wants", {"Emotiva, canción", "ñandú"}}, {"event_type", "boda"}},
      {{"z", {{"b", 1}, {"a", {1.0, 2.5, nullptr, true}}}}, {"é", "\"comillas\"\n"}, {"A", 1}},
      {{"a", 1}},
      {{"a", 1.0}},
  };
  for (const auto& b : briefs) {
    plataforma::OpcionesProceso op;
    op.entrada = herramientas::volcar(b, herramientas::kFormaUtf8);
    auto r = plataforma::ejecutar(
        {"/usr/bin/python3", "-c",
         "import sys,json,hashlib\nb=json.loads(sys.stdin.buffer.read().decode())\n"
         "print(hashlib.md5(json.dumps(b, sort_keys=True, ensure_ascii=False).encode()).hexdigest()[:12],end='')"},
        op);
    // Stops here if the script failed, since its output would not be a hash worth comparing. The
    // script prints no final newline, so the output can be compared as it is.
    ASSERT_EQ(r.codigo, 0);
    EXPECT_EQ(gabrisol::_brief_hash(b), r.salida) << b.dump();
  }
  // 1 is written as "1" and 1.0 as "1.0", so numerically equal briefs get different hashes, as
  // they do in Python.
  EXPECT_NE(gabrisol::_brief_hash({{"a", 1}}), gabrisol::_brief_hash({{"a", 1.0}}));
  // The same keys inserted in a different order must give one hash, which depends on sorting them
  // before writing.
  Json x = {{"b", 1}, {"a", 2}}, y = {{"a", 2}, {"b", 1}};
  EXPECT_EQ(gabrisol::_brief_hash(x), gabrisol::_brief_hash(y));
}

}  // namespace
