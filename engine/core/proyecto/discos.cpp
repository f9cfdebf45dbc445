/*
 * Finds which disk holds a path, what to call it, and how much room it has or a job will need. A
 * path is first made absolute with its links resolved, then climbed parent by parent until a mount
 * point is met; the name and free space are read from there. Removable volumes are recognised by
 * their place under the roots in `Discos`, whose optional callback replaces the system's mount
 * test. The space estimate adds a fixed base to a share for footage that still has no viewer copy,
 * and falls back to the base when the details cannot be read.
 */
#include "proyecto/discos.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

#include "filas/plan.h"
#include "plataforma/plataforma.h"
#include "proyecto/comun.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "proyecto/servicios.h"

namespace proyecto {

namespace {

constexpr double kGiB = 1073741824.0;

// Mount points of the mount table with their source devices (octal escapes undone).
struct Montado {
  std::string punto, origen;
};

// The mount table writes a space in a path as \040; without decoding, such a mount point would
// never equal a real path. A backslash not followed by three octal digits is kept as it is.
std::string sin_escapes_octales(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s.find_first_not_of("01234567", i + 1) >= i + 4) {
      r += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

// An unreadable table yields an empty list, so callers just find no match.
std::vector<Montado> tabla_montajes() {
  std::vector<Montado> r;
  std::ifstream f("/proc/self/mountinfo");
  std::string linea;
  while (std::getline(f, linea)) {
    std::istringstream in(linea);
    std::vector<std::string> campos;
    std::string c;
    while (in >> c) campos.push_back(c);
    if (campos.size() < 5) continue;
    Montado m;
    m.punto = sin_escapes_octales(campos[4]);
    // The number of optional fields before the lone "-" varies, so the source is located from that
    // mark: the type comes right after it and the source second.
    for (size_t i = 5; i + 2 < campos.size(); ++i) {
      if (campos[i] == "-") {
        m.origen = sin_escapes_octales(campos[i + 2]);
        break;
      }
    }
    r.push_back(std::move(m));
  }
  return r;
}

// Looks at the path itself and never through a link. A missing path is not a mount.
bool montaje_del_sistema(const fs::path& ruta) {
  struct stat s{}, padre{};
  if (::lstat(ruta.c_str(), &s) != 0) return false;
  if (S_ISLNK(s.st_mode)) return false;
  if (ruta == ruta.root_path()) return true;
  fs::path arriba = ruta.parent_path();
  if (::lstat(arriba.c_str(), &padre) != 0) return false;
  // A change of device marks a mount, and equal inodes on one device mean that the path and its
  // parent are the same folder.
  if (s.st_dev != padre.st_dev || s.st_ino == padre.st_ino) return true;
  const std::string texto = ruta.string();
  // A bind mount within one file system keeps its parent's device number, so only the table
  // reveals it.
  for (const auto& m : tabla_montajes())
    if (m.punto == texto) return true;
  return false;
}

// Absolute, with the links of the existing part resolved; the missing rest kept as written.
fs::path resuelta(const fs::path& ruta) {
  std::error_code ec;
  fs::path a = fs::absolute(ruta, ec);
  if (ec) a = ruta;
  fs::path r = fs::weakly_canonical(a, ec);
  if (ec) return a.lexically_normal();
  // The mount table is matched as text and the disk name is the last path part; a trailing slash
  // would spoil both.
  std::string s = r.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The volume folder of a path under a removable root: root/NAME, or root/USER/NAME under the
// per-user roots; nullopt when the path lies under no root.
std::optional<fs::path> carpeta_volumen(const fs::path& ruta, const Discos& discos) {
  for (const auto& raiz : discos.raices) {
    auto rel = ruta.lexically_relative(raiz);
    // The comparison goes by whole parts: /mediateca is not under /media, and the root itself is
    // no volume.
    if (rel.empty() || *rel.begin() == ".." || rel == ".") continue;
    std::vector<std::string> partes;
    for (const auto& p : rel)
      if (!p.empty() && p != ".") partes.push_back(p.string());
    if (partes.empty()) continue;
    fs::path disco = raiz / partes[0];
    // A first part that is an account name is taken for the per-user level:
    // /media/USER/Untitled/DCIM gives /media/USER/Untitled, while /mnt/datos/x gives /mnt/datos.
    // With nothing below it, the account folder itself is returned.
    if (partes.size() >= 2 && ::getpwnam(partes[0].c_str()) != nullptr) disco /= partes[1];
    return disco;
  }
  return std::nullopt;
}

// Label links spell awkward characters in hex, so "Mi\x20Disco" becomes "Mi Disco".
std::string sin_escapes_udev(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      r += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::optional<std::string> etiqueta_de(const fs::path& punto) {
  std::error_code ec;
  std::string origen;
  for (const auto& m : tabla_montajes())
    if (m.punto == punto.string()) origen = m.origen;  // the last mount over a point wins
  // Sources such as "tmpfs" are not device paths and have no label to look up.
  if (origen.empty() || origen.front() != '/') return std::nullopt;
  fs::path dispositivo = fs::canonical(origen, ec);
  if (ec) return std::nullopt;
  for (const auto& e : fs::directory_iterator("/dev/disk/by-label", ec)) {
    std::error_code ec2;
    // Both sides are resolved because the label entries are links to the device, and the mounted
    // source may be a link as well.
    if (fs::canonical(e.path(), ec2) == dispositivo && !ec2) return sin_escapes_udev(e.path().filename().string());
  }
  return std::nullopt;
}

}  // namespace

bool es_montaje(const fs::path& ruta, const Discos& discos) {
  return discos.es_montaje ? discos.es_montaje(ruta) : montaje_del_sistema(ruta);
}

// Climbing stops at the first mount point or when the parent no longer changes, so it ends even if
// the callback rejects every path.
fs::path montaje(const fs::path& ruta, const Discos& discos) {
  fs::path p = resuelta(ruta);
  while (!es_montaje(p, discos)) {
    fs::path arriba = p.parent_path();
    if (arriba == p || arriba.empty()) break;
    p = arriba;
  }
  return p;
}

std::string nombre_disco(const fs::path& ruta, const Discos& discos) {
  const fs::path m = montaje(ruta, discos);
  // Names are tried in order: the volume folder, a link in one of the roots that leads to this
  // mount, the file system label, and last the mount path.
  if (carpeta_volumen(m, discos) && !m.filename().empty()) return m.filename().string();
  std::error_code ec;
  for (const auto& raiz : discos.raices) {
    for (const auto& e : fs::directory_iterator(raiz, ec)) {
      std::error_code ec2;
      if (!e.is_symlink(ec2)) continue;
      fs::path destino = fs::canonical(e.path(), ec2);
      if (!ec2 && destino == m) return e.path().filename().string();
    }
  }
  if (auto etiqueta = etiqueta_de(m)) return *etiqueta;
  // An unlabelled disk is known by where it is mounted.
  return m.string();
}

bool disco_desconectado(const fs::path& ruta, const Discos& discos) {
  auto disco = carpeta_volumen(resuelta(ruta), discos);
  if (!disco) return false;
  struct stat s{};
  if (::lstat(disco->c_str(), &s) == 0 && S_ISLNK(s.st_mode)) return false;
  // A volume folder that is missing, or is present with nothing mounted on it, counts as
  // disconnected.
  return !es_montaje(*disco, discos);
}

// The rounding never promises too much: 1.29 free shows as 1.2, and 1.21 needed shows as 1.3.
double libre_gb(std::uint64_t bytes) { return std::floor(static_cast<double>(bytes) / kGiB * 10.0) / 10.0; }
double necesario_gb(double gb) { return std::ceil(gb * 10.0) / 10.0; }

Json datos_disco(const fs::path& ruta, bool del_proyecto, const Discos& discos) {
  Json r = Json::object();
  r["disco"] = nombre_disco(ruta, discos);
  const fs::path m = montaje(ruta, discos);
  struct statvfs v{};
  if (::statvfs(m.c_str(), &v) != 0) {
    int e = errno;
    throw fs::filesystem_error("no se pudo leer el espacio libre", m, std::error_code(e, std::generic_category()));
  }
  // f_bavail leaves out the blocks reserved for the superuser, so the figure is what an ordinary
  // process can write.
  r["libre_gb"] = libre_gb(static_cast<std::uint64_t>(v.f_bavail) * static_cast<std::uint64_t>(v.f_frsize));
  r["del_proyecto"] = del_proyecto;
  return r;
}

Json datos_espacio(const fs::path& dir, double necesario, const Discos& discos) {
  Json r = Json::object();
  r["necesario_gb"] = necesario_gb(necesario);
  const Json disco = datos_disco(dir, true, discos);
  for (const auto& [k, v] : disco.items()) r[k] = v;
  return r;
}

// The manifest serves as the sample of a small file: 256 blocks of 512 bytes give 131072, and a
// manifest that cannot be examined gives 4096.
std::int64_t bloque_disco(const fs::path& dir) {
  struct stat s{};
  if (::stat((dir / ARCHIVO).c_str(), &s) != 0) return 4096;
  return std::max<std::int64_t>(4096, static_cast<std::int64_t>(s.st_blocks) * 512);
}

namespace {

double numero(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (!v.is_number()) throw std::invalid_argument("no es un número");
  return v.get<double>();
}

// Python's (x.get(k) or {}).get(c): a truthy value that is not an object is an error.
Json miembro(const Json& x, const char* k) {
  if (!x.is_object() || !x.contains(k) || !verdad(x[k])) return Json::object();
  if (!x[k].is_object()) throw std::invalid_argument(std::string(k) + " no es un objeto");
  return x[k];
}

// The first present, non-zero duration of the index entry, the analysis row, else the size.
std::optional<double> duracion_a_copiar(const std::string& video, const Json& entrada, const Json& fila) {
  Json tec = miembro(entrada, "tec");
  if (tec.contains("dur") && verdad(tec["dur"])) return numero(tec["dur"]);
  const Json& dur = filas::Metadatos(filas::Metraje(fila).metadata_guardada()).duracion_guardada();
  if (verdad(dur)) return numero(dur);
  std::error_code ec;
  auto tam = fs::file_size(video, ec);
  if (ec) return std::nullopt;
  // The size stands in for an unknown duration at 45 GB per hour: a 4.5 GB file counts as 360
  // seconds.
  return static_cast<double>(tam) / BYTES_MATERIAL_HORA * 3600.0;
}

}  // namespace

double espacio_necesario_gb(const fs::path& dir, const Json& p, const Servicios& s, bool completo) {
  if (!p.is_object()) throw std::invalid_argument("el manifiesto no es un objeto");
  double n = 0.0;
  if (p.contains("videos_total")) n = numero(p["videos_total"]);
  // Small files are charged a whole disk block each, four per video plus 200. With 100 videos and
  // blocks of 131072 bytes that is 600 blocks, about 0.07, so the base is about 0.27.
  const double base = 0.2 + static_cast<double>(bloque_disco(dir)) * (4.0 * n + 200.0) / kGiB;
  if (!completo) return base;
  try {
    Json indice = s.medios_leer ? s.medios_leer(dir) : Json::object();
    if (!indice.is_object()) indice = Json::object();
    Json fa = Json::object();
    try {
      // An analysis that is missing or unreadable leaves `fa` empty, and the video list then comes
      // from the media instead.
      fa = herramientas::leer_json(dir / "footage_analysis.json");
    } catch (const herramientas::ErrorJson&) {
    } catch (const std::system_error&) {
    }
    std::vector<std::string> videos;
    if (fa.is_object() && !fa.empty()) {
      for (const auto& [k, fila] : fa.items())
        if (fila.is_object() && filas::Metraje(fila).es_video()) videos.push_back(k);
    } else {
      fa = Json::object();
      for (const auto& v : videos_de_medios(dir)) videos.push_back(v.ruta);
    }
    double segundos = 0.0;
    for (const auto& v : videos) {
      const Json entrada = indice.contains(v) ? indice[v] : Json::object();
      // Videos whose entry already has a proxy, is used directly or has failed add nothing to the
      // estimate.
      if (entrada.is_object() && (verdad(entrada.value("proxy", Json())) || verdad(entrada.value("directo", Json())) ||
                                  verdad(entrada.value("fallo", Json()))))
        continue;
      const Json fila = fa.contains(v) ? fa[v] : Json::object();
      if (auto d = duracion_a_copiar(v, entrada, fila)) segundos += *d;
    }
    // Two hours of pending footage, 7200 seconds, add 1.5 GB.
    return base + GB_VISOR_HORA * segundos / 3600.0;
  } catch (const plataforma::Interrupcion&) {
    // Caught ahead of the general handler so that an interruption stops the job and does not pass
    // for a failed estimate.
    throw;
  } catch (const std::exception&) {
    return base;
  }
}

std::optional<std::string> volumen(const std::string& s, const Discos& discos) {
  if (auto disco = carpeta_volumen(fs::path(s), discos)) return disco->filename().string();
  std::string t = s;
  static const std::regex largo(R"(^\\\\\?\\(UNC\\)?)", std::regex::icase);
  std::smatch m;
  // The long-path prefix is cut first, so \\?\UNC\nas\fotos\a becomes \\nas\fotos\a and yields
  // \\nas\fotos, and \\?\e:\x yields E:.
  if (std::regex_search(t, m, largo)) t = (m[1].matched ? std::string("\\\\") : std::string()) + t.substr(m.length(0));
  static const std::regex unc(R"(^\\\\([^\\/]+)[\\/]([^\\/]+))");
  if (std::regex_search(t, m, unc)) return "\\\\" + m[1].str() + "\\" + m[2].str();
  // A separator is required after the colon, so a bare "E:" gives no volume.
  if (t.size() > 2 && std::isalpha(static_cast<unsigned char>(t[0])) && t[1] == ':' && (t[2] == '\\' || t[2] == '/'))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])))) + ":";
  return std::nullopt;
}

std::vector<std::string> faltantes(const Json& p) {
  std::vector<std::string> r;
  for (const auto& c : p.at("camaras")) {
    const std::string carpeta = c.at("carpeta").get<std::string>();
    std::error_code ec;
    // A folder that cannot be examined counts as missing too, since the error makes the test
    // false.
    if (!fs::is_directory(carpeta, ec)) r.push_back(carpeta);
  }
  return r;
}

SinEspacio::SinEspacio(double necesario) : std::runtime_error(texto_numero(necesario)), necesario_(necesario) {}

}  // namespace proyecto
