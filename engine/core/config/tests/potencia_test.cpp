/*
 * Checks how power levels, worker counts, kept memory readings and the Whisper back-end choice
 * respond to environment variables and to the machine. Tests control both inputs: Entorno sets or
 * unsets variables, and SistemaDePrueba puts a Sistema made of lambdas in place of the real
 * machine for its scope. The free-memory reading outlives a test, so those that depend on it call
 * olvidar_memoria_disponible() before they start and again when they end.
 */
#include "config/potencia.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "config/sistema.h"
#include "entorno.h"
#include "prueba/carpeta.h"

namespace config {
namespace {

using prueba::Entorno;
using V = std::vector<std::string>;

// Builds a machine with fixed answers, so a test varies just the cores and memory it is about.
// tope_procesos returns its argument, meaning no system limit, and prioridad_baja does nothing,
// which leaves the test process at its own priority.
Sistema maquina(int nucleos, double ram = 64.0, std::optional<double> libre = 32.0) {
  Sistema s;
  s.nucleos = [nucleos] { return nucleos; };
  s.ram_total_gb = [ram] { return ram; };
  s.memoria_disponible_gb = [libre] { return libre; };
  s.tope_procesos = [](int n) { return n; };
  s.windows = [] { return false; };
  s.prioridad_baja = [](int) {};
  return s;
}

// A reduced level divides the cores, rounds down and stops at 1: liviana on 10 cores gives 10 / 4
// = 2, and on 2 cores the 0 is raised to 1. The spelling must match exactly, so "Equilibrada" and
// " liviana" count as toda, which has no cap and lets hilos(8) return 8.
TEST(Potencia, LevelsCoresAndThreads) {
  const struct {
    std::optional<std::string> nivel;
    int nucleos;
    std::string potencia;
    std::optional<int> tope;
    int hilos8;
    V ffmpeg;
    // Follows the core cap but stops at 4: equilibrada on 10 cores has a cap of 5 and gives 4
    // here, on 6 cores it gives 3. Full power gives 0 rather than a count.
    int whisper;
  } casos[] = {
      {std::nullopt, 10, "toda", std::nullopt, 8, {}, 0},
      {"", 10, "toda", std::nullopt, 8, {}, 0},
      {"Equilibrada", 10, "toda", std::nullopt, 8, {}, 0},
      {" liviana", 10, "toda", std::nullopt, 8, {}, 0},
      {"maxima", 10, "toda", std::nullopt, 8, {}, 0},
      {"toda", 10, "toda", std::nullopt, 8, {}, 0},
      {"equilibrada", 10, "equilibrada", 5, 1, {"-threads", "1"}, 4},
      {"equilibrada", 6, "equilibrada", 3, 1, {"-threads", "1"}, 3},
      {"equilibrada", 2, "equilibrada", 1, 1, {"-threads", "1"}, 1},
      {"liviana", 10, "liviana", 2, 1, {"-threads", "1"}, 2},
      {"liviana", 2, "liviana", 1, 1, {"-threads", "1"}, 1},
      {"liviana", 1, "liviana", 1, 1, {"-threads", "1"}, 1},
      {"equilibrada", 0, "equilibrada", 2, 1, {"-threads", "1"}, 2},  // cores unknown count as 4
      {"liviana", 32, "liviana", 8, 1, {"-threads", "1"}, 4},
  };
  for (const auto& c : casos) {
    Entorno e;
    e.poner("QUELMORA_POTENCIA", c.nivel);
    SistemaDePrueba s(maquina(c.nucleos));
    const std::string nombre = (c.nivel ? "'" + *c.nivel + "'" : "<unset>") + " on " + std::to_string(c.nucleos);
    EXPECT_EQ(potencia(), c.potencia) << nombre;
    EXPECT_EQ(tope_nucleos(), c.tope) << nombre;
    EXPECT_EQ(hilos(8), c.hilos8) << nombre;
    EXPECT_EQ(hilos_ffmpeg(), c.ffmpeg) << nombre;
    EXPECT_EQ(hilos_whisper(), c.whisper) << nombre;
  }
}

class AplicarPotencia : public ::testing::Test {
 protected:
  void SetUp() override {
    // aplicar_potencia() fills in just the variables that are missing, so one inherited from the
    // shell would change the expected lists.
    for (const char* v : kVariables) e_.poner(v, std::nullopt);
  }
  static constexpr const char* kVariables[] = {"OMP_NUM_THREADS", "VECLIB_MAXIMUM_THREADS", "OPENBLAS_NUM_THREADS",
                                               "MKL_NUM_THREADS"};
  // Keeps the order of kVariables, which the expected lists follow. nullopt means unset and ""
  // means set but empty, a difference the tests rely on.
  static std::vector<std::optional<std::string>> variables() {
    std::vector<std::optional<std::string>> r;
    for (const char* v : kVariables) {
      const char* x = std::getenv(v);
      r.push_back(x ? std::optional<std::string>(x) : std::nullopt);
    }
    return r;
  }
  Entorno e_;
};

TEST_F(AplicarPotencia, ReducedLevelsSetMissingThreadVariablesAndLowerPriority) {
  for (const auto& [nivel, paso] : {std::pair<std::string, int>{"equilibrada", 5}, {"liviana", 10}}) {
    Entorno local;
    // One variable already has a value and another is set but empty. Both must survive the call
    // unchanged, so the result is 3, 1, 1 and the empty text.
    local.poner("QUELMORA_POTENCIA", nivel).poner("OMP_NUM_THREADS", "3").poner("MKL_NUM_THREADS", "");
    std::vector<int> pedidos;
    Sistema m = maquina(8);
    m.prioridad_baja = [&](int n) { pedidos.push_back(n); };
    SistemaDePrueba s(m);
    aplicar_potencia();
    EXPECT_EQ(variables(), (std::vector<std::optional<std::string>>{"3", "1", "1", ""})) << nivel;
    EXPECT_EQ(pedidos, std::vector<int>{paso}) << nivel;
  }
}

// At full power no variable is written, yet on Windows prioridad_baja is still called once, with
// 0. The level is not set here, so the test needs an environment where QUELMORA_POTENCIA names no
// reduced level.
TEST_F(AplicarPotencia, FullPowerTouchesNothingOffWindows) {
  std::vector<int> pedidos;
  Sistema m = maquina(8);
  m.prioridad_baja = [&](int n) { pedidos.push_back(n); };
  {
    SistemaDePrueba s(m);
    aplicar_potencia();
    EXPECT_EQ(variables(), std::vector<std::optional<std::string>>(4));
    EXPECT_TRUE(pedidos.empty());
  }
  m.windows = [] { return true; };
  SistemaDePrueba s(m);
  aplicar_potencia();
  EXPECT_EQ(pedidos, std::vector<int>{0});
}

// Lowering the priority is best effort: a refusal must not escape, and the thread variables must
// be set all the same.
TEST_F(AplicarPotencia, ARefusedPriorityChangeIsIgnored) {
  Entorno local;
  local.poner("QUELMORA_POTENCIA", "liviana");
  Sistema m = maquina(8);
  m.prioridad_baja = [](int) { throw std::system_error(EPERM, std::generic_category()); };
  SistemaDePrueba s(m);
  EXPECT_NO_THROW(aplicar_potencia());
  EXPECT_EQ(variables(), (std::vector<std::optional<std::string>>{"1", "1", "1", "1"}));
}

// The automatic count is the smallest bound that applies, and at least 1. The level cap is not
// reduced by the reserve: 10 cores at equilibrada give min(10 - 1, 5) = 5. When a worker needs
// memory, installed memory counts above 8 GB, so (12 - 8) / 1 = 4. Free memory keeps a margin: in
// the first row 6 / 2.5 alone would allow 2, yet 1 is expected.
TEST(Trabajadores, Sizing) {
  const struct {
    const char* nombre;
    // A positive count overrides the cores, the level and the memory, even at 50 GB a worker on a
    // 4 GB machine. Zero, negative and empty values size automatically.
    std::optional<std::string> workers;
    std::optional<std::string> nivel;
    int nucleos;
    double gb;
    int reserva;
    double ram;
    std::optional<double> libre;
    int esperado;
  } casos[] = {
      {"worked example", std::nullopt, std::nullopt, 10, 2.5, 1, 16.0, 6.0, 1},
      {"defaults on 8 cores", std::nullopt, std::nullopt, 8, 0.0, 1, 16.0, 6.0, 7},
      {"no reserve", std::nullopt, std::nullopt, 8, 0.0, 0, 16.0, 6.0, 8},
      {"one core", std::nullopt, std::nullopt, 1, 0.0, 1, 16.0, 6.0, 1},
      {"cores unknown", std::nullopt, std::nullopt, 0, 0.0, 1, 16.0, 6.0, 3},
      {"level cap", std::nullopt, "equilibrada", 10, 0.0, 1, 16.0, 6.0, 5},
      {"installed memory bound", std::nullopt, std::nullopt, 16, 1.0, 1, 12.0, std::nullopt, 4},
      {"available memory bound", std::nullopt, std::nullopt, 16, 1.0, 1, 64.0, 4.6, 3},
      {"little memory still gives one", std::nullopt, std::nullopt, 16, 1.0, 1, 6.0, 0.5, 1},
      {"manual count beats everything", "3", "liviana", 2, 50.0, 1, 4.0, 0.1, 3},
      {"manual count with blanks", " 4 ", std::nullopt, 2, 0.0, 1, 16.0, 6.0, 4},
      {"zero sizes automatically", "0", std::nullopt, 8, 0.0, 1, 16.0, 6.0, 7},
      {"empty sizes automatically", "", std::nullopt, 8, 0.0, 1, 16.0, 6.0, 7},
      {"negative sizes automatically", "-2", std::nullopt, 8, 0.0, 1, 16.0, 6.0, 7},
      {"negative, small machine", "-5", "liviana", 1, 0.0, 1, 16.0, 6.0, 1},
  };
  for (const auto& c : casos) {
    Entorno e;
    e.poner("RUVO_WORKERS", c.workers).poner("QUELMORA_POTENCIA", c.nivel);
    SistemaDePrueba s(maquina(c.nucleos, c.ram, c.libre));
    // A reading is kept for 5 seconds, so without this a row could be sized by the free memory of
    // the row before.
    olvidar_memoria_disponible();
    EXPECT_EQ(trabajadores(c.gb, c.reserva), c.esperado) << c.nombre;
  }
  olvidar_memoria_disponible();
}

TEST(Trabajadores, NotAnIntegerFailsAndTheSystemCapApplies) {
  SistemaDePrueba s(maquina(8));
  // A blank text is refused although an empty one sizes automatically. "3.0" and "1e3" are refused
  // even though their values are whole.
  for (const char* malo : {"x", "3.0", " ", "1e3", "4_"}) {
    Entorno e;
    e.poner("RUVO_WORKERS", malo);
    EXPECT_THROW(trabajadores(), std::invalid_argument) << malo;
  }
  Sistema tope = maquina(100);
  // The system limit holds for manual and automatic counts alike: 90 requested and 100 cores both
  // end at 61.
  tope.tope_procesos = [](int n) { return std::min(n, 61); };
  SistemaDePrueba t(tope);
  Entorno e;
  e.poner("RUVO_WORKERS", "90");
  EXPECT_EQ(trabajadores(), 61);
  e.poner("RUVO_WORKERS", std::nullopt);
  EXPECT_EQ(trabajadores(), 61);
}

// With no memory need the reading is skipped altogether. The second call must read once, which
// shows only because any earlier reading was dropped first.
TEST(Trabajadores, NoMemoryReadingWithoutAMemoryNeed) {
  int lecturas = 0;
  Sistema m = maquina(8);
  m.memoria_disponible_gb = [&]() -> std::optional<double> {
    ++lecturas;
    return 4.0;
  };
  SistemaDePrueba s(m);
  olvidar_memoria_disponible();
  Entorno e;
  e.poner("RUVO_WORKERS", std::nullopt);
  trabajadores(0.0);
  EXPECT_EQ(lecturas, 0);
  trabajadores(1.0);
  EXPECT_EQ(lecturas, 1);
  olvidar_memoria_disponible();
}

// The fake clock moves time without waiting. At 1004.9 the kept 3.5 still comes back although
// valor is already 1.0; at 1005 it is read again. A failure is kept under the same rule, so the
// 9.0 available one second later is not seen.
TEST(MemoriaDisponible, OneReadingServesFiveSecondsFailuresIncluded) {
  double ahora = 1000.0;
  int lecturas = 0;
  std::optional<double> valor = 3.5;
  Sistema m = maquina(8);
  m.reloj = [&] { return ahora; };
  m.memoria_disponible_gb = [&] {
    ++lecturas;
    return valor;
  };
  SistemaDePrueba s(m);
  olvidar_memoria_disponible();
  EXPECT_EQ(memoria_disponible_gb(), 3.5);
  ahora += 4.9;
  valor = 1.0;
  EXPECT_EQ(memoria_disponible_gb(), 3.5);
  EXPECT_EQ(lecturas, 1);
  ahora += 0.1;  // 5 s after the reading
  EXPECT_EQ(memoria_disponible_gb(), 1.0);
  EXPECT_EQ(lecturas, 2);
  ahora += 10.0;
  valor.reset();
  EXPECT_EQ(memoria_disponible_gb(), std::nullopt);
  valor = 9.0;
  ahora += 1.0;
  EXPECT_EQ(memoria_disponible_gb(), std::nullopt);  // a failed reading is cached too
  EXPECT_EQ(lecturas, 3);
  olvidar_memoria_disponible();
}

TEST(Presion, ReadingOrNormalWhenUnreadable) {
  Sistema m = maquina(8);
  m.presion_memoria = [] { return 4; };
  {
    SistemaDePrueba s(m);
    EXPECT_EQ(_presion(), 4);
  }
  // A reading that throws must not escape; it counts as level 1.
  m.presion_memoria = []() -> int { throw std::system_error(ENOENT, std::generic_category()); };
  SistemaDePrueba s(m);
  EXPECT_EQ(_presion(), 1);
}

// No SistemaDePrueba is in place, so the host's own level is read and either value may come back.
TEST(Presion, TheRealMachineGivesALevelOfTheScale) {
  const int p = _presion();
  EXPECT_TRUE(p == 1 || p == 4) << p;
}

// Gives each test a fresh folder with config.json and one weights file, since ModelFolder takes
// pieces out of it. The contents are dummies: these tests turn on the names and kinds of the
// entries.
class Whisper : public ::testing::Test {
 protected:
  void SetUp() override {
    modelo_ = ::prueba::carpeta("mlx_modelo");
    std::filesystem::create_directories(modelo_);
    std::ofstream(modelo_ / "config.json") << "{}";
    std::ofstream(modelo_ / "weights.safetensors") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(modelo_); }
  std::filesystem::path modelo_;
};

TEST_F(Whisper, BackEndChoiceAndFallBackWarning) {
  const std::string mac = "RUVO_WHISPER=mlx pedido pero no es una Mac con Apple Silicon: sigo con faster-whisper\n";
  const std::string sin_mlx = "RUVO_WHISPER=mlx pedido pero mlx-whisper no está instalado: sigo con faster-whisper\n";
  const std::string sin_modelo =
      "RUVO_WHISPER=mlx pedido pero falta el modelo (RUVO_WHISPER_MLX_MODELO): sigo con faster-whisper\n";
  // Each row that warns breaks a single condition, so its message has one cause. "aarch64" does
  // not pass for arm64, and "MLX" counts as no request, so it falls back without a warning.
  const struct {
    std::optional<std::string> pedido;
    std::string arquitectura;
    bool instalado;
    bool con_modelo;
    std::string motor;
    std::string aviso;
  } casos[] = {
      {std::nullopt, "arm64", true, true, "fw", ""},
      {"fw", "arm64", true, true, "fw", ""},
      {"MLX", "arm64", true, true, "fw", ""},
      {"mlx", "x86_64", true, true, "fw", mac},
      {"mlx", "aarch64", true, true, "fw", mac},
      {"mlx", "arm64", false, true, "fw", sin_mlx},
      {"mlx", "arm64", true, false, "fw", sin_modelo},
      {"mlx", "arm64", true, true, "mlx", ""},
  };
  for (const auto& c : casos) {
    Entorno e;
    e.poner("RUVO_WHISPER", c.pedido)
        .poner("RUVO_WHISPER_MLX_MODELO", c.con_modelo ? std::optional<std::string>(modelo_.string()) : std::nullopt);
    Sistema m;
    m.arquitectura = [&] { return c.arquitectura; };
    m.mlx_instalado = [&] { return c.instalado; };
    SistemaDePrueba s(m);
    ::testing::internal::CaptureStderr();
    // Kept in a variable so that the call runs while stderr is being captured.
    const std::string motor = whisper_motor();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.aviso) << c.arquitectura;
    EXPECT_EQ(motor, c.motor) << c.arquitectura;
  }
  // On this machine MLX is never usable.
  Entorno e;
  e.poner("RUVO_WHISPER", "mlx");
  ::testing::internal::CaptureStderr();
  // Which warning appears depends on the machine, so the check that follows asks just for some
  // text.
  EXPECT_EQ(whisper_motor(), "fw");
  EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
}

TEST_F(Whisper, ModelFolder) {
  Entorno e;
  e.poner("RUVO_WHISPER_MLX_MODELO", modelo_.string());
  EXPECT_EQ(modelo_mlx(), modelo_.string());

  // A relative path comes back as given.
  const auto previa = std::filesystem::current_path();
  // The bare folder name resolves against the current folder, which belongs to the whole process
  // and so is put back afterwards.
  std::filesystem::current_path(modelo_.parent_path());
  e.poner("RUVO_WHISPER_MLX_MODELO", modelo_.filename().string());
  EXPECT_EQ(modelo_mlx(), modelo_.filename().string());
  std::filesystem::current_path(previa);

  e.poner("RUVO_WHISPER_MLX_MODELO", "");
  EXPECT_EQ(modelo_mlx(), std::nullopt);
  e.poner("RUVO_WHISPER_MLX_MODELO", (modelo_ / "no_existe").string());
  EXPECT_EQ(modelo_mlx(), std::nullopt);

  // Swaps the weights for a file with another name, to show that the name has to match.
  std::filesystem::remove(modelo_ / "weights.safetensors");
  std::ofstream(modelo_ / "pesos.bin") << "x";
  e.poner("RUVO_WHISPER_MLX_MODELO", modelo_.string());
  EXPECT_EQ(modelo_mlx(), std::nullopt);  // no weights.*

  // Weights are back, under another extension, so config.json is the one thing wrong. The file
  // must go before a folder can take its name.
  std::ofstream(modelo_ / "weights.npz") << "x";
  std::filesystem::remove(modelo_ / "config.json");
  std::filesystem::create_directory(modelo_ / "config.json");
  EXPECT_EQ(modelo_mlx(), std::nullopt);  // config.json is a folder
}

// One process is the floor for unset, empty, zero and negative values. A text that is no integer
// throws instead of falling back to 1.
TEST(WhisperMlx, ProcessCount) {
  const struct {
    std::optional<std::string> valor;
    int esperado;
  } casos[] = {{std::nullopt, 1}, {"", 1}, {"0", 1}, {"-3", 1}, {"3", 3}};
  for (const auto& c : casos) {
    Entorno e;
    e.poner("RUVO_WHISPER_MLX_PROCESOS", c.valor);
    EXPECT_EQ(procesos_whisper_mlx(), c.esperado);
  }
  Entorno e;
  e.poner("RUVO_WHISPER_MLX_PROCESOS", "dos");
  EXPECT_THROW(procesos_whisper_mlx(), std::invalid_argument);
}

// Blanks around the number, a sign, leading zeros and single underscores between digits are
// accepted. An empty text throws here, although an empty RUVO_WORKERS means automatic sizing.
TEST(LeerEntero, Forms) {
  const struct {
    const char* texto;
    long long valor;
  } buenos[] = {{"3", 3}, {" 42\n", 42}, {"-7", -7}, {"+5", 5}, {"1_000", 1000}, {"007", 7}};
  for (const auto& c : buenos) EXPECT_EQ(leer_entero(c.texto), c.valor) << c.texto;
  for (const char* malo : {"", " ", "x", "3.0", "1e3", "_1", "1__0", "1_", "--1", "0x10", "1 2"})
    EXPECT_THROW(leer_entero(malo), std::invalid_argument) << malo;
}

}  // namespace
}  // namespace config
