#include "hoja/paquete.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "herramientas/archivos.h"
#include "hoja/planos.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace hoja {

namespace {

// The completeness mark holds a plan's signature: a few dozen bytes.
constexpr std::uint64_t kTopeMarca = 4096;

std::mutex& _hilos() {
  static auto* m = new std::mutex;
  return *m;
}

[[noreturn]] void error_so(const std::string& que, const fs::path& p) {
  throw fs::filesystem_error(que, p, std::error_code(errno, std::generic_category()));
}

// An open file descriptor, closed with the object; a failed open throws.
struct Abierto {
  int fd;
  Abierto(const fs::path& p, int flags) : fd(::open(p.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd < 0) error_so("open", p);
  }
  ~Abierto() { ::close(fd); }
  Abierto(const Abierto&) = delete;
  Abierto& operator=(const Abierto&) = delete;
};

bool es_hex16(std::string_view s) {
  if (s.size() != 16) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Size of a file, nullopt when its status cannot be read.
std::optional<std::int64_t> tam(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

double redondear3(double s) { return std::nearbyint(s * 1000.0) / 1000.0; }

double mtime_s(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) error_so("stat", p);
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

void borrar(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("remove", p, ec);
}

void borrar_con_compania(const fs::path& p) {
  borrar(p);
  borrar(p.parent_path() / ("._" + p.filename().string()));
}

// Reads `n` bytes at `desde`; fewer when the file is shorter. Throws on a failed open or read,
// and for anything but a regular file.
std::string leer_trozo(const fs::path& p, std::int64_t desde, std::int64_t n) {
  if (desde < 0 || n <= 0) return {};
  const plataforma::ArchivoRegular f(p, UINT64_MAX);
  return f.leer(static_cast<std::uint64_t>(desde), std::min(static_cast<std::uint64_t>(n), f.tam()));
}

// Forces the pack's bytes to disk before an index names them.
void asegurar(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    error_so("open", p);
  }
  if (::fdatasync(fd) != 0 && errno != EINVAL) {
    int e = errno;
    ::close(fd);
    errno = e;
    error_so("fdatasync", p);
  }
  ::close(fd);
}

bool entero_no_negativo(const Json& v) {
  return (v.is_number_integer() && v.get<std::int64_t>() >= 0) || v.is_number_unsigned();
}

bool bien_formada(const Json& e) {
  return e.is_array() && (e.size() == 3 || (e.size() == 5 && e[3].is_string() && e[4].is_string())) &&
         entero_no_negativo(e[0]) && entero_no_negativo(e[1]) && e[2].is_number();
}

using Miembros = std::vector<std::pair<const std::string, Json>>;

// Appends a member whose key is known to be new (the object's own lookup is linear).
void anadir(Json& obj, const std::string& k, const Json& v) {
  auto& miembros = obj.get_ref<Json::object_t&>();
  static_cast<Miembros&>(miembros).emplace_back(k, v);
}

// Sets `items[k]` for every `k` of `nuevos`, in place for a key present, appended otherwise: one
// pass over the members, where the object's own lookup is linear per key.
void poner_todos(Json& items, const std::vector<std::pair<std::string, Json>>& nuevos) {
  auto& miembros = static_cast<Miembros&>(items.get_ref<Json::object_t&>());
  miembros.reserve(miembros.size() + nuevos.size());  // the views below stay valid
  std::unordered_map<std::string_view, std::size_t> lugar;
  lugar.reserve(miembros.size() + nuevos.size());
  for (std::size_t i = 0; i < miembros.size(); ++i) lugar.emplace(miembros[i].first, i);
  for (const auto& [k, v] : nuevos) {
    if (const auto it = lugar.find(k); it != lugar.end()) {
      miembros[it->second].second = v;
    } else {
      miembros.emplace_back(k, v);
      lugar.emplace(miembros.back().first, miembros.size() - 1);
    }
  }
}

// What identifies the index file's present state; none when it is missing.
std::optional<std::array<long long, 4>> estado_indice(const fs::path& m) {
  struct stat st {};
  if (::stat((m / INDICE).c_str(), &st) != 0) return std::nullopt;
  return std::array<long long, 4>{static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
                                  static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)};
}

Json vacio() { return Json{{"v", 1}, {"paquete", nullptr}, {"items", Json::object()}}; }

std::string paquete_de_indice(const Json& x) {
  auto it = x.find("paquete");
  return it != x.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string ref_paquete(const std::string& paquete, std::int64_t desde, std::int64_t largo) {
  return std::string(CARPETA) + "/" + paquete + "#" + std::to_string(desde) + "-" + std::to_string(largo);
}

// Names of the folder's entries; throws when it cannot be listed.
std::vector<std::string> listar(const fs::path& m) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(m)) r.push_back(e.path().filename().string());
  return r;
}

}  // namespace

