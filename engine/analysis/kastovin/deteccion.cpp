// The multi-signal detection: the merged timeline's pauses give the sessions; each camera's own
// pauses and file numbers corroborate or conflict; doubtful clips go to the audio refinement.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "kastovin/interno.h"

#include "filas/metraje.h"
#include "filas/plan.h"

namespace kastovin {

using namespace interno;

namespace {

const char* const FLECHA = "\xe2\x86\x92";  // U+2192

// Clips grouped by camera in order of first appearance, each group in row order.
std::vector<std::vector<const std::pair<std::string, const Json*>*>> por_camara(const Clips& clips) {
  // The groups hold pointers into `clips`, which must outlive them and keep its elements in place.
  std::vector<std::vector<const std::pair<std::string, const Json*>*>> r;
  std::unordered_map<std::string, std::size_t> indice;
  for (const auto& c : clips) {
    // The size is taken before the group is added, so a new camera is mapped to the very slot that
    // the next line creates.
    auto [it, nueva] = indice.try_emplace(camara(*c.second), r.size());
    if (nueva) r.emplace_back();
    r[it->second].push_back(&c);
  }
  return r;
}

// Decimal digit texts without leading zeros, compared as numbers.
bool menor_numero(const std::string& a, const std::string& b) {
  // Without leading zeros the longer text is the larger number, and equal lengths compare digit by
  // digit: "99" comes before "100". Numbers of any length work, with no integer to overflow.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// a - b for a >= b, as a real number (infinite when beyond the doubles).
double diferencia(const std::string& a, const std::string& b) {
  // Subtracts by hand from the last digit, carrying a borrow and reading the missing digits of `b`
  // as 0. For 1002 and 998 it builds "0004", which is read as 4. The order a >= b matters, since a
  // borrow left over after the first digit would be lost.
  std::string d(a.size(), '0');
  int prestado = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t ia = a.size() - 1 - i;
    int x = (a[ia] - '0') - prestado - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    prestado = x < 0;
    if (x < 0) x += 10;
    d[ia] = static_cast<char>('0' + x);
  }
  return std::strtod(d.c_str(), nullptr);
}

}  // namespace

// Takes the last run of digits in the name without its extension, so "C0012_03.MP4" gives "3". A
// name with no digits and one whose last run is all zeros both give "0". The result never has a
// leading zero before other digits, which menor_numero relies on.
std::string numero_de_archivo(const std::string& ruta) {
  const std::string tallo = fs::path(ruta).stem().string();
  std::string ultimo, actual;
  bool en_numero = false;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(tallo.size());
  while (i < n) {
    UChar32 c;
    // U8_NEXT moves `i` past the character and gives a negative value for malformed UTF-8, which
    // then simply ends a number like any other non-digit.
    U8_NEXT(tallo.data(), i, n, c);
    if (c >= 0 && u_isdigit(c)) {
      if (!en_numero) actual.clear();
      en_numero = true;
      // Digits of other scripts are stored as their ASCII equivalents, because the comparison and
      // the subtraction work on ASCII digits.
      actual.push_back(static_cast<char>('0' + u_charDigitValue(c)));
    } else if (en_numero) {
      en_numero = false;
      ultimo = actual;
    }
  }
  // A run that reaches the end of the name has not been stored by the loop yet.
  if (en_numero) ultimo = actual;
  const auto primero = ultimo.find_first_not_of('0');
  return primero == std::string::npos ? "0" : ultimo.substr(primero);
}

// Needs the clips sorted by start. With a limit of 14400 s, an end at 1000 and a next start at
// 21000 leave a pause of 20000 and put a boundary at its middle, 11000. A pause exactly as long as
// the limit opens none.
std::vector<double> _find_global_boundaries(const Clips& clips_sorted, double gap_s) {
  std::vector<double> r;
  std::optional<double> prev_end;
  for (const auto& [_, fila] : clips_sorted) {
    const double start = inicio(*fila);
    const double end = start + duracion(*fila);
    if (prev_end && start - *prev_end > gap_s) r.push_back(*prev_end + (start - *prev_end) / 2.0);
    // Keeps the latest end so far, not that of the previous clip, so a long recording covers the
    // short ones that begin and end inside it and no false pause appears after them.
    prev_end = std::max(prev_end.value_or(0.0), end);
  }
  return r;
}

std::vector<std::pair<std::string, Inicial>> _assign_by_boundaries(const Clips& clips_sorted,
                                                                   const std::vector<double>& boundaries, double gap_s) {
  std::vector<std::pair<std::string, Inicial>> r;
  r.reserve(clips_sorted.size());
  for (const auto& [ruta, fila] : clips_sorted) {
    const double t = inicio(*fila);
    Inicial a;
    // The session is the number of boundaries at or before the start, so a clip that starts
    // exactly on a boundary belongs to the later session.
    for (double b : boundaries) a.session_index += t >= b;
    if (boundaries.empty()) {
      a.ts_confidence = 1.0;
    } else {
      double d = std::abs(t - boundaries.front());
      for (double b : boundaries) d = std::min(d, std::abs(t - b));
      // Confidence grows with the distance to the nearest boundary and is full from half the limit
      // on. With a limit of 14400 s, a start 3600 s from a boundary gets 3600 / 7200 = 0.5.
      a.ts_confidence = std::min(d / (gap_s / 2.0), 1.0);
    }
    r.emplace_back(ruta, a);
  }
  return r;
}

// Applies the pause rule of _find_global_boundaries to each camera by itself and numbers the
// sessions by that camera's own pauses. No value means the camera shows no pause, which _evidencia
// counts neither for nor against; it is not the same as session 0.
IndicePorCamara _cam_gap_signals(const Clips& video_clips, double gap_s) {
  IndicePorCamara r;
  for (const auto& grupo : por_camara(video_clips)) {
    struct Tramo {
      double start, end;
      const std::pair<std::string, const Json*>* clip;
    };
    std::vector<Tramo> tramos;
    for (const auto* c : grupo) {
      const double s = inicio(*c->second);
      tramos.push_back({s, s + duracion(*c->second), c});
    }
    // The clips arrive in row order, and the pause search below is only right in order of start.
    std::stable_sort(tramos.begin(), tramos.end(),
                     [](const Tramo& a, const Tramo& b) { return clave_orden(a.start) < clave_orden(b.start); });
    std::vector<double> cam_bounds;
    std::optional<double> prev_end;
    for (const auto& t : tramos) {
      if (prev_end && t.start - *prev_end > gap_s) cam_bounds.push_back(*prev_end + (t.start - *prev_end) / 2.0);
      prev_end = std::max(prev_end.value_or(0.0), t.end);
    }
    for (const auto& t : tramos) {
      if (cam_bounds.empty()) {
        r.emplace_back(t.clip->first, std::nullopt);
        continue;
      }
      const double s = inicio(*t.clip->second);
      int idx = 0;
      for (double b : cam_bounds) idx += s >= b;
      r.emplace_back(t.clip->first, idx);
    }
  }
  return r;
}

// Looks for jumps in the file numbers of each camera. A camera without a jump, or with a single
// clip, gives no value, so its numbers neither support nor contradict the time signal.
IndicePorCamara _sequence_signals(const Clips& video_clips) {
  IndicePorCamara r;
  for (const auto& grupo : por_camara(video_clips)) {
    std::vector<std::pair<std::string, const std::string*>> pares;
    for (const auto* c : grupo) pares.emplace_back(numero_de_archivo(c->first), &c->first);
    std::stable_sort(pares.begin(), pares.end(), [](const auto& a, const auto& b) { return menor_numero(a.first, b.first); });
    if (pares.size() < 2) {
      for (const auto& [_, ruta] : pares) r.emplace_back(*ruta, std::nullopt);
      continue;
    }
    // The average includes the jump itself. Numbers 1 to 9 and then 200 average 199 / 9 = 22.1, so
    // the limit is about 110.6 and the jump of 191 passes it. As no jump exceeds the whole span, a
    // camera needs at least seven clips before one can pass five times the average.
    const double avg_step = diferencia(pares.back().first, pares.front().first) / static_cast<double>(pares.size() - 1);
    // The floor of 20 rules for closely numbered files: with an average step of 1 the limit is 20,
    // not 5.
    const double gap_threshold = std::max(avg_step * 5, 20.0);
    // A jump opens a boundary half-way between two consecutive numbers; every clip after it in
    // number order lies above that boundary, every clip before it below.
    std::vector<int> indices(pares.size(), 0);
    int saltos = 0;
    for (std::size_t i = 1; i < pares.size(); ++i) {
      if (diferencia(pares[i].first, pares[i - 1].first) > gap_threshold) ++saltos;
      indices[i] = saltos;
    }
    // A second pass, because only after all the jumps are counted is it known whether index 0
    // means a first session or no signal at all.
    for (std::size_t i = 0; i < pares.size(); ++i) {
      if (saltos == 0) {
        r.emplace_back(*pares[i].second, std::nullopt);
      } else {
        r.emplace_back(*pares[i].second, indices[i]);
      }
    }
  }
  return r;
}

// Adds up weighted signals. A full time confidence from a source other than mtime gives 0.5, an
// agreeing camera pause 0.3 and an agreeing file sequence 0.1, 0.9 in all. With mtime and a camera
// conflict it is 0.15 - 0.1 = 0.05. The session itself always stays the one from the time signal.
Asignacion _evidencia(int session_idx, double ts_conf, const std::string& ts_source, std::optional<int> cam_session,
                      std::optional<int> seq_session) {
  Asignacion a;
  double evidence = 0.0;
  const double ts_weight = ts_source != "mtime" ? 0.5 : 0.15;
  if (ts_conf > 0) {
    evidence += ts_conf * ts_weight;
    a.signals.push_back("ts(src=" + ts_source + ",conf=" + dos_decimales(ts_conf) + ")");
  }
  if (cam_session) {
    if (*cam_session == session_idx) {
      evidence += 0.3;
      a.signals.push_back("cam_gap_agree");
    } else {
      evidence -= 0.1;
      a.signals.push_back(std::string("cam_gap_conflict(") + FLECHA + std::to_string(*cam_session) + ")");
    }
  }
  if (seq_session) {
    if (*seq_session == session_idx) {
      evidence += 0.1;
      a.signals.push_back("seq_agree");
    } else {
      // A sequence conflict takes nothing off the evidence, yet it still marks the clip: the check
      // below searches the signal texts for the word "conflict". Rewording these texts would
      // change which clips are uncertain.
      a.signals.push_back(std::string("seq_conflict(") + FLECHA + std::to_string(*seq_session) + ")");
    }
  }
  const double confidence = std::min(std::abs(evidence), 1.0);
  // Judged on the unrounded confidence.
  a.uncertain = confidence < SESSION_CONFIDENCE_WARN ||
                std::any_of(a.signals.begin(), a.signals.end(), [](const std::string& t) { return t.find("conflict") != std::string::npos; });
  a.session_index = session_idx;
  a.confidence = redondear(confidence, 3);
  return a;
}

// Sources are tried in order: sessions stored in every video row, then the split file, then
// detection. Only video rows take part, and the result follows row order, whatever sorting happens
// on the way. The rows are only read; storing the sessions is left to the caller.
Asignaciones detect_sessions(const Json& footage_analysis, double gap_h, const std::optional<fs::path>& override_file,
                             const ServiciosSesiones& servicios) {
  Clips video_clips;
  for (const auto& [ruta, fila] : footage_analysis.items())
    if (es_video(fila)) video_clips.emplace_back(ruta, &fila);
  if (video_clips.empty()) return {};

  // Every video row already carries its session: those stand.
  if (std::all_of(video_clips.begin(), video_clips.end(), [](const auto& c) { return filas::Metraje(*c.second).tiene_sesion(); })) {
    Asignaciones r;
    for (const auto& [ruta, fila] : video_clips) {
      const Json& c = herramientas::miembro(*fila, "session_confidence");
      r.emplace_back(ruta, Asignacion{filas::Metraje(*fila).sesion_guardada(), c.is_number() ? c.get<double>() : 1.0, {"manifest"}, false});
    }
    return r;
  }
  // With the error code, a failed existence query does not throw; detection goes on as if there
  // were no split file.
  std::error_code ec;
  if (override_file && fs::exists(*override_file, ec)) return _apply_override(video_clips, *override_file, servicios.registro);

  const double gap_s = gap_h * 3600.0;
  // Sorts positions by a key that sends NaN to the end, because comparing raw NaN values would
  // break the strict ordering the sort requires. Equal starts keep their row order.
  std::vector<std::pair<double, std::size_t>> orden;
  for (std::size_t i = 0; i < video_clips.size(); ++i) orden.emplace_back(clave_orden(inicio(*video_clips[i].second)), i);
  std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Clips clips_sorted;
  clips_sorted.reserve(orden.size());
  for (const auto& [_, i] : orden) clips_sorted.push_back(video_clips[i]);
  const std::vector<double> boundaries = _find_global_boundaries(clips_sorted, gap_s);
  std::unordered_map<std::string, Inicial> initial_assign;
  for (auto& [ruta, a] : _assign_by_boundaries(clips_sorted, boundaries, gap_s)) initial_assign.emplace(ruta, a);
  std::unordered_map<std::string, std::optional<int>> cam_gap, seq_gap;
  // Both camera signals take the clips in row order, since each groups and sorts them its own way.
  for (auto& [ruta, i] : _cam_gap_signals(video_clips, gap_s)) cam_gap.emplace(ruta, i);
  for (auto& [ruta, i] : _sequence_signals(video_clips)) seq_gap.emplace(ruta, i);

  Asignaciones assignments;
  std::vector<std::string> uncertain_clips;
  for (const auto& [ruta, fila] : video_clips) {
    const auto ia = initial_assign.find(ruta);
    const Inicial ini = ia == initial_assign.end() ? Inicial{} : ia->second;
    const Json& fuente = filas::Metraje(*fila).fuente_hora_guardada();
    // A row with no stored source counts as mtime and gets the low weight of 0.15. Any stored
    // value other than the word "mtime" gets 0.5, because _evidencia tests for that word alone.
    std::string ts_source = "mtime";
    if (filas::Metraje(*fila).tiene_fuente_hora())
      ts_source = fuente.is_string() ? fuente.get<std::string>() : fuente.is_null() ? "None" : herramientas::volcar(fuente);
    const auto cg = cam_gap.find(ruta);
    const auto sg = seq_gap.find(ruta);
    Asignacion a = _evidencia(ini.session_index, ini.ts_confidence, ts_source,
                              cg == cam_gap.end() ? std::nullopt : cg->second,
                              sg == seq_gap.end() ? std::nullopt : sg->second);
    if (a.uncertain) uncertain_clips.push_back(ruta);
    assignments.emplace_back(ruta, std::move(a));
  }

  long long mayor = 0;
  for (const auto& [_, a] : assignments) mayor = std::max(mayor, a.session_index.get<long long>());
  // Sessions count from 0, hence the + 1. With a single session the audio step has nothing to
  // choose between and is not called.
  const long long n_sessions = mayor + 1;
  if (!uncertain_clips.empty() && n_sessions > 1) _refine_with_audio(assignments, video_clips, uncertain_clips, servicios);

  std::unordered_map<std::string, std::size_t> posicion;
  for (std::size_t i = 0; i < assignments.size(); ++i) posicion.emplace(assignments[i].first, i);
  for (const auto& ruta : uncertain_clips) {
    const Asignacion& a = assignments[posicion.at(ruta)].second;
    // The list was made before the audio step, so the flag is read again to leave out the clips
    // that step has settled.
    if (!a.uncertain) continue;
    registrar(servicios.registro, Nivel::warning, "[session] Low-confidence assignment: " + nombre(ruta) + " " + FLECHA + " session_" +
                                  std::to_string(a.session_index.get<long long>()) + " (" + dos_decimales(a.confidence) +
                                  "). Use session_split.json to override.");
  }
  return assignments;
}

}  // namespace kastovin
