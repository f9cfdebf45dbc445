// The review list's microphone group with the recorder results this engine installs: a recording
// the cut plays through the user's link counts as used, and a speech shot under a recording that
// the cut could not place it on is listed with that recording.
#include <gtest/gtest.h>

#include "enlaces/aplicar.h"
#include "enlaces/archivo.h"
#include "herramientas/json.h"
#include "mesa/mesa.h"
#include "motor_prueba.h"
#include "ruvo/arranque.h"
#include "velandra/reemplazos.h"
#include "velandra/resultados.h"

namespace {

using herramientas::Json;
using prueba_motor::Carpeta;
namespace fs = std::filesystem;

std::vector<std::string> codigos_de(const Json& revisar, const std::string& n) {
  std::vector<std::string> r;
  for (const Json& a : revisar)
    if (a.value("n", "") == n) r.push_back(a.value("c", ""));
  return r;
}

Json grabadora(double epoch, const std::string& copia) {
  return {{"clase", "voz"},
          {"duracion_s", 600.0},
          {"nivel_db", -20.0},
          {"audio_corregido", copia},
          {"anclaje", {{"estado", "anclado"}, {"epoch", epoch}}},
          {"sincronia", {{"estado", "fino"}, {"epoch", epoch}, {"camaras", {"zz"}}, {"saltos", Json::array()}}}};
}

TEST(MicrofonosRevisar, EnlaceUsadoYPlanoSinMicro) {
  ruvo::instalar_modulos();
  Carpeta c;
  const fs::path d = c.ruta();
  const std::string clip = (d / "camB" / "l1.MP4").string();
  const std::string habla = (d / "camA" / "v2.MP4").string();
  // Voice recordings finely synced to another camera only: nothing places them under our clips.
  const Json fichas = {{"/aud/Zoom/b.WAV", grabadora(4000.0, "/aud/corr_b.wav")},
                       {"/aud/Tascam/c.WAV", grabadora(8000.0, "/aud/corr_c.wav")}};
  velandra::guardar_velandra(d, fichas, "/aud");
  enlaces::poner(d, Json::array({{{"clip", clip}, {"audio", "/aud/Zoom/b.WAV"}, {"pos_s", 3.0}, {"modo", "a mano"}}}));
  const Json fa = {{clip, {{"recording_start_time", 5000.0}, {"metadata", {{"duration_seconds", 20.0}}}}},
                   {habla, {{"recording_start_time", 8100.0}, {"metadata", {{"duration_seconds", 20.0}}}}}};
  // The cut's own microphone block for the clip, placed through the link.
  Json tl = Json::array({{{"video_file", clip}, {"start", 0.0}, {"end", 20.0}, {"absolute_start", 5000.0}, {"is_speech", true}}});
  Json g;
  const auto bloques = velandra::reemplazos_de_audio(tl, enlaces::con_enlaces(velandra::leer_velandra(d), d, g));
  ASSERT_EQ(bloques.count(0), 1u);
  tl[0]["velandra"] = bloques.at(0);
  // A speech shot inside c.WAV's day but without its microphone.
  tl.push_back({{"video_file", habla}, {"start", 0.0}, {"end", 20.0}, {"absolute_start", 8100.0}, {"is_speech", true}});
  const Json plan = {{"timeline", tl}};
  const mesa::Indice idx{{clip, 0}, {habla, 1}};
  const Json revisar = mesa::lista_revisar(d, fa, plan, Json::array(), idx, ruvo::servicios_de_la_mesa());
  EXPECT_EQ(codigos_de(revisar, "b.WAV"), std::vector<std::string>{});
  EXPECT_EQ(codigos_de(revisar, "c.WAV"), std::vector<std::string>{"mic_plano_sin_medir"});
  for (const Json& a : revisar)
    if (a.value("n", "") == "c.WAV") {
      EXPECT_EQ(a["a"], 1);
      EXPECT_EQ(a["detalle"], "v2.MP4");
    }
  // Without the link the stored block is no longer placed: the recording is not used.
  fs::remove(d / enlaces::ARCHIVO);
  EXPECT_EQ(codigos_de(mesa::lista_revisar(d, fa, plan, Json::array(), idx, ruvo::servicios_de_la_mesa()), "b.WAV"),
            std::vector<std::string>{"mic_sin_usar"});
}

}  // namespace
