// The speaker-presence pass run by itself on one analysis folder: `vintaloe [--force] ai_dir`.
#include "vintaloe/vintaloe.h"

int main(int argc, char** argv) { return vintaloe::programa(argc, argv); }
