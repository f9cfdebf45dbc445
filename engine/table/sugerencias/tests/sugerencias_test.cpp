// The per-user project index and the learned minimum duration. Projects and the index live in a
// folder of the build tree, never under a temporary root (those are never registered) and never
// in the user's data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "rescates/rescates.h"
#include "sugerencias/sugerencias.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

std::string bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A scratch folder made in the build tree: outside $TMPDIR while the tests run.
prueba::Carpeta en_el_arbol() {
  prueba::Entorno t("TMPDIR", RUVO_BINARY_DIR);
  return prueba::Carpeta("sugerencias");
}

std::string carpeta_tmp(const fs::path& base) {
  fs::create_directories(base / "tmp");
  return (base / "tmp").string();
}

// The tree itself may lie below a fixed temporary root (a build under /tmp): the tests register
// with no fixed roots, and $TMPDIR is a folder of the tree beside the projects.
class Sugerencias : public ::testing::Test {
 protected:
  prueba::Carpeta c_ = en_el_arbol();
  fs::path base_ = fs::canonical(c_.ruta());
  std::string indice_ = (base_ / "datos" / "caldovia" / "proyectos.json").string();
  prueba::Entorno tmpdir_{"TMPDIR", carpeta_tmp(base_)};

  fs::path proyecto(const std::string& n) {
    const fs::path p = base_ / "proyectos" / n;
    fs::create_directories(p);
    return p;
  }
  std::vector<std::string> indice() { return herramientas::leer_json(indice_).get<std::vector<std::string>>(); }
  // Host lines as the read-back logs them: one per clip, [start, end] as the user left it.
  void host(const fs::path& p, const std::vector<double>& duraciones, const std::string& accion = "agregado") {
    std::ofstream f(p / "marnepo.jsonl", std::ios::app | std::ios::binary);
    for (double d : duraciones)
      f << herramientas::volcar(Json{{"accion", accion}, {"video_file", "/v/a.mp4"}, {"plan", nullptr},
                                     {"usuario", Json::array({10.0, 10.0 + d})}})
        << "\n";
  }
  void pines(const fs::path& p, const std::vector<double>& duraciones) {
    double t = 0;
    for (double d : duraciones) {
      rescates::sumar(p, "/v/a.mp4", t, t + d);
      t += 10;
    }
  }
};

TEST_F(Sugerencias, ElIndiceGuardaLosUltimosDoscientos) {
  for (int i = 0; i <= 200; ++i) sugerencias::registrar(proyecto("p" + std::to_string(i)), indice_, {});
  std::vector<std::string> l = indice();
  ASSERT_EQ(l.size(), sugerencias::MAX_PROYECTOS);
  EXPECT_EQ(l.front(), (base_ / "proyectos" / "p1").string());
  EXPECT_EQ(l.back(), (base_ / "proyectos" / "p200").string());
  // Again: moved to the end, once.
  sugerencias::registrar(proyecto("p5"), indice_, {});
  l = indice();
  EXPECT_EQ(l.size(), sugerencias::MAX_PROYECTOS);
  EXPECT_EQ(l.back(), (base_ / "proyectos" / "p5").string());
  EXPECT_EQ(std::count(l.begin(), l.end(), l.back()), 1);
}

TEST_F(Sugerencias, UnEnlaceSeGuardaResueltoYLasCarpetasIdasSalen) {
  const fs::path real = proyecto("Boda de Íñigo");
  fs::create_directory_symlink(real, base_ / "atajo");
  sugerencias::registrar(base_ / "atajo", indice_, {});
  sugerencias::registrar(real, indice_, {});
  EXPECT_EQ(indice(), std::vector<std::string>{real.string()});
  EXPECT_NE(bytes(indice_).find("Íñigo"), std::string::npos);  // written as itself
  // A folder that no longer exists leaves at the next registration; no stray items survive.
  const fs::path ida = proyecto("ida");
  sugerencias::registrar(ida, indice_, {});
  fs::remove(ida);
  herramientas::escribir_texto(indice_, "[1, \"" + ida.string() + "\", null, \"" + real.string() + "\"]");
  EXPECT_EQ(sugerencias::_leer_indice(indice_), (std::vector<std::string>{ida.string(), real.string()}));
  const fs::path otro = proyecto("otro");
  sugerencias::registrar(otro, indice_, {});
  EXPECT_EQ(bytes(indice_), "[\n  \"" + real.string() + "\",\n  \"" + otro.string() + "\"\n]");
}

