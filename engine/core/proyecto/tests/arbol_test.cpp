// The tree walk and the size on disk: walk order, links never followed, figures equal to the
// allocated blocks that `du` reports.
#include "proyecto/arbol.h"

#include <dirent.h>

#include <cstring>

#include <gtest/gtest.h>

#include "arbol_prueba.h"

namespace {

using prueba::Carpeta;
namespace fs = std::filesystem;

// The folder's entries in the order the system lists them.
std::vector<std::string> orden_del_sistema(const fs::path& dir) {
  std::vector<std::string> r;
  DIR* d = ::opendir(dir.c_str());
  while (struct dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) r.push_back(e->d_name);
  ::closedir(d);
  return r;
}

TEST(Arbol, CarpetasEnOrdenDePilaYNuncaAtraviesaEnlaces) {
  Carpeta c;
  prueba::escribir(c / "A/B/fb", "b");
  prueba::escribir(c / "A/C/fc", "c");
  prueba::relleno(c / "fuera/grande", 100000);
  fs::create_directory_symlink(c / "fuera", c / "A/B/enlace");

  std::vector<std::string> salida;
  proyecto::_arbol a(c / "A" / "..");  // the root is never resolved: every path starts with it
  while (auto e = a.siguiente()) {
    ASSERT_EQ(e->ruta.string().rfind((c / "A" / "..").string(), 0), 0u);
    salida.push_back(e->ruta.string().substr((c / "A" / "..").string().size() + 1));
  }
  EXPECT_EQ(std::count(salida.begin(), salida.end(), "A/B/enlace"), 1);
  EXPECT_EQ(std::count(salida.begin(), salida.end(), "A/B/enlace/grande"), 0) << "a link is never entered";

  // Entries of one folder before any of its subfolders; the last folder found is entered first.
  std::vector<std::string> de_a;
  proyecto::_arbol solo_a(c / "A");
  while (auto e = solo_a.siguiente()) de_a.push_back(e->ruta.lexically_relative(c / "A").string());
  const auto sub = orden_del_sistema(c / "A");
  ASSERT_EQ(sub.size(), 2u);
  std::vector<std::string> esperado_a{sub[0], sub[1]};
  for (int i = 1; i >= 0; --i)
    for (const auto& n : orden_del_sistema(c / "A" / sub[i])) esperado_a.push_back(sub[i] + "/" + n);
  EXPECT_EQ(de_a, esperado_a);
}

TEST(Arbol, ElConsumidorPuedeBorrarLoQueRecibe) {
  Carpeta c;
  prueba::escribir(c / "r/x/1", "1");
  prueba::escribir(c / "r/y/2", "2");
  proyecto::_arbol a(c / "r");
  int vistas = 0;
  while (auto e = a.siguiente()) {
    ++vistas;
    fs::remove_all(e->ruta);  // a folder removed after it came out is dropped when its turn comes
  }
  EXPECT_EQ(vistas, 2);
  EXPECT_TRUE(fs::is_empty(c / "r"));
}

TEST(Arbol, MedirEsLoQueOcupaEnDisco) {
  Carpeta c;
  prueba::relleno(c / "p/a.bin", 20 * 1024);
  prueba::relleno(c / "p/sub/b.bin", 3);
  prueba::relleno(c / "p/sub/vacio", 0);
  fs::create_directories(c / "p/hueca");
  prueba::relleno(c / "grande/g.bin", 1 << 20);
  fs::create_directory_symlink(c / "grande", c / "p/enlace");

  struct Caso {
    const char* nombre;
    fs::path ruta;
    std::int64_t esperado;
  };
  const std::vector<Caso> casos = {
      {"folder with a link inside: the link alone", c / "p", prueba::du({c / "p"})},
      {"a file: its own allocation", c / "p/a.bin", prueba::bloques(c / "p/a.bin")},
      {"an empty folder: its own entry", c / "p/hueca", prueba::bloques(c / "p/hueca")},
      {"a link to a big folder: only the link", c / "p/enlace", prueba::bloques(c / "p/enlace")},
      {"missing", c / "no-existe", 0},
  };
  for (const auto& k : casos) EXPECT_EQ(proyecto::_medir(k.ruta), k.esperado) << k.nombre;
  EXPECT_LT(proyecto::_medir(c / "p"), prueba::du({c / "grande"}));
  // Counted by blocks, not lengths: a 3-byte file occupies a whole block.
  EXPECT_GT(proyecto::_medir(c / "p/sub/b.bin"), 3);

  proyecto::_arbol nada(c / "no-existe"), de_archivo(c / "p/a.bin"), hueca(c / "p/hueca");
  EXPECT_FALSE(nada.siguiente());
  EXPECT_FALSE(de_archivo.siguiente());
  EXPECT_FALSE(hueca.siguiente());
}

}  // namespace
