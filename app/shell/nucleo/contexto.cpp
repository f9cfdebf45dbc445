/*
 * Builds the fixed content policy, holds the list of permitted framework operations and serves the
 * packaged interface files. The policy and the list fill a Contexto, which puerta_abierta and
 * servir then read without changing it. direccion_abrible is a further filter on addresses, by
 * their scheme alone.
 */
#include "nucleo/contexto.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "plataforma/interrupcion.h"
#include "plataforma/sistema.h"
#include "plataforma/texto.h"

namespace quelmora {

std::string politica_de_contenido(const std::string& csp_extra) {
  std::string connect = "'self' ipc:";
  // Skipping an empty `csp_extra` avoids a stray blank; otherwise its origins land between "ipc:"
  // and the service.
  if (!csp_extra.empty()) connect += " " + csp_extra;
  connect += std::string(" ") + SERVICIO + " http://127.0.0.1:*";
  const std::array<std::pair<const char*, std::string>, 11> d{{
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' blob: data: http://127.0.0.1:*"},
      {"media-src", "'self' blob: http://127.0.0.1:*"},
      {"connect-src", connect},
      {"font-src", "'self' data:"},
      {"object-src", "'none'"},
      {"base-uri", "'none'"},
      {"frame-src", "'none'"},
      {"form-action", "'none'"},
  }};
  std::string r;
  for (const auto& [nombre, fuentes] : d) {
    // The separator goes before each directive but the first, giving "default-src 'self';
    // script-src 'self'; ..." with none at the end.
    if (!r.empty()) r += "; ";
    r += std::string(nombre) + " " + fuentes;
  }
  return r;
}

bool puerta_abierta(const Contexto& c, const std::string& orden) {
  return std::find(c.puertas.begin(), c.puertas.end(), orden) != c.puertas.end();
}

bool direccion_abrible(std::string_view url) {
  std::string u = plataforma::minusculas_ascii(std::string(url.substr(0, 8)));
  for (const char* p : {"http://", "https://", "mailto:", "tel:"})
    if (u.starts_with(p)) return true;
  return false;
}

std::vector<std::string> puertas() {
  // Stand-ins for the framework's plug-ins.
  return {
      "plugin:opener|open_url",        "plugin:opener|reveal_item_in_dir", "plugin:dialog|message",
      "plugin:dialog|open",            "plugin:dialog|save",               "plugin:notification|notify",
      "plugin:notification|is_permission_granted", "plugin:notification|request_permission",
      "plugin:process|restart",        "plugin:webview|set_webview_zoom",  "plugin:app|version",
      "plugin:app|name",               "plugin:menu|set",                  "plugin:menu|popup",
      "plugin:window|request_user_attention",
  };
}

std::optional<Servido> servir(const Contexto& c, std::string_view ruta) {
  if (ruta.empty() || ruta == "/") ruta = PAGINA;
  for (std::size_t i = 0; i < c.n_recursos; ++i) {
    const Recurso& r = c.recursos[i];
    // The match is exact, so a path with a query or in another letter case is not found.
    if (r.ruta != ruta) continue;
    Servido s;
    s.tipo = r.tipo;
    s.cuerpo.resize(r.tamano);
    std::size_t n = r.tamano;
    // `n` goes in as the room in the buffer and comes out as the bytes written. Data larger than
    // `tamano` fails for lack of room, and smaller data is caught by the comparison, so a partly
    // filled body is not served.
    if (BrotliDecoderDecompress(r.comprimido, r.datos, &n, reinterpret_cast<uint8_t*>(s.cuerpo.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        n != r.tamano)
      return std::nullopt;
    return s;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> carpeta_app() {
  try {
    return plataforma::carpeta_datos() / IDENTIFICADOR;
  } catch (const std::system_error&) {
    plataforma::relanzar_interrupcion();
    return std::nullopt;
  }
}

}  // namespace quelmora