TEST_F(Sugerencias, LasCarpetasDePruebaNuncaEntran) {
  const fs::path tmpdir = proyecto("mi-tmp");
  prueba::Entorno t("TMPDIR", tmpdir.string());
  struct Caso {
    std::string ruta;
    bool temporal;
  };
  const std::vector<Caso> casos = {
      {"/tmp/evento", true},
      {"/tmp", true},
      {"/tmpx/evento", false},
      {"/private/var/folders/ab/evento", true},
      {(tmpdir / "evento").string(), true},
      {"/Volumes/Disco/scratchpad/evento", true},
      {"/Volumes/Disco/verif-3/evento", true},
      {"/Volumes/Disco/scratchpad2/evento", false},
      {"/Volumes/Disco/Scratchpad/evento", false},
      {"/Volumes/Disco/mi-verif-3/evento", false},
  };
  for (const auto& k : casos) EXPECT_EQ(sugerencias::_temporal(k.ruta), k.temporal) << k.ruta;
  // A temporary folder does not even read the index: a broken one is not copied aside.
  fs::create_directories(fs::path(indice_).parent_path());
  herramientas::escribir_texto(indice_, "{}");
  for (const fs::path& p : {tmpdir / "evento", proyecto("scratchpad") / "x", proyecto("verif-1")}) sugerencias::registrar(p, indice_, {});
  EXPECT_EQ(bytes(indice_), "{}");
  EXPECT_FALSE(fs::exists(indice_ + ".bak"));
  sugerencias::registrar(proyecto("scratchpad2"), indice_, {});
  EXPECT_EQ(indice(), std::vector<std::string>{(base_ / "proyectos" / "scratchpad2").string()});
}

TEST_F(Sugerencias, UnIndiceIlegibleSeGuardaAparte) {
  fs::create_directories(fs::path(indice_).parent_path());
  for (const std::string& roto : {std::string("{}"), std::string(""), std::string("[\"/v/\xff\"]"), std::string("[\"a\"")}) {
    herramientas::escribir_texto(indice_, roto);
    testing::internal::CaptureStdout();
    sugerencias::registrar(proyecto("p"), indice_, {});
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bytes(indice_ + ".bak"), roto);
    EXPECT_EQ(salida, "  [Sugerencias] índice de proyectos ilegible: copia en proyectos.json.bak, se arma uno nuevo\n");
    EXPECT_EQ(indice(), std::vector<std::string>{(base_ / "proyectos" / "p").string()});
  }
  // Missing: empty, no copy, no line; the first registration makes the folders.
  fs::remove_all(base_ / "datos");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(sugerencias::_leer_indice(indice_).empty());
  sugerencias::registrar(proyecto("p"), indice_, {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(indice_ + ".bak"));
  EXPECT_EQ(indice().size(), 1u);
}

// An index that cannot be written (its folder is a file) loses the registration quietly.
TEST_F(Sugerencias, UnIndiceQueNoSePuedeEscribirNoDetieneNada) {
  herramientas::escribir_texto(base_ / "datos", "un archivo");
  const std::string indice = (base_ / "datos" / "caldovia" / "proyectos.json").string();
  EXPECT_NO_THROW(sugerencias::registrar(proyecto("p"), indice, {}));
  EXPECT_EQ(bytes(base_ / "datos"), "un archivo");
  EXPECT_EQ(herramientas::volcar(sugerencias::calcular(3.0, indice)), "{}");
}

