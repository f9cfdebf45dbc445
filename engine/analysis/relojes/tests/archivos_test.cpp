/*
 * Checks the files that keep the clock results and the user's decisions, each test in a temporary
 * folder of its own. Writing is compared byte for byte with reference files, so a change of key
 * order, number format or indentation fails here. Reading is checked for leniency: damaged or odd
 * input becomes null or an empty set of decisions instead of an exception.
 */
#include "relojes/archivos.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "herramientas/archivos.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Binary mode keeps line endings as they are on disk, which the byte comparisons need. A file that
// cannot be opened reads as empty.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

fs::path dato(const char* nombre) { return fs::path(RUVO_SOURCE_DIR) / "engine/analysis/relojes/tests/datos" / nombre; }

Json manifiesto() {
  Json cams = Json::array();
  for (const char* c : {"/ev/4", "/ev/3", "/ev/Cámara Ñ", "/ev/2"}) cams.push_back({{"carpeta", c}, {"nombre", c}});
  return {{"nombre", "boda"}, {"camaras", cams}};
}

TEST(ArchivosDeRelojes, ResultadoYPublicadoComoLosDeReferencia) {
  prueba::Carpeta d;
  herramientas::escribir_json(d / "proyecto.json", manifiesto(), herramientas::kFormaIndent2Utf8);
  const Json resultado = herramientas::leer_json(dato("sincronia.json"));
  relojes::guardar_resultado(d.ruta(), resultado);
  // One call to guardar_resultado writes both files, and the temporary one must be gone
  // afterwards.
  EXPECT_EQ(leer(d / "sincronia.json"), leer(dato("sincronia.json")));
  EXPECT_EQ(leer(d / "relojes.json"), leer(dato("relojes.json")));
  EXPECT_EQ(relojes::leer_resultado(d.ruta()), resultado);
  EXPECT_FALSE(fs::exists(d / "relojes.json.tmp"));
}

TEST(ArchivosDeRelojes, PublicarSinManifiestoNiCamaraDeHora) {
  prueba::Carpeta d;
  const Json r = {{"camara_hora", nullptr},
                  {"motivo", nullptr},
                  {"camaras", {{"b", {{"metodo", "audio"}, {"corr", 1}, {"confianza", 1}, {"revisar", true}}},
                               {"a", Json::object()}}}};
  const Json p = relojes::publicar(d.ruta(), r);
  // Without a manifest the cameras come out as a, b although the result lists b first. The empty
  // record of a takes the defaults shown, a null time camera becomes 0, and the integers 1 are
  // written as 1.0.
  EXPECT_EQ(p.dump(),
            R"({"version":1,"camara_hora":0,"motivo":null,"camaras":[)"
            R"({"metodo":"propio","corr":0.0,"confianza":1.0,"revisar":false},)"
            R"({"metodo":"audio","corr":1.0,"confianza":1.0,"revisar":true}]})");
  // Null values are accepted above, but a result lacking the camara_hora and motivo keys
  // altogether throws.
  EXPECT_THROW(relojes::publicar(d.ruta(), Json{{"camaras", Json::object()}}), std::exception);
}

TEST(ArchivosDeRelojes, UsuarioIdaYVuelta) {
  prueba::Carpeta d;
  const Json u = herramientas::leer_json(dato("relojes_usuario.json"));
  relojes::guardar_usuario(d.ruta(), u);
  EXPECT_EQ(leer(d / "relojes_usuario.json"), leer(dato("relojes_usuario.json")));
  EXPECT_EQ(relojes::leer_usuario(d.ruta()), u);
}

TEST(ArchivosDeRelojes, UsuarioLeidoConIndulgencia) {
  prueba::Carpeta d;
  const Json vacio = {{"elegida", nullptr}, {"manual", Json::object()}};
  auto u = relojes::leer_usuario_archivo(d.ruta());
  EXPECT_EQ(u.decisiones, vacio);
  // A missing file just means that nothing was decided yet; only a file that exists can be
  // unreadable.
  EXPECT_FALSE(u.ilegible);

  d.escribir("relojes_usuario.json",
             R"({"elegida": 3, "extra": 1, "manual": {"a": 12, "b": {"corr": true}, "c": {"corr": "1"},)"
             R"( "d": {"corr": NaN}, "e": {"corr": Infinity}, "f": {"ref": "x"}, "g": {"corr": 2, "ref": 5},)"
             R"( "h": {"corr": -1.5, "ref": "B"}}})");
  // Without sincronia.json the fallback reference is null; with one naming A it is A.
  auto leido = relojes::leer_usuario(d.ruta());
  // Only a, g and h survive: a bare number counts as a corr, and a ref that is not a string falls
  // back. A corr that is boolean, text, NaN, infinite or absent drops its whole entry, and an
  // elegida that is not a string becomes null.
  EXPECT_EQ(leido.dump(),
            R"({"elegida":null,"manual":{"a":{"corr":12.0,"ref":null},"g":{"corr":2.0,"ref":null},)"
            R"("h":{"corr":-1.5,"ref":"B"}}})");
  d.escribir("sincronia.json", R"({"camara_hora": "A", "camaras": {}})");
  leido = relojes::leer_usuario(d.ruta());
  EXPECT_EQ(leido["manual"]["a"]["ref"], "A");
  EXPECT_EQ(leido["manual"]["g"]["ref"], "A");
  EXPECT_EQ(leido["manual"]["h"]["ref"], "B");

  // Damaged or of another shape: no decisions, and said so.
  for (const char* texto : {"{\"elegida\": \"a\", ", "[1, 2]", "", "\xff\xfe"}) {
    d.escribir("relojes_usuario.json", texto);
    u = relojes::leer_usuario_archivo(d.ruta());
    EXPECT_EQ(u.decisiones, vacio) << texto;
    EXPECT_TRUE(u.ilegible) << texto;
  }
  d.escribir("relojes_usuario.json", R"({"manual": []})");
  EXPECT_EQ(relojes::leer_usuario(d.ruta()), vacio);
}

TEST(ArchivosDeRelojes, LeerJsonTolerante) {
  prueba::Carpeta d;
  d.escribir("vacio.json", "");
  d.escribir("malo.json", "{no");
  d.escribir("lista.json", "[1, 2]");
  EXPECT_TRUE(relojes::leer_json(d / "falta.json").is_null());
  EXPECT_TRUE(relojes::leer_json(d / "vacio.json").is_null());
  EXPECT_TRUE(relojes::leer_json(d / "malo.json").is_null());
  // Valid JSON of another shape is returned as it is, so callers must check the type themselves.
  EXPECT_EQ(relojes::leer_json(d / "lista.json"), Json::array({1, 2}));
}

}  // namespace
