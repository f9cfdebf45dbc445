// The command table of the engine.
//
// Every command word is one `Comando` descriptor (linea.h): the word, its options declared once,
// its groups, and its handler `cmd_<word>` ("-" becomes "_", "_espera" is served by cmd_espera).
// Descriptors live next to their handlers in area files of this folder, `comandos_<area>.cpp`;
// each area file defines a function returning its descriptors and registers it at file scope:
//
//     std::vector<Comando> comandos_proyecto() { return {{"crear", {...options...}, {}, cmd_crear}}; }
//     RUVO_AREA(comandos_proyecto)
//
// The table (tabla.cpp) gathers every registered area and puts the words in the fixed order of
// COMANDO; a word registered twice, or missing, stops the engine at start-up (and fails the
// table's test). Words whose handlers are not built yet are declared in comandos_pendientes.cpp
// with a handler that fails with a clear internal error; to build one, move its descriptor into
// your area file and give it its handler. New area files are picked up by CMake without editing
// it; an area that needs another module's library adds that target to RUVO_AREAS in
// engine/core/ruvo/CMakeLists.txt.
//
// An area whose handlers need a heavy module (LibTorch, OpenCV's video, detection or image codecs,
// or a module linking them) is not linked into the program: its file goes into a module library
// loaded on demand (arranque.cpp), where it registers its handlers with RUVO_MANEJADOR, and its
// descriptors stay in the program (comandos_en_modulos.cpp) with the handler `en_modulo(...)`.
#pragma once

#include <string>
#include <vector>

#include "ruvo/linea.h"

namespace ruvo {

using Area = std::vector<Comando> (*)();

// Registers an area's descriptor function (at static initialisation).
struct RegistroArea {
  explicit RegistroArea(Area area);
};

#define RUVO_AREA(funcion) \
  static const ::ruvo::RegistroArea ruvo_registro_##funcion { funcion }

// Registers the handler of a word served by a module loaded on demand (at its load).
struct RegistroManejador {
  RegistroManejador(const char* palabra, Manejador manejador);
};

#define RUVO_MANEJADOR(palabra, funcion) \
  static const ::ruvo::RegistroManejador ruvo_manejador_##funcion { palabra, funcion }

// The handler of a descriptor whose word is served by module `modulo`: loads the module (one that
// cannot be loaded fails with plataforma::ModuloAusente, which the entry reports as
// "instalacion_incompleta" naming its file) and runs the handler the module registered for the word.
Manejador en_modulo(std::string modulo);

// The engine version.
inline constexpr const char* MOTOR = "0.9.0";

// The 36 public words, as `version` reports them.
const std::vector<std::string>& COMANDOS();
// The long commands: a full disk during them is reported with the half-way mark.
const std::vector<std::string>& LARGOS();
// Every command word (38) with its descriptor, in the order of the table. Throws
// std::logic_error when the registered areas do not give each word exactly once.
const std::vector<const Comando*>& COMANDO();
// The descriptor of `palabra`, nullptr when it has none.
const Comando* comando(const std::string& palabra);
// The words in the order the command line lists them.
std::vector<const Comando*> comandos_de_la_linea();

// Handler of a word whose subsystem is not built yet: fails with "interno" and a detail naming it.
void no_disponible(const Opciones& o);

}  // namespace ruvo
