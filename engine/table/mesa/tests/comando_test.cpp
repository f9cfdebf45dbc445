// `ruvo medios` on an analysed project whose table exists: the media run republishes the table.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "herramientas/json.h"
#include "media/generador.h"
#include "mesa/mesa.h"
#include "plataforma/subproceso.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

TEST(ComandoMedios, PublicaLaRevisionSiguiente) {
  const fs::path raiz = ::prueba::carpeta("mesa");
  fs::create_directories(raiz / "camA");
  medios_prueba::Video v;
  v.duracion = 0.8;
  const fs::path clip = raiz / "camA" / "C0001.MP4";
  fs::copy_file(medios_prueba::video(v), clip);
  const fs::path d = raiz / "evento";
  proyecto::crear(d, "Boda", {{"A", (raiz / "camA").string()}});
  Json fa = Json::object();
  fa[clip.string()] = Json{{"type", "video"}, {"camera_id", proyecto::ids_camaras(proyecto::leer(d))[0]},
                           {"metadata", {{"duration_seconds", 0.8}}}, {"scenes", Json::array()}};
  std::ofstream(d / "footage_analysis.json") << herramientas::volcar(fa);
  ASSERT_EQ(mesa::publicar(d), 1);

  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar({RUVO_PROGRAMA, "medios", "--proyecto", d.string()}, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::vector<Json> mesas;
  std::istringstream lineas(r.salida);
  for (std::string l; std::getline(lineas, l);) {
    Json e = herramientas::cargar(l);
    if (e["tipo"] == "mesa") mesas.push_back(e);
  }
  ASSERT_FALSE(mesas.empty()) << r.salida;
  EXPECT_EQ(mesas.back(), (Json{{"v", 1}, {"tipo", "mesa"}, {"rev", 2}}));
  for (const auto& e : mesas) EXPECT_FALSE(e.contains("motivo")) << e;
  const Json m = herramientas::leer_json(d / "mesa.json");
  EXPECT_EQ(m["rev"], 2);
  EXPECT_EQ(m["archivos"].at(0)["ruta"], clip.string());
  EXPECT_TRUE(m["archivos"].at(0)["proxy"].is_string());  // the new viewer copy is in the table
  fs::remove_all(raiz);
}

}  // namespace
