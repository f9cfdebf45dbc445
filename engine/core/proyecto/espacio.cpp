/*
 * Measures what a project takes on disk, what could be given back and what the viewer would need
 * again. The lists of deletable entries and orphan audio come from folder walks that do not follow
 * a linked group folder; `espacio` adds up their sizes in one report. Estimates for the viewer
 * rest on the media index, read through the `medios_leer` hook. Data that is missing mostly counts
 * as nothing, but a listed orphan or loose file that cannot be examined when sizes are added
 * throws. The code here deletes nothing itself.
 */
#include "proyecto/espacio.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "proyecto/arbol.h"
#include "proyecto/comun.h"
#include "proyecto/discos.h"
#include "proyecto/estado.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/manifiesto.h"
#include "proyecto/propios.h"
#include "proyecto/servicios.h"

#include "filas/grabadora.h"

namespace proyecto {

namespace {

constexpr const char* kCorregido = "_corregido.wav";

bool termina_con(const std::string& s, const std::string& fin) {
  // The size test must come first: the subtraction is unsigned and would wrap for a shorter `s`.
  return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// Uses `lstat`, so a link is measured as itself and not as its target.
struct stat lstat_o_fallo(const fs::path& ruta) {
  struct stat st{};
  if (::lstat(ruta.c_str(), &st) != 0) {
    const int e = errno;
    throw fs::filesystem_error("no se pudo examinar", ruta, std::error_code(e, std::generic_category()));
  }
  return st;
}

// Counts path components, the root included: "/a/b" gives 3. Used only to order entries by depth.
size_t profundidad(const fs::path& p) { return static_cast<size_t>(std::distance(p.begin(), p.end())); }

// Last component of a path text, as a file name ("a/b/" gives "b").
std::string ultimo(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  const auto barra = s.rfind('/');
  return barra == std::string::npos ? s : s.substr(barra + 1);
}

// The names of the corrected copies that some record of velandra.json names; nullopt when the
// file cannot be read as such.
std::optional<std::set<std::string>> nombres_en_uso(const fs::path& dir) {
  // An empty set and nullopt mean opposite things to the caller: with an empty set no copy is in
  // use and they all are orphans, with nullopt nothing is known and none may be listed.
  try {
    const std::string texto = leer_archivo(dir / "velandra.json");
    if (!utf8_valido(texto)) return std::nullopt;
    const Json v = herramientas::cargar(texto);
    if (!v.is_object()) return std::nullopt;
    const Json& archivos = filas::archivos(v);
    if (!archivos.is_object()) return std::nullopt;
    std::set<std::string> r;
    for (const auto& [_, rec] : archivos.items()) {
      if (!rec.is_object()) continue;
      const Json& a = filas::Grabadora(rec).audio_corregido_guardado();
      if (!verdad(a)) continue;
      // One value of the wrong type makes the whole answer unknown, because the copy it stands for
      // would otherwise be listed as unused.
      if (!a.is_string()) return std::nullopt;
      r.insert(ultimo(a.get<std::string>()));
    }
    return r;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  } catch (const herramientas::ErrorJson&) {
    return std::nullopt;
  }
}

// Without the hook, or when it gives something other than an object, callers get an empty index
// they can search and loop over.
Json indice_medios(const fs::path& dir, const Servicios& s) {
  Json idx = s.medios_leer ? s.medios_leer(dir) : Json::object();
  return idx.is_object() ? idx : Json::object();
}

// tec.dur of a media index entry; 0 when absent, null or zero.
double duracion_de(const Json& entrada) {
  auto tec = entrada.find("tec");
  if (tec == entrada.end() || !verdad(*tec)) return 0.0;
  // This error leaves `_seg_sin_visor` too, whose handlers cover only the listing of the videos.
  if (!tec->is_object()) throw std::runtime_error("medios.json: `tec` no es un objeto");
  auto dur = tec->find("dur");
  if (dur == tec->end() || !verdad(*dur)) return 0.0;
  return dur->get<double>();
}

bool campo_verdadero(const Json& entrada, const char* clave) {
  auto it = entrada.find(clave);
  return it != entrada.end() && verdad(*it);
}

}  // namespace

const std::vector<std::string>& VISOR() {
  static const std::vector<std::string> g{"proxies", "miniaturas/cuadros"};
  return g;
}
const std::vector<std::string>& VISTAS() {
  static const std::vector<std::string> g{"lupreno", "vista", ".vista"};
  return g;
}

// Takes off an optional "._", then one prefix, then digits, and the rest must be exactly ".jpg".
// "._vista-12.jpg" passes; "vista-.jpg" has no digit and "vista-12b.jpg" has a letter left over,
// so both fail.
bool _vista_del_motor(const std::string& nombre) {
  std::string_view n(nombre);
  if (n.substr(0, 2) == "._") n.remove_prefix(2);
  size_t largo = 0;
  for (const char* p : {"vista-", "hoja-", "mosaico-"}) {
    const std::string_view q(p);
    // None of the three prefixes begins another, so at most one sets `largo`.
    if (n.substr(0, q.size()) == q) largo = q.size();
  }
  if (!largo) return false;
  n.remove_prefix(largo);
  size_t digitos = 0;
  while (digitos < n.size() && n[digitos] >= '0' && n[digitos] <= '9') ++digitos;
  return digitos > 0 && n.substr(digitos) == ".jpg";
}

bool _miniatura_vieja(const std::string& nombre) {
  // The exact length, 16 + 8 = 24, is checked first, which keeps the indexes below within the
  // name.
  if (nombre.size() != 16 + std::string("-360.jpg").size()) return false;
  for (size_t i = 0; i < 16; ++i) {
    const char c = nombre[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return nombre.compare(16, std::string::npos, "-360.jpg") == 0;
}

std::vector<Borrable> _borrables(const fs::path& dir, const std::vector<std::string>& grupos) {
  std::vector<Borrable> r;
  for (const auto& grupo : grupos) {
    const fs::path carpeta = dir / grupo;
    struct stat st{};
    // A link in the place of a group folder is skipped, so that its target's contents are not
    // listed for deletion.
    if (::lstat(carpeta.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) continue;
    std::error_code ec;
    const fs::path real = fs::canonical(carpeta, ec);
    if (ec) continue;
    auto entradas = arbol_entero(carpeta);
    // Deepest first, so deleting in list order empties a folder before reaching it. The stable
    // sort keeps the order of the walk among entries of equal depth.
    std::stable_sort(entradas.begin(), entradas.end(), [](const EntradaArbol& a, const EntradaArbol& b) {
      return profundidad(a.ruta) > profundidad(b.ruta);
    });
    const bool solo_imagenes = grupo == "vista" || grupo == ".vista";
    for (auto& e : entradas) {
      // The parent is resolved, not the entry: something reached through a link leading out of the
      // group is dropped, while a link lying inside the group is listed as the link itself.
      const fs::path padre = fs::canonical(e.ruta.parent_path(), ec);
      if (ec || !igual_o_debajo(padre, real)) continue;
      // These folders may hold other files, so only names the engine writes are listed.
      if (solo_imagenes && !_vista_del_motor(e.ruta.filename().string())) continue;
      r.push_back({e.ruta, e.st});
    }
    // For this group the folder itself goes as well, after its contents, followed by its companion
    // miniaturas/._cuadros.
    if (grupo == "miniaturas/cuadros") {
      r.push_back({carpeta, st});
      const fs::path compania = carpeta.parent_path() / ("._" + carpeta.filename().string());
      struct stat sc{};
      // `stat` checks that the companion leads to a regular file; `lstat` then refills `sc` with
      // the size of the entry itself.
      if (::stat(compania.c_str(), &sc) == 0 && S_ISREG(sc.st_mode)) {
        if (::lstat(compania.c_str(), &sc) == 0) r.push_back({compania, sc});
      }
    }
  }
  return r;
}

std::vector<fs::path> _corregidos_sin_usar(const fs::path& dir) {
  const auto en_uso = nombres_en_uso(dir);
  if (!en_uso) return {};
  const fs::path carpeta = dir / "velandra";
  struct stat st{};
  if (::lstat(carpeta.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return {};
  std::vector<fs::path> r;
  for (const auto& nombre : nombres_en(carpeta)) {
    const std::string base = sin_compania(nombre);
    // The companion is judged by the name of its copy, so the two are listed or kept together.
    if (!termina_con(base, kCorregido) || en_uso->count(base)) continue;
    struct stat s{};
    if (::lstat((carpeta / nombre).c_str(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
    r.push_back(carpeta / nombre);
  }
  std::sort(r.begin(), r.end());
  return r;
}

// `huerfanos` must come from the same project, since its sizes are taken off the whole of
// velandra/. The floor of 0 covers files that change between the two measurements.
std::int64_t _audio_en_uso(const fs::path& dir, const std::vector<fs::path>& huerfanos) {
  std::int64_t total = _medir(dir / "velandra");
  for (const auto& h : huerfanos) total -= _ocupa(lstat_o_fallo(h));
  return std::max<std::int64_t>(0, total);
}

// A result of 0.0 stands both for no video lacking a copy and for a video list that could not be
// read; the callers turn it into null.
double _seg_sin_visor(const fs::path& dir, const Servicios& servicios) {
  const Json idx = indice_medios(dir, servicios);
  std::vector<VideoMedios> videos;
  try {
    videos = videos_de_medios(dir);
  } catch (const std::system_error&) {
    return 0.0;
  } catch (const herramientas::ErrorJson&) {
    return 0.0;
  } catch (const Json::exception&) {
    return 0.0;
  } catch (const std::invalid_argument&) {
    return 0.0;
  } catch (const std::out_of_range&) {
    return 0.0;
  }
  double total = 0.0;
  for (const auto& v : videos) {
    auto it = idx.find(v.ruta);
    const Json entrada = it != idx.end() && it->is_object() ? *it : Json::object();
    if (campo_verdadero(entrada, "directo") || campo_verdadero(entrada, "fallo")) continue;
    auto proxy = entrada.find("proxy");
    if (proxy != entrada.end() && verdad(*proxy) && proxy->is_string()) {
      // A copy the index names but the disk no longer has counts as missing again.
      std::error_code ec;
      if (fs::exists(dir / proxy->get<std::string>(), ec)) continue;
    }
    // A video the index does not know has an empty entry and adds 0 seconds.
    total += duracion_de(entrada);
  }
  return total;
}

Json _volver(const fs::path& dir, const Json& p, const Servicios& servicios) {
  auto liberado = p.find("visor_liberado");
  if (liberado != p.end() && verdad(*liberado)) return *liberado;
  const double s = _seg_sin_visor(dir, servicios);
  if (s == 0.0) return nullptr;
  // Two hours of video, 7200 s, give 0.75 * 1e9 * 7200 / 3600 = 1,500,000,000 bytes.
  return redondear_entero(0.75 * 1e9 * s / 3600.0);
}

Json sin_lugar_visor(const fs::path& dir, const ServiciosMantenimiento& m, const Servicios& servicios) {
  const double s = _seg_sin_visor(dir, servicios);
  if (s == 0.0) return nullptr;
  const double necesario = m.medios_falta_bytes ? m.medios_falta_bytes(s) : falta_bytes_visor(s);
  const std::int64_t libre = libre_usuario(dir);
  // Exactly enough room is enough. Written as a negation, the test also returns null when
  // `necesario` is not a number.
  if (!(static_cast<double>(libre) < necesario)) return nullptr;
  Json r = Json::object();
  r["disco"] = nombre_disco(dir);
  r["necesario"] = redondear_entero(necesario);
  r["libre"] = libre;
  return r;
}

// The gain is the space on disk minus the content that still has to be stored. Three files of 5000
// bytes that occupy 8192 each give 24576 - 15000 = 9576.
std::int64_t _a_empaquetar(const fs::path& dir, const Servicios& servicios) {
  std::vector<fs::path> sueltos;
  // A project without this folder has nothing loose to pack there; the same holds for ondas/
  // below.
  try {
    for (const auto& n : nombres_en(dir / "miniaturas"))
      if (_miniatura_vieja(sin_compania(n))) sueltos.push_back(dir / "miniaturas" / n);
  } catch (const fs::filesystem_error&) {
  }
  std::set<std::string> ondas;
  const Json idx = indice_medios(dir, servicios);
  for (const auto& [_, entrada] : idx.items()) {
    if (!entrada.is_object()) continue;
    auto onda = entrada.find("onda");
    if (onda == entrada.end() || !verdad(*onda) || !onda->is_string()) continue;
    const std::string& t = onda->get_ref<const std::string&>();
    // A reference with "#" does not name a loose file. Files in ondas/ that the index does not
    // mention are not counted either.
    if (t.find('#') == std::string::npos) ondas.insert(ultimo(t));
  }
  try {
    for (const auto& n : nombres_en(dir / "ondas"))
      if (ondas.count(sin_compania(n))) sueltos.push_back(dir / "ondas" / n);
  } catch (const fs::filesystem_error&) {
  }
  std::int64_t ocupa = 0, peso = 0;
  for (const auto& s : sueltos) {
    const struct stat st = lstat_o_fallo(s);
    ocupa += _ocupa(st);
    // Companions count as occupied but not as content to keep, so their whole size is gain.
    if (s.filename().string().rfind("._", 0) != 0) peso += st.st_size;
  }
  return std::max<std::int64_t>(0, ocupa - peso);
}

std::int64_t libre_usuario(const fs::path& ruta) {
  struct statvfs v{};
  if (::statvfs(ruta.c_str(), &v) != 0) {
    const int e = errno;
    throw fs::filesystem_error("no se pudo leer el espacio libre", ruta, std::error_code(e, std::generic_category()));
  }
  // `f_bavail` leaves out the blocks reserved for the superuser, and `f_frsize` is the unit it is
  // counted in. The casts come before the product so that it is computed in 64 bits.
  return static_cast<std::int64_t>(v.f_bavail) * static_cast<std::int64_t>(v.f_frsize);
}

Json espacio(const fs::path& dir, const Servicios& servicios) {
  const Json p = leer(dir);
  // Listed once and used for the bytes, the number and the audio figure, so the three speak of the
  // same files.
  const auto huerfanos = _corregidos_sin_usar(dir);
  const bool en_pausa = p.contains("visor_en_pausa") && verdad(p["visor_en_pausa"]);

  std::int64_t visor = 0, vistas = 0, bytes_huerfanos = 0, n_huerfanos = 0;
  const std::int64_t ocupa = medir_propios(dir, p);
  for (const auto& b : _borrables(dir, VISOR())) visor += _ocupa(b.st);
  for (const auto& b : _borrables(dir, VISTAS())) vistas += _ocupa(b.st);
  const std::int64_t empaquetar = _a_empaquetar(dir, servicios);
  for (const auto& h : huerfanos) {
    bytes_huerfanos += _ocupa(lstat_o_fallo(h));
    // A copy and its companion add both their sizes but count as one orphan.
    if (h.filename().string().rfind("._", 0) != 0) ++n_huerfanos;
  }

  Json r = Json::object();
  r["ocupa"] = ocupa;
  r["visor"] = visor;
  r["vistas"] = vistas;
  r["empaquetar"] = empaquetar;
  r["huerfanos"] = bytes_huerfanos;
  r["huerfanos_n"] = n_huerfanos;
  r["en_pausa"] = en_pausa;
  r["disco"] = nombre_disco(dir);
  r["libre"] = libre_usuario(dir);
  r["audio"] = _audio_en_uso(dir, huerfanos);
  r["volver"] = en_pausa ? _volver(dir, p, servicios) : Json(nullptr);
  return r;
}

}  // namespace proyecto
