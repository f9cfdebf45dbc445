/*
 * Turns environment variables into typed values under the control of one compile-time table. A
 * typed reader first fetches its row with `fila`, which rejects an unknown name or a mismatched
 * type, then gets the live text through `ajuste` and converts it, using the row's default column
 * to decide what an unset variable means. `ajuste` and `fila` both rest on the binary search in
 * `buscar_ajuste`, so the table's order is what holds the lookups together. The table is constant
 * and no result is kept, so a changed variable shows at the next call.
 */
#include "ajustes_base/ajustes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace config {

namespace {

using enum UsoAjuste;

// The settings' types, as the table and its readers name them.
constexpr char kInterruptor[] = "switch";
// `fila` compares these words and `tabla_ajustes` prints them in its Type column, so rewording one
// also changes the generated Markdown.
constexpr char kEntero[] = "integer";
constexpr char kNumero[] = "number";
constexpr char kTexto[] = "text";
constexpr char kRuta[] = "path";

// Sorted by name (the lookup relies on it; a test checks it).
constexpr auto kAjustes = std::to_array<Ajuste>({
    {"QUELMORA_ACTUALIZACIONES", kTexto, "unset",
     "HTTPS folder of the application's signed updates; unset, the application never looks for one.", motor},
    {"QUELMORA_BASE", kRuta, "unset",
     "The engine runtime folder: the models under `modelos/` (Whisper, SigLIP), the notices under `licencias/`, the CA bundle `certificados/cacert.pem` of the web lookups. Unset, the speech model is looked for in `modelos/` beside the `ruvo` program.", motor},
    {"QUELMORA_FFMPEG_EN_USO", kTexto, "unset",
     "The FFmpeg build in use, set by the engine's own FFmpeg set-up on Windows; `ruvo diagnostico` reports it.", motor},
    {"QUELMORA_POTENCIA", kTexto, "toda",
     "Power level: \"toda\", \"equilibrada\" or \"liviana\"; any other value counts as \"toda\".", motor},
    {"QUELMORA_SOPORTE", kTexto, "unset",
     "Address of the support service the help screen sends messages to (`/v1/soporte`); unset or empty, only the e-mail route.", motor},
    {"QUELMORA_SOPORTE_CORREO", kTexto, "unset",
     "The user's reply address for support: the identity the help screen sends with a message; unset or empty, only the e-mail route.", motor},
    {"RUVO_ARMADO_CURVAS", kInterruptor, "1",
     "\"1\": the edit plan is decided from the measurement curves without opening the videos.", motor},
    {"RUVO_AV", kInterruptor, "on", "\"0\" turns the exact in-process frame reader off.", motor},
    {"RUVO_BENCH_ANCLAJE_H", kNumero, "2", "Hours of recording of the anchoring benchmark.", banco},
    {"RUVO_BENCH_BARATO", kEntero, "720", "Seconds of each cheap-to-decode clip of the analysis benchmark; \"0\" skips them.", banco},
    {"RUVO_BENCH_CARPETA", kTexto, "unset",
     "The analysis benchmark keeps its event in this folder; the folder benchmark of `velandra` reads `<clips>x<seconds>` (default 4x120).", banco},
    {"RUVO_BENCH_CLASES", kTexto, "unset",
     "Kinds of footage the analysis benchmark runs, separated by commas (evento, largo, baratas, camara, camara_larga, hevc10); every kind when unset or empty.", banco},
    {"RUVO_BENCH_COPIA_S", kNumero, "3600", "Seconds of audio of the copy benchmark.", banco},
    {"RUVO_BENCH_FINA_PASO", kTexto, "unset", "Runs only the named step of the fine-sync benchmark.", banco},
    {"RUVO_BENCH_FINA_S", kNumero, "3600", "Seconds of audio of the fine-sync benchmark.", banco},
    {"RUVO_BENCH_LARGO", kEntero, "300", "Seconds of the long clip of the analysis benchmark; \"0\" skips it.", banco},
    {"RUVO_BENCH_SEGUNDOS", kEntero, "30", "Seconds per clip of the analysis benchmark's event.", banco},
    {"RUVO_BENCH_VECES", kEntero, "1", "Runs of each benchmarked job (the people stage's own CPU is the median of at least five pairs of runs).", banco},
    {"RUVO_BIN", kRuta, "the build's `ruvo`", "The engine program the tests start.", prueba},
    {"RUVO_BORRADOR", kInterruptor, "off", "\"1\": draft reading, key frames only.", motor},
    {"RUVO_CALIDAD_PASADA", kInterruptor, "on", "\"0\" measures scene quality apart from the single reading pass.", motor},
    {"RUVO_CARAS", kInterruptor, "on", "\"0\" turns face counting off.", motor},
    {"RUVO_CARAS_ESPERA", kEntero, "300", "Frames that wait for their scene's end before their faces are counted, 0 to 3000 (0: every frame is counted).", motor},
    {"RUVO_CARAS_HILOS", kEntero, "2", "Threads that count faces, 0 to 16.", motor},
    {"RUVO_CARAS_PODA", kInterruptor, "on", "\"0\" counts faces on every sample of a scene.", motor},
    {"RUVO_CONECTOR_DIR", kRuta, "`<data folder>/Quelmora/conector`",
     "Folder of the connector with the editing host; an empty value counts as unset.", motor},
    {"RUVO_CONTACTO", kTexto, "unset", "Contact e-mail in the User-Agent of the song knowledge lookups: \"caldovia/0.1 (<contact>)\".", motor},
    {"RUVO_CRITERIO_DISCURSO_OSCURO", kInterruptor, "on",
     "\"0\" turns the dark-speech criterion off (read once per process).", motor},
    {"RUVO_CRITERIO_DURACION", kInterruptor, "on",
     "\"0\" turns the learned minimum duration off (read once per process); the longer name "
     "`RUVO_CRITERIO_DURACION_APRENDIDA` is not read.", motor},
    {"RUVO_CRITERIO_LUZ", kInterruptor, "on", "\"0\" turns the light criterion off (read once per process).", motor},
    {"RUVO_CRITERIO_PERSONAS", kInterruptor, "on", "\"0\" turns the people criterion off (read once per process).", motor},
    {"RUVO_CURVAS", kInterruptor, "off", "\"1\": the edit plan takes the stored curves even off the fast path.", motor},
    {"RUVO_DEBUG", kInterruptor, "off", "\"1\" writes the modules' technical lines to standard error.", motor},
    {"RUVO_DEBUG_CORTES", kInterruptor, "unset", "Any non-empty value traces the cut decisions.", motor},
    {"RUVO_DEBUG_RESCATE", kInterruptor, "unset", "Any non-empty value traces the rescue decisions.", motor},
    {"RUVO_DETR_DEVICE", kTexto, "cpu", "Device of the RF-DETR detector; only \"cpu\" is available.", motor},
    {"RUVO_ESCENAS_UMBRAL", kNumero, "45", "Scene-change threshold of the scene reader.", motor},
    {"RUVO_FFMPEG_DIR", kRuta, "unset",
     "Folder holding ffmpeg and ffprobe, looked at before the search path; an empty value counts as unset. A clip's "
     "sound is decoded inside the engine while the ffmpeg found is the system's (`/usr/bin/ffmpeg`, whose libraries "
     "the engine links); another ffmpeg found here or first on the search path runs as its own program.",
     motor},
    {"RUVO_HILOS_LARGOS", kInterruptor, "off", "\"1\" gives the three longest clips more decoder threads.", motor},
    {"RUVO_LECTURA", kInterruptor, "on", "\"0\" turns the in-process reader of the single pass off.", motor},
    {"RUVO_LECTURA_GRAFO", kInterruptor, "on", "\"0\" runs the single pass's filter graph in ffmpeg, not in process.", motor},
    {"RUVO_LECTURA_HILOS", kEntero, "by cores and readers", "Decoder and filter threads per reader, a positive integer; any other text is ignored.", motor},
    {"RUVO_LECTURA_NOREF", kInterruptor, "off", "\"1\" skips non-reference frames when decoding.", motor},
    {"RUVO_LRCLIB", kTexto, "unset", "Base address (scheme and host) of the LRCLIB lyrics service; unset, lyrics lookups ask nothing and answer none.", motor},
    {"RUVO_MIC_SOLO_VOZ", kInterruptor, "1",
     "\"1\": the microphone is measured only against the clips that can be voice shots and the sync line.", motor},
    {"RUVO_MOMENTOS", kTexto, "2", "Segment trimming: \"1\" moments, \"2\" valleys, anything else neither.", motor},
    {"RUVO_MUSICA", kInterruptor, "off", "\"1\" lets the plan use the music selection.", motor},
    {"RUVO_MUSICA_SITIO", kTexto, "unset", "Base address of the music video site (its watch pages are `<base>/watch?v=<id>`); unset, music searches, mixes and downloads fail as not configured.", motor},
    {"RUVO_MUSICBRAINZ", kTexto, "unset", "Base address (scheme and host) of the MusicBrainz web service; unset, artist lookups ask nothing and answer none.", motor},
    {"RUVO_PELBRANO", kInterruptor, "0", "\"1\": consecutive files of one camera are judged as one take.", motor},
    {"RUVO_PERSONAS_ANALISIS", kInterruptor, "1", "\"1\": the analysis measures people into the curves.", motor},
    {"RUVO_PERSONAS_DISCURSO", kInterruptor, "1", "\"1\": people are measured sparser on probable speeches.", motor},
    {"RUVO_PERSONAS_PARALELO", kInterruptor, "on", "\"0\" measures person boxes in one process.", motor},
    {"RUVO_PERSONAS_SOLA", kInterruptor, "0", "\"1\": more detector processes while only people detection runs.", motor},
    {"RUVO_PLANOS_CORTOS", kInterruptor, "off", "\"1\": adaptive minimum shot duration (read once per process).", motor},
    {"RUVO_PROXY_LIVIANO", kInterruptor, "0", "\"1\": no viewer copy of a source that is already light and that the viewer opens as it is (an MP4, MOV or M4V file, progressive pictures).", motor},
    {"RUVO_PRUEBA_GUION", kRuta, "unset", "The script (guion.json) of a generated day the test build of `ruvo` hears as speech.", prueba},
    {"RUVO_PRUEBA_HILOS_LIBRES", kEntero, "unset",
     "Threads the engine may still start, in the tests that preload their thread-refusing library into it; then pthread_create answers EAGAIN.",
     prueba},
    {"RUVO_PRUEBA_HILOS_SALIDA", kInterruptor, "unset",
     "\"1\": in the tests that preload their thread-refusing library, a refused thread ends the engine with exit status 1 (as the OpenMP runtime does) instead of EAGAIN.",
     prueba},
    {"RUVO_PRUEBA_MODO", kTexto, "unset", "How the test build of `ruvo armar` answers.", prueba},
    {"RUVO_PRUEBA_PAUSA", kTexto, "unset",
     "A stage as `<command>:<stage>` (`analizar:personas`, `armar:xml`): as it begins the engine asks itself to pause, as the order \"pausar\" does; `<command>:<stage>:sigterm` sends itself SIGTERM with no order.", prueba},
    {"RUVO_PRUEBA_PERFILES", kRuta, "unset", "File the test build of `ruvo armar` marks when it saves profiles.", prueba},
    {"RUVO_PRUEBA_PLANTILLAS", kRuta, "unset",
     "Folder where the engine's command tests share the projects they analyse once per run (ctest sets it; unset, each test makes its own).",
     prueba},
    {"RUVO_PRUEBA_VISTA_S", kNumero, "unset", "Seconds every live-view fetch sleeps before it reads its frame.", prueba},
    {"RUVO_RAPIDA", kInterruptor, "1", "\"1\": fast reading at half size.", motor},
    {"RUVO_RAPIDA_PASO", kEntero, "1", "Frame step of fast reading; a text that is not an integer counts as 1.", motor},
    {"RUVO_REESCRIBIR_PLAN", kInterruptor, "off", "\"1\" rewrites the folder-plan golden file of `velandra`.", prueba},
    {"RUVO_REHACER_DORADOS", kInterruptor, "off",
     "\"1\": the document tests of `lurdeco` and the order tests of `mandoval` rewrite their golden files.", prueba},
    {"RUVO_RESOLVE_ABIERTO", kTexto, "unset",
     "Set: DaVinci Resolve counts as running exactly when the value is \"1\"; no process is examined.", motor},
    {"RUVO_RESOLVE_APP", kRuta, "unset",
     "The DaVinci Resolve application; unset, empty or a missing path: Resolve counts as not installed.", motor},
    {"RUVO_RESOLVE_DIR", kRuta, "`<data folder>/Quelmora/resolve`",
     "Folder of the orders for DaVinci Resolve; an empty value counts as unset.", motor},
    {"RUVO_RESOLVE_SOPORTE", kRuta, "`<data folder>/Blackmagic Design/DaVinci Resolve`",
     "DaVinci Resolve's support folder (the menu script, Fusion's preferences); an empty value counts as unset.", motor},
    {"RUVO_RFDETR", kRuta, "unset",
     "The RF-DETR checkpoint (`rf-detr-base.pth`); unset, OpenCV's people detector is used.", motor},
    {"RUVO_TEST_MEDIA", kRuta, "`<build>/test-media`",
     "Cache of generated test media (ctest sets it; unset, a folder of the user under the temporary folder).", prueba},
    {"RUVO_TRABAJADOR_OCULTO", kInterruptor, "unset", "Set by the engine in its worker processes; never set it by hand.",
     interno},
    {"RUVO_VISTA", kInterruptor, "on", "\"0\" switches the live viewer pictures of long jobs off.", motor},
    {"RUVO_VOZ_DEL_MICROFONO", kInterruptor, "0",
     "\"1\": a placed microphone's transcript counts for speech detection outside interviews.", motor},
    {"RUVO_VT", kInterruptor, "on", "\"0\" turns hardware decoding off.", motor},
    {"RUVO_VT_GPU", kEntero, "0", "Places for GPU decoding: 0 none, 99 or more no limit.", motor},
    {"RUVO_VT_HIBRIDO", kEntero, "0", "Places for hybrid decoding: 0 none, 99 or more no limit.", motor},
    {"RUVO_WHISPER", kTexto, "unset", "\"mlx\" asks for the MLX speech back end (never usable on Linux).", motor},
    {"RUVO_WHISPER_MLX_MODELO", kRuta, "unset", "Folder of the MLX Whisper model.", motor},
    {"RUVO_WHISPER_MLX_PROCESOS", kEntero, "1", "MLX worker processes, for measuring only.", motor},
    {"RUVO_WORKERS", kEntero, "by cores and memory", "Worker processes by hand; 0 or empty sizes them by the machine.",
     motor},
    {"RUVO_YTDLP", kRuta, "`yt-dlp` on PATH", "The yt-dlp program of the music searches and downloads.", motor},
    {"RUVO_YTDLP_LIMITE_S", kNumero, "120",
     "Seconds a yt-dlp search or mix may run; a download gets ten times as long. A yt-dlp that hangs costs a run one limit for its searches and one for its downloads.", motor},
});

// The comparison is strict, so a duplicated name fails as well as a misplaced one. Order is by
// character code, where "_" comes after the capitals: a name RUVO_VTX would go after RUVO_VT but
// before RUVO_VT_GPU.
constexpr bool ordenada() {
  for (size_t i = 1; i < kAjustes.size(); ++i)
    if (!(kAjustes[i - 1].nombre < kAjustes[i].nombre)) return false;
  return true;
}
// A row added in the wrong place stops the build here. Without this the binary search could miss a
// registered name, and its readers would throw as if it had no row.
static_assert(ordenada(), "the settings table is sorted by name");

// The match is case-sensitive and looks at the start only, so PATH or a lower-case ruvo_x is not
// held to the table.
bool del_motor(std::string_view n) { return n.starts_with("RUVO_") || n.starts_with("QUELMORA_"); }

// The row of `nombre`, which a reader of type `tipo` reads.
const Ajuste& fila(std::string_view nombre, std::string_view tipo) {
  const Ajuste* a = buscar_ajuste(nombre);
  // AjusteInvalido also derives from std::logic_error, through std::invalid_argument. A handler
  // meant only for a user's bad value must therefore catch AjusteInvalido, or it will swallow this
  // fault too.
  if (!a) throw std::logic_error("ajuste sin registrar en ajustes_base/ajustes.cpp: " + std::string(nombre));
  // Both sides are string views, so the characters are compared, not the addresses. Calling
  // `numero` for RUVO_WORKERS throws here, because its row says "integer".
  if (a->tipo != tipo)
    throw std::logic_error(std::string(nombre) + " es de tipo " + std::string(a->tipo) + ", no " + std::string(tipo));
  // The row lives in the constant table, so the reference stays valid for the whole run and
  // callers may hold it.
  return *a;
}

// The text of `nombre`, none when it is unset or empty.
std::optional<std::string> no_vacio(std::string_view nombre) {
  // A string_view need not end in a null character, which getenv requires, hence the temporary
  // string. The pointer that comes back belongs to the environment, not to that temporary.
  const char* v = ajuste(std::string(nombre).c_str());
  if (!v || !*v) return std::nullopt;
  // The text is copied because a later change to the environment may invalidate the pointer.
  return std::string(v);
}

// Builds the exception without throwing it, so each caller throws at its own point of failure.
// RUVO_WORKERS set to abc gives the message RUVO_WORKERS="abc" no es un entero.
AjusteInvalido invalido(std::string_view nombre, const std::string& texto, const char* que) {
  return AjusteInvalido(std::string(nombre) + "=\"" + texto + "\" no es " + que);
}

// A decimal number with spaces around it, as Python's float() reads one.
std::optional<double> leer_numero(const std::string& texto) {
  // An empty or all-blank text has no such position and gives none, which also keeps the substring
  // arithmetic below from running on npos.
  const auto a = texto.find_first_not_of(" \t\n\r\f\v");
  if (a == std::string::npos) return std::nullopt;
  // strtod skips leading blanks but stops at trailing ones, which would fail the end check below.
  // For " 2.5 " the first kept position is 1 and the last is 3, so 3 characters remain.
  const std::string t = texto.substr(a, texto.find_last_not_of(" \t\n\r\f\v") - a + 1);
  char* fin = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // make a good number look bad.
  errno = 0;
  const double x = std::strtod(t.c_str(), &fin);
  // The whole text must be consumed: "12x" stops after two characters and "unset" converts
  // nothing, so both give none. A value out of range, such as 1e999, gives none as well.
  if (fin != t.c_str() + t.size() || errno == ERANGE) return std::nullopt;
  return x;
}

}  // namespace

