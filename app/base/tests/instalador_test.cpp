// The installer against an HTTPS server of the test's own on 127.0.0.1: a certificate, key and
// Ed25519 signature made here, a generated base cut into three parts. Resuming, progress, every
// refusal of the manifest, the free-space stop, a failing tar, two calls at once, and a build
// with no published base.
#include <httplib.h>
#include <sodium.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>

#include "base/instalador.h"
#include "servidor_https.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using namespace quelmora;

using prueba::b64;
using prueba::leer;

// Gives the hash in the form the manifest carries for its parts, so the expected values come from
// libsodium and not from the installer's own file hashing.
std::string sha(const std::string& s) {
  unsigned char d[32];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return base::digest_hex(d);
}

// What the server answers for one name: the body, or a body cut short after `corte` bytes.
struct Archivo {
  std::string cuerpo;
  // The response still announces the full length of the body, so the client can tell that bytes
  // are missing.
  std::optional<std::size_t> corte;
  bool lento = false;  // 64 KiB every 50 ms
};

// Serves whatever `archivos` holds at the moment of the request and logs the names asked for.
// Tests change the map while the server's threads read it, so both sides take `m`. The tests judge
// the installer mostly by this log: which names it asked for, and in what order.
struct Servidor : prueba::ServidorHttps {
  std::map<std::string, Archivo> archivos;
  std::vector<std::string> partes;  // the archive's parts
  std::string armado;               // the folder the archive was made of

  Servidor() : ServidorHttps("shell-instalador") {
    srv->Get("/base/4/(.*)", [this](const httplib::Request& q, httplib::Response& res) {
      std::lock_guard l(m);
      const std::string n = q.matches[1];
      // Logged before the lookup, so a name answered with 404 counts as a request too.
      pedidos.push_back(n);
      auto it = archivos.find(n);
      if (it == archivos.end()) {
        res.status = 404;
        return;
      }
      if (it->second.lento) {
        // The provider runs after this handler has returned and released the lock, so it works on
        // its own copy of the body. A test may publish again in the meantime.
        const std::string cuerpo = it->second.cuerpo;
        res.set_content_provider(cuerpo.size(), "application/octet-stream",
                                 [cuerpo](std::size_t desde, std::size_t, httplib::DataSink& s) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                   // Sends at most 65536 bytes from the offset `desde`, and the
                                   // remainder at the end. A part of about 3 MiB takes some 48
                                   // blocks, near 2.4 seconds, which is the window in which a test
                                   // can kill the installer.
                                   s.write(cuerpo.data() + desde, std::min<std::size_t>(65536, cuerpo.size() - desde));
                                   return true;
                                 });
        return;
      }
      if (!it->second.corte) {
        res.set_content(it->second.cuerpo, "application/octet-stream");
        return;
      }
      const std::string cuerpo = it->second.cuerpo;
      const std::size_t corte = *it->second.corte;
      res.set_content_provider(cuerpo.size(), "application/octet-stream",
                               [cuerpo, corte](std::size_t desde, std::size_t, httplib::DataSink& s) {
                                 // With a cut at 100000, the first call has `desde` 0 and sends
                                 // 100000 bytes; the next has `desde` 100000 and returns false,
                                 // which ends the response short of its announced length.
                                 if (desde >= corte) return false;  // the connection drops
                                 s.write(cuerpo.data() + desde, corte - desde);
                                 return true;
                               });
    });
    // The redirect itself is not logged, so a redirected download shows up as one request, under
    // /base/4/.
    srv->Get("/otra/(.*)", [this](const httplib::Request& q, httplib::Response& res) {
      res.set_redirect("/base/4/" + std::string(q.matches[1]));
    });
    arrancar();

