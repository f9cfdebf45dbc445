// The memory file, the tolerant readers of the project files, the input signature, the pending
// check and the speech sets of a pass.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

#include "filas/plan.h"
#include "enlaces/aplicar.h"
#include "enlaces/archivo.h"
#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "herramientas/sha1.h"
#include "plataforma/archivos.h"
#include "plataforma/texto.h"
#include "velandra/ajustes.h"
#include "velandra/copias.h"
#include "velandra/fina.h"
#include "velandra/resultados.h"
#include "velandra/voz_planos.h"
#include "zepetal/zepetal.h"

namespace zepetal {

// The channel is created on the first call, so it can be used during static initialisation of
// other sources as well.
herramientas::CanalRegistro& registro() {
  static herramientas::CanalRegistro canal("zepetal");
  return canal;
}

// Connects the pass to the real velandra and enlaces functions. A caller can replace single
// entries of the result and keep the rest.
Vecinos vecinos_por_defecto() {
  Vecinos v;
  v.clips_de_voz = [](const fs::path& d, bool con_habla) { return velandra::clips_de_voz(d, con_habla); };
  v.enlaces = [](const fs::path& d) { return enlaces::leer(d); };
  v.con_enlaces = [](const Json& fichas, const fs::path& d) {
    Json guardado;
    // The result becomes a Json of its own while guardado is still alive, so nothing returned
    // depends on that local.
    return Json(enlaces::con_enlaces(fichas, d, guardado));
  };
  v.clips_de = [](const Json& ficha, const Json& fa, const ClipsDia& todos) {
    // clips_de_ficha takes a shared list, so the map is copied into one and the answer put back
    // into a map. The path order that cortos walks in comes from that last step.
    auto lista = std::make_shared<velandra::MapaClips>();
    lista->reserve(todos.size());
    for (const auto& [ruta, c] : todos) lista->push_back({ruta, c.t0, c.dur});
    ClipsDia r;
    for (const velandra::Clip& c : *velandra::clips_de_ficha(ficha, fa, lista)) r[c.ruta] = {c.t0, c.dur};
    return r;
  };
  v.preparar_copias = [](Json& fichas, const fs::path& salida, const Json& todas) {
    velandra::preparar_copias(fichas, salida, std::nullopt, todas);
  };
  return v;
}

namespace {

// The whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> texto_de(const fs::path& p) {
  try {
    return plataforma::leer_bytes(p);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

}  // namespace

// An unreadable file, invalid UTF-8 and broken JSON give the default alike. The default also sets
// the expected shape: with an object or array default, a document of another kind is rejected;
// with any other default, whatever was parsed is returned.
Json _leer(const fs::path& d, const std::string& nombre, const Json& defecto) {
  auto texto = texto_de(d / nombre);
  if (!texto || !plataforma::utf8_valido(*texto)) return defecto;
  Json v;
  try {
    v = herramientas::cargar(*texto);
  } catch (const herramientas::ErrorJson&) {
    return defecto;
  } catch (const Json::exception&) {
    return defecto;
  }
  if (defecto.is_object() && !v.is_object()) return defecto;
  if (defecto.is_array() && !v.is_array()) return defecto;
  return v;
}

// A memory of another version is read as empty. That drops its attempts and its signature, so the
// project becomes pending and the searches start afresh.
Json _memo(const fs::path& d) {
  Json m = _leer(d, ARCHIVO, Json::object());
  const Json& v = herramientas::miembro(m, "version");
  if (v.is_number() && !v.is_boolean() && v.get<double>() == VERSION) return m;
  return Json::object();
}

// Joins the two rule numbers with the modification time and size of each input and keeps 16 hex
// digits of the SHA-1. A two-byte file changed at second 5 adds its name and ":5000000000:2"; one
// that cannot be examined adds ":-", so a file appearing or vanishing also changes the result.
// Contents are not read, which keeps the check cheap.
std::string firma(const fs::path& d) {
  std::string texto = std::to_string(velandra::REGLA_CORTO) + "." + std::to_string(velandra::REGLA_SONIDO);
  for (const char* nombre : ENTRADAS) {
    texto += '|';
    texto += nombre;
    struct stat st {};
    if (::stat((d / nombre).c_str(), &st) != 0) {
      texto += ":-";
      continue;
    }
    // The seconds are widened to 64 bits before the multiplication, because nanoseconds since 1970
    // do not fit in 32.
    const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    texto += ':' + std::to_string(ns) + ':' + std::to_string(static_cast<std::int64_t>(st.st_size));
  }
  return herramientas::sha1_hex(texto).substr(0, 16);
}

// Cheapest answers first: no measurements means nothing to do, and a different or missing
// signature means work without looking further. With the signature intact, one remembered missing
// path that exists again is enough to run a pass; when none is back, the whole list gets checked.
bool pendiente(const fs::path& d) {
  if (!existe(d / proyecto::ARCHIVO_VELANDRA)) return false;
  const Json memo = _memo(d);
  const Json& guardada = herramientas::miembro(memo, "firma");
  if (!guardada.is_string() || guardada.get<std::string>() != firma(d)) return true;
  const Json& faltan = herramientas::miembro(memo, "faltan");
  if (!faltan.is_array()) return false;
  for (const Json& p : faltan)
    if (p.is_string() && existe(p.get<std::string>())) return true;
  return false;
}

// Asks for the clips twice, with and without the transcripts' source: voz serves the voice
// recorders and disc the others. Nullopt, which velandra uses for "measure every clip", leaves the
// set empty here, so the background search does not spread to the whole footage.
Discursos _discursos(const fs::path& d, const Vecinos& v) {
  Discursos r;
  if (auto s = v.clips_de_voz(d, true)) r.voz = std::move(*s);
  if (auto s = v.clips_de_voz(d, false)) r.disc = std::move(*s);
  const Json decisiones = _leer(d, "speech_overrides.json", Json::object());
  const Json& files = herramientas::miembro(decisiones, "files");
  // Clips the user explicitly refused. They leave buscados, the list for the search by sound, but
  // stay in voz and disc.
  Rutas negados;
  if (files.is_object())
    for (const auto& [ruta, valor] : files.items())
      if (valor.is_boolean() && !valor.get<bool>()) negados.insert(ruta);
  for (const auto& c : r.disc)
    if (!negados.count(c)) r.buscados.insert(c);
  return r;
}

// A clip counts as closed when at least one recorder holds a measurement of it whose ok is the
// boolean true; a number or a text does not count.
Rutas _cerrados(const Json& fichas) {
  Rutas r;
  if (!fichas.is_object()) return r;
  for (const auto& [ruta, f] : fichas.items()) {
    const Json& pc = filas::Grabadora(f).por_clip();
    if (!pc.is_object()) continue;
    for (const auto& [clip, m] : pc.items())
      if (herramientas::miembro(m, "ok") == Json(true)) r.insert(clip);
  }
  return r;
}

// Picks the best known start of an anchored recording: the fine one if the record's state is
// "fino" and the value is not 0, otherwise the one from the anchoring. The latter can itself be 0,
// so callers have to check for it, as cortos does.
std::optional<double> _epoch(const Json& f) {
  const filas::Grabadora g(f);
  if (g.estado_anclaje() != "anclado") return std::nullopt;
  const Json& fino = filas::Medida(g.sincronia()).epoca_guardada();
  if (g.estado() == "fino" && fino.is_number() && fino.get<double>() != 0.0) return fino.get<double>();
  const Json& e = filas::Medida(g.anclaje()).epoca_guardada();
  if (e.is_number()) return e.get<double>();
  return std::nullopt;
}

// Length of one frame of the clip, never less than CUADRO_S, which is also the answer when the
// rate is missing, unreadable or not positive. At 25 fps the frame lasts 0.04 s, and that is
// returned if it is the larger of the two.
double _cuadro(const Json& fa, const std::string& clip) {
  const Json& v = filas::de_tabla(fa, clip).fps_guardado();
  double fps = 0.0;
  if (v.is_number() && !v.is_boolean()) {
    fps = v.get<double>();
  } else if (v.is_string()) {
    try {
      std::size_t fin = 0;
      const std::string t = v.get<std::string>();
      fps = std::stod(t, &fin);
      // stod stops at the first character it does not understand, so the rest must be blank: "25 "
      // is accepted as 25, while "30000/1001" would read as 30000 and is discarded instead.
      if (t.find_first_not_of(" \t\n", fin) != std::string::npos) fps = 0.0;
    } catch (const std::exception&) {
      fps = 0.0;
    }
  }
  return fps > 0.0 ? std::max(velandra::CUADRO_S, 1.0 / fps) : velandra::CUADRO_S;
}

}  // namespace zepetal
