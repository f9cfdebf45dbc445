// The table document: both modes, queued videos, file and camera entries.
#include <thread>

#include "ajustes/ajustes.h"
#include "ayuda.h"
#include "medios/indice.h"
#include "medios/sonda.h"
#include "proyecto/camaras.h"

namespace {

using namespace prueba;
using Mesa = prueba::Mesa;

// Returns the keys in the order they are stored, so the tests can pin the order in which the table
// writes them.
std::vector<std::string> claves(const Json& o) {
  std::vector<std::string> r;
  for (const auto& [k, _] : o.items()) r.push_back(k);
  return r;
}

// A provisional row as provisorios.json holds it. It lacks a and fijado, which generar adds at the
// end, and its m stays null until hoja_refs gives a thumbnail for the id.
Json fila_prov(double i, double f, const std::string& id) {
  return Json{{"id", id},    {"i", i},        {"f", f},        {"e", true}, {"o", nullptr}, {"h", false},
              {"prot", false}, {"g", nullptr}, {"mot", nullptr}, {"ex", nullptr},
              {"r", {{"mov", 0.5}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 1.0}}},
              {"corto", false}, {"exento", false}, {"sc", nullptr}, {"m", nullptr}, {"provisorio", true}};
}

TEST_F(Mesa, ProyectoVacio) {
  crear("Boda", {{"A", "camA"}});
  const Json m = mesa::generar(d_, servicios_);
  // The count pins the document's shape: a project with nothing analysed still has these 18 keys,
  // filled with empty lists, nulls or defaults. rev is not among them, since generar builds the
  // document and publicar numbers it.
  EXPECT_EQ(m.size(), 18u);
  EXPECT_FALSE(m.contains("rev"));
  EXPECT_EQ(m["archivos"], Json::array());
  EXPECT_EQ(m["planos"], Json::array());
  EXPECT_EQ(m["revisar"], Json::array());
  EXPECT_EQ(m["sin_razones"], false);
  EXPECT_TRUE(m["armado_de"].is_null());
  EXPECT_EQ(m["camara_hora"], 0);
  EXPECT_TRUE(m["motivo"].is_null());
  EXPECT_TRUE(m["mic"].is_null());
  EXPECT_EQ(m["visor_en_pausa"], false);
  // A camera with no entry in relojes.json gets its own clock, uncorrected and with full
  // confidence.
  EXPECT_EQ(m["camaras"], Json::array({{{"nombre", "A"}, {"modelo", nullptr},
                                        {"reloj", {{"metodo", "propio"}, {"corr", 0.0}, {"confianza", 1.0}, {"revisar", false}}}}}));
}

