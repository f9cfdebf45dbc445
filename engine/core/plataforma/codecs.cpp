// The module plataforma_codecs: OpenCV's image codecs behind plataforma::TablaCodecs. Their library
// maps a few hundred others (GDAL among them); only this module links it.
#include <opencv2/imgcodecs.hpp>

#include "plataforma/imagen.h"
#include "plataforma/modulos.h"

namespace plataforma {
namespace {

const TablaCodecs kTabla{
    [](const std::string& ext, const cv::Mat& img, std::vector<unsigned char>& bytes, const std::vector<int>& opciones) {
      return cv::imencode(ext, img, bytes, opciones);
    },
    [](const std::vector<unsigned char>& bytes, int flags) { return cv::imdecode(bytes, flags); },
};

}  // namespace
}  // namespace plataforma

RUVO_ENTRADA(plataforma::FirmaTablaCodecs, plataforma_codecs_tabla)
const plataforma::TablaCodecs* plataforma_codecs_tabla() { return &plataforma::kTabla; }
