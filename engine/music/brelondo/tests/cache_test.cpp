// The record and its cache beside the song: the file's exact form, stale and damaged files,
// `force`, the merge of the audio-model fields without measuring again, and the paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "brelondo/brelondo.h"
#include "brelondo/clap.h"
#include "brelondo/medida.h"
#include "brelondo/tests/musica.h"
#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "plataforma/modulos.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using brelondo::Json;

// Calls made into the fake services of CacheTest. They live at namespace scope because the medidor
// lambda captures nothing; SetUp zeroes them, so each CacheTest test counts from 0.
struct Cuentas {
  int medidas = 0, voces = 0, embs = 0;
};
Cuentas cuentas;
// What the fake voice step answers. An empty optional stands for a step that ran and could not
// decide, which differs from a step that never ran.
std::optional<std::string> voz_falsa = "female";
// What the fake embedding step answers; empty stands for no embedding to be had.
std::optional<std::vector<double>> emb_falso;

// The golden record is compared byte for byte with a file built from these values, so a change
// here needs the same change there. The duration of 213.0 is also expected by the fake voice step
// and by AciertoNoCargaLaSenal.
brelondo::Medida medida_fija() {
  brelondo::Medida m;
  m.duration = 213.0;
  m.bpm = 123.04687;
  m.beats = {0.5108843537, 1.021768707, 1.532653061};
  m.phrases = {0.511};
  m.energy_curve = {0.25, 1.0};
  m.novelty_curve = {1.0, 0.33333};
  m.tempo_stability = 0.987;
  m.sections = Json::parse(R"([{"start": 0.0, "end": 213.0, "label": "chorus", "energy": 0.625, "chorus_confidence": 0.6}])");
  return m;
}

// Runs analyze_track with counting fakes, so the song itself is never written to disk: only its
// path matters, since the cache sits beside it. The folder `c` must be declared before `cancion`
// and `cache`, which are initialised from it.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cuentas = {};
    voz_falsa = "female";
    emb_falso.reset();
    servicios.medidor = [](const fs::path&) {
      ++cuentas.medidas;
      return medida_fija();
    };
    servicios.etiquetas = brelondo::Etiquetas{[](const fs::path&, double d) {
                                                ++cuentas.voces;
                                                // The voice step must get the duration of the
                                                // record, also when that record comes from the cache
                                                // and nothing was measured in this call.
                                                EXPECT_DOUBLE_EQ(d, 213.0);
                                                return voz_falsa;
                                              },
                                              [](const fs::path&, double) {
                                                ++cuentas.embs;
                                                return emb_falso;
                                              }};
  }
  // The song analysed with the test's measuring and tags.
  Json analizar(const fs::path& p, bool force = false, bool voz = false, bool emb = false) {
    return brelondo::analyze_track(p, force, voz, emb, servicios);
  }
  std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Tells whether the cache was replaced: a new file renamed over the old one has another inode
  // number, while an overwrite in place would keep it.
  ino_t inodo(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_ino;
  }
  brelondo::ServiciosCancion servicios;
  prueba::Carpeta c{"brelondo-cache"};
  fs::path cancion = c / "cancion.m4a";
  fs::path cache = c / "cancion.m4a.music.json";
};

// The working folder for one test, put back after it.
class EnCarpeta {
 public:
  // The old folder is saved in the initialiser, before the body changes it. As a local of a test,
  // the object is destroyed before the fixture's members, so the process has left the fixture's
  // folder by the time those go.
  explicit EnCarpeta(const fs::path& p) : antes_(fs::current_path()) { fs::current_path(p); }
  ~EnCarpeta() { fs::current_path(antes_); }

 private:
  fs::path antes_;
};

// The suffix is added to the whole name and replaces no extension, so song.m4a and song.wav keep
// separate caches.
TEST(CacheRutaTest, NombreCompletoMasSufijo) {
  EXPECT_EQ(brelondo::ruta_cache("a/song.m4a"), fs::path("a/song.m4a.music.json"));
  EXPECT_EQ(brelondo::ruta_cache("song"), fs::path("song.music.json"));
  EXPECT_EQ(brelondo::ruta_cache("/x/y.tar.gz"), fs::path("/x/y.tar.gz.music.json"));
}

// The song is given by a relative path because the record stores the path as it was passed; an
// absolute one would put the temporary folder into the text and never match the golden file. The
// name also carries a non-ASCII letter through both the path and the JSON.
TEST_F(CacheTest, RegistroComoElArchivoDeReferencia) {
  EnCarpeta en(c.ruta());
  const Json r = analizar("canción.m4a");
  const std::string texto = leer(c / "canción.m4a.music.json");
  EXPECT_EQ(texto, leer(BRELONDO_TESTS_DIR "/golden/registro.music.json"));
  EXPECT_EQ(herramientas::cargar(texto), r);
  EXPECT_EQ(cuentas.medidas, 1);
  EXPECT_EQ(cuentas.voces + cuentas.embs, 0);
}

