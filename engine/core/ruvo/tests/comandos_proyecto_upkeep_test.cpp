// The upkeep commands run as the application runs them (the real program, RUVO_BIN): a busy
// project refuses them all with nothing changed, a copy onto an existing folder is refused with
// its catalogue error, and each command answers with its result.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "prueba/programa.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// `resultado` and `error` stay null unless the run printed an event of that type; `codigo` stays
// -1 only until the process result is copied in.
struct Salida {
  int codigo = -1;
  Json resultado = nullptr;
  Json error = nullptr;
};

// Puts the program's path before `args`, waits for it to end (limit 60 s) and reads its standard
// output as one JSON event per line. Events of other types are skipped, and a later event of the
// same type replaces the earlier one.
Salida correr(std::vector<std::string> args) {
  args.insert(args.begin(), prueba::programa());
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.limite_s = 60.0;
  const auto p = plataforma::ejecutar(args, o);
  Salida s;
  s.codigo = p.codigo;
  std::istringstream in(p.salida);
  std::string linea;
  while (std::getline(in, linea)) {
    if (linea.empty()) continue;
    Json e = herramientas::cargar(linea);
    if (e["tipo"] == "resultado") {
      // Without the envelope fields, `resultado` holds only what the command itself answers;
      // `error` keeps them.
      e.erase("v");
      e.erase("tipo");
      s.resultado = e;
    } else if (e["tipo"] == "error") {
      s.error = e;
    }
  }
  return s;
}

void escribir(const fs::path& ruta, const std::string& texto) {
  // An output stream creates no folders, so the parents must exist first. The temporary stream
  // closes at the end of its statement, so the text is written out before a command runs.
  fs::create_directories(ruta.parent_path());
  std::ofstream(ruta, std::ios::binary) << texto;
}

// Every entry with its content, leaving out the logs the engine keeps of its own runs.
std::map<std::string, std::string> foto(const fs::path& raiz) {
  std::map<std::string, std::string> r;
  for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it) {
    // A command that is refused may still log its run, which must not count as a change. The
    // recursion is turned off before `continue` advances the iterator, or the walk would enter the
    // folder.
    if (it->path().filename() == "registros") {
      it.disable_recursion_pending();
      continue;
    }
    std::ifstream f(it->path(), std::ios::binary);
    std::stringstream t;
    // Folders stay in the map with empty text, so one created or removed also makes two photos
    // differ.
    if (it->is_regular_file()) t << f.rdbuf();
    r[it->path().lexically_relative(raiz).string()] = t.str().substr(0, 400);
  }
  return r;
}

class ComandosUpkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz = prueba::carpeta("ruvo-upkeep");
    // Clears anything already at that path, so each test starts from the same tree.
    fs::remove_all(raiz);
    d = raiz / "evento";
    escribir(raiz / "cam" / "a.mp4", "v");
    proyecto::crear(d, "Evento", {{"A", (raiz / "cam").string()}});
    escribir(d / "footage_analysis.json", "{}");
    // These 5000 bytes give `espacio` a viewer size above zero and `liberar` something to free.
    escribir(d / "proxies" / "v.mp4", std::string(5000, 'x'));
  }
  void TearDown() override { fs::remove_all(raiz); }
  fs::path raiz, d;
};

TEST_F(ComandosUpkeep, ProyectoOcupadoNoCambiaNada) {
  // A job of this very test process holds the project.
  const double ahora = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The lock holds a process id and whole seconds: at 1000.7 it says 1000 + 1 = 1001. The id is of
  // a live process, since this test waits for each command.
  escribir(d / ".ruvo.lock", std::to_string(::getpid()) + " " + std::to_string(static_cast<long long>(ahora) + 1));
  // Taken after the lock is written, so a command that removed or rewrote the lock would fail the
  // comparison too.
  const auto antes = foto(raiz);
  const std::string P = d.string();
  const std::vector<std::vector<std::string>> ordenes = {
      {"descartar", "--proyecto", P},
      {"duplicar", "--proyecto", P, "--destino", (raiz / "copia").string(), "--nombre", "C"},
      {"liberar", "--proyecto", P},
      {"camaras", "--proyecto", P, "--camara", "B=" + (raiz / "cam").string()},
  };
  for (const auto& orden : ordenes) {
    const Salida s = correr(orden);
    EXPECT_EQ(s.codigo, 3) << orden[0];
    EXPECT_EQ(s.error.value("codigo", ""), "proyecto_ocupado") << orden[0];
    EXPECT_EQ(foto(raiz), antes) << orden[0];
  }
}

TEST_F(ComandosUpkeep, DuplicarSobreUnaCarpetaQueYaEsta) {
  fs::create_directories(raiz / "ya");
  // The trailing slash checks that the error returns the destination exactly as it was given.
  const std::string destino = (raiz / "ya").string() + "/";
  const Salida s = correr({"duplicar", "--proyecto", d.string(), "--destino", destino, "--nombre", "C"});
  EXPECT_EQ(s.codigo, 1);
  EXPECT_EQ(s.error.value("codigo", ""), "proyecto_existe");
  EXPECT_EQ(s.error["destino"], destino) << herramientas::volcar(s.error);
  EXPECT_TRUE(fs::is_empty(raiz / "ya"));
  EXPECT_FALSE(fs::exists(d / ".ruvo.lock"));
}

TEST_F(ComandosUpkeep, CadaOrdenConSuResultado) {
  // The steps share one project and their order matters: the size is read before `liberar` empties
  // the folder, and must equal what that reports as freed.
  const Salida e = correr({"espacio", "--proyecto", d.string()});
  ASSERT_EQ(e.codigo, 0);
  EXPECT_GT(e.resultado["visor"].get<long long>(), 0);
  EXPECT_EQ(e.resultado["en_pausa"], false);

  const Salida l = correr({"liberar", "--proyecto", d.string()});
  ASSERT_EQ(l.codigo, 0);
  EXPECT_EQ(l.resultado["liberado"], e.resultado["visor"]);
  EXPECT_TRUE(fs::is_empty(d / "proxies"));
  EXPECT_EQ(correr({"espacio", "--proyecto", d.string()}).resultado["en_pausa"], true);

  const Salida dup = correr({"duplicar", "--proyecto", d.string(), "--destino", (raiz / "copia").string(), "--nombre", "Copia"});
  ASSERT_EQ(dup.codigo, 0);
  EXPECT_EQ(dup.resultado["nombre"], "Copia");
  EXPECT_EQ(dup.resultado["duplicado_de"], d.string());
  EXPECT_FALSE(fs::exists(d / ".ruvo.lock"));

  const Salida c = correr({"camaras", "--proyecto", d.string(), "--camara", "Nueva=" + (raiz / "cam").string()});
  ASSERT_EQ(c.codigo, 0);
  EXPECT_EQ(c.resultado["camaras"][0]["nombre"], "Nueva") << "answers with the project state";
  // With no "=" there is no name and folder to split, so the command fails with exit code 1.
  const Salida mal = correr({"camaras", "--proyecto", d.string(), "--camara", "sin igual"});
  EXPECT_EQ(mal.codigo, 1);
  EXPECT_EQ(mal.error.value("codigo", ""), "interno");

  // Goes last because it removes the project folder the earlier steps need.
  const Salida x = correr({"descartar", "--proyecto", d.string()});
  ASSERT_EQ(x.codigo, 0);
  EXPECT_EQ(x.resultado["nombre"], "Evento");
  EXPECT_EQ(x.resultado["quedaron"], Json::array());
  EXPECT_FALSE(fs::exists(d));
}

}  // namespace
