// `brelondo <audio> [--force] [--gender]`: one song analysed by hand. A pause or stop ends it with
// 128 + the signal, no child left.
#include "brelondo/brelondo.h"
#include "herramientas/programa.h"
#include "plataforma/interrupcion.h"

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  int codigo = 0;
  const int r = herramientas::programa([&] { codigo = brelondo::programa(argc, argv); },
                                       [] { return 128 + plataforma::senal_interrupcion(); },
                                       herramientas::GRACIA_INTERRUPCION_S);
  return r != 0 ? r : codigo;
}
