// The single pass cut in two: the ffmpeg child decodes and halves the picture to bgr24 (and
// encodes the viewer copy); the rest of the filter graph, which makes the composite frame from
// that picture, runs in this process on several threads, each with its own graph instance.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "pasada/comando.h"

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace pasada {

// A failure of the in-process filter graph (building it or filtering a frame).
class ErrorGrafo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ComandoPartido {
  std::vector<std::string> argv;  // the child: halved bgr24 frames of ancho x alto to its pipe
  std::string filtro_hija;
  std::string resto;              // the graph run here, from "[in]" to "[s]"
  int ancho = 0, alto = 0;
  std::size_t tam_crudo() const noexcept { return static_cast<std::size_t>(ancho) * alto * 3; }
};

// False only when RUVO_LECTURA_GRAFO is exactly "0" (read at each call).
bool grafo_en_proceso();

// The cut command for `c`, or nullopt where the graph does not start with the software halving
// (the exact mode, a small source), where the pictures are only known identical on one child.
std::optional<ComandoPartido> partir(const Comando& c);

// Replaces the text of the graph a reader runs in this process (tests); an empty function
// restores the default.
void fijar_prueba_grafo(std::function<std::string(const std::string&)> cambiar);
// The text a reader runs for `resto`: `resto` itself unless a test replaced it.
std::string texto_del_grafo(const std::string& resto);

// One instance of a filter graph from bgr24 frames of ancho x alto (source "[in]") to bgr24
// frames (sink "[s]"), run on the calling thread.
class Grafo {
 public:
  // Throws ErrorGrafo when the text does not make a graph.
  Grafo(const std::string& texto, int ancho, int alto);
  ~Grafo();
  Grafo(const Grafo&) = delete;
  Grafo& operator=(const Grafo&) = delete;

  // The graph's frame for one packed ancho x alto CV_8UC3 frame, as a fresh continuous Mat.
  // Throws ErrorGrafo when the graph fails or gives no frame.
  cv::Mat filtrar(const cv::Mat& crudo);

 private:
  AVFilterGraph* grafo_ = nullptr;
  AVFilterContext* fuente_ = nullptr;
  AVFilterContext* sumidero_ = nullptr;
  AVFrame* entrada_ = nullptr;
  AVFrame* salida_ = nullptr;
  int ancho_, alto_;
  long long pts_ = 0;
};

// `hilos` threads, each with its own Grafo, filtering frames handed in and giving them back in
// the same order; at most `tope` frames in flight (handed in and not yet taken out).
class GrafoEnHilos {
 public:
  GrafoEnHilos(std::string texto, int ancho, int alto, int hilos, std::size_t tope);
  ~GrafoEnHilos();
  GrafoEnHilos(const GrafoEnHilos&) = delete;
  GrafoEnHilos& operator=(const GrafoEnHilos&) = delete;

  std::size_t en_vuelo() const;
  std::size_t tope() const noexcept { return tope_; }
  int hilos() const noexcept { return static_cast<int>(hilos_.size()); }
  // Hands one frame in; std::logic_error when `tope` are already in flight.
  void poner(cv::Mat crudo);
  // The oldest frame's result, waiting for it; throws ErrorGrafo with the graph's error, and
  // std::logic_error when nothing is in flight.
  cv::Mat sacar();
  // Ends and joins every thread; frames in flight are dropped. Any number of calls.
  void parar() noexcept;

 private:
  struct Trabajo {
    cv::Mat crudo, hecho;
    std::string error;
    bool listo = false;
  };
  void trabajar();

  const std::string texto_;
  const int ancho_, alto_;
  const std::size_t tope_;
  mutable std::mutex m_;
  std::condition_variable hay_trabajo_, hay_hecho_;
  std::deque<std::shared_ptr<Trabajo>> pendientes_;  // not yet taken by a thread
  std::deque<std::shared_ptr<Trabajo>> orden_;       // every frame in flight, oldest first
  bool parar_ = false;
  std::vector<std::thread> hilos_;
};

}  // namespace pasada
