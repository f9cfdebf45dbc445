/*
 * Works out which recordings can sound under one piece of the timeline and where each one starts
 * in it. cobertura caps the piece's length, gives a recording a position p0 from its own
 * measurement of the clip or, through coloca_por_posicion, from its epoch, and keeps those that
 * overlap the piece. encadenadas takes that list, groups it by lane and joins consecutive files
 * where no single one passes cubre. Nothing is kept between calls.
 */
#include "velandra/cobertura.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "velandra/ajustes.h"
#include "velandra/encadenados.h"

namespace velandra {

namespace {

using herramientas::miembro;

double numero_o(const Json& v, double def) {
  if (!v.is_number()) return def;
  const double x = v.get<double>();
  return x == 0.0 ? def : x;
}

}  // namespace

std::string tallo(const std::string& ruta) {
  if (ruta.empty()) return {};
  return std::filesystem::path(ruta).stem().string();
}

bool coloca_por_posicion(const AudioUsable& u, const std::string& video_file, const std::string& stem) {
  if (!u.epoch) return false;
  if (!u.camaras) return true;
  if (!u.camaras->contains(stem)) return false;
  // A take of that name measured in this recording: another clip of the same name is another
  // camera's and was never measured here.
  for (const auto& [clip, _] : u.propios)
    if (clip != video_file && tallo(clip) == stem) return false;
  return true;
}

std::pair<double, std::vector<TramoCubierto>> cobertura(const Json& c, const std::vector<AudioUsable>& usables) {
  const filas::Tramo t(c);
  const std::optional<double> abs = t.inicio_absoluto();
  double fin = t.hasta().value_or(0.0);
  const Json& fc = miembro(c, "frame_count");
  const std::optional<double> fps = t.fps();
  if (numero_o(fc, 0.0) != 0.0 && fps.value_or(0.0) != 0.0) fin = std::min(fin, fc.get<double>() / *fps);
  const double start = t.desde().value_or(0.0);
  const double dur = fin - start;
  std::vector<TramoCubierto> r;
  if (!abs || dur <= 0) return {dur, r};
  const double ini = *abs;
  const std::string video = t.video();
  const std::string stem = tallo(video);
  for (const AudioUsable& u : usables) {
    double p0;
    // A position measured for this very clip wins over the epoch. It refers to clip second 0, so
    // the piece's start is added: measured at 12, with a piece starting at 3, p0 is 15.
    if (const auto it = u.propios.find(video); !video.empty() && it != u.propios.end()) p0 = it->second + start;
    else if (coloca_por_posicion(u, video, stem)) p0 = ini - *u.epoch;
    else continue;
    // Overlap of [0, largo] with [p0, p0 + dur]. With p0 = -3, dur = 10 and largo = 5 it is min(5,
    // 7) - 0 = 5 seconds.
    const double cub = herramientas::redondear(std::min(u.largo, p0 + dur) - std::max(0.0, p0), 2);
    if (cub > 0) r.push_back({cub, u.nivel, p0, u.archivo, u.ruta});
  }
  return {dur, r};
}

bool cubre(double dur, double cubierto) { return dur - cubierto <= MAX_HUECO_S + 1e-6; }

std::vector<PistaEncadenada> encadenadas(double dur, const std::vector<TramoCubierto>& sirven) {
  std::vector<std::string> orden;
  std::map<std::string, std::vector<const TramoCubierto*>> por_pista;
  for (const TramoCubierto& t : sirven) {
    const std::string p = _pista(t.ruta);
    auto [it, nuevo] = por_pista.try_emplace(p);
    if (nuevo) orden.push_back(p);
    it->second.push_back(&t);
  }
  std::vector<PistaEncadenada> r;
  for (const std::string& p : orden) {
    std::vector<const TramoCubierto*> e = por_pista[p];
    if (e.size() < 2) continue;
    if (std::any_of(e.begin(), e.end(), [&](const TramoCubierto* t) { return cubre(dur, t->cub); })) continue;
    // Taken before the sort, so the level comes from the lane's first entry in sirven and not from
    // the earliest file.
    const TramoCubierto* primero = e.front();
    std::stable_sort(e.begin(), e.end(), [](const TramoCubierto* a, const TramoCubierto* b) {
      return std::max(0.0, -a->p0) < std::max(0.0, -b->p0);
    });
    double hasta = 0.0;
    std::vector<PiezaEncadenada> piezas;
    for (const TramoCubierto* t : e) {
      const double a = std::max(0.0, -t->p0);
      if (piezas.empty() ? a > MAX_HUECO_S : a > hasta + TOL_UNION_S) continue;
      if (a + t->cub <= hasta) continue;
      // An overlap stays with the earlier file: after one ending at 12, a file spanning 10 to 20
      // adds only 12 to 20.
      piezas.push_back({std::max(a, hasta), a + t->cub, t->p0, t->archivo, t->ruta});
      hasta = a + t->cub;
    }
    if (piezas.size() < 2 || !cubre(dur, hasta - piezas.front().desde)) continue;
    const PiezaEncadenada& f = piezas.front();
    // The fields of f are copied before piezas is moved, since a braced list evaluates left to
    // right.
    r.push_back({herramientas::redondear(hasta - f.desde, 2), primero->nivel, f.p0, f.archivo, f.ruta, std::move(piezas)});
  }
  return r;
}

}  // namespace velandra
