// Resolve's application, running check and launch on this system, the orders and support
// folders, the pruning of old orders and the note of the last order.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "falsos.h"
#include "mandoval/mandoval.h"
#include "plataforma/sistema.h"

namespace {

using namespace mandoval;
using mandoval_prueba::ejecutable;
using mandoval_prueba::leer;
using prueba::Entorno;

// The application is found through the variable alone: unset, empty and a path that does not exist
// all give none, with no usual location tried in their place.
TEST(App, SoloDondeDiceLaVariable) {
  prueba::Carpeta c("mandoval-app");
  fs::create_directories(c / "DaVinci Resolve");
  struct Caso {
    std::optional<std::string> valor;
    std::optional<fs::path> esperado;
  };
  for (const Caso& k : std::vector<Caso>{{std::nullopt, std::nullopt},
                                         {"", std::nullopt},
                                         {(c / "no_esta").string(), std::nullopt},
                                         {(c / "DaVinci Resolve").string(), c / "DaVinci Resolve"}}) {
    Entorno e("RUVO_RESOLVE_APP", k.valor);
    EXPECT_EQ(app(), k.esperado) << (k.valor ? *k.valor : "(sin variable)");
  }
}

// When the variable is set it decides without running pgrep, and just `1` means yes. An empty
// value counts as set and means no, unlike the folder variables below, where empty falls back to
// the default.
TEST(App, AbiertoPorVariableOPorPgrep) {
  for (const auto& [v, esperado] : std::vector<std::pair<std::string, bool>>{{"1", true}, {"0", false}, {"", false}, {"si", false}}) {
    Entorno e("RUVO_RESOLVE_ABIERTO", v);
    EXPECT_EQ(abierto(), esperado) << v;
  }
  // A null value stands for an unset variable, which sends the check on to pgrep.
  Entorno sin("RUVO_RESOLVE_ABIERTO", nullptr);
  prueba::Carpeta bin("mandoval-pgrep");
  // The fake notes its arguments, one per line, in a file beside itself and reports a match
  // through exit code 0.
  ejecutable(bin / "pgrep", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 0\n");
  {
    // PATH holds nothing but the fake's folder, so a real pgrep and a running Resolve cannot
    // change the result.
    Entorno camino("PATH", bin.ruta().string());
    EXPECT_TRUE(abierto());
    // `-x` asks for the exact name; without it any process whose name merely contains `Resolve`
    // would count.
    EXPECT_EQ(leer(bin / "pgrep.args"), "-x\nResolve\n");
  }
  // Exit code 1 is pgrep's answer when no process matches.
  ejecutable(bin / "pgrep", "#!/bin/sh\nexit 1\n");
  {
    Entorno camino("PATH", bin.ruta().string());
    EXPECT_FALSE(abierto());
  }
  fs::remove(bin / "pgrep");
  Entorno camino("PATH", bin.ruta().string());
  EXPECT_FALSE(abierto()) << "a running check that cannot run counts as not running";
}

TEST(App, AbrirConXdgOpen) {
  prueba::Carpeta bin("mandoval-xdg");
  // The fake writes to both outputs, then records the argument count and the arguments. It writes
  // to a temporary name and renames it, so the waiting loop below cannot read a half-written file.
  ejecutable(bin / "xdg-open",
             "#!/bin/sh\nd=$(dirname \"$0\")\necho ruido; echo error >&2\n"
             "printf '%s\\n' \"$#\" \"$@\" > \"$d/args.tmp\" && mv \"$d/args.tmp\" \"$d/args\"\n");
  // The system folders stay on PATH because the fake itself needs dirname and mv.
  Entorno camino("PATH", bin.ruta().string() + ":/usr/bin:/bin");
  // The blank and the `-x` in the name would show up as extra arguments if the path were split by
  // a shell; the recorded count must be 1.
  fs::create_directories(bin / "Resolve -x.app");
  testing::internal::CaptureStdout();
  abrir_app(bin / "Resolve -x.app");
  // The launch need not wait for the program, so the test polls for the file for up to 500 * 10 ms
  // = 5 s.
  for (int i = 0; i < 500 && !fs::exists(bin / "args"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "its output is discarded";
  EXPECT_EQ(leer(bin / "args"), "1\n" + (bin / "Resolve -x.app").string() + "\n");
}

TEST(Carpetas, VariablesYValoresPorDefecto) {
  Entorno datos("XDG_DATA_HOME", "/datos/usuario");
  {
    Entorno a("RUVO_RESOLVE_DIR", nullptr), b("RUVO_RESOLVE_SOPORTE", nullptr);
    EXPECT_EQ(carpeta(), fs::path("/datos/usuario/Quelmora/resolve"));
    EXPECT_EQ(soporte(), fs::path("/datos/usuario/Blackmagic Design/DaVinci Resolve"));
    EXPECT_EQ(carpeta_scripts(), fs::path("/datos/usuario/Blackmagic Design/DaVinci Resolve/Fusion/Scripts/Utility"));
  }
  {
    // An empty variable must act like an unset one. Taken literally it would give an empty path,
    // and the files would land relative to the working folder.
    Entorno a("RUVO_RESOLVE_DIR", ""), b("RUVO_RESOLVE_SOPORTE", "");
    EXPECT_EQ(carpeta(), fs::path("/datos/usuario/Quelmora/resolve"));
    EXPECT_EQ(soporte(), fs::path("/datos/usuario/Blackmagic Design/DaVinci Resolve"));
  }
  // A value that is set is used as it stands, with no application folder appended.
  Entorno a("RUVO_RESOLVE_DIR", "/p"), b("RUVO_RESOLVE_SOPORTE", "/s");
  EXPECT_EQ(carpeta(), fs::path("/p"));
  EXPECT_EQ(soporte(), fs::path("/s"));
}

class Podar : public ::testing::Test {
 protected:
  prueba::Carpeta c{"mandoval-podar"};
  // Gives 32 lower-case hexadecimal digits, the form of name that podar accepts as an order:
  // id(12) is 31 zeros and a `c`.
  static std::string id(int i) {
    char b[40];
    std::snprintf(b, sizeof b, "%032x", i);
    return b;
  }
  // Order folders 1..n, each one minute older than the next; `actual` the oldest of all.
  void pedidos(int n) {
    const auto ahora = fs::file_time_type::clock::now();
    // Counts from 0, so pedidos(12) makes 13 folders. Folder i is 1000 - i minutes old, which
    // makes id(0), used as the current order, the oldest.
    for (int i = 0; i <= n; ++i) {
      fs::create_directories(c / id(i) / "x");
      // The date is set after the subfolder is made, because creating an entry inside would move
      // the folder's time back to now.
      fs::last_write_time(c / id(i), ahora - std::chrono::minutes(1000 - i));
    }
  }
  // Lists everything in the folder, files included, so the comparisons also notice losses that are
  // not orders.
  std::set<std::string> quedan() const {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(c.ruta())) s.insert(e.path().filename().string());
    return s;
  }
};

// Of the 13 folders ten must stay: the current one and the nine newest, 4 to 12. The note
// `pedido.json` lies beside them and is neither counted nor removed.
TEST_F(Podar, QuedanDiezConElActual) {
  pedidos(12);
  c.escribir("pedido.json", "{}");
  podar(c.ruta(), id(0));
  std::set<std::string> esperado{id(0), "pedido.json"};
  for (int i = 4; i <= 12; ++i) esperado.insert(id(i));
  EXPECT_EQ(quedan(), esperado) << "the three oldest go, the current one stays though it is oldest";
}

// Nine orders plus the current one make exactly ten folders, the largest number that podar leaves
// alone.
TEST_F(Podar, NueveNoBorraNada) {
  pedidos(9);
  const auto antes = quedan();
  podar(c.ruta(), id(0));
  EXPECT_EQ(quedan(), antes);
}

TEST_F(Podar, SoloCarpetasDePedido) {
  pedidos(12);
  // Not order folders: other names, upper case, a link to a folder, a plain file with an id's name.
  prueba::Carpeta fuera("mandoval-fuera");
  fuera.escribir("valioso", "x");
  fs::create_directories(c / "Fotos");
  fs::create_directories(c / "ABCDEF0123456789ABCDEF0123456789");
  fs::create_directory_symlink(fuera.ruta(), c / "ffffffffffffffffffffffffffffffff");
  c.escribir("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee", "x");
  // These entries are 1000 hours old, far older than any order, so they would be the first to go
  // if age alone decided. The link is left out of the loop because setting its time would change
  // the folder it points to.
  const auto viejo = fs::file_time_type::clock::now() - std::chrono::hours(1000);
  for (const char* n : {"Fotos", "ABCDEF0123456789ABCDEF0123456789", "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"})
    fs::last_write_time(c / n, viejo);
  podar(c.ruta(), id(0));
  const auto q = quedan();
  for (const char* n : {"Fotos", "ABCDEF0123456789ABCDEF0123456789", "ffffffffffffffffffffffffffffffff",
                        "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"})
    EXPECT_EQ(q.count(n), 1u) << n;
  EXPECT_TRUE(fs::exists(fuera / "valioso"));
  // The cut falls in the same place as without the foreign entries, which shows that they take
  // none of the ten places.
  EXPECT_EQ(q.count(id(3)), 0u);
  EXPECT_EQ(q.count(id(4)), 1u);
}

// A note counts as replaced work when it belongs to another project, is recent and does not appear
// among the imported marks. Each expectation below breaks one of these conditions from the same
// starting note.
TEST(Pedido, ReemplazadoSoloDeOtroProyectoRecienteSinImportar) {
  prueba::Carpeta c("mandoval-nota");
  fs::create_directories(c / "proyecto");
  fs::create_directories(c / "otro");
  const long long ahora = 1'800'000'000;
  anotar_pedido(c.ruta(), "abc", "Quelmora · Boda ñ", c / "otro", ahora - 3600);
  // Compares the exact text of the note: accents unescaped, the project's path resolved and the
  // time in whole seconds.
  EXPECT_EQ(leer(c / "pedido.json"), "{\"id\": \"abc\", \"nombre\": \"Quelmora · Boda ñ\", \"proyecto\": \"" +
                                         fs::canonical(c / "otro").string() + "\", \"creado\": " +
                                         std::to_string(ahora - 3600) + "}");
  EXPECT_EQ(reemplazado(c.ruta(), c / "proyecto", "", ahora), "Quelmora · Boda ñ");
  EXPECT_EQ(reemplazado(c.ruta(), c / "otro", "", ahora), std::nullopt) << "same project";
  EXPECT_EQ(reemplazado(c.ruta(), c / "proyecto" / ".." / "otro", "", ahora), std::nullopt) << "resolved path";
  // The marks are a list of `id@name;` entries, and the order's id is found although it is not the
  // first.
  EXPECT_EQ(reemplazado(c.ruta(), c / "proyecto", "x@P;abc@Q;", ahora), std::nullopt) << "imported";
  // The note was written an hour before `ahora`, so it is 90000 s old here, over the limit of
  // 86400.
  EXPECT_EQ(reemplazado(c.ruta(), c / "proyecto", "", ahora + 86400), std::nullopt) << "older than a day";
  // Text that is not JSON, a note without its time, a root that is not an object and an id of the
  // wrong type must give none and not an exception.
  for (const std::string t : {"no json", "{\"id\": \"a\", \"proyecto\": \"/x\"}", "[]",
                              "{\"id\": 1, \"proyecto\": \"/x\", \"creado\": 1800000000}"}) {
    c.escribir("pedido.json", t);
    EXPECT_EQ(reemplazado(c.ruta(), c / "proyecto", "", ahora), std::nullopt) << t;
  }
  c.escribir("pedido.json", "{\"id\": \"a\", \"proyecto\": \"/x\", \"creado\": 1800000000}");
  // An empty text still means that an order is being replaced, so callers must test for a value
  // and not for a non-empty name.
  EXPECT_EQ(reemplazado(c.ruta(), c / "proyecto", "", ahora), "") << "no name: the empty text";
  fs::remove(c / "pedido.json");
  EXPECT_EQ(reemplazado(c.ruta(), c / "proyecto", "", ahora), std::nullopt);
}

}  // namespace
