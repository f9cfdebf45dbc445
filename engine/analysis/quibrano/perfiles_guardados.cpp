/*
 * Keeps clip_profiles.json in step with the clips of an edit plan. Stored profiles of the current
 * version are matched to the timeline by key, the missing ones are measured one at a time, and the
 * file is rewritten from the merged result. That result holds only clips of this plan, so profiles
 * of clips that left it disappear from the file at the next write.
 */
#include <cstdio>
#include <system_error>

#include "config/tablas.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "plataforma/modulos.h"
#include "quibrano/perfil_clip.h"

// The stored clip profiles and their keys: only a clip missing from the file is measured, through
// the frame reader's profile entry, so a plan whose clips are all stored maps no video library.

namespace quibrano {
namespace {

using herramientas::Json;

std::string fijo(double x, int d) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", d, x);
  return b;
}

}  // namespace

// Fixed decimals make the key stable: 1.5 and 3.256 become "|1.50|3.26". Times that agree to two
// decimals share one profile.
std::string clave_clip(const std::string& video_file, double start, double end) {
  return video_file + "|" + fijo(start, 2) + "|" + fijo(end, 2);
}

Json ensure_clip_profiles(const Json& edit_plan, const std::filesystem::path& data_folder,
                          const FuentePersonas& personas, bool force, std::ostream& salida) {
  const auto ruta = data_folder / "clip_profiles.json";
  Json guardados = Json::object();
  std::error_code ec;
  // With the error code, a failing existence check counts as no file instead of throwing.
  if (!force && std::filesystem::exists(ruta, ec)) {
    Json datos;
    bool leido = true;
    // An unreadable or malformed file only means measuring again, while valid JSON that is not an
    // object throws below.
    try {
      datos = herramientas::leer_json(ruta);
    } catch (const std::system_error&) {
      leido = false;
    } catch (const herramientas::ErrorJson&) {
      leido = false;
    }
    if (leido) {
      if (!datos.is_object()) throw std::invalid_argument("clip_profiles.json no es un objeto");
      // Profiles of another version are ignored as a whole, so each clip is measured again.
      if (herramientas::miembro(datos, "version") == config::CLIPINT().at("profile_version")) {
        const Json& p = herramientas::miembro(datos, "profiles");
        if (p.is_object()) guardados = p;
      }
    }
  }
  Json resultado = Json::object();
  std::vector<const Json*> medir;
  const Json& linea = filas::linea_guardada(edit_plan);
  if (linea.is_array())
    for (const Json& c : linea) {
      const std::string k =
          clave_clip(filas::Tramo(c).video_exigido(), filas::Tramo(c).desde_exigido(), filas::Tramo(c).hasta_exigido());
      if (auto it = guardados.find(k); it != guardados.end())
        resultado[k] = *it;
      else
        medir.push_back(&c);
    }
  // Writes the whole result so far; called after each measured clip, it lets an interrupted run
  // resume from the clips already done.
  auto flush = [&] {
    Json datos = Json::object();
    datos["version"] = config::CLIPINT().at("profile_version");
    datos["profiles"] = resultado;
    herramientas::escribir_json(ruta, datos, herramientas::kFormaUtf8);
  };
  FirmaMedidorClip* medidor = nullptr;  // asked for at the first clip to measure
  for (size_t i = 0; i < medir.size(); ++i) {
    const Json& c = *medir[i];
    salida << "  [Clips] analizando " << (i + 1) << "/" << medir.size() << ": "
           << std::filesystem::path(filas::Tramo(c).video_exigido()).filename().string() << " "
           << fijo(filas::Tramo(c).desde_exigido(), 1) << "s" << std::endl;
    if (!medidor) medidor = plataforma::entrada<FirmaMedidorClip>("quibrano", "quibrano_perfil_clip");
    Perfil p = medidor(c, personas);
    // The key is copied out before p is moved from. Later runs look profiles up by clave_clip, so
    // the measurer has to produce the same string.
    const std::string k = p["key"].get<std::string>();
    resultado[k] = std::move(p);
    flush();
  }
  // With nothing to measure the loop never writes, so this one write drops the clips that left the
  // plan.
  if (medir.empty()) flush();
  size_t pasan = 0;
  for (const auto& p : resultado) pasan += herramientas::miembro(p, "quality_ok") == true;
  salida << "  [Clips] " << resultado.size() << " perfiles (" << pasan << " pasan calidad, " << medir.size()
         << " nuevos)" << std::endl;
  return resultado;
}

}  // namespace quibrano
