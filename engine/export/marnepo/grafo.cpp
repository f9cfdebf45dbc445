/*
 * Turns a gzipped project into a `Grafo` in a single pass, each stage pushing its pieces into the
 * next through a callback. `inflar` yields raw bytes, `leer_texto` makes them valid UTF-8, and
 * `leer_grafo` feeds them to libxml2, whose events drive a `Lector`. Because the stages are nested
 * calls, an exception thrown at the parsing end unwinds through the inflation and stops it.
 * Strings live in one list, and the rest of the graph refers to them by index, so growing the list
 * invalidates nothing.
 */
#include "marnepo/grafo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <zlib.h>

#include "plataforma/texto.h"

namespace marnepo {

namespace fs = std::filesystem;

namespace {

// Size of the input and the output buffer, and so the most that is inflated between two checks of
// the bounds.
constexpr std::size_t BLOQUE = std::size_t{1} << 18;
constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Relaxed order is enough: it is a bare tally, and no other data is published through it.
std::atomic<std::uint64_t> g_inflaciones{0};

// Owns the descriptor. When open fails the constructor throws and the destructor does not run, so
// close only sees a valid number; copying is barred because two owners would close it twice.
class Descriptor {
 public:
  explicit Descriptor(const fs::path& ruta) : fd_(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw fs::filesystem_error("no se puede abrir", ruta, std::error_code(errno, std::generic_category()));
  }
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// "%g" keeps messages short: 150.0 becomes "150", where std::to_string would give "150.000000".
std::string corto(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}

// Inflates the gzip members of `ruta` one after another, handing each inflated piece on, and stops
// past a bound.
void inflar(const fs::path& ruta, const Limites& lim, const std::function<void(std::string_view)>& trozo) {
  Descriptor f(ruta);
  // Counted after the open has succeeded, so a file that cannot be opened does not count.
  g_inflaciones.fetch_add(1, std::memory_order_relaxed);
  using Reloj = std::chrono::steady_clock;
  // A steady clock, so setting the system time does not move the deadline. Time spent inside
  // `trozo` counts too, as it runs between the checks.
  const auto hasta = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(lim.segundos));
  const std::string nombre = ruta.filename().string();
  std::uint64_t leidos = 0;  // compressed bytes read from the file
  z_stream z{};
  // Adding 16 makes zlib accept the gzip format alone, not raw deflate or a zlib header.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib no arranca");
  // Created only after inflateInit2 succeeds; from here on, each throw below also frees zlib's
  // state.
  std::unique_ptr<z_stream, int (*)(z_stream*)> cierre(&z, inflateEnd);
  std::vector<unsigned char> entrada(BLOQUE), salida(BLOQUE);
  std::uint64_t total = 0;
  bool en_miembro = false, algo = false;
  for (;;) {
    if (z.avail_in == 0) {
      ssize_t n;
      do n = ::read(f.fd(), entrada.data(), entrada.size());
      while (n < 0 && errno == EINTR);
      if (n < 0) throw fs::filesystem_error("no se puede leer", ruta, std::error_code(errno, std::generic_category()));
      if (n == 0) break;
      leidos += static_cast<std::uint64_t>(n);
      z.next_in = entrada.data();
      z.avail_in = static_cast<uInt>(n);
    }
    // A member starts only when there is input for it, so a file ending exactly at a member's end
    // is complete. Bytes after that end must be another gzip member, or inflate fails on them. The
    // first member needs no reset, since inflateInit2 has just prepared the state.
    if (!en_miembro) {
      if (algo && inflateReset(&z) != Z_OK) throw std::runtime_error("zlib no se reinicia");
      en_miembro = true;
      algo = true;
    }
    while (z.avail_in > 0 && en_miembro) {
      z.next_out = salida.data();
      z.avail_out = static_cast<uInt>(salida.size());
      const int r = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible with the buffers given; it is not
      // damage.
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
        throw std::runtime_error(nombre + " no es gzip o está dañado");
      const std::size_t hechos = salida.size() - z.avail_out;
      // The sum runs over all members, so the bounds hold for the file as a whole. They are
      // checked before `trozo` is called: the piece that crosses one is not handed on, though
      // earlier pieces already were.
      total += hechos;
      if (lim.bytes && total > lim.bytes)
        throw ErrorTope(nombre + " pasa de " + std::to_string(lim.bytes) + " bytes al descomprimir");
      // Bytes read but still waiting in the buffer are left out, so the ratio compares output with
      // the input that produced it. With 100,000 bytes used and a ratio of 150 the limit is
      // 15,000,000, but nothing is refused until the total also passes the floor of 16,777,216.
      const std::uint64_t usados = leidos - z.avail_in;
      if (lim.razon > 0.0 && total > PISO_RAZON &&
          static_cast<double>(total) > lim.razon * static_cast<double>(std::max<std::uint64_t>(usados, 1)))
        throw ErrorTope(nombre + " crece más de " + corto(lim.razon) + " veces al descomprimir");
      if (lim.segundos > 0.0 && Reloj::now() > hasta)
        throw ErrorTope(nombre + " tarda más de " + corto(lim.segundos) + " s en descomprimirse");
      if (hechos) trozo(std::string_view(reinterpret_cast<const char*>(salida.data()), hechos));
      if (r == Z_STREAM_END) en_miembro = false;
      else if (r == Z_BUF_ERROR && hechos == 0) break;
    }
  }
  if (!algo) throw std::runtime_error(nombre + " está vacío");
  // Input ran out before Z_STREAM_END, which is how a truncated file shows itself.
  if (en_miembro) throw std::runtime_error(nombre + " termina antes del final del gzip");
}

// Where the UTF-8 sequence cut at the end of `b` begins (b.size() when nothing is cut).
std::size_t corte_utf8(std::string_view b) {
  // A sequence has at most four bytes, so a cut one shows its lead byte among the last three. For
  // "a" followed by 0xC3, k = 1 finds a lead that wants 2 bytes, and the cut is at 1. Bytes that
  // cannot lead a sequence count as length 1 and are not held back, which leaves them to be
  // replaced.
  for (std::size_t k = 1; k <= 3 && k <= b.size(); ++k) {
    const auto c = static_cast<unsigned char>(b[b.size() - k]);
    if (c >= 0x80 && c < 0xC0) continue;  // a continuation byte: look further back
    const std::size_t largo = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    return largo > k ? b.size() - k : b.size();
  }
  return b.size();
}

}  // namespace

std::uint64_t inflaciones() { return g_inflaciones.load(std::memory_order_relaxed); }

// Pieces end wherever the output buffer filled, perhaps in the middle of a character. The cut
// tail, 3 bytes at most, waits in `pendiente` for the next piece; otherwise a good character would
// be replaced as if it were broken.
void leer_texto(const fs::path& prproj, const Limites& limites, const std::function<void(std::string_view)>& trozo) {
  std::string pendiente;
  inflar(prproj, limites, [&](std::string_view b) {
    pendiente.append(b);
    const std::size_t corte = corte_utf8(pendiente);
    const std::string_view listo(pendiente.data(), corte);
    if (plataforma::utf8_valido(listo)) trozo(listo);
    else trozo(plataforma::utf8_con_reemplazo(listo));
    // Only after `trozo` has returned, because `listo` points into `pendiente`.
    pendiente.erase(0, corte);
  });
  // Whatever still waits at the end is a sequence that was never completed, so it goes out with
  // replacement.
  if (!pendiente.empty()) trozo(plataforma::utf8_con_reemplazo(pendiente));
}

double numero_de(const std::string& texto) {
  const std::string t = plataforma::recortar(texto);
  if (!t.empty() && t.find_first_of("xX") == std::string::npos) {
    char* fin = nullptr;
    const double v = std::strtod(t.c_str(), &fin);
    if (fin == t.c_str() + t.size() && std::isfinite(v)) return v;
  }
  throw std::runtime_error("«" + texto + "» no es un número");
}

// Goes from text index to reference text, then through `byid` to the object. The pointer leads
// into `objetos`, so it holds only while the graph lives and that vector does not grow.
const Objeto* Grafo::resolver(std::int32_t texto_ref) const {
  if (texto_ref == NINGUNO) return nullptr;
  const std::string& ref = texto(texto_ref);
  if (ref.empty()) return nullptr;
  const auto it = byid.find(ref);
  return it == byid.end() ? nullptr : &objetos[static_cast<std::size_t>(it->second)];
}

namespace {

// The elements the reader acts on. `otro` is all the rest, which still get a `Marco` so that
// openings and closings stay paired.
enum class Tipo { otro, pista, track_item, item_video, clip_track_item, subclip, nombre, clip, in, out, etiqueta };

Tipo tipo_de(std::string_view n) {
  if (n == "VideoClipTrack") return Tipo::pista;
  if (n == "TrackItem") return Tipo::track_item;
  if (n == "VideoClipTrackItem") return Tipo::item_video;
  if (n == "ClipTrackItem") return Tipo::clip_track_item;
  if (n == "SubClip") return Tipo::subclip;
  if (n == "Name") return Tipo::nombre;
  if (n == "Clip") return Tipo::clip;
  if (n == "InPoint") return Tipo::in;
  if (n == "OutPoint") return Tipo::out;
  if (n == "asl.clip.label.name") return Tipo::etiqueta;
  return Tipo::otro;
}

// One open element, with the counts of what had been seen when it opened, so that what lies
// inside it is a range of each list.
struct Marco {
  Tipo tipo = Tipo::otro;
  // Positions of what this element itself created in `objetos`, `pistas`, `items_video` and
  // `ctis`; NINGUNO when it is not of that kind.
  std::int32_t objeto = NINGUNO, pista = NINGUNO, item = NINGUNO, cti = NINGUNO;
  // Set by the first such child even when its reference is empty, so a later sibling cannot take
  // its place.
  bool visto_sub = false, visto_nombre = false, visto_clip = false;
  // If a track opens with 5 entries in `tis` and closes with 8, entries 5, 6 and 7 are its own.
  std::size_t desde_ti = 0, desde_cti = 0, desde_in = 0, desde_out = 0, desde_et = 0;
  std::int32_t texto = NINGUNO;  // the text this element's leading text goes to
  bool antes_de_hijo = true;
};

// Follows the document with a stack of open elements: `abrir` pushes one `Marco` per element and
// `cerrar` pops it. The lists only grow, which keeps the ranges noted in each `Marco` valid until
// it closes.
struct Lector {
  Grafo g;
  std::vector<Marco> pila;
  std::vector<std::int32_t> tis, ctis, ins, outs, ets;  // text indices, in the order the elements open
  std::string error;

