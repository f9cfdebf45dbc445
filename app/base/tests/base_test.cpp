// The engine runtime's location and integrity check on generated bases: which base is in use,
// the digest against Python's hashlib, the seal, every alteration, unreadable entries and the
// recheck age on an injected clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>

#include "base/base_motor.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using namespace quelmora;
using Reloj = std::chrono::steady_clock;

// Reads the raw bytes. A file that cannot be opened gives an empty string, so a comparison with a
// missing file fails on its text and raises no error.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A data folder holding an installed base of a few files, a link and a subfolder, with its marker.
struct Instalada {
  // D is computed from datos, so datos has to stay declared above it.
  prueba::Carpeta datos{"shell-base"};
  fs::path D = base::carpeta_instalada(datos.ruta());
  base::Comprobacion c;
  Reloj::time_point t = Reloj::now();
  Instalada() {
    datos.escribir("base/4/python/bin/python3", "#!/bin/true\n");
    datos.escribir("base/4/ffmpeg/ffprobe", std::string(20000, 'p'));
    datos.escribir("base/4/lib/vacio", "");
    datos.escribir("base/4/a.txt", "a");
    datos.escribir("base/4/a/b", "b");
    fs::create_symlink("../a.txt", D / "lib" / "enlace");
    datos.escribir("base/4/listo", "");
    // base_digest leaves a sello.json behind, so the seal is removed once the expected digest is
    // taken. The first check of a test then starts with no seal to lean on.
    c.esperado = *base::base_digest(D).hex;
    fs::remove(D / "sello.json");
    // The clock reads this object's t, so a test moves time by adding to t. The lambda holds
    // `this`, so an Instalada must not be copied or moved.
    c.ahora = [this] { return t; };
  }
  // With no resources folder given, the data folder's base is the one examined. With `forzar`
  // false, a good check less than 600 seconds old is enough.
  std::optional<std::string> revisar(bool forzar) { return base::check_base(c, std::nullopt, datos.ruta(), forzar); }
  bool listo() { return fs::exists(D / "listo"); }
};

// Builds the choice up step by step on the same two folders: the resources base needs an existing
// motor/ffmpeg/ffprobe and then wins over the data one, which needs a listo that is not a folder.
TEST(Base, LaBaseEnUso) {
  prueba::Carpeta r{"shell-base"}, d{"shell-base"};
  EXPECT_FALSE(base::base_dir(r.ruta(), d.ruta()));
  EXPECT_FALSE(base::base_dir(std::nullopt, std::nullopt));
  d.escribir("base/4/listo/x", "");  // a folder is no marker
  EXPECT_FALSE(base::base_dir(r.ruta(), d.ruta()));
  fs::remove_all(d / "base/4/listo");
  d.escribir("base/4/listo", "");
  fs::create_directories(r / "motor");
  EXPECT_EQ(base::base_dir(r.ruta(), d.ruta()), d / "base/4");
  fs::create_directories(r / "motor/ffmpeg");
  fs::create_symlink(r / "nada", r / "motor/ffmpeg/ffprobe");  // dangling: no resources base
  EXPECT_EQ(base::base_dir(r.ruta(), d.ruta()), d / "base/4");
  fs::remove(r / "motor/ffmpeg/ffprobe");
  fs::create_directories(r / "motor/ffmpeg/ffprobe");  // any kind of entry counts
  EXPECT_EQ(base::base_dir(r.ruta(), d.ruta()), r / "motor");
}

TEST(Base, ElEjemploDeDosEntradasCoincideConHashlib) {
  prueba::Carpeta d{"shell-base"};
  d.escribir("a", "abc");
  fs::create_directories(d / "s");
  fs::create_symlink("../a", d / "s/l");
  d.escribir("listo", "");
  d.escribir("s/listo", "");  // only the top level's names are left out
  d.escribir("x.txt", "");
  // x.txt comes before x/b because '.' (0x2E) is below '/' (0x2F). The digest sorts whole relative
  // paths; a walk that entered x before reaching x.txt would give another order and so another
  // hash.
  d.escribir("x/b", "");
  // Rebuilds the digest by hand, one tab-separated line per entry: path, size and content hash for
  // a file; path, the word enlace and the target text for a link. The file a gives 3 and the
  // SHA-256 of abc. The folder s adds no line of its own.
  auto r = plataforma::ejecutar(
      {"/usr/bin/python3", "-c",
       "import hashlib,sys\n"
       "e=hashlib.sha256(b'').hexdigest()\n"
       "l=[('a','3',hashlib.sha256(b'abc').hexdigest()),('s/l','enlace','../a'),('s/listo','0',e),('x.txt','0',e),('x/b','0',e)]\n"
       "print(hashlib.sha256(''.join(p+'\\t'+k+'\\t'+c+'\\n' for p,k,c in l).encode()).hexdigest())\n"});
  ASSERT_EQ(r.codigo, 0);
  auto dg = base::base_digest(d.ruta());
  ASSERT_TRUE(dg.hex) << dg.error;
  EXPECT_EQ(*dg.hex + "\n", r.salida);
  // The seal: one line, members in their order, null size for the link.
  const std::string sello = leer(d / "sello.json");
  EXPECT_EQ(sello.find('\n'), std::string::npos);
  EXPECT_EQ(sello.find(' '), std::string::npos);
  struct stat st{};
  ::lstat((d / "s/l").c_str(), &st);
  // The inode and status time are compared with lstat, so they have to be the link's own and not
  // those of the file it names.
  EXPECT_NE(sello.find("\"s/l\":{\"tam\":null,\"contenido\":\"../a\",\"ino\":" + std::to_string(st.st_ino) + ",\"ctime\":" +
                       std::to_string(st.st_ctim.tv_sec) + ",\"ctime_ns\":" + std::to_string(st.st_ctim.tv_nsec) + "}"),
            std::string::npos)
      << sello;
  EXPECT_EQ(base::file_sha256_hex(d / "nada"), std::nullopt);
}

