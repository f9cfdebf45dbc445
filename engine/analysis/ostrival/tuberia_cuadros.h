// Frames of one stretch of a clip as small grey images from one sequential ffmpeg decode through a
// pipe (one seek, to the stretch's start): ffmpeg drops frames to the asked rate, scales and
// converts to grey. The child starts at the first request and never outlives the reader by more
// than a 5-second wait.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "plataforma/subproceso.h"

namespace ostrival {

// Python-style shortest text of a float: 12.5, 0.0, 3.0.
std::string texto_corto(double x);

// The ffmpeg command line for the stretch (program first), its input seek aimed at `salto`
// (medios::salto_para's answer for the start; the start itself when none).
std::vector<std::string> comando_tuberia(const std::filesystem::path& video_path, double start_sec, double end_sec,
                                         double fps, int w = 320, int h = 180, std::optional<double> salto = std::nullopt);

class TuberiaCuadros {
 public:
  TuberiaCuadros(std::filesystem::path video_path, double start_sec, double end_sec, double fps, int w = 320,
                 int h = 180);
  ~TuberiaCuadros();
  TuberiaCuadros(const TuberiaCuadros&) = delete;
  TuberiaCuadros& operator=(const TuberiaCuadros&) = delete;

  // The next h x w grey frame (its own bytes), or none once the stretch has ended (an error is
  // logged at debug level and ends the stretch too). Throws plataforma::Interrupcion on a pause
  // or cancel request, after ending the child.
  std::optional<cv::Mat> siguiente();
  // Ends the child now (close the pipe, wait up to 5 s, else kill); any number of calls.
  void cerrar() noexcept;

  // The command line: before the start with the seek at the start itself, then the one run.
  const std::vector<std::string>& comando() const noexcept { return argv_; }
  // Process id of the child, -1 before the start and after the end.
  pid_t pid() const noexcept { return proc_ ? proc_->pid() : -1; }

 private:
  bool leer_exacto(unsigned char* destino, size_t n);
  std::vector<std::string> argv_;
  std::filesystem::path video_;
  double inicio_, fin_, fps_;
  int w_, h_;
  std::optional<plataforma::Proceso> proc_;
  bool empezado_ = false;
  bool terminado_ = false;
};

// Seconds the cleanup waits for the child before killing it.
inline constexpr double ESPERA_TUBERIA_S = 5.0;

}  // namespace ostrival
