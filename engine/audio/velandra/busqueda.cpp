/*
 * Cuts a clip down to its middle stretch and looks for many such centres in one long file, read in
 * overlapping chunks. Each chunk is decoded, tapered and transformed once, and that spectrum is
 * reused for every clip that has a centre. The best peak per clip is carried from chunk to chunk
 * in the result map, so an early stop still returns the hits found so far.
 */
#include "velandra/busqueda.h"

#include <cmath>
#include <stdexcept>

namespace velandra {

std::optional<Centro> centro_gcc(std::optional<Vista> a, int fs) {
  if (!a || fs <= 0 || a->size() < static_cast<std::size_t>(fs)) return std::nullopt;
  Centro c;
  c.ini = std::max(0.0, (static_cast<double>(a->size()) / fs - MAX_CLIP_GCC_S) / 2.0);
  const auto i0 = static_cast<std::size_t>(c.ini * fs);
  const auto i1 = std::min(a->size(), static_cast<std::size_t>((c.ini + MAX_CLIP_GCC_S) * fs));
  c.x.assign(a->begin() + static_cast<std::ptrdiff_t>(i0), a->begin() + static_cast<std::ptrdiff_t>(i1));
  return c;
}

std::map<std::string, Hallazgo> buscar_en_archivo(const std::filesystem::path& ruta, const Centros& centros,
                                                  double largo, int fs, double trozo_s,
                                                  const std::function<bool()>& seguir, EstadoBusqueda* estado) {
  if (!(trozo_s > 0.0)) throw std::invalid_argument("buscar_en_archivo: trozo_s debe ser positivo");
  EstadoBusqueda propio;
  EstadoBusqueda& e = estado ? *estado : propio;
  e.completo = true;
  std::map<std::string, Hallazgo> r;
  std::vector<const std::pair<std::string, std::optional<Centro>>*> vivos;
  for (const auto& c : centros)
    if (c.second) vivos.push_back(&c);
  if (vivos.empty()) return r;

  // The overlap lets a centre cut by one chunk's end lie whole in the next. Once only the overlap
  // would remain, the previous chunk has already covered it; the test for 0 gives short files
  // their one pass.
  const double solape = MAX_CLIP_GCC_S + 60.0;
  for (double ini = 0.0; ini == 0.0 || ini + solape < largo; ini += trozo_s) {
    if (seguir && !seguir()) {
      e.completo = false;
      return r;
    }
    const auto trozo = pcm(ruta, ini, trozo_s + solape, fs);
    if (!trozo || trozo->size() < static_cast<std::size_t>(fs)) {
      e.completo = ini > 0.0;
      return r;
    }
    const herramientas::Reales t = suavizar_bordes(*trozo, fs);
    const std::size_t n =
        herramientas::potencia_de_dos(trozo->size() + static_cast<std::size_t>(MAX_CLIP_GCC_S * fs));
    const herramientas::Espectro B = herramientas::rfft(std::span<const double>(t), n);
    for (const auto* c : vivos) {
      if (seguir && !seguir()) {
        e.completo = false;
        return r;
      }
      const auto [lag, nit] = ubicar(c->second->x, *trozo, fs, BANDA_GCC, 1.0, B);
      auto it = r.find(c->first);
      const double mejor = it == r.end() ? 0.0 : it->second.nitidez;
      // A chunk at 600 s, a lag of 45 s and a centre starting at clip second 30 put clip second 0
      // at 615 s. On a tie the earlier chunk stays.
      if (nit > mejor) r[c->first] = Hallazgo{ini + lag - c->second->ini, nit};
    }
  }
  return r;
}

}  // namespace velandra
