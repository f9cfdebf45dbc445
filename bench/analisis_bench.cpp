// Throughput of `ruvo analizar` against the bare decode of the same files, measured in the same run,
// on kinds of footage chosen by RUVO_BENCH_CLASES (names separated by commas; every kind when
// unset or empty):
// - "evento": a generated event of test patterns (six clips: 720p and 1080p, H.264 and HEVC, with
//   sound, hard cuts between stretches of different pictures; RUVO_BENCH_SEGUNDOS seconds per clip,
//   30 when unset), decoded by `ffmpeg -i F -f null -` one file after the other, then a fresh
//   project is created and analysed without transcription. The analysis is also run with the faces
//   of the quality series counted on the reader's thread (RUVO_CARAS_HILOS=0), with the reader's
//   ffmpeg child held to 2 threads (RUVO_LECTURA_HILOS=2), and without people
//   (RUVO_PERSONAS_ANALISIS=0): the people stage alone is what the full analysis costs more.
// - "largo": one 1080p30 H.264 test-pattern clip alone in a project, 60 s and RUVO_BENCH_LARGO
//   seconds long (300 when unset, 0 skips it): its analysis against its bare decode, and the peak
//   memory of the two lengths.
// - "baratas": footage that is cheap to decode, two cameras of one 640x360 clip each,
//   RUVO_BENCH_BARATO seconds long (720 when unset, 0 skips it), where a fixed cost per frame shows;
//   beside it the viewer copies made alone (the floor they set) and the analysis with no copy of a
//   light source (RUVO_PROXY_LIVIANO=1).
// - "camara": an event of camera-like footage, two cameras of two 1080p30 H.264 clips each
//   (High profile, CABAC, B-frames, about 30 Mbit/s of moving grain, as a camera writes them),
//   RUVO_BENCH_SEGUNDOS seconds each; analysed with and without people, and each clip's viewer copy
//   made alone with its sound: the CPU a frame that is neither decode, copy nor people is the
//   analysis without people less the copies made alone (each with its own decode).
// - "camara_larga": one such clip of five minutes alone in a project.
// - "hevc10": one 2160p30 HEVC 10-bit clip of 10 s alone in a project, when this ffmpeg makes it.
// Wall time comes from a monotonic clock, CPU time and the peak resident memory from wait4 of each
// child (the engine's own children are counted in its CPU time); the stage split is the analysis's
// own "[Tiempos]" lines. Each ratio is printed beside its goal. Each step is run RUVO_BENCH_VECES
// times (1 when unset) and the median is printed. The generated media are cached in
// RUVO_TEST_MEDIA (the build folder's bench-media when unset). With RUVO_BENCH_CARPETA set the
// test-pattern event is generated there and kept (for profiling the analysis by hand).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "medios/proxy.h"
#include "medios/sonda.h"
#include "metas.h"
#include "proceso.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
namespace mp = medios_prueba;

