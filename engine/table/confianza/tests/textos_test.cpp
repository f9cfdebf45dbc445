// The catalogue's sentences, one row per example (key, values, es, en), and the formatters they
// are made with; both catalogues keep the same keys, order and parameter counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "confianza/confianza.h"

namespace {

using confianza::Json;

// One row of the table: the key, the values in placeholder order, then the two expected texts.
// Rows are filled by position, so the Spanish text must come before the English one; both are
// strings, and swapping them still compiles but fails the comparison.
struct Caso {
  // A dot picks an entry inside a group: "mics.verde" is the entry "verde" of the group "mics".
  std::string clave;
  // One element per parameter of the template. A list counts as a single value, so "motivos" gets
  // a vector holding one Json array, and null is a legal value, as in the first "cabecera" row.
  std::vector<Json> args;
  std::string es, en;
};

// Each template gives its example's two texts, Spanish first.
void escriben(const std::vector<Caso>& casos) {
  for (const auto& c : casos) {
    // Both languages come back from one call, so a single lookup covers the pair.
    const Json t = confianza::_t(c.clave, c.args);
    // EXPECT, not ASSERT, so a wrong row is reported and the loop goes on to the next. The message
    // carries the key and the values because many rows share a key and the key alone wouldn't tell
    // which one failed.
    EXPECT_EQ(t, (Json{{"es", c.es}, {"en", c.en}})) << c.clave << " " << Json(c.args).dump();
    // Pins the order of the object's keys as well as its content. It needs a Json type that keeps
    // insertion order: one that sorts its keys would put "en" before "es" and fail here on every
    // row.
    EXPECT_EQ(t.begin().key(), "es");
  }
}

// Several rows of one key pin which value drives the plural. In "tMics" it is the total, not the
// first number: {0, 1} expects "0 de 1 audio", singular, and {2, 3} expects "audios". "suena" with
// {5, 1} likewise gives "plano". In "discursos" each count inflects its own words, so {2, 0, 0, 1}
// expects "2 discursos", "0 entran enteros" and "1 espera". Zero takes the plural.
TEST(Textos, CadaPlantillaEscribeSusEjemplosEnLosDosIdiomas) {
  // Used by the last "ppm" row: a value that is not a number is expected to be written as "nan"
  // inside the sentence, without an exception.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Optional clauses vanish in some rows: a null or empty version drops the "con ..." part of
  // "cabecera", and a zero drops the last clause of "tAfuera", "material" and "transcritos", while
  // "discursos" and "fragmentos" write their zeros. In "cam" a name made of "Cámara" or "Camera"
  // and one capital letter is dropped even when that letter differs from the label, so "A" with
  // "Camera C" expects "Camera A"; "camera b", "Camera AB" and "Cámara 1" stay. Exact ties round
  // to the even digit: 1.25 gives 1.2, and for "ppm" -2.5 gives 2, without its sign, and 3.5 gives
  // 4.
  const std::vector<Caso> casos = {
      // Header, headline and footage.
      {"cabecera", {"Boda", "March 5, 2024", nullptr}, "Boda. Analizado el March 5, 2024.", "Boda. Analyzed on March 5, 2024."},
      {"cabecera", {"Boda", "f", ""}, "Boda. Analizado el f.", "Boda. Analyzed on f."},
      {"cabecera", {"Boda", "March 5, 2024", "2.1.0"}, "Boda. Analizado el March 5, 2024 con Quelmora 2.1.0.",
       "Boda. Analyzed on March 5, 2024 with Quelmora 2.1.0."},
      {"tCamaras", {2, 3}, "2 de 3 cámaras sincronizadas por el audio", "2 of 3 cameras synced by audio"},
      {"tMics", {1, 1}, "1 de 1 audio de micrófono colocado al cuadro", "1 of 1 microphone audio placed to the frame"},
      {"tMics", {0, 1}, "0 de 1 audio de micrófono colocado al cuadro", "0 of 1 microphone audio placed to the frame"},
      {"tMics", {2, 3}, "2 de 3 audios de micrófono colocados al cuadro", "2 of 3 microphone audios placed to the frame"},
      {"tAfuera", {1, 0}, "1 fragmento afuera", "1 fragment left out"},
      {"tAfuera", {1, 1}, "1 fragmento afuera, 1 de ellos casi entran", "1 fragment left out, 1 of them almost made it"},
      {"tAfuera", {12, 2}, "12 fragmentos afuera, 2 de ellos casi entran", "12 fragments left out, 2 of them almost made it"},
      {"tRevisar", {0}, "Nada para revisar", "Nothing to review"},
      {"tRevisar", {1}, "1 cosa para revisar", "1 thing to review"},
      {"material", {4, "1 h 2 min", 3, 0}, "4 videos, 1 h 2 min filmados, 3 cámaras.", "4 videos, 1 h 2 min shot, 3 cameras."},
      {"material", {4, "1 h 2 min", 3, 1}, "4 videos, 1 h 2 min filmados, 3 cámaras, 1 audio de micrófono.",
       "4 videos, 1 h 2 min shot, 3 cameras, 1 microphone audio."},
      {"material", {3, "1 h 20 min", 2, 0}, "3 videos, 1 h 20 min filmados, 2 cámaras.", "3 videos, 1 h 20 min shot, 2 cameras."},
      {"tardo", {"2 min 5 s"}, "El análisis tardó 2 min 5 s.", "The analysis took 2 min 5 s."},
      // The camera label: a generic name is dropped, compared byte by byte.
      {"cam", {"A", "Cámara A"}, "Cámara A", "Camera A"},
      {"cam", {"A", "Camera C"}, "Cámara A", "Camera A"},
      {"cam", {"B", "Cámara D"}, "Cámara B", "Camera B"},
      {"cam", {"A", "Cámara 1"}, "Cámara A, Cámara 1", "Camera A, Cámara 1"},
      {"cam", {"A", "camera b"}, "Cámara A, camera b", "Camera A, camera b"},
      {"cam", {"A", "Camera AB"}, "Cámara A, Camera AB", "Camera A, Camera AB"},
      {"cam", {"A", "Cámara B2"}, "Cámara A, Cámara B2", "Camera A, Cámara B2"},
      {"cam", {"A", "Principal"}, "Cámara A, Principal", "Camera A, Principal"},
      {"cam", {"?", "cam3"}, "Cámara ?, cam3", "Camera ?, cam3"},
      {"cam", {"A", ""}, "Cámara A", "Camera A"},
      {"cam", {"A", nullptr}, "Cámara A", "Camera A"},
      {"hora", {"Cam", "Motivo."}, "Cam: es la cámara de hora. Motivo.", "Cam: this is the time camera. Motivo."},
      {"confirmada", {5, 5}, "Confirmada en 5 de 5 puntos del evento.", "Confirmed at 5 of 5 points in the event."},
      {"correccion", {-0.042}, "Corrección de -0,0420 s.", "Correction of -0.0420 s."},
      {"correccion", {0}, "Corrección de 0,0000 s.", "Correction of 0.0000 s."},
      {"correccion", {0.5}, "Corrección de 0,5000 s.", "Correction of 0.5000 s."},
      {"manualAuto", {1.23456}, "La corrección automática era de 1,2346 s.", "The automatic correction was 1.2346 s."},
      {"mediciones", {5, 6}, "5 de 6 mediciones independientes coinciden a 40 ms o menos.",
       "5 of 6 independent measurements agree within 40 ms."},
      {"mediciones", {3, 4}, "3 de 4 mediciones independientes coinciden a 40 ms o menos.",
       "3 of 4 independent measurements agree within 40 ms."},
      // Angles and transcription.
      {"coincidencia", {0.4567}, "Coincidencia mínima 0,457; hace falta 0,5.", "Lowest match 0.457; 0.5 is needed."},
      {"coincidencia", {1}, "Coincidencia mínima 1,000; hace falta 0,5.", "Lowest match 1.000; 0.5 is needed."},
      {"apiladoReloj", {"boda_0012.MP4", 3, 1},
       "Discurso en boda_0012.MP4: 3 ángulos apilados, 1 de ellos por el reloj porque el audio no coincidió lo suficiente.",
       "Speech in boda_0012.MP4: 3 angles stacked, 1 of them by clock because the audio didn't match enough."},
      {"angulosFuera", {1}, "1 ángulo de discurso no se pudo sincronizar y quedó en Sin usar.",
       "1 speech angle could not be synced and is in Unused."},
      {"angulosFuera", {2}, "2 ángulos de discurso no se pudieron sincronizar y quedaron en Sin usar.",
       "2 speech angles could not be synced and are in Unused."},
      {"transcritos", {1, 1, 0, 0}, "1 video transcrito, 1 con voz detectada.", "1 video transcribed, 1 with voice detected."},
      {"transcritos", {5, 3, 1, 2}, "5 videos transcritos, 3 con voz detectada, 1 omitido por calidad, 2 con error.",
       "5 videos transcribed, 3 with voice detected, 1 skipped for quality, 2 with errors."},
      {"transcritos", {0, 0, 2, 0}, "0 videos transcritos, 0 con voz detectada, 2 omitidos por calidad.",
       "0 videos transcribed, 0 with voice detected, 2 skipped for quality."},
      {"idiomas", {"Spanish, English"}, "Idiomas detectados en las frases claras: Spanish, English.",
       "Languages detected in clear phrases: Spanish, English."},
      // Microphones.
      {"micPlanos", {"M.WAV", 2, 3}, "M.WAV: sincronizado en 2 de 3 planos medidos.", "M.WAV: synced in 2 of 3 measured shots."},
      {"micPlanos", {"M.WAV", 0, 1}, "M.WAV: sincronizado en 0 de 1 plano medido.", "M.WAV: synced in 0 of 1 measured shot."},
      {"residuo", {1.25, 7, 9}, "Residuo de 1,2 ms (el límite es 5 ms). 7 de 9 ventanas sobre la misma recta.",
       "Residual of 1.2 ms (the limit is 5 ms). 7 of 9 windows on the same line."},
      {"residuo", {3, 0, 0}, "Residuo de 3,0 ms (el límite es 5 ms). 0 de 0 ventanas sobre la misma recta.",
       "Residual of 3.0 ms (the limit is 5 ms). 0 of 0 windows on the same line."},
      {"ppm", {-2.5}, "Su reloj corre 2 ppm distinto al de la cámara.", "Its clock runs 2 ppm off the camera's."},
      {"ppm", {3.5}, "Su reloj corre 4 ppm distinto al de la cámara.", "Its clock runs 4 ppm off the camera's."},
      {"ppm", {-0.4}, "Su reloj corre 0 ppm distinto al de la cámara.", "Its clock runs 0 ppm off the camera's."},
      {"ppm", {nan}, "Su reloj corre nan ppm distinto al de la cámara.", "Its clock runs nan ppm off the camera's."},
      {"saltos", {1}, "El aparato perdió audio 1 vez durante la grabación.", "The device lost audio 1 time during the recording."},
      {"saltos", {4}, "El aparato perdió audio 4 veces durante la grabación.", "The device lost audio 4 times during the recording."},
      {"suena", {5, 1}, "El micrófono suena en 5 de 1 plano de discurso del corte.",
       "The microphone plays in 5 of 1 speech shot in the cut."},
      {"noColocados.mic_sin_confirmar", {1},
       "1 audio no se colocó: se sabe cuándo suena, pero no coincide al cuadro con el video.",
       "1 audio was not placed: it's known when it plays, but it doesn't match the video to the frame."},
      {"noColocados.mic_sin_confirmar", {2},
       "2 audios no se colocaron: se sabe cuándo suenan, pero no coinciden al cuadro con el video.",
       "2 audios were not placed: it's known when they play, but they don't match the video to the frame."},
      {"noColocados.mic_sin_video", {3}, "3 audios no se colocaron: sonaron cuando ninguna cámara grababa.",
       "3 audios were not placed: they played when no camera was recording."},
      {"sinVoz", {1}, "1 audio sin voz: no se coloca solo.", "1 audio without voice: it isn't placed on its own."},
      {"sinVoz", {0}, "0 audios sin voz: no se colocan solos.", "0 audios without voice: they aren't placed on their own."},
      {"copias", {2}, "2 copias de seguridad reconocidas: van al corte en su propia pista.",
       "2 backup copies recognized: they go to the cut on their own track."},
      // Speeches.
      {"discursos", {3, 2, 1, 0}, "3 discursos detectados: 2 entran enteros, 1 marcado como no discurso, 0 esperan tu decisión.",
       "3 speeches detected: 2 go in whole, 1 marked as not a speech, 0 waiting for your decision."},
      {"discursos", {1, 1, 0, 0}, "1 discurso detectado: 1 entra entero, 0 marcados como no discurso, 0 esperan tu decisión.",
       "1 speech detected: 1 goes in whole, 0 marked as not a speech, 0 waiting for your decision."},
      {"discursos", {2, 0, 0, 1}, "2 discursos detectados: 0 entran enteros, 0 marcados como no discurso, 1 espera tu decisión.",
       "2 speeches detected: 0 go in whole, 0 marked as not a speech, 1 waiting for your decision."},
      {"mics.verde", {1}, "1 discurso con micrófono sincronizado.", "1 speech with a synced microphone."},
      {"mics.ambar", {2}, "2 discursos con micrófono sin sincronía exacta.", "2 speeches with a microphone not exactly in sync."},
      {"mics.gris", {4}, "4 discursos con audio de cámara, sin micrófono aparte.",
       "4 speeches with camera audio, no separate microphone."},
      // What was left out.
      {"fragmentos", {12, 5, 7}, "12 fragmentos revisados: 5 elegidos, 7 afuera.", "12 fragments reviewed: 5 picked, 7 left out."},
      {"fragmentos", {1, 1, 0}, "1 fragmento revisado: 1 elegido, 0 afuera.", "1 fragment reviewed: 1 picked, 0 left out."},
      {"fragmentos", {0, 0, 0}, "0 fragmentos revisados: 0 elegidos, 0 afuera.", "0 fragments reviewed: 0 picked, 0 left out."},
      {"motivos", {Json::array({"Movido 5", "Luz 2", "Sin gente 2"})}, "Movido 5. Luz 2. Sin gente 2.",
       "Movido 5. Luz 2. Sin gente 2."},
      {"motivos", {Json::array()}, ".", "."},
      {"casi", {1}, "1 quedó muy cerca de entrar: está en Rechazados, por si quieres rescatarlo.",
       "1 almost made it: it is in Rejected, in case you want to rescue it."},
      {"casi", {0}, "0 quedaron muy cerca de entrar: están en Rechazados, por si quieres rescatarlos.",
       "0 almost made it: they are in Rejected, in case you want to rescue them."},
      {"casiLimite", {1}, "Quedó a 25 % o menos de su límite.", "It was within 25% of its limit."},
      {"casiLimite", {2}, "Quedaron a 25 % o menos de su límite.", "They were within 25% of their limit."},
      {"sinMedir", {1}, "1 no se pudo medir: también está en Rechazados.", "1 couldn't be measured: it is in Rejected too."},
      {"sinMedir", {4}, "4 no se pudieron medir: también están en Rechazados.", "4 couldn't be measured: they are in Rejected too."},
      {"aMano", {1, 0}, "A mano: sumaste 1 y quitaste 0.", "By hand: you added 1 and removed 0."},
      // Review list: the name goes in unchanged, an empty one keeps the fixed ending.
      {"revisar.video_ilegible", {"CAM_0001.MP4"}, "CAM_0001.MP4 no se pudo abrir.", "CAM_0001.MP4 couldn't be opened."},
      {"revisar.hora_dudosa", {"Cámara B"}, "La hora de Cámara B no es segura.", "Cámara B's time isn't reliable."},
      {"revisar.discursos_ilegibles", {"firolento.json"},
       "firolento.json: no se pudo leer una parte de los discursos que marcaste.",
       "firolento.json: part of the speeches you marked couldn't be read."},
      {"revisar.enlace_inutil", {"ZOOM0001.WAV"}, "ZOOM0001.WAV, un audio que enlazaste a un clip, no se puede usar en el corte.",
       "ZOOM0001.WAV, an audio file you linked to a clip, can't be used in the cut."},
      {"revisar.enlaces_inutiles", {"audios_enlazados.json", 3000},
       "audios_enlazados.json: en total 3000 audios enlazados no se pueden usar en el corte.",
       "audios_enlazados.json: in all, 3000 linked audio files can't be used in the cut."},
      {"revisar.enlaces_inutiles", {"audios_enlazados.json", 1},
       "audios_enlazados.json: en total 1 audio enlazado no se puede usar en el corte.",
       "audios_enlazados.json: in all, 1 linked audio file can't be used in the cut."},
      {"revisar.mic_sin_usar", {"MIC_01.WAV"}, "MIC_01.WAV está sincronizado, pero ningún plano del corte lo usa.",
       "MIC_01.WAV is synced, but no shot in the cut uses it."},
      {"revisar.video_ilegible", {""}, " no se pudo abrir.", " couldn't be opened."},
      {"revisar.hora_dudosa", {""}, "La hora de  no es segura.", "'s time isn't reliable."},
      {"revisar.mic_sin_voz", {""}, ": no se detectó voz.", ": no voice was detected."},
      {"revisar.video_ilegible", {"{n}%<b>"}, "{n}%<b> no se pudo abrir.", "{n}%<b> couldn't be opened."},
  };
  // The last "video_ilegible" row holds braces, a percent sign and a tag in the file name. They
  // must come out untouched, so a value must not be scanned again for placeholders, nor escaped,
  // after it is put into the sentence.
  escriben(casos);
}

// A recording left unplaced because the speech model did not load: the trust report's microphone
// row (one and several) and the review list's line.
TEST(Textos, AudiosSinColocarPorFaltaDelModeloDeVoz) {
  // The number changes more than the noun. With 2, the verb, the pronoun in "ubicarlos" and the
  // closing "Quedan" all turn plural, so both rows are needed to cover the whole sentence. The
  // "revisar" entry with the same name takes a file name instead of a count and has no plural
  // form.
  escriben({
      {"noColocados.mic_sin_modelo", {1},
       "1 audio no se colocó: no se pudo cargar el modelo de voz que hace falta para ubicarlo. Queda en «sin usar», en la "
       "carpeta Audio de micrófonos.",
       "1 audio was not placed: the speech model needed to place it couldn't be loaded. It stays in \"unused\", in the "
       "Microphone audio folder."},
      {"noColocados.mic_sin_modelo", {2},
       "2 audios no se colocaron: no se pudo cargar el modelo de voz que hace falta para ubicarlos. Quedan en «sin usar», en "
       "la carpeta Audio de micrófonos.",
       "2 audios were not placed: the speech model needed to place them couldn't be loaded. They stay in \"unused\", in the "
       "Microphone audio folder."},
      {"revisar.mic_sin_modelo", {"ZOOM0001.WAV"}, "ZOOM0001.WAV: no se colocó porque no se pudo cargar el modelo de voz.",
       "ZOOM0001.WAV: not placed because the speech model couldn't be loaded."},
  });
}

// Compares the shape of the two catalogues without formatting a sentence. Each item listed is a
// pair of key and parameter count, so a key that is renamed, moved or given another parameter in
// one language alone makes the lists differ.
TEST(Textos, LosDosCatalogosTienenLasMismasClavesEnElMismoOrdenYAridad) {
  const auto es = confianza::_claves("es"), en = confianza::_claves("en");
  // ASSERT, because the loop below indexes this list with the positions of the 67 names in orden;
  // a shorter list has to end the test before it is read past its end. Adding a key means changing
  // this number and orden together.
  ASSERT_EQ(es.size(), 67u);
  // Once this holds, checking the Spanish list against orden covers the English one too.
  EXPECT_EQ(es, en);
  EXPECT_EQ(es.front().first, "titulo");
  EXPECT_EQ(es.back().first, "limites");
  // The full order written out by hand. Comparing the catalogues with each other can't notice a
  // key moved in both at once; this list does.
  const std::vector<std::string> orden = {
      "titulo",       "cabecera",     "local",          "enCurso",      "pie",         "secciones",   "estado",
      "detalle",      "tCamaras",     "tMics",          "tAfuera",      "tRevisar",    "material",    "tardo",
      "cam",          "hora",         "motivo",         "audioFina",    "confirmada",  "correccion",  "mediciones",
      "audioSegundo", "audioDudosa",  "audioViejo",     "red",          "zona",        "manual",      "manualAuto",
      "secuencia",    "propio",       "unaCamara",      "sinSincronia", "apilado",     "coincidencia", "apiladoReloj",
      "angulosFuera", "micPlanos",    "micColocado",    "residuo",      "alCuadro",    "deriva",      "ppm",
      "saltos",       "aproximado",   "suena",          "sinMicro",     "noColocados", "sinVoz",      "vacios",
      "copias",       "micDesconectado", "micViejo",    "discursos",    "mics",        "fragmentos",  "motivos",
      "casi",         "casiLimite",   "sinMedir",       "aMano",        "nadaBorrado", "transcritos", "idiomas",
      "sinTranscribir", "nadaRevisar", "revisar",       "limites"};
  // Printing the index helps with a key inserted in the middle: it shifts the ones after it, and
  // the first index reported is where the order broke.
  for (std::size_t i = 0; i < orden.size(); ++i) EXPECT_EQ(es[i].first, orden[i]) << i;
  // In the top-level list a group is a single item, so a difference among its inner entries
  // wouldn't show there. Each group is therefore listed by name and compared on its own.
  for (const char* g : {"secciones", "estado", "motivo", "noColocados", "mics", "revisar"})
    EXPECT_EQ(confianza::_claves("es", g), confianza::_claves("en", g)) << g;
  const auto rev = confianza::_claves("es", "revisar");
  // Stops the test before front() and back(), which are undefined on an empty list. The same 19 is
  // checked again in the lookup test below, so a new "revisar" entry changes both places.
  ASSERT_EQ(rev.size(), 19u);
  EXPECT_EQ(rev.front(), (std::pair<std::string, int>{"video_ilegible", 1}));
  // Two parameters, the file name and the count, as in the "enlaces_inutiles" rows of the first
  // table.
  EXPECT_EQ(rev.back(), (std::pair<std::string, int>{"enlaces_inutiles", 2}));
  // Compares just the number of sentences; the wording of the last one is checked in the next
  // test.
  EXPECT_EQ(confianza::_limites("es").size(), confianza::_limites("en").size());
}

// Covers the lookups that don't fill a template, then the errors. A path that leads to no text
// expects std::out_of_range, while a path that exists but gets the wrong number or type of values
// expects std::invalid_argument.
TEST(Textos, BusquedaDeTextosFijosGruposYErrores) {
  EXPECT_EQ(confianza::_t("titulo"), (Json{{"es", "Informe de confianza"}, {"en", "Trust report"}}));
  EXPECT_EQ(confianza::_t("titulo", {1, 2}), confianza::_t("titulo"));  // a fixed text ignores values
  EXPECT_EQ(confianza::_t("secciones.limites"),
            (Json{{"es", "Qué no mide este informe"}, {"en", "What this report does not measure"}}));
  EXPECT_EQ(confianza::_t("estado.atento"), (Json{{"es", "conviene mirar"}, {"en", "worth a look"}}));
  // Here each language holds an array of sentences instead of one string.
  const Json l = confianza::_t("limites");
  // Index 3 is read below, and on a const Json an index past the end is undefined behaviour, not
  // an exception, so the size has to be confirmed first.
  ASSERT_EQ(l["es"].size(), 4u);
  EXPECT_EQ(l["es"][3], "Una sincronía «por el audio» compara el sonido de las cámaras. No mira los labios.");
  EXPECT_EQ(l["en"][3], "A sync \"by audio\" compares the sound of the cameras. It doesn't look at lips.");
  EXPECT_EQ(confianza::_t("revisar")["es"].size(), 19u);  // the group itself, not called

  // The group exists and the entry doesn't. A review code with no sentence of its own must raise
  // an error instead of producing an empty or generic line.
  EXPECT_THROW(confianza::_t("revisar.codigo_nuevo", {"x"}), std::out_of_range);
  EXPECT_THROW(confianza::_t("titulo.sub"), std::out_of_range);  // through a fixed text
  EXPECT_THROW(confianza::_t("noExiste"), std::out_of_range);
  // The count must match exactly: "tCamaras" takes two values, and both one and three are refused.
  // This differs from a fixed text such as "titulo", where extra values are ignored.
  EXPECT_THROW(confianza::_t("tCamaras", {1}), std::invalid_argument);
  EXPECT_THROW(confianza::_t("tCamaras", {1, 2, 3}), std::invalid_argument);
  // The number of values is right but the type isn't: this template formats its value with four
  // decimals, so text is refused.
  EXPECT_THROW(confianza::_t("correccion", {"x"}), std::invalid_argument);
  // The check reaches inside the list: the single argument is an array, as it should be, but its
  // element is a number and not a string.
  EXPECT_THROW(confianza::_t("motivos", {Json::array({1})}), std::invalid_argument);
  // An unknown language raises the same error as an unknown key, with no fallback to Spanish or
  // English.
  EXPECT_THROW(confianza::_t_idioma("fr", "titulo"), std::out_of_range);
}

TEST(Textos, NumerosDuracionesYPlurales) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Value, number of decimals, whether the decimal mark is a comma, and the expected text. The
  // value is a Json so that integers and doubles can share the table.
  struct D {
    Json x;
    int n;
    bool coma;
    std::string r;
  };
  // 0.125 is exact in binary, a true tie, and goes to the even digit: 0.12. 2.675 is stored
  // slightly below its written value, so it gives 2.67 and not 2.68. -0.00004 rounds to zero at
  // four places but keeps its minus sign. Integers are padded like doubles, 3 becoming "3,00", and
  // with zero decimals no mark is written. The non-finite rows expect a bare word without a sign,
  // even for -inf.
  for (const auto& c : std::vector<D>{{0.125, 2, false, "0.12"},
                                      {2.675, 2, false, "2.67"},
                                      {-0.00004, 4, true, "-0,0000"},
                                      {0.04, 4, true, "0,0400"},
                                      {12.5, 1, false, "12.5"},
                                      {3, 2, true, "3,00"},
                                      {7, 0, false, "7"},
                                      {nan, 2, false, "nan"},
                                      {-nan, 2, false, "nan"},
                                      {-inf, 1, true, "inf"}})
    EXPECT_EQ(confianza::_d(c.x, c.n, c.coma), c.r) << c.x.dump();
  // Text that looks like a number is not converted.
  EXPECT_THROW(confianza::_d("1", 2, false), std::invalid_argument);
  // C++ would turn true into 1 without complaint, but in Json a boolean is not a number, so it has
  // to be refused explicitly.
  EXPECT_THROW(confianza::_d(true, 2, false), std::invalid_argument);

