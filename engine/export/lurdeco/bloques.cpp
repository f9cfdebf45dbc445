/*
 * Groups the laid shots of the main sequence into blocks and fills their silent stretches with
 * camera sound. _bloques gathers the angles that name a V1 file, _sin_cubrir subtracts the ranges
 * already covered, and _rellenar_bloques turns what remains into A1 clip items, editing the
 * matching video items to link them. Blocks hold pointers into the caller's shot list, so that
 * list must neither grow nor go away while they are in use.
 */
#include "lurdeco/bloques.h"

#include <algorithm>
#include <stdexcept>

#include "lurdeco/tablas.h"
#include "lurdeco/velandra_pendiente.h"

namespace lurdeco {

std::vector<Bloque> _bloques(const std::vector<Plano>& planos) {
  std::map<std::string, std::vector<const Plano*>> angulos;
  for (const Plano& p : planos) {
    if (p.track != 0 && p.ref) angulos[*p.ref].push_back(&p);
  }
  std::vector<std::pair<std::string, const Plano*>> cabezas;  // a later shot of a file takes its place
  for (const Plano& p : planos) {
    if (p.track != 0) continue;
    // The entry keeps the place where the file was first met but points to its latest V1 shot. A
    // file that leads two shots therefore gives one block, headed by the second, with the angles
    // of both.
    auto it = std::find_if(cabezas.begin(), cabezas.end(), [&](const auto& c) { return c.first == p.vf; });
    if (it == cabezas.end()) {
      cabezas.emplace_back(p.vf, &p);
    } else {
      it->second = &p;
    }
  }
  std::vector<Bloque> salida;
  for (const auto& [vf, cabeza] : cabezas) {
    auto it = angulos.find(vf);
    // A shot with no angles is still a block when it has a block length of its own.
    if (it == angulos.end() && cabeza->bloque == 0) continue;
    Bloque b{cabeza, {}};
    if (it != angulos.end()) {
      b.angulos = it->second;
      std::stable_sort(b.angulos.begin(), b.angulos.end(), [](const Plano* x, const Plano* y) {
        return std::make_pair(x->track, x->tl_start) < std::make_pair(y->track, y->tl_start);
      });
    }
    salida.push_back(std::move(b));
  }
  return salida;
}

// Sweeps the sorted ranges with t as the end of what is covered so far. For [0, 100) with (10, 20)
// and (15, 40) it gives (0, 10), moves t to 20 and then 40, and closes with (40, 100). Overlapping
// and unsorted ranges are fine, since max never moves t back.
Rangos _sin_cubrir(long long a, long long b, Rangos cubierto) {
  std::sort(cubierto.begin(), cubierto.end());
  Rangos salida;
  long long t = a;
  for (const auto& [x, y] : cubierto) {
    if (x >= b) break;
    if (x > t) salida.emplace_back(t, x);
    t = std::max(t, y);
  }
  if (t < b) salida.emplace_back(t, b);
  return salida;
}

std::vector<std::pair<double, double>> _huecos_sin_microfono(const Json& r, double dur_s) {
  const auto num = [](const Json& p, const char* k) {
    const Json& v = herramientas::miembro(p, k);
    if (!herramientas::verdadero(v)) return 0.0;
    if (!v.is_number()) throw std::invalid_argument(std::string(k) + " no es un número");
    return v.get<double>();
  };
  // The record itself is the first piece and its "siguen" entries are the others; sorting by
  // "desde" lets one forward pass find the gaps.
  std::vector<const Json*> piezas{&r};
  const Json& siguen = herramientas::miembro(r, "siguen");
  if (herramientas::verdadero(siguen)) {
    if (!siguen.is_array()) throw std::invalid_argument("siguen no es una lista");
    for (const Json& s : siguen) piezas.push_back(&s);
  }
  std::stable_sort(piezas.begin(), piezas.end(),
                   [&](const Json* x, const Json* y) { return num(*x, "desde") < num(*y, "desde"); });
  std::vector<std::pair<double, double>> salida;
  double hasta = 0.0;
  for (const Json* p : piezas) {
    const double inicio = num(*p, "desde");
    if (inicio - hasta > velandra::MAX_HUECO_S) salida.emplace_back(hasta, inicio);
    const double largo = num(*p, "duracion");
    // A piece with no duration, or with 0, counts as lasting the whole shot. With pieces at 0-8 s
    // and 12-20 s of a 20 s shot, the only candidate gap is 8-12 s, kept if 4 s exceeds
    // MAX_HUECO_S.
    hasta = std::max(hasta, inicio + (largo != 0 ? largo : dur_s));
  }
  if (dur_s - hasta > velandra::MAX_HUECO_S) salida.emplace_back(hasta, dur_s);
  return salida;
}

namespace {

// The source range follows the piece's offset inside the shot: with in_f 500 and tl_start 1000,
// frames 1040-1060 read source 540-560. When con_audio is set, a shot that is not speech is laid
// disabled.
std::string pieza_camara(const Plano& p, const std::string& id, long long a, long long b, const std::string& enlace,
                         const ContextoRelleno& ctx) {
  const std::string s18(18, ' '), s20(20, ' ');
  const bool suena = !ctx.con_audio || p.voz;
  return s18 + "<clipitem id=\"" + id + "\">\n" + s20 + "<masterclipid>masterclip-" +
         std::to_string(p.i) + "</masterclipid>\n" + s20 + "<name>" + p.nombre + "</name>\n" + s20 + "<enabled>" +
         (suena ? "TRUE" : "FALSE") + "</enabled>\n" + s20 + "<duration>" + std::to_string(p.dur_f) + "</duration>\n" +
         s20 + ctx.seq_rb + "\n" + s20 + "<in>" + std::to_string(p.in_f + a - p.tl_start) + "</in><out>" +
         std::to_string(p.in_f + b - p.tl_start) + "</out>\n" + s20 + "<start>" + std::to_string(a) +
         "</start><end>" + std::to_string(b) + "</end>\n" + s20 + "<file id=\"file-" + std::to_string(p.i) + "\"/>\n" +
         s20 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" + enlace +
         p.etiqueta + "\n" + s18 + "</clipitem>";
}

}  // namespace

bool _rellenar_bloques(const std::vector<Bloque>& bloques, ContextoRelleno& ctx) {
  if (bloques.empty()) return false;
  const long long hueco = s2f(velandra::MAX_HUECO_S, ctx.seq_fps);
  bool anadido = false;
  for (const Bloque& bl : bloques) {
    std::vector<const Plano*> planos{bl.cabeza};
    planos.insert(planos.end(), bl.angulos.begin(), bl.angulos.end());
    // Starts with the head's microphone ranges and the camera audio of every shot in the block,
    // then grows with each piece laid. The head is tried first, so angles only get what it leaves.
    Rangos suena;
    if (auto it = ctx.cubierto.find(bl.cabeza->ci); it != ctx.cubierto.end()) suena = it->second;
    for (const Plano* p : planos) {
      if (auto it = ctx.a1_de.find(p->ci); it != ctx.a1_de.end()) suena.insert(suena.end(), it->second.begin(), it->second.end());
    }
    for (const Plano* p : planos) {
      if (p->mudo) continue;
      if (ctx.con_audio && !p->voz && !ctx.con_audio->count(p->vf)) continue;
      Rangos partes;
      for (const auto& r : _sin_cubrir(p->tl_start, p->tl_end, suena)) {
        if (r.second - r.first > hueco) partes.push_back(r);
      }
      for (size_t k = 0; k < partes.size(); ++k) {
        const auto [a, b] = partes[k];
        const std::string ci = std::to_string(p->ci);
        std::string id = "seq-a" + ci, enlace;
        // The first piece of a shot without a link takes the plain id "seq-a<ci>", and the same
        // link pair goes into it and into the video item. Later pieces, and those of shots already
        // linked, get a "-b<k>" id and no link.
        if (!ctx.enlazado.count(p->ci)) {
          enlace = "\n" + std::string(20, ' ') + "<link><linkclipref>seq-v" + ci +
                   "</linkclipref><mediatype>video</mediatype><trackindex>" + std::to_string(p->track + 1) +
                   "</trackindex><clipindex>" + std::to_string(p->lugar) + "</clipindex></link>\n" +
                   std::string(20, ' ') + "<link><linkclipref>seq-a" + ci +
                   "</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex><clipindex>0</clipindex>"
                   "<groupindex>1</groupindex></link>";
          const std::string referencia = "<file id=\"file-" + std::to_string(p->i) + "\"/>";
          if (!p->pista_v || p->lugar == 0 || p->lugar > p->pista_v->size()) {
            throw std::logic_error("el plano seq-v" + ci + " no está en su pista de vídeo");
          }
          std::string& item = (*p->pista_v)[p->lugar - 1];
          // The closing quote in the searched text keeps file-3 from matching file-31.
          const size_t en = item.find(referencia);
          if (en == std::string::npos) {
            throw std::logic_error("el plano seq-v" + ci + " no nombra " + referencia + ": su enlace quedaría a medias");
          }
          item.insert(en + referencia.size(), enlace);
          ctx.enlazado.insert(p->ci);
        } else {
          id += "-b" + std::to_string(k);
        }
        ctx.seq_audio.push_back(pieza_camara(*p, id, a, b, enlace, ctx));
        suena.emplace_back(a, b);
        anadido = true;
      }
    }
  }
  return anadido;
}

}  // namespace lurdeco
