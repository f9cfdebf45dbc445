#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ayuda.h"
#include "plataforma/subproceso.h"
#include "proyecto/programa.h"

using prueba::Carpeta;
namespace fs = std::filesystem;

namespace {

TEST(ProyectoPrograma, NombresDelProgramaYDelUsuario) {
  EXPECT_EQ(proyecto::DEL_PROGRAMA().size(), 47u);
  EXPECT_EQ(proyecto::DEL_USUARIO().size(), 15u);
  for (const auto& n : proyecto::DEL_USUARIO()) EXPECT_FALSE(proyecto::DEL_PROGRAMA().count(n)) << n;
  const std::vector<std::pair<std::string, bool>> casos{
      {"proyecto.json", true},      {"proyecto.json.tmp", true}, {"medios.json.tmp", true},
      {"proxies", true},            {"registros", true},         {".vista", true},
      {"ajustes.json", false},      {"ajustes.json.tmp", false}, {".tmp", false},
      {"proyecto.json.tmp.tmp", false}, {"Proyecto.json", false}, {"._proyecto.json", false},
      {"velandra", false},          {"", false},
  };
  for (const auto& [nombre, esperado] : casos) EXPECT_EQ(proyecto::_del_programa(nombre), esperado) << nombre;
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

}  // namespace
