/*
 * Builds a song's analysis record and keeps it as JSON beside the song. An existing record goes
 * first through desde_cache, which returns it as it is, merges missing tags into it and rewrites
 * it, or rejects it; a rejection leads to a full measuring, tagging and a fresh write. Measuring
 * and tagging are reached through ServiciosCancion, with the signal module and the CLAP functions
 * as fallbacks. The ffmpeg decode is a separate service that returns raw samples and leaves its
 * caller to check the exit code.
 */
#include "brelondo/brelondo.h"

#include <system_error>
#include <utility>

#include "brelondo/clap.h"
#include "filas/cancion.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "plataforma/archivos.h"
#include "plataforma/modulos.h"

namespace brelondo {

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kModuloSenal = "brelondo_senal";

// The tags a run uses: its own, else CLAP's.
Etiquetas etiquetas_de(const ServiciosCancion& s) {
  // A given Etiquetas replaces both tags as a whole: an empty member in it means no tag, not a
  // fallback to CLAP.
  if (s.etiquetas) return *s.etiquetas;
  // The lambdas are needed because the CLAP functions take a third, defaulted parameter, which a
  // std::function of two arguments cannot supply by itself.
  return Etiquetas{[](const fs::path& a, double d) { return brelondo::detect_vocal_gender(a, d); },
                   [](const fs::path& a, double d) { return brelondo::clap_audio_emb(a, d); }};
}

Medidor medidor(const ServiciosCancion& s) {
  if (s.medidor) return s.medidor;
  // Reached only after the cache has been passed over, so a cache hit does not load the module.
  return plataforma::entrada<FirmaMedir>(kModuloSenal, "brelondo_medir");
}

Json lista(const std::vector<double>& v, int decimales) {
  Json a = Json::array();
  for (double x : v) a.push_back(herramientas::redondear(x, decimales));
  return a;
}

// A cached record that still serves (after any merge it needed), or nullopt: analyse.
std::optional<Json> desde_cache(const fs::path& audio, const fs::path& cache, bool need_gender, bool need_emb,
                               const Etiquetas& et) {
  Json data;
  try {
    data = herramientas::leer_json(cache);
  } catch (const herramientas::ErrorJson&) {
    // A malformed or unreadable record counts as a miss, and the new analysis overwrites it.
    return std::nullopt;
  } catch (const std::system_error&) {  // filesystem_error included
    return std::nullopt;
  }
  if (!data.is_object()) return std::nullopt;
  const auto version = herramientas::numero(herramientas::miembro(data, "version"));
  if (!version || *version != ANALYSIS_VERSION) return std::nullopt;

  const Json& chequeado = herramientas::miembro(data, "vocal_gender_checked");
  // Only a record whose flag is present and false or null is classified. With the flag true and
  // vocal_gender null the question was already asked, so the record is served as it is.
  const bool pide_voz = need_gender && data.contains("vocal_gender_checked") && !herramientas::es_verdad(chequeado) &&
                        (chequeado.is_null() || chequeado.is_boolean());
  // Embeddings have no such flag: a record without one asks again on each call that needs it.
  const bool pide_emb = need_emb && herramientas::miembro(data, "clap_emb").is_null();
  if (!pide_voz && !pide_emb) return data;
  // A merge needs the song's length: a record without one is stale.
  const auto duracion = filas::cancion::duracion(data);
  if (!duracion) return std::nullopt;

  bool cambiado = false;
  // Only std::system_error becomes a new analysis. DecodeTimeout derives from std::runtime_error
  // directly, so it passes through to the caller.
  try {
    if (pide_voz) {
      const auto voz = et.detect_vocal_gender ? et.detect_vocal_gender(audio, *duracion) : std::nullopt;
      data["vocal_gender"] = voz ? Json(*voz) : Json(nullptr);
      data["vocal_gender_checked"] = true;
      cambiado = true;
    }
    if (pide_emb) {
      const auto emb = et.clap_audio_emb ? et.clap_audio_emb(audio, *duracion) : std::nullopt;
      if (emb && !emb->empty()) {
        data["clap_emb"] = *emb;
        cambiado = true;
      }
    }
    // Skipped when the sole request was an embedding and none came, which leaves the file
    // untouched.
    if (cambiado) herramientas::escribir_json(cache, data, herramientas::kFormaLinea);
  } catch (const std::system_error&) {  // a decoder that cannot start, a failed rewrite
    return std::nullopt;
  }
  return data;
}

}  // namespace

