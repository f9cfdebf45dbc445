// What a paused run leaves for the next one: change stamps, the scene cache, the partial scene
// quality, backups, the pause save and the single read's store (curve, series and views).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/npz.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_pasada.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/escenas_video.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
namespace npz = herramientas::npz;
using herramientas::Json;

// Gives each scenario its own empty folder. Whatever an earlier run left is removed first, because
// many checks here ask whether a file exists and a leftover would answer for the code.
fs::path temporal(const std::string& nombre) {
  fs::path p = prueba::carpeta("analisis-reanudar") / nombre;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Sets only the modification time, from seconds split into whole seconds and nanoseconds. The
// parent tests use it to move a file across the limits that decide whether saved work is still
// valid, without changing its size.
void tocar(const fs::path& p, double segundos) {
  struct timespec t[2];
  t[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is; the zero in tv_sec is then ignored.
  t[0].tv_nsec = UTIME_OMIT;
  t[1].tv_sec = static_cast<time_t>(segundos);
  // The added 0.5 rounds to the nearest nanosecond before the cast truncates. A double near 1.7e9
  // resolves about 0.24 microseconds, far finer than the millisecond steps tested below.
  t[1].tv_nsec = static_cast<long>((segundos - static_cast<double>(t[1].tv_sec)) * 1e9 + 0.5);
  // A failed assertion returns from this helper only; the calling test is marked as failed but
  // goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read or stamped at once. Existing content is replaced; the parent folder must already exist.
void escribir(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

// Shared by the dump, the rebuild and the numpy test. The order counts: the numpy test expects the
// archive members in this sequence, each under the prefix "c_m_", so "zoom4" is stored as
// "c_m_zoom4".
const char* kMedidas[] = {"sharp", "quemado", "aplastado", "exposure", "bright", "dx1", "dy1", "dx4", "dy4", "motion4", "zoom4"};

// A curve as the curve module would dump it; `version` 2 is the current one.
class CurvaFalsa : public ostrival::CurvaPasada {
 public:
  // Only counts the frame; pixels and time are ignored, since the tests set the curve's fields
  // directly.
  void cuadro(const cv::Mat&, double, pasada::ImagenesLectura*) override { ++sig; }
  // Entries go out in a fixed order with fixed number types, and the numpy test pins both. A
  // change here has to be matched in its expected string and in `rehacer`.
  npz::Entradas volcado() const override {
    // The braces widen the int to 64 bits, which numpy then reports as "<i8".
    npz::Entradas e = {{"version", npz::Arreglo::escalar(std::int64_t{version})},
                       {"paso", npz::Arreglo::escalar(paso)},
                       {"rot", npz::Arreglo::escalar(std::int64_t{rot})},
                       {"fps", npz::Arreglo::escalar(25.0)},
                       {"sig", npz::Arreglo::escalar(static_cast<std::int64_t>(sig))},
                       {"idx", npz::Arreglo::de(std::vector<std::int32_t>(idx.begin(), idx.end()))}};
    // Two samples per measure, matching the two entries that `curva` puts in idx.
    for (const char* m : kMedidas) e.emplace_back(std::string("m_") + m, npz::Arreglo::de(std::vector<double>{0.5, 1.5}));
    return e;
  }
  // Set to 1 by one scenario to get an archive that `rehacer` declines.
  int version = 2;
};

// The curve module's rebuild: null for another version, a missing measure throws.
std::shared_ptr<ostrival::CurvaPasada> rehacer(const std::string&, const npz::Entradas& e) {
  const npz::Arreglo* v = npz::buscar(e, "version");
  // Throwing and returning null have different results in the loader: a throw costs both curve and
  // series and logs a line, while null drops the curve silently and keeps the series.
  if (!v) throw std::out_of_range("version");
  if (v->entero() != 2) return nullptr;
  auto c = std::make_shared<CurvaFalsa>();
  // Only the presence of each measure is checked, its values are not restored. The text thrown is
  // the bare member name, which the loader's log line then shows.
  for (const char* m : kMedidas)
    if (!npz::buscar(e, std::string("m_") + m)) throw std::out_of_range(std::string("m_") + m);
  c->paso = npz::buscar(e, "paso")->real();
  c->rot = static_cast<int>(npz::buscar(e, "rot")->entero());
  c->sig = npz::buscar(e, "sig")->entero();
  // Set by hand because the flag is not among the dumped entries.
  c->confiar = true;
  return c;
}

// A curve fit to be saved: `confiar` is on, and sig agrees with the two indices. The rotation
// matters to the views test, where it becomes part of a folder name.
std::shared_ptr<CurvaFalsa> curva(int rot = 90) {
  auto c = std::make_shared<CurvaFalsa>();
  c->paso = 0.1;
  c->rot = rot;
  c->sig = 2;
  c->idx = {0, 3};
  c->confiar = true;
  return c;
}

// Three flat grey frames of levels 0, 40 and 80. The input is fixed, so a second call builds an
// equal series, and the round-trip test uses that as its reference.
std::shared_ptr<ostrival::SerieCalidad> serie() {
  auto s = std::make_shared<ostrival::SerieCalidad>(25.0, false, false);
  for (int i = 0; i < 3; ++i) s->cuadro(cv::Mat(180, 320, CV_8UC1, cv::Scalar(40 * i)));
  return s;
}

// The output sink, the curves and the series live outside the fixture and outlast each test, so
// they are reset on both sides of every test.
class Reanudar : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures `this`, so TearDown has to replace it before the fixture is destroyed.
    ostrival::fijar_salida_analisis([this](const std::string& l) { lineas_.push_back(l); });
    ostrival::reiniciar_pasada();
    ostrival::olvidar_series();
  }
  void TearDown() override {
    ostrival::fijar_salida_analisis({});
    ostrival::reiniciar_pasada();
    ostrival::olvidar_series();
  }
  // A clip in `d`, its curve and its series in memory, saved.
  std::string guardado(const fs::path& d, bool con_curva = true, bool con_serie = true) {
    const fs::path v = d / "clip.mp4";
    // The clip must exist before the save, which fails for a file that is gone.
    escribir(v, "datos del clip");
    if (con_curva) ostrival::guardar_curva(v.string(), curva());
    if (con_serie) ostrival::guardar_serie(v.string(), serie());
    // The save takes the curve and series from memory, so it has to come before the two resets.
    ostrival::_pasada_guardar(d, v.string());
    ostrival::reiniciar_pasada();  // a new process: nothing in memory
    ostrival::olvidar_series();
    return v.string();
  }
  // One element per line logged by the analysis. Many scenarios require it to stay empty, which is
  // how silence is checked.
  std::vector<std::string> lineas_;
};

TEST_F(Reanudar, SelloDeTresDecimalesYCacheQueSirveSoloConElMismo) {
  const fs::path d = temporal("sello");
  const fs::path v = d / "v.mp4";
  escribir(v, "12345");
  // The stamp keeps milliseconds: .1234 becomes .123.
  tocar(v, 1700000000.1234);
  const Json s = ostrival::_sello(v);
  EXPECT_EQ(herramientas::volcar(s), R"({"mtime": 1700000000.123, "size": 5})");
  // A complete entry: both stamp values plus "scenes" and "meta". The cases below spoil one thing
  // at a time.
  const Json e = {{"mtime", s["mtime"]}, {"size", 5}, {"scenes", Json::array()}, {"meta", Json::object()}};
  tocar(v, 1700000000.1231);  // same value at three decimals
  EXPECT_TRUE(ostrival::_cache_escenas_sirve(e, v));
  // .1244 rounds to .124, so one millisecond is enough to refuse the entry even though the size is
  // still 5.
  tocar(v, 1700000000.1244);
  EXPECT_FALSE(ostrival::_cache_escenas_sirve(e, v));
  // Back to the matching time, so the refusals that follow can only come from the entry itself.
  tocar(v, 1700000000.1234);
  Json sin = e;
  // Without its stamp an entry proves nothing about the file and is refused.
  sin.erase("mtime");
  sin.erase("size");
  EXPECT_FALSE(ostrival::_cache_escenas_sirve(sin, v));
  Json falta = e;
  // Here the stamp matches, but an entry with no scenes is of no use to a later run.
  falta.erase("scenes");
  EXPECT_FALSE(ostrival::_cache_escenas_sirve(falta, v));
  // Something other than an object is refused without throwing.
  EXPECT_FALSE(ostrival::_cache_escenas_sirve(Json::array({1}), v));
}

TEST_F(Reanudar, CacheDeEscenasVaciaNiSeEscribeNiSeImprime) {
  const fs::path d = temporal("cache");
  ostrival::_cache_escenas_guardar(d, Json::object());
  // An empty path stands for having no output folder; the save then does nothing, even with
  // content to write.
  ostrival::_cache_escenas_guardar(fs::path(), Json{{"x", 1}});
  EXPECT_FALSE(fs::exists(d / "escenas_cache.json"));
  EXPECT_TRUE(lineas_.empty());
  escribir(d / "escenas_cache.json", "{\"viejo\": 1}");
  // Saving an empty cache must not wipe one already on disk: the old entry is still there
  // afterwards.
  ostrival::_cache_escenas_guardar(d, Json::object());
  EXPECT_EQ(herramientas::leer_json(d / "escenas_cache.json"), (Json{{"viejo", 1}}));

  // A false top level is read as empty without a word; other non-objects are unreadable.
  struct Caso {
    const char* texto;
    // Whether a log line is expected; the value returned is an empty object either way.
    bool ilegible;
  };
  for (const Caso& c : {Caso{"{}", false}, Caso{"null", false}, Caso{"[]", false}, Caso{"0", false}, Caso{"false", false},
                        Caso{"\"\"", false}, Caso{"[1]", true}, Caso{"7", true}, Caso{"{roto", true}}) {
    // Cleared for every case so the count below belongs to this text alone.
    lineas_.clear();
    escribir(d / "escenas_cache.json", c.texto);
    EXPECT_EQ(ostrival::_cache_escenas_leer(d), Json::object()) << c.texto;
    EXPECT_EQ(lineas_.size(), c.ilegible ? 1u : 0u) << c.texto;
  }
  ostrival::_cache_escenas_guardar(d, Json{{"a", {{"scenes", Json::array()}}}});
  // The count is the number of top-level entries, here 1; the wording stays plural.
  EXPECT_EQ(lineas_.back(), "  → Guardado: escenas_cache.json (1 entradas)");
}

TEST_F(Reanudar, CalidadParcialPorDiferenciaDeTiempoYForma) {
  const fs::path d = temporal("calidad");
  const fs::path v = d / "v.mp4";
  escribir(v, "v");
  // The reference time for every case below; they differ only in the stored "m".
  tocar(v, 1700000000.0);
  struct Caso {
    const char* nombre;
    // The stored modification time, as Json so that null can be a case too.
    Json m;
    bool queda;
  };
  // The difference must be strictly under one second, in either direction. 1699999999.01 is 0.99
  // away and stays; 1700000001.0 is exactly 1 away and goes; 1699999998.5 is 1.5 away and goes.
  // Null never matches.
  const std::vector<Caso> casos = {{"igual", 1700000000.0, true},   {"medio_segundo", 1700000000.5, true},
                                   {"menos", 1699999999.01, true},  {"un_segundo", 1700000001.0, false},
                                   {"mas_de_uno", 1699999998.5, false}, {"nulo", nullptr, false}};
  for (const auto& c : casos) {
    // Scene numbers are object keys on disk, hence text: "12" comes back as the integer 12, paired
    // with the video path.
    escribir(d / "calidad_parcial.json",
             herramientas::volcar(Json{{v.string(), {{"m", c.m}, {"escenas", {{"12", {{"quality", "good"}}}}}}}}));
    const ostrival::MapaCalidad r = ostrival::_calidad_parcial_leer(d);
    EXPECT_EQ(r.size(), c.queda ? 1u : 0u) << c.nombre;
    if (c.queda) {
      EXPECT_EQ(r.begin()->first, (std::pair<std::string, long long>{v.string(), 12}));
    }
  }
  // A vanished video keeps nothing; a wrong shape anywhere reads as empty.
  escribir(d / "calidad_parcial.json",
           herramientas::volcar(Json{{(d / "ido.mp4").string(), {{"m", 1.0}, {"escenas", {{"0", 1}}}}}}));
  EXPECT_TRUE(ostrival::_calidad_parcial_leer(d).empty());
  // In order: a top level that is no object, an entry that is a number, a scene key that is no
  // integer, and scenes given as an array. The last two carry the right time, so only their shape
  // can reject them.
  for (const Json& malo : {Json::array(), Json{{v.string(), 3}}, Json{{v.string(), {{"m", 1700000000.0}, {"escenas", {{"x1", 1}}}}}},
                           Json{{v.string(), {{"m", 1700000000.0}, {"escenas", Json::array()}}}}}) {
    escribir(d / "calidad_parcial.json", herramientas::volcar(malo));
    EXPECT_TRUE(ostrival::_calidad_parcial_leer(d).empty()) << malo.dump();
  }

  // The save: m null for a video it cannot examine, nothing printed, nothing for an empty map.
  lineas_.clear();
  fs::remove(d / "calidad_parcial.json");
  ostrival::_calidad_parcial_guardar(d, {});
  EXPECT_FALSE(fs::exists(d / "calidad_parcial.json"));
  ostrival::MapaCalidad m;
  // The map is keyed by video path and scene number; the save groups the scenes under their video.
  m[{v.string(), 1}] = {{"q", 1}};
  m[{(d / "ido.mp4").string(), 0}] = {{"q", 2}};
  ostrival::_calidad_parcial_guardar(d, m);
  const Json j = herramientas::leer_json(d / "calidad_parcial.json");
  // The missing video is still written, with null as its time, which the reader above treats as no
  // match.
  EXPECT_EQ(j[(d / "ido.mp4").string()]["m"], nullptr);
  EXPECT_EQ(j[v.string()]["m"], 1700000000.0);
  EXPECT_TRUE(lineas_.empty());
}

TEST_F(Reanudar, SieteRespaldosDejanLosCincoMasNuevos) {
  const fs::path d = temporal("respaldo");
  escribir(d / "escenas_cache.json", "{}");
  fs::create_directories(d / "respaldo");
  // Six dated backups, 20000100 to 20000105. With "a.b" and the one about to be made, eight names
  // match the pattern; five stay, so 20000100, 20000101 and 20000102 go.
  for (int i = 0; i < 6; ++i) escribir(d / "respaldo" / ("escenas_cache.2000010" + std::to_string(i) + "-000000.json"), "{}");
  escribir(d / "respaldo" / "escenas_cache.a.b.json", "{}");  // any middle takes part
  escribir(d / "respaldo" / "escenas_cache.json", "{}");      // not "<stem>.*.json"
  escribir(d / "respaldo" / "otro.20000101-000000.json", "{}");
  // Returns the paths of the backups it made; only one cache file exists here, so one is expected.
  const auto hechas = ostrival::respaldar_cache(d);
  ASSERT_EQ(hechas.size(), 1u);
  std::vector<std::string> quedan;
  for (const auto& e : fs::directory_iterator(d / "respaldo")) quedan.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before comparing. Digits
  // sort before letters, which puts the new backup ahead of "a.b".
  std::sort(quedan.begin(), quedan.end());
  EXPECT_EQ(quedan, (std::vector<std::string>{"escenas_cache.20000103-000000.json", "escenas_cache.20000104-000000.json",
                                              "escenas_cache.20000105-000000.json", hechas[0].filename().string(),
                                              "escenas_cache.a.b.json", "escenas_cache.json", "otro.20000101-000000.json"}));
}

TEST_F(Reanudar, LaPausaGuardaTodoYResumeEnTresLineas) {
  const fs::path d = temporal("pausa");
  auto& e = ostrival::_save_state();
  {
    // The lock guards the shared state and is held only in this block, so that it is free again
    // when guardar_actual runs.
    std::lock_guard lk(e.cerrojo);
    e.output_dir = d;
    // The four forms the field can take: false, null, absent and true. The summary must say 2;
    // counting null as a state would give 3.
    e.footage_analysis = {{"a", {{"transcribed", false}}}, {"b", {{"transcribed", nullptr}}}, {"c", {{"x", 1}}},
                          {"d", {{"transcribed", true}}}};
    e.transcripts = Json::object();
    e.cache_escenas = Json{{"a", {{"scenes", Json::array()}}}, {"b", {{"scenes", Json::array()}}}};
    e.calidad = ostrival::MapaCalidad{{{"a", 0}, Json::object()}};
  }
  // transcripts.json cannot be written (a folder stands there): the other writes still happen.
  fs::create_directories(d / "transcripts.json" / "x");
  // One failed write makes the whole result false, yet does not stop the files that follow.
  EXPECT_FALSE(ostrival::guardar_actual());
  EXPECT_TRUE(fs::exists(d / "footage_analysis.json"));
  EXPECT_TRUE(fs::exists(d / "escenas_cache.json"));
  EXPECT_TRUE(fs::exists(d / "calidad_parcial.json"));
  // Only the last five lines are compared, because the lines about the other files come earlier.
  std::vector<std::string> resumen(lineas_.end() - 5, lineas_.end());
  EXPECT_EQ(resumen, (std::vector<std::string>{
                         "  → Guardado: escenas_cache.json (2 entradas)", "",
                         "[PARTIAL] Guardado: 4 archivo(s) analizados, 2 con estado de transcripción.",
                         "[PARTIAL] Puedes continuar con tramonte usando lo que ya está listo.",
                         "[PARTIAL] 2 archivo(s) con escenas ya detectadas: al volver a correr, esa parte no se repite."}));
  bool fallo = false;
  // rfind with position 0 tests for a prefix; the rest of the line is the system's error text,
  // which may vary.
  for (const auto& l : lineas_) fallo = fallo || l.rfind("  [PARTIAL] no se pudo guardar transcripts.json (", 0) == 0;
  EXPECT_TRUE(fallo);

  lineas_.clear();
  {
    std::lock_guard lk(e.cerrojo);
    // Emptying rows, scene cache and qualities leaves nothing to save, with the output folder
    // still set.
    e.footage_analysis = Json::object();
    e.cache_escenas.reset();
    e.calidad.reset();
  }
  // Having nothing to save counts as success.
  EXPECT_TRUE(ostrival::guardar_actual());
  EXPECT_EQ(lineas_, (std::vector<std::string>{"", "[!] Todavía no había nada para guardar."}));
  std::lock_guard lk(e.cerrojo);
  // The state outlives this test, so it must not keep pointing at this folder.
  e.output_dir.reset();
}

TEST_F(Reanudar, AlmacenDeLaLecturaCasos) {
  // Nothing usable: nothing written, nothing logged.
  {
    const fs::path d = temporal("nada");
    const fs::path v = d / "clip.mp4";
    escribir(v, "x");
    auto c = curva();
    // Each flag is tried alone: first a curve that is not to be trusted, then one that is trusted
    // but not ok. Either is enough for no store folder to be created.
    c->confiar = false;
    ostrival::guardar_curva(v.string(), c);
    ostrival::_pasada_guardar(d, v.string());
    c->confiar = true;
    c->ok = false;
    ostrival::_pasada_guardar(d, v.string());
    EXPECT_FALSE(fs::exists(d / "pasada_parcial"));
    EXPECT_TRUE(lineas_.empty());
  }
  // Curve and series come back; the key is the SHA-1 of the path text.
  {
    const fs::path d = temporal("ambos");
    const std::string v = guardado(d);
    EXPECT_EQ(ostrival::_pasada_ruta(d, v).parent_path(), d / "pasada_parcial");
    // 40 hexadecimal digits of the SHA-1 plus a four-character extension.
    EXPECT_EQ(ostrival::_pasada_ruta(d, v).filename().string().size(), 44u);
    // The path text is hashed as given, without normalising it: a "/./" in the middle yields
    // another archive. Callers have to spell a clip's path the same way on saving and loading.
    EXPECT_NE(ostrival::_pasada_ruta(d, v), ostrival::_pasada_ruta(d, (fs::path(v).parent_path() / "." / "clip.mp4").string()));
    ostrival::_pasada_cargar(d, v, rehacer);
    ASSERT_NE(ostrival::curva_de(v), nullptr);
    EXPECT_EQ(ostrival::curva_de(v)->rot, 90);
    EXPECT_EQ(ostrival::curva_de(v)->sig, 2);
    ASSERT_NE(ostrival::serie_de(v), nullptr);
    // Compared with a freshly built series, since the saved one was dropped from memory.
    EXPECT_EQ(ostrival::serie_de(v)->blur, serie()->blur);
    EXPECT_EQ(ostrival::serie_de(v)->mov, serie()->mov);
    EXPECT_TRUE(lineas_.empty());
  }
  // A series-only archive restores only the series.
  {
    const fs::path d = temporal("serie");
    const std::string v = guardado(d, false, true);
    ostrival::_pasada_cargar(d, v, rehacer);
    EXPECT_EQ(ostrival::curva_de(v), nullptr);
    EXPECT_NE(ostrival::serie_de(v), nullptr);
  }
  // A touched file: ignored without a word, the archive stays.
  {
    const fs::path d = temporal("tocado");
    const std::string v = guardado(d);
    struct stat st {};
    ::stat(v.c_str(), &st);
    // The size stays the same; moving the time alone is enough to make the archive unusable.
    tocar(v, static_cast<double>(st.st_mtim.tv_sec) + 0.5);
    ostrival::_pasada_cargar(d, v, rehacer);
    EXPECT_EQ(ostrival::curva_de(v), nullptr);
    EXPECT_EQ(ostrival::serie_de(v), nullptr);
    EXPECT_TRUE(fs::exists(ostrival::_pasada_ruta(d, v)));
    EXPECT_TRUE(lineas_.empty());
  }
  // Another curve version: the curve is dropped, the series kept.
  {
    const fs::path d = temporal("version");
    const fs::path v = d / "clip.mp4";
    escribir(v, "x");
    auto c = curva();
    // The dump records version 1, so `rehacer` returns null instead of throwing.
    c->version = 1;
    ostrival::guardar_curva(v.string(), c);
    ostrival::guardar_serie(v.string(), serie());
    ostrival::_pasada_guardar(d, v.string());
    ostrival::reiniciar_pasada();
    ostrival::olvidar_series();
    ostrival::_pasada_cargar(d, v.string(), rehacer);
    EXPECT_EQ(ostrival::curva_de(v.string()), nullptr);
    EXPECT_NE(ostrival::serie_de(v.string()), nullptr);
    EXPECT_TRUE(lineas_.empty());
  }
  // An archive without one measure: "no se pudo leer", neither curve nor series.
  {
    const fs::path d = temporal("falta");
    const std::string v = guardado(d);
    npz::Entradas e = npz::leer(ostrival::_pasada_ruta(d, v));
    // The clip itself is untouched, so its stamp still matches and loading gets as far as the
    // rebuild. There `rehacer` throws out_of_range, which the log reports as an IndexError.
    e.erase(std::find_if(e.begin(), e.end(), [](const auto& x) { return x.first == "c_m_zoom4"; }));
    npz::escribir(ostrival::_pasada_ruta(d, v), e);
    ostrival::_pasada_cargar(d, v, rehacer);
    EXPECT_EQ(ostrival::curva_de(v), nullptr);
    // The series members are still intact in this archive, but a failed rebuild discards them too:
    // the load is all or nothing once something throws.
    EXPECT_EQ(ostrival::serie_de(v), nullptr);
    ASSERT_EQ(lineas_.size(), 1u);
    EXPECT_EQ(lineas_[0], "  [Pasada] clip.mp4: no se pudo leer (IndexError: m_zoom4); se mide de nuevo");
    lineas_.clear();
    escribir(ostrival::_pasada_ruta(d, v), "no es un zip");
    ostrival::_pasada_cargar(d, v, rehacer);
    ASSERT_EQ(lineas_.size(), 1u);
    // Only the beginning is compared; what follows is the archive reader's own message.
    EXPECT_EQ(lineas_[0].rfind("  [Pasada] clip.mp4: no se pudo leer (ValueError: ", 0), 0u);
    lineas_.clear();
  }
  // A clip that vanished before its save: the failure line.
  {
    const fs::path d = temporal("ido");
    // The file is never created, so the save has a series in memory but no file to stamp.
    ostrival::guardar_serie((d / "ido.mp4").string(), serie());
    ostrival::_pasada_guardar(d, (d / "ido.mp4").string());
    ASSERT_EQ(lineas_.size(), 1u);
    EXPECT_EQ(lineas_[0].rfind("  [Pasada] ido.mp4: no se pudo guardar (FileNotFoundError: ", 0), 0u);
    lineas_.clear();
  }
}

TEST_F(Reanudar, VistasSoloConEspacioYDeVueltaEnSuCarpeta) {
  const fs::path d = temporal("vistas");
  const fs::path v = d / "clip.mp4";
  escribir(v, "x");
  // The folder name is derived from the clip's path and the rotation, so the restore further down
  // can work out the same name again.
  const fs::path vista = d / "tmp-personas" / ostrival::carpeta_personas(v.string(), 90);
  fs::create_directories(vista);
  escribir(vista / "0000003.jpg", "jpg");
  auto c = curva(90);
  // Tells the save where this curve's views are.
  c->personas = vista;
  ostrival::guardar_curva(v.string(), c);
  // Saved views live next to the archive, in a folder with its name minus the extension.
  const fs::path guardadas = fs::path(ostrival::_pasada_ruta(d, v.string())).replace_extension("");

  // The free space is passed in as a function, so the limit can be tested without filling a disk.
  // One byte below it the measurements are saved and the views left out.
  ostrival::_pasada_guardar(d, v.string(), [](const fs::path&) { return ostrival::LIBRE_PARA_VISTAS - 1; });
  EXPECT_TRUE(fs::exists(ostrival::_pasada_ruta(d, v.string())));
  EXPECT_FALSE(fs::exists(guardadas));

  // Exactly the limit is enough.
  ostrival::_pasada_guardar(d, v.string(), [](const fs::path&) { return ostrival::LIBRE_PARA_VISTAS; });
  EXPECT_TRUE(fs::exists(guardadas / "0000003.jpg"));
  EXPECT_TRUE(fs::is_empty(guardadas / vista.filename()));  // the rotation mark

  // One byte short later: the older views stay.
  fs::remove(vista / "0000003.jpg");
  // The source view is gone and space is short again, so the copy found below can only be the one
  // from the earlier save.
  ostrival::_pasada_guardar(d, v.string(), [](const fs::path&) { return ostrival::LIBRE_PARA_VISTAS - 1; });
  EXPECT_TRUE(fs::exists(guardadas / "0000003.jpg"));

  // Back into this run's folder under the loaded curve's rotation; a clip without curve: nothing.
  ostrival::reiniciar_pasada();
  const fs::path corrida = d / "ruvo-personas-nueva";
  fs::create_directories(corrida);
  // No curve is in memory yet, so there is no rotation to name the target folder with and nothing
  // is restored.
  ostrival::_pasada_vistas(d, {v.string()}, corrida);
  EXPECT_TRUE(fs::is_empty(corrida));
  ostrival::_pasada_cargar(d, v.string(), rehacer);
  // Loading the curve first is what makes this call work; "otro.mp4" has none and is passed over
  // silently.
  ostrival::_pasada_vistas(d, {v.string(), (d / "otro.mp4").string()}, corrida);
  EXPECT_TRUE(fs::exists(corrida / ostrival::carpeta_personas(v.string(), 90) / "0000003.jpg"));
  EXPECT_TRUE(lineas_.empty());
  // Sixteen characters and then the rotation, as in "|r90". The same clip under another rotation
  // gets another folder.
  EXPECT_EQ(ostrival::carpeta_personas(v.string(), 90), ostrival::carpeta_personas(v.string(), 90).substr(0, 16) + "|r90");
  EXPECT_NE(ostrival::carpeta_personas(v.string(), 90), ostrival::carpeta_personas(v.string(), 0));

  // Deleting: measurements only, then views only; the folder goes once empty.
  fs::create_directories(d / "pasada_parcial" / "x.vtmp");
  // Two leftovers of interrupted writes: ".tmp" goes with the measurements, ".vtmp" with the
  // views.
  escribir(d / "pasada_parcial" / "x.tmp", "");
  // The first flag selects the views and the second the measurements. The folder stays here
  // because the views still occupy it.
  ostrival::_pasada_borrar(d, false, true);
  EXPECT_FALSE(fs::exists(ostrival::_pasada_ruta(d, v.string())));
  EXPECT_FALSE(fs::exists(d / "pasada_parcial" / "x.tmp"));
  EXPECT_TRUE(fs::exists(d / "pasada_parcial" / "x.vtmp"));
  EXPECT_TRUE(fs::exists(guardadas));
  ostrival::_pasada_borrar(d, true, false);
  EXPECT_FALSE(fs::exists(d / "pasada_parcial"));
  ostrival::_pasada_borrar(d);  // a missing store is no error
}

TEST_F(Reanudar, ElArchivoLoLeeNumpyConSusTipos) {
  const fs::path d = temporal("numpy");
  const std::string v = guardado(d);
  plataforma::OpcionesProceso op;
  // Captures stderr so that a failing Python, for instance one without numpy, explains itself in
  // the assertion message.
  op.capturar_error = true;
  // Opens the archive with numpy itself and prints name, type and shape of every member in file
  // order. With allow_pickle off, a member that is not a plain array would make it fail.
  const auto r = plataforma::ejecutar(
      {"/usr/bin/python3", "-c",
       "import numpy as np, sys\n"
       "z = np.load(sys.argv[1], allow_pickle=False)\n"
       "print(' '.join('%s:%s%s' % (k, z[k].dtype.str, z[k].shape) for k in z.files))\n",
       ostrival::_pasada_ruta(d, v).string()},
      op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  // "c_" marks curve members and "s_" series members. An empty shape "()" is a scalar; c_idx has
  // the two indices of `curva`.
  std::string esperado = "mtime:<f8() size:<i8() c_version:<i8() c_paso:<f8() c_rot:<i8() c_fps:<f8() c_sig:<i8() c_idx:<i4(2,)";
  for (const char* m : kMedidas) esperado += std::string(" c_m_") + m + ":<f8(2,)";
  // The movement table has one row per frame, three here, and K + 1 columns. K is read from the
  // series so the test does not fix its value.
  const long long columnas = serie()->K + 1;
  esperado += " s_fps:<f8() s_blur:<f8(3,) s_brillo:<f8(3,) s_caras:<i4(3,) s_mov:<f4(3, " + std::to_string(columnas) + ")\n";
  EXPECT_EQ(r.salida, esperado);
}

}  // namespace
