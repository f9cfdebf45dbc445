/*
 * Checks the file helpers against real files, pipes and locks: file versions, replacement, text
 * and byte reading with its refusals, locking, line splitting and writing to a closed pipe. The
 * fixture gives each of its tests an empty folder and clears any interruption request afterwards,
 * since that request is state of the whole process. Locking between processes and reading the real
 * standard input need a second process, so those tests run a helper program with a command word
 * and judge it by its output or exit status. Waits that depend on another party are driven from a
 * second thread.
 */
#include "plataforma/archivos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plataforma/errores.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/hostiles.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using plataforma::Cerrojo;
using ::testing::ElementsAre;

namespace {

// Path of the helper program, supplied as a macro by the build.
const std::string kAyudante = PLATAFORMA_AYUDANTE;

class ArchivosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = prueba::carpeta("plataforma-archivos");
    // Removes what a run that ended before TearDown may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // A request left registered would make the next test's waits throw Interrupcion.
    plataforma::limpiar_interrupcion();
    fs::remove_all(dir_);
  }
  fs::path escribir(const std::string& nombre, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its path is returned. Binary mode keeps \r and \n exactly as given.
    std::ofstream(dir_ / nombre, std::ios::binary) << bytes;
    return dir_ / nombre;
  }
  fs::path dir_;
};

// Reads byte by byte so that nothing after the newline is taken from the pipe. End of file or an
// error returns what has arrived so far.
std::string leer_linea(int fd) {
  std::string linea;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') linea += c;
  return linea;
}

// A file's version stays while it is untouched and changes when it is rewritten, replaced or
// pointed at by a link that moves; only regular files have one.
TEST_F(ArchivosTest, LaVersionDeUnArchivoCambiaConElArchivo) {
  const fs::path a = escribir("a.mp4", "uno");
  const fs::path b = escribir("b.mp4", "dos");
  const fs::path enlace = dir_ / "enlace.mp4";
  fs::create_symlink(a, enlace);
  const auto va = plataforma::version_archivo(a);
  // Asserted rather than expected, because the lines below dereference va.
  ASSERT_TRUE(va);
  EXPECT_EQ(va->ruta, fs::absolute(a).string());
  EXPECT_EQ(va->bytes, 3);
  EXPECT_EQ(plataforma::version_archivo(a), va);  // untouched

  // The cases run in order on the same a.mp4, and each version is compared with the one before.
  // The rewrite goes from 3 to 9 bytes, so it does not depend on the clock to be noticed; the
  // rename then brings in b.mp4, another file with its own inode.
  struct Caso {
    const char* nombre;
    std::function<fs::path()> cambiar;
    bool hay;  // a regular file is there
  } casos[] = {
      {"rewritten longer", [&] { return escribir("a.mp4", "uno y mas"); }, true},
      {"replaced by another file", [&] { fs::rename(b, a); return a; }, true},
      {"a missing file", [&] { return dir_ / "no_existe.mp4"; }, false},
      {"a folder", [&] { return dir_; }, false},
  };
  std::optional<plataforma::VersionArchivo> antes = va;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The change takes place in this call, not when the table is built.
    const fs::path p = c.cambiar();
    const auto v = plataforma::version_archivo(p);
    EXPECT_EQ(v.has_value(), c.hay);
    if (!v) continue;
    EXPECT_NE(v, antes);
    // The link stores a path, so after the rename it leads to the new file and must give that
    // file's inode.
    EXPECT_EQ(plataforma::version_archivo(enlace)->nodo, v->nodo);  // the link is followed
    antes = v;
  }
  fs::remove(enlace);
  fs::create_symlink(dir_ / "otro.mp4", enlace);
  EXPECT_FALSE(plataforma::version_archivo(enlace));  // a link to nothing
}

TEST_F(ArchivosTest, ReemplazarPoneElArchivoEnteroEnSuSitio) {
  auto destino = escribir("destino.json", "viejo");
  auto origen = escribir("destino.json.tmp", "nuevo completo");
  plataforma::reemplazar(origen, destino);
  EXPECT_EQ(plataforma::leer_texto(destino), "nuevo completo");
  EXPECT_FALSE(fs::exists(origen));

  // A failed replacement must name the missing source and leave the destination's content alone.
  try {
    plataforma::reemplazar(dir_ / "no-esta.tmp", destino);
    FAIL();
  } catch (const fs::filesystem_error& e) {
    EXPECT_TRUE(plataforma::no_existe(e));
    EXPECT_EQ(e.path1(), dir_ / "no-esta.tmp");
  }
  EXPECT_EQ(plataforma::leer_texto(destino), "nuevo completo");
}

