// Frames per second of the single pass with 1, 2, 4 and N readers at once, on 640x360, 1080p and
// 4K H.264, against the bare decode of the same files (`ffmpeg -i F -f null -`) in the same run.
// Counter "coste" = pass time / bare decode time for the same number of parallel readers.
// BM_HijaSola runs the pass's own ffmpeg command with its frames written to /dev/null, on the
// threads a reader among n would give it: the child's cost without our reader. On BM_Pasada, "lector" = pass time / that time, and
// "cpu_lector_ms" = this process's CPU per delivered frame (reading, copies, pictures, and the
// composite's graph where it runs in this process). BM_PasadaUnaHija is the same pass with the
// whole graph in the child (RUVO_LECTURA_GRAFO=0); on BM_Pasada, "una_hija" = pass time / that time.
// BM_PasadaCopiaHija is the pass with its viewer copy encoded by the child (or in stretches) rather
// than in this process; on BM_Pasada with a copy, "copia_hija" = pass time / that time.
// BM_Ramas times the branches run in this process on one halved 1080p and 4K picture (see below).
// BM_ConversionCopia times the copy's conversion of a halved 1080p picture against the scaler's.
// BM_MitadBgr times the halving of a 1080p picture to bgr24 made here against the graph's.
// BM_CopiaVisor and BM_CopiaCodificar set the viewer copy's encoder list against the one it had
// before, in the pass's child and in the encoding alone (see below).
#include <sys/resource.h>
#include <time.h>

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <opencv2/core.hpp>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "media/generador.h"
#include "pasada/comando.h"
#include "pasada/filtros.h"
#include "pasada/grafo.h"
#include "pasada/lectura_chica.h"
#include "pasada/mitad_bgr.h"
#include "pasada/yuv.h"
#include "plataforma/imagen.h"
#include "plataforma/subproceso.h"

