// The "Corte listo" summary and the discard groups: runs per camera, speech marks, what stayed
// out and where, the control groups, and which discards are listed at all.
#include "proyecto/resumen.h"

#include <gtest/gtest.h>

#include "ayuda.h"
#include "proyecto/descartes.h"
#include "proyecto/mantenimiento.h"

namespace {

using herramientas::Json;
namespace fs = std::filesystem;

Json J(const std::string& t) { return herramientas::cargar(t); }

TEST(Descartes, GrupoDeControl) {
  struct Caso {
    const char* registro;
    const char* grupo;
  };
  const std::vector<Caso> casos = {
      {R"({"reason": "low_score", "quality": "blurry"})", "menos_interesante"},
      {R"({"reason": "speech_file_broll"})", "menos_interesante"},
      {R"({"reason": "sin_cobertura"})", "sin_candidatos"},
      {R"({"reason": "limite_por_clip", "quality": "too_dark"})", "limite_por_clip"},
      {R"({"reason": "quitado_usuario"})", "quitado"},
      {R"({"reason": "ventana_mala", "detail": "todo negro", "quality": "blurry"})", "luz"},
      {R"({"reason": "ventana_mala", "detail": "nadie en cuadro y la cámara viajando"})", "sin_gente"},
      {R"({"reason": "ventana_mala", "detail": "otra cosa", "quality": "blurry"})", "movido"},
      {R"({"reason": "ventana_mala", "quality": "blurry"})", "movido"},
      {R"({"reason": "quality_or_motion", "quality": "slightly_blurry"})", "desenfocado"},
      {R"({"reason": "quality_or_motion", "quality": "overexposed"})", "luz"},
      {R"({"reason": "quality_or_motion", "quality": "cámara apoyada y desenfocada, no muestra nada"})", "desenfocado"},
      {R"({"reason": "quality_or_motion", "quality": "Blurry"})", "movido"},
      {R"({"reason": "quality_or_motion", "quality": "too_short"})", "movido"},
      {R"({"reason": "quality_or_motion"})", "movido"},
      {R"({"reason": "corto_tras_unir"})", "movido"},
      {R"({"quality": "quemado"})", "luz"},
      {R"({})", "movido"},
  };
  for (const auto& k : casos) EXPECT_EQ(proyecto::grupo_control(J(k.registro)), k.grupo) << k.registro;
  // The reason is the second argument. Null or a number in place of text is tolerated: 3 without a
  // reason falls to movido.
  EXPECT_EQ(proyecto::grupo_motivo(nullptr, "low_score"), "menos_interesante");
  EXPECT_EQ(proyecto::grupo_motivo(3, nullptr), "movido");
}

// A discard is left out when a single shot of the same file covers more than half of it.
TEST(Descartes, ListadosSalvoLosAbsorbidos) {
  struct Caso {
    const char* nombre;
    const char* timeline;
    bool listado;
  };
  const char* x = R"({"video_file": "A", "start": 10, "end": 20})";
  // The discard runs from 10 to 20. A shot from 14 covers 6 s of its 10 and absorbs it; one from
  // 15 covers 5, exactly half, which is not enough. Two shots of 4 s each cover 8 in total, but
  // neither passes half alone.
  const std::vector<Caso> casos = {
      {"overlap 6 s of 10: absorbed", R"([{"video_file": "A", "start": 14, "end": 30}])", false},
      {"overlap exactly half", R"([{"video_file": "A", "start": 15, "end": 30}])", true},
      {"another file", R"([{"video_file": "B", "start": 10, "end": 20}])", true},
      {"two shots never add up", R"([{"video_file": "A", "start": 10, "end": 14}, {"video_file": "A", "start": 16, "end": 20}])", true},
      {"apart", R"([{"video_file": "A", "start": 40, "end": 50}])", true},
      {"empty timeline", "[]", true},
  };
  for (const auto& k : casos) {
    Json plan = J(std::string(R"({"timeline": )") + k.timeline + R"(, "discard_log": [)" + x + "]}");
    EXPECT_EQ(proyecto::descartes_listados(plan).size(), k.listado ? 1u : 0u) << k.nombre;
  }
  // Without a span never listed, a zero-length one always; the very records come back.
  Json plan = J(R"({"timeline": [{"video_file": "A", "start": 0, "end": 100}],
                    "discard_log": [{"video_file": "A", "start": 5}, {"video_file": "A", "start": 7, "end": 7},
                                    {"reason": "sin_cobertura"}, {"video_file": "A", "start": null, "end": null, "x": 1}]})");
  // With no timeline there is nothing to compare with, so the record that has both ends is listed
  // even without a file. The one lacking `start` has no span and is skipped.
  Json plan_sin_linea = J(R"({"discard_log": [{"start": 1, "end": 2}, {"end": 3}]})");
  EXPECT_EQ(proyecto::descartes_listados(plan_sin_linea).size(), 1u);
  EXPECT_TRUE(proyecto::descartes_listados(J(R"({"timeline": []})")).empty());
  // The record lies inside the shot, but its overlap of 0 is not more than half of its length 0,
  // so it stays listed.
  Json solo_cero = J(R"({"timeline": [{"video_file": "A", "start": 0, "end": 100}], "discard_log": [{"video_file": "A", "start": 7, "end": 7}]})");
  // The list holds pointers into the plan's own `discard_log`, so the plan must outlive it. The
  // write through l[0] below has to show up in the plan.
  auto l = proyecto::descartes_listados(solo_cero);
  ASSERT_EQ(l.size(), 1u);
  (*l[0])["valores"] = 0.5;
  EXPECT_EQ(solo_cero["discard_log"][0]["valores"], 0.5);
  // A record with a span but no file, against a non-empty timeline, is the plan's fault.
  EXPECT_THROW(proyecto::descartes_listados(J(R"({"timeline": [{"start": 0, "end": 1}], "discard_log": [{"start": 0, "end": 1}]})")),
               Json::exception);
  // A missing end just skips the record, but ends that are present and null throw.
  EXPECT_THROW(proyecto::descartes_listados(plan), Json::exception) << "a span of nulls cannot be measured";
}

