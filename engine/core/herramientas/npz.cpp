/*
 * Turns arrays into numpy's .npy bytes and back, and keeps named arrays as entries of one zip
 * archive. Arreglo holds a shape and raw little-endian bytes, and its constructor checks one
 * against the other, so the later conversions can rely on the sizes. For writing, `escribir`
 * passes each entry through `a_npy`, builds the archive in memory and hands the bytes to `volcar`
 * for disk. For reading, `leer` checks an entry's declared sizes before allocating and gives the
 * bytes to `de_npy`, whose header is parsed by Cabecera. Format errors are thrown as ErrorNpz,
 * file system ones as filesystem_error.
 */
#include "herramientas/npz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace herramientas::npz {

// `bytes_de` and `convertir` copy values byte for byte and the descriptors say "<"
// (little-endian), so on a big-endian machine the files would be mislabelled.
static_assert(std::endian::native == std::endian::little, "the .npy data is kept in the machine's order");

namespace {

namespace fs = std::filesystem;

// Bigger headers are refused (numpy itself refuses them).
constexpr std::size_t kMaxCabecera = 10000;
// The array also holds a closing NUL, so its users pass a length of 6 explicitly.
constexpr char kMagia[] = "\x93NUMPY";

struct DatosTipo {
  Tipo tipo;
  const char* descr;
  // Bytes of one element; for Tipo::u, bytes of one character, as numpy keeps text in UTF-32.
  std::size_t ancho;
};
// The text row carries no width: `Arreglo::descriptor` appends the character count ("<U5") and
// `de_npy` parses it, while the other descriptors are compared whole.
constexpr DatosTipo kTipos[] = {
    {Tipo::f8, "<f8", 8},
    {Tipo::i8, "<i8", 8},
    {Tipo::i4, "<i4", 4},
    {Tipo::f4, "<f4", 4},
    {Tipo::i2, "<i2", 2},
    {Tipo::u, "<U", 4},
};

// Entries that claim more than this many bytes per compressed byte are refused: deflate cannot
// expand further, so only a damaged or hostile archive claims it.
constexpr std::uint64_t kMaxExpansion = 1032;

// UTF-8 to code points; throws ErrorNpz on a malformed sequence.
std::u32string a_puntos(std::string_view s) {
  std::u32string r;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // `n` is the number of continuation bytes the lead byte announces; a stray continuation byte
    // (0x80 to 0xBF) or a lead of 0xF8 and up gives -1.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) throw ErrorNpz("texto que no es UTF-8");
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for n = 1, 2, 3. For C3
    // A9, n is 1, p starts as 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
    char32_t p = n == 0 ? c : (c & (0x3F >> n));
    for (int k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) throw ErrorNpz("texto que no es UTF-8");
      p = (p << 6) | (d & 0x3F);
    }
    // Surrogates and values past the last code point are refused here, and `como_texto` refuses
    // the same ones on the way out.
    if (p > 0x10FFFF || (p >= 0xD800 && p <= 0xDFFF)) throw ErrorNpz("texto que no es UTF-8");
    r.push_back(p);
    i += static_cast<std::size_t>(n) + 1;
  }
  return r;
}

