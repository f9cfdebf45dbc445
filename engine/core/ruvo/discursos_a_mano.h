// The hand-marked speech layer as the speech decisions command calls it: the layer registers its
// two operations here at start-up and reports its refusals with the failures below (all raised
// before it saves anything). Without a registered layer, marking answers that it is not available.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/json.h"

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
DiscursosAMano& discursos_a_mano();
// Fills it with the engine's own layer.
void instalar_discursos_a_mano();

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
