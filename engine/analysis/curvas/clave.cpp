#include "curvas/clave.h"

#include "quibrano/tablas_perfil.h"

namespace curvas {

// The same identity the window profiles key their records by.
std::string _clave_archivo(const std::string& video_file) { return quibrano::wp_file_key(video_file); }

}  // namespace curvas
