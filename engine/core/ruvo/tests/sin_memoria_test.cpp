// Memory that runs out, through the real program: the analysis, the cut and the thumbnails on a
// two-camera day (clips of three scenes) with a recorder, in address spaces from 300 MB (too small
// to map the engine's modules or to start ffprobe) through 600 MB and 1 GB (the numeric library's
// buffers, the workers' threads) to 1.6-4 GB, where the reading pass starts and its threads, the
// numeric library's buffer and the decoders compete for what is left. Each run ends by itself
// within its limit, "ok" with all it was asked for or with the catalogue's memory error and its
// `fin`, never a hang, another code, a signal or a core file, and leaves no process of its group
// behind; an analysis that ran out leaves nothing that the next one keeps.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "proyecto/manifiesto.h"
#include "prueba/programa.h"
#include "ruvo/tests/acotado_prueba.h"
#include "ruvo/tests/motor_prueba.h"
#include "ruvo/tests/plantilla_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using namespace std::chrono_literals;

// A camera clip of three scenes (each a picture of its own) with a tone.
void clip_de_tres_escenas(const fs::path& d, const std::string& camara, const std::string& nombre, double escena,
                          const std::string& creacion) {
  fs::create_directories(d / camara);
  medios_prueba::Video v;
  v.ancho = 320;
  v.alto = 240;
  v.segmentos = {{"testsrc2", escena}, {"smptebars", escena}, {"color", escena, "red"}};
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  v.creacion = creacion;
  fs::copy_file(medios_prueba::video(v), d / camara / nombre);
}

// The project as each command finds it: created (for `analizar`), analysed (for `armar`), cut
// (for `miniaturas`); the day's footage beside them.
fs::path plantilla() {
  static const fs::path r = prueba_motor::plantilla("sin_memoria", [](const fs::path& d) {
    clip_de_tres_escenas(d, "CamA", "C0001.MP4", 1.5, "2024-05-01T10:00:00.000000Z");
    clip_de_tres_escenas(d, "CamB", "IMG_0101.MOV", 2.0, "2024-05-01T10:00:01.000000Z");
    fs::create_directories(d / "audio" / "ZOOM");
    medios_prueba::Grabacion g;
    g.duracion = 6.0;
    fs::copy_file(medios_prueba::wav(g), d / "audio" / "ZOOM" / "ZOOM0001.WAV");
    const std::string p = (d / "p").string();
    const auto crear = prueba_motor::correr({"crear", "--proyecto", p, "--nombre", "Boda", "--camara",
                                             "A=" + (d / "CamA").string(), "--camara", "B=" + (d / "CamB").string(),
                                             "--audio", (d / "audio").string(), "--sin-transcribir"});
    ASSERT_EQ(crear.codigo, 0) << crear.error;
    fs::copy(d / "p", d / "analizar", fs::copy_options::recursive);
    const auto analizar = prueba_motor::correr({"analizar", "--proyecto", p});
    ASSERT_EQ(analizar.codigo, 0) << analizar.error;
    fs::copy(d / "p", d / "armar", fs::copy_options::recursive);
    const auto armar = prueba_motor::correr({"armar", "--proyecto", p});
    ASSERT_EQ(armar.codigo, 0) << armar.error;
    fs::copy(d / "p", d / "miniaturas", fs::copy_options::recursive);
  });
  return r;
}

// Clip name -> its scenes' (start, end) in ms, from the analysis of project `p` (empty when it has none).
std::map<std::string, std::vector<std::pair<long long, long long>>> escenas_de(const fs::path& p) {
  std::map<std::string, std::vector<std::pair<long long, long long>>> r;
  std::error_code ec;
  if (!fs::exists(p / "footage_analysis.json", ec)) return r;
  const Json fa = herramientas::cargar(prueba_motor::leer(p / "footage_analysis.json"));
  for (const auto& [ruta, fila] : fa.items()) {
    auto& l = r[fs::path(ruta).filename().string()];
    for (const auto& e : fila["scenes"])
      l.emplace_back(std::llround(e["start_time"].get<double>() * 1000), std::llround(e["end_time"].get<double>() * 1000));
  }
  return r;
}

