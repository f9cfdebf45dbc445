// The project follows its camera folders after the analysis, through the real commands: a clip
// renamed, deleted or added, and camera folders gone (a project moved with its footage), are told
// by `estado` and by one notice of `armar`, and the analysis is not "listo" while one of them
// stands; the cut keeps the shots of the clips that are there.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "herramientas/json.h"
#include "motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

// Two cameras of two takes each, a minute apart, as a wedding day's cards copied to a disk:
// <raiz>/Principal/{A001,A002}.MP4 and <raiz>/Lateral/{B001,B002}.MP4, then the project
// <raiz>/proyecto created and analysed.
struct Dia {
  fs::path raiz, proyecto;
  fs::path camara(const std::string& nombre) const { return raiz / "tarjetas" / nombre; }
};

Dia dia_analizado(const fs::path& raiz) {
  Dia d{raiz, raiz / "proyecto"};
  const fs::path tarjetas = raiz / "tarjetas";
  prueba_motor::clip_de_camara(tarjetas, 4.0, "Principal", "A001.MP4", "2024-05-01T16:00:00.000000Z");
  prueba_motor::clip_de_camara(tarjetas, 5.0, "Principal", "A002.MP4", "2024-05-01T16:01:00.000000Z");
  prueba_motor::clip_de_camara(tarjetas, 3.0, "Lateral", "B001.MP4", "2024-05-01T16:00:20.000000Z");
  prueba_motor::clip_de_camara(tarjetas, 6.0, "Lateral", "B002.MP4", "2024-05-01T16:01:20.000000Z");
  auto c = prueba_motor::correr({"crear", "--proyecto", d.proyecto.string(), "--nombre", "Boda", "--camara",
                                 "Principal=" + d.camara("Principal").string(), "--camara",
                                 "Lateral=" + d.camara("Lateral").string(), "--sin-transcribir"});
  EXPECT_EQ(c.codigo, 0) << c.error;
  c = prueba_motor::correr({"analizar", "--proyecto", d.proyecto.string()});
  EXPECT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  return d;
}

Json estado(const Dia& d) {
  const auto c = prueba_motor::correr({"estado", "--proyecto", d.proyecto.string()});
  EXPECT_EQ(c.codigo, 0) << c.error;
  return c.resultado();
}

prueba_motor::Corrida armar(const Dia& d) {
  auto c = prueba_motor::correr({"armar", "--proyecto", d.proyecto.string()});
  EXPECT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  return c;
}

Json plan(const Dia& d) { return herramientas::cargar(prueba_motor::leer(d.proyecto / "edit_plan.json")); }

// The cut's shots as (file name, start, end).
std::set<std::tuple<std::string, double, double>> planos(const Json& p) {
  std::set<std::tuple<std::string, double, double>> r;
  for (const auto& x : p["timeline"])
    r.emplace(fs::path(x["video_file"].get<std::string>()).filename().string(), x["start"].get<double>(), x["end"].get<double>());
  return r;
}

std::set<std::string> archivos_del_corte(const Json& p) {
  std::set<std::string> r;
  for (const auto& [n, a, b] : planos(p)) r.insert(n);
  return r;
}

// {archivo, camara} of each item of a notice's or state's list.
std::vector<std::pair<std::string, std::string>> nombrados(const Json& lista) {
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& x : lista) r.emplace_back(x["archivo"].get<std::string>(), x["camara"].get<std::string>());
  return r;
}

using Nombres = std::vector<std::pair<std::string, std::string>>;

TEST(MaterialCambiado, UnClipRenombradoTrasElAnalisisSeNombraYElAnalisisNoQuedaListo) {
  Carpeta tmp;
  const Dia d = dia_analizado(tmp.ruta());
  Json e = estado(d);
  EXPECT_EQ(e["analisis"], "listo");
  EXPECT_EQ(e["sin_analizar"], 0);
  EXPECT_EQ(e["faltan"], Json::array());
  armar(d);
  const Json antes = plan(d);
  ASSERT_EQ(archivos_del_corte(antes), (std::set<std::string>{"A001.MP4", "A002.MP4", "B001.MP4", "B002.MP4"}));

  fs::rename(d.camara("Lateral") / "B002.MP4", d.camara("Lateral") / "B002 renombrado.MP4");
  e = estado(d);
  EXPECT_EQ(e["analisis"], "parcial");
  EXPECT_EQ(e["analizados"], 3);
  EXPECT_EQ(e["videos_total"], 4);
  EXPECT_EQ(e["sin_analizar"], 1);
  ASSERT_EQ(e["faltan"].size(), 1u) << e["faltan"].dump();
  EXPECT_EQ(e["faltan"][0], Json({{"archivo", "B002.MP4"}, {"ruta", (d.camara("Lateral") / "B002.MP4").string()}, {"camara", "Lateral"}}));
  for (const auto& c : e["camaras"]) EXPECT_EQ(c["esta"], true) << c.dump();

  // The cut: one notice naming the clip gone and the one not analysed, with what mends them; the
  // shots of the clips that are there stay as they were.
  const auto corrida = armar(d);
  const auto avisos = prueba_motor::avisos(corrida, "material_cambiado");
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(nombrados(avisos[0]["faltan"]), (Nombres{{"B002.MP4", "Lateral"}}));
  EXPECT_EQ(nombrados(avisos[0]["nuevos"]), (Nombres{{"B002 renombrado.MP4", "Lateral"}}));
  EXPECT_EQ(avisos[0]["sin_carpeta"], Json::array());
  EXPECT_EQ(avisos[0]["mensaje"]["es"],
            "Falta 1 clip ya analizado: B002.MP4. Hay 1 video sin analizar: B002 renombrado.MP4.")
      << avisos[0].dump();
  EXPECT_NE(avisos[0]["accion"]["es"].get<std::string>().find("Vuelve a poner"), std::string::npos) << avisos[0].dump();
  EXPECT_NE(avisos[0]["accion"]["es"].get<std::string>().find("Analiza de nuevo"), std::string::npos) << avisos[0].dump();
  const Json despues = plan(d);
  auto sin_b002 = planos(antes);
  std::erase_if(sin_b002, [](const auto& t) { return std::get<0>(t) == "B002.MP4"; });
  EXPECT_EQ(planos(despues), sin_b002);
  // The review list's reason for the take gone: it is missing.
  ASSERT_EQ(despues["sin_cobertura"].size(), 1u) << despues["sin_cobertura"].dump();
  EXPECT_EQ(despues["sin_cobertura"][0]["motivo"], "falta el archivo");
  e = estado(d);
  EXPECT_FALSE(e["afuera"].contains("sin_candidatos")) << e["afuera"].dump();

  // Analysed again: the renamed clip is in, nothing is told.
  auto c = prueba_motor::correr({"analizar", "--proyecto", d.proyecto.string()});
  ASSERT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  e = estado(d);
  EXPECT_EQ(e["analisis"], "listo");
  EXPECT_EQ(e["analizados"], 4);
  EXPECT_EQ(e["sin_analizar"], 0);
  EXPECT_EQ(e["faltan"], Json::array());
  c = armar(d);
  EXPECT_TRUE(prueba_motor::avisos(c, "material_cambiado").empty());
  EXPECT_TRUE(archivos_del_corte(plan(d)).count("B002 renombrado.MP4"));
}

