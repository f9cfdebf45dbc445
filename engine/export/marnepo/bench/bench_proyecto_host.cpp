// The saved-project reader at scale.
//   Busqueda: `find_project` with nothing saved after the plan, in a tree of 50,000 files holding
//     10 projects, against a plain walk of the same tree (readdir, no stat).
//   Lectura: `_sequence_tracks` over a project of about 150 MB of XML, against gunzip alone (zlib);
//     the peak resident memory of each is printed; SoloXml is libxml2's bare parse of the same text.
//   Bomba: the search with a gzip bomb of 1 GiB beside the footage, refused by its ratio each time
//     (its memory cleared), against BombaRecordada, the searches after it, which do not open it.
// Each ends with the ratio to its baseline.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <libxml/parser.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "marnepo/grafo.h"
#include "marnepo/marnepo.h"
#include "marnepo/tests/prproj_prueba.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

// 500 folders of 100 empty files each make the 50,000. For d = 123 the folder is
// eventos/Boda/d2/s123: odd numbers go under Boda, and d / 50 groups them by fifties. The ten
// projects sit directly in eventos, dated 1700000000 to 1700000009. `c` must stay declared before
// `data`, whose initializer uses it.
struct Arbol {
  prueba::Carpeta c;
  fs::path data = c / "eventos" / "Boda" / "Caldovia";
  Arbol() {
    fs::create_directories(data);
    for (int d = 0; d < 500; ++d) {
      const fs::path carpeta = c / "eventos" / (d % 2 ? "Boda" : "Otros") / ("d" + std::to_string(d / 50)) / ("s" + std::to_string(d));
      fs::create_directories(carpeta);
      for (int f = 0; f < 100; ++f) std::ofstream(carpeta / ("C" + std::to_string(f) + ".MP4"));
    }
    for (int k = 0; k < 10; ++k)
      prproj_prueba::escribir(c / "eventos" / ("p" + std::to_string(k) + ".prproj"), {}, {"/x/Boda/a.mp4"}, 1700000000.0 + k);
  }
};

// Depth first with its own stack rather than recursion. The count takes in files and folders but
// not `raiz` itself, and a folder that cannot be opened adds nothing below it. Only entries that
// readdir marks DT_DIR are entered, so links to folders are counted but not followed.
long long caminar(const fs::path& raiz) {
  long long n = 0;
  std::vector<fs::path> pendientes = {raiz};
  while (!pendientes.empty()) {
    const fs::path d = pendientes.back();
    pendientes.pop_back();
    DIR* h = ::opendir(d.c_str());
    if (!h) continue;
    while (const dirent* e = ::readdir(h)) {
      const std::string n_ = e->d_name;
      if (n_ == "." || n_ == "..") continue;
      ++n;
      if (e->d_type == DT_DIR) pendientes.push_back(d / n_);
    }
    ::closedir(h);
  }
  return n;
}

// Built on the first call and then shared, so Busqueda and Caminata measure the same tree, and a
// run filtered to other benchmarks does not pay for its 50,000 files.
Arbol& arbol() {
  static Arbol a;
  return a;
}

void Busqueda(benchmark::State& s) {
  Arbol& a = arbol();
  // 1800000000 is later than the newest project's 1700000009, so the date alone rules out all ten
  // and the time is that of looking through the tree.
  for (auto _ : s) benchmark::DoNotOptimize(marnepo::find_project(a.data, 1800000000.0));
}
void Caminata(benchmark::State& s) {
  Arbol& a = arbol();
  for (auto _ : s) benchmark::DoNotOptimize(caminar(a.c / "eventos"));
}

// 60 sequences of 4 tracks of 830 clips give 199,200 clips. The text is built whole in memory
// here, before any measuring starts.
struct Grande {
  prueba::Carpeta c;
  fs::path p = c / "grande.prproj";
  Grande() {
    std::vector<prproj_prueba::Secuencia> s;
    for (int q = 0; q < 60; ++q) {
      prproj_prueba::Secuencia sq{"Secuencia " + std::to_string(q), {}};
      for (int t = 0; t < 4; ++t) {
        prproj_prueba::Pista pista;
        for (int k = 0; k < 830; ++k) {
          prproj_prueba::Clip c;
          // With t = 0 and k = 5 this is "C1005 [cam_1]", running from 15.0 to 17.5 s: clips start
          // every 3 s and last 2.5 s, so those of one track never overlap.
          c.nombre = "C" + std::to_string(1000 + k) + " [cam_" + std::to_string(t + 1) + "]";
          c.in = k * 3.0;
          c.out = k * 3.0 + 2.5;
          c.etiqueta = k % 16;
          pista.push_back(c);
        }
        sq.pistas.push_back(std::move(pista));
      }
      s.push_back(std::move(sq));
    }
    const std::string x = prproj_prueba::xml(s, {"/x/Boda/a.mp4"});
    // Goes to stderr, apart from the ratios on stdout; the integer division drops the fraction of
    // a MB.
    std::cerr << "proyecto de " << x.size() / 1000000 << " MB de XML" << std::endl;
    prproj_prueba::gzip(p, x);
  }
};
Grande& grande() {
  static Grande g;
  return g;
}

using prproj_prueba::pico_kb;
using prproj_prueba::reiniciar_pico;

