/*
 * Reads a PyTorch checkpoint without Python: a small stack machine interprets the pickle inside
 * the zip and builds a tree of Valor nodes, recognising the functions it names by text instead of
 * calling them. leer_checkpoint opens the archive, finds the pickle's folder, checks the byte
 * order and hands the bytes to Pickle, which runs the instructions, loads storages from the same
 * archive on demand and then walks the result. Nodes are shared pointers, so one value can hang
 * from several places, and budgets tied to the file's size bound the work. tensores and a_json
 * turn the finished tree into named tensors or Json.
 */
#include "rfdetr/checkpoint.h"

#include <zip.h>

#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <system_error>

#include "transcriptor/transcriptor.h"

namespace rfdetr {

namespace fs = std::filesystem;
using herramientas::Json;
using transcriptor::ErrorModelo;

// Null means either that this value is not a dict or that it has no such text key. The pointer is
// borrowed: it lasts only while the dict holds the item.
const Valor* Valor::en(const std::string& clave) const {
  if (tipo != Tipo::dict) return nullptr;
  for (const auto& [k, v] : items)
    if (k && k->tipo == Tipo::texto && k->s == clave) return v.get();
  return nullptr;
}

// Default destruction would recurse once per level of nesting, and a deeply nested list could
// exhaust the call stack. The children are moved to a list on the heap and released from there one
// by one.
Valor::~Valor() {
  std::vector<ValorP> pendientes;
  auto soltar = [&pendientes](Valor& v) {
    for (auto& x : v.elementos) pendientes.push_back(std::move(x));
    for (auto& [k, x] : v.items) {
      pendientes.push_back(std::move(k));
      pendientes.push_back(std::move(x));
    }
    if (v.estado) pendientes.push_back(std::move(v.estado));
    v.elementos.clear();
    v.items.clear();
  };
  soltar(*this);
  while (!pendientes.empty()) {
    ValorP v = std::move(pendientes.back());
    pendientes.pop_back();
    // The last owner empties it first, so its destruction does not recurse.
    if (v && v.use_count() == 1) soltar(*v);
  }
}

namespace {

[[noreturn]] void malo(const std::string& que) { throw ErrorModelo("ValueError", "checkpoint inválido: " + que); }

ValorP nuevo(Valor::Tipo t) {
  auto v = std::make_shared<Valor>();
  v->tipo = t;
  return v;
}
ValorP entero(std::int64_t i) {
  auto v = nuevo(Valor::Tipo::entero);
  v->i = i;
  return v;
}
ValorP texto(std::string s, Valor::Tipo t = Valor::Tipo::texto) {
  auto v = nuevo(t);
  v->s = std::move(s);
  return v;
}

// Closes the archive on every way out, exceptions included. zip_discard drops the handle without
// writing anything back.
struct Zip {
  zip_t* z = nullptr;
  ~Zip() {
    if (z) zip_discard(z);
  }
};

// Whole entry `nombre` of the archive (null when absent).
std::optional<std::string> entrada(zip_t* z, const std::string& nombre, std::uint64_t tam_archivo) {
  zip_stat_t s;
  zip_stat_init(&s);
  if (zip_stat(z, nombre.c_str(), 0, &s) != 0) return std::nullopt;
  // libzip marks in `valid` which fields it filled in, so the sizes and method are read only once
  // their flags are present.
  if (!(s.valid & ZIP_STAT_SIZE) || !(s.valid & ZIP_STAT_COMP_SIZE) || !(s.valid & ZIP_STAT_COMP_METHOD))
    malo("entrada sin sus datos: " + nombre);
  // torch.save stores its entries; a deflated one may not claim more than deflate expands to.
  if (s.comp_size > tam_archivo || (s.comp_method == ZIP_CM_STORE && s.size != s.comp_size) ||
      (s.comp_method != ZIP_CM_STORE && s.size / 1032 > s.comp_size))
    malo("entrada de tamaño imposible: " + nombre);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen(z, nombre.c_str(), 0), zip_fclose);
  if (!f) malo("entrada ilegible: " + nombre);
  // Allocated only after the size checks above. A compressed entry of 10 bytes may claim at most
  // 11 * 1032 - 1 = 11351 bytes, so a small file cannot ask for a huge buffer.
  std::string bytes(static_cast<std::size_t>(s.size), '\0');
  std::size_t hecho = 0;
  // zip_fread may deliver less than requested, so reading goes on until the declared size is
  // reached; an end or error before that counts as truncation.
  while (hecho < bytes.size()) {
    const zip_int64_t k = zip_fread(f.get(), bytes.data() + hecho, bytes.size() - hecho);
    if (k <= 0) malo("entrada truncada: " + nombre);
    hecho += static_cast<std::size_t>(k);
  }
  return bytes;
}

// Ties a torch storage class name to its element type and its width in bytes. persistente divides
// an entry's size by `ancho`, so the width has to agree with `tipo`.
struct TipoAlmacen {
  const char* nombre;
  torch::ScalarType tipo;
  std::size_t ancho;
};
constexpr TipoAlmacen kAlmacenes[] = {
    {"FloatStorage", torch::kFloat, 4},  {"HalfStorage", torch::kHalf, 2},   {"BFloat16Storage", torch::kBFloat16, 2},
    {"DoubleStorage", torch::kDouble, 8}, {"LongStorage", torch::kLong, 8},  {"IntStorage", torch::kInt, 4},
    {"ShortStorage", torch::kShort, 2},  {"CharStorage", torch::kChar, 1},  {"ByteStorage", torch::kByte, 1},
    {"BoolStorage", torch::kBool, 1},
};

// Constructors of plain data whose result is kept as an opaque object (never called).
const std::set<std::string>& datos_opacos() {
  static const std::set<std::string> s = {
      "pathlib.PosixPath",        "pathlib.PurePosixPath",     "pathlib.WindowsPath", "pathlib.PureWindowsPath",
      "pathlib.Path",             "numpy.core.multiarray.scalar", "numpy.dtype",      "numpy._core.multiarray.scalar",
      "builtins.slice",           "builtins.complex",          "datetime.datetime",   "datetime.date",
      "datetime.timedelta",       "torch.device",
  };
  return s;
}

// The machine's state is the value stack, the open marks and the memo. The pickle bytes and the
// archive are borrowed and must outlive the object. Position and budgets are not reset, so one
// object reads one pickle.
class Pickle {
 public:
  // The work allowed (values made, remembered or copied, and shared values counted once per
  // place they are reached from) grows with the file: a pickle makes at most a few values per
  // byte of its own, and a deflated one is held to the archive's size.
  Pickle(std::string_view datos, zip_t* z, std::string prefijo, std::uint64_t tam_archivo)
      : d_(datos), z_(z), prefijo_(std::move(prefijo)), tam_(tam_archivo),
        presupuesto_(65536 + 16 * std::min<std::uint64_t>(tam_archivo, datos.size())) {}

