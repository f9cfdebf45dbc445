// The contact sheet's fragment identity: the id that names a table fragment and its thumbnail.
#pragma once

#include <string>

namespace hoja {

// The first 16 hexadecimal digits of the SHA-1 of "<path>|<start with 2 decimals>|<end with 2
// decimals>" (UTF-8).
std::string clave(const std::string& video_path, double start, double end);

}  // namespace hoja
