// The clock measures of the recorder results (a record's sync, a camera's line, a clip's entry)
// read and written through filas::Medida, the bounds a plan row must have, and a song's seconds
// and sections.
#include "filas/cancion.h"
#include "filas/grabadora.h"
#include "filas/hora.h"
#include "filas/manifiesto.h"
#include "filas/medios.h"
#include "filas/mesa.h"
#include "filas/plan.h"
#include "filas/segmentos.h"
#include "filas/shell.h"
#include "filas/tablas.h"
#include "filas/tokenizador.h"
#include "filas/trabajos.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using herramientas::Json;

TEST(Medida, CamposQueFaltanOEstanMalFormados) {
  struct Caso {
    const char* medida;
    std::string estado;
    std::optional<double> epoca, posicion, deriva;
    bool confirmable;
  };
  const std::vector<Caso> casos = {
      {R"({"estado": "fino", "epoch": 1000.5, "pos_s": 12.25, "deriva_ppm": -3.5, "confirmable": true})", "fino", 1000.5,
       12.25, -3.5, true},
      {R"({"estado": 3, "epoch": "1000", "pos_s": null, "deriva_ppm": false, "confirmable": 1})", "", std::nullopt,
       std::nullopt, std::nullopt, false},
      {R"({"confirmable": "true"})", "", std::nullopt, std::nullopt, std::nullopt, false},
      {R"({"epoch": 0, "pos_s": 0})", "", 0.0, 0.0, std::nullopt, false},
      {"[1, 2]", "", std::nullopt, std::nullopt, std::nullopt, false},
      {"null", "", std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.medida);
    const Json j = Json::parse(c.medida);
    const filas::Medida m(j);
    EXPECT_EQ(m.estado(), c.estado);
    EXPECT_EQ(m.epoca(), c.epoca);
    EXPECT_EQ(m.posicion(), c.posicion);
    EXPECT_EQ(m.deriva(), c.deriva);
    EXPECT_EQ(m.confirmable(), c.confirmable);
  }
}

// A table entry's state, a segment's bounds, a clip's drone flag and the table's files, read from
// entries that lack them or hold them malformed.
TEST(Entrada, EstadoLimitesYMarcasQueFaltanOEstanMalFormados) {
  struct Caso {
    const char* entrada;
    std::string estado;                 // the state, "dentro" when none
    std::optional<std::string> texto;   // the state as a text
    bool tiene_estado;
    double inicio, fin;                 // the bounds, 0 when not numbers
    bool dron;
  };
  const std::vector<Caso> casos = {
      {R"({"estado": "fuera", "start": 2.5, "end": 4, "drone": true})", "fuera", "fuera", true, 2.5, 4.0, true},
      {R"({"estado": "", "start": 0, "end": -1.5, "drone": 1})", "", "", true, 0.0, -1.5, true},
      {R"({"estado": null, "start": null, "end": null, "drone": null})", "dentro", std::nullopt, true, 0.0, 0.0, false},
      {R"({"estado": 3, "start": "2", "end": true, "drone": "no"})", "", std::nullopt, true, 0.0, 0.0, true},
      {R"({"estado": ["dentro"], "drone": false})", "", std::nullopt, true, 0.0, 0.0, false},
      {R"({"drone": 0})", "dentro", std::nullopt, false, 0.0, 0.0, false},
      {R"({"drone": ""})", "dentro", std::nullopt, false, 0.0, 0.0, false},
      {"[1, 2]", "dentro", std::nullopt, false, 0.0, 0.0, false},
      {"null", "dentro", std::nullopt, false, 0.0, 0.0, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.entrada);
    const Json j = Json::parse(c.entrada);
    const filas::mesa::Entrada e(j);
    EXPECT_EQ(e.estado(), c.estado);
    EXPECT_EQ(e.estado_texto(), c.texto);
    EXPECT_EQ(e.tiene_estado(), c.tiene_estado);
    const filas::segmentos::Segmento s(j);
    EXPECT_EQ(s.inicio_o_cero(), c.inicio);
    EXPECT_EQ(s.fin_o_cero(), c.fin);
    EXPECT_EQ(filas::Tramo(j).es_dron(), c.dron);
  }
  // The state and the table's files as stored where they must be there: any value kept as it is
  // (a null and a number's form included), a missing member the JSON out_of_range error, a
  // record that is not an object the JSON type error.
  struct Exigido {
    const char* clave;
    std::function<const Json&(const Json&)> leer;
  };
  for (const Exigido& x : std::vector<Exigido>{
           {"estado", [](const Json& j) -> const Json& { return filas::mesa::Entrada(j).estado_exigido_guardado(); }},
           {"archivos", [](const Json& j) -> const Json& { return filas::mesa::archivos_exigidos(j); }}}) {
    SCOPED_TRACE(x.clave);
    for (const char* valor : {R"("fuera")", "null", "2", "2.0", "[]"}) {
      const Json j = {{"otro", 1}, {x.clave, Json::parse(valor)}};
      EXPECT_EQ(herramientas::volcar(x.leer(j)), valor);
    }
    EXPECT_THROW(x.leer(Json::parse(R"({"otro": 1})")), Json::out_of_range);
    EXPECT_THROW(x.leer(Json::array({Json::object({{x.clave, 1}})})), Json::type_error);
    EXPECT_THROW(x.leer(Json()), Json::type_error);
  }
  // The momento and pieza flags are read the same way.
  const Json marcas = Json::parse(R"({"momento": "si", "pieza": 0})");
  EXPECT_TRUE(filas::Tramo(marcas).es_momento());
  EXPECT_FALSE(filas::Tramo(marcas).es_pieza());
}