  // The root, once every value it reaches has been walked: a value that holds itself, or shared
  // values that spread past the budget, are refused. On any failure the values made are unlinked
  // from each other, so that a cycle among them is freed too.
  ValorP leer() {
    try {
      ValorP raiz = correr();
      medir(raiz);
      return raiz;
    } catch (...) {
      // The root is still on the stack when medir fails, because STOP returns a copy of the
      // pointer without popping it, so this list reaches it too.
      std::vector<ValorP> restos = pila_;
      for (auto& [k, v] : memo_) restos.push_back(v);
      desenlazar(std::move(restos));
      throw;
    }
  }

  // The instructions, one family at a time, up to STOP; the one value left is the root.
  ValorP correr() {
    for (;;) {
      const std::uint8_t op = u8();
      if (op == '.') {  // STOP
        // A well-formed pickle ends with exactly one value and no open mark; anything else means
        // its instructions did not pair up.
        if (pila_.size() != 1 || !marcas_.empty()) malo("pickle desbalanceado");
        return pila_.back();
      }
      // A family that does not know the instruction returns false before reading any operand, so
      // the next one starts from the same position.
      if (!pila_y_literales(op) && !colecciones(op) && !memo_y_objetos(op)) no_admitida(op);
    }
  }

 private:
  // The stack, mark and literal instructions; false for any other.
  bool pila_y_literales(std::uint8_t op) {
    switch (op) {
      case 0x80: u8(); break;                 // PROTO
      // The frame's eight-byte length is skipped: the whole pickle is already in memory, so frames
      // make no difference to reading.
      case 0x95: bytes(8); break;             // FRAME
      // A mark is stored as the stack's height at that moment, not as a value on the stack; base()
      // then uses it as the floor for pops.
      case '(': marcas_.push_back(pila_.size()); break;
      case '0': saca(); break;
      case '1': hasta_marca(); break;
      // Duplicates the pointer, not the value: a later change through one copy is seen through the
      // other.
      case '2': empuja(cima()); break;
      case 'N': empuja(nuevo(Valor::Tipo::nada)); break;
      case 0x88: case 0x89: {
        auto v = nuevo(Valor::Tipo::booleano);
        v->b = op == 0x88;
        empuja(v);
        break;
      }
      // Passing through int32 keeps the sign, so four FF bytes give -1. The one-byte and two-byte
      // forms below are unsigned.
      case 'J': empuja(entero(static_cast<std::int32_t>(le(4)))); break;
      case 'K': empuja(entero(static_cast<std::int64_t>(le(1)))); break;
      case 'M': empuja(entero(static_cast<std::int64_t>(le(2)))); break;
      case 0x8a: empuja(entero_largo(le(1))); break;
      case 0x8b: empuja(entero_largo(le(4))); break;
      case 'I': {
        const std::string l = linea();
        // The exact texts "00" and "01" are how the oldest pickle protocol writes False and True;
        // a plain "0" or "1" is an integer.
        if (l == "00" || l == "01") {
          auto v = nuevo(Valor::Tipo::booleano);
          v->b = l == "01";
          empuja(v);
        } else {
          empuja(entero(numero(l)));
        }
        break;
      }
      case 'G': {
        std::uint64_t bits = 0;
        // This float is stored most significant byte first, unlike the integers read by le(). The
        // bytes 3F F0 followed by six zeros give 1.0.
        for (int k = 0; k < 8; ++k) bits = bits << 8 | u8();
        double x;
        std::memcpy(&x, &bits, 8);
        auto v = nuevo(Valor::Tipo::real);
        v->r = x;
        empuja(v);
        break;
      }
      case 'X': empuja(texto(std::string(bytes(le(4))))); break;
      case 0x8c: empuja(texto(std::string(bytes(le(1))))); break;
      case 0x8d: empuja(texto(std::string(bytes(le(8))))); break;
      // Byte strings get their own type, so they never match a text key in Valor::en and a_json_
      // gives null for them.
      case 'T': empuja(texto(std::string(bytes(le(4))), Valor::Tipo::bytes)); break;
      case 'U': empuja(texto(std::string(bytes(le(1))), Valor::Tipo::bytes)); break;
      case 'B': empuja(texto(std::string(bytes(le(4))), Valor::Tipo::bytes)); break;
      case 'C': empuja(texto(std::string(bytes(le(1))), Valor::Tipo::bytes)); break;
      case 0x8e: case 0x96: empuja(texto(std::string(bytes(le(8))), Valor::Tipo::bytes)); break;
      default: return false;
    }
    return true;
  }

