// Records written through the views' setters: a member the record lacks goes last, one it has
// keeps its place, and a number keeps the form it is given in (the plan's text depends on all
// three).
#include "filas/mesa.h"
#include "filas/metraje.h"
#include "filas/paquete.h"
#include "filas/plan.h"
#include "filas/segmentos.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using herramientas::Json;

// A row of the table: `antes` is parsed, `escribir` edits that record in place, and the result is
// dumped and compared with `despues` as text. Comparing JSON values would miss part of what is
// tested, since 4 and 4.0 are equal as values but dump differently.
struct Caso {
  const char* nombre;
  const char* antes;  // the record before, as JSON text
  // Takes the record by reference so that the edits reach the caller's object; a by-value
  // parameter would change a copy and leave the dump as it was.
  std::function<void(Json&)> escribir;
  const char* despues;  // the record after, in the plan's one-line form
};

TEST(Escritura, OrdenYFormaDeLosMiembros) {
  const std::vector<Caso> casos = {
      {"a discard built member by member keeps the order of the calls", "{}",
       [](Json& j) {
         // The view is const but the record behind it is not: constness covers which record it
         // points to, so the setters can still write through it.
         const filas::TramoEditable t(j);
         t.fijar_video("a.mp4");
         t.fijar_indice_escena(3);
         t.fijar_seccion("speech");
         // One call writes two members, `start` and then `end`. The double 1.5 and the integer 4
         // are stored as they come, so the dump shows `4` and not `4.0`.
         t.fijar_extremos(1.5, 4);
         t.fijar_duracion(2.5);
         t.fijar_calidad("good");
       },
       R"({"video_file": "a.mp4", "scene_index": 3, "section": "speech", "start": 1.5, "end": 4, "duration": 2.5, "quality": "good"})"},
      {"bounds already there keep their places and take the new form",
       R"({"end": 9.0, "x": 1, "start": 8, "reason": "r"})",
       [](Json& j) { filas::TramoEditable(j).fijar_extremos(8.0, 9); },
       R"({"end": 9, "x": 1, "start": 8.0, "reason": "r"})"},
      {"a clip's span replaces its start where it is and appends its end, then its length",
       R"({"in_point": 0, "segments": []})",
       [](Json& j) { filas::TramoEditable(j).fijar_recorrido(1.25, Json(nullptr), 3); },
       R"({"in_point": 1.25, "segments": [], "out_point": null, "estimated_duration": 3})"},
      {"the flags go in as true, after what the clip has",
       R"({"start": 0})",
       [](Json& j) {
         const filas::TramoEditable t(j);
         t.fijar_momento();
         t.fijar_dron();
         t.fijar_pieza();
         // A braced list holding a pair that begins with a text becomes an object, so this stores
         // `{"mov": 0.5}` and not an array.
         t.fijar_ventana_r(Json{{"mov", 0.5}});
       },
       R"({"start": 0, "momento": true, "drone": true, "pieza": true, "r_ventana": {"mov": 0.5}})"},
      {"a merged stretch loses its moment and set-piece flags, not the others",
       R"({"momento": true, "start": 0, "drone": true, "pieza": 1})",
       [](Json& j) { filas::TramoEditable(j).quitar_momento_y_pieza(); },
       R"({"start": 0, "drone": true})"},
      {"a clip loses its window verdict, and one without any stays as it was",
       R"({"r_ventana": {"mov": 2}, "start": 0, "pieza": true})",
       [](Json& j) {
         filas::TramoEditable(j).quitar_ventana_r();
         // The second call finds no `r_ventana` to remove and must leave the record alone, without
         // throwing.
         filas::TramoEditable(j).quitar_ventana_r();
       },
       R"({"start": 0, "pieza": true})"},
      {"a table entry's state keeps its place and its rows go last",
       R"({"id": "p1", "estado": "fuera", "strong": true})",
       [](Json& j) {
         const filas::mesa::EntradaEditable e(j);
         // Called before the state is set, yet the files end up after it: call order places new
         // members only. `estado` stays second, and `archivos`, which the entry lacks, goes after
         // `strong`.
         e.fijar_archivos(Json::array({2, 5}));
         e.fijar_estado("dentro");
       },
       R"({"id": "p1", "estado": "dentro", "strong": true, "archivos": [2, 5]})"},
      {"a segment's end stays where it is, its start goes last, each in the form given",
       R"({"text": "hola", "end": 3})",
       [](Json& j) {
         const filas::segmentos::SegmentoEditable s(j);
         // 0.0 goes in as a double and dumps as `0.0`, while the integer 2 below replaces 3 and
         // dumps as `2`. A setter taking a double would turn the latter into `2.0`.
         s.fijar_inicio(0.0);
         s.fijar_fin(2);
       },
       R"({"text": "hola", "end": 2, "start": 0.0})"},
      {"a section counted again keeps its members in place",
       R"({"section": "dance", "clip_count": 4, "estimated_duration": 10.0, "target_duration": 30, "clips": []})",
       [](Json& j) {
         const filas::SeccionEditable s(j);
         s.fijar_cuenta_clips(3);
         s.fijar_duracion_estimada(7.5);
       },
       R"({"section": "dance", "clip_count": 3, "estimated_duration": 7.5, "target_duration": 30, "clips": []})"},
      {"a new section in the order of the calls", "{}",
       [](Json& j) {
         const filas::SeccionEditable s(j);
         s.fijar_seccion("speech");
         s.fijar_cuenta_clips(0);
         // An integer 0 dumps as `0` and the 45.0 below as `45.0`: the argument's type decides the
         // text, whatever the member stands for.
         s.fijar_duracion_estimada(0);
         s.fijar_duracion_objetivo(45.0);
       },
       R"({"section": "speech", "clip_count": 0, "estimated_duration": 0, "target_duration": 45.0})"},
      {"a scene cut from a steady stretch", R"({"scene_index": 2, "start_time": 0.0, "end_time": 30.0, "duration": 30.0})",
       [](Json& j) {
         // A scene keeps its bounds under `start_time` and `end_time`, not under the `start` and
         // `end` of a segment or a discard, so views with like-named setters are not
         // interchangeable.
         const filas::EscenaEditable e(j);
         e.fijar_inicio(4);
         e.fijar_fin(9.5);
         e.fijar_duracion(5.5);
         e.fijar_rotacion(90);
         e.fijar_presencia_orador(0.25);
       },
       R"({"scene_index": 2, "start_time": 4, "end_time": 9.5, "duration": 5.5, "video_rotation": 90, "speaker_presence": 0.25})"},
      {"a folder's files grow where they are; a folder without them takes them last",
       R"({"nombre": "A", "archivos": [{"ruta": "a.mp4"}], "carpetas": [{"nombre": "B", "lineas": []}]})",
       [](Json& j) {
         filas::paquete::archivos_editables(j).push_back(Json{{"ruta", "b.mp4"}});
         // Folder B has no `archivos`, so the call must add the member, after `lineas`, and return
         // a reference to it. With a copy the push would be lost and the outer record would not
         // show `c.mp4`.
         filas::paquete::archivos_editables(j["carpetas"][0]).push_back(Json{{"ruta", "c.mp4"}});
       },
       R"({"nombre": "A", "archivos": [{"ruta": "a.mp4"}, {"ruta": "b.mp4"}], "carpetas": [{"nombre": "B", "lineas": [], "archivos": [{"ruta": "c.mp4"}]}]})"},
  };
  for (const Caso& c : casos) {
    // A fresh record for each row, so no row sees the edits of another.
    Json j = herramientas::cargar(c.antes);
    c.escribir(j);
    EXPECT_EQ(herramientas::volcar(j), c.despues) << c.nombre;
  }
}

