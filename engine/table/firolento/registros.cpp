// The records file: its raw array (strict UTF-8 JSON), the readers that skip a broken record alone, and the one
// writer, which never rewrites a file it cannot read and carries the broken records over.
#include <exception>
#include <system_error>

#include "filas/plan.h"
#include "firolento/firolento.h"
#include "herramientas/archivos.h"
#include "plataforma/archivos.h"

namespace firolento {

using herramientas::miembro;

namespace {

bool texto_lleno(const Json& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

}  // namespace

bool _valido(const Json& r) {
  if (!r.is_object() || !texto_lleno(miembro(r, "id"))) return false;
  const Json& piezas = miembro(r, "piezas");
  if (!piezas.is_array() || piezas.empty()) return false;
  // One bad piece makes the whole record invalid; it is not trimmed to its good pieces.
  for (const Json& p : piezas)
    if (!p.is_object() || !texto_lleno(filas::Tramo(p).video_guardado())) return false;
  return true;
}

Json _crudo(const fs::path& d) {
  const fs::path ruta = d / ARCHIVO;
  Json doc;
  try {
    doc = herramientas::cargar(plataforma::leer_texto(ruta, plataforma::kTopeDecisiones));
  } catch (const std::filesystem::filesystem_error& e) {
    // A missing file is an empty list, while any other read failure becomes Ilegible with the
    // cause nested. Treating both as empty would let `guardar` replace records it could not read.
    if (e.code() == std::errc::no_such_file_or_directory) return Json::array();
    std::throw_with_nested(Ilegible(ruta.string()));
  } catch (const herramientas::ErrorJson&) {
    std::throw_with_nested(Ilegible(ruta.string()));
  }
  const Json& discursos = miembro(doc, "discursos");
  // Well-formed JSON of the wrong shape counts as unreadable too.
  if (!doc.is_object() || !discursos.is_array()) throw Ilegible(ruta.string());
  return discursos;
}

Json _cargar(const fs::path& d) {
  Json r = Json::array();
  for (const Json& e : _crudo(d))
    if (_valido(e)) r.push_back(e);
  return r;
}

Json leer(const fs::path& d, const std::function<void(const std::string&)>& avisar) {
  try {
    return _cargar(d);
  } catch (const Ilegible&) {
    // Ilegible alone is turned into an empty list; other exceptions reach the caller.
    if (avisar) avisar("discursos_ilegibles");
    return Json::array();
  }
}

long long rotos(const fs::path& d) {
  try {
    long long n = 0;
    for (const Json& e : _crudo(d))
      if (!_valido(e)) ++n;
    return n;
  } catch (const Ilegible&) {
    return 1;
  }
}

std::set<std::string> archivos(const Json& lista) {
  std::set<std::string> r;
  for (const Json& reg : lista)
    for (const Json& p : miembro(reg, "piezas")) {
      const Json& vf = filas::Tramo(p).video_guardado();
      // Lists that did not pass `_valido` are accepted, so a path that is not text is skipped.
      if (vf.is_string()) r.insert(vf.get<std::string>());
    }
  return r;
}

Json guardar(const fs::path& d, const Json& lista) {
  // Read before anything is written, so that Ilegible leaves the file untouched.
  const Json actual = _crudo(d);
  Json discursos = lista.is_array() ? lista : Json::array();
  // The broken records go after the valid ones: a file with [A, broken, B] saved with the list
  // [A2] becomes [A2, broken]. Valid records missing from `lista` are thereby deleted.
  for (const Json& e : actual)
    if (!_valido(e)) discursos.push_back(e);
  Json doc = Json::object();
  doc["version"] = 1;
  doc["discursos"] = std::move(discursos);
  herramientas::escribir_json(d / ARCHIVO, doc, herramientas::kFormaIndent2Utf8);
  return lista;
}

}  // namespace firolento
