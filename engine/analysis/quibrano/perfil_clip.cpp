/*
 * Builds one clip's profile: it samples frames, measures sharpness, exposure, shake, zoom and
 * motion on them, adds image tags and a framing label, then asks for a verdict on the finished
 * record. The frames are read once and shared by the frame-based measures. A clip without frames
 * leaves early with a fixed record that fails the verdict, so callers get a profile in both cases.
 */
#include "quibrano/perfil_clip.h"

#include <algorithm>

#include "config/tablas.h"
#include "filas/plan.h"
#include "plataforma/modulos.h"
#include "quibrano/encuadre.h"
#include "quibrano/etiquetas.h"
#include "quibrano/muestreo.h"
#include "quibrano/numeros.h"

namespace quibrano {
namespace {

using herramientas::Json;

Json redondeados(const std::vector<double>& v, int d) {
  Json a = Json::array();
  for (double x : v) a.push_back(redondear(x, d));
  return a;
}

// Stands in for the measurements when there are no frames. The verdict is written directly as
// false instead of being computed, and the path, times and key are still the clip's own, so the
// record can be stored and found like a measured one.
Perfil sin_cuadros(const std::string& key, const std::string& video, double start, double end) {
  Perfil p = Perfil::object();
  p["key"] = key;
  const filas::TramoEditable t(p);
  t.fijar_video(video);
  t.fijar_desde_guardado(start);
  t.fijar_hasta_guardado(end);
  p["tags"] = Json::object();
  p["top_tag"] = "unknown";
  p["embedding"] = nullptr;
  p["motion"] = {0.0};
  p["motion_peak_t"] = start;
  p["sharpness"] = 0.0;
  p["exposure_bad"] = 1.0;
  p["quemado"] = 1.0;
  p["aplastado"] = 1.0;
  p["shake"] = 99.0;
  p["framing"] = "detail";
  p["zoom"] = {99.0};
  p["shake_curve"] = {99.0};
  p["sample_step"] = 0.0;
  p["quality_ok"] = false;
  p["siglip"] = false;
  return p;
}

// Gives one value per frame, in frame order, so an index into the result is also an index into the
// frames.
template <class F>
std::vector<double> por_cuadro(const std::vector<cv::Mat>& f, F medida) {
  std::vector<double> v;
  for (const auto& x : f) v.push_back(medida(x));
  return v;
}

}  // namespace

Perfil profile_clip(const Json& clip, const FuentePersonas& personas) {
  const std::string video = filas::Tramo(clip).video_exigido();
  const double start = filas::Tramo(clip).desde_exigido(), end = filas::Tramo(clip).hasta_exigido();
  const std::string key = clave_clip(video, start, end);
  const std::vector<cv::Mat> frames = sample_frames(video, start, end);
  if (frames.empty()) return sin_cuadros(key, video, start, end);

  // N frames have N - 1 gaps: 5 frames over 2 s give 0.5. The floor of 1 keeps a single frame from
  // dividing by zero.
  const double step = (end - start) / double(std::max<size_t>(1, frames.size() - 1));
  const auto sh = shake_curve(frames);
  const auto sharp = por_cuadro(frames, [](const cv::Mat& x) { return sharpness(x); });
  // Collected apart and copied into the profile near the end, just before the verdict.
  Perfil medidas = Perfil::object();
  medidas["sharpness"] = redondear(mediana(sharp), 1);
  medidas["sharp_curve"] = redondeados(sharp, 1);
  medidas["exposure_bad"] = redondear(mediana(por_cuadro(frames, [](const cv::Mat& x) { return exposure_bad(x); })), 3);
  medidas["quemado"] = redondear(mediana(por_cuadro(frames, [](const cv::Mat& x) { return quemado(x); })), 3);
  medidas["aplastado"] = redondear(mediana(por_cuadro(frames, [](const cv::Mat& x) { return aplastado(x); })), 3);
  medidas["shake"] = redondear(mediana(sh), 2);
  medidas["shake_curve"] = sh;
  medidas["zoom"] = zoom_curve(frames, step);
  medidas["sample_step"] = redondear(step, 3);

  const auto mot = motion_curve(frames);
  // The first of equal maxima wins, and an empty curve gives 0.
  const size_t pico = size_t(std::max_element(mot.begin(), mot.end()) - mot.begin());
  const auto sig = siglip_analyze(frames);

  Perfil p = Perfil::object();
  p["key"] = key;
  const filas::TramoEditable t(p);
  t.fijar_video(video);
  t.fijar_desde_guardado(start);
  t.fijar_hasta_guardado(end);
  p["tags"] = sig ? sig->tags : Json::object();
  std::string top = "unknown";
  double mejor = 0;
  // The first tag is taken whatever its score, so negative scores still yield a top tag. After
  // that only a strictly higher score replaces it, and a tie keeps the earlier one.
  if (sig)
    for (auto it = sig->tags.begin(); it != sig->tags.end(); ++it)
      if (top == "unknown" || it.value().get<double>() > mejor) {
        top = it.key();
        mejor = it.value().get<double>();
      }
  p["top_tag"] = top;
  p["embedding"] = sig ? Json(sig->embedding) : Json(nullptr);
  p["motion"] = redondeados(mot, 3);
  // A motion value belongs to the gap between two frames, hence the half step: start 10, step 0.5
  // and peak index 2 give 10 + 2.5 × 0.5 = 11.25.
  p["motion_peak_t"] = redondear(start + (double(pico) + 0.5) * step, 3);
  p["framing"] = framing_label(video, (start + end) / 2.0, personas);
  p["siglip"] = sig.has_value();
  for (auto it = medidas.begin(); it != medidas.end(); ++it) p[it.key()] = it.value();
  // Must come after the copy above, since the verdict is given the profile itself and the quality
  // measures are not in it before.
  p["quality_ok"] = quality_ok(p);
  return p;
}

}  // namespace quibrano

// The stored profiles measure a clip they lack through this entry.
RUVO_ENTRADA(quibrano::FirmaMedidorClip, quibrano_perfil_clip)
quibrano::Perfil quibrano_perfil_clip(const herramientas::Json& clip, const quibrano::FuentePersonas& personas) {
  return quibrano::profile_clip(clip, personas);
}
