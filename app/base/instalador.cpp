/*
 * Installs the base from a published manifest and supplies the signed-download pieces that
 * application updates reuse. The manifest's signature is checked before it is parsed; then its
 * parts are fetched one by one, hashed while being written, and streamed in order into a single
 * tar process. The result is built in a hidden sibling folder and renamed into place with its
 * marker already inside. Finished parts stay in the download folder after a failure, so a later
 * attempt fetches only what is missing. A process-wide lock lets one installation run at a time.
 */
#include "base/instalador.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "nucleo/lineas.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "plataforma/texto.h"

namespace quelmora::base {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t PEQUENO_MAX = 1048576;
constexpr std::size_t BUFER_PARTE = 1048576;
constexpr std::uint64_t PASO_AVANCE = 4194304;
constexpr std::uint64_t MARGEN = 524288000;
const std::string DESCARGA = std::string(".descarga-") + VERSION_BASE;
const std::string ARMANDO = std::string(".armando-") + VERSION_BASE;
const std::string SIN_FIRMA = "manifiesto sin firma válida";
const std::string RARO = "manifiesto de otra versión o con nombres raros";

std::string error_so(int e) { return texto_error_so(e); }

struct Parte {
  std::string nombre, sha256;
  std::uint64_t bytes = 0;
};
struct Manifiesto {
  std::string version;
  std::vector<Parte> partes;
  std::uint64_t armada_bytes = 0;
};

// The body of one GET: each received chunk to `cuerpo`, which answers false to stop reading
// (a stop of ours is a finished read, not a failure).
struct Peticion {
  // Receives the body's chunks in order; returning false ends the transfer early without counting
  // as a failure.
  std::function<bool(const char*, std::size_t)> cuerpo;
  bool parado = false;
  bool estado_malo = false;
  CURL* c = nullptr;
};

// libcurl passes an element size of 1, so `n` alone is the byte count.
std::size_t al_recibir(char* p, std::size_t, std::size_t n, void* u) {
  auto* pet = static_cast<Peticion*>(u);
  long estado = 0;
  curl_easy_getinfo(pet->c, CURLINFO_RESPONSE_CODE, &estado);
  // The body of an error page must not reach `cuerpo`, where it would be taken for file contents.
  if (estado >= 400) {
    pet->estado_malo = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!pet->cuerpo(p, n)) {
    pet->parado = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Nothing when the whole body (or the part we wanted of it) arrived; else the client's text.
std::optional<std::string> pedir(const Fuente& f, const std::string& url, long limite_s, Peticion& pet) {
  CURL* c = curl_easy_init();
  if (!c) return "no se pudo preparar la conexión";
  pet.c = c;
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Redirects are followed, so the HTTPS restriction is set for them as well as for the first
  // address.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limite_s);
  // Downloads run on launched threads, where libcurl's signal-based timeouts must not be used.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, al_recibir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &pet);
  if (f.certificados) curl_easy_setopt(c, CURLOPT_CAINFO, f.certificados->c_str());
  const CURLcode r = curl_easy_perform(c);
  long estado = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
  std::optional<std::string> fallo;
  // The status is tested before the transfer result: refusing an error body itself ends in a write
  // error, whose text would hide the real cause.
  if (estado >= 400 || pet.estado_malo) {
    // The effective address belongs to the handle, so the message copies it before the cleanup
    // below.
    char* efectiva = nullptr;
    long saltos = 0;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &efectiva);
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &saltos);
    fallo = std::string(efectiva ? efectiva : url.c_str()) + ": status code " + std::to_string(estado);
    if (saltos > 0) *fallo += " (redirected from " + url + ")";
  } else if (r != CURLE_OK && !(r == CURLE_WRITE_ERROR && pet.parado)) {
    fallo = *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(r));
  }
  curl_easy_cleanup(c);
  return fallo;
}

struct Pequeno {
  std::string bytes;
  std::optional<std::string> error;
};
// Reads at most `PEQUENO_MAX` bytes into memory. A longer body is cut there without an error, and
// a signature made over the full text then does not match.
Pequeno fetch_small_file(const Fuente& f, const std::string& url) {
  Pequeno p;
  Peticion pet;
  pet.cuerpo = [&](const char* d, std::size_t n) {
    p.bytes.append(d, std::min(n, PEQUENO_MAX - p.bytes.size()));
    return p.bytes.size() < PEQUENO_MAX;
  };
  p.error = pedir(f, url, 60, pet);
  return p;
}

