// A project folder that can be read but not written, through the real commands: a folder without
// write permission and a read-only disk both answer sin_permiso saying the folder cannot be
// written, naming it; a project file that cannot be read still says it cannot be read. Nothing of
// the project changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The engine run as a user without privileges (root writes any folder whatever its mode), on
// `args`, its data folder in `xdg`.
prueba_motor::Corrida sin_privilegios(const std::vector<std::string>& args, const fs::path& xdg) {
  std::vector<std::string> argv;
  if (::geteuid() == 0) argv = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", prueba_motor::programa()};
  argv.insert(argv.end(), args.begin(), args.end());
  return prueba_motor::correr(argv, {{"XDG_DATA_HOME", xdg.string()}, {"HOME", xdg.string()}},
                              ::geteuid() == 0 ? kSetpriv : prueba_motor::programa());
}

void permisos(const fs::path& p, fs::perms m) { fs::permissions(p, m, fs::perm_options::replace); }

TEST(SoloLectura, UnaCarpetaQueSeLeePeroNoSeEscribeLoDice) {
  if (::geteuid() == 0 && !fs::exists(kSetpriv)) GTEST_SKIP() << "sin setpriv no se puede correr el motor sin privilegios";
  prueba_motor::Carpeta raiz;
  // The user without privileges reaches the project and writes its own data folder.
  permisos(raiz.ruta(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path xdg = raiz / "xdg";
  fs::create_directories(xdg);
  permisos(xdg, fs::perms::all);
  const fs::path video = prueba_motor::clip_de_camara(raiz.ruta(), 2.0);
  const fs::path p = raiz / "p";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"crear", "--proyecto", p.string(), "--nombre", "Boda", "--camara", "A=" + video.parent_path().string(),
            "--sin-transcribir", "--sin-discursos"},
           {"estado", "--proyecto", p.string()}}) {
    const auto c = prueba_motor::correr(args);
    ASSERT_EQ(c.codigo, 0) << c.error;
  }
  const auto antes = prueba_motor::bytes_de(p);
  const fs::perms lectura = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  const std::string no_escribe =
      "El sistema no deja escribir en la carpeta " + p.string() + " (disco o carpeta de solo lectura).";
  struct Caso {
    const char* nombre;
    std::function<bool()> preparar;  // false: this system cannot show the case
    std::function<prueba_motor::Corrida()> correr;
    std::function<void()> deshacer;
    std::string mensaje;
  };
  const std::vector<std::string> ajustes = {"ajustes", "--proyecto", p.string(), "--preset", "recomendado"};
  const std::vector<Caso> casos = {
      {"una carpeta sin permiso de escritura", [&] { permisos(p, lectura); permisos(p / "registros", lectura); return true; },
       [&] { return sin_privilegios(ajustes, xdg); },
       [&] { permisos(p, fs::perms::owner_all | lectura); permisos(p / "registros", fs::perms::all); }, no_escribe},
      {"un disco de solo lectura", [&] { return prueba_motor::hay_montajes_propios(); },
       [&] {
         return prueba_motor::correr({"-rm", "/bin/sh", "-c", "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                                      p.string(), prueba_motor::programa(), "ajustes", "--proyecto", p.string(), "--preset",
                                      "recomendado"},
                                     {}, "/usr/bin/unshare");
       },
       [] {}, no_escribe},
      {"un archivo del proyecto que no se deja leer", [&] { permisos(p / "proyecto.json", fs::perms::none); return true; },
       [&] { return sin_privilegios({"estado", "--proyecto", p.string()}, xdg); },
       [&] { permisos(p / "proyecto.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::others_read); },
       "El sistema no deja leer esta carpeta."},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    if (!k.preparar()) {
      std::cout << "[ saltado ] " << k.nombre << ": este sistema no deja montar en un espacio de nombres propio\n";
      continue;
    }
    const auto c = k.correr();
    k.deshacer();
    const auto error = c.de_tipo("error");
    ASSERT_EQ(error.size(), 1u) << c.error;
    EXPECT_EQ(c.codigo, 1);
    EXPECT_EQ(error[0]["codigo"], "sin_permiso");
    EXPECT_EQ(error[0]["mensaje"]["es"], k.mensaje) << error[0].dump();
    EXPECT_EQ(c.de_tipo("fin").back()["estado"], "error");
    EXPECT_EQ(prueba_motor::bytes_de(p), antes);
  }
}

}  // namespace
