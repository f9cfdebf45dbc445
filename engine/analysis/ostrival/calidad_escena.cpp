/*
 * Measures a scene in one pass over an evenly spaced grid of samples, taken from the first source
 * that applies: the stored quality series, the ffmpeg pipe or seeks with OpenCV. Each source feeds
 * the same recorder, which builds the motion timeline, the sample list and the values behind the
 * averages. The label, stable stretches and highlight regions are then worked out from those lists
 * alone. The last live view is state shared by the whole process, and a mutex guards each access
 * to it.
 */
#include "ostrival/calidad_escena.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "eventos/canal.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/calidad_destacados.h"
#include "ostrival/escenas_registro.h"
#include "ostrival/tuberia_cuadros.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

namespace {

// Allocated once and never freed, as is the pointer below, so both stay usable while other static
// objects are destroyed at exit.
std::mutex& cerrojo_vista() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<const VistaUltima>& vista_guardada() {
  static auto* v = new std::shared_ptr<const VistaUltima>;
  return *v;
}

// The pipe's middle sample, held until the scene's averages and label are known, since the live
// view reports those too.
struct Candidata {
  cv::Mat imagen;
  std::vector<cv::Rect> caras;
  double t = 0, blur = 0, brillo = 0;
};

double media(const std::vector<double>& v) {
  return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// The order of the tests decides: a scene with blur 30 and brightness 10 is "too_dark", not
// "slightly_blurry", while blur under 20 wins over any brightness.
std::string etiqueta(double avg_blur, double avg_lum) {
  if (avg_blur < BLUR_THRESHOLD_REJECT) return "blurry";
  if (avg_lum < 20) return "too_dark";
  if (avg_lum > 240) return "overexposed";
  if (avg_blur < BLUR_THRESHOLD_WARN) return "slightly_blurry";
  return "good";
}

// A record with only the label set; scores stay 0 and the lists stay empty.
MedidaEscena fallo(const std::string& q) {
  MedidaEscena m;
  m.quality = q;
  return m;
}

}  // namespace

// 1920 x 1080 gives 1.7778. Missing, non-numeric or zero sizes give no value, so the division
// never meets a zero.
std::optional<double> _aspecto(const Json& meta) {
  if (!meta.is_object() || meta.empty()) return std::nullopt;
  if (!meta.contains("width") || !meta.contains("height")) return std::nullopt;
  const Json &w = meta["width"], &h = meta["height"];
  if (!w.is_number() || !h.is_number()) return std::nullopt;
  const double a = w.get<double>(), b = h.get<double>();
  if (a == 0 || b == 0) return std::nullopt;
  return redondear(a / b, 4);
}

std::optional<VistaUltima> ultima_vista() {
  std::lock_guard lk(cerrojo_vista());
  if (!vista_guardada()) return std::nullopt;
  return *vista_guardada();
}

void olvidar_ultima_vista() {
  std::lock_guard lk(cerrojo_vista());
  vista_guardada().reset();
}

MedidaEscena analyze_scene_frames(const std::filesystem::path& video_path, double start_sec, double end_sec,
                                  const OpcionesEscena& o) {
  if (o.scene_index && o.total_scenes)
    tprint("    Escena " + std::to_string(*o.scene_index) + "/" + std::to_string(*o.total_scenes) +
           ": frames, blur, movimiento, caras\u2026");
  // Called outside the try block so that its exception reaches the caller instead of becoming an
  // "error" record.
  comprobar_cascada();
  const AjustesEscenas aj = ajustes_escenas();
  try {
    // The floor of 0.1 s keeps the divisions by duration valid for an empty or reversed scene.
    const double duration = std::max(end_sec - start_sec, 0.1);
    const long long motion_n = _sample_count(duration, o.n_samples);
    // The grid includes both ends of the scene: 13 samples over 4 s are 4 / 12 = 0.333 s apart.
    const double dt = duration / static_cast<double>(std::max<long long>(motion_n - 1, 1));
    // Spreads n_samples picks over the motion grid for the sharpness and brightness averages: 4
    // picks over 13 samples are 0, 4, 8 and 12. On a short grid some round to the same index and
    // the set keeps one: 4 picks over 2 samples leave 0 and 1.
    std::set<long long> indices_calidad;
    for (long long i = 0; i < o.n_samples; ++i)
      indices_calidad.insert(static_cast<long long>(
          std::nearbyint(static_cast<double>(i) * static_cast<double>(motion_n - 1) /
                         static_cast<double>(std::max<long long>(o.n_samples - 1, 1)))));

    LineaMovimiento linea;
    std::vector<MuestraCuadro> muestras;
    std::vector<double> q_blur, q_lum;
    int max_caras = 0;
    std::optional<Candidata> candidata;

    // Takes one sample from whichever source is running; times come from the grid index i, not
    // from the frame. Motion belongs to the gap between two samples, so it is dated half a step
    // earlier: with dt 0.333, sample 1 goes at 0.167 s after the start. The first sample has no
    // predecessor and adds no motion point.
    auto anotar = [&](long long i, bool con_previo, double blur, int caras, double mov, double brillo) {
      if (con_previo) linea.push_back({start_sec + (static_cast<double>(i) - 0.5) * dt, mov});
      if (indices_calidad.count(i)) {
        q_blur.push_back(blur);
        q_lum.push_back(brillo);
      }
      max_caras = std::max(max_caras, caras);
      muestras.push_back({start_sec + static_cast<double>(i) * dt, blur, caras, mov, brillo});
    };

    std::vector<long long> sel;
    if (o.serie) {
      auto [idx, n] = o.serie->seleccion(start_sec, end_sec);
      // Only faces counted during the read are used: a scene with an uncounted pick is measured anew.
      const bool contadas = std::all_of(idx.begin(), idx.end(), [&](long long n) {
        // The range is tested first, so at() is reached only with a valid frame number.
        return n >= 0 && n < o.serie->cuadros() && o.serie->caras.at(static_cast<size_t>(n)) >= 0;
      });
      // The pick count must equal motion_n, because dt and the quality indices were derived from
      // it. Otherwise sel stays empty and the frames are read from the clip.
      if (static_cast<long long>(idx.size()) == motion_n && contadas) sel = std::move(idx);
    }
    if (!sel.empty()) {
      const SerieCalidad& s = *o.serie;
      for (long long i = 0; i < static_cast<long long>(sel.size()); ++i) {
        const long long n = sel[static_cast<size_t>(i)];
        const size_t un = static_cast<size_t>(n);
        double mov = 0.0;
        if (i >= 1) {
          // The series holds motion by distance in frames, for distances K0 to K. A pick outside
          // that range, such as the same frame twice when K0 is 1, counts as no motion.
          const long long salto = n - sel[static_cast<size_t>(i - 1)];
          if (salto >= s.K0 && salto <= s.K) mov = s.mov.at(un).at(static_cast<size_t>(salto));
        }
        anotar(i, i >= 1, s.blur.at(un), s.caras.at(un), mov, s.brillo.at(un));
      }
    } else if (aj.ffmpeg) {
      // The rate asked is the grid's own, 13 / 4 = 3.25 frames a second in the example above, so
      // that frame i of the pipe lines up with grid index i.
      TuberiaCuadros tubo(video_path, start_sec, end_sec, redondear(static_cast<double>(motion_n) / duration, 3));
      cv::Mat previo;
      const long long medio = motion_n / 2;
      long long i = 0;
      while (auto f = tubo.siguiente()) {
        const cv::Mat& g = *f;
        const double blur = varianza_laplaciano(g);
        const double brillo = cv::mean(g)[0];
        std::vector<cv::Rect> caras;
        if (aj.caras) caras = detectar_caras(g);
        const double mov = previo.empty() ? 0.0 : movimiento(g, previo);
        anotar(i, !previo.empty(), blur, static_cast<int>(caras.size()), mov, brillo);
        // Only the middle sample is kept, and only while the event channel is active. The clone
        // gives the candidate its own pixels.
        if (i == medio && eventos::activo())
          candidata = Candidata{g.clone(), caras, start_sec + static_cast<double>(i) * dt, blur, brillo};
        previo = g;
        ++i;
      }
    } else {
      config::Video cap = config::abrir_video(video_path);
      if (!cap.isOpened()) return fallo("error");
      cv::Mat previo;
      for (long long i = 0; i < motion_n; ++i) {
        plataforma::comprobar_interrupcion();
        cv::Mat cuadro;
        const auto de_nuevo = [&] { return config::abrir_video(video_path); };
        // A sample that can't be read is skipped without ending the scene. previo then stays at
        // the last frame read, and the next sample is compared with that one.
        if (!config::leer_en(cap, start_sec + static_cast<double>(i) * dt, cuadro, de_nuevo) || cuadro.empty()) continue;
        cv::Mat g;
        if (cuadro.channels() == 3) cv::cvtColor(cuadro, g, cv::COLOR_BGR2GRAY);
        else g = cuadro;
        const double blur = varianza_laplaciano(g);
        const double brillo = cv::mean(g)[0];
        int caras = 0;
        if (aj.caras) {
          cv::Mat chico;
          cv::resize(g, chico, cv::Size(320, 180), 0, 0, cv::INTER_LINEAR);
          caras = static_cast<int>(detectar_caras(chico).size());
        }
        const double mov = previo.empty() ? 0.0 : movimiento(g, previo);
        anotar(i, !previo.empty(), blur, caras, mov, brillo);
        previo = g;
      }
      cap.release();
    }

    // Tests the quality picks, not the samples: frames that all miss the chosen indices also end
    // as "no_frames".
    if (q_blur.empty()) return fallo("no_frames");
    const double avg_blur = media(q_blur), avg_lum = media(q_lum);
    std::vector<double> movs;
    for (const auto& p : linea) movs.push_back(p.second);
    MedidaEscena r;
    r.motion_score = movs.empty() ? 0.0 : redondear(media(movs), 1);
    r.quality = etiqueta(avg_blur, avg_lum);
    r.blur_score = redondear(avg_blur, 1);
    r.face_count = max_caras;

    if (candidata) {
      auto v = std::make_shared<VistaUltima>();
      v->imagen = candidata->imagen;
      Json caras = Json::array();
      // Face boxes are stored as fractions of the image, so they hold at any display size: x 80 in
      // a 320-wide frame becomes 0.25.
      const double W = candidata->imagen.cols, H = candidata->imagen.rows;
      for (const auto& c : candidata->caras)
        caras.push_back({redondear(c.x / W, 4), redondear(c.y / H, 4), redondear(c.width / W, 4), redondear(c.height / H, 4)});
      v->campos = {{"ruta", video_path.string()},
                   {"archivo", video_path.filename().string()},
                   {"t", redondear(candidata->t, 1)},
                   {"medidas",
                    {{"nitidez", redondear(candidata->blur, 1)},
                     {"movimiento", r.motion_score},
                     {"brillo", redondear(candidata->brillo, 1)}}},
                   {"calidad", r.quality},
                   {"caras", caras}};
      // The record is complete before the lock is taken, so a reader sees either the old view or
      // the whole new one.
      std::lock_guard lk(cerrojo_vista());
      vista_guardada() = std::move(v);
    }

    const Destacados d = destacados(o.destacados);
    const bool malo = r.quality == "blurry" || r.quality == "error" || r.quality == "no_frames";
    // Stable stretches need a scene of 4 s and highlight regions one of 2 s, so a 3 s scene can
    // get regions but no stretches. Blurry scenes get neither.
    if (duration >= 4.0 && !malo && !linea.empty()) r.stable_segments = d.segmentos_estables(linea, start_sec, end_sec);
    if (duration >= 2.0 && !malo && r.quality != "too_short" && !muestras.empty()) {
      const Zonas muertas = linea.empty() ? Zonas{} : d.zonas_manejo(linea);
      r.highlight_regions = d.regiones(muestras, start_sec, end_sec, muertas, o.audio_events, o.serie_hl);
    }
    return r;
  } catch (const std::exception& e) {
    // Must come before the logging, so that an interruption goes on to the caller and isn't turned
    // into an "error" record.
    plataforma::relanzar_interrupcion();
    log_fallo(e);
    return fallo("error");
  }
}

}  // namespace ostrival
