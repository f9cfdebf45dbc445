/*
 * Copies a project into a new folder and makes the copy refer to itself. The entries to copy are
 * chosen first, together with the list of relative paths that must go on pointing at the source;
 * then space is checked, the files are copied, and the paths inside the copied text files are
 * rewritten. The media index and the manifest are written last, since both need values of their
 * own. Any failure after the destination is made deletes it whole and passes the error on. The
 * path helpers work on plain text, so both folders are normalised before use.
 */
#include "proyecto/duplicar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <system_error>

#include "filas/manifiesto.h"
#include "filas/medios.h"
#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"
#include "proyecto/arbol.h"
#include "proyecto/comun.h"
#include "proyecto/descartar.h"
#include "proyecto/discos.h"
#include "proyecto/manifiesto.h"
#include "proyecto/propios.h"
#include "proyecto/solo.h"

namespace proyecto {

namespace {

// Reads errno first, so it has to be called straight after the system call that failed.
[[noreturn]] void fallo(const char* que, const fs::path& ruta) {
  const int e = errno;
  throw fs::filesystem_error(que, ruta, std::error_code(e, std::generic_category()));
}

struct stat lstat_o_fallo(const fs::path& ruta) {
  struct stat st{};
  if (::lstat(ruta.c_str(), &st) != 0) fallo("no se pudo examinar", ruta);
  return st;
}

void copiar_tiempos(const fs::path& destino, const struct stat& st, bool enlace) {
  const struct timespec t[2] = {st.st_atim, st.st_mtim};
  // Without the no-follow flag, stamping a copied link would change the times of the file it
  // points to.
  if (::utimensat(AT_FDCWD, destino.c_str(), t, enlace ? AT_SYMLINK_NOFOLLOW : 0) != 0) fallo("no se pudo fechar", destino);
}

// One file, or a link as a link, with its times and permission bits. Sockets, pipes and devices
// are not copied.
void copiar_uno(const fs::path& origen, const fs::path& destino, const struct stat& st) {
  plataforma::comprobar_interrupcion();
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    // The link's text is copied unchanged: a relative link stays relative and an absolute one
    // keeps its target.
    const fs::path objetivo = fs::read_symlink(origen, ec);
    if (ec) throw fs::filesystem_error("no se pudo leer el enlace", origen, ec);
    fs::create_symlink(objetivo, destino);
    copiar_tiempos(destino, st, true);
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  fs::copy_file(origen, destino);
  if (::chmod(destino.c_str(), st.st_mode & 07777) != 0) fallo("no se pudieron copiar los permisos", destino);
  // Times go last because writing the content would overwrite them.
  copiar_tiempos(destino, st, false);
}

// A whole folder tree, links inside copied as links; folders get their bits and times last.
void copiar_arbol(const fs::path& origen, const fs::path& destino, const struct stat& st) {
  // The folder starts as 0700 so that it can be filled even when the source is read-only, such as
  // 0555. Its real bits and times are set after the contents, because each new entry changes the
  // folder's modification time.
  if (::mkdir(destino.c_str(), 0700) != 0) fallo("no se pudo crear", destino);
  for (const auto& nombre : nombres_en(origen)) {
    const fs::path o = origen / nombre;
    const struct stat s = lstat_o_fallo(o);
    if (S_ISDIR(s.st_mode)) copiar_arbol(o, destino / nombre, s);
    else copiar_uno(o, destino / nombre, s);
  }
  if (::chmod(destino.c_str(), st.st_mode & 07777) != 0) fallo("no se pudieron copiar los permisos", destino);
  copiar_tiempos(destino, st, false);
}

// Bytes of the regular files of an entry (everything below a real folder), links not followed.
std::int64_t bytes_a_copiar(const fs::path& ruta) {
  const struct stat st = lstat_o_fallo(ruta);
  if (S_ISREG(st.st_mode)) return st.st_size;
  if (!S_ISDIR(st.st_mode)) return 0;
  std::int64_t total = 0;
  _arbol a(ruta);
  while (auto e = a.siguiente())
    if (S_ISREG(e->st.st_mode)) total += e->st.st_size;
  return total;
}

double libre_para_usuario(const fs::path& carpeta) {
  struct statvfs v{};
  if (::statvfs(carpeta.c_str(), &v) != 0) fallo("no se pudo leer el espacio libre", carpeta);
  return static_cast<double>(v.f_bavail) * static_cast<double>(v.f_frsize);
}

// Keeps the dot and the case: "a.tar.gz" gives ".gz", while ".json" and a name without a dot give
// an empty text.
std::string extension(const std::string& nombre) {
  const auto punto = nombre.rfind('.');
  if (punto == std::string::npos || punto == 0) return "";
  return nombre.substr(punto);
}

bool empieza_con(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Whether `resto` (what follows "A/") begins with one of `intactos` as a whole path part.
bool protegido(std::string_view resto, const std::vector<std::string>& intactos) {
  for (const auto& n : intactos) {
    if (n.empty() || !empieza_con(resto, n)) continue;
    if (resto.size() == n.size()) return true;
    const char c = resto[n.size()];
    // The name must end where a path part or a quoted text ends: with "cam1" protected,
    // "cam1/a.mov" is kept and "cam10/a.mov" is not. The backslash covers text in which the
    // closing quote or line break is itself escaped.
    if (c == '/' || c == '"' || c == '\'' || c == '<' || c == '\\' || c == '\n' || c == '\r' || c == '\t') return true;
  }
  return false;
}

std::string reemplazar(const std::string& texto, const std::string& patron, const std::string& nuevo,
                       const std::vector<std::string>& intactos, bool con_resto) {
  // An empty pattern would match without advancing, and the loop would never end.
  if (patron.empty()) return texto;
  std::string r;
  size_t desde = 0;
  for (;;) {
    const size_t i = texto.find(patron, desde);
    if (i == std::string::npos) break;
    r.append(texto, desde, i - desde);
    const std::string_view resto = std::string_view(texto).substr(i + patron.size());
    if (con_resto && protegido(resto, intactos)) r += patron;
    else r += nuevo;
    // The search resumes after the match in the original text, so what was just inserted is not
    // examined in this pass.
    desde = i + patron.size();
  }
  r.append(texto, desde, std::string::npos);
  return r;
}

// Rewrites the paths of one copied text file; writes it back only when it changed.
void reescribir(const fs::path& ruta, const struct stat& st, const std::string& a, const std::string& b,
                const std::vector<std::string>& intactos) {
  const std::string texto = plataforma::lineas_universales(leer_archivo(ruta));
  const std::string nuevo = cambiar_rutas(texto, a, b, intactos);
  // Both sides have passed through the same line-end step, so a file without paths to change is
  // left untouched on disk.
  if (nuevo == texto) return;
  herramientas::escribir_texto(ruta, nuevo);
  // The permission bits are put back after the write, from the state recorded before it.
  if (::chmod(ruta.c_str(), st.st_mode & 07777) != 0) fallo("no se pudieron copiar los permisos", ruta);
}

// Whether `p` lies strictly below `carpeta` (both resolved); the relative text when it does.
std::optional<std::string> debajo(const fs::path& p, const fs::path& carpeta) {
  auto ip = p.begin();
  for (auto ic = carpeta.begin(); ic != carpeta.end(); ++ic, ++ip) {
    if (ic->empty()) continue;
    if (ip == p.end() || *ip != *ic) return std::nullopt;
  }
  fs::path rel;
  for (; ip != p.end(); ++ip) rel /= *ip;
  if (rel.empty()) return std::nullopt;
  return rel.string();
}

}  // namespace

// Drops empty and "." parts and the final slash: "/a//b/./c/" becomes "/a/b/c", and an empty path
// becomes ".". A ".." is kept, because removing it as text could change the meaning when a link
// comes before it.
std::string texto_normal(const fs::path& ruta) {
  const std::string s = ruta.string();
  std::string r;
  const bool absoluta = !s.empty() && s[0] == '/';
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    const std::string parte = s.substr(i, j - i);
    if (!parte.empty() && parte != ".") {
      if (!r.empty() && r.back() != '/') r += '/';
      r += parte;
    }
    i = j + 1;
  }
  if (absoluta) r.insert(0, "/");
  if (r.empty()) r = ".";
  return r;
}

// Produces the ASCII-only spelling of a JSON string, with lower-case hex digits, because the
// result is searched for literally in files.
std::string escapar_json(std::string_view s) {
  std::string r;
  char buf[16];
  auto u = [&](unsigned v) {
    std::snprintf(buf, sizeof buf, "\\u%04x", v);
    r += buf;
  };
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': r += "\\\""; break;
        case '\\': r += "\\\\"; break;
        case '\b': r += "\\b"; break;
        case '\f': r += "\\f"; break;
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\t': r += "\\t"; break;
        default:
          if (c < 0x20) u(c);
          else r += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    int largo = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (largo && utf8_valido(s.substr(i, static_cast<size_t>(largo)))) {
      unsigned cp = largo == 2 ? (c & 0x1F) : largo == 3 ? (c & 0x0F) : (c & 0x07);
      for (int k = 1; k < largo; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        u(0xD800 + (cp >> 10));
        u(0xDC00 + (cp & 0x3FF));
      } else {
        u(cp);
      }
      i += static_cast<size_t>(largo);
    } else {
      u(0xDC00 + c);  // a byte that is not UTF-8, as the escaped surrogate a path decodes it to
      ++i;
    }
  }
  return r;
}