namespace {

constexpr int kCuadros = 120;  // 4 s at 30 fps

// 16:9 at each height measured: 640x360 (read whole, its frames through three pipes), 1080p, 4K.
int ancho_de(int alto) { return alto * 16 / 9; }

std::string fuente(int alto) {
  medios_prueba::Video v;
  v.duracion = kCuadros / 30.0;
  v.fps = "30";
  v.ancho = ancho_de(alto);
  v.alto = alto;
  return medios_prueba::video(v).string();
}

std::map<std::pair<int, int>, double>& tiempos_crudos() {
  static std::map<std::pair<int, int>, double> m;
  return m;
}

// Child alone, keyed by (height, readers, copy).
std::map<std::tuple<int, int, bool>, double>& tiempos_hija() {
  static std::map<std::tuple<int, int, bool>, double> m;
  return m;
}

// The pass with the whole graph in its child, keyed by (height, readers, copy).
std::map<std::tuple<int, int, bool>, double>& tiempos_una_hija() {
  static std::map<std::tuple<int, int, bool>, double> m;
  return m;
}

// The pass with its copy encoded by the child, keyed by (height, readers).
std::map<std::pair<int, int>, double>& tiempos_copia_hija() {
  static std::map<std::pair<int, int>, double> m;
  return m;
}

double cpu_propia_s() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <class F>
double en_paralelo(int n, F&& trabajo) {
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> hilos;
  for (int i = 0; i < n; ++i) hilos.emplace_back(trabajo);
  for (auto& h : hilos) h.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DecodificarCrudo(benchmark::State& st) {
  const int alto = static_cast<int>(st.range(0)), n = static_cast<int>(st.range(1));
  const std::string f = fuente(alto);
  double total = 0;
  for (auto _ : st) {
    double t = en_paralelo(n, [&] {
      plataforma::OpcionesProceso op;
      op.capturar_salida = false;
      plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-i", f, "-f", "null", "-"}, op);
    });
    st.SetIterationTime(t);
    total += t;
  }
  tiempos_crudos()[{alto, n}] = total / static_cast<double>(st.iterations());
  st.counters["fps"] = benchmark::Counter(static_cast<double>(kCuadros) * n * st.iterations(),
                                          benchmark::Counter::kIsRate);
}

void BM_HijaSola(benchmark::State& st) {
  const int alto = static_cast<int>(st.range(0)), n = static_cast<int>(st.range(1));
  const bool copia = st.range(2) != 0;
  const std::string f = fuente(alto);
  const std::string carpeta = medios_prueba::carpeta_cache().string() + "/bench-proxies";
  std::filesystem::create_directories(carpeta);
  double total = 0;
  int i = 0;
  for (auto _ : st) {
    std::atomic<int> k{0};
    double t = en_paralelo(n, [&] {
      pasada::ParametrosComando p;
      p.entrada = "file:" + std::filesystem::absolute(f).string();
      p.ancho = ancho_de(alto);
      p.alto = alto;
      p.g = pasada::geometria(p.ancho, p.alto, 0);
      p.hilos = pasada::hilos_por_lector(static_cast<int>(std::thread::hardware_concurrency()), n);  // as a reader
      if (copia) p.parcial = carpeta + "/h" + std::to_string(i) + "-" + std::to_string(k++) + ".mp4";
      auto c = pasada::construir_comando(p);
      std::replace(c.argv.begin(), c.argv.end(), std::string("pipe:1"), std::string("/dev/null"));
      plataforma::OpcionesProceso op;
      op.capturar_salida = false;
      plataforma::ejecutar(c.argv, op);
    });
    st.SetIterationTime(t);
    total += t;
    ++i;
  }
  tiempos_hija()[{alto, n, copia}] = total / static_cast<double>(st.iterations());
  st.counters["fps"] = benchmark::Counter(static_cast<double>(kCuadros) * n * st.iterations(),
                                          benchmark::Counter::kIsRate);
  if (auto it = tiempos_crudos().find({alto, n}); it != tiempos_crudos().end())
    st.counters["coste"] = tiempos_hija()[{alto, n, copia}] / it->second;
}

void pasada(benchmark::State& st, bool una_hija, bool copia_hija = false) {
  const int alto = static_cast<int>(st.range(0)), n = static_cast<int>(st.range(1));
  const bool copia = st.range(2) != 0;
  if (una_hija) ::setenv("RUVO_LECTURA_GRAFO", "0", 1);
  else ::unsetenv("RUVO_LECTURA_GRAFO");
  const std::string f = fuente(alto);
  const std::string carpeta = medios_prueba::carpeta_cache().string() + "/bench-proxies";
  double total = 0;
  int i = 0;
  const double cpu0 = cpu_propia_s();
  for (auto _ : st) {
    double t = en_paralelo(n, [&] {
      std::optional<std::filesystem::path> proxy;
      if (copia) proxy = carpeta + "/p" + std::to_string(i) + ".mp4";
      pasada::ServiciosLectura s;
      s.copia_aqui = !copia_hija;
      pasada::LecturaChica l(f, 30.0, kCuadros, 0, std::nullopt, proxy, std::nullopt, s);
      while (l.read()) {
      }
      l.terminar_proxy();
    });
    st.SetIterationTime(t);
    total += t;
    ++i;
  }
  ::unsetenv("RUVO_LECTURA_GRAFO");
  const double propio = total / static_cast<double>(st.iterations());
  if (copia_hija) tiempos_copia_hija()[{alto, n}] = propio;
  else if (una_hija) tiempos_una_hija()[{alto, n, copia}] = propio;
  else if (auto it = tiempos_una_hija().find({alto, n, copia}); it != tiempos_una_hija().end())
    st.counters["una_hija"] = propio / it->second;
  st.counters["cpu_lector_ms"] =
      (cpu_propia_s() - cpu0) * 1000.0 / (static_cast<double>(kCuadros) * n * st.iterations());
  if (auto it = tiempos_hija().find({alto, n, copia}); it != tiempos_hija().end())
    st.counters["lector"] = propio / it->second;
  if (auto it = tiempos_copia_hija().find({alto, n}); copia && !copia_hija && it != tiempos_copia_hija().end())
    st.counters["copia_hija"] = propio / it->second;
  st.counters["fps"] = benchmark::Counter(static_cast<double>(kCuadros) * n * st.iterations(),
                                          benchmark::Counter::kIsRate);
  if (auto it = tiempos_crudos().find({alto, n}); it != tiempos_crudos().end())
    st.counters["coste"] = propio / it->second;
}

void BM_PasadaUnaHija(benchmark::State& st) { pasada(st, true); }
void BM_Pasada(benchmark::State& st) { pasada(st, false); }
void BM_PasadaCopiaHija(benchmark::State& st) { pasada(st, false, true); }

void Argumentos(benchmark::internal::Benchmark* b, bool con_copia) {
  const int nucleos = static_cast<int>(std::thread::hardware_concurrency());
  for (int alto : {360, 1080, 2160})
    for (int n : {1, 2, 4, nucleos}) {
      if (con_copia) b->Args({alto, n, 0})->Args({alto, n, 1});
      else b->Args({alto, n});
    }
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
}

// This thread's CPU time: a shared machine's load stretches the wall, not this.
double cpu_hilo_s() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The branches run in this process on the halved picture of a 1080p and a 4K source, per frame as the
// analysis asks for them (detector and quality frames every frame, a thumbnail every third, a
// view every sixth), on one thread, timed by its CPU: the reader's own chains and, in the same
// iteration (the order alternating, so that a change of the machine's load falls on both), the
// same branches ending in bgr24 as the composite spells them, and the reader's chains with the
// detector's and quality frame's whole branches in place of the ones made here (DetectorReducido,
// CalidadReducida). The iteration's time is the reader's chains'; counters "contra_bgr" and
// "contra_entera" = their CPU time / the bgr24 chains' and / the whole branches'.
void BM_Ramas(benchmark::State& st) {
  pasada::ParametrosComando p;
  p.entrada = "file:/src/clip.mp4";
  p.alto = static_cast<int>(st.range(0));
  p.ancho = p.alto * 16 / 9;
  p.g = pasada::geometria(p.ancho, p.alto, 0);
  ::unsetenv("RUVO_RAPIDA");
  const auto c = pasada::construir_comando(p);
  const auto r = pasada::partir(c);
  if (!r) {
    st.SkipWithError("sin grafo partido");
    return;
  }
  if (!r->detector && !r->calidad) {
    st.SkipWithError("sin detector ni calidad hechos aparte");
    return;
  }
  struct Ramas {
    std::unique_ptr<pasada::Grafo> resto, miniatura, vista;
    std::unique_ptr<pasada::RamaReducida> detector;
    std::unique_ptr<pasada::RamaCalidad> calidad;
  };
  // The reader's own: the branches made apart, and a graph for the one left to it, if any.
  auto ramas = [&](const std::string& resto, const std::string& miniatura, bool reducida = false) {
    std::unique_ptr<pasada::Grafo> grafo;
    if (!reducida)
      grafo = std::make_unique<pasada::Grafo>(resto, c.sw, c.sh, std::vector<std::string>{"sd", "sq"});
    else if (!r->resto_reducido.empty())
      grafo = std::make_unique<pasada::Grafo>(r->resto_reducido, c.sw, c.sh,
                                              std::vector<std::string>{r->detector ? "sq" : "sd"});
    return Ramas{std::move(grafo), std::make_unique<pasada::Grafo>(miniatura, c.sw, c.sh),
                 std::make_unique<pasada::Grafo>(r->vista, c.sw, c.sh),
                 reducida && r->detector ? std::make_unique<pasada::RamaReducida>(*r->detector) : nullptr,
                 reducida && r->calidad ? std::make_unique<pasada::RamaCalidad>(*r->calidad) : nullptr};
  };
  const std::string en_bgr = ",format=bgr24";
  Ramas propias = ramas(r->resto, r->miniatura, true);
  Ramas enteras = ramas(r->resto, r->miniatura);
  Ramas en_bgr24 = ramas("[in]split[y][d];[y]" + c.ramas.calidad + en_bgr + "[sq];[d]" +
                             pasada::_detector_yuv(c.sw, c.sh, p.g.dw, p.g.dh) + "[sd]",
                         "[in]format=bgr24,format=gray,scale=" + std::to_string(pasada::MINIATURA) + ":" +
                             std::to_string(p.g.mh) + ":flags=neighbor" + en_bgr + "[s]");
  cv::Mat foto(c.sh, c.sw, CV_8UC3);
  cv::randu(foto, 0, 256);
  const pasada::Crudo crudo = pasada::crudo_de(foto);
  constexpr int kPorVuelta = 30;
  auto vuelta = [&](Ramas& g) {
    const double t0 = cpu_hilo_s();
    for (int k = 0; k < kPorVuelta; ++k) {
      if (g.resto) benchmark::DoNotOptimize(g.resto->filtrar(*crudo));
      if (g.detector) benchmark::DoNotOptimize(g.detector->filtrar(*crudo));
      if (g.calidad) benchmark::DoNotOptimize(g.calidad->filtrar(*crudo));
      if (k % 3 == 0) benchmark::DoNotOptimize(g.miniatura->filtrar(*crudo));
      if (k % 6 == 0) benchmark::DoNotOptimize(g.vista->filtrar(*crudo));
    }
    return cpu_hilo_s() - t0;
  };
  double total = 0, total_bgr = 0, total_entera = 0;
  int turno = 0;
  for (auto _ : st) {
    // The three in turn, each iteration starting one further on.
    double t[3] = {};
    Ramas* formas[3] = {&propias, &en_bgr24, &enteras};
    for (int i = 0; i < 3; ++i) t[(turno + i) % 3] = vuelta(*formas[(turno + i) % 3]);
    turno = (turno + 1) % 3;
    st.SetIterationTime(t[0]);
    total += t[0];
    total_bgr += t[1];
    total_entera += t[2];
  }
  const double cuadros = static_cast<double>(st.iterations() * kPorVuelta);
  st.counters["ms_cuadro"] = total / cuadros * 1000.0;
  st.counters["ms_cuadro_bgr"] = total_bgr / cuadros * 1000.0;
  if (total_bgr > 0) st.counters["contra_bgr"] = total / total_bgr;
  if (total_entera > 0) st.counters["contra_entera"] = total / total_entera;
}

// `medida` and `base` (each timing its own work and giving its seconds) once each an iteration,
// the order alternating so neither always runs on a warm cache; the iteration's time is
// `medida`'s. The two totals.
template <class Medida, class Base>
std::pair<double, double> alternando(benchmark::State& st, Medida&& medida, Base&& base) {
  double total = 0, total_base = 0;
  bool primero = true;
  for (auto _ : st) {
    double t = 0, b = 0;
    if (primero) {
      t = medida();
      b = base();
    } else {
      b = base();
      t = medida();
    }
    primero = !primero;
    st.SetIterationTime(t);
    total += t;
    total_base += b;
  }
  return {total, total_base};
}

// The quality frame of a 640x360 source read whole (yuv420p) made here from its luma, on one
// thread, timed by its CPU, and in the same iteration (the order alternating) by the graph's
// whole branch. The iteration's time is the one made here; counter "contra_grafo" = its CPU / the
// graph's.
void BM_CalidadPlanar(benchmark::State& st) {
  constexpr int kW = 640, kH = 360;
  const std::string cadena = "scale=320:180,format=gray";
  const auto c = pasada::CalidadReducida::de(cadena, kW, kH, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG);
  if (!c) {
    st.SkipWithError("sin calidad hecha aquí");
    return;
  }
  pasada::RamaCalidad propia(*c);
  pasada::Grafo grafo("[in]" + cadena + "[s]", kW, kH, {"s"}, AV_PIX_FMT_YUV420P);
  cv::Mat y(kH, kW, CV_8UC1), u(kH / 2, kW / 2, CV_8UC1), v(u.size(), CV_8UC1);
  cv::randu(y, 0, 256);
  cv::randu(u, 0, 256);
  cv::randu(v, 0, 256);
  const pasada::Crudo crudo = pasada::crudo_planar(y, u, v, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG);
  constexpr int kPorVuelta = 200;
  const auto aqui = [&] {
    const double t0 = cpu_hilo_s();
    for (int k = 0; k < kPorVuelta; ++k) benchmark::DoNotOptimize(propia.filtrar(*crudo));
    return cpu_hilo_s() - t0;
  };
  const auto del_grafo = [&] {
    const double t0 = cpu_hilo_s();
    for (int k = 0; k < kPorVuelta; ++k) benchmark::DoNotOptimize(grafo.filtrar(*crudo));
    return cpu_hilo_s() - t0;
  };
  const auto [total, total_grafo] = alternando(st, aqui, del_grafo);
  const double cuadros = static_cast<double>(st.iterations() * kPorVuelta);
  st.counters["ms_cuadro"] = total / cuadros * 1000.0;
  st.counters["ms_cuadro_grafo"] = total_grafo / cuadros * 1000.0;
  if (total_grafo > 0) st.counters["contra_grafo"] = total / total_grafo;
}

// CPU seconds of the children this process has waited for.
double cpu_hijos_s() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Camera-like 1080p30 footage: H.264 High with three B-frames at about 30 Mbit/s of moving grain
// over two pictures with a cut at half, as a camera at dusk writes it.
std::string fuente_camara() {
  const std::string mitad = "size=1920x1080:rate=30:duration=" + std::to_string(kCuadros / 60.0);
  return medios_prueba::por_ffmpeg(
             {"-f", "lavfi", "-i", "testsrc2=" + mitad, "-f", "lavfi", "-i", "smptehdbars=" + mitad, "-filter_complex",
              "[0:v][1:v]concat=n=2:v=1:a=0,noise=alls=24:allf=t,format=yuv420p[v]", "-map", "[v]", "-c:v", "libx264",
              "-preset", "superfast", "-profile:v", "high", "-bf", "3", "-g", "30", "-b:v", "30M", "-maxrate", "35M",
              "-bufsize", "30M", "-movflags", "+faststart"},
             "mp4")
      .string();
}

// PSNR of `copia` against `fuente` scaled to the copy's size by area, as ffmpeg's psnr filter
// gives it ("average"); 0 when it cannot be read.
double psnr(const std::string& copia, const std::string& fuente) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = false;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar({"ffmpeg", "-nostdin", "-i", copia, "-i", fuente, "-lavfi",
                                       "[1:v][0:v]scale2ref=flags=area[r][c];[c][r]psnr", "-f", "null", "-"},
                                      op);
  const auto en = r.error.rfind("average:");
  return en == std::string::npos ? 0.0 : std::atof(r.error.c_str() + en + 8);
}

// Bit rate and PSNR against `fuente` of the copies with the new and the old encoder list.
void contar_copias(benchmark::State& st, const std::string& nueva, const std::string& vieja, const std::string& fuente) {
  const double segundos = kCuadros / 30.0;
  st.counters["mbit_s"] = static_cast<double>(std::filesystem::file_size(nueva)) * 8 / 1e6 / segundos;
  st.counters["mbit_s_antes"] = static_cast<double>(std::filesystem::file_size(vieja)) * 8 / 1e6 / segundos;
  st.counters["psnr_db"] = psnr(nueva, fuente);
  st.counters["psnr_db_antes"] = psnr(vieja, fuente);
}

// The viewer copy's encoder in the pass: the child of one lone reader of camera-like 1080p footage
// (decoding, its graph and the copy, its frames written to /dev/null), once with the copy's
// encoder list and once, in the same iteration (the order alternating), with the list it had
// before (x264 "veryfast" with its cheapest motion search), then once making no copy. The
// iteration's time is the new list's. Counters: "pared_contra_antes" and "cpu_contra_antes" = the
// new list's wall and CPU / the old one's; "cpu_copia_contra_antes" = the same for the CPU each
// takes over the child without a copy; "pared_contra_sin_copia" = the new list's wall / that
// child's; "mbit_s" and "psnr_db" of each copy (PSNR against the source scaled to 540).
void BM_CopiaVisor(benchmark::State& st) {
  ::unsetenv("RUVO_RAPIDA");
  const std::string f = fuente_camara();
  const std::string carpeta = medios_prueba::carpeta_cache().string() + "/bench-proxies";
  std::filesystem::create_directories(carpeta);
  pasada::ParametrosComando p;
  p.entrada = "file:" + std::filesystem::absolute(f).string();
  p.ancho = 1920;
  p.alto = 1080;
  p.pix_fmt = "yuv420p";
  p.g = pasada::geometria(p.ancho, p.alto, 0);
  p.hilos = pasada::hilos_por_lector(static_cast<int>(std::thread::hardware_concurrency()), 1);
  const std::string nueva = carpeta + "/copia-nueva.mp4", vieja = carpeta + "/copia-vieja.mp4";
  p.parcial = nueva;
  auto c = pasada::construir_comando(p);
  std::replace(c.argv.begin(), c.argv.end(), std::string("pipe:1"), std::string("/dev/null"));
  std::vector<std::string> antes = c.argv;
  const auto lista = plataforma::codificador_copia(pasada::BITRATE, pasada::CRF);
  const auto donde = std::search(antes.begin(), antes.end(), lista.begin(), lista.end());
  if (donde == antes.end()) {
    st.SkipWithError("sin la lista del codificador en la orden");
    return;
  }
  const std::vector<std::string> vieja_lista = {"-c:v",    "libx264", "-crf",          std::to_string(pasada::CRF),
                                                "-preset", "veryfast", "-x264-params", "subme=1:me=dia",
                                                "-maxrate", pasada::BITRATE, "-bufsize", pasada::BITRATE};
  antes.insert(antes.erase(donde, donde + static_cast<std::ptrdiff_t>(lista.size())), vieja_lista.begin(),
               vieja_lista.end());
  antes.back() = vieja;
  p.parcial.reset();
  auto sin_copia = pasada::construir_comando(p).argv;
  std::replace(sin_copia.begin(), sin_copia.end(), std::string("pipe:1"), std::string("/dev/null"));
  auto correr = [](const std::vector<std::string>& argv, double& pared, double& cpu) {
    plataforma::OpcionesProceso op;
    op.capturar_salida = false;
    const double c0 = cpu_hijos_s();
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = plataforma::ejecutar(argv, op);
    pared += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += cpu_hijos_s() - c0;
    return r.codigo == 0;
  };
  double pared = 0, cpu = 0, pared_antes = 0, cpu_antes = 0, pared_sin = 0, cpu_sin = 0;
  bool primero = true;
  for (auto _ : st) {
    const double p0 = pared;
    const bool bien = primero ? correr(c.argv, pared, cpu) && correr(antes, pared_antes, cpu_antes)
                              : correr(antes, pared_antes, cpu_antes) && correr(c.argv, pared, cpu);
    if (!bien || !correr(sin_copia, pared_sin, cpu_sin)) {
      st.SkipWithError("ffmpeg falló");
      return;
    }
    primero = !primero;
    st.SetIterationTime(pared - p0);
  }
  st.counters["pared_contra_antes"] = pared / pared_antes;
  st.counters["cpu_contra_antes"] = cpu / cpu_antes;
  // The copy's own share: what each run takes over the same child making no copy.
  if (cpu_antes > cpu_sin) st.counters["cpu_copia_contra_antes"] = (cpu - cpu_sin) / (cpu_antes - cpu_sin);
  st.counters["pared_contra_sin_copia"] = pared / pared_sin;
  contar_copias(st, nueva, vieja, f);
  std::error_code ec;
  std::filesystem::remove(nueva, ec);
  std::filesystem::remove(vieja, ec);
}

// The viewer copy's encoding alone: the camera-like footage's pictures halved to 960x540 once
// (as the pass hands them to the copy), then encoded with the copy's encoder list and, in the same
// iteration (the order alternating), with the list it had before, each with the copy's shape. The
// iteration's time is the new list's CPU. Counters: "cpu_contra_antes" = the new list's CPU / the
// old one's, "cpu_codificar_contra_antes" = the same less reading the pictures (a run that only
// reads them); "mbit_s" and "psnr_db" of each copy against the pictures encoded.
void BM_CopiaCodificar(benchmark::State& st) {
  const std::string carpeta = medios_prueba::carpeta_cache().string() + "/bench-proxies";
  std::filesystem::create_directories(carpeta);
  const std::string cuadros = carpeta + "/camara-960x540.y4m";
  plataforma::OpcionesProceso op;
  op.capturar_salida = false;
  if (plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", fuente_camara(), "-vf",
                            "scale=960:540:flags=area", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", cuadros},
                           op)
          .codigo != 0) {
    st.SkipWithError("sin cuadros");
    return;
  }
  char clave[64];
  std::snprintf(clave, sizeof clave, "expr:gte(t,n_forced*%g)", pasada::CLAVE_CADA_S);
  auto orden = [&](std::vector<std::string> lista, const std::string& destino) {
    std::vector<std::string> a = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", cuadros};
    a.insert(a.end(), lista.begin(), lista.end());
    a.insert(a.end(), {"-pix_fmt", "yuv420p", "-bf", "0", "-g", "600", "-force_key_frames", clave, "-fps_mode",
                       "passthrough", destino});
    return a;
  };
  const std::string nueva = carpeta + "/cod-nueva.mp4", vieja = carpeta + "/cod-vieja.mp4";
  const auto con_nueva = orden(plataforma::codificador_copia(pasada::BITRATE, pasada::CRF), nueva);
  const auto con_vieja = orden({"-c:v", "libx264", "-crf", std::to_string(pasada::CRF), "-preset", "veryfast",
                                "-x264-params", "subme=1:me=dia", "-maxrate", pasada::BITRATE, "-bufsize",
                                pasada::BITRATE},
                               vieja);
  const std::vector<std::string> leer = {"ffmpeg", "-v", "error", "-nostdin", "-i", cuadros, "-f", "null", "-"};
  auto cpu_de = [&](const std::vector<std::string>& argv) {
    const double c0 = cpu_hijos_s();
    const bool bien = plataforma::ejecutar(argv, op).codigo == 0;
    return bien ? cpu_hijos_s() - c0 : -1.0;
  };
  double cpu = 0, cpu_antes = 0, cpu_leer = 0;
  bool primero = true;
  for (auto _ : st) {
    const double a = primero ? cpu_de(con_nueva) : cpu_de(con_vieja);
    const double b = primero ? cpu_de(con_vieja) : cpu_de(con_nueva);
    const double l = cpu_de(leer);
    if (a < 0 || b < 0 || l < 0) {
      st.SkipWithError("ffmpeg falló");
      return;
    }
    const double n = primero ? a : b;
    cpu += n;
    cpu_antes += primero ? b : a;
    cpu_leer += l;
    primero = !primero;
    st.SetIterationTime(n);
  }
  st.counters["cpu_contra_antes"] = cpu / cpu_antes;
  if (cpu_antes > cpu_leer) st.counters["cpu_codificar_contra_antes"] = (cpu - cpu_leer) / (cpu_antes - cpu_leer);
  contar_copias(st, nueva, vieja, cuadros);
  std::error_code ec;
  for (const auto& f : {nueva, vieja, cuadros}) std::filesystem::remove(f, ec);
}

