// The transcription memo: its file's exact text and keys, answers without recognition, new keys
// for changed files, seeds from the previous measurement, unreadable memos, failed saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "herramientas/archivos.h"
#include "herramientas/registro.h"
#include "prueba/carpeta.h"
#include "velandra/registro.h"
#include "velandra/transcribir.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using velandra::Llamada;

// Takes the place of the recogniser behind the memo: `veces` shows whether a call got through or
// was answered from memory.
class Contador : public velandra::Transcriptor {
 public:
  // Raised before the failure check, so calls that throw count too.
  int veces = 0;
  // The last batch handed to `precalcular`, replaced on each call.
  std::vector<velandra::Llamada> precalculadas;
  Json transcribir(const Llamada& ll) override {
    ++veces;
    if (ll.ruta.ends_with("malo.wav")) throw std::runtime_error("no se lee");
    // The accent and the emoji show how text outside ASCII is stored, and the integer 30 has to
    // come back as 30, not 30.0.
    return Json{{"texto", "canción 😀"}, {"idioma", "es"}, {"confianza", 0.5}, {"segmentos", Json::array({Json::array({30, "canción"})})},
                {"claridad", Json::array()}};
  }
  bool tiene_precalcular() const override { return true; }
  bool precalcular(const std::vector<Llamada>& ll, const velandra::Avance&) override {
    precalculadas = ll;
    return true;
  }
};

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Each test gets its own folder, recogniser and list of warnings. The memo's path lies in a
// `velandra` subfolder that is not created here, so the first save has to make it.
class Memo : public ::testing::Test {
 protected:
  void SetUp() override {
    d_.escribir("canción😀.wav", "audio");
    // The callback holds `this` and is installed for the whole process, so TearDown must remove it
    // before the fixture is destroyed.
    herramientas::fijar_registro_del_proceso(
        herramientas::solo_del_canal("velandra", [this](velandra::Nivel, const std::string& l) { avisos_.push_back(l); }));
  }
  void TearDown() override { herramientas::fijar_registro_del_proceso({}); }
  fs::path memo() const { return d_ / "velandra" / "transcripciones.json"; }
  std::string ruta() const { return (d_ / "canción😀.wav").string(); }
  prueba::Carpeta d_;
  Contador t_;
  std::vector<std::string> avisos_;
};

TEST_F(Memo, ArchivoYClavesExactos) {
  // Without a recogniser there is nothing to wrap: the result is null and no file is created.
  EXPECT_EQ(velandra::con_memoria(nullptr, memo(), Json::object()), nullptr);
  EXPECT_FALSE(fs::exists(memo()));
  auto m = velandra::con_memoria(&t_, memo(), Json::object());
  const std::string firma = *velandra::firma(ruta());
  // Three different keys: 30 and 30.0 differ in their JSON text, and the file that does not exist
  // gets null in place of a signature.
  m->transcribir({ruta(), 30, 10, false, std::nullopt});
  m->transcribir({ruta(), 30.0, 10, false, std::nullopt});
  m->transcribir({(d_ / "no_hay.wav").string(), nullptr, nullptr, true, "es"});
  EXPECT_EQ(t_.veces, 3) << "30 and 30.0 are two calls";
  const std::string dir = d_.ruta().string();
  auto clave = [&](const std::string& ini) {
    return "[\"base\", \"" + firma + "\", \"" + dir + "/canci\\u00f3n\\ud83d\\ude00.wav\", " + ini + ", 10, false, null]";
  };
  const std::string valor =
      R"({"texto": "canción 😀", "idioma": "es", "confianza": 0.5, "segmentos": [[30, "canción"]], "claridad": []})";
  // Dumping the key as a JSON string escapes it a second time, doubling its backslashes, while the
  // values keep plain UTF-8. Entries stand in the order of the calls.
  const std::string esperado = "{" + Json(clave("30")).dump() + ": " + valor + ", " + Json(clave("30.0")).dump() +
                               ": " + valor + ", " + Json("[\"base\", null, \"" + dir + "/no_hay.wav\", null, null, true, \"es\"]").dump() +
                               ": " + valor + "}";
  EXPECT_EQ(leer(memo()), esperado);
  EXPECT_EQ(m->clave({ruta(), 30, 10, false, std::nullopt}), clave("30"));

  // Repeats are answered from memory and write nothing.
  fs::remove(memo());
  m->transcribir({ruta(), 30, 10, false, std::nullopt});
  EXPECT_EQ(t_.veces, 3);
  EXPECT_FALSE(fs::exists(memo()));
  // A new memo on the same file answers without recognition too; another model does not.
  m->transcribir({ruta(), 0.0, 5.0, false, std::nullopt});
  // The call with 0.0 was new, which made the count 4 and wrote the deleted file again with
  // everything `m` remembers. That is why this second memo finds the 30.0 entry there.
  auto otra = velandra::con_memoria(&t_, memo(), Json::object());
  otra->transcribir({ruta(), 30.0, 10, false, std::nullopt});
  EXPECT_EQ(t_.veces, 4);
  // The same call under "small" has another key, so it reaches the recogniser and the count
  // becomes 5.
  auto small = velandra::con_memoria(&t_, memo(), Json::object(), "small");
  small->transcribir({ruta(), 30.0, 10, false, std::nullopt});
  EXPECT_EQ(t_.veces, 5);
}

