/*
 * Answers movement requests from one process-wide table and calls the sampler's entry on a miss.
 * The table, the path of its file and the flag for unsaved samples sit behind one mutex, which is
 * let go during sampling, parsing and writing. Loading fixes the path that saving later needs, and
 * the names written by saving are taken apart again by loading, so both must agree on the format.
 */
#include "quibrano/movimiento.h"

#include <array>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "herramientas/archivos.h"
#include "plataforma/modulos.h"
#include "quibrano/avisos.h"
#include "quibrano/numeros.h"
#include "quibrano/tablas_perfil.h"

// The movement table and its file; a span not in it is sampled through the frame reader's entry.

namespace quibrano {
namespace {

using herramientas::Json;

// The defaulted comparison makes this a map key with exact matches on the doubles, so the caller
// has to round the times first. The step goes in unrounded: 0.5 and 0.501 are two entries.
struct ClaveMov {
  std::string archivo;
  double inicio, fin, paso;
  auto operator<=>(const ClaveMov&) const = default;
};

struct Estado {
  std::mutex m;
  std::map<ClaveMov, MuestrasMov> cache;
  std::optional<std::filesystem::path> ruta;
  bool sucio = false;
};
// Allocated once and never deleted, so the table stays usable while other static objects are
// destroyed at exit.
Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

std::string numero_texto(double x) { return herramientas::volcar(Json(x), herramientas::kFormaCompacta); }

// The whole text must be a number: "1.5x" and an empty text both throw.
double numero_de(const std::string& s) {
  double x = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc() || p != s.data() + s.size()) throw std::invalid_argument("no es un número: " + s);
  return x;
}

}  // namespace

MuestrasMov muestras_movimiento(const std::string& video_file, double start, double end, double paso) {
  // The key is rounded but the sampler gets the raw times. Starts 1.231 and 1.234 share the key
  // 1.23, so the first of them sampled answers for both.
  const ClaveMov k{wp_file_key(video_file), redondear(start, 2), redondear(end, 2), paso};
  auto& e = estado();
  {
    std::lock_guard g(e.m);
    if (auto it = e.cache.find(k); it != e.cache.end()) return it->second;
  }
  // Reached without the lock: two threads that miss the same key may both sample it, and the later
  // store replaces the earlier one.
  auto* medir = plataforma::entrada<FirmaMedidorMov>("quibrano", "quibrano_medir_movimiento");
  auto lista = std::make_shared<const std::vector<MuestraMov>>(medir(video_file, start, end, paso));
  std::lock_guard g(e.m);
  e.cache[k] = lista;
  // An empty list is remembered for this process, so an undecodable file is not tried again, but
  // it gives the file nothing to write.
  if (!lista->empty()) e.sucio = true;
  return lista;
}

void _mov_load(const std::filesystem::path& data_folder) {
  auto& e = estado();
  const auto ruta = data_folder / "movimiento.json";
  {
    std::lock_guard g(e.m);
    // Set before reading, so a first run without a file still has a place to save to.
    e.ruta = ruta;
  }
  Json datos;
  try {
    datos = herramientas::leer_json(ruta);
  } catch (const std::system_error&) {
    return;
  } catch (const herramientas::ErrorJson&) {
    return;
  }
  const Json& v = herramientas::miembro(datos, "version");
  if (!v.is_number() || v.get<double>() != 1.0) return;
  if (!datos.is_object()) throw std::invalid_argument("movimiento.json no es un objeto");
  auto it = datos.find("muestras");
  if (it == datos.end()) return;
  if (!it->is_object()) throw std::invalid_argument("'muestras' no es un objeto");
  for (auto m = it->begin(); m != it->end(); ++m) {
    const std::string& nombre = m.key();
    size_t c = nombre.size();
    std::array<size_t, 3> arrobas{};
    for (int i = 2; i >= 0; --i) {
      // At position 0 nothing is left to search, and c - 1 would wrap round to a search of the
      // whole name.
      c = c == 0 ? std::string::npos : nombre.rfind('@', c - 1);
      if (c == std::string::npos) throw std::invalid_argument("nombre de muestras sin tres '@': " + nombre);
      arrobas[size_t(i)] = c;
    }
    ClaveMov k{nombre.substr(0, arrobas[0]), numero_de(nombre.substr(arrobas[0] + 1, arrobas[1] - arrobas[0] - 1)),
               numero_de(nombre.substr(arrobas[1] + 1, arrobas[2] - arrobas[1] - 1)),
               numero_de(nombre.substr(arrobas[2] + 1))};
    std::vector<MuestraMov> lista;
    for (const Json& s : m.value()) {
      if (!s.is_array() || s.size() != 3) throw std::invalid_argument("muestra que no es un trío: " + s.dump());
      lista.push_back({s[0].get<double>(), s[1].get<double>(), s[2].get<double>()});
    }
    // Locked per entry, after its samples are parsed, so a bad entry is never half stored.
    std::lock_guard g(e.m);
    e.cache[k] = std::make_shared<const std::vector<MuestraMov>>(std::move(lista));
  }
}

void _mov_save() {
  auto& e = estado();
  std::map<ClaveMov, MuestrasMov> copia;
  std::filesystem::path ruta;
  {
    std::lock_guard g(e.m);
    if (!e.ruta || !e.sucio) return;
    // Copies the keys and the shared pointers, not the samples; the lists are const, so they can
    // be read after the lock is gone.
    copia = e.cache;
    ruta = *e.ruta;
  }
  Json muestras = Json::object();
  for (const auto& [k, v] : copia) {
    if (v->empty()) continue;
    Json lista = Json::array();
    for (const auto& s : *v) lista.push_back({s[0], s[1], s[2]});
    muestras[k.archivo + "@" + numero_texto(k.inicio) + "@" + numero_texto(k.fin) + "@" + numero_texto(k.paso)] =
        std::move(lista);
  }
  try {
    herramientas::escribir_json(ruta, Json{{"version", MOV_VERSION}, {"muestras", std::move(muestras)}},
                                herramientas::kFormaCompacta);
  } catch (const std::system_error& ex) {
    advertir(std::string("No se pudo guardar el caché de movimiento: ") + ex.what());
  }
}

void _mov_vaciar() {
  auto& e = estado();
  std::lock_guard g(e.m);
  // The path and the flag stay as they are, so spans sampled later can still be saved.
  e.cache.clear();
}

void _mov_reiniciar() {
  auto& e = estado();
  std::lock_guard g(e.m);
  e.cache.clear();
  e.ruta.reset();
  e.sucio = false;
}

}  // namespace quibrano
