// Archives of named arrays in the .npz layout: a ZIP archive (zip64 when needed) with one stored
// entry "<name>.npy" per array, each a version 1 .npy file (header, then the little-endian data).
// The reader takes stored and deflated entries, only the element types of `Tipo`, C order and
// headers of bounded size, checks every size against the archive (a deflated entry may not claim
// more than deflate can expand to), and never reads object (pickled) data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace herramientas::npz {

// An archive that cannot be read or written as .npz (the message says why).
class ErrorNpz : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Element types, with their .npy descriptors.
// `u` is fixed-width Unicode text ("<U<n>"): n 32-bit code points per element, NUL-padded.
enum class Tipo { f8, i8, i4, f4, i2, u };
std::string_view descriptor(Tipo t);  // "<f8", "<i8", "<i4", "<f4", "<i2"; "<U" for text
std::size_t ancho(Tipo t);            // bytes per element (per character for text)

// One array: its element type, its shape (empty: a 0-d scalar) and its raw little-endian bytes.
class Arreglo {
 public:
  Arreglo() = default;
  // Throws ErrorNpz when `datos` does not hold exactly the elements of `forma`. `caracteres`
  // is the width of a text element (tipo u only, at least 1).
  Arreglo(Tipo tipo, std::vector<std::int64_t> forma, std::string datos, std::int64_t caracteres = 1);

  static Arreglo escalar(double x);        // <f8, shape ()
  static Arreglo escalar(std::int64_t x);  // <i8, shape ()
  static Arreglo de(const std::vector<double>& v);        // <f8, shape (n,)
  static Arreglo de(const std::vector<std::int64_t>& v);  // <i8
  static Arreglo de(const std::vector<std::int32_t>& v);  // <i4
  static Arreglo de(const std::vector<float>& v);         // <f4
  static Arreglo de(const std::vector<std::int16_t>& v);  // <i2
  // UTF-8 text as a 0-d "<U<n>" array, n its number of code points (at least 1). Throws ErrorNpz
  // on text that is not UTF-8.
  static Arreglo texto(std::string_view utf8);
  // Row-major values of shape `forma`.
  static Arreglo de(const std::vector<float>& v, std::vector<std::int64_t> forma);

  Tipo tipo() const noexcept { return tipo_; }
  std::string descriptor() const;  // with the width for text: "<U12"
  std::int64_t caracteres() const noexcept { return caracteres_; }
  const std::vector<std::int64_t>& forma() const noexcept { return forma_; }
  const std::string& datos() const noexcept { return datos_; }
  std::int64_t elementos() const noexcept;

  // Every element converted to T, in row-major order (ErrorNpz for text).
  template <class T>
  std::vector<T> como() const;
  // The only element of a text array in UTF-8, trailing NULs dropped; ErrorNpz otherwise.
  std::string como_texto() const;
  // The only element as a number; throws ErrorNpz unless the array holds exactly one.
  double real() const;
  std::int64_t entero() const;

 private:
  Tipo tipo_ = Tipo::f8;
  std::vector<std::int64_t> forma_;
  std::string datos_;
  std::int64_t caracteres_ = 1;
};

// Named arrays in archive order.
using Entradas = std::vector<std::pair<std::string, Arreglo>>;

// The entry of that name, or null.
const Arreglo* buscar(const Entradas& e, std::string_view nombre);

// Writes the archive to `ruta` (created or truncated), entries in order, stored uncompressed.
// Throws ErrorNpz (or std::filesystem::filesystem_error) on failure.
void escribir(const std::filesystem::path& ruta, const Entradas& entradas);
// Reads a whole archive. A file the system cannot open or read (missing: no_such_file_or_directory,
// permission, I/O) throws std::filesystem::filesystem_error; anything else that is not a valid
// archive throws ErrorNpz.
Entradas leer(const std::filesystem::path& ruta);

// The .npy form of one array, and back (exposed for the archive's entries and for tests).
std::string a_npy(const Arreglo& a);
Arreglo de_npy(std::string_view bytes);

}  // namespace herramientas::npz