  std::int32_t nuevo_texto(std::string t = {}) {
    g.textos.push_back(std::move(t));
    return static_cast<std::int32_t>(g.textos.size() - 1);
  }

  // libxml2 gives five pointers per attribute: local name, prefix, namespace URI, and the start
  // and end of the value, which has no closing NUL. Attributes in a namespace are passed over. An
  // absent attribute and an empty one both come back empty.
  static std::string_view valor(const xmlChar** atributos, int n, const char* nombre) {
    for (int i = 0; i < n; ++i) {
      const xmlChar** a = atributos + 5 * i;
      if (a[2] == nullptr && std::strcmp(reinterpret_cast<const char*>(a[0]), nombre) == 0)
        return std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
    }
    return {};
  }
  void abrir(const xmlChar* local, const xmlChar* uri, int n, const xmlChar** atributos) {
    // Points into `pila`, so it must not be used after the push_back at the end, which may move
    // the stack.
    Marco* padre = pila.empty() ? nullptr : &pila.back();
    if (padre) padre->antes_de_hijo = false;
    Marco m;
    m.tipo = uri ? Tipo::otro : tipo_de(reinterpret_cast<const char*>(local));
    // Noted before the element adds its own entry, so its range includes itself: a `ClipTrackItem`
    // that has an `ObjectID` finds its own subclip when it closes.
    m.desde_ti = tis.size();
    m.desde_cti = ctis.size();
    m.desde_in = ins.size();
    m.desde_out = outs.size();
    m.desde_et = ets.size();
    const std::string_view id = valor(atributos, n, "ObjectID");
    if (!id.empty()) {
      g.objetos.emplace_back();
      m.objeto = static_cast<std::int32_t>(g.objetos.size() - 1);
      // Assignment, not insertion, lets a repeated id point to the later element; the earlier
      // object stays in `objetos` but can no longer be found by id.
      g.byid[std::string(id)] = m.objeto;
    }
    const auto referencia = [&] { return nuevo_texto(std::string(valor(atributos, n, "ObjectRef"))); };
    switch (m.tipo) {
      case Tipo::pista:
        g.pistas.emplace_back();
        m.pista = static_cast<std::int32_t>(g.pistas.size() - 1);
        break;
      case Tipo::item_video:
        g.items_video.push_back(NINGUNO);
        m.item = static_cast<std::int32_t>(g.items_video.size() - 1);
        break;
      case Tipo::track_item:
        // Added even without an `ObjectRef`, as an empty text, so the item keeps its place in the
        // track.
        tis.push_back(referencia());
        break;
      case Tipo::clip_track_item:
        ctis.push_back(NINGUNO);
        m.cti = static_cast<std::int32_t>(ctis.size() - 1);
        break;
      case Tipo::subclip:
        if (padre && padre->cti != NINGUNO && !padre->visto_sub) {
          padre->visto_sub = true;
          if (!valor(atributos, n, "ObjectRef").empty()) ctis[static_cast<std::size_t>(padre->cti)] = referencia();
        }
        break;
      case Tipo::nombre:
        if (padre && padre->objeto != NINGUNO && !padre->visto_nombre) {
          padre->visto_nombre = true;
          // The text exists from the opening on, so an empty `Name` yields an empty string and not
          // NINGUNO.
          m.texto = nuevo_texto();
          g.objetos[static_cast<std::size_t>(padre->objeto)].nombre = m.texto;
        }
        break;
      case Tipo::clip:
        if (padre && padre->objeto != NINGUNO && !padre->visto_clip) {
          padre->visto_clip = true;
          if (!valor(atributos, n, "ObjectRef").empty())
            g.objetos[static_cast<std::size_t>(padre->objeto)].clip = referencia();
        }
        break;
      case Tipo::in:
        // Taken at any depth and whatever the parent; which objects it belongs to is settled by
        // the ranges when they close. An outer object therefore also sees the points of the
        // objects nested in it.
        m.texto = nuevo_texto();
        ins.push_back(m.texto);
        break;
      case Tipo::out:
        m.texto = nuevo_texto();
        outs.push_back(m.texto);
        break;
      case Tipo::etiqueta:
        m.texto = nuevo_texto();
        ets.push_back(m.texto);
        break;
      case Tipo::otro:
        break;
    }
    pila.push_back(m);
  }