plataforma::ResultadoProceso decodificar_pcm(const fs::path& ruta, int sr, const std::string& formato) {
  // A FIFO or a device is never handed to the decoder, which would wait on it or read it forever.
  (void)plataforma::ArchivoRegular(ruta, TOPE_CANCION);
  // "file:" and the absolute path: a name that starts with "-" or holds a protocol is a file.
  const std::string entrada = "file:" + fs::absolute(ruta).string();
  const std::vector<std::string> argv = {herramientas::ruta("ffmpeg"), "-y", "-i", entrada, "-ac", "1", "-ar",
                                         std::to_string(sr), "-f", formato, "-vn", "pipe:1"};
  plataforma::OpcionesProceso op;
  // The whole decoded song is held in memory: 240 s at 48000 Hz in f32le is about 46 MB.
  op.capturar_salida = true;
  op.capturar_error = true;
  op.limite_s = 120.0;
  auto r = plataforma::ejecutar(argv, op);
  // Only the timeout throws here; a failed decode returns normally with a nonzero codigo.
  if (r.vencido) throw DecodeTimeout("ffmpeg decode timed out after 120 s for " + ruta.string());
  return r;
}

fs::path ruta_cache(const fs::path& audio_path) {
  fs::path c = audio_path;
  // Appends instead of replacing the extension, so a.mp3 and a.wav in one folder keep separate
  // records.
  c += ".music.json";
  return c;
}

Json analyze_track(const fs::path& path, bool force, bool need_gender, bool need_emb,
                   const ServiciosCancion& servicios) {
  const Etiquetas et = etiquetas_de(servicios);
  const fs::path cache = ruta_cache(path);
  std::error_code ec;
  // With the error_code overload a path that cannot be examined reads as absent instead of
  // throwing.
  if (!force && fs::exists(cache, ec)) {
    if (auto data = desde_cache(path, cache, need_gender, need_emb, et)) return std::move(*data);
  }

  // Measuring comes first because both tags need the duration. An exception here leaves any older
  // record on disk unchanged.
  const Medida m = medidor(servicios)(path);
  std::optional<std::string> voz;
  if (need_gender && et.detect_vocal_gender) voz = et.detect_vocal_gender(path, m.duration);
  std::optional<std::vector<double>> emb;
  if (need_emb && et.clap_audio_emb) emb = et.clap_audio_emb(path, m.duration);

  Json r = Json::object();
  r["version"] = ANALYSIS_VERSION;
  r["file"] = path.string();
  filas::cancion::fijar_duracion(r, herramientas::redondear(m.duration, 3));
  r["bpm"] = herramientas::redondear(m.bpm, 1);
  r["beats"] = lista(m.beats, 3);
  r["phrases"] = lista(m.phrases, 3);
  r["energy_curve"] = lista(m.energy_curve, 4);
  r["novelty_curve"] = lista(m.novelty_curve, 4);
  r["tempo_stability"] = herramientas::redondear(m.tempo_stability, 3);
  r["vocal_gender"] = voz ? Json(*voz) : Json(nullptr);
  // False when gender was not requested, which lets a later call with need_gender merge it into
  // this record.
  r["vocal_gender_checked"] = need_gender;
  r["sections"] = m.sections;
  // The member is left out, not set to null, when there is no embedding.
  if (emb && !emb->empty()) r["clap_emb"] = *emb;
  herramientas::escribir_json(cache, r, herramientas::kFormaLinea);
  return r;
}

}  // namespace brelondo
