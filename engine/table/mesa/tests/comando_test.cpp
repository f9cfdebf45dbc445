// `ruvo medios` on an analysed project whose table exists: the media run republishes the table.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "mesa/mesa.h"
#include "plataforma/subproceso.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "rechazos/rechazos.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// An analysed project "evento" over one generated clip of camera folder camA.
struct Evento {
  fs::path raiz = ::prueba::carpeta("mesa");
  fs::path clip = raiz / "camA" / "C0001.MP4";
  fs::path d = raiz / "evento";
  Evento() {
    fs::create_directories(raiz / "camA");
    medios_prueba::Video v;
    v.duracion = 0.8;
    fs::copy_file(medios_prueba::video(v), clip);
    proyecto::crear(d, "Boda", {{"A", (raiz / "camA").string()}});
    Json fa = Json::object();
    fa[clip.string()] = Json{{"type", "video"}, {"camera_id", proyecto::ids_camaras(proyecto::leer(d))[0]},
                             {"metadata", {{"duration_seconds", 0.8}}}, {"scenes", Json::array()}};
    std::ofstream(d / "footage_analysis.json") << herramientas::volcar(fa);
  }
};

TEST(ComandoMedios, PublicaLaRevisionSiguiente) {
  const Evento e;
  const fs::path &raiz = e.raiz, &clip = e.clip, &d = e.d;
  ASSERT_EQ(mesa::publicar(d, {}), 1);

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

// The engine wires the rows of a cut, their labels and the cut's controls into the table.
TEST(ComandoMedios, LaTablaDeUnCorteLlevaRotulosYControles) {
  const Evento e;
  const fs::path &raiz = e.raiz, &clip = e.clip, &d = e.d;
  // A discard as the plan builder writes it, its label merged in.
  Json descarte = {{"video_file", clip.string()}, {"start", 0.4}, {"end", 0.8}, {"reason", "ventana_mala"},
                   {"detail", "desenfocado"},
                   {"exceso", {{"medida", "nitidez"}, {"valor", 41}, {"limite", 50}, {"sentido", "menor"}}}};
  const Json etiqueta = rechazos::rotulo(descarte);
  for (const auto& [k, x] : etiqueta.items()) descarte[k] = x;
  const Json plan = {{"timeline", Json::array({{{"video_file", clip.string()}, {"start", 0.0}, {"end", 0.4}, {"order", 1}}})},
                     {"discard_log", Json::array({descarte})},
                     {"controles", {{"nit", 0.35}, {"mov", 0.35}, {"exi", 0.35}}}};
  std::ofstream(d / "edit_plan.json") << herramientas::volcar(plan);
  // This process has no rows of a cut wired in; the engine's media run republishes with them.
  ASSERT_EQ(mesa::publicar(d, {}), 1);
  ASSERT_TRUE(herramientas::leer_json(d / "mesa.json")["planos"].empty());

  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar({RUVO_PROGRAMA, "medios", "--proyecto", d.string()}, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json m = herramientas::leer_json(d / "mesa.json");
  ASSERT_EQ(m["planos"].size(), 2u) << m["planos"].dump();
  EXPECT_EQ(m["planos"][0]["e"], true);
  const Json& fila = m["planos"][1];
  EXPECT_EQ(fila["e"], false);
  EXPECT_EQ(fila["g"], "desenfocado");
  EXPECT_EQ(fila["carpeta"], "rechazados");
  EXPECT_EQ(fila["frase"], "desenfocado: le faltó 18 % de foco");
  EXPECT_EQ(fila["frase_en"], "out of focus: 18% short of focus");
  EXPECT_EQ(fila["distancia"], 0.18);
  EXPECT_EQ(m["ajustes"], (Json{{"mov", 0.35}, {"foc", 0.35}, {"luz", 0.35}, {"exi", 0.35}, {"dur", 0.5}, {"frag", 3},
                                {"cont", 1}}));
  fs::remove_all(raiz);
}

// Runs the engine program; its failure fails the test with its output.
void ruvo(const std::vector<std::string>& args) {
  std::vector<std::string> todo = {RUVO_PROGRAMA};
  todo.insert(todo.end(), args.begin(), args.end());
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.error_a_salida = true;
  const auto r = plataforma::ejecutar(todo, op);
  ASSERT_EQ(r.codigo, 0) << r.salida;
}

std::set<std::string> elegidos(const Json& m) {
  std::set<std::string> r;
  for (const auto& p : m.at("planos"))
    if (p.at("e") == true) r.insert(p.at("id").get<std::string>());
  return r;
}

// A take of camera B a little out of focus over its whole length (20 s, four times the shot
// length) and a sharp one of camera A half a minute later, analysed and built by the engine: the
// cut leaves most of the blurry take out in one discard, and the table shows the shots of the
// cut's grid it would become. With a looser focus a quick rebuild cuts exactly those shots, and
// the table's rule lets them in, not the discard whole.
TEST(ComandoMesa, UnDescarteLargoLlevaLosPlanosDeLaRejilla) {
  const fs::path raiz = ::prueba::carpeta("mesa_rejilla");
  const fs::path d = raiz / "evento";
  const auto toma = [&](const std::string& cam, const std::string& nombre, const std::string& fuente,
                        const std::string& filtro, int despues) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", fuente + "=size=320x180:rate=25:duration=20"};
    if (!filtro.empty()) args.insert(args.end(), {"-vf", filtro});
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    fs::create_directories(raiz / cam);
    const fs::path f = raiz / cam / nombre;
    fs::copy_file(medios_prueba::por_ffmpeg(args, ".mp4"), f);
    // A fixed clock: the grid lies on the day clock, so the same shots come out every run.
    fs::last_write_time(f, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1800000000 + despues))));
  };
  toma("camB", "c0.mp4", "testsrc2", "gblur=sigma=1.1", 0);
  toma("camA", "a0.mp4", "testsrc", "", 30);
  ruvo({"crear", "--proyecto", d.string(), "--nombre", "Rejilla", "--camara", "A=" + (raiz / "camA").string(),
        "--camara", "B=" + (raiz / "camB").string(), "--sin-discursos", "--sin-transcribir"});
  ruvo({"analizar", "--proyecto", d.string()});
  ruvo({"armar", "--proyecto", d.string()});
  ruvo({"mesa", "--proyecto", d.string()});
  const Json m = herramientas::leer_json(d / "mesa.json");
  const Json* largo = nullptr;
  for (const auto& p : m.at("planos"))
    if (p.contains("pz")) {
      ASSERT_EQ(largo, nullptr) << "one long discard";
      largo = &p;
    }
  ASSERT_NE(largo, nullptr) << m.at("planos").dump();
  EXPECT_EQ(largo->at("e"), false);
  ASSERT_FALSE(largo->at("pz").empty());
  for (const auto& z : largo->at("pz")) {
    EXPECT_GE(z.at("i").get<double>(), largo->at("i").get<double>());
    EXPECT_LE(z.at("f").get<double>(), largo->at("f").get<double>());
  }
  // Only the long discard gains the pieces; the rows of the chosen shots stay as they were.
  for (const auto& p : m.at("planos"))
    if (p.at("e") == true) { EXPECT_FALSE(p.contains("pz")); }

  // A looser focus; and the permissive controls, whose focus limit lets in the stretch the discard
  // was cut from (measured whole) but not the discard alone: its grid shots come with that stretch.
  const Json flojo = {{"mov", 0.5}, {"foc", 0.65}, {"luz", 0.5}, {"exi", 0.5}, {"dur", 0.5}, {"frag", 3}, {"cont", 1}};
  const Json permisivo = {{"mov", 0.6}, {"foc", 0.6}, {"luz", 0.6}, {"exi", 0.6}, {"dur", 0.5}, {"frag", 3}, {"cont", 1}};
  ASSERT_TRUE(largo->contains("rt")) << *largo;
  EXPECT_GT(largo->at("r").at("foc").get<double>(), mesa::fac(0.6));
  EXPECT_LE(largo->at("rt").at(1).get<double>(), mesa::fac(0.6));
  const auto texto = [](const Json& c, const char* k) { return herramientas::volcar(c.at(k)); };
  for (const Json& k : {flojo, permisivo}) {
    SCOPED_TRACE(k.dump());
    const std::set<std::string> mesa = mesa::decidir(m, k, Json::array());
    for (const auto& z : largo->at("pz")) EXPECT_TRUE(mesa.count(z.at("id").get<std::string>())) << z;
    EXPECT_FALSE(mesa.count(largo->at("id").get<std::string>()));

    // Each quick rebuild replaces the recommended cut.
    ruvo({"ajustes", "--proyecto", d.string(), "--mov", "0.5", "--foc", "0.5", "--luz", "0.5", "--exi", "0.5", "--dur", "0.5",
          "--frag", "3", "--cont", "1"});
    ruvo({"armar", "--proyecto", d.string()});
    ruvo({"ajustes", "--proyecto", d.string(), "--mov", texto(k, "mov"), "--foc", texto(k, "foc"), "--luz", texto(k, "luz"),
          "--exi", texto(k, "exi"), "--dur", "0.5", "--frag", "3", "--cont", "1"});
    ruvo({"armar", "--proyecto", d.string(), "--rapido"});
    ruvo({"mesa", "--proyecto", d.string()});
    const std::set<std::string> rehecha = elegidos(herramientas::leer_json(d / "mesa.json"));
    for (const auto& z : largo->at("pz")) EXPECT_TRUE(rehecha.count(z.at("id").get<std::string>())) << z;
    EXPECT_FALSE(rehecha.count(largo->at("id").get<std::string>()));
    // What both cuts keep, the table keeps too.
    for (const auto& id : elegidos(m))
      if (rehecha.count(id)) { EXPECT_TRUE(mesa.count(id)) << id; }
  }
  fs::remove_all(raiz);
}

}  // namespace
