#include "plataforma/modulos.h"

#include <dlfcn.h>
#include <link.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "plataforma/espacio.h"

namespace plataforma {

namespace fs = std::filesystem;

namespace {

struct Cargados {
  std::recursive_mutex m;  // an installer may load the modules it needs
  std::set<std::string> nombres;
  std::map<std::string, void*> manejadores;                       // by module
  std::map<std::pair<std::string, std::string>, void*> entradas;  // by module and entry
};

Cargados& cargados() {
  static auto* c = new Cargados;
  return *c;
}

bool leer_en(std::ifstream& f, std::uint64_t desde, void* destino, std::uint64_t n) {
  f.seekg(static_cast<std::streamoff>(desde));
  f.read(static_cast<char*>(destino), static_cast<std::streamsize>(n));
  return static_cast<std::uint64_t>(f.gcount()) == n;
}

// What is wrong with `archivo` as a shared object, nullopt when it is whole; `necesita` gets the
// names of the libraries it needs. The loader maps a file's segments without comparing them with
// the file's size, and touching a segment past the end of a cut file kills the process (SIGBUS):
// so every part the headers name must lie inside the file.
std::optional<std::string> defecto_elf(const fs::path& archivo, std::vector<std::string>& necesita) {
  std::error_code ec;
  const std::uint64_t tam = fs::file_size(archivo, ec);
  if (ec) return "no se puede leer: " + ec.message();
  std::ifstream f(archivo, std::ios::binary);
  Elf64_Ehdr e{};
  if (!f || !leer_en(f, 0, &e, sizeof e) || std::memcmp(e.e_ident, ELFMAG, SELFMAG) != 0 ||
      e.e_ident[EI_CLASS] != ELFCLASS64 || e.e_phentsize != sizeof(Elf64_Phdr))
    return "no es una biblioteca compartida";
  const auto cabe = [tam](std::uint64_t desde, std::uint64_t n) { return desde <= tam && n <= tam - desde; };
  if (!cabe(e.e_phoff, std::uint64_t{e.e_phnum} * sizeof(Elf64_Phdr)) ||
      !cabe(e.e_shoff, std::uint64_t{e.e_shnum} * e.e_shentsize))
    return "archivo incompleto";
  std::vector<Elf64_Phdr> ph(e.e_phnum);
  if (!leer_en(f, e.e_phoff, ph.data(), ph.size() * sizeof(Elf64_Phdr))) return "archivo incompleto";
  std::vector<Elf64_Dyn> dinamica;
  for (const auto& h : ph) {
    if (!cabe(h.p_offset, h.p_filesz)) return "archivo incompleto";
    if (h.p_type == PT_DYNAMIC) {
      dinamica.resize(h.p_filesz / sizeof(Elf64_Dyn));
      if (!leer_en(f, h.p_offset, dinamica.data(), dinamica.size() * sizeof(Elf64_Dyn))) return "archivo incompleto";
    }
  }
  std::uint64_t tabla = 0, largo = 0;
  std::vector<std::uint64_t> nombres;
  for (const auto& d : dinamica) {
    if (d.d_tag == DT_STRTAB) tabla = d.d_un.d_ptr;
    if (d.d_tag == DT_STRSZ) largo = d.d_un.d_val;
    if (d.d_tag == DT_NEEDED) nombres.push_back(d.d_un.d_val);
  }
  if (nombres.empty()) return std::nullopt;
  for (const auto& h : ph) {
    if (h.p_type != PT_LOAD || tabla < h.p_vaddr || tabla - h.p_vaddr >= h.p_filesz) continue;
    const std::uint64_t desde = h.p_offset + (tabla - h.p_vaddr);
    if (!cabe(desde, largo)) return "archivo incompleto";
    std::string texto(largo, '\0');
    if (!leer_en(f, desde, texto.data(), largo)) return "archivo incompleto";
    for (std::uint64_t n : nombres)
      if (n < largo) necesita.emplace_back(texto.c_str() + n);
    return std::nullopt;
  }
  return "archivo incompleto";
}

// Checks the module's file and every library of the engine's folder it needs, directly or not.
void comprobar(const fs::path& archivo) {
  const fs::path carpeta = archivo.parent_path();
  std::deque<fs::path> pendientes{archivo};
  std::set<fs::path> vistos{archivo};
  while (!pendientes.empty()) {
    const fs::path a = pendientes.front();
    pendientes.pop_front();
    std::vector<std::string> necesita;
    if (auto defecto = defecto_elf(a, necesita)) throw ModuloAusente(archivo, a.string() + ": " + *defecto);
    for (const auto& n : necesita) {
      std::error_code ec;
      const fs::path b = carpeta / n;
      if (fs::is_regular_file(b, ec) && vistos.insert(b).second) pendientes.push_back(b);
    }
  }
}

// The file names of the objects mapped in the process, and the folders they were found in: where
// the loader finds the libraries a module needs that its own folder does not hold.
struct Mapeados {
  std::set<std::string> nombres;
  std::vector<fs::path> carpetas;
};
Mapeados mapeados() {
  Mapeados r;
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* dato) {
        auto& m = *static_cast<Mapeados*>(dato);
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        const fs::path p(info->dlpi_name);
        m.nombres.insert(p.filename().string());
        if (std::find(m.carpetas.begin(), m.carpetas.end(), p.parent_path()) == m.carpetas.end())
          m.carpetas.push_back(p.parent_path());
        return 0;
      },
      &r);
  return r;
}