// The viewer copy's conversion of a halved 1080p bgr24 picture to 4:2:0, by our own loop and, in
// the same iteration (the order alternating), by the scaler as the copy's chain sets it up, on one
// thread, timed by its CPU. The iteration's time is our own; counter "contra_escalador" = its CPU
// / the scaler's.
void BM_ConversionCopia(benchmark::State& st) {
  constexpr int kW = 960, kH = 540;
  cv::Mat bgr(kH, kW, CV_8UC3);
  cv::randu(bgr, 0, 256);
  std::vector<std::uint8_t> y(kW * kH), u(kW * kH / 4), v(u.size());
  SwsContext* escalador =
      sws_getContext(kW, kH, AV_PIX_FMT_BGR24, kW, kH, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!escalador) {
    st.SkipWithError("sin escalador");
    return;
  }
  constexpr int kPorVuelta = 200;
  const auto propia = [&] {
    const double t0 = cpu_hilo_s();
    for (int k = 0; k < kPorVuelta; ++k) {
      pasada::bgr24_a_yuv420p(bgr.data, static_cast<std::ptrdiff_t>(bgr.step), kW, kH, y.data(), kW, u.data(), kW / 2,
                              v.data(), kW / 2);
      benchmark::ClobberMemory();
    }
    return cpu_hilo_s() - t0;
  };
  const auto del_escalador = [&] {
    const std::uint8_t* de[1] = {bgr.data};
    const int paso[1] = {static_cast<int>(bgr.step)};
    std::uint8_t* a[3] = {y.data(), u.data(), v.data()};
    const int pasos[3] = {kW, kW / 2, kW / 2};
    const double t0 = cpu_hilo_s();
    for (int k = 0; k < kPorVuelta; ++k) {
      sws_scale(escalador, de, paso, 0, kH, a, pasos);
      benchmark::ClobberMemory();
    }
    return cpu_hilo_s() - t0;
  };
  const auto [total, total_escalador] = alternando(st, propia, del_escalador);
  sws_freeContext(escalador);
  const double cuadros = static_cast<double>(st.iterations() * kPorVuelta);
  st.counters["ms_cuadro"] = total / cuadros * 1000.0;
  st.counters["ms_cuadro_escalador"] = total_escalador / cuadros * 1000.0;
  if (total_escalador > 0) st.counters["contra_escalador"] = total / total_escalador;
}