TEST(Resumen, TramosYMarcasDeDiscurso) {
  // Consecutive shots of one camera join into one run: 10 + 5 gives 15.0. The return to cam_a
  // after cam_b opens a new run instead of growing the first.
  const Json plan = J(R"({"timeline": [
      {"camera_id": "cam_a", "video_file": "/v/a1", "duration": 10},
      {"camera_id": "cam_a", "video_file": "/v/a1", "duration": 5},
      {"camera_id": "cam_b", "video_file": "/v/b1", "duration": 7.25},
      {"camera_id": "cam_a", "video_file": "/v/a2", "duration": 3}]})");
  // The speech file is used by no shot, yet it counts in both speech totals below: they count the
  // set passed in, not the timeline. cam_a has a display name; cam_b has none and keeps its id.
  const Json r = proyecto::resumen_corte(plan, {"/v/nunca"}, {}, J(R"({"cam_a": "Novia"})"));
  EXPECT_EQ(herramientas::volcar(r["tramos"]),
            R"([{"camara": "Novia", "duracion_s": 15.0}, {"camara": "cam_b", "duracion_s": 7.2}, {"camara": "Novia", "duracion_s": 3.0}])");
  EXPECT_EQ(r["planos"], 4);
  // The sum is 25.25, a tie that goes to the even digit, as 7.25 became 7.2 above.
  EXPECT_EQ(r["duracion_s"], 25.2);
  EXPECT_EQ(r["hizo"], J(R"({"microfonos": 0, "discursos": 1, "camaras": 2})"));
  // Four shots come from three distinct files, since a1 is used twice.
  EXPECT_EQ(r["videos"], J(R"({"en_corte": 3})"));
  EXPECT_EQ(r["discursos_enteros"], 1);

  struct Caso {
    const char* timeline;
    const char* marcas;
  };
  // A mark is where a run of speech shots starts, as a fraction of the whole length with four
  // decimals. Two s1 shots in a row share one mark; with f2 between them the second starts at 30
  // of 40, 0.75. A total length of 0 gives 0.0 instead of a division by zero.
  const std::vector<Caso> casos = {
      {R"([{"video_file": "s1", "duration": 10}, {"video_file": "s1", "duration": 10}, {"video_file": "f2", "duration": 20}])", "[0.0]"},
      {R"([{"video_file": "s1", "duration": 10}, {"video_file": "f2", "duration": 20}, {"video_file": "s1", "duration": 10}])", "[0.0, 0.75]"},
      {R"([{"video_file": "f2", "duration": 1}, {"video_file": "s1", "duration": 2}])", "[0.3333]"},
      {R"([{"video_file": "f2", "duration": 0}, {"video_file": "s1", "duration": 0}])", "[0.0]"},
      {"[]", "[]"},
  };
  for (const auto& k : casos) {
    const Json r2 = proyecto::resumen_corte(J(std::string(R"({"timeline": )") + k.timeline + "}"), {"s1"}, {});
    EXPECT_EQ(herramientas::volcar(r2["discursos_en"]), k.marcas) << k.timeline;
  }
  const Json vacio = proyecto::resumen_corte(J("{}"), {}, {});
  // An empty plan still yields every key, so a reader can rely on them; lengths stay decimals,
  // 0.0.
  EXPECT_EQ(herramientas::volcar(vacio),
            R"({"videos": {"en_corte": 0}, "fragmentos": {"elegidos": 0, "revisados": 0}, "afuera": {}, "hizo": {"microfonos": 0, "discursos": 0, "camaras": 0}, "planos": 0, "discursos_enteros": 0, "duracion_s": 0.0, "tramos": [], "discursos_en": [], "descartes": {}, "carpetas": {}})");
}