  // The instructions that make or fill a list, tuple, dict or set; false for any other.
  bool colecciones(std::uint8_t op) {
    switch (op) {
      case ']': empuja(nuevo(Valor::Tipo::lista)); break;
      case ')': empuja(nuevo(Valor::Tipo::tupla)); break;
      case '}': empuja(nuevo(Valor::Tipo::dict)); break;
      case 0x8f: empuja(nuevo(Valor::Tipo::conjunto)); break;
      case 'l': case 't': case 0x91: {
        auto v = nuevo(op == 'l' ? Valor::Tipo::lista : op == 't' ? Valor::Tipo::tupla : Valor::Tipo::conjunto);
        v->elementos = hasta_marca();
        empuja(v);
        break;
      }
      case 0x85: case 0x86: case 0x87: {
        auto v = nuevo(Valor::Tipo::tupla);
        // The opcodes 0x85, 0x86 and 0x87 make tuples of 1, 2 and 3 values. The check that follows
        // counts from base(), so a tuple cannot take values from below an open mark.
        const std::size_t n = op - 0x84u;
        if (pila_.size() < n + base()) malo("pila vacía");
        v->elementos.assign(pila_.end() - static_cast<std::ptrdiff_t>(n), pila_.end());
        pila_.resize(pila_.size() - n);
        empuja(v);
        break;
      }
      case 'd': {
        auto v = nuevo(Valor::Tipo::dict);
        pares(*v, hasta_marca());
        empuja(v);
        break;
      }
      case 'a': {
        // The item has to be popped first, since only then is the list it belongs to on top of the
        // stack.
        auto x = saca();
        contenedor(Valor::Tipo::lista).elementos.push_back(x);
        break;
      }
      case 'e': case 0x90: {
        // Taking the items also removes the mark. Until then the container lies below the floor
        // and cima() would refuse it.
        auto xs = hasta_marca();
        auto& c = contenedor(op == 'e' ? Valor::Tipo::lista : Valor::Tipo::conjunto);
        c.elementos.insert(c.elementos.end(), xs.begin(), xs.end());
        break;
      }
      case 's': {
        // The key was pushed before its value, so they come off in the opposite order.
        auto v = saca();
        auto k = saca();
        pares(contenedor(Valor::Tipo::dict), {k, v});
        break;
      }
      case 'u': {
        auto xs = hasta_marca();
        pares(contenedor(Valor::Tipo::dict), xs);
        break;
      }
      default: return false;
    }
    return true;
  }

