// The replaceable services of the voice-shot operations, with the signal core as default.
#include <memory>

#include "velandra/ajustes.h"
#include "velandra/clip.h"
#include "velandra/colocacion.h"
#include "velandra/continuidad.h"
#include "velandra/copias.h"
#include "velandra/fina.h"
#include "velandra/fina_vecinos.h"
#include "velandra/planos_voz.h"
#include "velandra/voz_planos.h"

namespace velandra {

// Each service is a lambda that forwards to the real function, fixing the arguments the operations
// do not choose. A test can replace one member and keep the rest.
ServiciosPlanos servicios_planos_por_defecto() {
  ServiciosPlanos s;
  s.clips_de_voz = [](const fs::path& d, bool con_habla) { return clips_de_voz(d, con_habla); };
  s.clips_de = [](const Json& ficha, const Json& footage, const ClipsDelDia& todos) {
    // Turns the path-keyed map into the clip list the fine sync takes, in path order; unknown
    // starts and lengths pass through as empty values.
    auto lista = std::make_shared<MapaClips>();
    lista->reserve(todos.size());
    for (const auto& [ruta, td] : todos) lista->push_back({ruta, td.first, td.second});
    ClipsDelDia r;
    for (const Clip& c : *clips_de_ficha(ficha, footage, lista)) r[c.ruta] = {c.t0, c.dur};
    return r;
  };
  s.pasar_clips = [](Json& fichas, const Json& footage, const std::vector<Par>& pares,
                     const std::map<std::string, double>& largo, const std::set<std::string>& solo) {
    // Both start empty at each call, so nothing tried in one pass carries over to the next.
    Probados probados;
    CacheContinuidad cache;
    return _pasar_clips(vecinos_reales(), fichas, footage, pares, largo, probados, cache, nullptr, &solo);
  };
  s.pcm_de_camara = [](const std::string& clip, int fs, CacheCamaras* cache) { return velandra::pcm_de_camara(clip, fs, cache); };
  s.pcm = [](const fs::path& ruta, double ini, std::optional<double> dur, int fs) { return velandra::pcm(ruta, ini, dur, fs); };
  s.medir_clip = [](Vista cam, Vista pro, double off0, int fs) { return velandra::medir_clip(cam, pro, off0, fs); };
  s.picos_unicos = [](Vista cam, Vista pro, double off, int fs) { return velandra::picos_unicos(cam, pro, off, fs); };
  // The rate is fixed at FS, so the camera samples handed in must have been decoded at FS too, as
  // heredar_de_vecinos does.
  s.confirmar_heredado = [](Vista cam, const fs::path& ruta, double h, std::optional<double> tol) {
    return _confirmar_heredado(cam, ruta, h, FS, tol);
  };
  // The first table holds the records to prepare and todas the whole set; guardar_completados
  // passes only the records that lack a copy as the first.
  s.preparar_copias = [](Json& fichas, const fs::path& salida, const Json& todas) {
    velandra::preparar_copias(fichas, salida, std::nullopt, todas);
  };
  return s;
}

}  // namespace velandra
