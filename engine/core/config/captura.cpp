// The module config_captura: cv::VideoCapture behind config::TablaCaptura.
#include "config/captura.h"

#include <opencv2/videoio.hpp>

#include "plataforma/modulos.h"

namespace config {
namespace {

// Valid only for a handle that came from abrir in the same table, since nothing checks the type
// behind the pointer.
cv::VideoCapture& de(void* c) { return *static_cast<cv::VideoCapture*>(c); }
const cv::VideoCapture& de(const void* c) { return *static_cast<const cv::VideoCapture*>(c); }

// The entries are matched by position, so they must follow the field order of TablaCaptura. abrir
// allocates with new and cerrar deletes; soltar closes the video but keeps the object alive.
const TablaCaptura kTabla{
    [](const std::string& ruta, int api) -> void* { return new cv::VideoCapture(ruta, api); },
    [](void* c) { delete static_cast<cv::VideoCapture*>(c); },
    [](const void* c) { return de(c).isOpened(); },
    [](const void* c, int p) { return de(c).get(p); },
    [](void* c, int p, double v) { return de(c).set(p, v); },
    [](void* c) { return de(c).grab(); },
    [](void* c, cv::OutputArray f) { return de(c).read(f); },
    [](void* c) { de(c).release(); },
};

}  // namespace
}  // namespace config

RUVO_ENTRADA(config::FirmaTablaCaptura, config_captura_tabla)
const config::TablaCaptura* config_captura_tabla() { return &config::kTabla; }