// Appends one code point. It does no range check of its own, so the caller must have excluded
// surrogates and values above 0x10FFFF, as `como_texto` does.
void a_utf8(char32_t p, std::string& out) {
  if (p < 0x80) {
    out.push_back(static_cast<char>(p));
  } else if (p < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (p >> 6)));
    out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
  } else if (p < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (p >> 12)));
    out.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (p >> 18)));
    out.push_back(static_cast<char>(0x80 | ((p >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
  }
}

const DatosTipo& datos_de(Tipo t) {
  for (const auto& d : kTipos)
    if (d.tipo == t) return d;
  throw ErrorNpz("tipo de elemento desconocido");
}

// Number of elements of a shape. The empty shape gives 1, which is how a scalar is held, and a
// zero dimension gives 0. Overflow throws, because a wrapped product could match a wrong data
// size.
std::int64_t producto(const std::vector<std::int64_t>& forma) {
  std::int64_t n = 1;
  for (std::int64_t d : forma) {
    if (d < 0) throw ErrorNpz("forma con una dimensión negativa");
    if (__builtin_mul_overflow(n, d, &n)) throw ErrorNpz("forma demasiado grande");
  }
  return n;
}

template <class T>
std::string bytes_de(const std::vector<T>& v) {
  std::string s(v.size() * sizeof(T), '\0');
  // The data pointer of an empty vector may be null, which memcpy must not be given even for zero
  // bytes.
  if (!v.empty()) std::memcpy(s.data(), v.data(), s.size());
  return s;
}

template <class Fuente, class T>
void convertir(const std::string& datos, std::vector<T>& out) {
  const std::size_t n = datos.size() / sizeof(Fuente);
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Each element is copied into a local because the string's buffer carries no promise of
    // alignment for Fuente; reading it through a cast pointer would be undefined.
    Fuente x;
    std::memcpy(&x, datos.data() + i * sizeof(Fuente), sizeof(Fuente));
    out[i] = static_cast<T>(x);
  }
}

// The header dictionary of a .npy file: {'descr': '<f8', 'fortran_order': False, 'shape': (3,), }.
class Cabecera {
 public:
  explicit Cabecera(std::string_view t) : t_(t) {}

  // Keys may come in any order and a repeated one overwrites the earlier value, but all three must
  // appear. The outputs are filled as they are read, so after a throw they may be partly set.
  void leer(std::string& descr, bool& fortran, std::vector<std::int64_t>& forma) {
    bool hay_descr = false, hay_orden = false, hay_forma = false;
    espera('{');
    while (true) {
      blancos();
      if (mira() == '}') break;
      const std::string clave = texto();
      espera(':');
      blancos();
      if (clave == "descr") {
        descr = texto();
        hay_descr = true;
      } else if (clave == "fortran_order") {
        fortran = booleano();
        hay_orden = true;
      } else if (clave == "shape") {
        forma = tupla();
        hay_forma = true;
      } else {
        throw ErrorNpz("cabecera .npy con la clave desconocida '" + clave + "'");
      }
      blancos();
      // A comma leads back to the top, where a closing brace is also accepted; that is what lets
      // numpy's usual ", }" ending through.
      if (mira() == ',') {
        ++i_;
        continue;
      }
      if (mira() != '}') throw ErrorNpz("cabecera .npy mal formada");
    }
    ++i_;
    blancos();
    // Only blanks may follow the brace, which covers the padding and line feed that `a_npy` adds.
    if (i_ != t_.size()) throw ErrorNpz("cabecera .npy con texto de más");
    if (!hay_descr || !hay_orden || !hay_forma) throw ErrorNpz("cabecera .npy incompleta");
  }

 private:
  // The end of the text reads as NUL, so a truncated header fails the callers' comparisons and
  // throws instead of reading past the view.
  char mira() const { return i_ < t_.size() ? t_[i_] : '\0'; }
  void blancos() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\t' || t_[i_] == '\r')) ++i_;
  }
  void espera(char c) {
    blancos();
    if (mira() != c) throw ErrorNpz(std::string("cabecera .npy mal formada: se esperaba '") + c + "'");
    ++i_;
  }
  // Takes everything up to the next quote of the same kind, with no handling of escapes. In
  // "{'descr'" with `i_` at 1, `fin` is 7, five characters from index 2 are taken and `i_` becomes
  // 8.
  std::string texto() {
    blancos();
    const char q = mira();
    if (q != '\'' && q != '"') throw ErrorNpz("cabecera .npy mal formada: se esperaba un texto");
    const std::size_t fin = t_.find(q, i_ + 1);
    if (fin == std::string_view::npos) throw ErrorNpz("cabecera .npy con un texto sin cerrar");
    std::string s(t_.substr(i_ + 1, fin - i_ - 1));
    i_ = fin + 1;
    return s;
  }
  // Does not skip blanks itself; `leer` has done so. Letters stuck to the word are caught
  // afterwards, when `leer` finds neither a comma nor a brace.
  bool booleano() {
    if (t_.substr(i_, 4) == "True") {
      i_ += 4;
      return true;
    }
    if (t_.substr(i_, 5) == "False") {
      i_ += 5;
      return false;
    }
    throw ErrorNpz("cabecera .npy: fortran_order no es True ni False");
  }
  // Reads a shape: "()" gives no dimensions, "(3,)" one and "(2, 3)" two. A sign is not a digit,
  // so negative dimensions are refused here.
  std::vector<std::int64_t> tupla() {
    espera('(');
    std::vector<std::int64_t> r;
    while (true) {
      blancos();
      if (mira() == ')') break;
      if (mira() < '0' || mira() > '9') throw ErrorNpz("cabecera .npy: forma mal formada");
      std::int64_t n = 0;
      while (mira() >= '0' && mira() <= '9') {
        // Both steps are checked, so a long run of digits throws instead of wrapping into a
        // plausible dimension.
        if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, mira() - '0', &n))
          throw ErrorNpz("cabecera .npy: dimensión demasiado grande");
        ++i_;
      }
      r.push_back(n);
      if (r.size() > 32) throw ErrorNpz("cabecera .npy: demasiadas dimensiones");
      blancos();
      if (mira() == ',') {
        ++i_;
        continue;
      }
      if (mira() != ')') throw ErrorNpz("cabecera .npy: forma mal formada");
    }
    ++i_;
    return r;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// Owns an open archive. Discarding drops pending changes without writing, which is right for an
