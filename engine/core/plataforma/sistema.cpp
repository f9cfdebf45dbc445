// System facts from sysconf and /proc/meminfo; the data folder from the XDG variables.
#include "plataforma/sistema.h"

#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>
#include "ajustes_base/ajustes.h"


namespace plataforma {

std::filesystem::path carpeta_personal() {
  // An empty HOME counts as unset, and the user database is asked instead.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long tam = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to suggest, hence the fallback size. The strings `pw`
  // points to live in this buffer, so it must outlast their use.
  std::vector<char> bufer(tam > 0 ? static_cast<size_t>(tam) : 16384);
  passwd pw{};
  passwd* resultado = nullptr;
  int rc = ::getpwuid_r(::getuid(), &pw, bufer.data(), bufer.size(), &resultado);
  if (rc != 0 || !resultado || !pw.pw_dir || !*pw.pw_dir) {
    // getpwuid_r returns its error code directly; a zero code with no result means that the user
    // has no entry, reported as ENOENT.
    throw std::system_error(rc ? rc : ENOENT, std::system_category(), "carpeta personal");
  }
  return pw.pw_dir;
}

namespace {

CifrasMemoria cifras_del_sistema() {
  std::ifstream f("/proc/meminfo");
  if (!f) throw std::system_error(errno ? errno : ENOENT, std::system_category(), "/proc/meminfo");
  std::ostringstream texto;
  texto << f.rdbuf();
  return leer_meminfo(texto.str());
}

}  // namespace

std::filesystem::path carpeta_datos() {
  // XDG: a relative value is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  return carpeta_personal() / ".local" / "share";
}

std::filesystem::path buzon_conector() {
  if (const auto dir = config::ruta("RUVO_CONECTOR_DIR")) return *dir;
  return carpeta_datos() / "Quelmora" / "conector";
}

int nucleos() {
  cpu_set_t mascara;
  CPU_ZERO(&mascara);
  // The affinity mask counts only the processors this process may run on: pinned to 4 of 16, it
  // gets 4. If the call fails, the online count is used, and 1 as a last resort.
  if (::sched_getaffinity(0, sizeof(mascara), &mascara) == 0) {
    const int n = CPU_COUNT(&mascara);
    if (n > 0) return n;
  }
  const long en_linea = ::sysconf(_SC_NPROCESSORS_ONLN);
  return en_linea > 0 ? static_cast<int>(en_linea) : 1;
}

// Unlike nucleos(), this ignores the affinity mask, and an unknown count is nullopt rather than 1.
std::optional<int> procesadores() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n > 0) return static_cast<int>(n);
  return std::nullopt;
}

double ram_total_gb() {
  // sysconf can return -1 without touching errno, so a stale value must not be reported as the
  // cause.
  errno = 0;
  long pagina = ::sysconf(_SC_PAGE_SIZE);
  long paginas = ::sysconf(_SC_PHYS_PAGES);
  if (pagina <= 0 || paginas <= 0) {
    throw std::system_error(errno ? errno : EINVAL, std::system_category(), "sysconf");
  }
  return static_cast<double>(pagina) * static_cast<double>(paginas) / BYTES_POR_GB;
}

std::optional<double> memoria_disponible_gb() {
  auto c = cifras_del_sistema();
  if (!c.disponible) return std::nullopt;
  return static_cast<double>(*c.disponible) / BYTES_POR_GB;
}

int nivel_presion(std::uint64_t total_bytes, std::uint64_t disponible_bytes) noexcept {
  // The threshold is 5% of the total but at least BYTES_POR_GB: with a total of 64 times that
  // constant it is 3.2 times, with 16 times it stays at one. Exactly at the threshold the level is
  // still 1.
  const double umbral = std::max(BYTES_POR_GB, 0.05 * static_cast<double>(total_bytes));
  return static_cast<double>(disponible_bytes) < umbral ? 4 : 1;
}

int presion_memoria() {
  auto c = cifras_del_sistema();
  if (!c.total || !c.disponible) {
    throw std::system_error(std::make_error_code(std::errc::not_supported), "/proc/meminfo sin MemAvailable");
  }
  return nivel_presion(*c.total, *c.disponible);
}

CifrasMemoria leer_meminfo(const std::string& texto) {
  CifrasMemoria c;
  std::istringstream s(texto);
  std::string linea;
  while (std::getline(s, linea)) {
    std::istringstream campos(linea);
    std::string nombre, unidad;
    std::uint64_t valor = 0;
    if (!(campos >> nombre >> valor)) continue;
    campos >> unidad;
    // "MemTotal: 2048 kB" becomes 2097152 bytes; a line without a unit is taken as it stands.
    const std::uint64_t bytes = unidad == "kB" ? valor * 1024 : valor;
    if (nombre == "MemTotal:") c.total = bytes;
    if (nombre == "MemAvailable:") c.disponible = bytes;
  }
  return c;
}

std::string disco_sistema() { return "/"; }

void ffmpeg_propia_windows() {}

}  // namespace plataforma
