/*
 * Keeps the user's pins in a JSON file of the project folder and works out which ones the last
 * send did not include. Changes all go through `fijar_varios`, which reads, edits and writes the
 * list under one lock. Reading has two forms: `cargar` throws on an unreadable file, so that a
 * change stops before writing over it, while `leer` turns that into a notice and an empty list.
 * `sin_enviar` compares the current "dentro" pins with the last send record.
 */
#include "rescates/rescates.h"

#include <chrono>
#include <cmath>
#include <system_error>

#include "filas/mesa.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "proyecto/actualizar.h"

namespace rescates {

namespace {

using herramientas::miembro;

std::optional<double> finito(const Json& v) {
  const auto n = herramientas::numero(v);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

bool existe(const fs::path& f) {
  // Anything but "no such entry" (a folder, a broken link, no permission) is a file to read.
  std::error_code ec;
  // Taking those cases as absent would let a change start from an empty list and replace a file
  // that does exist.
  return fs::symlink_status(f, ec).type() != fs::file_type::not_found;
}

// Strict on both sides, so 0-5 and 5-8 don't overlap.
bool solapa(const Json& r, const std::string& vf, double s, double e) {
  const filas::Tramo t(r);
  return t.video_guardado() == Json(vf) && t.desde_exigido() < e && t.hasta_exigido() > s;
}

}  // namespace

// The gate for entries read from disk; the code after it uses the file and both bounds without
// checking again. An end equal to the start is refused.
bool _valido(const Json& e) {
  if (!e.is_object()) return false;
  const filas::Tramo t(e);
  const Json& vf = t.video_guardado();
  if (!vf.is_string() || vf.get_ref<const std::string&>().empty()) return false;
  const auto s = finito(t.desde_guardado()), f = finito(t.hasta_guardado());
  return s && f && *f > *s;
}

// The same span rather than an overlap: each bound may differ by up to TOL.
bool _igual(const Json& r, const std::string& vf, double s, double e) {
  const filas::Tramo t(r);
  return t.video_guardado() == Json(vf) && std::fabs(t.desde_exigido() - s) <= TOL && std::fabs(t.hasta_exigido() - e) <= TOL;
}

// A missing file is an empty list, but broken content or a non-array throws `Ilegible`. Invalid
// entries are dropped silently, so the next write also removes them from the file.
Json cargar(const fs::path& d) {
  const fs::path f = d / ARCHIVO;
  if (!existe(f)) return Json::array();
  Json datos;
  try {
    datos = herramientas::cargar(plataforma::leer_texto(f, plataforma::kTopeDecisiones));
  } catch (const std::exception&) {
    // Comes before the wrapping so that an interruption is not reported as an unreadable file.
    plataforma::relanzar_interrupcion();
    throw Ilegible(f, std::current_exception());
  }
  if (!datos.is_array()) throw Ilegible(f);
  Json r = Json::array();
  for (auto& e : datos)
    if (_valido(e)) r.push_back(std::move(e));
  return r;
}

Json _guardar(const fs::path& d, const Json& lista) {
  herramientas::escribir_json(d / ARCHIVO, lista, herramientas::kFormaIndent2Utf8);
  return lista;
}

Json leer(const fs::path& d, const Avisar& avisar) {
  try {
    return cargar(d);
  } catch (const Ilegible&) {
    if (avisar) avisar("rescates_ilegibles", Json{{"archivo", (d / ARCHIVO).string()}});
    return Json::array();
  }
}

Json quitar(const fs::path& d, const std::string& video_file, double start, double end) {
  return fijar_varios(d, {{video_file, start, end, "libre"}});
}

Json fijar(const fs::path& d, const std::string& video_file, double start, double end, const std::string& estado) {
  return fijar_varios(d, {{video_file, start, end, estado}});
}

// States are checked before the lock is taken, so one bad pin rejects the whole batch with nothing
// written.
Json fijar_varios(const fs::path& d, const std::vector<Pin>& pines) {
  for (const Pin& p : pines)
    if (p.estado != "libre" && p.estado != "dentro" && p.estado != "fuera") throw std::invalid_argument(p.estado);
  Json r;
  proyecto::con_cerrojo(d / ARCHIVO, [&] {
    // Read inside the lock; a list loaded earlier could miss another writer's change and then
    // erase it.
    Json lista = cargar(d);
    const auto ts = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    for (const Pin& p : pines) {
      // "libre" drops every overlapping entry; a pin replaces the entry of its own span, last.
      const bool libre = p.estado == "libre";
      // With 2-6 stored, freeing 5-9 removes it because they overlap, whereas pinning 5-9 keeps it
      // and adds a second entry. Each pin works on the list left by the one before.
      Json queda = Json::array();
      for (auto& e : lista)
        if (libre ? !solapa(e, p.video_file, p.start, p.end) : !_igual(e, p.video_file, p.start, p.end))
          queda.push_back(std::move(e));
      if (!libre)
        queda.push_back(Json{{filas::kVideo, p.video_file}, {filas::kDesde, p.start}, {filas::kHasta, p.end},
                             {filas::mesa::kEstado, p.estado}, {"ts", static_cast<long long>(ts)}});
      lista = std::move(queda);
    }
    r = _guardar(d, lista);
  });
  return r;
}

Json sumar(const fs::path& d, const std::string& video_file, double start, double end) {
  return fijar(d, video_file, start, end, "dentro");
}

// ---- Pins since the last send ------------------------------------------------------------

namespace {

// A pin triple [text, finite number, finite number].
bool triple(const Json& t) {
  return t.is_array() && t.size() == 3 && t[0].is_string() && finito(t[1]) && finito(t[2]);
}

// The `rescates` of the last send record; [] when there is none to read.
Json ultimo_envio(const fs::path& d) {
  Json envios;
  try {
    envios = herramientas::cargar(plataforma::leer_texto(d / "envios.json"));
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    // No readable record means nothing counts as sent, so every current pin will come out as new.
    return Json::array();
  }
  if (!envios.is_array() || envios.empty()) return Json::array();
  const Json& r = miembro(envios.back(), "rescates");
  Json t = Json::array();
  if (!r.is_array()) return t;
  for (const auto& x : r)
    if (triple(x)) t.push_back(x);  // a malformed element was never sent as a pin
  return t;
}

}  // namespace

// Both lists must already hold triples, since the elements are read without checks. Spans match
// within TOL, so a small rounding difference doesn't make a sent pin look new. Duplicates inside
// `ahora` are kept.
Json nuevos(const Json& ahora, const Json& anteriores) {
  Json r = Json::array();
  for (const auto& a : ahora) {
    const std::string& vf = a.at(0).get_ref<const std::string&>();
    const double s = a.at(1).get<double>(), e = a.at(2).get<double>();
    bool visto = false;
    for (const auto& o : anteriores) {
      if (o.at(0) == Json(vf) && std::fabs(o.at(1).get<double>() - s) <= TOL && std::fabs(o.at(2).get<double>() - e) <= TOL) {
        visto = true;
        break;
      }
    }
    if (!visto) r.push_back(a);
  }
  return r;
}

// Without `videos` there is no filter, but an empty set lets nothing through. Pins marked "fuera"
// are left out.
Json sin_enviar(const fs::path& d, const std::optional<std::set<std::string>>& videos) {
  const Json antes = ultimo_envio(d);
  Json ahora = Json::array();
  for (const auto& p : leer(d)) {
    if (filas::mesa::Entrada(p).estado() != "dentro") continue;
    const filas::Tramo t(p);
    const std::string& vf = t.video_exigido_guardado().get_ref<const std::string&>();
    if (videos && !videos->contains(vf)) continue;
    ahora.push_back(Json::array({t.video_exigido_guardado(), t.desde_exigido_guardado(), t.hasta_exigido_guardado()}));
  }
  return nuevos(ahora, antes);
}

}  // namespace rescates
