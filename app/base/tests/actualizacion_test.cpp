// The updater against an HTTPS server of the test's own on 127.0.0.1 with a key made here: a
// newer signed offer is found, the same version is not, a bad signature or a package that does
// not match the offer installs nothing, a good one replaces the application folder.
#include <httplib.h>
#include <sodium.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "base/actualizacion.h"
#include "servidor_https.h"

namespace {

namespace fs = std::filesystem;
using namespace quelmora;

using prueba::b64;
using prueba::leer;

struct Servidor : prueba::ServidorHttps {
  std::map<std::string, std::string> archivos;
  std::string paquete;  // a .tar.gz of bin/quelmora and Resources/motor/ruvo

  Servidor() : ServidorHttps("shell-actualizacion") {
    srv->Get("/act/(.*)", [this](const httplib::Request& q, httplib::Response& res) {
      std::lock_guard l(m);
      pedidos.push_back(q.matches[1]);
      auto it = archivos.find(q.matches[1]);
      if (it == archivos.end()) res.status = 404;
      else res.set_content(it->second, "application/octet-stream");
    });
    arrancar();
    dir.escribir("nueva/bin/quelmora", "nueva");
    dir.escribir("nueva/Resources/motor/ruvo", "motor nuevo");
    EXPECT_EQ(plataforma::ejecutar({"tar", "-czf", (dir / "p.tgz").string(), "-C", (dir / "nueva").string(), "."}).codigo, 0);
    paquete = leer(dir / "p.tgz");
  }
  // An offer of `version` for the package `cuerpo`; signed by our key unless `firma_rota`.
  void ofrecer(const std::string& version, const std::string& cuerpo, bool firma_rota = false) {
    unsigned char d[32];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(paquete.data()), paquete.size());
    const std::string texto = nlohmann::json{{"version", version}, {"notas", "<b>Notas</b>"}, {"paquete", "p.tgz"},
                                             {"sha256", base::digest_hex(d)}, {"bytes", paquete.size()}}.dump();
    std::string f = firma(texto);
    if (firma_rota) f[3] = f[3] == 'A' ? 'B' : 'A';
    std::lock_guard l(m);
    archivos = {{"actualizacion.json", texto}, {"actualizacion.firma", f + "\n"}, {"p.tgz", cuerpo}};
    pedidos.clear();
  }
  base::Fuente fuente() { return ServidorHttps::fuente("/act/"); }
};

// An installed application folder beside its siblings.
struct App {
  prueba::Carpeta raiz{"shell-actualizacion"};
  fs::path dir = raiz / "Quelmora";
  App() {
    raiz.escribir("Quelmora/bin/quelmora", "vieja");
    raiz.escribir("Quelmora/Resources/motor/ruvo", "motor viejo");
  }
  std::vector<std::string> contenido() const {
    std::vector<std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(raiz.ruta()))
      if (e.is_regular_file()) r.push_back(fs::relative(e.path(), raiz.ruta()).string() + "=" + leer(e.path()));
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST(Actualizacion, OfertaMasNuevaFirmadaYNadaSinDireccion) {
  Servidor s;
  s.ofrecer("0.2.0", s.paquete);
  auto b = base::buscar_actualizacion(s.fuente(), "0.1.44");
  ASSERT_FALSE(b.error) << *b.error;
  ASSERT_TRUE(b.oferta);
  EXPECT_EQ(b.oferta->version, "0.2.0");
  EXPECT_EQ(b.oferta->notas, "<b>Notas</b>");
  EXPECT_FALSE(base::buscar_actualizacion(s.fuente(), "0.2.0").oferta);
  EXPECT_FALSE(base::buscar_actualizacion(s.fuente(), "0.10.0").oferta);
  s.tomar_pedidos();
  base::Fuente sin = s.fuente();
  sin.url.clear();
  auto nada = base::buscar_actualizacion(sin, "0.1.44");
  EXPECT_FALSE(nada.oferta);
  EXPECT_FALSE(nada.error);
  EXPECT_TRUE(s.tomar_pedidos().empty()) << "sin dirección no se pide nada";
}

TEST(Actualizacion, VersionesComparadasPorNumero) {
  struct Caso {
    const char *a, *b;
    bool mayor;
  };
  for (const Caso& c : std::vector<Caso>{{"0.10.0", "0.9.9", true}, {"1.0", "0.99.1", true}, {"0.1.44", "0.1.44", false},
                                         {"0.1.44.1", "0.1.44", true}, {"0.1", "0.1.0", false}, {"1.x", "0.1", false},
                                         {"", "0.1", false}})
    EXPECT_EQ(base::version_mayor(c.a, c.b), c.mayor) << c.a << " " << c.b;
}

TEST(Actualizacion, SoloSeInstalaLoQueFirmaLaClave) {
  Servidor s;
  App app;
  const auto antes = app.contenido();
  // A bad signature: the package is never asked for and the folder stays as it was.
  s.ofrecer("0.2.0", s.paquete, true);
  auto e = base::instalar_actualizacion(s.fuente(), "0.1.44", app.dir);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "actualización sin firma válida");
  EXPECT_EQ(s.tomar_pedidos(), (std::vector<std::string>{"actualizacion.json", "actualizacion.firma"}));
  EXPECT_EQ(app.contenido(), antes);
  // Another key: the same refusal.
  base::Fuente otra = s.fuente();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  otra.clave = b64(pk, sizeof pk);
  s.ofrecer("0.2.0", s.paquete);
  EXPECT_EQ(base::instalar_actualizacion(otra, "0.1.44", app.dir).value_or(""), "actualización sin firma válida");
  // A signed offer whose package was changed on the way.
  std::string cambiado = s.paquete;
  cambiado[cambiado.size() / 2] ^= 1;
  s.ofrecer("0.2.0", cambiado);
  EXPECT_TRUE(base::instalar_actualizacion(s.fuente(), "0.1.44", app.dir));
  EXPECT_EQ(app.contenido(), antes);
  // The good one replaces the folder, and nothing of the work is left beside it.
  s.ofrecer("0.2.0", s.paquete);
  e = base::instalar_actualizacion(s.fuente(), "0.1.44", app.dir);
  ASSERT_FALSE(e) << *e;
  EXPECT_EQ(app.contenido(), (std::vector<std::string>{"Quelmora/Resources/motor/ruvo=motor nuevo", "Quelmora/bin/quelmora=nueva"}));
  // Not newer: nothing to install.
  EXPECT_TRUE(base::instalar_actualizacion(s.fuente(), "0.2.0", app.dir));
}