// error path and for a read-only archive; after a successful zip_close the pointer must be set to
// null, since libzip has already freed the handle.
struct Zip {
  zip_t* z = nullptr;
  ~Zip() {
    if (z) zip_discard(z);
  }
};

std::string error_zip(zip_t* z) {
  const char* m = z ? zip_strerror(z) : nullptr;
  return m ? m : "error de zip";
}

}  // namespace

std::string_view descriptor(Tipo t) { return datos_de(t).descr; }
std::size_t ancho(Tipo t) { return datos_de(t).ancho; }

// Keeps the class invariant: the data size equals the product of the shape times the element
// width. `caracteres` counts only for text and is forced to 1 otherwise. A scalar text of 5
// characters needs 1 * 4 * 5 = 20 bytes.
Arreglo::Arreglo(Tipo tipo, std::vector<std::int64_t> forma, std::string datos, std::int64_t caracteres)
    : tipo_(tipo), forma_(std::move(forma)), datos_(std::move(datos)), caracteres_(tipo == Tipo::u ? caracteres : 1) {
  if (caracteres_ < 1) throw ErrorNpz("texto de ancho nulo");
  std::int64_t bytes = 0, por_elemento = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(ancho(tipo_)), caracteres_, &por_elemento) ||
      __builtin_mul_overflow(producto(forma_), por_elemento, &bytes) ||
      static_cast<std::uint64_t>(bytes) != datos_.size())
    throw ErrorNpz("los datos no tienen el tamaño de su forma");
}

