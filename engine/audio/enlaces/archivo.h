// The user's audio links: audios_enlazados.json in the project folder, one entry per camera clip
// that the user tied by hand (or by the whole-file search) to an audio file, with the second of
// that file at which the clip's second 0 falls. `poner` is the only writer; every other module
// reads through `leer`.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "herramientas/json.h"

namespace enlaces {

inline constexpr const char* ARCHIVO = "audios_enlazados.json";
inline constexpr int VERSION = 1;
inline constexpr std::array<std::string_view, 2> MODOS = {"auto", "a mano"};

// The valid entries of the links file of `d`, in file order and as stored; [] when the file is
// missing, unreadable, not an object or of another version. Never fails.
herramientas::Json leer(const std::filesystem::path& d);

// The links file of `d` exists but cannot be used (unreadable, not JSON, not an object, another
// version): it reads as no links and is never rewritten.
bool ilegible(const std::filesystem::path& d);

// An object with string `clip` and `audio`, a finite number `pos_s` (not a boolean) and a
// `modo` (taken as "auto" when absent) among MODOS.
bool valido(const herramientas::Json& e);

// Unix seconds of "now" for the time stamp of new entries; empty: the system clock.
using Reloj = std::function<double()>;

// Stores `entradas` (each replacing every stored entry of its clip, appended at the end) and
// removes the links of the clips in `quitar`, under the file's update lock; returns the list
// stored. Entries kept are written back exactly as they were, invalid ones included. Throws
// std::invalid_argument, before anything is written, for an input entry that is not an object,
// lacks `clip`, `audio` or `pos_s`, or whose `pos_s` is not a finite number or numeric text;
// eventos::ErrorMotor "enlaces_ilegibles" (datum `archivo`) when the stored file exists but
// cannot be read, is not JSON, or is of another version: it is then left untouched.
herramientas::Json poner(const std::filesystem::path& d, const herramientas::Json& entradas = herramientas::Json::array(),
                         const std::vector<std::string>& quitar = {}, const Reloj& reloj = {});

}  // namespace enlaces