TEST(SinMemoria, CadaComandoTerminaConSuFinYSinProcesos) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  const fs::path base = plantilla();
  ASSERT_FALSE(base.empty());
  const auto verdad = escenas_de(base / "armar");
  ASSERT_EQ(verdad.size(), 2u);
  for (const auto& [clip, escenas] : verdad) EXPECT_EQ(escenas.size(), 3u) << clip;
  const Json plan = herramientas::cargar(prueba_motor::leer(base / "miniaturas" / "edit_plan.json"));
  // Bounds that stop the start, the modules or the workers, and bounds where the reading pass
  // starts: each run three times (what fails depends on timing), a bound's runs side by side.
  const std::vector<long> topes = {300, 600, 1000, 1600, 2000, 3000, 4000};
  for (int vez = 0; vez < 3; ++vez) {
    for (const std::string comando : {"analizar", "armar"}) {
      prueba_motor::Carpeta c;
      std::vector<prueba_motor::Pedido> pedidos, otra_vez;
      std::vector<fs::path> proyectos;
      for (const long mb : topes) {
        const fs::path p = c / (comando + "-" + std::to_string(mb));
        fs::copy(base / comando, p, fs::copy_options::recursive);
        proyectos.push_back(p);
        pedidos.push_back({{comando, "--proyecto", p.string()}, std::uint64_t(mb) * 1000000, c / ("en-" + std::to_string(mb))});
        otra_vez.push_back({{"analizar", "--proyecto", p.string()}, std::nullopt, c / ("sin-" + std::to_string(mb))});
      }
      const auto corridas = prueba_motor::correr_acotados(pedidos);
      for (std::size_t i = 0; i < corridas.size(); ++i) {
        SCOPED_TRACE(corridas[i].nombre + ", vez " + std::to_string(vez));
        const bool ok = prueba_motor::termino_ok_o_sin_memoria(corridas[i]);
        // "ok" is all of it: the whole analysis, or a cut of every shot.
        if (ok && comando == "analizar") {
          EXPECT_EQ(escenas_de(proyectos[i]), verdad);
        }
        if (ok && comando == "armar") {
          const Json hecho = herramientas::cargar(prueba_motor::leer(proyectos[i] / "edit_plan.json"));
          EXPECT_EQ(hecho["timeline"].size(), plan["timeline"].size());
        }
      }
      if (comando != "analizar") continue;
      // Out of memory, the next analysis without a bound keeps nothing the failed one made.
      const auto despues = prueba_motor::correr_acotados(otra_vez);
      for (std::size_t i = 0; i < despues.size(); ++i) {
        SCOPED_TRACE(corridas[i].nombre + ", vez " + std::to_string(vez) + ", otra vez sin tope");
        EXPECT_TRUE(despues[i].ok()) << despues[i].error;
        EXPECT_EQ(escenas_de(proyectos[i]), verdad);
      }
    }
  }
  prueba_motor::Carpeta c;
  std::vector<prueba_motor::Pedido> pedidos;
  for (const long mb : {300L, 600L, 1200L}) {
    const fs::path p = c / ("miniaturas-" + std::to_string(mb));
    fs::copy(base / "miniaturas", p, fs::copy_options::recursive);
    pedidos.push_back({{"miniaturas", "--proyecto", p.string()}, std::uint64_t(mb) << 20, c / ("en-" + std::to_string(mb))});
  }
  for (const auto& a : prueba_motor::correr_acotados(pedidos)) prueba_motor::termino_ok_o_sin_memoria(a);
}

// A clip whose reading failed (here a copy cut short) gets a row that says so; the clip made
// whole again with the time the failed read saw is read again by the next analysis, not kept.
TEST(SinMemoria, UnaFilaDeUnaLecturaFallidaSeLeeOtraVez) {
  const fs::path base = plantilla();
  ASSERT_FALSE(base.empty());
  prueba_motor::Carpeta c;
  for (const char* camara : {"CamA", "CamB"}) fs::copy(base / camara, c / camara, fs::copy_options::recursive);
  const fs::path clip = c / "CamA" / "C0001.MP4";
  const std::string entero = prueba_motor::leer(clip);
  const auto hora = fs::last_write_time(clip);
  prueba_motor::escribir(clip, entero.substr(0, 2048));
  fs::last_write_time(clip, hora);
  const std::string p = (c / "p").string();
  const auto crear = prueba_motor::correr({"crear", "--proyecto", p, "--nombre", "Boda", "--camara",
                                           "A=" + (c / "CamA").string(), "--camara", "B=" + (c / "CamB").string(),
                                           "--sin-transcribir"});
  ASSERT_EQ(crear.codigo, 0) << crear.error;
  const auto primera = prueba_motor::correr({"analizar", "--proyecto", p});
  ASSERT_EQ(primera.codigo, 0) << primera.error;
  const auto fallida = escenas_de(p);
  ASSERT_TRUE(fallida.count("C0001.MP4"));  // the failed read has its row
  ASSERT_NE(fallida.at("C0001.MP4").size(), 3u);
  prueba_motor::escribir(clip, entero);
  fs::last_write_time(clip, hora);
  const auto segunda = prueba_motor::correr({"analizar", "--proyecto", p});
  ASSERT_EQ(segunda.codigo, 0) << segunda.error;
  EXPECT_EQ(escenas_de(p), escenas_de(base / "armar"));
}

