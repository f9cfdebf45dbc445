/*
 * Describes how a run measures, so stored data can be matched to the settings that produced it,
 * and sizes the number of parallel reads. parametros_lectura collects the reading settings;
 * _recetas adds audio and transcription and hands the three to sellos. Separately, the largest
 * sample frame gives a memory estimate per reader, from which config::trabajadores derives the
 * cap.
 */
#include "ostrival/analisis_recetas.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <set>

#include "ajustes_base/ajustes.h"
#include "config/potencia.h"
#include "config/tablas.h"
#include "herramientas/archivos.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/camaras_modelo.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/interrupcion.h"
#include "sellos/sellos.h"

namespace ostrival {

Json parametros_lectura(const fs::path& output_dir, const Piezas& p) {
  const auto& sw = interruptores();
  Json entorno = Json::object();
  for (const char* v : {"RUVO_LECTURA", "RUVO_LECTURA_NOREF", "RUVO_RAPIDA_PASO", "RUVO_VT", "RUVO_AV"}) {
    // An unset variable leaves no key at all, so setting one changes the recipe.
    if (const char* x = config::ajuste(v)) entorno[v] = x;
  }
  return {{"umbral", p.umbral_escenas()},
          {"rapida", sw.rapida},
          {"borrador", sw.borrador},
          {"caras", sw.caras},
          {"calidad_pasada", p.calidad_en_pasada()},
          {"paso", p.paso_carpeta ? Json(p.paso_carpeta(output_dir)) : Json(nullptr)},
          {"rotacion", ROTATION_V},
          {"curva", p.version_curvas ? Json(*p.version_curvas) : Json(nullptr)},
          {"entorno", entorno}};
}

Json _recetas(const fs::path& output_dir, const std::string& modelo, const std::vector<std::string>& idiomas,
              const Piezas& pz) {
  const std::string motor = config::whisper_motor() == "mlx" ? "mlx-whisper" : "faster-whisper";
  Json lista = Json::array();
  for (const auto& i : idiomas) lista.push_back(i);
  const Json transcripcion = {{"motor", motor}, {"modelo", modelo}, {"idiomas", lista}};
  return sellos::recetas(output_dir, {{"audio", config::AUDIO()},
                                      {"transcripcion", transcripcion},
                                      {"lectura", parametros_lectura(output_dir, pz)}});
}

double megapixeles_muestra(const std::vector<fs::path>& videos) {
  double mp = 0.0;
  std::set<std::string> vistas;
  for (const auto& v : videos) {
    const std::string padre = v.parent_path().string();
    // The folder is marked before the file is opened, so an unreadable sample is not replaced by
    // another from the same folder.
    if (!vistas.insert(padre).second) continue;
    plataforma::comprobar_interrupcion();
    const std::shared_ptr<const Cabecera> c = cabecera(v);
    if (!c) continue;
    for (const Cabecera::Flujo& f : c->flujos) {
      if (!f.video) continue;
      if (f.ancho > 0 && f.alto > 0) mp = std::max(mp, static_cast<double>(f.ancho) * f.alto / 1e6);
      break;
    }
  }
  return mp;
}

int _tope_por_memoria(const std::vector<fs::path>& videos) {
  // In gigabytes per reader: a 3840 x 2160 frame is 8.29 megapixels, giving 0.5 + 0.62 = 1.12;
  // with no readable frame it is 0.5.
  const double gb = 0.5 + 0.075 * megapixeles_muestra(videos);
  return config::trabajadores(gb, 0);
}

}  // namespace ostrival
