// What the plan builder and the engine's send path use of the timeline XML export: the sequence
// size presets and the preset menu, the sequence size of a cut, the clip turns for the target
// editor, and the project's camera order for the label colours.
#pragma once

#include "lurdeco/etiquetas.h"  // orden_del_proyecto
#include "lurdeco/geometria.h"  // secuencia_para, girar_para_premiere, select_sequence_preset
#include "lurdeco/tablas.h"     // SEQUENCE_PRESETS, preset
