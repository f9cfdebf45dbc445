// Throughput of `ruvo analizar` against the bare decode of the same files, measured in the same run.
// A generated event (six clips: 720p and 1080p, H.264 and HEVC, with sound, hard cuts between
// stretches of different pictures; RUVO_BENCH_SEGUNDOS seconds per clip, 30 when unset) is decoded
// by `ffmpeg -i F -f null -` one file after the other, then a fresh project is created and analysed
// without transcription. Wall time comes from a monotonic clock, CPU time and the peak resident
// memory from wait4 of each child (the engine's own children are counted in its CPU time). The
// analysis is also run with the faces of the quality series counted on the reader's thread
// (RUVO_CARAS_HILOS=0), for the gain of counting them on threads of their own. Each step is run
// RUVO_BENCH_VECES times (1 when unset) and the median is printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "proceso.h"

namespace fs = std::filesystem;
namespace mp = medios_prueba;

namespace {

// A run that must succeed.
banco::Medida correr(const std::vector<std::string>& argv) {
  const banco::Medida m = banco::correr(argv);
  if (m.estado != 0)
    throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " terminó con error");
  return m;
}

struct Clip {
  int ancho, alto;
  mp::Codec codec;
  const char* fps;
  const char* camara;
  const char* nombre;
  const char* creacion;
};

// The event: camera A (H.264, 1080p and 720p) and camera B (HEVC, 720p and 1080p).
std::vector<fs::path> generar_evento(const fs::path& carpeta, double segundos) {
  const Clip clips[] = {
      {1920, 1080, mp::Codec::h264, "25", "CamaraA", "C0001.MP4", "2024-05-01T18:00:00.000000Z"},
      {1280, 720, mp::Codec::h264, "25", "CamaraA", "C0002.MP4", "2024-05-01T18:05:00.000000Z"},
      {1920, 1080, mp::Codec::h264, "30", "CamaraA", "C0003.MP4", "2024-05-01T18:10:00.000000Z"},
      {1280, 720, mp::Codec::hevc, "30", "CamaraB", "IMG_0101.MOV", "2024-05-01T18:00:10.000000Z"},
      {1920, 1080, mp::Codec::hevc, "30", "CamaraB", "IMG_0102.MOV", "2024-05-01T18:05:10.000000Z"},
      {1280, 720, mp::Codec::hevc, "25", "CamaraB", "IMG_0103.MOV", "2024-05-01T18:10:10.000000Z"},
  };
  const char* patrones[] = {"testsrc2", "smptebars", "testsrc", "testsrc2"};
  std::vector<fs::path> rutas;
  int n = 0;
  for (const Clip& c : clips) {
    mp::Video v;
    v.ancho = c.ancho;
    v.alto = c.alto;
    v.fps = c.fps;
    v.codec = c.codec;
    v.contenedor = c.codec == mp::Codec::hevc ? mp::Contenedor::mov : mp::Contenedor::mp4;
    for (int s = 0; s < 4; ++s) v.segmentos.push_back({patrones[(s + n) % 4], segundos / 4.0});
    v.audio.tipo = mp::TipoAudio::seno;
    v.audio.frecuencia = 330.0 + 110.0 * n;
    v.creacion = c.creacion;
    v.marca = c.codec == mp::Codec::hevc ? "Fonique" : "Ruvocam";
    v.modelo = c.codec == mp::Codec::hevc ? "Fonique 12" : "Ruvocam A7";
    const fs::path destino = carpeta / c.camara / c.nombre;
    fs::create_directories(destino.parent_path());
    fs::copy_file(mp::video(v), destino, fs::copy_options::overwrite_existing);
    rutas.push_back(destino);
    ++n;
  }
  return rutas;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

int entero_env(const char* nombre, int defecto) {
  const char* v = std::getenv(nombre);
  return v && *v ? std::max(1, std::atoi(v)) : defecto;
}

}  // namespace

int main() {
  const double segundos = entero_env("RUVO_BENCH_SEGUNDOS", 30);
  const int veces = entero_env("RUVO_BENCH_VECES", 1);
  const fs::path base = fs::temp_directory_path() / ("ruvo-analisis-bench-" + std::to_string(::getpid()));
  fs::create_directories(base);
  int codigo = 0;
  try {
    const std::vector<fs::path> clips = generar_evento(base / "evento", segundos);
    const std::string ruvo = RUVO_PROGRAMA;
    const std::string ffmpeg = herramientas::ruta("ffmpeg");
    std::vector<double> dec_p, dec_c, cre_p, cre_c, ana_p, ana_c, rss, lin_p, lin_c;
    for (int vez = 0; vez < veces; ++vez) {
      banco::Medida d;
      for (const auto& c : clips) {
        const banco::Medida m = correr({ffmpeg, "-nostdin", "-v", "error", "-i", "file:" + fs::absolute(c).string(), "-f", "null", "-"});
        d.pared_s += m.pared_s;
        d.cpu_s += m.cpu_s;
      }
      dec_p.push_back(d.pared_s);
      dec_c.push_back(d.cpu_s);
      const fs::path p = base / "proyecto";
      auto crear = [&] {
        fs::remove_all(p);
        return correr({ruvo, "crear", "--proyecto", p.string(), "--nombre", "Banco", "--camara",
                       "Cámara A=" + (base / "evento" / "CamaraA").string(), "--camara",
                       "Cámara B=" + (base / "evento" / "CamaraB").string(), "--sin-transcribir"});
      };
      crear();
      ::setenv("RUVO_CARAS_HILOS", "0", 1);
      const banco::Medida li = correr({ruvo, "analizar", "--proyecto", p.string()});
      ::unsetenv("RUVO_CARAS_HILOS");
      lin_p.push_back(li.pared_s);
      lin_c.push_back(li.cpu_s);
      const banco::Medida cr = crear();
      const banco::Medida an = correr({ruvo, "analizar", "--proyecto", p.string()});
      cre_p.push_back(cr.pared_s);
      cre_c.push_back(cr.cpu_s);
      ana_p.push_back(an.pared_s);
      ana_c.push_back(an.cpu_s);
      rss.push_back(an.rss_mib);
    }
    const double dp = mediana(dec_p), dc = mediana(dec_c);
    std::printf("event: %zu clips, %.0f s each (720p/1080p, H.264/HEVC, sound); %d run(s), medians\n",
                clips.size(), segundos, veces);
    std::printf("  %-22s %9s %9s %10s %10s\n", "", "wall s", "cpu s", "wall/dec", "cpu/dec");
    auto linea = [&](const char* n, double p, double c) {
      std::printf("  %-22s %9.2f %9.2f %10.2f %10.2f\n", n, p, c, p / dp, c / dc);
    };
    linea("bare decode (in turn)", dp, dc);
    linea("ruvo crear", mediana(cre_p), mediana(cre_c));
    linea("ruvo analizar", mediana(ana_p), mediana(ana_c));
    linea("crear + analizar", mediana(cre_p) + mediana(ana_p), mediana(cre_c) + mediana(ana_c));
    linea("analizar, faces inline", mediana(lin_p), mediana(lin_c));
    std::printf("  analizar peak resident memory (largest process): %.0f MiB\n", mediana(rss));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "analisis_bench: %s\n", e.what());
    codigo = 1;
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return codigo;
}
