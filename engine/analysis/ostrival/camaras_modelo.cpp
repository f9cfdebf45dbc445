/*
 * Reads container headers through config::sondeo and keeps them in a process-wide cache keyed by
 * file version. leer_tags asks cabecera for the header, which probes the file only when the cache
 * lacks that version, and merges the tags into one JSON object. Cached headers are immutable and
 * shared, so callers can hold them without the lock.
 */
#include "ostrival/camaras_modelo.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/avutil.h>
}

#include <cctype>
#include <map>
#include <mutex>
#include <system_error>

#include "config/sondeo_contenedor.h"
#include "plataforma/archivos.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// With sin_pisar, keys already in destino win; without it, a repeated key ends with its last
// value.
void copiar(const Cabecera::Claves& c, Json& destino, bool sin_pisar) {
  for (const auto& [k, v] : c) {
    if (sin_pisar && destino.contains(k)) continue;
    destino[k] = v;
  }
}

std::shared_ptr<const Cabecera> leer_cabecera(const fs::path& ruta) {
  const std::shared_ptr<const config::Sondeo> s = config::sondeo(ruta);
  if (!s || !s->sondeado) return nullptr;
  auto r = std::make_shared<Cabecera>();
  r->duracion = s->duracion;
  r->metadatos = s->metadatos;
  for (const config::Sondeo::Flujo& st : s->flujos) {
    Cabecera::Flujo f;
    f.video = st.tipo == AVMEDIA_TYPE_VIDEO;
    f.ancho = st.parametros->width;
    f.alto = st.parametros->height;
    f.metadatos = st.metadatos;
    r->flujos.push_back(std::move(f));
  }
  return r;
}

struct Leidas {
  std::mutex m;
  std::map<plataforma::VersionArchivo, std::shared_ptr<const Cabecera>> cabeceras;
};
Leidas& leidas() {
  static Leidas l;
  return l;
}

// Headers kept at most; past that the kept ones are dropped.
constexpr std::size_t kCabecerasGuardadas = 256;

}  // namespace

std::string valor_de(const Cabecera::Claves& c, const std::string& clave) {
  const auto igual = [&clave](const std::string& k) {
    if (k.size() != clave.size()) return false;
    for (std::size_t i = 0; i < k.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(k[i])) != std::toupper(static_cast<unsigned char>(clave[i])))
        return false;
    return true;
  };
  for (const auto& [k, v] : c)
    if (igual(k)) return v;
  return {};
}

std::shared_ptr<const Cabecera> cabecera(const fs::path& ruta) {
  const std::optional<plataforma::VersionArchivo> v = plataforma::version_archivo(ruta);
  // Without a version there is no key to cache under, so the file is probed on each call.
  if (!v) return leer_cabecera(ruta);
  Leidas& l = leidas();
  {
    std::lock_guard g(l.m);
    if (const auto it = l.cabeceras.find(*v); it != l.cabeceras.end()) return it->second;
  }
  // Probed without the lock, so a slow file does not hold up other threads. Two threads may probe
  // the same file; emplace then keeps the first header stored.
  std::shared_ptr<const Cabecera> r = leer_cabecera(ruta);
  if (!r) return r;
  std::lock_guard g(l.m);
  // Clearing frees no header still in use, since callers hold their own shared_ptr.
  if (l.cabeceras.size() >= kCabecerasGuardadas) l.cabeceras.clear();
  l.cabeceras.emplace(*v, r);
  return r;
}

std::optional<Json> leer_tags(const fs::path& ruta) {
  const std::shared_ptr<const Cabecera> c = cabecera(ruta);
  if (!c) return std::nullopt;
  Json tags = Json::object();
  copiar(c->metadatos, tags, false);
  for (const Cabecera::Flujo& f : c->flujos) {
    if (f.video) {
      copiar(f.metadatos, tags, true);
      break;
    }
  }
  return tags;
}

}  // namespace ostrival
