/*
 * Decides which base folder is in use and verifies an installed one against an expected digest. A
 * check walks the folder, takes an entry's content hash from the seal when its file status is
 * unchanged, hashes it otherwise, and folds the sorted entries into one SHA-256. A mismatch
 * removes the marker `listo`, which takes the base out of use until it is installed again. The
 * check's lock and the time of its last success live in `Comprobacion`, shared by the callers that
 * pass the same one.
 */
#include "base/base_motor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include "nucleo/lineas.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace quelmora::base {

using nlohmann::json;

namespace {

bool es_regular(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// For a system error only the code's text is used, which leaves out the path that the walk puts
// into the exception.
std::string texto_so(const std::system_error& e) {
  return e.code().category() == std::system_category() ? texto_error_so(e.code().value()) : e.what();
}

}  // namespace

fs::path carpeta_instalada(const fs::path& datos) { return datos / "base" / VERSION_BASE; }

// The resources' base wins over an installed one. Neither is verified here; only the presence of
// the probe entry or the marker is tested.
std::optional<fs::path> base_dir(const std::optional<fs::path>& recursos, const std::optional<fs::path>& datos) {
  struct stat st{};
  if (recursos && ::stat((*recursos / "motor" / PRUEBA_RECURSOS).c_str(), &st) == 0)
    return *recursos / "motor";
  if (datos && es_regular(carpeta_instalada(*datos) / "listo")) return carpeta_instalada(*datos);
  return std::nullopt;
}

// Gives 64 lower-case digits, high half first: 0xa3 becomes "a3", from 0xa3 >> 4 = 10 and 0xa3 &
// 15 = 3.
std::string digest_hex(const unsigned char (&d)[32]) {
  static const char* h = "0123456789abcdef";
  std::string r;
  for (unsigned char b : d) {
    r.push_back(h[b >> 4]);
    r.push_back(h[b & 15]);
  }
  return r;
}

std::optional<std::string> file_sha256_hex(const fs::path& ruta) {
  // Non-blocking open and a regular-file test: a pipe or a device never holds the check.
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  // Testing the open descriptor rather than the path means the file examined is the very one that
  // gets read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  crypto_hash_sha256_state s;
  crypto_hash_sha256_init(&s);
  std::array<unsigned char, 8192> b;
  while (true) {
    ssize_t n = ::read(fd, b.data(), b.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    crypto_hash_sha256_update(&s, b.data(), static_cast<unsigned long long>(n));
  }
  ::close(fd);
  unsigned char d[32];
  crypto_hash_sha256_final(&s, d);
  return digest_hex(d);
}

namespace {

// Appends the entries below `relativa` to `r`, going down into folders. Folders themselves are not
// recorded, so an empty one leaves no trace in the digest.
void recorrer(const fs::path& raiz, const std::string& relativa, std::vector<EntradaBase>& r) {
  const fs::path carpeta = relativa.empty() ? raiz : raiz / relativa;
  DIR* d = ::opendir(carpeta.c_str());
  if (!d) throw std::system_error(errno, std::system_category(), carpeta.string());
  // Closes the folder on the exceptions below too, including those from the recursive call.
  struct Cierre {
    DIR* d;
    ~Cierre() { ::closedir(d); }
  } cierre{d};
  while (true) {
    // `readdir` returns null both at the end and on an error; only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno) throw std::system_error(errno, std::system_category(), carpeta.string());
      break;
    }
    const std::string nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    EntradaBase en;
    en.bruta = relativa.empty() ? nombre : relativa + "/" + nombre;
    // `lstat` reports a link as a link, so a link to a folder becomes an entry and is not entered,
    // which also rules out cycles.
    if (::lstat((raiz / en.bruta).c_str(), &en.estado) != 0)
      throw std::system_error(errno, std::system_category(), en.bruta);
    if (S_ISDIR(en.estado.st_mode)) {
      recorrer(raiz, en.bruta, r);
      continue;
    }
    // These names are skipped at the top level alone, since the check and the installer write them
    // there; "a/listo" still counts towards the digest.
    if (relativa.empty() && (nombre == "sello.json" || nombre == "sello.json.tmp" || nombre == "listo")) continue;
    en.relativa = utf8_con_reemplazo(en.bruta);
    r.push_back(std::move(en));
  }
}

// What is remembered of one entry. `contenido` is the file's SHA-256 or the link's destination,
// and an empty `tam` marks a link.
struct Sello {
  std::optional<std::uint64_t> tam;
  std::string contenido;
  std::uint64_t ino = 0;
  std::int64_t ctime = 0, ctime_ns = 0;
};

// Any doubt about the seal yields an empty map, which costs a full rehash but no error. One
// malformed entry discards the whole seal, not just itself.
std::map<std::string, Sello> read_seal(const fs::path& archivo) {
  std::map<std::string, Sello> r;
  std::string texto;
  try {
    texto = plataforma::leer_texto(archivo);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return r;
  }
  // A member named twice anywhere makes the seal unreadable.
  json j = json::parse(texto, nullptr, false);
  if (j.is_discarded() || !j.is_object() || clave_repetida(texto)) return r;
  for (const auto& [ruta, v] : j.items()) {
    // Each member is tested with `contains` first, because indexing a const json object by a
    // missing key is undefined behaviour.
    if (!v.is_object() || !v.contains("contenido") || !v["contenido"].is_string() || !v.contains("ino") ||
        !v["ino"].is_number_unsigned() || !v.contains("ctime") || !v["ctime"].is_number_integer() ||
        !v.contains("ctime_ns") || !v["ctime_ns"].is_number_integer())
      return {};
    Sello s;
    if (v.contains("tam") && !v["tam"].is_null()) {
      if (!v["tam"].is_number_unsigned()) return {};
      s.tam = v["tam"].get<std::uint64_t>();
    }
    s.contenido = v["contenido"].get<std::string>();
    s.ino = v["ino"].get<std::uint64_t>();
    s.ctime = v["ctime"].get<std::int64_t>();
    s.ctime_ns = v["ctime_ns"].get<std::int64_t>();
    r[ruta] = s;
  }
  return r;
}

void escribir_sello(const fs::path& carpeta, const std::map<std::string, Sello>& sello) {
  // One line, no blanks; each entry's members in their fixed order.
  std::string texto = "{";
  bool primero = true;
  for (const auto& [ruta, s] : sello) {
    nlohmann::ordered_json e;
    e["tam"] = s.tam ? nlohmann::ordered_json(*s.tam) : nlohmann::ordered_json(nullptr);
    e["contenido"] = s.contenido;
    e["ino"] = s.ino;
    e["ctime"] = s.ctime;
    e["ctime_ns"] = s.ctime_ns;
    if (!primero) texto += ",";
    primero = false;
    // The map keeps the paths sorted, so equal contents give equal text. `dump` throws on invalid
    // UTF-8, which is why the keys are the replaced names and not the raw ones.
    texto += json(ruta).dump() + ":" + e.dump();
  }
  texto += "}";
  // The text goes to a temporary file, is flushed and then renamed, so a reader finds the old seal
  // or the complete new one, not a half-written one.
  const fs::path tmp = carpeta / "sello.json.tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw std::system_error(errno, std::system_category());
  const bool ok = plataforma::escribir_entero(fd, texto) && ::fsync(fd) == 0;
  // Saved at once because `close` may overwrite errno.
  const int e = errno;
  ::close(fd);
  if (!ok) throw std::system_error(e, std::system_category());
  if (::rename(tmp.c_str(), (carpeta / "sello.json").c_str()) != 0) throw std::system_error(errno, std::system_category());
}

}  // namespace

namespace {

// Parser events keep one set of names per open object. {"a":{"a":1}} is fine because the two names
// fall in different sets, while {"a":1,"a":2} reports "a".
struct Repetidas : nlohmann::json_sax<json> {
  std::vector<std::set<std::string>> pila;
  std::optional<std::string> primera;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    pila.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (!pila.back().insert(k).second && !primera) primera = k;
    return true;
  }
  bool end_object() override {
    pila.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

// Needed because `json::parse` accepts a repeated name silently. A name found before a syntax
// error is still returned, so `read_seal` and `leer_manifiesto` parse the text first.
std::optional<std::string> clave_repetida(const std::string& texto) {
  Repetidas r;
  json::sax_parse(texto, &r);
  return r.primera;
}

std::vector<EntradaBase> walk_base(const fs::path& raiz) {
  std::vector<EntradaBase> r;
  recorrer(raiz, "", r);
  return r;
}

Digest base_digest(const fs::path& carpeta) {
  Digest d;
  const auto viejo = read_seal(carpeta / "sello.json");
  std::vector<EntradaBase> entradas;
  try {
    entradas = walk_base(carpeta);
  } catch (const std::system_error& e) {
    d.error = texto_so(e);
    return d;
  }
  // Folder order depends on the file system; sorting makes the digest depend on the contents
  // alone.
  std::sort(entradas.begin(), entradas.end(), [](const auto& a, const auto& b) { return a.relativa < b.relativa; });
  crypto_hash_sha256_state h;
  crypto_hash_sha256_init(&h);
  std::map<std::string, Sello> nuevo;
  bool calculado = false;
  for (const auto& e : entradas) {
    const bool enlace = S_ISLNK(e.estado.st_mode);
    const auto tam = static_cast<std::uint64_t>(e.estado.st_size);
    Sello s;
    if (!enlace) s.tam = tam;
    s.ino = e.estado.st_ino;
    s.ctime = e.estado.st_ctim.tv_sec;
    s.ctime_ns = e.estado.st_ctim.tv_nsec;
    // The stored hash is reused only if size, inode and both parts of the change time match.
    // Writing to a file updates its change time, and replacing it normally changes the inode.
    auto it = viejo.find(e.relativa);
    if (it != viejo.end() && it->second.tam == s.tam && it->second.ino == s.ino && it->second.ctime == s.ctime &&
        it->second.ctime_ns == s.ctime_ns) {
      s.contenido = it->second.contenido;
    } else {
      calculado = true;
      const fs::path completa = carpeta / e.bruta;
      if (enlace) {
        std::error_code ec;
        const fs::path destino = fs::read_symlink(completa, ec);
        if (ec) {
          d.error = texto_error_so(ec.value());
          return d;
        }
        s.contenido = utf8_con_reemplazo(destino.string());
      } else {
        auto c = file_sha256_hex(completa);
        if (!c) {
          d.error = "no se pudo leer la base";
          return d;
        }
        s.contenido = *c;
      }
    }
    // A 12-byte file gives "bin/x", tab, "12", tab, its hash and a newline; a link has "enlace" in
    // place of the size. The expected digest depends on this exact layout, so changing it
    // invalidates installed bases.
    const std::string linea = e.relativa + "\t" + (enlace ? std::string("enlace") : std::to_string(tam)) + "\t" + s.contenido + "\n";
    crypto_hash_sha256_update(&h, reinterpret_cast<const unsigned char*>(linea.data()), linea.size());
    nuevo[e.relativa] = std::move(s);
  }
  // A new or changed entry sets `calculado`; a removed one shows only in the count. With neither,
  // the seal on disk is already right and is not rewritten.
  if (calculado || nuevo.size() != viejo.size()) {
    try {
      escribir_sello(carpeta, nuevo);
    } catch (const std::system_error& e) {
      d.error = texto_so(e);
      return d;
    }
  }
  unsigned char r[32];
  crypto_hash_sha256_final(&h, r);
  d.hex = digest_hex(r);
  return d;
}

std::optional<std::string> check_base(Comprobacion& c, const std::optional<fs::path>& recursos,
                                      const std::optional<fs::path>& datos, bool forzar) {
  // No installed base, or a different one in use, also returns nothing. That means "no objection",
  // not "a base exists", so `comandos` asks `base_dir` as well.
  if (!datos) return std::nullopt;
  const fs::path D = carpeta_instalada(*datos);
  if (!es_regular(D / "listo")) return std::nullopt;
  auto en_uso = base_dir(recursos, datos);
  if (!en_uso || *en_uso != D) return std::nullopt;
  // Held through the whole digest: a second caller waits and, unless forced, can then rely on the
  // pass just recorded.
  std::lock_guard l(c.cerrojo);
  if (!forzar && c.last_good_check && c.ahora() - *c.last_good_check < EDAD_REVISION) return std::nullopt;
  // Cleared before the work, so a failure or an exception leaves no earlier pass in force.
  c.last_good_check.reset();
  Digest d = base_digest(D);
  // A read failure keeps the marker, since it does not show that the contents changed.
  if (!d.hex) return d.error;
  // Without the marker `base_dir` no longer offers this folder, and `install_base` installs it
  // anew instead of returning early.
  if (*d.hex != c.esperado) {
    ::unlink((D / "listo").c_str());
    return "base_alterada";
  }
  c.last_good_check = c.ahora();
  return std::nullopt;
}

bool comandos(Aplicacion& app, Comprobacion& c, const std::string& comando, const json&, Responder& responder) {
  if (comando != "base_estado") return false;
  auto cuerpo = [&app, &c, responder] {
    bool hay = false;
    try {
      // The check comes first because it may remove the marker that `base_dir` then looks for.
      hay = !check_base(c, app.recursos, app.datos, true) && base_dir(app.recursos, app.datos).has_value();
    } catch (const std::exception&) {
      hay = false;
    }
    responder(Respuesta{true, hay ? "true" : "false"});
  };
  try {
    app.lanzar_hilo(cuerpo);
  } catch (const std::system_error&) {
    // A check that cannot start is answered as "no usable base", like one that fails; this command
    // does not report errors.
    responder(Respuesta{true, "false"});
  }
  return true;
}

}  // namespace quelmora::base
