// The memory file and the readers, the input signature, the pending check and the speech sets.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>

#include "herramientas/archivos.h"
#include "herramientas/sha1.h"
#include "prueba/carpeta.h"
#include "zepetal/zepetal.h"

namespace zepetal {
namespace {

// The neighbours each test hands in.
class ConVecinos : public ::testing::Test {
 protected:
  // Each test gets a fresh set of default functions and can replace one without affecting the
  // others.
  Vecinos vecinos_ = vecinos_por_defecto();
  prueba::Carpeta c;
};

using Leer = ConVecinos;

// _leer returns the parsed content only if it has the same JSON type as the default handed in. A
// file that is missing, broken or of another type yields the default itself.
TEST_F(Leer, SoloElValorDelTipoDelDefecto) {
  // Not empty on purpose: getting it back proves that the default was returned and not just some
  // empty object.
  const Json obj = Json{{"x", 1}};
  c.escribir("obj.json", R"({"a": [1, 2]})");
  c.escribir("arr.json", "[1, 2]");
  c.escribir("roto.json", "{\"a\": ");
  c.escribir("no_utf8.json", "{\"a\": \"\xff\xfe\"}");
  // NaN is not standard JSON, yet the file must not be thrown away for it. Only the presence of
  // the key is checked, not its value.
  c.escribir("nan.json", R"({"a": NaN})");
  EXPECT_EQ(_leer(c.ruta(), "obj.json", obj), Json::parse(R"({"a": [1, 2]})"));
  EXPECT_EQ(_leer(c.ruta(), "arr.json", obj), obj);
  EXPECT_EQ(_leer(c.ruta(), "arr.json", Json::array()), Json::parse("[1, 2]"));
  EXPECT_EQ(_leer(c.ruta(), "obj.json", Json::array()), Json::array());
  EXPECT_EQ(_leer(c.ruta(), "roto.json", obj), obj);
  EXPECT_EQ(_leer(c.ruta(), "no_utf8.json", obj), obj);
  EXPECT_EQ(_leer(c.ruta(), "falta.json", obj), obj);
  EXPECT_TRUE(_leer(c.ruta(), "nan.json", obj).contains("a"));
}

TEST_F(Leer, MemoriaDeOtraVersionOFormaEsVacia) {
  // In turn: not an object, truncated, another version number, no version at all, and the version
  // as text instead of a number.
  for (const char* t : {"[1]", "{", R"({"version": 2, "firma": "x"})", R"({"firma": "x"})", R"({"version": "1"})"}) {
    c.escribir(ARCHIVO, t);
    EXPECT_EQ(_memo(c.ruta()), Json::object()) << t;
  }
  c.escribir(ARCHIVO, R"({"version": 1, "firma": "abc", "intentos": {"corto|a|b": [1, 2.5]}})");
  EXPECT_EQ(_memo(c.ruta())["intentos"]["corto|a|b"], Json::parse("[1, 2.5]"));
}

// The test's own reading of the six inputs.
std::string firma_esperada(const fs::path& d) {
  // Builds the text that gets hashed: this prefix, then name, modification time in nanoseconds and
  // size for each input, or a dash if it is absent. A two-byte velandra.json could add
  // "|velandra.json:1700000000123456789:2". The first 16 hex digits of the SHA-1 are kept.
  std::string t = "1.1";
  for (const char* n : ENTRADAS) {
    struct stat st {};
    t += std::string("|") + n;
    if (::stat((d / n).c_str(), &st) != 0) {
      t += ":-";
    } else {
      t += ":" + std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
    }
  }
  return herramientas::sha1_hex(t).substr(0, 16);
}

// Sets the access and modification times to the same instant with nanosecond precision, which the
// signature test needs because it moves a file by a single nanosecond.
void poner_mtime(const fs::path& p, long long seg, long long ns) {
  const struct timespec t[2] = {{seg, ns}, {seg, ns}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

using Firma = ConVecinos;

TEST_F(Firma, FechasYTamanosDeLasEntradas) {
  const std::regex hex16("[0-9a-f]{16}");
  // An empty folder still has a proper signature, made up of absent inputs, which serves as the
  // baseline.
  const std::string vacia = firma(c.ruta());
  EXPECT_TRUE(std::regex_match(vacia, hex16));
  EXPECT_EQ(vacia, firma_esperada(c.ruta()));

  c.escribir("velandra.json", "{}");
  c.escribir("speech_overrides.json", R"({"files": {}})");
  poner_mtime(c / "velandra.json", 1700000000, 123456789);
  const std::string f1 = firma(c.ruta());
  EXPECT_EQ(f1, firma_esperada(c.ruta()));
  EXPECT_NE(f1, vacia);

  // Same content, a new time: a new signature; the memory file is not an input.
  poner_mtime(c / "velandra.json", 1700000000, 123456790);
  const std::string f2 = firma(c.ruta());
  EXPECT_NE(f2, f1);
  // Saving the memory must leave the signature alone; otherwise each finished pass would make the
  // project look changed again.
  c.escribir(ARCHIVO, "{}");
  c.escribir("otro.json", "{}");
  EXPECT_EQ(firma(c.ruta()), f2);

  // Deleted and made again.
  fs::remove(c / "speech_overrides.json");
  const std::string f3 = firma(c.ruta());
  EXPECT_NE(f3, f2);
  EXPECT_EQ(f3, firma_esperada(c.ruta()));

  // Another folder with the same times and sizes: the same signature.
  prueba::Carpeta otra;
  // Brackets instead of braces: other content of the same two bytes. An equal signature shows that
  // neither the content nor the folder's path takes part.
  otra.escribir("velandra.json", "[]");
  poner_mtime(otra / "velandra.json", 1700000000, 123456790);
  EXPECT_EQ(firma(otra.ruta()), f3);
}

using Pendiente = ConVecinos;

// Writes a memory file with the given signature, where null stands for a pass that did not finish.
// faltan is left out altogether unless a list is handed in.
void memoria(const prueba::Carpeta& c, const Json& firma_guardada, const Json& faltan = nullptr) {
  Json m = {{"version", VERSION}, {"firma", firma_guardada}, {"intentos", Json::object()}};
  if (!faltan.is_null()) m["faltan"] = faltan;
  herramientas::escribir_json(c / ARCHIVO, m);
}

// The order of the steps matters: each signature is computed from the inputs as they are at that
// moment, so a file written afterwards makes the stored one stale.
TEST_F(Pendiente, CasosDeLaComprobacion) {
  c.escribir("existe.mp4", "x");
  const Json faltan_existe = Json::array({(c / "no.mp4").string(), (c / "existe.mp4").string()});
  // Without velandra.json: nothing, whatever the memory says.
  memoria(c, "0000000000000000", faltan_existe);
  EXPECT_FALSE(pendiente(c.ruta()));

  // The content is deliberately not JSON: for this check it is enough that the file exists.
  c.escribir("velandra.json", "no es json");
  fs::remove(c / ARCHIVO);
  EXPECT_TRUE(pendiente(c.ruta()));  // no memory
  memoria(c, firma(c.ruta()));
  EXPECT_FALSE(pendiente(c.ruta()));  // nothing changed
  memoria(c, nullptr);
  EXPECT_TRUE(pendiente(c.ruta()));  // no finished pass yet
  // Carries the correct signature, so the version number is the only reason left for being
  // pending.
  Json otra = {{"version", 2}, {"firma", firma(c.ruta())}};
  herramientas::escribir_json(c / ARCHIVO, otra);
  EXPECT_TRUE(pendiente(c.ruta()));  // another memory version
  // The number among the paths must be passed over without an error and without counting as a file
  // that came back.
  memoria(c, firma(c.ruta()), Json::array({(c / "no.mp4").string(), 3}));
  EXPECT_FALSE(pendiente(c.ruta()));  // listed paths still missing
  memoria(c, firma(c.ruta()), faltan_existe);
  EXPECT_TRUE(pendiente(c.ruta()));  // one is back
  // Restores a state with nothing pending, so the write on the next line is the only change.
  memoria(c, firma(c.ruta()));
  c.escribir("footage_analysis.json", "{}");
  EXPECT_TRUE(pendiente(c.ruta()));  // an input written
}

using SeriesDeDiscursos = ConVecinos;

TEST_F(SeriesDeDiscursos, LoNegadoSaleDeLoBuscado) {
  EXPECT_TRUE(_discursos(c.ruta(), vecinos_).voz.empty());  // undecidable: empty sets
  // The flag selects the set: true gives voz and false gives disc. They differ in /v/m and /v/c,
  // so mixing them up would show.
  vecinos_.clips_de_voz = [](const fs::path&, bool con_habla) -> std::optional<Rutas> {
    if (con_habla) return Rutas{"/v/a", "/v/b", "/v/m"};
    return Rutas{"/v/a", "/v/b", "/v/c"};
  };
  // Only false removes a clip, and only from buscados: /v/a stays in voz and disc. True and null
  // change nothing, and /v/z has no effect because it is not in disc.
  c.escribir("speech_overrides.json", R"({"files": {"/v/a": false, "/v/b": true, "/v/c": null, "/v/z": false}})");
  Discursos d = _discursos(c.ruta(), vecinos_);
  EXPECT_EQ(d.voz, (Rutas{"/v/a", "/v/b", "/v/m"}));
  EXPECT_EQ(d.disc, (Rutas{"/v/a", "/v/b", "/v/c"}));
  EXPECT_EQ(d.buscados, (Rutas{"/v/b", "/v/c"}));
  // An array where an object is expected counts as no overrides, so buscados equals disc.
  c.escribir("speech_overrides.json", "[]");
  EXPECT_EQ(_discursos(c.ruta(), vecinos_).buscados, d.disc);
  // A failure in the neighbour has to reach the caller; empty sets would look like a project
  // without speeches.
  vecinos_.clips_de_voz = [](const fs::path&, bool) -> std::optional<Rutas> { throw std::runtime_error("firolento"); };
  EXPECT_THROW(_discursos(c.ruta(), vecinos_), std::runtime_error);
}

TEST(Pequenas, CerradosEpochYCuadro) {
  // Only a literal true closes a clip, so the 1 under /v/4 does not count. Null entries and null
  // sections are passed over.
  const Json fichas = Json::parse(R"({
    "/a.wav": {"sincronia": {"por_clip": {"/v/1": {"ok": true}, "/v/2": {"ok": false}, "/v/3": null}}},
    "/b.wav": {"sincronia": null}, "/c.wav": {"sincronia": {"por_clip": {"/v/4": {"ok": 1}, "/v/5": {"ok": true}}}}})");
  EXPECT_EQ(_cerrados(fichas), (Rutas{"/v/1", "/v/5"}));

  struct Caso {
    const char* ficha;
    std::optional<double> epoch;
  };
  // A fine synchronisation replaces the anchor's epoch, 101.25 over 100.5, but not when its own
  // epoch is 0 or its state is only approximate. Without an anchored state there is no epoch, even
  // if the synchronisation is fine.
  const Caso casos[] = {
      {R"({"anclaje": {"estado": "anclado", "epoch": 100.5}, "sincronia": {"estado": "fino", "epoch": 0}})", 100.5},
      {R"({"anclaje": {"estado": "anclado", "epoch": 100.5}, "sincronia": {"estado": "fino", "epoch": 101.25}})", 101.25},
      {R"({"anclaje": {"estado": "anclado", "epoch": 100.5}, "sincronia": {"estado": "aproximado", "epoch": 7}})", 100.5},
      {R"({"anclaje": {"estado": "sin_anclar", "epoch": 100.5}, "sincronia": {"estado": "fino", "epoch": 9}})", std::nullopt},
      {R"({"anclaje": {"estado": "anclado"}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& k : casos) EXPECT_EQ(_epoch(Json::parse(k.ficha)), k.epoch) << k.ficha;

  // At 25 frames per second the result is 0.04 s, while 59.94 gives 1/30 and not about 0.0167. A
  // rate written as text is read as a number; zero, null and unknown clips also give 1/30.
  const Json fa = Json::parse(R"({"/v/25": {"metadata": {"fps": 25}}, "/v/60": {"metadata": {"fps": 59.94}},
    "/v/t": {"metadata": {"fps": "24"}}, "/v/0": {"metadata": {"fps": 0}}, "/v/n": {"metadata": null}})");
  EXPECT_DOUBLE_EQ(_cuadro(fa, "/v/25"), 0.04);
  EXPECT_DOUBLE_EQ(_cuadro(fa, "/v/60"), 1.0 / 30.0);
  EXPECT_DOUBLE_EQ(_cuadro(fa, "/v/t"), 1.0 / 24.0);
  for (const char* c : {"/v/0", "/v/n", "/v/nada"}) EXPECT_DOUBLE_EQ(_cuadro(fa, c), 1.0 / 30.0) << c;
}

}  // namespace
}  // namespace zepetal
