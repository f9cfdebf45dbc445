// The command table and the command line: every word once, the record's fields and defaults,
// and the command lines that are rejected.
#include <gtest/gtest.h>

#include <set>

#include "ruvo/comandos.h"

namespace {

using herramientas::Json;
using ruvo::LineaTerminada;

// Checks the word table and the parser in process, without starting the engine. One helper parses
// a line against the full table and returns its options; the other turns the exception that ends
// parsing into a status number. Accepted lines are then compared field by field, refused lines by
// status 2 and their text, and help by status 0. The tests share no state, so their order does not
// matter.
ruvo::Opciones analizar(const std::vector<std::string>& args) {
  return ruvo::analizar_linea(args, ruvo::comandos_de_la_linea());
}

// Help ends parsing by the same exception as an error, so the status is what tells them apart: 0
// for help, 2 for a bad line. texto is written only when that exception arrives; after an accepted
// line it keeps its earlier content.
int estado_de(const std::vector<std::string>& args, std::string* texto = nullptr) {
  try {
    analizar(args);
  } catch (const LineaTerminada& t) {
    if (texto) *texto = t.texto();
    return t.estado();
  }
  // -1 matches neither status the tests expect, so a line accepted by mistake fails both kinds of
  // check.
  return -1;  // accepted
}

TEST(Tabla, TreintaYOchoPalabrasUnaVezCadaUna) {
  const auto& tabla = ruvo::COMANDO();
  // Stops here on a wrong size, because front() and back() below need a table that is not empty.
  ASSERT_EQ(tabla.size(), 38u);
  std::set<std::string> palabras;
  for (const auto* c : tabla) {
    ASSERT_NE(c, nullptr);
    // insert() reports false in second when the word is already in the set, which is how a
    // duplicate shows up.
    EXPECT_TRUE(palabras.insert(c->palabra).second) << c->palabra;
    EXPECT_TRUE(static_cast<bool>(c->manejador)) << c->palabra;
  }
  EXPECT_EQ(tabla.front()->palabra, "version");
  EXPECT_EQ(tabla.back()->palabra, "armar");
  // The public list omits licencias and _espera, hence 38 - 2 = 36, while the parser still takes
  // all 38.
  const auto& publicas = ruvo::COMANDOS();
  EXPECT_EQ(publicas.size(), 36u);
  for (const auto& w : publicas) EXPECT_TRUE(palabras.count(w)) << w;
  EXPECT_EQ(std::count(publicas.begin(), publicas.end(), "licencias"), 0);
  EXPECT_EQ(std::count(publicas.begin(), publicas.end(), "_espera"), 0);
  EXPECT_EQ(ruvo::comandos_de_la_linea().size(), 38u);
}

struct Aceptada {
  std::vector<std::string> args;
  Json campos;  // fields checked (others may exist)
};

TEST(Linea, Aceptadas) {
  // Rows cover the spellings: --sin-esc is completed to sin_escalar, --camara=0 equals two
  // separate arguments, and -3.5 is read as a value, not as an option. Types depend on the word:
  // --camara is a number for reloj but a list that grows with each repeat for crear, and --hora
  // keeps "auto" as text but turns "2" into a number.
  const std::vector<Aceptada> casos = {
      {{"reloj", "--proyecto", "/p", "--hora", "auto"}, {{"hora", "auto"}, {"camara", nullptr}, {"libre", false}}},
      {{"reloj", "--proyecto", "/p", "--hora", "2"}, {{"hora", 2}}},
      {{"reloj", "--proyecto", "/p", "--camara", "0", "--corr", "-3.5"}, {{"camara", 0}, {"corr", -3.5}}},
      {{"reloj", "--proyecto=/p", "--camara=0", "--libre"}, {{"proyecto", "/p"}, {"libre", true}, {"corr", nullptr}}},
      {{"crear", "--proyecto", "/p", "--nombre", "Boda", "--camara", "A=/a", "--camara", "B=/b", "--camara", "C=/c"},
       {{"camara", {"A=/a", "B=/b", "C=/c"}}, {"idioma", "es"}, {"secuencia", "auto"}, {"editor", "premiere"},
        {"precision", "normal"}, {"sin_escalar", false}, {"dias", nullptr}, {"audio_archivos", nullptr}}},
      {{"crear", "--sin-esc", "--proyecto", "/p", "--nombre", "x", "--camara", "A=/a", "--precision", "cualquiera"},
       {{"sin_escalar", true}, {"precision", "cualquiera"}}},
      {{"camaras", "--proyecto", "/p", "--camara", "A=/a"}, {{"entera", nullptr}, {"solo", nullptr}}},
      {{"enviar", "--proyecto", "/p"}, {{"espera", 10}, {"editor", "premiere"}, {"solo_sumados", false}}},
      {{"enviar", "--proyecto", "/p", "--espera", "2.5"}, {{"espera", 2.5}}},
      {{"cuadros", "--proyecto", "/p", "--video", "/v.mp4"}, {{"giro", 0}, {"centro", 0.0}}},
      {{"_espera"}, {{"pasos", 600}, {"corto", false}, {"proyecto", nullptr}}},
      {{"confianza", "--proyecto", "/p"}, {{"idioma", nullptr}}},
      {{"confianza", "--proyecto", "/p", "--idioma", "en"}, {{"idioma", "en"}}},
      {{"estado", "--proy", "/carpeta con espacios"}, {{"proyecto", "/carpeta con espacios"}}},
      {{"inspeccionar", "/a", "/b"}, {{"carpetas", {"/a", "/b"}}, {"solo", nullptr}}},
      {{"decidir-discursos", "--proyecto", "/p", "--marcar", "/x", "--marcar", "/y"}, {{"marcar", {"/x", "/y"}}}},
      {{"ajustes", "--proyecto", "/p", "--mov", "1e-1", "--frag", "+3"}, {{"mov", 0.1}, {"frag", 3}, {"nit", nullptr}}},
      {{"version"}, Json::object()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    // Declared outside the macro, whose block would otherwise end the variable's life before the
    // checks.
    ruvo::Opciones o;
    ASSERT_NO_THROW(o = analizar(c.args));
    EXPECT_EQ(o.comando, c.args[0]);
    for (auto it = c.campos.begin(); it != c.campos.end(); ++it) {
      // An expected null also passes when the word lacks the field, since valor gives null there
      // too.
      EXPECT_EQ(o.valor(it.key()), it.value()) << it.key();
    }
  }
}

TEST(Linea, UnCampoQueLaPalabraNoTieneNoTieneValor) {
  auto o = analizar({"version"});
  EXPECT_TRUE(o.valor("proyecto").is_null());
  EXPECT_EQ(o.texto("proyecto"), std::nullopt);
  // Checked after the two lookups, so it also shows that asking for an absent field does not add
  // it.
  EXPECT_TRUE(o.campos.empty());
}

TEST(Linea, Rechazadas) {
  // reloj takes either --hora alone or --camara with exactly one of --corr and --libre, so its
  // rows break that rule from each side. Others give a value to a switch (--reanudar=si), a
  // fraction to a whole number (--giro 1.5) or hexadecimal to a number (0x10).
  const std::vector<std::vector<std::string>> casos = {
      {},
      {"volar"},
      {"--proyecto", "/p"},
      {"version", "--proyecto", "/p"},
      {"estado"},
      {"estado", "--proyecto"},
      {"estado", "--proyecto", "/p", "--otra", "1"},
      {"estado", "--proyecto", "/p", "suelto"},
      {"crear", "--proyecto", "/p", "--nombre", "x"},
      {"reloj", "--proyecto", "/p", "--hora", "1", "--corr", "0.5"},
      {"reloj", "--proyecto", "/p", "--camara", "0"},
      {"reloj", "--proyecto", "/p", "--camara", "1", "--corr", "2", "--libre"},
      {"reloj", "--proyecto", "/p"},
      {"reloj", "--proyecto", "/p", "--hora", "x"},
      {"reloj", "--proyecto", "/p", "--hora", "1", "--camara", "2"},
      {"confianza", "--proyecto", "/p", "--idioma", "fr"},
      {"decidir-discursos", "--proyecto", "/p", "--decisiones", "{}", "--poner", "[]"},
      {"decidir-discursos", "--proyecto", "/p"},
      {"cuadros", "--proyecto", "/p", "--video", "/v", "--giro", "1.5"},
      {"enviar", "--proyecto", "/p", "--espera", "pronto"},
      {"enviar", "--proyecto", "/p", "--s", "x"},  // ambiguous: --solo-sumados, --secuencias
      {"medios", "--proyecto", "/p", "--reanudar=si"},
      {"inspeccionar"},
      {"rescatar", "--proyecto", "/p", "--video", "/v", "--inicio", "1", "--fin", "0x10"},
  };
  for (const auto& c : casos) {
    std::string texto;
    // The first row has no arguments, so c[0] and c.back() must not be touched without the size
    // checks.
    EXPECT_EQ(estado_de(c, &texto), 2) << (c.empty() ? "(nada)" : c[0]) << " " << (c.size() > 1 ? c.back() : "");
    EXPECT_NE(texto.find("error: "), std::string::npos);
    // rfind with position 0 can match only at the start, so this means "begins with".
    EXPECT_EQ(texto.rfind("usage: ruvo", 0), 0u);
  }
}

TEST(Linea, LaComprobacionDeRelojUsaSuUso) {
  std::string texto;
  ASSERT_EQ(estado_de({"reloj", "--proyecto", "/p", "--camara", "0"}, &texto), 2);
  EXPECT_NE(texto.find("usage: ruvo reloj"), std::string::npos);
  EXPECT_NE(texto.find("ruvo reloj: error: --camara pide --corr o --libre; --hora va sola"), std::string::npos);
}

TEST(Linea, AyudaDeLaPalabraYDelPrograma) {
  std::string texto;
  // Help wins over the check for required options: crear has neither project, name nor camera
  // here, yet the status is 0.
  EXPECT_EQ(estado_de({"crear", "--help"}, &texto), 0);
  EXPECT_NE(texto.find("NOMBRE=CARPETA"), std::string::npos);
  EXPECT_NE(texto.find("rapida|normal|fina: paso de las curvas"), std::string::npos);
  EXPECT_NE(texto.find("--proyecto PROYECTO"), std::string::npos);
  EXPECT_NE(texto.find("[--audio-archivos AUDIO_ARCHIVOS]"), std::string::npos);
  EXPECT_EQ(estado_de({"enlazar-audio", "-h"}, &texto), 0);
  EXPECT_NE(texto.find("--clip RUTA"), std::string::npos);
  EXPECT_NE(texto.find("--ondas JSON"), std::string::npos);
  EXPECT_EQ(estado_de({"--help"}, &texto), 0);
  EXPECT_NE(texto.find("vista-previa"), std::string::npos);
  EXPECT_EQ(estado_de({"estado", "--proyecto", "/p", "-h"}, &texto), 0);
}

}  // namespace
