/*
 * Exercises the thumbnail pack of a project folder: JPEG slices appended to a generation file
 * hoja-N.mjpeg under miniaturas, and a hoja.json that maps keys to offset, length and time. The
 * tests typically lay out that folder by hand, run an append, a lookup, a compaction or a
 * migration, and then read index and bytes straight from disk, so offsets are checked against what
 * was really written. Writer tests depend on time: an appended entry stays pending until a second
 * has passed or cerrar runs, and Reloj lets a test decide when that happens. Compaction tests
 * depend on a cutoff time, compared with the times of entries and loose files.
 */
#include "hoja/paquete.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "herramientas/archivos.h"
#include "hoja/hoja.h"
#include "plataforma/archivos.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Adds six bytes to the filler, four of start and two of end, so jpeg("aaaa") is 10 bytes long;
// the offsets expected below are sums of such sizes.
std::string jpeg(const std::string& relleno) { return "\xFF\xD8\xFF\xE0" + relleno + "\xFF\xD9"; }

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void poner(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Takes seconds since the Unix epoch and carries them over to the file clock, whose epoch may
// differ, by applying the distance from now on the system clock to now on the file clock. The two
// clocks are read moments apart, so the result is exact only to about that gap.
void fijar_mtime(const fs::path& p, double s) {
  fs::last_write_time(p, fs::file_time_type::clock::now() +
                             std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(
                                 s - std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count())));
}

// Parses the raw file instead of calling hoja::indice, which would turn an invalid index into an
// empty one and hide what was written.
Json indice_de(const fs::path& d) { return herramientas::cargar(leer(d / "miniaturas" / "hoja.json")); }

// The slice a pack reference names, read back from the project folder.
std::string trozo(const fs::path& d, const std::string& ref) {
  // The reference must carry a slice, as in "miniaturas/hoja-1.mjpeg#0-10": a loose file's
  // reference has no offset or length, and both optionals are dereferenced unchecked.
  auto r = herramientas::partir_ref(ref);
  std::string s = leer(d / r.ruta);
  return s.substr(static_cast<std::size_t>(*r.desde), static_cast<std::size_t>(*r.largo));
}

TEST(Clave, TextoConDosDecimalesRedondeadosComoElDoble) {
  // A literal key pins the whole recipe; comparing two computed keys would still pass if the text
  // format or the digest changed, while stored thumbnails would no longer be found.
  EXPECT_EQ(hoja::clave("/x/a.mp4", 1, 2.5), "5237b2f7259bfdcd");
  struct Caso {
    double inicio;
    const char* texto;
  };
  // 12.345 lies above its tie, 2.675 below, 0.125 is an exact tie (even digit).
  for (const Caso& c : {Caso{12.345, "12.35"}, Caso{2.675, "2.67"}, Caso{0.125, "0.12"}, Caso{1.001, "1.00"},
                        Caso{1.004, "1.00"}}) {
    EXPECT_EQ(hoja::clave("/x/a.mp4", c.inicio, 20), hoja::clave("/x/a.mp4", std::stod(c.texto), 20)) << c.texto;
  }
  EXPECT_EQ(hoja::clave("/x/a.mp4", 1.001, 3), hoja::clave("/x/a.mp4", 1.004, 3));
  // 12.345 rounds up to 12.35, so its key must differ from that of 12.34, which plain truncation
  // would have produced.
  EXPECT_NE(hoja::clave("/x/a.mp4", 12.345, 20), hoja::clave("/x/a.mp4", 12.34, 20));
}

TEST(Firma, SinPlanNoHayCorteYLaMarcaDebeSerExacta) {
  prueba::Carpeta c;
  EXPECT_FALSE(hoja::firma(c.ruta()));
  // With no plan there is nothing to make thumbnails for, so the folder counts as complete even
  // without a marker.
  EXPECT_TRUE(hoja::completas(c.ruta()));
  c.escribir("edit_plan.json", "{\"timeline\": []}");
  const auto f = hoja::firma(c.ruta());
  ASSERT_TRUE(f);
  EXPECT_NE(f->find(':'), std::string::npos);
  EXPECT_EQ(f->substr(f->find(':') + 1), "16");
  EXPECT_FALSE(hoja::completas(c.ruta()));
  // A trailing newline is enough to make the marker differ from the signature: the comparison is
  // on the exact text, with no trimming.
  hoja::marcar(c.ruta(), *f + "\n");
  EXPECT_FALSE(hoja::completas(c.ruta()));
  hoja::marcar(c.ruta(), *f);
  EXPECT_TRUE(hoja::completas(c.ruta()));
  EXPECT_EQ(leer(c / "miniaturas/.completas"), *f);
}

