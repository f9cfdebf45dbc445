// Soundbites around key moments, and their recomputation for a stored measurement that keeps
// what another writer stored meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "prueba/carpeta.h"
#include "velandra/por_clip.h"
#include "velandra/soundbites.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using herramientas::volcar;
using velandra::Reaccion;
using velandra::Segmento;

// A detector that gives every file the reactions of this table.
velandra::DetectorReacciones reacciones(std::vector<Reaccion> r) {
  // The table is captured by value, so the detector can be called repeatedly after the caller's
  // vector is gone. The path it is asked about is ignored.
  return [r](const std::string&) { return r; };
}

// Compares serialised text rather than objects, so key order and number format count as well as
// the values. "salud" is the one declared phrase; laughs are found in the segments' text, and the
// other reactions come from the detector.
TEST(Soundbites, Tabla) {
  struct Caso {
    const char* nombre;
    std::vector<Segmento> seg;
    std::vector<Reaccion> reac;
    // 0.0 means the duration is unknown, and pieces then have no upper limit.
    double dur;
    std::string esperado;
  };
  // A moment at t spans t - 1 to t + 3 and joins the previous piece when it starts strictly inside
  // it: 10.0 gives 9 to 13, 11.5 gives 10.5 to 14.5, so together 9 to 14.5. At 14.0 the start is
  // 13.0, equal to the previous end, so a new piece opens. Starts stop at 0 and ends at the
  // duration; a moment beyond the duration (100.8 of 100.0) is dropped. "por" comes from the first
  // moment in the piece. In the last case 0.0005 and 4.0005 round to 0.0 and 4.0.
  const std::vector<Caso> casos = {
      {"frase, risa y aplauso", {{10.0, "salud"}, {11.5, "jaja"}}, {{20.0, "aplauso"}}, 100.0,
       R"([{"inicio": 9.0, "fin": 14.5, "que": "salud + risa", "por": "frase"}, )"
       R"({"inicio": 19.0, "fin": 23.0, "que": "aplauso", "por": "energia"}])"},
      {"borde igual: pieza nueva", {{10.0, "salud"}, {14.0, "salud"}}, {}, 100.0,
       R"([{"inicio": 9.0, "fin": 13.0, "que": "salud", "por": "frase"}, {"inicio": 13.0, "fin": 17.0, "que": "salud", "por": "frase"}])"},
      {"al principio", {{0.4, "salud"}}, {}, 100.0, R"([{"inicio": 0.0, "fin": 3.4, "que": "salud", "por": "frase"}])"},
      {"al final", {{99.0, "salud"}, {100.8, "jaja"}}, {}, 100.0,
       R"([{"inicio": 98.0, "fin": 100.0, "que": "salud", "por": "frase"}])"},
      {"sin duración", {{100.8, "jaja"}}, {}, 0.0, R"([{"inicio": 99.8, "fin": 103.8, "que": "risa", "por": "risa"}])"},
      {"empate: aplauso antes", {{30.0, "salud"}}, {{30.0, "aplauso"}}, 100.0,
       R"([{"inicio": 29.0, "fin": 33.0, "que": "aplauso + salud", "por": "energia"}])"},
      {"dos reacciones iguales", {}, {{5.0, "reaccion"}, {5.0, "reaccion"}}, 100.0,
       R"([{"inicio": 4.0, "fin": 8.0, "que": "reaccion + reaccion", "por": "energia"}])"},
      {"nada", {}, {}, 100.0, "[]"},
      {"redondeo", {{1.0005, "salud"}}, {}, 0.0, R"([{"inicio": 0.0, "fin": 4.0, "que": "salud", "por": "frase"}])"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(volcar(velandra::soundbites_de_archivo(c.seg, "/g/a.wav", {"salud"}, c.dur, reacciones(c.reac))),
              c.esperado)
        << c.nombre;
}

// Runs against a folder of its own and collects the printed lines, so the tests can check both
// what is stored and what the user is told.
class Guardado : public ::testing::Test {
 protected:
  void SetUp() override {
    velandra::fijar_salida_avisos([this](const std::string& l) { lineas_.push_back(l); });
  }
  void TearDown() override {
    // The installed callback holds this fixture's address, so it has to be taken out before the
    // fixture is destroyed.
    velandra::fijar_salida_avisos({});
  }
  std::vector<std::string> lineas_;
  prueba::Carpeta d_;
};

TEST_F(Guardado, NadaMedido) {
  EXPECT_EQ(velandra::solo_soundbites(d_.ruta(), {}), Json::object());
  // A version 1 file counts as not measured even though it holds a voice record, so this call
  // answers like the one without a file. That is why the same line is expected twice.
  d_.escribir("velandra.json", R"({"version": 1, "archivos": {"/g/a.wav": {"clase": "voz"}}})");
  EXPECT_EQ(velandra::solo_soundbites(d_.ruta(), {}), Json::object());
  EXPECT_EQ(lineas_, (std::vector<std::string>(2, "[audio] todavía no hay nada medido: primero corre el audio profesional")));
  EXPECT_FALSE(fs::exists(d_ / "frases_clave.json"));
}

TEST_F(Guardado, OtroEscritorNoPierdeLoSuyo) {
  // Three kinds of record: a.wav has a matching segment and an empty list to fill, b.wav is
  // "vacio" and must keep its old list, and c.wav is a duplicate without segments that can gain
  // pieces from reactions alone.
  const std::string inicial =
      R"({"version": 5, "carpeta_audio": "/g", "archivos": {)"
      R"("/g/a.wav": {"clase": "voz", "duracion_s": 100.0, "segmentos": [[10.0, "un brindis por ellos"]], "soundbites": []}, )"
      R"("/g/b.wav": {"clase": "vacio", "soundbites": ["viejo"]}, )"
      R"("/g/c.wav": {"clase": "sin_voz", "duplicado_de": "/g/a.wav"}}})";
  d_.escribir("velandra.json", inicial);
  // The declared phrase is shorter than the segment's text "un brindis por ellos". It still
  // matches, and the piece is labelled with the phrase, not with the whole segment.
  herramientas::escribir_json(d_ / "frases_clave.json", Json{{"frases", {"un brindis"}}});
  // While the pieces are computed, another writer stores a new record and a placement.
  velandra::ServiciosGrabadora servicios;
  servicios.reacciones = [this](const std::string& ruta) -> std::vector<Reaccion> {
    // By the time c.wav is asked about, a.wav has been worked out. Saving the copy read at the
    // start would therefore lose both the new d.wav and the "anclaje" added to a.wav; the pieces
    // have to be merged into the file as it stands at the moment of saving.
    if (ruta == "/g/c.wav") {
      Json v = herramientas::leer_json(d_ / "velandra.json");
      v["archivos"]["/g/d.wav"] = {{"clase", "voz"}};
      v["archivos"]["/g/a.wav"]["anclaje"] = {{"epoch", 1.5}};
      herramientas::escribir_json(d_ / "velandra.json", v, herramientas::kFormaIndent2Utf8);
      return {{40.0, "aplauso"}};
    }
    return {};
  };
  const Json r = velandra::solo_soundbites(d_.ruta(), servicios);
  const Json v = herramientas::leer_json(d_ / "velandra.json");
  // The returned records are the stored ones after the merge, including what the other writer
  // added.
  EXPECT_EQ(v["archivos"], r);
  EXPECT_EQ(v["version"], 5);
  EXPECT_EQ(v["carpeta_audio"], "/g");
  EXPECT_EQ(volcar(r["/g/a.wav"]["soundbites"]), R"([{"inicio": 9.0, "fin": 13.0, "que": "un brindis", "por": "frase"}])");
  EXPECT_EQ(r["/g/a.wav"]["anclaje"]["epoch"], 1.5) << "the other writer's placement stays";
  EXPECT_EQ(r["/g/d.wav"], (Json{{"clase", "voz"}})) << "the other writer's record stays";
  EXPECT_EQ(r["/g/b.wav"]["soundbites"], Json::array({"viejo"})) << "empty files keep theirs";
  EXPECT_EQ(volcar(r["/g/c.wav"]["soundbites"]), R"([{"inicio": 39.0, "fin": 43.0, "que": "aplauso", "por": "energia"}])");
  // b.wav is skipped and d.wav arrived too late to be worked on, so neither gets a line and the
  // total is 1 + 1.
  EXPECT_EQ(lineas_, (std::vector<std::string>{"[audio]   a.wav: 1 momento(s)", "[audio]   c.wav: 1 momento(s)",
                                               "[audio] 2 momento(s) clave en total"}));

  // No declared phrases: the last line says so.
  lineas_.clear();
  herramientas::escribir_json(d_ / "frases_clave.json", Json{{"frases", Json::array()}});
  const Json s = velandra::solo_soundbites(d_.ruta(), {});
  // A recomputation replaces the earlier list: the "un brindis" piece goes away once the phrase is
  // no longer declared.
  EXPECT_EQ(s["/g/a.wav"]["soundbites"], Json::array());
  EXPECT_EQ(lineas_.back(), "[audio] 0 momento(s) clave en total (sólo energía: no declaraste frases)");
}

// The results services handed in replace velandra.json whole: read and saved through them.
TEST_F(Guardado, LosServiciosDeResultadosReemplazanAlArchivo) {
  herramientas::escribir_json(d_ / "frases_clave.json", Json{{"frases", {"salud"}}});
  // The services deal in the records themselves, without the version and folder that wrap them in
  // the file. The variable is captured by reference below, so it has to outlive the calls.
  Json guardadas = {{"/g/a.wav", {{"clase", "voz"}, {"duracion_s", 50.0}, {"segmentos", {{10.0, "salud"}}}}}};
  velandra::ServiciosGrabadora s;
  s.resultados.leer = [&](const fs::path&) { return guardadas; };
  // The change is applied to the live records and the result handed back, which is how the caller
  // gets its return value.
  s.resultados.actualizar = [&](const fs::path&, const std::function<void(Json&)>& cambiar) {
    cambiar(guardadas);
    return guardadas;
  };
  const Json r = velandra::solo_soundbites(d_.ruta(), s);
  EXPECT_EQ(volcar(guardadas["/g/a.wav"]["soundbites"]), R"([{"inicio": 9.0, "fin": 13.0, "que": "salud", "por": "frase"}])");
  EXPECT_EQ(r, guardadas);
  EXPECT_FALSE(fs::exists(d_ / "velandra.json"));
  // Reading and updating are used together or not at all. With the updater gone, the reader that
  // still works is ignored too.
  s.resultados.actualizar = {};
  EXPECT_EQ(velandra::solo_soundbites(d_.ruta(), s), Json::object()) << "half a set: the file, where nothing is measured";
}

// The segment [1.0] has a time but no text. The exception has to come before anything is written,
// so the file is compared with its first content; both sides are parsed, so layout does not
// matter.
TEST_F(Guardado, UnSegmentoMalFormadoNoGuardaNada) {
  const std::string inicial = R"({"version": 5, "archivos": {"/g/a.wav": {"clase": "voz", "segmentos": [[1.0]]}}})";
  d_.escribir("velandra.json", inicial);
  EXPECT_THROW(velandra::solo_soundbites(d_.ruta(), {}), std::invalid_argument);
  EXPECT_EQ(herramientas::leer_json(d_ / "velandra.json"), Json::parse(inicial));
}

}  // namespace