// The halving of a 1080p yuv420p picture to bgr24 that every 1080p picture of the pass goes
// through, made here (MitadBgr) and, in the same iteration (the order alternating), by the graph
// that would make it otherwise, on one thread, timed by its CPU. The iteration's time is our own;
// counter "contra_escalador" = its CPU / the graph's.
void BM_MitadBgr(benchmark::State& st) {
  constexpr int kW = 1920, kH = 1080;
  std::shared_ptr<AVFrame> f(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
  f->format = AV_PIX_FMT_YUV420P;
  f->width = kW;
  f->height = kH;
  if (av_frame_get_buffer(f.get(), 0) < 0) {
    st.SkipWithError("sin memoria");
    return;
  }
  for (int p = 0; p < 3; ++p) {
    cv::Mat plano(p ? kH / 2 : kH, p ? kW / 2 : kW, CV_8UC1, f->data[p], static_cast<std::size_t>(f->linesize[p]));
    cv::randu(plano, 0, 256);
  }
  const std::string texto = "[in]scale=960:540:flags=area,format=bgr24[s]";
  auto mitad = pasada::MitadBgr::para(texto, *f);
  if (!mitad) {
    st.SkipWithError("sin la mitad propia en esta máquina");
    return;
  }
  pasada::Grafo grafo(texto, kW, kH, {"s"}, AV_PIX_FMT_YUV420P);
  constexpr int kPorVuelta = 50;
  const auto propia = [&] {
    const double t0 = cpu_hilo_s();
    for (int k = 0; k < kPorVuelta; ++k) benchmark::DoNotOptimize(mitad->hacer(*f));
    return cpu_hilo_s() - t0;
  };
  const auto del_grafo = [&] {
    const double t0 = cpu_hilo_s();
    for (int k = 0; k < kPorVuelta; ++k) benchmark::DoNotOptimize(grafo.filtrar_crudo(*f));
    return cpu_hilo_s() - t0;
  };
  const auto [total, total_grafo] = alternando(st, propia, del_grafo);
  const double cuadros = static_cast<double>(st.iterations() * kPorVuelta);
  st.counters["ms_cuadro"] = total / cuadros * 1000.0;
  st.counters["ms_cuadro_escalador"] = total_grafo / cuadros * 1000.0;
  if (total_grafo > 0) st.counters["contra_escalador"] = total / total_grafo;
}

}  // namespace

BENCHMARK(BM_MitadBgr)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ConversionCopia)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CopiaCodificar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_CopiaVisor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_Ramas)->Arg(1080)->Arg(2160)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CalidadPlanar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DecodificarCrudo)->Apply([](auto* b) { Argumentos(b, false); });
BENCHMARK(BM_HijaSola)->Apply([](auto* b) { Argumentos(b, true); });
BENCHMARK(BM_PasadaUnaHija)->Apply([](auto* b) { Argumentos(b, true); });
BENCHMARK(BM_PasadaCopiaHija)->Apply([](auto* b) {
  const int nucleos = static_cast<int>(std::thread::hardware_concurrency());
  for (int alto : {360, 1080, 2160})
    for (int n : {1, 2, 4, nucleos}) b->Args({alto, n, 1});
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
});
BENCHMARK(BM_Pasada)->Apply([](auto* b) { Argumentos(b, true); });
BENCHMARK_MAIN();
