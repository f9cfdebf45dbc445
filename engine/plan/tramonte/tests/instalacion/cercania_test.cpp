// With the engine's own neighbours, the speech stacking ranks angles of one moment by how close
// the speaker is: of two angles equally sharp, the one where the person detector saw the speaker
// larger leads the block.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "media/generador.h"
#include "ostrival/camaras_mantenimiento.h"
#include "prueba/captura.h"
#include "prueba/carpeta.h"
#include "quibrano/cajas_personas.h"
#include "quibrano/tablas_perfil.h"
#include "ruvo/arranque_corte.h"
#include "tramonte/apilado.h"
#include "tramonte/refine_tramos.h"
#include "tramonte/servicios_corte.h"

namespace tramonte {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;

Json angulo(const fs::path& vf, const std::string& cam) {
  return {{"video_file", vf.string()}, {"is_speech", true}, {"camera_id", cam}, {"absolute_start", 0.0}, {"start", 0.0},
          {"end", 12.0}, {"duration", 12.0}, {"section", "ceremonia"}};
}

// What the person detector saw at the instants the closeness looks at: one centred person of
// `ancho` x `alto` of the frame.
void vio_al_orador(const fs::path& vf, double ancho, double alto) {
  quibrano::CajasPersonas p;
  p.cajas = {{0.5 - ancho / 2, 1.0 - alto, 0.5 + ancho / 2, 1.0}};
  for (double t : _tiempos_persona(Json{{"start", 0.0}, {"end", 12.0}}))
    quibrano::pb_guardar(quibrano::wp_file_key(vf.string()), quibrano::instante_clave(t), p);
}

TEST(Cercania, DeDosAngulosIgualDeNitidosEncabezaElDelOradorMasGrande) {
  const ServiciosCorte s = con_etapas_propias(ruvo::servicios_del_corte(ostrival::detector_del_analisis()));
  quibrano::pb_vaciar();
  // Two copies of one generated clip: every span is as sharp in one as in the other, and their
  // sound is one.
  medios_prueba::Video v;
  v.duracion = 12.0;
  v.audio.tipo = medios_prueba::TipoAudio::ruido;
  const fs::path clip = medios_prueba::video(v);
  prueba::Carpeta d("cercania");
  const fs::path lejos = d / "LEJOS.mp4", cerca = d / "CERCA.mp4";
  fs::copy_file(clip, lejos);
  fs::copy_file(clip, cerca);
  vio_al_orador(lejos, 0.1, 0.25);
  vio_al_orador(cerca, 0.4, 0.9);

  // The far angle comes first: on sharpness alone it would lead.
  Json plan = {{"timeline", Json::array({angulo(lejos, "a"), angulo(cerca, "b")})}};
  prueba::salida_de([&] { _apilar_discursos(s.apilado, plan, Json::object(), {}); });
  quibrano::pb_vaciar();

  Json v1;
  for (const Json& e : plan["timeline"])
    if (e.value("track", -1) == 0) v1 = e;
  ASSERT_TRUE(v1.is_object()) << plan.dump(1);
  EXPECT_EQ(v1["video_file"], cerca.string()) << plan.dump(1);
  for (const Json& e : plan["timeline"])
    if (e["video_file"] == lejos.string() && e.contains("stack_ref")) { EXPECT_EQ(e["stack_ref"], cerca.string()); }
}

// The cut's person measures ask the detector its services were made with: two sets of services of
// one process, each its own.
TEST(Cercania, CadaCorteMidePersonasConSuDetector) {
  auto que_falla = [](const std::string& cual) -> ostrival::ObtenerDetector {
    return [cual]() -> std::shared_ptr<ostrival::DetectorPersonas> { throw std::runtime_error("detector " + cual); };
  };
  const ServiciosCorte a = con_etapas_propias(ruvo::servicios_del_corte(que_falla("a")));
  const ServiciosCorte b = con_etapas_propias(ruvo::servicios_del_corte(que_falla("b")));
  quibrano::pb_vaciar();
  medios_prueba::Video v;
  v.duracion = 4.0;
  const std::string clip = medios_prueba::video(v).string();
  const std::vector<std::tuple<const ServiciosCorte*, std::string, double>> casos = {
      {&a, "a", 1.0}, {&b, "b", 2.0}, {&a, "a", 3.0}};
  for (const auto& [s, cual, t] : casos) {
    SCOPED_TRACE(cual);
    try {
      s->calidad.person_boxes(clip, t);
      ADD_FAILURE() << "sin pedir el detector";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "detector " + cual);
    }
    try {
      s->detector();
      ADD_FAILURE() << "sin detector de los pasos previos";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "detector " + cual);
    }
  }
  quibrano::pb_vaciar();
}

}  // namespace
}  // namespace tramonte
