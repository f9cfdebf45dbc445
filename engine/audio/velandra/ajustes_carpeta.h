// Settings of the recorder-folder stage (listing, classification, transcription memo, key phrases
// and soundbites), kept together so that they can join the module's one settings header.
#pragma once

namespace velandra {

// Classes of a recorder file.
inline constexpr const char* CLASE_VOZ = "voz";
inline constexpr const char* CLASE_SIN_VOZ = "sin_voz";
inline constexpr const char* CLASE_VACIO = "vacio";

// Fingerprint frames per second: one RMS value per 320 samples at 16000 Hz.
inline constexpr int SR_HUELLA = 50;
inline constexpr int MUESTRAS_HUELLA = 320;

// Class rule.
inline constexpr double MIN_DURACION_S = 20.0;
inline constexpr double MIN_NIVEL_DB = -45.0;
inline constexpr double ACTIVIDAD_PARA_TRANSCRIBIR = 0.02;
inline constexpr double VAD_PARA_TRANSCRIBIR = 0.2;
inline constexpr double MIN_CALIDAD_TEXTO = 0.5;
inline constexpr double MIN_CONFIANZA_IDIOMA = 0.5;
inline constexpr double VECES_SOBRE_MEDIANA = 3.0;
inline constexpr double TRAMO_ACTIVIDAD_S = 0.02;

// Twin tests.
inline constexpr double CORRELACION_MISMO_AUDIO = 0.99;
inline constexpr double COSENO_MISMA_TOMA = 0.5;
inline constexpr double TRAMO_MISMA_TOMA_S = 20.0;

// Length of a transcription sample of the classification.
inline constexpr double DUR_MUESTRA_S = 90.0;
// Chunk length of the per-second voice of a whole file.
inline constexpr double TRAMO_VOZ_S = 600.0;

// Whisper model seed (the temperature fallback samples).
inline constexpr long long SEMILLA_WHISPER = 0;

// Key phrases file, in the project folder.
inline constexpr const char* ARCHIVO_FRASES = "frases_clave.json";
// Transcription memo, in the `velandra` output folder.
inline constexpr const char* ARCHIVO_TRANSCRIPCIONES = "transcripciones.json";

// Soundbites: seconds kept before and after a key moment; shorter windows are skipped.
inline constexpr double ANTES_S = 1.0;
inline constexpr double DESPUES_S = 3.0;
inline constexpr double MIN_SOUNDBITE_S = 0.3;

}  // namespace velandra
