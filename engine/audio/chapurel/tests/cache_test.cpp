// The reaction cache chapurel.json: what is measured again and what is taken from the file, the
// file's form, failures, and the span and instant queries over a file's events.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chapurel/chapurel.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "prueba_comun.h"

namespace fs = std::filesystem;

namespace chapurel {
namespace {

// Checks when ensure_chapurel measures a file and when it answers from chapurel.json, by counting
// decoder starts. The fixture `Proyecto` puts a wrapper script in ffmpeg's place that writes one
// line per start and then runs the real program, so a cache hit shows as an unchanged count.
// Failure tests swap in decoders that cannot start or deliver broken output, or spoil the cache
// file or its folder. The query tests at the end need no media and work on literal event lists.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Sets the modification time to `s` seconds since the epoch.
void fijar_mtime(const fs::path& p, double s) {
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(s);
  // The fraction of the second becomes nanoseconds: 1000.4 gives 1000 s and about 400,000,000 ns.
  // A negative `s` would give negative nanoseconds, which utimensat rejects.
  ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>((s - static_cast<double>(ts[0].tv_sec)) * 1e9);
  // On failure ASSERT_EQ leaves only this helper, not the test that called it.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

// A folder with the burst file and a 2 s tone, a decoder that counts its starts, and the calls.
struct Proyecto {
  fs::path dir = prueba::temporal("proyecto");
  fs::path rafaga = dir / "rafaga.mov", tono = dir / "tono.wav";
  // Members are initialised in declaration order, so this runs once the paths above exist and
  // before `entorno` changes the decoder folder. Placed lower, an ffmpeg started while making the
  // media could add to the count.
  bool copiados = copiar();  // before the counting decoder is put in place
  // The real ffmpeg's path is resolved here, while the environment is still untouched; resolved
  // after `entorno`, the script could end up calling itself.
  fs::path decodificadores = prueba::carpeta_con_ffmpeg(
      "echo x >> \"$(dirname \"$0\")/cuenta\"\nexec " + herramientas::ruta("ffmpeg") + " \"$@\"", "contador");
  prueba::Entorno entorno{"RUVO_FFMPEG_DIR", decodificadores.string()};
  std::vector<std::string> progreso;

  bool copiar() {
    fs::copy_file(prueba::rafaga(), rafaga);
    medios_prueba::Grabacion g;
    g.duracion = 2;
    fs::copy_file(medios_prueba::wav(g), tono);
    fijar_mtime(rafaga, 1000.4);
    fijar_mtime(tono, 2000.5);
    return true;
  }
  // A count file that does not exist yet reads as 0 starts.
  std::size_t arranques() const {
    std::ifstream f(decodificadores / "cuenta");
    std::size_t n = 0;
    for (std::string l; std::getline(f, l);) ++n;
    return n;
  }
  // Progress lines such as "1/2 tono.wav" pile up over successive calls until a test clears them.
  Json llamar(const std::vector<std::string>& rutas, int hilos = 4) {
    return ensure_chapurel(rutas, dir, false, hilos, [this](long long d, long long n, const std::string& nombre) {
      progreso.push_back(std::to_string(d) + "/" + std::to_string(n) + " " + nombre);
    });
  }
  fs::path cache() const { return dir / CACHE_FILE; }
};

std::string golden() {
  return leer(fs::path(RUVO_SOURCE_DIR) / "engine/audio/chapurel/tests/golden/chapurel.json");
}

// The cache is keyed by full path and the test folder is not fixed, so the golden text holds
// "@DIR@" (5 characters) in its place. Each search starts again from the beginning, so `dir` must
// not contain that mark itself.
std::string con_carpeta(std::string texto, const fs::path& dir) {
  for (std::size_t p; (p = texto.find("@DIR@")) != std::string::npos;) texto.replace(p, 5, dir.string());
  return texto;
}

TEST(EnsureChapurel, SecondCallDecodesNothing) {
  Proyecto p;
  const std::vector<std::string> rutas = {p.rafaga.string(), p.tono.string()};
  const Json primero = p.llamar(rutas, 1);  // one thread: entries in list order
  EXPECT_EQ(p.arranques(), 2u);
  EXPECT_EQ(p.progreso.size(), 2u);
  // Compared byte for byte, so key order, number format and layout are checked along with the
  // values.
  EXPECT_EQ(leer(p.cache()), con_carpeta(golden(), p.dir));
  ASSERT_EQ(primero[p.rafaga.string()].size(), 1u);
  EXPECT_EQ(primero[p.tono.string()], Json::array());

  const auto antes = fs::last_write_time(p.cache());
  p.progreso.clear();
  const Json segundo = p.llamar(rutas);
  EXPECT_EQ(p.arranques(), 2u);
  EXPECT_TRUE(p.progreso.empty());
  EXPECT_EQ(segundo, primero);
  // An unchanged write time shows that a call with nothing to measure does not rewrite the cache
  // either.
  EXPECT_EQ(fs::last_write_time(p.cache()), antes);
  EXPECT_FALSE(fs::exists(p.dir / "chapurel.json.tmp"));
}

TEST(EnsureChapurel, TakesWhatWasMeasuredAheadOnce) {
  Proyecto p;
  const std::vector<std::string> rutas = {p.rafaga.string(), p.tono.string()};
  adelantar(p.rafaga.string(), p.dir);
  adelantar(p.tono.string(), p.dir);
  EXPECT_EQ(p.arranques(), 2u);
  p.llamar(rutas, 1);
  EXPECT_EQ(p.arranques(), 2u);
  // Files taken from the measurements made ahead still report progress, although no decoder starts
  // for them.
  EXPECT_EQ(p.progreso.size(), 2u);
  EXPECT_EQ(leer(p.cache()), con_carpeta(golden(), p.dir));
  // Cached as the file is: nothing to measure ahead.
  adelantar(p.rafaga.string(), p.dir);
  EXPECT_EQ(p.arranques(), 2u);
  // A file changed after its measurement ahead is measured again, and what was ahead is gone.
  fs::remove(p.cache());
  adelantar(p.rafaga.string(), p.dir);
  EXPECT_EQ(p.arranques(), 3u);
  fijar_mtime(p.rafaga, 1005.0);
  p.llamar({p.rafaga.string()});
  EXPECT_EQ(p.arranques(), 4u);
  // A fifth start shows that neither the cache nor anything measured ahead could answer.
  fs::remove(p.cache());
  p.llamar({p.rafaga.string()});
  EXPECT_EQ(p.arranques(), 5u);
}

TEST(EnsureChapurel, WhatCountsAsChanged) {
  Proyecto p;
  const std::vector<std::string> rutas = {p.rafaga.string()};
  p.llamar(rutas);
  // The cases run in order on one project, so `arranques` is cumulative and each case is compared
  // with the stamp the previous one left. Times count to the nearest second: 1000.4 and 999.6 both
  // round to 1000, where cutting off the fraction would give 1000 and 999.
  struct Caso {
    const char* que;
    double mtime;
    bool crecer;
    std::size_t arranques;
  } casos[] = {
      {"same second (1000.4 → 999.6)", 999.6, false, 1},
      {"another second", 1001.0, false, 2},
      {"another size", 1001.0, true, 3},
  };
  for (const auto& c : casos) {
    // Writing also moves the modification time, so the time is set afterwards. The third case then
    // keeps 1001.0 and differs from the second by one byte of size alone.
    if (c.crecer) std::ofstream(p.rafaga, std::ios::app) << "x";
    fijar_mtime(p.rafaga, c.mtime);
    p.llamar(rutas);
    EXPECT_EQ(p.arranques(), c.arranques) << c.que;
  }
}

TEST(EnsureChapurel, CacheOfAnotherVersionOrUnreadableIsRebuilt) {
  struct Caso {
    const char* texto;
    // Log lines expected: none for a readable object with another version or no version, one for
    // text that does not parse or is not an object.
    std::size_t lineas;
  } casos[] = {
      {R"({"version": 0, "files": {"otro.mov": {"stamp": "1|1", "events": []}}})", 0},
      {R"({"files": {"otro.mov": {"stamp": "1|1", "events": []}}})", 0},
      {R"({"version": 1, "files": {"otro.mov": )", 1},
      {R"([1, 2])", 1},
  };
  for (const auto& c : casos) {
    Proyecto p;
    herramientas::escribir_texto(p.cache(), c.texto);
    prueba::RegistroPrueba reg;
    p.llamar({p.tono.string()});
    EXPECT_EQ(reg.lineas().size(), c.lineas) << c.texto;
    const Json d = herramientas::leer_json(p.cache());
    EXPECT_EQ(d["version"], 1) << c.texto;
    EXPECT_EQ(d["files"].size(), 1u) << c.texto;
    EXPECT_TRUE(d["files"].contains(p.tono.string())) << c.texto;
  }
}

TEST(EnsureChapurel, EntriesOfOtherFilesStayAndMissingCachedFileKeepsItsEvents) {
  Proyecto p;
  const Json ev = {{{"start", 1.0}, {"end", 2.0}, {"peak_t", 1.5}, {"strength", 0.5}, {"ratio", 4.5},
                    {"flatness", 0.2}, {"kind", "reaccion"}}};
  const std::string ido = (p.dir / "ido.mov").string();
  // `ido.mov` is not on disk, so there is no current stamp to hold against "5|5" and the stored
  // events are returned. The single decoder start is the tone's.
  herramientas::escribir_json(
      p.cache(), {{"version", 1}, {"files", {{"otro.mov", {{"stamp", "1|1"}, {"events", Json::array()}}},
                                             {ido, {{"stamp", "5|5"}, {"events", ev}}}}}});
  const Json r = p.llamar({ido, p.tono.string()});
  EXPECT_EQ(p.arranques(), 1u);
  EXPECT_EQ(r[ido], ev);
  const Json d = herramientas::leer_json(p.cache());
  // Existing entries keep their places and the new file goes to the end.
  std::vector<std::string> claves;
  for (const auto& [k, _] : d["files"].items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"otro.mov", ido, p.tono.string()}));
}

// The work list is not reduced to distinct paths, hence two starts and a total of 2; the result
// and the cache are keyed by path, hence one entry. Both names are equal, so the progress text
// does not depend on which thread finishes first.
TEST(EnsureChapurel, TwiceGivenMeasuredTwiceKeptOnce) {
  Proyecto p;
  const Json r = p.llamar({p.tono.string(), p.tono.string()});
  EXPECT_EQ(p.arranques(), 2u);
  EXPECT_EQ(p.progreso, (std::vector<std::string>{"1/2 tono.wav", "2/2 tono.wav"}));
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(herramientas::leer_json(p.cache())["files"].size(), 1u);
}

TEST(EnsureChapurel, NothingGivenWritesNothing) {
  Proyecto p;
  EXPECT_EQ(p.llamar({}), Json::object());
  EXPECT_FALSE(fs::exists(p.cache()));
}

TEST(EnsureChapurel, VanishedFileFailsAfterTheOthersAreStored) {
  Proyecto p;
  const std::string falta = (p.dir / "falta.mov").string();
  // Unlike `ido.mov` above, this missing file has no cached entry to fall back on, so the call
  // throws.
  EXPECT_THROW(p.llamar({p.tono.string(), falta}), fs::filesystem_error);
  const Json d = herramientas::leer_json(p.cache());
  EXPECT_TRUE(d["files"].contains(p.tono.string()));
  EXPECT_FALSE(d["files"].contains(falta));
}

TEST(EnsureChapurel, DecoderThatCouldNotRunStoresNothing) {
  Proyecto p;
  {
    prueba::RegistroPrueba reg;
    prueba::Entorno roto("RUVO_FFMPEG_DIR", prueba::carpeta_con_ffmpeg("sleep 5", "lento").string());
    const fs::path sin_permiso = prueba::carpeta_con_ffmpeg("exit 0", "sin-permiso");
    // A decoder that ran `exit 0` would count as a file without audio. Without the execute bit it
    // cannot start at all, which is the case wanted here.
    fs::permissions(sin_permiso / "ffmpeg", fs::perms::owner_read, fs::perm_options::replace);
    prueba::Entorno e("RUVO_FFMPEG_DIR", sin_permiso.string());
    EXPECT_EQ(p.llamar({p.rafaga.string()}), (Json{{p.rafaga.string(), Json::array()}}));
    EXPECT_EQ(reg.lineas().size(), 1u);
    EXPECT_EQ(herramientas::leer_json(p.cache())["files"], Json::object());
  }
  // Measured on the next run.
  EXPECT_EQ(p.llamar({p.rafaga.string()})[p.rafaga.string()].size(), 1u);
}

// A measurement that fails (a decoder whose output is no whole number of samples) is said in the
// log with its file and never stored as "no reactions": the next run measures the file again.
TEST(EnsureChapurel, AFailedMeasurementIsSaidAndNeverStored) {
  Proyecto p;
  {
    prueba::RegistroPrueba reg;
    // Three bytes are not a whole number of 4-byte samples.
    prueba::Entorno roto("RUVO_FFMPEG_DIR", prueba::carpeta_con_ffmpeg("printf abc", "cortado").string());
    EXPECT_EQ(p.llamar({p.rafaga.string()}), (Json{{p.rafaga.string(), Json::array()}}));
    const auto lineas = reg.lineas();
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_NE(lineas[0].find(p.rafaga.string() + ": no se pudieron medir las reacciones (audio decodificado de 3 bytes"),
              std::string::npos)
        << lineas[0];
    EXPECT_EQ(herramientas::leer_json(p.cache())["files"], Json::object());
  }
  // The working decoder is back once the block ends; one event here shows that the failure was not
  // cached as an empty list.
  EXPECT_EQ(p.llamar({p.rafaga.string()})[p.rafaga.string()].size(), 1u);
}

// An exception from the callback leaves before anything is written, whereas a vanished file still
// lets the finished ones be stored.
TEST(EnsureChapurel, ProgressFailureEndsTheCallUnwritten) {
  Proyecto p;
  EXPECT_THROW(ensure_chapurel({p.tono.string()}, p.dir, false, 4,
                               [](long long, long long, const std::string&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(p.cache()));
}

TEST(EnsureChapurel, UnwritableCacheStillAnswers) {
  Proyecto p;
  prueba::RegistroPrueba reg;
  // The output folder does not exist, so only the write fails: one log line, and the events are
  // still returned.
  const Json r = ensure_chapurel({p.rafaga.string()}, p.dir / "no-existe");
  EXPECT_EQ(r[p.rafaga.string()].size(), 1u);
  EXPECT_EQ(reg.lineas().size(), 1u);
}

TEST(EventsIn, OverlapIsStrict) {
  // Against (10, 20), the first event only touches 10 and the third only touches 20, so both are
  // out; 19.99 is just inside. The result keeps the input's order, which need not be by time.
  const Json ev = {{{"start", 5.0}, {"end", 10.0}}, {{"start", 19.99}, {"end", 25.0}}, {{"start", 20.0}, {"end", 22.0}},
                   {{"start", 12.0}, {"end", 13.0}}};
  EXPECT_EQ(events_in(ev, 10, 20), (Json{ev[1], ev[3]}));
  EXPECT_EQ(events_in(nullptr, 10, 20), Json::array());
}

TEST(ReactionScore, TableWithPreroll) {
  const Json uno = {{{"start", 10.0}, {"end", 12.0}, {"strength", 0.5}}};
  struct Caso {
    double t, esperado;
  } casos[] = {{9.19, 0.0}, {9.2, 0.3}, {9.6, 0.4}, {10.0, 0.5}, {12.0, 0.5}, {12.01, 0.0}};
  for (const auto& c : casos) EXPECT_NEAR(reaction_score_at(uno, c.t), c.esperado, 1e-9) << c.t;
  Json dos = uno;
  dos.push_back({{"start", 10.4}, {"end", 11.0}, {"strength", 0.9}});
  // The second event starts at 10.4, so at 10.0 its ramp is half-way: 0.9 × 0.8 = 0.72, more than
  // the 0.5 of the event already under way.
  EXPECT_NEAR(reaction_score_at(dos, 10.0), 0.72, 1e-9);
}

}  // namespace
}  // namespace chapurel
