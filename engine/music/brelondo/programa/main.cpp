// `brelondo <audio> [--force] [--gender]`: one song analysed by hand.
#include "brelondo/brelondo.h"
#include "plataforma/interrupcion.h"

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  return brelondo::programa(argc, argv);
}
