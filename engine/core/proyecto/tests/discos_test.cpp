/*
 * Checks what a project needs to know about disks: the mount point and name behind a path, free
 * and needed space, the volume named in a path's text, and camera folders that are not there.
 * Mounts and volume roots come in through a Discos value, so most tests describe a removable disk
 * without having one, while one test uses the real system. The space tests first fix the base
 * figure for a project and then check what viewer copies add on top of it. Figures that depend on
 * the block size of the disk are compared only where the file system gives that size.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "ayuda.h"
#include "proyecto/discos.h"
#include "proyecto/servicios.h"

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;

namespace {

class ProyectoDiscos : public ::testing::Test {
 protected:
  // A removable root "vol" holding a mounted KINGSTON.
  proyecto::Discos volumenes() {
    // Only the folders are real; that one of them is a mount is claimed by the function below.
    fs::create_directories(c / "vol/KINGSTON/boda");
    proyecto::Discos d;
    d.raices = {c / "vol"};
    // "/" counts as a mount too, so the climb from any path has somewhere to end. The lambda holds
    // `this`, so the value must not outlive the fixture.
    d.es_montaje = [this](const fs::path& p) { return p == "/" || p == c / "vol/KINGSTON"; };
    return d;
  }
  Carpeta c;
};

TEST_F(ProyectoDiscos, MontajeYNombre) {
  const proyecto::Discos v = volumenes();
  EXPECT_EQ(proyecto::montaje(c / "vol/KINGSTON/boda", v), c / "vol/KINGSTON");
  // Parts of the path that do not exist are climbed over until a mount is reached.
  EXPECT_EQ(proyecto::montaje(c / "vol/KINGSTON/no/existe", v), c / "vol/KINGSTON");
  // GONE is not mounted, so a path under it belongs to the system disk, as happens when a
  // removable disk has been unplugged.
  EXPECT_EQ(proyecto::montaje(c / "vol/GONE/x", v), fs::path("/"));
  EXPECT_EQ(proyecto::nombre_disco(c / "vol/KINGSTON/boda", v), "KINGSTON");
  // A link in a volume root that names the system disk gives its name.
  fs::create_directory_symlink("/", c / "vol/Data Disk");
  // The path resolves to the mount "/", and the link points there too, so the link's name is used
  // for the disk.
  EXPECT_EQ(proyecto::nombre_disco(c / "vol/GONE/x", v), "Data Disk");
  // With the link in place the next checks would get its name and not reach the label.
  fs::remove(c / "vol/Data Disk");
  // The system disk: its label, else its mount point; never a name of another system.
  EXPECT_NE(proyecto::nombre_disco(c.ruta(), v), "Macintosh HD");
  // Without this folder there are no labels to look up, so the mount point is the only name left;
  // where it exists the result depends on the machine.
  if (!fs::exists("/dev/disk/by-label")) {
    EXPECT_EQ(proyecto::nombre_disco(c.ruta(), v), proyecto::montaje(c.ruta(), v).string());
  }
}

TEST_F(ProyectoDiscos, MontajeDelSistemaSigueEnlaces) {
  // Without fakes: the mount point of a temporary file is an ancestor of it that is a mount.
  prueba::escribir(c / "a/b.txt", "x");
  // The file is reached through a link, so the mount must be that of the real folder and not one
  // guessed from the path's text.
  fs::create_directory_symlink(c / "a", c / "enlace");
  const fs::path m = proyecto::montaje(c / "enlace/b.txt");
  EXPECT_TRUE(proyecto::es_montaje(m));
  EXPECT_EQ(proyecto::montaje(c / "enlace/no/existe"), m);
  // rfind with position 0 is a prefix test: the mount has to be an ancestor of the resolved
  // folder.
  EXPECT_EQ(fs::canonical(c / "a").string().rfind(m.string(), 0), 0u);
}

TEST_F(ProyectoDiscos, CifrasRedondeadas) {
  // One GB here is 2^30 bytes.
  const double G = 1073741824.0;
  // Free space is rounded down to one decimal (0.96 gives 0.9) and needed space up (1.23 gives
  // 1.3), so rounding cannot make a project seem to fit when it does not.
  EXPECT_EQ(proyecto::libre_gb(static_cast<std::uint64_t>(0.96 * G)), 0.9);
  EXPECT_EQ(proyecto::libre_gb(static_cast<std::uint64_t>(25 * G)), 25.0);
  EXPECT_EQ(proyecto::libre_gb(0), 0.0);
  EXPECT_EQ(proyecto::necesario_gb(1.23), 1.3);
  EXPECT_EQ(proyecto::necesario_gb(2), 2.0);
  const proyecto::Discos v = volumenes();
  Json d = proyecto::datos_disco(c / "vol/KINGSTON/boda", false, v);
  // Key order matters: the JSON type keeps insertion order and these fields are checked in
  // sequence.
  EXPECT_EQ(d.begin().key(), "disco");
  EXPECT_EQ(d["disco"], "KINGSTON");
  EXPECT_EQ(d["del_proyecto"], false);
  EXPECT_GE(d["libre_gb"].get<double>(), 0.0);
  Json e = proyecto::datos_espacio(c / "vol/KINGSTON/boda", 1.23, v);
  std::vector<std::string> claves;
  for (const auto& [k, _] : e.items()) claves.push_back(k);
  // The needed figure comes first, followed by the disk fields; `del_proyecto` is true here
  // without being passed.
  EXPECT_EQ(claves, (std::vector<std::string>{"necesario_gb", "disco", "libre_gb", "del_proyecto"}));
  EXPECT_EQ(e["necesario_gb"], 1.3);
  EXPECT_EQ(e["del_proyecto"], true);
}

TEST_F(ProyectoDiscos, EspacioBase) {
  const Json p0{{"videos_total", 0}}, p100{{"videos_total", 100}};
  prueba::escribir(c / "proyecto.json", "{}");  // one small block on this disk
  const auto bloque = proyecto::bloque_disco(c.ruta());
  // The figures fit 0.2 GB plus (200 + 4 × videos) blocks. With 4096-byte blocks, 200 blocks are
  // 0.00076 GB, and 100 videos make it 600 blocks or 0.00229 GB. On a disk with other blocks they
  // do not apply.
  if (bloque == 4096) {
    EXPECT_DOUBLE_EQ(proyecto::espacio_necesario_gb(c.ruta(), p0, {}, false), 0.200762939453125);
    EXPECT_DOUBLE_EQ(proyecto::espacio_necesario_gb(c.ruta(), p100, {}, false), 0.202288818359375);
  }
  // No manifest, and an empty manifest (no blocks): the 4096-byte floor.
  Carpeta vacia;
  EXPECT_EQ(proyecto::bloque_disco(vacia.ruta()), 4096);
  prueba::escribir(vacia / "proyecto.json", "");
  EXPECT_EQ(proyecto::bloque_disco(vacia.ruta()), 4096);
  EXPECT_DOUBLE_EQ(proyecto::espacio_necesario_gb(vacia.ruta(), Json::object(), {}, false), 0.200762939453125);
  // A manifest that takes 1024 blocks, as on an exFAT disk with 512 KB units.
  Carpeta exfat;
  prueba::escribir(exfat / "proyecto.json", std::string(524288, 'x'));
  struct stat s{};
  ASSERT_EQ(::stat((exfat / "proyecto.json").c_str(), &s), 0);
  // st_blocks counts units of 512 bytes, so 1024 of them are one 512 KB block. The 600 blocks for
  // 100 videos then take 0.29296875 GB on top of the 0.2.
  if (s.st_blocks == 1024)
    EXPECT_DOUBLE_EQ(proyecto::espacio_necesario_gb(exfat.ruta(), p100, {}, false), 0.49296875);
  else
    GTEST_LOG_(INFO) << "this file system gives " << s.st_blocks << " blocks to 512 KB; exFAT figure not checked";
  // A manifest that is not an object, or a count that is not a number, is refused and not read as
  // zero videos.
  EXPECT_THROW(proyecto::espacio_necesario_gb(c.ruta(), Json::array(), {}), std::invalid_argument);
  EXPECT_THROW(proyecto::espacio_necesario_gb(c.ruta(), Json{{"videos_total", "muchos"}}, {}), std::invalid_argument);
}

TEST_F(ProyectoDiscos, EspacioConCopiasDelVisor) {
  const std::string C = c.ruta().string();
  prueba::escribir(c / "p/proyecto.json", "{}");
  const fs::path dir = c / "p";
  // The last argument leaves the viewer copies out, which gives the figure that later sums start
  // from.
  const double base = proyecto::espacio_necesario_gb(dir, Json{{"videos_total", 6}}, {}, false);
  // v5 is 90e9 bytes (sparse) with no duration anywhere: 7200 s.
  { std::ofstream(C + "/v5.mp4"); }
  fs::resize_file(C + "/v5.mp4", 90000000000ULL);
  // v1 has its duration in the analysis, v5 has a zero there and must be estimated from its size,
  // and v6 has neither a duration nor a file on disk. The photo's duration must not count.
  Json fa{{C + "/v1.mp4", {{"type", "video"}, {"metadata", {{"duration_seconds", 3600}}}}},
          {C + "/v2.mp4", {{"type", "video"}, {"metadata", {{"duration_seconds", 50}}}}},
          {C + "/v3.mp4", {{"type", "video"}}},
          {C + "/v4.mp4", {{"type", "video"}}},
          {C + "/v5.mp4", {{"type", "video"}, {"metadata", {{"duration_seconds", 0}}}}},
          {C + "/v6.mp4", {{"type", "video"}}},
          {C + "/foto.jpg", {{"type", "photo"}, {"metadata", {{"duration_seconds", 999}}}}}};
  prueba::escribir_json(dir / "footage_analysis.json", fa);
  // v2 already has its copy, v3 is played directly and v4 has failed before, so none of them needs
  // space. v5 has a null copy, which counts as having none.
  Json indice{{C + "/v2.mp4", {{"proxy", "proxies/a.mp4"}}},
              {C + "/v3.mp4", {{"directo", true}, {"tec", {{"dur", 100}}}}},
              {C + "/v4.mp4", {{"fallo", true}}},
              {C + "/v5.mp4", {{"proxy", nullptr}, {"tec", {{"dur", 0}}}}}};
  proyecto::Servicios sv;
  // Captured by reference, so the changes made to `indice` further down reach the next calls.
  sv.medios_leer = [&](const fs::path&) { return indice; };
  const Json p{{"videos_total", 6}};
  // A copy takes 0.75 GB per hour: v1 with 3600 s adds 0.75 and v5 with 7200 s adds 1.5. The other
  // videos add nothing.
  EXPECT_DOUBLE_EQ(proyecto::espacio_necesario_gb(dir, p, sv), base + 0.75 + 1.5);
  EXPECT_DOUBLE_EQ(proyecto::espacio_necesario_gb(dir, p, sv, false), base);
  // The index duration comes first.
  indice[C + "/v1.mp4"] = Json{{"tec", {{"dur", 1800}}}};
  // 1800 s from the index replace the 3600 s of the analysis, so v1 now adds 0.375.
  EXPECT_DOUBLE_EQ(proyecto::espacio_necesario_gb(dir, p, sv), base + 0.375 + 1.5);
  // A `tec` that is not an object spoils the whole viewer part.
  indice[C + "/v1.mp4"] = Json{{"tec", "roto"}};
  EXPECT_DOUBLE_EQ(proyecto::espacio_necesario_gb(dir, p, sv), base);
  // An analysis of photos only lists no video: nothing added, no fall-back listing.
  prueba::escribir_json(dir / "footage_analysis.json", Json{{C + "/foto.jpg", {{"type", "photo"}}}});
  EXPECT_DOUBLE_EQ(proyecto::espacio_necesario_gb(dir, p, sv), base);
}

TEST_F(ProyectoDiscos, Volumen) {
  // Judged from the text alone, so Windows paths can be checked on any system. Drive letters come
  // out in upper case, the extended prefix is dropped, and a network volume is server plus share,
  // so a server alone gives nothing. A bare root such as "/media/" or "E:" names no volume either.
  const std::vector<std::pair<std::string, std::optional<std::string>>> casos{
      {"/media/Untitled/boda", "Untitled"},
      {"/media/root/KINGSTON/boda", "KINGSTON"},  // per-user mount folder
      {"/mnt/DISCO", "DISCO"},
      {"/media/", std::nullopt},
      {"/home/ana/boda", std::nullopt},
      {"e:\\boda", "E:"},
      {"E:/boda", "E:"},
      {"E:", std::nullopt},
      {"\\\\?\\c:\\boda", "C:"},
      {"\\\\?\\UNC\\nas\\fotos\\boda", "\\\\nas\\fotos"},
      {"\\\\nas\\fotos\\boda", "\\\\nas\\fotos"},
      {"\\\\nas/fotos", "\\\\nas\\fotos"},
      {"\\\\nas", std::nullopt},
  };
  for (const auto& [ruta, esperado] : casos) EXPECT_EQ(proyecto::volumen(ruta), esperado) << ruta;
}

TEST_F(ProyectoDiscos, Faltantes) {
  fs::create_directories(c / "A");
  prueba::escribir(c / "B", "no soy carpeta");
  Json p{{"camaras", Json::array({Json{{"carpeta", (c / "A").string()}}, Json{{"carpeta", (c / "B").string()}},
                                  Json{{"carpeta", "/no/esta"}}})}};
  // B exists but is a regular file, so it counts as missing too. The result keeps the manifest's
  // order.
  EXPECT_EQ(proyecto::faltantes(p), (std::vector<std::string>{(c / "B").string(), "/no/esta"}));
  EXPECT_THROW(proyecto::faltantes(Json::object()), std::exception);
}

TEST_F(ProyectoDiscos, SinEspacioLlevaLoNecesario) {
  proyecto::SinEspacio e(1.5e9);
  EXPECT_EQ(e.necesario(), 1.5e9);
  // The message is the plain number with ".0" and no exponent, so it can be read back as a figure.
  EXPECT_STREQ(e.what(), "1500000000.0");
}

}  // namespace
