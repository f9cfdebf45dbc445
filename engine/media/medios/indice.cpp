/*
 * Converts medios.json to and from a normalized in-memory object and answers questions from it.
 * Every load passes through `leer`, which fills absent fields, so later code can look up a path
 * and trust the entry's shape. The audio queries rest on the stored technical record; `sin_audio`
 * goes further, probing paths without one and then weighing waveform and transcript. Nothing here
 * takes a lock: saving replaces the whole index, so a caller must hold medios.lock from its load
 * to its save, or entries written in between are lost.
 */
#include "medios/indice.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "config/interruptores.h"
#include "filas/medios.h"
#include "herramientas/archivos.h"
#include "medios/ajustes.h"
#include "medios/sonda.h"
#include "plataforma/archivos.h"

namespace medios {

namespace fs = std::filesystem;

namespace {

const char* const kCampos[] = {"clave", "proxy", "onda", "tec"};

Json campo_o_nulo(const Json& e, const char* k) {
  auto it = e.find(k);
  return it == e.end() ? Json(nullptr) : *it;
}

bool tec_con_datos(const Json& t) { return t.is_object() && !t.empty(); }

// True only for a measured record whose `canales` is the number 0. A null or missing count gives
// false, so an unknown channel count is treated as sound by both audio queries.
bool canales_cero(const Json& t) {
  if (!tec_con_datos(t)) return false;
  auto it = t.find("canales");
  return it != t.end() && it->is_number() && it->get<double>() == 0.0;
}

std::optional<double> num(const Json& t, const char* k) {
  auto it = t.find(k);
  if (it == t.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

bool verdad(const Json& v) { return herramientas::verdadero(v); }

// Builds each entry anew instead of returning the parsed one, so unknown fields are dropped and
// absent ones become null or false. A caller cannot tell a damaged index from a missing one: both
// come back as an empty object.
Json leer(const fs::path& data_folder) {
  try {
    Json j = herramientas::cargar(plataforma::leer_texto(data_folder / INDICE));
    if (!j.is_object()) return Json::object();
    auto v = j.find("version");
    if (v == j.end() || !v->is_number_integer() || v->get<long long>() != VERSION) return Json::object();
    const Json& a = filas::medios::archivos(j);
    if (!a.is_object()) return Json::object();
    Json r = Json::object();
    for (const auto& [ruta, e] : a.items()) {
      if (!e.is_object()) return Json::object();  // one bad entry discards the whole index
      Json n = Json::object();
      for (const char* k : kCampos) n[k] = campo_o_nulo(e, k);
      n["fallo"] = verdad(campo_o_nulo(e, "fallo"));
      n["directo"] = verdad(campo_o_nulo(e, "directo"));
      r[ruta] = std::move(n);
    }
    return r;
  } catch (const std::exception&) {
    return Json::object();
  }
}

void guardar_indice(const fs::path& data_folder, const Json& indice) {
  Json archivos = Json::object();
  for (const auto& [ruta, e] : indice.items()) {
    // Thrown while the new object is still being built, so the file on disk keeps its previous
    // content.
    if (!e.is_object()) throw std::invalid_argument("entrada del índice que no es un objeto: " + ruta);
    Json n = Json::object();
    for (const char* k : {"clave", "proxy", "onda", "tec"}) n[k] = campo_o_nulo(e, k);
    n["fallo"] = verdad(campo_o_nulo(e, "fallo"));
    n["directo"] = verdad(campo_o_nulo(e, "directo"));
    archivos[ruta] = std::move(n);
  }
  Json todo = Json::object();
  todo["version"] = VERSION;
  filas::medios::fijar_archivos(todo, archivos);
  herramientas::escribir_json(data_folder / INDICE, todo, herramientas::kFormaUtf8);
}

Json entrada_nueva(const std::string& k) {
  Json e = Json::object();
  e["clave"] = k;
  e["proxy"] = nullptr;
  e["onda"] = nullptr;
  e["tec"] = nullptr;
  e["fallo"] = false;
  e["directo"] = false;
  return e;
}

// Every condition must be proved by the record: a missing or mistyped field becomes nullopt, which
// differs from any wanted value and so refuses the clip.
bool liviano(const Json& tec, long long giro) {
  if (!config::proxy_liviano()) return false;
  if (!tec_con_datos(tec)) return false;
  auto texto = [&](const char* k) -> std::optional<std::string> {
    auto it = tec.find(k);
    if (it == tec.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (texto("codec") != "H.264") return false;
  if (num(tec, "bits") != 8.0) return false;
  auto pix = texto("pix");
  if (pix != "yuv420p" && pix != "yuvj420p") return false;
  auto w = num(tec, "w"), h = num(tec, "h");
  if (!w || !h) return false;
  // Short and long side are tested apart, so orientation does not matter: 1080x1920 passes like
  // 1920x1080, while 1920x1200 fails on its short side.
  if (std::min(*w, *h) > 1080 || std::max(*w, *h) > 1920) return false;
  auto fps = num(tec, filas::medios::kFps);
  if (!fps || !(*fps > 0 && *fps <= 60)) return false;
  auto vfr = tec.find("vfr");
  // An absent `vfr` refuses too; only a stored false value lets the clip through.
  if (vfr == tec.end() || verdad(*vfr)) return false;
  auto mbps = num(tec, "mbps");
  if (!mbps || *mbps > 60) return false;
  if (giro != 0) return false;
  if (num(tec, "rot") != 0.0) return false;
  auto ini = num(tec, "ini");
  if (!ini || std::abs(*ini) > 0.001) return false;
  return true;
}

bool directo(const fs::path& data_folder, const std::string& ruta) {
  Json idx = leer(data_folder);
  auto it = idx.find(ruta);
  return it != idx.end() && verdad(campo_o_nulo(*it, "directo"));
}

std::set<std::string> con_audio(const fs::path& data_folder) {
  std::set<std::string> r;
  const Json idx = leer(data_folder);
  for (const auto& [ruta, e] : idx.items()) {
    const Json t = campo_o_nulo(e, "tec");
    if (tec_con_datos(t) && !canales_cero(t)) r.insert(ruta);
  }
  return r;
}

// Evidence is used from cheapest to dearest: the index, then a probe, then waveform and transcript
// for files whose probe yields no record. The result also holds silent paths of the index that
// `pedir` never named.
std::set<std::string> sin_audio(const fs::path& data_folder, const std::vector<std::string>& pedir) {
  Json idx = leer(data_folder);
  std::set<std::string> r;
  for (const auto& [ruta, e] : idx.items()) {
    if (canales_cero(campo_o_nulo(e, "tec"))) r.insert(ruta);
  }
  std::set<std::string> sin_medir;
  for (const auto& p : pedir) {
    auto it = idx.find(p);
    if (it == idx.end() || !tec_con_datos(campo_o_nulo(*it, "tec"))) sin_medir.insert(p);
  }
  if (sin_medir.empty()) return r;

  // Up to 8 probes at a time; the results kept in the sorted order.
  const std::vector<std::string> lista(sin_medir.begin(), sin_medir.end());
  // Each thread writes only the slot of the index it drew, so the mutex needs to guard nothing but
  // the counter.
  std::vector<Json> medidos(lista.size());
  std::vector<std::exception_ptr> fallos(lista.size());
  std::mutex m;
  std::size_t siguiente = 0;
  auto trabajar = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard<std::mutex> g(m);
        if (siguiente >= lista.size()) return;
        i = siguiente++;
      }
      try {
        medidos[i] = tec(lista[i]);
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it is parked here and
        // rethrown by the caller's thread.
        fallos[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> hilos;
  for (std::size_t k = 0; k < std::min<std::size_t>(8, lista.size()); ++k) hilos.emplace_back(trabajar);
  for (auto& h : hilos) h.join();
  // Runs after all joins, since destroying a joinable thread terminates the process. With several
  // failures, the first in path order is the one thrown.
  for (auto& f : fallos) {
    if (f) std::rethrow_exception(f);
  }

  std::vector<std::string> dudosos;
  for (std::size_t i = 0; i < lista.size(); ++i) {
    if (tec_con_datos(medidos[i])) {
      if (canales_cero(medidos[i])) r.insert(lista[i]);
      continue;
    }
    // A stored waveform is taken as proof of sound, so such a path stays out of the result without
    // consulting the transcript.
    auto it = idx.find(lista[i]);
    if (it == idx.end() || !verdad(campo_o_nulo(*it, "onda"))) dudosos.push_back(lista[i]);
  }
  if (dudosos.empty()) return r;

  Json transcripciones = Json::object();
  try {
    transcripciones = herramientas::cargar(plataforma::leer_texto(data_folder / "transcripts.json"));
  } catch (const std::exception&) {
  }
  // A transcript with a `segments` array, even an empty one, and no error clears the path. A
  // missing or unreadable transcripts.json clears none, so every doubtful path is reported as
  // silent.
  for (const auto& p : dudosos) {
    bool valida = false;
    if (transcripciones.is_object()) {
      auto it = transcripciones.find(p);
      if (it != transcripciones.end() && it->is_object()) {
        valida = !verdad(campo_o_nulo(*it, "error")) && campo_o_nulo(*it, "segments").is_array();
      }
    }
    if (!valida) r.insert(p);
  }
  return r;
}

}  // namespace medios
