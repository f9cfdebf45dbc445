// Which videos of the scene pool are detecting their scenes now and how far each has got: the
// estimate grows towards 0.95 with the time since the video started, with a time constant learnt
// from the videos already finished. The first `n` videos start together; each finished one starts
// the next in submission order. Used by one thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrival {

class FrenteEscenas {
 public:
  FrenteEscenas(std::vector<std::string> orden, int n, std::map<std::string, std::optional<double>> dur, double ahora);
  // Estimated fraction of `v` at `ahora`, between 0 and 0.95; 0.0 when `v` is not detecting now.
  double pct(const std::string& v, double ahora) const;
  // `v` finished at `ahora`: its time is learnt (when its start was seen and its duration is
  // known) and the next video starts.
  void termino(const std::string& v, double ahora);
  // `pct` of every video detecting now, in the order they started.
  std::vector<std::pair<std::string, double>> en_curso(double ahora) const;

  size_t sig() const { return sig_; }
  const std::vector<std::pair<std::string, double>>& inicio() const { return inicio_; }

 private:
  std::optional<double> duracion(const std::string& v) const;
  std::vector<std::string> orden_;
  std::map<std::string, std::optional<double>> dur_;
  size_t sig_;
  std::vector<std::pair<double, double>> medidos_;       // (seconds of video, seconds of detection)
  std::vector<std::pair<std::string, double>> inicio_;  // video, start time
};

}  // namespace ostrival