// Narrows a view from both ends, takes at most one sign, then builds the number digit by digit
// while checking where each "_" stands. `entero` relies on the std::invalid_argument thrown here
// to recognise a text that is not an integer.
long long leer_entero(const std::string& texto) {
  // Captures by reference and builds the message only when called, so a good text pays nothing for
  // it. The message quotes the text as given, blanks included.
  const auto error = [&] { return std::invalid_argument("invalid literal for int() with base 10: '" + texto + "'"); };
  // Trimming moves the ends of this view and copies nothing. The casts to unsigned char matter
  // because isspace has undefined behaviour for negative values, which bytes above 127 become
  // where char is signed.
  std::string_view s = texto;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  bool negativo = false;
  // Only one sign is removed, so "+-5" leaves "-5" and fails at the digit check.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negativo = s.front() == '-';
    s.remove_prefix(1);
  }
  // Catches an empty text, a blank one and a lone sign.
  if (s.empty()) throw error();
  long long n = 0;
  // True only when the character just read was a digit. That accepts "1_000" as 1000 and rejects
  // "_1", "1__0" and "1_".
  bool digito_antes = false;
  for (char c : s) {
    if (c == '_') {
      if (!digito_antes) throw error();
      digito_antes = false;
      continue;
    }
    if (c < '0' || c > '9') throw error();
    digito_antes = true;
    // The limit is rearranged so the test itself cannot overflow. With n at 922337203685477580, a
    // next digit 7 still fits and gives exactly LLONG_MAX, while 8 lowers the limit to
    // 922337203685477579 and saturates.
    if (n > (LLONG_MAX - (c - '0')) / 10) {
      // Once here, n exceeds the limit for every further digit and stays put. The loop still runs
      // to the end, so a letter after a huge count is rejected all the same.
      n = LLONG_MAX;  // saturate: no count that large is meaningful
    } else {
      n = n * 10 + (c - '0');
    }
  }
  // Refuses a text that ends in "_", which the loop alone would let through.
  if (!digito_antes) throw error();
  // n is never above LLONG_MAX, so the negation cannot overflow; a huge negative count saturates
  // at -LLONG_MAX, one above LLONG_MIN.
  return negativo ? -n : n;
}

