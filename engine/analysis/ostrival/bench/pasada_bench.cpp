// Cost of the single read's resume store for a 60 s clip: saving its curve and quality series
// (one .npz) and loading them back, beside the single read of the same clip measured once in the
// same run: "razon" = (save + load time) / single-read time.
//   ostrival_pasada_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include "media/generador.h"
#include "ostrival/analisis_pasada.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/escenas_video.h"
#include "ostrival/orientacion_detector.h"
#include "ostrival/servicios.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
namespace npz = herramientas::npz;

namespace {

const char* kMedidas[] = {"sharp", "quemado", "aplastado", "exposure", "bright", "dx1", "dy1", "dx4", "dy4", "motion4", "zoom4"};

// A curve of the size the curve module keeps: one point per grid step, eleven measures.
class CurvaGrilla : public ostrival::CurvaPasada {
 public:
  void cuadro(const cv::Mat&, double position_ms, pasada::ImagenesLectura*) override {
    if (position_ms >= static_cast<double>(sig) * paso * 1000.0) {
      idx.push_back(static_cast<int>(idx.size()));
      ++sig;
    }
  }
  npz::Entradas volcado() const override {
    npz::Entradas e = {{"version", npz::Arreglo::escalar(std::int64_t{2})},
                       {"paso", npz::Arreglo::escalar(paso)},
                       {"rot", npz::Arreglo::escalar(std::int64_t{rot})},
                       {"fps", npz::Arreglo::escalar(25.0)},
                       {"sig", npz::Arreglo::escalar(static_cast<std::int64_t>(sig))},
                       {"idx", npz::Arreglo::de(std::vector<std::int32_t>(idx.begin(), idx.end()))}};
    for (const char* m : kMedidas) e.emplace_back(std::string("m_") + m, npz::Arreglo::de(std::vector<double>(idx.size(), 0.5)));
    return e;
  }
};

struct Preparado {
  fs::path clip;
  fs::path salida;
  double lectura_s = 0;
  ostrival::DeVolcadoCurva de_volcado;
};

// The clip, its single read (timed once) and what the read left in memory.
const Preparado& preparado() {
  static const Preparado p = [] {
    Preparado r;
    medios_prueba::Video v;
    v.duracion = 60.0;
    v.ancho = 640;
    v.alto = 360;
    r.clip = medios_prueba::video(v);
    r.salida = prueba::carpeta("pasada-bench");
    fs::create_directories(r.salida);
    ostrival::ajustes_escenas().caras = false;
    ostrival::ServiciosCurvas curvas;
    curvas.fabrica = [](const std::string&, double paso, int rot, bool confiar, const std::optional<fs::path>&) {
      auto c = std::make_shared<CurvaGrilla>();
      c->paso = paso;
      c->rot = rot;
      c->confiar = confiar;
      return c;
    };
    curvas.de_volcado = [](const std::string&, const npz::Entradas& e) {
      auto c = std::make_shared<CurvaGrilla>();
      c->sig = npz::buscar(e, "sig")->entero();
      return std::shared_ptr<ostrival::CurvaPasada>(c);
    };
    r.de_volcado = curvas.de_volcado;
    auto servicios = std::make_shared<ostrival::ServiciosAnalisis>();
    servicios->curvas = std::move(curvas);
    servicios->detector = ostrival::get_detr_model;  // the orientation decision, as in the engine
    ostrival::AjustesPasada a;
    a.paso = 0.1;
    a.servicios = servicios;
    ostrival::preparar_pasada(a);
    const auto t0 = std::chrono::steady_clock::now();
    ostrival::detect_scenes_and_metadata(r.clip);
    r.lectura_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
  }();
  return p;
}

void BM_GuardarYCargar(benchmark::State& st) {
  const Preparado& p = preparado();
  const std::string vp = p.clip.string();
  const auto curva = ostrival::curva_de(vp);
  const auto serie = ostrival::serie_de(vp);
  if (!curva || !serie) {
    st.SkipWithError("la lectura no dejó curva o serie");
    return;
  }
  double total = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    ostrival::_pasada_guardar(p.salida, vp);
    ostrival::_pasada_cargar(p.salida, vp, p.de_volcado);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.PauseTiming();
    ostrival::guardar_curva(vp, curva);  // the load replaced them
    ostrival::guardar_serie(vp, serie);
    st.ResumeTiming();
  }
  st.counters["lectura_s"] = p.lectura_s;
  st.counters["razon"] = total / static_cast<double>(st.iterations()) / p.lectura_s;
  st.counters["bytes"] = static_cast<double>(fs::file_size(ostrival::_pasada_ruta(p.salida, vp)));
}
BENCHMARK(BM_GuardarYCargar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
