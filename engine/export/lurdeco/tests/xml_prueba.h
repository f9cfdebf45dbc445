// Reading a written timeline document back for the tests: a strict libxml2 parse (no network, no
// DTD loading, no entity substitution), the RELAX NG schema of the document, and the checks the
// host relies on: every file and master clip defined once, every reference defined, every link
// landing on the item it names.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <libxml/parser.h>
#include <libxml/relaxng.h>
#include <libxml/tree.h>

namespace xml_prueba {

namespace fs = std::filesystem;

inline std::string nombre(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// Looks at direct children only and skips the text and comment nodes between them; an empty `que`
// takes every element. The vector is a snapshot of pointers into the tree, and `n` must not be
// null.
inline std::vector<xmlNode*> hijos(const xmlNode* n, const std::string& que = "") {
  std::vector<xmlNode*> v;
  for (xmlNode* h = n->children; h; h = h->next)
    if (h->type == XML_ELEMENT_NODE && (que.empty() || nombre(h) == que)) v.push_back(h);
  return v;
}

// Gives the first match in document order, or null. `n` itself is dereferenced, so a lookup that
// may fail has to be checked before another is chained on it.
inline xmlNode* hijo(const xmlNode* n, const std::string& que) {
  auto v = hijos(n, que);
  return v.empty() ? nullptr : v.front();
}

// Accepts null and answers "", so the result of `hijo` can be passed straight in. The content
// includes the text of all descendants, and libxml2 hands it over as an allocation that must be
// freed once copied.
inline std::string texto(const xmlNode* n) {
  if (!n) return "";
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

// A missing attribute and an empty one both read as ""; `tiene` tells them apart.
inline std::string atributo(const xmlNode* n, const char* a) {
  xmlChar* c = xmlGetProp(n, reinterpret_cast<const xmlChar*>(a));
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

inline bool tiene(const xmlNode* n, const char* a) { return xmlHasProp(n, reinterpret_cast<const xmlChar*>(a)); }

// Calls `f` on every element under `n` (itself included), in document order.
template <class F>
void recorrer(xmlNode* n, F&& f) {
  if (n->type != XML_ELEMENT_NODE) return;
  f(n);
  for (xmlNode* h = n->children; h; h = h->next) recorrer(h, f);
}

// Owns the parsed tree. Nodes reached through `raiz()` are borrowed and die with this object, and
// copying is barred because two owners would free the same tree.
class Documento {
 public:
  // Any error, recoverable or not, refuses the document.
  explicit Documento(const fs::path& ruta) {
    std::vector<std::string> errores;
    // The handler is a plain C callback that cannot capture, so the list travels as its user data.
    // Warnings rank below XML_ERR_ERROR and do not refuse the document.
    xmlSetStructuredErrorFunc(&errores, [](void* datos, xmlErrorPtr e) {
      if (e->level >= XML_ERR_ERROR)
        static_cast<std::vector<std::string>*>(datos)->push_back(e->message ? e->message : "?");
    });
    xmlParserCtxtPtr ctx = xmlNewParserCtxt();
    doc_ = xmlCtxtReadFile(ctx, ruta.c_str(), "UTF-8", XML_PARSE_NONET);
    // Read before the context is freed, since the flag lives in it while the document outlives it.
    const bool bien_formado = ctx->wellFormed;
    xmlFreeParserCtxt(ctx);
    // The handler points at a local vector, so it has to be unset before the constructor ends, or
    // a later libxml2 error would write into a dead object.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc_ || !bien_formado || !errores.empty()) {
      // The destructor does not run for a constructor that throws, so the tree is freed here.
      if (doc_) xmlFreeDoc(doc_);
      doc_ = nullptr;
      throw std::runtime_error("no se lee como XML: " + (errores.empty() ? std::string("?") : errores.front()));
    }
  }
  ~Documento() { xmlFreeDoc(doc_); }
  Documento(const Documento&) = delete;
  Documento& operator=(const Documento&) = delete;
  xmlDocPtr doc() const { return doc_; }
  xmlNode* raiz() const { return xmlDocGetRootElement(doc_); }

 private:
  xmlDocPtr doc_ = nullptr;
};

// The schema's complaints about `d` (empty: valid).
inline std::vector<std::string> fallas_esquema(const Documento& d, const fs::path& rng) {
  std::vector<std::string> fallas;
  // The three owners are declared in order of dependence: destruction runs backwards, so the
  // validation context goes before the schema it uses.
  std::unique_ptr<xmlRelaxNGParserCtxt, decltype(&xmlRelaxNGFreeParserCtxt)> pc(
      xmlRelaxNGNewParserCtxt(rng.c_str()), xmlRelaxNGFreeParserCtxt);
  std::unique_ptr<xmlRelaxNG, decltype(&xmlRelaxNGFree)> esquema(xmlRelaxNGParse(pc.get()), xmlRelaxNGFree);
  // A schema that cannot be read is itself a complaint; an empty list would count as valid.
  if (!esquema) return {"el esquema no se lee: " + rng.string()};
  std::unique_ptr<xmlRelaxNGValidCtxt, decltype(&xmlRelaxNGFreeValidCtxt)> vc(xmlRelaxNGNewValidCtxt(esquema.get()),
                                                                                 xmlRelaxNGFreeValidCtxt);
  xmlRelaxNGSetValidStructuredErrors(
      vc.get(),
      [](void* datos, xmlErrorPtr e) {
        static_cast<std::vector<std::string>*>(datos)->push_back("línea " + std::to_string(e->line) + ": " +
                                                                 (e->message ? e->message : "?"));
      },
      &fallas);
  // Validation can fail without reporting any message, and this keeps such a failure from looking
  // like a valid document.
  if (xmlRelaxNGValidateDoc(vc.get(), d.doc()) != 0 && fallas.empty()) fallas.push_back("no cumple el esquema");
  return fallas;
}

// What the host needs of the ids and links; each complaint one text (empty: sound).
inline std::vector<std::string> fallas_ids(const Documento& d) {
  // The first pass only counts ids and collects references, and the comparison waits until the
  // whole tree is walked, because a reference may come before its definition.
  std::vector<std::string> f;
  std::map<std::string, int> definidos, maestros, items;
  std::set<std::string> referidos, maestros_referidos;
  recorrer(d.raiz(), [&](xmlNode* n) {
    const std::string e = nombre(n);
    if (e == "file") {
      // A `file` element with no child elements is a mention of one defined elsewhere; one with
      // children is the definition.
      if (hijos(n).empty()) referidos.insert(atributo(n, "id"));
      else ++definidos[atributo(n, "id")];
    } else if (e == "clip") {
      ++maestros[atributo(n, "id")];
    } else if (e == "clipitem") {
      ++items[atributo(n, "id")];
    } else if (e == "masterclipid") {
      maestros_referidos.insert(texto(n));
    }
  });
  for (const auto& [id, n] : definidos)
    if (n != 1) f.push_back("file " + id + " definido " + std::to_string(n) + " veces");
  for (const auto& [id, n] : maestros)
    if (n != 1) f.push_back("clip " + id + " definido " + std::to_string(n) + " veces");
  for (const auto& [id, n] : items)
    if (n != 1) f.push_back("clipitem " + id + " repetido " + std::to_string(n) + " veces");
  for (const auto& id : referidos)
    if (!definidos.count(id)) f.push_back("file " + id + " nombrado y no definido");
  for (const auto& id : maestros_referidos)
    if (!maestros.count(id)) f.push_back("masterclipid " + id + " sin su clip");

  // Links are checked within each sequence, because track and clip numbers start again in every
  // one.
  recorrer(d.raiz(), [&](xmlNode* s) {
    if (nombre(s) != "sequence") return;
    const std::string sn = texto(hijo(s, "name"));
    // (mediatype, track) -> the ids of its items, in order.
    std::map<std::pair<std::string, int>, std::vector<std::string>> pistas;
    std::vector<xmlNode*> todos;
    xmlNode* media = hijo(s, "media");
    for (const char* tipo : {"video", "audio"}) {
      xmlNode* m = media ? hijo(media, tipo) : nullptr;
      if (!m) continue;
      int k = 0;
      for (xmlNode* t : hijos(m, "track")) {
        // The entry is created even for a track without items, so a link into an empty track is
        // told apart from a link to a track that does not exist. Track numbers start at 1 and run
        // separately for video and audio.
        auto& lista = pistas[{tipo, ++k}];
        for (xmlNode* c : hijos(t, "clipitem")) {
          lista.push_back(atributo(c, "id"));
          todos.push_back(c);
        }
      }
    }
    // Runs after all tracks are listed, since a link may name an item on a later track.
    for (xmlNode* c : todos) {
      for (xmlNode* l : hijos(c, "link")) {
        const std::string ref = texto(hijo(l, "linkclipref")), tipo = texto(hijo(l, "mediatype"));
        const int pista = std::stoi(texto(hijo(l, "trackindex"))), lugar = std::stoi(texto(hijo(l, "clipindex")));
        const std::string donde = sn + ": " + atributo(c, "id") + " -> " + ref;
        // Clip numbers start at 1, and a 0 would index before the start of the list at `lugar -
        // 1`.
        if (lugar == 0) {
          f.push_back(donde + " con clipindex 0");
          continue;
        }
        auto it = pistas.find({tipo, pista});
        if (it == pistas.end()) {
          f.push_back(donde + " nombra la pista " + tipo + " " + std::to_string(pista) + ", que no existe");
        } else if (lugar > static_cast<int>(it->second.size()) || it->second[lugar - 1] != ref) {
          // With two items on the track, clipindex 3 lands on "nada"; clipindex 2 must hold
          // exactly the id in `linkclipref`, or the id found there is reported.
          f.push_back(donde + " cae en " + (lugar > static_cast<int>(it->second.size()) ? "nada" : it->second[lugar - 1]));
        }
      }
    }
  });
  return f;
}

}  // namespace xml_prueba