TEST(Indice, SoloUnIndiceDeFormaValidaSeLee) {
  prueba::Carpeta c;
  // The fallback for a missing or unusable index: callers get a well-formed object with no pack
  // and no items, never an exception in the cases below.
  const Json vacio = Json{{"v", 1}, {"paquete", nullptr}, {"items", Json::object()}};
  EXPECT_EQ(hoja::indice(c.ruta()), vacio);
  struct Caso {
    const char* texto;
    bool valido;
  };
  // The one valid case has version 1, a bare pack name of the right form and an object of items,
  // and its unknown member "otra" survives the read. The others break one of these rules each, or
  // are no object or no JSON at all.
  for (const Caso& k : {Caso{R"({"v": 1, "paquete": "hoja-3.mjpeg", "items": {}, "otra": 5})", true},
                        Caso{R"({"v": 2, "paquete": "hoja-3.mjpeg", "items": {}})", false},
                        Caso{R"({"v": 1, "paquete": "hoja-3.mjpeg", "items": []})", false},
                        Caso{R"({"v": 1, "paquete": "hoja-3.jpg", "items": {}})", false},
                        Caso{R"({"v": 1, "paquete": "m/hoja-3.mjpeg", "items": {}})", false},
                        Caso{R"({"v": 1, "paquete": null, "items": {}})", false},
                        Caso{R"({"v": 1, "items": {}})", false}, Caso{"[1, 2]", false}, Caso{"{no es json", false}}) {
    c.escribir("miniaturas/hoja.json", k.texto);
    const Json x = hoja::indice(c.ruta());
    if (k.valido) {
      EXPECT_EQ(x["paquete"], "hoja-3.mjpeg") << k.texto;
      EXPECT_EQ(x["otra"], 5);
    } else {
      EXPECT_EQ(x, vacio) << k.texto;
    }
  }
}

TEST(Indice, SanosGuardaLoQueCabeEnElPaquete) {
  prueba::Carpeta c;
  poner(c / "miniaturas/hoja-1.mjpeg", std::string(1000, 'x'));
  // The pack holds 1000 bytes. Entry a ends at 900 + 100 = 1000 and fits exactly; b ends at 1001,
  // one byte too far. The slice c is the whole file. The last three fail on form: a string, a
  // fractional offset, and an entry without its time.
  const Json x = {{"v", 1},
                  {"paquete", "hoja-1.mjpeg"},
                  {"items",
                   {{"a", {900, 100, 1.5}},
                    {"b", {901, 100, 1.5}},
                    {"c", {0, 1000, 2.0}},
                    {"d", "roto"},
                    {"e", {1.5, 10, 1.0}},
                    {"f", {0, 10}}}}};
  const Json s = hoja::_sanos(c / "miniaturas", x);
  EXPECT_EQ(s, (Json{{"a", {900, 100, 1.5}}, {"c", {0, 1000, 2.0}}}));
  // No pack file: nothing of it counts.
  Json y = x;
  y["paquete"] = "hoja-2.mjpeg";
  EXPECT_TRUE(hoja::_sanos(c / "miniaturas", y).empty());
}

TEST(Refs, ElPaqueteGanaYLosNombresSueltosSonExactos) {
  prueba::Carpeta c;
  // k1 is both packed and loose, k2 only loose, and k3 has only a "._" companion file, which must
  // not pass for a thumbnail.
  const std::string k1 = "0123456789abcdef", k2 = "fedcba9876543210", k3 = "aaaaaaaaaaaaaaaa";
  poner(c / "miniaturas/hoja-2.mjpeg", std::string(500, 'x'));
  c.escribir("miniaturas/hoja.json", Json{{"v", 1}, {"paquete", "hoja-2.mjpeg"}, {"items", {{k1, {10, 20, 1.0}}}}}.dump());
  poner(c / ("miniaturas/" + k1 + "-360.jpg"), "j");
  poner(c / ("miniaturas/" + k2 + "-360.jpg"), "j");
  poner(c / ("miniaturas/._" + k3 + "-360.jpg"), "j");
  // Neither this name nor the next may answer: keys are matched in lower case as written, and only
  // the -360 size counts as a loose thumbnail.
  poner(c / "miniaturas/ABCDEF0123456789-360.jpg", "j");
  poner(c / "miniaturas/bbbbbbbbbbbbbbbb-180.jpg", "j");
  const auto ref = hoja::refs(c.ruta());
  EXPECT_EQ(ref(k1), "miniaturas/hoja-2.mjpeg#10-20");
  EXPECT_EQ(ref(k2), "miniaturas/" + k2 + "-360.jpg");
  EXPECT_FALSE(ref(k3));
  EXPECT_FALSE(ref("abcdef0123456789"));
  EXPECT_FALSE(ref("bbbbbbbbbbbbbbbb"));
  EXPECT_EQ(hoja::refs_todas(c.ruta()),
            (Json{{k1, "miniaturas/hoja-2.mjpeg#10-20"}, {k2, "miniaturas/" + k2 + "-360.jpg"}}));
  // The pack gone: the loose ones still answer.
  fs::remove(c / "miniaturas/hoja-2.mjpeg");
  EXPECT_EQ(hoja::refs(c.ruta())(k1), "miniaturas/" + k1 + "-360.jpg");
}

