/*
 * Checks the command line from the outside: arguments in, and exit status, normal output and error
 * output back. Most cases call linea_idiomas in this process with string streams, which keeps the
 * two outputs apart and compares them byte for byte. The last test starts the built program to
 * cover what those calls bypass, namely main and the real streams.
 */
#include "idiomas/linea.h"

#include <gtest/gtest.h>

#include <sstream>

#include "plataforma/subproceso.h"

namespace idiomas {
namespace {

struct Resultado {
  int codigo;
  std::string salida;
  std::string error;
};

// Each call gets fresh streams, so nothing printed by one case shows up in the next.
Resultado correr(const std::vector<std::string>& args) {
  std::ostringstream salida, error;
  const int codigo = linea_idiomas(args, salida, error);
  return {codigo, salida.str(), error.str()};
}

TEST(LineaIdiomas, Catalogue) {
  const Resultado r = correr({"--catalogo"});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida,
            "{\"catalogo\": [[\"de\", \"alemán\"], [\"zh\", \"chino\"], [\"ko\", \"coreano\"], [\"es\", \"español\"], "
            "[\"fr\", \"francés\"], [\"he\", \"hebreo\"], [\"en\", \"inglés\"], [\"it\", \"italiano\"], "
            "[\"ja\", \"japonés\"], [\"nl\", \"neerlandés\"], [\"pl\", \"polaco\"], [\"pt\", \"portugués\"], "
            "[\"ru\", \"ruso\"], [\"uk\", \"ucraniano\"], [\"ar\", \"árabe\"], [\"yi\", \"ídish\"]]}\n");
  // The catalogue wins over a list to parse; an unknown interface language gives Spanish names.
  EXPECT_EQ(correr({"--interpretar", "hebreo", "--catalogo", "--ui", "fr"}).salida, r.salida);
  const Resultado en = correr({"--catalogo", "--ui=en"});
  // Comparing the opening is enough to show that the "=" form of --ui reached the catalogue:
  // arabic comes first only in the English order.
  EXPECT_EQ(en.salida.rfind("{\"catalogo\": [[\"ar\", \"arabic\"], [\"zh\", \"chinese\"]", 0), 0u) << en.salida;
}

// The cases also vary the way options are written: separate value, "=" form, either order and the
// shortened "--interp". An empty text is a valid request with empty results, "hebreo" is unknown
// under the English interface, and "-1" is taken as a value, not as an option.
TEST(LineaIdiomas, Interpret) {
  struct Caso {
    std::vector<std::string> args;
    std::string salida;
  } casos[] = {
      {{"--interpretar", "español, hebreo"},
       "{\"codigos\": [\"es\", \"he\"], \"nombres\": [\"español\", \"hebreo\"], \"raros\": []}\n"},
      {{"--interpretar", ""}, "{\"codigos\": [], \"nombres\": [], \"raros\": []}\n"},
      {{"--interpretar=hebreo y Klingon", "--ui", "en"},
       "{\"codigos\": [], \"nombres\": [], \"raros\": [\"hebreo y Klingon\"]}\n"},
      {{"--ui", "en", "--interpretar", "hebrew and spanish"},
       "{\"codigos\": [\"he\", \"es\"], \"nombres\": [\"hebrew\", \"spanish\"], \"raros\": [\"and\"]}\n"},
      {{"--ui", "xx", "--interpretar", "en"},
       "{\"codigos\": [\"en\"], \"nombres\": [\"inglés\"], \"raros\": []}\n"},
      {{"--interp", "-1"}, "{\"codigos\": [], \"nombres\": [], \"raros\": [\"-1\"]}\n"},
  };
  for (const Caso& c : casos) {
    const Resultado r = correr(c.args);
    EXPECT_EQ(r.codigo, 0) << c.args[0];
    EXPECT_EQ(r.salida, c.salida);
    EXPECT_EQ(r.error, "");
  }
}

TEST(LineaIdiomas, HelpAndRejectedCommandLines) {
  // Without arguments the help is printed but the status is 2, so a caller can tell it from help
  // that was asked for.
  const Resultado nada = correr({});
  EXPECT_EQ(nada.codigo, 2);
  EXPECT_NE(nada.salida.find("Catálogo de idiomas del evento"), std::string::npos);
  for (const char* texto : {"--ui UI", "Idioma de la aplicación", "--catalogo", "Lista para mostrar",
                            "--interpretar TEXTO", "Lo que escribió el usuario"})
    EXPECT_NE(nada.salida.find(texto), std::string::npos) << texto;

  for (const char* h : {"-h", "--help"}) {
    // The unknown option after the help request must not matter. The text equals that of the empty
    // command line; only the status differs.
    const Resultado r = correr({h, "--desconocida"});
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida, nada.salida);
  }

  // In order: an unknown option, two missing values, a value position taken by another option, a
  // stray word, and a switch given a value.
  const std::vector<std::vector<std::string>> malos = {
      {"--desconocida"}, {"--ui"}, {"--interpretar"}, {"--interpretar", "--catalogo"}, {"suelto"},
      {"--catalogo=1"}};
  for (const auto& args : malos) {
    const Resultado r = correr(args);
    EXPECT_EQ(r.codigo, 2) << args[0];
    // A rejected line leaves the normal output empty, so a reader expecting JSON there never
    // receives part of an answer.
    EXPECT_EQ(r.salida, "") << args[0];
    EXPECT_EQ(r.error.rfind("usage: idiomas", 0), 0u) << r.error;
    EXPECT_NE(r.error.find("idiomas: error: "), std::string::npos) << r.error;
  }
}

TEST(LineaIdiomas, TheProgramPrintsTheSameBytes) {
  // IDIOMAS_PROGRAMA has to be defined by the build as the program's path. Status 0 also shows
  // that main leaves out its own name, which would otherwise be rejected as a stray word.
  const auto r = plataforma::ejecutar({IDIOMAS_PROGRAMA, "--interpretar", "español, hebreo"});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.salida, "{\"codigos\": [\"es\", \"he\"], \"nombres\": [\"español\", \"hebreo\"], \"raros\": []}\n");
  EXPECT_EQ(plataforma::ejecutar({IDIOMAS_PROGRAMA}).codigo, 2);
}

}  // namespace
}  // namespace idiomas