// Each case overwrites the cache with one unusable content and expects exactly one new measuring
// and a sound version 3 record on disk afterwards.
TEST_F(CacheTest, ViejoDanadoONoObjetoSeMideDeNuevo) {
  analizar(cancion);
  Json v2 = herramientas::leer_json(cache);
  v2["version"] = 2;
  Json sin_duracion = herramientas::leer_json(cache);
  // This record is still a version 3 object, but the voice step is due and needs the duration, so
  // the missing key turns the hit into a miss.
  sin_duracion.erase("duration");
  sin_duracion["vocal_gender_checked"] = false;
  const std::string completo = leer(cache);
  const std::pair<const char*, std::string> casos[] = {
      {"versión 2", herramientas::volcar(v2)},
      {"cortado", completo.substr(0, completo.size() / 2)},
      {"vacío", ""},
      {"lista", "[1, 2]"},
      {"texto", "\"version\""},
      {"sin versión", "{}"},
      {"sin duración para la voz", herramientas::volcar(sin_duracion)},
  };
  for (const auto& [nombre, contenido] : casos) {
    SCOPED_TRACE(nombre);
    c.escribir("cancion.m4a.music.json", contenido);
    // The count is taken per case, as it grows by one with every pass of the loop.
    const int antes = cuentas.medidas;
    // Voice is requested in all cases because the one without a duration is only unusable when
    // that step has to run.
    const Json r = analizar(cancion, false, true);
    EXPECT_EQ(cuentas.medidas, antes + 1);
    EXPECT_EQ(r["version"], 3);
    EXPECT_EQ(herramientas::leer_json(cache), r);
  }
}

// The first call stores both tags; the second forces without asking for either. The old answers
// must not survive into the new record: the voice goes back to null and unchecked, and the
// embedding key is gone.
TEST_F(CacheTest, ForceOlvidaVozYEmbedding) {
  emb_falso = std::vector<double>{0.6, 0.8};
  analizar(cancion, false, true, true);
  ASSERT_EQ(herramientas::leer_json(cache)["vocal_gender"], "female");
  const Json r = analizar(cancion, true);
  EXPECT_EQ(cuentas.medidas, 2);
  EXPECT_TRUE(r["vocal_gender"].is_null());
  EXPECT_EQ(r["vocal_gender_checked"], false);
  EXPECT_FALSE(r.contains("clap_emb"));
  EXPECT_EQ(herramientas::leer_json(cache), r);
}

TEST_F(CacheTest, VozSeAgregaUnaVezSinMedir) {
  const Json primero = analizar(cancion);
  EXPECT_TRUE(primero["vocal_gender"].is_null());
  EXPECT_EQ(primero["vocal_gender_checked"], false);

  voz_falsa.reset();  // the step runs and decides nothing: null, and never again
  const Json segundo = analizar(cancion, false, true);
  EXPECT_EQ(cuentas.medidas, 1);
  EXPECT_EQ(cuentas.voces, 1);
  EXPECT_TRUE(segundo["vocal_gender"].is_null());
  EXPECT_EQ(segundo["vocal_gender_checked"], true);
  EXPECT_EQ(herramientas::leer_json(cache), segundo);

  // With the checked flag stored as true, a further request is a plain hit: no voice call, no
  // measuring and no write.
  const ino_t escrito = inodo(cache);
  EXPECT_EQ(analizar(cancion, false, true), segundo);
  EXPECT_EQ(cuentas.voces, 1);
  EXPECT_EQ(cuentas.medidas, 1);
  EXPECT_EQ(inodo(cache), escrito);  // not rewritten
}

// A missing vocal_gender_checked is not the same as false: only a stored false makes the voice
// step due, so this record comes back unchanged even though voice is requested.
TEST_F(CacheTest, SinClaveDeVozNoHayPasoDeVoz) {
  Json r = analizar(cancion);
  r.erase("vocal_gender_checked");
  herramientas::escribir_json(cache, r);
  EXPECT_EQ(analizar(cancion, false, true), r);
  EXPECT_EQ(cuentas.voces, 0);
  EXPECT_EQ(cuentas.medidas, 1);
}

