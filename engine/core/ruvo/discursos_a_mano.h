// The hand-marked speech layer as the speech decisions command calls it: its two operations, handed
// to the command, and its refusals as the failures below (all raised before it saves anything).
// Without a layer, marking answers that it is not available.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "ruvo/linea.h"

namespace ruvo {

struct Marcados {
  herramientas::Json manuales = herramientas::Json::array();   // every record after the change
  herramientas::Json cambiados = herramientas::Json::array();  // ids of the records changed
  herramientas::Json sumados = herramientas::Json::array();    // pieces added on their own
};

struct DiscursosAMano {
  // (project folder, video paths) marks each video with the pieces of its camera that continue it.
  std::function<Marcados(const std::filesystem::path&, const std::vector<std::string>&)> marcar;
  // (project folder, records {id, piezas}) sets exactly those records; returns every record.
  std::function<herramientas::Json(const std::filesystem::path&, const herramientas::Json&)> poner;
};
// The engine's own layer (capa_a_mano.cpp).
DiscursosAMano discursos_a_mano_del_motor();
// `decidir-discursos` of options `o`, marking through `capa` (the command runs it with the engine's).
void decidir_discursos(const Opciones& o, const DiscursosAMano& capa);

// A project video whose analysis has not finished, or a project without an analysis table.
struct ManoSinAnalizar : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A path that is not a video of the project, or a malformed record.
struct ManoInvalido : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The records file exists but cannot be read (it is never rewritten then).
struct ManoIlegible : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace ruvo