Arreglo Arreglo::escalar(double x) { return Arreglo(Tipo::f8, {}, bytes_de(std::vector<double>{x})); }
Arreglo Arreglo::escalar(std::int64_t x) { return Arreglo(Tipo::i8, {}, bytes_de(std::vector<std::int64_t>{x})); }
Arreglo Arreglo::de(const std::vector<double>& v) {
  return Arreglo(Tipo::f8, {static_cast<std::int64_t>(v.size())}, bytes_de(v));
}
Arreglo Arreglo::de(const std::vector<std::int64_t>& v) {
  return Arreglo(Tipo::i8, {static_cast<std::int64_t>(v.size())}, bytes_de(v));
}
Arreglo Arreglo::de(const std::vector<std::int32_t>& v) {
  return Arreglo(Tipo::i4, {static_cast<std::int64_t>(v.size())}, bytes_de(v));
}
Arreglo Arreglo::de(const std::vector<float>& v) {
  return Arreglo(Tipo::f4, {static_cast<std::int64_t>(v.size())}, bytes_de(v));
}
Arreglo Arreglo::de(const std::vector<std::int16_t>& v) {
  return Arreglo(Tipo::i2, {static_cast<std::int64_t>(v.size())}, bytes_de(v));
}
// Makes a scalar whose width is the number of code points, not of UTF-8 bytes: "sí" takes 3 bytes
// in UTF-8 but becomes "<U2" with 8 bytes of data.
Arreglo Arreglo::texto(std::string_view utf8) {
  std::u32string p = a_puntos(utf8);
  // The constructor refuses width 0, so an empty text is kept as a single NUL, which `como_texto`
  // strips again.
  const std::int64_t n = std::max<std::int64_t>(1, static_cast<std::int64_t>(p.size()));
  p.resize(static_cast<std::size_t>(n), U'\0');
  std::string datos(p.size() * 4, '\0');
  for (std::size_t i = 0; i < p.size(); ++i) {
    const std::uint32_t x = p[i];
    std::memcpy(datos.data() + 4 * i, &x, 4);
  }
  return Arreglo(Tipo::u, {}, std::move(datos), n);
}
std::string Arreglo::descriptor() const {
  std::string d(npz::descriptor(tipo_));
  if (tipo_ == Tipo::u) d += std::to_string(caracteres_);
  return d;
}
std::string Arreglo::como_texto() const {
  if (tipo_ != Tipo::u) throw ErrorNpz("el arreglo no es texto");
  if (elementos() != 1) throw ErrorNpz("se esperaba un solo texto");
  std::string r;
  // Fixed-width text is padded with NULs on the right, so trailing ones are dropped and those
  // inside the text stay. A text that really ended in NUL therefore comes back shorter.
  std::size_t fin = static_cast<std::size_t>(caracteres_);
  auto punto = [&](std::size_t i) {
    std::uint32_t x;
    std::memcpy(&x, datos_.data() + 4 * i, 4);
    return x;
  };
  while (fin > 0 && punto(fin - 1) == 0) --fin;
  for (std::size_t i = 0; i < fin; ++i) {
    const std::uint32_t x = punto(i);
    if (x > 0x10FFFF || (x >= 0xD800 && x <= 0xDFFF)) throw ErrorNpz("texto con un carácter imposible");
    a_utf8(static_cast<char32_t>(x), r);
  }
  return r;
}
// The product of `forma` must equal the size of `v`, or the constructor throws.
Arreglo Arreglo::de(const std::vector<float>& v, std::vector<std::int64_t> forma) {
  return Arreglo(Tipo::f4, std::move(forma), bytes_de(v));
}

// Derived from the data size, not the shape; the constructor's check makes both agree, and its
// minimum width of 1 keeps the divisor above zero.
std::int64_t Arreglo::elementos() const noexcept {
  return static_cast<std::int64_t>(datos_.size() / (ancho(tipo_) * static_cast<std::size_t>(caracteres_)));
}

