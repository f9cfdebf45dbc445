// A speech recogniser that hears the script of a generated day (its guion.json): for a camera clip
// or the recorder file, every phrase said while it ran, on the file's own clock (the recorder's
// runs fast by its drift). A call limited to stretches of the file hears only the phrases in them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "herramientas/json.h"
#include "transcriptor/transcriptor.h"

namespace prueba_motor {

class ModeloGuion : public transcriptor::Modelo {
 public:
  explicit ModeloGuion(const std::filesystem::path& guion_json) : guion_(herramientas::leer_json(guion_json)) {}

  transcriptor::Resultado transcribe(const transcriptor::Audio& audio,
                                     const transcriptor::OpcionesTranscripcion& o) override {
    const std::string nombre = std::get<std::filesystem::path>(audio).filename().string();
    transcriptor::Resultado r;
    r.second.language = "en";
    r.second.language_probability = 0.99;
    const auto reloj = reloj_de(nombre);
    if (!reloj) return r;
    const auto [inicio, largo, ritmo] = *reloj;
    r.second.duration = largo;
    const auto tramos = tramos_de(o.clip_timestamps, largo);
    for (const auto& f : guion_["frases"]) {
      const double a = (f["inicio_s"].get<double>() - inicio) / ritmo, b = (f["fin_s"].get<double>() - inicio) / ritmo;
      for (const auto& [t0, t1] : tramos) {
        if (b <= t0 || a >= t1) continue;
        transcriptor::Segmento s;
        s.start = std::max(t0, a);
        s.end = std::min(t1, b);
        s.text = " " + f["texto"].get<std::string>();
        s.avg_logprob = -0.2;
        s.no_speech_prob = 0.01;
        s.compression_ratio = 1.3;
        r.first.push_back(s);
        break;
      }
    }
    return r;
  }

 private:
  // (day second of the file's second 0, its length in file seconds, day seconds per file second).
  std::optional<std::tuple<double, double, double>> reloj_de(const std::string& nombre) const {
    for (const auto& t : guion_["tomas"])
      if (std::filesystem::path(t["archivo"].get<std::string>()).filename() == nombre)
        return std::tuple{t["inicio_s"].get<double>(), t["duracion_s"].get<double>(), 1.0};
    const auto& g = guion_["grabadora"];
    if (std::filesystem::path(g["archivo"].get<std::string>()).filename() != nombre) return std::nullopt;
    const double ritmo = 1.0 + g["deriva_ppm"].get<double>() * 1e-6;
    const double inicio = g["inicio_s"].get<double>();
    return std::tuple{inicio, (guion_["duracion_s"].get<double>() - inicio) / ritmo, ritmo};
  }

  // The stretches (start, end) a call asks for: "0" is the whole file.
  static std::vector<std::pair<double, double>> tramos_de(const transcriptor::MarcasClip& m, double largo) {
    std::vector<double> v;
    if (const auto* l = std::get_if<std::vector<double>>(&m)) {
      v = *l;
    } else {
      std::stringstream ss(std::get<std::string>(m));
      for (std::string x; std::getline(ss, x, ',');) v.push_back(std::strtod(x.c_str(), nullptr));
    }
    if (v.size() % 2) v.push_back(largo);
    std::vector<std::pair<double, double>> r;
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) r.emplace_back(v[i], v[i + 1]);
    return r;
  }

  herramientas::Json guion_;
};

}  // namespace prueba_motor
