// Sequence size, names and presets; the target editor and each clip's size and rotation as that
// editor sees it; the Basic Motion filter of a clip; a source file's frame count and rate.
// Clip records are the edit plan's timeline records (JSON objects); absent geometry fields read
// as 1920, 1080 and 0, a present one that is no number throws std::invalid_argument.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace lurdeco {

using herramientas::Json;

struct Tamano {
  int ancho;
  int alto;
  bool operator==(const Tamano&) const = default;
};

// The frame size that lasts longest in `clips` (a ±90 turn swaps the sides; ties go to the
// size met first); (1920, 1080) for none.
Tamano secuencia_dominante(const Json& clips);
// The dominant size, turned for "vertical" or "horizontal"; any other word keeps it.
Tamano secuencia_para(const Json& clips, std::string_view orientacion = "auto");

// "Seleccionados 01", "Selects 03", "Music 07", ...: the slot of `idioma`'s names and the run
// number with at least two digits.
std::string nombre_secuencia(long long run = 1, bool music = false, std::string_view idioma = "es",
                             bool sumados = false, bool completa = false, bool cambios = false);

// The preset menu: prints the table to `salida`, reads one line of `entrada` and returns the
// chosen size. Throws std::runtime_error when the input has ended.
Tamano select_sequence_preset(std::istream& entrada, std::ostream& salida);
Tamano select_sequence_preset();  // on the terminal

// Whether a file's frames are read with the video library; tests may turn it off.
extern std::atomic<bool> HAS_CV2;

struct InfoArchivo {
  long long cuadros;
  double fps;
};
// Frame count and rate of `path` through the video library; (max_end_secs * 30 rounded half
// to even, 30) when the library is off, the file does not open or reports no frames.
InfoArchivo get_file_info(const std::filesystem::path& path, double max_end_secs);

// The video library's reading of a file: its frame count and rate, nullopt when it does not open
// or reports no frames. It is the entry "lurdeco_leer_info" of the module lurdeco_video, loaded
// by get_file_info the first time a file needs it, so a document whose rates are all known maps
// no video library.
using FirmaLectorInfo = std::optional<InfoArchivo>(const std::filesystem::path& path);

// Roots searched for installed Premiere programs when the mailbox names no version.
std::vector<std::filesystem::path> raices_premiere_por_defecto();  // "/Applications", "C:/Program Files/Adobe"

// "premiere26" for a Premiere older than 27, else "premiere": from the `version` of
// etiquetas.json in `carpeta` (the connector mailbox when none), else the newest
// "Adobe Premiere Pro 20YY" folder under `raices`, else 27.
std::string editor_premiere(const std::optional<std::filesystem::path>& carpeta = std::nullopt,
                            const std::vector<std::filesystem::path>& raices = raices_premiere_por_defecto());

struct Vista {
  int ancho;
  int alto;
  int rotacion;
  bool operator==(const Vista&) const = default;
};
// Size and rotation of a file as `editor` sees it, from the engine's upright size and turn and
// the container's rotation tag. Throws std::out_of_range for an unknown editor.
Vista como_lo_ve(int ancho, int alto, int rotacion, int marca, std::string_view editor);
// The rotation of como_lo_ve; an empty editor asks editor_premiere().
int giro_en_premiere(int rotacion, int marca, std::string_view editor = "");
// {clip_width, clip_height, video_rotation} of clip `c` as `editor` sees it (tag from `m`'s rot_flag).
Json _visto(const Json& c, const Json& m, std::string_view editor);
// Copies of `clips` with the size and rotation `editor` needs (an empty editor asks
// editor_premiere() once); a clip without them takes them from its file's analysis metadata.
Json girar_para_premiere(const Json& clips, const Json& footage_analysis, std::string_view editor = "");

// The Basic Motion filter of a clip item (starting with a line break and 20 blanks), or "" when
// the clip is not turned and keeps its scale.
std::string motion_block(int rotation, int clip_w, int clip_h, int seq_w, int seq_h, bool escalar = false);

}  // namespace lurdeco