TEST_F(Mesa, ModoProvisionalConVideosEnCola) {
  // Camera B's folder lies inside A's, so a file under camA/sub matches both. The test writes no
  // plan, which puts the table in provisional mode.
  crear("Boda", {{"A", "camA"}, {"B", "camA/sub"}, {"C", "otra"}});
  const auto ids = proyecto::ids_camaras(proyecto::leer(d_));
  const std::string v1 = clip("camA/V1.MP4");
  const std::string foto = clip("camA/F.JPG");
  const std::string q1 = clip("camA/sub/hondo/Q1.MP4");  // inner camera folder wins
  const std::string q2 = clip("suelto/Q2.MP4");           // under no camera
  const std::string q3 = clip("camA/Q3.MP4");
  const std::string ida = (cam("camA") / "IDA.MP4").string();  // listed, gone from disk
  Json fa = Json::object();
  fa[v1] = {{"type", "video"}, {"camera_id", ids[0]}, {"recording_start_time", 100.0},
            {"metadata", {{"duration_seconds", 30.0}}}};
  fa[foto] = {{"type", "photo"}, {"camera_id", ids[0]}};
  // A row that is not an object must be passed over, like the photo.
  fa["/no/es/mapa"] = 3;
  escribir_json(d_ / "footage_analysis.json", fa);
  const std::string fa_bytes = leer(d_ / "footage_analysis.json");
  // The keys go in unlike the order of the paths, because rows follow this order and files the
  // sorted one. A null value leaves the file as cola (q2), while a list, even an empty one, makes
  // it provisorio (q1).
  Json prov = Json::object();
  prov[q3] = Json::array({fila_prov(0, 5, "q3a")});
  prov[v1] = Json::array({fila_prov(0, 5, "v1a"), fila_prov(5, 10, "v1b")});
  prov[q1] = Json::array();
  prov[q2] = nullptr;
  prov[ida] = Json::array();
  escribir_json(d_ / "provisorios.json", prov);
  // q3 has two lengths, 99 here and 9.0 in the scene cache, so the result tells which source wins.
  // q1 has only this one.
  escribir_json(d_ / "cola_meta.json", {{q1, {{"duration_seconds", 12.5}, {"recording_start_time", 1.7e9}}},
                                        {q3, {{"duration_seconds", 99}}}});
  escribir_json(d_ / "escenas_cache.json", {{q3, {{"meta", {{"duration_seconds", 9.0}}}}}});
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.hoja_refs = [](const fs::path&) { return Json{{"v1b", "hoja/pack.jpg#10-20"}}; };
  });
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.chinchetas = [](auto&&...) { return Json{{"v1a", "fuera"}}; };
  });

  const Json m = mesa::generar(d_, servicios_);
  std::vector<std::string> rutas;
  for (const auto& a : m["archivos"]) rutas.push_back(a["ruta"]);
  std::vector<std::string> esperadas{v1, q3, ida, q1, q2};
  std::sort(esperadas.begin(), esperadas.end());
  // Byte order puts capitals first: IDA 0, Q3 1, V1 2, sub/hondo/Q1 3, then suelto/Q2 4. It has to
  // be an ASSERT: the two lookups that follow index with the result of find and would run past the
  // end if a path were missing.
  ASSERT_EQ(rutas, esperadas);  // sorted, the photo and the non-map row left out
  auto entrada = [&](const std::string& r) {
    return m["archivos"][std::find(rutas.begin(), rutas.end(), r) - rutas.begin()];
  };
  auto pos = [&](const std::string& r) { return static_cast<long long>(std::find(rutas.begin(), rutas.end(), r) - rutas.begin()); };
  EXPECT_EQ(claves(entrada(v1)), (std::vector<std::string>{"n", "ruta", "c", "t", "d", "estado", "proxy", "onda", "tec"}));
  EXPECT_EQ(entrada(v1)["n"], "V1.MP4");
  EXPECT_EQ(entrada(v1)["c"], 0);
  EXPECT_EQ(entrada(v1)["t"], 100.0);
  EXPECT_EQ(entrada(v1)["d"], 30.0);
  // V1 is analysed, yet it stays provisorio because there is no cut.
  EXPECT_EQ(entrada(v1)["estado"], "provisorio");
  EXPECT_EQ(entrada(q1)["c"], 1);
  EXPECT_EQ(entrada(q1)["d"], 12.5);
  EXPECT_EQ(entrada(q1)["t"], 1.7e9);
  EXPECT_EQ(entrada(q1)["estado"], "provisorio");  // an empty list counts
  EXPECT_TRUE(entrada(q2)["c"].is_null());
  // q2 has no entry in either metadata file, and its length is null, not 0.
  EXPECT_TRUE(entrada(q2)["d"].is_null());
  EXPECT_EQ(entrada(q2)["estado"], "cola");
  EXPECT_EQ(entrada(q3)["c"], 0);
  EXPECT_EQ(entrada(q3)["d"], 9.0);  // the scene cache's metadata before the queue's
  // A missing file wins over its entry in provisorios.json: the empty list would otherwise make it
  // provisorio, as it does for q1.
  EXPECT_EQ(entrada(ida)["estado"], "falta");

  // Rows in the key order of provisorios.json, `a` added, then thumbnail and pin.
  ASSERT_EQ(m["planos"].size(), 3u);
  EXPECT_EQ(m["planos"][0]["id"], "q3a");
  // q3's row comes before v1's, as in provisorios.json, while a points into the sorted files: 1
  // for q3a, 2 for v1a and v1b.
  EXPECT_EQ(m["planos"][0]["a"], pos(q3));
  EXPECT_EQ(m["planos"][1]["a"], pos(v1));
  EXPECT_EQ(claves(m["planos"][1]),
            (std::vector<std::string>{"id", "i", "f", "e", "o", "h", "prot", "g", "mot", "ex", "r", "corto", "exento",
                                      "sc", "m", "provisorio", "a", "fijado"}));
  EXPECT_EQ(m["planos"][1]["fijado"], "fuera");
  EXPECT_EQ(m["planos"][2]["m"], "hoja/pack.jpg#10-20");
  EXPECT_TRUE(m["planos"][2]["fijado"].is_null());
  EXPECT_EQ(m["sin_razones"], false);
  EXPECT_TRUE(m["armado_de"].is_null());
  // The queued rows live in memory only.
  EXPECT_EQ(leer(d_ / "footage_analysis.json"), fa_bytes);
}

