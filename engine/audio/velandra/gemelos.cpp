/*
 * Measures how far a backup copy runs behind its main recording and writes the main's results into
 * the copy's record, moved by that delay. With a delay d, a sound at T of the main is at T + d of
 * the copy, so the instant at which the file starts goes down by d while each position inside the
 * file goes up by d. The main's anchoring and sync must already be stored when heredar_copias
 * runs; it writes only to the copies' records and the memo.
 */
#include "velandra/gemelos.h"

#include <algorithm>

#include "filas/grabadora.h"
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
// Extra audio read from the copy on each side of the stretch: 20 s of the main are compared with
// 21 s of the copy, so a delay of up to half a second either way leaves the whole stretch inside.
constexpr double VENTAJA_GEMELO_S = 0.5;
constexpr double BUSQUEDA_GEMELO_S = 1.0;
// In samples, so the tolerance in seconds depends on the rate: at 16000 per second it is 0.25 ms.
constexpr double MAX_MUESTRAS_DESACUERDO = 4.0;

}  // namespace

std::optional<double> retardo_entre_copias(const fs::path& pa, const fs::path& pb, double dur_s, int fs) {
  std::vector<double> lags;
  for (double t : {0.25 * dur_s, 0.5 * dur_s, 0.75 * dur_s}) {
    const auto a = pcm(pa, t, TRAMO_GEMELO_S, fs);
    // The copy can't be read from before its start, so for `t` under half a second the real lead
    // is only `t`.
    const double ventaja = std::min(VENTAJA_GEMELO_S, t);
    const auto b = pcm(pb, std::max(0.0, t - VENTAJA_GEMELO_S), TRAMO_GEMELO_S + 2 * VENTAJA_GEMELO_S, fs);
    // Without more audio in the copy than in the main there is no room to slide the stretch; this
    // can happen near the end of a file.
    if (!a || !b || a->empty() || b->size() <= a->size()) continue;
    const auto [tau, nitidez] = gcc_phat(*a, *b, fs, BUSQUEDA_GEMELO_S);
    // The lead is taken off again. With t = 100 and a delay of 0.03, the copy is read from 99.5,
    // the match appears at 0.53, and 0.53 - 0.5 gives 0.03.
    if (nitidez >= MIN_NITIDEZ) lags.push_back(tau - ventaja);
  }
  // A single sharp stretch has nothing to be checked against, so it isn't accepted.
  if (lags.size() < 2) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(lags.begin(), lags.end());
  if (*hi - *lo > MAX_MUESTRAS_DESACUERDO / fs) return std::nullopt;
  return herramientas::mediana(lags);
}

// The order matters: swapping the two files would reverse the sign of the delay.
std::string clave_retardo(const std::string& principal, const std::string& copia) {
  return herramientas::clave(Json::array({"lag", principal, copia}));
}

void heredar_copias(Json& fichas, Memo* memo, const MedirRetardo& medir) {
  if (!fichas.is_object()) return;
  for (auto& [k, f] : fichas.items()) {
    const filas::GrabadoraEditable copia(f);
    const std::string p = copia.duplicado_de();
    if (p.empty()) continue;
    // Tested before indexing, since `fichas[p]` would insert a record for an unknown main in the
    // middle of the loop.
    if (!fichas.contains(p)) continue;
    const Json fp = fichas[p];  // a deep copy: the main is only read
    const filas::Grabadora principal(fp);
    if (principal.clase() != CLASE_VOZ) continue;
    // A main with neither a replacement nor a synced clip has nothing worth inheriting.
    if (para_reemplazar(Json{{p, fp}}).empty() && clips_sincronizados(fp).empty()) continue;

    std::optional<double> lag;
    const std::string clave = clave_retardo(p, k);
    if (memo && memo->count(clave)) {
      const Json& v = memo->at(clave);
      // A stored null is a remembered failure: `lag` stays empty and the pair isn't measured
      // again.
      if (v.is_number()) lag = v.get<double>();
    } else {
      // The shorter length keeps the three stretches inside both files.
      const double dur = std::min(principal.duracion().value_or(0.0), copia.duracion().value_or(0.0));
      lag = medir ? medir(p, k, dur) : retardo_entre_copias(p, k, dur);
      if (memo) (*memo)[clave] = lag ? Json(*lag) : Json(nullptr);
    }
    if (!lag) continue;
    const double d = *lag;

    const filas::Grabadora gp(fp);
    Json anc = verdadero(gp.anclaje_guardado()) ? gp.anclaje_guardado() : Json::object();
    Json sinc = verdadero(gp.sincronia_guardada()) ? gp.sincronia_guardada() : Json::object();
    // An earlier start for a copy that runs behind: epoch 1000.0 with d = 0.03 becomes 999.97.
    // Both records move together so that they keep agreeing.
    for (Json* o : {&anc, &sinc}) {
      const filas::MedidaEditable m(*o);
      if (m.epoca_guardada().is_number()) m.fijar_epoca(m.epoca_guardada().get<double>() - d);
    }
    if (filas::Medida(sinc).por_clip().is_object()) {
      for (auto& [_, e] : filas::MedidaEditable(sinc).por_clip_tal_cual().items()) {
        if (!e.is_object()) continue;
        const filas::MedidaEditable me(e);
        if (me.posicion_guardada().is_number()) me.fijar_posicion(redondear(me.posicion_guardada().get<double>() + d, 6));
        // Only the third value of a stretch is a position in the recorder file; it moves with the
        // clip's position and the others stay.
        if (e.contains("tramos") && e["tramos"].is_array())
          for (auto& tr : e["tramos"])
            if (tr.is_array() && tr.size() >= 3 && tr[2].is_number()) tr[2] = redondear(tr[2].get<double>() + d, 6);
      }
    }
    if (sinc.is_object() && sinc.contains("saltos") && sinc["saltos"].is_array())
      for (auto& s : sinc["saltos"])
        if (s.is_array() && !s.empty() && s[0].is_number()) s[0] = redondear(s[0].get<double>() + d, 4);

    copia.fijar_clase(CLASE_VOZ);
    copia.fijar_anclaje(anc);
    copia.fijar_sincronia(sinc);
    f["idioma"] = miembro(fp, "idioma");
    f["motivo"] = "copia de seguridad de " + fs::path(p).filename().string() + ": va al corte en su propia pista";
    const Json& claridad = miembro(fp, "claridad");
    if (verdadero(claridad) && claridad.is_array()) {
      Json nueva = Json::array();
      for (const auto& fr : claridad) {
        // A malformed entry is kept unshifted, so the list keeps its length and order.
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