  // Rounding to whole seconds comes before the split into units: 59.5 becomes 60 and expects "1
  // min 0 s", not "59 s" or "60 s". Ties go to even, so 0.5 gives 0 and 1.5 gives 2. From 3600 on
  // the seconds are cut off, not rounded into the minutes: 3725 is 1 h, 2 min and 5 s and expects
  // "1 h 2 min". Null, NaN and infinity expect "0 s".
  const std::vector<std::pair<Json, std::string>> dur = {
      {nullptr, "0 s"},       {0, "0 s"},          {0.5, "0 s"},         {1.5, "2 s"},         {45, "45 s"},
      {59.5, "1 min 0 s"},    {125, "2 min 5 s"},  {720, "12 min 0 s"},  {3599.4, "59 min 59 s"}, {3600, "1 h 0 min"},
      {3725, "1 h 2 min"},    {7325, "2 h 2 min"}, {7200, "2 h 0 min"},  {nan, "0 s"},         {inf, "0 s"}};
  // dump() writes NaN and infinity as null, so a failure in one of those rows prints the same
  // label as the null row.
  for (const auto& [s, r] : dur) EXPECT_EQ(confianza::_dur(s), r) << s.dump();

  EXPECT_EQ(confianza::_pl(0, "cámara", "cámaras"), "0 cámaras");
  EXPECT_EQ(confianza::_pl(1, "cámara", "cámaras"), "1 cámara");
  // Singular depends on the value being equal to 1, so the double 1.0 takes it too, but the number
  // is printed as Json writes it, with its decimal.
  EXPECT_EQ(confianza::_pl(1.0, "x", "xs"), "1.0 x");
  EXPECT_EQ(confianza::_pl(1.5, "x", "xs"), "1.5 xs");
  // This pair expects the chosen word alone, without the number, for verbs that stand away from
  // their count in the sentence.
  EXPECT_EQ(confianza::_v(1, "suena", "suenan"), "suena");
  EXPECT_EQ(confianza::_v(0, "suena", "suenan"), "suenan");
}

