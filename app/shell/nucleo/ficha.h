// The media server's path token: two SipHash-1-3 digests under one 128-bit key drawn from the
// system's random source at each start, over the listener's port and the process id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelmora {

struct ClaveSip {
  std::uint64_t k0 = 0, k1 = 0;
};

std::uint64_t siphash13(const ClaveSip& clave, std::string_view datos);

// A key from getrandom; throws std::system_error when the source fails.
ClaveSip clave_al_azar();

// 32 lower-case hexadecimal digits: the digest of `puerto` (2 bytes) then of `pid` (4 bytes),
// both in the machine's byte order.
std::string media_token(const ClaveSip& clave, std::uint16_t puerto, std::uint32_t pid);

// "http://127.0.0.1:<port>/<token>", the media server's base URL.
std::string base_de_videos(std::uint16_t puerto, const std::string& ficha);

}  // namespace quelmora
