// The order for DaVinci Resolve: the corrected copy of a send's timeline document cut into one
// XMEML document per sequence in an order folder, the order record that the generated menu
// script `Quelmora.lua` carries and imports with one click, and the services around it (where
// Resolve is, whether it runs, its launch, the orders folder, its pruning and the note
// `pedido.json`). The send and open-Resolve commands only call these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace mandoval {

using herramientas::Json;
namespace fs = std::filesystem;

inline constexpr int VERSION_CONECTOR = 1;
inline constexpr int GUARDADOS = 10;  // order folders kept by podar, the current one included
inline constexpr const char* SCRIPT = "Quelmora.lua";
inline constexpr const char* LLAVE = "Global.Quelmora.Importados";
inline constexpr const char* CLAVE = "QuelmoraPedido";

// Builds the order from the timeline document `xml` (never written) into the order folder
// `destino` (created with its parents): 01.xml, 02.xml, ... one per sequence; returns the order
// record. A missing or malformed document, a folder or file that cannot be written and a number
// that is not a whole number fail the call (std::runtime_error, std::invalid_argument or the
// file system's error).
Json paquete(const fs::path& xml, const fs::path& destino, const std::string& pid, const std::string& carpeta,
             const std::string& abrir, const std::string& idioma = "es");

// Whether some folder of the order's tree, at any depth, holds a sequence (else the send fails
// with `sin_corte`).
bool con_lineas(const Json& pedido);

// Orders folder: RUVO_RESOLVE_DIR when set and not empty, else <data folder>/Quelmora/resolve.
fs::path carpeta();
// Resolve's support folder: RUVO_RESOLVE_SOPORTE when set and not empty, else
// <data folder>/Blackmagic Design/DaVinci Resolve.
fs::path soporte();
// The installed application: RUVO_RESOLVE_APP when it names an existing path (set but empty or
// missing: none). No standard location is searched on this system.
std::optional<fs::path> app();
// RUVO_RESOLVE_ABIERTO when set ("1": running), else `pgrep -x Resolve` ends with 0. A pgrep that
// cannot start gives false.
bool abierto();
// Starts `xdg-open <a>` detached (own process group, output discarded) without waiting.
void abrir_app(const fs::path& a);
// Deletes the oldest order folders of `base` (real folders named by 32 lowercase hex digits,
// other than `actual`) so that GUARDADOS remain, the current one included. Deletion errors and
// entries whose time cannot be read are skipped.
void podar(const fs::path& base, const std::string& actual);

// Menu script: the Lua literal of an order value, the whole script, its folder, its
// installation (written only when the text changed; returns the path) and the imported marks
// that the script keeps in Fusion's preferences.
std::string _lua(const Json& v);
std::string script_lua(const Json& m);
fs::path carpeta_scripts();
fs::path instalar(const Json& m);
std::string importados();

// The previous order, from `pedido.json` of `base`: its "nombre" (empty text when it has none)
// when it was written less than a day before `ahora`, for another project than `proyecto`, and
// is not among the imported marks `marcas`. Every failure on the way gives none.
std::optional<std::string> reemplazado(const fs::path& base, const fs::path& proyecto, const std::string& marcas,
                                       long long ahora);
// Replaces `pedido.json` of `base` by the note of the new order.
void anotar_pedido(const fs::path& base, const std::string& id, const std::string& nombre, const fs::path& proyecto,
                   long long ahora);

// The send to Resolve up to its result, for the send command: Resolve found (else ErrorMotor
// `resolve_no_instalado`, nothing written), the order built into <orders folder>/<pid> from the
// send's document `xml` (no sequence: ErrorMotor `sin_corte`, the order folder stays), the
// previous order looked at, the menu script installed, `pedido.json` replaced and the old orders
// pruned. `proyecto` is the project folder; `ahora` seconds since the epoch. Whether Resolve runs
// (`abierto`) is asked by the caller last, after its own record of the send.
struct Envio {
  Json pedido;
  fs::path script;
  std::vector<std::string> secuencias;      // the sent sequences' names, in walk order
  std::optional<std::string> reemplazado;   // the replaced order's name, when there was one
};
Envio enviar(const fs::path& xml, const std::string& pid, const std::string& carpeta, const std::string& abrir,
             const std::string& idioma, const fs::path& proyecto, long long ahora);

// A new order id: 32 lowercase hexadecimal digits of a random identifier.
std::string id_pedido();
// The name of the order's root folder in the Media Pool: "Quelmora · " and the project's name
// with every "/" and ":" as "-", and " · sumados" when only the hand-added shots are sent.
std::string nombre_carpeta(const std::string& proyecto, bool sumados);

// The import code of the script (plain Lua 5.1), LLAVE and CLAVE already in place.
const std::string& IMPORTAR_LUA();

}  // namespace mandoval
