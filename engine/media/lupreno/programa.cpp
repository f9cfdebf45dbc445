// The stand-alone command: makes the missing speech previews of a data folder.
#include <iostream>

#include "lupreno/lupreno.h"

int main(int argc, char** argv) { return lupreno::principal(argc, argv, std::cout, std::cerr); }
