// medios.json: reading, writing and the questions asked of it.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "carpeta.h"
#include "media/generador.h"
#include "medios/indice.h"
#include "prueba/entorno.h"

namespace {

using herramientas::Json;
namespace fs = std::filesystem;

using ::prueba::Entorno;

// Each text here must read as an empty object, with no exception. One bad entry discards the whole
// index: in the fourth text "a" is well formed, but "b" is a list, so "a" is lost too. A missing
// version counts the same as a wrong one, and the last text fails on a key byte, 0xFF, that is not
// valid UTF-8.
TEST(Indice, LecturasQueDanVacio) {
  const char* textos[] = {
      nullptr,  // no file
      R"({"version": 2, "archivos": {"a": {"clave": "k"}}})",
      R"({"archivos": {"a": {"clave": "k"}}})",
      R"({"version": 1, "archivos": {"a": {"clave": "k"}, "b": ["lista"]}})",
      R"({"version": 1, "archivos": {"a": "texto"}})",
      R"({"version": 1, "archivos": []})",
      R"([1, 2])",
      "{no es json",
      "{\"version\": 1, \"archivos\": {\"\xff\": {}}}",
  };
  for (const char* t : textos) {
    prueba::Carpeta d;
    if (t) prueba::escribir(d / "medios.json", t);
    EXPECT_EQ(medios::leer(d.ruta()), Json::object()) << (t ? t : "(sin archivo)");
  }
}

// Reading normalises every entry: absent fields become null or false, numeric flags become
// booleans (1 to true, 0 to false), and unknown fields such as "nuevo" are dropped. The comparison
// is on the dumped text, so it also pins the field order and keeps the entries in file order, b
// before a.
TEST(Indice, LeerCompletaYLimpiaLasEntradas) {
  prueba::Carpeta d;
  prueba::escribir(d / "medios.json",
                   R"({"version": 1, "otro": 3, "archivos": {"/v/b.mp4": {"clave": "k1", "fallo": 1, "nuevo": "x"},
                       "/v/a.mp4": {"clave": "k2", "proxy": "proxies/k2.mp4", "directo": 0}}})");
  Json idx = medios::leer(d.ruta());
  EXPECT_EQ(volcar(idx, herramientas::kFormaUtf8),
            R"({"/v/b.mp4": {"clave": "k1", "proxy": null, "onda": null, "tec": null, "fallo": true, "directo": false}, )"
            R"("/v/a.mp4": {"clave": "k2", "proxy": "proxies/k2.mp4", "onda": null, "tec": null, "fallo": false, "directo": false}})");
}

TEST(Indice, GuardarEscribeUnaLineaConTodo) {
  prueba::Carpeta d;
  Json idx = Json::object();
  // The fields are given out of order and incomplete on purpose: writing has to complete and
  // reorder them just as reading does.
  idx["/v/fiesta ñandú.mp4"] = Json{{"tec", Json{{"dur", 1.5}, {"canales", 2}}}, {"clave", "k"}, {"fallo", 1}};
  idx["/v/b.mp4"] = medios::entrada_nueva("k2");
  medios::guardar_indice(d.ruta(), idx);
  // The literal is split after \xB1 because a hex escape takes every hex digit that follows, and
  // the "a" of "and" is one.
  EXPECT_EQ(prueba::leer(d / "medios.json"),
            "{\"version\": 1, \"archivos\": {\"/v/fiesta \xC3\xB1" "and\xC3\xBA.mp4\": {\"clave\": \"k\", \"proxy\": null, "
            "\"onda\": null, \"tec\": {\"dur\": 1.5, \"canales\": 2}, \"fallo\": true, \"directo\": false}, \"/v/b.mp4\": "
            "{\"clave\": \"k2\", \"proxy\": null, \"onda\": null, \"tec\": null, \"fallo\": false, \"directo\": false}}}");
  // What was written reads back the same.
  Json otra = medios::leer(d.ruta());
  EXPECT_EQ(otra["/v/b.mp4"], idx["/v/b.mp4"]);

  // A bad entry writes nothing: the previous file stays.
  Json malo = Json::object();
  // An entry must be an object; a list makes the save throw before medios.json is touched, so the
  // two entries saved earlier are still there.
  malo["/v/c.mp4"] = Json::array();
  EXPECT_THROW(medios::guardar_indice(d.ruta(), malo), std::invalid_argument);
  EXPECT_EQ(medios::leer(d.ruta()).size(), 2u);
}

// A baseline that passes every limit, so that a test can spoil one field at a time.
Json tec_liviano() {
  return Json{{"codec", "H.264"}, {"bits", 8}, {"pix", "yuvj420p"}, {"w", 1080}, {"h", 1920}, {"fps", 59.94},
              {"vfr", false},     {"mbps", 20}, {"rot", 0},         {"ini", 0.0}};
}