TEST_F(Sugerencias, ElEjemploDeTresProyectos) {
  const fs::path a = proyecto("A"), b = proyecto("B"), c = proyecto("C");
  pines(a, {1.2, 1.5, 2.0});
  host(b, {0.8, 1.1, 1.9, 2.5});
  pines(b, {4.0});
  host(c, {1.0, 2.2});
  // Lines that never count: other actions, no pair, a cut last line.
  host(b, {0.5}, "extendido");
  {
    std::ofstream f(b / "marnepo.jsonl", std::ios::app | std::ios::binary);
    f << R"({"accion": "agregado", "usuario": null})" << "\n"
      << R"({"accion": "acortado", "usuario": [1, 1.5, 2]})" << "\n"
      << R"({"accion": "acortado", "usuario": [1, Infinity]})" << "\n"
      << R"(["agregado"])" << "\n\n";
  }
  rescates::fijar(a, "/v/b.mp4", 50, 50.5, "fuera");
  for (const auto& p : {a, b, c}) sugerencias::registrar(p, indice_, {});
  EXPECT_EQ(herramientas::volcar(sugerencias::calcular(3.0, indice_)), "{}");  // seven examples
  host(b, {2.8}, "acortado");
  {
    std::ofstream f(b / "marnepo.jsonl", std::ios::app | std::ios::binary);
    f << R"({"accion": "agregado", "usu)";
  }
  EXPECT_EQ(herramientas::volcar(sugerencias::calcular(3.0, indice_)),
            R"({"duracion_minima": {"segundos": 1.1, "ejemplos": 8, "proyectos": 2, "actual": 3.0, "fuentes": {"rescate": 3, "premiere": 5}}})");
  // A folder listed twice counts once.
  EXPECT_EQ(sugerencias::duracion_minima({a.string(), b.string(), a.string()}, 3.0)->at("ejemplos"), 8);
}

TEST_F(Sugerencias, ElPisoYElRedondeo) {
  struct Caso {
    std::vector<double> a, b;
    double min_actual;
    std::optional<double> segundos;
  };
  const std::vector<Caso> casos = {
      {{0.5, 0.6, 2.0, 2.0}, {2.0, 2.0, 2.0, 2.0}, 3.0, 1.0},             // candidate 0.6: the floor
      {{2.9996, 2.9996, 2.9996, 2.9996}, {2.9996, 2.9996, 2.9996, 2.9996}, 3.0, std::nullopt},  // rounds to 3.0
      {{0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}, 1.0, std::nullopt},    // never under a floor of 1.0
      {{1.5, 1.5, 1.5}, {1.5, 1.5, 1.5}, 3.0, std::nullopt},              // six examples
      {{1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}, {1.5, 1.5}, 3.0, std::nullopt},  // one counted project
      {{3.0, 0.0, 1.5, 1.5}, {1.5, 1.5, 1.5, 1.5, 1.5}, 3.0, std::nullopt},  // 3.0 and 0 never count
  };
  int n = 0;
  for (const auto& k : casos) {
    const fs::path a = proyecto("a" + std::to_string(n)), b = proyecto("b" + std::to_string(n));
    ++n;
    host(a, k.a);
    host(b, k.b, "acortado");
    const auto r = sugerencias::duracion_minima({a.string(), b.string()}, k.min_actual);
    ASSERT_EQ(r.has_value(), k.segundos.has_value()) << n;
    if (r) { EXPECT_EQ(r->at("segundos"), *k.segundos) << n; }
  }
}

// The switch is fixed when the configuration loads: another process with it off.
TEST_F(Sugerencias, ConElCriterioApagadoNadaSeRegistra) {
  const fs::path p = proyecto("p");
  fs::create_directories(fs::path(indice_).parent_path());
  herramientas::escribir_texto(indice_, "{}");
  auto correr = [&](const std::optional<std::string>& valor, std::vector<std::string> args) {
    plataforma::OpcionesProceso op;
    op.entorno = {{"RUVO_CRITERIO_DURACION", valor}};
    args.insert(args.begin(), SUGERENCIAS_AYUDANTE);
    return plataforma::ejecutar(args, op);
  };
  auto r = correr("0", {"registrar", p.string(), indice_});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(bytes(indice_), "{}");
  EXPECT_FALSE(fs::exists(indice_ + ".bak"));
  r = correr("0", {"calcular", "3.0", indice_});
  EXPECT_EQ(r.salida, "  [Sugerencias] índice de proyectos ilegible: copia en proyectos.json.bak, se arma uno nuevo\n{}\n");
  EXPECT_EQ(bytes(indice_ + ".bak"), "{}");
  // The empty text leaves it on.
  r = correr("", {"registrar", p.string(), indice_});
  EXPECT_EQ(indice(), std::vector<std::string>{p.string()});
}

}  // namespace
