// generar_medios <carpeta>: builds the sample event into <carpeta> and lists what it made.
// generar_medios --dia <segundos> [--camaras <n>] [--discurso <segundo>] [--fps <n>] <carpeta>: builds a day of
// an event (several cameras, one recorder, its script in guion.json; a speech of phrases back to
// back from the given day second) and lists its clips.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "media/generador.h"

int main(int argc, char** argv) {
  try {
    if (argc >= 4 && std::string(argv[1]) == "--dia") {
      medios_prueba::OpcionesDia o;
      o.duracion_s = std::atof(argv[2]);
      int i = 3;
      for (; i + 1 < argc - 1 + 1 && i < argc - 1; i += 2) {
        const std::string k = argv[i];
        if (k == "--camaras") o.camaras = std::atoi(argv[i + 1]);
        else if (k == "--discurso") o.discurso_en_s = std::atof(argv[i + 1]);
        else if (k == "--desfase") o.desfase_s = std::atof(argv[i + 1]);
        else if (k == "--fps") o.fps = std::atoi(argv[i + 1]);
        else break;
      }
      if (i != argc - 1 || o.fps < 1 || o.fps > 60)
        throw std::invalid_argument("usage: generar_medios --dia <segundos> [--camaras <n>] [--discurso <segundo>] [--desfase <segundos>] [--fps <n>] <carpeta>");
      auto ev = medios_prueba::evento_dia(argv[i], o);
      std::printf("day of %.0f s in %s: %zu phrase(s)\n", o.duracion_s, ev.carpeta.string().c_str(), ev.guion.size());
      for (const auto& t : ev.tomas)
        std::printf("  camera %d  %s  day %.0f-%.0f s  clock %+.0f s\n", t.camara, t.ruta.string().c_str(),
                    t.inicio_s, t.inicio_s + t.duracion_s, t.desfase_s);
      std::printf("  recorder  %s\n  script    %s\n", ev.grabadora.string().c_str(), ev.guion_json.string().c_str());
      return 0;
    }
    if (argc != 2) {
      std::fprintf(stderr, "usage: generar_medios <carpeta> | --dia <segundos> [--camaras <n>] [--discurso <segundo>] <carpeta>\n");
      return 2;
    }
    auto ev = medios_prueba::evento_muestra(argv[1]);
    auto listar = [](const char* titulo, const auto& rutas) {
      std::printf("%s:\n", titulo);
      for (const auto& r : rutas) std::printf("  %s\n", r.string().c_str());
    };
    std::printf("sample event in %s\n", ev.carpeta.string().c_str());
    listar("camera A", ev.camara_a);
    listar("camera B", ev.camara_b);
    listar("audio", ev.audio);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "generar_medios: %s\n", e.what());
    return 1;
  }
  return 0;
}