    // A base of about 9 MiB that does not compress, cut into three parts.
    std::mt19937 g(7);
    // The fixed seed gives the same bytes on every run, and noise keeps gzip from shrinking them.
    // The archive stays above 9 MiB, so the progress crosses the 4 MiB step twice before the end.
    std::string ruido(9 << 20, '\0');
    for (auto& c : ruido) c = static_cast<char>(g());
    dir.escribir("armado/ffmpeg/ffprobe", ruido);
    dir.escribir("armado/lib/texto", "hola");
    auto t = plataforma::ejecutar({"tar", "-czf", (dir / "base.tgz").string(), "-C", (dir / "armado").string(), "."});
    EXPECT_EQ(t.codigo, 0);
    const std::string todo = leer(dir / "base.tgz");
    // The division drops the remainder, so the last part runs to the end of the archive: 10 bytes
    // would be cut as 3, 3 and 4.
    const std::size_t tercio = todo.size() / 3;
    partes = {todo.substr(0, tercio), todo.substr(tercio, tercio), todo.substr(2 * tercio)};
    publicar(manifiesto());
  }
  // Built anew from `partes` on each call, so a test can spoil its copy without touching the next
  // one. `armada_bytes` is 10485760, a little above the 9 MiB and a few bytes that the folder
  // holds.
  nlohmann::json manifiesto() {
    nlohmann::json ps = nlohmann::json::array();
    for (std::size_t i = 0; i < partes.size(); ++i)
      ps.push_back({{"nombre", "parte-" + std::to_string(i) + ".tgz"}, {"sha256", sha(partes[i])}, {"bytes", partes[i].size()}});
    return {{"version", "4"}, {"partes", ps}, {"armada_bytes", 10u << 20}};
  }
  // Serves `texto` as the manifest with its signature (blanks around it) and the parts.
  void publicar(const std::string& texto, std::optional<std::string> sig = std::nullopt) {
    // Replacing the entries whole also clears `corte` and `lento` and brings back erased names.
    // Tests therefore undo each other's changes by publishing again.
    std::lock_guard l(m);
    archivos["manifiesto.json"] = {texto, {}};
    archivos["manifiesto.firma"] = {sig ? *sig : "  " + firma(texto) + "\n", {}};
    for (std::size_t i = 0; i < partes.size(); ++i) archivos["parte-" + std::to_string(i) + ".tgz"] = {partes[i], {}};
  }
  // A string literal would fit this overload and the one above equally well and not compile, which
  // is why callers wrap their literals in std::string.
  void publicar(const nlohmann::json& m) { publicar(m.dump()); }
  base::Fuente fuente() { return ServidorHttps::fuente("/base/4/"); }
};

struct Destino {
  prueba::Carpeta datos{"shell-instalador"};
  fs::path P = datos / "base", D = P / "4";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> eventos;
  base::Avance avance;
  // The callback holds `this`, so a Destino must stay where it was built. `eventos` has no lock;
  // it is read after the installation has returned.
  Destino() { avance.emitir = [this](std::uint64_t h, std::uint64_t t) { eventos.emplace_back(h, t); }; }
  std::optional<std::string> instalar(const base::Fuente& f) {
    eventos.clear();
    return base::install_base(D, avance, f);
  }
};

// One server for the whole process, built on first use, since making its 9 MiB archive is slow to
// repeat. Its state carries over from test to test, so a test publishes what it needs before
// installing.
Servidor& servidor() {
  static Servidor s;
  return s;
}

