// The reason text of a candidate clip.
#include "tramonte/armado_comun.h"
#include "tramonte/ensamblado.h"

namespace tramonte {

using namespace armado;

// The phrases come in a fixed order: faces, motion, highlight, audio, score. Motion below 5 adds
// nothing, 5 through 30 is soft, above 30 is active.
std::string build_clip_reason(const Json& scene, const Json& breakdown, const std::string& transcript_text) {
  std::vector<std::string> frases;
  if (num(scene, "face_count") >= 1) frases.push_back("caras visibles");
  const double mov = num(scene, "motion_score");
  if (mov >= 5 && mov <= 30) frases.push_back("movimiento suave");
  else if (mov > 30) frases.push_back("movimiento activo");
  const Json& regiones = en(scene, "highlight_regions");
  if (regiones.is_array() && !regiones.empty()) {
    double mejor = -1;
    // One region scoring 0.7 or more is enough; the rest do not dilute it.
    for (const Json& r : regiones) mejor = std::max(mejor, num(r, "score"));
    if (mejor >= 0.7) frases.push_back("highlight de alta calidad");
  }
  if (!transcript_text.empty()) frases.push_back("audio relevante");
  const Json& total = en(breakdown, "total");
  // The score phrase is added in every case, so the text is never empty; a total that is not a
  // number prints as score=0.
  frases.push_back("score=" + (total.is_number() ? herramientas::volcar(total) : std::string("0")));
  std::string r;
  for (std::size_t i = 0; i < frases.size(); ++i) r += (i ? ", " : "") + frases[i];
  return r;
}

}  // namespace tramonte