double _ahora_3() {
  using namespace std::chrono;
  return redondear3(duration<double>(system_clock::now().time_since_epoch()).count());
}

std::optional<std::string> _vieja(std::string_view nombre) {
  static const std::string cola = "-" + std::to_string(ALTO) + ".jpg";
  if (nombre.size() != 16 + cola.size() || nombre.substr(16) != cola || !es_hex16(nombre.substr(0, 16)))
    return std::nullopt;
  return std::string(nombre.substr(0, 16));
}

std::optional<std::string> firma(const fs::path& d) {
  struct stat st {};
  if (::stat((d / "edit_plan.json").c_str(), &st) != 0) return std::nullopt;
  const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return std::to_string(ns) + ":" + std::to_string(static_cast<long long>(st.st_size));
}

bool completas(const fs::path& d) {
  const auto f = firma(d);
  if (!f) return true;
  const fs::path marca = d / CARPETA / MARCA;
  try {
    if (plataforma::leer_bytes(marca, kTopeMarca) != *f) return false;
  } catch (const std::system_error&) {
    return false;
  }
  // Every shot has its own thumbnail, or the run the marker closed tried it on its clip as the clip
  // is now. A shot whose thumbnail is hidden (made of the clip before it changed), or whose clip
  // was modified after that run began (copied on, replaced), waits for another run.
  std::error_code ec;
  const fs::file_time_type desde = fs::last_write_time(marca, ec);
  if (ec) return false;
  const Json hechas = _sanos(d / CARPETA, indice(d));
  for (const Json& it : planos(d, Json::object(), {})) {
    if (it["miniatura"].is_string()) continue;
    if (hechas.contains(it["clave"].get<std::string>())) return false;
    const fs::file_time_type t = fs::last_write_time(it["ruta"].get<std::string>(), ec);
    if (!ec && t > desde) return false;
  }
  return true;
}

void marcar(const fs::path& d, const std::string& f, std::optional<fs::file_time_type> desde) {
  const fs::path m = d / CARPETA;
  fs::create_directory(m);
  // Replaced whole: a FIFO or a link put in its place is never opened.
  herramientas::escribir_texto(m / MARCA, f);
  if (desde) fs::last_write_time(m / MARCA, *desde);
}

void _cerrojo(const fs::path& d, const std::function<void(const fs::path& m)>& trabajo) {
  const fs::path m = d / CARPETA;
  fs::create_directory(m);
  std::lock_guard<std::mutex> g(_hilos());
  const fs::path lock = m / CERROJO;
  const Abierto f(lock, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK);  // a FIFO in its place fails, never waits
  try {
    plataforma::bloquear(f.fd, true);
  } catch (const std::system_error& e) {
    // A disk that cannot lock files (some network disks): the process mutex alone orders writers.
    if (e.code().value() != ENOLCK && e.code().value() != EOPNOTSUPP && e.code().value() != ENOSYS) throw;
  }
  trabajo(m);
}

Json indice(const fs::path& d) {
  try {
    const std::string texto = plataforma::leer_texto(d / CARPETA / INDICE);
    Json x = herramientas::cargar(texto);
    if (!x.is_object()) return vacio();
    auto v = x.find("v");
    if (v == x.end() || !v->is_number() || v->get<double>() != 1.0) return vacio();
    auto items = x.find("items");
    if (items == x.end() || !items->is_object()) return vacio();
    if (!_gen(paquete_de_indice(x))) return vacio();
    return x;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const std::exception&) {
    return vacio();
  }
}

Json _sanos(const fs::path& m, const Json& x) {
  Json r = Json::object();
  const std::string p = paquete_de_indice(x);
  const std::int64_t t = p.empty() ? 0 : tam(m / p).value_or(0);
  auto items = x.find("items");
  if (items == x.end() || !items->is_object()) return r;
  for (const auto& [k, e] : items->items()) {
    if (!bien_formada(e)) continue;  // a foreign shape counts as lost
    if (e[0].get<std::int64_t>() + e[1].get<std::int64_t>() <= t) anadir(r, k, e);
  }
  return r;
}