// Unlike an undecided voice, an absent embedding leaves no mark in the record, so each request
// asks again: one call at first and two more on the hits make 3, without touching the file.
TEST_F(CacheTest, EmbeddingSinModeloNoEscribeYVuelveAPedir) {
  const Json r = analizar(cancion, false, false, true);
  EXPECT_EQ(cuentas.embs, 1);
  EXPECT_FALSE(r.contains("clap_emb"));
  const ino_t escrito = inodo(cache);
  EXPECT_EQ(analizar(cancion, false, false, true), r);
  EXPECT_EQ(analizar(cancion, false, false, true), r);
  EXPECT_EQ(cuentas.embs, 3);
  EXPECT_EQ(cuentas.medidas, 1);
  EXPECT_EQ(inodo(cache), escrito);

  // Once the model answers, the embedding is merged as the last key, as in a fresh record.
  emb_falso = std::vector<double>{0.6, 0.8};
  const Json unido = analizar(cancion, false, false, true);
  EXPECT_EQ(cuentas.medidas, 1);
  EXPECT_EQ(unido.back(), Json::parse("[0.6, 0.8]"));
  const Json leido = herramientas::leer_json(cache);
  EXPECT_EQ(leido, unido);
  EXPECT_EQ(std::prev(leido.end()).key(), "clap_emb");
  // Forcing asks for the embedding a fifth time and gives a record written in one go, whose key
  // order the merged one must share. The plain request after it finds clap_emb stored, so the
  // count stays at 5.
  const Json fresco = analizar(cancion, true, false, true);
  std::vector<std::string> a, b;
  for (auto it = leido.begin(); it != leido.end(); ++it) a.push_back(it.key());
  for (auto it = fresco.begin(); it != fresco.end(); ++it) b.push_back(it.key());
  EXPECT_EQ(a, b);
  EXPECT_EQ(analizar(cancion, false, false, true), fresco);
  EXPECT_EQ(cuentas.embs, 5);
}

// The timeout is thrown while the voice is being merged into a cached record, and it must leave
// analyze_track as the same type. The embedding function may be null here because no embedding is
// requested.
TEST_F(CacheTest, PlazoVencidoDelDecodificadorLlegaAlLlamador) {
  analizar(cancion);
  servicios.etiquetas = brelondo::Etiquetas{[](const fs::path&, double) -> std::optional<std::string> {
                                              throw brelondo::DecodeTimeout("ffmpeg decode timed out");
                                            },
                                            nullptr};
  EXPECT_THROW(analizar(cancion, false, true), brelondo::DecodeTimeout);
  EXPECT_EQ(cuentas.medidas, 1);
}

// Both spellings lead to the same cache file, and a hit returns the record as stored: `file` stays
// the relative name of the first call even when the song is asked for by its absolute path.
TEST_F(CacheTest, RelativaLuegoAbsolutaDaElPrimerRegistro) {
  EnCarpeta en(c.ruta());
  const Json r = analizar("cancion.m4a");
  EXPECT_EQ(r["file"], "cancion.m4a");
  EXPECT_EQ(analizar(fs::absolute("cancion.m4a")), r);
  EXPECT_EQ(cuentas.medidas, 1);
}

// At namespace scope so that the observer lambda needs no capture, and atomic so that transforms
// on several threads could be counted.
std::atomic<int> transformadas{0};

TEST_F(CacheTest, AciertoNoCargaLaSenal) {
  analizar(cancion);
  // No measuring at hand: a miss would load the signal module (or fail when an earlier test of
  // this process loaded it).
  servicios.medidor = nullptr;
  const bool cargada = plataforma::modulo_cargado("brelondo_senal");
  herramientas::observar_fft([](bool, std::size_t) { ++transformadas; });
  const Json r = analizar(cancion);
  // The observer is removed before the checks, so that transforms of later tests are not counted
  // here.
  herramientas::observar_fft(nullptr);
  EXPECT_EQ(r["duration"], 213.0);
  EXPECT_EQ(transformadas.load(), 0);
  EXPECT_EQ(plataforma::modulo_cargado("brelondo_senal"), cargada);
}

// The real measuring module, loaded on first use.
TEST(CacheRealTest, IndecodificableFallaSinCache) {
  // The text content makes ffmpeg fail. The error has to carry the path in full, and no cache may
  // be left behind, or a later call would take the failed song for an analysed one.
  prueba::Carpeta c("brelondo-real");
  c.escribir("-x.m4a", "no es audio");
  const fs::path p = c / "-x.m4a";
  try {
    brelondo::analyze_track(p);
    FAIL() << "analysed a text file";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "ffmpeg decode failed for " + p.string());
  }
  EXPECT_FALSE(fs::exists(brelondo::ruta_cache(p)));
  EXPECT_TRUE(plataforma::modulo_cargado("brelondo_senal"));
  // A song named like an option is read as a file.
  const fs::path guion = brelondo_prueba::copia(brelondo_prueba::clic(120.0, 12.0), c.ruta(), "-y.wav");
  EXPECT_EQ(brelondo::analyze_track(guion)["duration"], 12.0);
}

}  // namespace