  // The memo, class, object and persistent-load instructions; false for any other.
  bool memo_y_objetos(std::uint8_t op) {
    switch (op) {
      case 'q': recordar(le(1), cima()); break;
      case 'r': recordar(le(4), cima()); break;
      // This form carries no index: the value takes the memo's current size, so successive ones
      // are numbered 0, 1, 2 and so on.
      case 0x94: recordar(memo_.size(), cima()); break;
      case 'p': recordar(static_cast<std::uint64_t>(numero(linea())), cima()); break;
      case 'h': empuja(de_memo(le(1))); break;
      case 'j': empuja(de_memo(le(4))); break;
      case 'g': empuja(de_memo(static_cast<std::uint64_t>(numero(linea())))); break;
      case 'c': {
        std::string m = linea();
        std::string n = linea();
        empuja(clase(std::move(m), std::move(n)));
        break;
      }
      case 0x93: {
        // The module was pushed before the name, so the name comes off first.
        auto n = saca();
        auto m = saca();
        if (m->tipo != Valor::Tipo::texto || n->tipo != Valor::Tipo::texto) malo("STACK_GLOBAL sin nombres");
        empuja(clase(m->s, n->s));
        break;
      }
      case 'Q': empuja(persistente(saca())); break;
      case 'R': {
        auto args = saca();
        auto f = saca();
        empuja(reducir(*f, args));
        break;
      }
      case 0x81: {
        auto args = saca();
        auto c = saca();
        empuja(objeto(*c, args));
        break;
      }
      case 0x92: {
        saca();  // keyword arguments
        auto args = saca();
        auto c = saca();
        empuja(objeto(*c, args));
        break;
      }
      case 'b': {
        auto estado = saca();
        // The object stays on the stack and changes in place, so references to it already in the
        // memo see the new state.
        construir(*cima(), estado);
        break;
      }
      default: return false;
    }
    return true;
  }

  [[noreturn]] static void no_admitida(std::uint8_t op) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02x", op);
    malo(std::string("instrucción de pickle no admitida ") + b);
  }