TEST(Textos, FechasNombresYLetras) {
  // The date is a Json and not a string because null is one of the inputs; it expects an empty
  // text.
  struct F {
    Json iso;
    std::string es, en;
  };
  // What can't be read as a date comes back unchanged in both languages. That includes a day that
  // doesn't exist, such as February 30, whereas February 29 is accepted in 2024, a leap year. A
  // time after the date is left out of the text. Month and day may lack their leading zero when
  // the date stands alone, but "2025-3-5T10" is returned as it came.
  for (const auto& c : std::vector<F>{{"2025-03-05T14:22:11", "5 de marzo de 2025", "March 5, 2025"},
                                      {"2024-12-31", "31 de diciembre de 2024", "December 31, 2024"},
                                      {"2025-3-5", "5 de marzo de 2025", "March 5, 2025"},
                                      {"2025-02-30", "2025-02-30", "2025-02-30"},
                                      {"2024-02-29T00:00:00", "29 de febrero de 2024", "February 29, 2024"},
                                      {"2025-3-5T10", "2025-3-5T10", "2025-3-5T10"},
                                      {"boda", "boda", "boda"},
                                      {"14:22:11", "14:22:11", "14:22:11"},
                                      {"", "", ""},
                                      {nullptr, "", ""}}) {
    EXPECT_EQ(confianza::_fecha(c.iso, "es"), c.es) << c.iso.dump();
    EXPECT_EQ(confianza::_fecha(c.iso, "en"), c.en) << c.iso.dump();
  }
  // The date is valid here, so the error can come only from the language.
  EXPECT_THROW(confianza::_fecha("2025-03-05", "fr"), std::out_of_range);

  EXPECT_EQ(confianza::_nombre("/Volumes/Boda/CAM_0001.MP4"), "CAM_0001.MP4");
  // Backslashes must split the path on any platform, since a path written on Windows may be read
  // elsewhere; std::filesystem on POSIX systems would take this whole string as the file name.
  EXPECT_EQ(confianza::_nombre("C:\\Boda\\CAM_0002.MP4"), "CAM_0002.MP4");
  // A path ending in a separator has nothing after it and gives an empty name, not the folder's.
  EXPECT_EQ(confianza::_nombre("/Volumes/Boda/"), "");
  EXPECT_EQ(confianza::_nombre("suelto.wav"), "suelto.wav");

  // Numbering starts at zero and continues as spreadsheet columns do, so labels don't run out
  // after 26.
  EXPECT_EQ(confianza::_letra(0), "A");
  EXPECT_EQ(confianza::_letra(25), "Z");
  // There is no zero digit, so "AA" follows "Z". With two letters the last is the index modulo 26
  // and the first is the quotient minus one: 51 is 1 and remainder 25, "AZ"; 52 is 2 and remainder
  // 0, "BA". Without the minus one, 26 would give "BA".
  EXPECT_EQ(confianza::_letra(26), "AA");
  EXPECT_EQ(confianza::_letra(27), "AB");
  EXPECT_EQ(confianza::_letra(51), "AZ");
  EXPECT_EQ(confianza::_letra(52), "BA");
}

}  // namespace
