// The stand-alone builder's command line, run as the program: the help, and each way a line is
// rejected (usage and error on standard error, status 2) before anything is read or written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plataforma/subproceso.h"

namespace {

const std::string kUso =
    "usage: tramonte [-h] [--style STYLE] [--music MUSIC] [--output OUTPUT] [--sequence SEQUENCE]\n"
    "                [--interfaz {es,en}] [--audio-camara] [--escalar] [--speech-candidates]\n"
    "                [--precalentar] [--rapido] [--no-speech] [data_folder]\n";

plataforma::ResultadoProceso correr(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TRAMONTE_PROGRAMA};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 60.0;
  return plataforma::ejecutar(argv, op);
}

TEST(LineaTramonte, AyudaEnLaSalidaConEstadoCero) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"/no/existe", "-h", "--otra"}}) {
    const auto r = correr(args);
    EXPECT_EQ(r.codigo, 0) << args[0];
    EXPECT_EQ(r.salida, kUso) << args[0];
    EXPECT_EQ(r.error, "") << args[0];
  }
}

TEST(LineaTramonte, RechazosConUsoYEstadoDos) {
  struct Caso {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Caso> casos = {
      {{"--desconocida"}, "unrecognized arguments: --desconocida"},
      {{"/a", "/b"}, "unrecognized arguments: /b"},
      {{"--style"}, "argument --style: expected one argument"},
      {{"--output", "--rapido"}, "argument --output: expected one argument"},
      {{"--rapido=1"}, "argument --rapido: ignored explicit argument '1'"},
      {{"--interfaz", "fr"}, "argument --interfaz: invalid choice: 'fr' (choose from 'es', 'en')"},
      {{"--interfaz=de", "/a"}, "argument --interfaz: invalid choice: 'de' (choose from 'es', 'en')"},
  };
  for (const auto& c : casos) {
    const auto r = correr(c.args);
    EXPECT_EQ(r.codigo, 2) << c.args[0];
    EXPECT_EQ(r.salida, "") << c.args[0];
    // The usage and the error, then the error again as the program's exit message.
    EXPECT_EQ(r.error, kUso + "tramonte: error: " + c.error + "\ntramonte: error: " + c.error + "\n") << c.args[0];
  }
}

}  // namespace
