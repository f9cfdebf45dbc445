// Resolve's application, its support folder, the orders folder with its pruning and the note of
// the last order. On this system Resolve is found only where RUVO_RESOLVE_APP says; it is
// started through `xdg-open`, and `pgrep` tells whether it runs.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ajustes_base/ajustes.h"
#include "herramientas/archivos.h"
#include "mandoval/mandoval.h"
#include "plataforma/soltar.h"
#include "plataforma/interrupcion.h"
#include "plataforma/sistema.h"
#include "plataforma/subproceso.h"

namespace mandoval {

namespace {

// The macOS locations, tried in this order there; never searched on this system.
[[maybe_unused]] const std::vector<std::string> APPS = {"/Applications/DaVinci Resolve/DaVinci Resolve.app",
                                                        "/Applications/DaVinci Resolve.app"};

std::optional<std::string> no_vacio(const char* nombre) {
  const auto v = config::ruta(nombre);
  return v ? std::optional<std::string>(v->string()) : std::nullopt;
}

// Exactly 32 lowercase hexadecimal digits. `podar` deletes by this test, so loosening it would
// expose other folders to removal.
bool nombre_de_pedido(const std::string& n) {
  return n.size() == 32 && std::all_of(n.begin(), n.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

fs::path carpeta() {
  if (const auto d = no_vacio("RUVO_RESOLVE_DIR")) return *d;
  return plataforma::carpeta_datos() / "Quelmora" / "resolve";
}

fs::path soporte() {
  if (const auto d = no_vacio("RUVO_RESOLVE_SOPORTE")) return *d;
  return plataforma::carpeta_datos() / "Blackmagic Design" / "DaVinci Resolve";
}

// The error_code form makes a path that cannot be examined count as no application instead of
// throwing.
std::optional<fs::path> app() {
  const std::optional<fs::path> v = config::ruta("RUVO_RESOLVE_APP");
  std::error_code ec;
  if (!v || !fs::exists(*v, ec)) return std::nullopt;
  return v;
}

// When the setting is present it decides alone: "1" means open, any other value closed, and no
// process is started. Otherwise `pgrep -x` must match the whole name, and a failure to run it
// counts as closed.
bool abierto() {
  if (const auto v = config::texto("RUVO_RESOLVE_ABIERTO")) return *v == "1";
  try {
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    op.capturar_error = true;
    op.limite_s = 30;
    return plataforma::ejecutar({"pgrep", "-x", "Resolve"}, op).codigo == 0;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return false;
  }
}

void abrir_app(const fs::path& a) {
  plataforma::OpcionesProceso op;
  op.descartar = true;    // its prints go nowhere
  op.nuevo_grupo = true;  // not ended with the engine's group
  plataforma::soltar(plataforma::Proceso::lanzar({"xdg-open", a.string()}, op));
}

// Removes the oldest order folders beside `actual`, which is never a candidate. `base` must exist,
// because the directory iterator throws otherwise.
void podar(const fs::path& base, const std::string& actual) {
  struct Candidata {
    fs::path ruta;
    struct timespec t;
  };
  std::vector<Candidata> v;
  for (const auto& e : fs::directory_iterator(base)) {
    const std::string n = e.path().filename().string();
    if (n == actual || !nombre_de_pedido(n)) continue;
    // lstat does not follow links, so a symbolic link named like an order is not a directory here
    // and stays.
    struct stat st{};
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    v.push_back({e.path(), st.st_mtim});
  }
  std::stable_sort(v.begin(), v.end(), [](const Candidata& a, const Candidata& b) {
    return a.t.tv_sec != b.t.tv_sec ? a.t.tv_sec < b.t.tv_sec : a.t.tv_nsec < b.t.tv_nsec;
  });
  // The extra 1 leaves room for `actual`: if GUARDADOS were 5, seven candidates would lose 7 - 5 +
  // 1 = 3, leaving four plus the current one.
  const long long sobran = std::max<long long>(0, static_cast<long long>(v.size()) - GUARDADOS + 1);
  for (long long i = 0; i < sobran; ++i) {
    // A folder that cannot be removed is passed over and the loop goes on to the next.
    std::error_code ec;
    fs::remove_all(v[static_cast<size_t>(i)].ruta, ec);
  }
}

// Gives the name of the last noted order when a new one would displace it: under a day old, for
// another project, and with its id not yet in `marcas`. An empty string means such an order exists
// without a name; nullopt means there is none, or the note could not be read.
std::optional<std::string> reemplazado(const fs::path& base, const fs::path& proyecto, const std::string& marcas,
                                       long long ahora) {
  try {
    const Json p = herramientas::leer_json(base / "pedido.json");
    const Json& creado = p.at("creado");
    if (!creado.is_number()) return std::nullopt;
    // The limit is exclusive: an order created at 1000 no longer counts at 87400.
    if (!(ahora - creado.get<double>() < 86400)) return std::nullopt;
    std::error_code ec;
    const fs::path propio = fs::weakly_canonical(fs::absolute(proyecto), ec);
    // The path is resolved the same way as in `anotar_pedido`. If the two differed, one project
    // reached through a link would look like two.
    if (p.at("proyecto").get<std::string>() == (ec ? fs::absolute(proyecto) : propio).string()) return std::nullopt;
    // The "@" closes the id, so an id that merely begins with this one does not match.
    if (marcas.find(p.at("id").get<std::string>() + "@") != std::string::npos) return std::nullopt;
    const Json& nombre = herramientas::miembro(p, "nombre");
    return nombre.is_string() ? nombre.get<std::string>() : std::string();
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return std::nullopt;
  }
}

void anotar_pedido(const fs::path& base, const std::string& id, const std::string& nombre, const fs::path& proyecto,
                   long long ahora) {
  std::error_code ec;
  // weakly_canonical resolves links and accepts a path whose tail does not exist yet; when it
  // fails, the plain absolute path is noted. There is a single note, so each order overwrites the
  // previous one.
  fs::path propio = fs::weakly_canonical(fs::absolute(proyecto), ec);
  if (ec) propio = fs::absolute(proyecto);
  herramientas::escribir_json(base / "pedido.json",
                              Json{{"id", id}, {"nombre", nombre}, {"proyecto", propio.string()}, {"creado", ahora}},
                              herramientas::kFormaUtf8);
}

}  // namespace mandoval
