// The speech candidates the speech gate shows: the fast probe (every speech scene of the files
// asked about, straight from the analysis and the transcripts), the file speech_candidates.json
// with one thumbnail and one 12 s listening excerpt per file, the previews' ffmpeg runner, and
// the copy of each speech's strongest stretch onto the plan's timeline.
//
// Previews are named by the video's stem; videos of the analysis whose stems clash (cameras
// number their files alike) each take "<stem>-<8 hex of the SHA-1 of the path>", so one
// camera's picture and voice are never shown for another's file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "discursos/discursos.h"
#include "herramientas/json.h"
#include "tramonte/estado.h"

namespace tramonte {

namespace fs = std::filesystem;
using herramientas::Json;

inline constexpr double EXTRACTO_S = 12.0;
inline constexpr double EXTRACTO_ANTES_S = 6.0;
inline constexpr double EXTRACTO_LIMITE_S = 60.0;
inline constexpr double MINIATURA_LIMITE_S = 30.0;
inline constexpr std::size_t EXTRACTO_TEXTO = 400;

// Runs ffmpeg (herramientas::ruta) with "-y", `args` and the partial `<stem>.<pid>.parcial.<ext>`
// beside `out`, within `timeout` seconds; on success the partial is moved over `out` and `out` is
// returned. Any failure removes the partial and gives none. A pause or cancel ends ffmpeg and
// passes through, leaving the partial to the next sweep.
std::optional<std::string> _ffmpeg_a(const fs::path& out, const std::vector<std::string>& args, double timeout);

// The preview name of each video path of `fa` and of `extra`: its stem, or "<stem>-<sha1 8 hex>"
// where two paths share a stem.
Json _nombres_previa(const Json& fa, const std::vector<std::string>& extra = {});

// `thumb_dir`/<nombre>.jpg (nombre: the stem when empty): the frame at `t` (to the hundredth), its
// seek aimed where ffmpeg decodes it (medios/salto.h); an existing file is reused unread.
std::optional<std::string> _extract_thumb(const std::string& video_file, double t, const fs::path& thumb_dir,
                                          const std::string& nombre = "");
// `out_dir`/<nombre>.wav: `dur` s of mono 16 kHz sound from `t`.
std::optional<std::string> _extract_audio(const std::string& video_file, double t, const fs::path& out_dir,
                                          double dur = EXTRACTO_S, const std::string& nombre = "");

// The completion of the records before they are written: (records, analysis, transcripts, folder,
// used stretch per file) -> the records with the table's keys. Empty: they are written as they
// are, with a line on the error stream.
using EnriquecerDiscursos = std::function<Json(const Json& candidatos, const Json& fa, const Json& transcripts,
                                               const fs::path& data_folder, const Json& usados)>;
// discursos::enriquecer with the angle groups of `servicios`.
EnriquecerDiscursos enriquecer_con(discursos::Servicios servicios);

// Video path -> its scene records (copies, in file order) that pass the speech scene test.
Json _escenas_habladas(const EstadoCorrida& st, const Json& footage_analysis, const Json& transcripts, const Json& voz,
                       const std::set<std::string>& archivos);
// One probe clip per speech scene, written through _write_speech_candidates; returns the file.
Json _sonda_discursos(const EstadoCorrida& st, const Json& footage_analysis, const Json& transcripts, const Json& voz,
                      const std::set<std::string>& archivos, const fs::path& data_folder,
                      const EnriquecerDiscursos& enriquecer);
// Writes speech_candidates.json in `data_folder` from the speech clips of `all_selected`, the
// records completed by `enriquecer`.
Json _write_speech_candidates(const EstadoCorrida& st, const Json& all_selected, const Json& transcripts,
                              const fs::path& data_folder, const Json& fa, const EnriquecerDiscursos& enriquecer);
// Sets `potente` on the speech entries of `timeline` from the candidates of `data_folder`.
void _copiar_potente(Json& timeline, const fs::path& data_folder);

}  // namespace tramonte
