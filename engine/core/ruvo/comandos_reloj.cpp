// `ruvo reloj`: the user corrects one camera's clock by hand, releases that correction, or chooses
// the time camera (by index, or "auto"). The choice is stored first (relojes_usuario.json); on an
// analysed project the clocks are then recomputed at once: a hand correction or release that the
// previous result covers edits that one entry (no audio read), anything else synchronises again
// from the stored envelopes. Then the rows, the recording days, sincronia.json, relojes.json and
// footage_analysis.json are written, in that order. A short query under the project lock.
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "kastovin/sesiones.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/escenas_registro.h"
#include "ostrival/tiempos_relojes.h"
#include "plataforma/interrupcion.h"
#include "proyecto/bloqueo.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"
#include "relojes/aplicar.h"
#include "relojes/archivos.h"
#include "relojes/huellas.h"
#include "relojes/relojes.h"
#include "ruvo/a_mitad.h"
#include "ruvo/analizar.h"
#include "ruvo/comandos.h"
#include "ruvo/reemplazables.h"

namespace ruvo {

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

constexpr const char* kAnalisis = "footage_analysis.json";

Json leer_analisis(const fs::path& ruta) {
  Json fa;
  try {
    fa = herramientas::leer_json(ruta);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    std::cerr << "  [Sync] no se puede leer " << ruta.string() << ": " << e.what() << std::endl;
    throw eventos::ErrorMotor("proyecto_danado", {{"archivo", kAnalisis}});
  }
  if (!fa.is_object()) throw eventos::ErrorMotor("proyecto_danado", {{"archivo", kAnalisis}});
  return fa;
}

// The seven-key hand-correction entry.
Json entrada_manual(double corr, const Json& autom) {
  Json e = Json::object();
  e["metodo"] = "manual";
  e["corr"] = corr;
  e["confianza"] = 1;
  e["revisar"] = false;
  e["secuencia"] = false;
  e["detalle"] = "manual";
  e["auto"] = autom;
  return e;
}

void cmd_reloj(const Opciones& o) {
  const fs::path d = _proyecto(o);
  proyecto::Bloqueo bloqueo(d);
  bloqueo.entrar();
  const Json p = proyecto::leer(d);
  // Every file the change writes, before the user's choice is stored.
  reemplazables(d, {relojes::USUARIO, relojes::RESULTADO, relojes::PUBLICO, kAnalisis, "session_report.json",
                    relojes::HUELLAS});
  const std::vector<std::string> ids = proyecto::ids_camaras(p);

  // Index and camera.
  const Json& hora = o.valor("hora");
  const bool forma_hora = !hora.is_null();
  std::optional<long long> indice;
  if (forma_hora) {
    if (hora.is_number_integer()) indice = hora.get<long long>();
  } else {
    indice = o.entero("camara");
  }
  if (indice && (*indice < 0 || *indice >= static_cast<long long>(ids.size())))
    throw eventos::ErrorMotor("camara_inexistente", {{"camara", *indice}});
  const std::optional<std::string> camara = indice ? std::optional(ids[static_cast<size_t>(*indice)]) : std::nullopt;
  const std::optional<double> corr = o.numero("corr");
  if (corr && !std::isfinite(*corr)) throw eventos::ErrorMotor("reloj_invalido");
  const bool libre = o.interruptor("libre");

  const Json previo = relojes::leer_resultado(d);
  const bool hay_previo = previo.is_object();
  if (!forma_hora && hay_previo && previo.value("camara_hora", Json()) == Json(*camara))
    throw eventos::ErrorMotor("camara_de_hora", {{"camara", *indice}});

  // The user's decisions: one change, written back whole. A file that cannot be read is never
  // replaced by an empty record.
  relojes::Usuario leido = relojes::leer_usuario_archivo(d);
  if (leido.ilegible) {
    std::cerr << "  [Sync] no se puede leer " << (d / relojes::USUARIO).string() << std::endl;
    throw eventos::ErrorMotor("proyecto_danado", {{"archivo", relojes::USUARIO}});
  }
  Json usuario = leido.decisiones;
  if (forma_hora) {
    usuario["elegida"] = camara ? Json(*camara) : Json();
  } else if (libre) {
    usuario["manual"].erase(*camara);
  } else {
    usuario["manual"][*camara] = {{"corr", *corr}, {"ref", hay_previo ? previo.value("camara_hora", Json()) : Json()}};
  }
  relojes::guardar_usuario(d, usuario);

  Json vigentes = Json::object();
  std::vector<std::string> viejas;
  for (const auto& [id, m] : usuario["manual"].items()) {
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) vigentes[id] = m;
    else viejas.push_back(id);
  }
  std::sort(viejas.begin(), viejas.end());
  if (!viejas.empty()) {
    std::string l = "  [Sync] Se ignoran las correcciones de cámaras que ya no están: ";
    for (size_t i = 0; i < viejas.size(); ++i) l += (i ? ", " : "") + viejas[i];
    std::cerr << l << std::endl;
  }