// A member the measure has keeps its place and a new one goes last, so a record written back
// keeps its bytes where nothing changed.
TEST(Medida, LosSettersDejanCadaMiembroEnSuLugar) {
  Json s = Json::parse(R"({"estado": "aproximado", "epoch": null, "motivo": "x", "pos_s": 5})");
  const filas::MedidaEditable m(s);
  m.fijar_epoca(1000.5);
  m.fijar_estado("fino");
  m.fijar_deriva(nullptr);
  m.fijar_por_clip(Json::object());
  m.fijar_posicion(5);
  EXPECT_EQ(s.dump(), R"({"estado":"fino","epoch":1000.5,"motivo":"x","pos_s":5,"deriva_ppm":null,"por_clip":{}})");
  Json nueva = Json::object();
  const filas::MedidaEditable n(nueva);
  n.fijar_posicion(nullptr);
  nueva["ok"] = false;
  EXPECT_EQ(nueva.dump(), R"({"pos_s":null,"ok":false})");
}

// Members copied as found keep their stored form: a record's corrected audio and length that are
// no text or number, and a candidate's scene type taken from a scene or a clip.
TEST(Grabadora, LosMiembrosGuardadosSeCopianComoEstan) {
  Json f = Json::parse(R"({"audio_corregido": 1, "duracion_s": 10, "clase": "voz"})");
  const filas::GrabadoraEditable g(f);
  EXPECT_EQ(g.audio_corregido_guardado(), Json(1));
  EXPECT_EQ(g.audio_corregido(), "");
  EXPECT_TRUE(filas::Grabadora(Json::object()).audio_corregido_guardado().is_null());
  g.fijar_duracion_guardada("12.5");
  g.fijar_duracion_guardada(nullptr);
  Json sincronia = Json::object();
  filas::MedidaEditable(sincronia).fijar_estado("enlazado");
  g.fijar_sincronia(sincronia);
  EXPECT_EQ(f.dump(), R"({"audio_corregido":1,"duracion_s":null,"clase":"voz","sincronia":{"estado":"enlazado"}})");

  Json clip = Json::object();
  const filas::TramoEditable t(clip);
  t.fijar_tipo_escena(filas::Tramo(Json::parse(R"({"scene_type": "detail"})")).tipo_escena_guardado());
  t.fijar_video("/v/a.mp4");
  t.fijar_tipo_escena(nullptr);
  EXPECT_EQ(clip.dump(), R"({"scene_type":null,"video_file":"/v/a.mp4"})");
}