// A thumbnail written with its clip's version answers while the clip keeps it, not once the
// clip has grown or another file took its path, and again while the clip cannot be examined (a
// disk not there); the writer's index holds the clip beside the slice.
TEST(Refs, SoloDeLaVersionDelClipQueHay) {
  prueba::Carpeta c;
  const fs::path clip = c / "camA" / "00001.MTS";
  poner(clip, "primeros bytes");
  hoja::Paquete w(c.ruta());
  // The version text is taken before the clip changes below and stored with the entry, so a later
  // lookup can compare it with the clip then on disk.
  const std::string r = w.agregar("0123456789abcdef", jpeg("a"), clip.string(), plataforma::version_en_texto(clip));
  w.cerrar();
  // Position 3 of an entry, after offset, length and time, is the clip's path; lookups need it to
  // find the file whose version they compare.
  EXPECT_EQ(indice_de(c.ruta())["items"]["0123456789abcdef"][3], clip.string());
  EXPECT_EQ(hoja::refs(c.ruta())("0123456789abcdef"), r);
  poner(clip, "primeros bytes y el resto de la copia");
  EXPECT_FALSE(hoja::refs(c.ruta())("0123456789abcdef"));
  EXPECT_EQ(hoja::refs_todas(c.ruta()), Json::object());
  fs::remove(clip);
  EXPECT_EQ(hoja::refs(c.ruta())("0123456789abcdef"), r);
}

TEST(Paquete, GeneracionYPaqueteDondeAgregar) {
  struct Gen {
    const char* nombre;
    std::optional<long long> gen;
  };
  // Leading zeros are accepted, so hoja-007 is generation 7, but the whole name must match: a
  // suffix, a prefix or the middle part of a partial file gives no generation.
  for (const Gen& g : {Gen{"hoja-7.mjpeg", 7}, Gen{"hoja-007.mjpeg", 7}, Gen{"hoja-.mjpeg", {}},
                       Gen{"hoja-7.mjpeg.tmp", {}}, Gen{"hoja-7.4711.parcial.mjpeg", {}}, Gen{"xhoja-7.mjpeg", {}}}) {
    EXPECT_EQ(hoja::_gen(g.nombre), g.gen) << g.nombre;
  }
  prueba::Carpeta c;
  fs::create_directories(c / "m");
  const Json sin = {{"v", 1}, {"paquete", nullptr}, {"items", Json::object()}};
  EXPECT_EQ(hoja::_paquete_de(c / "m", sin), "hoja-1.mjpeg");
  poner(c / "m/hoja-0.mjpeg", "");
  // Generation 0 on disk does not lower the answer below 1.
  EXPECT_EQ(hoja::_paquete_de(c / "m", sin), "hoja-1.mjpeg");
  poner(c / "m/hoja-2.mjpeg", "");
  poner(c / "m/hoja-10.mjpeg", "");
  poner(c / "m/hoja-11.99.parcial.mjpeg", "");
  // The highest generation is picked by number, not by text, where "hoja-2" would sort after
  // "hoja-10". The partial file of generation 11 does not count.
  EXPECT_EQ(hoja::_paquete_de(c / "m", sin), "hoja-10.mjpeg");
  // A pack named by the index wins over the disk: hoja-3 is returned although it does not exist
  // and hoja-10 does.
  EXPECT_EQ(hoja::_paquete_de(c / "m", Json{{"v", 1}, {"paquete", "hoja-3.mjpeg"}}), "hoja-3.mjpeg");
}

// A writer whose monotonic clock the test moves.
struct Reloj {
  // The function from fn() reads this field through a captured pointer, so the Reloj must outlive
  // the Paquete using it; declaring it first in each test ensures that, and must not be reversed.
  double t = 100.0;
  std::function<double()> fn() {
    return [this] { return t; };
  }
};