TEST(Resumen, LoQueQuedoAfuera) {
  proyecto::ServiciosMantenimiento m;
  m.rechazos_grupo = [](const Json& r) { return r.value("g", std::string("calidad")); };
  m.rechazos_carpeta = [](const Json& r) { return r.value("g", std::string()) == "muy_corto" ? "sin_usar" : "rechazados"; };
  const Json plan = J(R"({
      "timeline": [{"camera_id": "c", "video_file": "A", "start": 0, "end": 10, "duration": 10}],
      "discard_log": [
        {"g": "muy_corto", "video_file": "B", "start": 0, "end": 1},
        {"g": "luz", "video_file": "A", "start": 2, "end": 8},
        {"g": "luz", "video_file": "B", "start": 5, "end": 9},
        {"g": "sin_gente"},
        {"video_file": "C", "start": 1, "end": 2}],
      "sin_cobertura": [{"descartes": 3}, {"descartes": 0}, {}]})");
  // Of the five discards, three are listed: both of B and the one of C. The 2 in sin_candidatos
  // comes from the `sin_cobertura` entries with zero or no `descartes`; the entry with 3 had
  // candidates and is not counted.
  const Json r = proyecto::resumen_corte(plan, {}, m);
  // Every record counts in `descartes`; the absorbed one (A 2-8) and the one without a span
  // count nowhere else.
  EXPECT_EQ(herramientas::volcar(r["descartes"]), R"({"muy_corto": 1, "luz": 2, "sin_gente": 1, "calidad": 1})");
  EXPECT_EQ(herramientas::volcar(r["afuera"]), R"({"muy_corto": 1, "luz": 1, "calidad": 1, "sin_candidatos": 2})");
  EXPECT_EQ(herramientas::volcar(r["carpetas"]), R"({"sin_usar": 1, "rechazados": 2})");
  // The 4 reviewed are the one chosen shot plus the three listed discards.
  EXPECT_EQ(r["fragmentos"], J(R"({"elegidos": 1, "revisados": 4})"));
}

