// Metadata searches and mixes through the recorded stand-in of yt-dlp.
#include <gtest/gtest.h>

#include <mutex>

#include "dovenila/dovenila.h"
#include "dovenila/tests/grabado.h"

namespace {

using dovenila::Json;
using Args = std::vector<std::string>;

struct Avisos {
  std::mutex m;
  std::vector<std::string> lineas;
  Avisos() {
    dovenila::registro().fijar([this](herramientas::NivelRegistro, const std::string& l) {
      // Queries of one search run in parallel and may log at the same time, so the push is locked.
      // The tests read lineas without the lock, after the search has returned.
      std::lock_guard g(m);
      lineas.push_back(l);
    });
  }
  // The sink holds this object's address, so it has to be replaced before the members are gone.
  ~Avisos() { dovenila::registro().fijar({}); }
};

Json entrada(const std::string& id, double dur = 200.0) {
  return Json{{"id", id}, {"title", "T " + id}, {"channel", "C"}, {"duration", dur}, {"view_count", 10}};
}

TEST(Busqueda, QueriesRunTogetherAndKeepTheirOrder) {
  prueba::YtdlpGrabado yt;
  Avisos avisos;
  // The first query answers last; the second fails; an empty entry and one without id are dropped.
  yt.entradas("ytsearch5:uno", Json::array({entrada("a"), nullptr, Json{{"title", "sin id"}}, entrada("b")}), 0.5);
  // The query starts with a dash, so it also shows that such text travels behind "--" and inside
  // the ytsearch prefix.
  yt.error("ytsearch5:-dos", "[youtube] no hay conexión");
  yt.entradas("ytsearch5:tres", Json::array({entrada("a"), entrada("c")}));
  dovenila::YouTubeSource fuente;
  testing::internal::CaptureStdout();
  const Json r = fuente.search_metadata({"uno", "-dos", "tres"}, 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buscando (metadata): 3 queries en paralelo\u2026\n");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : r) got.emplace_back(e["id"], e["query"]);
  // "uno" comes first although its answer is held back 0.5 s, and "a" stays under both queries:
  // results are not made unique across queries.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"a", "uno"}, {"b", "uno"}, {"a", "tres"}, {"c", "tres"}}));
  EXPECT_EQ(avisos.lineas, (std::vector<std::string>{"Search failed \"-dos\": ERROR: [youtube] no hay conexión"}));
  auto llamadas = yt.llamadas();
  // Parallel calls arrive in no fixed order. They differ only in the last argument, and '-' sorts
  // before 't' and 'u', so the call for "-dos" ends up at index 0.
  std::sort(llamadas.begin(), llamadas.end());
  EXPECT_EQ(llamadas[0], (Args{"--ignore-config", "-J", "--flat-playlist", "--quiet", "--no-warnings", "--no-playlist",
                               "--", "ytsearch5:-dos"}));
  EXPECT_EQ(llamadas.size(), 3u);

  testing::internal::CaptureStdout();
  EXPECT_EQ(fuente.search_metadata({}), Json::array());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buscando (metadata): 0 queries en paralelo\u2026\n");
}

TEST(Busqueda, EntryShape) {
  // No call is made here; yt is needed for the site setting, from which the missing urls are
  // built.
  prueba::YtdlpGrabado yt;
  // Each case pairs a raw entry with its shaped form. x1 keeps its own values, with views 1234.7
  // cut to 1234. x2 has an empty title, which becomes the id, and takes its uploader from the
  // channel; x3 goes the other way, and its empty url and non-numeric views are replaced. x4 shows
  // what an id alone gives.
  struct Caso {
    Json e;
    Json esperado;
  } casos[] = {
      {Json{{"id", "x1"}, {"title", "T"}, {"uploader", "U"}, {"channel", "C"}, {"url", "http://otro/x1"},
            {"duration", 213}, {"view_count", 1234.7}},
       Json{{"id", "x1"}, {"title", "T"}, {"uploader", "U"}, {"channel", "C"}, {"url", "http://otro/x1"},
            {"duration", 213.0}, {"view_count", 1234}, {"query", "q"}}},
      {Json{{"id", "x2"}, {"title", ""}, {"channel", "C"}, {"duration", nullptr}},
       Json{{"id", "x2"}, {"title", "x2"}, {"uploader", "C"}, {"channel", "C"},
            {"url", "http://sitio.prueba/watch?v=x2"}, {"duration", 0.0}, {"view_count", 0}, {"query", "q"}}},
      {Json{{"id", "x3"}, {"uploader", "U"}, {"url", ""}, {"view_count", "mucho"}},
       Json{{"id", "x3"}, {"title", "x3"}, {"uploader", "U"}, {"channel", "U"},
            {"url", "http://sitio.prueba/watch?v=x3"}, {"duration", 0.0}, {"view_count", 0}, {"query", "q"}}},
      {Json{{"id", "x4"}},
       Json{{"id", "x4"}, {"title", "x4"}, {"uploader", ""}, {"channel", ""},
            {"url", "http://sitio.prueba/watch?v=x4"}, {"duration", 0.0}, {"view_count", 0}, {"query", "q"}}},
  };
  for (const auto& c : casos) {
    const Json s = dovenila::YouTubeSource::_shape_entry(c.e, "q");
    EXPECT_EQ(herramientas::volcar(s), herramientas::volcar(c.esperado));  // key order and 213.0 included
  }
}

TEST(Busqueda, MixAsksOneMoreAndDropsTheSeed) {
  prueba::YtdlpGrabado yt;
  // The recording is found by this exact address, so the test also fixes how a mix is named: "RD"
  // followed by the seed's id.
  const std::string mix = std::string(prueba::YtdlpGrabado::SITIO) + "/watch?v=semilla&list=RDsemilla";
  Json entries = Json::array();
  // Index 3 is the seed, so 25 of the 26 entries remain, the default size of a mix. Dropping it
  // moves m4 into position 3, while m0 to m2 keep their places.
  for (int i = 0; i < 26; ++i) entries.push_back(entrada(i == 3 ? "semilla" : "m" + std::to_string(i)));
  yt.entradas(mix, entries);
  dovenila::YouTubeSource fuente;
  const Json r = fuente.mix_entries("semilla");
  EXPECT_EQ(yt.llamadas().at(0), (Args{"--ignore-config", "-J", "--flat-playlist", "--quiet", "--no-warnings",
                                       "--playlist-items", "1-26", "--", mix}));
  ASSERT_EQ(r.size(), 25u);
  for (const auto& e : r) {
    EXPECT_NE(e["id"], "semilla");
    EXPECT_EQ(e["query"], "mix:semilla");
  }
  EXPECT_EQ(r[3]["id"], "m4");
  EXPECT_EQ(fuente.mix_entries("semilla", 2).size(), 2u);

  yt.error(std::string(prueba::YtdlpGrabado::SITIO) + "/watch?v=nada&list=RDnada", "The playlist does not exist");
  testing::internal::CaptureStdout();
  EXPECT_EQ(fuente.mix_entries("nada"), Json::array());
  EXPECT_EQ(fuente.mix_entries("../x?y"), Json::array());  // never reaches yt-dlp
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  Mix no disponible para nada (ERROR: The playlist does not exist)\n"
            "  Mix no disponible para ../x?y (id no válido)\n");
  // The full mix, the mix of 2 and the one for "nada" make three calls.
  EXPECT_EQ(yt.llamadas().size(), 3u);
}

TEST(Busqueda, HangingQueryEndsAtTheLimit) {
  prueba::YtdlpGrabado yt;
  prueba::Entorno limite("RUVO_YTDLP_LIMITE_S", "1");
  Avisos avisos;
  yt.colgar("ytsearch3:cuelga");
  yt.entradas("ytsearch3:bien", Json::array({entrada("z")}));
  dovenila::YouTubeSource fuente;
  testing::internal::CaptureStdout();
  // Both queries go out together, so the hanging one costs its own results and one warning, not
  // the answer of "bien".
  const Json r = fuente.search_metadata({"cuelga", "bien"}, 3);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["id"], "z");
  ASSERT_EQ(avisos.lineas.size(), 1u);
  EXPECT_EQ(avisos.lineas[0], "Search failed \"cuelga\": yt-dlp no terminó en 1 s");
}