namespace {

// A run that must succeed; its output goes to `salida` when given.
banco::Medida correr(const std::vector<std::string>& argv, const std::string& salida = {}) {
  const banco::Medida m = banco::correr(argv, salida);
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

// The least number of pairs of analyses, with and without people, whose differences give the
// people stage's own CPU.
constexpr std::size_t PARES_PERSONAS = 5;

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// One step's runs: wall and CPU seconds and peak resident memory, a run each.
struct Serie {
  std::vector<double> p, c, rss;
  void poner(const banco::Medida& m) {
    p.push_back(m.pared_s);
    c.push_back(m.cpu_s);
    rss.push_back(m.rss_mib);
  }
};

// Camera folders of a project: name, folder.
using Camaras = std::vector<std::pair<std::string, fs::path>>;

// A kind's table against its bare decode (wall dp, CPU dc): prints the header and gives the
// printer of one line.
auto tabla_contra(double dp, double dc) {
  std::printf("  %-26s %9s %9s %10s %10s\n", "", "wall s", "cpu s", "wall/dec", "cpu/dec");
  return [dp, dc](const char* n, double p, double c) {
    std::printf("  %-26s %9.2f %9.2f %10.2f %10.2f\n", n, p, c, p / dp, c / dc);
  };
}

int entero_env(const char* nombre, int defecto, int minimo = 1) {
  const char* v = config::ajuste(nombre);
  return v && *v ? std::max(minimo, std::atoi(v)) : defecto;
}

// The analysis's "[Tiempos] <stage> <s> s" lines of an output file, in order (the total and the
// background line left out).
std::vector<std::pair<std::string, double>> etapas(const fs::path& salida) {
  std::ifstream f(salida);
  const std::regex linea(R"(^\s*\[Tiempos\] (\S+) ([0-9.]+) s \()");
  std::vector<std::pair<std::string, double>> r;
  std::string l;
  std::smatch m;
  while (std::getline(f, l))
    if (std::regex_search(l, m, linea)) r.emplace_back(m[1].str(), std::stod(m[2].str()));
  return r;
}

banco::Medida decodificar(const std::vector<fs::path>& clips) {
  const std::string ffmpeg = herramientas::ruta("ffmpeg");
  banco::Medida d;
  for (const auto& c : clips) {
    const banco::Medida m = correr({ffmpeg, "-nostdin", "-v", "error", "-i", "file:" + fs::absolute(c).string(), "-f", "null", "-"});
    d.pared_s += m.pared_s;
    d.cpu_s += m.cpu_s;
  }
  return d;
}

// One 1080p30 H.264 clip with sound and a cut every quarter, `segundos` long, in `carpeta`/Larga.
// Made at x264's fastest preset from patterns that are cheap to draw (the shared generator's
// "veryfast" and a fractal quarter take longer than its time limit for ten minutes of 1080p):
// the length is what this step measures, not the picture.
fs::path clip_largo(const fs::path& carpeta, double segundos) {
  const std::string cuarto = "size=1920x1080:rate=30:duration=" + std::to_string(segundos / 4.0);
  const std::string total = std::to_string(segundos);
  std::vector<std::string> a;
  for (const char* p : {"testsrc2", "smptebars", "testsrc", "rgbtestsrc"})
    a.insert(a.end(), {"-f", "lavfi", "-i", std::string(p) + "=" + cuarto});
  a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + total,
                     "-filter_complex", "[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0,format=yuv420p[v]", "-map", "[v]",
                     "-map", "4:a", "-c:a", "aac", "-b:a", "96k", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast",
                     "-crf", "20", "-t", total, "-metadata", "creation_time=2024-05-01T19:00:00.000000Z",
                     "-movflags", "+faststart"});
  const fs::path destino = carpeta / "Larga" / "C0100.MP4";
  fs::create_directories(destino.parent_path());
  fs::copy_file(mp::por_ffmpeg(a, "mp4"), destino, fs::copy_options::overwrite_existing);
  return destino;
}

// A fresh project at `proyecto` over the camera folders `camaras`, created without transcription.
banco::Medida crear(const std::string& ruvo, const fs::path& proyecto, const Camaras& camaras) {
  fs::remove_all(proyecto);
  std::vector<std::string> a = {ruvo, "crear", "--proyecto", proyecto.string(), "--nombre", "Banco"};
  for (const auto& [nombre, carpeta] : camaras) a.insert(a.end(), {"--camara", nombre + "=" + carpeta.string()});
  a.push_back("--sin-transcribir");
  return correr(a);
}

// A fresh project at `proyecto` over the camera folders `camaras`, analysed with the environment
// variables `entorno` set for that run only.
banco::Medida analizar(const std::string& ruvo, const fs::path& proyecto, const Camaras& camaras,
                       const std::vector<std::pair<const char*, const char*>>& entorno = {}) {
  crear(ruvo, proyecto, camaras);
  for (const auto& [n, v] : entorno) ::setenv(n, v, 1);
  const banco::Medida m = correr({ruvo, "analizar", "--proyecto", proyecto.string()});
  for (const auto& [n, v] : entorno) ::unsetenv(n);
  return m;
}

// The bare decode of `clips` and the analysis of a fresh project at `proyecto` over the camera
// folders `camaras`, `veces` times each.
struct Corridas {
  Serie dec, ana;
};
Corridas medir(const std::string& ruvo, const std::vector<fs::path>& clips, const fs::path& proyecto,
               const Camaras& camaras, int veces) {
  Corridas c;
  for (int vez = 0; vez < veces; ++vez) {
    c.dec.poner(decodificar(clips));
    c.ana.poner(analizar(ruvo, proyecto, camaras));
  }
  return c;
}

