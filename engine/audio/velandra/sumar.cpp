/*
 * Folds the records another writer stored meanwhile into the caller's in-memory ones, and carries
 * a measurement's positions to whole-file seconds. sumar_y_guardar holds the results lock across
 * merge and save, and sumar_lo_escrito takes the same lock again inside it, so the lock must admit
 * a nested hold. Each path found on both sides goes through sumar_ficha, which changes only the
 * caller's record.
 */
#include "velandra/sumar.h"

#include <stdexcept>
#include <string>

#include "filas/grabadora.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "velandra/ajustes.h"
#include "velandra/registro.h"
#include "velandra/resultados.h"

namespace velandra {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

void sumar_ficha(Json& f, const Json& g) {
  const Json& suyos = filas::Grabadora(g).por_clip();
  if (suyos.is_object() && !suyos.empty()) {
    const Json& mio_actual = filas::Grabadora(f).por_clip();
    // Copied because the loop below writes into f, where mio_actual may point; every clip is
    // judged against the state before the merge.
    const Json mio = mio_actual.is_object() ? mio_actual : Json::object();
    for (const auto& [clip, v] : suyos.items()) {
      const Json& m = miembro(mio, clip);
      // A stored {ok: true, de_fondo: true} replaces an own {ok: false}, but not an own clip that
      // is ok or still pendiente.
      const bool tomar = m.is_null() || (miembro(v, "ok") == true && miembro(v, "de_fondo") == true &&
                                         miembro(m, "ok") != true && miembro(m, "pendiente") != true);
      if (!tomar) continue;
      filas::GrabadoraEditable(f).por_clip_editable()[clip] = v;
    }
  }
  const filas::Grabadora suya(g);
  // The copy and its factor_copia travel together: taking the path alone would leave it beside a
  // factor of other origin.
  if (filas::Grabadora(f).audio_corregido().empty() && !suya.audio_corregido().empty()) {
    filas::GrabadoraEditable(f).fijar_audio_corregido(suya.audio_corregido());
    if (g.contains("factor_copia")) f["factor_copia"] = g["factor_copia"];
  }
}

}  // namespace

Suma sumar_lo_escrito(const std::filesystem::path& carpeta_datos, Json& fichas, const Json& version,
                      const std::optional<Json>& carpeta_audio) {
  Suma r = Suma::sin_archivo;
  con_cerrojo_resultados(carpeta_datos, [&] {
    Json d;
    try {
      d = herramientas::leer_json(carpeta_datos / ARCHIVO_RESULTADOS);
    } catch (const std::exception&) {
      // Without this, an interruption caught here would pass for an unreadable file and the caller
      // would go on to save.
      plataforma::relanzar_interrupcion();
      return;
    }
    if (!d.is_object()) return;
    if (miembro(d, "version") != version || (carpeta_audio && miembro(d, "carpeta_audio") != *carpeta_audio)) {
      r = Suma::otra_medida;
      return;
    }
    r = Suma::sumado;
    const Json& otras = filas::archivos(d);
    if (!otras.is_object() || !fichas.is_object()) return;
    for (auto& [ruta, f] : fichas.items()) {
      const Json& g = miembro(otras, ruta);
      if (!f.is_object() || !g.is_object() || g.empty()) continue;
      sumar_ficha(f, g);
    }
  });
  return r;
}

bool sumar_y_guardar(const std::filesystem::path& carpeta_datos, Json& fichas, const Json& version,
                     const std::optional<Json>& carpeta_audio, const std::function<void()>& guardar) {
  bool guardado = false;
  con_cerrojo_resultados(carpeta_datos, [&] {
    if (sumar_lo_escrito(carpeta_datos, fichas, version, carpeta_audio) == Suma::otra_medida) {
      log_aviso(ARCHIVO_RESULTADOS + std::string(" es ahora de otra medición: no guardo encima"));
      return;
    }
    guardar();
    guardado = true;
  });
  return guardado;
}

Json a_absoluto(const Json& r, double base) {
  Json c = r;
  const Json& pos = filas::Medida(r).posicion_guardada();
  // With base 120.5, a stored position of 3.25 becomes 123.75; a position that is not a number
  // stays as it was.
  if (pos.is_number()) filas::MedidaEditable(c).fijar_posicion(herramientas::redondear(pos.get<double>() + base, 6));
  const Json& tramos = miembro(r, "tramos");
  if (tramos.is_array() && !tramos.empty()) {
    Json nuevos = Json::array();
    for (const Json& t : tramos) {
      if (!t.is_array() || t.size() != 3 || !t[2].is_number())
        throw std::invalid_argument("tramo que no es [desde, hasta, pos_s]: " + herramientas::volcar(t));
      // Only the third value is a position in the recorder file; desde and hasta are copied
      // unshifted.
      nuevos.push_back(Json::array({t[0], t[1], herramientas::redondear(t[2].get<double>() + base, 6)}));
    }
    c["tramos"] = std::move(nuevos);
  }
  return c;
}

}  // namespace velandra
