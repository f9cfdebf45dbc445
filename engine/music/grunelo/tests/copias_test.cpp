// The loudness copies `grunelo --local` makes of the songs a user brings, measured on the encoded
// files by ffmpeg's EBU R128 meter, and what the run says of a song its peaks keep from the target;
// a stop while a copy is measured leaves no partial copy.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dovenila/dovenila.h"
#include "dovenila/tests/medida.h"
#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;

// `segundos` of the aevalsrc expression at 44100 Hz in `canales` channels, in `formato` ("m4a": AAC
// as a download brings it, else 16-bit WAV).
fs::path cancion(const std::string& expresion, double segundos, int canales, const std::string& formato) {
  std::vector<std::string> a{"-f", "lavfi", "-i", "aevalsrc=" + expresion + ":s=44100:d=" + std::to_string(segundos),
                             "-ac", std::to_string(canales)};
  if (formato == "m4a")
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
  else
    a.insert(a.end(), {"-c:a", "pcm_s16le"});
  return medios_prueba::por_ffmpeg(a, formato);
}

// A click song at `bpm`: a kick on every beat, a noise burst on each bar's first.
fs::path clicks(int bpm, double segundos) {
  const std::string beat = std::to_string(60.0 / bpm), compas = std::to_string(240.0 / bpm);
  return cancion("0.9*sin(2*PI*55*t)*exp(-mod(t\\," + beat + ")*25)+if(lt(mod(t\\," + compas +
                     ")\\,0.05)\\,0.7*(2*random(0)-1)\\,0)",
                 segundos, 2, "m4a");
}

// The loudness and true peak of the song encoded as the copies are, lowered or raised whole by `db`.
std::pair<double, double> llana(const fs::path& fuente, double db) {
  prueba::Carpeta d("grunelo-llana");
  const fs::path c = d / "llana.m4a";
  plataforma::ejecutar({"ffmpeg", "-v", "error", "-y", "-i", "file:" + fuente.string(), "-vn", "-af",
                        "volume=" + std::to_string(db) + "dB", "-ar", "44100", "-c:a", "aac", "-b:a", "192k",
                        "file:" + c.string()});
  return {prueba::lufs(c), prueba::pico(c)};
}

// The loudness of the plain gain-down under the limit: the song encoded as the copies are, then
// lowered as a whole until its true peak is at the limit.
double bajada_simple(const fs::path& fuente) {
  const auto [l, tp] = llana(fuente, 0.0);
  return l + (dovenila::TP_TARGET - tp);
}

struct Caso {
  std::string nombre;
  fs::path fuente;
  bool alcanzable;     // can reach the target under the limit
  bool entera = false;  // its peaks leave room for the whole gain: moved whole, no peak held
};

struct Corrida {
  plataforma::ResultadoProceso r;
  fs::path copia;
};

// `grunelo --local` over one song in a data folder of its own.
Corrida local(const fs::path& datos, const fs::path& cancion) {
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.limite_s = 280;
  o.entorno = {{"XDG_DATA_HOME", (datos / "xdg").string()}};
  Corrida c{plataforma::ejecutar({GRUNELO_PROGRAMA, "--local", datos.string(), cancion.string()}, o), {}};
  for (const auto& e : fs::directory_iterator(datos / "music_candidates"))
    if (e.path().extension() == ".m4a") c.copia = e.path();
  return c;
}

std::vector<std::string> parciales(const fs::path& carpeta) {
  std::vector<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(carpeta))
    if (e.path().filename().string().find(".parcial.") != std::string::npos) r.push_back(e.path().string());
  return r;
}