// yt-dlp hangs on everything: the first round waits out one limit, the later rounds of the same
// search (another query, a mix) fail at once and say why; so do they when it answered before.
TEST(Busqueda, AHangingExtractorCostsOneLimitPerSearch) {
  prueba::YtdlpGrabado yt;
  prueba::Entorno limite("RUVO_YTDLP_LIMITE_S", "1");
  Avisos avisos;
  for (const char* q : {"ytsearch3:uno", "ytsearch3:dos", "ytsearch3:tres"}) yt.colgar(q);
  yt.colgar(std::string(prueba::YtdlpGrabado::SITIO) + "/watch?v=abc&list=RDabc");
  dovenila::YouTubeSource fuente;
  testing::internal::CaptureStdout();
  EXPECT_EQ(fuente.search_metadata({"uno", "dos"}, 3), Json::array());
  // Both queries of the first round were started before either reached its limit, hence 2 calls.
  const auto antes = yt.llamadas().size();
  EXPECT_EQ(fuente.search_metadata({"tres"}, 3), Json::array());
  EXPECT_EQ(fuente.mix_entries("abc"), Json::array());
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(antes, 2u);
  EXPECT_EQ(yt.llamadas().size(), antes);  // nothing more was started
  EXPECT_NE(salida.find("  Mix no disponible para abc (yt-dlp ya no respondió en esta búsqueda: no se vuelve a esperar)\n"),
            std::string::npos)
      << salida;
  // Two lines come from the first round and one from "tres". The mix reports its failure on stdout
  // instead, so it adds none.
  ASSERT_EQ(avisos.lineas.size(), 3u);
  EXPECT_EQ(avisos.lineas[2], "Search failed \"tres\": yt-dlp ya no respondió en esta búsqueda: no se vuelve a esperar");
  EXPECT_TRUE(fuente.sin_respuesta());

  // One answer, then a hang: the later queries and the mix are not waited for.
  yt.entradas("ytsearch3:bien", Json::array({entrada("z")}));
  // Having given up belongs to the source object: a new one starts yt-dlp again although the
  // previous one had stopped asking.
  dovenila::YouTubeSource otra;
  testing::internal::CaptureStdout();
  EXPECT_EQ(otra.search_metadata({"bien"}, 3).size(), 1u);
  // This hang waits out the limit and is counted in tras; the rounds after it must add no call.
  EXPECT_EQ(otra.search_metadata({"uno"}, 3), Json::array());
  const auto tras = yt.llamadas().size();
  EXPECT_EQ(otra.search_metadata({"dos", "tres"}, 3), Json::array());
  EXPECT_EQ(otra.mix_entries("abc"), Json::array());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(yt.llamadas().size(), tras);
  EXPECT_FALSE(otra.sin_respuesta());  // it did answer once
}