// Two cameras of one 640x360 30 fps H.264 clip each with sound and a cut at half, `segundos`
// long, in `carpeta`/Barata1 and `carpeta`/Barata2.
std::vector<fs::path> clips_baratos(const fs::path& carpeta, double segundos) {
  std::vector<fs::path> r;
  int n = 0;
  for (const char* patrones : {"testsrc2|smptebars", "testsrc|rgbtestsrc"}) {
    const std::string p = patrones;
    const std::string mitad = "size=640x360:rate=30:duration=" + std::to_string(segundos / 2.0);
    const std::string total = std::to_string(segundos);
    std::vector<std::string> a = {"-f", "lavfi", "-i", p.substr(0, p.find('|')) + "=" + mitad,
                                  "-f", "lavfi", "-i", p.substr(p.find('|') + 1) + "=" + mitad,
                                  "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(330 + 110 * n) +
                                                           ":sample_rate=48000:duration=" + total,
                                  "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p[v]", "-map", "[v]",
                                  "-map", "2:a", "-c:a", "aac", "-b:a", "96k", "-ac", "2", "-c:v", "libx264",
                                  "-preset", "veryfast", "-crf", "23", "-t", total, "-metadata",
                                  "creation_time=2024-05-01T20:00:0" + std::to_string(n) + ".000000Z",
                                  "-movflags", "+faststart"};
    const fs::path destino = carpeta / ("Barata" + std::to_string(n + 1)) / ("C020" + std::to_string(n) + ".MP4");
    fs::create_directories(destino.parent_path());
    fs::copy_file(mp::por_ffmpeg(a, "mp4"), destino, fs::copy_options::overwrite_existing);
    r.push_back(destino);
    ++n;
  }
  return r;
}

// Whether RUVO_BENCH_CLASES asks for the kind `nombre` (every kind when unset or empty).
bool clase(const std::string& nombre) {
  const char* v = config::ajuste("RUVO_BENCH_CLASES");
  if (!v || !*v) return true;
  std::stringstream lista(v);
  for (std::string x; std::getline(lista, x, ',');) {
    x.erase(0, x.find_first_not_of(' '));
    x.erase(x.find_last_not_of(' ') + 1);
    if (x == nombre) return true;
  }
  return false;
}

// The viewer copy of `clip` made by itself, with the analysis's encoder settings: its picture
// alone, or with `con_sonido` the whole copy, picture and sound.
banco::Medida copia_sola(const fs::path& clip, const fs::path& destino, bool con_sonido = false) {
  herramientas::Json sonda = herramientas::Json::object();
  if (con_sonido)
    if (const auto s = medios::sondeo(clip.string())) sonda = s->doc;
  const banco::Medida m =
      correr(medios::comando_proxy(clip.string(), destino, 0, sonda, medios::intentos_decodificacion().front()));
  std::error_code ec;
  fs::remove(destino, ec);
  return m;
}

// The viewer copies of `clips` made alone, one after the other: their times added.
banco::Medida copias_solas(const std::vector<fs::path>& clips, const fs::path& destino, bool con_sonido = false) {
  banco::Medida copias;
  for (const auto& c : clips) {
    const banco::Medida m = copia_sola(c, destino, con_sonido);
    copias.pared_s += m.pared_s;
    copias.cpu_s += m.cpu_s;
  }
  return copias;
}

