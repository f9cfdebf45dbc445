/*
 * Makes the hard-to-guess path part of the media server's address. clave_al_azar draws a key,
 * media_token hashes the port and the process id under it with siphash13, and base_de_videos joins
 * port and token into a URL. The same key, port and pid give the same token.
 */
#include "nucleo/ficha.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace quelmora {

namespace {

// `b` must lie between 1 and 63, because a shift by 64 is undefined; the rounds use 13 to 32.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct Estado {
  std::uint64_t v0, v1, v2, v3;
  void ronda() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

std::uint64_t leer_le(const unsigned char* p) {
  std::uint64_t v = 0;
  // Going from the last byte down makes p[0] the lowest byte on any machine.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::uint64_t siphash13(const ClaveSip& clave, std::string_view datos) {
  Estado s{clave.k0 ^ 0x736f6d6570736575ULL, clave.k1 ^ 0x646f72616e646f6dULL, clave.k0 ^ 0x6c7967656e657261ULL,
           clave.k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(datos.data());
  const size_t n = datos.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = leer_le(p + i);
    s.v3 ^= m;
    s.ronda();
    s.v0 ^= m;
  }
  // The closing block holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
  // below. Bytes 90 1f (hexadecimal) give 0x0200000000001f90. A length divisible by eight still
  // gets this block.
  std::uint64_t ultimo = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (size_t k = 0; i + k < n; ++k) ultimo |= static_cast<std::uint64_t>(p[i + k]) << (8 * k);
  s.v3 ^= ultimo;
  s.ronda();
  s.v0 ^= ultimo;
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) s.ronda();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

ClaveSip clave_al_azar() {
  unsigned char b[16];
  size_t hecho = 0;
  while (hecho < sizeof b) {
    ssize_t n = ::getrandom(b + hecho, sizeof b - hecho, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "getrandom");
    }
    // getrandom may deliver fewer bytes than asked, so the loop resumes where it stopped.
    hecho += static_cast<size_t>(n);
  }
  return ClaveSip{leer_le(b), leer_le(b + 8)};
}

std::string media_token(const ClaveSip& clave, std::uint16_t puerto, std::uint32_t pid) {
  char a[2], b[4];
  std::memcpy(a, &puerto, sizeof a);
  std::memcpy(b, &pid, sizeof b);
  // Two zero-padded groups of 16 digits plus the terminator make 33.
  char t[33];
  std::snprintf(t, sizeof t, "%016llx%016llx", static_cast<unsigned long long>(siphash13(clave, {a, 2})),
                static_cast<unsigned long long>(siphash13(clave, {b, 4})));
  return t;
}

std::string base_de_videos(std::uint16_t puerto, const std::string& ficha) {
  return "http://127.0.0.1:" + std::to_string(puerto) + "/" + ficha;
}

}  // namespace quelmora
