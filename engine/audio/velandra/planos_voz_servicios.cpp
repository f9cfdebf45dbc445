// The replaceable services of the voice-shot operations, with the signal core as default.
#include "velandra/ajustes.h"
#include "velandra/clip.h"
#include "velandra/colocacion.h"
#include "velandra/copias.h"
#include "velandra/planos_voz.h"

namespace velandra {

// Where the fine-sync stage will be plugged: clips_de_voz, _clips_de and _pasar_clips answer
// "nothing" here until the engine registers the real ones.
ServiciosPlanos servicios_planos_por_defecto() {
  ServiciosPlanos s;
  s.clips_de_voz = [](const fs::path&, bool) -> std::optional<std::set<std::string>> { return std::nullopt; };
  s.clips_de = [](const Json&, const Json&, const ClipsDelDia&) { return ClipsDelDia{}; };
  s.pasar_clips = [](Json&, const Json&, const std::vector<Par>&, const std::map<std::string, double>&,
                     const std::set<std::string>&) { return false; };
  s.pcm_de_camara = [](const std::string& clip, int fs, CacheCamaras* cache) { return velandra::pcm_de_camara(clip, fs, cache); };
  s.pcm = [](const fs::path& ruta, double ini, std::optional<double> dur, int fs) { return velandra::pcm(ruta, ini, dur, fs); };
  s.medir_clip = [](Vista cam, Vista pro, double off0, int fs) { return velandra::medir_clip(cam, pro, off0, fs); };
  s.picos_unicos = [](Vista cam, Vista pro, double off, int fs) { return velandra::picos_unicos(cam, pro, off, fs); };
  s.confirmar_heredado = [](Vista cam, const fs::path& ruta, double h, std::optional<double> tol) {
    return _confirmar_heredado(cam, ruta, h, FS, tol);
  };
  s.preparar_copias = [](Json& fichas, const fs::path& salida, const Json& todas) {
    velandra::preparar_copias(fichas, salida, std::nullopt, todas);
  };
  return s;
}

ServiciosPlanos& servicios_planos() {
  static ServiciosPlanos s = servicios_planos_por_defecto();
  return s;
}

}  // namespace velandra