TEST_F(Mesa, ModoCorte) {
  crear("Boda", {{"A", "camA"}});
  const auto ids = proyecto::ids_camaras(proyecto::leer(d_));
  const std::string v1 = clip("camA/V1.MP4");
  const std::string v2 = clip("camA/V2.MP4");
  const std::string solo_prov = clip("camA/P.MP4");
  Json fa = Json::object();
  for (const auto& v : {v1, v2}) fa[v] = {{"type", "video"}, {"camera_id", ids[0]}};
  escribir_json(d_ / "footage_analysis.json", fa);
  escribir_json(d_ / "provisorios.json", {{solo_prov, Json::array({fila_prov(0, 5, "p")})}});
  // The file marked true here must reach planos_del_plan as its enteros set.
  escribir_json(d_ / "speech_overrides.json", {{"files", {{v2, true}}}});
  // An empty timeline is enough for the cut mode; what counts is that it is an array.
  escribir_json(d_ / "edit_plan.json", {{"timeline", Json::array()}, {"controles", {{"mov", 0.2}}}});
  escribir_json(d_ / "relojes.json", {{"version", 1}, {"camara_hora", 0}, {"motivo", "elegida"},
                                      {"camaras", Json::array({{{"metodo", "red"}, {"corr", 1.5}, {"confianza", 0.9},
                                                                {"revisar", false}, {"auto_corr", 1.4}}})}});
  std::set<std::string> enteros_vistos;
  cambiar_servicios([&](mesa::Servicios& sv) {
    // The hook checks what generar passes in and returns fixed rows. x1 has a null r, and
    // sin_razones comes out true although x2 has its figures. The files are looked up in idx, so a
    // is right whatever place each path takes.
    sv.planos_del_plan = [&](const Json& plan, const std::set<std::string>& enteros,
                                            const mesa::Indice& idx, double dur_min) {
      enteros_vistos = enteros;
      EXPECT_EQ(dur_min, 2.0);
      return Json::array({{{"id", "x1"}, {"a", idx.at(v1)}, {"i", 0.0}, {"f", 3.0}, {"e", true}, {"r", nullptr}},
                          {{"id", "x2"}, {"a", idx.at(v2)}, {"i", 0.0}, {"f", 3.0}, {"e", false},
                           {"r", {{"mov", 1.0}}}}});
    };
  });
  cambiar_servicios([&](mesa::Servicios& sv) {
    // The controls shown are those of the plan, so ajustes must be mov 0.2 and not the project's
    // saved ones.
    sv.controles_del_armado = [](const fs::path&, const Json& plan, const Json& sello, const mesa::Servicios&) {
      EXPECT_TRUE(sello.is_array());
      return plan["controles"];
    };
  });
  // Two speeches list V2: the later one names its rows.
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.discursos = [&](const fs::path&, const mesa::Indice& idx, const Json&, const Json&, const mesa::Servicios&) {
      return Json::array({{{"id", "d1"}, {"archivos", {idx.at(v2)}}}, {{"id", "d2"}, {"archivos", {idx.at(v2)}}}});
    };
  });

  const Json m = mesa::generar(d_, servicios_);
  EXPECT_EQ(enteros_vistos, (std::set<std::string>{v2}));
  ASSERT_EQ(m["archivos"].size(), 2u);  // the provisional-only path is not in a cut's table
  for (const auto& a : m["archivos"]) EXPECT_EQ(a["estado"], "listo");
  EXPECT_EQ(m["sin_razones"], true);
  EXPECT_EQ(m["armado_de"], mesa::_sello(d_));
  EXPECT_EQ(m["ajustes"], (Json{{"mov", 0.2}}));
  EXPECT_EQ(m["camara_hora"], 0);
  EXPECT_EQ(m["motivo"], "elegida");
  EXPECT_EQ(m["camaras"][0]["reloj"]["auto_corr"], 1.4);
  // A row whose file is in no speech lacks dc altogether, unlike fijado, which is written as null.
  EXPECT_FALSE(m["planos"][0].contains("dc"));
  EXPECT_EQ(m["planos"][1]["dc"], "d2");
  // generar appends m, fijado and dc after the keys the hook gave, in that order.
  EXPECT_EQ(claves(m["planos"][1]), (std::vector<std::string>{"id", "a", "i", "f", "e", "r", "m", "fijado", "dc"}));

  // The same folder built again in this process with no services: none of the rows, controls or
  // speeches the first build was given.
  const Json sin = mesa::generar(d_, mesa::Servicios{});
  EXPECT_TRUE(sin["planos"].empty());
  EXPECT_TRUE(sin["discursos"].empty());
  // Without the controls hook ajustes falls back on the project's saved controls. The next check
  // makes sure these differ from the plan's, or the first would prove nothing about leftovers from
  // the earlier build.
  EXPECT_EQ(sin["ajustes"], ajustes::leer(d_).at("controles"));
  EXPECT_NE(sin["ajustes"], m["ajustes"]);

  // A plan that loses its timeline returns the table to the provisional mode.
  escribir(d_ / "edit_plan.json", R"({"timeline": 3})");
  // A timeline that is not an array counts as no cut even with the hooks still set: the
  // provisional-only file returns as the third one, and ajustes takes the recommended values.
  const Json p = mesa::generar(d_, servicios_);
  EXPECT_EQ(p["archivos"].size(), 3u);
  EXPECT_TRUE(p["armado_de"].is_null());
  EXPECT_EQ(p["ajustes"], ajustes::RECOMENDADO());
}