// One camera-like 1080p30 H.264 clip `segundos` long at `destino`: High profile, CABAC, three
// B-frames, a key frame a second, about 30 Mbit/s (25 to 35) of moving grain over two pictures with
// a cut at half, as a camera at dusk writes them; stereo AAC sound.
fs::path clip_camara(const fs::path& destino, double segundos, int n, const std::string& creacion) {
  const std::string mitad = "size=1920x1080:rate=30:duration=" + std::to_string(segundos / 2.0);
  const std::string total = std::to_string(segundos);
  const char* pares[][2] = {{"testsrc2", "smptehdbars"}, {"smptehdbars", "testsrc2"}};
  std::vector<std::string> a = {"-f", "lavfi", "-i", std::string(pares[n % 2][0]) + "=" + mitad,
                                "-f", "lavfi", "-i", std::string(pares[n % 2][1]) + "=" + mitad,
                                "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(330 + 110 * n) +
                                                         ":sample_rate=48000:duration=" + total,
                                "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0,noise=alls=24:allf=t,format=yuv420p[v]",
                                "-map", "[v]", "-map", "2:a", "-c:a", "aac", "-b:a", "128k", "-ac", "2",
                                "-c:v", "libx264", "-preset", "superfast", "-profile:v", "high", "-bf", "3",
                                "-g", "30", "-b:v", "30M", "-maxrate", "35M", "-bufsize", "30M", "-t", total,
                                "-metadata", "creation_time=" + creacion, "-movflags", "+faststart"};
  fs::create_directories(destino.parent_path());
  fs::copy_file(mp::por_ffmpeg(a, "mp4"), destino, fs::copy_options::overwrite_existing);
  return destino;
}

// One 2160p30 HEVC 10-bit clip `segundos` long at `destino` (Main 10, about 40 Mbit/s of grain,
// a key frame a second, as a phone's or a mirrorless camera's 4K), with sound.
fs::path clip_hevc10(const fs::path& destino, double segundos) {
  const std::string total = std::to_string(segundos);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=" + total,
                                "-f", "lavfi", "-i", "sine=frequency=550:sample_rate=48000:duration=" + total,
                                "-vf", "noise=alls=16:allf=t,format=yuv420p10le", "-c:a", "aac", "-b:a", "128k",
                                "-ac", "2", "-c:v", "libx265", "-preset", "ultrafast", "-profile:v", "main10",
                                "-b:v", "40M", "-g", "30", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-t", total,
                                "-metadata", "creation_time=2024-05-01T21:00:00.000000Z"};
  fs::create_directories(destino.parent_path());
  fs::copy_file(mp::por_ffmpeg(a, "mov"), destino, fs::copy_options::overwrite_existing);
  return destino;
}

// The clips' bit rate in Mbit/s, as ffprobe reads their containers (the mean over the clips).
double mbits(const std::vector<fs::path>& clips) {
  double suma = 0;
  for (const auto& c : clips) suma += std::atof(mp::valor(c, "format=bit_rate").c_str()) / 1e6;
  return clips.empty() ? 0 : suma / static_cast<double>(clips.size());
}

// The goals' figures, printed together at the end; NaN until measured.
struct Metas {
  double evento_pared = std::nan(""), evento_cpu = std::nan(""), personas = std::nan(""), largo = std::nan(""),
         personas_sola = std::nan(""), barato_pared = std::nan(""), barato_cpu = std::nan(""),
         camara_pared = std::nan(""), camara_personas = std::nan(""), camara_otro_ms = std::nan(""),
         camara_larga = std::nan(""), hevc10 = std::nan("");
};

// What every kind of footage is measured with.
struct Banco {
  std::string ruvo;
  fs::path base;
  double segundos;
  int veces, largo, barato;
};