// The stored type picks the source of the conversion and T the target, element by element with
// static_cast, so a narrower T may lose range or precision.
template <class T>
std::vector<T> Arreglo::como() const {
  std::vector<T> r;
  switch (tipo_) {
    case Tipo::f8: convertir<double>(datos_, r); break;
    case Tipo::i8: convertir<std::int64_t>(datos_, r); break;
    case Tipo::i4: convertir<std::int32_t>(datos_, r); break;
    case Tipo::f4: convertir<float>(datos_, r); break;
    case Tipo::i2: convertir<std::int16_t>(datos_, r); break;
    case Tipo::u: throw ErrorNpz("un texto no es un número");
  }
  return r;
}
// The template's body is only in this source file, so other units can link just the types
// instantiated here; a new target type needs its own line. std::int64_t and long long are listed
// apart because they are distinct types where the former is long.
template std::vector<double> Arreglo::como<double>() const;
template std::vector<float> Arreglo::como<float>() const;
template std::vector<std::int32_t> Arreglo::como<std::int32_t>() const;
template std::vector<std::int64_t> Arreglo::como<std::int64_t>() const;
template std::vector<long long> Arreglo::como<long long>() const;
template std::vector<std::int16_t> Arreglo::como<std::int16_t>() const;

double Arreglo::real() const {
  if (elementos() != 1) throw ErrorNpz("se esperaba un solo valor");
  return como<double>()[0];
}

std::int64_t Arreglo::entero() const {
  if (elementos() != 1) throw ErrorNpz("se esperaba un solo valor");
  // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Integer types skip this branch
  // and so never pass through double, which is exact only up to 2^53.
  if (tipo_ == Tipo::f8 || tipo_ == Tipo::f4) return static_cast<std::int64_t>(como<double>()[0]);
  return como<std::int64_t>()[0];
}

// The first entry with exactly this name, or null. The pointer goes into `e` and is good only
// while `e` stays alive and unmodified. Names carry no ".npy", since `leer` removes it.
const Arreglo* buscar(const Entradas& e, std::string_view nombre) {
  for (const auto& [n, a] : e)
    if (n == nombre) return &a;
  return nullptr;
}

std::string a_npy(const Arreglo& a) {
  std::string forma = "(";
  for (std::size_t i = 0; i < a.forma().size(); ++i) forma += (i ? ", " : "") + std::to_string(a.forma()[i]);
  // Python writes a one-element tuple as (3,); without the comma it would be a plain number in
  // brackets.
  if (a.forma().size() == 1) forma += ",";
  forma += ")";
  std::string cab = "{'descr': '" + a.descriptor() + "', 'fortran_order': False, 'shape': " + forma + ", }";
  // Magic, version and length take 10 bytes; the header ends in a line feed at a multiple of 64.
  const std::size_t total = (10 + cab.size() + 1 + 63) / 64 * 64;
  // For three doubles the dictionary is 57 characters, so `total` is (10 + 57 + 1 + 63) / 64 * 64
  // = 128 and 60 blanks are added. The data then starts at byte 128.
  cab.append(total - 10 - cab.size() - 1, ' ');
  cab.push_back('\n');
  std::string s(kMagia, 6);
  // Format version 1.0, whose header length is two bytes, low byte first. In the example above
  // that length is 118, written as 0x76 0x00.
  s.push_back('\x01');
  s.push_back('\x00');
  s.push_back(static_cast<char>(cab.size() & 0xFF));
  s.push_back(static_cast<char>(cab.size() >> 8));
  s += cab;
  s += a.datos();
  return s;
}

