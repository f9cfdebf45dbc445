// Expected errors as the user sees them: the message of a catalogue code filled from the
// error's data (numbers in each language's writing, disks and cameras in each language's
// quotation marks), and the `error` event.
#pragma once

#include <string>
#include <string_view>

#include "eventos/catalogo.h"
#include "eventos/error_motor.h"
#include "herramientas/json.h"

namespace eventos {

// The message pair of `codigo` for `datos`: the first variant whose two texts can be filled,
// else the catalogue's message (of "interno" for a code outside the catalogue). Never fails and
// never changes `datos`.
Par mensaje(std::string_view codigo, const herramientas::Json& datos);

// The line a stand-alone program prints for `e`: "ERROR [<codigo>]: ", its Spanish message for its
// data and its action.
std::string linea_error(const ErrorMotor& e);

// Emits "error": codigo, mensaje, accion, then every data field in its order.
void error(std::string_view codigo, const herramientas::Json& datos = herramientas::Json::object());

// The `error` line that `error` writes and the `fin` "error" line that follows it, each with its
// line feed: made in advance for a writer that can build nothing when it writes them.
std::string lineas_error_y_fin(std::string_view codigo, const herramientas::Json& datos = herramientas::Json::object());

}  // namespace eventos