  // The last non-empty subclip reference among the clip track items opened since `desde`.
  std::int32_t ultimo_sub(std::size_t desde) const {
    for (std::size_t i = ctis.size(); i > desde; --i)
      if (ctis[i - 1] != NINGUNO) return ctis[i - 1];
    return NINGUNO;
  }

  void cerrar() {
    // A copy, because pop_back destroys the original.
    const Marco m = pila.back();
    pila.pop_back();
    if (m.objeto != NINGUNO) {
      Objeto& o = g.objetos[static_cast<std::size_t>(m.objeto)];
      // The last subclip decides, but the first point and label do. If `ins` had 4 entries at the
      // opening and has 6 now, `in` is entry 4.
      o.subclip = ultimo_sub(m.desde_cti);
      if (ins.size() > m.desde_in) o.in = ins[m.desde_in];
      if (outs.size() > m.desde_out) o.out = outs[m.desde_out];
      if (ets.size() > m.desde_et) o.etiqueta = ets[m.desde_et];
    }
    if (m.pista != NINGUNO) g.pistas[static_cast<std::size_t>(m.pista)].assign(tis.begin() + static_cast<std::ptrdiff_t>(m.desde_ti), tis.end());
    if (m.item != NINGUNO) g.items_video[static_cast<std::size_t>(m.item)] = ultimo_sub(m.desde_cti);
  }