Arreglo de_npy(std::string_view b) {
  // The minimum of 10 bytes also covers the version and the two length bytes read below.
  if (b.size() < 10 || b.substr(0, 6) != std::string_view(kMagia, 6)) throw ErrorNpz("no es un archivo .npy");
  const unsigned mayor = static_cast<unsigned char>(b[6]);
  std::size_t largo = 0, inicio = 0;
  if (mayor == 1) {
    largo = static_cast<unsigned char>(b[8]) | (static_cast<std::size_t>(static_cast<unsigned char>(b[9])) << 8);
    inicio = 10;
  } else if (mayor == 2 || mayor == 3) {
    if (b.size() < 12) throw ErrorNpz("archivo .npy truncado");
    // Versions 2 and 3 use a four-byte little-endian length, so the loop starts at the highest
    // byte, b[11], and shifts down to b[8].
    for (int i = 3; i >= 0; --i) largo = (largo << 8) | static_cast<unsigned char>(b[8 + i]);
    inicio = 12;
  } else {
    throw ErrorNpz("versión de .npy desconocida: " + std::to_string(mayor));
  }
  if (largo > kMaxCabecera) throw ErrorNpz("cabecera .npy demasiado grande (" + std::to_string(largo) + " bytes)");
  // The subtraction cannot wrap, since the size was already checked to be at least `inicio`;
  // adding `largo` to the offset is left until it is known to fit.
  if (b.size() - inicio < largo) throw ErrorNpz("archivo .npy truncado en su cabecera");
  std::string descr;
  bool fortran = false;
  std::vector<std::int64_t> forma;
  Cabecera(b.substr(inicio, largo)).leer(descr, fortran, forma);
  const DatosTipo* tipo = nullptr;
  std::int64_t caracteres = 1;
  for (const auto& d : kTipos)
    if (d.tipo != Tipo::u && descr == d.descr) tipo = &d;
  // At most 12 characters means at most 10 digits, so stoll cannot overflow, and neither can the
  // width times 4 further down.
  if (!tipo && descr.size() > 2 && descr.compare(0, 2, "<U") == 0 && descr.size() <= 12 &&
      descr.find_first_not_of("0123456789", 2) == std::string::npos) {
    tipo = &datos_de(Tipo::u);
    caracteres = std::stoll(descr.substr(2));
    if (caracteres < 1) throw ErrorNpz("texto de ancho nulo");
  }
  if (!tipo) throw ErrorNpz("tipo de elemento no admitido: '" + descr + "'");
  if (fortran) throw ErrorNpz("orden Fortran no admitido");
  const std::int64_t n = producto(forma);
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(n, static_cast<std::int64_t>(tipo->ancho) * caracteres, &bytes))
    throw ErrorNpz("forma demasiado grande");
  const std::string_view datos = b.substr(inicio + largo);
  // The match must be exact: missing data and trailing bytes are both refused.
  if (static_cast<std::uint64_t>(bytes) != datos.size())
    throw ErrorNpz("el .npy trae " + std::to_string(datos.size()) + " bytes de datos y su forma pide " +
                   std::to_string(bytes));
  return Arreglo(tipo->tipo, std::move(forma), std::string(datos), caracteres);
}

namespace {
// Declared ahead because `escribir` needs it before its definition; both unnamed namespace blocks
// are the same namespace.
void volcar(const fs::path& ruta, const std::string& bytes);
}  // namespace

