#include "proyecto/programa.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "plataforma/plataforma.h"
#include "proyecto/manifiesto.h"

namespace proyecto {

const std::set<std::string>& DEL_PROGRAMA() {
  static const std::set<std::string> nombres{
      ARCHIVO,
      ".ruvo.lock",
      "chapurel.json",
      "calidad_parcial.json",
      "clip_profiles.json",
      "dias.json",
      "edit_plan.json",
      "edit_plan_music.json",
      "escenas_cache.json",
      "footage_analysis.json",
      "music_candidates.json",
      "music_selection.json",
      "person_boxes.json",
      "run_number.json",
      "sellos.json",
      "session_report.json",
      "speech_candidates.json",
      "speech_overrides.json",
      "story_plan.json",
      "timeline.xml",
      "timeline_music.xml",
      "transcripts.json",
      "window_profiles.json",
      "registros",
      "speech_audio",
      "lupreno",
      "speech_thumbs",
      "reacciones_audio",
      "music_candidates",
      "vista",
      ".vista",
      "miniaturas",
      "curvas",
      "curvas.npz",
      "movimiento.json",
      "proxies",
      "ondas",
      "medios.json",
      "medios.lock",
      "mesa.json",
      "mesa.lock",
      "provisorios.json",
      "timeline_envio.xml",
      "sincronia.json",
      "relojes.json",
      "huellas_audio.npz",
      "informe-confianza.html",
  };
  return nombres;
}

const std::set<std::string>& DEL_USUARIO() {
  static const std::set<std::string> nombres{
      "marnepo_state.json", "frases_clave.json", "clip_labels.json", "ajustes.json",  "taste_profile.json",
      "cola_meta.json",     "session_split.json", "idiomas.json",    "velandra.json", "velandra",
      "relojes_usuario.json", "marnepo.jsonl",    "envios.json",     "respaldo",      "rotation_overrides.json",
  };
  return nombres;
}

bool _del_programa(const std::string& nombre) {
  const auto& p = DEL_PROGRAMA();
  if (p.count(nombre)) return true;
  const std::string sufijo = ".tmp";
  if (nombre.size() > sufijo.size() && nombre.compare(nombre.size() - sufijo.size(), sufijo.size(), sufijo) == 0)
    return p.count(nombre.substr(0, nombre.size() - sufijo.size())) > 0;
  return false;
}

bool _tomado(const std::filesystem::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool tomado = false;
  try {
    plataforma::bloquear(fd, false);
  } catch (const std::system_error& e) {
    tomado = e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::operation_would_block;
  }
  ::close(fd);
  return tomado;
}

}  // namespace proyecto
