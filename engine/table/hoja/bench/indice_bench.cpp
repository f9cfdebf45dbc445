// The thumbnail pack with a large index, against reading that index once in the same run:
//   Indice/n: `indice` of an index of n items (the floor: one parse);
//   Agregar/n: a writer adding 20 thumbnails and closing (one parse, one write of the index);
//   Compactar/n: a compaction that keeps every item (one parse, the live items, one write).
// No ratio may grow from 100,000 to 1,000,000 items (they fall: the disk syncs of each write are a
// fixed cost beside the parse). A lookup per item, as the object's own, made them grow tenfold.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "herramientas/archivos.h"
#include "hoja/paquete.h"
#include "prueba/carpeta.h"
#include "prueba/cocientes.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

std::string clave(long i) {
  char b[17];
  std::snprintf(b, sizeof b, "%016lx", static_cast<unsigned long>(i) * 2654435761ul);
  return b;
}

// A project whose index holds `n` slices of 100 bytes of one pack, and the list naming them all.
struct Proyecto {
  prueba::Carpeta d{"ruvo-bench-hoja"};
  Json lista = Json::array();
  explicit Proyecto(long n) {
    const fs::path m = d / hoja::CARPETA;
    fs::create_directories(m);
    Json items = Json::object();
    auto& miembros = static_cast<std::vector<std::pair<const std::string, Json>>&>(items.get_ref<Json::object_t&>());
    for (long i = 0; i < n; ++i) {
      miembros.emplace_back(clave(i), Json::array({i * 100, 100, 1700000000.0 + static_cast<double>(i % 1000)}));
      lista.push_back({{"clave", clave(i)}});
    }
    std::FILE* f = std::fopen((m / "hoja-1.mjpeg").c_str(), "wb");
    std::fclose(f);
    fs::resize_file(m / "hoja-1.mjpeg", static_cast<std::uintmax_t>(n) * 100);
    herramientas::escribir_json(m / hoja::INDICE, Json{{"v", 1}, {"paquete", "hoja-1.mjpeg"}, {"items", items}});
  }
};
Proyecto& proyecto(long n) {
  static std::map<long, Proyecto> p;
  return p.try_emplace(n, n).first->second;
}

void Indice(benchmark::State& s) {
  Proyecto& p = proyecto(s.range(0));
  for (auto _ : s) benchmark::DoNotOptimize(hoja::indice(p.d.ruta()));
}
void Agregar(benchmark::State& s) {
  Proyecto& p = proyecto(s.range(0));
  long k = 0;
  for (auto _ : s) {
    hoja::Paquete w(p.d.ruta());
    for (int i = 0; i < 20; ++i) w.agregar("n" + std::to_string(k++), std::string(100, 'j'));
    w.cerrar();
  }
}
void Compactar(benchmark::State& s) {
  Proyecto& p = proyecto(s.range(0));
  for (auto _ : s) benchmark::DoNotOptimize(hoja::compactar(p.d.ruta(), p.lista, 0.0));
}

BENCHMARK(Indice)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Agregar)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Compactar)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return prueba::correr_con_cocientes(argc, argv, [](const prueba::Cocientes& c) {
    for (const char* que : {"Agregar", "Compactar"})
      for (const char* n : {"100000", "1000000"})
        if (const auto r = c.razon(std::string(que) + "/" + n + "/iterations:2",
                                   std::string("Indice/") + n + "/iterations:2"))
          std::cout << que << " / indice, " << n << " miniaturas: " << *r << std::endl;
  });
}