// The table's rows and the pins read their clip and bounds strictly: a missing one is the JSON
// out_of_range error, a wrong type the JSON type error.
TEST(Tramo, LosLimitesExigidosFallanSinElCampo) {
  const Json bien = Json::parse(R"({"video_file": "/v/a.mp4", "start": 2, "end": 7.5})");
  const filas::Tramo t(bien);
  EXPECT_EQ(t.video_exigido(), "/v/a.mp4");
  EXPECT_EQ(t.desde_exigido(), 2.0);
  EXPECT_EQ(t.hasta_exigido(), 7.5);

  const Json sin = Json::parse(R"({"video_file": "/v/a.mp4"})");
  EXPECT_THROW(filas::Tramo(sin).desde_exigido(), Json::out_of_range);
  EXPECT_THROW(filas::Tramo(sin).hasta_exigido(), Json::out_of_range);
  EXPECT_THROW(filas::Tramo(Json::object()).video_exigido(), Json::out_of_range);
  const Json torcido = Json::parse(R"({"video_file": null, "start": "2", "end": 7})");
  EXPECT_THROW(filas::Tramo(torcido).video_exigido(), Json::type_error);
  EXPECT_THROW(filas::Tramo(torcido).desde_exigido(), Json::type_error);
  EXPECT_THROW(filas::Tramo(Json::array()).desde_exigido(), Json::type_error);
  // The length and the start on the day clock, the same way.
  const Json largo = Json::parse(R"({"duration": 3, "absolute_start": 1700000000.5})");
  EXPECT_EQ(filas::Tramo(largo).duracion_exigida(), 3.0);
  EXPECT_EQ(filas::Tramo(largo).inicio_absoluto_exigido(), 1700000000.5);
  EXPECT_THROW(filas::Tramo(bien).duracion_exigida(), Json::out_of_range);
  EXPECT_THROW(filas::Tramo(bien).inicio_absoluto_exigido(), Json::out_of_range);
  const Json nulos = Json::parse(R"({"duration": null, "absolute_start": "1700000000"})");
  EXPECT_THROW(filas::Tramo(nulos).duracion_exigida(), Json::type_error);
  EXPECT_THROW(filas::Tramo(nulos).inicio_absoluto_exigido(), Json::type_error);

  // The path as stored must be there, but may hold anything.
  EXPECT_EQ(t.video_exigido_guardado(), Json("/v/a.mp4"));
  EXPECT_TRUE(filas::Tramo(torcido).video_exigido_guardado().is_null());
  EXPECT_EQ(filas::Tramo(Json::parse(R"({"video_file": 3})")).video_exigido_guardado(), Json(3));
  EXPECT_THROW(filas::Tramo(Json::object()).video_exigido_guardado(), Json::out_of_range);
  // The other members copied as they are, the same way: their number form kept, a null allowed.
  const Json copia = Json::parse(R"({"start": 2, "end": 7.5, "duration": null, "sync_confianza": 1})");
  const filas::Tramo k(copia);
  EXPECT_EQ(herramientas::volcar(k.desde_exigido_guardado()), "2");
  EXPECT_EQ(herramientas::volcar(k.hasta_exigido_guardado()), "7.5");
  EXPECT_TRUE(k.duracion_exigida_guardada().is_null());
  EXPECT_EQ(herramientas::volcar(k.confianza_sync_exigida_guardada()), "1");
  for (const auto& leer : std::vector<std::function<const Json&(const filas::Tramo&)>>{
           &filas::Tramo::desde_exigido_guardado, &filas::Tramo::hasta_exigido_guardado,
           &filas::Tramo::duracion_exigida_guardada, &filas::Tramo::confianza_sync_exigida_guardada})
    EXPECT_THROW(leer(filas::Tramo(sin)), Json::out_of_range);
}

