// A vote on a 10,000-event profile (500 of them embedded) against the bare JSON read and write
// of the same file (cargar + volcar); and the text scores of 200 links over a niche of 500
// events against the embedding call they make, timed in the same run. The embedder is a
// stand-in answering fixed unit rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>

#include "herramientas/archivos.h"
#include "olmedrin/olmedrin.h"
#include "plataforma/archivos.h"
#include "prueba/banco.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using olmedrin::Json;

// Stored vectors and query rows share this width, so scoring stacks all events in a single niche
// matrix.
constexpr int kAncho = 384;

// Normal draws divided by their length. The caller's generator is advanced, so the order of calls
// together with the seed decides the rows.
std::vector<float> unidad(std::mt19937& g) {
  std::normal_distribution<float> n;
  std::vector<float> v(kAncho);
  double s = 0;
  for (float& x : v) {
    x = n(g);
    s += static_cast<double>(x) * x;
  }
  for (float& x : v) x = static_cast<float>(x / std::sqrt(s));
  return v;
}

Json perfil(int eventos, int embebidos, std::mt19937& g) {
  Json d{{"version", 1}, {"events", Json::array()}, {"votes", Json::object()}};
  // Events 0, 3, 6 and so on are analysed with weight 1, the others shown with weight 0; channels
  // repeat every 50 events.
  for (int i = 0; i < eventos; ++i) {
    Json ev{{"kind", i % 3 ? "shown" : "analyzed"}, {"weight", i % 3 ? 0.0 : 1.0}, {"id", "id" + std::to_string(i)},
            {"title", "Canción número " + std::to_string(i)}, {"channel", "Canal " + std::to_string(i % 50)},
            {"event_type", "boda"}, {"language", "español"}, {"genres", {"salsa"}}, {"wants", "salsa para bailar"},
            {"ts", 1700000000 + i}};
    // The embedded tail is forced to weight 1, because scoring ignores events without a positive
    // weight. With 10,000 and 500 these are events 9500 to 9999.
    if (i >= eventos - embebidos) {
      ev["kind"] = "analyzed";
      ev["weight"] = 1.0;
      Json e = Json::array();
      // Five decimals, as `record_events` stores them, so the file has numbers of a realistic
      // length to parse.
      for (float x : unidad(g)) e.push_back(std::round(x * 1e5) / 1e5);
      ev["emb"] = std::move(e);
    }
    d["events"].push_back(std::move(ev));
  }
  return d;
}

// A profile file of `eventos` events, the last `embebidos` of them embedded, in its own folder.
struct Banco {
  prueba::Carpeta dir{"olmedrin-bench"};
  std::mt19937 g;
  // Built from `dir`, so it must stay declared after it: members are initialised in order of
  // declaration.
  fs::path ruta = dir / "caldovia" / "taste_profile.json";
  Banco(int eventos, int embebidos, unsigned semilla) : g(semilla) {
    Json d = perfil(eventos, embebidos, g);
    olmedrin::_save(d, ruta);
  }
};

void BM_Vote(benchmark::State& state) {
  Banco b(10000, 500, 7);
  const prueba::Carpeta& dir = b.dir;
  const fs::path& ruta = b.ruta;
  // `record_vote` needs the id in a links or candidates file; without this one it would print a
  // message and return before touching the profile.
  dir.escribir("datos/music_links.json", Json{{"links", {{{"id", "id5"}, {"title", "Canción"}}}}}.dump());
  double modulo = 0, base = 0;
  for (auto _ : state) {
    // A dislike logs no event, so no embedding is timed, and each run replaces the vote of the run
    // before, which keeps the file the same size.
    modulo = prueba::mediana_ms([&] { olmedrin::record_vote(dir / "datos", "id5", "disliked", ruta); }, 3);
    // The floor for any vote: parse, set one member, dump and write, with no lock and no purge.
    base = prueba::mediana_ms([&] {
      Json c = herramientas::cargar(plataforma::leer_texto(ruta));
      c["votes"]["id5"] = Json{{"vote", "disliked"}};
      std::ofstream(dir / "copia.json") << herramientas::volcar(c);
    }, 3);
  }
  state.counters["vote_ms"] = modulo;
  state.counters["cargar_volcar_ms"] = base;
  state.counters["proporcion"] = modulo / base;
}
BENCHMARK(BM_Vote)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScoreLinks(benchmark::State& state) {
  Banco b(500, 500, 11);
  const fs::path& ruta = b.ruta;
  std::mt19937& g = b.g;
  Json links = Json::array();
  for (int i = 0; i < 200; ++i)
    links.push_back(Json{{"id", "l" + std::to_string(i)}, {"title", "Enlace " + std::to_string(i)}, {"channel", "Canal 3"}});
  olmedrin::Matriz filas;
  for (int i = 0; i < 200; ++i) filas.push_back(unidad(g));
  double embed_ms = 0;
  // This replaces the program-wide embedder with a lambda that refers to locals of this function,
  // so it has to be removed before returning.
  olmedrin::embed() = [&](const std::vector<std::string>& t) {
    const auto a = std::chrono::steady_clock::now();
    olmedrin::Matriz m(filas.begin(), filas.begin() + static_cast<std::ptrdiff_t>(t.size()));
    embed_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
    return std::optional<olmedrin::Matriz>(std::move(m));
  };
  // Event type and wants equal those of the synthetic events, and the language differs only in
  // case.
  const Json brief{{"language", "Español"}, {"wants", {"salsa para bailar"}}, {"event_type", "boda"}};
  double total = 0;
  for (auto _ : state) {
    embed_ms = 0;
    // One repetition only: `embed_ms` adds up over calls, so more of them would set a sum against
    // a median.
    total = prueba::mediana_ms([&] { benchmark::DoNotOptimize(olmedrin::score_links(links, brief, ruta)); }, 1);
  }
  olmedrin::embed() = nullptr;
  state.counters["score_links_ms"] = total;
  state.counters["embed_ms"] = embed_ms;
  // The floor keeps the division finite if the copy is too quick for the clock.
  state.counters["proporcion"] = total / std::max(embed_ms, 1e-6);
}
BENCHMARK(BM_ScoreLinks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