// The default column does two jobs: it gives the answer for an unset variable and selects the rule
// for a set one. Changing a row from "1" to "on" therefore changes how existing values read, not
// just the default.
bool interruptor(std::string_view nombre) {
  const Ajuste& a = fila(nombre, kInterruptor);
  const char* v = ajuste(std::string(nombre).c_str());
  // Defaults of "off", "0" and "unset" all give false here.
  if (!v) return a.defecto == "on" || a.defecto == "1";
  const std::string_view t(v);
  // A variable set to an empty text is on under this rule, yet off under the "1" rule below: an
  // empty RUVO_AV reads as on, an empty RUVO_RAPIDA as off.
  if (a.defecto == "on") return t != "0";
  // Any character counts, so RUVO_DEBUG_CORTES=0 turns the trace on.
  if (a.defecto == "unset") return !t.empty();
  return t == "1";
}

std::optional<long long> entero(std::string_view nombre) {
  const Ajuste& a = fila(nombre, kEntero);
  const std::optional<std::string> v = no_vacio(nombre);
  try {
    // The user's text and the table's default go through the same parser, so only the presence of
    // `v` tells the handler which one failed.
    return leer_entero(v ? *v : std::string(a.defecto));
  } catch (const std::invalid_argument&) {
    // An exception thrown inside a handler is not caught by the same try, so this one reaches the
    // caller although it is itself a std::invalid_argument.
    if (v) throw invalido(nombre, *v, "un entero");
    return std::nullopt;  // a default the caller works out ("by cores and memory")
  }
}