// The test-pattern event: the analysis against the bare decode of its clips, its variants (faces
// inline, two reader threads, no people) and the people stage alone.
void banco_evento(const Banco& b, Metas& g) {
  const std::vector<fs::path> clips = generar_evento(b.base / "evento", b.segundos);
  const fs::path salida = b.base / "analizar.txt";
  const fs::path p = b.base / "proyecto";
  const Camaras camaras = {{"Cámara A", b.base / "evento" / "CamaraA"}, {"Cámara B", b.base / "evento" / "CamaraB"}};
  Serie dec, cre, ana, lin, dos, sin;
  std::vector<std::vector<std::pair<std::string, double>>> splits;
  for (int vez = 0; vez < b.veces; ++vez) {
    dec.poner(decodificar(clips));
    lin.poner(analizar(b.ruvo, p, camaras, {{"RUVO_CARAS_HILOS", "0"}}));
    dos.poner(analizar(b.ruvo, p, camaras, {{"RUVO_LECTURA_HILOS", "2"}}));
    sin.poner(analizar(b.ruvo, p, camaras, {{"RUVO_PERSONAS_ANALISIS", "0"}}));
    cre.poner(crear(b.ruvo, p, camaras));
    ana.poner(correr({b.ruvo, "analizar", "--proyecto", p.string()}, salida.string()));
    splits.push_back(etapas(salida));
  }
  const double dp = mediana(dec.p), dc = mediana(dec.c);
  std::printf("test-pattern event: %zu clips, %.0f s each (720p/1080p, H.264/HEVC, sound, %.1f Mbit/s); %d run(s), "
              "medians\n",
              clips.size(), b.segundos, mbits(clips), b.veces);
  const auto linea = tabla_contra(dp, dc);
  linea("bare decode (in turn)", dp, dc);
  linea("ruvo crear", mediana(cre.p), mediana(cre.c));
  linea("ruvo analizar", mediana(ana.p), mediana(ana.c));
  linea("crear + analizar", mediana(cre.p) + mediana(ana.p), mediana(cre.c) + mediana(ana.c));
  linea("analizar, faces inline", mediana(lin.p), mediana(lin.c));
  linea("analizar, reader 2 threads", mediana(dos.p), mediana(dos.c));
  linea("analizar, no people", mediana(sin.p), mediana(sin.c));
  // The people stage alone is the difference of two analyses' CPU, each of which moves by a few
  // percent from run to run (as much as the stage itself moves): the median of at least five
  // pairs, each pair's two runs back to back.
  std::vector<double> personas_c;
  for (std::size_t k = 0; k < ana.c.size(); ++k) personas_c.push_back(std::max(0.0, ana.c[k] - sin.c[k]));
  while (personas_c.size() < PARES_PERSONAS) {
    const banco::Medida sin_personas = analizar(b.ruvo, p, camaras, {{"RUVO_PERSONAS_ANALISIS", "0"}});
    const banco::Medida con = analizar(b.ruvo, p, camaras);
    personas_c.push_back(std::max(0.0, con.cpu_s - sin_personas.cpu_s));
  }
  g.personas_sola = mediana(personas_c) / dc;
  std::printf("  people stage alone (analizar less analizar with no people, %zu pairs): CPU %.2f s, %.2f to %.2f s\n",
              personas_c.size(), mediana(personas_c), *std::min_element(personas_c.begin(), personas_c.end()),
              *std::max_element(personas_c.begin(), personas_c.end()));
  g.evento_pared = mediana(ana.p) / dp;
  g.evento_cpu = mediana(ana.c) / dc;
  std::printf("  analizar peak resident memory (largest process): %.0f MiB (reader 2 threads: %.0f MiB)\n",
              mediana(ana.rss), mediana(dos.rss));
  std::printf("  analizar stages (wall s, wall/dec):");
  if (!splits.empty()) {
    const auto& primero = splits.front();
    for (size_t k = 0; k < primero.size(); ++k) {
      std::vector<double> v;
      for (const auto& sp : splits)
        if (k < sp.size() && sp[k].first == primero[k].first) v.push_back(sp[k].second);
      const double m = mediana(v);
      std::printf(" %s %.1f (%.2f)", primero[k].first.c_str(), m, m / dp);
      if (primero[k].first == "personas") g.personas = m / dp;
    }
  }
  std::printf("\n");
  std::fflush(stdout);
}