std::optional<long long> _gen(std::string_view nombre) {
  static constexpr std::string_view ini = "hoja-", fin = ".mjpeg";
  if (nombre.size() <= ini.size() + fin.size() || nombre.substr(0, ini.size()) != ini ||
      nombre.substr(nombre.size() - fin.size()) != fin)
    return std::nullopt;
  const auto dig = nombre.substr(ini.size(), nombre.size() - ini.size() - fin.size());
  if (dig.size() > 18 || !std::all_of(dig.begin(), dig.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(std::string(dig));
}

std::string _paquete_de(const fs::path& m, const Json& x) {
  if (auto p = paquete_de_indice(x); !p.empty()) return p;
  long long mayor = 0;
  std::error_code ec;
  for (fs::directory_iterator it(m, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (auto g = _gen(it->path().filename().string()); g && *g >= 1) mayor = std::max(mayor, *g);
  }
  return "hoja-" + std::to_string(std::max(1LL, mayor)) + ".mjpeg";
}

std::int64_t _agregar(const fs::path& m, const std::string& paquete, std::string_view datos) {
  const fs::path p = m / paquete;
  // Never waits on a FIFO put in the pack's place; only a regular file takes thumbnails.
  const Abierto f(p, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) error_so("fstat", p);
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    error_so("no es un archivo regular", p);
  }
  const off_t desde = ::lseek(f.fd, 0, SEEK_END);
  if (desde < 0) error_so("lseek", p);
  if (!plataforma::escribir_entero(f.fd, datos)) error_so("write", p);
  return static_cast<std::int64_t>(desde);
}

namespace {

// Every key with a thumbnail and its reference: the pack's slices in index order, then the
// loose files the pack does not hold, in key order. One index read, one listing.
std::vector<std::pair<std::string, std::string>> tabla_refs(const fs::path& d) {
  const fs::path m = d / CARPETA;
  const Json x = indice(d);
  const std::string paquete = paquete_de_indice(x);
  std::vector<std::pair<std::string, std::string>> r;
  std::set<std::string> vistas;
  const Json sanos = _sanos(m, x);
  std::unordered_map<std::string, std::optional<std::string>> versiones;  // one look per clip
  const auto de_otra_version = [&](const Json& e) {
    if (e.size() < 5) return false;
    const std::string ruta = e[3].get<std::string>();
    auto it = versiones.find(ruta);
    if (it == versiones.end()) it = versiones.emplace(ruta, plataforma::version_en_texto(ruta)).first;
    return it->second && *it->second != e[4].get<std::string>();
  };
  for (const auto& [k, e] : sanos.items()) {
    if (e.empty()) continue;
    vistas.insert(k);
    if (de_otra_version(e)) continue;
    r.emplace_back(k, ref_paquete(paquete, e[0].get<std::int64_t>(), e[1].get<std::int64_t>()));
  }
  std::set<std::string> sueltas;
  std::error_code ec;
  for (fs::directory_iterator it(m, ec), fin; !ec && it != fin; it.increment(ec))
    if (auto k = _vieja(it->path().filename().string())) sueltas.insert(*k);
  for (const auto& k : sueltas)
    if (!vistas.count(k)) r.emplace_back(k, std::string(CARPETA) + "/" + k + "-" + std::to_string(ALTO) + ".jpg");
  return r;
}

}  // namespace

Ref refs(const fs::path& d) {
  auto t = tabla_refs(d);
  auto tabla = std::make_shared<std::unordered_map<std::string, std::string>>(std::make_move_iterator(t.begin()),
                                                                             std::make_move_iterator(t.end()));
  return [tabla](const std::string& k) -> std::optional<std::string> {
    auto it = tabla->find(k);
    if (it == tabla->end()) return std::nullopt;
    return it->second;
  };
}

Json refs_todas(const fs::path& d) {
  Json r = Json::object();
  for (const auto& [k, v] : tabla_refs(d)) anadir(r, k, v);
  return r;
}

// ---- The writer ----

Paquete::Paquete(fs::path d, std::function<double()> reloj) : d_(std::move(d)), reloj_(std::move(reloj)) {
  if (!reloj_) {
    reloj_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  }
  escrito_ = reloj_();
}

void Paquete::_asentar(const fs::path& m, const Json& x) {
  const std::string actual = paquete_de_indice(x);
  std::vector<Pendiente> quedan;
  for (auto& e : nuevas_) {
    if (e.paquete == actual) {
      quedan.push_back(e);
      continue;
    }
    try {
      const std::string bytes = leer_trozo(m / e.paquete, e.desde, e.largo);
      // A shortened old pack would give a slice shorter than the entry says: dropped.
      if (static_cast<std::int64_t>(bytes.size()) != e.largo) continue;
      Pendiente movida = e;
      movida.paquete = actual;
      movida.desde = _agregar(m, actual, bytes);
      quedan.push_back(std::move(movida));
    } catch (const std::system_error&) {
      // gone with a compaction, unreadable, or the append failed: extracted again later
    }
  }
  nuevas_ = std::move(quedan);
}

void Paquete::_escribir(const fs::path& m, Json& x) {
  _asentar(m, x);
  Json items = _sanos(m, x);
  std::vector<std::pair<std::string, Json>> nuevos;
  nuevos.reserve(nuevas_.size());
  for (const auto& e : nuevas_) {
    Json entrada = Json::array({e.desde, e.largo, e.hora});
    if (e.version) {
      entrada.push_back(e.ruta);
      entrada.push_back(*e.version);
    }
    nuevos.emplace_back(e.clave, std::move(entrada));
  }
  poner_todos(items, nuevos);
  x["items"] = std::move(items);
  asegurar(m / paquete_de_indice(x));
  const double antes = reloj_();
  herramientas::escribir_json(m / INDICE, x);
  nuevas_.clear();
  escrito_ = reloj_();
  // A large index waits longer between writes, so writing it takes a bounded part of the run.
  espera_ = std::max(1.0, 4.0 * (escrito_ - antes));
  // `x` is the kept index itself: what was just written is what the next append starts from.
  estado_ = estado_indice(m);
}

Json& Paquete::_indice(const fs::path& m) {
  // Every writer holds the lock and replaces the file whole: the same file state is the same index.
  const auto ahora = estado_indice(m);
  if (!leido_ || !ahora || ahora != estado_) {
    leido_ = indice(d_);
    estado_ = ahora;
  }
  return *leido_;
}

std::string Paquete::agregar(const std::string& clave, std::string_view datos, const std::string& ruta,
                             const std::optional<std::string>& version) {
  std::string r;
  _cerrojo(d_, [&](const fs::path& m) {
    Json& x = _indice(m);
    x["paquete"] = _paquete_de(m, x);
    _asentar(m, x);
    const std::string paquete = x["paquete"].get<std::string>();
    const std::int64_t desde = _agregar(m, paquete, datos);
    const auto largo = static_cast<std::int64_t>(datos.size());
    std::erase_if(nuevas_, [&](const Pendiente& e) { return e.clave == clave; });
    nuevas_.push_back({clave, paquete, desde, largo, _ahora_3(), ruta, version});
    if (reloj_() - escrito_ >= espera_) _escribir(m, x);
    r = ref_paquete(paquete, desde, largo);
  });
  return r;
}

void Paquete::cerrar() {
  if (nuevas_.empty()) return;
  _cerrojo(d_, [&](const fs::path& m) {
    Json& x = _indice(m);
    x["paquete"] = _paquete_de(m, x);
    _escribir(m, x);
  });
}

// ---- Migration of loose thumbnails ----

bool hay_viejas(const fs::path& d) {
  const fs::path m = d / CARPETA;
  std::error_code ec;
  if (fs::exists(m / SIN_MIGRAR, ec)) return false;
  for (fs::directory_iterator it(m, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (_vieja(it->path().filename().string())) return true;
  }
  return false;
}

long long migrar(const fs::path& d) {
  if (!hay_viejas(d)) return 0;
  try {
    long long n = 0;
    _cerrojo(d, [&](const fs::path& m) {
      Json x = indice(d);
      x["paquete"] = _paquete_de(m, x);
      const std::string paquete = x["paquete"].get<std::string>();
      Json items = _sanos(m, x);
      std::unordered_set<std::string> tiene;
      tiene.reserve(items.size());
      for (const auto& [k, _] : items.items()) tiene.insert(k);
      std::vector<std::string> nombres;
      for (auto& s : listar(m))
        if (_vieja(s)) nombres.push_back(s);
      std::sort(nombres.begin(), nombres.end());
      for (const auto& s : nombres) {
        const std::string k = s.substr(0, 16);
        if (tiene.count(k)) continue;
        const fs::path p = m / s;
        std::string bytes;
        double hora = 0;
        try {
          bytes = leer_trozo(p, 0, tam(p).value_or(0));
          hora = redondear3(mtime_s(p));
        } catch (const std::system_error& e) {
          // deleted since the listing (compaction deletes loose files without the lock)
          if (e.code() == std::errc::no_such_file_or_directory) continue;
          throw;
        }
        if (bytes.empty()) continue;
        const std::int64_t desde = _agregar(m, paquete, bytes);
        anadir(items, k, Json::array({desde, static_cast<std::int64_t>(bytes.size()), hora}));
        tiene.insert(k);
      }
      x["items"] = std::move(items);
      asegurar(m / paquete);
      herramientas::escribir_json(m / INDICE, x);
      for (const auto& s : nombres) borrar_con_compania(m / s);
      n = static_cast<long long>(nombres.size());
    });
    return n;
  } catch (const std::system_error&) {
    try {
      const Abierto marca(d / CARPETA / SIN_MIGRAR, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK);
    } catch (const std::system_error&) {
      // a FIFO without a reader in its place: the migration is tried again next time
    }
    return 0;
  }
}

// ---- Compaction ----

long long compactar(const fs::path& d, const Json& lista, double desde) {
  std::set<std::string> claves;
  if (lista.is_array())
    for (const auto& it : lista)
      if (it.is_object() && it.contains("clave") && it["clave"].is_string()) claves.insert(it["clave"].get<std::string>());
  if (claves.empty()) return 0;
  const fs::path m = d / CARPETA;
  std::vector<std::string> nombres;
  try {
    nombres = listar(m);
  } catch (const std::system_error&) {
    return 0;
  }
  static const std::regex suelta("([0-9a-f]{16})(-\\d+)?\\.jpg");
  const std::string propia = "-" + std::to_string(ALTO);
  long long cuenta = 0;
  for (const auto& s : nombres) {
    std::smatch g;
    if (!std::regex_match(s, g, suelta)) continue;
    try {
      const bool sobra = !claves.count(g[1].str()) || g[2].str() != propia;
      if (sobra && mtime_s(m / s) < desde) {
        if (fs::remove(m / s)) ++cuenta;
      }
    } catch (const std::system_error&) {
      // that one file is skipped
    }
  }
  _cerrojo(d, [&](const fs::path& m) {
    Json x = indice(d);
    const std::string paquete = paquete_de_indice(x);
    if (paquete.empty()) return;
    const Json todos = x["items"];
    Json vivos = Json::object();
    const Json sanos = _sanos(m, x);
    for (const auto& [k, e] : sanos.items()) {
      if (claves.count(k) || e[2].get<double>() >= desde) anadir(vivos, k, e);
    }
    cuenta += static_cast<long long>(todos.size()) - static_cast<long long>(vivos.size());
    const std::int64_t t = tam(m / paquete).value_or(0);
    std::int64_t vivo = 0;
    for (const auto& [k, e] : vivos.items()) vivo += e[1].get<std::int64_t>();
    const double limite = std::max(static_cast<double>(COMPACTAR_DESDE), COMPACTAR_PARTE * static_cast<double>(t));
    if (t > 0 && static_cast<double>(t - vivo) > limite) {
      const long long gen = *_gen(paquete) + 1;
      const std::string nuevo = "hoja-" + std::to_string(gen) + ".mjpeg";
      const fs::path parcial = m / ("hoja-" + std::to_string(gen) + "." + std::to_string(::getpid()) + ".parcial.mjpeg");
      try {
        // The slices in pack order, each by its place among the members.
        auto& miembros = static_cast<Miembros&>(vivos.get_ref<Json::object_t&>());
        std::vector<std::pair<std::int64_t, std::size_t>> orden;
        orden.reserve(miembros.size());
        for (std::size_t i = 0; i < miembros.size(); ++i) orden.emplace_back(miembros[i].second[0].get<std::int64_t>(), i);
        std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const plataforma::ArchivoRegular in(m / paquete, UINT64_MAX);
        const Abierto f(parcial, O_WRONLY | O_CREAT | O_TRUNC);
        const int fd = f.fd;
        std::int64_t pos = 0;
        std::string buf;
        for (const auto& [o, i] : orden) {
          plataforma::comprobar_interrupcion();
          Json& e = miembros[i].second;
          const auto largo = e[1].get<std::int64_t>();
          buf = in.leer(static_cast<std::uint64_t>(o), static_cast<std::uint64_t>(largo));
          if (static_cast<std::int64_t>(buf.size()) != largo)
            throw fs::filesystem_error("read", m / paquete, std::make_error_code(std::errc::io_error));
          if (!plataforma::escribir_entero(fd, buf)) error_so("write", parcial);
          e[0] = pos;
          pos += largo;
        }
        if (::fdatasync(fd) != 0 && errno != EINVAL) error_so("fdatasync", parcial);
        plataforma::reemplazar(parcial, m / nuevo);
      } catch (...) {
        std::error_code ec;
        fs::remove(parcial, ec);
        throw;
      }
      x["paquete"] = nuevo;
    }
    x["items"] = vivos;
    herramientas::escribir_json(m / INDICE, x);
    const long long actual = *_gen(x["paquete"].get<std::string>());
    for (const auto& s : listar(m)) {
      if (auto g = _gen(s); g && *g < actual - 1) borrar_con_compania(m / s);
    }
  });
  return cuenta;
}

}  // namespace hoja