std::optional<double> numero(std::string_view nombre) {
  const Ajuste& a = fila(nombre, kNumero);
  const std::optional<std::string> v = no_vacio(nombre);
  // A numeric default such as "45" gives 45.0, while "unset" does not parse and gives none, so no
  // special case is needed.
  if (!v) return leer_numero(std::string(a.defecto));
  if (const auto x = leer_numero(*v)) return x;
  throw invalido(nombre, *v, "un número");
}

std::optional<std::string> texto(std::string_view nombre) {
  const Ajuste& a = fila(nombre, kTexto);
  // An empty text is returned as it is and does not bring the default back: an empty RUVO_MOMENTOS
  // gives "", an unset one gives "2".
  if (const char* v = ajuste(std::string(nombre).c_str())) return std::string(v);
  if (a.defecto == "unset") return std::nullopt;
  return std::string(a.defecto);
}

std::optional<std::filesystem::path> ruta(std::string_view nombre) {
  // Called only for its checks on name and type; the row is not needed.
  fila(nombre, kRuta);
  if (const auto v = no_vacio(nombre)) return std::filesystem::path(*v);
  // The default column is not returned for paths, since it can hold a description such as
  // "`yt-dlp` on PATH". The caller supplies its own fallback.
  return std::nullopt;
}