// Reads of what a record stores give the value as it is, and null for a member it lacks or a
// record that is no object; the row's metadata is written in place.
TEST(Escritura, LecturasGuardadasYMetadatosEnSuSitio) {
  const Json clip = herramientas::cargar(
      R"({"in_point": 2, "out_point": 5.5, "estimated_duration": 3.5, "r_ventana": false, "speaker_presence": null})");
  const filas::Tramo t(clip);
  EXPECT_EQ(herramientas::volcar(t.entrada_guardada()), "2");
  EXPECT_EQ(herramientas::volcar(t.salida_guardada()), "5.5");
  EXPECT_EQ(herramientas::volcar(t.duracion_estimada_guardada()), "3.5");
  // A stored false must come back as false. Null is what an absent member reads as, so turning one
  // into the other would lose a verdict.
  EXPECT_EQ(t.ventana_r_guardada(), Json(false));
  // This null is stored, while the drone flag's below comes from an absent member; the read gives
  // the same answer for both.
  EXPECT_TRUE(t.presencia_orador_guardada().is_null());
  EXPECT_TRUE(t.dron_guardado().is_null());
  const Json lista = Json::array({1});
  EXPECT_TRUE(filas::Tramo(lista).entrada_guardada().is_null());

  Json fila = herramientas::cargar(R"({"path": "a.mp4", "metadata": {"fps": 25}, "time_offset_applied": null})");
  EXPECT_TRUE(filas::Metraje(fila).desfase_guardado().is_null());
  EXPECT_TRUE(filas::Metraje(fila).mtime_guardado().is_null());
  // The accessor returns the stored object, so the new key lands inside the row: after `fps`, with
  // `metadata` still between its neighbours.
  filas::MetrajeEditable(fila).metadata_editable()["rotation_v"] = 5;
  EXPECT_EQ(herramientas::volcar(fila),
            R"({"path": "a.mp4", "metadata": {"fps": 25, "rotation_v": 5}, "time_offset_applied": null})");
}