TEST_F(Mesa, EntradasDeArchivoYCamara) {
  crear("Boda", {{"A", "camA"}, {"B", "camB"}, {"C", "camC"}});
  const auto ids = proyecto::ids_camaras(proyecto::leer(d_));
  // One file for each way an index entry can stand: unchanged, rewritten, turned, gone from disk,
  // and one whose camera_id matches no camera.
  const std::string quieto = clip("camA/1.MP4");
  const std::string cambiado = clip("camA/2.MP4");
  const std::string girado = clip("camA/3.MP4");
  const std::string ida = (cam("camA") / "4.MP4").string();
  const std::string ajeno = clip("camB/5.MP4");
  Json fa = Json::object();
  for (const auto& v : {quieto, cambiado, ida}) fa[v] = {{"type", "video"}, {"camera_id", ids[0]}};
  fa[girado] = {{"type", "video"}, {"camera_id", ids[0]}, {"metadata", {{"video_rotation", 90}}}};
  // The file lies in camB's folder, but an analysed file goes by its camera_id and not by its
  // folder, so c is null and its model W does not count for B.
  fa[ajeno] = {{"type", "video"}, {"camera_id", "cam_que_no_es"}};
  escribir_json(d_ / "footage_analysis.json", fa);
  auto entrada = [](const std::string& k, const char* modelo) {
    Json e = medios::entrada_nueva(k);
    e["proxy"] = "proxies/" + k + ".mp4";
    e["onda"] = "ondas/pack.bin#0-10";
    e["tec"] = {{"modelo", modelo}};
    return e;
  };
  // The keys are taken while the files are still as clip left them. Rewriting cambiado later, or a
  // rotation of 90 against the 0 used here, makes the stored key stop matching, and the viewer
  // copy is then dropped.
  Json idx = Json::object();
  idx[quieto] = entrada(medios::clave(quieto, 0), "Z");
  idx[cambiado] = entrada(medios::clave(cambiado, 0), "Y");
  idx[girado] = entrada(medios::clave(girado, 0), "Y");  // made before the rotation was known
  idx[ida] = entrada("0123456789abcdef", "Z");
  idx[ajeno] = entrada("0123456789abcdef", "W");
  medios::guardar_indice(d_, idx);
  // The pause gives the rewritten file a later modification time than it had when its key was
  // taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  escribir(cambiado, "otro contenido");
  // Two clocks for three cameras: the third takes the default.
  escribir_json(d_ / "relojes.json", {{"camaras", Json::array({{{"metodo", "red"}}, {{"metodo", "zona"}, {"revisar", true}}})}});

  const Json m = mesa::generar(d_, servicios_);
  std::map<std::string, Json> por;
  for (const auto& a : m["archivos"]) por[a["ruta"]] = a;
  EXPECT_EQ(por[quieto]["proxy"], idx[quieto]["proxy"]);
  EXPECT_EQ(por[quieto]["onda"], idx[quieto]["onda"]);
  EXPECT_TRUE(por[cambiado]["proxy"].is_null());
  EXPECT_TRUE(por[cambiado]["onda"].is_null());
  // A stale key drops the copy and the waveform but not tec, so files 2 and 3 still count with
  // their model for camera A, making it two against two.
  EXPECT_EQ(por[cambiado]["tec"], idx[cambiado]["tec"]);
  EXPECT_TRUE(por[girado]["proxy"].is_null());
  EXPECT_EQ(por[ida]["estado"], "falta");
  EXPECT_EQ(por[ida]["proxy"], idx[ida]["proxy"]);  // no key to compare: the entry stays
  EXPECT_TRUE(por[ajeno]["c"].is_null());
  // Camera A: Z twice (1, 4), Y twice (2, 3): Z comes first in file order.
  EXPECT_EQ(m["camaras"][0]["modelo"], "Z");
  EXPECT_TRUE(m["camaras"][1]["modelo"].is_null());  // its only file belongs to no camera
  EXPECT_EQ(m["camaras"][0]["reloj"], (Json{{"metodo", "red"}}));
  EXPECT_EQ(m["camaras"][2]["reloj"]["metodo"], "propio");
  // The clock flagged for review is a notice.
  EXPECT_EQ(m["revisar"], Json::array({{{"c", "hora_dudosa"}, {"n", "B"}, {"cam", 1}}}));
}

}  // namespace
