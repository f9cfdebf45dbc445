// The report's bilingual catalogue TEXTOS (both languages, same keys in the same order, same
// parameters), its lookup `_t`, the name tables and the number, count and date formatters.
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <date/date.h>

#include "confianza/confianza.h"
#include "confianza/lectura.h"
#include "config/tablas.h"
#include "filas/informe.h"
#include "herramientas/numerico.h"
#include "rechazos/rechazos.h"

namespace confianza {

// Turns a dotted key plus a list of JSON values into finished report wording in Spanish or
// English. Each catalogue is a tree whose nodes are fixed text, a template with a set number of
// values, a named group or a list. The public lookups walk it with entrada, and valor_de then
// gives back the stored text or checks the value count and runs the template. Templates build
// their sentences from _pl, _v, _d and _plano, so grammar and number format are settled there. The
// trees are built on the first lookup and only read after that. An unknown key or language, or a
// wrong value count, throws instead of leaving a gap in the text.
const double MIN_APILADO = config::MIN_APILADO;
// A fraction, not a percent: cerca_pct multiplies it by 100 before printing, so 0.05 would be
// quoted as 5.
const double CERCA = rechazos::CERCA;

namespace {

using Args = std::vector<Json>;
using Funcion = std::function<std::string(const Args&)>;

// A tagged record: tipo says which of the other members holds data, and the makers T, P, G and L
// leave the rest empty. Groups nest because a vector may hold pairs of the type still being
// defined.
struct Entrada {
  enum Tipo { TEXTO, PLANTILLA, GRUPO, LISTA } tipo = TEXTO;
  std::string texto;
  // Exact number of values a PLANTILLA takes, and -1 for the other kinds. _claves passes the same
  // -1 on to its callers.
  int aridad = -1;
  // Indexes its values without checking them, so it must be called only after valor_de has
  // compared their number with aridad.
  Funcion f;
  // A vector rather than a map, so keys keep the order they are written in. Lookups scan it from
  // the front, and with a repeated key the first one wins.
  std::vector<std::pair<std::string, Entrada>> grupo;
  std::vector<std::string> lista;
};
using Catalogo = std::vector<std::pair<std::string, Entrada>>;

// The four makers fill Entrada by position. Adding or moving a member of the struct means changing
// all four, or values land in the wrong member.
Entrada T(std::string t) { return Entrada{Entrada::TEXTO, std::move(t), -1, {}, {}, {}}; }
// n must cover every index the lambda reads: a lambda that uses a[2] needs P(3, ...), since the
// count check in valor_de is what makes that index valid.
Entrada P(int n, Funcion f) { return Entrada{Entrada::PLANTILLA, {}, n, std::move(f), {}, {}}; }
Entrada G(Catalogo g) { return Entrada{Entrada::GRUPO, {}, -1, {}, std::move(g), {}}; }
Entrada L(std::vector<std::string> l) { return Entrada{Entrada::LISTA, {}, -1, {}, {}, std::move(l)}; }

// Short form of _plano for the templates. Null comes out as empty text, so it leaves no word in
// the sentence.
std::string s(const Json& v) { return _plano(v); }
// Decides whether an optional clause is written. The templates put the clause's comma and spaces
// inside the same condition, so nothing is left dangling when it is dropped.
bool si(const Json& v) { return herramientas::verdadero(v); }
// Picks the singular. Both 1 and 1.0 count as one; 0, negatives and values from which numero gets
// no number take the plural.
bool es_uno(const Json& n) {
  const auto x = herramientas::numero(n);
  return x && *x == 1.0;
}

// "Cámara X" or "Camera X" with X one capital A-Z, compared byte by byte.
bool nombre_generico(const Json& nombre) {
  // A name that is not a string is never generic, so cam goes on to print it if it counts as true.
  if (!nombre.is_string()) return false;
  const std::string& t = nombre.get_ref<const std::string&>();
  // The accented letter takes two bytes in UTF-8, so sizes here are in bytes: "Cámara B" has 8
  // letters and spaces but 9 bytes, which is the 8-byte prefix plus one. Both prefixes are tried
  // whatever the report's language, as a stored name may come from either.
  for (std::string_view pre : {std::string_view("C\xC3\xA1mara "), std::string_view("Camera ")})
    if (t.size() == pre.size() + 1 && t.compare(0, pre.size(), pre) == 0 && t.back() >= 'A' && t.back() <= 'Z')
      return true;
  // "Camera AA" and "Camera b" end up here: the length or the last byte does not fit, so they are
  // treated as names somebody chose.
  return false;
}

// a[0] is the camera's letter and a[1] its name. With "B" and "Patio" it gives "Cámara B, Patio";
// with "B" and "Cámara B", or an empty name, just "Cámara B", so the label is not said twice.
std::string cam(const char* palabra, const Args& a) {
  std::string r = std::string(palabra) + s(a[0]);
  if (si(a[1]) && !nombre_generico(a[1])) r += ", " + s(a[1]);
  return r;
}

// The percent that CERCA quotes.
std::string cerca_pct() { return std::to_string(lectura::redondo(CERCA * 100.0)); }

// Joins the reasons as short sentences: "Movido" and "Muy corto" become "Movido. Muy corto." The
// parts must come without a final full stop, because this adds it.
std::string partes(const Json& lista) {
  std::string r;
  bool primero = true;
  for (const auto& p : lista) {
    // Parts must already be worded. A number or an object here would otherwise reach the reader as
    // raw data.
    if (!p.is_string()) throw std::invalid_argument("motivos: una parte no es texto");
    // The flag, not r.empty(), marks the first turn, so an empty first part still gets its
    // separator.
    if (!primero) r += ". ";
    r += p.get<std::string>();
    primero = false;
  }
  return r + ".";
}

// The sign is dropped because the sentence only says how far the clocks differ, not which one is
// faster: -12 prints as "12".
std::string ppm_redondeado(const Json& v) {
  const auto x = herramientas::numero(v);
  if (!x) throw std::invalid_argument("ppm: no es un número");
  // Must run before redondo, whose result is printed as a whole number, which NaN and infinity
  // cannot be. Minus infinity also prints "inf", in line with the dropped sign.
  if (!std::isfinite(*x)) return std::isnan(*x) ? "nan" : "inf";
  return std::to_string(lectura::redondo(std::fabs(*x)));
}

// One language's catalogue: its parts, each in the report's order, one after the other.
Catalogo juntar(std::initializer_list<Catalogo (*)()> partes) {
  Catalogo r;
  for (const auto parte : partes) {
    // Kept in a named local so that both iterators on the next line refer to the same vector.
    Catalogo p = parte();
    // Moves the entries out of p, so strings and nested groups are not copied again. Keys repeated
    // across parts are not merged: buscar would find the one from the earlier part.
    r.insert(r.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
  }
  return r;
}

// Each language in five parts, in the report's order: the header and summary, the cameras and
// their angles, the microphones, the speeches and what was left out, the transcript with what is
// worth a look and the limits.
Catalogo es_portada() {
  // The written order is the order _claves reports. A key added here needs a twin at the same
  // place in en_portada with the same P count, because _t looks up both languages and throws if
  // either lacks it.
  return {
      {"titulo", T("Informe de confianza")},
      {"cabecera", P(3, [](const Args& a) {
         // The program's version is optional. Without it the sentence closes right after the date,
         // and the full stop sits in both branches so that it appears exactly once.
         return s(a[0]) + ". Analizado el " + s(a[1]) + (si(a[2]) ? " con Quelmora " + s(a[2]) + "." : ".");
       })},
      {"local", T("Todo se midió en esta computadora. Ningún archivo salió de ella.")},
      {"enCurso", T("Hay un cambio en curso: el informe muestra el corte anterior.")},
      {"pie", T("Generado por Quelmora en esta computadora.")},
      {"secciones", G({{"material", T("Material")},
                       {"camaras", T("Cámaras")},
                       {"angulos", T("Ángulos de un mismo discurso")},
                       {"microfonos", T("Micrófonos")},
                       {"discursos", T("Discursos")},
                       {"afuera", T("Qué quedó afuera")},
                       {"transcripcion", T("Transcripción")},
                       {"revisar", T("Conviene revisar")},
                       {"limites", T("Qué no mide este informe")}})},
      {filas::informe::kEstado, G({{"ok", T("medido")}, {"atento", T("conviene mirar")}, {"neutro", T("dato")}})},
      {"detalle", T("Ver detalle")},
      {"tCamaras", P(2, [](const Args& a) { return s(a[0]) + " de " + s(a[1]) + " cámaras sincronizadas por el audio"; })},
      {"tMics", P(2, [](const Args& a) {
         // The total a[1] chooses the noun and participle, not the number placed: "1 de 1 audio de
         // micrófono colocado al cuadro", but "1 de 3 audios de micrófono colocados al cuadro".
         return s(a[0]) + " de " + s(a[1]) +
                (es_uno(a[1]) ? " audio de micrófono colocado al cuadro" : " audios de micrófono colocados al cuadro");
       })},
      {"tAfuera", P(2, [](const Args& a) {
         // With 5 and 2 it reads "5 fragmentos afuera, 2 de ellos casi entran"; with 5 and 0 it
         // stops after "afuera".
         return _pl(a[0], "fragmento afuera", "fragmentos afuera") + (si(a[1]) ? ", " + s(a[1]) + " de ellos casi entran" : "");
       })},
      {"tRevisar", P(1, [](const Args& a) {
         // Zero gets its own phrase instead of "0 cosas para revisar".
         return si(a[0]) ? _pl(a[0], "cosa para revisar", "cosas para revisar") : std::string("Nada para revisar");
       })},
      {"material", P(4, [](const Args& a) {
         // a[1] is printed as it comes, so the caller must hand over a worded length. Values 3, "2
         // h 5 min", 1 and 0 give "3 videos, 2 h 5 min filmados, 1 cámara.", with the microphone
         // clause gone because its count is zero.
         return _pl(a[0], "video", "videos") + ", " + s(a[1]) + " filmados, " + _pl(a[2], "cámara", "cámaras") +
                (si(a[3]) ? ", " + _pl(a[3], "audio de micrófono", "audios de micrófono") : "") + ".";
       })},
      {"tardo", P(1, [](const Args& a) { return "El análisis tardó " + s(a[0]) + "."; })},
  };
}

// Sentences on how each camera got its time. In most of them a[0] opens the sentence, so it has to
// be a label ready to print. The hora template takes a whole sentence as its second value, and the
// motivo texts have that shape. Decimals go through _d with the comma on, which the English twin
// leaves off.
Catalogo es_camaras() {
  return {
      {"cam", P(2, [](const Args& a) { return cam("Cámara ", a); })},
      {"hora", P(2, [](const Args& a) { return s(a[0]) + ": es la cámara de hora. " + s(a[1]); })},
      {"motivo", G({{"elegida", T("La elegiste tú.")},
                    {"red", T("Se eligió porque tiene la hora de la red.")},
                    {"zona", T("Se eligió porque guarda su zona horaria en cada archivo.")},
                    {"mas_filmo", T("Se eligió porque es la que más filmó.")}})},
      {"audioFina", P(1, [](const Args& a) { return s(a[0]) + ": sincronizada por el audio."; })},
      {"confirmada", P(2, [](const Args& a) { return "Confirmada en " + s(a[0]) + " de " + s(a[1]) + " puntos del evento."; })},
      {"correccion", P(1, [](const Args& a) { return "Corrección de " + _d(a[0], 4, true) + " s."; })},
      {"mediciones", P(2, [](const Args& a) {
         // The tolerance is taken from TOL_MS when the sentence is made, so the wording follows
         // the constant if it changes.
         return s(a[0]) + " de " + s(a[1]) + " mediciones independientes coinciden a " + std::to_string(TOL_MS) +
                " ms o menos.";
       })},
      {"audioSegundo", P(1, [](const Args& a) {
         return s(a[0]) + ": ubicada por el audio con precisión de un segundo. Alcanza para el orden, no para apilar ángulos.";
       })},
      {"audioDudosa", P(1, [](const Args& a) { return s(a[0]) + ": ubicada por el audio sin confirmar. Conviene mirarla."; })},
      {"audioViejo", P(1, [](const Args& a) { return s(a[0]) + ": ubicada por el audio."; })},
      {"red", P(1, [](const Args& a) { return s(a[0]) + ": corregida por la hora de la red, sin audio en común."; })},
      {"zona", P(1, [](const Args& a) {
         return s(a[0]) + ": corregida sólo por la zona horaria, sin audio en común. Conviene mirarla.";
       })},
      {"manual", P(1, [](const Args& a) { return s(a[0]) + ": corregida a mano."; })},
      {"manualAuto", P(1, [](const Args& a) { return "La corrección automática era de " + _d(a[0], 4, true) + " s."; })},
      {"secuencia", P(1, [](const Args& a) {
         return s(a[0]) + ": no se pudo sincronizar por el audio. Sus clips van en secuencia. Conviene mirarla.";
       })},
      {"propio", P(1, [](const Args& a) {
         return s(a[0]) + ": no se pudo sincronizar por el audio. Queda con su propio reloj. Conviene mirarla.";
       })},
      {"unaCamara", T("Una sola cámara: no hay nada que sincronizar entre cámaras.")},
      {"sinSincronia", T("No hay datos de sincronía entre cámaras en este proyecto.")},
      {"apilado", P(2, [](const Args& a) { return "Discurso en " + s(a[0]) + ": " + s(a[1]) + " ángulos apilados por el audio."; })},
      {"coincidencia", P(1, [](const Args& a) {
         // The measured value shows three decimals and the threshold one. A MIN_APILADO with more
         // decimals than that would lose them in this sentence, though not in the constant.
         return "Coincidencia mínima " + _d(a[0], 3, true) + "; hace falta " + _d(MIN_APILADO, 1, true) + ".";
       })},
      {"apiladoReloj", P(3, [](const Args& a) {
         // a[2] is a share of a[1], not a further count: with 3 and 1, three angles are stacked
         // and one of those three went by the clock.
         return "Discurso en " + s(a[0]) + ": " + s(a[1]) + " ángulos apilados, " + s(a[2]) +
                " de ellos por el reloj porque el audio no coincidió lo suficiente.";
       })},
      {"angulosFuera", P(1, [](const Args& a) {
         // Noun and verbs change together inside one _pl call. One gives "1 ángulo de discurso no
         // se pudo sincronizar y quedó en Sin usar."
         return _pl(a[0], "ángulo de discurso no se pudo sincronizar y quedó",
                    "ángulos de discurso no se pudieron sincronizar y quedaron") +
                " en Sin usar.";
       })},
  };
}

// The keys inside noColocados are reason codes that turn up again in the revisar group of
// es_cierre. Here they take a count and speak of several audios; there they take a name and speak
// of one item, so the two wordings are not interchangeable.
Catalogo es_microfonos() {
  return {
      {"micPlanos", P(3, [](const Args& a) {
         // The total in a[2] sets the number of the noun, as _pl prints it itself.
         return s(a[0]) + ": sincronizado en " + s(a[1]) + " de " + _pl(a[2], "plano medido", "planos medidos") + ".";
       })},
      {"micColocado", P(1, [](const Args& a) { return s(a[0]) + ": colocado al cuadro."; })},
      {"residuo", P(3, [](const Args& a) {
         // The limit is printed from LIMITE_RESIDUO_MS beside the measured value, so a reader can
         // compare them and the text cannot drift from the constant.
         return "Residuo de " + _d(a[0], 1, true) + " ms (el límite es " + std::to_string(LIMITE_RESIDUO_MS) + " ms). " +
                s(a[1]) + " de " + s(a[2]) + " ventanas sobre la misma recta.";
       })},
      {"alCuadro", T("Coincide al cuadro con el video.")},
      {"deriva", T("Su reloj no iba al mismo ritmo que el de la cámara: se corrigió en una copia. El original no se tocó.")},
      {"ppm", P(1, [](const Args& a) { return "Su reloj corre " + ppm_redondeado(a[0]) + " ppm distinto al de la cámara."; })},
      {"saltos", P(1, [](const Args& a) { return "El aparato perdió audio " + _pl(a[0], "vez", "veces") + " durante la grabación."; })},
      {"aproximado",
       T("Su posición en el archivo no se confirmó al cuadro: sólo cuentan los planos medidos uno por uno.")},
      {"suena", P(2, [](const Args& a) {
         return "El micrófono suena en " + s(a[0]) + " de " + _pl(a[1], "plano de discurso", "planos de discurso") + " del corte.";
       })},
      {"sinMicro", P(1, [](const Args& a) {
         return "En " + _pl(a[0], "plano de discurso", "planos de discurso") +
                " un micrófono grababa pero no se pudo sincronizar: suena el audio de cámara.";
       })},
      {"noColocados",
       G({{"mic_sin_ubicar", P(1, [](const Args& a) {
             // _pl sets the first half and _v the verb at the end. Both must get the same count,
             // or the sentence would start in the plural and finish in the singular.
             return _pl(a[0], "audio no se colocó", "audios no se colocaron") + ": no se confirmó en qué momento del evento " +
                    _v(a[0], "suena", "suenan") + ".";
           })},
          {"mic_sin_video", P(1, [](const Args& a) {
             return _pl(a[0], "audio no se colocó", "audios no se colocaron") + ": " + _v(a[0], "sonó", "sonaron") +
                    " cuando ninguna cámara grababa.";
           })},
          {"mic_sin_confirmar", P(1, [](const Args& a) {
             // Three words follow one count. With 1: "1 audio no se colocó: se sabe cuándo suena,
             // pero no coincide al cuadro con el video."
             return _pl(a[0], "audio no se colocó", "audios no se colocaron") + ": se sabe cuándo " +
                    _v(a[0], "suena", "suenan") + ", pero no " + _v(a[0], "coincide", "coinciden") + " al cuadro con el video.";
           })},
          {"mic_sin_espacio", P(1, [](const Args& a) {
             return _pl(a[0], "audio no se colocó", "audios no se colocaron") +
                    ": no hubo espacio en el disco para preparar " + _v(a[0], "su copia", "sus copias") + ".";
           })},
          {"mic_sin_modelo", P(1, [](const Args& a) {
             // The count governs four places: the opening, the pronoun stuck to the verb, and the
             // verb that starts the second sentence all come from a[0]. Changing one of them means
             // rereading the whole text for both 1 and 2.
             return _pl(a[0], "audio no se colocó", "audios no se colocaron") +
                    ": no se pudo cargar el modelo de voz que hace falta para " + _v(a[0], "ubicarlo", "ubicarlos") +
                    ". " + _v(a[0], "Queda", "Quedan") + " en «sin usar», en la carpeta Audio de micrófonos.";
           })}})},
      {"sinVoz", P(1, [](const Args& a) {
         // The verb sits inside both forms because it agrees with the noun: "1 audio sin voz: no
         // se coloca solo."
         return _pl(a[0], "audio sin voz: no se coloca solo", "audios sin voz: no se colocan solos") + ".";
       })},
      {"vacios", P(1, [](const Args& a) { return _pl(a[0], "audio vacío o muy corto", "audios vacíos o muy cortos") + "."; })},
      {"copias", P(1, [](const Args& a) {
         return _pl(a[0], "copia de seguridad reconocida: va", "copias de seguridad reconocidas: van") +
                " al corte en su propia pista.";
       })},
      {"micDesconectado", T("La carpeta de micrófonos no está conectada.")},
      {"micViejo", T("Los micrófonos se midieron con una versión anterior: vuelve a analizar para ver su medición.")},
  };
}

Catalogo es_discursos() {
  return {
      {"discursos", P(4, [](const Args& a) {
         // Zero counts are kept here, unlike in the summary lines: 3, 2, 1 and 0 give "3 discursos
         // detectados: 2 entran enteros, 1 marcado como no discurso, 0 esperan tu decisión."
         return _pl(a[0], "discurso detectado", "discursos detectados") + ": " + _pl(a[1], "entra entero", "entran enteros") +
                ", " + _pl(a[2], "marcado", "marcados") + " como no discurso, " + _pl(a[3], "espera", "esperan") +
                " tu decisión.";
       })},
      {"mics", G({{"verde", P(1, [](const Args& a) { return _pl(a[0], "discurso", "discursos") + " con micrófono sincronizado."; })},
                  {"ambar", P(1, [](const Args& a) {
                     return _pl(a[0], "discurso", "discursos") + " con micrófono sin sincronía exacta.";
                   })},
                  {"gris", P(1, [](const Args& a) {
                     return _pl(a[0], "discurso", "discursos") + " con audio de cámara, sin micrófono aparte.";
                   })}})},
      {"fragmentos", P(3, [](const Args& a) {
         return _pl(a[0], "fragmento revisado", "fragmentos revisados") + ": " + _pl(a[1], "elegido", "elegidos") + ", " +
                s(a[2]) + " afuera.";
       })},
      {"motivos", P(1, [](const Args& a) { return partes(a[0]); })},
      {"casi", P(1, [](const Args& a) {
         // With 1 it reads "1 quedó muy cerca de entrar: está en Rechazados, por si quieres
         // rescatarlo." The verb and the pronoun at the end both follow the count.
         return _pl(a[0], "quedó", "quedaron") + " muy cerca de entrar: " + _v(a[0], "está", "están") +
                " en Rechazados, por si quieres " + _v(a[0], "rescatarlo", "rescatarlos") + ".";
       })},
      {"casiLimite", P(1, [](const Args& a) {
         // The count only chooses the verb and is not printed, so this line reads as a
         // continuation of one that gave the number. The percent comes from CERCA and follows it.
         return _v(a[0], "Quedó", "Quedaron") + " a " + cerca_pct() + " % o menos de su límite.";
       })},
      {"sinMedir", P(1, [](const Args& a) {
         return _pl(a[0], "no se pudo medir", "no se pudieron medir") + ": también " + _v(a[0], "está", "están") +
                " en Rechazados.";
       })},
      {"aMano", P(2, [](const Args& a) { return "A mano: sumaste " + s(a[0]) + " y quitaste " + s(a[1]) + "."; })},
      {"nadaBorrado", T("Nada se borró: todo lo que quedó afuera sigue en el material.")},
  };
}

Catalogo es_cierre() {
  return {
      {"transcritos", P(4, [](const Args& a) {
         // Skipped and failed videos are named only when there are some. Values 4, 3, 1 and 0 give
         // "4 videos transcritos, 3 con voz detectada, 1 omitido por calidad."
         return _pl(a[0], "video transcrito", "videos transcritos") + ", " + s(a[1]) + " con voz detectada" +
                (si(a[2]) ? ", " + _pl(a[2], "omitido", "omitidos") + " por calidad" : "") +
                (si(a[3]) ? ", " + s(a[3]) + " con error" : "") + ".";
       })},
      {"idiomas", P(1, [](const Args& a) { return "Idiomas detectados en las frases claras: " + s(a[0]) + "."; })},
      {"sinTranscribir", T("No se transcribieron las cámaras: el proyecto se analizó sin discursos.")},
      {"nadaRevisar", T("Nada para revisar.")},
      {"revisar",
       G({{"video_ilegible", P(1, [](const Args& a) { return s(a[0]) + " no se pudo abrir."; })},
          {"escenas_sin_detectar", P(1, [](const Args& a) { return s(a[0]) + " quedó como una sola escena."; })},
          {"hora_dudosa", P(1, [](const Args& a) { return "La hora de " + s(a[0]) + " no es segura."; })},
          {"angulo_sin_sincronia", P(1, [](const Args& a) { return s(a[0]) + " no se pudo sincronizar con su discurso."; })},
          {"mic_sin_ubicar", P(1, [](const Args& a) { return s(a[0]) + ": no se confirmó en qué momento suena."; })},
          {"mic_sin_video", P(1, [](const Args& a) { return s(a[0]) + " suena cuando ninguna cámara grababa."; })},
          {"mic_sin_confirmar", P(1, [](const Args& a) { return s(a[0]) + " no coincide al cuadro con el video."; })},
          {"mic_sin_voz", P(1, [](const Args& a) { return s(a[0]) + ": no se detectó voz."; })},
          {"mic_sin_usar", P(1, [](const Args& a) { return s(a[0]) + " está sincronizado, pero ningún plano del corte lo usa."; })},
          {"mic_plano_sin_medir", P(1, [](const Args& a) {
             return s(a[0]) + " no se pudo sincronizar con algunos planos de discurso.";
           })},
          {"mic_volver_a_analizar", P(1, [](const Args& a) {
             return s(a[0]) + " necesita un análisis nuevo para colocarse en todos sus discursos.";
           })},
          {"mic_plano_reanalizar", P(1, [](const Args& a) { return s(a[0]) + " perdió audio dentro de un plano de discurso."; })},
          {"mic_sin_espacio", P(1, [](const Args& a) { return s(a[0]) + ": no hubo espacio en el disco para prepararlo."; })},
          {"mic_sin_modelo", P(1, [](const Args& a) {
             return s(a[0]) + ": no se colocó porque no se pudo cargar el modelo de voz.";
           })},
          {"discurso_pieza_falta", P(1, [](const Args& a) {
             return s(a[0]) + ", pedazo de un discurso que marcaste, no se encuentra.";
           })},
          {"angulo_marcado_sin_sincronia", P(1, [](const Args& a) {
             return s(a[0]) + " no se pudo sincronizar con el discurso que marcaste.";
           })},
          {"discursos_ilegibles", P(1, [](const Args& a) {
             return s(a[0]) + ": no se pudo leer una parte de los discursos que marcaste.";
           })},
          {"enlace_inutil", P(1, [](const Args& a) {
             return s(a[0]) + ", un audio que enlazaste a un clip, no se puede usar en el corte.";
           })},
          {"enlaces_inutiles", P(2, [](const Args& a) {
             // Takes two values, a name and a total, while its singular neighbour enlace_inutil
             // takes one. A caller that switches between the two keys must switch its values too,
             // or valor_de throws.
             return s(a[0]) + ": en total " + _pl(a[1], "audio enlazado no se puede usar", "audios enlazados no se pueden usar") +
                    " en el corte.";
           })}})},
      {"limites", L({"No mide si un plano es bueno para tu historia: eso lo decides tú.",
                     "No mide el tiempo que te ahorra.",
                     "La transcripción es automática y puede tener errores: sirve para encontrar, no para citar.",
                     "Una sincronía «por el audio» compara el sonido de las cámaras. No mira los labios."})},
  };
}

// The order of this list is the order of the keys, so it has to match the one in en().
Catalogo es() { return juntar({es_portada, es_camaras, es_microfonos, es_discursos, es_cierre}); }

// Each P count has to equal its Spanish twin's, since _t hands the very same values to both
// templates.
Catalogo en_portada() {
  return {
      {"titulo", T("Trust report")},
      {"cabecera", P(3, [](const Args& a) {
         return s(a[0]) + ". Analyzed on " + s(a[1]) + (si(a[2]) ? " with Quelmora " + s(a[2]) + "." : ".");
       })},
      {"local", T("Everything was measured on this computer. No file left it.")},
      {"enCurso", T("A change is in progress: the report shows the previous cut.")},
      {"pie", T("Generated by Quelmora on this computer.")},
      {"secciones", G({{"material", T("Footage")},
                       {"camaras", T("Cameras")},
                       {"angulos", T("Angles of the same speech")},
                       {"microfonos", T("Microphones")},
                       {"discursos", T("Speeches")},
                       {"afuera", T("What was left out")},
                       {"transcripcion", T("Transcript")},
                       {"revisar", T("Worth a look")},
                       {"limites", T("What this report does not measure")}})},
      {filas::informe::kEstado, G({{"ok", T("measured")}, {"atento", T("worth a look")}, {"neutro", T("fact")}})},
      {"detalle", T("Show details")},
      {"tCamaras", P(2, [](const Args& a) { return s(a[0]) + " of " + s(a[1]) + " cameras synced by audio"; })},
      {"tMics", P(2, [](const Args& a) {
         // _pl prints the total itself, so there is no s(a[1]) before it as in the Spanish text;
         // adding one would show the number twice.
         return s(a[0]) + " of " + _pl(a[1], "microphone audio", "microphone audios") + " placed to the frame";
       })},
      {"tAfuera", P(2, [](const Args& a) {
         return _pl(a[0], "fragment left out", "fragments left out") + (si(a[1]) ? ", " + s(a[1]) + " of them almost made it" : "");
       })},
      {"tRevisar", P(1, [](const Args& a) {
         return si(a[0]) ? _pl(a[0], "thing to review", "things to review") : std::string("Nothing to review");
       })},
      {"material", P(4, [](const Args& a) {
         return _pl(a[0], "video", "videos") + ", " + s(a[1]) + " shot, " + _pl(a[2], "camera", "cameras") +
                (si(a[3]) ? ", " + _pl(a[3], "microphone audio", "microphone audios") : "") + ".";
       })},
      {"tardo", P(1, [](const Args& a) { return "The analysis took " + s(a[0]) + "."; })},
  };
}

// Passes false to _d so that the decimal point stays. The values arrive as numbers for this
// reason: one formatted by the caller could suit only one of the languages.
Catalogo en_camaras() {
  return {
      {"cam", P(2, [](const Args& a) { return cam("Camera ", a); })},
      {"hora", P(2, [](const Args& a) { return s(a[0]) + ": this is the time camera. " + s(a[1]); })},
      {"motivo", G({{"elegida", T("You chose it.")},
                    {"red", T("Chosen because it has network time.")},
                    {"zona", T("Chosen because it stores its time zone in every file.")},
                    {"mas_filmo", T("Chosen because it shot the most.")}})},
      {"audioFina", P(1, [](const Args& a) { return s(a[0]) + ": synced by audio."; })},
      {"confirmada", P(2, [](const Args& a) { return "Confirmed at " + s(a[0]) + " of " + s(a[1]) + " points in the event."; })},
      {"correccion", P(1, [](const Args& a) { return "Correction of " + _d(a[0], 4, false) + " s."; })},
      {"mediciones", P(2, [](const Args& a) {
         return s(a[0]) + " of " + s(a[1]) + " independent measurements agree within " + std::to_string(TOL_MS) + " ms.";
       })},
      {"audioSegundo", P(1, [](const Args& a) {
         return s(a[0]) + ": placed by audio to the second. Enough for the order, not for stacking angles.";
       })},
      {"audioDudosa", P(1, [](const Args& a) { return s(a[0]) + ": placed by audio without confirmation. Worth a look."; })},
      {"audioViejo", P(1, [](const Args& a) { return s(a[0]) + ": placed by audio."; })},
      {"red", P(1, [](const Args& a) { return s(a[0]) + ": corrected by network time, no shared audio."; })},
      {"zona", P(1, [](const Args& a) { return s(a[0]) + ": corrected by time zone only, no shared audio. Worth a look."; })},
      {"manual", P(1, [](const Args& a) { return s(a[0]) + ": corrected by hand."; })},
      {"manualAuto", P(1, [](const Args& a) { return "The automatic correction was " + _d(a[0], 4, false) + " s."; })},
      {"secuencia", P(1, [](const Args& a) {
         return s(a[0]) + ": could not be synced by audio. Its clips go in sequence. Worth a look.";
       })},
      {"propio", P(1, [](const Args& a) {
         return s(a[0]) + ": could not be synced by audio. It keeps its own clock. Worth a look.";
       })},
      {"unaCamara", T("A single camera: there is nothing to sync between cameras.")},
      {"sinSincronia", T("There is no sync data between cameras in this project.")},
      {"apilado", P(2, [](const Args& a) { return "Speech in " + s(a[0]) + ": " + s(a[1]) + " angles stacked by audio."; })},
      {"coincidencia", P(1, [](const Args& a) {
         // The sentence puts the threshold before the verb, in an order unlike the Spanish one.
         // Each language may arrange its values freely as long as the indexes keep their meaning.
         return "Lowest match " + _d(a[0], 3, false) + "; " + _d(MIN_APILADO, 1, false) + " is needed.";
       })},
      {"apiladoReloj", P(3, [](const Args& a) {
         return "Speech in " + s(a[0]) + ": " + s(a[1]) + " angles stacked, " + s(a[2]) +
                " of them by clock because the audio didn't match enough.";
       })},
      {"angulosFuera", P(1, [](const Args& a) {
         // The verb is inside both forms, leaving only "in Unused." as the common ending.
         return _pl(a[0], "speech angle could not be synced and is", "speech angles could not be synced and are") +
                " in Unused.";
       })},
  };
}

// English needs agreement in other places than Spanish, such as "its" and "their", so _v calls
// differ from the Spanish twin in number and position even though the values are the same.
Catalogo en_microfonos() {
  return {
      {"micPlanos", P(3, [](const Args& a) {
         return s(a[0]) + ": synced in " + s(a[1]) + " of " + _pl(a[2], "measured shot", "measured shots") + ".";
       })},
      {"micColocado", P(1, [](const Args& a) { return s(a[0]) + ": placed to the frame."; })},
      {"residuo", P(3, [](const Args& a) {
         return "Residual of " + _d(a[0], 1, false) + " ms (the limit is " + std::to_string(LIMITE_RESIDUO_MS) + " ms). " +
                s(a[1]) + " of " + s(a[2]) + " windows on the same line.";
       })},
      {"alCuadro", T("It matches the video to the frame.")},
      {"deriva", T("Its clock didn't keep the same pace as the camera's: it was corrected in a copy. The original was not "
                   "touched.")},
      {"ppm", P(1, [](const Args& a) { return "Its clock runs " + ppm_redondeado(a[0]) + " ppm off the camera's."; })},
      {"saltos", P(1, [](const Args& a) { return "The device lost audio " + _pl(a[0], "time", "times") + " during the recording."; })},
      {"aproximado", T("Its position in the file wasn't confirmed to the frame: only the shots measured one by one count.")},
      {"suena", P(2, [](const Args& a) {
         return "The microphone plays in " + s(a[0]) + " of " + _pl(a[1], "speech shot", "speech shots") + " in the cut.";
       })},
      {"sinMicro", P(1, [](const Args& a) {
         return "In " + _pl(a[0], "speech shot", "speech shots") +
                " a microphone was recording but couldn't be synced: camera audio plays.";
       })},
      {"noColocados",
       G({{"mic_sin_ubicar", P(1, [](const Args& a) {
             // Both forms stop after "was" or "were", so that " not placed" can be shared by the
             // singular and the plural.
             return _pl(a[0], "audio was", "audios were") + " not placed: it wasn't confirmed when in the event " +
                    _v(a[0], "it plays", "they play") + ".";
           })},
          {"mic_sin_video", P(1, [](const Args& a) {
             return _pl(a[0], "audio was", "audios were") + " not placed: " + _v(a[0], "it", "they") +
                    " played when no camera was recording.";
           })},
          {"mic_sin_confirmar", P(1, [](const Args& a) {
             // The strings "it doesn" and "they don" end without a space because the shared "'t
             // match" is joined straight on. With 1 the ending reads "but it doesn't match the
             // video to the frame."
             return _pl(a[0], "audio was", "audios were") + " not placed: it's known when " + _v(a[0], "it plays", "they play") +
                    ", but " + _v(a[0], "it doesn", "they don") + "'t match the video to the frame.";
           })},
          {"mic_sin_espacio", P(1, [](const Args& a) {
             return _pl(a[0], "audio was", "audios were") + " not placed: there wasn't disk space to prepare " +
                    _v(a[0], "its copy", "their copies") + ".";
           })},
          {"mic_sin_modelo", P(1, [](const Args& a) {
             // Four parts depend on a[0]: the opening, "it" or "them", and "It stays" or "They
             // stay" must all agree, so they are all given the same value.
             return _pl(a[0], "audio was", "audios were") + " not placed: the speech model needed to place " +
                    _v(a[0], "it", "them") + " couldn't be loaded. " + _v(a[0], "It stays", "They stay") +
                    " in \"unused\", in the Microphone audio folder.";
           })}})},
      {"sinVoz", P(1, [](const Args& a) {
         // The cut before "'t" joins "isn" or "aren" to one common ending: 2 gives "2 audios
         // without voice: they aren't placed on their own."
         return s(a[0]) + " " + _v(a[0], "audio without voice: it isn", "audios without voice: they aren") + "'t placed on " +
                _v(a[0], "its", "their") + " own.";
       })},
      {"vacios", P(1, [](const Args& a) { return _pl(a[0], "empty or very short audio", "empty or very short audios") + "."; })},
      {"copias", P(1, [](const Args& a) {
         // The verb is chosen by _pl and the possessive later by _v, giving "1 backup copy
         // recognized: it goes to the cut on its own track."
         return _pl(a[0], "backup copy recognized: it goes", "backup copies recognized: they go") + " to the cut on " +
                _v(a[0], "its", "their") + " own track.";
       })},
      {"micDesconectado", T("The microphones folder isn't connected.")},
      {"micViejo", T("The microphones were measured with an earlier version: analyze again to see their measurement.")},
  };
}

Catalogo en_discursos() {
  return {
      {"discursos", P(4, [](const Args& a) {
         // Only the noun and "goes" vary. "Marked" and "waiting" are the same for one and many, so
         // the last two counts are printed plainly, where the Spanish text needs _pl.
         return _pl(a[0], "speech detected", "speeches detected") + ": " + s(a[1]) + " " + _v(a[1], "goes", "go") +
                " in whole, " + s(a[2]) + " marked as not a speech, " + s(a[3]) + " waiting for your decision.";
       })},
      {"mics", G({{"verde", P(1, [](const Args& a) { return _pl(a[0], "speech", "speeches") + " with a synced microphone."; })},
                  {"ambar", P(1, [](const Args& a) {
                     return _pl(a[0], "speech", "speeches") + " with a microphone not exactly in sync.";
                   })},
                  {"gris", P(1, [](const Args& a) {
                     return _pl(a[0], "speech", "speeches") + " with camera audio, no separate microphone.";
                   })}})},
      {"fragmentos", P(3, [](const Args& a) {
         return _pl(a[0], "fragment reviewed", "fragments reviewed") + ": " + s(a[1]) + " picked, " + s(a[2]) + " left out.";
       })},
      {"motivos", P(1, [](const Args& a) { return partes(a[0]); })},
      {"casi", P(1, [](const Args& a) {
         // Printed without a noun, so it relies on the line before it to say what is being
         // counted.
         return s(a[0]) + " almost made it: " + _v(a[0], "it is", "they are") + " in Rejected, in case you want to rescue " +
                _v(a[0], "it", "them") + ".";
       })},
      {"casiLimite", P(1, [](const Args& a) {
         // Uses the same cerca_pct as the Spanish text, so both quote one figure. Only the spacing
         // before the percent sign differs.
         return _v(a[0], "It was", "They were") + " within " + cerca_pct() + "% of " + _v(a[0], "its", "their") + " limit.";
       })},
      {"sinMedir", P(1, [](const Args& a) {
         return s(a[0]) + " couldn't be measured: " + _v(a[0], "it is", "they are") + " in Rejected too.";
       })},
      {"aMano", P(2, [](const Args& a) { return "By hand: you added " + s(a[0]) + " and removed " + s(a[1]) + "."; })},
      {"nadaBorrado", T("Nothing was deleted: everything left out is still in the footage.")},
  };
}

Catalogo en_cierre() {
  return {
      {"transcritos", P(4, [](const Args& a) {
         // "Skipped" does not change with the number, so a plain count is enough where the Spanish
         // text needs _pl. The clauses for a[2] and a[3] vanish separately when zero.
         return _pl(a[0], "video transcribed", "videos transcribed") + ", " + s(a[1]) + " with voice detected" +
                (si(a[2]) ? ", " + s(a[2]) + " skipped for quality" : "") + (si(a[3]) ? ", " + s(a[3]) + " with errors" : "") +
                ".";
       })},
      {"idiomas", P(1, [](const Args& a) { return "Languages detected in clear phrases: " + s(a[0]) + "."; })},
      {"sinTranscribir", T("The cameras were not transcribed: the project was analyzed without speeches.")},
      {"nadaRevisar", T("Nothing to review.")},
      {"revisar",
       G({{"video_ilegible", P(1, [](const Args& a) { return s(a[0]) + " couldn't be opened."; })},
          {"escenas_sin_detectar", P(1, [](const Args& a) { return s(a[0]) + " was left as a single scene."; })},
          {"hora_dudosa", P(1, [](const Args& a) { return s(a[0]) + "'s time isn't reliable."; })},
          {"angulo_sin_sincronia", P(1, [](const Args& a) { return s(a[0]) + " couldn't be synced with its speech."; })},
          {"mic_sin_ubicar", P(1, [](const Args& a) { return s(a[0]) + ": it wasn't confirmed when it plays."; })},
          {"mic_sin_video", P(1, [](const Args& a) { return s(a[0]) + " plays when no camera was recording."; })},
          {"mic_sin_confirmar", P(1, [](const Args& a) { return s(a[0]) + " doesn't match the video to the frame."; })},
          {"mic_sin_voz", P(1, [](const Args& a) { return s(a[0]) + ": no voice was detected."; })},
          {"mic_sin_usar", P(1, [](const Args& a) { return s(a[0]) + " is synced, but no shot in the cut uses it."; })},
          {"mic_plano_sin_medir", P(1, [](const Args& a) { return s(a[0]) + " couldn't be synced with some speech shots."; })},
          {"mic_volver_a_analizar", P(1, [](const Args& a) {
             return s(a[0]) + " needs a new analysis to be placed in all its speeches.";
           })},
          {"mic_plano_reanalizar", P(1, [](const Args& a) { return s(a[0]) + " lost audio inside a speech shot."; })},
          {"mic_sin_espacio", P(1, [](const Args& a) { return s(a[0]) + ": there wasn't disk space to prepare it."; })},
          {"mic_sin_modelo", P(1, [](const Args& a) {
             return s(a[0]) + ": not placed because the speech model couldn't be loaded.";
           })},
          {"discurso_pieza_falta", P(1, [](const Args& a) { return s(a[0]) + ", a piece of a speech you marked, can't be found."; })},
          {"angulo_marcado_sin_sincronia", P(1, [](const Args& a) {
             return s(a[0]) + " couldn't be synced with the speech you marked.";
           })},
          {"discursos_ilegibles", P(1, [](const Args& a) {
             return s(a[0]) + ": part of the speeches you marked couldn't be read.";
           })},
          {"enlace_inutil", P(1, [](const Args& a) {
             return s(a[0]) + ", an audio file you linked to a clip, can't be used in the cut.";
           })},
          {"enlaces_inutiles", P(2, [](const Args& a) {
             // "Can't" suits one and many alike, so only the noun goes through _pl.
             return s(a[0]) + ": in all, " + _pl(a[1], "linked audio file", "linked audio files") + " can't be used in the cut.";
           })}})},
      {"limites", L({"It doesn't measure whether a shot is good for your story: that's your call.",
                     "It doesn't measure the time it saves you.",
                     "The transcript is automatic and may have errors: it helps you find, not quote.",
                     "A sync \"by audio\" compares the sound of the cameras. It doesn't look at lips."})},
  };
}

// Must list its parts in the order used by es(), or _claves would return the two languages' keys
// in different orders.
Catalogo en() { return juntar({en_portada, en_camaras, en_microfonos, en_discursos, en_cierre}); }

// TEXTOS: the catalogue of one language.
const Catalogo& TEXTOS(const std::string& idioma) {
  // Both trees are built on the first call, whichever language was asked for, and C++ makes that
  // safe when several threads arrive at once. They then live until the program ends, which is why
  // entrada, _limites and buscar may hand out references and pointers into them.
  static const Catalogo c_es = es(), c_en = en();
  if (idioma == "es") return c_es;
  if (idioma == "en") return c_en;
  // There is no fallback language: "fr" throws, so an unsupported setting is noticed and does not
  // give a report in the wrong language.
  throw std::out_of_range("TEXTOS: no hay catálogo para el idioma " + idioma);
}

// Compares one path segment with the keys of one level and returns the first match, or null if
// there is none. The pointer looks into the catalogue itself, so nobody may delete it.
const Entrada* buscar(const Catalogo& c, std::string_view clave) {
  for (const auto& [k, e] : c)
    if (k == clave) return &e;
  return nullptr;
}

// Follows a dotted key one level at a time. For "noColocados.mic_sin_ubicar" the first dot is at
// 11, so the first segment is "noColocados"; its group becomes the level to search, the second
// search starts at 12, and finding no further dot it returns that entry.
const Entrada& entrada(const std::string& idioma, const std::string& clave) {
  const Catalogo* c = &TEXTOS(idioma);
  const Entrada* e = nullptr;
  std::size_t desde = 0;
  while (true) {
    const std::size_t punto = clave.find('.', desde);
    // Without another dot the segment runs to the end of the key. An empty segment, as in
    // "secciones.", is looked up like any other and fails on the next line.
    const std::string parte = clave.substr(desde, punto == std::string::npos ? std::string::npos : punto - desde);
    // c is null when the segment before was not a group, as in "titulo.x". Testing it first keeps
    // buscar from being given a null level. The message quotes the whole key, not just the segment
    // that failed.
    if (!c || !(e = buscar(*c, parte))) throw std::out_of_range("TEXTOS[" + idioma + "]: falta " + clave);
    // The last segment may name any kind of entry, a group included; callers that need one kind
    // must check tipo.
    if (punto == std::string::npos) return *e;
    // Only a group can be entered. The null set here is caught on the next turn, so a path that
    // goes on past a text throws.
    c = e->tipo == Entrada::GRUPO ? &e->grupo : nullptr;
    desde = punto + 1;
  }
}

// Values matter only to a template; passing some along with a plain text, a list or a group has no
// effect and raises no error.
Json valor_de(const Entrada& e, const Args& args, const std::string& clave) {
  switch (e.tipo) {
    case Entrada::TEXTO:
      return e.texto;
    case Entrada::LISTA:
      return Json(e.lista);
    case Entrada::GRUPO: {
      Json g = Json::object();
      // Members that need values, or are not plain text, come out as null, because the values
      // given here cannot belong to them. So "motivo" yields its four texts, while "noColocados"
      // yields five nulls and its members must be asked for one by one.
      for (const auto& [k, m] : e.grupo) g[k] = m.tipo == Entrada::TEXTO ? Json(m.texto) : Json(nullptr);
      return g;
    }
    case Entrada::PLANTILLA:
      // This comparison is what lets the templates read a[0], a[1] and so on unchecked. Too many
      // values are refused as well as too few.
      if (static_cast<int>(args.size()) != e.aridad)
        throw std::invalid_argument(clave + ": se esperaban " + std::to_string(e.aridad) + " valores, llegaron " +
                                    std::to_string(args.size()));
      return e.f(args);
  }
  // Each kind returns inside the switch, so this is reached only if tipo held a value outside the
  // enum.
  return nullptr;
}

// Python-style floor division and modulo of whole seconds.
long long div_piso(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Month names by zero-based position: "enero" is at 0 and "diciembre" at 11. The order of the
// words is the data, so it must not be changed.
const std::vector<std::string>& meses(const std::string& idioma) {
  static const std::vector<std::string> m_es = {"enero", "febrero", "marzo",     "abril",   "mayo",      "junio",
                                                "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
  static const std::vector<std::string> m_en = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
  if (idioma == "es") return m_es;
  if (idioma == "en") return m_en;
  throw std::out_of_range("_MESES: no hay meses para el idioma " + idioma);
}

using Tabla = std::vector<std::tuple<std::string, std::string, std::string>>;  // code, es, en

// The language is checked before the table, so an unsupported one throws even when the code is
// unknown too.
std::string de_tabla(const Tabla& t, const std::string& idioma, const std::string& codigo) {
  if (idioma != "es" && idioma != "en") throw std::out_of_range("sin nombres para el idioma " + idioma);
  // The names bound here follow the order of the tuple: code, Spanish name, English name.
  for (const auto& [c, e, n] : t)
    if (c == codigo) return idioma == "es" ? e : n;
  // A code that is not in the table is shown as it is, so a new code still gives a readable line
  // and no failure.
  return codigo;
}

}  // namespace

// Builds one object with both languages from the same values: "tardo" with "5 s" gives "El
// análisis tardó 5 s." under es and "The analysis took 5 s." under en. A value already worded in
// one language would show up in both, so such values belong in _t_idioma. If either language
// throws, nothing is returned.
Json _t(const std::string& clave, const std::vector<Json>& args) {
  Json r = Json::object();
  for (const char* idioma : {"es", "en"}) r[idioma] = valor_de(entrada(idioma, clave), args, clave);
  return r;
}

// For callers that need a single language, for example when a value such as a date from _fecha is
// already worded in it.
std::string _t_idioma(const std::string& idioma, const std::string& clave, const std::vector<Json>& args) {
  const Json v = valor_de(entrada(idioma, clave), args, clave);
  // Groups and lists are refused here; they can only be fetched as JSON through _t, or through
  // _limites for that list.
  if (!v.is_string()) throw std::invalid_argument(clave + " no es un texto");
  return v.get<std::string>();
}

// Lists the keys of the top level, or of one group, with the number of values each template takes.
// Run for both languages, the two results can be compared item by item, since the catalogue's
// order is kept.
std::vector<std::pair<std::string, int>> _claves(const std::string& idioma, const std::string& grupo) {
  const Catalogo* c = &TEXTOS(idioma);
  if (!grupo.empty()) {
    // grupo may itself be a dotted path, as entrada resolves it.
    const Entrada& g = entrada(idioma, grupo);
    if (g.tipo != Entrada::GRUPO) throw std::out_of_range(grupo + " no es un grupo");
    c = &g.grupo;
  }
  std::vector<std::pair<std::string, int>> r;
  // Texts, groups and lists get -1, which keeps them apart from a template that takes no values
  // and would report 0.
  for (const auto& [k, e] : *c) r.emplace_back(k, e.tipo == Entrada::PLANTILLA ? e.aridad : -1);
  return r;
}

// Looks in the Spanish tree alone, which is enough while both languages have the same keys. A
// missing clave gives false, but a missing grupo throws inside entrada. A dot in clave is not
// split: it is compared as one key.
bool _tiene(const std::string& grupo, const std::string& clave) {
  const Entrada& g = entrada("es", grupo);
  return g.tipo == Entrada::GRUPO && buscar(g.grupo, clave) != nullptr;
}

// The reference points into the static catalogue, so it stays valid for the rest of the run.
const std::vector<std::string>& _limites(const std::string& idioma) { return entrada(idioma, "limites").lista; }

// i counts from 0, so callers holding a calendar month must subtract one. at() throws for 12, and
// also for a negative index, which the cast turns into a huge number.
const std::string& _mes(const std::string& idioma, int i) { return meses(idioma).at(static_cast<std::size_t>(i)); }

// A language code the table lacks comes back unchanged, so "ja" prints as "ja".
std::string _idioma_nombre(const std::string& idioma, const std::string& codigo) {
  static const Tabla t = {{"es", "español", "Spanish"},     {"en", "inglés", "English"}, {"he", "hebreo", "Hebrew"},
                          {"pt", "portugués", "Portuguese"}, {"fr", "francés", "French"}, {"it", "italiano", "Italian"},
                          {"de", "alemán", "German"}};
  return de_tabla(t, idioma, codigo);
}

// Display names for the codes that explain why a piece was left out. The code is what is matched
// and the names can be reworded freely; a code without a row here appears raw in the report.
std::string _grupo_nombre(const std::string& idioma, const std::string& codigo) {
  static const Tabla t = {{"movido", "Movido", "Shaky"},
                          {"desenfocado", "Desenfocado", "Out of focus"},
                          {"luz", "Luz", "Lighting"},
                          {"sin_gente", "Sin gente", "No people"},
                          {"menos_interesante", "Menos interesante", "Less interesting"},
                          {"sin_candidatos", "Sin candidatos", "No usable take"},
                          {"limite_por_clip", "Límite por clip", "Per-clip limit"},
                          {"no_se_pudo_leer", "No se pudo leer", "Could not be read"},
                          {"muy_corto", "Muy corto", "Too short"},
                          {"ya_en_discurso", "Ya va en el discurso", "Already in the speech"},
                          {"fuera_de_tramo", "No era el mejor fragmento", "Not the best fragment"},
                          {"separado", "Separado del plano anterior", "Kept apart from the previous shot"},
                          {"quitado", "Quitado por ti", "Removed by you"},
                          {"calidad", "Calidad de la escena", "Scene quality"}};
  return de_tabla(t, idioma, codigo);
}

// Keeps what follows the last separator. Both kinds of slash count whatever system this runs on,
// so a path written on another one is still shortened. A path that ends in a slash gives empty
// text, and so does null.
std::string _nombre(const Json& ruta) {
  const std::string t = _plano(ruta);
  const std::size_t i = t.find_last_of("/\\");
  return i == std::string::npos ? t : t.substr(i + 1);
}

// Letters as in spreadsheet columns: 0 is A, 25 is Z, 26 is AA and 27 is AB. There is no zero
// digit in this scheme, which is why one is subtracted on each turn.
std::string _letra(long long i) {
  if (i < 0) throw std::invalid_argument("_letra: índice negativo");
  std::string r;
  // Works from the last letter to the first, hence the insert at the front. For i = 26, n starts
  // at 27: 26 % 26 is 0, so A; n becomes 26 / 26 = 1, which gives another A; then n is 0 and the
  // loop ends with "AA".
  for (long long n = i + 1; n > 0; n = (n - 1) / 26) r.insert(r.begin(), static_cast<char>('A' + (n - 1) % 26));
  return r;
}

// Plain text of a JSON value as the report shows it. The order of the tests matters, as dump at
// the end would put quotes round a string and print null as a word.
std::string _plano(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Lets a missing value disappear from a sentence instead of being printed.
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // The library counts unsigned numbers as integers too, so the two are told apart here; reading a
  // very large unsigned value as signed would print it wrong.
  if (v.is_number_integer()) return v.is_number_unsigned() ? std::to_string(v.get<unsigned long long>())
                                                           : std::to_string(v.get<long long>());
  if (v.is_number_float()) {
    const double x = v.get<double>();
    // NaN and infinity are worded by hand, and both infinities read "inf", the same words that _d
    // and ppm_redondeado use.
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return "inf";
    char buf[64];
    // Gives the shortest digits that read back as the same double, whatever the locale. That takes
    // well under 64 characters, so the buffer cannot run out.
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    std::string t(buf, r.ptr);
    // A whole float keeps a mark of its type: 3.0 comes out of to_chars as "3" and becomes "3.0",
    // while "1e+22" already has an exponent and is left alone.
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    return t;
  }
  return v.dump();
}

// Fixed-decimal text with n decimals. What is not a number throws, as a blank or a zero in its
// place would pass for a measurement.
std::string _d(const Json& x, int n, bool coma) {
  const auto v = herramientas::numero(x);
  if (!v) throw std::invalid_argument("_d: " + x.dump() + " no es un número");
  // Handled before fijo, so these two words never get decimals or a comma.
  if (std::isnan(*v)) return "nan";
  if (std::isinf(*v)) return "inf";
  std::string t = herramientas::fijo(*v, n);
  // The decimal mark is swapped after formatting, so the digits are the same in both languages.
  if (coma)
    for (char& c : t)
      if (c == '.') c = ',';
  return t;
}

// Words a length of time with its two largest units. Seconds are dropped once there are hours:
// 3725 gives "1 h 2 min", and 125 gives "2 min 5 s".
std::string _dur(const Json& s_) {
  const auto v = herramientas::numero(s_);
  // A missing, unreadable or non-finite length counts as 0 and prints "0 s"; unlike _d, this does
  // not throw.
  const double x = v && std::isfinite(*v) ? *v : 0.0;
  // Rounded once, before splitting. Rounding the seconds after the split could print 60 of them.
  const long long s = lectura::redondo(x);
  // Each unit is what remains after the larger one. For 3725: h is 1, then 125 left over makes m
  // 2, and seg is 3725 minus 62 * 60, which is 5. Floor division keeps m and seg between 0 and 59
  // even when s is negative.
  const long long h = div_piso(s, 3600), m = div_piso(s - div_piso(s, 3600) * 3600, 60), seg = s - div_piso(s, 60) * 60;
  if (h != 0) return std::to_string(h) + " h " + std::to_string(m) + " min";
  if (m != 0) return std::to_string(m) + " min " + std::to_string(seg) + " s";
  return std::to_string(seg) + " s";
}

// Prints the number and the form that agrees with it: "1 video", "0 videos". The number goes
// through _plano, so counts should be JSON integers; a float would print as "2.0 videos".
std::string _pl(const Json& n, const std::string& uno, const std::string& varios) {
  return _plano(n) + " " + (es_uno(n) ? uno : varios);
}

// The same choice as _pl without the number, for words further on in the sentence that must agree
// with it.
std::string _v(const Json& n, const std::string& uno, const std::string& varios) { return es_uno(n) ? uno : varios; }

// Words an ISO date in the given language. Input that does not parse as a real date is returned as
// it came, so the report shows the original text and not a wrong day.
std::string _fecha(const Json& iso, const std::string& idioma) {
  if (!iso.is_string()) return iso.is_null() ? std::string() : _plano(iso);
  const std::string& t = iso.get_ref<const std::string&>();
  // Ten characters hold a full date with two-digit month and day, so a time written after it is
  // ignored.
  const std::string diez = t.substr(0, 10);
  // Four-digit year, then month and day of one or two digits, and nothing else.
  bool forma = diez.size() >= 8 && diez[4] == '-';
  // The condition tests forma first, so the characters are read only when the length check has
  // passed. Eight is the least that fits: four digits, two dashes, and one digit each for month
  // and day.
  for (int i = 0; forma && i < 4; ++i) forma = diez[i] >= '0' && diez[i] <= '9';
  date::year_month_day ymd{};
  if (forma) {
    std::istringstream in(diez);
    in >> date::parse("%Y-%m-%d", ymd);
    // The tests depend on their order: peek at the end of the text may itself set the fail flag,
    // so fail() has to be read first. The peek refuses leftovers, such as the start of a time
    // pulled in after a one-digit day, and ok() refuses a day like February 30.
    forma = !in.fail() && in.peek() == std::char_traits<char>::eof() && ymd.ok();
  }
  // Returns the whole text, not the ten characters that were tried.
  if (!forma) return t;
  // The date library's day and month convert to unsigned only by an explicit cast, hence the two
  // steps.
  const int dia = static_cast<int>(static_cast<unsigned>(ymd.day()));
  const int mes = static_cast<int>(static_cast<unsigned>(ymd.month()));
  const int anio = static_cast<int>(ymd.year());
  // ymd counts months from 1 and _mes from 0. An unsupported language throws here, but only for a
  // valid date, since other input has already returned.
  const std::string& nombre = _mes(idioma, mes - 1);
  if (idioma == "es") return std::to_string(dia) + " de " + nombre + " de " + std::to_string(anio);
  // Only "en" gets this far, because _mes has thrown for other languages. English puts the month
  // first, as in "May 3," before the year.
  return nombre + " " + std::to_string(dia) + ", " + std::to_string(anio);
}

}  // namespace confianza