// The key holds the file's signature, so new content under the same path misses the old entry, and
// the memo ends with two.
TEST_F(Memo, UnArchivoCambiadoSeTranscribeOtraVez) {
  auto m = velandra::con_memoria(&t_, memo(), Json::object());
  const Llamada ll{ruta(), 0.0, 5.0, false, std::nullopt};
  m->transcribir(ll);
  const std::string antes = m->clave(ll);
  d_.escribir("canción😀.wav", "otro audio, más largo");
  m->transcribir(ll);
  EXPECT_EQ(t_.veces, 2);
  const Json v = herramientas::leer_json(memo());
  EXPECT_EQ(v.size(), 2u);
  EXPECT_TRUE(v.contains(antes)) << "the old entry stays";
}

TEST_F(Memo, SemillasDeLaMedidaAnterior) {
  d_.escribir("b.wav", "b");
  d_.escribir("c.wav", "c");
  d_.escribir("nuevo.wav", "n");
  const std::string a = ruta(), b = (d_ / "b.wav").string(), c = (d_ / "c.wav").string(), n = (d_ / "nuevo.wav").string();
  // The time of `c` serves as the moment of the previous measurement. `a` and `b` were written
  // before it, and `nuevo.wav` is set 60 s after it, so only that one counts as changed since.
  const auto medida = fs::last_write_time(c);
  fs::last_write_time(n, medida + std::chrono::seconds(60));
  // Four kinds of earlier record: `a` with a full transcript, `b` with only a class, `c` with an
  // empty result, and `n` with a transcript older than its file.
  const Json previas = {
      {a, {{"segmentos", Json::array({Json::array({1.5, "hola"}), Json::array({3.0, "a todos"})})},
           {"idioma", "es"}, {"confianza", 0.9}, {"claridad", Json::array({Json::array({1.5, 3.0, -0.2})})}}},
      {b, {{"clase", "voz"}}},
      {c, {{"claridad", Json::array()}, {"idioma", nullptr}}},
      {n, {{"segmentos", Json::array({Json::array({1.0, "viejo"})})}, {"idioma", "es"}}},
  };
  auto m = velandra::con_memoria(&t_, memo(), previas, "base", medida);
  // A seed answers only the whole-file call, with null start and length, in the recorded language.
  // The text is rebuilt by joining the segments with a space.
  const Json r = m->transcribir({a, nullptr, nullptr, true, "es"});
  EXPECT_EQ(t_.veces, 0);
  EXPECT_EQ(r["texto"], "hola a todos");
  EXPECT_EQ(r["claridad"], previas[a]["claridad"]);
  // An empty result is still a result: the fields the record lacks are filled with empty or null
  // values and nothing is recognised again.
  EXPECT_EQ(m->transcribir({c, nullptr, nullptr, true, std::nullopt}),
            (Json{{"texto", ""}, {"idioma", nullptr}, {"confianza", nullptr}, {"segmentos", Json::array()}, {"claridad", Json::array()}}));
  EXPECT_EQ(t_.veces, 0);
  m->transcribir({a, nullptr, nullptr, true, "en"});
  EXPECT_EQ(t_.veces, 1) << "another language is another call";
  m->transcribir({b, nullptr, nullptr, true, std::nullopt});
  EXPECT_EQ(t_.veces, 2) << "no transcript: no seed";
  m->transcribir({n, nullptr, nullptr, true, "es"});
  EXPECT_EQ(t_.veces, 3) << "changed after the measurement: no seed";
  EXPECT_FALSE(fs::exists(memo().parent_path() / "transcripciones.tmp"));
}

TEST_F(Memo, MemoIlegibleYGuardadoFallido) {
  // Valid JSON that is not an object is treated like broken JSON: the memo starts empty and does
  // not throw.
  for (const char* malo : {"[1, 2]", "{roto", "\"texto\""}) {
    d_.escribir("velandra/transcripciones.json", malo);
    auto m = velandra::con_memoria(&t_, memo(), Json::object());
    EXPECT_EQ(m->memo(), Json::object()) << malo;
  }
  // precalcular passes on only what is not remembered.
  auto m = velandra::con_memoria(&t_, memo(), Json::object());
  const Llamada hecha{ruta(), 0.0, 5.0, false, std::nullopt}, nueva{ruta(), 5.0, 5.0, false, std::nullopt};
  m->transcribir(hecha);
  EXPECT_TRUE(m->precalcular({hecha, nueva}, {}));
  // `hecha` was answered just before, so only `nueva` reaches the recogniser's batch.
  EXPECT_EQ(t_.precalculadas, std::vector<Llamada>{nueva});
  // A failure of the recogniser passes through to the caller.
  EXPECT_THROW(m->transcribir({(d_ / "malo.wav").string(), 0.0, 1.0, false, std::nullopt}), std::runtime_error);

  // A memo that cannot be written: a warning naming the file, the answer still given and kept.
  d_.escribir("bloqueo", "un archivo donde iría la carpeta");
  // `bloqueo` is a regular file, so no folder can be made at that path and every save fails,
  // whatever the user's permissions.
  auto sin = velandra::con_memoria(&t_, d_ / "bloqueo" / "transcripciones.json", Json::object());
  const int antes = t_.veces;
  EXPECT_EQ(sin->transcribir(nueva)["idioma"], "es");
  // The list has been filling since SetUp, so exactly one entry also shows that the unreadable
  // memos and the failed recognition above logged nothing on this channel.
  ASSERT_EQ(avisos_.size(), 1u);
  // Only the start is compared, since the rest of the message comes from the error itself.
  EXPECT_EQ(avisos_[0].rfind("no se pudo guardar transcripciones.json: ", 0), 0u) << avisos_[0];
  sin->transcribir(nueva);
  // The first call raised the count by one and the second was answered from memory, although
  // nothing reached the disk.
  EXPECT_EQ(t_.veces, antes + 1);
}

}  // namespace