TEST(Escritor, ElIndiceSeEscribeAlSegundoCumplidoYAlCerrar) {
  prueba::Carpeta c;
  Reloj r;
  hoja::Paquete p(c.ruta(), r.fn());
  const std::string a = jpeg("aaaa"), b = jpeg("bbbbbb"), b2 = jpeg("otra b");
  EXPECT_EQ(p.agregar("ka", a), "miniaturas/hoja-1.mjpeg#0-" + std::to_string(a.size()));
  // 0.999 seconds after the start the index is still not due, so both slices are in the pack while
  // no hoja.json exists.
  r.t = 100.999;
  const std::string rb = p.agregar("kb", b);
  EXPECT_FALSE(fs::exists(c / "miniaturas/hoja.json"));
  EXPECT_EQ(trozo(c.ruta(), rb), b);  // valid before the index lists it
  // Exactly one second is enough. This append writes the index with ka and with the latest kb,
  // which replaces the earlier pending one.
  r.t = 101.0;
  const std::string rb2 = p.agregar("kb", b2);
  Json x = indice_de(c.ruta());
  EXPECT_EQ(x["paquete"], "hoja-1.mjpeg");
  ASSERT_EQ(x["items"].size(), 2u);
  // The sizes are 10 and 12 bytes, so the second kb starts at 22. The first kb stays in the pack
  // as dead bytes that no entry names.
  EXPECT_EQ(x["items"]["kb"][0], a.size() + b.size());  // the second slice of kb only
  EXPECT_EQ(p.pendientes(), 0u);
  // Only half a second since the last index write, so kc stays pending until cerrar.
  r.t = 101.5;
  p.agregar("kc", jpeg("c"));
  EXPECT_EQ(indice_de(c.ruta())["items"].size(), 2u);
  p.cerrar();
  x = indice_de(c.ruta());
  EXPECT_EQ(x["items"].size(), 3u);
  EXPECT_EQ(trozo(c.ruta(), rb2), b2);
  EXPECT_EQ(leer(c / "miniaturas/hoja.json").find('\n'), std::string::npos);
}

// Closing an unused writer must not even create the miniaturas folder.
TEST(Escritor, CerrarSinPendientesNoTocaNada) {
  prueba::Carpeta c;
  hoja::Paquete p(c.ruta());
  p.cerrar();
  EXPECT_FALSE(fs::exists(c / "miniaturas"));
}

TEST(Escritor, UnaEntradaPendienteGanaALaGuardada) {
  prueba::Carpeta c;
  poner(c / "miniaturas/hoja-1.mjpeg", std::string(100, 'x'));
  c.escribir("miniaturas/hoja.json",
             Json{{"v", 1}, {"paquete", "hoja-1.mjpeg"}, {"items", {{"k", {0, 50, 1.0}}, {"z", {50, 50, 1.0}}}}}.dump());
  Reloj r;
  hoja::Paquete p(c.ruta(), r.fn());
  // The pack already has 100 bytes, so the new slice starts at offset 100. On closing, the pending
  // k replaces the stored one, while z, unknown to this writer, has to survive the merge.
  p.agregar("k", jpeg("nueva"));
  p.cerrar();
  const Json x = indice_de(c.ruta());
  EXPECT_EQ(x["items"]["k"][0], 100);
  EXPECT_EQ(x["items"]["z"], (Json{50, 50, 1.0}));
}