  std::uint8_t u8() {
    if (i_ >= d_.size()) malo("data.pkl truncado");
    return static_cast<std::uint8_t>(d_[i_++]);
  }
  // Little-endian: the bytes 10 27 give 0x2710, that is 10000.
  std::uint64_t le(int n) {
    std::uint64_t x = 0;
    for (int k = 0; k < n; ++k) x |= static_cast<std::uint64_t>(u8()) << (8 * k);
    return x;
  }
  std::string_view bytes(std::uint64_t n) {
    // i_ never passes the end, so the subtraction cannot wrap, whereas i_ + n could with a 64-bit
    // length taken from the file. The view returned points into the pickle's own buffer.
    if (n > d_.size() - i_) malo("data.pkl truncado");
    auto r = d_.substr(i_, static_cast<std::size_t>(n));
    i_ += static_cast<std::size_t>(n);
    return r;
  }
  std::string linea() {
    const auto fin = d_.find('\n', i_);
    if (fin == std::string_view::npos) malo("data.pkl truncado");
    std::string r(d_.substr(i_, fin - i_));
    i_ = fin + 1;
    return r;
  }
  static std::int64_t numero(const std::string& s) {
    try {
      std::size_t k = 0;
      const long long x = std::stoll(s, &k);
      // The whole text must be a number, save for the trailing L of old Python longs: "12L" gives
      // 12 and "12x" is refused.
      if (k != s.size() && !(k + 1 == s.size() && s.back() == 'L')) malo("número mal formado");
      return x;
    } catch (const std::logic_error&) {
      malo("número mal formado");
    }
  }
  ValorP entero_largo(std::uint64_t n) {
    // The bytes are consumed even when the number is too long to keep, so the next instruction is
    // read from the right place.
    const auto b = bytes(n);
    if (n > 8) return nuevo(Valor::Tipo::nada);  // beyond 64 bits: kept as no value
    std::uint64_t x = 0;
    for (std::size_t k = 0; k < b.size(); ++k) x |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b[k])) << (8 * k);
    // Extends the sign of a short two's-complement number: the single byte FF becomes -1, while FF
    // 00 stays 255. Eight bytes are left out because they fill the word and a shift by 64 is
    // undefined.
    if (n > 0 && n < 8 && (static_cast<std::uint8_t>(b[n - 1]) & 0x80)) x |= ~std::uint64_t{0} << (8 * n);
    return entero(static_cast<std::int64_t>(x));
  }
  // The lowest stack height that instructions may reach: the innermost open mark, or 0 without
  // one.
  std::size_t base() const { return marcas_.empty() ? 0 : marcas_.back(); }
  // The count only grows. Popping a value gives nothing back, so a stream that pushes and pops
  // over and over is also stopped. A 1000-byte pickle in a larger archive gets 65536 + 16000 =
  // 81536 units.
  void gastar(std::uint64_t n) {
    gastado_ += n;
    if (gastado_ > presupuesto_)
      malo("más valores de los que caben en un archivo de " + std::to_string(tam_) + " bytes");
  }
  void recordar(std::uint64_t k, const ValorP& v) {
    gastar(1);
    memo_[k] = v;
  }
  void empuja(ValorP v) {
    gastar(1);
    if (pila_.size() > (1u << 24)) malo("pila demasiado grande");
    pila_.push_back(std::move(v));
  }
  ValorP saca() {
    if (pila_.size() <= base()) malo("pila vacía");
    auto v = pila_.back();
    pila_.pop_back();
    return v;
  }
  const ValorP& cima() const {
    if (pila_.size() <= base()) malo("pila vacía");
    return pila_.back();
  }
  // Takes everything above the innermost mark, in order, and closes that mark. With the stack [L,
  // 1, 2] and a mark at height 1 it returns [1, 2] and leaves [L]. Since saca stops at base(), the
  // stack is never shorter than the mark.
  std::vector<ValorP> hasta_marca() {
    if (marcas_.empty()) malo("marca ausente");
    const std::size_t m = marcas_.back();
    marcas_.pop_back();
    std::vector<ValorP> r(pila_.begin() + static_cast<std::ptrdiff_t>(m), pila_.end());
    pila_.resize(m);
    return r;
  }
  Valor& contenedor(Valor::Tipo t) {
    Valor& c = *cima();
    // An opaque object is accepted where a dict is asked for, because an instance of an unknown
    // dict subclass is filled with the same instructions.
    if (c.tipo != t && !(t == Valor::Tipo::dict && c.tipo == Valor::Tipo::objeto)) malo("contenedor de otro tipo");
    return c;
  }
  static void pares(Valor& d, const std::vector<ValorP>& xs) {
    if (xs.size() % 2) malo("claves sin valor");
    // An opaque dict subclass keeps its items too.
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) d.items.emplace_back(xs[k], xs[k + 1]);
  }
  ValorP de_memo(std::uint64_t k) const {
    auto it = memo_.find(k);
    if (it == memo_.end()) malo("referencia a un valor no guardado");
    return it->second;
  }
  // A class is only its module and name as text. Nothing is imported; objeto and reducir later
  // decide by comparing the names.
  static ValorP clase(std::string m, std::string n) {
    auto v = nuevo(Valor::Tipo::clase);
    v->modulo = std::move(m);
    v->nombre = std::move(n);
    return v;
  }
  static std::string nombre(const Valor& c) { return c.modulo + "." + c.nombre; }

  ValorP objeto(const Valor& c, const ValorP& args) {
    if (c.tipo != Valor::Tipo::clase) malo("objeto de algo que no es una clase");
    // An OrderedDict becomes an ordinary dict value, so its entries can be looked up and converted
    // like any other's.
    if (nombre(c) == "collections.OrderedDict") return nuevo(Valor::Tipo::dict);
    auto v = nuevo(Valor::Tipo::objeto);
    v->modulo = c.modulo;
    v->nombre = c.nombre;
    if (args) {
      // Charged before the copy, because one large tuple in the memo can serve as the arguments of
      // many objects.
      gastar(args->elementos.size());
      v->elementos = args->elementos;
    }
    return v;
  }

  void construir(Valor& o, const ValorP& estado) {
    switch (o.tipo) {
      // The state is kept by pointer, and a_json_ later shows the object through it.
      case Valor::Tipo::objeto: o.estado = estado; break;
      case Valor::Tipo::dict:
        gastar(estado->items.size());
        if (estado->tipo == Valor::Tipo::dict) o.items.insert(o.items.end(), estado->items.begin(), estado->items.end());
        break;
      case Valor::Tipo::tensor: break;  // a parameter's Python attributes
      default: malo("estado para un valor que no lo admite");
    }
  }

  // Stands in for a Python call. The full name picks one of a fixed set of results built here;
  // names in datos_opacos keep their arguments unevaluated, and any other name ends the read with
  // an error.
  ValorP reducir(const Valor& f, const ValorP& args) {
    if (f.tipo != Valor::Tipo::clase) malo("llamada a algo que no es una función");
    if (args->tipo != Valor::Tipo::tupla) malo("argumentos que no son una tupla");
    const std::string n = nombre(f);
    const auto& a = args->elementos;
    if (n == "torch._utils._rebuild_tensor_v2" || n == "torch._utils._rebuild_tensor") return tensor(a);
    if (n == "torch._utils._rebuild_parameter" || n == "torch._utils._rebuild_parameter_with_state") {
      if (a.empty() || a[0]->tipo != Valor::Tipo::tensor) malo("parámetro sin tensor");
      // A parameter is represented by its tensor value itself, so the remaining arguments, such as
      // requires_grad, are dropped.
      return a[0];
    }
    if (n == "collections.OrderedDict") {
      auto d = nuevo(Valor::Tipo::dict);
      if (!a.empty()) malo("OrderedDict con argumentos");
      return d;
    }
    // The default factory passed as an argument is ignored: only the entries added later matter.
    if (n == "collections.defaultdict") return nuevo(Valor::Tipo::dict);
    if (n == "builtins.set" || n == "builtins.frozenset") {
      auto s = nuevo(Valor::Tipo::conjunto);
      if (!a.empty() && a[0]->tipo == Valor::Tipo::lista) {
        gastar(a[0]->elementos.size());
        s->elementos = a[0]->elementos;
      }
      return s;
    }
    if (n == "_codecs.encode") {
      if (a.empty() || a[0]->tipo != Valor::Tipo::texto) malo("_codecs.encode sin texto");
      return texto(latin1(a[0]->s), Valor::Tipo::bytes);
    }
    if (datos_opacos().count(n)) return objeto(f, args);
    throw ErrorModelo("ValueError", "checkpoint inválido: pide llamar a " + n + ", que no es un tensor ni un dato");
  }

  // UTF-8 code points below 256 as bytes, as pickle's latin1 encoding of bytes gives them back.
  static std::string latin1(const std::string& s) {
    std::string r;
    for (std::size_t k = 0; k < s.size(); ++k) {
      const auto c = static_cast<std::uint8_t>(s[k]);
      if (c < 0x80) {
        r += static_cast<char>(c);
      } else if ((c & 0xE0) == 0xC0 && k + 1 < s.size()) {
        // Joins the two bytes of a code point: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        r += static_cast<char>(((c & 0x1F) << 6) | (static_cast<std::uint8_t>(s[++k]) & 0x3F));
      } else {
        malo("bytes fuera de latin1");
      }
    }
    return r;
  }

  // Turns a reference of the form ("storage", class, key, location, element count) into a
  // one-dimensional tensor over that entry's bytes. The location is not looked at, so weights
  // saved from a GPU are loaded into CPU memory.
  ValorP persistente(const ValorP& pid) {
    const auto& e = pid->elementos;
    if (pid->tipo != Valor::Tipo::tupla || e.size() < 5 || e[0]->tipo != Valor::Tipo::texto || e[0]->s != "storage" ||
        e[1]->tipo != Valor::Tipo::clase || e[2]->tipo != Valor::Tipo::texto || e[4]->tipo != Valor::Tipo::entero)
      malo("referencia persistente que no es un almacén");
    const TipoAlmacen* t = nullptr;
    for (const auto& k : kAlmacenes)
      if (e[1]->modulo == "torch" && e[1]->nombre == k.nombre) t = &k;
    if (!t) malo("almacén de tipo no admitido: " + nombre(*e[1]));
    const std::string clave = e[2]->s;
    const std::int64_t n = e[4]->i;
    auto it = almacenes_.find(clave);
    // Tensors that are views of one storage name the same key, so its entry is read from the
    // archive only once.
    if (it != almacenes_.end()) return it->second;
    // The key becomes part of an entry name, so it may not lead out of the data folder.
    if (clave.find('/') != std::string::npos || clave.find("..") != std::string::npos) malo("clave de almacén ilegal");
    auto bytes = entrada(z_, prefijo_ + "data/" + clave, tam_);
    if (!bytes) malo("falta el almacén " + clave);
    // Dividing the size avoids the overflow that n * ancho could suffer. A 400-byte entry of
    // 4-byte floats allows n up to 100.
    if (n < 0 || static_cast<std::uint64_t>(n) > bytes->size() / t->ancho) malo("almacén " + clave + " truncado");
    auto v = nuevo(Valor::Tipo::tensor);
    auto buf = std::make_shared<std::string>(std::move(*bytes));
    // The tensor keeps the entry's bytes alive; each view of it is copied out when rebuilt.
    v->tensor = torch::from_blob(buf->data(), {n}, [buf](void*) {}, torch::TensorOptions().dtype(t->tipo));
    almacenes_[clave] = v;
    return v;
  }

  static std::vector<std::int64_t> enteros(const ValorP& t) {
    if (t->tipo != Valor::Tipo::tupla && t->tipo != Valor::Tipo::lista) malo("forma que no es una tupla");
    std::vector<std::int64_t> r;
    for (const auto& x : t->elementos) {
      if (x->tipo != Valor::Tipo::entero) malo("forma con algo que no es un entero");
      r.push_back(x->i);
    }
    return r;
  }

  // Rebuilds one tensor from its storage, the offset of its first element, its shape and its
  // steps, the last three counted in elements and not bytes.
  ValorP tensor(const std::vector<ValorP>& a) {
    if (a.size() < 4 || a[0]->tipo != Valor::Tipo::tensor || a[1]->tipo != Valor::Tipo::entero) malo("tensor mal descrito");
    const torch::Tensor& almacen = a[0]->tensor;
    const std::int64_t desde = a[1]->i;
    const auto forma = enteros(a[2]);
    const auto pasos = enteros(a[3]);
    if (forma.size() != pasos.size() || forma.size() > 16) malo("tensor de forma y pasos distintos");
    // Every element the view reaches must lie in its storage.
    std::int64_t ultimo = desde;
    bool vacio = false;
    // Adds up the index of the furthest element, testing by division before each product so that
    // it cannot overflow. Offset 10, shape (2, 3) and steps (3, 1) reach 10 + 3 + 2 = 15, so the
    // storage needs at least 16 elements.
    for (std::size_t k = 0; k < forma.size(); ++k) {
      if (forma[k] < 0 || pasos[k] < 0) malo("tensor de forma negativa");
      if (forma[k] == 0) vacio = true;
      else if (forma[k] - 1 > (INT64_MAX - ultimo) / std::max<std::int64_t>(pasos[k], 1)) malo("tensor fuera de su almacén");
      else ultimo += (forma[k] - 1) * pasos[k];
    }
    if (desde < 0 || (!vacio && ultimo >= almacen.numel())) malo("tensor fuera de su almacén");
    // A view may not hold more elements than its storage (steps of 0 repeat one), and the copies
    // of all views together stay within a few times the file.
    std::int64_t elementos = 1;
    // The reach alone does not bound the size: shape (1000) with step 0 touches only one element.
    // Over a storage of 4 it is refused here, since 1 > 4 / 1000.
    for (const auto f : forma) {
      if (f != 0 && elementos > almacen.numel() / f) malo("tensor más grande que su almacén");
      elementos *= f;
    }
    if (elementos > almacen.numel()) malo("tensor más grande que su almacén");
    // Counted before the copy is made. A file of 1 MiB may produce up to 9 MiB of tensors in
    // total.
    copiado_ += static_cast<std::uint64_t>(elementos) * almacen.element_size();
    if (copiado_ > 8 * tam_ + (1u << 20)) malo("tensores que no caben en un archivo de " + std::to_string(tam_) + " bytes");
    auto v = nuevo(Valor::Tipo::tensor);
    // The clone gives each tensor memory of its own, independent of the storage, so two that
    // shared weights in the file become separate copies. An empty shape skips the view and keeps
    // only the element type.
    v->tensor = vacio ? torch::empty(forma, almacen.options()) : almacen.as_strided(forma, pasos, desde).clone();
    return v;
  }

  std::string_view d_;
  std::size_t i_ = 0;
  zip_t* z_;
  std::string prefijo_;
  std::uint64_t tam_;
  std::vector<ValorP> pila_;
  std::vector<std::size_t> marcas_;
  std::map<std::uint64_t, ValorP> memo_;
  std::map<std::string, ValorP> almacenes_;
  // The first two count values and the third counts bytes of tensor data, so the limits are
  // independent of each other.
  std::uint64_t presupuesto_, gastado_ = 0, copiado_ = 0;

  static void hijos(const Valor& v, std::vector<Valor*>& r) {
    for (const auto& x : v.elementos) r.push_back(x.get());
    for (const auto& [k, x] : v.items) {
      r.push_back(k.get());
      r.push_back(x.get());
    }
    if (v.estado) r.push_back(v.estado.get());
  }

  // One walk from the root without recursion: how many values a reader meets when it follows
  // every reference (a shared value once per reference), refused past the budget or on a cycle.
  void medir(const ValorP& raiz) {
    // Keeps the total of each finished value, so a shared one is added again without a second
    // walk. A list holding the same three-element list twice gives 4 for the inner one and 1 + 4 +
    // 4 = 9 for the outer.
    std::unordered_map<const Valor*, std::uint64_t> tam;  // finished values
    // The values between the root and the current one. Meeting one of them again is a cycle,
    // whereas meeting a finished value is ordinary sharing.
    std::unordered_set<const Valor*> camino;
    struct Paso {
      Valor* v;
      std::vector<Valor*> hijos;
      std::size_t i = 0;
      std::uint64_t suma = 1;
    };
    std::vector<Paso> pila;
    auto entrar = [&](Valor* v) {
      Paso p{v, {}};
      hijos(*v, p.hijos);
      camino.insert(v);
      pila.push_back(std::move(p));
    };
    entrar(raiz.get());
    while (!pila.empty()) {
      Paso& p = pila.back();
      if (p.i < p.hijos.size()) {
        Valor* h = p.hijos[p.i++];
        if (!h) continue;
        if (camino.count(h)) malo("un valor que se contiene a sí mismo");
        if (auto it = tam.find(h); it != tam.end()) {
          p.suma += it->second;
          if (p.suma > presupuesto_) malo("valores compartidos que se multiplican sin fin");
          continue;
        }
        // This push may move the stack's storage and leave p dangling, so the loop restarts at
        // once without using it.
        entrar(h);
        continue;
      }
      // Copied out because pop_back destroys the step that p refers to, and the parent still needs
      // the total.
      const std::uint64_t suma = p.suma;
      camino.erase(p.v);
      tam[p.v] = suma;
      pila.pop_back();
      if (!pila.empty()) {
        pila.back().suma += suma;
        if (pila.back().suma > presupuesto_) malo("valores compartidos que se multiplican sin fin");
      }
    }
  }

  // Empties every value reachable from `raices`, so that none holds another (nor itself).
  static void desenlazar(std::vector<ValorP> raices) {
    std::unordered_set<const Valor*> vistos;
    std::vector<ValorP> pendientes = std::move(raices);
    while (!pendientes.empty()) {
      ValorP v = std::move(pendientes.back());
      pendientes.pop_back();
      // Each value is emptied once; coming back to one already seen is what ends the walk around a
      // cycle. Emptied values have no children left, so their destruction does not nest.
      if (!v || !vistos.insert(v.get()).second) continue;
      for (auto& x : v->elementos) pendientes.push_back(std::move(x));
      for (auto& [k, x] : v->items) {
        pendientes.push_back(std::move(k));
        pendientes.push_back(std::move(x));
      }
      if (v->estado) pendientes.push_back(std::move(v->estado));
      v->elementos.clear();
      v->items.clear();
    }
  }
};

