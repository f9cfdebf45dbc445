/*
 * Builds the tuning tables, each a local static made at the first call of its function and handed
 * out by const reference from then on. Most are plain literals, but CRITERIO takes its values from
 * switches, and SUGERENCIA_DURACION, KNOWLEDGE and TASTE take paths from the data folder of
 * sistema(); what changes after the first call does not reach them. Small helpers shape the nested
 * lists, and seccion_por_nombre searches one table to classify a file name.
 */
#include "config/tablas.h"

#include <cstdlib>

#include "ajustes_base/ajustes.h"
#include "config/sistema.h"
#include "filas/tablas.h"

namespace config {

namespace {

// Json::array forces a list. In plain braces, the JSON library turns a list made up only of pairs
// that start with text into an object.
Json par(const Json& a, const Json& b) { return Json::array({a, b}); }

// Adding the texts one by one keeps a list of two, such as {"speech", "dance"}, an array; bare
// braces inside a larger list could be read as a key and its value.
Json lista(std::initializer_list<const char*> textos) {
  Json j = Json::array();
  for (const char* t : textos) j.push_back(t);
  return j;
}

// Only composes the text, without checking that the file exists. A test that replaces the data
// folder must do so before the table holding the path is first used.
std::string ruta_caldovia(const char* archivo) {
  return (sistema().carpeta_datos() / "caldovia" / archivo).string();
}

}  // namespace

const Json& SAMPLING() {
  // The first key is a constant shared with filas instead of a literal, so a reader using that
  // constant keeps finding it if its text changes.
  static const Json t = {{filas::tablas::kFps, 3.0}, {"max_frames", 6000}};
  return t;
}

const Json& CLIPINT() {
  static const Json t = [] {
    // level1_continuidad_max_dur is present but null: contains() is true for it, while
    // get<double>() throws, so a reader must test for null first.
    Json j = {
        {"max_frames", 12},
        {"min_sharpness", 40.0},
        {"max_quemado", 0.5},
        {"max_aplastado", 0.6},
        {"max_shake", 6.0},
        {"max_zoom_rate", 0.04},
        {"level1_max_shake", 12.0},
        {"level1_max_zoom_burst", 0.7},
        {"level1_still_max_shake", 0.5},
        {"level1_still_min_sharpness", 700.0},
        {"level1_min_sharpness", 380.0},
        {"level1_min_foco_persona", 0.11},
        {"level1_min_rectitud", 0.9},
        {"level1_max_fusion", 25.0},
        {"level1_toma_entera_max", 6.0},
        {"level1_shake_dirigido_x", 3.0},
        {"rescate_min_sharpness", 550.0},
        {"rescate_max_shake", 20.0},
        {"level1_max_motion", 0.83},
        {"level1_motion_rel", 1.25},
        {"level1_rescue_min_person", 0.35},
        {"level1_max_bright_std", 45.0},
        {"level1_no_person_max_shake", 4.0},
        {"level1_settle_sharp_ratio", 0.6},
        {"level1_settle_shake_ratio", 2.5},
        {"level1_settle_max_trim", 2.5},
        {"level1_settle_max_frac", 0.3},
        {"level1_tail_shake_ratio", 3.0},
        {"level1_tail_max_trim", 0.8},
        {"level1_jerk_ratio", 3.0},
        {"level1_extend_step", 1.5},
        {"level1_extend_max_dur", 25.0},
        {"level1_continuidad_max_dur", nullptr},
        {"level1_cut_zoom_rate", 0.7},
        {"level1_cut_shake", 20.0},
        {"profile_version", 6},
        {"siglip_model", "google/siglip-base-patch16-224"},
    };
    // Added after the flat keys, so it comes last in the ordered table. Every inner pair starts
    // with text, which makes this an object from tag to sentence, walked in the order written.
    j["tags"] = {
        {"portrait", "a posed portrait of people smiling at the camera"},
        {"hug", "people hugging each other emotionally"},
        {"dance_group", "a crowd of people dancing at a party with colorful lights"},
        {"dance_chair", "a person lifted high on a chair by a dancing crowd at a party"},
        {"detail_food", "a close-up of food or drinks on a decorated table"},
        {"detail_decor", "flowers, decoration or table setting details, no people"},
        {"cake_candles", "a celebration cake or lit candles"},
        {"podium_speech", "a person giving a speech or reading aloud to an audience"},
        {"prayer_ritual", "people praying at a religious ceremony wearing prayer shawls"},
        {"laugh_reaction", "people laughing, clapping or reacting with joy"},
        {"kids", "children playing or dancing"},
        {"walk_arrival", "people walking, arriving or greeting at a venue"},
        {"table_social", "guests sitting and talking at tables"},
    };
    return j;
  }();
  return t;
}

const Json& AUDIO() {
  // JSON keeps integers and reals apart: 30.0 is stored as a real and 16000 as an integer.
  // Dropping the ".0" would change the stored type and the written text.
  static const Json t = {
      {"sr", 16000},
      {"hop", 0.05},
      {"win", 0.1},
      {"smooth", 0.4},
      {"flat_ratio", 3.0},
      {"flat_floor", 0.05},
      {"strength_full_ratio", 6.0},
      {"silence_db", 30.0},
      {"min_duration", 0.6},
      {"max_duration", 15.0},
      {"merge_gap", 0.3},
      {"preroll", 0.8},
      {"highlight_bonus", 0.25},
      {"version", 1},
  };
  return t;
}

const Json& SPEAKER() {
  // The sustained_ keys trade one demand for another: 100 words instead of the 15 of min_words,
  // but a presence of 0.25 instead of the 0.6 of min_presence.
  static const Json t = {
      {"min_words", 15},
      {"voice_min_seconds", 30},
      {"voice_strong_seconds", 70},
      {"voice_min_words_per_sec", 1.0},
      {"operativa_min_preguntas", 0.15},
      {"operativa_min_ordenes_100", 2.5},
      {"n_frames", 8},
      {"min_size_frac", 0.1},
      {"center_tol", 0.35},
      {"frame_pass", 0.5},
      {"min_presence", 0.6},
      {"detr_threshold", 0.5},
      {"sustained_min_words", 100},
      {"sustained_min_duration", 60},
      {"sustained_min_presence", 0.25},
      {"session_gap_s", 300},
      {"session_min_words", 30},
  };
  return t;
}

const Json& PERSONAS_DISCURSO() {
  // These values are the same whether the switch personas_discurso() is on or off, as it is not
  // consulted here.
  static const Json t = {{"min_duracion_s", 180}, {"min_voz", 0.8}, {"cada_s", 20}};
  return t;
}

const Json& POTENTE() {
  static const Json t = {{"min_s", 20}, {"max_s", 45}};
  return t;
}

const Json& SECCION_POR_NOMBRE() {
  // An array of [section, keywords] rows, because order decides: the search stops at the first row
  // that matches. Many keywords are stems, so "danc" covers both "dance" and "dancing".
  static const Json t = Json::array({
      par("ceremony", lista({"ceremon", "church", "chapel", "altar", "vow"})),
      par("preparation", lista({"prep", "dress", "makeup", "groom", "bride_ready", "getting_ready"})),
      par("dance", lista({"danc", "party", "reception", "floor"})),
      par("speech", lista({"speech", "toast", "speak", "mic"})),
      par("detail", lista({"detail", "ring", "flower", "decor", "table", "cake"})),
      par("couple", lista({"couple", "portrait", "kiss", "walk"})),
  });
  return t;
}

// Finds keywords anywhere in the name, even inside a longer word. "wedding_ring_dance.mp4" gives
// "dance", since that row comes before the one holding "ring", and "spring_walk.mp4" gives
// "detail" through the "ring" in "spring". The keywords are lower case and compared exactly, so
// the caller must lower the name first.
std::optional<std::string> seccion_por_nombre(std::string_view filename_lower) {
  for (const Json& fila : SECCION_POR_NOMBRE()) {
    for (const Json& clave : fila[1]) {
      if (filename_lower.find(clave.get_ref<const std::string&>()) != std::string_view::npos)
        return fila[0].get<std::string>();
    }
  }
  return std::nullopt;
}

const std::set<std::string>& QUALITY_DISCARD() {
  // Being a set, it is walked in alphabetical order, not in the order written here.
  static const std::set<std::string> t = {"no_frames", "overexposed", "too_short",
                                          "too_dark",  "blurry",      "error"};
  return t;
}

bool criterio(std::string_view x) {
  // The text is appended as given, so callers pass it in upper case: "LUZ" asks for
  // RUVO_CRITERIO_LUZ.
  const std::string nombre = "RUVO_CRITERIO_" + std::string(x);
  return interruptor(nombre);
}

const Json& CRITERIO() {
  // A snapshot: criterio() asks again at each call, while this table keeps its first answers. The
  // keys do not simply mirror the variables: duracion_aprendida comes from RUVO_CRITERIO_DURACION.
  static const Json t = {
      {"personas", criterio("PERSONAS")},
      {"luz", criterio("LUZ")},
      {"discurso_oscuro", criterio("DISCURSO_OSCURO")},
      {"duracion_aprendida", criterio("DURACION")},
  };
  return t;
}

const Json& SUGERENCIA_DURACION() {
  // Two projects with three examples each make 6, so the minimum of 8 examples is a limit of its
  // own and does not follow from the other two.
  static const Json t = {
      {"min_ejemplos", 8},
      {"min_proyectos", 2},
      {"min_por_proyecto", 3},
      {"percentil", 0.25},
      {"piso", 1.0},
      {"indice", ruta_caldovia("proyectos.json")},
  };
  return t;
}

const Json& ESTIMADO() {
  static const Json t = [] {
    // Each class is a three-part array used as a key. Objects take only text as keys, so ms_cuadro
    // and mp_medidos are lists of [class, value] pairs; defining each class once keeps its key
    // identical in both.
    const Json clase_1080 = Json::array({2.1, false, "h264"});
    const Json clase_4k = Json::array({8.3, true, "h264"});
    // Between the classes mp_medidos grows 4 times (2.0736 to 8.2944) but ms_cuadro only about
    // 1.75 times (4.829 to 8.456), so one class's value cannot be scaled from the other's. The
    // shares in reparto_lectura add up to about 1, so raising one means lowering another.
    Json j = {
        {"antes_s", 10.8},
        {"audio_s", 1.6},
        {"ms_cuadro", Json::array({par(clase_1080, 4.829), par(clase_4k, 8.456)})},
        {"mp_medidos", Json::array({par(clase_1080, 2.0736), par(clase_4k, 8.2944)})},
        {"transcripcion_s_por_min", {{"fw", 10.51}, {"mlx", 4.61}}},
        {"microfonos_s_por_min", 9.05},
        {"discursos_s_por_min", 0.986},
        {"foco_s_por_min", 0.58},
        {"reparto_lectura", {{"escenas", 0.947}, {"curvas", 0.0001}, {"calidad", 0.0123}, {"personas", 0.0408}}},
        {"precision", {{"rapida", 1.0}, {"normal", 1.0}, {"fina", 1.083}}},
        {"rango", par(0.75, 1.35)},
    };
    return j;
  }();
  return t;
}

const Json& POTENCIAS() {
  // The keys are also the accepted values of QUELMORA_POTENCIA, so a new row is a new level. The
  // pair is read by position as divisor and priority step: on 8 cores "equilibrada" caps at 4 and
  // "liviana" at 2. "toda" must stay, being the level potencia() falls back to.
  static const Json t = {
      {"toda", nullptr},
      {"equilibrada", par(2, 5)},
      {"liviana", par(4, 10)},
  };
  return t;
}

const Json& MUSIC() {
  // The two bpm ranges meet at 100, which lies on the edge of both, so a reader has to settle
  // which slot takes it. As an amplitude factor, duck_db is 10^(-18/20), about 0.126. The texts in
  // party_sections are spelled like the sections of SECCION_POR_NOMBRE.
  static const Json t = {
      {"min_song_duration", 90},
      {"max_song_duration", 480},
      {"metadata_per_query", 30},
      {"min_tempo_stability", 0.6},
      {"links_page", 20},
      {"mix_per_reference", 25},
      {"origin_weights", {{"reference", 1.0}, {"mix", 0.7}, {"search", 0.3}}},
      {"lang_sim_threshold", 0.45},
      {"lang_margin", 0.03},
      {"avoid_sim_threshold", 0.75},
      {"min_links_warn", 8},
      {"taste_weight", 0.1},
      {"taste_weight_confident", 0.2},
      {"hits_min_views", 500000},
      {"slots",
       {{"emotional", {{"bpm", par(60, 100)}, {"mood_terms", lista({"emotional cinematic", "instrumental romantic"})}}},
        {"party", {{"bpm", par(100, 135)}, {"mood_terms", lista({"upbeat party", "dance celebration"})}}}}},
      {"party_sections", lista({"speech", "dance"})},
      {"snap_tolerance_s", 0.5},
      {"snap_tolerance_chorus_s", 0.35},
      {"snap_tolerance_calm_s", 0.8},
      {"duck_db", -18.0},
      {"duck_ramp_s", 0.5},
      {"fade_in_s", 1.5},
      {"fade_out_s", 3.0},
      {"crossfade_s", 2.0},
      {"min_music_clip_s", 0.8},
  };
  return t;
}

const Json& MOOD_LEXICON() {
  // Words are grouped by keyword for writing, then turned round into a flat map from word to
  // keyword, so a lookup takes one step. They are lower case and without accents, so the text
  // looked up must be brought to that form.
  static const Json t = [] {
    // Only views its words: the arrays behind the initializer lists live as long as grupos, so no
    // Grupo may leave this lambda.
    struct Grupo {
      const char* clave;
      std::initializer_list<const char*> palabras;
    };
    // Grouped by keyword; the resulting key order is the table's.
    const Grupo grupos[] = {
        {"emotional", {"emotiva", "emotivo", "emocional", "emocionante"}},
        {"romantic", {"romantica", "romantico"}},
        {"love", {"amor"}},
        {"party", {"fiesta", "fiestera", "fiestero"}},
        {"dance", {"bailable", "bailar", "baile"}},
        {"upbeat", {"movida", "movido"}},
        {"happy", {"alegre"}},
        {"upbeat", {"animada", "animado"}},
        {"energetic", {"energetica", "energetico", "energia"}},
        {"calm", {"tranquila", "tranquilo", "calma", "calmada"}},
        {"soft", {"suave"}},
        {"slow", {"lenta", "lento"}},
        {"sad", {"triste"}},
        {"nostalgic", {"nostalgica", "nostalgico", "nostalgia"}},
        {"epic", {"epica", "epico"}},
        {"cinematic", {"cinematografica", "cinematica"}},
        {"spiritual", {"espiritual"}},
        {"religious", {"religiosa", "religioso"}},
        {"deep", {"profunda", "profundo"}},
        {"orchestral", {"orquesta", "orquestal"}},
        {"guitar", {"guitarra"}},
        {"acoustic", {"acustica", "acustico"}},
        {"classical", {"clasica"}},
        {"classic", {"clasico"}},
        {"modern", {"moderna", "moderno"}},
        {"oldies", {"antigua", "vieja", "viejo"}},
        {"", {"profundamente", "muy", "super", "bastante", "realmente", "tipo", "estilo", "parte",
              "partes", "algo", "bien", "sin", "mas", "cancion", "canciones", "musica"}},
    };
    Json j = Json::object();
    // A new word goes at the end of the ordered object, so group order sets key order; "upbeat"
    // has two groups because "alegre" stands between its words. A repeated word would keep its
    // first place and take the later keyword.
    for (const Grupo& g : grupos)
      for (const char* p : g.palabras) j[p] = g.clave;
    return j;
  }();
  return t;
}

const Json& KNOWLEDGE() {
  // The entries of genre_decoys end in "music", so none of them equals a GENRE_LEXICON entry such
  // as "pop" in an exact comparison.
  static const Json t = {
      {"cache_path", ruta_caldovia("ferunda.json")},
      {"mb_rate_s", 1.1},
      {"accept_score", 95},
      {"lyrics_timeout_s", 8},
      {"lyrics_max_chars", 800},
      {"theme_weight", 0.15},
      {"avoid_lyrics_threshold", 0.45},
      {"clap_model", "laion/larger_clap_music_and_speech"},
      {"gender_win_s", 10},
      {"gender_min_windows", 2},
      {"gender_margin", 2.0},
      {"genre_margin", 1.5},
      {"genre_decoys", lista({"pop music", "rock music", "electronic dance music", "reggaeton music"})},
  };
  return t;
}

const Json& GENRE_LEXICON() {
  // Some entries lie inside others: "rap" in "trap", "pop" in "kpop", "reggae" in "reggaeton". A
  // plain substring search would report both, so matching needs word limits, and "hip hop" needs
  // more than one word at a time.
  static const Json t = lista({"salsa", "bachata", "merengue", "cumbia", "reggaeton", "vallenato", "banda",
                               "corrido", "mariachi", "ranchera", "bolero", "flamenco", "tango", "trap",
                               "hip hop", "rap", "rock", "pop", "jazz", "blues", "soul", "funk", "disco",
                               "house", "techno", "edm", "reggae", "ska", "country", "folk", "metal",
                               "punk", "indie", "kpop", "mizrahit"});
  return t;
}

const Json& GENRE_FAMILIES() {
  // Every genre of GENRE_LEXICON stands in exactly one family, and no family holds a genre from
  // outside it. A genre added to one table must be added to the other to keep this.
  static const Json t = {
      {"tropical", lista({"salsa", "bachata", "merengue", "cumbia", "vallenato"})},
      {"regional_mexicano", lista({"banda", "corrido", "mariachi", "ranchera"})},
      {"latino_tradicional", lista({"bolero", "flamenco", "tango"})},
      {"urbano", lista({"reggaeton", "trap", "hip hop", "rap"})},
      {"rock", lista({"rock", "metal", "punk", "indie"})},
      {"pop", lista({"pop", "kpop"})},
      {"electronica", lista({"house", "techno", "edm", "disco"})},
      {"groove", lista({"jazz", "blues", "soul", "funk"})},
      {"reggae", lista({"reggae", "ska"})},
      {"folk_country", lista({"country", "folk"})},
      {"mizrahit", lista({"mizrahit"})},
  };
  return t;
}

const Json& CONTEXT_LEXICON() {
  // Runs from context to words, the opposite of MOOD_LEXICON, so placing a word means scanning the
  // lists. The words mix Spanish and English and carry no accents: "oracion" is found, "oración"
  // is not.
  static const Json t = {
      {"espiritual", lista({"espiritual", "spiritual", "rezo", "rezos", "oracion", "plegaria", "prayer",
                            "religioso", "religiosa", "religious", "jupa", "chuppah", "kabalat", "shabat",
                            "shabbat", "worship", "ceremonia", "ceremony", "sinagoga", "synagogue",
                            "tefila"})},
      {"fiesta", lista({"fiesta", "fiestas", "party", "fiestera", "fiestero", "baile", "bailar", "bailable",
                        "dance", "neon", "club", "antro", "boliche", "reventon", "joda", "perreo", "rumba",
                        "movida", "movido", "upbeat", "energetica", "energetico", "energetic"})},
      {"emotivo", lista({"emotiva", "emotivo", "emocional", "emotional", "romantica", "romantico",
                         "romantic", "balada", "baladas", "ballad", "lenta", "lento", "slow", "sentimental",
                         "triste", "sad", "nostalgica", "nostalgico", "nostalgic", "amor", "love"})},
      {"ambiente", lista({"entrada", "recepcion", "reception", "cocktail", "coctel", "ambiente", "background",
                          "ambiental", "chill", "lounge", "welcome"})},
  };
  return t;
}

const Json& EVENT_THEMES() {
  // Unlike the word tables above, the keys keep their "ñ", so a name stripped of it would not
  // match. "cumpleaño" is a stem that also fits "cumpleaños" when searched as a substring. The
  // three wedding words repeat one text, so an edit to it must be made three times.
  static const Json t = {
      {"bar mitzva", "espiritual religioso judío tradición bendición familia orgullo"},
      {"bat mitzva", "espiritual religioso judío tradición bendición familia alegría"},
      {"boda", "amor compromiso unión romántico para siempre"},
      {"wedding", "amor compromiso unión romántico para siempre"},
      {"casamiento", "amor compromiso unión romántico para siempre"},
      {"cumpleaño", "celebración alegría amigos fiesta feliz"},
      {"quinceañera", "celebración juventud familia alegría fiesta"},
  };
  return t;
}

const Json& TASTE() {
  // In a weighted sum "shown" adds nothing, and one "applied" counts as much as three "analyzed".
  // The first key is again a constant shared with filas.
  static const Json t = {
      {filas::tablas::kRuta, ruta_caldovia("taste_profile.json")},
      {"channel_boost", 0.1},
      {"max_embedded", 500},
      {"event_weights", {{"shown", 0.0}, {"analyzed", 1.0}, {"applied", 3.0}, {"liked", 2.0}}},
      {"confident_likes", 5},
      {"context_other_weight", 0.4},
      {"audio_boost", 0.15},
  };
  return t;
}

}  // namespace config
