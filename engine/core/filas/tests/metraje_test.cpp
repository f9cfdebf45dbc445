// The footage row read from a real footage_analysis.json (written by the `ostrival` program on
// generated clips): what each missing or malformed field reads as, and a read and write through
// the views that leaves the file byte for byte as it was.
#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/segmentos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "filas/cancion.h"
#include "filas/enlaces.h"
#include "filas/grabadora.h"
#include "filas/plan.h"
#include "filas/segmentos.h"
#include "filas/sesiones.h"
#include "filas/sonda.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// The same instant as the text given to the generator in `analisis()`, as Unix seconds in UTC. The
// two must change together or the start time check on the real row fails.
constexpr double kCreacion = 1714557600.0;  // 2024-05-01T10:00:00Z

// `texto` is the file exactly as it was written and `tabla` is parsed from that same text, so the
// tests that compare bytes and those that read fields look at one analysis.
struct Analisis {
  fs::path archivo;
  std::string texto;
  Json tabla;
};

// Two cameras' clips analysed by the footage analyser (transcription off), once per program.
const Analisis& analisis() {
  // A function-local static runs its lambda on the first call and keeps the result, so the slow
  // external run is shared by the tests. If the lambda throws, the static stays uninitialised and
  // the next call tries again.
  static const Analisis a = [] {
    const fs::path raiz = prueba::carpeta("filas");
    medios_prueba::Video v;
    v.duracion = 2.0;
    v.creacion = "2024-05-01T10:00:00.000000Z";
    v.contenedor = medios_prueba::Contenedor::mov;
    std::vector<std::string> argv = {OSTRIVAL_PROGRAMA};
    for (const char* cam : {"CamA", "CamB"}) {
      fs::create_directories(raiz / cam);
      // Both folders get a clip with the same name, content and creation time, so only the path
      // tells the two rows apart. That is why the table is looked up by path and why the camera
      // ids can be compared meaningfully.
      fs::copy_file(medios_prueba::video(v), raiz / cam / "C0001.MOV");
      argv.push_back((raiz / cam).string());
    }
    argv.insert(argv.end(), {"--output", (raiz / "analisis").string(), "--no-transcribe"});
    plataforma::OpcionesProceso op;
    // The error output is captured so that the exception below can carry what the program said
    // when its exit code is not zero.
    op.capturar_error = true;
    op.limite_s = 600.0;
    const auto r = plataforma::ejecutar(argv, op);
    if (r.codigo != 0) throw std::runtime_error("el análisis falló: " + r.error);
    Analisis x;
    x.archivo = raiz / "analisis" / "footage_analysis.json";
    // Binary mode prevents newline translation, which on some platforms would make `texto` differ
    // from the bytes on disk and spoil the comparisons with the dumped JSON.
    std::ifstream in(x.archivo, std::ios::binary);
    x.texto.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    x.tabla = herramientas::cargar(x.texto);
    return x;
  }();
  return a;
}

// Returns a reference into the shared constant table, so a test that changes the row must copy it
// into its own `Json` first.
const Json& primera_fila() { return analisis().tabla.begin().value(); }

TEST(Metraje, LaFilaRealSeLeeComoLaEscribioElAnalisis) {
  const Json& fa = analisis().tabla;
  // One row for each camera folder. This is an assertion rather than an expectation because the
  // end of the test steps to the second row, which must exist.
  ASSERT_EQ(fa.size(), 2u);
  for (const auto& [ruta, fila] : fa.items()) {
    const filas::Metraje m(fila);
    EXPECT_TRUE(m.existe());
    EXPECT_EQ(m.ruta(), ruta);
    EXPECT_EQ(m.nombre(), "C0001.MOV");
    EXPECT_FALSE(m.es_foto());
    ASSERT_TRUE(m.inicio().has_value()) << ruta;
    EXPECT_NEAR(*m.inicio(), kCreacion, 1.0);
    ASSERT_TRUE(m.duracion().has_value());
    EXPECT_NEAR(*m.duracion(), 2.0, 0.1);
    ASSERT_TRUE(m.fps().has_value());
    // The clip's settings give no frame rate, so this value depends on the generator's default.
    // Changing that default breaks this line, not the view.
    EXPECT_DOUBLE_EQ(*m.fps(), 25.0);
    ASSERT_TRUE(m.escenas().is_array());
    // Stops the test here on an empty list, since `front()` needs at least one element.
    ASSERT_FALSE(m.escenas().empty());
    const filas::Escena e(m.escenas().front());
    ASSERT_TRUE(e.inicio() && e.fin());
    EXPECT_DOUBLE_EQ(*e.inicio(), 0.0);
    EXPECT_GT(*e.fin(), *e.inicio());
    EXPECT_EQ(e.indice(), 0);
  }
  // Each camera folder got an id of its own, and the table's rows are found by path.
  auto it = fa.begin();
  // The two declarators are evaluated in order: `a` is read from the first row, then `++it` moves
  // on and `b` is read from the second. The iterator stays on the second row, so the lookup below
  // must give `b`.
  const std::string a = filas::Metraje(it.value()).camara(), b = filas::Metraje((++it).value()).camara();
  EXPECT_NE(a, b);
  EXPECT_EQ(filas::de_tabla(fa, it.key()).camara(), b);
}