  // libxml2 may deliver one text in several calls, so it is appended. Text that follows a child
  // element is left out.
  void caracteres(const xmlChar* c, int n) {
    if (pila.empty()) return;
    const Marco& m = pila.back();
    if (m.texto != NINGUNO && m.antes_de_hijo) g.textos[static_cast<std::size_t>(m.texto)].append(reinterpret_cast<const char*>(c), static_cast<std::size_t>(n));
  }
};

}  // namespace

Grafo leer_grafo(const fs::path& prproj, const Limites& limites) {
  Lector l;
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int n,
                          int, const xmlChar** atributos) { static_cast<Lector*>(ctx)->abrir(local, uri, n, atributos); };
  sax.endElementNs = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { static_cast<Lector*>(ctx)->cerrar(); };
  sax.characters = [](void* ctx, const xmlChar* c, int n) { static_cast<Lector*>(ctx)->caracteres(c, n); };
  // Text inside CDATA thus counts like any other.
  sax.cdataBlock = sax.characters;
  sax.serror = [](void* ctx, xmlErrorPtr e) {
    auto* lector = static_cast<Lector*>(ctx);
    // Only the first error is kept, since later ones are often mere consequences of it; warnings
    // are ignored.
    if (e && e->level >= XML_ERR_ERROR && lector->error.empty())
      lector->error = "línea " + std::to_string(e->line) + ": " + plataforma::recortar(e->message ? e->message : "?");
  };
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctx(xmlCreatePushParserCtxt(&sax, &l, nullptr, 0, nullptr),
                                                                 xmlFreeParserCtxt);
  if (!ctx) throw std::runtime_error("libxml2 no arranca");
  // The text is already UTF-8, so an encoding named in the XML declaration must not be applied
  // again. XML_PARSE_HUGE lifts libxml2's built-in size limits, leaving `limites` to bound the
  // input.
  xmlCtxtUseOptions(ctx.get(), XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE | XML_PARSE_NOWARNING);
  xmlSwitchEncoding(ctx.get(), XML_CHAR_ENCODING_UTF8);
  const auto fallo = [&] {
    return std::runtime_error(prproj.filename().string() + " no es XML bien formado (" + (l.error.empty() ? "?" : l.error) + ")");
  };
  const auto dar = [&](std::string_view t) {
    // "?" stands in when the parser reports failure without having given the handler a message.
    if (xmlParseChunk(ctx.get(), t.data(), static_cast<int>(t.size()), 0) != 0 && l.error.empty()) l.error = "?";
    if (!l.error.empty()) throw fallo();  // the rest is not inflated
  };
  // The first bytes wait until they show whether the text opens with a byte-order mark.
  std::string cabeza;
  bool empezado = false;
  leer_texto(prproj, limites, [&](std::string_view t) {
    if (empezado) return dar(t);
    cabeza.append(t);
    // Waits while what has come could still be the start of the mark, empty text included. If the
    // first piece is just "<", it already differs from the mark's first byte and parsing begins at
    // once.
    if (cabeza.size() < BOM.size() && BOM.substr(0, cabeza.size()) == cabeza) return;
    empezado = true;
    std::string_view c = cabeza;
    if (c.substr(0, BOM.size()) == BOM) c.remove_prefix(BOM.size());
    dar(c);
  });
  if (!empezado && !cabeza.empty() && cabeza != BOM.substr(0, cabeza.size())) dar(cabeza);
  // The closing call tells the parser that the text is over; only then do unclosed elements or a
  // missing root become errors.
  if (l.error.empty() && xmlParseChunk(ctx.get(), nullptr, 0, 1) != 0 && l.error.empty()) l.error = "?";
  if (!l.error.empty() || !ctx->wellFormed) throw fallo();
  // `l.g` is a member and not a local variable, so without std::move the whole graph would be
  // copied.
  return std::move(l.g);
}

}  // namespace marnepo