// Members a plan, a segment or a table must have: a missing one is the JSON out_of_range error; a
// number or text read fails with the type error on a value of another type (null included) or a
// record that is not an object, and a read of the stored value gives it in its stored form.
TEST(Tramo, LosMiembrosExigidosDelPlanYDeLasTablas) {
  struct Lector {
    const char* clave;
    std::function<Json(const Json&)> leer;
    enum { numero, texto, guardado } forma;
  };
  const std::vector<Lector> lectores = {
      {"start", [](const Json& j) { return Json(filas::segmentos::Segmento(j).inicio_exigido()); }, Lector::numero},
      {"end", [](const Json& j) { return Json(filas::segmentos::Segmento(j).fin_exigido()); }, Lector::numero},
      {"estimated_duration", [](const Json& j) { return Json(filas::Tramo(j).duracion_estimada_exigida()); },
       Lector::numero},
      {"scene_type", [](const Json& j) { return Json(filas::Tramo(j).tipo_escena_exigido()); }, Lector::texto},
      {"path", [](const Json& j) { return Json(filas::tablas::ruta_exigida(j)); }, Lector::texto},
      {"reason", [](const Json& j) { return filas::Tramo(j).motivo_exigido_guardado(); }, Lector::guardado},
      {"scene_type", [](const Json& j) { return filas::Tramo(j).tipo_escena_exigido_guardado(); }, Lector::guardado},
      {"in_point", [](const Json& j) { return filas::Tramo(j).entrada_exigida_guardada(); }, Lector::guardado},
      {"out_point", [](const Json& j) { return filas::Tramo(j).salida_exigida_guardada(); }, Lector::guardado},
      {"section", [](const Json& j) { return filas::Seccion(j).seccion_exigida_guardada(); }, Lector::guardado},
      {"clip_count", [](const Json& j) { return filas::Seccion(j).cuenta_clips_exigida_guardada(); }, Lector::guardado},
      {"estimated_duration", [](const Json& j) { return filas::Seccion(j).duracion_estimada_exigida_guardada(); },
       Lector::guardado},
      {"target_duration", [](const Json& j) { return filas::Seccion(j).duracion_objetivo_exigida_guardada(); },
       Lector::guardado},
      {"timeline", [](const Json& j) { return filas::linea_exigida(j); }, Lector::guardado},
      {"timeline",
       [](const Json& j) {
         Json copia = j;
         return filas::linea_exigida_editable(copia);
       },
       Lector::guardado},
  };
  // The member's stored text; nullptr for a record without it, "" for a record that is not an object.
  const std::vector<const char*> valores = {"2", "7.5", "0", "null", R"("2")", "true", "[1]", nullptr, ""};
  for (const Lector& l : lectores) {
    for (const char* v : valores) {
      SCOPED_TRACE(std::string(l.clave) + " = " + (v ? v : "(missing)"));
      Json r = Json::parse(R"({"other": 1})");
      if (v && *v) r[l.clave] = Json::parse(v);
      if (v && !*v) r = Json::array({Json::object({{l.clave, 2}})});
      if (!v) {
        EXPECT_THROW(l.leer(r), Json::out_of_range);
        continue;
      }
      const Json& m = r.is_object() ? r[l.clave] : r;
      const bool cabe = r.is_object() && (l.forma == Lector::guardado || (l.forma == Lector::numero && m.is_number()) ||
                                          (l.forma == Lector::texto && m.is_string()));
      if (!cabe) {
        EXPECT_THROW(l.leer(r), Json::type_error);
        continue;
      }
      // The stored form is kept where the value is given back as stored (`2` stays `2`).
      if (l.forma == Lector::guardado) EXPECT_EQ(herramientas::volcar(l.leer(r)), v);
      else EXPECT_EQ(l.leer(r), m.is_number() ? Json(m.get<double>()) : m);
    }
  }
  // The timeline to write into is the plan's own.
  Json plan = Json::parse(R"({"timeline": [1]})");
  filas::linea_exigida_editable(plan).push_back(2);
  EXPECT_EQ(plan.dump(), R"({"timeline":[1,2]})");
}