// One long test-pattern clip alone in a project, at 60 s and at `largo`: the analysis against the
// decode, and its viewer copy made alone.
void banco_largo(const Banco& b, Metas& g) {
  std::printf("one 1080p30 H.264 test-pattern clip alone in a project; %d run(s), medians; \"copy alone\": its\n"
              "  viewer copy's picture made by itself by one ffmpeg run, with the analysis's encoder settings\n"
              "  (the analysis encodes it side by side where it starts from the pictures it reads)\n",
              b.veces);
  std::printf("  %-10s %12s %12s %10s %10s %10s %12s %10s\n", "length", "decode s", "analizar s", "wall/dec", "cpu/dec",
              "peak MiB", "copy alone s", "copy/dec");
  std::vector<double> picos;
  for (const int segs : {60, b.largo}) {
    const fs::path carpeta = b.base / ("largo-" + std::to_string(segs));
    const std::vector<fs::path> uno = {clip_largo(carpeta, segs)};
    const Corridas c = medir(b.ruvo, uno, carpeta / "proyecto", {{"Cámara A", carpeta / "Larga"}}, b.veces);
    const std::vector<double>&lp = c.dec.p, &lc = c.dec.c, &ap = c.ana.p, &ac = c.ana.c, &r = c.ana.rss;
    std::vector<double> copia_p;
    for (int vez = 0; vez < b.veces; ++vez) copia_p.push_back(copia_sola(uno[0], carpeta / "copia.mp4").pared_s);
    picos.push_back(mediana(r));
    if (segs == b.largo) g.largo = mediana(ap) / mediana(lp);
    std::printf("  %7d s  %12.2f %12.2f %10.2f %10.2f %10.0f %12.2f %10.2f\n", segs, mediana(lp), mediana(ap),
                mediana(ap) / mediana(lp), mediana(ac) / mediana(lc), mediana(r), mediana(copia_p),
                mediana(copia_p) / mediana(lp));
    std::fflush(stdout);
    fs::remove_all(carpeta);
  }
  std::printf("  peak memory, %d s against 60 s: %.2f\n", b.largo, picos[1] / picos[0]);
}

// Two cheap 640x360 cameras: the analysis against the decode, the viewer copies alone, and the
// analysis with no copy of a light source.
void banco_baratas(const Banco& b, Metas& g) {
  const fs::path carpeta = b.base / "baratas";
  const std::vector<fs::path> dos_camaras = clips_baratos(carpeta, b.barato);
  const Camaras camaras = {{"Cámara A", carpeta / "Barata1"}, {"Cámara B", carpeta / "Barata2"}};
  const Corridas c = medir(b.ruvo, dos_camaras, carpeta / "proyecto", camaras, b.veces);
  const std::vector<double>&dp2 = c.dec.p, &dc2 = c.dec.c, &ap2 = c.ana.p, &ac2 = c.ana.c;
  std::vector<double> cuadros_cpu;
  for (const double cpu : ac2) cuadros_cpu.push_back(cpu / (2.0 * b.barato * 30.0) * 1000.0);
  // The floor the viewer copies set, and the analysis where a light source gets none.
  Serie cop, liv;
  for (int vez = 0; vez < b.veces; ++vez) {
    cop.poner(copias_solas(dos_camaras, carpeta / "copia.mp4"));
    liv.poner(analizar(b.ruvo, carpeta / "proyecto", camaras, {{"RUVO_PROXY_LIVIANO", "1"}}));
  }
  std::printf("cheap footage: two cameras of one 640x360 30 fps clip, %d s each; %d run(s), medians\n", b.barato, b.veces);
  std::printf("  bare decode (in turn) %.2f s wall %.2f s cpu; analizar %.2f s wall %.2f s cpu; %.1f ms cpu per frame\n",
              mediana(dp2), mediana(dc2), mediana(ap2), mediana(ac2), mediana(cuadros_cpu));
  std::printf("  viewer copies alone, in turn: %.2f s wall %.2f s cpu (%.2f× / %.2f× the decode)\n", mediana(cop.p),
              mediana(cop.c), mediana(cop.p) / mediana(dp2), mediana(cop.c) / mediana(dc2));
  std::printf("  analizar with no copy of a light source (RUVO_PROXY_LIVIANO=1): %.2f s wall %.2f s cpu (%.2f× / %.2f×)\n",
              mediana(liv.p), mediana(liv.c), mediana(liv.p) / mediana(dp2), mediana(liv.c) / mediana(dc2));
  std::fflush(stdout);
  g.barato_pared = mediana(ap2) / mediana(dp2);
  g.barato_cpu = mediana(ac2) / mediana(dc2);
  fs::remove_all(carpeta);
}