  const fs::path ruta_fa = d / kAnalisis;
  std::error_code ec;
  if (fs::exists(ruta_fa, ec)) {
    Json fa = leer_analisis(ruta_fa);
    Json resultado;
    const Json* camaras_previas = hay_previo && previo.contains("camaras") && previo["camaras"].is_object()
                                      ? &previo["camaras"]
                                      : nullptr;
    if (!forma_hora && camaras_previas && camaras_previas->contains(*camara)) {
      // Quick path: only this camera's entry changes.
      resultado = previo;
      const Json& entrada = (*camaras_previas)[*camara];
      const Json autom = entrada.is_object() && entrada.contains("auto") ? entrada["auto"] : entrada;
      resultado["camaras"][*camara] = libre ? autom : entrada_manual(*corr, autom);
    } else {
      eventos::etapa("reloj", "relojes");
      long long total = 0;
      for (const auto& [id, clips] : relojes::clips_por_camara(fa)) total += static_cast<long long>(clips.size());
      // The clock correction's audio services, as this engine's analysis has them.
      const relojes::Audio audio = servicios_de_relojes().audio;
      if (!audio.envolvente_clip)
        throw std::runtime_error("la corrección de relojes no está disponible en este motor");
      relojes::Huellas h =
          relojes::huellas(d, audio.envolvente_clip, [total](long long n) { eventos::progreso(n, total, "videos"); });
      resultado = relojes::sincronizar_camaras(audio, fa, usuario["elegida"], vigentes, {}, hay_previo ? previo : Json(),
                                               h.huella);
      h.guardar();
    }
    relojes::aplicar_relojes(fa, resultado);
    Json dias = nullptr;
    if (p.is_object() && herramientas::verdadero(p.value("dias", Json()))) dias = relojes::leer_json(d / "dias.json");
    // The recording days; their lines go to the console as the analysis' do.
    const kastovin::Registro registro = [](kastovin::Nivel n, const std::string& l) {
      n == kastovin::Nivel::debug ? ostrival::log_debug(l) : ostrival::tprint(l);
    };
    kastovin::asignar_sesiones(fa, d, dias, {servicios_de_sesiones(), registro});
    relojes::guardar_resultado(d, resultado);
    herramientas::escribir_json(ruta_fa, fa, herramientas::kFormaIndent2);
  }

  // Reply: the published clocks, else the chosen camera's index.
  Json camaras = Json::array();
  Json camara_hora = 0;
  const Json publicado = relojes::leer_json(d / relojes::PUBLICO);
  if (relojes::leer_resultado(d).is_object() && publicado.is_object()) {
    camaras = publicado.value("camaras", Json::array());
    camara_hora = publicado.value("camara_hora", Json(0));
  } else if (usuario["elegida"].is_string()) {
    auto it = std::find(ids.begin(), ids.end(), usuario["elegida"].get<std::string>());
    if (it != ids.end()) camara_hora = it - ids.begin();
  }
  eventos::resultado({{"camaras", camaras}, {"camara_hora", camara_hora}});
}

}  // namespace

// In the module ruvo_analisis (the clocks and the recording days are the analyser's); its
// descriptor is in comandos_en_modulos.cpp.
RUVO_MANEJADOR("reloj", cmd_reloj);

}  // namespace ruvo
