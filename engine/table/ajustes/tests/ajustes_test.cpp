/*
 * Tests the controls from the file on disk to the limits written into a skill. Table-driven cases
 * cover reading and refusal; the rest check completion, migration, preset names, translation and
 * saving. File tests work in a `prueba::Carpeta` of their own, and `Avisos` collects the log lines
 * that tell a silent fallback from a reported one. Inside this file an unqualified `leer` returns
 * raw file text, while `ajustes::leer` returns the interpreted controls.
 */
#include "ajustes/ajustes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "prueba/carpeta.h"

namespace {

using ajustes::Json;
namespace fs = std::filesystem;

std::string leer(const fs::path& f) {
  // Binary mode keeps line endings as they are, so comparisons are byte for byte. A file that
  // cannot be opened reads as an empty string.
  std::ifstream i(f, std::ios::binary);
  std::stringstream s;
  s << i.rdbuf();
  return s.str();
}

// The channel's lines while it lives.
struct Avisos {
  std::vector<std::string> lineas;
  Avisos() {
    // The channel is shared by the whole process and the callback holds `this`, so the object must
    // stay where it is and the destructor must take the callback out again.
    ajustes::registro().fijar([this](herramientas::NivelRegistro, const std::string& l) { lineas.push_back(l); });
  }
  ~Avisos() { ajustes::registro().fijar({}); }
};

TEST(Ajustes, LeerElArchivoDelProyecto) {
  const Json permisivo = ajustes::PRESETS()["permisivo"];
  // The old `nit` case shows migration and completion together: `nit` 0.35 fills `foc` and `luz`,
  // the defaults add `dur`, `frag` and `cont`, and the result equals the strict preset. A valid
  // set that matches no preset gives a null name and no warning.
  const struct {
    const char* nombre;
    const char* texto;  // nullptr: no file
    Json controles;
    Json preset;
    bool aviso;
  } casos[] = {
      {"sin archivo", nullptr, ajustes::RECOMENDADO(), "recomendado", false},
      {"nit antiguo", R"({"version": 2, "controles": {"nit": 0.35, "mov": 0.35, "exi": 0.35}})",
       ajustes::PRESETS()["estricto"], "estricto", false},
      {"incompleto", R"({"version": 2, "controles": {"mov": 0.6}})",
       Json{{"mov", 0.6}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 0.5}, {"dur", 0.5}, {"frag", 3}, {"cont", 1}}, nullptr,
       false},
      {"enteros", R"({"controles": {"mov": 1, "foc": 0, "frag": 2, "cont": 3600}})",
       Json{{"mov", 1}, {"foc", 0}, {"luz", 0.5}, {"exi", 0.5}, {"dur", 0.5}, {"frag", 2}, {"cont", 3600}}, nullptr,
       false},
      {"preset conocido", R"({"preset": "permisivo"})", permisivo, "permisivo", false},
      {"preset desconocido", R"({"preset": "audaz"})", ajustes::RECOMENDADO(), "recomendado", true},
      {"sin controles ni preset", R"({"version": 2})", ajustes::RECOMENDADO(), "recomendado", true},
      {"no es JSON", "{\"controles\": ", ajustes::RECOMENDADO(), "recomendado", true},
      {"valor fuera de rango", R"({"controles": {"mov": 2}})", ajustes::RECOMENDADO(), "recomendado", true},
      {"una lista", "[1, 2]", ajustes::RECOMENDADO(), "recomendado", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::Carpeta d;
    if (c.texto) d.escribir("ajustes.json", c.texto);
    // Listening starts just before the read, so the count below belongs to this case alone.
    Avisos avisos;
    const Json r = ajustes::leer(d.ruta());
    EXPECT_EQ(r["controles"], c.controles);
    EXPECT_EQ(r["preset"], c.preset);
    // One line naming the file for a file that cannot be used; the file stays as it was.
    ASSERT_EQ(avisos.lineas.size(), c.aviso ? 1u : 0u);
    if (c.aviso) { EXPECT_NE(avisos.lineas[0].find((d / "ajustes.json").string()), std::string::npos); }
    if (c.texto) { EXPECT_EQ(leer(d / "ajustes.json"), c.texto); }
    // The order is checked by itself, since a file may give the keys in another order or leave
    // some out, as the `nit` case does.
    std::vector<std::string> claves;
    for (const auto& [k, v] : r["controles"].items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"mov", "foc", "luz", "exi", "dur", "frag", "cont"}));
  }
}

