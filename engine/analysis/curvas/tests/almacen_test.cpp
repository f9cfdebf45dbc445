/*
 * Checks a store that keeps measured curves in one npz archive per folder, from both sides: what
 * numpy reads from it, and what comes back from files that numpy wrote, that are damaged or that
 * the system refuses to open. Records built in memory go to disk through guardar_curva or guardar
 * and come back through _leer or cargar_curva. The store remembers content within the process, so
 * each test starts with _olvidar, and a test that wants the file rather than the memory calls it
 * again after writing. Every test works in its own emptied folder.
 */
#include "curvas/almacen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "curvas/clave.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace curvas {
namespace {

namespace npz = herramientas::npz;

// Removes what an earlier run left, since an old store would change what the tests find. Two tests
// must not share a name: the second call would wipe the first one's files.
fs::path nueva_carpeta(const std::string& nombre) {
  const fs::path d = prueba::carpeta("curvas") / nombre;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A small clip file: only its name, time and size enter its key.
std::string clip(const fs::path& d, const std::string& nombre) {
  const fs::path p = d / nombre;
  std::ofstream(p) << nombre;
  return p.string();
}

// A valid record of `version` for `clave`, measured at `paso`, n samples.
Curva registro(const std::string& clave, int version = 2, double paso = 0.1, int n = 6) {
  // n must be at least LAG, because n - LAG sizes the lagged fields and a negative count would
  // turn into a huge vector size. With the default n = 6 there are 6 values per sample, 5 between
  // neighbours and 2 at the lag.
  Curva c;
  c.emplace_back("version", Arreglo::escalar(std::int64_t{version}));
  c.emplace_back("clave", Arreglo::texto(clave));
  c.emplace_back("paso", Arreglo::escalar(paso));
  c.emplace_back("fps", Arreglo::escalar(25.0));
  std::vector<std::int32_t> idx;
  // Indices step by two, so six samples give 0, 2, 4, 6, 8, 10.
  for (int i = 0; i < n; ++i) idx.push_back(i * 2);
  c.emplace_back("idx", Arreglo::de(idx));
  for (const auto& s : POR_MUESTRA) c.emplace_back(s, Arreglo::de(std::vector<double>(n, 0.5)));
  for (const auto& s : ENTRE_1) c.emplace_back(s, Arreglo::de(std::vector<double>(n - 1, 1.0)));
  std::vector<double> z(n - LAG, -0.25);
  c.emplace_back("dx4", Arreglo::de(z));
  c.emplace_back("dy4", Arreglo::de(z));
  c.emplace_back("motion4", Arreglo::de(z));
  if (version == 1) {
    c.emplace_back("zoomlog4", Arreglo::de(std::vector<double>(n - LAG, 0.25)));
  } else {
    c.emplace_back("zoom4", Arreglo::de(z));
    // 99 cannot come from zoom4, which is -0.25 here, so a test that reads 99 back knows the
    // stored value was used instead of the derived one.
    c.emplace_back("zoomlog4", Arreglo::de(std::vector<double>(n - LAG, 99.0)));  // derived: never stored
  }
  return c;
}

// Works on its own copy, so the caller's record stays whole. A name the record lacks changes
// nothing.
Curva sin(Curva c, const std::string& campo) {
  std::erase_if(c, [&](const auto& e) { return e.first == campo; });
  return c;
}

// Full member names, "key/field", in the order npz::leer gives them. Tests use this to see what is
// in the file itself, beneath anything _leer filters or derives.
std::vector<std::string> miembros(const fs::path& f) {
  std::vector<std::string> r;
  for (const auto& [n, a] : npz::leer(f)) r.push_back(n);
  return r;
}

// The script finds arg in sys.argv[1]. A non-zero exit marks the test as failed and shows Python's
// error text, but the output is still returned and the test goes on.
std::string python(const std::string& script, const std::string& arg) {
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 60;
  const auto r = plataforma::ejecutar({"/usr/bin/python3", "-c", script, arg}, op);
  EXPECT_EQ(r.codigo, 0) << r.error;
  return r.salida;
}

class Almacen_ : public ::testing::Test {
 protected:
  // Without this, records remembered from an earlier test in the same process could answer for the
  // file.
  void SetUp() override { _olvidar(); }
};

TEST_F(Almacen_, NumpyLeeElAlmacenCampoPorCampo) {
  const fs::path d = nueva_carpeta("numpy");
  const std::string v = clip(d, "a.mov");
  Curva c = registro(_clave_archivo(v));
  c.emplace_back("pers_n", Arreglo::de(std::vector<std::int16_t>{0, 2}));
  // Eight floats laid out as 2 rows of 4, so the shape has to survive the trip as well as the
  // values.
  c.emplace_back("pers_cajas", Arreglo::de(std::vector<float>{0, 0, .5f, .5f, .25f, .25f, 1, 1}, {2, 4}));
  guardar_curva(d, c);
  const std::string k = _h(_clave_archivo(v));
  // allow_pickle=False makes numpy refuse any field stored as a Python object. Arrays with fewer
  // than 3 elements are printed in full, longer ones only by their size.
  const std::string salida = python(
      "import numpy as np, sys\n"
      "z = np.load(sys.argv[1] + '/curvas.npz', allow_pickle=False)\n"
      "for n in z.files:\n"
      "    a = z[n]\n"
      "    print(n.split('/')[1], a.dtype.str, a.shape, a.tolist() if a.size < 3 else a.size)\n",
      d.string());
  // The text fixes type, shape and order of the fields. zoomlog4 is absent although the record had
  // it. The width after <U counts characters while size() counts bytes, which agree as long as the
  // key is plain ASCII.
  EXPECT_EQ(salida,
            "version <i8 () 2\n"
            "clave <U" + std::to_string(_clave_archivo(v).size()) + " () " + _clave_archivo(v) + "\n"
            "paso <f8 () 0.1\n"
            "fps <f8 () 25.0\n"
            "idx <i4 (6,) 6\n"
            "sharp <f8 (6,) 6\n"
            "quemado <f8 (6,) 6\n"
            "aplastado <f8 (6,) 6\n"
            "exposure <f8 (6,) 6\n"
            "bright <f8 (6,) 6\n"
            "dx1 <f8 (5,) 5\n"
            "dy1 <f8 (5,) 5\n"
            "dx4 <f8 (2,) [-0.25, -0.25]\n"
            "dy4 <f8 (2,) [-0.25, -0.25]\n"
            "motion4 <f8 (2,) [-0.25, -0.25]\n"
            "zoom4 <f8 (2,) [-0.25, -0.25]\n"
            "pers_n <i2 (2,) [0, 2]\n"
            "pers_cajas <f4 (2, 4) 8\n");
  // The part before the slash is the short hash of the file key, and version is the first field
  // written.
  EXPECT_EQ(miembros(_ruta(d)).front(), k + "/version");
}

TEST_F(Almacen_, LeemosLoQueNumpyGuardaConYSinCompresion) {
  for (const char* f : {"savez", "savez_compressed"}) {
    // Both rounds run in one test, so SetUp does not separate them.
    _olvidar();
    const fs::path d = nueva_carpeta(std::string("np_") + f);
    const std::string v = clip(d, "b.mp4");
    const std::string clave = _clave_archivo(v);
    // python() passes a single argument, so folder and key travel joined by a line break. The
    // script computes the member prefix on its own, as the first 16 hex digits of the key's SHA-1,
    // and the load below works only if _h agrees.
    python(std::string("import numpy as np, sys, hashlib\n"
                       "d, clave = sys.argv[1].split('\\n')\n"
                       "k = hashlib.sha1(clave.encode()).hexdigest()[:16]\n"
                       "m = {'version': np.int64(2), 'clave': np.array(clave), 'paso': np.float64(0.1), 'fps': np.float64(30.0),\n"
                       "     'idx': np.arange(6, dtype='<i4') * 3}\n"
                       "for s in 'sharp quemado aplastado exposure bright'.split(): m[s] = np.linspace(0, 1, 6)\n"
                       "for s in 'dx1 dy1'.split(): m[s] = np.ones(5)\n"
                       "for s in 'dx4 dy4 motion4'.split(): m[s] = np.zeros(2)\n"
                       "m['zoom4'] = np.array([-0.5, 0.25])\n"
                       "np.") + f + "(d + '/curvas.npz', **{k + '/' + n: a for n, a in m.items()})\n",
           d.string() + "\n" + clave);
    const auto c = cargar_curva(d, v);
    ASSERT_TRUE(c) << f;
    EXPECT_EQ(version_de(*c), 2);
    EXPECT_EQ(campo(*c, "idx").como<int>(), (std::vector<int>{0, 3, 6, 9, 12, 15}));
    // The script stores no zoomlog4. It is derived as the absolute value of zoom4, so -0.5 and
    // 0.25 give 0.5 and 0.25.
    EXPECT_EQ(campo(*c, "zoomlog4").como<double>(), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(campo(*c, "sharp").como<double>()[5], 1.0);
  }
}

TEST_F(Almacen_, LoQueNoEsUnAlmacenSeLeeVacioSinRomperse) {
  const fs::path d = nueva_carpeta("hostiles");
  // Three archives that open differently: an object array, which would need pickle; a header that
  // claims 2^62 doubles over 16 bytes of data, where 2^62 * 8 wraps to 0 in 64 bits; and a file
  // cut in half, which loses the zip directory at its end. The header is padded to 118 bytes so
  // that, with the 10 before it, the data starts at 128.
  python(
      "import numpy as np, sys, os, zipfile\n"
      "d = sys.argv[1]\n"
      "os.makedirs(d + '/objeto'); np.savez(d + '/objeto/curvas.npz', **{'k/a': np.array([{'x': 1}], dtype=object)})\n"
      "os.makedirs(d + '/forma')\n"
      "b = b\"\\x93NUMPY\\x01\\x00\" + (118).to_bytes(2, 'little')\n"
      "cab = \"{'descr': '<f8', 'fortran_order': False, 'shape': (4611686018427387904,), }\"\n"
      "b += (cab + ' ' * (117 - len(cab)) + '\\n').encode() + b'\\0' * 16\n"
      "with zipfile.ZipFile(d + '/forma/curvas.npz', 'w') as z: z.writestr('k/a.npy', b)\n"
      "os.makedirs(d + '/truncado')\n"
      "np.savez(d + '/truncado/curvas.npz', **{'k/a': np.zeros(1000)})\n"
      "t = open(d + '/truncado/curvas.npz', 'rb').read()\n"
      "open(d + '/truncado/curvas.npz', 'wb').write(t[:len(t) // 2])\n",
      d.string());
  for (const char* caso : {"objeto", "forma", "truncado"}) {
    EXPECT_TRUE(_leer(d / caso)->empty()) << caso;
    // The next write replaces the unreadable content with what is known then.
    guardar_curva(d / caso, registro("x|r0"));
    // Exactly one record: nothing of the damaged content is carried over, and the new one can be
    // read.
    EXPECT_EQ(_leer(d / caso)->size(), 1u) << caso;
  }
}

TEST_F(Almacen_, UnAlmacenQueElSistemaNoPuedeLeerNoSeReemplaza) {
  // A folder where the store should be: the system refuses to read it as a file.
  const fs::path d = nueva_carpeta("carpeta");
  fs::create_directories(_ruta(d));
  // Gives the folder content, so the test can tell whether the failed write touched it.
  std::ofstream(_ruta(d) / "dentro") << "x";
  EXPECT_THROW(_leer(d), fs::filesystem_error);
  // Damaged content may be replaced, but a refusal by the system says nothing about the content.
  // The write has to read first and pass the error on, leaving neither a change nor a temporary
  // file.
  EXPECT_THROW(guardar_curva(d, registro("y|r0")), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(_ruta(d) / "dentro"));
  EXPECT_FALSE(fs::exists(_ruta(d).string() + ".tmp"));
}

TEST_F(Almacen_, UnAlmacenQueElSistemaNoDejaLeerNoSeSobrescribe) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const fs::path d = nueva_carpeta("permiso");
  guardar_curva(d, registro("x|r0"));
  // With the record still in memory the write might not need the file, and the refused read would
  // go untested.
  _olvidar();
  ::chmod(_ruta(d).c_str(), 0);
  // Taking the refusal for an empty store would write y alone and lose x. The mode is restored
  // afterwards so that the surviving record can be read.
  EXPECT_THROW(guardar_curva(d, registro("y|r0")), fs::filesystem_error);
  ::chmod(_ruta(d).c_str(), 0644);
  _olvidar();
  ASSERT_EQ(_leer(d)->size(), 1u);
  EXPECT_EQ(clave_de(_leer(d)->front().second), "x|r0");
}

TEST_F(Almacen_, CasosDelAlmacen) {
  // Each case prepares a data folder and checks what the store gives.
  const fs::path base = nueva_carpeta("casos");

  {  // No store: nothing, and nothing written.
    const fs::path d = base / "vacio";
    fs::create_directories(d);
    EXPECT_TRUE(_leer(d)->empty());
    EXPECT_FALSE(cargar_curva(d, clip(d, "a.mov")));
    EXPECT_FALSE(fs::exists(_ruta(d)));
  }
  {  // An empty map writes a valid empty archive.
    const fs::path d = base / "mapa_vacio";
    // The folder does not exist yet, so the write has to create it.
    _escribir(d, {});
    _olvidar();
    EXPECT_TRUE(_leer(d)->empty());
    EXPECT_TRUE(npz::leer(_ruta(d)).empty());
  }
  {  // Another file key under the same 16-digit prefix gives none.
    const fs::path d = base / "prefijo";
    const std::string v = clip(d, "a.mov");
    Curva c = registro("otra|clave|r0");
    // guardar takes the short key as given, so a record with a foreign full key can be placed
    // where this clip's would be. Loading must compare the whole clave, even when any step is
    // accepted.
    guardar(d, {{_h(_clave_archivo(v)), c}});
    EXPECT_FALSE(cargar_curva(d, v));
    EXPECT_FALSE(cargar_curva(d, v, Paso::cualquiera()));
  }
  {  // Steps: 0.05 is not the default, is itself (within 1e-9) and is any step.
    const fs::path d = base / "pasos";
    const std::string v = clip(d, "a.mov");
    guardar_curva(d, registro(_clave_archivo(v), 2, 0.05));
    EXPECT_FALSE(cargar_curva(d, v));
    EXPECT_TRUE(cargar_curva(d, v, 0.05));
    // Off by 5e-10, half the tolerance, and accepted; the next one is off by 5e-9, five times the
    // tolerance, and refused.
    EXPECT_TRUE(cargar_curva(d, v, 0.05 + 5e-10));
    EXPECT_FALSE(cargar_curva(d, v, 0.05 + 5e-9));
    EXPECT_TRUE(cargar_curva(d, v, Paso::cualquiera()));
  }
  {  // zoomlog4 of a VERSION 2 record is never stored and comes back as |zoom4|; VERSION 1 keeps its own.
    const fs::path d = base / "zoomlog";
    const std::string v2 = clip(d, "v2.mov"), v1 = clip(d, "v1.mov");
    guardar_curva(d, registro(_clave_archivo(v2), 2));
    guardar_curva(d, registro(_clave_archivo(v1), 1));
    const auto m = miembros(_ruta(d));
    EXPECT_EQ(std::count(m.begin(), m.end(), _h(_clave_archivo(v2)) + "/zoomlog4"), 0);
    EXPECT_EQ(std::count(m.begin(), m.end(), _h(_clave_archivo(v1)) + "/zoomlog4"), 1);
    _olvidar();
    const auto c2 = cargar_curva(d, v2), c1 = cargar_curva(d, v1);
    ASSERT_TRUE(c2 && c1);
    // 0.25 is |-0.25| from zoom4; a value of 99 would mean the field had been stored or kept in
    // memory.
    EXPECT_EQ(campo(*c2, "zoomlog4").como<double>(), (std::vector<double>{0.25, 0.25}));
    EXPECT_EQ(campo(*c1, "zoomlog4").como<double>(), (std::vector<double>{0.25, 0.25}));
    // The older record gives the same zoomlog4 from its own field, and no zoom4 is made up for it.
    EXPECT_EQ(npz::buscar(*c1, "zoom4"), nullptr);
    EXPECT_EQ(version_de(*c1), 1);
  }
  {  // Invalid records are invisible and left out of the next write.
    const fs::path d = base / "invalidas";
    // Each invalid record lacks one required field: a has no motion4, b no version, c no zoom4 as
    // version 2 needs, d no zoomlog4 as version 1 needs. Removing "x" from b changes nothing. Only
    // e is complete.
    guardar(d, {{"a", sin(registro("a|r0"), "motion4")},
                {"b", sin(sin(registro("b|r0", 3), "version"), "x")},
                {"c", sin(registro("c|r0"), "zoom4")},
                {"d", sin(registro("d|r0", 1), "zoomlog4")},
                {"e", registro("e|r0")}});
    _olvidar();
    auto m = _leer(d);
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ(m->front().first, "e");
    guardar_curva(d, registro("f|r0"));
    for (const auto& n : miembros(_ruta(d))) EXPECT_TRUE(n[0] != 'a' && n[0] != 'c' && n[0] != 'd') << n;
  }
  {  // A version outside 1, 2 is invisible.
    const fs::path d = base / "version3";
    guardar(d, {{"a", registro("a|r0", 3)}});
    _olvidar();
    EXPECT_TRUE(_leer(d)->empty());
  }
  {  // A later record of the same key replaces the stored one in its place.
    const fs::path d = base / "reemplazo";
    guardar(d, {{"a", registro("a|r0")}, {"b", registro("b|r0")}});
    // The first save leaves a, b. This one changes a where it stands and appends c, giving a, b, c
    // with a's step now 0.2.
    guardar(d, {{"a", registro("a|r0", 2, 0.2)}, {"c", registro("c|r0")}});
    _olvidar();
    const auto m = _leer(d);
    ASSERT_EQ(m->size(), 3u);
    EXPECT_EQ(m->at(0).first, "a");
    EXPECT_EQ(campo(m->at(0).second, "paso").real(), 0.2);
    EXPECT_EQ(m->at(2).first, "c");
  }
  {  // Migration of the older folder: 2 valid + 1 corrupt.
    const fs::path d = base / "migracion";
    fs::create_directories(d / "curvas");
    // Written straight through npz, so this file holds 17 fields, zoomlog4 included. The version 1
    // file has 16, and the 32 members expected after migration show that the derived field was
    // dropped on the way.
    npz::escribir(d / "curvas" / "uno.npz", registro("uno|r0"));
    npz::escribir(d / "curvas" / "dos.npz", registro("dos|r0", 1));
    std::ofstream(d / "curvas" / "roto.npz") << "no es un zip";
    const auto m = _leer(d);
    ASSERT_EQ(m->size(), 2u);
    std::set<std::string> claves;
    for (const auto& [k, c] : *m) {
      // Records are filed under the hash of their own clave; the old file name, such as uno, plays
      // no part.
      EXPECT_EQ(k, _h(clave_de(c)));
      claves.insert(clave_de(c));
    }
    // Compared as a set because directory order is unspecified.
    EXPECT_EQ(claves, (std::set<std::string>{"uno|r0", "dos|r0"}));
    EXPECT_FALSE(fs::exists(d / "curvas"));
    EXPECT_EQ(miembros(_ruta(d)).size(), 32u);  // 16 fields each
    // Not looked at again in this process.
    fs::create_directories(d / "curvas");
    npz::escribir(d / "curvas" / "tres.npz", registro("tres|r0"));
    EXPECT_EQ(_leer(d)->size(), 2u);
  }
  {  // A failed rename keeps the old file whole and leaves no temporary file; the cache is kept.
    const fs::path d = base / "renombre";
    guardar_curva(d, registro("a|r0"));
    const auto antes = npz::leer(_ruta(d));
    // Stands in for the final rename, the step that puts the temporary file in place, and fails as
    // a full disk would.
    const Reemplazo sin_espacio = [](const fs::path&, const fs::path& destino) {
      throw fs::filesystem_error("rename", destino, std::make_error_code(std::errc::no_space_on_device));
    };
    EXPECT_THROW(guardar_curva(d, registro("b|r0"), sin_espacio), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(_ruta(d).string() + ".tmp"));
    EXPECT_EQ(npz::leer(_ruta(d)).size(), antes.size());
    // Record b must not stay in memory after its write failed, or readers would see a curve that
    // is not on disk.
    EXPECT_EQ(_leer(d)->size(), 1u);
  }
}

TEST_F(Almacen_, OtroProcesoVeLaEscrituraEnSuProximaLectura) {
  const fs::path d = nueva_carpeta("procesos");
  guardar_curva(d, registro("a|r0"));
  // Fills the memory first, so that the later read has something stale to reject.
  ASSERT_EQ(_leer(d)->size(), 1u);
  // Another process rewrites the file; the signature tells this one.
  python(
      "import numpy as np, sys\n"
      "z = dict(np.load(sys.argv[1] + '/curvas.npz'))\n"
      "z.update({'otra/' + n.split('/')[1]: a for n, a in z.items()})\n"
      "z['otra/clave'] = np.array('b|r0')\n"
      "np.savez(sys.argv[1] + '/curvas.npz', **z)\n",
      d.string());
  // There is no _olvidar before this read: the change has to be noticed from the file. The script
  // copied every field of a under the prefix "otra" and changed only its clave, which makes the
  // second record valid.
  EXPECT_EQ(_leer(d)->size(), 2u);
}

TEST_F(Almacen_, PasoDeLaCarpeta) {
  const fs::path d = nueva_carpeta("paso");
  // A folder without settings and settings without a precision both give the default, 0.1. An
  // unknown precision throws instead of falling back to it.
  EXPECT_EQ(paso_carpeta(d), 0.1);
  EXPECT_EQ(paso_de(herramientas::Json::object()), 0.1);
  EXPECT_EQ(paso_de(herramientas::Json{{"precision", "fina"}}), 0.05);
  EXPECT_EQ(paso_de(herramientas::Json{{"precision", "rapida"}}), 0.2);
  EXPECT_THROW(paso_de(herramientas::Json{{"precision", "ultra"}}), std::out_of_range);
}

}  // namespace
}  // namespace curvas
