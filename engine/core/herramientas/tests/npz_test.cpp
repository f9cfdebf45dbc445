/*
 * Checks the npz reader and writer against numpy itself, in both directions. The table from
 * `todas()` is written here and printed by Python, then the same table is built by Python and
 * compared here entry by entry. Further tests read deflated archives, expect `ErrorNpz` from
 * malformed ones, and force a write to fail partway. The archives live in one folder that is
 * emptied on first use, so each test picks file names of its own. `/usr/bin/python3` with numpy
 * must be installed.
 */
#include "herramientas/npz.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace herramientas::npz {
namespace {

namespace fs = std::filesystem;

// The static initialiser runs once per process: the first call wipes what an earlier run left and
// creates the folder, later calls just return the path. Files written by a previous test in the
// same run therefore survive.
fs::path carpeta() {
  static const fs::path p = [] {
    fs::path d = prueba::carpeta("npz");
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return p;
}

// Runs a Python script (Debian's python3 with numpy) with `arg` as sys.argv[1]; its output.
std::string python(const std::string& script, const fs::path& arg) {
  plataforma::OpcionesProceso op;
  // Standard error is kept so that a Python traceback appears in the failure message below.
  op.capturar_error = true;
  op.limite_s = 60;
  const auto r = plataforma::ejecutar({"/usr/bin/python3", "-c", script, arg.string()}, op);
  // An EXPECT, because a fatal assertion cannot be used in a function that returns a value. After
  // a failed script the caller still goes on with whatever was printed.
  EXPECT_EQ(r.codigo, 0) << r.error;
  return r.salida;
}

// The shared table. Its order is part of the contract: one test compares the printed lines in
// sequence, another compares entries by index, so a new entry must be added at the same place in
// both scripts' expectations. It covers zero dimensions, no elements, a shape with a zero in it,
// the integer extremes, infinity, and text with a character outside the basic plane.
Entradas todas() {
  return {
      {"f8_0d", Arreglo::escalar(1.5)},
      {"i8_0d", Arreglo::escalar(std::int64_t{-7})},
      {"f8", Arreglo::de(std::vector<double>{0.1, -2.0, std::numeric_limits<double>::infinity()})},
      {"i8", Arreglo::de(std::vector<std::int64_t>{1, std::numeric_limits<std::int64_t>::min()})},
      {"i4", Arreglo::de(std::vector<std::int32_t>{3, -4, 5})},
      {"f4", Arreglo::de(std::vector<float>{0.25f})},
      {"vacio", Arreglo::de(std::vector<double>{})},
      {"f4_2d", Arreglo::de(std::vector<float>{1, 2, 3, 4, 5, 6}, {2, 3})},
      {"f4_0x5", Arreglo::de(std::vector<float>{}, {0, 5})},
      {"i2", Arreglo::de(std::vector<std::int16_t>{-32768, 0, 32767})},
      {"texto", Arreglo::texto("año|r90 \xF0\x9F\x8E\xA5")},
  };
}

TEST(Npz, LoQueEscribimosLoLeeNumpyConSusTiposYFormas) {
  const fs::path p = carpeta() / "nuestro.npz";
  // The writer gets no hint of what numpy expects; the script loads with `allow_pickle=False`, so
  // an entry stored as a Python object would fail.
  escribir(p, todas());
  const std::string salida = python(
      "import numpy as np, sys, zipfile\n"
      "z = np.load(sys.argv[1], allow_pickle=False)\n"
      "for k in z.files:\n"
      "    a = z[k]\n"
      "    print(k, a.dtype.str, a.shape, a.tolist())\n"
      "print([i.compress_type for i in zipfile.ZipFile(sys.argv[1]).infolist()])\n",
      p);
  // One line per entry in file order, then the compression method of each of the eleven members,
  // where 0 means stored. The text has 13 bytes in UTF-8 but 9 code points, hence `<U9`. The 0x5
  // array keeps its 5 in the shape although it holds nothing.
  EXPECT_EQ(salida,
            "f8_0d <f8 () 1.5\n"
            "i8_0d <i8 () -7\n"
            "f8 <f8 (3,) [0.1, -2.0, inf]\n"
            "i8 <i8 (2,) [1, -9223372036854775808]\n"
            "i4 <i4 (3,) [3, -4, 5]\n"
            "f4 <f4 (1,) [0.25]\n"
            "vacio <f8 (0,) []\n"
            "f4_2d <f4 (2, 3) [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]\n"
            "f4_0x5 <f4 (0, 5) []\n"
            "i2 <i2 (3,) [-32768, 0, 32767]\n"
            "texto <U9 () año|r90 🎥\n"
            "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]\n");
}

TEST(Npz, LoQueEscribeNumpyLoLeemosIgual) {
  // The keyword arguments of `savez` below are in the order of `todas()`, since the loop pairs
  // entries by position.
  const fs::path p = carpeta() / "numpy.npz";
  python(
       "import numpy as np, sys\n"
       "np.savez(sys.argv[1], f8_0d=np.float64(1.5), i8_0d=np.int64(-7), f8=np.array([0.1, -2.0, np.inf]),\n"
       "  i8=np.array([1, -2**63], dtype='<i8'), i4=np.array([3, -4, 5], dtype='<i4'), f4=np.array([0.25], dtype='<f4'),\n"
       "  vacio=np.zeros(0), f4_2d=np.arange(1, 7, dtype='<f4').reshape(2, 3), f4_0x5=np.zeros((0, 5), dtype='<f4'),\n"
       "  i2=np.array([-32768, 0, 32767], dtype='<i2'), texto=np.array('año|r90 🎥'))\n",
      p);
  const Entradas leidas = leer(p);
  const Entradas esperadas = todas();
  // Fatal, because the loop uses one index for both lists.
  ASSERT_EQ(leidas.size(), esperadas.size());
  for (size_t i = 0; i < leidas.size(); ++i) {
    EXPECT_EQ(leidas[i].second.descriptor(), esperadas[i].second.descriptor()) << leidas[i].first;
    EXPECT_EQ(leidas[i].first, esperadas[i].first);
    EXPECT_EQ(leidas[i].second.tipo(), esperadas[i].second.tipo()) << leidas[i].first;
    EXPECT_EQ(leidas[i].second.forma(), esperadas[i].second.forma()) << leidas[i].first;
    // Exact comparison of the contents, with no tolerance for the floating-point entries.
    EXPECT_EQ(leidas[i].second.datos(), esperadas[i].second.datos()) << leidas[i].first;
  }
  // Numeric entries convert to the requested element type: these int32 values are read as doubles.
  EXPECT_EQ(buscar(leidas, "i4")->como<double>(), (std::vector<double>{3, -4, 5}));
  EXPECT_EQ(buscar(leidas, "f8_0d")->real(), 1.5);
  EXPECT_EQ(buscar(leidas, "i8_0d")->entero(), -7);
  // An absent name gives a null pointer, not an exception, so callers must test before
  // dereferencing.
  EXPECT_EQ(buscar(leidas, "no"), nullptr);
  EXPECT_EQ(buscar(leidas, "texto")->como_texto(), "año|r90 \xF0\x9F\x8E\xA5");
  // Text and numbers do not convert into each other; both directions throw.
  EXPECT_THROW(buscar(leidas, "texto")->como<double>(), ErrorNpz);
  EXPECT_THROW(buscar(leidas, "f8")->como_texto(), ErrorNpz);
}

TEST(Npz, LasEntradasComprimidasDeNumpySeLeen) {
  const fs::path p = carpeta() / "comprimido.npz";
  python(
       "import numpy as np, sys\n"
       "np.savez_compressed(sys.argv[1], f8=np.arange(1000) / 7.0, t=np.array('clip.mov|3|r0'),\n"
       "  i2=np.array([1, -2], dtype='<i2'))\n",
      p);
  const Entradas e = leer(p);
  ASSERT_EQ(e.size(), 3u);
  const auto f8 = buscar(e, "f8")->como<double>();
  ASSERT_EQ(f8.size(), 1000u);
  // Exact equality holds because both sides do the same double division, 999 / 7.
  EXPECT_EQ(f8[999], 999 / 7.0);
  EXPECT_EQ(buscar(e, "t")->como_texto(), "clip.mov|3|r0");
  // Widening keeps the sign: the int16 -2 comes back as the int64 -2.
  EXPECT_EQ(buscar(e, "i2")->como<std::int64_t>(), (std::vector<std::int64_t>{1, -2}));
  // A text with padding reads without its trailing NULs; one short of its width as well.
  const Arreglo t = de_npy(a_npy(Arreglo(Tipo::u, {}, std::string("a\0\0\0\0\0\0\0", 8), 2)));
  // The width counts code points of four bytes, so the 8 bytes make two characters: `a` and one
  // NUL of padding, which the text below drops.
  EXPECT_EQ(t.descriptor(), "<U2");
  EXPECT_EQ(t.como_texto(), "a");
  // 0xC3 opens a two-byte UTF-8 sequence that never continues, so the text is refused when the
  // array is built.
  EXPECT_THROW(Arreglo::texto("\xC3"), ErrorNpz);
}

// Each bad archive breaks one assumption of the reader. In `corto` the shape (4,) asks for 32
// bytes and 24 are there; `largo` has 8 too many. In `enorme` the shape is 2^62 by 4, whose
// product 2^64 wraps to 0 in 64 bits and would match its empty data if the multiplication went
// unchecked. In `desplazado` the directory points to a member at offset 999999, past the end of
// the file.
TEST(Npz, ArchivosHostilesSonErroresClaros) {
  const fs::path d = carpeta() / "hostiles";
  fs::create_directories(d);
  // Each archive is made with numpy or zipfile and then, for some, its bytes are damaged.
  python(
       "import numpy as np, sys, io, zipfile, os\n"
       "d = sys.argv[1]\n"
       "np.savez(os.path.join(d, 'objeto.npz'), a=np.array([{'x': 1}], dtype=object))\n"
       "np.savez(os.path.join(d, 'fortran.npz'), a=np.asfortranarray(np.zeros((2, 3))))\n"
       "np.savez(os.path.join(d, 'u1.npz'), a=np.zeros(3, dtype='u1'))\n"
       "np.savez(os.path.join(d, 'bigendian.npz'), a=np.zeros(3, dtype='>f8'))\n"
       "np.savez_compressed(os.path.join(d, 'comprimido_corto.npz'), a=np.zeros(300))\n"
       "z = open(os.path.join(d, 'comprimido_corto.npz'), 'rb').read()\n"
       "open(os.path.join(d, 'comprimido_cortado.npz'), 'wb').write(z[:60] + z[-200:])\n"
       "def entrada(nombre, datos):\n"
       "    with zipfile.ZipFile(os.path.join(d, nombre), 'w') as z: z.writestr('a.npy', datos)\n"
       "b = io.BytesIO(); np.save(b, np.zeros(4)); ok = b.getvalue()\n"
       "entrada('corto.npz', ok[:-8])\n"
       "entrada('largo.npz', ok + b'\\0' * 8)\n"
       "cab = \"{'descr': '<f8', 'fortran_order': False, 'shape': (4,), }\" + ' ' * 20000 + '\\n'\n"
       "entrada('cabecera.npz', b'\\x93NUMPY\\x02\\x00' + len(cab).to_bytes(4, 'little') + cab.encode() + ok[128:])\n"
       "cab = \"{'descr': '<f8', 'fortran_order': False, 'shape': (4611686018427387904, 4), }\"\n"
       "cab += ' ' * (118 - len(cab)) + '\\n'\n"
       "entrada('enorme.npz', b'\\x93NUMPY\\x01\\x00' + len(cab).to_bytes(2, 'little') + cab.encode())\n"
       "entrada('sin_magia.npz', b'hola')\n"
       "z = bytearray(open(os.path.join(d, 'corto.npz'), 'rb').read())\n"
       "i = z.rfind(b'PK\\x01\\x02')\n"
       "z[i + 42:i + 46] = (999999).to_bytes(4, 'little')\n"
       "open(os.path.join(d, 'desplazado.npz'), 'wb').write(bytes(z))\n"
       "open(os.path.join(d, 'cortado.npz'), 'wb').write(open(os.path.join(d, 'corto.npz'), 'rb').read()[:40])\n"
       "open(os.path.join(d, 'vacio.npz'), 'wb').write(b'')\n"
       "# a deflated entry that claims 4 GB\n"
       "with zipfile.ZipFile(os.path.join(d, 'bomba.npz'), 'w', zipfile.ZIP_DEFLATED) as zz: zz.writestr('a.npy', ok)\n"
       "z = bytearray(open(os.path.join(d, 'bomba.npz'), 'rb').read())\n"
       "for firma, off in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
       "    i = z.find(firma)\n"
       "    z[i + off:i + off + 4] = (0xFFFFFFF0).to_bytes(4, 'little')\n"
       "open(os.path.join(d, 'bomba.npz'), 'wb').write(bytes(z))\n",
      d);
  // `comprimido_corto` is left out: it is valid and only serves as raw material for
  // `comprimido_cortado`.
  for (const char* n : {"objeto", "fortran", "u1", "bigendian", "comprimido_cortado", "bomba", "corto", "largo", "cabecera", "enorme",
                        "sin_magia", "desplazado", "cortado", "vacio"}) {
    EXPECT_THROW(leer(d / (std::string(n) + ".npz")), ErrorNpz) << n;
  }
  // A missing file is a different kind of failure from a malformed one: it arrives as a
  // `filesystem_error`, so callers can tell the two apart. The try block is there to inspect the
  // error code.
  try {
    leer(d / "no-existe.npz");
    ADD_FAILURE() << "un archivo que no existe se leyó";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

// A write the system refuses halfway (a full disk; here a file-size limit) leaves no file.
TEST(Npz, UnaEscrituraQueFallaNoDejaNada) {
  const fs::path f = carpeta() / "grande.npz.tmp";
  struct rlimit antes {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
  // By default SIGXFSZ kills the process. Once ignored, the write that crosses the limit fails
  // with an error code instead.
  auto senal = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit chico = antes;
  // Only the soft limit is lowered; the hard one stays, so the old value can be put back
  // afterwards. The limit holds for the whole process, and other tests write files too.
  chico.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &chico), 0);
  bool fallo = false;
  try {
    // 100000 doubles take 800000 bytes, far above the 4096 allowed, so the failure comes after
    // some data may already be on disk.
    escribir(f, {{"x", Arreglo::de(std::vector<double>(100000, 1.0))}});
  } catch (const fs::filesystem_error& e) {
    fallo = true;
    EXPECT_EQ(e.code(), std::errc::file_too_large) << e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &antes);
  ::signal(SIGXFSZ, senal);
  EXPECT_TRUE(fallo);
  // The partial file must be gone as well, not just the error reported.
  EXPECT_FALSE(fs::exists(f));
}

TEST(Npz, DatosQueNoCalzanConSuFormaSeRechazan) {
  // Two doubles need 16 bytes and 8 are given. The next line has three values for a 2x2 shape.
  EXPECT_THROW(Arreglo(Tipo::f8, {2}, std::string(8, '\0')), ErrorNpz);
  EXPECT_THROW(Arreglo::de(std::vector<float>{1, 2, 3}, {2, 2}), ErrorNpz);
  // `real()` reads a single value, so an array of two elements throws.
  EXPECT_THROW(Arreglo::de(std::vector<double>{1, 2}).real(), ErrorNpz);
}

}  // namespace
}  // namespace herramientas::npz
