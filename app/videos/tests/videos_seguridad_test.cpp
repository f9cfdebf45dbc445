// What the media server refuses: every refusal is the missing file's answer, byte for byte, so a
// page cannot tell a wrong token from a file outside the open projects.
#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "servidor_prueba.h"

namespace {

using namespace prueba_videos;

std::string cabecera(Servidor& s, const std::string& objetivo) {
  Cliente c(s.puerto);
  auto r = c.pedir(objetivo);
  return r ? r->cabecera : "(cerrada)";
}

void manifiesto(const prueba::Carpeta& dir, const std::vector<std::string>& camaras) {
  nlohmann::json cams = nlohmann::json::array();
  for (const auto& c : camaras) cams.push_back({{"nombre", "cam"}, {"carpeta", c}});
  dir.escribir("proyecto.json", nlohmann::json({{"nombre", "p"}, {"camaras", cams}}).dump());
}

TEST(VideosSeguridad, SinProyectoNadaSeSirve) {
  Servidor s;
  prueba::Carpeta dir{"shell-videos"};
  dir.escribir("a.mp4", "x");
  EXPECT_EQ(cabecera(s, s.url(dir / "a.mp4")), NO_ENCONTRADO);
  s.raices.anotar_orden({"analizar", "--proyecto", dir.ruta().string()});
  EXPECT_TRUE(cabecera(s, s.url(dir / "a.mp4")).starts_with("HTTP/1.1 200 OK"));
}

TEST(VideosSeguridad, LaFichaSeComparaEnteraYAntesDeDecodificar) {
  Servidor s;
  prueba::Carpeta dir{"shell-videos"};
  s.raices.anadir_proyecto(dir.ruta());
  dir.escribir("a.mp4", "x");
  const std::string ruta = codificar((dir / "a.mp4").string());
  std::string uno_mal = FICHA;
  uno_mal[31] = uno_mal[31] == 'f' ? 'e' : 'f';
  std::string mayus = FICHA;
  for (auto& c : mayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string codificada;
  for (char c : FICHA) {
    char b[4];
    std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
    codificada += b;
  }
  const std::vector<std::string> objetivos = {
      "/" + ruta,
      "/" + uno_mal + "/" + ruta,
      "/" + mayus + "/" + ruta,
      "/" + codificada + "/" + ruta,
      "/" + FICHA + ruta,  // the path's own %2F in place of the "/" after the token
      "/" + FICHA,
      "/fedcba9876543210fedcba9876543210/" + ruta,  // another start's token
      "",
  };
  for (const auto& o : objetivos) {
    SCOPED_TRACE(o);
    EXPECT_EQ(cabecera(s, o), NO_ENCONTRADO);
  }
  EXPECT_TRUE(cabecera(s, "/" + FICHA + "/" + ruta).starts_with("HTTP/1.1 200 OK"));
}

TEST(VideosSeguridad, SoloDentroDeLasRaices) {
  Servidor s;
  prueba::Carpeta dir{"shell-videos"}, fuera{"shell-videos"}, camara{"shell-videos"};
  s.raices.anadir_proyecto(dir.ruta());
  dir.escribir("sub/a.mp4", "dentro");
  fuera.escribir("b.mp4", "fuera");
  camara.escribir("c.mov", "camara");
  fs::create_symlink(fuera / "b.mp4", dir / "enlace_fuera.mp4");
  fs::create_symlink(dir / "sub" / "a.mp4", dir / "enlace_dentro.mp4");
  ::mkfifo((dir / "tubo.mp4").c_str(), 0600);

  auto ok = [&](const fs::path& p) { return cabecera(s, s.url(p)).starts_with("HTTP/1.1 200 OK"); };
  EXPECT_TRUE(ok(dir / "sub" / "a.mp4"));
  EXPECT_FALSE(ok(fuera / "b.mp4"));
  EXPECT_FALSE(ok(dir / "enlace_fuera.mp4"));
  EXPECT_TRUE(ok(dir / "enlace_dentro.mp4"));
  EXPECT_EQ(cabecera(s, s.url(dir / "tubo.mp4")), NO_ENCONTRADO);  // and no hang on the pipe
  // Climbing out with escaped dots.
  const std::string salto = "/" + FICHA + "/" + codificar((dir / "sub").string()) + "%2F..%2F..%2F" +
                            codificar(fuera.ruta().filename().string()) + "%2Fb.mp4";
  EXPECT_EQ(cabecera(s, salto), NO_ENCONTRADO);
  // A prefix of the project's name is not inside it.
  prueba::Carpeta vecina{dir.ruta().filename().string()};
  vecina.escribir("d.mp4", "v");
  EXPECT_FALSE(ok(vecina / "d.mp4"));

  // A camera folder outside the project: served while the manifest names it.
  EXPECT_FALSE(ok(camara / "c.mov"));
  manifiesto(dir, {camara.ruta().string()});
  EXPECT_TRUE(ok(camara / "c.mov"));
  manifiesto(dir, {});
  const timespec despues[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ::utimensat(AT_FDCWD, (dir / "proyecto.json").c_str(), despues, 0);
  EXPECT_FALSE(ok(camara / "c.mov"));
}

TEST(VideosSeguridad, LineasDemasiadoLargasOMuchasCabecerasCierran) {
  Servidor s;
  prueba::Carpeta dir{"shell-videos"};
  s.raices.anadir_proyecto(dir.ruta());
  dir.escribir("a.mp4", "x");
  {
    Cliente c(s.puerto);
    c.enviar("GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(c.cerrada());
    EXPECT_EQ(c.pendiente(), "");
  }
  {
    Cliente c(s.puerto);
    std::string h;
    for (int i = 0; i < 101; ++i) h += "X-" + std::to_string(i) + ": y\r\n";
    c.enviar("GET " + s.url(dir / "a.mp4") + " HTTP/1.1\r\n" + h + "\r\n");
    EXPECT_TRUE(c.cerrada());
    EXPECT_EQ(c.pendiente(), "");
  }
  {
    // A hundred header lines are still read.
    Cliente c(s.puerto);
    std::string h;
    for (int i = 0; i < 100; ++i) h += "X-" + std::to_string(i) + ": y\r\n";
    c.enviar("GET " + s.url(dir / "a.mp4") + " HTTP/1.1\r\n" + h + "\r\n");
    auto r = c.leer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cuerpo, "x");
  }
}

}  // namespace