// The project is taken before the peak is reset, so that the memory spent building it is not
// charged to the reader. The counter is the growth over `antes`, turned from KB into MB.
void Lectura(benchmark::State& s) {
  Grande& g = grande();
  reiniciar_pico();
  const long long antes = pico_kb();
  for (auto _ : s) benchmark::DoNotOptimize(marnepo::_sequence_tracks(g.p));
  s.counters["pico_MB"] = static_cast<double>(pico_kb() - antes) / 1024.0;
}
// The buffer has the 256 KiB that the reader's own inflation uses, so both ask zlib for output in
// like pieces. The loop ends when gzread returns 0 at the end or a negative number on an error.
void Inflado(benchmark::State& s) {
  Grande& g = grande();
  reiniciar_pico();
  const long long antes = pico_kb();
  for (auto _ : s) {
    gzFile f = gzopen(g.p.c_str(), "rb");
    std::vector<char> b(1 << 18);
    long long n = 0;
    for (int r; (r = gzread(f, b.data(), static_cast<unsigned>(b.size()))) > 0;) n += r;
    gzclose(f);
    benchmark::DoNotOptimize(n);
  }
  s.counters["pico_MB"] = static_cast<double>(pico_kb() - antes) / 1024.0;
}

// libxml2's push parser over the same text with no handlers: the floor under the reader.
void SoloXml(benchmark::State& s) {
  Grande& g = grande();
  for (auto _ : s) {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    xmlParserCtxtPtr ctx = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    xmlCtxtUseOptions(ctx, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
    // The text arrives through `leer_texto`, so the time holds inflation and UTF-8 checking as
    // well as the parse.
    marnepo::leer_texto(g.p, marnepo::TOPE, [&](std::string_view t) { xmlParseChunk(ctx, t.data(), static_cast<int>(t.size()), 0); });
    xmlParseChunk(ctx, nullptr, 0, 1);
    xmlFreeParserCtxt(ctx);
  }
}

struct ConBomba {
  prueba::Carpeta c;
  fs::path data = c / "eventos" / "Boda" / "Caldovia";
  ConBomba() {
    fs::create_directories(data);
    prproj_prueba::escribir(c / "eventos" / "viejo.prproj", {}, {"/x/Boda/a.mp4"}, 1700000001.0);
    gzFile f = gzopen((c / "eventos" / "Boda" / "bomba.prproj").c_str(), "wb9");
    const std::string ceros(std::size_t{1} << 20, '\0');
    for (int i = 0; i < 1024; ++i) gzwrite(f, ceros.data(), static_cast<unsigned>(ceros.size()));
    gzclose(f);
    prproj_prueba::fecha(c / "eventos" / "Boda" / "bomba.prproj", 1700000005.0);
  }
};
ConBomba& con_bomba() {
  static ConBomba b;
  return b;
}

void Bomba(benchmark::State& s) {
  ConBomba& b = con_bomba();
  for (auto _ : s) {
    // Without its state file the search has no memory of the bomb and must open it again. On a
    // pass where the file does not exist, remove simply returns false.
    fs::remove(b.data / marnepo::ESTADO);
    benchmark::DoNotOptimize(marnepo::find_project(b.data, 1700000000.0));
  }
}
void BombaRecordada(benchmark::State& s) {
  ConBomba& b = con_bomba();
  // An untimed search first, so that the bomb is already on record when the timed loop begins.
  marnepo::find_project(b.data, 1700000000.0);
  for (auto _ : s) benchmark::DoNotOptimize(marnepo::find_project(b.data, 1700000000.0));
}

BENCHMARK(Busqueda)->Unit(benchmark::kMillisecond);
BENCHMARK(Caminata)->Unit(benchmark::kMillisecond);
// The fixed count becomes part of the run's name, as in "Lectura/iterations:3".
// `Cociente::Finalize` looks runs up by that name, so a count changed here must be changed there
// too.
BENCHMARK(Lectura)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Inflado)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SoloXml)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Bomba)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BombaRecordada)->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints the usual table and keeps each run's time by name, to divide them once all have finished.
// The benchmarks share one unit, milliseconds, so it cancels out in the ratios.
class Cociente : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) t_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Both names are checked first because a filter may have left one out, and operator[] would
    // then insert a 0 and print a meaningless ratio.
    if (t_.count("Busqueda") && t_.count("Caminata"))
      std::cout << "find_project / walk: " << t_["Busqueda"] / t_["Caminata"] << std::endl;
    if (t_.count("Lectura/iterations:3") && t_.count("Inflado/iterations:3"))
      std::cout << "_sequence_tracks / inflate: " << t_["Lectura/iterations:3"] / t_["Inflado/iterations:3"] << std::endl;
    if (t_.count("SoloXml/iterations:3") && t_.count("Inflado/iterations:3"))
      std::cout << "bare libxml2 parse / inflate: " << t_["SoloXml/iterations:3"] / t_["Inflado/iterations:3"] << std::endl;
    if (t_.count("Bomba/iterations:5") && t_.count("BombaRecordada/iterations:5"))
      std::cout << "search with the bomb remembered / refusing it: "
                << t_["BombaRecordada/iterations:5"] / t_["Bomba/iterations:5"] << std::endl;
  }

 private:
  std::map<std::string, double> t_;
};

}  // namespace

// Initialize comes first because it takes the library's own flags, such as the filter, out of
// argv. Passing `r` puts it in place of the default console reporter.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Cociente r;
  benchmark::RunSpecifiedBenchmarks(&r);
  benchmark::Shutdown();
}