std::optional<std::string> base64_estricto(const std::string& t, std::size_t largo) {
  // The spare bytes let a slightly longer value decode and fail the length test; a much longer one
  // fails in the decoder itself.
  std::string r(largo + 3, '\0');
  std::size_t n = 0;
  const char* fin = nullptr;
  // Given an end pointer, the decoder stops at the first foreign character without failing, so the
  // text is accepted only if the end was reached and the length is exact.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(r.data()), r.size(), t.data(), t.size(), nullptr, &n, &fin,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fin != t.data() + t.size() || n != largo)
    return std::nullopt;
  r.resize(n);
  return r;
}

std::optional<std::string> clave_publica(const Fuente& f) {
  auto k = base64_estricto(f.clave, crypto_sign_PUBLICKEYBYTES);
  return k;
}

// The manifest, object or positional form; a fault throws std::runtime_error with its text.
[[noreturn]] void malo(const std::string& t) { throw std::runtime_error("manifiesto ilegible: " + t); }

// Reads a member by name from an object or by position from an array of exactly three values. The
// reference points into `o`, which must outlive it.
const json& miembro(const json& o, const char* nombre, std::size_t pos) {
  if (o.is_array()) {
    if (o.size() != 3) malo("se esperaban 3 valores");
    return o[pos];
  }
  auto it = o.find(nombre);
  if (it == o.end()) malo(std::string("falta `") + nombre + "`");
  return *it;
}
std::string texto_de(const json& v, const char* nombre) {
  if (!v.is_string()) malo(std::string("`") + nombre + "` debe ser un texto");
  return v.get<std::string>();
}
std::uint64_t entero_de(const json& v, const char* nombre) {
  if (!v.is_number_unsigned()) malo(std::string("`") + nombre + "` debe ser un entero sin signo");
  return v.get<std::uint64_t>();
}

// Takes either form at both levels: ["4", [["a", "<sha256>", 10]], 100] equals an object with
// `version`, `partes` and `armada_bytes`. Unknown members of an object are ignored.
Manifiesto leer_manifiesto(const std::string& texto) {
  json j;
  try {
    j = json::parse(texto);
  } catch (const json::exception& e) {
    malo(e.what());
  }
  // The parser would quietly settle on one value for a repeated name, so the manifest is refused
  // instead.
  if (auto r = clave_repetida(texto)) malo("`" + *r + "` repetido");
  if (!j.is_object() && !j.is_array()) malo("se esperaba un objeto");
  Manifiesto m;
  m.version = texto_de(miembro(j, "version", 0), "version");
  const json& ps = miembro(j, "partes", 1);
  if (!ps.is_array()) malo("`partes` debe ser una lista");
  for (const auto& p : ps) {
    if (!p.is_object() && !p.is_array()) malo("cada parte debe ser un objeto");
    m.partes.push_back({texto_de(miembro(p, "nombre", 0), "nombre"), texto_de(miembro(p, "sha256", 1), "sha256"),
                        entero_de(miembro(p, "bytes", 2), "bytes")});
  }
  m.armada_bytes = entero_de(miembro(j, "armada_bytes", 2), "armada_bytes");
  return m;
}

