/*
 * Checks what the program learns from the machine: its data folders, memory figures, pressure
 * level and usable cores. Folder tests replace environment variables through a scoped object that
 * puts the old values back, so they change the environment of the whole process while they run.
 * Memory rules are tested first on fixed numbers and text, then on the real machine, where only
 * loose bounds can be asserted.
 */
#include "plataforma/sistema.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t GB = 1ULL << 30;

// Sets (or unsets) an environment variable for one scope.
class Variable {
 public:
  // The old value is copied into a string before the change, because the pointer getenv gives may
  // stop being valid after setenv.
  Variable(const char* nombre, std::optional<std::string> valor) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) previo_ = v;
    if (valor) {
      ::setenv(nombre, valor->c_str(), 1);
    } else {
      ::unsetenv(nombre);
    }
  }
  // A variable that did not exist before is removed and not left empty, since the two are
  // different states.
  ~Variable() {
    if (previo_) {
      ::setenv(nombre_, previo_->c_str(), 1);
    } else {
      ::unsetenv(nombre_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass literals.
  const char* nombre_;
  std::optional<std::string> previo_;
};

TEST(SistemaTest, SistemaYDisco) {
  // Checked by the compiler, so this file does not even build for Windows.
  static_assert(!plataforma::windows());
  EXPECT_EQ(plataforma::disco_sistema(), "/");
}

TEST(SistemaTest, CarpetaDeDatos) {
  Variable home("HOME", "/home/ana");
  struct Caso {
    std::optional<std::string> xdg;
    std::string esperado;
  };
  // Only an absolute XDG_DATA_HOME is used. Unset, empty and relative values all fall back to
  // .local/share under HOME.
  for (const auto& c : std::vector<Caso>{{"/datos/xdg", "/datos/xdg"},
                                         {std::nullopt, "/home/ana/.local/share"},
                                         {"", "/home/ana/.local/share"},
                                         {"relativa/xdg", "/home/ana/.local/share"}}) {
    Variable xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(plataforma::carpeta_datos(), c.esperado) << c.xdg.value_or("(sin)");
  }
  // Shadows the HOME set above. Objects are destroyed in reverse order, so "/home/ana" comes back
  // first and the user's real value last.
  Variable sin_home("HOME", std::nullopt);
  Variable sin_xdg("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(plataforma::carpeta_datos().filename(), "share");  // from the user database
}

TEST(SistemaTest, BuzonDelConector) {
  Variable home("HOME", "/home/ana");
  Variable xdg("XDG_DATA_HOME", std::nullopt);
  for (const auto& [valor, esperado] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"/tmp/buzon", "/tmp/buzon"},
           {std::nullopt, "/home/ana/.local/share/Quelmora/conector"},
           {"", "/home/ana/.local/share/Quelmora/conector"}}) {
    Variable dir("RUVO_CONECTOR_DIR", valor);
    EXPECT_EQ(plataforma::buzon_conector(), esperado) << valor.value_or("(sin)");
  }
}

TEST(SistemaTest, NivelDePresion) {
  struct Caso {
    std::uint64_t total, disponible;
    int nivel;
  };
  // A twentieth of 64 GB is 3,435,973,836.8 bytes. Integer division drops the fraction and the
  // added 1 gives 3,435,973,837, the smallest count that reaches the limit.
  const std::uint64_t umbral64 = 64 * GB / 20 + 1;  // first whole byte count not below 3.2 GB
  // With 16 GB the level changes at 1 GB free, although a twentieth would be only 0.8 GB, so the
  // larger of the two limits rules. Exactly on the limit is already level 1.
  for (const auto& c : std::vector<Caso>{{16 * GB, GB - 1, 4},
                                         {16 * GB, GB, 1},
                                         {64 * GB, umbral64 - 1, 4},
                                         {64 * GB, umbral64, 1},
                                         {2 * GB, 0, 4},
                                         {2 * GB, 2 * GB, 1}}) {
    EXPECT_EQ(plataforma::nivel_presion(c.total, c.disponible), c.nivel) << c.total << " " << c.disponible;
  }
}

TEST(SistemaTest, CifrasDeMeminfo) {
  auto c = plataforma::leer_meminfo(
      "MemTotal:       16777216 kB\nMemFree:          123456 kB\nMemAvailable:    1048575 kB\n"
      "HugePages_Total:       0\n");
  // The file counts in units of 1024 bytes: 16,777,216 of them are 16 GB, and 1,048,575 are one
  // unit short of 1 GB.
  EXPECT_EQ(c.total, 16 * GB);
  EXPECT_EQ(c.disponible, GB - 1024);
  // A missing MemAvailable line must stay distinguishable from zero bytes available.
  EXPECT_FALSE(plataforma::leer_meminfo("MemTotal: 1024 kB\n").disponible.has_value());
}

TEST(SistemaTest, CifrasDeEstaMaquina) {
  const double total = plataforma::ram_total_gb();
  auto disponible = plataforma::memoria_disponible_gb();
  ASSERT_TRUE(disponible.has_value());
  EXPECT_GT(total, 0.0);
  EXPECT_GT(*disponible, 0.0);
  // The small margin allows for rounding in the conversion to gigabytes.
  EXPECT_LE(*disponible, total * 1.0001);
  const int nivel = plataforma::presion_memoria();
  EXPECT_TRUE(nivel == 1 || nivel == 4);
}

// The cores counted are those the caller may run on: a narrowed mask (as `taskset` gives) is
// counted, not the machine's cores. The mask is a thread's own, so a thread of its own narrows it.
TEST(SistemaTest, NucleosSonLosDeLaMascaraDeAfinidad) {
  cpu_set_t todos;
  CPU_ZERO(&todos);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(todos), &todos), 0);
  EXPECT_EQ(plataforma::nucleos(), CPU_COUNT(&todos));
  std::vector<int> propios;
  // The allowed cores need not be numbered from 0 or be consecutive, so their real numbers are
  // collected to build masks the system will accept.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &todos)) propios.push_back(c);
  // Tries one core and then two, or only one where the process has no more.
  for (std::size_t n = 1; n <= std::min<std::size_t>(2, propios.size()); ++n) {
    int visto = 0;
    std::thread([&] {
      cpu_set_t menos;
      CPU_ZERO(&menos);
      for (std::size_t i = 0; i < n; ++i) CPU_SET(propios[i], &menos);
      // Pid 0 means the calling thread, so the narrowed mask disappears with it. If the mask can't
      // be set, visto stays 0 and the comparison below fails.
      if (::sched_setaffinity(0, sizeof(menos), &menos) == 0) visto = plataforma::nucleos();
    }).join();
    EXPECT_EQ(visto, static_cast<int>(n));
  }
}

}  // namespace
