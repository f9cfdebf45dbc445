// Discarding a project: exactly the program's entries go, nothing the user had is touched, the
// lock is held throughout, and a discard that failed half-way can be run again.
#include "proyecto/descartar.h"

#include <gtest/gtest.h>

#include "arbol_prueba.h"
#include "proyecto/bloqueo.h"
#include "proyecto/manifiesto.h"

namespace {

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;
using L = std::vector<std::string>;

// The subtrees that must come out of a discard exactly as they were.
std::map<std::string, std::string> intactos(const prueba::ProyectoPrueba& f) {
  std::map<std::string, std::string> r;
  for (const char* n : {"previo.mp4", "._previo.mp4", "notas", "camara_adentro", "registros", "velandra", "respaldo",
                        "velandra.json", "ajustes.json", "relojes_usuario.json", "rescates.json", "firolento.json",
                        "audios_enlazados.json", "zepetal.json", "mio.txt", "._proyecto.json", "._proxies"}) {
    // Every name is read both as a file and as a tree, so the list above need not say which
    // entries are folders. The entry itself goes under its bare name and its contents under
    // name/relative path.
    r[std::string(n)] = prueba::leer(f.dir / n);
    for (const auto& [k, v] : prueba::foto(f.dir / n)) r[std::string(n) + "/" + k] = v;
  }
  // What lies outside the project gets its own prefix, so that a link or a camera folder followed
  // by mistake shows up as a difference.
  for (const auto& [k, v] : prueba::foto(f.raiz / "fuera_vista")) r["fuera/" + k] = v;
  for (const auto& [k, v] : prueba::foto(f.cam_b)) r["cam_b/" + k] = v;
  return r;
}

// Reads again just the keys recorded in `antes`, so the two maps can be compared directly. A file
// that has gone comes back as an empty string, and files added since are not seen here, which is
// why the test also compares the folder listing.
std::map<std::string, std::string> intactos_ahora(const prueba::ProyectoPrueba& f, const std::map<std::string, std::string>& antes) {
  std::map<std::string, std::string> r;
  for (const auto& [k, _] : antes) {
    // "fuera/" and "cam_b/" are both six characters long, hence substr(6). Other keys are split at
    // their first slash: "notas/x/y" is looked up as x/y inside notas.
    if (k.rfind("fuera/", 0) == 0) r[k] = prueba::foto(f.raiz / "fuera_vista")[k.substr(6)];
    else if (k.rfind("cam_b/", 0) == 0) r[k] = prueba::foto(f.cam_b)[k.substr(6)];
    else if (k.find('/') == std::string::npos) r[k] = prueba::leer(f.dir / k);
    else r[k] = prueba::foto(f.dir / k.substr(0, k.find('/')))[k.substr(k.find('/') + 1)];
  }
  return r;
}

TEST(Descartar, QuedaExactamenteLoDelUsuario) {
  Carpeta c;
  auto f = prueba::proyecto_prueba(c.ruta());
  // Has to be taken before the discard, since it is the reference for everything that must
  // survive.
  const auto antes = intactos(f);

  const Json r = proyecto::descartar(f.dir);

  // What the folder held before, the user's entries, unrecognised names, companions and the
  // program folder that holds a camera folder; nothing else.
  const L quedan{"._previo.mp4", "._proxies", "._proyecto.json", "ajustes.json", "audios_enlazados.json",
                 "camara_adentro", "enlace.json", "firolento.json", "mio.txt", "notas", "previo.mp4",
                 "registros", "relojes_usuario.json", "rescates.json", "respaldo", "velandra", "velandra.json",
                 "zepetal.json"};
  // The whole listing is compared, so an entry that should have gone fails the test just as one
  // that is missing does.
  EXPECT_EQ(prueba::nombres(f.dir), quedan);
  EXPECT_EQ(intactos_ahora(f, antes), antes);
  // The link itself stays and its target outside the project keeps its content.
  EXPECT_TRUE(fs::is_symlink(f.dir / "enlace.json"));
  EXPECT_EQ(prueba::leer(f.raiz / "externo.json"), "{\"r\": \"" + f.P + "/x\"}");

  L quedaron;
  // The answer reports what stayed apart from what the folder already held before the project, so
  // those three names are left out of the expected list.
  for (const auto& n : quedan)
    if (n != "previo.mp4" && n != "._previo.mp4" && n != "notas") quedaron.push_back(n);
  // Filled key by key in the order the answer uses, because the comparison at the end is between
  // serialized texts.
  Json esperado = Json::object();
  esperado["nombre"] = "Boda";
  esperado["camaras"] = Json::array({{{"nombre", "Novia"}, {"carpeta", f.cam_adentro.string()}},
                                     {{"nombre", "Fiesta"}, {"carpeta", f.cam_fiesta.string()}},
                                     {{"nombre", "Lateral"}, {"carpeta", f.cam_b.string()}}});
  esperado["idioma"] = "es";
  esperado["escalar"] = true;
  esperado["secuencia"] = "auto";
  esperado["transcribir"] = true;
  esperado["discursos"] = true;
  esperado["quedaron"] = quedaron;
  EXPECT_EQ(herramientas::volcar(r), herramientas::volcar(esperado));
}

TEST(Descartar, CarpetaHechaPorElProgramaDesaparece) {
  Carpeta c;
  const fs::path d = c / "nuevo";
  proyecto::crear(d, "N", {{"A", (c / "camA").string()}});
  // A manifest without the creation switches hands back their defaults.
  Json p = herramientas::leer_json(d / "proyecto.json");
  for (const char* k : {"idioma", "escalar", "secuencia", "transcribir", "discursos"}) p.erase(k);
  // The interface language must not be taken for the project's: the answer below still says "es",
  // the default.
  p["idioma_ui"] = "en";
  prueba::escribir(d / "proyecto.json", herramientas::volcar(p, herramientas::kFormaIndent2Utf8));
  // Program files of several kinds: a leftover .tmp, a log inside a subfolder and a companion file
  // inside proxies. One that was not recognised would keep the folder from disappearing.
  for (const char* n : {"footage_analysis.json", "medios.json.tmp", "curvas.npz", "registros/a.log", "proxies/._v.mp4"})
    prueba::escribir(d / n, "x");
  fs::create_directory_symlink(c / "camA", d / "vista");

  const Json r = proyecto::descartar(d);
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(d)));
  EXPECT_EQ(r["quedaron"], Json::array());
  // Copied under short keys in a fixed order, so one text comparison checks the five defaults
  // together with their types.
  EXPECT_EQ(herramientas::volcar(Json{{"i", r["idioma"]}, {"e", r["escalar"]}, {"s", r["secuencia"]}, {"t", r["transcribir"]}, {"d", r["discursos"]}}),
            R"({"i": "es", "e": true, "s": "auto", "t": true, "d": true})");
}