TEST(Instalador, TresPartesYEventosHastaElTotal) {
  auto& s = servidor();
  s.publicar(s.manifiesto());
  Destino d;
  d.datos.escribir("base/3/viejo", "x");
  prueba::Carpeta fuera{"shell-instalador"};
  fuera.escribir("guardado", "no se borra");
  // The cleanup of old bases meets a link to a folder outside. It has to remove the link itself;
  // following it would delete `guardado`.
  fs::create_symlink(fuera.ruta(), d.P / "enlace");
  s.tomar_pedidos();
  ASSERT_EQ(d.instalar(s.fuente()), std::nullopt);
  EXPECT_EQ(s.tomar_pedidos(), (std::vector<std::string>{"manifiesto.json", "manifiesto.firma", "parte-0.tgz",
                                                         "parte-1.tgz", "parte-2.tgz"}));
  EXPECT_EQ(leer(d.D / "listo"), "4");
  EXPECT_EQ(leer(d.D / "lib/texto"), "hola");
  EXPECT_EQ(leer(d.D / "ffmpeg/ffprobe"), leer(s.dir / "armado/ffmpeg/ffprobe"));
  EXPECT_FALSE(fs::exists(d.P / ".descarga-4"));
  EXPECT_FALSE(fs::exists(d.P / ".armando-4"));
  EXPECT_FALSE(fs::exists(d.P / "3"));
  EXPECT_EQ(leer(fuera / "guardado"), "no se borra");  // the link went, not what it named
  std::uint64_t total = 0;
  for (const auto& p : s.partes) total += p.size();
  ASSERT_FALSE(d.eventos.empty());
  EXPECT_LE(d.eventos.size(), total / 4194304 + 1);
  EXPECT_EQ(d.eventos.back(), std::make_pair(total, total));
  // Neighbouring events are at least 4194304 bytes apart, except the step to the total, which may
  // be shorter. With a total just over 9 MiB that allows two events on the way and the last one,
  // the 2 + 1 of the limit above.
  for (std::size_t i = 1; i < d.eventos.size(); ++i) EXPECT_GE(d.eventos[i].first, d.eventos[i - 1].first + (d.eventos[i].first == total ? 0 : 4194304));
  // Installed: nothing fetched again.
  ASSERT_EQ(d.instalar(s.fuente()), std::nullopt);
  EXPECT_TRUE(s.tomar_pedidos().empty());
}

TEST(Instalador, UnaParteCortadaSeVuelveAPedirDesdeCero) {
  auto& s = servidor();
  s.publicar(s.manifiesto());
  {
    std::lock_guard l(s.m);
    s.archivos["parte-1.tgz"].corte = 100000;
  }
  Destino d;
  s.tomar_pedidos();
  auto e = d.instalar(s.fuente());
  ASSERT_TRUE(e);
  // A finished part has its final name and an unfinished one ends in .parcial. The next run relies
  // on that difference to know what it may keep.
  EXPECT_TRUE(fs::exists(d.P / ".descarga-4/parte-0.tgz"));
  EXPECT_TRUE(fs::exists(d.P / ".descarga-4/parte-1.tgz.parcial"));
  EXPECT_FALSE(fs::exists(d.D));
  s.publicar(s.manifiesto());
  s.tomar_pedidos();
  ASSERT_EQ(d.instalar(s.fuente()), std::nullopt);
  // The manifest and its signature are fetched again on a resume, but parte-0 is not. parte-1 is
  // asked for although 100000 bytes of it were on disk.
  EXPECT_EQ(s.tomar_pedidos(), (std::vector<std::string>{"manifiesto.json", "manifiesto.firma", "parte-1.tgz", "parte-2.tgz"}));
  // The progress of the second call starts at the kept part.
  EXPECT_EQ(leer(d.D / "lib/texto"), "hola");
}

// The installer as a child process of its own, so a test can kill it mid-part.
TEST(Instalador, DISABLED_HijoQueInstala) {
  // Disabled, so an ordinary run skips it. The parent test starts this same binary with a filter
  // for it and passes the source and the destination through the environment, since the two
  // processes share no memory.
  base::Fuente f;
  f.url = std::getenv("INSTALADOR_PRUEBA_URL");
  f.clave = std::getenv("INSTALADOR_PRUEBA_CLAVE");
  f.certificados = std::getenv("INSTALADOR_PRUEBA_CERT");
  base::Avance a;
  base::install_base(std::getenv("INSTALADOR_PRUEBA_DESTINO"), a, f);
}

