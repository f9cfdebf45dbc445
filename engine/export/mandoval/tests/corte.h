// A send's timeline document written by the timeline writer itself from a small cut of
// generated media: camera A (two files, one used in the cut twice), camera B, a camera-less file
// that only the Rejected sequence uses (so it sits in «Videos › Videos»), and the analysis
// members the order reads (the camera of each file).
#pragma once

#include <filesystem>
#include <string>

#include "herramientas/archivos.h"
#include "lurdeco/documento.h"
#include "media/generador.h"
#include "prueba/carpeta.h"

namespace mandoval_prueba {

struct Corte {
  prueba::Carpeta c{"mandoval-corte"};
  std::filesystem::path A1, A2, B1, suelto, xml;
  std::vector<std::string> secuencias;

  static std::filesystem::path copia(const std::filesystem::path& de, const std::filesystem::path& a) {
    std::filesystem::copy_file(de, a, std::filesystem::copy_options::overwrite_existing);
    return a;
  }

  explicit Corte(const std::string& nombre_b = "B001 & <b> ñ.mp4") {
    using namespace medios_prueba;
    Video v;
    v.duracion = 4;
    v.fps = "25";
    v.audio.tipo = TipoAudio::seno;
    std::filesystem::create_directories(c / "Cam A");
    A1 = copia(video(v), c / "Cam A" / "A001.mp4");
    v.audio.frecuencia = 660;
    A2 = copia(video(v), c / "Cam A" / "A002.mp4");
    v.ancho = 640;
    v.alto = 360;
    B1 = copia(video(v), c / nombre_b);
    v.duracion = 2;
    suelto = copia(video(v), c / "suelto.mp4");
    const auto plano = [](const std::filesystem::path& f, double s, double e, const std::string& cam) {
      return herramientas::Json{{"video_file", f.string()}, {"start", s}, {"end", e}, {"fps", 25},
                                {"frame_count", 100}, {"camera_id", cam}};
    };
    const herramientas::Json timeline = {plano(A1, 0, 2, "A"), plano(B1, 0, 2, "B"), plano(A2, 1, 3, "A"),
                                         plano(A1, 2, 3.5, "A")};
    lurdeco::OpcionesXml o;
    o.rejected_clips = {{{"video_file", suelto.string()}, {"start", 0.0}, {"end", 1.0}, {"reason", "oscuro"}},
                        {{"video_file", A1.string()}, {"start", 3.5}, {"end", 4.0}, {"reason", "movido"}}};
    o.orden_camaras = std::vector<std::string>{"A", "B"};
    o.nombres_camaras = {{"A", "Cámara A"}};
    xml = c / "salida" / "timeline.xml";
    std::filesystem::create_directories(xml.parent_path());
    secuencias = lurdeco::build_xml(timeline, xml, o);
  }

  // The analysis members the order reads: the camera of every analysed file.
  void analisis(const std::string& texto_crudo = "") const {
    if (!texto_crudo.empty()) {
      c.escribir("salida/footage_analysis.json", texto_crudo);
      return;
    }
    herramientas::escribir_json(xml.parent_path() / "footage_analysis.json",
                                {{A1.string(), {{"camera_id", "A"}}},
                                 {A2.string(), {{"camera_id", "A"}}},
                                 {B1.string(), {{"camera_id", "B"}}},
                                 {suelto.string(), {{"camera_id", "B"}}}},
                                herramientas::kFormaIndent2);
  }
};

}  // namespace mandoval_prueba