// Compaction switched the index to a newer generation between two appends.
TEST(Escritor, LasPendientesSeMudanALaGeneracionNueva) {
  // In the first round the old pack is still there to copy pending slices from; in the second it
  // has been deleted before the writer notices the switch.
  for (const bool borrada : {false, true}) {
    prueba::Carpeta c;
    const fs::path m = c / "miniaturas";
    poner(m / "hoja-3.mjpeg", "");
    c.escribir("miniaturas/hoja.json", Json{{"v", 1}, {"paquete", "hoja-3.mjpeg"}, {"items", Json::object()}}.dump());
    Reloj r;
    hoja::Paquete p(c.ruta(), r.fn());
    const std::string a = jpeg("primera"), b = jpeg("segunda!"), n = jpeg("nueva");
    // The clock never moves in this test, so a and b are still pending, and known only to the
    // writer, when the index is replaced below.
    p.agregar("a", a);
    p.agregar("b", b);
    poner(m / "hoja-4.mjpeg", std::string(30, 'v'));
    c.escribir("miniaturas/hoja.json", Json{{"v", 1}, {"paquete", "hoja-4.mjpeg"}, {"items", {{"v", {0, 30, 5.0}}}}}.dump());
    if (borrada) fs::remove(m / "hoja-3.mjpeg");
    const std::string rn = p.agregar("n", n);
    p.cerrar();
    const Json x = indice_de(c.ruta());
    EXPECT_EQ(x["paquete"], "hoja-4.mjpeg");
    if (borrada) {
      // With the old pack gone, a and b cannot be copied and are dropped. The new slice follows
      // the 30 bytes already in hoja-4, and the index ends with just v and n.
      EXPECT_EQ(rn, "miniaturas/hoja-4.mjpeg#30-" + std::to_string(n.size()));
      EXPECT_EQ(x["items"].size(), 2u);
      EXPECT_FALSE(x["items"].contains("a"));
    } else {
      // The pending slices are copied behind the 30 existing bytes in their old order before the
      // new one is appended: a (13 bytes) at 30, b (14 bytes) at 43, n at 57.
      const std::size_t desde_n = 30 + a.size() + b.size();
      EXPECT_EQ(rn, "miniaturas/hoja-4.mjpeg#" + std::to_string(desde_n) + "-" + std::to_string(n.size()));
      EXPECT_EQ(x["items"]["a"][0], 30);
      EXPECT_EQ(x["items"]["b"][0], 30 + a.size());
      EXPECT_EQ(leer(m / "hoja-4.mjpeg"), std::string(30, 'v') + a + b + n);
    }
  }
}

TEST(Escritor, UnaCopiaCortaSeDescarta) {
  prueba::Carpeta c;
  const fs::path m = c / "miniaturas";
  c.escribir("miniaturas/hoja.json", Json{{"v", 1}, {"paquete", "hoja-3.mjpeg"}, {"items", Json::object()}}.dump());
  Reloj r;
  hoja::Paquete p(c.ruta(), r.fn());
  p.agregar("a", jpeg(std::string(100, 'a')));
  // The slice of a is 106 bytes long and only 50 are left, so moving it to hoja-4 comes up short.
  fs::resize_file(m / "hoja-3.mjpeg", 50);  // another program shortened the old pack
  c.escribir("miniaturas/hoja.json", Json{{"v", 1}, {"paquete", "hoja-4.mjpeg"}, {"items", Json::object()}}.dump());
  p.agregar("b", jpeg("b"));
  p.cerrar();
  const Json x = indice_de(c.ruta());
  EXPECT_FALSE(x["items"].contains("a"));
  // Offset 0 shows that the partial copy of a left no bytes ahead of b in the new pack.
  EXPECT_EQ(x["items"]["b"][0], 0);
}

TEST(Escritor, DosProcesosAgreganSinPisarse) {
  prueba::Carpeta c;
  std::vector<plataforma::Proceso> ps;
  // Both processes are started before either is waited for, so their appends can interleave on the
  // same pack and index.
  for (const char* pre : {"p", "q"}) ps.push_back(plataforma::Proceso::lanzar({HOJA_AYUDANTE, c.ruta().string(), pre, "200"}));
  for (auto& p : ps) EXPECT_EQ(p.esperar(), 0);
  const std::string indice = leer(c / "miniaturas/hoja.json");
  EXPECT_EQ(indice.find('\n'), std::string::npos);
  const Json x = herramientas::cargar(indice);
  const std::string pack = leer(c / ("miniaturas/" + x["paquete"].get<std::string>()));
  // Two processes with 200 keys each: a lost index update by either one would leave fewer than
  // 400.
  ASSERT_EQ(x["items"].size(), 400u);
  std::vector<std::pair<long long, long long>> tramos;
  for (const auto& [k, e] : x["items"].items()) {
    const std::string s = pack.substr(e[0].get<std::size_t>(), e[1].get<std::size_t>());
    EXPECT_EQ(s.substr(0, 3), "\xFF\xD8\xFF") << k;
    EXPECT_EQ(s.substr(s.size() - 2), "\xFF\xD9") << k;
    // The helper's slices carry their own key just before the end marker, so this catches an entry
    // pointing at a well-formed slice that belongs to another key.
    EXPECT_NE(s.find(k + "\xFF\xD9"), std::string::npos) << k;
    tramos.emplace_back(e[0].get<long long>(), e[1].get<long long>());
  }
  std::sort(tramos.begin(), tramos.end());
  // Sorted by offset, a slice must end no later than the next one begins; gaps are allowed,
  // overlaps are not.
  for (std::size_t i = 1; i < tramos.size(); ++i) EXPECT_LE(tramos[i - 1].first + tramos[i - 1].second, tramos[i].first);
}