// The members a clip, a scene or a metadata record carries into the plan: as stored (its number
// form and a null included), a default only when the record has none.
TEST(Escritura, LoQueFaltaTomaSuValorPorDefecto) {
  struct CasoDefecto {
    const char* clave;
    // Returns by value, so a reader may hand back a stored member or a default alike.
    std::function<Json(const Json&)> leer;
    const char* defecto;
  };
  const std::vector<CasoDefecto> casos = {
      {"video_rotation", [](const Json& r) { return filas::Metadatos(r).rotacion_guardada_o_cero(); }, "0"},
      {"video_rotation", [](const Json& r) { return filas::Tramo(r).rotacion_guardada_o_cero(); }, "0"},
      {"scene_index", [](const Json& r) { return filas::Tramo(r).indice_escena_guardado_o_cero(); }, "0"},
      {"scene_type", [](const Json& r) { return filas::Tramo(r).tipo_escena_guardado_o_vacio(); }, R"("")"},
      {"scene_index", [](const Json& r) { return filas::Escena(r).indice_guardado_o_cero(); }, "0"},
      {"scene_type", [](const Json& r) { return filas::Escena(r).tipo_guardado_o_vacio(); }, R"("")"},
  };
  for (const CasoDefecto& c : casos) {
    SCOPED_TRACE(c.clave);
    for (const char* guardado : {"90", "90.0", "null", R"("90")"}) {
      // The value is spliced in as JSON text and then parsed, so 90 becomes an integer, 90.0 a
      // double and the quoted one a text. Each must dump back exactly as written.
      const Json r = herramientas::cargar(std::string(R"({"fps": 25, ")") + c.clave + "\": " + guardado + "}");
      EXPECT_EQ(herramientas::volcar(c.leer(r)), guardado);
    }
    EXPECT_EQ(herramientas::volcar(c.leer(herramientas::cargar(R"({"fps": 25})"))), c.defecto);
    // A null record, and the array below, take the default too instead of throwing a type error.
    EXPECT_EQ(herramientas::volcar(c.leer(Json())), c.defecto);
    EXPECT_EQ(herramientas::volcar(c.leer(Json::array({90}))), c.defecto);
  }
}

// The plan's lists and records written through its accessors: a list the plan lacks goes last,
// one it has keeps its place, and the lists to write into are the stored ones.
TEST(Escritura, LasListasYLosRegistrosDelPlan) {
  Json plan = herramientas::cargar(R"({"timeline": [1], "run": 2})");
  // `[1]` becomes `[3]` in first place and the later push makes it `[3, 5]`; `discard_log` and
  // then `metadata` are new and follow `run`.
  filas::fijar_linea(plan, Json::array({3}));
  filas::fijar_descartes(plan, Json::array());
  filas::descartes_editables(plan).push_back(4);
  filas::linea_editable(plan).push_back(5);
  filas::fijar_metadata_plan(plan, Json::object());
  EXPECT_EQ(herramientas::volcar(plan), R"({"timeline": [3, 5], "run": 2, "discard_log": [4], "metadata": {}})");
  // Addresses are compared because an equal copy would pass a comparison of values.
  EXPECT_EQ(&filas::metadata_plan_exigida(plan), &plan["metadata"]);
  EXPECT_THROW(filas::metadata_plan_exigida(Json::object()), Json::out_of_range);
  Json sin = Json::object();
  // Asking for the list to write into inserts it as null when the plan has none, so the check
  // below then finds the member. Code that just wants to know whether the list exists must ask
  // `tiene_descartes` first.
  EXPECT_TRUE(filas::descartes_editables(sin).is_null());
  EXPECT_TRUE(filas::tiene_descartes(sin));

  Json musica = herramientas::cargar(R"({"file": "/m/a.mp3", "format": "MP3"})");
  EXPECT_TRUE(filas::nombre_musica_guardado(musica).is_null());
  filas::fijar_nombre_musica(musica, "a.mp3");
  EXPECT_EQ(herramientas::volcar(musica), R"({"file": "/m/a.mp3", "format": "MP3", "filename": "a.mp3"})");
  EXPECT_EQ(filas::nombre_musica_guardado(musica), Json("a.mp3"));
}

}  // namespace
