// The lanes of recorder audio the viewer plays under the table's files: the pieces the cut
// places on each V1 shot of a green file, heard by every clip stacked on that shot.
#include <algorithm>
#include <map>

#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "mesa/discursos.h"

namespace mesa {

using herramientas::miembro;
using herramientas::verdadero;

namespace {

double num0(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }
double seis(double x) { return herramientas::redondear(x, 6); }

}  // namespace

// Lays the recorder pieces stored on each V1 shot over that shot and over the clips stacked on it,
// turning their times into seconds of each clip's own file. A piece heard by two clips gives two
// rows.
Json _microfonos(const Json& plan, const Indice& idx, const Json& discursos, const Json& extra, const Json& suyos) {
  std::set<std::string> verdes;
  // One speech marking a file "verde" is enough; another mark elsewhere does not take it out.
  if (discursos.is_array())
    for (const Json& h : discursos) {
      const Json& mics = miembro(h, "mics");
      if (mics.is_object())
        for (const auto& [vf, c] : mics.items())
          if (c == "verde") verdes.insert(vf);
    }
  if (suyos.is_array())
    for (const Json& s : suyos)
      if (s.is_string()) verdes.insert(s.get<std::string>());
  std::vector<const Json*> tl;
  for (const Json& e : filas::linea(plan)) tl.push_back(&e);
  if (extra.is_array())
    for (const Json& e : extra) tl.push_back(&e);
  std::map<std::string, const Json*> v1;
  // Stacked clips find their shot by path alone, so when two V1 shots share a file the later one
  // stands for both.
  for (const Json* c : tl)
    if (!verdadero(miembro(*c, "track"))) v1[filas::Tramo(*c).video_exigido()] = c;

  Json r = Json::array();
  for (const Json* c : tl) {
    const bool propio = !verdadero(miembro(*c, "track"));
    const Json* m = c;
    if (!propio) {
      const Json& sr = miembro(*c, "stack_ref");
      const auto it = sr.is_string() ? v1.find(sr.get<std::string>()) : v1.end();
      m = it != v1.end() ? it->second : nullptr;
    }
    if (!m) continue;
    const Json& bloque = miembro(*m, "velandra");
    const filas::Tramo plano(*c), bajo(*m);
    // The green test reads the V1 shot's file, where the pieces are stored; a stacked clip's own
    // file only has to be in the index.
    if (!verdadero(bloque) || !verdes.count(bajo.video_exigido())) continue;
    const auto a = idx.find(plano.video_exigido());
    if (a == idx.end()) continue;
    const double ms = bajo.desde_exigido(), cs = plano.desde_exigido(), ce = plano.hasta_exigido();
    // Subtracting k turns a second of the V1 file into one of this clip's file. With ms 10, cs 4,
    // a delta of 1.5 and no block lead, k is 7.5, so V1 second 11.5 lands on 4, the clip's start.
    const double k = propio ? 0.0 : (ms - cs) + num0(miembro(*c, "timeline_start_delta_s")) - num0(miembro(*m, "block_lead_s"));
    std::vector<const Json*> piezas = {&bloque};
    const Json& siguen = miembro(bloque, "siguen");
    if (siguen.is_array())
      for (const Json& q : siguen) piezas.push_back(&q);
    for (const Json* q : piezas) {
      const Json& ia = miembro(*q, "inicio_en_archivo");
      const Json& du = miembro(*q, "duracion");
      if (!ia.is_number() || !du.is_number()) continue;
      const double i0 = ms + num0(miembro(*q, "desde"));
      const double i = std::max(i0 - k, cs), f = std::min(i0 + du.get<double>() - k, ce);
      if (!(f > i)) continue;
      r.push_back({{"a", a->second},
                   {"i", seis(i)},
                   {"f", seis(f)},
                   {"ruta", q->at("archivo")},
                   {"o", seis(ia.get<double>() - i0 + k)}});
    }
  }
  return r;
}

void con_discursos(Servicios& s) {
  if (!s.discursos) s.discursos = _discursos;
  // Only empty slots are filled, so a service the caller has already set stays.
  if (!s.enlazados) s.enlazados = _enlazados;
  if (!s.microfonos) s.microfonos = _microfonos;
  if (!s.mic) s.mic = [](const std::filesystem::path& d) { return _mic(d); };
}

}  // namespace mesa
