/*
 * Adapts the curve store to the interface that window profiling calls. Loading wraps a record in
 * CurvaPerfil, and the profile call later unwraps that same type to reach the fields. personas_de
 * turns the people fields into their own structure, leaving defaults where an optional field does
 * not fit.
 */
#include "curvas/almacen_perfiles.h"

#include <stdexcept>
#include <string>

#include "curvas/a_pedido.h"
#include "curvas/perfiles.h"

namespace curvas {

namespace {

class AlmacenPerfiles : public quibrano::AlmacenCurvas {
 public:
  quibrano::CurvaPtr cargar_curva(const std::string& carpeta, const std::string& video_file,
                                  std::optional<double> paso) override {
    // The namespace is needed: inside the class the bare name would find this method, not the
    // store's function. An empty paso accepts a record of whichever step.
    auto c = curvas::cargar_curva(carpeta, video_file, Paso(paso));
    return c ? std::make_shared<const CurvaPerfil>(std::move(*c)) : nullptr;
  }
  quibrano::Perfil perfil_desde_curva(const quibrano::Curva& c, double start, double end) override {
    // Only curves made by this adapter hold a record to compute from; another implementation of
    // the interface is refused with an exception.
    const auto* p = dynamic_cast<const CurvaPerfil*>(&c);
    if (!p) throw std::invalid_argument("la curva no viene del almacén de curvas");
    return curvas::perfil_desde_curva(p->registro(), start, end);
  }
  quibrano::Perfil perfil_v6(double t0, double paso_par, const quibrano::ListasV6& muestras,
                             const quibrano::ListasV6& pares) override {
    return curvas::perfil_v6(t0, paso_par, muestras, pares);
  }
  double _zoomlog(const cv::Mat& a, const cv::Mat& b) override { return zoomlog_a_pedido(a, b); }
  int LAG() const override { return curvas::LAG; }
};

}  // namespace

std::optional<quibrano::PersonasCurva> personas_de(const Curva& c) {
  namespace npz = herramientas::npz;
  const npz::Arreglo* t = npz::buscar(c, "pers_t");
  // Times stored as text count as no people at all, because the other fields have no meaning
  // without them.
  if (!t || t->tipo() == npz::Tipo::u) return std::nullopt;
  quibrano::PersonasCurva p;
  if (const npz::Arreglo* k = npz::buscar(c, "clave"); k && k->tipo() == npz::Tipo::u) p.clave = k->como_texto();
  p.t = t->como<double>();
  if (const npz::Arreglo* n = npz::buscar(c, "pers_n"); n && n->tipo() != npz::Tipo::u) p.n = n->como<long long>();
  if (const npz::Arreglo* b = npz::buscar(c, "pers_cajas"); b && b->tipo() != npz::Tipo::u) p.cajas = b->como<double>();
  // Exactly one element is required, so a threshold array of two values leaves p.umbral at its
  // default.
  if (const npz::Arreglo* u = npz::buscar(c, "pers_umbral"); u && u->tipo() != npz::Tipo::u && u->elementos() == 1)
    p.umbral = u->real();
  if (const npz::Arreglo* d = npz::buscar(c, "pers_detector"); d && d->tipo() == npz::Tipo::u && d->elementos() == 1)
    p.detector = d->como_texto();
  return p;
}

std::shared_ptr<quibrano::AlmacenCurvas> almacen_perfiles() { return std::make_shared<AlmacenPerfiles>(); }

}  // namespace curvas
