// SHA-1 digests as text: the engine's file and fragment identities.
#pragma once

#include <string>
#include <string_view>

namespace herramientas {

// 40 lowercase hexadecimal digits of the SHA-1 of `datos`.
std::string sha1_hex(std::string_view datos);

}  // namespace herramientas
