// Per-frame quality of one clip measured during its single read (sharpness, brightness, faces and
// motion against the last K frames), and the choice of the frames a constant-rate sampling of a
// scene would have taken, so a scene served from the series is not decoded again. Faces can wait
// for the end of their scene and be counted only at the frames its sampling takes. Also the
// module's reading switches, the face cascade and the motion scale shared by the scene measures.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace ostrival {

class CascadaHaar;

// At most this many frames of the single read's series wait for their scene's end before their
// faces are counted (about 17 MB of 320 x 180 frames); of those that may still be picks then, half
// as many again wait on.
inline constexpr long long CARAS_EN_ESPERA = 300;
// At most this many more of those may wait in a file of the series' own (about 1 GB of 320 x 180
// frames) where the series is given a folder for it.
inline constexpr long long CARAS_EN_DISCO = 18000;

// Switches of the scene measures, read once (faces: RUVO_CARAS not "0"; fast reading: RUVO_RAPIDA
// "1" or unset, or draft reading; ffmpeg: found at start; face threads of the single read's
// series: RUVO_CARAS_HILOS, 2 when unset, 0 counts faces on the reader's thread; frames waiting
// for their scene's end: RUVO_CARAS_ESPERA, CARAS_EN_ESPERA when unset, 0 counts every frame;
// frames past the wait let go when no end of their scene can pick them: RUVO_CARAS_PODA not "0").
// Tests may change them.
struct AjustesEscenas {
  bool caras = true;
  bool rapida = true;
  bool borrador = false;
  bool ffmpeg = true;
  int hilos_caras = 2;
  long long espera_caras = CARAS_EN_ESPERA;
  bool poda_caras = true;
};
AjustesEscenas& ajustes_escenas();

// OpenCV's frontal-face cascade file (Debian's package opencv-data).
std::filesystem::path archivo_cascada();
// The cascade file `ruta`, loaded once per thread (a classifier is not shared between threads).
// Throws std::runtime_error when it cannot be loaded.
cv::CascadeClassifier& cascada_caras(const std::filesystem::path& ruta = archivo_cascada());
// The cascade file `ruta` read by this module's own face scan (loaded once per file); null when
// the scan cannot serve it (OpenCV's classifier then does).
std::shared_ptr<const CascadaHaar> cascada_propia(const std::filesystem::path& ruta = archivo_cascada());
// Throws std::runtime_error, as cascada_caras, where the cascade `ruta` cannot serve the face scan.
// Where this module's own scan reads it, OpenCV's classifier is never loaded for it.
void comprobar_cascada(const std::filesystem::path& ruta = archivo_cascada());
// Faces on an 8-bit grey frame by the cascade `ruta`: scale 1.1, 3 neighbours, smallest 15 x 15.
// The same faces as OpenCV's classifier, by this module's own scan wherever it can read the cascade.
std::vector<cv::Rect> detectar_caras(const cv::Mat& gris, const std::filesystem::path& ruta = archivo_cascada());

// Mean absolute grey difference / 255 * 100 (0 identical, 100 black against white everywhere).
double movimiento(const cv::Mat& a, const cv::Mat& b);
// Variance of the Laplacian of an 8-bit grey frame (the value of its 64-bit Laplacian).
double varianza_laplaciano(const cv::Mat& gris);

// max(n_samples, min(trunc(duration * 3.0), 6000)).
long long _sample_count(double duration, long long n_samples = 4);
// False only when RUVO_CALIDAD_PASADA is "0" (read at each call).
bool _calidad_en_pasada();

// An exact fraction of 64-bit integers (denominator positive).
struct Fraccion {
  long long num = 0, den = 1;
};
// The closest fraction to the exact value of `x` whose denominator is at most `max_den`.
Fraccion fraccion_cercana(double x, long long max_den);
// `x` written with three decimals (correctly rounded, exact ties to even), in thousandths.
long long milesimas(double x);

// The dump form of a series.
struct VolcadoSerie {
  double fps = 0;
  std::vector<double> blur;
  std::vector<double> brillo;
  std::vector<int> caras;  // -1: not counted
  std::vector<float> mov;  // row-major, `filas` rows of `columnas` entries
  long long filas = 0;
  long long columnas = 0;
};

// Counts the faces of one 8-bit grey frame.
using ContadorCaras = std::function<int(const cv::Mat& gris)>;

class SerieCalidad {
 public:
  // `caras` / `rapida`: the switches (none: the module's). `hilos_caras` > 0 counts the faces on
  // that many threads of the series' own, off the caller's thread: the counts are then complete
  // only after `terminar_caras`. `contar`: how faces are counted (none: `detectar_caras`).
  explicit SerieCalidad(double fps, std::optional<bool> caras = std::nullopt, std::optional<bool> rapida = std::nullopt,
                        int hilos_caras = 0, ContadorCaras contar = {});

  // One frame (180 x 320, 8-bit grey); an empty Mat adds nothing. With face threads, waits while
  // a few frames per thread are already waiting to be counted, and rethrows a counting failure.
  void cuadro(const cv::Mat& g);