// The camera-like event: the analysis against the decode, without people, and its copies alone.
void banco_camara(const Banco& b, Metas& g) {
  const fs::path carpeta = b.base / "camara";
  const char* creaciones[] = {"2024-05-01T18:00:00.000000Z", "2024-05-01T18:00:05.000000Z",
                              "2024-05-01T18:05:00.000000Z", "2024-05-01T18:05:05.000000Z"};
  std::vector<fs::path> clips;
  for (int n = 0; n < 4; ++n)
    clips.push_back(clip_camara(carpeta / (n % 2 ? "CamaraB" : "CamaraA") / ("C03" + std::to_string(n) + "0.MP4"),
                                b.segundos, n, creaciones[n]));
  const Camaras camaras = {{"Cámara A", carpeta / "CamaraA"}, {"Cámara B", carpeta / "CamaraB"}};
  Serie dec, ana, sin, cop;
  for (int vez = 0; vez < b.veces; ++vez) {
    dec.poner(decodificar(clips));
    ana.poner(analizar(b.ruvo, carpeta / "proyecto", camaras));
    sin.poner(analizar(b.ruvo, carpeta / "proyecto", camaras, {{"RUVO_PERSONAS_ANALISIS", "0"}}));
    cop.poner(copias_solas(clips, carpeta / "copia.mp4", true));
  }
  const double dp = mediana(dec.p), dc = mediana(dec.c);
  const double cuadros = 4.0 * b.segundos * 30.0;
  std::printf("camera-like event: two cameras of two 1080p30 H.264 High clips (B-frames, %.1f Mbit/s), %.0f s "
              "each; %d run(s), medians\n",
              mbits(clips), b.segundos, b.veces);
  const auto linea = tabla_contra(dp, dc);
  linea("bare decode (in turn)", dp, dc);
  linea("ruvo analizar", mediana(ana.p), mediana(ana.c));
  linea("analizar, no people", mediana(sin.p), mediana(sin.c));
  linea("copies alone, with sound", mediana(cop.p), mediana(cop.c));
  std::vector<double> personas_c, otro_ms;
  for (std::size_t k = 0; k < ana.c.size(); ++k) {
    personas_c.push_back(std::max(0.0, ana.c[k] - sin.c[k]));
    otro_ms.push_back((sin.c[k] - cop.c[k]) / cuadros * 1000.0);
  }
  g.camara_pared = mediana(ana.p) / dp;
  g.camara_personas = mediana(personas_c) / dc;
  g.camara_otro_ms = mediana(otro_ms);
  std::printf("  cpu a frame: decode %.2f ms, copy alone (picture and sound) with its decode %.2f ms, people %.2f ms, the rest %.2f ms\n",
              dc / cuadros * 1000.0, mediana(cop.c) / cuadros * 1000.0, mediana(personas_c) / cuadros * 1000.0,
              g.camara_otro_ms);
  std::fflush(stdout);
  fs::remove_all(carpeta);
}

// One camera-like 300-s clip alone in a project.
void banco_camara_larga(const Banco& b, Metas& g) {
  const fs::path carpeta = b.base / "camara-larga";
  const std::vector<fs::path> uno = {clip_camara(carpeta / "Larga" / "C0400.MP4", 300, 0, "2024-05-01T19:00:00.000000Z")};
  const Corridas c = medir(b.ruvo, uno, carpeta / "proyecto", {{"Cámara A", carpeta / "Larga"}}, b.veces);
  std::vector<double> copia_p;
  for (int vez = 0; vez < b.veces; ++vez) copia_p.push_back(copia_sola(uno[0], carpeta / "copia.mp4").pared_s);
  g.camara_larga = mediana(c.ana.p) / mediana(c.dec.p);
  std::printf("one camera-like 1080p30 H.264 High clip of 300 s alone in a project (%.1f Mbit/s); %d run(s), medians\n",
              mbits(uno), b.veces);
  std::printf("  bare decode %.2f s wall %.2f s cpu; analizar %.2f s wall %.2f s cpu (%.2f× / %.2f×), peak %.0f MiB;"
              " copy alone %.2f s (%.2f×)\n",
              mediana(c.dec.p), mediana(c.dec.c), mediana(c.ana.p), mediana(c.ana.c), g.camara_larga,
              mediana(c.ana.c) / mediana(c.dec.c), mediana(c.ana.rss), mediana(copia_p),
              mediana(copia_p) / mediana(c.dec.p));
  std::fflush(stdout);
  fs::remove_all(carpeta);
}

