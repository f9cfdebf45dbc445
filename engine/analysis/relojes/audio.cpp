/*
 * Fills a table of callables that adapt the clock module's calls to velandra and sincro, fixing
 * some arguments and converting results on the way. The lambdas capture nothing, so the table does
 * not depend on this function's locals.
 */
#include "relojes/audio.h"

#include "sync/sync.h"
#include "velandra/senal.h"
#include "velandra/sincronia.h"

namespace relojes {

Audio audio_real() {
  Audio a;
  a.busqueda_s = velandra::BUSQUEDA_S;
  a.pcm = [](const std::string& ruta, double ini, double dur) { return velandra::pcm(ruta, ini, dur); };
  a.sincronizar = [](std::span<const float> cam, std::span<const float> pro, double off0, int hilos) {
    // The rate is fixed here, so both sample spans must already be at velandra::FS.
    return velandra::sincronizar(cam, pro, off0, velandra::FS, hilos);
  };
  a.envolvente_evento = [](const Horas& clips, const FuenteEnvolvente& clip) {
    sincro::EnvolventeDia d = sincro::envolvente_evento(clips, clip);
    // Moves the values into the clock module's own type, which keeps sincro's types out of its
    // interface.
    return EnvolventeDia{std::move(d.valores), d.t_ini};
  };
  a.desfase_evento = [](std::span<const float> env_ref, double t_ref, std::span<const float> env_tgt, double t_tgt,
                        std::optional<double> desfase_max_s) {
    return sincro::desfase_evento(env_ref, t_ref, env_tgt, t_tgt, std::nullopt, desfase_max_s);
  };
  a.envolvente_clip = [](const std::string& ruta) { return sincro::envolvente_clip(ruta); };
  a.check_timestamp_reliability = [](const Json& filas) { return sincro::check_timestamp_reliability(filas); };
  a.envolvente_tramo = [](const std::string& ruta, double ini, double dur) { return sincro::envolvente_tramo(ruta, ini, dur); };
  static_assert(velandra::FS == 16000, "the stretch envelope reads 16-kHz samples");
  a.sincronia_fina = [](const std::optional<std::vector<double>>& env_ref, std::span<const float> tgt, double b) {
    // The reference arrives as an envelope but the target as samples, so only the target is
    // converted here.
    return sincro::sincronia_fina_de(env_ref, sincro::envolvente_de(tgt), b);
  };
  return a;
}

}  // namespace relojes
