#include "vintaloe/vintaloe.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <mutex>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "config/tablas.h"
#include "config/video.h"
#include "herramientas/archivos.h"
#include "nodurel/nodurel.h"
#include "proyecto/bloqueo.h"
#include "proyecto/manifiesto.h"

namespace vintaloe {

namespace fs = std::filesystem;

namespace {

using herramientas::miembro;
using herramientas::verdadero;

constexpr const char* CLAVE = "speaker_presence";
constexpr const char* CLAVE_DETECTOR = "speaker_presence_detector";

void linea(const std::string& texto) {
  static std::mutex m;
  std::lock_guard lk(m);
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

double segundos(const Json& escena, std::string_view clave) {
  const Json& v = miembro(escena, clave);
  return v.is_number() ? v.get<double>() : 0.0;
}

// A stored score counts only when it names the detector that would score it now.
bool puntuada_por(const Json& escena, const std::string& detector) {
  if (!escena.contains(CLAVE)) return false;
  const Json& d = miembro(escena, CLAVE_DETECTOR);
  return d.is_string() && d.get_ref<const std::string&>() == detector;
}

// Sets the score and, right after it, its detector; a score already there keeps its place.
void poner_puntaje(Json& escena, double valor, const std::string& detector) {
  if (!escena.contains(CLAVE)) {
    escena.erase(CLAVE_DETECTOR);
    escena[CLAVE] = valor;
    escena[CLAVE_DETECTOR] = detector;
    return;
  }
  Json nueva = Json::object();
  for (auto& [k, v] : escena.items()) {
    if (k == CLAVE_DETECTOR) continue;
    if (k == CLAVE) {
      nueva[CLAVE] = valor;
      nueva[CLAVE_DETECTOR] = detector;
    } else {
      nueva[k] = std::move(v);
    }
  }
  escena = std::move(nueva);
}

std::string indice_texto(const Json& escena) {
  const Json& i = miembro(escena, "scene_index");
  return i.is_null() ? std::string("None") : herramientas::volcar(i);
}

}  // namespace

std::vector<Candidata> find_candidates(Json& footage_analysis, const Json& transcripts) {
  const Json& speaker = config::SPEAKER();
  const double voz_min = speaker.at("voice_min_seconds").get<double>();
  const long long palabras_min = speaker.at("min_words").get<long long>();
  static const Json vacio = Json::object();
  std::vector<Candidata> r;
  if (!footage_analysis.is_object()) return r;
  for (auto& [ruta, fila] : footage_analysis.items()) {
    if (!fila.is_object()) continue;
    const Json& t = transcripts.is_object() && transcripts.contains(ruta) ? transcripts[ruta] : vacio;
    const Json& segs = miembro(t, "segments");
    if (!segs.is_array() || segs.empty()) continue;
    const bool hebreo = nodurel::is_hebrew_text(
        nodurel::words_in_range(t, 0, std::numeric_limits<double>::infinity()).texto);
    if (!hebreo && nodurel::voice_seconds_in_range(t) < voz_min) continue;
    if (!fila.contains("scenes") || !fila["scenes"].is_array()) continue;
    for (Json& escena : fila["scenes"]) {
      if (verdadero(miembro(escena, "is_photo"))) continue;
      const auto w = nodurel::words_in_range(t, segundos(escena, "start_time"), segundos(escena, "end_time"));
      if (!hebreo && !nodurel::is_hebrew_text(w.texto) && w.cuantas < palabras_min) continue;
      r.push_back({ruta, &escena});
    }
  }
  return r;
}

std::vector<long long> _indices_muestra(double start, double end, long long n_frames, double fps) {
  const double span = std::max(0.5, end - start);
  std::vector<long long> r;
  for (long long i = 0; i < n_frames; ++i) {
    const double t = start + (span * (static_cast<double>(i) + 0.5)) / static_cast<double>(n_frames);
    r.push_back(static_cast<long long>(t * fps));
  }
  return r;
}

MuestraPersonas _sample_person_boxes(const std::string& video_path, double start, double end, long long n_frames) {
  MuestraPersonas r;
  cv::VideoCapture cap;
  {
    config::AperturasComo como("personas");
    cap = config::abrir_video(video_path);
  }
  if (!cap.isOpened()) return r;
  double fps = cap.get(cv::CAP_PROP_FPS);
  if (fps == 0) fps = 25;
  int ancho = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_WIDTH));
  int alto = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_HEIGHT));
  const std::shared_ptr<ostrival::DetectorPersonas> detector = ostrival::_get_detr_model();

  std::vector<cv::Mat> cuadros;
  for (long long i : _indices_muestra(start, end, n_frames, fps)) {
    cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(i));
    cv::Mat f;
    if (cap.read(f) && !f.empty()) cuadros.push_back(std::move(f));
  }
  cap.release();
  if (cuadros.empty()) return r;
  // A capture may report the coded size while it delivers turned frames: boxes are measured in
  // the frame the detector gets.
  ancho = cuadros.front().cols;
  alto = cuadros.front().rows;

  std::vector<std::vector<CajaPersona>> cajas;
  for (const cv::Mat& f : cuadros) {
    cv::Mat rgb;
    cv::cvtColor(f, rgb, cv::COLOR_BGR2RGB);
    const double umbral = config::SPEAKER().at("detr_threshold").get<double>();
    std::vector<CajaPersona> esta;
    for (const ostrival::Deteccion& d : detector->predecir(rgb, umbral))
      if (d.clase == PERSON_CLASS_ID) esta.push_back({d.x1, d.y1, d.x2, d.y2});
    cajas.push_back(std::move(esta));
  }
  r.cajas = std::move(cajas);
  r.ancho = ancho;
  r.alto = alto;
  r.detector = detector->nombre();
  return r;
}