  // From now on faces wait to be counted until the scene holding them has ended: only the frames
  // `seleccion` picks for that scene are counted (the others keep -1 in `caras`), and a frame
  // still waiting when `ventana` later frames have come is counted then, so at most `ventana`
  // frames wait. Nothing to do with faces off or `ventana` 0.
  // `duracion`: the clip's length in seconds by its metadata (a clip without cuts is one scene
  // ending there). With it, and while every scene's end is bound to under 2000 s from its start,
  // a frame that waited `ventana` frames is counted only if some end its scene can still have
  // would pick it; such frames wait on, at most `ventana` / 2 of them, and are let go as soon as the
  // scene's growing length rules them out. Scenes start where the previous one ended (0 first),
  // their times at the series' rate. `duracion` is not used with the module's `poda_caras` off.
  void esperar_escenas(long long ventana = CARAS_EN_ESPERA, std::optional<double> duracion = std::nullopt);

  // Frames that may still be picks past the `ventana` / 2 kept in memory wait on in a file of the
  // series' own in `carpeta` (removed from the folder as it is made; at most CARAS_EN_DISCO frames
  // of the first frame's size) rather than being counted. Where the file cannot be made or
  // written, or its largest size would leave the folder's disk under a gigabyte free, they are
  // counted as without it; a frame that cannot be read back throws std::runtime_error.
  void esperar_en(const std::filesystem::path& carpeta);

  // The scene [start, end] has ended and `siguiente` is the index of the next scene's first frame
  // (`cuadros()` after the last scene): the waiting frames its selection picks are counted, the
  // other waiting frames before `siguiente` are let go. When the picks are not all known and
  // before `siguiente`, every waiting frame is counted and the series stops waiting.
  void fin_de_escena(double start, double end, long long siguiente);

  // Counts the frames still waiting (with a length and no scene ended: those the one scene
  // [0, length] picks), waits for the face threads, ends them and fills `caras`; rethrows a
  // counting failure. Later frames are counted on the caller's thread.
  void terminar_caras();

  VolcadoSerie volcado() const;
  // Throws std::invalid_argument when the arrays do not fit together.
  static SerieCalidad de_volcado(const VolcadoSerie& z);

  // Frame indices a constant-rate sampling of [start, end] picks, and the scene's sample count.
  std::pair<std::vector<long long>, long long> seleccion(double start, double end) const;

  double fps;
  int K0;
  int K;
  std::vector<double> blur;
  std::vector<double> brillo;
  std::vector<int> caras;  // -1: not counted (no scene picks the frame)
  std::vector<std::vector<float>> mov;

  long long cuadros() const noexcept { return static_cast<long long>(blur.size()); }
  // Frames whose faces were counted (or handed to the face threads) so far.
  long long caras_contadas() const noexcept { return contadas_; }
  // Frames kept waiting for their scene's end (at most one and a half times the wait).
  long long en_espera() const noexcept { return static_cast<long long>(espera_.size() + candidatas_.size()); }
  // Frames waiting in the series' file.
  long long en_disco() const noexcept { return static_cast<long long>(en_disco_.size()); }

 private:
  bool caras_on_;
  bool rapida_;
  ContadorCaras contar_;
  std::vector<cv::Mat> _anillo;  // the last K frames, oldest first
  struct Hilos;
  std::shared_ptr<Hilos> hilos_;  // the face threads, while they run
  std::vector<long long> fuente_;  // with face threads or waiting: the frame whose count each frame takes
  long long ventana_ = 0;          // > 0 while faces wait for their scene's end
  std::deque<std::pair<long long, cv::Mat>> espera_;  // waiting frames (their own count), oldest first
  // Frames past the window that some end of their scene could still pick, oldest first (all older
  // than those of `espera_`).
  std::deque<std::pair<long long, cv::Mat>> candidatas_;
  class Disco;
  std::shared_ptr<Disco> disco_;
  std::optional<std::filesystem::path> carpeta_disco_;
  // Frames past `candidatas_` waiting in `disco_` (frame, slot), oldest first (all older than
  // those of `candidatas_`).
  std::deque<std::pair<long long, std::size_t>> en_disco_;
  std::optional<double> duracion_;  // the clip's length by its metadata, while it bounds the scenes
  std::optional<double> largo_;     // the same, kept: where a clip without cuts ends
  double inicio_ = 0.0;             // start of the scene still open
  Fraccion R_{};                    // the rate as the selection takes it
  long long Sm_ = 0, primero_ = 0;  // the open scene's start in thousandths, and its first frame
  long long contadas_ = 0;
  bool escena_terminada_ = false;

  void contar_ahora(long long i, const cv::Mat& g);
  // Into the file when it takes it; else counted now.
  void guardar_o_contar(long long i, const cv::Mat& g);
  void contar_del_disco(long long i, std::size_t slot);
  void contar_en_disco();  // every frame of the file, oldest first
  void contar_esperas();
  void dejar_de_esperar();
  // True when the frame whose count `j` holds could still be a pick of the open scene, the last
  // frame read being `cuadros() - 1`.
  bool puede_elegirse(long long j) const;
  bool podando() const;
  std::vector<long long> elegidos(double start, double end, bool& completa) const;
  long long primer_cuadro(double start) const;  // ceil(start * fps), start to three decimals
};

}  // namespace ostrival
