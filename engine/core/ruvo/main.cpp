// The engine program.
#include "ruvo/entrada.h"

int main(int argc, char** argv) { return ruvo::principal(argc, argv); }
