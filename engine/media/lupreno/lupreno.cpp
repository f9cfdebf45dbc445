/*
 * Makes small MP4 copies of videos by running ffmpeg as a child process, and leaves alone those
 * whose output file already exists. The command entry reads the candidate list from the data
 * folder and passes it to the batch loop, which derives one output path per video and calls the
 * encoding step for the missing ones. That step writes to a partial file beside its target and
 * moves it into place after ffmpeg has succeeded, so a file under the final name counts as done.
 */
#include "lupreno/lupreno.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <ostream>
#include <system_error>

#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "plataforma/archivos.h"
#include "plataforma/imagen.h"
#include "plataforma/subproceso.h"
#include "proyecto/archivos.h"

namespace lupreno {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// FNV-1a of the path text: short, stable between runs and machines.
std::string huella(const std::string& texto) {
  std::uint32_t h = 2166136261u;
  // Unsigned bytes matter: with a signed char, a UTF-8 byte above 127 would be sign-extended
  // before the XOR and give another hash.
  for (unsigned char c : texto) {
    h ^= c;
    h *= 16777619u;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

// Gathers every name containing ".parcial" and leaves the choice of what to delete to
// herramientas::barrer_parciales. A folder that cannot be read ends the loop through `ec`.
void barrer(const fs::path& carpeta) {
  std::vector<fs::path> parciales;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (it->path().filename().string().find(".parcial") != std::string::npos) parciales.push_back(it->path());
  }
  herramientas::barrer_parciales(parciales);
}

}  // namespace

// The vector is built on the first call and is never destroyed, so the reference stays valid even
// during program exit.
const std::vector<std::string>& CODIFICADOR() {
  static const auto* c = [] {
    return new std::vector<std::string>(plataforma::codificador_h264("900k", CRF));
  }();
  return *c;
}

// The hash covers the path exactly as written, so a relative and an absolute spelling of one file
// get two copies. Only the last extension is dropped: "fiesta.cam2.mov" keeps "fiesta.cam2".
fs::path ruta_proxy(const fs::path& data_folder, const std::string& video_file) {
  return data_folder / "lupreno" / (fs::path(video_file).stem().string() + "-" + huella(video_file) + ".mp4");
}

bool generar(const std::string& video_file, const fs::path& destino, int alto) {
  const fs::path carpeta = destino.parent_path();
  fs::create_directories(carpeta);
  barrer(carpeta);
  // The process id keeps two processes from writing the same partial file. The name must still end
  // in ".mp4", because ffmpeg picks the container from it.
  const fs::path parcial = carpeta / (destino.stem().string() + "." + std::to_string(::getpid()) + ".parcial.mp4");
  // A width of -2 keeps the aspect ratio and rounds to an even number: 1920x1080 at height 360
  // becomes 640x360.
  std::vector<std::string> c{herramientas::ruta("ffmpeg"), "-v", "error", "-y", "-i",
                             fs::absolute(fs::path(video_file)).string(), "-vf", "scale=-2:" + std::to_string(alto)};
  c.insert(c.end(), CODIFICADOR().begin(), CODIFICADOR().end());
  c.insert(c.end(), {"-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", parcial.string()});
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  int codigo = -1;
  try {
    codigo = plataforma::ejecutar(c, op).codigo;
  } catch (...) {
    std::error_code ec;
    fs::remove(parcial, ec);
    throw;
  }
  std::error_code ec;
  // An exit status of 0 without an output file is also a failure.
  if (codigo != 0 || !fs::exists(parcial, ec)) {
    fs::remove(parcial, ec);
    return false;
  }
  plataforma::reemplazar(parcial, destino);
  return true;
}

int generar_todas(const fs::path& data_folder, const Json& candidatos, std::ostream& salida) {
  int hechas = 0;
  if (!candidatos.is_array()) return 0;
  for (const auto& c : candidatos) {
    if (!c.is_object()) continue;
    // Entries that name no video are passed over without a line on `salida`.
    const std::string video = filas::Tramo(c).video();
    if (video.empty()) continue;
    const fs::path destino = ruta_proxy(data_folder, video);
    const std::string stem = destino.stem().string();
    std::error_code ec;
    if (fs::exists(destino, ec)) {
      salida << "  [Proxy] " << stem << ": ya estaba" << std::endl;
      continue;
    }
    // A false result costs one line and the loop goes on; an exception from generar ends the whole
    // batch.
    if (generar(video, destino)) {
      ++hechas;
      salida << "  [Proxy] " << stem << ": listo" << std::endl;
    } else {
      salida << "  [Proxy] " << stem << ": no se pudo generar" << std::endl;
    }
  }
  return hechas;
}

int principal(int argc, char** argv, std::ostream& salida, std::ostream& error) {
  if (argc < 2) {
    salida << "uso: lupreno <carpeta de datos>" << std::endl;
    return 2;
  }
  const fs::path carpeta = argv[1];
  const fs::path archivo = carpeta / proyecto::ARCHIVO_DISCURSOS;
  std::error_code ec;
  if (!fs::exists(archivo, ec)) {
    salida << "[Proxy] no hay speech_candidates.json en " << carpeta.string() << std::endl;
    return 1;
  }
  Json lista;
  try {
    Json j = herramientas::cargar(plataforma::leer_texto(archivo));
    if (!j.is_object()) throw herramientas::ErrorJson("speech_candidates.json no es un objeto");
    // A missing "candidates" key is an empty list, not an error, while a value of another type
    // goes to the handler below.
    lista = j.contains("candidates") ? j["candidates"] : Json::array();
    if (!lista.is_array()) throw herramientas::ErrorJson("\"candidates\" no es una lista");
  } catch (const std::exception& e) {
    error << "lupreno: " << archivo.string() << ": " << e.what() << std::endl;
    return 1;
  }
  salida << "  [Proxy] " << lista.size() << " candidato(s) a convertir" << std::endl;
  const int hechas = generar_todas(carpeta, lista, salida);
  salida << "  [Proxy] " << hechas << " copia(s) nuevas" << std::endl;
  // Copies that could not be made do not change the status; they show only in the printed lines.
  return 0;
}

}  // namespace lupreno
