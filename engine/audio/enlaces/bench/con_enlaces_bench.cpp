// The links shown as recorder records at scale, each against a baseline measured in the same run:
//   Leer/n: reading and checking a links file of n entries (the floor under every reader);
//   ConEnlaces/n: the same file turned into records, n clips over 50 audio files with their
//     durations; "con_enlaces / leer" should stay flat from 30,000 to 300,000 entries;
//   Usables/n: those records read as the cut reads them (the audio usable per clip), against
//     Leer/n as well;
//   Invalidos/n: n entries none of which is valid;
//   Sondeo: 3,000 links without durations to 3 recordings, against probing one recording: the
//     probes are memoised by file, so "sondeo de 3000 enlaces / un sondeo" stays near 3;
//   SegundoArmado: 200 real recordings linked without durations, as the next command meets them
//     (nothing kept in memory, the durations the first one measured kept in the project), against
//     PrimerArmado, which probes all 200: "segundo / primero" stays far below 1;
//   Poner/n: n links put into a file that holds n (half of them replaced), against Leer/n: the
//     merge is linear, so "poner / leer" stays flat from 3,000 to 30,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "enlaces/aplicar.h"
#include "enlaces/archivo.h"
#include "enlaces/duraciones.h"
#include "enlaces/ondas.h"
#include "herramientas/archivos.h"
#include "media/generador.h"
#include "plataforma/archivos.h"
#include "prueba/carpeta.h"
#include "prueba/cocientes.h"
#include "velandra/usables.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// A links file of `n` entries to `audios` recordings in `d` (there, so that every link is usable);
// `valido` false: every entry lacks its position.
void escribir(const fs::path& d, long n, bool valido, int audios, bool con_duracion) {
  for (int a = 0; a < audios; ++a) std::ofstream(d / ("zoom" + std::to_string(a) + ".wav"), std::ios::binary) << "RIFF";
  Json lista = Json::array();
  for (long i = 0; i < n; ++i) {
    Json e = {{"clip", "/v/A/C" + std::to_string(i) + ".MP4"},
              {"audio", (d / ("zoom" + std::to_string(i % audios) + ".wav")).string()}};
    if (valido) e["pos_s"] = 10.0 + static_cast<double>(i % 997);
    e["modo"] = "a mano";
    if (con_duracion) e["dur_s"] = 3600.0;
    lista.push_back(std::move(e));
  }
  herramientas::escribir_json(d / enlaces::ARCHIVO, Json{{"version", 1}, {"enlaces", lista}}, herramientas::kFormaIndent1Utf8);
}

struct Carpetas {
  std::map<long, prueba::Carpeta> validos, invalidos;
  const fs::path& de(long n, bool valido) {
    auto& m = valido ? validos : invalidos;
    auto it = m.find(n);
    if (it == m.end()) {
      it = m.try_emplace(n, "ruvo-bench-enlaces").first;
      escribir(it->second.ruta(), n, valido, 50, true);
    }
    return it->second.ruta();
  }
};
Carpetas& carpetas() {
  static Carpetas c;
  return c;
}

void Leer(benchmark::State& s) {
  const fs::path& d = carpetas().de(s.range(0), true);
  for (auto _ : s) benchmark::DoNotOptimize(enlaces::leer(d));
}
void ConEnlaces(benchmark::State& s) {
  const fs::path& d = carpetas().de(s.range(0), true);
  const Json fichas = Json::object();
  for (auto _ : s) {
    Json guardado;
    benchmark::DoNotOptimize(enlaces::con_enlaces(fichas, d, guardado));
  }
}
void Usables(benchmark::State& s) {
  const fs::path& d = carpetas().de(s.range(0), true);
  const Json fichas = Json::object();
  for (auto _ : s) {
    Json guardado;
    benchmark::DoNotOptimize(velandra::audios_usables(enlaces::con_enlaces(fichas, d, guardado)));
  }
}
void Invalidos(benchmark::State& s) {
  const fs::path& d = carpetas().de(s.range(0), false);
  const Json fichas = Json::object();
  for (auto _ : s) {
    Json guardado;
    benchmark::DoNotOptimize(enlaces::con_enlaces(fichas, d, guardado));
  }
}

// Three recordings of one second, and links to them without durations.
struct Grabaciones {
  prueba::Carpeta d{"ruvo-bench-enlaces"};
  std::vector<fs::path> wav;
  Grabaciones() {
    for (int i = 0; i < 4; ++i)
      wav.push_back(medios_prueba::por_ffmpeg(
          {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(300 + 100 * i) + ":duration=1", "-ac", "1", "-c:a", "pcm_s16le"},
          "wav"));
    Json lista = Json::array();
    for (int i = 0; i < 3000; ++i)
      lista.push_back({{"clip", "/v/A/C" + std::to_string(i) + ".MP4"}, {"audio", wav[static_cast<std::size_t>(i % 3)].string()},
                       {"pos_s", 1.0}});
    herramientas::escribir_json(d / enlaces::ARCHIVO, Json{{"version", 1}, {"enlaces", lista}}, herramientas::kFormaIndent1Utf8);
  }
};
Grabaciones& grabaciones() {
  static Grabaciones g;
  return g;
}

