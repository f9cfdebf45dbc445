// The module's one web client, on libcurl.
#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <mutex>

#include "ajustes_base/ajustes.h"
#include "ferunda/ferunda.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"

namespace ferunda {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCuerpoMax = 16u << 20;  // no reply of these services comes near it

// What the libcurl callbacks share for one request. It lives on the stack of _http_json, which
// reads the flags afterwards to tell why a transfer ended.
struct Lectura {
  std::string cuerpo;
  std::optional<double> reintentar_s;  // the reply's Retry-After, in seconds
  bool demasiado = false;
  bool parado = false;  // no byte for longer than `espera`
  double espera = 0;
  // Set at construction, so the wait for the first byte, connecting included, counts against the
  // limit.
  std::chrono::steady_clock::time_point ultimo = std::chrono::steady_clock::now();
};

std::size_t al_recibir(char* p, std::size_t, std::size_t n, void* u) {
  auto* l = static_cast<Lectura*>(u);
  // Checked before appending, so the body never passes 16,777,216 bytes: with 16,777,210 held, a
  // block of 10 is refused. The error return makes libcurl end the transfer.
  if (l->cuerpo.size() + n > kCuerpoMax) {
    l->demasiado = true;
    return CURL_WRITEFUNC_ERROR;
  }
  l->cuerpo.append(p, n);
  l->ultimo = std::chrono::steady_clock::now();
  return n;
}

// Retry-After in seconds (its date form is not read).
std::size_t al_cabecera(char* p, std::size_t, std::size_t n, void* u) {
  auto* l = static_cast<Lectura*>(u);
  // libcurl does not end the header with a zero, so its length must bound the view.
  const std::string_view h(p, n);
  constexpr std::string_view kNombre = "retry-after:";
  if (h.size() > kNombre.size()) {
    std::string nombre(h.substr(0, kNombre.size()));
    for (char& c : nombre) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (nombre == kNombre) {
      // strtod needs a terminated string, hence the copy. " 120" gives 120; a date starts with no
      // number, leaves `fin` at the beginning and sets nothing. Infinite, NaN and negative values
      // are dropped too.
      const std::string v(h.substr(kNombre.size()));
      char* fin = nullptr;
      const double s = std::strtod(v.c_str(), &fin);
      if (fin != v.c_str() && std::isfinite(s) && s >= 0) l->reintentar_s = s;
    }
  }
  // Any other count would make libcurl abort, so headers of no interest return it as well.
  return n;
}

// A pause or cancel request stops the transfer, and so does a wait for data past its limit.
int al_avanzar(void* u, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* l = static_cast<Lectura*>(u);
  if (plataforma::interrupcion_pendiente()) return 1;
  // Just body bytes move `ultimo`; headers do not. libcurl may call here about once a second when
  // idle, so the stop can come slightly after the limit.
  if (std::chrono::duration<double>(std::chrono::steady_clock::now() - l->ultimo).count() > l->espera) {
    l->parado = true;
    return 1;
  }
  return 0;
}

void iniciar_curl() {
  // Global set-up must run once before any handle is made, and threads arriving together wait for
  // it.
  static std::once_flag una;
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The CA bundle of the engine runtime, when it has one.
std::optional<std::string> certificados() {
  const std::optional<fs::path> b = config::ruta("QUELMORA_BASE");
  if (!b) return std::nullopt;
  const fs::path p = *b / "certificados" / "cacert.pem";
  std::error_code ec;
  // With the error code, a path that can't be examined counts as no bundle instead of throwing.
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p.string();
}

}  // namespace

std::string UA() {
  const std::string c = config::texto("RUVO_CONTACTO").value_or("");
  if (c.empty()) return "caldovia/0.1";
  return "caldovia/0.1 (" + c + ")";
}

Json _http_json(const std::string& url, double timeout) {
  iniciar_curl();
  // Checked before the handle exists, so leaving here has nothing to release.
  plataforma::comprobar_interrupcion();
  CURL* c = curl_easy_init();
  if (!c) throw ErrorWeb("no se pudo preparar la conexión");
  Lectura l;
  l.espera = timeout;
  char errbuf[CURL_ERROR_SIZE] = "";
  // Rounded up and at least 1, because libcurl reads 0 as its own default connection time: 0.0004
  // s becomes 1 ms, not 0.
  const long ms = std::max(1L, static_cast<long>(std::ceil(timeout * 1000)));
  const std::string ua = UA();
  const auto bundle = certificados();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, so the limit on schemes has to hold for their targets too.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
  // Each wait for data: less than one byte a second for `timeout` seconds ends the request.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // This option takes whole seconds, so 1.2 becomes 2; al_avanzar keeps the finer limit.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(timeout))));
  curl_easy_setopt(c, CURLOPT_USERAGENT, ua.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, al_recibir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &l);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, al_cabecera);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &l);
  // Progress is off by default, and without this line al_avanzar would not be called.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, al_avanzar);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &l);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (bundle) curl_easy_setopt(c, CURLOPT_CAINFO, bundle->c_str());
  const CURLcode r = curl_easy_perform(c);
  long estado = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
  // Released before the throws below; `l` and `errbuf` are locals and can still be read.
  curl_easy_cleanup(c);
  // A stall and a pause or cancel end with the same libcurl code, so `parado` is tested first. If
  // no interruption is raised on the next line, the abort is reported as an ordinary failure.
  if (r == CURLE_ABORTED_BY_CALLBACK && l.parado) throw ErrorWeb(url + ": sin datos durante " + std::to_string(timeout) + " s");
  if (r == CURLE_ABORTED_BY_CALLBACK) plataforma::comprobar_interrupcion();
  if (r != CURLE_OK) {
    if (l.demasiado) throw ErrorWeb(url + ": respuesta demasiado grande");
    // The buffer holds the more detailed message but can be empty, and then the code's general
    // text is used.
    throw ErrorWeb(url + ": " + (*errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(r))));
  }
  if (estado < 200 || estado > 299) throw ErrorWeb(url + ": HTTP " + std::to_string(estado), estado, l.reintentar_s);
  // Checked before parsing, so a wrong encoding is reported as such and not as bad JSON.
  if (!plataforma::utf8_valido(l.cuerpo)) throw ErrorWeb(url + ": respuesta que no es UTF-8");
  try {
    return herramientas::cargar(l.cuerpo);
  } catch (const herramientas::ErrorJson& e) {
    // Wrapped so that callers handle a bad body and a failed transfer through one type.
    throw ErrorWeb(url + ": respuesta que no es JSON (" + e.what() + ")");
  }
}

}  // namespace ferunda