// The room loading `archivo` takes in the address space: the files it maps that are not mapped
// yet, the numeric library's first buffer when it comes with them (taken as it loads and asked
// for again without end when refused), and a margin for what the installer starts.
std::uint64_t espacio_para(const fs::path& archivo) {
  constexpr std::uint64_t kMb = std::uint64_t{1} << 20, kBuferNumerico = 160 * kMb, kMargen = 64 * kMb;
  Mapeados m = mapeados();
  std::set<std::string>& vistos = m.nombres;
  std::deque<fs::path> pendientes{archivo};
  vistos.insert(archivo.filename().string());
  std::vector<fs::path> donde{archivo.parent_path()};
  donde.insert(donde.end(), m.carpetas.begin(), m.carpetas.end());
  std::uint64_t total = kMargen;
  while (!pendientes.empty()) {
    const fs::path a = pendientes.front();
    pendientes.pop_front();
    std::error_code ec;
    total += fs::file_size(a, ec);
    if (a.filename().string().rfind("libopenblas", 0) == 0) total += kBuferNumerico;
    std::vector<std::string> necesita;
    if (defecto_elf(a, necesita)) continue;
    for (const auto& n : necesita) {
      if (!vistos.insert(n).second) continue;
      for (const fs::path& c : donde) {
        if (const fs::path b = fs::canonical(c / n, ec); !ec) {
          pendientes.push_back(b);
          break;
        }
      }
    }
  }
  return total;
}

// The loader's mapping of the module and its libraries, refused for want of address space before
// it starts (the numeric library would wait for its buffer without end) or as it maps.
void* abrir(const fs::path& archivo) {
  if (tope_espacio()) {
    const std::uint64_t hace_falta = espacio_para(archivo);
    if (!cabe_en_el_espacio(hace_falta))
      throw SinMemoria("no hay memoria para cargar el módulo " + archivo.string() + " (necesita " +
                       std::to_string(hace_falta >> 20) + " MB)");
  }
  ::dlerror();
  void* h = ::dlopen(archivo.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (h) {
    preparar_numerica();
    return h;
  }
  const char* e = ::dlerror();
  const std::string motivo = e ? e : "dlopen";
  if (carga_sin_memoria(motivo)) throw SinMemoria("no hay memoria para cargar el módulo " + archivo.string() + ": " + motivo);
  throw ModuloAusente(archivo, motivo);
}

}  // namespace

ModuloAusente::ModuloAusente(fs::path archivo, const std::string& motivo)
    : std::runtime_error("no se pudo cargar el módulo " + archivo.string() + ": " + motivo),
      archivo_(std::move(archivo)) {}

fs::path carpeta_modulos() {
  std::error_code ec;
  const fs::path programa = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "/proc/self/exe");
  return programa.parent_path().parent_path() / "lib";
}

fs::path archivo_modulo(const std::string& nombre) { return carpeta_modulos() / ("lib" + nombre + ".so"); }

void cargar_modulo(const std::string& nombre) {
  auto& c = cargados();
  std::lock_guard<std::recursive_mutex> l(c.m);
  if (c.nombres.count(nombre)) return;
  // Only a plain module name: the file is always one of the engine's own folder.
  if (nombre.empty() || nombre.find('/') != std::string::npos || nombre.find("..") != std::string::npos)
    throw ModuloAusente(nombre, "nombre de módulo no válido");
  const fs::path archivo = archivo_modulo(nombre);
  std::error_code ec;
  if (!fs::is_regular_file(archivo, ec)) throw ModuloAusente(archivo, "no existe el archivo");
  comprobar(archivo);
  void* h = abrir(archivo);
  c.manejadores[nombre] = h;
  const std::string simbolo = "ruvo_instalar_" + nombre;
  if (auto instalar = reinterpret_cast<void (*)()>(::dlsym(h, simbolo.c_str()))) instalar();
  c.nombres.insert(nombre);
}

void* direccion_entrada(const std::string& modulo, const std::string& nombre) {
  auto& c = cargados();
  std::lock_guard<std::recursive_mutex> l(c.m);
  const auto clave = std::make_pair(modulo, nombre);
  if (const auto it = c.entradas.find(clave); it != c.entradas.end()) return it->second;
  cargar_modulo(modulo);
  ::dlerror();
  void* f = ::dlsym(c.manejadores.at(modulo), nombre.c_str());
  if (!f) throw ModuloAusente(archivo_modulo(modulo), "no tiene la entrada " + nombre);
  c.entradas.emplace(clave, f);
  return f;
}

bool modulo_cargado(const std::string& nombre) {
  auto& c = cargados();
  std::lock_guard<std::recursive_mutex> l(c.m);
  return c.nombres.count(nombre) > 0;
}

bool modulo_presente(const std::string& nombre) {
  if (modulo_cargado(nombre)) return true;
  if (nombre.empty() || nombre.find('/') != std::string::npos || nombre.find("..") != std::string::npos) return false;
  // The loaded objects compared by file identity (asking the loader itself, even without loading,
  // would open the file).
  struct Busqueda {
    fs::path archivo;
    bool hallado = false;
  } b{archivo_modulo(nombre)};
  std::error_code ec;
  if (!fs::exists(b.archivo, ec)) return false;
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* dato) {
        auto* b = static_cast<Busqueda*>(dato);
        std::error_code e;
        if (info->dlpi_name && *info->dlpi_name && fs::equivalent(info->dlpi_name, b->archivo, e)) b->hallado = true;
        return b->hallado ? 1 : 0;
      },
      &b);
  return b.hallado;
}

}  // namespace plataforma