// Each round touches the recordings, so that the memory of probes holds nothing of them.
void tocar(const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(1)); }

void Sondeo(benchmark::State& s) {
  Grabaciones& g = grabaciones();
  for (auto _ : s) {
    s.PauseTiming();
    for (int i = 0; i < 3; ++i) tocar(g.wav[static_cast<std::size_t>(i)]);
    s.ResumeTiming();
    Json guardado;
    benchmark::DoNotOptimize(enlaces::con_enlaces(Json::object(), g.d.ruta(), guardado));
  }
}
void UnSondeo(benchmark::State& s) {
  Grabaciones& g = grabaciones();
  for (auto _ : s) {
    s.PauseTiming();
    tocar(g.wav[3]);
    s.ResumeTiming();
    benchmark::DoNotOptimize(enlaces::duracion_audio(g.wav[3]));
  }
}

// 200 recordings of one second, each its own file, linked without durations.
struct Doscientas {
  prueba::Carpeta d{"ruvo-bench-enlaces"};
  Doscientas() {
    const fs::path wav = medios_prueba::por_ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "1", "-c:a", "pcm_s16le"}, "wav");
    Json lista = Json::array();
    for (int i = 0; i < 200; ++i) {
      const fs::path g = d / ("ZOOM" + std::to_string(1000 + i) + ".WAV");
      fs::copy_file(wav, g);
      lista.push_back({{"clip", "/v/A/C" + std::to_string(i) + ".MTS"}, {"audio", g.string()}, {"pos_s", 1.0}, {"modo", "a mano"}});
    }
    herramientas::escribir_json(d / enlaces::ARCHIVO, Json{{"version", 1}, {"enlaces", lista}}, herramientas::kFormaIndent1Utf8);
  }
};
Doscientas& doscientas() {
  static Doscientas g;
  return g;
}

// One command's records: a fresh process (nothing in memory); `primero`: no durations kept yet.
void armado(benchmark::State& s, bool primero) {
  Doscientas& g = doscientas();
  for (auto _ : s) {
    s.PauseTiming();
    enlaces::_olvidar_duraciones();
    if (primero) fs::remove(g.d / enlaces::ARCHIVO_DURACIONES);
    s.ResumeTiming();
    Json guardado;
    benchmark::DoNotOptimize(enlaces::con_enlaces(Json::object(), g.d.ruta(), guardado));
  }
}
void PrimerArmado(benchmark::State& s) { armado(s, true); }
void SegundoArmado(benchmark::State& s) {
  Json guardado;
  enlaces::con_enlaces(Json::object(), doscientas().d.ruta(), guardado);  // the first command
  armado(s, false);
}

// `n` links to put: the odd ones replace stored links, the even ones are new.
Json a_poner(long n) {
  Json l = Json::array();
  for (long i = 0; i < n; ++i)
    l.push_back({{"clip", "/v/A/C" + std::to_string(i % 2 ? i : n + i) + ".MP4"}, {"audio", "/g/zoom.wav"}, {"pos_s", 2.0}, {"modo", "a mano"}, {"ts", 1}});
  return l;
}
void Poner(benchmark::State& s) {
  const fs::path& d = carpetas().de(s.range(0), true);
  const std::string guardado = plataforma::leer_bytes(d / enlaces::ARCHIVO);
  const Json nuevas = a_poner(s.range(0));
  for (auto _ : s) {
    s.PauseTiming();
    std::ofstream(d / enlaces::ARCHIVO, std::ios::binary) << guardado;
    s.ResumeTiming();
    benchmark::DoNotOptimize(enlaces::poner(d, nuevas));
  }
  std::ofstream(d / enlaces::ARCHIVO, std::ios::binary) << guardado;
}

BENCHMARK(Leer)->Arg(3000)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);
BENCHMARK(ConEnlaces)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);
BENCHMARK(Usables)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);
BENCHMARK(Invalidos)->Arg(300000)->Unit(benchmark::kMillisecond);
BENCHMARK(Sondeo)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(UnSondeo)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PrimerArmado)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SegundoArmado)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(Poner)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return prueba::correr_con_cocientes(argc, argv, [](const prueba::Cocientes& c) {
    auto linea = [&](const std::string& texto, const std::string& a, const std::string& b) {
      if (const auto r = c.razon(a, b)) std::cout << texto << ": " << *r << std::endl;
    };
    for (const std::string n : {"30000", "300000"}) {
      linea("con_enlaces / leer, " + n + " enlaces", "ConEnlaces/" + n, "Leer/" + n);
      linea("usables / leer, " + n + " enlaces", "Usables/" + n, "Leer/" + n);
    }
    linea("300000 inválidos / leer 300000", "Invalidos/300000", "Leer/300000");
    linea("sondeo de 3000 enlaces / un sondeo", "Sondeo/iterations:5", "UnSondeo/iterations:5");
    linea("duraciones de 200 grabaciones, segundo / primero", "SegundoArmado/iterations:20", "PrimerArmado/iterations:3");
    for (const std::string n : {"3000", "30000"}) linea("poner / leer, " + n + " enlaces", "Poner/" + n, "Leer/" + n);
  });
}