int ensure_speaker_presence(const fs::path& ai_dir, bool force) {
  const fs::path fa_ruta = ai_dir / "footage_analysis.json";
  const fs::path tr_ruta = ai_dir / "transcripts.json";
  if (!fs::exists(fa_ruta)) {
    linea("  [Speaker] footage_analysis.json not found \u2014 run ostrival first");
    return 0;
  }
  if (!fs::exists(tr_ruta)) {
    linea("  [Speaker] transcripts.json missing \u2014 skipping (strict fallback rules apply downstream)");
    return 0;
  }
  Json fa = herramientas::leer_json(fa_ruta);
  const Json tr = herramientas::leer_json(tr_ruta);
  const std::vector<Candidata> candidatas = find_candidates(fa, tr);
  const std::string actual = ostrival::nombre_detector_actual();
  std::vector<Candidata> por_hacer;
  for (const Candidata& c : candidatas)
    if (force || !puntuada_por(*c.escena, actual)) por_hacer.push_back(c);
  linea("  [Speaker] " + std::to_string(candidatas.size()) + " escena(s) candidatas, " +
        std::to_string(por_hacer.size()) + " por calcular");

  const long long n_frames = config::SPEAKER().at("n_frames").get<long long>();
  int hechas = 0;
  for (const Candidata& c : por_hacer) {
    std::error_code ec;
    if (!fs::exists(c.video, ec)) continue;
    Json& escena = *c.escena;
    const MuestraPersonas m =
        _sample_person_boxes(c.video, segundos(escena, "start_time"), segundos(escena, "end_time"), n_frames);
    if (!m.cajas) continue;
    const double v = scene_speaker_presence(*m.cajas, m.ancho, m.alto);
    poner_puntaje(escena, v, m.detector);
    ++hechas;
    linea("    " + fs::path(c.video).filename().string() + " escena " + indice_texto(escena) +
          ": speaker_presence=" + herramientas::volcar(Json(v)));
  }
  if (hechas > 0) herramientas::escribir_json(fa_ruta, fa, herramientas::kFormaIndent2);
  linea("  [Speaker] " + std::to_string(hechas) + " score(s) escritos");
  return hechas;
}

int programa(int argc, char** argv) {
  const std::string uso = "usage: vintaloe [-h] [--force] ai_dir";
  std::optional<std::string> ai_dir;
  bool force = false;
  std::vector<std::string> sobran;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << uso << "\n\nCompute speaker_presence for speech-candidate scenes\n\n"
                << "positional arguments:\n  ai_dir      folder containing footage_analysis.json + transcripts.json\n\n"
                << "options:\n  -h, --help  show this help message and exit\n  --force     recompute cached scores\n";
      return 0;
    }
    if (a == "--force") force = true;
    else if (a.size() > 1 && a[0] == '-') sobran.push_back(a);
    else if (!ai_dir) ai_dir = a;
    else sobran.push_back(a);
  }
  if (!ai_dir) {
    std::cerr << uso << "\nvintaloe: error: the following arguments are required: ai_dir\n";
    return 2;
  }
  if (!sobran.empty()) {
    std::string lista;
    for (const auto& s : sobran) lista += (lista.empty() ? "" : " ") + s;
    std::cerr << uso << "\nvintaloe: error: unrecognized arguments: " << lista << "\n";
    return 2;
  }
  const fs::path dir(*ai_dir);
  if (!fs::exists(dir / "footage_analysis.json")) {
    linea("ERROR: footage_analysis.json not found \u2014 run ostrival first");
    return 1;
  }
  try {
    // In a project folder the pass is one more job: it never runs beside another writer.
    std::optional<proyecto::Bloqueo> bloqueo;
    if (fs::exists(dir / proyecto::ARCHIVO)) {
      bloqueo.emplace(dir);
      try {
        bloqueo->entrar();
      } catch (const proyecto::Ocupado& o) {
        std::cerr << "vintaloe: the project is busy with another job (pid " << o.pid() << "); nothing written\n";
        return 3;
      }
    }
    ensure_speaker_presence(dir, force);
  } catch (const std::exception& e) {
    std::cerr << "vintaloe: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vintaloe