// A clip deleted and a clip added: each is told alone, and analysing again settles the state.
TEST(MaterialCambiado, UnClipBorradoOUnoNuevoSeCuentanHastaAnalizarDeNuevo) {
  struct Caso {
    const char* nombre;
    void (*cambiar)(const Dia&);
    Nombres faltan, nuevos;
    long long sin_analizar, total_despues;
  };
  const std::vector<Caso> casos = {
      {"borrado", [](const Dia& d) { fs::remove(d.camara("Principal") / "A002.MP4"); }, {{"A002.MP4", "Principal"}}, {}, 0, 3},
      {"nuevo",
       [](const Dia& d) {
         prueba_motor::clip_de_camara(d.raiz / "tarjetas", 4.0, "Lateral", "B003.MP4", "2024-05-01T16:02:20.000000Z");
       },
       {},
       {{"B003.MP4", "Lateral"}},
       1,
       5},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Carpeta tmp;
    const Dia d = dia_analizado(tmp.ruta());
    caso.cambiar(d);
    Json e = estado(d);
    EXPECT_EQ(e["analisis"], "parcial");
    EXPECT_EQ(e["sin_analizar"], caso.sin_analizar);
    EXPECT_EQ(nombrados(e["faltan"]), caso.faltan);
    const auto c = armar(d);
    const auto avisos = prueba_motor::avisos(c, "material_cambiado");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(nombrados(avisos[0]["faltan"]), caso.faltan);
    EXPECT_EQ(nombrados(avisos[0]["nuevos"]), caso.nuevos);
    const auto a = prueba_motor::correr({"analizar", "--proyecto", d.proyecto.string()});
    ASSERT_EQ(a.codigo, 0) << a.error.substr(a.error.size() > 3000 ? a.error.size() - 3000 : 0);
    e = estado(d);
    EXPECT_EQ(e["analisis"], "listo");
    EXPECT_EQ(e["analizados"], caso.total_despues);
    EXPECT_EQ(e["videos_total"], caso.total_despues);
    EXPECT_EQ(e["faltan"], Json::array());
  }
}

// The project and its footage moved to another disk: the camera folders it names are gone, and
// the state says so (camera by camera), not "listo".
TEST(MaterialCambiado, ProyectoMovidoDiceQueFaltanLasCarpetasDeLasCamaras) {
  Carpeta tmp;
  const Dia d = dia_analizado(tmp.ruta());
  armar(d);
  const fs::path otro_disco = tmp / "otro disco";
  fs::create_directories(otro_disco);
  fs::rename(d.raiz / "tarjetas", otro_disco / "tarjetas");
  Json e = estado(d);
  EXPECT_EQ(e["analisis"], "parcial");
  EXPECT_EQ(e["analizados"], 0);
  EXPECT_EQ(e["faltan"], Json::array()) << "the clips of a camera whose folder is gone are told by the camera";
  ASSERT_EQ(e["camaras"].size(), 2u);
  for (const auto& c : e["camaras"]) EXPECT_EQ(c["esta"], false) << c.dump();
  // The cut names the folders it cannot reach and builds nothing.
  const auto c = prueba_motor::correr({"armar", "--proyecto", d.proyecto.string()});
  const auto errores = c.de_tipo("error");
  ASSERT_EQ(errores.size(), 1u) << c.error.substr(c.error.size() > 2000 ? c.error.size() - 2000 : 0);
  EXPECT_EQ(errores[0]["codigo"], "disco_desconectado");
  EXPECT_EQ(errores[0]["carpetas"], Json::array({d.camara("Principal").string(), d.camara("Lateral").string()}));

  // One camera's folder back: only the other is told.
  fs::rename(otro_disco / "tarjetas", d.raiz / "tarjetas");
  fs::rename(d.camara("Lateral"), otro_disco / "Lateral");
  e = estado(d);
  EXPECT_EQ(e["analisis"], "parcial");
  EXPECT_EQ(e["analizados"], 2);
  EXPECT_EQ(e["camaras"][0]["esta"], true);
  EXPECT_EQ(e["camaras"][1]["esta"], false);
  EXPECT_EQ(e["faltan"], Json::array());
}

}  // namespace