// Writes the entries in order, with ".npy" added to each name. The archive is completed in memory
// first, so an error while building it leaves `ruta` untouched.
void escribir(const fs::path& ruta, const Entradas& entradas) {
  if (entradas.empty()) {
    // libzip writes no file for an archive without entries: its end record alone.
    std::string fin("PK\x05\x06", 4);
    // With the 4 bytes of the signature this makes the 22 bytes of a zip end record whose counts,
    // sizes, offset and comment length are all zero.
    fin.append(18, '\0');
    volcar(ruta, fin);
    return;
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!mem) throw ErrorNpz(std::string("zip: ") + zip_error_strerror(&err));
  // Frees `mem` if opening the archive fails. On success the archive takes over that reference,
  // and zip_source_keep adds the one this guard releases, so `mem` survives zip_close.
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> guarda(mem, zip_source_free);
  Zip z;
  z.z = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
  if (!z.z) throw ErrorNpz(std::string("zip: ") + zip_error_strerror(&err));
  zip_source_keep(mem);  // the archive's bytes are read back from it after zip_close
  std::vector<std::string> cuerpos;
  // libzip borrows these bytes (the last argument of zip_source_buffer is 0) and reads them only
  // in zip_close. The strings must stay alive and in place until then, and reserving keeps growth
  // from moving them.
  cuerpos.reserve(entradas.size());
  for (const auto& [nombre, a] : entradas) {
    cuerpos.push_back(a_npy(a));
    const std::string& c = cuerpos.back();
    zip_source_t* s = zip_source_buffer(z.z, c.data(), c.size(), 0);
    if (!s) throw ErrorNpz("zip: " + error_zip(z.z));
    // ZIP_FL_OVERWRITE lets a repeated name replace the earlier entry instead of failing.
    const zip_int64_t i = zip_file_add(z.z, (nombre + ".npy").c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (i < 0) {
      // The archive takes ownership of the source only when the add succeeds, so on failure it
      // must be freed here.
      zip_source_free(s);
      throw ErrorNpz("zip: " + error_zip(z.z));
    }
    if (zip_set_file_compression(z.z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0) != 0)
      throw ErrorNpz("zip: " + error_zip(z.z));
  }
  // The archive is really assembled here. If it fails the handle is still open and Zip discards
  // it; if it succeeds the handle is gone, hence the null that follows.
  if (zip_close(z.z) != 0) throw ErrorNpz("zip: " + error_zip(z.z));
  z.z = nullptr;

  std::string bytes;
  if (zip_source_open(mem) != 0) throw ErrorNpz("zip: no se pudo leer el archivo armado");
  zip_source_seek(mem, 0, SEEK_END);
  const zip_int64_t n = zip_source_tell(mem);
  zip_source_seek(mem, 0, SEEK_SET);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const zip_int64_t leidos = bytes.empty() ? 0 : zip_source_read(mem, bytes.data(), bytes.size());
  zip_source_close(mem);
  // Also catches a failed size query: with `n` at -1 the buffer is empty, `leidos` is 0 and the
  // two differ.
  if (leidos != n) throw ErrorNpz("zip: no se pudo leer el archivo armado");
  volcar(ruta, bytes);
}

namespace {
// Opening empties whatever file was at `ruta`, and a later failure removes it, so a caller that
// needs the old contents must write to another name and rename.
void volcar(const fs::path& ruta, const std::string& bytes) {
  // Written and synced, so a rename that follows never puts a half-written archive in place; a
  // write that fails (a full disk, a size limit) removes what it wrote.
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw fs::filesystem_error("open", ruta, std::error_code(errno, std::generic_category()));
  // The error code comes in as an argument because close and unlink may change errno. It throws
  // every time, so the code after a call to it is not reached.
  auto fallar = [&](const char* que, int e, bool cerrar) {
    if (cerrar) ::close(fd);
    ::unlink(ruta.c_str());
    throw fs::filesystem_error(que, ruta, std::error_code(e, std::generic_category()));
  };
  std::size_t hecho = 0;
  while (hecho < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from `hecho`. An interrupted
    // call is repeated, and a result of zero is reported as EIO instead of looping forever.
    const ssize_t k = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) fallar("write", k < 0 ? errno : EIO, true);
    hecho += static_cast<std::size_t>(k);
  }
  if (::fsync(fd) != 0) fallar("fsync", errno, true);
  // After a failed close the descriptor must not be closed again: it may already be released, and
  // its number reused by another thread.
  if (::close(fd) != 0) fallar("close", errno, false);
}
}  // namespace

