#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ayuda.h"
#include "plataforma/subproceso.h"
#include "proyecto/bloqueo.h"
#include "proyecto/manifiesto.h"
#include "proyecto/programa.h"

using prueba::Carpeta;
namespace fs = std::filesystem;

namespace {

TEST(ProyectoPrograma, NombresDelProgramaYDelUsuario) {
  EXPECT_EQ(proyecto::DEL_PROGRAMA().size(), 49u);
  EXPECT_EQ(proyecto::DEL_USUARIO().size(), 15u);
  for (const auto& n : proyecto::DEL_USUARIO()) EXPECT_FALSE(proyecto::DEL_PROGRAMA().count(n)) << n;
  const std::vector<std::pair<std::string, bool>> casos{
      {"proyecto.json", true},      {"proyecto.json.tmp", true}, {"medios.json.tmp", true},
      {"proxies", true},            {"registros", true},         {".vista", true},
      {"ajustes.json", false},      {"ajustes.json.tmp", false}, {".tmp", false},
      {"proyecto.json.tmp.tmp", false}, {"Proyecto.json", false}, {"._proyecto.json", false},
      {"velandra", false},          {"", false},
  };
  for (const auto& [nombre, esperado] : casos) EXPECT_EQ(proyecto::del_programa(nombre), esperado) << nombre;
}

TEST(ProyectoPrograma, Tomado) {
  Carpeta c;
  const fs::path lock = c / "medios.lock";
  EXPECT_FALSE(proyecto::_tomado(lock));
  EXPECT_FALSE(fs::exists(lock));  // never created
  prueba::escribir(lock, "abc");
  EXPECT_FALSE(proyecto::_tomado(lock));
  // The probe left no lock behind: another opening can take it at once.
  int fd = ::open(lock.c_str(), O_RDONLY);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  EXPECT_EQ(prueba::leer(lock), "abc");
  EXPECT_FALSE(proyecto::_tomado(c.ruta()));  // a folder
  // Held by another process.
  auto h = plataforma::Proceso::lanzar({PROYECTO_AYUDANTE, "retener", lock.string(), (c / "soltar").string()},
                                      prueba::con_salida());
  char b[8];
  ASSERT_GT(::read(h.fd_salida(), b, sizeof b), 0);
  EXPECT_TRUE(proyecto::_tomado(lock));
  prueba::escribir(c / "soltar", "");
  h.esperar();
  EXPECT_FALSE(proyecto::_tomado(lock));
}

// What killed writers left at the top of a project goes; a temporary a live writer holds, the
// user's files, links, folders and every file of a folder that is no project stay.
TEST(ProyectoPrograma, BarrerTemporalesMuertos) {
  Carpeta c;
  proyecto::crear(c.ruta(), "prueba", {});
  for (const char* n : {"mesa.json.tmp", ".ajustes.json.tmp", "rescates.json.tmp", "rescates.json", "notas.txt",
                        "fuera.txt"})
    prueba::escribir(c / n, "medio escrito");
  fs::create_directories(c / "carpeta.tmp");
  fs::create_directories(c / "miniaturas");
  prueba::escribir(c / "miniaturas" / "indice.json.tmp", "x");
  fs::create_symlink(c / "fuera.txt", c / "enlace.tmp");
  auto h = plataforma::Proceso::lanzar(
      {PROYECTO_AYUDANTE, "retener", (c / "rescates.json.tmp").string(), (c / "soltar").string()}, prueba::con_salida());
  char b[8];
  ASSERT_GT(::read(h.fd_salida(), b, sizeof b), 0);

  // While a live job holds the project, its own temporaries are its to keep.
  {
    proyecto::Bloqueo trabajo(c.ruta());
    trabajo.entrar();
    proyecto::barrer_temporales(c.ruta());
    EXPECT_TRUE(fs::exists(c / "mesa.json.tmp"));
  }
  proyecto::barrer_temporales(c.ruta());
  EXPECT_FALSE(fs::exists(c / "mesa.json.tmp"));
  EXPECT_FALSE(fs::exists(c / ".ajustes.json.tmp"));
  EXPECT_EQ(prueba::leer(c / "rescates.json.tmp"), "medio escrito");  // its writer is alive
  for (const char* n : {"rescates.json", "notas.txt", "carpeta.tmp", "miniaturas/indice.json.tmp", "fuera.txt"})
    EXPECT_TRUE(fs::exists(c / n)) << n;
  EXPECT_TRUE(fs::is_symlink(c / "enlace.tmp"));
  prueba::escribir(c / "soltar", "");
  h.esperar();
  proyecto::barrer_temporales(c.ruta());
  EXPECT_FALSE(fs::exists(c / "rescates.json.tmp"));

  // A folder without a manifest is not a project.
  Carpeta otra;
  prueba::escribir(otra / "A001.mp4.tmp", "del usuario");
  proyecto::barrer_temporales(otra.ruta());
  EXPECT_TRUE(fs::exists(otra / "A001.mp4.tmp"));
}

}  // namespace