// ---- Compaction ----

Json lista_de(std::initializer_list<std::string> claves) {
  // Builds a listing with only the member compaction is given here, the key, in place of full rows
  // from hoja::planos.
  Json l = Json::array();
  for (const auto& k : claves) l.push_back({{"clave", k}});
  return l;
}

TEST(Compactar, ReescribeSoloCuandoLoMuertoPasaAmbosLimites) {
  struct Caso {
    std::int64_t tam, vivo;
    bool reescribe;
  };
  const std::int64_t limite = hoja::COMPACTAR_DESDE;
  // Dead bytes are size minus live. The first pack has 5,000,000 dead, half of it, and is
  // rewritten; the second has more, 5,500,000, but that is only 27.5 percent, so the share holds
  // it back. The last two sit on the absolute limit: exactly the limit is not enough, one byte
  // more is.
  for (const Caso& k : {Caso{10000000, 5000000, true}, Caso{20000000, 14500000, false},
                        Caso{limite + 1000, 1000, false}, Caso{limite + 1001, 1000, true}}) {
    prueba::Carpeta c;
    poner(c / "miniaturas/hoja-5.mjpeg", std::string(static_cast<std::size_t>(k.tam), 'z'));
    c.escribir("miniaturas/hoja.json",
               Json{{"v", 1}, {"paquete", "hoja-5.mjpeg"}, {"items", {{"k", {0, k.vivo, 1.0}}, {"fuera", {0, 10, 1.0}}}}}.dump());
    // The one removal is "fuera": it is not listed and its time 1.0 is before the cutoff 50.0. It
    // leaves the index whether or not the pack is rewritten.
    EXPECT_EQ(hoja::compactar(c.ruta(), lista_de({"k"}), 50.0), 1) << k.tam;
    const Json x = indice_de(c.ruta());
    EXPECT_EQ(x["paquete"], k.reescribe ? "hoja-6.mjpeg" : "hoja-5.mjpeg") << k.tam;
    EXPECT_EQ(x["items"], (Json{{"k", {0, k.vivo, 1.0}}})) << k.tam;
    if (k.reescribe) {
      EXPECT_EQ(fs::file_size(c / "miniaturas/hoja-6.mjpeg"), static_cast<std::uintmax_t>(k.vivo));
    }
  }
}

TEST(Compactar, LasVivasQuedanJuntasEnElOrdenDelPaqueteViejo) {
  prueba::Carpeta c;
  const fs::path m = c / "miniaturas";
  // Only 600 of these 5,000,000 bytes will be live, so the rewrite is sure to happen.
  std::string viejo(5000000, '.');
  viejo.replace(900, 100, std::string(100, 'A'));
  viejo.replace(0, 300, std::string(300, 'B'));
  viejo.replace(500, 200, std::string(200, 'C'));
  poner(m / "hoja-5.mjpeg", viejo);
  for (const char* n : {"hoja-4.mjpeg", "._hoja-4.mjpeg", "hoja-3.mjpeg", "hoja-9.mjpeg", "hoja-6.77.parcial.mjpeg"}) poner(m / n, "x");
  c.escribir("miniaturas/hoja.json",
             Json{{"v", 1},
                  {"paquete", "hoja-5.mjpeg"},
                  {"items", {{"a", {900, 100, 1.0}}, {"b", {0, 300, 2.0}}, {"c", {500, 200, 3.0}}, {"nueva", {0, 0, 60.0}}}}}
                 .dump());
  EXPECT_EQ(hoja::compactar(c.ruta(), lista_de({"a", "b", "c"}), 50.0), 0);
  const Json x = indice_de(c.ruta());
  EXPECT_EQ(x["paquete"], "hoja-6.mjpeg");
  // Slices are packed by old offset, not by key: b at 0, c at 300, a at 500. The unlisted "nueva"
  // stays because its time 60 is after the cutoff; it shares old offset 0 with b, goes after it
  // and, having no length, lands at 300 without taking space.
  EXPECT_EQ(x["items"], (Json{{"a", {500, 100, 1.0}}, {"b", {0, 300, 2.0}}, {"c", {300, 200, 3.0}}, {"nueva", {300, 0, 60.0}}}));
  EXPECT_EQ(leer(m / "hoja-6.mjpeg"), std::string(300, 'B') + std::string(200, 'C') + std::string(100, 'A'));
  // The generation just replaced is kept, so references already handed out to it still resolve.
  // Generations below it go, along with their "._" companions; a higher one and a partial file are
  // left alone.
  for (const char* n : {"hoja-5.mjpeg", "hoja-9.mjpeg", "hoja-6.77.parcial.mjpeg"}) EXPECT_TRUE(fs::exists(m / n)) << n;
  for (const char* n : {"hoja-4.mjpeg", "._hoja-4.mjpeg", "hoja-3.mjpeg"}) EXPECT_FALSE(fs::exists(m / n)) << n;
}

