/*
 * Loads a weights file into a map from tensor name to tensor, checking each size and offset before
 * it is used to allocate or read. The length prefix is bounded by the file size, the JSON header
 * is parsed, and then each entry is validated, read by its offsets and widened if it is a 16-bit
 * type. The first broken entry ends the whole read through `malo`, so no partial map is returned.
 */
#include "transcriptor/safetensors.h"

#include <cstring>
#include <fstream>

#include "herramientas/json.h"
#include "transcriptor/transcriptor.h"

namespace transcriptor {

namespace {

[[noreturn]] void malo(const std::filesystem::path& ruta, const std::string& que) {
  throw ErrorModelo("ValueError", "pesos inválidos en " + ruta.string() + ": " + que, ruta);
}

// Rebuilds the float32 bit pattern by moving the exponent bias from 15 to 127 and the 10-bit
// mantissa up 13 places. For 0x3C00 the exponent 15 becomes 127, giving 0x3F800000, which is 1.0.
float de_f16(std::uint16_t h) {
  const std::uint32_t signo = static_cast<std::uint32_t>(h & 0x8000) << 16;
  std::uint32_t exp = (h >> 10) & 0x1F;
  std::uint32_t man = h & 0x3FF;
  std::uint32_t bits;
  if (exp == 0) {
    if (man == 0) {
      bits = signo;
    } else {  // subnormal: normalise
      // Each shift towards the implicit leading bit costs one exponent step. For 0x0001 ten shifts
      // take 113 down to 103, which is 2^-24.
      exp = 127 - 15 + 1;
      while ((man & 0x400) == 0) {
        man <<= 1;
        --exp;
      }
      man &= 0x3FF;
      bits = signo | (exp << 23) | (man << 13);
    }
  } else if (exp == 0x1F) {
    // Infinity and NaN keep an all-ones exponent; a non-zero mantissa survives, so NaN stays NaN.
    bits = signo | 0x7F800000 | (man << 13);
  } else {
    bits = signo | ((exp + 127 - 15) << 23) | (man << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

bool no_negativo(const herramientas::Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

}  // namespace

std::map<std::string, torch::Tensor> leer_safetensors(const std::filesystem::path& ruta) {
  std::error_code ec;
  // With `ec` a missing path yields false instead of throwing, so a directory and an absent file
  // get the same error.
  if (!std::filesystem::is_regular_file(ruta, ec))
    throw ErrorModelo("FileNotFoundError", "no existe " + ruta.string(), ruta);
  std::ifstream in(ruta, std::ios::binary);
  if (!in) throw ErrorModelo("PermissionError", "no se puede leer " + ruta.string(), ruta);
  const std::uint64_t total = std::filesystem::file_size(ruta, ec);
  if (ec || total < 8) malo(ruta, "archivo demasiado corto");

  unsigned char n8[8];
  in.read(reinterpret_cast<char*>(n8), 8);
  std::uint64_t n = 0;
  // Starts at the last byte, the most significant one, so the result does not depend on the byte
  // order of the host.
  for (int i = 7; i >= 0; --i) n = (n << 8) | n8[i];
  // `total - 8` cannot wrap because shorter files were refused above. The 100 MiB cap comes before
  // the header text is allocated.
  if (n == 0 || n > total - 8 || n > (100u << 20)) malo(ruta, "cabecera de largo imposible");
  std::string texto(n, '\0');
  in.read(texto.data(), static_cast<std::streamsize>(n));
  if (!in) malo(ruta, "cabecera cortada");

  herramientas::Json cabecera;
  try {
    cabecera = herramientas::cargar(texto);
  } catch (const std::exception& e) {
    malo(ruta, std::string("cabecera no es JSON: ") + e.what());
  }
  if (!cabecera.is_object()) malo(ruta, "cabecera no es un objeto");
  const std::uint64_t datos = total - 8 - n;

  std::map<std::string, torch::Tensor> tensores;
  std::vector<char> crudo;
  for (const auto& [nombre, d] : cabecera.items()) {
    if (nombre == "__metadata__") continue;
    if (!d.is_object() || !d.contains("dtype") || !d.contains("shape") || !d.contains("data_offsets"))
      malo(ruta, "entrada incompleta: " + nombre);
    const auto& dtype = d["dtype"];
    const auto& shape = d["shape"];
    const auto& off = d["data_offsets"];
    if (!dtype.is_string() || !shape.is_array() || !off.is_array() || off.size() != 2 ||
        !no_negativo(off[0]) || !no_negativo(off[1]))
      malo(ruta, "entrada mal formada: " + nombre);
    const std::string tipo = dtype.get<std::string>();
    const int bytes = tipo == "I64" ? 8 : tipo == "F32" ? 4 : (tipo == "F16" || tipo == "BF16") ? 2 : 0;
    if (bytes == 0) malo(ruta, "tipo no admitido " + tipo + " en " + nombre);
    std::vector<std::int64_t> dims;
    std::uint64_t cuenta = 1;
    for (const auto& s : shape) {
      if (!no_negativo(s)) malo(ruta, "forma mal formada en " + nombre);
      const auto v = s.get<std::uint64_t>();
      // Dividing first keeps the product at or below 2^40, so neither it nor the later
      // multiplication by `bytes` can overflow. An empty shape leaves `cuenta` at 1, a scalar.
      if (v > (1ull << 40) || (v != 0 && cuenta > (1ull << 40) / v)) malo(ruta, "forma imposible en " + nombre);
      cuenta *= v;
      dims.push_back(static_cast<std::int64_t>(v));
    }
    const auto a = off[0].get<std::uint64_t>(), b = off[1].get<std::uint64_t>();
    // Offsets count from the end of the header. Checking `a > b` first keeps `b - a` from
    // wrapping.
    if (a > b || b > datos) malo(ruta, "datos fuera del archivo (¿cortado?) en " + nombre);
    if (b - a != cuenta * bytes) malo(ruta, "tamaño que no cuadra con la forma en " + nombre);

    crudo.resize(b - a);
    in.seekg(static_cast<std::streamoff>(8 + n + a));
    in.read(crudo.data(), static_cast<std::streamsize>(b - a));
    if (!in) malo(ruta, "lectura cortada en " + nombre);

    if (bytes == 8) {  // integer buffers (counters, position ids) stay integers
      torch::Tensor t = torch::empty(dims, torch::kLong);
      std::memcpy(t.data_ptr<std::int64_t>(), crudo.data(), crudo.size());
      tensores.emplace(nombre, std::move(t));
      continue;
    }
    torch::Tensor t = torch::empty(dims, torch::kFloat32);
    float* dst = t.data_ptr<float>();
    if (bytes == 4) {
      std::memcpy(dst, crudo.data(), crudo.size());
    } else {
      const auto* src = reinterpret_cast<const unsigned char*>(crudo.data());
      for (std::uint64_t i = 0; i < cuenta; ++i) {
        const std::uint16_t h = static_cast<std::uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        if (tipo == "F16") {
          dst[i] = de_f16(h);
        } else {
          // BF16 is the upper half of a float32, so a shift is the whole conversion: 0x3F80
          // becomes 0x3F800000, 1.0.
          const std::uint32_t bits = static_cast<std::uint32_t>(h) << 16;
          std::memcpy(&dst[i], &bits, 4);
        }
      }
    }
    tensores.emplace(nombre, std::move(t));
  }
  return tensores;
}

}  // namespace transcriptor
