// Hands the project module the footage finder, the camera model of the folder inspection, the
// recorder-audio listing, the microphone results summary and the loose-file registries of this
// engine, once at start-up (each only where nothing else registered one).
#include <filesystem>
#include <system_error>

#include "contexto/modelo.h"
#include "ostrival/footage_files.h"
#include "proyecto/servicios.h"
#include "proyecto/solo.h"
#include "ruvo/sueltos.h"
#include "velandra/carpeta.h"
#include "velandra/consultas.h"

namespace ruvo {

namespace fs = std::filesystem;

namespace {

// The footage finder passes over folders it cannot read; a camera folder that cannot be listed at
// all is reported to the caller (the inspection names it "sin_permiso").
void comprobar_lectura(const fs::path& carpeta) {
  std::error_code ec;
  if (!fs::is_directory(carpeta, ec)) return;
  fs::directory_iterator it(carpeta, ec);
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    throw fs::filesystem_error("no se pudo listar la carpeta", carpeta, ec);
}

bool instalar_fuentes() {
  auto& s = proyecto::servicios();
  if (!s.videos) {
    s.videos = [](const fs::path& c) {
      comprobar_lectura(c);
      return ostrival::get_video_files(c);
    };
  }
  if (!s.imagenes) s.imagenes = [](const fs::path& c) { return ostrival::get_image_files(c); };
  if (!s.modelo_camara) s.modelo_camara = [](const Json& tags) { return contexto::modelo_camara(tags); };
  if (!s.archivos_de_audio) s.archivos_de_audio = [](const fs::path& c) { return velandra::archivos_de_audio(c); };
  if (!s.resumen_velandra) s.resumen_velandra = [](const fs::path& d) { return velandra::resumen(d); };
  if (!s.registrar_solo) s.registrar_solo = [](const Json& lista) { registrar_sueltos(lista); };
  if (!s.registrar_audio) {
    s.registrar_audio = [](const std::string& carpeta, const Json& archivos) { solo::registrar_audio(carpeta, archivos); };
  }
  return true;
}

[[maybe_unused]] const bool instaladas = instalar_fuentes();

}  // namespace

}  // namespace ruvo