// Every copy at most -1.5 dBTP on the encoded file; within 1 LU of -14 LUFS where the song can get
// there; else at least the plain gain-down under the limit, and the run says the level it reached
// and that the song's peaks kept it there. The songs run side by side, one process each.
TEST(CopiasLocales, EveryCopyAtTheTargetOrAtTheMostItsPeaksAllow) {
  std::vector<Caso> casos = {
      {"click 100 BPM", clicks(100, 40), true},
      {"click 128 BPM", clicks(128, 40), true},
      {"square clicks over silence", cancion("if(lt(mod(t\\,0.5)\\,0.0015)\\,0.9\\,0)", 20, 1, "wav"), false},
      {"saturated mix", cancion("clip(3*sin(2*PI*110*t)+1.5*(2*random(0)-1)\\,-0.99\\,0.99)", 30, 2, "m4a"), true, true},
      {"dynamic song", cancion("if(lt(mod(t\\,20)\\,12)\\,0.02\\,0.5)*(0.6*sin(2*PI*220*t)+0.3*sin(2*PI*331*t))*"
                               "(0.7+0.3*sin(2*PI*2*t))", 60, 2, "m4a"), true, true},
      {"10-minute song", cancion("0.4*sin(2*PI*55*t)*exp(-mod(t\\,0.5)*20)+0.05*sin(2*PI*440*t)*(1+sin(2*PI*0.1*t))+"
                                 "0.02*(2*random(0)-1)", 600, 2, "m4a"), true},
  };
  EXPECT_GT(prueba::lufs(casos[3].fuente), -3.0);  // the saturated mix is near 0 LUFS
  prueba::Carpeta raiz("grunelo-copias");
  std::vector<Corrida> corridas(casos.size());
  std::vector<double> simple(casos.size());
  std::vector<std::thread> hilos;
  for (std::size_t i = 0; i < casos.size(); ++i)
    hilos.emplace_back([&, i] {
      corridas[i] = local(raiz / std::to_string(i), casos[i].fuente);
      if (!casos[i].alcanzable) simple[i] = bajada_simple(casos[i].fuente);
    });
  for (auto& h : hilos) h.join();

  std::printf("%-28s %10s %10s %10s  %s\n", "song", "LUFS", "dBTP", "plain", "said");
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const Caso& c = casos[i];
    const Corrida& k = corridas[i];
    SCOPED_TRACE(c.nombre);
    ASSERT_EQ(k.r.codigo, 0) << k.r.salida << k.r.error;
    ASSERT_FALSE(k.copia.empty()) << k.r.salida;
    const double l = prueba::lufs(k.copia), tp = prueba::pico(k.copia);
    const std::string aviso = "  aviso: la copia de " + c.fuente.filename().string() + " quedó en ";
    const bool dicho = k.r.salida.find(aviso) != std::string::npos;
    std::printf("%-28s %10.1f %10.1f %10s  %s\n", c.nombre.c_str(), l, tp,
                c.alcanzable ? "" : std::to_string(simple[i]).substr(0, 5).c_str(), dicho ? "yes" : "no");
    EXPECT_LE(tp, dovenila::TP_TARGET);
    // Moved whole, not driven into the limiter: the copy's peak stays well under the limit.
    if (c.entera) EXPECT_LT(tp, dovenila::TP_TARGET - 2.0);
    if (c.alcanzable) {
      EXPECT_NEAR(l, dovenila::LUFS_TARGET, 1.0);
      EXPECT_FALSE(dicho) << k.r.salida;
    } else {
      // The copy keeps 0.1 dB under the limit by the engine's meter, which may read a little
      // over ffmpeg's.
      EXPECT_GE(l, simple[i] - 0.15);
      EXPECT_TRUE(dicho) << k.r.salida;
      char nivel[16];
      std::snprintf(nivel, sizeof nivel, "%.1f LUFS", l);
      EXPECT_NE(k.r.salida.find(aviso + nivel), std::string::npos) << k.r.salida;
      EXPECT_NE(k.r.salida.find("sus picos no la dejan llegar a -14 LUFS bajo -1.5 dBTP"), std::string::npos);
    }
  }
  EXPECT_EQ(parciales(raiz.ruta()), std::vector<std::string>{});
}

// SIGTERM while the copy is measured: grunelo ends with 128 + SIGTERM and leaves no partial copy.
TEST(CopiasLocales, AStopDuringTheMeasureLeavesNoPartialCopy) {
  prueba::Carpeta d("grunelo-copia-parada");
  const fs::path fuente = cancion("0.1*sin(2*PI*440*t)", 5, 2, "wav");
  d.escribir("bin/ffmpeg", "#!/bin/sh\ncase \"$*\" in *.parcial.m4a\\ -map*) touch " + (d / "midiendo").string() +
                               "; exec sleep 60;; esac\nexec ffmpeg \"$@\"\n");
  fs::permissions(d / "bin/ffmpeg", fs::perms::owner_all);
  fs::create_symlink(fs::canonical(*herramientas::binario("ffprobe")), d / "bin/ffprobe");
  plataforma::OpcionesProceso o;
  o.descartar = true;
  o.nuevo_grupo = true;
  o.entorno = {{"XDG_DATA_HOME", (d / "xdg").string()}, {"RUVO_FFMPEG_DIR", (d / "bin").string()}};
  auto p = plataforma::Proceso::lanzar({GRUNELO_PROGRAMA, "--local", (d / "datos").string(), fuente.string()}, o);
  for (int i = 0; i < 600 && !fs::exists(d / "midiendo"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(d / "midiendo"));
  ASSERT_FALSE(parciales(d / "datos").empty());  // the copy was written and is being measured
  p.senal(SIGTERM);
  const auto codigo = p.esperar(30);
  ASSERT_TRUE(codigo.has_value());
  EXPECT_EQ(*codigo, 128 + SIGTERM);
  EXPECT_EQ(parciales(d / "datos"), std::vector<std::string>{});
}

}  // namespace