// The length a row's metadata keeps under `duration` (not `duration_seconds`): a number only.
TEST(Duracion, LaDuracionSimpleDeLosMetadatos) {
  const std::vector<std::pair<const char*, std::optional<double>>> casos = {
      {R"({"duration": 12.5})", 12.5},
      {R"({"duration": 3, "duration_seconds": 9})", 3.0},
      {R"({"duration_seconds": 9})", std::nullopt},
      {R"({"duration": null})", std::nullopt},
      {R"({"duration": "12.5"})", std::nullopt},
      {R"({"duration": true})", std::nullopt},
      {"[12.5]", std::nullopt},
  };
  for (const auto& [meta, esperada] : casos) {
    SCOPED_TRACE(meta);
    EXPECT_EQ(filas::Metadatos(Json::parse(meta)).duracion_simple(), esperada);
  }
}

// Readers with a default for a missing member take any other member strictly: a null or a wrong
// type is the JSON type error (not the default), as is a record that is not an object; readers of
// a member that must be there give out_of_range when it is missing. A number keeps the reader's
// form (a whole index, a fractional bound).
TEST(Exigidos, ElValorPorDefectoSoloCubreLoQueFalta) {
  enum class Falla { ninguna, falta, tipo };
  struct Caso {
    const char* lector;
    std::function<Json(const Json&)> leer;
    const char* registro;
    const char* lectura;  // the value read, dumped, when it does not fail
    Falla falla;
  };
  const auto indice_o_cero = [](const Json& j) { return Json(filas::Escena(j).indice_exigido_o_cero()); };
  const auto indice = [](const Json& j) { return Json(filas::Escena(j).indice_exigido()); };
  const auto duracion = [](const Json& j) { return Json(filas::Escena(j).duracion_exigida()); };
  const auto calidad = [](const Json& j) { return Json(filas::Escena(j).calidad_exigida_o("error")); };
  const auto tipo = [](const Json& j) { return Json(filas::Metraje(j).tipo_exigido_o_vacio()); };
  const auto inicio = [](const Json& j) { return Json(filas::segmentos::Segmento(j).inicio_exigido_o_cero()); };
  const auto fin = [](const Json& j) { return Json(filas::segmentos::Segmento(j).fin_exigido_o_cero()); };
  const auto estado = [](const Json& j) { return filas::Medida(j).estado_exigido_o_nulo(); };
  const auto modelo = [](const Json& j) { return Json(filas::tokenizador::tipo_modelo(j)); };
  const auto archivos = [](const Json& j) { return filas::mesa::archivos_exigidos(j); };
  const std::vector<Caso> casos = {
      {"indice_exigido_o_cero", indice_o_cero, R"({"scene_index": 4})", "4", Falla::ninguna},
      {"indice_exigido_o_cero", indice_o_cero, R"({"scene_index": 4.0})", "4", Falla::ninguna},
      {"indice_exigido_o_cero", indice_o_cero, R"({"start_time": 1})", "0", Falla::ninguna},
      {"indice_exigido_o_cero", indice_o_cero, R"({"scene_index": null})", "", Falla::tipo},
      {"indice_exigido_o_cero", indice_o_cero, R"({"scene_index": "4"})", "", Falla::tipo},
      {"indice_exigido_o_cero", indice_o_cero, "[4]", "", Falla::tipo},
      {"indice_exigido", indice, R"({"scene_index": 3})", "3", Falla::ninguna},
      {"indice_exigido", indice, R"({"start_time": 1})", "", Falla::falta},
      {"indice_exigido", indice, R"({"scene_index": null})", "", Falla::tipo},
      {"duracion_exigida", duracion, R"({"duration": 2})", "2.0", Falla::ninguna},
      {"duracion_exigida", duracion, R"({"scene_index": 3})", "", Falla::falta},
      {"duracion_exigida", duracion, R"({"duration": "2"})", "", Falla::tipo},
      {"calidad_exigida_o", calidad, R"({"quality": "good"})", R"("good")", Falla::ninguna},
      {"calidad_exigida_o", calidad, R"({"quality": ""})", R"("")", Falla::ninguna},
      {"calidad_exigida_o", calidad, R"({"blur_score": 1})", R"("error")", Falla::ninguna},
      {"calidad_exigida_o", calidad, R"({"quality": null})", "", Falla::tipo},
      {"calidad_exigida_o", calidad, R"({"quality": 3})", "", Falla::tipo},
      {"calidad_exigida_o", calidad, "null", "", Falla::tipo},
      {"tipo_exigido_o_vacio", tipo, R"({"type": "photo"})", R"("photo")", Falla::ninguna},
      {"tipo_exigido_o_vacio", tipo, R"({"path": "/a"})", R"("")", Falla::ninguna},
      {"tipo_exigido_o_vacio", tipo, R"({"type": null})", "", Falla::tipo},
      {"tipo_exigido_o_vacio", tipo, R"({"type": ["video"]})", "", Falla::tipo},
      {"inicio_exigido_o_cero", inicio, R"({"start": 1.5, "end": 2})", "1.5", Falla::ninguna},
      {"inicio_exigido_o_cero", inicio, R"({"end": 2})", "0.0", Falla::ninguna},
      {"inicio_exigido_o_cero", inicio, R"({"start": null})", "", Falla::tipo},
      {"fin_exigido_o_cero", fin, R"({"start": 1.5, "end": 2})", "2.0", Falla::ninguna},
      {"fin_exigido_o_cero", fin, R"({"start": 1.5})", "0.0", Falla::ninguna},
      {"fin_exigido_o_cero", fin, R"({"end": "2"})", "", Falla::tipo},
      {"fin_exigido_o_cero", fin, "[]", "", Falla::tipo},
      {"estado_exigido_o_nulo", estado, R"({"estado": "fino"})", R"("fino")", Falla::ninguna},
      {"estado_exigido_o_nulo", estado, R"({"estado": 3})", "3", Falla::ninguna},
      {"estado_exigido_o_nulo", estado, R"({"epoch": 1})", "null", Falla::ninguna},
      {"estado_exigido_o_nulo", estado, R"(["estado"])", "", Falla::tipo},
      {"tipo_modelo", modelo, R"({"type": "WordPiece"})", R"("WordPiece")", Falla::ninguna},
      {"tipo_modelo", modelo, R"({"vocab": {}})", R"("BPE")", Falla::ninguna},
      {"tipo_modelo", modelo, R"({"type": null})", "", Falla::tipo},
      {"archivos_exigidos", archivos, R"({"archivos": [{"ruta": "/a"}]})", R"([{"ruta":"/a"}])", Falla::ninguna},
      {"archivos_exigidos", archivos, R"({"filas": []})", "", Falla::falta},
      {"archivos_exigidos", archivos, "[1]", "", Falla::tipo},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.lector) + " " + c.registro);
    const Json j = Json::parse(c.registro);
    switch (c.falla) {
      case Falla::ninguna: EXPECT_EQ(c.leer(j).dump(), c.lectura); break;
      case Falla::falta: EXPECT_THROW(c.leer(j), Json::out_of_range); break;
      case Falla::tipo: EXPECT_THROW(c.leer(j), Json::type_error); break;
    }
  }
  // The table's files are the stored ones, not a copy.
  const Json mesa = Json::parse(R"({"archivos": []})");
  EXPECT_EQ(&filas::mesa::archivos_exigidos(mesa), &mesa["archivos"]);
}