// The cases sit just outside the limits or have the wrong type. `true`, null and "0.5" are not
// numbers for the first group, and 2.0 and 1.0 are refused because `frag` and `cont` need
// integers. The messages are compared as text, so rewording one in `validar` breaks this test.
TEST(Ajustes, ValidarRechazaConElMensajeDelPrimerPasoQueFalla) {
  const std::string rango = "mov, foc, luz y exi van de 0 a 1";
  const std::string dur = "dur va de -2 a 1";
  const std::string frag = "frag es un entero de 0 a 3";
  const std::string cont = "cont es 0, 1, 2, 3, de 5 a 3600 segundos o, en negativo, de 2 a 3600 segundos";
  const struct {
    Json c;
    std::string mensaje;  // the whole message, or its start when it ends with ": "
  } casos[] = {
      {{{"mov", true}}, rango},
      {{{"exi", nullptr}}, rango},
      {{{"luz", "0.5"}}, rango},
      {{{"foc", -0.01}}, rango},
      {{{"dur", -2.01}}, dur},
      {{{"dur", 1.5}}, dur},
      {{{"frag", 2.0}}, frag},
      {{{"frag", 4}}, frag},
      {{{"frag", false}}, frag},
      {{{"cont", 4}}, cont},
      {{{"cont", -1}}, cont},
      {{{"cont", 3601}}, cont},
      {{{"cont", -3601}}, cont},
      {{{"cont", 1.0}}, cont},
      // Step order: a bad `mov` is reported before a bad `cont`.
      {{{"cont", 4}, {"mov", 7}}, rango},
      {{{"mov", 0.5}, {"brillo", 1}}, "controles invalidos: brillo"},
      {Json::array({0.5}), "controles invalidos: "},
      {"recomendado", "controles invalidos: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.c.dump());
    try {
      ajustes::validar(c.c);
      // Reached only when `validar` did not throw; without it an accepted bad value would pass
      // unnoticed.
      ADD_FAILURE() << "aceptado";
    } catch (const std::invalid_argument& e) {
      // For a value that is not an object the message ends with its dump, such as [0.5], so only
      // the start is compared.
      if (c.mensaje.ends_with(": ")) EXPECT_TRUE(std::string(e.what()).starts_with(c.mensaje)) << e.what();
      else EXPECT_EQ(e.what(), c.mensaje);
    }
  }
}

TEST(Ajustes, ValidarCompletaTraduceYBajaDur) {
  // `nit` reaches only `luz`, because `foc` has a value of its own; `dur` 0.8 is lowered to 0.5
  // and the absent keys come from the recommended set.
  const Json v = ajustes::validar(Json{{"nit", 0.2}, {"foc", 0.9}, {"dur", 0.8}, {"cont", -2}});
  EXPECT_EQ(v, (Json{{"mov", 0.5}, {"foc", 0.9}, {"luz", 0.2}, {"exi", 0.5}, {"dur", 0.5}, {"frag", 3}, {"cont", -2}}));
  EXPECT_FALSE(v.contains("nit"));
  EXPECT_TRUE(v["cont"].is_number_integer());
  EXPECT_EQ(ajustes::validar(Json::object()), ajustes::RECOMENDADO());
  // The lower limit itself is accepted and is not changed.
  EXPECT_EQ(ajustes::validar(Json{{"dur", -2}})["dur"], -2);
  // The integer 1 is within range but above 0.5, so it is replaced by the floating-point 0.5.
  EXPECT_TRUE(ajustes::validar(Json{{"dur", 1}})["dur"].is_number_float());
}

TEST(Ajustes, MigrarPoneFocoYLuzPrimero) {
  // 1.2 would be refused as a control, but migration only renames and reorders; it checks no
  // ranges.
  EXPECT_EQ(ajustes::migrar_r(Json{{"mov", 0.8}, {"nit", 1.2}, {"exi", 0.5}}),
            (Json{{"foc", 1.2}, {"luz", 1.2}, {"mov", 0.8}, {"exi", 0.5}}));
  EXPECT_EQ(ajustes::migrar(Json{{"luz", 0.1}, {"nit", 0.7}}), (Json{{"foc", 0.7}, {"luz", 0.1}}));
  // Values that are not objects come back unchanged instead of throwing.
  EXPECT_EQ(ajustes::migrar_r(Json::array({1})), Json::array({1}));
  EXPECT_EQ(ajustes::migrar_r(nullptr), nullptr);
}

TEST(Ajustes, PresetDeSinTolerancia) {
  Json c = ajustes::PRESETS()["estricto"];
  EXPECT_EQ(ajustes::_preset_de(c), "estricto");
  c["cont"] = 1.0;  // the same number with a fraction
  EXPECT_EQ(ajustes::_preset_de(c), "estricto");
  // Even a difference of 1e-12 loses the preset name, as values are compared exactly.
  c["mov"] = 0.35 + 1e-12;
  EXPECT_EQ(ajustes::_preset_de(c), std::nullopt);
  Json b = ajustes::RECOMENDADO();
  // `true` must not pass for the recommended 1; `_num` rejects booleans before the values are
  // compared.
  b["cont"] = true;
  EXPECT_EQ(ajustes::_preset_de(b), std::nullopt);
}

TEST(Ajustes, ASkill) {
  const Json skill = {{"motion_reject_threshold", 40.0}, {"min_score", 30.0}, {"min_clip_duration", 2.0}, {"otra", 1}};
  // The recommended set is the neutral point: 0.5 x 4^0.5 = 1, so the three limits come out as
  // they went in. `frag` 3 gives null, and `cont` 1 gives continuity without a cap.
  const Json s = ajustes::a_skill(skill, ajustes::RECOMENDADO());
  for (const char* k : {"shake_factor", "fac_mov", "fac_foc", "fac_luz"}) EXPECT_EQ(s[k], 1.0) << k;
  EXPECT_EQ(s["motion_reject_threshold"], 40.0);
  EXPECT_EQ(s["min_score"], 30.0);
  EXPECT_EQ(s["min_clip_duration"], 2.0);
  EXPECT_EQ(s["fragmentos_por_clip"], nullptr);
  EXPECT_EQ(s["continuidad"], true);
  EXPECT_EQ(s["tope_continuidad"], nullptr);
  EXPECT_EQ(s["otra"], 1);
  // The skill passed in keeps its four keys; the new ones go into the returned copy.
  EXPECT_EQ(skill.size(), 4u);

  // The far ends: `mov` 1 doubles 40 to 80, `exi` 0 divides 30 by 0.5 to give 60, and `dur` -2
  // multiplies 2 by 2^5 to give 64.
  const Json a = ajustes::a_skill(skill, Json{{"mov", 1}, {"exi", 0}, {"dur", -2}, {"frag", 0}, {"cont", 0}});
  EXPECT_DOUBLE_EQ(a["fac_mov"].get<double>(), 2.0);
  EXPECT_DOUBLE_EQ(a["motion_reject_threshold"].get<double>(), 80.0);
  EXPECT_DOUBLE_EQ(a["min_score"].get<double>(), 60.0);
  EXPECT_DOUBLE_EQ(a["min_clip_duration"].get<double>(), 64.0);
  EXPECT_EQ(a["fragmentos_por_clip"], 1);
  EXPECT_EQ(a["continuidad"], false);
  EXPECT_EQ(a["tope_continuidad"], nullptr);

  // -2 is a literal cap of 2 s, unlike the code 2, which stands for 10 s further down.
  const Json b = ajustes::a_skill(skill, Json{{"cont", -2}, {"frag", 2}});
  EXPECT_EQ(b["continuidad"], true);
  EXPECT_TRUE(b["tope_continuidad"].is_number_float());
  EXPECT_EQ(b["tope_continuidad"], 2.0);
  EXPECT_EQ(b["fragmentos_por_clip"], 3);
  EXPECT_EQ(ajustes::a_skill(skill, Json{{"cont", 3600}})["tope_continuidad"], 3600.0);
  EXPECT_EQ(ajustes::a_skill(skill, Json{{"cont", 2}})["tope_continuidad"], 10.0);
  EXPECT_EQ(ajustes::a_skill(skill, Json{{"cont", 3}})["tope_continuidad"], 60.0);

  // The controls are validated before the skill is read, so bad controls give `invalid_argument`
  // even with a complete skill.
  EXPECT_THROW(ajustes::a_skill(skill, Json{{"frag", 4}}), std::invalid_argument);
  EXPECT_THROW(ajustes::a_skill(Json{{"min_score", 1.0}, {"min_clip_duration", 2.0}}, ajustes::RECOMENDADO()),
               std::out_of_range);
}

TEST(Ajustes, GuardarEscribeElArchivoEntero) {
  prueba::Carpeta d;
  // The keys come out of order and with `nit`, so the saved file has to show the migrated,
  // completed and ordered set.
  const Json r = ajustes::guardar(d.ruta(), Json{{"nit", 0.2}, {"foc", 0.9}, {"mov", 0.35}, {"exi", 1}, {"dur", -2},
                                                  {"frag", 0}, {"cont", -45}});
  EXPECT_EQ(r["preset"], nullptr);
  // Compares bytes with a stored sample, so a change of indentation, key order or number format
  // also fails.
  EXPECT_EQ(leer(d / "ajustes.json"), leer(fs::path(AJUSTES_DATOS) / "guardado.json"));
  // Reading back must give what the save returned, including the null preset that the file itself
  // does not hold.
  EXPECT_EQ(ajustes::leer(d.ruta()), r);
  EXPECT_EQ(ajustes::guardar(d.ruta(), ajustes::PRESETS()["permisivo"])["preset"], "permisivo");
}

TEST(Ajustes, GuardarRechazadoNoTocaElArchivo) {
  prueba::Carpeta d;
  // A valid save first, so that there is real content for the refused one to leave intact.
  ajustes::guardar(d.ruta(), Json{{"mov", 0.4}});
  const std::string antes = leer(d / "ajustes.json");
  EXPECT_THROW(ajustes::guardar(d.ruta(), Json{{"cont", 4}}), std::invalid_argument);
  EXPECT_EQ(leer(d / "ajustes.json"), antes);
  // No temporary file may be left behind either.
  EXPECT_FALSE(fs::exists(d / "ajustes.json.tmp"));
}

TEST(Ajustes, GuardarSobreUnArchivoIlegibleLoConservaAlLado) {
  prueba::Carpeta d;
  d.escribir("ajustes.json", "{roto");
  // With the plain `.ilegible` name taken, the save has to find a free one.
  d.escribir("ajustes.json.ilegible", "viejo");
  Avisos avisos;
  ajustes::guardar(d.ruta(), ajustes::RECOMENDADO());
  // The older copy stays; this one takes the next number.
  EXPECT_EQ(leer(d / "ajustes.json.ilegible"), "viejo");
  EXPECT_EQ(leer(d / "ajustes.json.ilegible-2"), "{roto");
  // Only the replacement is logged: `guardar` looks at the old file through `leer_archivo`, which
  // reports nothing by itself.
  ASSERT_EQ(avisos.lineas.size(), 1u);
  EXPECT_NE(avisos.lineas[0].find("se guarda como " + (d / "ajustes.json.ilegible-2").string()), std::string::npos)
      << avisos.lineas[0];
  EXPECT_EQ(ajustes::leer(d.ruta())["preset"], "recomendado");
  // A readable file is replaced without a copy.
  prueba::Carpeta e;
  ajustes::guardar(e.ruta(), ajustes::RECOMENDADO());
  // The second save finds a file that reads well, so it takes the path without a copy.
  ajustes::guardar(e.ruta(), ajustes::PRESETS()["estricto"]);
  EXPECT_FALSE(fs::exists(e / "ajustes.json.ilegible"));
}

}  // namespace
