// One probe of a media file's container (opened by libavformat, its streams probed) for each
// version of the file in this process, shared by the readers of its headers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVCodecParameters;
struct AVInputFormat;

namespace config {

// A file's container as one probe leaves it (opened by libavformat and its streams probed): what
// the readers of its headers take from it, so that they share one probe for each version of a file.
struct Sondeo {
  using Claves = std::vector<std::pair<std::string, std::string>>;  // in the container's order
  struct Flujo {
    int tipo = -1;                                        // AVMediaType
    std::shared_ptr<const AVCodecParameters> parametros;  // as probed
    int tasa_num = 0, tasa_den = 0;                       // average frame rate
    int adivinada_num = 0, adivinada_den = 0;             // libavformat's guess of the frame rate
    int base_num = 0, base_den = 1;                       // time base
    long long cuadros = 0;                                // frames the container counts (0 unknown)
    long long duracion = 0;                               // in time-base units (AV_NOPTS_VALUE unknown)
    std::optional<double> giro;                           // the display matrix's rotation, where there is one
    Claves metadatos;
  };
  bool sin_indice = false;  // the container has no index (formato_sin_indice), probed or not
  bool sondeado = false;    // the streams were probed; the rest is empty when not
  long long duracion = 0;   // in AV_TIME_BASE units (AV_NOPTS_VALUE unknown)
  Claves metadatos;
  std::vector<Flujo> flujos;
};
// The probe of `ruta` (read as "file:" and its absolute path), made once for each version of the
// file in this process: a call made while another thread probes the same version waits for it.
// Null for anything but a regular file and for a file that does not open; one not `sondeado`
// where its streams could not be probed. Only a probed file is kept, so a failure is tried again
// by the next call. With `interrumpible`, a pause or cancel request makes this call's own probe
// fail.
std::shared_ptr<const Sondeo> sondeo(const std::filesystem::path& ruta, bool interrumpible = false);

// Whether a container of `formato` has no index (MPEG-TS: ".mts", ".m2ts"): a seek in it lands
// on whatever packet lies near the aim, so OpenCV's capture, seeking there, gives other frames
// than its forward reading does.
bool formato_sin_indice(const AVInputFormat* formato);
// The same of the container of `ruta`, from its probe (sondeo); false for a file that does not
// open.
bool contenedor_sin_indice(const std::filesystem::path& ruta);

}  // namespace config
