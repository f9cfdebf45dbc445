// What of the curve module reads frames, as its store and update reach it without linking it: the
// measurement of missing curves, the person views alone, the people over a views folder and the
// zoom measure. The module sets them as its library loads (fijar.cpp); the first call that finds
// one unset loads it, so a cut whose curves are all stored never maps the video libraries.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "curvas/conduccion.h"
#include "ostrival/detector_nombre.h"

namespace curvas {

using EnsureCurvas = int(const fs::path&, const std::vector<std::string>&, const OpcionesCurvas&);
using VistaSola = std::vector<fs::path>(const std::string&, const std::vector<std::string>&, const fs::path&,
                                        std::optional<double>, const std::function<bool()>&);
using EnsurePersonas = long long(const std::string&, const std::vector<std::string>&, const fs::path&, bool,
                                 const std::function<void(long long, long long)>&, std::optional<int>,
                                 const ostrival::ObtenerDetector&);
using Zoomlog = double(const cv::Mat&, const cv::Mat&);

// ensure_curvas, vista_sola, ensure_personas and _zoomlog of the module, loading it first.
int ensure_curvas_a_pedido(const fs::path& data_folder, const std::vector<std::string>& video_files,
                           const OpcionesCurvas& opciones = {});
std::vector<fs::path> vista_sola_a_pedido(const std::string& data_folder, const std::vector<std::string>& videos,
                                          const fs::path& carpeta, std::optional<double> paso = std::nullopt,
                                          const std::function<bool()>& seguir = {});
long long ensure_personas_a_pedido(const std::string& data_folder, const std::vector<std::string>& videos,
                                   const fs::path& carpeta, bool vacias,
                                   const std::function<void(long long, long long)>& progreso,
                                   std::optional<int> procesos, const ostrival::ObtenerDetector& detector);
double zoomlog_a_pedido(const cv::Mat& a, const cv::Mat& b);

// Set by the module as it loads.
void _fijar_lectura(std::function<EnsureCurvas> ensure, std::function<VistaSola> vista,
                    std::function<EnsurePersonas> personas, std::function<Zoomlog> zoomlog);

}  // namespace curvas
