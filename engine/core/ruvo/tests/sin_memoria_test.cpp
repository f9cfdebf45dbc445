// Memory that runs out, through the real program: the cut, the analysis and the thumbnails on a
// two-camera day with a recorder, each in an address space of 300 MB, 600 MB and 1.2 GB (too
// small to map the engine's modules, to start ffprobe, or for the numeric library's buffers and
// the workers' threads). Each run ends by itself, "ok" or with the catalogue's memory error and
// its `fin`, never a hang, another code or a signal, and leaves no process of its group behind.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "proyecto/manifiesto.h"
#include "prueba/programa.h"
#include "ruvo/tests/motor_prueba.h"
#include "ruvo/tests/plantilla_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using namespace std::chrono_literals;

// The project as each command finds it: created (for `analizar`), analysed (for `armar`), cut
// (for `miniaturas`); the day's footage beside them.
fs::path plantilla() {
  static const fs::path r = prueba_motor::plantilla("sin_memoria", [](const fs::path& d) {
    prueba_motor::clip_de_camara(d, 4.0);
    prueba_motor::clip_de_camara(d, 5.0, "CamB", "IMG_0101.MOV", "2024-05-01T10:00:01.000000Z");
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

TEST(SinMemoria, CadaComandoTerminaConSuFinYSinProcesos) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  const fs::path base = plantilla();
  ASSERT_FALSE(base.empty());
  for (const char* comando : {"analizar", "armar", "miniaturas"}) {
    for (const long mb : {300L, 600L, 1200L}) {
      SCOPED_TRACE(std::string(comando) + " en " + std::to_string(mb) + " MB");
      prueba_motor::Carpeta c;
      const fs::path p = c / "p";
      fs::copy(base / comando, p, fs::copy_options::recursive);
      // setsid: the engine leads a group of its own (prlimit and the engine keep its pid).
      prueba_motor::Motor m({"/usr/bin/prlimit", "--as=" + std::to_string(mb << 20), "--", prueba_motor::programa(),
                             comando, "--proyecto", p.string()},
                            {}, "/usr/bin/setsid");
      std::optional<Json> fin;
      const auto hasta = std::chrono::steady_clock::now() + 120s;
      while (!fin && std::chrono::steady_clock::now() < hasta) fin = m.esperar("fin");
      if (!fin) ::kill(-m.pid(), SIGKILL);
      const int estado = m.terminar();
      ASSERT_TRUE(fin) << "sin fin en 120 s\n" << m.error();
      const auto errores = m.de_tipo("error");
      if ((*fin)["estado"] == "ok") {
        EXPECT_TRUE(errores.empty());
        EXPECT_EQ(estado, 0) << m.error();
        EXPECT_EQ(m.de_tipo("resultado").size(), 1u);
      } else {
        EXPECT_EQ((*fin)["estado"], "error");
        ASSERT_EQ(errores.size(), 1u) << m.error();
        EXPECT_EQ(errores[0]["codigo"], "sin_memoria") << errores[0].dump() << "\n" << m.error();
        EXPECT_EQ(estado, 1) << m.error();
      }
      EXPECT_EQ(prueba_motor::grupo_vacio(m.pid()), std::vector<pid_t>{});
    }
  }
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
