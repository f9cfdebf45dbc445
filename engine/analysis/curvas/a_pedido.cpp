/*
 * Forwards four calls into a library module through hooks, one hook for each function signature.
 * Each wrapper picks its hook with gancho, obtains the callable and passes its arguments on, so
 * results and exceptions go straight back to the caller. _fijar_lectura fills the same four hooks
 * from the other side.
 */
#include "curvas/a_pedido.h"

#include <utility>

#include "plataforma/gancho_modulo.h"

namespace curvas {

namespace {

// The module's library is libcurvas.so.
constexpr const char* kModulo = "curvas";

// The signature alone selects the instance, so two functions of the same type would share one
// hook; the four aliases in the header all differ.
template <class F>
plataforma::GanchoDeModulo<F>& gancho() {
  // Created on the first call and never deleted, so the hook still exists while other static
  // objects are destroyed at exit.
  static auto* g = new plataforma::GanchoDeModulo<F>(kModulo);
  return *g;
}

}  // namespace

int ensure_curvas_a_pedido(const fs::path& data_folder, const std::vector<std::string>& video_files,
                           const OpcionesCurvas& opciones) {
  return gancho<EnsureCurvas>().obtener()(data_folder, video_files, opciones);
}

std::vector<fs::path> vista_sola_a_pedido(const std::string& data_folder, const std::vector<std::string>& videos,
                                          const fs::path& carpeta, std::optional<double> paso,
                                          const std::function<bool()>& seguir) {
  return gancho<VistaSola>().obtener()(data_folder, videos, carpeta, paso, seguir);
}

long long ensure_personas_a_pedido(const std::string& data_folder, const std::vector<std::string>& videos,
                                   const fs::path& carpeta, bool vacias,
                                   const std::function<void(long long, long long)>& progreso,
                                   std::optional<int> procesos, const ostrival::ObtenerDetector& detector) {
  return gancho<EnsurePersonas>().obtener()(data_folder, videos, carpeta, vacias, progreso, procesos, detector);
}

double zoomlog_a_pedido(const cv::Mat& a, const cv::Mat& b) { return gancho<Zoomlog>().obtener()(a, b); }

void _fijar_lectura(std::function<EnsureCurvas> ensure, std::function<VistaSola> vista,
                    std::function<EnsurePersonas> personas, std::function<Zoomlog> zoomlog) {
  gancho<EnsureCurvas>().fijar(std::move(ensure));
  gancho<VistaSola>().fijar(std::move(vista));
  gancho<EnsurePersonas>().fijar(std::move(personas));
  gancho<Zoomlog>().fijar(std::move(zoomlog));
}

}  // namespace curvas