TEST(Descartar, NoBorraNadaMientrasOtroTieneElProyecto) {
  Carpeta c;
  auto f = prueba::proyecto_prueba(c.ruta());
  const fs::path barrera = c / "barrera", soltar = c / "soltar";
  plataforma::OpcionesProceso o;
  // The test needs the helper's output to learn that the project is locked.
  o.capturar_salida = true;
  // A separate process holds the project, as a second copy of the program would.
  auto otro = plataforma::Proceso::lanzar({PROYECTO_AYUDANTE, "bloquear", f.dir.string(), barrera.string(), soltar.string()}, o);
  prueba::escribir(barrera, "");
  // Read byte by byte up to the line end, which blocks until the helper has answered; the loop
  // also ends if its output closes first.
  std::string linea;
  char ch;
  while (linea.find('\n') == std::string::npos && ::read(otro.fd_salida(), &ch, 1) == 1) linea += ch;
  // Without this answer nobody would hold the project and the checks below would mean nothing, so
  // the test stops here.
  ASSERT_EQ(linea.rfind("ok ", 0), 0u) << linea;

  // Taken after the helper has answered, so whatever locking writes in the folder is in both
  // pictures.
  const auto antes = prueba::foto(f.dir);
  EXPECT_THROW(proyecto::descartar(f.dir), proyecto::Ocupado);
  EXPECT_EQ(prueba::foto(f.dir), antes);
  // Made only after both checks, so that the helper does not let go of the project while they run.
  prueba::escribir(soltar, "");
  otro.esperar(10.0);
}

TEST(Descartar, TrasUnFalloAMitadSePuedeRepetir) {
  Carpeta c;
  auto f = prueba::proyecto_prueba(c.ruta());
  // A program file that sorts after the manifest, so the manifest would have gone before it.
  const std::string trabado = (f.dir / "transcripts.json").string();
  // chattr +i makes the file immutable, so deleting it fails even for root. Setting the flag needs
  // privileges and a file system that supports it; otherwise the test is skipped.
  if (plataforma::ejecutar({"chattr", "+i", trabado}, prueba::sin_salida()).codigo != 0)
    GTEST_SKIP() << "this file system cannot make a file undeletable";

  EXPECT_THROW(proyecto::descartar(f.dir), fs::filesystem_error);
  // The flag has to come off both for the second discard and for the temporary folder to be
  // deletable.
  plataforma::ejecutar({"chattr", "-i", trabado}, prueba::sin_salida());
  // The manifest is still there and the lock was given back.
  EXPECT_TRUE(fs::exists(f.dir / "proyecto.json"));
  // A lock file left behind by the failed run could stand in the way of the second one.
  EXPECT_FALSE(fs::exists(f.dir / ".ruvo.lock"));

  const Json r = proyecto::descartar(f.dir);
  EXPECT_FALSE(fs::exists(f.dir / "proyecto.json"));
  EXPECT_FALSE(fs::exists(f.dir / "transcripts.json"));
  // The name is still known on the second run because the manifest outlived the first; deleting it
  // early would leave nothing to build the answer from.
  EXPECT_EQ(r["nombre"], "Boda");
}

}  // namespace
