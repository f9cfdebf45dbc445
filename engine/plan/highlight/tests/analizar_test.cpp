// `ruvo analizar` on a generated one-camera project: a slow pan across a sharp pattern gets its
// highlight regions and series; a still and a flat (blurred) scene get none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "herramientas/json.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Builds a six-second clip with a sine tone. `minuto` is appended to "10:0", so it must be a
// single digit: 2 gives 10:02:00, and distinct digits give the clips distinct creation times.
fs::path clip(const std::string& patron, const std::string& filtro, int minuto) {
  medios_prueba::Video v;
  v.duracion = 6;
  v.patron = patron;
  v.filtro = filtro;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  v.creacion = "2024-05-01T10:0" + std::to_string(minuto) + ":00.000000Z";
  return medios_prueba::video(v);
}

// Matches on the file name alone because the analysis is keyed by path. Without a match it records
// a failure and returns a static null, so the returned reference stays valid.
const Json& fila_de(const Json& fa, const std::string& nombre) {
  for (const auto& [ruta, fila] : fa.items())
    if (fs::path(ruta).filename() == nombre) return fila;
  static const Json nada;
  ADD_FAILURE() << "sin fila para " << nombre;
  return nada;
}

TEST(Analizar, PanGetsHighlightsStillAndBlurredGetNone) {
  const fs::path raiz = prueba::carpeta("highlight-analizar");
  // `copy_file` without options fails when the target exists, so leftovers of an earlier run have
  // to go first.
  fs::remove_all(raiz);
  const fs::path carpeta = raiz / "CamaraA";
  fs::create_directories(carpeta);
  // The picture is stretched to double width and a window of the original width slides over it at
  // 20 pixels a second, which is 120 pixels by the end.
  fs::copy_file(clip("testsrc2", "scale=iw*2:ih,crop=iw/2:ih:x='t*20':y=0", 0), carpeta / "paneo.mp4");
  fs::copy_file(clip("smptebars", "", 1), carpeta / "quieto.mp4");
  fs::copy_file(clip("color", "", 2), carpeta / "liso.mp4");
  const fs::path proyecto = raiz / "proyecto";
  proyecto::OpcionesCrear o;
  o.transcribir = false;
  proyecto::crear(proyecto, "Prueba", {{"Cámara A", carpeta.string()}}, o);

  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 600;
  const auto r = plataforma::ejecutar({RUVO_BINARY_DIR "/bin/ruvo", "analizar", "--proyecto", proyecto.string()}, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json fa = herramientas::leer_json(proyecto / "footage_analysis.json");

  const Json& paneo = fila_de(fa, "paneo.mp4")["scenes"];
  ASSERT_FALSE(paneo.empty());
  bool con_regiones = false;
  for (const Json& e : paneo) {
    // From 3 to 25 the smooth-motion term is at its full value, so the pan must be measured inside
    // that band.
    EXPECT_GE(e["motion_score"].get<double>(), 3.0) << e.dump();
    EXPECT_LE(e["motion_score"].get<double>(), 25.0) << e.dump();
    // A scene without regions is passed over; `con_regiones` then demands at least one scene that
    // has them.
    if (e["highlight_regions"].empty()) continue;
    con_regiones = true;
    ASSERT_TRUE(e.contains("highlight_series")) << e.dump();
    for (const Json& fila : e["highlight_series"]) EXPECT_EQ(fila.size(), 5u);
    for (const Json& reg : e["highlight_regions"]) {
      EXPECT_GE(reg["score"].get<double>(), 0.65);
      EXPECT_EQ(reg["reason"], "movimiento suave, buena composición");
    }
  }
  EXPECT_TRUE(con_regiones) << paneo.dump();
  for (const char* nombre : {"quieto.mp4", "liso.mp4"}) {
    for (const Json& e : fila_de(fa, nombre)["scenes"]) {
      // The key must hold an empty array, not null, whereas the series key must be absent
      // altogether.
      EXPECT_EQ(e["highlight_regions"], Json::array()) << nombre << e.dump();
      EXPECT_FALSE(e.contains("highlight_series")) << nombre;
    }
  }
  fs::remove_all(raiz);
}

}  // namespace