TEST(Resumen, LoQueElPlanNoDice) {
  prueba::Carpeta c;
  proyecto::ServiciosMantenimiento m;
  std::set<std::string> pedidos;
  m.ajustes_leer = [](const fs::path&) { return J(R"({"controles": {}, "preset": "suave"})"); };
  m.rescates_leer = [](const fs::path&) { return J("[1, 2, 3]"); };
  // Keeps the set of videos it is asked about, so the test can check what the summary passes on.
  m.rescates_sin_enviar = [&](const fs::path&, const std::set<std::string>& videos) {
    pedidos = videos;
    return J("[1]");
  };
  // a.mp4 lasts until its scenes end, 30.05, and the scene without `end_time` does no harm. b.mp4
  // has no scenes, so its metadata gives 20. Together 50.05, reported as 50.1.
  const Json analisis = J(R"({
      "/v/a.mp4": {"type": "video", "scenes": [{"end_time": 12.25}, {"end_time": 30.05}, {}]},
      "/v/b.mp4": {"type": "video", "metadata": {"duration_seconds": 20}},
      "/v/f.jpg": {"type": "photo", "metadata": {"duration_seconds": 0.06}}})");
  // The count in `hizo` says 0 microphones, but two files are listed as synchronised, and the list
  // wins: the summary reports 2.
  const Json estado = J(R"({"videos": {"en_corte": 2}, "hizo": {"microfonos": 0, "discursos": 1, "camaras": 2},
                            "microfonos": {"sincronizados": ["x.wav", "y.wav"]}})");
  const Json p = J(R"({"videos_total": 9, "tiempos": {"analizar": 100.04, "armar": 20.0}})");

  const Json r = proyecto::resumen_proyecto(c.ruta(), p, analisis, estado, m);
  EXPECT_EQ(herramientas::volcar(r),
            R"({"videos": {"en_corte": 2, "total": 9}, "material_s": 50.1, "tiempo_s": 120.0, "hizo": {"microfonos": 2, "discursos": 1, "camaras": 2}, "ajuste": "suave", "rescates": 3, "rescates_sin_enviar": 1})");
  // The photo is not among the videos asked about.
  EXPECT_EQ(pedidos, (std::set<std::string>{"/v/a.mp4", "/v/b.mp4"}));

  m.ajustes_leer = [](const fs::path&) { return J(R"({"controles": {}, "preset": null})"); };
  // `armar` has no time here, so the total is null rather than a partial 100. With no list of
  // synchronised files the microphone count stays as given, and a null preset is reported as
  // personalizado.
  const Json r2 = proyecto::resumen_proyecto(c.ruta(), J(R"({"videos_total": 9, "tiempos": {"analizar": 100}})"), J("{}"),
                                              J(R"({"videos": {}, "hizo": {"microfonos": 0}})"), m);
  EXPECT_EQ(r2["tiempo_s"], nullptr);
  EXPECT_EQ(r2["ajuste"], "personalizado");
  EXPECT_EQ(r2["hizo"]["microfonos"], 0);
  EXPECT_EQ(r2["material_s"], 0.0);

  // The pins layer refuses an unreadable rescates.json: the summary fails with it.
  m.rescates_leer = [](const fs::path&) -> Json { throw std::runtime_error("rescates.json existe pero no se puede leer."); };
  EXPECT_THROW(proyecto::resumen_proyecto(c.ruta(), p, analisis, estado, m), std::runtime_error);
  // The rescates reader still throws runtime_error here, so getting Json::exception shows that the
  // missing manifest keys are noticed before the rescates are read. The same holds for a state
  // without `hizo`.
  EXPECT_THROW(proyecto::resumen_proyecto(c.ruta(), J("{}"), analisis, estado, m), Json::exception);
  EXPECT_THROW(proyecto::resumen_proyecto(c.ruta(), p, analisis, J(R"({"videos": {}})"), m), Json::exception);
}

}  // namespace
