/*
 * Each clip passes a chain of checks, and one that passes has its stored folder copied into the
 * detector's folder and then handed over by its new path. The copy has to be complete before the
 * hand-over. A clip that fails a check is skipped without a message.
 */
#include "ostrival/personas_vistas.h"

#include <exception>
#include <system_error>

#include "herramientas/herramientas.h"
#include "ostrival/analisis_pasada.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

void _vistas_guardadas(const fs::path& output_dir, const std::vector<std::string>& vids,
                       const std::shared_ptr<DetectorPersonasFondo>& fondo, const Rotaciones& rot,
                       const AlmacenCurvas& almacen) {
  for (const auto& v : vids) {
    auto it = rot.find(v);
    const std::string nombre = carpeta_personas(v, it == rot.end() ? 0 : it->second);
    const fs::path z = fs::path(_pasada_ruta(output_dir, v)).replace_extension();
    const fs::path destino = fondo->carpeta() / nombre;
    // Asked for each clip, so a detector closed midway gets no further copies.
    if (fondo->cerrado()) continue;
    std::error_code ec;
    if (!fs::exists(z / nombre, ec)) continue;
    if (fs::exists(destino, ec)) continue;
    if (!almacen.cargar_curva || !almacen.sin_personas) continue;
    if (!almacen.sin_personas(almacen.cargar_curva(output_dir.string(), v, std::nullopt))) continue;
    try {
      // The whole of z is copied, so the entry checked above ends up as destino / nombre.
      fs::copy(z, destino, fs::copy_options::recursive);
      fondo->clip(destino);
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      // A half-copied folder left here would make the exists check skip this clip on a later call.
      fs::remove_all(destino, ec);
      tprint("  [Personas] " + fs::path(v).filename().string() + ": sin su vista guardada (" +
             herramientas::tipo_error(e) + ": " + e.what() + "); se lee de nuevo");
    }
  }
}

}  // namespace ostrival
