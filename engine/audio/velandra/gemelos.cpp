#include "velandra/gemelos.h"

#include <algorithm>

#include "herramientas/clave.h"
#include "herramientas/numerico.h"
#include "velandra/consultas.h"
#include "velandra/senal.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;
using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

constexpr double TRAMO_GEMELO_S = 20.0;
constexpr double VENTAJA_GEMELO_S = 0.5;
constexpr double BUSQUEDA_GEMELO_S = 1.0;
constexpr double MAX_MUESTRAS_DESACUERDO = 4.0;

double numero_o_cero(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

}  // namespace

std::optional<double> retardo_entre_copias(const fs::path& pa, const fs::path& pb, double dur_s, int fs) {
  std::vector<double> lags;
  for (double t : {0.25 * dur_s, 0.5 * dur_s, 0.75 * dur_s}) {
    const auto a = pcm(pa, t, TRAMO_GEMELO_S, fs);
    const double ventaja = std::min(VENTAJA_GEMELO_S, t);
    const auto b = pcm(pb, std::max(0.0, t - VENTAJA_GEMELO_S), TRAMO_GEMELO_S + 2 * VENTAJA_GEMELO_S, fs);
    if (!a || !b || a->empty() || b->size() <= a->size()) continue;
    const auto [tau, nitidez] = gcc_phat(*a, *b, fs, BUSQUEDA_GEMELO_S);
    if (nitidez >= MIN_NITIDEZ) lags.push_back(tau - ventaja);
  }
  if (lags.size() < 2) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(lags.begin(), lags.end());
  if (*hi - *lo > MAX_MUESTRAS_DESACUERDO / fs) return std::nullopt;
  return herramientas::mediana(lags);
}

std::string clave_retardo(const std::string& principal, const std::string& copia) {
  return herramientas::clave(Json::array({"lag", principal, copia}));
}

void heredar_copias(Json& fichas, Memo* memo, const MedirRetardo& medir) {
  if (!fichas.is_object()) return;
  for (auto& [k, f] : fichas.items()) {
    const Json& dp = miembro(f, "duplicado_de");
    if (!dp.is_string() || dp.get<std::string>().empty()) continue;
    const std::string p = dp.get<std::string>();
    if (!fichas.contains(p)) continue;
    const Json fp = fichas[p];  // a deep copy: the main is only read
    if (miembro(fp, "clase") != CLASE_VOZ) continue;
    if (para_reemplazar(Json{{p, fp}}).empty() && clips_sincronizados(fp).empty()) continue;

    std::optional<double> lag;
    const std::string clave = clave_retardo(p, k);
    if (memo && memo->count(clave)) {
      const Json& v = memo->at(clave);
      if (v.is_number()) lag = v.get<double>();
    } else {
      const double dur = std::min(numero_o_cero(miembro(fp, "duracion_s")), numero_o_cero(miembro(f, "duracion_s")));
      lag = medir ? medir(p, k, dur) : retardo_entre_copias(p, k, dur);
      if (memo) (*memo)[clave] = lag ? Json(*lag) : Json(nullptr);
    }
    if (!lag) continue;
    const double d = *lag;

    Json anc = verdadero(miembro(fp, "anclaje")) ? fp["anclaje"] : Json::object();
    Json sinc = verdadero(miembro(fp, "sincronia")) ? fp["sincronia"] : Json::object();
    for (Json* o : {&anc, &sinc})
      if (o->is_object() && o->contains("epoch") && (*o)["epoch"].is_number())
        (*o)["epoch"] = (*o)["epoch"].get<double>() - d;
    if (sinc.is_object() && sinc.contains("por_clip") && sinc["por_clip"].is_object()) {
      for (auto& [_, e] : sinc["por_clip"].items()) {
        if (!e.is_object()) continue;
        if (e.contains("pos_s") && e["pos_s"].is_number()) e["pos_s"] = redondear(e["pos_s"].get<double>() + d, 6);
        if (e.contains("tramos") && e["tramos"].is_array())
          for (auto& tr : e["tramos"])
            if (tr.is_array() && tr.size() >= 3 && tr[2].is_number()) tr[2] = redondear(tr[2].get<double>() + d, 6);
      }
    }
    if (sinc.is_object() && sinc.contains("saltos") && sinc["saltos"].is_array())
      for (auto& s : sinc["saltos"])
        if (s.is_array() && !s.empty() && s[0].is_number()) s[0] = redondear(s[0].get<double>() + d, 4);

    f["clase"] = CLASE_VOZ;
    f["anclaje"] = anc;
    f["sincronia"] = sinc;
    f["idioma"] = miembro(fp, "idioma");
    f["motivo"] = "copia de seguridad de " + fs::path(p).filename().string() + ": va al corte en su propia pista";
    const Json& claridad = miembro(fp, "claridad");
    if (verdadero(claridad) && claridad.is_array()) {
      Json nueva = Json::array();
      for (const auto& fr : claridad) {
        if (!fr.is_array() || fr.size() < 3 || !fr[0].is_number() || !fr[1].is_number()) {
          nueva.push_back(fr);
          continue;
        }
        nueva.push_back(Json::array({redondear(fr[0].get<double>() + d, 3), redondear(fr[1].get<double>() + d, 3), fr[2]}));
      }
      f["claridad"] = nueva;
    }
  }
}

}  // namespace velandra