TEST(Base, UnaBaseIntactaPasaYCadaAlteracionQuitaListo) {
  {
    Instalada b;
    EXPECT_EQ(b.revisar(true), std::nullopt);
    EXPECT_TRUE(b.listo());
    EXPECT_TRUE(fs::exists(b.D / "sello.json"));
  }
  const std::vector<std::pair<std::string, std::function<void(Instalada&)>>> alteraciones = {
      {"archivo de más", [](Instalada& b) { b.datos.escribir("base/4/ffmpeg/.DS_Store", ""); }},
      {"listo en una subcarpeta", [](Instalada& b) { b.datos.escribir("base/4/lib/listo", ""); }},
      {"contenido con la hora de antes",
       [](Instalada& b) {
         // The new text is as long as the old and the old times are put back, so size and
         // modification time give nothing away. The status time still moves, as utimensat cannot
         // set it, and the seal entry stops matching.
         struct stat st{};
         ::stat((b.D / "a.txt").c_str(), &st);
         b.datos.escribir("base/4/a.txt", "z");
         const timespec t[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, (b.D / "a.txt").c_str(), t, 0);
       }},
      {"enlace a otro sitio",
       [](Instalada& b) {
         fs::remove(b.D / "lib/enlace");
         fs::create_symlink("../a/b", b.D / "lib/enlace");
       }},
      {"archivo borrado", [](Instalada& b) { fs::remove(b.D / "a/b"); }},
      {"carpeta vacía de más no cuenta, archivo vacío sí", [](Instalada& b) { b.datos.escribir("base/4/nuevo", ""); }},
  };
  for (const auto& [nombre, alterar] : alteraciones) {
    SCOPED_TRACE(nombre);
    Instalada b;
    // This check must pass first. It also leaves a seal, so the change below has to be noticed
    // with a seal already in place.
    ASSERT_EQ(b.revisar(true), std::nullopt);
    alterar(b);
    EXPECT_EQ(b.revisar(true), "base_alterada");
    EXPECT_FALSE(b.listo());
    EXPECT_EQ(base::base_dir(std::nullopt, b.datos.ruta()), std::nullopt);
  }
  // An empty folder adds nothing to the digest, so the base still passes. Once only listo is left,
  // the base counts as altered.
  Instalada vacia;
  fs::create_directories(vacia.D / "carpeta_vacia");
  EXPECT_EQ(vacia.revisar(true), std::nullopt);
  for (auto n : {"python", "ffmpeg", "lib", "a.txt", "a", "carpeta_vacia", "sello.json"}) fs::remove_all(vacia.D / n);
  EXPECT_EQ(vacia.revisar(true), "base_alterada");  // nothing but listo
}

