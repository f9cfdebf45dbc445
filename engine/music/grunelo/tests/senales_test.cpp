// The program stopped while it encodes an own song: SIGTERM ends it with no child left and no
// copy that looks finished; after SIGKILLs at varied moments a rerun analyses only whole copies.
#include <gtest/gtest.h>

#include <signal.h>

#include <random>
#include <thread>

#include "grunelo/tests/escena.h"
#include "plataforma/subproceso.h"

namespace {

using namespace grunelo_prueba;

plataforma::Proceso lanzar(const std::vector<std::string>& args) {
  std::vector<std::string> argv{GRUNELO_PROGRAMA};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso o;
  o.capturar_salida = false;
  o.descartar = true;
  o.nuevo_grupo = true;
  return plataforma::Proceso::lanzar(argv, o);
}

bool hay_parcial(const fs::path& carpeta) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(carpeta, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename().string().find(".parcial") != std::string::npos) return true;
  return false;
}

bool grupo_vivo(pid_t grupo) { return ::kill(-grupo, 0) == 0; }

// A long tone: its encode lasts long enough to be stopped.
fs::path largo() {
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=900"}, "flac");
}

TEST(Senales, TermMidEncode) {
  Escena s;
  const fs::path src = largo();
  auto p = lanzar({"--local", s.datos.ruta().string(), src.string()});
  const pid_t grupo = p.pid();
  // The copy is written once the song's loudness is measured (a pass over the whole song first).
  for (int i = 0; i < 12000 && !hay_parcial(s.canciones()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(hay_parcial(s.canciones()));
  p.senal(SIGTERM);
  const auto codigo = p.esperar(60);
  ASSERT_TRUE(codigo.has_value());
  EXPECT_NE(*codigo, 0);
  for (int i = 0; i < 200 && grupo_vivo(grupo); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(grupo_vivo(grupo));
  std::size_t m4a = 0;
  for (const auto& e : fs::directory_iterator(s.canciones())) m4a += e.path().extension() == ".m4a" &&
                                                                     e.path().filename().string().find(".parcial") == std::string::npos;
  EXPECT_EQ(m4a, 0u);
  EXPECT_FALSE(fs::exists(s.datos / "music_candidates.json"));
}

TEST(Senales, KillsThenRerunAnalysesWholeCopies) {
  Escena s;
  const fs::path src = medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=370:duration=60"}, "flac");
  std::mt19937 azar(82);
  for (int vez = 0; vez < 4; ++vez) {
    auto p = lanzar({"--local", s.datos.ruta().string(), src.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 1500)(azar)));
    p.senal(SIGKILL, true);
    p.esperar(60);
  }
  auto p = lanzar({"--local", s.datos.ruta().string(), src.string()});
  ASSERT_EQ(p.esperar(240), 0);
  const Json c = s.candidatas()["candidates"];
  ASSERT_EQ(c.size(), 1u);
  EXPECT_NEAR(c[0]["duration"].get<double>(), 60.0, 0.5);
}

}  // namespace