// A \r\n pair and a lone \r each become one \n. In "a\r\r\nb" the first \r stands alone and the
// second belongs to the pair, giving two line ends; "\r\n\n\r" gives three.
TEST_F(ArchivosTest, LeerTextoNormalizaFinesDeLinea) {
  struct Caso {
    std::string bytes, texto;
  };
  for (const auto& c : std::vector<Caso>{{"a\r\nb\r\n", "a\nb\n"},
                                         {"a\rb\r", "a\nb\n"},
                                         {"a\r\r\nb", "a\n\nb"},
                                         {"\r\n\n\r", "\n\n\n"},
                                         {"año ñ\n", "año ñ\n"},
                                         {"", ""}}) {
    EXPECT_EQ(plataforma::leer_texto(escribir("t.txt", c.bytes)), c.texto) << c.bytes;
  }
}

// Bytes that are not valid UTF-8 are an error, not replaced. "a\xc3" ends on the first byte of a
// two-byte character, so a sequence cut off by the end of the file counts as invalid too.
TEST_F(ArchivosTest, LeerTextoFalla) {
  struct Caso {
    fs::path ruta;
    std::errc error;
  };
  for (const auto& c : std::vector<Caso>{{dir_ / "falta.json", std::errc::no_such_file_or_directory},
                                         {escribir("malo.txt", "ok \xff\xfe"), std::errc::illegal_byte_sequence},
                                         {escribir("corto.txt", "a\xc3"), std::errc::illegal_byte_sequence},
                                         {dir_, std::errc::is_a_directory}}) {
    try {
      plataforma::leer_texto(c.ruta);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.ruta;
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code(), c.error) << c.ruta;
    }
  }
}

