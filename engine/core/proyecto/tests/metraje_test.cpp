/*
 * Checks, on literal names and paths, how an extension is cut out and which paths count as ghosts,
 * outputs or another program's proxies.
 */
#include <gtest/gtest.h>

#include "proyecto/metraje.h"

namespace {

TEST(NombresDeArchivo, ExtensionYPruebasDeTexto) {
  struct Caso {
    const char* nombre;
    const char* ext;
  } casos[] = {{"A001.MOV", ".MOV"}, {".mov", ""}, {"clip.", ""}, {"clip", ""}, {"a.b.mp4", ".mp4"}, {"..mp4", ".mp4"}};
  // The last dot starts the extension unless it is the first or last character.
  for (const auto& c : casos) EXPECT_EQ(proyecto::extension_de(c.nombre), c.ext) << c.nombre;
  EXPECT_TRUE(proyecto::_es_fantasma("cam/._A.MP4"));
  EXPECT_FALSE(proyecto::_es_fantasma("cam/.oculta/A.MP4"));
  // The folder name is matched with its exact case.
  EXPECT_TRUE(proyecto::_es_salida("/Volumes/Disk/Caldovia/cam1/x.mp4"));
  EXPECT_FALSE(proyecto::_es_salida("/Volumes/Disk/CALDOVIA/x.mp4"));
  EXPECT_TRUE(proyecto::_es_proxy_ajeno("/Proxies/cam/x.mp4"));
  EXPECT_FALSE(proyecto::_es_proxy_ajeno("cam/Proxies"));  // its own name is not a folder component
}

}  // namespace
