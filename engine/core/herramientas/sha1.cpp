/*
 * Hashes a byte string in one call to OpenSSL's digest interface and spells the result as
 * lowercase hexadecimal.
 */
#include "herramientas/sha1.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace herramientas {

std::string sha1_hex(std::string_view datos) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(datos.data(), datos.size(), d, &n, EVP_sha1(), nullptr) != 1) throw std::runtime_error("SHA-1 falló");
  static const char* hex = "0123456789abcdef";
  std::string r;
  r.reserve(2 * n);
  // High half of the byte first: 0x3A gives "3a".
  for (unsigned int i = 0; i < n; ++i) {
    r += hex[d[i] >> 4];
    r += hex[d[i] & 0xF];
  }
  return r;
}

}  // namespace herramientas