// The name becomes both a path component and the end of an address. With no slash and no leading
// dot, "parte-1.tgz" passes, while "../x" and ".oculto" do not.
bool nombre_valido(const std::string& n) {
  if (n.empty() || n.front() == '.') return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// Nothing means that the free space is unknown, and `install_base` then goes ahead without the
// space test.
std::optional<std::uint64_t> free_space(const Fuente& f, const fs::path& carpeta) {
  try {
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.limite_s = 30;
    return espacio_de_df(plataforma::ejecutar({f.df, "-k", carpeta.string()}, o).salida);
  } catch (const std::system_error&) {
    plataforma::relanzar_interrupcion();
    return std::nullopt;
  }
}

// Finished parts are recognised by their hash, not by their name or size; a missing file has no
// hash and adds nothing.
std::uint64_t bytes_already_downloaded(const std::vector<Parte>& partes, const fs::path& descarga) {
  std::uint64_t r = 0;
  for (const auto& p : partes)
    if (file_sha256_hex(descarga / p.nombre) == p.sha256) r += p.bytes;
  return r;
}

void borrar(const fs::path& p) {
  // remove_all never follows a link: a link is removed, not what it points at.
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Closes the file on the many early returns. It must not be copied, as both copies would close the
// same descriptor.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// One part into `<nombre>.parcial`, hashed on the way, then renamed to `nombre`.
std::optional<std::string> bajar_parte(const Fuente& f, const Parte& p, const fs::path& descarga, Avance& avance,
                                       std::uint64_t& hecho, std::uint64_t total, const Progreso& progreso = {}) {
  const fs::path parcial = descarga / (p.nombre + ".parcial");
  Descriptor archivo;
  std::optional<std::string> fallo_local;
  crypto_hash_sha256_state h;
  crypto_hash_sha256_init(&h);
  // One byte more than announced is accepted, so an oversized body shows itself. With 10 announced
  // and 16 sent, 11 are taken, reading stops and the hash differs; with exactly 10, one remains
  // and reading runs to the body's own end.
  std::uint64_t resto = p.bytes + 1;
  // Opened at the first chunk, so a refused request does not truncate an existing partial file.
  // The call after the transfer creates the file for an empty body.
  auto abrir = [&] {
    if (archivo.fd >= 0) return true;
    archivo.fd = ::open(parcial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (archivo.fd < 0) fallo_local = error_so(errno);
    return archivo.fd >= 0;
  };
  Peticion pet;
  pet.cuerpo = [&](const char* d, std::size_t n) {
    if (!abrir()) return false;
    const std::size_t toma = static_cast<std::size_t>(std::min<std::uint64_t>(n, resto));
    if (!plataforma::escribir_entero(archivo.fd, std::string_view(d, toma))) {
      fallo_local = error_so(errno);
      return false;
    }
    crypto_hash_sha256_update(&h, reinterpret_cast<const unsigned char*>(d), toma);
    resto -= toma;
    hecho += toma;
    // Capped because the extra byte may push `hecho` past `total`.
    base_progress(avance, std::min(hecho, total), total);
    if (progreso) progreso(std::min(hecho, total), total);
    return resto > 0;
  };
  auto e = pedir(f, f.url + p.nombre, 600, pet);
  // A local failure stops the transfer through `cuerpo`, which `pedir` reports as no error, so it
  // has to be looked at first.
  if (fallo_local) return fallo_local;
  if (e) return e;
  if (!abrir()) return fallo_local;
  unsigned char d[32];
  crypto_hash_sha256_final(&h, d);
  if (digest_hex(d) != p.sha256) {
    ::unlink(parcial.c_str());
    return "la parte " + p.nombre + " llegó dañada";
  }
  // Only a part whose hash matched gets the final name; a broken transfer leaves just the
  // `.parcial`, rewritten from the start next time.
  if (::rename(parcial.c_str(), (descarga / p.nombre).c_str()) != 0) return error_so(errno);
  return std::nullopt;
}

std::optional<std::string> armar(const Fuente& f, const std::vector<Parte>& partes, const fs::path& descarga,
                                 const fs::path& armando) {
  plataforma::OpcionesProceso o;
  o.capturar_salida = false;
  o.con_entrada = true;
  plataforma::Proceso tar;
  try {
    tar = plataforma::Proceso::lanzar({f.tar, "-xzf", "-", "-C", armando.string()}, o);
  } catch (const std::system_error& e) {
    return error_so(e.code().value());
  }
  if (tar.fd_entrada() < 0) return "tar sin entrada";
  // The parts are consecutive slices of one compressed archive, so they pass through one pipe in
  // manifest order, and a slice need not be a valid archive by itself.
  std::vector<char> b(BUFER_PARTE);
  for (const auto& p : partes) {
    Descriptor in{::open((descarga / p.nombre).c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return error_so(errno);
    while (true) {
      ssize_t n = ::read(in.fd, b.data(), b.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return error_so(errno);
      if (n == 0) break;
      try {
        plataforma::escribir_todo(tar.fd_entrada(), std::string_view(b.data(), static_cast<std::size_t>(n)));
      } catch (const std::system_error& e) {
        return error_so(e.code().value());
      }
    }
  }
  // tar waits for the end of its input; without this close, `esperar` would wait on a process that
  // is waiting for us.
  tar.cerrar_entrada();
  std::optional<int> codigo = tar.esperar();
  // A missing exit code counts as a failure too, and the half-filled folder is removed.
  if (!codigo || *codigo != 0) {
    borrar(armando);
    return "no se pudo armar la base";
  }
  return std::nullopt;
}

// Held for a whole `install_base`: a second caller waits, then finds the marker and returns
// without a request.
std::mutex install_lock;

}  // namespace

Fuente fuente_publicada() {
  Fuente f;
  f.url = QUELMORA_BASE_URL;
  f.clave = QUELMORA_BASE_CLAVE;
  return f;
}

void base_progress(Avance& a, std::uint64_t hecho, std::uint64_t total) {
  // From a state of 0, a count of 4194303 stays silent and 4194304 is passed on; the next report
  // is due at 8388608. Reaching the total is reported whatever the step.
  if (hecho != total && hecho < a.estado + PASO_AVANCE) return;
  a.estado = hecho;
  if (a.emitir) a.emitir(hecho, total);
}

// Takes the fourth field of the second line, in KiB: "/dev/x 1000 400 600 40% /" gives 600 * 1024
// = 614400. Anything not wholly numeric, or too large to multiply, gives nothing.
std::optional<std::uint64_t> espacio_de_df(std::string_view salida) {
  const std::string t = utf8_con_reemplazo(salida);
  const auto nl = t.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  std::string linea = t.substr(nl + 1);
  linea = linea.substr(0, linea.find('\n'));
  if (!linea.empty() && linea.back() == '\r') linea.pop_back();
  std::vector<std::string> campos;
  std::size_t i = 0;
  while (i < linea.size()) {
    while (i < linea.size() && std::isspace(static_cast<unsigned char>(linea[i]))) ++i;
    std::size_t j = i;
    while (j < linea.size() && !std::isspace(static_cast<unsigned char>(linea[j]))) ++j;
    if (j > i) campos.push_back(linea.substr(i, j - i));
    i = j;
  }
  if (campos.size() < 4) return std::nullopt;
  std::string_view v = campos[3];
  if (v.starts_with("+")) v.remove_prefix(1);
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || n > UINT64_MAX / 1024) return std::nullopt;
  return n * 1024;
}

// Clears the sibling folders, keeping the current version and its two work folders. Plain files
// stay, and failures are ignored because leftovers do no harm to the base in use.
void remove_old_bases(const fs::path& padre) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(padre, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    if (!fs::is_directory(it->path(), e2)) continue;
    const std::string nombre = utf8_con_reemplazo(it->path().filename().string());
    if (nombre == VERSION_BASE || nombre == DESCARGA || nombre == ARMANDO) continue;
    borrar(it->path());
  }
}

// Checks a detached Ed25519 signature, given as base64 text, over the exact bytes of `texto`. A
// malformed key or signature is simply false.
bool firma_valida(const std::string& texto, const std::string& firma, const std::string& clave) {
  const auto k = base64_estricto(clave, crypto_sign_PUBLICKEYBYTES);
  if (!k || !plataforma::utf8_valido(firma)) return false;
  const auto sig = base64_estricto(plataforma::recortar(firma), crypto_sign_BYTES);
  return sig && crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                            reinterpret_cast<const unsigned char*>(texto.data()), texto.size(),
                                            reinterpret_cast<const unsigned char*>(k->data())) == 0;
}

Descargado bajar_pequeno(const Fuente& f, const std::string& url) {
  auto p = fetch_small_file(f, url);
  return {std::move(p.bytes), std::move(p.error)};
}

std::optional<std::string> bajar_archivo(const Fuente& f, const std::string& nombre, const std::string& sha256,
                                         std::uint64_t bytes, const fs::path& carpeta, const Progreso& progreso) {
  if (!nombre_valido(nombre)) return RARO;
  Avance a;
  std::uint64_t hecho = 0;
  // This `Avance` has no `emitir`, so progress leaves only through `progreso`.
  return bajar_parte(f, {nombre, sha256, bytes}, carpeta, a, hecho, bytes, progreso);
}

std::optional<std::string> desempacar(const Fuente& f, const fs::path& archivo, const fs::path& carpeta) {
  // `armar` uses just the name of a part, so the hash and size stay empty; the caller must have
  // verified the archive already. If tar fails, `carpeta` is removed.
  return armar(f, {{archivo.filename().string(), "", 0}}, archivo.parent_path(), carpeta);
}

std::optional<std::string> install_base(const fs::path& destino, Avance& avance, const Fuente& f) {
  std::lock_guard l(install_lock);
  avance.estado = 0;
  const fs::path P = destino.parent_path();
  if (P.empty() || destino == P) return "destino sin carpeta";
  struct stat st{};
  // The marker means a finished base, so nothing is requested and only old versions are cleared.
  if (::stat((destino / "listo").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    remove_old_bases(P);
    return std::nullopt;
  }
  // A build without a published base refuses before any request.
  const auto clave = clave_publica(f);
  if (f.url.empty() || !clave) return SIN_FIRMA;
  std::error_code ec;
  fs::create_directories(P, ec);
  if (ec) return error_so(ec.value());

  auto man = fetch_small_file(f, f.url + "manifiesto.json");
  if (man.error) return man.error;
  auto firma = fetch_small_file(f, f.url + "manifiesto.firma");
  if (firma.error) return firma.error;
  if (!plataforma::utf8_valido(firma.bytes)) return "la firma no es UTF-8 válido";
  auto sig = base64_estricto(plataforma::recortar(firma.bytes), crypto_sign_BYTES);
  if (!sig || crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                          reinterpret_cast<const unsigned char*>(man.bytes.data()), man.bytes.size(),
                                          reinterpret_cast<const unsigned char*>(clave->data())) != 0)
    return SIN_FIRMA;
  Manifiesto m;
  try {
    m = leer_manifiesto(man.bytes);
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
  // The version must equal the one built in, and the names are validated before any of them
  // becomes a path.
  if (m.version != VERSION_BASE || m.partes.empty() ||
      !std::all_of(m.partes.begin(), m.partes.end(), [](const Parte& p) { return nombre_valido(p.nombre); }))
    return RARO;
  std::uint64_t total = 0;
  for (const auto& p : m.partes) total += p.bytes;
  const fs::path descarga = P / DESCARGA, armando = P / ARMANDO;
  fs::create_directories(descarga, ec);
  if (ec) return error_so(ec.value());
  const std::uint64_t ya = bytes_already_downloaded(m.partes, descarga);
  // Space for the missing parts, the unpacked base and a margin: 300000000 in total, 100000000
  // already here and 500000000 unpacked need 200000000 + 500000000 + 524288000 = 1224288000 bytes.
  const std::uint64_t necesario = total - ya + m.armada_bytes + MARGEN;
  if (auto libre = free_space(f, P); libre && *libre < necesario) return "espacio:" + std::to_string(necesario);
  base_progress(avance, ya, total);
  // Counting starts at the bytes already here, so a resumed installation does not show progress
  // from zero.
  std::uint64_t hecho = ya;
  for (const auto& p : m.partes) {
    if (file_sha256_hex(descarga / p.nombre) == p.sha256) continue;
    if (auto e = bajar_parte(f, p, descarga, avance, hecho, total)) return e;
  }
  // Leftovers of an interrupted run must go, or they would mix with the new files; `mkdir` also
  // fails if the folder is still there.
  borrar(armando);
  if (::mkdir(armando.c_str(), 0777) != 0) return error_so(errno);
  if (auto e = armar(f, m.partes, descarga, armando)) return e;
  {
    // Written after tar has succeeded and before the rename, so the destination does not appear
    // under its final name without its marker.
    Descriptor l{::open((armando / "listo").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (l.fd < 0 || !plataforma::escribir_entero(l.fd, VERSION_BASE)) return error_so(errno);
  }
  // Whatever is here lacks the marker, hence is not in use as a base, and the rename needs the
  // place free or empty.
  borrar(destino);
  if (::rename(armando.c_str(), destino.c_str()) != 0) return error_so(errno);
  // The parts are dropped only now; on the failures above they remain for the next attempt.
  borrar(descarga);
  remove_old_bases(P);
  return std::nullopt;
}

// False means the command belongs to someone else; true means that an answer has been or will be
// given, including when the data folder is missing or the thread cannot start.
bool comandos_instalador(Aplicacion& app, const std::string& comando, const json&, Responder& responder) {
  if (comando != "base_instalar") return false;
  if (!app.datos) {
    responder(Respuesta{false, "no se encontró la carpeta de datos de la aplicación"});
    return true;
  }
  const fs::path D = carpeta_instalada(*app.datos);
  try {
    // The responder and destination are copied because this function returns before the
    // installation ends; `app` is a reference and must outlive the thread.
    app.lanzar_hilo([&app, D, responder] {
      Avance a;
      a.emitir = [&app](std::uint64_t hecho, std::uint64_t total) {
        if (app.anfitrion) app.anfitrion->emitir("base:avance", json({{"hecho", hecho}, {"total", total}}).dump());
      };
      try {
        auto e = install_base(D, a, fuente_publicada());
        responder(e ? Respuesta{false, *e} : Respuesta{true, "null"});
      } catch (const std::exception& x) {
        responder(Respuesta{false, x.what()});
      }
    });
  } catch (const std::system_error& e) {
    responder(Respuesta{false, e.what()});
  }
  return true;
}

}  // namespace quelmora::base