// Reads all entries in archive order and stops at the first bad one with an exception, so no
// partial result is returned.
Entradas leer(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0)
    throw fs::filesystem_error("stat", ruta, std::error_code(errno, std::generic_category()));
  const std::uint64_t tam_archivo = static_cast<std::uint64_t>(st.st_size);
  {
    // What the system cannot open or read (permission, a folder, I/O) is not a bad archive.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fs::filesystem_error("open", ruta, std::error_code(errno, std::generic_category()));
    char c;
    // Opening a folder for reading can succeed, and only the read shows the error. An empty file
    // gives 0 and is left for zip_open to judge.
    const ssize_t k = ::pread(fd, &c, 1, 0);
    // Saved before close, which may overwrite errno.
    const int e = errno;
    ::close(fd);
    if (k < 0) throw fs::filesystem_error("read", ruta, std::error_code(e, std::generic_category()));
  }
  int codigo = 0;
  Zip z;
  z.z = zip_open(ruta.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo);
  if (!z.z) {
    zip_error_t err;
    zip_error_init_with_code(&err, codigo);
    // A file the system cannot open or read is not a bad archive.
    if ((codigo == ZIP_ER_OPEN || codigo == ZIP_ER_READ) && zip_error_code_system(&err) != 0) {
      // Copied out before zip_error_fini releases the error; the message below is copied for the
      // same reason.
      const int e = zip_error_code_system(&err);
      zip_error_fini(&err);
      throw fs::filesystem_error("open", ruta, std::error_code(e, std::generic_category()));
    }
    const std::string m = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw ErrorNpz("no es un archivo zip legible (" + m + ")");
  }
  const zip_int64_t n = zip_get_num_entries(z.z, 0);
  if (n < 0) throw ErrorNpz("zip: " + error_zip(z.z));
  Entradas r;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t s;
    zip_stat_init(&s);
    if (zip_stat_index(z.z, static_cast<zip_uint64_t>(i), 0, &s) != 0) throw ErrorNpz("zip: " + error_zip(z.z));
    const std::uint64_t pide = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    // libzip marks which fields it filled in; the checks below make sense only when the name, both
    // sizes and the method are present.
    if ((s.valid & pide) != pide) throw ErrorNpz("zip: entrada sin sus datos");
    std::string nombre = s.name;
    if (s.comp_method != ZIP_CM_STORE && s.comp_method != ZIP_CM_DEFLATE)
      throw ErrorNpz("entrada comprimida con un método no admitido: " + nombre);
    const bool guardada = s.comp_method == ZIP_CM_STORE;
    // These limits come before the buffer is allocated from the declared size. Dividing avoids the
    // overflow a multiplication could have: for 10 compressed bytes, 11351 / 1032 = 10 passes and
    // 11352 / 1032 = 11 is refused.
    if (s.comp_size > tam_archivo || (guardada && s.size != s.comp_size) ||
        (!guardada && s.size / kMaxExpansion > s.comp_size))
      throw ErrorNpz("entrada de tamaño imposible: " + nombre);
    if (nombre.size() < 4 || nombre.compare(nombre.size() - 4, 4, ".npy") != 0)
      throw ErrorNpz("entrada que no es .npy: " + nombre);
    nombre.resize(nombre.size() - 4);
    // Declared after `z`, so it is destroyed first and the entry is closed while its archive is
    // still open.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(z.z, static_cast<zip_uint64_t>(i), 0), zip_fclose);
    if (!f) throw ErrorNpz("zip: " + error_zip(z.z));
    std::string bytes(static_cast<std::size_t>(s.size), '\0');
    std::size_t hecho = 0;
    while (hecho < bytes.size()) {
      const zip_int64_t k = zip_fread(f.get(), bytes.data() + hecho, bytes.size() - hecho);
      if (k <= 0) throw ErrorNpz("zip: entrada ilegible: " + nombre + " (" + (zip_file_strerror(f.get()) ?: "") + ")");
      hecho += static_cast<std::size_t>(k);
    }
    char extra;
    // All declared bytes have been read, so one more read must report the end (0). A byte means
    // the entry is longer than declared, and a negative result is a read error; both are refused.
    if (zip_fread(f.get(), &extra, 1) != 0) throw ErrorNpz("zip: entrada más larga que lo declarado: " + nombre);
    try {
      r.emplace_back(nombre, de_npy(bytes));
    } catch (const ErrorNpz& e) {
      // Rethrown with the entry's name, since `de_npy` sees only bytes and cannot say which array
      // was bad.
      throw ErrorNpz(nombre + ": " + e.what());
    }
  }
  return r;
}

}  // namespace herramientas::npz
