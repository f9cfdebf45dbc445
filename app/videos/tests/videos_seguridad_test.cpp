// What the media server refuses: every refusal is the missing file's answer, byte for byte, so a
// page cannot tell a wrong token from a file outside the open projects.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "prueba/entorno.h"
#include "proyecto/manifiesto.h"
#include "servidor_prueba.h"

namespace {

using namespace prueba_videos;

std::string cabecera(Servidor& s, const std::string& objetivo) {
  Cliente c(s.puerto);
  auto r = c.pedir(objetivo);
  return r ? r->cabecera : "(cerrada)";
}

// The engine's manifest of the folder, then its cameras (and recorder) edited by hand.
void manifiesto(const prueba::Carpeta& dir, const std::vector<std::string>& camaras,
                const std::optional<std::string>& audio = std::nullopt) {
  if (!fs::exists(dir / proyecto::ARCHIVO)) proyecto::crear(dir.ruta(), "p", {});
  nlohmann::json cams = nlohmann::json::array();
  for (const auto& c : camaras) cams.push_back({{"nombre", "cam" + std::to_string(cams.size() + 1)}, {"carpeta", c}});
  nlohmann::json m = {{"camaras", cams}};
  if (audio) m["audio"] = *audio;
  proyecto::anotar(dir.ruta(), m);
}

int hilos_del_proceso() {
  std::ifstream f("/proc/self/status");
  std::string l;
  while (std::getline(f, l))
    if (l.starts_with("Threads:")) return std::stoi(l.substr(8));
  return -1;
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

// Names whose bytes are not UTF-8, as the engine writes them in the manifest and the page sends
// them back (%FF%FE): a project folder so named and a camera folder so named are both served.
TEST(VideosSeguridad, CarpetasQueNoSonUtf8SeSirvenConSusBytes) {
  Servidor s;
  prueba::Carpeta base{"shell-videos"};
  const fs::path proyecto = base / "\xff\xfe", camara = base / "material" / "\xff\xfe";
  base.escribir("material/\xff\xfe/C0001.MP4", "original");
  base.escribir("\xff\xfe/proxies/C0001.mp4", "copia");
  proyecto::crear(proyecto, "\xff\xfe", {});
  const nlohmann::json cam = {{"nombre", "\xff\xfe"}, {"carpeta", camara.string()}};
  proyecto::anotar(proyecto, {{"camaras", nlohmann::json::array({cam})}});
  s.raices.anotar_orden({"estado", "--proyecto", proyecto.string()});
  for (const fs::path& p : {camara / "C0001.MP4", proyecto / "proxies" / "C0001.mp4"}) {
    SCOPED_TRACE(codificar(p.string()));
    EXPECT_TRUE(cabecera(s, s.url(p)).starts_with("HTTP/1.1 200 OK"));
  }
  // Another byte in place of one of them names another folder, which is no root.
  base.escribir("material/\xff\xfd/C0001.MP4", "otra");
  EXPECT_EQ(cabecera(s, s.url(base / "material" / "\xff\xfd" / "C0001.MP4")), NO_ENCONTRADO);
}

// A manifest that names the whole disk or the home folder as a camera or the recorder gives the
// page no more than the project itself: a root that wide is left out; one inside home is kept.
TEST(VideosSeguridad, ElDiscoYLaCarpetaPersonalNoSonRaices) {
  prueba::Carpeta arriba{"shell-videos"}, fuera{"shell-videos"};
  const fs::path casa = arriba / "usuario";
  fs::create_directories(casa / "sub");
  prueba::Entorno home("HOME", casa.string());
  arriba.escribir("usuario/sub/c.mov", "casa");
  fuera.escribir("b.mp4", "fuera");
  fs::create_symlink(casa, fuera / "enlace_casa");
  struct Caso {
    std::string nombre;
    std::vector<std::string> camaras;
    std::optional<std::string> audio;
    bool sirve_casa, sirve_fuera;
  };
  const std::string escalada = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "../";
    return s;
  }();
  const std::vector<Caso> casos = {
      {"el disco", {"/"}, std::nullopt, false, false},
      {"el disco, relativo", {escalada}, std::nullopt, false, false},
      {"la carpeta personal", {casa.string()}, std::nullopt, false, false},
      {"la personal con barra", {casa.string() + "/"}, std::nullopt, false, false},
      {"por un enlace", {(fuera / "enlace_casa").string()}, std::nullopt, false, false},
      {"encima de la personal", {arriba.ruta().string()}, std::nullopt, false, false},
      {"como grabadora", {}, "/", false, false},
      {"la personal como grabadora", {}, casa.string(), false, false},
      {"dentro de la personal", {(casa / "sub").string()}, std::nullopt, true, false},
      {"junto a otra que vale", {"/", fuera.ruta().string()}, std::nullopt, false, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Servidor s;
    prueba::Carpeta dir{"shell-videos"};
    manifiesto(dir, c.camaras, c.audio);
    s.raices.anadir_proyecto(dir.ruta());
    dir.escribir("propio.mp4", "p");
    auto ok = [&](const fs::path& p) { return cabecera(s, s.url(p)).starts_with("HTTP/1.1 200 OK"); };
    EXPECT_TRUE(ok(dir / "propio.mp4"));
    EXPECT_EQ(ok(casa / "sub" / "c.mov"), c.sirve_casa);
    EXPECT_EQ(ok(fuera / "b.mp4"), c.sirve_fuera);
  }
}

// Connections past the limit get the busy answer and no thread; one that ends frees its place.
TEST(VideosSeguridad, ConexionesAcotadas) {
  constexpr std::size_t LIMITE = 4;
  Servidor s(std::chrono::milliseconds(60000), LIMITE);
  prueba::Carpeta dir{"shell-videos"};
  s.raices.anadir_proyecto(dir.ruta());
  dir.escribir("a.mp4", "x");
  std::vector<std::unique_ptr<Cliente>> abiertos;
  for (std::size_t i = 0; i < LIMITE; ++i) {
    abiertos.push_back(std::make_unique<Cliente>(s.puerto));
    auto r = abiertos.back()->pedir(s.url(dir / "a.mp4"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cuerpo, "x");
  }
  const int hilos = hilos_del_proceso();
  std::vector<std::unique_ptr<Cliente>> rechazados;
  for (int i = 0; i < 60; ++i) {
    rechazados.push_back(std::make_unique<Cliente>(s.puerto));
    auto r = rechazados.back()->leer();
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->cabecera, quelmora::videos::OCUPADO);
    EXPECT_TRUE(rechazados.back()->cerrada());
  }
  EXPECT_EQ(hilos_del_proceso(), hilos);
  {
    // A request sent before the refusal is read away: the answer, or a plain close, never a wait.
    Cliente c(s.puerto);
    c.enviar("GET " + s.url(dir / "a.mp4") + " HTTP/1.1\r\n\r\n");
    if (auto r = c.leer()) {
      EXPECT_EQ(r->cabecera, quelmora::videos::OCUPADO);
    }
  }
  // The held connections are still served.
  auto r = abiertos.front()->pedir(s.url(dir / "a.mp4"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cuerpo, "x");
  // One closes: its place is given to the next connection once its thread has ended.
  abiertos.pop_back();
  bool servida = false;
  for (int i = 0; i < 250 && !servida; ++i) {
    Cliente c(s.puerto);
    auto r = c.pedir(s.url(dir / "a.mp4"));
    ASSERT_TRUE(r);
    servida = r->cuerpo == "x";
    if (!servida) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(servida);
}

// Connections that send their request a byte at a time hold none of the places of the page's
// connections: with 64 of them trickling, the page's requests are served at once; and each is
// closed unanswered once the time of its head is up.
TEST(VideosSeguridad, GoteosNoTomanLasPlazasDeLaPagina) {
  auto op = Servidor::opciones(std::chrono::milliseconds(60000), 64);
  op.cabecera = std::chrono::milliseconds(1500);
  Servidor s(op);
  prueba::Carpeta dir{"shell-videos"};
  s.raices.anadir_proyecto(dir.ruta());
  dir.escribir("a.mp4", "x");
  // Even a request under the token, as long as it has not arrived whole.
  const std::string pedido = "GET " + s.url(dir / "a.mp4") + " HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::unique_ptr<Cliente>> goteos;
  for (int i = 0; i < 64; ++i) goteos.push_back(std::make_unique<Cliente>(s.puerto));
  for (std::size_t paso = 0; paso < 8; ++paso) {
    for (auto& g : goteos) g->enviar(pedido.substr(paso, 1));
    Cliente pagina(s.puerto);
    auto r = pagina.pedir(s.url(dir / "a.mp4"));
    ASSERT_TRUE(r) << paso;
    EXPECT_EQ(r->cuerpo, "x") << paso << ": " << r->cabecera;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (auto& g : goteos) {
    EXPECT_TRUE(g->cerrada());
    EXPECT_EQ(g->pendiente(), "");
  }
}

// Connections that have not shown the token are bounded too: one past them is answered 503; one
// that shows it moves to the page's places and frees its own.
TEST(VideosSeguridad, ConexionesSinFichaAcotadas) {
  auto op = Servidor::opciones(std::chrono::milliseconds(60000), 64);
  op.sin_ficha_max = 4;
  Servidor s(op);
  prueba::Carpeta dir{"shell-videos"};
  s.raices.anadir_proyecto(dir.ruta());
  dir.escribir("a.mp4", "x");
  std::vector<std::unique_ptr<Cliente>> callados;
  for (int i = 0; i < 4; ++i) callados.push_back(std::make_unique<Cliente>(s.puerto));
  {
    Cliente quinto(s.puerto);
    auto r = quinto.leer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cabecera, quelmora::videos::OCUPADO);
  }
  auto r = callados.front()->pedir(s.url(dir / "a.mp4"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cuerpo, "x");
  Cliente otro(s.puerto);
  r = otro.pedir(s.url(dir / "a.mp4"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cuerpo, "x");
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