// Members read where the record must have them, or must at least be an object: the stored form
// (a copied number keeps its form, a number read as one is a double), the JSON out_of_range error
// for a missing member and the type error for a wrong type or a record that is not an object.
TEST(Exigidos, FaltaNuloTipoYRegistroQueNoEsObjeto) {
  enum class Da { valor, falta, tipo };
  struct Caso {
    const char* lector;
    std::function<Json(const Json&)> leer;
    const char* registro;
    Da da;
    const char* leido = "";
  };
  const auto inicio = [](const Json& j) { return Json(filas::segmentos::Segmento(j).inicio_exigido()); };
  const auto fin = [](const Json& j) { return Json(filas::segmentos::Segmento(j).fin_exigido()); };
  const auto duracion = [](const Json& j) { return filas::Grabadora(j).duracion_exigida_guardada(); };
  const auto video_en_objeto = [](const Json& j) { return filas::Tramo(j).video_guardado_en_objeto(); };
  const auto video_o_vacio = [](const Json& j) { return filas::Tramo(j).video_guardado_o_vacio(); };
  const auto estado = [](const Json& j) { return filas::trabajos::estado_en_objeto(j); };
  const auto fps_ficha = [](const Json& j) { return Json(filas::medios::fps_exigido(j)); };
  const auto fps_entrada = [](const Json& j) { return filas::manifiesto::fps_exigido_guardado(j); };
  const auto epoca = [](const Json& j) { return filas::hora::epoca_exigida_guardada(j); };
  const auto ruta = [](const Json& j) { return Json(filas::shell::ruta_o_vacia(j)); };
  const std::vector<Caso> casos = {
      {"inicio", inicio, R"({"start": 2, "end": 7.5})", Da::valor, "2.0"},
      {"fin", fin, R"({"start": 2, "end": 7.5})", Da::valor, "7.5"},
      {"inicio", inicio, R"({"end": 1})", Da::falta},
      {"fin", fin, R"({"start": 1})", Da::falta},
      {"inicio", inicio, R"({"start": null})", Da::tipo},
      {"fin", fin, R"({"end": "7"})", Da::tipo},
      {"inicio", inicio, "[1]", Da::tipo},
      {"duracion", duracion, R"({"duracion_s": 10})", Da::valor, "10"},
      {"duracion", duracion, R"({"duracion_s": null})", Da::valor, "null"},
      {"duracion", duracion, "{}", Da::falta},
      {"duracion", duracion, "3", Da::tipo},
      {"video_en_objeto", video_en_objeto, R"({"video_file": 3})", Da::valor, "3"},
      {"video_en_objeto", video_en_objeto, R"({"video_file": null})", Da::valor, "null"},
      {"video_en_objeto", video_en_objeto, "{}", Da::valor, "null"},
      {"video_en_objeto", video_en_objeto, "[]", Da::tipo},
      {"video_en_objeto", video_en_objeto, R"("/v/a.mp4")", Da::tipo},
      {"video_o_vacio", video_o_vacio, R"({"video_file": "/v/a.mp4"})", Da::valor, R"("/v/a.mp4")"},
      {"video_o_vacio", video_o_vacio, R"({"video_file": null})", Da::valor, "null"},
      {"video_o_vacio", video_o_vacio, "{}", Da::valor, R"("")"},
      {"estado", estado, R"({"estado": "corriendo"})", Da::valor, R"("corriendo")"},
      {"estado", estado, "{}", Da::valor, "null"},
      {"estado", estado, "true", Da::tipo},
      {"fps_ficha", fps_ficha, R"({"fps": 25})", Da::valor, "25.0"},
      {"fps_ficha", fps_ficha, "{}", Da::falta},
      {"fps_ficha", fps_ficha, R"({"fps": "25"})", Da::tipo},
      {"fps_entrada", fps_entrada, R"({"fps": 25})", Da::valor, "25"},
      {"fps_entrada", fps_entrada, R"({"fps": null})", Da::valor, "null"},
      {"fps_entrada", fps_entrada, "{}", Da::falta},
      {"epoca", epoca, R"({"epoch": 1700000000})", Da::valor, "1700000000"},
      {"epoca", epoca, R"({"epoch": null})", Da::valor, "null"},
      {"epoca", epoca, R"({"epoca": 1})", Da::falta},
      {"ruta", ruta, R"({"path": "/a"})", Da::valor, R"("/a")"},
      {"ruta", ruta, "{}", Da::valor, R"("")"},
      {"ruta", ruta, R"({"path": null})", Da::tipo},
      {"ruta", ruta, R"({"path": 3})", Da::tipo},
      {"ruta", ruta, "[]", Da::tipo},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.lector) + " " + c.registro);
    const Json registro = Json::parse(c.registro);
    switch (c.da) {
      case Da::valor: EXPECT_EQ(c.leer(registro).dump(), c.leido); break;
      case Da::falta: EXPECT_THROW(c.leer(registro), Json::out_of_range); break;
      case Da::tipo: EXPECT_THROW(c.leer(registro), Json::type_error); break;
    }
  }
}