// Each hostile form is refused at once with its own code, and left as it was.
TEST_F(ArchivosTest, LeerRechazaLoQueNoEsUnArchivoRegularDeSuTamano) {
  struct Caso {
    const char* nombre;
    std::function<fs::path()> poner;
    std::errc error;
  };
  // A plain read would wait for a writer on the FIFO and never reach the end of /dev/zero. The
  // large file is asked for with 4097 against a cap of 4096, one over the limit.
  const std::vector<Caso> casos = {
      {"FIFO", [&] { prueba::poner(dir_ / "f.json", prueba::Hostil::fifo); return dir_ / "f.json"; },
       std::errc::invalid_argument},
      {"enlace a /dev/zero", [&] { prueba::poner(dir_ / "z.json", prueba::Hostil::cero); return dir_ / "z.json"; },
       std::errc::invalid_argument},
      {"más grande que su tope", [&] { prueba::poner(dir_ / "g.json", prueba::Hostil::enorme, 4097); return dir_ / "g.json"; },
       std::errc::file_too_large},
      {"carpeta", [&] { return dir_; }, std::errc::is_a_directory},
      {"falta", [&] { return dir_ / "falta.json"; }, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const fs::path ruta = c.poner();
    const std::string antes = prueba::huella(ruta);
    // Read on another thread so that a reader that hangs becomes a test failure instead of a stuck
    // run.
    auto lectura = std::async(std::launch::async, [&] {
      try {
        plataforma::leer_texto(ruta, 4096);
        return std::error_code();
      } catch (const fs::filesystem_error& e) {
        return e.code();
      }
    });
    // The future of std::async waits for its task when destroyed, so leaving the test with the
    // reader still blocked would hang here.
    if (lectura.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Lets the reader go (a writer on the FIFO) before failing.
      const int fd = ::open(ruta.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      FAIL() << "la lectura no terminó en 5 s";
    }
    const std::error_code e = lectura.get();
    EXPECT_EQ(e, c.error) << e.message();
    // no_regular covers two codes, the folder's own and invalid_argument for the other special
    // files; a missing file and an oversized one must not match it.
    EXPECT_EQ(plataforma::no_regular(e), c.error == std::errc::invalid_argument || c.error == std::errc::is_a_directory);
    EXPECT_EQ(plataforma::demasiado_grande(e), c.error == std::errc::file_too_large);
    EXPECT_EQ(prueba::huella(ruta), antes);
  }
}

// A file of exactly the cap, 4096 bytes, is accepted, and a link to a regular file is followed.
TEST_F(ArchivosTest, LeerDentroDelTopeYPorEnlace) {
  const std::string bytes(4096, 'x');
  const fs::path f = escribir("justo.txt", bytes);
  fs::create_symlink(f, dir_ / "enlace.txt");
  EXPECT_EQ(plataforma::leer_texto(dir_ / "enlace.txt", 4096), bytes);
  EXPECT_EQ(plataforma::leer_bytes(f, 4096), bytes);
  const plataforma::ArchivoRegular a(f, 4096);
  EXPECT_EQ(a.tam(), 4096u);
  EXPECT_EQ(a.leer(4000, 10), std::string(10, 'x'));
  // Without a length it reads to the end: 4096 - 4090 leaves 6 bytes. Starting past the end, as in
  // the next check, gives an empty string and no error.
  EXPECT_EQ(a.leer(4090), std::string(6, 'x'));
  EXPECT_EQ(a.leer(5000, 10), "");
}

TEST_F(ArchivosTest, CerrojoEntreProcesos) {
  const auto ruta = dir_ / "medios.lock";
  // The helper keeps the lock until its stdin closes, hence the pipe. Its "listo" line tells that
  // the lock is already held, so the attempt below cannot come too early.
  auto otro = plataforma::Proceso::lanzar({kAyudante, "bloquear", ruta.string()}, {.con_entrada = true});
  ASSERT_EQ(leer_linea(otro.fd_salida()), "listo");

  try {
    Cerrojo::tomar(ruta, false);
    FAIL() << "el cerrojo de otro proceso no excluyó";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(plataforma::bloqueado(e));
    EXPECT_EQ(e.code().value(), EWOULDBLOCK);
  }
  // The waiting form returns once the holder lets go.
  std::thread soltar([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    otro.cerrar_entrada();
  });
  auto mio = Cerrojo::tomar(ruta, true);
  soltar.join();
  EXPECT_EQ(otro.esperar(), 0);
  // Now this process holds it, and the other side is refused.
  EXPECT_EQ(plataforma::ejecutar({kAyudante, "probar", ruta.string()}).codigo, 11);
  mio.soltar();
  EXPECT_EQ(plataforma::ejecutar({kAyudante, "probar", ruta.string()}).codigo, 0);
}

TEST_F(ArchivosTest, SegundaAperturaEnElMismoProcesoQuedaFuera) {
  const auto ruta = dir_ / "mesa.lock";
  auto primero = Cerrojo::tomar(ruta);
  // A lock belongs to the opening, not to the process, so a second open of the same path competes
  // with the first one even here.
  int segunda = ::open(ruta.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(segunda, 0);
  try {
    plataforma::bloquear(segunda, false);
    ADD_FAILURE() << "dos aperturas compartieron el cerrojo";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(plataforma::bloqueado(e));
  }
  // The same opening may lock again (threads sharing it need their own in-process lock).
  EXPECT_NO_THROW(plataforma::bloquear(primero.fd(), false));
  primero.soltar();
  EXPECT_NO_THROW(plataforma::bloquear(segunda, false));
  ::close(segunda);
}

// The lock is held by primero for the whole test, so only the request sent after 50 ms can end the
// wait.
TEST_F(ArchivosTest, EsperaDelCerrojoAtiendeLaInterrupcion) {
  const auto ruta = dir_ / "hoja.lock";
  auto primero = Cerrojo::tomar(ruta);
  std::thread avisar([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    plataforma::registrar_interrupcion(SIGINT);
  });
  EXPECT_THROW(Cerrojo::tomar(ruta, true), plataforma::Interrupcion);
  avisar.join();
}

// A lock call that fails for another reason must not look like a lock held by someone else, or a
// caller would wait or retry for nothing.
TEST_F(ArchivosTest, CerrojoSinSoporteNoEsBloqueo) {
  int fd = ::open("/dev/null", O_RDONLY);  // flock works here; a closed fd does not
  ::close(fd);
  try {
    plataforma::bloquear(fd, false);
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_FALSE(plataforma::bloqueado(e));
    EXPECT_EQ(e.code().value(), EBADF);
  }
}

TEST_F(ArchivosTest, BytesPendientes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(plataforma::bytes_pendientes(fds[0]), 0);
  ASSERT_EQ(::write(fds[1], "hola!", 5), 5);
  EXPECT_EQ(plataforma::bytes_pendientes(fds[0]), 5);
  EXPECT_EQ(plataforma::bytes_pendientes(fds[0]), 5);  // nothing consumed
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_THROW(plataforma::bytes_pendientes(fds[0]), std::system_error);
}

// Sends the pieces through a pipe with 5 ms between them, so that they tend to arrive as separate
// reads, and collects the lines. parar_tras stops after that many lines; use it with a single
// piece, because the read end closes before the writer is joined.
std::vector<std::string> lineas_de(const std::vector<std::string>& trozos, int parar_tras = -1) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::thread escritor([&] {
    for (const auto& t : trozos) {
      ::write(fds[1], t.data(), t.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fds[1]);
  });
  std::vector<std::string> lineas;
  plataforma::lineas_fd(fds[0], [&](const std::string& l) {
    lineas.push_back(l);
    // Returning false ends the reading. The default -1 never equals a size, so everything is read.
    return static_cast<int>(lineas.size()) != parar_tras;
  });
  ::close(fds[0]);
  escritor.join();
  return lineas;
}

TEST_F(ArchivosTest, LineasDeEntrada) {
  EXPECT_THAT(lineas_de({"pausar\n", "canc", "elar\n"}), ElementsAre("pausar\n", "cancelar\n"));
  // Text after the last newline is delivered at end of file without one, while complete lines keep
  // theirs.
  EXPECT_THAT(lineas_de({"uno\ndos\ntr", "es"}), ElementsAre("uno\n", "dos\n", "tres"));
  EXPECT_THAT(lineas_de({"abc"}), ElementsAre("abc"));
  EXPECT_THAT(lineas_de({}), ElementsAre());
  // A character cut between two reads comes out whole; invalid bytes become U+FFFD.
  EXPECT_THAT(lineas_de({"a\xc3", "\xb1o\n", "x\xff\xfey\n"}), ElementsAre("año\n", "x\uFFFD\uFFFDy\n"));
  EXPECT_THAT(lineas_de({"uno\ndos\ntres\n"}, 2), ElementsAre("uno\n", "dos\n"));
}

TEST_F(ArchivosTest, LineasDeLaEntradaEstandarReal) {
  // The \r stays in the line here, unlike in leer_texto. ejecutar closes stdin after the last
  // byte, which is what lets "fin" come out.
  auto r = plataforma::ejecutar({kAyudante, "lineas"}, {.entrada = "pausar\r\ncancelar\nfin"});
  EXPECT_EQ(r.salida, "[pausar\r\n][cancelar\n][fin]");
}


TEST(EscribirTest, EnteroYTuberiaCerrada) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // 5000 bytes exceed PIPE_BUF but fit in a Linux pipe's usual 64 KiB, so the write can finish
  // before this same thread starts reading.
  const std::string datos(5000, 'x');
  EXPECT_TRUE(plataforma::escribir_entero(p[1], datos));
  std::string leido(datos.size(), '\0');
  size_t hecho = 0;
  // A single read may return fewer bytes than asked for, so it repeats until all 5000 are in.
  while (hecho < leido.size()) {
    ssize_t n = ::read(p[0], leido.data() + hecho, leido.size() - hecho);
    ASSERT_GT(n, 0);
    hecho += static_cast<size_t>(n);
  }
  EXPECT_EQ(leido, datos);
  ::close(p[0]);
  // With nobody reading, the write fails with EPIPE and no SIGPIPE is left to kill the process.
  errno = 0;
  EXPECT_EQ(plataforma::escribir_sin_sigpipe(p[1], "a", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(p[1]);
  // An invalid descriptor gives false with errno still set for the caller to inspect.
  EXPECT_FALSE(plataforma::escribir_entero(-1, "abc"));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