TEST(Indice, Liviano) {
  {
    Entorno e("RUVO_PROXY_LIVIANO", nullptr);
    // The same data passes below once the variable is "1", so here it is the setting that refuses
    // it.
    EXPECT_FALSE(medios::liviano(tec_liviano()));
  }
  Entorno e("RUVO_PROXY_LIVIANO", "1");
  EXPECT_TRUE(medios::liviano(tec_liviano()));
  // The second argument can refuse a clip by itself, although "rot" is 0 in the data.
  EXPECT_FALSE(medios::liviano(tec_liviano(), 90));
  struct Caso {
    const char* campo;
    Json valor;
  } casos[] = {{"rot", 90},    {"ini", 0.04},         {"w", 2160},      {"h", 3840},  {"fps", 120},    {"fps", 0},
               {"mbps", 61},   {"pix", "yuv422p"},    {"bits", 10},     {"vfr", true}, {"codec", "H.265"},
               {"mbps", "20"}, {"mbps", nullptr},     {"fps", nullptr}};
  for (const auto& c : casos) {
    // Each case starts from a fresh baseline, so a refusal can only come from the changed field.
    // For example, mbps passes at 20 but not at 61, nor as the text "20", nor as null.
    Json t = tec_liviano();
    t[c.campo] = c.valor;
    EXPECT_FALSE(medios::liviano(t)) << c.campo << "=" << c.valor;
  }
  Json sin = tec_liviano();
  sin.erase("mbps");
  EXPECT_FALSE(medios::liviano(sin));
  EXPECT_FALSE(medios::liviano(nullptr));
  EXPECT_FALSE(medios::liviano(Json::object()));
  // Null is tolerated for "vfr" and counts as false, unlike "mbps" and "fps", where null refuses
  // the clip.
  Json vfr_nulo = tec_liviano();
  vfr_nulo["vfr"] = nullptr;
  EXPECT_TRUE(medios::liviano(vfr_nulo));
}

// Covers three states of "canales". Without "tec" the entry is in neither set, 0 puts it among the
// silent ones, and a null count is treated as having audio, so a clip is only called silent when
// it was measured as such.
TEST(Indice, DirectoYAudio) {
  prueba::Carpeta d;
  Json idx = Json::object();
  idx["sin_medir"] = medios::entrada_nueva("a");
  idx["mudo"] = medios::entrada_nueva("b");
  idx["mudo"]["tec"] = Json{{"canales", 0}};
  idx["con_nulo"] = medios::entrada_nueva("c");
  idx["con_nulo"]["tec"] = Json{{"canales", nullptr}};
  idx["con_nulo"]["directo"] = true;
  idx["estereo"] = medios::entrada_nueva("d");
  idx["estereo"]["tec"] = Json{{"canales", 2}};
  medios::guardar_indice(d.ruta(), idx);

  EXPECT_TRUE(medios::directo(d.ruta(), "con_nulo"));
  EXPECT_FALSE(medios::directo(d.ruta(), "estereo"));
  // A path that is not in the index answers false instead of throwing.
  EXPECT_FALSE(medios::directo(d.ruta(), "no_esta"));
  EXPECT_EQ(medios::con_audio(d.ruta()), (std::set<std::string>{"con_nulo", "estereo"}));
  EXPECT_EQ(medios::sin_audio(d.ruta()), (std::set<std::string>{"mudo"}));
}

// With a list of paths, sin_audio also decides for files the index doesn't know. A stored waveform
// or a transcript without error is enough to count as having sound, even though con_onda and
// hablado don't exist on disk. The others have to be measured, and one that can't be opened, such
// as roto, ends up as silent.
TEST(Indice, SinAudioMideLoQueFalta) {
  prueba::Carpeta d;
  medios_prueba::Video mudo;
  medios_prueba::Video sonoro;
  sonoro.audio.tipo = medios_prueba::TipoAudio::seno;
  const std::string v_mudo = medios_prueba::video(mudo).string();
  const std::string v_sonoro = medios_prueba::video(sonoro).string();
  const std::string roto = (d / "roto.mp4").string();
  const std::string con_onda = (d / "con_onda.mp4").string();
  const std::string hablado = (d / "hablado.mp4").string();
  const std::string fallido = (d / "fallido.mp4").string();
  Json idx = Json::object();
  idx[con_onda] = medios::entrada_nueva("k");
  idx[con_onda]["onda"] = "ondas/ondas-1.u8#0-10";
  medios::guardar_indice(d.ruta(), idx);
  // Both transcripts have empty segments, so "error" alone separates them: hablado counts as
  // having sound, fallido does not.
  prueba::escribir(d / "transcripts.json",
                   Json{{hablado, {{"segments", Json::array()}}}, {fallido, {{"error", "x"}, {"segments", Json::array()}}}}.dump());

  // v_mudo is passed twice and appears once, since the result is a set.
  auto r = medios::sin_audio(d.ruta(), {v_mudo, v_sonoro, roto, con_onda, hablado, fallido, v_mudo});
  EXPECT_EQ(r, (std::set<std::string>{v_mudo, roto, fallido}));
  // Nothing was written.
  EXPECT_EQ(medios::leer(d.ruta()).size(), 1u);
}

}  // namespace
