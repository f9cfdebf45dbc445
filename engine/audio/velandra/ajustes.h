// Every setting of the recorder-audio module, each with its single value: classes, sync levels,
// file and folder names, format and rule versions, word lists, and the numeric thresholds of the
// measurement, the day anchoring, the copies and the timeline plan. Constants only: nothing here
// reads a variable or a file when the program starts. Other modules read these same values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "proyecto/archivos.h"

namespace velandra {

// The results file, in the project's data folder, and the format versions still read.
inline constexpr const char* ARCHIVO_RESULTADOS = proyecto::ARCHIVO_VELANDRA;
inline constexpr std::array<int, 4> LEIBLES = proyecto::VELANDRA_LEIBLES;

// Pass band in Hz; bins exactly at an edge stay.
struct Banda {
  double desde = 200.0;
  double hasta = 3800.0;
};

// ---- Classes, modes, levels and rule versions -------------------------------------------------

inline constexpr std::array<std::string_view, 3> CLASES = {"voz", "sin_voz", "vacio"};
inline constexpr std::string_view CLASE_VOZ = CLASES[0];      // usable speech
inline constexpr std::string_view CLASE_SIN_VOZ = CLASES[1];  // sound without speech
inline constexpr std::string_view CLASE_VACIO = CLASES[2];    // empty, short, quiet or unreadable

// Sync modes in which a record closes on the evidence of a single camera.
inline constexpr std::array<std::string_view, 2> UNA_TOMA = {"entrevista", "confirmado"};

// Level of a record's sync state when two measurements of one folder are compared; a state not
// listed, and no state at all, has level 0.
inline constexpr std::array<std::pair<std::string_view, int>, 5> NIVEL_SINCRONIA = {{
    {"fino", 2}, {"aproximado", 1}, {"sin_medir", 0}, {"sin_anclar", 0}, {"-", 0}}};
constexpr int nivel_sincronia(std::optional<std::string_view> estado) {
  if (!estado) return 0;
  for (const auto& [nombre, nivel] : NIVEL_SINCRONIA)
    if (nombre == *estado) return nivel;
  return 0;
}

inline constexpr int REGLA_HEREDADO = 2;  // placing a hand-marked piece from its measured neighbour
inline constexpr int REGLA_CORTO = 1;     // the short-clip rule (signature of the background search)
inline constexpr int REGLA_SONIDO = 1;    // the search by sound (same signature)

// ---- Files, folders and versions --------------------------------------------------------------

inline constexpr int VERSION_RESULTADOS = 5;  // written into the results file
inline constexpr int RESPALDOS_AUDIO = 5;     // dated backups of the results file kept
inline constexpr const char* CARPETA_SALIDA = "velandra";  // copies, caches, transcription memo
inline constexpr const char* ARCHIVO_TRANSCRIPCIONES = "transcripciones.json";  // in CARPETA_SALIDA
inline constexpr const char* ARCHIVO_FRASES = "frases_clave.json";  // in the project's data folder

// ---- Recorder-folder stage: fingerprints, twins, samples, soundbites -----------------------------

inline constexpr int MUESTRAS_HUELLA = 320;  // samples per fingerprint value at FS (one per 1/SR_HUELLA s)
inline constexpr double CORRELACION_MISMO_AUDIO = 0.99;  // fingerprints this alike: one recording twice
inline constexpr double COSENO_MISMA_TOMA = 0.5;         // spectra this alike: one take on two recorders
inline constexpr double TRAMO_MISMA_TOMA_S = 20.0;       // stretch compared for the take test
inline constexpr double DUR_MUESTRA_S = 90.0;            // transcription sample of the classification
inline constexpr double TRAMO_VOZ_S = 600.0;             // chunk of the per-second voice of a whole file
inline constexpr double MIN_SOUNDBITE_S = 0.3;           // shorter soundbites are skipped

// ---- Word lists and patterns ------------------------------------------------------------------

inline constexpr std::array<std::string_view, 9> FRASES_POR_DEFECTO = {
    "felicidades",        "felicitaciones",    "muchas felicidades", "que sean muy felices", "los queremos mucho",
    "te quiero mucho",    "un brindis",        "salud",              "por los novios"};
inline constexpr std::array<std::string_view, 3> FRASES_SUGERIDAS_MAS = {"mazal tov", "at mekudeshet li", "lejaim"};
inline constexpr auto FRASES_SUGERIDAS = [] {
  std::array<std::string_view, FRASES_POR_DEFECTO.size() + FRASES_SUGERIDAS_MAS.size()> r{};
  std::size_t i = 0;
  for (auto f : FRASES_POR_DEFECTO) r[i++] = f;
  for (auto f : FRASES_SUGERIDAS_MAS) r[i++] = f;
  return r;
}();

// A transcript word (accents and capitals removed) that begins with one of these is laughter.
inline constexpr std::array<std::string_view, 8> MARCAS_DE_RISA = {"jaja",   "jajaja", "jeje",  "jiji",
                                                                   "haha",   "hahaha", "risas", "laughter"};
// Stems that, in the lower-case path of a clip's video, mark dance or party material.
inline constexpr std::array<std::string_view, 6> PALABRAS_CON_MUSICA = {"danc", "party", "reception",
                                                                        "floor", "baile", "fiesta"};
// One word of the text anchoring: a run of Unicode letters, digits or underscores (ICU pattern).
inline constexpr std::string_view PATRON_PALABRA = "\\w+";
// The arguments of one transcription call, in the order the call's key stores them.
inline constexpr std::array<std::string_view, 5> ARGS_TRANSCRIPCION = {"ruta", "ini", "dur", "con_segmentos",
                                                                       "idioma"};

// No room on the project's disk for the corrected copy of a recording; the message is the
// recording's path. Neither an engine error of the catalogue nor an interruption.
class SinEspacioCopia : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Rates and the frame ----------------------------------------------------------------------

inline constexpr int FS = 16000;         // Hz, mono decoding of the measurements
inline constexpr double CUADRO_S = 1.0 / 30.0;  // one frame at 30 fps: the unit of the sync tolerances
inline constexpr int SR_GCC = 4000;      // Hz, GCC day anchoring and whole-file search
inline constexpr int SR_HUELLA = 50;     // Hz, energy envelopes

// ---- The delay line ---------------------------------------------------------------------------

inline constexpr double VENTANA_S = 20.0;
inline constexpr double VENTANA_MINIMA_S = 5.0;
inline constexpr double PASO_S = 10.0;
inline constexpr double BUSQUEDA_S = 5.0;
inline constexpr int MIN_VENTANAS = 5;
inline constexpr double MIN_FRACCION_IN = 0.5;
inline constexpr double MAX_RESIDUO_S = 0.005;
inline constexpr double MAX_RESIDUO_CONFIRMABLE_S = 0.01;
inline constexpr double MAX_DISPERSION_S = 0.01;
inline constexpr double MAX_DERIVA_PPM = 200.0;
inline constexpr double MIN_NITIDEZ = 8.0;
inline constexpr double SEPARACION_PICO_S = 0.15;
inline constexpr double MAX_SEGUNDO_PICO = 0.6;

// ---- One camera and one take ------------------------------------------------------------------

inline constexpr int MIN_VENTANAS_SOLO = 20;
inline constexpr double MAX_RESIDUO_SOLO_S = 0.002;
inline constexpr double MIN_FRACCION_IN_SOLO = 0.9;
inline constexpr double MAX_DIF_MITADES_S = 0.01;
inline constexpr double MAX_DIF_CLIP_S = 0.01;
inline constexpr double FRACCION_ENTREVISTA = 0.7;
inline constexpr double MIN_NITIDEZ_TOMA = 15.0;
inline constexpr double MAX_DIF_METODOS_S = 0.002;
inline constexpr double MARGEN_TOMA_S = 0.5;
inline constexpr double MIN_TOMA_S = 10.0;
inline constexpr double MAX_TOMA_S = 180.0;

// ---- Clip by clip -----------------------------------------------------------------------------

inline constexpr double MIN_CLIP_PROPIO_S = 10.0;
inline constexpr double MIN_ACUERDO_CLIP = 0.8;
inline constexpr double TOL_VENTANAS_CLIP = CUADRO_S / 2;  // half a frame
inline constexpr double TOL_ENV_CLIP_S = CUADRO_S;         // one frame
inline constexpr std::size_t MAX_CACHE_CAMARAS = std::size_t{1} << 30;  // bytes
// Memory one clip placement running beside others is counted for when their threads are sized.
inline constexpr double GB_POR_CLIP = 0.5;
// Bytes a whole-stretch voice envelope holds per input sample at its peak (the samples as doubles,
// the spectrum, its working copy and the band-passed signal).
inline constexpr int BYTES_POR_MUESTRA_ENVOLVENTE = 32;
// Threads one placement's windows are measured on (at full power).
inline constexpr int HILOS_VENTANAS = 4;
inline constexpr double BUSQUEDA_CLIP_S = 30.0;
inline constexpr double MAX_BUSQUEDA_CLIP_S = 120.0;
inline constexpr double MIN_SALTO_S = 0.1;
inline constexpr double MAX_SALTO_S = 2.0;
inline constexpr double MIN_NITIDEZ_BORDE = 15.0;
inline constexpr int MIN_VENTANAS_TRAMO = 3;
inline constexpr double VENTANA_BORDE_S = 1.0;
inline constexpr double PASO_BORDE_S = 0.1;
inline constexpr double VENTANA_FINA_S = 10.0;
inline constexpr double MIN_TRAMO_DERIVA_S = 120.0;
inline constexpr double TOL_MISMO_SALTO_S = 2.0;

// ---- Classification and transcription ---------------------------------------------------------

inline constexpr double MIN_DURACION_S = 20.0;
inline constexpr double MIN_NIVEL_DB = -45.0;
inline constexpr double ACTIVIDAD_PARA_TRANSCRIBIR = 0.02;
inline constexpr double VAD_PARA_TRANSCRIBIR = 0.2;
inline constexpr double MIN_CONFIANZA_IDIOMA = 0.5;
inline constexpr double MIN_CALIDAD_TEXTO = 0.5;
inline constexpr double VECES_SOBRE_MEDIANA = 3.0;
inline constexpr double TRAMO_ACTIVIDAD_S = 0.02;
inline constexpr int SEMILLA_WHISPER = 0;

// ---- Day anchoring ----------------------------------------------------------------------------

inline constexpr double TOL_CONSENSO_S = 5.0;
inline constexpr double TOL_DISPOSITIVO_S = 120.0;
inline constexpr int MIN_COHERENTES = 4;
inline constexpr double TOL_COHERENCIA_S = 3.0;
inline constexpr int NGRAMA = 3;
inline constexpr double MIN_NCC_EVENTO = 0.55;
inline constexpr double MIN_MARGEN_EVENTO = 2.5;
inline constexpr double MIN_NCC_CLIP = 0.7;
inline constexpr double PLANTILLA_S = 120.0;
inline constexpr double HUECO_MAX_S = 600.0;
inline constexpr std::size_t MAX_TRAZO_BYTES = std::size_t{100} << 20;
inline constexpr int MIN_CLIPS_ANCLA = 5;
inline constexpr double TOL_CLIPS_S = 1.5;
inline constexpr double MIN_CLIP_ANCLA_S = 8.0;
inline constexpr int MAX_CLIPS_ANCLA = 150;
inline constexpr Banda BANDA_GCC{200.0, 1900.0};
inline constexpr double MIN_NITIDEZ_VOTO = 12.0;
inline constexpr int MIN_VOTOS_GCC = 3;
inline constexpr double MIN_NITIDEZ_UNICO = 30.0;
inline constexpr double MAX_ARCHIVO_UNICO_S = 300.0;
inline constexpr int VOTOS_SUFICIENTES = 8;
inline constexpr int MAX_CLIPS_GCC = 40;
inline constexpr double MAX_CLIP_GCC_S = 120.0;

// Per-method widening of the coarse anchoring's agreement tolerance: a candidate of method m uses
// the larger of the caller's tolerance and m's entry (0.0 when m has none).
inline constexpr std::array<std::pair<std::string_view, double>, 1> TOLERANCIAS = {{{"dispositivo", TOL_DISPOSITIVO_S}}};
constexpr double tolerancia_de(std::string_view metodo, double tol) {
  for (const auto& [m, t] : TOLERANCIAS)
    if (m == metodo) return tol < t ? t : tol;
  return tol < 0.0 ? 0.0 : tol;
}

// ---- Continuity, twins, clipping and copies ---------------------------------------------------

inline constexpr double TOL_CONTINUIDAD_S = 3.0;
inline constexpr double TOL_CORTE_S = 0.5;
inline constexpr double MAX_RECORTES_MIN = 2.0;
inline constexpr int VENTANAS_RECORTE = 3;
inline constexpr int MUESTRAS_SEGUIDAS_RECORTE = 3;
inline constexpr double MAX_DERIVA_SIN_COPIA_S = 0.002;

// ---- The timeline plan ------------------------------------------------------------------------

inline constexpr double MAX_HUECO_S = 1.0;
inline constexpr double TOL_UNION_S = 0.05;
inline constexpr double MIN_HABLA_SIN_MUSICA = 0.6;
inline constexpr double MIN_VOZ_PLANO = 0.3;
inline constexpr double MIN_PARCIAL_S = 10.0;
inline constexpr double MIN_TRAMO_CAMARA_S = 2.0;
inline constexpr double MAX_AJUSTE_CAMARA_DB = 12.0;
inline constexpr double MAX_SUBIDA_CAMARA_DB = 6.0;
inline constexpr double MAX_PICO_RELLENO_DB = -1.0;

// ---- Voice shots, short clips and the search by sound -----------------------------------------

inline constexpr double HEREDADO_RADIO_S = 1.05;
inline constexpr double VENTANA_UNICA_S = 2.0;
struct ReglaCorta {
  double min_pedazo_s;
  int min_ventanas;
  double ancho_s;
};
inline constexpr ReglaCorta REGLA_CORTA{2.0, 3, 20.0};
inline constexpr double MIN_PEDAZO_CORTO_S = REGLA_CORTA.min_pedazo_s;
inline constexpr int MIN_VENTANAS_CORTO = REGLA_CORTA.min_ventanas;
inline constexpr double ANCHO_CORTO_S = REGLA_CORTA.ancho_s;
inline constexpr std::array<Banda, 3> BANDAS_CORTO = {{{200.0, 900.0}, {900.0, 1900.0}, {1900.0, 3800.0}}};
inline constexpr double MAX_CORTO_GENERAL_S = 60.0;
// Recorder audio needed on each side of a clip for the short rule and the confirmation by sound.
inline constexpr double LEER_CORTO_S = (BUSQUEDA_CLIP_S + ANCHO_CORTO_S) + HEREDADO_RADIO_S;
inline constexpr int MIN_VENTANAS_BORDE = 3;
inline constexpr double MIN_NITIDEZ_BUSCAR = MIN_NITIDEZ;
inline constexpr double TROZO_BUSCAR_S = 600.0;
inline constexpr std::array<Banda, 3> BANDAS_RESPALDO = BANDAS_CORTO;
inline constexpr std::array<Banda, 4> BANDAS_ONSET = {
    {{300.0, 700.0}, {700.0, 1500.0}, {1500.0, 2500.0}, {2500.0, 3800.0}}};
inline constexpr int MAX_VENTANAS_RESPALDO = 24;

// ---- Soundbites -------------------------------------------------------------------------------

inline constexpr std::pair<double, double> MARGENES_SOUNDBITE = {1.0, 3.0};
inline constexpr double ANTES_S = MARGENES_SOUNDBITE.first;    // kept before a key moment
inline constexpr double DESPUES_S = MARGENES_SOUNDBITE.second;  // kept after it

// ---- The module's own limits and bands --------------------------------------------------------

inline constexpr double LIMITE_FFMPEG_S = 1800.0;  // longest ffmpeg decode before it is killed
inline constexpr Banda BANDA_VOZ{200.0, 3800.0};

}  // namespace velandra