std::string cambiar_rutas(const std::string& texto, const std::string& a, const std::string& b,
                          const std::vector<std::string>& intactos) {
  std::vector<std::string> intactos_j;
  for (const auto& n : intactos) intactos_j.push_back(escapar_json(n));
  const std::string ja = escapar_json(a), jb = escapar_json(b);
  // An empty entry in the list says that the source folder is itself a camera folder, so a mention
  // of the bare folder has to stay.
  const bool a_intacta = std::find(intactos.begin(), intactos.end(), std::string()) != intactos.end();
  // Each path is sought both as written and in its JSON spelling. From /p/boda to /p/fiesta with
  // "cam" protected, /p/boda/plan.json changes and /p/boda/cam/1.mov stays.
  std::string r = reemplazar(texto, a + "/", b + "/", intactos, true);
  r = reemplazar(r, ja + "/", jb + "/", intactos_j, true);
  if (!a_intacta) {
    // The folder named without a trailing slash is replaced only between quotes, which keeps
    // /p/boda2 from being mistaken for it.
    r = reemplazar(r, "\"" + a + "\"", "\"" + b + "\"", {}, false);
    r = reemplazar(r, "\"" + ja + "\"", "\"" + jb + "\"", {}, false);
  }
  return r;
}

Json duplicar(const fs::path& origen, const fs::path& destino, const std::string& nombre, const Reloj& reloj) {
  const std::string A = texto_normal(origen), B = texto_normal(destino);
  const fs::path o(A), d(B);
  struct stat st{};
  // lstat also sees a link whose target is missing, so that too counts as an occupied destination.
  if (::lstat(d.c_str(), &st) == 0)
    throw fs::filesystem_error("ya existe", d, std::make_error_code(std::errc::file_exists));

  const Json p = leer(o);
  const auto previo = nombres_previos(p);
  const auto camaras = carpetas_camara(p);

  // What is copied, and what paths into the source keep pointing at the source: the entries the
  // folder held before the project and those that hold a camera folder stay behind with the footage.
  std::vector<std::string> copiar;
  std::vector<std::string> intactos(previo.begin(), previo.end());
  for (const auto& n : nombres_en(o)) {
    if (previo.count(n) || n == ".ruvo.lock" || n == "proxies" || n == "ondas" || n == "medios.json") continue;
    // The length test comes first because the subtraction would wrap around on a shorter name.
    if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) continue;
    if (guarda_camara(o / n, camaras)) {
      intactos.push_back(n);
      continue;
    }
    copiar.push_back(n);
  }
  std::error_code ec;
  const fs::path o_real = fs::canonical(o, ec);
  if (!ec) {
    for (const auto& c : camaras) {
      // Camera folders inside the source are protected by their relative path, however deep, so
      // the copy goes on using the original footage.
      if (c == o_real) intactos.push_back("");
      else if (auto rel = debajo(c, o_real)) intactos.push_back(*rel);
    }
  }

  std::int64_t bytes = 0;
  for (const auto& n : copiar) bytes += bytes_a_copiar(o / n);

  const fs::path padre = d.parent_path().empty() ? fs::path(".") : d.parent_path();
  // The parent has to exist before its free space can be read.
  fs::create_directories(padre);
  // A tenth more than the files plus 50 MB: 2,000,000,000 bytes ask for 2,250,000,000. The check
  // comes before the destination is made, so a refusal leaves no half copy.
  const double necesario = static_cast<double>(bytes) * 1.1 + 50000000.0;
  if (libre_para_usuario(padre) < necesario) throw SinEspacio(necesario);

  // Kept outside the try because the handler deletes the whole folder: if something took the name
  // since the check, mkdir fails and that folder is not touched.
  if (::mkdir(d.c_str(), 0777) != 0) fallo("no se pudo crear", d);
  try {
    for (const auto& n : copiar) {
      const struct stat s = lstat_o_fallo(o / n);
      if (S_ISDIR(s.st_mode)) copiar_arbol(o / n, d / n, s);
      else copiar_uno(o / n, d / n, s);
    }

    static const std::set<std::string> textos{".json", ".jsonl", ".xml", ".txt"};
    for (const auto& e : arbol_entero(d)) {
      // Rewriting works on the copies only, and links are skipped so that no write goes through
      // one to a file elsewhere.
      if (!S_ISREG(e.st.st_mode) || !textos.count(extension(e.ruta.filename().string()))) continue;
      plataforma::comprobar_interrupcion();
      reescribir(e.ruta, e.st, A, B, intactos);
    }

    if (fs::exists(o / "medios.json")) {
      Json m = herramientas::leer_json(o / "medios.json");
      if (filas::medios::archivos(m).is_object()) {
        for (auto& [_, entrada] : filas::medios::archivos_editables(m).items()) {
          // The "proxies" and "ondas" folders were left out of the copy, so the entries must not
          // claim to have those files.
          entrada["proxy"] = nullptr;
          entrada["onda"] = nullptr;
        }
      }
      herramientas::escribir_json(d / "medios.json", m, herramientas::kFormaUtf8);
    }

    Json copia = leer(d);
    copia["nombre"] = nombre;
    // The new folder held nothing before the copy, so the source's list of earlier contents does
    // not apply to it.
    copia["contenido_previo"] = Json::array();
    copia["creado"] = hora_local(ahora(reloj));
    // Set after the rewriting step, which would otherwise have turned the source's path into the
    // copy's own.
    filas::manifiesto::fijar_duplicado_de(copia, A);
    herramientas::escribir_json(d / ARCHIVO, copia, herramientas::kFormaIndent2Utf8);
    return copia;
  } catch (...) {
    // borrar_arbol ignores its own errors, so the caller receives the failure that started the
    // clean-up.
    borrar_arbol(d);
    throw;
  }
}

}  // namespace proyecto