TEST(Compactar, SueltasYEntradasFueraDelCorte) {
  prueba::Carpeta c;
  const fs::path m = c / "miniaturas";
  const std::string k = "0123456789abcdef", otra = "fedcba9876543210";
  poner(m / "hoja-1.mjpeg", std::string(100, 'x'));
  // Besides the listed k, "vieja" goes because 49 is before the cutoff, "igual" stays because 50
  // is not, and "truncada" goes although listed, since 95 + 10 runs past the 100 bytes of the
  // pack.
  c.escribir("miniaturas/hoja.json", Json{{"v", 1},
                                          {"paquete", "hoja-1.mjpeg"},
                                          {"items",
                                           {{k, {0, 10, 1.0}},
                                            {"vieja", {10, 10, 49.0}},
                                            {"igual", {20, 10, 50.0}},
                                            {"truncada", {95, 10, 1.0}}}}}
                                         .dump());
  // Being listed protects only the -360 file of a key: the other two sizes of k are deleted as
  // well.
  const std::vector<std::string> borran = {k + ".jpg", k + "-180.jpg", otra + "-360.jpg"};
  const std::vector<std::string> quedan = {k + "-360.jpg", "._" + otra + "-360.jpg", "FEDCBA9876543210-360.jpg",
                                           "fedcba987654321-360.jpg"};
  // The time is set after writing, since writing would reset it to now and put the file past the
  // cutoff. The comma keeps both calls inside the loop.
  for (const auto& n : borran) poner(m / n, "j"), fijar_mtime(m / n, 10.0);
  for (const auto& n : quedan) poner(m / n, "j"), fijar_mtime(m / n, 10.0);
  poner(m / (otra + ".jpg"), "j");  // modified after the run began
  // Three loose files plus two index entries, "vieja" and "truncada".
  EXPECT_EQ(hoja::compactar(c.ruta(), lista_de({k, "truncada"}), 50.0), 3 + 2);
  for (const auto& n : borran) EXPECT_FALSE(fs::exists(m / n)) << n;
  for (const auto& n : quedan) EXPECT_TRUE(fs::exists(m / n)) << n;
  EXPECT_TRUE(fs::exists(m / (otra + ".jpg")));
  EXPECT_EQ(indice_de(c.ruta())["items"], (Json{{k, {0, 10, 1.0}}, {"igual", {20, 10, 50.0}}}));
  // An empty listing touches nothing.
  EXPECT_EQ(hoja::compactar(c.ruta(), Json::array(), 1e12), 0);
  EXPECT_TRUE(fs::exists(m / (otra + ".jpg")));
}

// ---- Migration ----

TEST(Migrar, LasSueltasEntranEnElPaqueteEnOrdenDeClave) {
  prueba::Carpeta c;
  const fs::path m = c / "miniaturas";
  const std::string a = "0a00000000000000", b = "f300000000000000", ya = "5500000000000000", vacia = "7700000000000000";
  // Written in reverse key order on purpose, so that the offsets checked below can only come from
  // sorting by key.
  poner(m / (b + "-360.jpg"), jpeg("de f3"));
  poner(m / (a + "-360.jpg"), jpeg("de 0a, más larga"));
  poner(m / ("._" + a + "-360.jpg"), "compania");
  poner(m / (ya + "-360.jpg"), jpeg("ya"));
  poner(m / (vacia + "-360.jpg"), "");
  poner(m / "1111111111111111.jpg", "otra");
  fijar_mtime(m / (a + "-360.jpg"), 1700000000.1234);
  hoja::Paquete p(c.ruta());
  p.agregar(ya, jpeg("en el paquete"));
  p.cerrar();
  const Json antes = indice_de(c.ruta())["items"][ya];
  EXPECT_TRUE(hoja::hay_viejas(c.ruta()));
  // Counts the -360 files dealt with: two packed, one already in the pack and one empty. The "._"
  // companion is deleted too but not counted.
  EXPECT_EQ(hoja::migrar(c.ruta()), 4);
  EXPECT_FALSE(hoja::hay_viejas(c.ruta()));
  const Json x = indice_de(c.ruta());
  EXPECT_EQ(x["items"][ya], antes);
  // An empty file yields no entry, yet it is removed so that it does not keep hay_viejas true.
  EXPECT_FALSE(x["items"].contains(vacia));
  EXPECT_LT(x["items"][a][0].get<long long>(), x["items"][b][0].get<long long>());
  // The entry keeps the loose file's modification time, rounded to three decimals, rather than the
  // time of the migration.
  EXPECT_EQ(x["items"][a][2].get<double>(), 1700000000.123);
  EXPECT_EQ(trozo(c.ruta(), "miniaturas/hoja-1.mjpeg#" + std::to_string(x["items"][a][0].get<long long>()) + "-" +
                                std::to_string(x["items"][a][1].get<long long>())),
            jpeg("de 0a, más larga"));
  for (const auto& k : {a, b, ya, vacia}) EXPECT_FALSE(fs::exists(m / (k + "-360.jpg"))) << k;
  EXPECT_FALSE(fs::exists(m / ("._" + a + "-360.jpg")));
  EXPECT_TRUE(fs::exists(m / "1111111111111111.jpg"));
}

