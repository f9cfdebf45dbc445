// Backup twins (the `_D` file a recorder writes beside its main recording, about 23 dB lower):
// the delay between the two files and the main measurement inherited by the twin.
#pragma once

#include <filesystem>
#include <optional>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/por_clip.h"

namespace velandra {

// Seconds by which `pb` runs behind `pa` (a sound at T of `pa` is at T + d of `pb`), measured by
// three 20 s stretches at 1/4, 1/2 and 3/4 of `dur_s`; absent when fewer than two are sharp or
// they spread more than four sample periods.
std::optional<double> retardo_entre_copias(const std::filesystem::path& pa, const std::filesystem::path& pb,
                                           double dur_s, int fs = FS);

// The delay measurer heredar_copias uses (retardo_entre_copias unless a test replaces it).
using MedirRetardo = std::function<std::optional<double>(const std::string& pa, const std::string& pb, double dur_s)>;

// Memo key of a pair's delay: ["lag", main, copy].
std::string clave_retardo(const std::string& principal, const std::string& copia);

// Every backup twin whose main recording is voice and goes to the cut takes the main's placement,
// sync, language and phrase clarity, shifted by the measured delay; the main is never changed.
void heredar_copias(herramientas::Json& fichas, Memo* memo = nullptr, const MedirRetardo& medir = {});

}  // namespace velandra