TEST(Base, ElSelloSeReescribeSoloCuandoAlgoCambia) {
  Instalada b;
  ASSERT_EQ(b.revisar(true), std::nullopt);
  const std::string primero = leer(b.D / "sello.json");
  struct stat antes{};
  ::stat((b.D / "sello.json").c_str(), &antes);
  ASSERT_EQ(b.revisar(true), std::nullopt);
  struct stat despues{};
  ::stat((b.D / "sello.json").c_str(), &despues);
  EXPECT_EQ(antes.st_ino, despues.st_ino);  // untouched
  // Only the modification time: rehashed, passes, the seal rewritten with the new status time.
  const timespec t[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ::utimensat(AT_FDCWD, (b.D / "ffmpeg/ffprobe").c_str(), t, 0);
  EXPECT_EQ(b.revisar(true), std::nullopt);
  EXPECT_NE(leer(b.D / "sello.json"), primero);
  // A garbage seal, or one naming a member twice: everything hashed again, a fresh seal.
  for (const std::string& basura : {std::string("no es json"), std::string("{\"a.txt\":{\"contenido\":\"x\",\"ino\":1,\"ctime\":1,\"ctime_ns\":1,\"ino\":2}}"),
                                    std::string("{\"a.txt\":{\"tam\":\"1\",\"contenido\":\"x\",\"ino\":1,\"ctime\":1,\"ctime_ns\":1}}")}) {
    // The texts fail in different ways: not JSON, `ino` given twice, and `tam` as a string where
    // the seal holds a number or null. A bad seal costs a full rehash, not the base.
    SCOPED_TRACE(basura);
    b.datos.escribir("base/4/sello.json", basura);
    EXPECT_EQ(b.revisar(true), std::nullopt);
    EXPECT_EQ(leer(b.D / "sello.json").front(), '{');
    EXPECT_NE(leer(b.D / "sello.json").find("\"ffmpeg/ffprobe\""), std::string::npos);
  }
  // A lying seal entry with the current status is believed: the content is not read again.
  auto sello = leer(b.D / "sello.json");
  // The search text ends right before the 64 hex digits of the content hash, so the replace swaps
  // the hash and keeps the inode and status time. The digest is then built from the zeros and
  // misses the expected one, which shows that a.txt was not read.
  const std::string entrada = "\"a.txt\":{\"tam\":1,\"contenido\":\"";
  const auto p = sello.find(entrada);
  ASSERT_NE(p, std::string::npos);
  sello.replace(p + entrada.size(), 64, std::string(64, '0'));
  b.datos.escribir("base/4/sello.json", sello);
  EXPECT_EQ(b.revisar(true), "base_alterada");
}

// Unreadable is kept apart from altered: the error text differs, the marker stays and no seal is
// written, so a later check passes once the cause is gone.
TEST(Base, LoQueNoSePuedeLeerDejaListo) {
  Instalada b;
  ASSERT_EQ(::mkfifo((b.D / "lib/tubo").c_str(), 0600), 0);
  EXPECT_EQ(b.revisar(true), "no se pudo leer la base");  // never waits on the pipe
  EXPECT_TRUE(b.listo());
  EXPECT_FALSE(fs::exists(b.D / "sello.json"));
  fs::remove(b.D / "lib/tubo");
  // Root can read a file whatever its mode, so the refusal would not happen there.
  if (::geteuid() != 0) {
    fs::permissions(b.D / "a.txt", fs::perms::none);
    EXPECT_EQ(b.revisar(true), "no se pudo leer la base");
    EXPECT_TRUE(b.listo());
    fs::permissions(b.D / "a.txt", fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(b.revisar(true), std::nullopt);
}

TEST(Base, EdadDeLaRevisionYRecursosPrimero) {
  Instalada b;
  ASSERT_EQ(b.revisar(false), std::nullopt);
  b.datos.escribir("base/4/de_mas", "");
  b.t += std::chrono::seconds(599);
  EXPECT_EQ(b.revisar(false), std::nullopt);  // within the age: no work
  EXPECT_TRUE(b.listo());
  // 599 + 1 = 600 seconds uses up the age, so the last check finds de_mas without being forced.
  // The resources call in between must not renew the age, or that check would still return
  // nothing.
  b.t += std::chrono::seconds(1);
  // A resources base is never examined, even forced.
  prueba::Carpeta r{"shell-base"};
  r.escribir("motor/ffmpeg/ffprobe", "");
  EXPECT_EQ(base::check_base(b.c, r.ruta(), b.datos.ruta(), true), std::nullopt);
  EXPECT_TRUE(b.listo());
  EXPECT_EQ(b.revisar(false), "base_alterada");
  EXPECT_FALSE(b.listo());
}

TEST(Base, DosRevisionesALaVezSeEsperan) {
  Instalada b;
  b.c.ahora = [] { return Reloj::now(); };
  std::vector<std::future<std::optional<std::string>>> f;
  // Four threads share one Comprobacion, and the first forces its check. An error from any of them
  // would mean that they disturbed one another, as the base itself is intact.
  for (int i = 0; i < 4; ++i) f.push_back(std::async(std::launch::async, [&b, i] { return b.revisar(i == 0); }));
  for (auto& x : f) EXPECT_EQ(x.get(), std::nullopt);
}

TEST(Base, LaOrdenBaseEstado) {
  Instalada b;
  Aplicacion app;
  app.datos = b.datos.ruta();
  // A std::promise cannot be copied, so a shared_ptr carries it inside the responder. f.get()
  // waits, so the answer may come from another thread.
  auto llamar = [&] {
    auto p = std::make_shared<std::promise<Respuesta>>();
    auto f = p->get_future();
    Responder r = [p](Respuesta x) { p->set_value(x); };
    EXPECT_TRUE(base::comandos(app, b.c, "base_estado", nlohmann::json::object(), r));
    return f.get().texto;
  };
  EXPECT_EQ(llamar(), "true");
  // The clock has not moved since the first call, so the answer can turn to false only if
  // base_estado does not settle for the age of the last check.
  b.datos.escribir("base/4/otro", "");
  EXPECT_EQ(llamar(), "false");
  EXPECT_EQ(llamar(), "false");  // no marker any more
}

}  // namespace