TEST(Busqueda, NotConfiguredOrNoProgram) {
  prueba::YtdlpGrabado yt;
  dovenila::YouTubeSource fuente;
  {
    prueba::Entorno sin_sitio("RUVO_MUSICA_SITIO", nullptr);
    prueba::Carpeta out("dovenila-sin-sitio");
    // Just this exception type is caught; another type escapes and fails the test. The message
    // must name the setting, so that the user knows what to set.
    auto no_configurado = [](auto&& f) {
      try {
        f();
        ADD_FAILURE() << "no error";
      } catch (const dovenila::ExtractorNoDisponible& e) {
        EXPECT_NE(std::string(e.what()).find("RUVO_MUSICA_SITIO"), std::string::npos) << e.what();
      }
    };
    testing::internal::CaptureStdout();
    no_configurado([&] { fuente.search_metadata({"q"}); });
    no_configurado([&] { fuente.mix_entries("abc"); });
    // A missing setting fails the whole call, unlike a single failed download, which is logged and
    // left out of the result.
    no_configurado([&] { fuente.download_entries(Json::array({entrada("abc")}), out.ruta()); });
    no_configurado([&] { fuente.search_and_download({"q"}, out.ruta()); });
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(yt.llamadas().empty());
  }
  // The site is removed only within the block above, so what is tested from here on is a program
  // path that does not exist.
  prueba::Entorno sin_programa("RUVO_YTDLP", (yt.ruta() / "no-existe").string());
  testing::internal::CaptureStdout();
  // A program that cannot be started throws, whereas a query that yt-dlp answers with an error
  // ends as a warning and no results.
  EXPECT_THROW(fuente.search_metadata({"q"}), dovenila::ExtractorNoDisponible);
  EXPECT_THROW(fuente.mix_entries("abc"), dovenila::ExtractorNoDisponible);
  testing::internal::GetCapturedStdout();
}

// The base class can be created, and its methods throw instead of returning an empty result, even
// for an empty list of entries. A source that leaves one out is thus told apart from one that
// found nothing.
TEST(Busqueda, TheBareInterfaceProvidesNothing) {
  dovenila::MusicSource base;
  EXPECT_THROW(base.search_metadata({"q"}), dovenila::NoImplementado);
  EXPECT_THROW(base.mix_entries("a"), dovenila::NoImplementado);
  EXPECT_THROW(base.download_entries(Json::array(), "x"), dovenila::NoImplementado);
  EXPECT_THROW(base.search_and_download({"q"}, "x"), dovenila::NoImplementado);
}

}  // namespace