// A view of the static table, with no copy; it stays valid for the whole run.
std::span<const Ajuste> AJUSTES() { return kAjustes; }

const Ajuste* buscar_ajuste(std::string_view nombre) {
  // Finds the first row whose name is not less than `nombre`, which may be a different name or the
  // end of the table.
  auto it = std::lower_bound(kAjustes.begin(), kAjustes.end(), nombre,
                             [](const Ajuste& a, std::string_view n) { return a.nombre < n; });
  // The end test must come first, as that position cannot be read. The equality test is needed
  // because a missing name lands on its successor: RUVO_VT_A would stop at RUVO_VT_GPU.
  return it != kAjustes.end() && it->nombre == nombre ? &*it : nullptr;
}

// `nombre` must be a non-null, terminated string. The result is borrowed from the environment, so
// copy it before anything may change a variable.
const char* ajuste(const char* nombre) {
  if (del_motor(nombre) && !buscar_ajuste(nombre))
    throw std::logic_error(std::string("ajuste sin registrar en ajustes_base/ajustes.cpp: ") + nombre);
  return std::getenv(nombre);
}

// Cells are written without escaping, so a "|" or a line break in a row's text would break the
// Markdown table.
std::string tabla_ajustes(UsoAjuste uso) {
  std::string r = "| Variable | Type | Default | Meaning |\n|---|---|---|---|\n";
  for (const Ajuste& a : kAjustes) {
    // Skipping rows keeps the table's name order within each use.
    if (a.uso != uso) continue;
    r += "| `" + std::string(a.nombre) + "` | " + std::string(a.tipo) + " | " + std::string(a.defecto) + " | " +
         std::string(a.significado) + " |\n";
  }
  return r;
}

}  // namespace config
