// The project state and the candidate table's notices show what the microphone stage stored in
// velandra.json.
#include <gtest/gtest.h>

#include <unistd.h>

#include "media/generador.h"
#include "mesa/mesa.h"
#include "prueba/carpeta.h"
#include "ruvo/arranque.h"
#include "ruvo/tests/motor_prueba.h"
#include "velandra/resultados.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Runs `estado` three times on one project: with nothing stored, with results for two recordings,
// and with an incomplete sync entry. The results are written straight through guardar_velandra, so
// the expected summary depends on these values and not on a real measurement.
TEST(MicrofonosEstado, EstadoMuestraElResumenDeVelandra) {
  const fs::path raiz = prueba::carpeta("ruvo_microfonos");
  fs::remove_all(raiz);
  const auto ev = medios_prueba::evento_muestra(raiz / "evento");
  const fs::path p = raiz / "proyecto";
  const fs::path audio = ev.audio.at(0).parent_path();
  auto crear = prueba_motor::correr({"crear", "--proyecto", p.string(), "--nombre", "N", "--camara",
                                     "A=" + ev.camara_a.at(0).parent_path().string(), "--audio", audio.string()});
  ASSERT_EQ(crear.codigo, 0) << crear.error;

  auto sin_medir = prueba_motor::correr({"estado", "--proyecto", p.string()});
  ASSERT_EQ(sin_medir.codigo, 0) << sin_medir.error;
  // Before anything is stored, `estado` still succeeds and carries the `microfonos` block.
  EXPECT_EQ(sin_medir.resultado()["microfonos"]["medido"], false) << sin_medir.resultado();

  const std::string a = (audio / "lav.wav").string(), b = (audio / "ambiente.wav").string();
  // Keys are full paths, while the summary names files only. The two entries cover both outcomes:
  // lav.wav is anchored and finely synced with one soundbite, ambiente.wav has no anchor and a
  // stated reason.
  const Json fichas = {{a,
                        {{"clase", "voz"},
                         {"anclaje", {{"estado", "anclado"}}},
                         {"sincronia", {{"estado", "fino"}}},
                         {"soundbites", {{{"inicio", 1.0}, {"fin", 2.0}, {"que", "salud"}, {"por", "frase"}}}}}},
                       {b, {{"clase", "voz"}, {"anclaje", {{"estado", "sin_anclar"}, {"motivo", "ningún método dio resultado"}}}}}};
  velandra::guardar_velandra(p, fichas, audio.string());

  auto estado = prueba_motor::correr({"estado", "--proyecto", p.string()});
  ASSERT_EQ(estado.codigo, 0) << estado.error;
  const Json m = estado.resultado()["microfonos"];
  EXPECT_EQ(m["carpeta"], audio.string());
  EXPECT_EQ(m["medido"], true);
  EXPECT_EQ(m["sincronizados"], Json::array({"lav.wav"}));
  // The `sin_anclar` state becomes the code `mic_sin_ubicar`, and the stored reason passes through
  // word for word.
  EXPECT_EQ(m["revisar"], Json::parse(R"([{"nombre": "ambiente.wav", "c": "mic_sin_ubicar",
                                           "motivo": "ningún método dio resultado"}])"));
  // Both recordings are of class `voz`, so an unplaced one does not count as lacking voice.
  EXPECT_EQ(m["sin_voz"], 0);
  EXPECT_EQ(m["soundbites"], 1);

  // A confirmed clip stored without its position: the state still answers.
  Json roto = fichas;
  // Assigning the whole `anclaje` object drops the old `motivo` too, so the recording now reads as
  // anchored.
  roto[b]["anclaje"] = {{"estado", "anclado"}};
  roto[b]["sincronia"] = {{"estado", "aproximado"}, {"por_clip", {{ev.camara_a.at(0).string(), {{"ok", true}}}}}};
  velandra::guardar_velandra(p, roto, audio.string());
  auto con_roto = prueba_motor::correr({"estado", "--proyecto", p.string()});
  ASSERT_EQ(con_roto.codigo, 0) << con_roto.error;
  // Being anchored is not enough to be listed: ambiente.wav, with its approximate sync, stays out
  // and lav.wav is unaffected.
  EXPECT_EQ(con_roto.resultado()["microfonos"]["sincronizados"], Json::array({"lav.wav"})) << con_roto.resultado();
  fs::remove_all(raiz);
}

TEST(MicrofonosEstado, LaMesaLeeLosResultadosGuardados) {
  // The table is called directly here, not through an engine command, so the modules are installed
  // before their services are requested.
  ruvo::instalar_modulos();
  prueba::Carpeta d;
  const Json fichas = {{"/a/3_ok.wav", {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}}}, {"sincronia", {{"estado", "fino"}}}}},
                       {"/a/1_perdido.wav", {{"clase", "voz"}, {"anclaje", {{"estado", "sin_anclar"}}}}},
                       {"/a/2_ruido.wav", {{"clase", "sin_voz"}}},
                       {"/a/4_sin_camara.wav",
                        {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}}}, {"sincronia", {{"estado", "sin_medir"}}}}}};
  velandra::guardar_velandra(d.ruta(), fichas, "/a");
  // The analysis, plan and index are all empty, so the notices can come only from the stored
  // results.
  const Json r = mesa::lista_revisar(d.ruta(), Json::object(), Json::object(), Json::object(), {}, ruvo::servicios_de_la_mesa());
  std::vector<std::string> codigos;
  for (const auto& a : r) codigos.push_back(a["c"].get<std::string>());
  // Notices follow path order, not the 3, 1, 2, 4 order of entry: 1 has no anchor, 2 has no voice,
  // 4 is anchored but its sync is unmeasured. 3_ok.wav yields none.
  EXPECT_EQ(codigos, (std::vector<std::string>{"mic_sin_ubicar", "mic_sin_voz", "mic_sin_video"})) << r;
}

}  // namespace
