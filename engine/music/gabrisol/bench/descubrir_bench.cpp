// `discover` of one page over a 1000-entry pool answered by a scripted source (no network, no
// knowledge services), on the MiniLM at its published sizes with random weights and one LibTorch
// thread, against one `jorvalin::embed` of the pool's 1000 title-and-channel texts timed in the
// same run: the counter "x embed" is the page's time over that call's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include <torch/torch.h>

#include "gabrisol/gabrisol.h"
#include "jorvalin/jorvalin.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using gabrisol::Json;

constexpr int kPool = 1000;

// The same 1000 entries every run, spread over the queries in turn.
const Json& pool() {
  static const Json p = [] {
    std::mt19937 g(81);
    const char* palabras[] = {"amor", "noche", "corazón", "baile", "luna", "verano", "camino", "fuego", "cielo", "mar"};
    const char* canales[] = {"Orquesta Sol", "Los Hermanos Vega", "DJ Lumen", "Banda Central", "Estudio Norte",
                             "Ana Ruiz", "Coro del Valle", "Trío Azul"};
    std::uniform_int_distribution<int> w(0, 9), c(0, 7), dur(60, 520);
    std::uniform_int_distribution<long long> vistas(1000, 50000000);
    Json r = Json::array();
    for (int i = 0; i < kPool; ++i) {
      std::string t = std::string(palabras[w(g)]) + " de " + palabras[w(g)] + " " + std::to_string(i);
      if (i % 7 == 0) t += " (Official Video)";
      if (i % 31 == 0) t += " (Live)";
      const std::string id = "b" + std::to_string(100000 + i);
      r.push_back({{"id", id}, {"title", t}, {"uploader", canales[c(g)]}, {"channel", canales[c(g)]},
                   {"url", "https://example.invalid/watch?v=" + id}, {"duration", dur(g)}, {"view_count", vistas(g)}});
    }
    return r;
  }();
  return p;
}

std::vector<std::string> textos() {
  std::vector<std::string> t;
  for (const auto& e : pool()) t.push_back(e["title"].get<std::string>() + " " + e["channel"].get<std::string>());
  return t;
}

class Fuente : public dovenila::MusicSource {
 public:
  Json search_metadata(const std::vector<std::string>& queries, int) override {
    Json r = Json::array();
    for (std::size_t k = 0; k < queries.size(); ++k)
      for (std::size_t i = k; i < pool().size(); i += queries.size()) {
        Json e = pool()[i];
        e["query"] = queries[k];
        r.push_back(std::move(e));
      }
    return r;
  }
  Json mix_entries(const std::string&, int) override { return Json::array(); }
};

const fs::path& base() {
  static const fs::path b = [] {
    const fs::path r = prueba::carpeta("gabrisol-bench");
    const fs::path c = r / "modelos" / "paraphrase-multilingual-MiniLM-L12-v2";
    const auto t = textos();
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.entorno = {{"OMP_NUM_THREADS", "1"}};
    // The sentence pieces are trained on a fifth of the texts; the rest shares their words.
    const Json muestra(std::vector<std::string>(t.begin(), t.begin() + kPool / 5));
    const auto res = plataforma::ejecutar({"/usr/bin/python3", std::string(JORVALIN_TESTS_DIR) + "/hacer_jorvalin.py",
                                           c.string(), "--completo", "--textos", herramientas::volcar(muestra)},
                                          o);
    if (res.codigo != 0) throw std::runtime_error("hacer_jorvalin.py --completo: " + res.error);
    ::setenv("QUELMORA_BASE", r.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (r / "xdg").c_str(), 1);
    ::unsetenv("RUVO_MUSICBRAINZ");
    ::unsetenv("RUVO_LRCLIB");
    fs::create_directories(r / "datos");
    if (!jorvalin::embed({"hola"})) throw std::runtime_error("sin modelo");
    return r;
  }();
  return b;
}

double segundos(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void discover_1000(benchmark::State& st) {
  torch::set_num_threads(1);
  const fs::path& b = base();
  // No avoid terms: random weights put every text close to every other, and the law by sense
  // would leave nothing to rank.
  const Json brief = {{"event_type", "boda"}, {"wants", {"romántica", "para bailar"}}, {"language", "español"}};
  const auto t = textos();
  Fuente f;
  double pagina = 0, embed = 0;
  long long n = 0, links = 0;
  for (auto _ : st) {
    pagina += segundos([&] { links = static_cast<long long>(gabrisol::discover(brief, b / "datos", f)["links"].size()); });
    st.PauseTiming();
    embed += segundos([&] { benchmark::DoNotOptimize(jorvalin::embed(t)); });
    st.ResumeTiming();
    ++n;
  }
  st.counters["x embed"] = pagina / embed;
  st.counters["embed_s"] = embed / static_cast<double>(n);
  st.counters["links"] = static_cast<double>(links);
}
BENCHMARK(discover_1000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