// Lossy by design of its cases: bytes, tensors, classes and None become null, as does anything
// nested more than 64 levels down, which also bounds the recursion.
Json a_json_(const Valor& v, int hondo) {
  if (hondo > 64) return nullptr;
  switch (v.tipo) {
    case Valor::Tipo::booleano: return v.b;
    case Valor::Tipo::entero: return v.i;
    // JSON has no infinity or NaN, so those become null.
    case Valor::Tipo::real: return std::isfinite(v.r) ? Json(v.r) : Json(nullptr);
    case Valor::Tipo::texto: return v.s;
    case Valor::Tipo::lista: case Valor::Tipo::tupla: case Valor::Tipo::conjunto: {
      Json a = Json::array();
      for (const auto& x : v.elementos) a.push_back(a_json_(*x, hondo + 1));
      return a;
    }
    case Valor::Tipo::dict: {
      Json o = Json::object();
      for (const auto& [k, x] : v.items)
        if (k->tipo == Valor::Tipo::texto) o[k->s] = a_json_(*x, hondo + 1);
      return o;
    }
    case Valor::Tipo::objeto: return v.estado ? a_json_(*v.estado, hondo + 1) : Json(nullptr);
    default: return nullptr;
  }
}

}  // namespace

ValorP leer_checkpoint(const fs::path& ruta) {
  std::error_code ec;
  if (!fs::is_regular_file(ruta, ec)) throw ErrorModelo("FileNotFoundError", "no existe el checkpoint " + ruta.string());
  // The size on disk is the yardstick for the later limits on entries, values and tensor copies.
  const std::uint64_t tam = fs::file_size(ruta, ec);
  int codigo = 0;
  Zip z;
  z.z = zip_open(ruta.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo);
  if (!z.z) {
    if (codigo == ZIP_ER_OPEN) throw ErrorModelo("PermissionError", "no se puede abrir " + ruta.string());
    malo(ruta.string() + " no es un archivo zip legible");
  }
  // The pickle is <folder>/data.pkl, the folder named as the archive was saved.
  std::string prefijo;
  const zip_int64_t n = zip_get_num_entries(z.z, 0);
  for (zip_int64_t k = 0; k < n; ++k) {
    const char* nom = zip_get_name(z.z, static_cast<zip_uint64_t>(k), 0);
    if (!nom) continue;
    const std::string s = nom;
    const auto barra = s.find('/');
    // Only a data.pkl directly inside a top-level folder counts: "modelo/data.pkl" gives the
    // prefix "modelo/", while "a/b/data.pkl" does not match because the text after its first slash
    // is "b/data.pkl".
    if (barra != std::string::npos && s.substr(barra + 1) == "data.pkl") {
      prefijo = s.substr(0, barra + 1);
      break;
    }
  }
  if (prefijo.empty()) malo(ruta.string() + " no tiene data.pkl");
  // Storages are used byte for byte, with no swapping, so a declared order other than little is
  // refused. An archive without this entry is accepted.
  if (auto orden = entrada(z.z, prefijo + "byteorder", tam); orden && *orden != "little")
    malo("almacenes en orden de bytes " + *orden);
  const auto datos = entrada(z.z, prefijo + "data.pkl", tam);
  // The reader borrows `datos` and the archive, which both live until this function returns. The
  // tree it yields owns its tensors' memory, so it stays valid after the archive is closed.
  Pickle p(*datos, z.z, prefijo, tam);
  return p.leer();
}

// Takes only the direct entries with a text key and a tensor value; nested dicts are not searched,
// so the caller passes the dict that holds the weights.
std::map<std::string, torch::Tensor> tensores(const Valor& dict) {
  std::map<std::string, torch::Tensor> r;
  for (const auto& [k, v] : dict.items) {
    if (k->tipo != Valor::Tipo::texto || v->tipo != Valor::Tipo::tensor) continue;
    // Half, bfloat16 and double weights all become 32-bit floats, while integer and boolean
    // tensors keep their type. A tensor that is already 32-bit is not copied and shares its memory
    // with the tree.
    r[k->s] = v->tensor.is_floating_point() ? v->tensor.to(torch::kFloat) : v->tensor;
  }
  return r;
}

Json a_json(const Valor& v) { return a_json_(v, 0); }

}  // namespace rfdetr