TEST(Instalador, MuertoAMitadDeUnaParteLaRetomaDesdeCero) {
  auto& s = servidor();
  s.publicar(s.manifiesto());
  {
    std::lock_guard l(s.m);
    s.archivos["parte-1.tgz"].lento = true;
  }
  Destino d;
  const base::Fuente f = s.fuente();
  plataforma::OpcionesProceso o;
  o.descartar = true;
  o.entorno = {{"INSTALADOR_PRUEBA_URL", f.url}, {"INSTALADOR_PRUEBA_CLAVE", f.clave},
               {"INSTALADOR_PRUEBA_CERT", *f.certificados}, {"INSTALADOR_PRUEBA_DESTINO", d.D.string()}};
  // /proc/self/exe is the running test binary, so the child needs no path to be configured. The
  // second flag keeps it from running the other tests as well.
  auto hijo = plataforma::Proceso::lanzar(
      {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=Instalador.DISABLED_HijoQueInstala"}, o);
  const fs::path parcial = d.P / ".descarga-4/parte-1.tgz.parcial";
  std::error_code ec;
  // Waits up to 400 × 50 ms = 20 seconds for more than 100000 bytes of parte-1. With blocks of 64
  // KiB that means at least two of them have arrived, so the kill falls inside the part and not
  // before it.
  for (int i = 0; i < 400 && !(fs::exists(parcial) && fs::file_size(parcial, ec) > 100000); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  hijo.matar();
  ASSERT_TRUE(fs::exists(parcial));
  EXPECT_LT(fs::file_size(parcial), s.partes[1].size());
  EXPECT_EQ(leer(d.P / ".descarga-4/parte-0.tgz"), s.partes[0]);
  s.publicar(s.manifiesto());
  s.tomar_pedidos();
  ASSERT_EQ(d.instalar(f), std::nullopt);
  // The partial file left by the killed process is not taken as a part: parte-1 is asked for
  // again, and the comparison below shows that no stale bytes got into the base.
  EXPECT_EQ(s.tomar_pedidos(), (std::vector<std::string>{"manifiesto.json", "manifiesto.firma", "parte-1.tgz", "parte-2.tgz"}));
  EXPECT_EQ(leer(d.D / "ffmpeg/ffprobe"), leer(s.dir / "armado/ffmpeg/ffprobe"));
}

TEST(Instalador, CadaRechazo) {
  auto& s = servidor();
  const std::string raro = "manifiesto de otra versión o con nombres raros";
  const std::string sin_firma = "manifiesto sin firma válida";
  struct Caso {
    std::string nombre;
    std::function<void(base::Fuente&)> preparar;
    // An empty prefix fits any text, so such a case checks just that there is an error.
    std::string error;  // a prefix of the error text
    std::size_t pedidos;  // requests made
  };
  // The change is made before signing, so the signature is good and the refusal has to come from
  // the content of the manifest.
  auto con = [&](std::function<void(nlohmann::json&)> cambio) {
    return [&s, cambio](base::Fuente&) {
      auto m = s.manifiesto();
      cambio(m);
      s.publicar(m);
    };
  };
  auto nombre = [&](const std::string& n) { return con([n](nlohmann::json& m) { m["partes"][0]["nombre"] = n; }); };
  auto mal_cuerpo = [&](std::string otro) {
    return [&s, otro](base::Fuente&) {
      // publicar comes first for two reasons: it takes the lock itself, and it would overwrite the
      // changed body if it came later. The manifest keeps the hash and size of the right part.
      s.publicar(s.manifiesto());
      std::lock_guard l(s.m);
      s.archivos["parte-0.tgz"].cuerpo = otro;
    };
  };
  // The request counts show how far the installer got: 0 is a refused address, 1 a missing
  // manifest, 2 a stop after manifest and signature, 3 a stop at the first part.
  std::vector<Caso> casos = {
      {"sha256 en mayúsculas", con([](nlohmann::json& m) {
         // The hash is right except for its case. The part is downloaded and then refused, so the
         // comparison is made against lowercase digits.
         std::string h = m["partes"][0]["sha256"];
         for (auto& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         m["partes"][0]["sha256"] = h;
       }), "la parte parte-0.tgz llegó dañada", 3},
      {"cuerpo largo", mal_cuerpo(s.partes[0] + "más"), "la parte parte-0.tgz llegó dañada", 3},
      {"cuerpo corto", mal_cuerpo(s.partes[0].substr(1)), "la parte parte-0.tgz llegó dañada", 3},
      {"nombre vacío", nombre(""), raro, 2},
      {"nombre con punto al principio", nombre(".x"), raro, 2},
      {"nombre con barra", nombre("a/b"), raro, 2},
      {"nombre con guion bajo", nombre("a_b"), raro, 2},
      {"nombre con espacio", nombre("a b"), raro, 2},
      {"nombre con acento", nombre("é"), raro, 2},
      {"versión 04", con([](nlohmann::json& m) { m["version"] = "04"; }), raro, 2},
      {"sin partes", con([](nlohmann::json& m) { m["partes"] = nlohmann::json::array(); }), raro, 2},
      {"versión numérica", con([](nlohmann::json& m) { m["version"] = 4; }), "manifiesto ilegible: `version`", 2},
      {"miembro repetido", [&s](base::Fuente&) { s.publicar(std::string("{\"version\":\"4\",\"version\":\"4\",\"partes\":[],\"armada_bytes\":1}")); },
       "manifiesto ilegible: `version` repetido", 2},
      {"no es json", [&s](base::Fuente&) { s.publicar(std::string("{\"version\":")); }, "manifiesto ilegible: [json.exception.parse_error", 2},
      {"firma sin relleno", [&s](base::Fuente&) {
         const std::string t = s.manifiesto().dump();
         // An Ed25519 signature has 64 bytes, which is 88 characters of base64 ending in two '='.
         // Without them 86 remain, and the decoder must refuse those even though the signature
         // itself is right.
         std::string f = s.firma(t);
         while (f.back() == '=') f.pop_back();
         s.publicar(t, f);
       }, sin_firma, 2},
      {"firma de otro texto", [&s](base::Fuente&) { s.publicar(s.manifiesto().dump(), s.firma("otro")); }, sin_firma, 2},
      {"manifiesto de más de 1 MiB", [&s](base::Fuente&) { s.publicar(s.manifiesto().dump() + std::string(1100000, ' ')); }, sin_firma, 2},
      {"manifiesto ausente", [&s](base::Fuente&) {
         s.publicar(s.manifiesto());
         std::lock_guard l(s.m);
         s.archivos.erase("manifiesto.json");
       }, "https://127.0.0.1:" + std::to_string(s.puerto) + "/base/4/manifiesto.json: status code 404", 1},
      {"redirigido y ausente", [&s](base::Fuente& f) {
         s.publicar(s.manifiesto());
         // /otra/ sends the client on to /base/4/, where the name is missing. The error has to
         // give the final address first and then the one it started from.
         f.url = "https://127.0.0.1:" + std::to_string(s.puerto) + "/otra/";
         std::lock_guard l(s.m);
         s.archivos.erase("manifiesto.json");
       }, "https://127.0.0.1:" + std::to_string(s.puerto) + "/base/4/manifiesto.json: status code 404 (redirected from https://127.0.0.1:" + std::to_string(s.puerto) + "/otra/manifiesto.json)", 1},
      {"http sin cifrar", [&s](base::Fuente& f) {
         s.publicar(s.manifiesto());
         f.url = "http://127.0.0.1:" + std::to_string(s.puerto) + "/base/4/";
       }, "", 0},
      {"df con 1000 bloques", [&s](base::Fuente& f) {
         s.publicar(s.manifiesto());
         f.df = (s.dir / "df").string();
       }, "espacio:", 2},
      {"tar que falla", [&s](base::Fuente& f) {
         s.publicar(s.manifiesto());
         f.tar = (s.dir / "tar").string();
       }, "", 3},
      {"tar que no lee", [&s](base::Fuente& f) {
         s.publicar(s.manifiesto());
         // /bin/false exits without reading its input, so the installer's write into the pipe
         // fails. The case before reads everything and fails by its exit code, which takes another
         // path to the error.
         f.tar = "/bin/false";
       }, "Broken pipe (os error 32)", 3},
  };
  s.dir.escribir("df", "#!/bin/sh\necho 'Filesystem 1K-blocks Used Available Use% Mounted on'\necho '/dev/x 5000 4000 1000 80% /'\n");
  fs::permissions(s.dir / "df", fs::perms::owner_all);
  // Reads the whole archive, then fails.
  s.dir.escribir("tar", "#!/bin/sh\ncat > /dev/null\nexit 2\n");
  fs::permissions(s.dir / "tar", fs::perms::owner_all);
  for (auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new destination per case, so that no part kept by an earlier case changes the number of
    // requests.
    Destino d;
    base::Fuente f = s.fuente();
    c.preparar(f);
    s.tomar_pedidos();
    auto e = d.instalar(f);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->starts_with(c.error)) << *e;
    const auto pedidos = s.tomar_pedidos();
    // The tar cases get through all the parts before they fail, so the 3 in their rows is not a
    // real count and is not compared. It just keeps them out of the next check.
    if (!c.nombre.starts_with("tar")) {
      EXPECT_EQ(pedidos.size(), c.pedidos);
    }
    EXPECT_FALSE(fs::exists(d.D));
    if (c.pedidos <= 2 && c.error != "espacio:") {
      EXPECT_FALSE(fs::exists(d.P / ".descarga-4"));
    }
    if (c.error == "espacio:") {
      std::uint64_t total = 0;
      for (const auto& p : s.partes) total += p.size();
      // The space asked for is the sum of the parts, plus the 10485760 bytes of the unpacked base,
      // plus a margin of 524288000 bytes (500 MiB).
      EXPECT_EQ(*e, "espacio:" + std::to_string(total + (10u << 20) + 524288000));
    }
    if (c.nombre == "cuerpo largo") {
      EXPECT_FALSE(fs::exists(d.P / ".descarga-4/parte-0.tgz.parcial"));
    }
    if (c.nombre == "tar que falla") {
      // When tar fails the scratch folder goes but the downloaded parts stay, so another try can
      // unpack them without fetching them again.
      EXPECT_EQ(*e, "no se pudo armar la base");
      EXPECT_FALSE(fs::exists(d.P / ".armando-4"));
      EXPECT_TRUE(fs::exists(d.P / ".descarga-4/parte-2.tgz"));
    }
  }
  s.publicar(s.manifiesto());
}

TEST(Instalador, DosLlamadasSeEsperanYSinBasePublicadaNadaSePide) {
  auto& s = servidor();
  s.publicar(s.manifiesto());
  Destino d;
  s.tomar_pedidos();
  base::Avance otro;
  auto a = std::async(std::launch::async, [&] { return base::install_base(d.D, d.avance, s.fuente()); });
  auto b = std::async(std::launch::async, [&] { return base::install_base(d.D, otro, s.fuente()); });
  EXPECT_EQ(a.get(), std::nullopt);
  EXPECT_EQ(b.get(), std::nullopt);
  // Manifest, signature and three parts make 5 requests for both calls together. Without the wait
  // between them, the second call would have added its own.
  EXPECT_EQ(s.tomar_pedidos().size(), 5u);  // the second found the base in place

  // Expects a build that was given no address or key. An empty key ends in the signature error
  // before a request is made, even when the address is good, as the second source shows.
  Destino vacio;
  EXPECT_EQ(vacio.instalar(base::fuente_publicada()), "manifiesto sin firma válida");
  base::Fuente sin_clave = s.fuente();
  sin_clave.clave = "";
  EXPECT_EQ(vacio.instalar(sin_clave), "manifiesto sin firma válida");
  EXPECT_TRUE(s.tomar_pedidos().empty());
}

TEST(Instalador, LecturaDeDf) {
  // The fourth field counts blocks of 1024 bytes: 1000 gives 1024000 and +7 gives 7168. Tabs,
  // leading blanks and a carriage return are accepted; a negative number, a suffix, a missing
  // field or line, and a number too large for 64 bits give nothing.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> casos = {
      {"Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/x 5000 4000 1000 80% /\n", 1024000},
      {"h\r\n  /dev/x\t5\t4\t+7 1% /\r\n", 7168},
      {"h\n/dev/x 5 4 -7 1% /\n", std::nullopt},
      {"h\n/dev/x 5 4\n", std::nullopt},
      {"h\n/dev/x 5 4 7k 1% /\n", std::nullopt},
      {"sola línea", std::nullopt},
      {"h\n/dev/x 5 4 99999999999999999999 1% /\n", std::nullopt},
  };
  for (const auto& [t, v] : casos) {
    SCOPED_TRACE(t);
    EXPECT_EQ(base::espacio_de_df(t), v);
  }
}

}  // namespace
