// The steps of the order behind mandoval.h, in the order `paquete` runs them, and the small
// element-tree layer on libxml2 they share. Exposed for the module's tests and benchmark.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <libxml/tree.h>

#include "herramientas/json.h"

namespace mandoval {

using herramientas::Json;
namespace fs = std::filesystem;

// ---- element tree ----
using Nodo = xmlNode*;
struct LiberarDoc {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, LiberarDoc>;

// Strict parse (no network, no DTD loading, no entity substitution, whitespace kept); a document
// that is not well-formed throws std::runtime_error.
Doc leer_xml(const fs::path& ruta);
Doc leer_xml_texto(const std::string& texto);
// First direct child named `que` (null when none, or when `n` is null).
Nodo hijo(Nodo n, const char* que);
// First-child path "a/b/c" below `n`.
Nodo camino(Nodo n, const std::string& ruta);
std::vector<Nodo> hijos(Nodo n, const char* que = nullptr);
// `n` itself and every element below it named `que`, in document order.
std::vector<Nodo> todos(Nodo n, const char* que);
std::string nombre(Nodo n);
std::string texto(Nodo n);  // empty text when null
bool con_texto(Nodo n);     // present and non-empty
void poner_texto(Nodo n, const std::string& t);
std::string atributo(Nodo n, const char* a);
// Decimal integer text: surrounding blanks allowed, an optional sign, digits; anything else
// ("25.0", "x", out of range) throws std::invalid_argument. Missing or empty: 0.
long long entero(Nodo n);
long long entero_texto(const std::string& t);
double real_texto(const std::string& t);  // a decimal number; anything else throws
Nodo nuevo(xmlDoc* d, const char* que, const std::optional<std::string>& t = std::nullopt);
Nodo copia(Nodo n);  // deep copy, in the same document, not attached
// The element as XML: UTF-8 characters as themselves, empty elements short, no declaration.
std::string serializar(Nodo n);

// ---- probe ----
using Sondas = std::map<std::string, Json>;
struct Triple {
  std::string texto;
  long long cuadro = 0;
  bool df = false;
  bool operator==(const Triple&) const = default;
};
Json _ffprobe(const std::vector<std::string>& a, double limite_s = 30.0);
Json _sonda(const std::string& ruta, double limite_s = 30.0);
std::optional<bool> _df_rtmd(const std::string& ruta, const Json& st, double limite_s = 30.0);
long long _cuadros(long long hh, long long mm, long long ss, long long ff, long long tb, bool df);
std::optional<Triple> _tc(const Json& sonda, long long tb, bool ntsc);

// ---- fixes of the parsed copy ----
Sondas _timecodes(Nodo raiz, double limite_s = 30.0);
void _poner_tc(Nodo f, const Triple& tc);
std::optional<std::pair<double, double>> _segundos(Nodo f);
void _recortar(Nodo raiz, const Sondas& sondas);
void _audio_lento(Nodo raiz);
std::map<std::string, std::string> _altos(Nodo raiz);
std::map<std::string, std::string> _inicios_propios(Nodo raiz, bool df);
using Defs = std::map<std::string, Nodo>;
void _escala_sobre_ajuste(Nodo s, const Defs& defs);
void _repartir(Json& c, const std::map<std::string, std::string>& camara);

// ---- package ----
std::string _sola(Nodo seq, const Defs& defs, Nodo formato = nullptr, bool df = false);
std::string _fps(Nodo seq);
std::string _ruta(const std::string& u);
std::string _localhost(const std::string& u);
// `paquete` with the probe's time limit as a parameter.
Json paquete_con(const fs::path& xml, const fs::path& destino, const std::string& pid, const std::string& carpeta,
                 const std::string& abrir, const std::string& idioma, double limite_s);

}  // namespace mandoval