TEST(Migrar, UnaLecturaFallidaDejaTodoYMarca) {
  // The third of five cannot be read: its permissions taken away (not for root), or a folder in
  // its place.
  for (const bool carpeta : {false, true}) {
    // Root reads files whatever their permissions, so that variant could not fail and is skipped;
    // the folder variant still runs.
    if (!carpeta && ::geteuid() == 0) continue;
    prueba::Carpeta c;
    const fs::path m = c / "miniaturas";
    std::vector<std::string> nombres;
    for (int i = 0; i < 5; ++i) {
      nombres.push_back(std::string(15, '0') + std::to_string(i) + "-360.jpg");
      if (carpeta && i == 2) {
        fs::create_directories(m / nombres.back());
      } else {
        poner(m / nombres.back(), jpeg(std::string(10 + i, 'a')));
      }
    }
    if (!carpeta) ::chmod((m / nombres[2]).c_str(), 0);
    EXPECT_EQ(hoja::migrar(c.ruta()), 0);
    EXPECT_FALSE(fs::exists(m / "hoja.json"));
    for (const auto& n : nombres) EXPECT_TRUE(fs::exists(m / n)) << n;
    // The two slices before the failure, 16 and 17 bytes, remain in the pack, but with no index
    // written nothing refers to them, and the loose files stay as the source.
    EXPECT_EQ(fs::file_size(m / "hoja-1.mjpeg"), jpeg(std::string(10, 'a')).size() + jpeg(std::string(11, 'a')).size());
    // The marker makes hay_viejas answer false from now on, so callers that ask first do not retry
    // a migration that failed.
    EXPECT_TRUE(fs::exists(m / ".sin_migrar"));
    EXPECT_FALSE(hoja::hay_viejas(c.ruta()));
    EXPECT_EQ(hoja::migrar(c.ruta()), 0);
    if (!carpeta) ::chmod((m / nombres[2]).c_str(), 0644);
  }
}

// A loose file gone between the listing and its read (compaction deletes without the lock): a
// dangling link stands for it. The others are packed, nothing is marked.
TEST(Migrar, UnaSueltaQueDesaparecioSeSalta) {
  prueba::Carpeta c;
  const fs::path m = c / "miniaturas";
  const std::string a = "0a00000000000000", ida = "0b00000000000000", b = "0c00000000000000";
  poner(m / (a + "-360.jpg"), jpeg("a"));
  fs::create_symlink(m / "no-existe.jpg", m / (ida + "-360.jpg"));
  poner(m / (b + "-360.jpg"), jpeg("b"));
  // The vanished file counts along with the two packed ones: unlike a file that exists but cannot
  // be read, it does not stop the run.
  EXPECT_EQ(hoja::migrar(c.ruta()), 3);
  EXPECT_FALSE(fs::exists(m / ".sin_migrar"));
  const Json x = indice_de(c.ruta());
  EXPECT_EQ(x["items"].size(), 2u);
  EXPECT_FALSE(x["items"].contains(ida));
}

TEST(Migrar, SinCarpetaNoCreaNada) {
  prueba::Carpeta c;
  EXPECT_FALSE(hoja::hay_viejas(c.ruta()));
  EXPECT_EQ(hoja::migrar(c.ruta()), 0);
  EXPECT_FALSE(fs::exists(c / "miniaturas"));
}

}  // namespace