// A song's seconds and a section's bounds: a number only (not a numeric text, not a boolean) for
// the optional read; where they must be there (a timed segment's bounds too), the JSON
// out_of_range error for a missing member and the type error for one of another type.
TEST(Cancion, SegundosYExtremosQueFaltanOEstanMalFormados) {
  enum class Falla { ninguna, falta, tipo };
  struct Caso {
    const char* registro;  // the same value under duration, start and end
    std::optional<double> duracion;
    Falla exigida;
  };
  const std::vector<Caso> casos = {
      {R"({"duration": 180.5, "start": 180.5, "end": 180.5})", 180.5, Falla::ninguna},
      {R"({"duration": 0, "start": 0, "end": 0})", 0.0, Falla::ninguna},
      {R"({"duration": "180", "start": "180", "end": "180"})", std::nullopt, Falla::tipo},
      {R"({"duration": true, "start": true, "end": true})", std::nullopt, Falla::tipo},
      {R"({"duration": null, "start": null, "end": null})", std::nullopt, Falla::tipo},
      {R"({"label": "verse"})", std::nullopt, Falla::falta},
      {"[1, 2]", std::nullopt, Falla::tipo},
      {"null", std::nullopt, Falla::tipo},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.registro);
    const Json j = Json::parse(c.registro);
    EXPECT_EQ(filas::cancion::duracion(j), c.duracion);
    for (double (*leer)(const Json&) :
         {&filas::cancion::duracion_exigida, &filas::cancion::inicio_exigido, &filas::cancion::fin_exigido,
          +[](const Json& s) { return filas::segmentos::Segmento(s).inicio_exigido(); },
          +[](const Json& s) { return filas::segmentos::Segmento(s).fin_exigido(); }}) {
      switch (c.exigida) {
        case Falla::ninguna: EXPECT_EQ(leer(j), *c.duracion); break;
        case Falla::falta: EXPECT_THROW(leer(j), Json::out_of_range); break;
        case Falla::tipo: EXPECT_THROW(leer(j), Json::type_error); break;
      }
    }
  }
  // The seconds as stored keep their form where they must be there; a block's kind as stored.
  EXPECT_EQ(filas::cancion::duracion_exigida_guardada(Json::parse(R"({"duration": 3})")).dump(), "3");
  EXPECT_THROW(filas::cancion::duracion_exigida_guardada(Json::object()), Json::out_of_range);
  EXPECT_EQ(filas::cancion::tipo_guardado(Json::parse(R"({"type": "music"})")), Json("music"));
  EXPECT_TRUE(filas::cancion::tipo_guardado(Json::parse(R"(["type"])")).is_null());
}

// A bound or a timeline the record has keeps its place, a new one goes last.
TEST(Cancion, LosSettersDejanCadaMiembroEnSuLugar) {
  Json s = Json::parse(R"({"label": "verse", "end": 1})");
  filas::cancion::fijar_extremos(s, 0.5, 2);
  filas::cancion::fijar_tipo(s, "music");
  EXPECT_EQ(s.dump(), R"({"label":"verse","end":2,"start":0.5,"type":"music"})");
  Json plan = Json::parse(R"({"timeline": [], "version": 1})");
  filas::linea_editable(plan).push_back(1);
  filas::fijar_linea(plan, Json::array({2}));
  EXPECT_EQ(plan.dump(), R"({"timeline":[2],"version":1})");
  Json sin = Json::parse(R"({"version": 1})");
  EXPECT_TRUE(filas::linea_editable(sin).is_null());
  EXPECT_EQ(sin.dump(), R"({"version":1,"timeline":null})");
}

}  // namespace