TEST(Actualizacion, LaDescargaCuentaSusBytesHastaElTotal) {
  Servidor s;
  App app;
  s.ofrecer("0.2.0", s.paquete);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> vistos;
  base::AvisoDescarga aviso([&](std::uint64_t r, std::uint64_t t) { vistos.emplace_back(r, t); });
  auto e = base::instalar_actualizacion(s.fuente(), "0.1.44", app.dir, [&](std::uint64_t r, std::uint64_t t) { aviso(r, t); });
  ASSERT_FALSE(e) << *e;
  ASSERT_FALSE(vistos.empty());
  const std::uint64_t n = s.paquete.size();
  EXPECT_EQ(vistos.back(), std::make_pair(n, n));
  for (std::size_t i = 1; i < vistos.size(); ++i) EXPECT_LE(vistos[i - 1].first, vistos[i].first);
  // A bad signature downloads nothing, so nothing is told.
  vistos.clear();
  s.ofrecer("0.3.0", s.paquete, true);
  EXPECT_TRUE(base::instalar_actualizacion(s.fuente(), "0.2.0", app.dir, [&](std::uint64_t r, std::uint64_t t) { aviso(r, t); }));
  EXPECT_TRUE(vistos.empty());
}

TEST(Actualizacion, ElAvisoPasaUnCambioCadaPasoYSiempreElFinal) {
  using namespace std::chrono_literals;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> vistos;
  base::AvisoDescarga aviso([&](std::uint64_t r, std::uint64_t t) { vistos.emplace_back(r, t); }, 250ms);
  const auto t0 = base::AvisoDescarga::Reloj::time_point{};
  // The client calls every 10 ms for a second, 1 KB more each time, then the whole 100 KB at once.
  for (int i = 0; i <= 100; ++i) aviso(static_cast<std::uint64_t>(i) * 500, 100000, t0 + i * 10ms);
  aviso(100000, 100000, t0 + 1005ms);
  aviso(100000, 100000, t0 + 2000ms);  // the same figures again: nothing new
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> esperado = {
      {0, 100000}, {12500, 100000}, {25000, 100000}, {37500, 100000}, {50000, 100000}, {100000, 100000}};
  EXPECT_EQ(vistos, esperado);
  // Unknown size (0): changes still pass on their pace, none counts as the end.
  vistos.clear();
  base::AvisoDescarga sin([&](std::uint64_t r, std::uint64_t t) { vistos.emplace_back(r, t); }, 250ms);
  sin(10, 0, t0);
  sin(20, 0, t0 + 100ms);
  sin(30, 0, t0 + 300ms);
  EXPECT_EQ(vistos, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{10, 0}, {30, 0}}));
}

}  // namespace