// One 2160p HEVC 10-bit clip alone in a project, where this ffmpeg makes and decodes it.
void banco_hevc10(const Banco& b, Metas& g) {
  const fs::path carpeta = b.base / "hevc10";
  std::vector<fs::path> uno;
  try {
    uno = {clip_hevc10(carpeta / "Uhd" / "IMG_0500.MOV", 10)};
    correr({herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-t", "1", "-i",
            "file:" + fs::absolute(uno[0]).string(), "-f", "null", "-"});
  } catch (const std::exception& e) {
    std::printf("2160p HEVC 10-bit clip: not measured (this ffmpeg does not make or decode it: %s)\n", e.what());
    uno.clear();
  }
  if (!uno.empty()) {
    const Corridas c = medir(b.ruvo, uno, carpeta / "proyecto", {{"Cámara B", carpeta / "Uhd"}}, b.veces);
    g.hevc10 = mediana(c.ana.p) / mediana(c.dec.p);
    std::printf("one 2160p30 HEVC Main 10 clip of 10 s alone in a project (%.1f Mbit/s); %d run(s), medians\n",
                mbits(uno), b.veces);
    std::printf("  bare decode %.2f s wall %.2f s cpu; analizar %.2f s wall %.2f s cpu (%.2f× / %.2f×), peak %.0f MiB\n",
                mediana(c.dec.p), mediana(c.dec.c), mediana(c.ana.p), mediana(c.ana.c), g.hevc10,
                mediana(c.ana.c) / mediana(c.dec.c), mediana(c.ana.rss));
    std::fflush(stdout);
  }
  fs::remove_all(carpeta);
}

void imprimir_metas(const Metas& g) {
  // Every goal, also those of kinds not run or cut short (printed as not measured).
  std::printf("goals (against the bare decode of the same files, this run)\n");
  banco::meta("camera-like event, wall", g.camara_pared, {1.5});
  banco::meta("camera-like 300-s 1080p30 clip, wall", g.camara_larga, {1.5});
  banco::meta("camera-like 2160p HEVC 10-bit clip, wall", g.hevc10, {1.5});
  banco::meta("camera-like 1080p, other CPU a frame", g.camara_otro_ms, {4, false, " ms"});
  banco::meta("camera-like event, people stage alone, CPU", g.camara_personas, {0.3});
  banco::meta("test-pattern event, wall", g.evento_pared, {3});
  banco::meta("test-pattern event, CPU", g.evento_cpu, {6});
  banco::meta("test-pattern long 1080p30 clip, wall", g.largo, {3});
  banco::meta("test-pattern event, people stage (split)", g.personas, {0.5});
  banco::meta("test-pattern event, people stage alone, CPU", g.personas_sola, {0.3});
  banco::meta("640x360 cameras, wall", g.barato_pared, {3});
  banco::meta("640x360 cameras, CPU", g.barato_cpu, {6});
}

}  // namespace

int main() {
  Banco b;
  b.segundos = entero_env("RUVO_BENCH_SEGUNDOS", 30);
  b.veces = entero_env("RUVO_BENCH_VECES", 1);
  b.largo = entero_env("RUVO_BENCH_LARGO", 300, 0);
  b.barato = entero_env("RUVO_BENCH_BARATO", 720, 0);
  if (const char* m = config::ajuste("RUVO_TEST_MEDIA"); !m || !*m) ::setenv("RUVO_TEST_MEDIA", RUVO_BENCH_MEDIOS, 1);
  const char* conservar = config::ajuste("RUVO_BENCH_CARPETA");
  const bool guardar = conservar && *conservar;
  b.base = guardar ? fs::path(conservar) : prueba::carpeta("ruvo-analisis-bench");
  fs::create_directories(b.base);
  b.ruvo = RUVO_PROGRAMA;
  int codigo = 0;
  Metas g;
  try {
    if (clase("evento")) banco_evento(b, g);
    if (b.largo > 0 && clase("largo")) banco_largo(b, g);
    if (b.barato > 0 && clase("baratas")) banco_baratas(b, g);
    if (clase("camara")) banco_camara(b, g);
    if (clase("camara_larga")) banco_camara_larga(b, g);
    if (clase("hevc10")) banco_hevc10(b, g);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "analisis_bench: %s\n", e.what());
    codigo = 1;
  }
  imprimir_metas(g);
  std::error_code ec;
  if (!guardar) fs::remove_all(b.base, ec);
  return codigo;
}
