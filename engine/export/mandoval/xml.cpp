// The element tree of the order's fixes on libxml2.
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include "mandoval/internos.h"

namespace mandoval {

namespace {

// libxml2 takes unsigned bytes; the cast copies nothing, so the result lives only as long as s.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// No network access while parsing, and no messages printed by libxml2; failures are reported
// through comprobar instead.
constexpr int kOpciones = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Takes over both the context and the tree. The wellFormed flag must be read before the context is
// freed, and the tree goes into doc before the check so that a throw releases it too.
Doc comprobar(xmlParserCtxtPtr ctx, xmlDoc* d, const std::string& que) {
  const bool bien = ctx->wellFormed;
  xmlFreeParserCtxt(ctx);
  Doc doc(d);
  if (!doc || !bien || !xmlDocGetRootElement(doc.get()))
    throw std::runtime_error("no es un documento XML bien formado: " + que);
  return doc;
}

}  // namespace

Doc leer_xml(const fs::path& ruta) {
  xmlParserCtxtPtr ctx = xmlNewParserCtxt();
  if (!ctx) throw std::bad_alloc();
  xmlDoc* d = xmlCtxtReadFile(ctx, ruta.c_str(), nullptr, kOpciones);
  return comprobar(ctx, d, ruta.string());
}

Doc leer_xml_texto(const std::string& texto) {
  xmlParserCtxtPtr ctx = xmlNewParserCtxt();
  if (!ctx) throw std::bad_alloc();
  xmlDoc* d = xmlCtxtReadMemory(ctx, texto.data(), static_cast<int>(texto.size()), nullptr, nullptr, kOpciones);
  return comprobar(ctx, d, "(texto)");
}

std::string nombre(Nodo n) { return n ? reinterpret_cast<const char*>(n->name) : ""; }

// Looks at direct children only and returns the first match. Null in gives null out, so lookups
// can be chained without checks.
Nodo hijo(Nodo n, const char* que) {
  if (!n) return nullptr;
  for (Nodo h = n->children; h; h = h->next)
    if (h->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(h->name), que) == 0) return h;
  return nullptr;
}

// Follows one child per step: "rate/timebase" looks for rate, then for timebase inside it. The
// first missing step ends the walk with null.
Nodo camino(Nodo n, const std::string& ruta) {
  size_t a = 0;
  while (n && a <= ruta.size()) {
    const size_t b = ruta.find('/', a);
    const std::string paso = ruta.substr(a, b == std::string::npos ? std::string::npos : b - a);
    n = hijo(n, paso.c_str());
    if (b == std::string::npos) break;
    a = b + 1;
  }
  return n;
}

// Without a name it returns all element children; text and comments are left out.
std::vector<Nodo> hijos(Nodo n, const char* que) {
  std::vector<Nodo> v;
  if (!n) return v;
  for (Nodo h = n->children; h; h = h->next)
    if (h->type == XML_ELEMENT_NODE && (!que || std::strcmp(reinterpret_cast<const char*>(h->name), que) == 0))
      v.push_back(h);
  return v;
}

// Returns matches in document order, including n itself if its name fits.
std::vector<Nodo> todos(Nodo n, const char* que) {
  std::vector<Nodo> v;
  if (!n || n->type != XML_ELEMENT_NODE) return v;
  // Iterative pre-order walk: documents of thousands of clips stay off the stack.
  Nodo x = n;
  while (x) {
    if (x->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(x->name), que) == 0) v.push_back(x);
    if (x->type == XML_ELEMENT_NODE && x->children) {
      x = x->children;
      continue;
    }
    while (x && x != n && !x->next) x = x->parent;
    // Climbing back to n ends the walk, so siblings of n are never visited.
    if (!x || x == n) break;
    x = x->next;
  }
  return v;
}

std::string texto(Nodo n) {
  if (!n) return "";
  // The content comes as a new allocation that joins the text of all descendants, and it must be
  // released with xmlFree.
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

bool con_texto(Nodo n) { return n && !texto(n).empty(); }

void poner_texto(Nodo n, const std::string& t) {
  // Clears the old content, child elements included. The text is then added by a call that takes
  // it raw, so & and < need no escaping; xmlNodeSetContent would read them as markup.
  xmlNodeSetContent(n, nullptr);
  xmlNodeAddContentLen(n, X(t.c_str()), static_cast<int>(t.size()));
}

// A missing attribute and an empty one both give an empty string.
std::string atributo(Nodo n, const char* a) {
  if (!n) return "";
  xmlChar* c = xmlGetProp(n, X(a));
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

// Blank text counts as 0, but anything left over after the digits throws, as does overflow: " 25 "
// is 25 and "25.0" is refused.
long long entero_texto(const std::string& t) {
  const size_t a = t.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return 0;
  const size_t b = t.find_last_not_of(" \t\r\n");
  const char* p = t.data() + a;
  const char* fin = t.data() + b + 1;
  // from_chars does not accept a leading plus, so it is skipped here.
  if (*p == '+') ++p;
  long long v = 0;
  auto [q, ec] = std::from_chars(p, fin, v);
  if (ec != std::errc() || q != fin || p == fin) throw std::invalid_argument("no es un número entero: \"" + t + "\"");
  return v;
}

long long entero(Nodo n) { return n ? entero_texto(texto(n)) : 0; }

double real_texto(const std::string& t) {
  const size_t a = t.find_first_not_of(" \t\r\n");
  // Unlike entero_texto, blank text is an error here, not zero.
  if (a == std::string::npos) throw std::invalid_argument("no es un número: \"" + t + "\"");
  const size_t b = t.find_last_not_of(" \t\r\n");
  const char* p = t.data() + a;
  const char* fin = t.data() + b + 1;
  if (*p == '+') ++p;
  double v = 0;
  auto [q, ec] = std::from_chars(p, fin, v);
  if (ec != std::errc() || q != fin) throw std::invalid_argument("no es un número: \"" + t + "\"");
  return v;
}

// The new node is not linked into the tree; the caller has to attach it. No text and empty text
// differ only in whether poner_texto runs.
Nodo nuevo(xmlDoc* d, const char* que, const std::optional<std::string>& t) {
  Nodo n = xmlNewDocNode(d, nullptr, X(que), nullptr);
  if (!n) throw std::bad_alloc();
  if (t) poner_texto(n, *t);
  return n;
}

Nodo copia(Nodo n) {
  // The 1 asks for a deep copy with attributes and children; the copy is unlinked.
  Nodo c = xmlDocCopyNode(n, n->doc, 1);
  if (!c) throw std::bad_alloc();
  return c;
}

std::string serializar(Nodo n) {
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) throw std::bad_alloc();
  xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
  if (!ctx) {
    xmlBufferFree(buf);
    throw std::bad_alloc();
  }
  const long r = xmlSaveTree(ctx, n);
  // Closing flushes the output, so it must come before the buffer is read. The failure is thrown
  // only after the buffer is freed.
  xmlSaveClose(ctx);
  std::string s(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  if (r < 0) throw std::runtime_error("no se pudo escribir el XML");
  return s;
}

}  // namespace mandoval
