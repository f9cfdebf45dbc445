// The frame-reading side of this module, set into the hooks of its store and update
// (curvas/a_pedido.h) as the library loads.
#include "curvas/a_pedido.h"
#include "curvas/medir.h"
#include "curvas/personas.h"
#include "curvas/vista_sola.h"

namespace curvas {
namespace {

// Evaluated while static objects are initialised: the comma discards the call's result and leaves
// true, so the constant exists only to make the call happen. Each lambda adapts one function to
// its hook's signature, and default arguments are not carried through a hook, hence the explicit
// parameters.
const bool g_fijada = (_fijar_lectura(
                           [](const fs::path& d, const std::vector<std::string>& v, const OpcionesCurvas& o) {
                             return ensure_curvas(d, v, o);
                           },
                           [](const std::string& d, const std::vector<std::string>& v, const fs::path& c,
                              std::optional<double> paso, const std::function<bool()>& seguir) {
                             return vista_sola(d, v, c, paso, seguir);
                           },
                           [](const std::string& d, const std::vector<std::string>& v, const fs::path& c, bool vacias,
                              const std::function<void(long long, long long)>& progreso, std::optional<int> procesos,
                              const ostrival::ObtenerDetector& detector) {
                             // The hook receives the detector last while `ensure_personas` takes
                             // it fourth, so the arguments are reordered here.
                             return ensure_personas(d, v, c, detector, vacias, progreso, procesos);
                           },
                           [](const cv::Mat& a, const cv::Mat& b) { return _zoomlog(a, b); }),
                       true);

}  // namespace
}  // namespace curvas
