/*
 * Turns a still photo into a scene entry with a fixed four-second span, plus a small metadata
 * record. The entry's quality label, blur score and face count come from one decode of the image,
 * its type from keywords in the file name. A second decode supplies only the dimensions, so a
 * failed read still yields an entry, labelled "error".
 */
#include "ostrival/fotos_calidad.h"

#include <opencv2/imgproc.hpp>

#include "ostrival/analisis_archivos.h"
#include "ostrival/calidad_destacados.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/escenas_registro.h"
#include "filas/plan.h"
#include "plataforma/imagen.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

std::tuple<double, std::string, int> analyze_image_quality(const std::filesystem::path& image_path) {
  // Kept outside the try so that its exception reaches the caller instead of becoming an "error"
  // result.
  comprobar_cascada();
  try {
    const auto img = plataforma::leer_imagen(image_path);
    if (!img) return {0.0, "error", 0};
    cv::Mat gris;
    cv::cvtColor(*img, gris, cv::COLOR_BGR2GRAY);
    const double blur = varianza_laplaciano(gris);
    const double brillo = cv::mean(gris)[0];
    cv::Mat chico;
    // Only face detection uses this reduced copy, stretched to 320x180 whatever the aspect ratio;
    // blur and brightness are measured at full size.
    cv::resize(gris, chico, cv::Size(320, 180), 0, 0, cv::INTER_LINEAR);
    const int caras = ajustes_escenas().caras ? static_cast<int>(detectar_caras(chico).size()) : 0;
    std::string q = "good";
    // Blur is tested first, unrounded, so a picture both below the threshold and dark is labelled
    // "blurry".
    if (blur < BLUR_THRESHOLD_REJECT) q = "blurry";
    else if (brillo < 20) q = "too_dark";
    else if (brillo > 240) q = "overexposed";
    return {redondear(blur, 1), q, caras};
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    log_fallo(e);
    return {0.0, "error", 0};
  }
}

std::string tipo_foto(const std::string& n) {
  static const std::pair<const char*, std::vector<const char*>> tabla[] = {
      {"detail", {"ring", "flower", "decor", "detail", "table", "cake", "bouquet"}},
      {"couple", {"couple", "portrait", "kiss", "bride", "groom"}},
      {"ceremony", {"ceremon", "church", "altar", "vow"}},
  };
  // Matches are substrings and table order decides: "spring_kiss.jpg" gives "detail" through
  // "ring" before "kiss" is tried.
  for (const auto& [tipo, claves] : tabla)
    for (const char* k : claves)
      if (n.find(k) != std::string::npos) return tipo;
  return "detail";
}

std::pair<Json, Json> analyze_photo(const std::filesystem::path& image_path) {
  Json meta = {{"file_size_mb", redondear(static_cast<double>(std::filesystem::file_size(image_path)) / 1048576.0, 2)}};
  const auto [blur, quality, caras] = analyze_image_quality(image_path);
  try {
    if (const auto img = plataforma::leer_imagen(image_path)) {
      meta["width"] = img->cols;
      meta["height"] = img->rows;
    }
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    log_fallo(e);
  }
  std::string lower = image_path.filename().string();
  // Lowers ASCII letters only, which suffices for the keywords in tipo_foto.
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  Json entrada = Json::object();
  const filas::EscenaEditable e(entrada);
  e.fijar_indice(0);
  e.fijar_inicio(0.0);
  e.fijar_fin(4.0);
  e.fijar_duracion(4.0);
  // These strings restate the 0.0 and 4.0 set above and must change with them.
  entrada["timecode_start"] = "00:00:00.000";
  entrada["timecode_end"] = "00:00:04.000";
  e.fijar_tipo(tipo_foto(lower));
  entrada["position_ratio"] = 0.5;
  entrada["blur_score"] = blur;
  e.fijar_calidad(quality);
  entrada["motion_score"] = 0.0;
  entrada["face_count"] = caras;
  entrada["stable_segments"] = Json::array();
  entrada["highlight_regions"] = Json::array();
  entrada["is_photo"] = true;
  return {entrada, meta};
}

}  // namespace ostrival