// A library that ends the process itself for a thread it cannot have (the OpenMP runtime's
// exit(1)), at each of the analysis' first threads, under a bounded address space: the run still
// ends with the memory error and its `fin` (or ok, complete, when it needed no more threads).
TEST(SinMemoria, UnaSalidaDeUnaBibliotecaTerminaConSuErrorYSuFin) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  const fs::path base = plantilla();
  ASSERT_FALSE(base.empty());
  const auto verdad = escenas_de(base / "armar");
  prueba_motor::Carpeta c;
  std::vector<prueba_motor::Pedido> pedidos;
  std::vector<fs::path> proyectos;
  for (const int libres : {0, 1, 2, 3, 5, 8}) {
    const fs::path p = c / ("analizar-" + std::to_string(libres));
    fs::copy(base / "analizar", p, fs::copy_options::recursive);
    proyectos.push_back(p);
    // One OpenMP thread already: the engine does not start itself again (and lose the preload's setting).
    pedidos.push_back({{"analizar", "--proyecto", p.string()}, std::uint64_t{4} << 30, c / ("en-" + std::to_string(libres)),
                       {{"LD_PRELOAD", RUVO_PRUEBA_HILOS},
                        {"RUVO_PRUEBA_HILOS_LIBRES", std::to_string(libres)},
                        {"RUVO_PRUEBA_HILOS_SALIDA", "1"},
                        {"OMP_NUM_THREADS", "1"}}});
  }
  const auto corridas = prueba_motor::correr_acotados(pedidos);
  int fallas = 0;
  for (std::size_t i = 0; i < corridas.size(); ++i) {
    SCOPED_TRACE("hilo que sale: " + std::to_string(i));
    if (prueba_motor::termino_ok_o_sin_memoria(corridas[i])) {
      EXPECT_EQ(escenas_de(proyectos[i]), verdad);
    } else {
      ++fallas;
    }
  }
  EXPECT_GT(fallas, 0);
}

// An abort or a fault under a bounded address space is the allocator giving up (a codec that gets
// no memory aborts): the running job still ends with the memory error and its `fin`, exit 1 (so
// no core), and nothing of its group is left. Without a bound the signal ends the engine as before.
TEST(SinMemoria, UnAbortoEnMemoriaAcotadaTerminaConSuErrorYSuFin) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  for (const int senal : {SIGABRT, SIGSEGV, SIGBUS}) {
    for (const bool acotada : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(senal)) + (acotada ? " con tope" : " sin tope"));
      prueba_motor::Carpeta c;
      const fs::path p = c / "p";
      proyecto::crear(p, "Boda", {});
      std::vector<std::string> args = {"/usr/bin/prlimit", "--core=0"};
      if (acotada) args.push_back("--as=" + std::to_string(std::uint64_t{8} << 30));
      args.insert(args.end(), {"--", prueba_motor::programa(), "_espera", "--proyecto", p.string()});
      prueba_motor::Motor m(args, {}, "/usr/bin/setsid");
      ASSERT_TRUE(m.esperar("progreso")) << m.error();
      if (acotada) {
        EXPECT_TRUE(m.atiende(senal));  // the last resort is in place before the signal comes
      }
      m.senal(senal);
      const auto fin = m.esperar("fin");
      const int estado = m.terminar();
      if (acotada) {
        ASSERT_TRUE(fin) << m.error();
        const auto e = m.eventos();
        ASSERT_GE(e.size(), 2u);
        EXPECT_EQ(e[e.size() - 2]["tipo"], "error");
        EXPECT_EQ(e[e.size() - 2]["codigo"], "sin_memoria");
        EXPECT_TRUE(e[e.size() - 2]["mensaje"].contains("es"));
        EXPECT_TRUE(e[e.size() - 2]["accion"].contains("es"));
        EXPECT_EQ(e.back()["estado"], "error");
        EXPECT_EQ(m.de_tipo("error").size(), 1u);
        EXPECT_EQ(estado, 1) << m.error();
        EXPECT_EQ(prueba_motor::grupo_vacio(m.pid()), std::vector<pid_t>{});
      } else {
        EXPECT_FALSE(fin);
        EXPECT_EQ(estado, -senal);
        ::kill(-m.pid(), SIGKILL);
      }
    }
  }
}

}  // namespace