// One stored field changed in the real row, and what the view reads then.
struct Caso {
  // The fields are filled by position. The three flags at the end default to false, so a case
  // names them only when its change makes duration, frame rate or scenes unreadable.
  const char* nombre;
  std::function<void(Json&)> cambiar;
  std::optional<double> inicio;        // nullopt: absent
  std::optional<std::string> camara;   // nullopt: as in the real row
  bool sin_duracion = false;
  bool sin_fps = false;
  bool sin_escenas = false;
};

TEST(Metraje, CamposQueFaltanOEstanMalFormados) {
  const filas::Metraje real(primera_fila());
  // The unchanged start time, expected in the cases that alter some other field: damage to one
  // field must not spread to the start.
  const std::optional<double> t = real.inicio();
  // Zero is a real time and not an absent one, and an integer reads as a double. Text, booleans,
  // NaN and infinities read as absent, with no conversion: "1700000000" gives nullopt. A camera id
  // that is missing, empty or not text reads as "cam_0". When `metadata` is not an object,
  // duration and frame rate are lost together.
  const std::vector<Caso> casos = {
      {"hora cero", [](Json& f) { f["recording_start_time"] = 0; }, 0.0, {}},
      {"hora entera", [](Json& f) { f["recording_start_time"] = 1700000000; }, 1700000000.0, {}},
      {"hora nula", [](Json& f) { f["recording_start_time"] = nullptr; }, std::nullopt, {}},
      {"hora ausente", [](Json& f) { f.erase("recording_start_time"); }, std::nullopt, {}},
      {"hora en texto", [](Json& f) { f["recording_start_time"] = "1700000000"; }, std::nullopt, {}},
      {"hora booleana", [](Json& f) { f["recording_start_time"] = true; }, std::nullopt, {}},
      {"hora NaN", [](Json& f) { f["recording_start_time"] = std::nan(""); }, std::nullopt, {}},
      {"hora infinita", [](Json& f) { f["recording_start_time"] = -INFINITY; }, std::nullopt, {}},
      {"cámara ausente", [](Json& f) { f.erase("camera_id"); }, t, "cam_0"},
      {"cámara vacía", [](Json& f) { f["camera_id"] = ""; }, t, "cam_0"},
      {"cámara numérica", [](Json& f) { f["camera_id"] = 3; }, t, "cam_0"},
      {"cámara nula", [](Json& f) { f["camera_id"] = nullptr; }, t, "cam_0"},
      {"cámara en metadatos solamente",
       [](Json& f) {
         // The id is copied before it is erased, because `operator[]` on the erased key would
         // insert a null. The view still answers "cam_0", so an id held only inside `metadata` is
         // not used as a fallback.
         f["metadata"]["camera_id"] = f["camera_id"];
         f.erase("camera_id");
       },
       t, "cam_0"},
      {"duración en texto", [](Json& f) { f["metadata"]["duration_seconds"] = "2.0"; }, t, {}, true},
      {"fps nulo", [](Json& f) { f["metadata"]["fps"] = nullptr; }, t, {}, false, true},
      {"metadatos no objeto", [](Json& f) { f["metadata"] = Json::array({2.0}); }, t, {}, true, true},
      {"metadatos ausentes", [](Json& f) { f.erase("metadata"); }, t, {}, true, true},
      {"escenas no lista", [](Json& f) { f["scenes"] = Json::object(); }, t, {}, false, false, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each case works on a fresh copy, so changes do not build up from one case to the next and
    // the shared table stays intact.
    Json fila = primera_fila();
    c.cambiar(fila);
    const filas::Metraje m(fila);
    EXPECT_EQ(m.inicio(), c.inicio);
    // A case without a camera of its own expects the id of the real row.
    EXPECT_EQ(m.camara(), c.camara.value_or(real.camara()));
    EXPECT_EQ(m.duracion().has_value(), !c.sin_duracion);
    EXPECT_EQ(m.fps().has_value(), !c.sin_fps);
    // Scenes that are not a list read as null, not as an empty list, so a caller can tell the two
    // apart.
    EXPECT_EQ(m.escenas().is_null(), c.sin_escenas);
    EXPECT_EQ(m.ruta(), real.ruta());
  }
  // A numeric text is no frame rate, but it stays readable as stored; metadata that is not an
  // object holds none.
  Json texto = primera_fila();
  texto["metadata"]["fps"] = "29.97";
  EXPECT_EQ(filas::Metraje(texto).fps(), std::nullopt);
  EXPECT_EQ(filas::Metraje(texto).fps_guardado(), Json("29.97"));
  // The array holds an object that does have `fps`, which shows that the view does not search
  // inside a `metadata` of the wrong type.
  texto["metadata"] = Json::array({Json::object({{"fps", 25}})});
  EXPECT_TRUE(filas::Metraje(texto).fps_guardado().is_null());
}

// The fields the clock correction reads, in the real row and with one of them changed.
TEST(Metraje, LosCamposDelReloj) {
  const Json& real = primera_fila();
  const filas::Metraje m(real);
  EXPECT_TRUE(m.es_video());
  // `at` and `get` throw if the member is missing or is not text, so this also requires the
  // analysis to have written a time source.
  EXPECT_EQ(m.fuente_hora(), real.at("time_source").get<std::string>());
  ASSERT_TRUE(m.inicio_crudo().has_value());
  EXPECT_EQ(m.desfase(), herramientas::numero(herramientas::miembro(real, "time_offset_applied")));
  EXPECT_EQ(m.hora_meta().is_object(), herramientas::miembro(real, "hora_meta").is_object());
  struct CasoReloj {
    const char* nombre;
    std::function<void(Json&)> cambiar;
    bool video;
    std::string fuente;
    std::optional<double> desfase;
    bool con_hora_meta;
  };
  // Expected values for untouched fields come from the real row, so each case also proves that its
  // change affects nothing else. A row with no type is not a video, a source that is not text
  // reads as empty, an offset stored as "2.5" is absent while 2.5 is read, and `hora_meta` counts
  // only when it is an object.
  const std::vector<CasoReloj> casos = {
      {"foto", [](Json& f) { f["type"] = "photo"; }, false, m.fuente_hora(), m.desfase(), m.hora_meta().is_object()},
      {"tipo ausente", [](Json& f) { f.erase("type"); }, false, m.fuente_hora(), m.desfase(), m.hora_meta().is_object()},
      {"fuente numérica", [](Json& f) { f["time_source"] = 3; }, true, "", m.desfase(), m.hora_meta().is_object()},
      {"desfase", [](Json& f) { f["time_offset_applied"] = 2.5; }, true, m.fuente_hora(), 2.5, m.hora_meta().is_object()},
      {"desfase en texto", [](Json& f) { f["time_offset_applied"] = "2.5"; }, true, m.fuente_hora(), std::nullopt,
       m.hora_meta().is_object()},
      {"hora de metadatos", [](Json& f) { f["hora_meta"] = {{"epoch", 1.0}, {"fuente", "red"}}; }, true, m.fuente_hora(),
       m.desfase(), true},
      {"hora de metadatos en lista", [](Json& f) { f["hora_meta"] = Json::array(); }, true, m.fuente_hora(), m.desfase(),
       false},
  };
  for (const CasoReloj& c : casos) {
    SCOPED_TRACE(c.nombre);
    Json fila = real;
    c.cambiar(fila);
    const filas::Metraje v(fila);
    EXPECT_EQ(v.es_video(), c.video);
    EXPECT_EQ(v.fuente_hora(), c.fuente);
    EXPECT_EQ(v.desfase(), c.desfase);
    EXPECT_EQ(v.hora_meta().is_object(), c.con_hora_meta);
  }
}

// The fields the cut's order and its clock check read: where the start came from (an empty text
// is not a missing one), how the clock was corrected and by how much.
TEST(Metraje, LaFuenteYLaCorreccionDelReloj) {
  struct CasoCorreccion {
    const char* nombre;
    std::function<void(Json&)> cambiar;
    std::optional<std::string> fuente;
    std::optional<std::string> metodo;
    std::optional<double> correccion;
  };
  // Method and correction are checked by type independently of the source: in the last case a
  // numeric method and a textual correction both read as absent while "mtime" is still read. The
  // integer -37 reads as -37.0.
  const std::vector<CasoCorreccion> casos = {
      {"fuente vacía", [](Json& f) { f["time_source"] = ""; }, "", std::nullopt, std::nullopt},
      {"fuente ausente", [](Json& f) { f.erase("time_source"); }, std::nullopt, std::nullopt, std::nullopt},
      {"fuente numérica", [](Json& f) { f["time_source"] = 3; }, std::nullopt, std::nullopt, std::nullopt},
      {"corrección por audio",
       [](Json& f) {
         f["time_source"] = "mtime";
         f["sync_method"] = "audio_evento";
         f["sync_correction_s"] = -37;
       },
       "mtime", "audio_evento", -37.0},
      {"corrección en texto",
       [](Json& f) {
         f["time_source"] = "mtime";
         f["sync_method"] = 1;
         f["sync_correction_s"] = "-37";
       },
       "mtime", std::nullopt, std::nullopt},
  };
  for (const CasoCorreccion& c : casos) {
    SCOPED_TRACE(c.nombre);
    Json fila = primera_fila();
    // The two sync members are removed before the change is applied, so whatever the analysis
    // stored there cannot reach the cases that expect nullopt.
    fila.erase("sync_method");
    fila.erase("sync_correction_s");
    c.cambiar(fila);
    const filas::Metraje m(fila);
    EXPECT_EQ(m.fuente_hora_texto(), c.fuente);
    // The plain reader merges what the optional one separates. For a numeric source
    // `fuente_hora_texto()` gives nullopt and `fuente_hora()` gives "", the same text as for a
    // source stored empty.
    EXPECT_EQ(m.fuente_hora(), c.fuente.value_or(""));
    EXPECT_EQ(m.metodo_sync(), c.metodo);
    EXPECT_EQ(m.correccion(), c.correccion);
  }
}

TEST(Metraje, UnaFilaQueNoEstaSeLeeComoAusente) {
  // Null, a number, a list and a text stand for anything that is not an object. The readers must
  // return their absent values instead of throwing.
  for (const Json& fila : {Json(), Json(3), Json::array(), Json("x")}) {
    const filas::Metraje m(fila);
    EXPECT_FALSE(m.existe());
    EXPECT_EQ(m.inicio(), std::nullopt);
    EXPECT_EQ(m.camara(), "cam_0");
    EXPECT_EQ(m.ruta(), "");
    EXPECT_TRUE(m.metadata().is_null());
    EXPECT_TRUE(m.fps_guardado().is_null());
    EXPECT_TRUE(m.escenas().is_null());
  }
  // A path that is not in the table gives a view that does not exist, so callers can look up first
  // and ask afterwards.
  EXPECT_FALSE(filas::de_tabla(analisis().tabla, "/no/esta.MOV").existe());
}

// Every row read and written back through the views: the same bytes, unknown members and
// member order included.
TEST(Metraje, LeerYEscribirDejaElArchivoIgual) {
  // Parsed again from the text so that the writes below land in a private table and not in the
  // shared one.
  Json fa = herramientas::cargar(analisis().texto);
  for (auto& [ruta, fila] : fa.items()) {
    // The view is const but writes through to `fila`, which is itself a reference into `fa`. That
    // is how the setters reach the table that is dumped at the end.
    const filas::MetrajeEditable m(fila);
    m.fijar_inicio(m.inicio());
    m.fijar_camara(m.camara());
    for (Json& e : fila["scenes"]) ASSERT_TRUE(filas::EscenaEditable(e).inicio().has_value());
  }
  // Equality also needs the dump to use the same layout as the program: a change in indentation or
  // number format fails here even if the views are right.
  EXPECT_EQ(herramientas::volcar(fa, herramientas::kFormaIndent2), analisis().texto);
  // A time written back keeps the form it was stored in; a new one replaces it.
  Json entera = {{"recording_start_time", 1700000000}};
  // 1700000000.0 equals the stored integer, so the integer stays and no ".0" appears in the dump.
  // The next value, 1700000000.5, differs and is stored as a fraction.
  filas::MetrajeEditable(entera).fijar_inicio(1700000000.0);
  EXPECT_EQ(herramientas::volcar(entera), R"({"recording_start_time": 1700000000})");
  filas::MetrajeEditable(entera).fijar_inicio(1700000000.5);
  EXPECT_EQ(herramientas::volcar(entera), R"({"recording_start_time": 1700000000.5})");
  // A row with no time keeps it as null, where the analysis writes one it could not read.
  Json fila = primera_fila();
  filas::MetrajeEditable(fila).fijar_inicio(std::nullopt);
  EXPECT_TRUE(fila.at("recording_start_time").is_null());
  // Compares the position of the key in the changed row with its position in the real one. Erasing
  // the member and adding it again would move it to the end and fail here.
  EXPECT_EQ(std::distance(fila.begin(), fila.find("recording_start_time")),
            std::distance(primera_fila().begin(), primera_fila().find("recording_start_time")));
}

// Every row's metadata and scenes written back member by member through their setters: the same
// bytes (each setter writes its own key, in its place, in the form given), and the metadata view
// reads what the row's view reads.
TEST(Metraje, MetadatosYEscenasEscritosDeNuevoDejanElArchivoIgual) {
  Json fa = herramientas::cargar(analisis().texto);
  for (auto& [ruta, fila] : fa.items()) {
    const filas::MetrajeEditable m(fila);
    const filas::MetadatosEditables md(m.metadata_editable());
    EXPECT_EQ(md.duracion(), m.duracion());
    EXPECT_EQ(md.fps(), m.fps());
    EXPECT_EQ(md.rotacion(), m.rotacion());
    // Both members must already be there, because a setter adds a missing key and the final byte
    // comparison would then fail.
    ASSERT_TRUE(md.tiene_duracion() && md.tiene_rotacion()) << ruta;
    // The `_guardada` and `_guardado` readers hand over the stored value itself rather than a
    // converted number, so its written form survives the round trip. The order of the setters does
    // not matter, since each replaces its value in place.
    md.fijar_rotacion(md.rotacion_guardada());
    md.fijar_fps(md.fps_guardado());
    md.fijar_duracion(md.duracion_guardada());
    m.fijar_sesion(m.sesion_guardada());
    for (Json& e : m.escenas_editables()) {
      const filas::EscenaEditable v(e);
      v.fijar_calidad(v.calidad_guardada());
      v.fijar_tipo(v.tipo_guardado());
      v.fijar_duracion(v.duracion_guardada());
      v.fijar_fin(v.fin_guardado());
      v.fijar_inicio(v.inicio_guardado());
      v.fijar_indice(v.indice_guardado());
    }
  }
  EXPECT_EQ(herramientas::volcar(fa, herramientas::kFormaIndent2), analisis().texto);
}

// A member that is there as null is told from one that is missing; a setter puts a member the
// object lacks last.
TEST(Metraje, UnMiembroNuloNoEsUnoQueFalta) {
  struct CasoMiembro {
    const char* clave;
    std::function<bool(const Json&)> tiene;
  };
  // Each function looks only at its own key, so the footage row can serve as the object for views
  // of other kinds too. Some keys appear more than once, such as "start" and "video_rotation",
  // because different views read them.
  const std::vector<CasoMiembro> casos = {
      {"metadata", [](const Json& f) { return filas::Metraje(f).tiene_metadata(); }},
      {"scenes", [](const Json& f) { return filas::Metraje(f).tiene_escenas(); }},
      {"hora_meta", [](const Json& f) { return filas::Metraje(f).tiene_hora_meta(); }},
      {"session_index", [](const Json& f) { return filas::Metraje(f).tiene_sesion(); }},
      {"type", [](const Json& f) { return filas::Metraje(f).tiene_tipo(); }},
      {"camera_id", [](const Json& f) { return filas::Metraje(f).tiene_camara(); }},
      {"time_offset_applied", [](const Json& f) { return filas::Metraje(f).tiene_desfase(); }},
      {"start_time", [](const Json& f) { return filas::Escena(f).tiene_inicio(); }},
      {"end_time", [](const Json& f) { return filas::Escena(f).tiene_fin(); }},
      {"scene_type", [](const Json& f) { return filas::Escena(f).tiene_tipo(); }},
      {"quality", [](const Json& f) { return filas::Escena(f).tiene_calidad(); }},
      {"speaker_presence", [](const Json& f) { return filas::Escena(f).tiene_presencia_orador(); }},
      {"start", [](const Json& f) { return filas::segmentos::Segmento(f).tiene_inicio(); }},
      {"video_file", [](const Json& f) { return filas::Tramo(f).tiene_video(); }},
      {"start", [](const Json& f) { return filas::Tramo(f).tiene_desde(); }},
      {"end", [](const Json& f) { return filas::Tramo(f).tiene_hasta(); }},
      {"reason", [](const Json& f) { return filas::Tramo(f).tiene_motivo(); }},
      {"r_ventana", [](const Json& f) { return filas::Tramo(f).tiene_ventana_r(); }},
      {"discard_log", [](const Json& f) { return filas::tiene_descartes(f); }},
      {"timeline", [](const Json& f) { return filas::tiene_linea(f); }},
      {"duration_seconds", [](const Json& f) { return filas::Metadatos(f).tiene_duracion(); }},
      {"video_rotation", [](const Json& f) { return filas::Metadatos(f).tiene_rotacion(); }},
      {"video_rotation", [](const Json& f) { return filas::Tramo(f).tiene_rotacion(); }},
      {"duration", [](const Json& f) { return filas::cancion::tiene_duracion(f); }},
      {"time_source", [](const Json& f) { return filas::Metraje(f).tiene_fuente_hora(); }},
      {"end", [](const Json& f) { return filas::segmentos::Segmento(f).tiene_fin(); }},
      {"start_time", [](const Json& f) { return filas::sonda::tiene_inicio(f); }},
      {"duration", [](const Json& f) { return filas::sonda::tiene_duracion(f); }},
      {"pos_s", [](const Json& f) { return filas::enlaces::tiene_posicion(f); }},
      {"session_index", [](const Json& f) { return filas::sesiones::tiene_sesion(f); }},
      {"archivos", [](const Json& f) { return filas::tiene_archivos(f); }},
  };
  for (const CasoMiembro& c : casos) {
    SCOPED_TRACE(c.clave);
    Json fila = primera_fila();
    // Assigning through `operator[]` creates the key when the row lacks it, so the same three
    // steps work for keys that are foreign to a footage row: present as null, erased, and not an
    // object at all.
    fila[c.clave] = nullptr;
    EXPECT_TRUE(c.tiene(fila));
    fila.erase(c.clave);
    EXPECT_FALSE(c.tiene(fila));
    EXPECT_FALSE(c.tiene(Json(3)));
  }
  Json fila = primera_fila();
  // Removed first so that the setter has to add the member. With the key still there it would be
  // replaced where it stood and the check on the last key would prove nothing.
  fila.erase("session_index");
  const filas::MetrajeEditable m(fila);
  m.fijar_sesion(2);
  EXPECT_EQ(fila.items().begin().key(), primera_fila().items().begin().key());
  EXPECT_EQ(std::prev(fila.end()).key(), "session_index");
  EXPECT_EQ(m.sesion(), 2);
  // Removing erases the key instead of setting it to null, since a null member would still count
  // as present.
  m.quitar_sesion();
  EXPECT_FALSE(m.tiene_sesion());
  // One fewer than the real row, which had a `session_index` of its own that was erased above. The
  // one added by the setter is gone again.
  EXPECT_EQ(fila.size(), primera_fila().size() - 1);
  // The metadata to write into is the stored one, made null only when the row lacks it.
  Json sin = primera_fila();
  sin.erase("metadata");
  // Asking for the editable metadata changes the row: it inserts the null member that the next
  // line finds. Code that only reads should use the plain view, so that it does not alter what is
  // later written.
  EXPECT_TRUE(filas::MetrajeEditable(sin).metadata_editable().is_null());
  EXPECT_TRUE(filas::Metraje(sin).tiene_metadata());
}

}  // namespace
