// The speaker-presence pass run by itself on one analysis folder: `vintaloe [--force] ai_dir`,
// with the process's shared person detector.
#include "ostrival/orientacion_detector.h"
#include "vintaloe/vintaloe.h"

int main(int argc, char** argv) { return vintaloe::programa(argc, argv, ostrival::get_detr_model); }
