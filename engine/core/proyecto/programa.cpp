#include "proyecto/programa.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <system_error>

#include "plataforma/plataforma.h"
#include "proyecto/archivos.h"
#include "proyecto/bloqueo.h"
#include "proyecto/manifiesto.h"

namespace proyecto {

const std::set<std::string>& DEL_PROGRAMA() {
  static const std::set<std::string> nombres{
      ARCHIVO,
      ".ruvo.lock",
      "chapurel.json",
      "calidad_parcial.json",
      "clip_profiles.json",
      "dias.json",
      "duraciones_enlaces.json",
      "edit_plan.json",
      "edit_plan_music.json",
      "escenas_cache.json",
      "footage_analysis.json",
      "music_candidates.json",
      "music_selection.json",
      "person_boxes.json",
      "run_number.json",
      "sellos.json",
      "session_report.json",
      "speech_candidates.json",
      "speech_overrides.json",
      "story_plan.json",
      "timeline.xml",
      "timeline_music.xml",
      "transcripts.json",
      "window_profiles.json",
      "registros",
      "speech_audio",
      "lupreno",
      "speech_thumbs",
      "reacciones_audio",
      "music_candidates",
      "vista",
      ".vista",
      "miniaturas",
      "curvas",
      "curvas.npz",
      "movimiento.json",
      "proxies",
      "ondas",
      "medios.json",
      "medios.lock",
      "mesa.json",
      "mesa.lock",
      "provisorios.json",
      ARCHIVO_VELANDRA_SIN_MODELO,
      "timeline_envio.xml",
      "sincronia.json",
      "relojes.json",
      "huellas_audio.npz",
      "informe-confianza.html",
  };
  return nombres;
}

const std::set<std::string>& DEL_USUARIO() {
  static const std::set<std::string> nombres{
      "marnepo_state.json", "frases_clave.json", "clip_labels.json", "ajustes.json",  "taste_profile.json",
      "cola_meta.json",     "session_split.json", "idiomas.json",    "velandra.json", "velandra",
      "relojes_usuario.json", "marnepo.jsonl",    "envios.json",     "respaldo",      "rotation_overrides.json",
  };
  return nombres;
}

bool del_programa(const std::string& nombre) {
  const auto& p = DEL_PROGRAMA();
  if (p.count(nombre)) return true;
  const std::string sufijo = ".tmp";
  if (nombre.size() > sufijo.size() && nombre.compare(nombre.size() - sufijo.size(), sufijo.size(), sufijo) == 0)
    return p.count(nombre.substr(0, nombre.size() - sufijo.size())) > 0;
  return false;
}

bool _tomado(const std::filesystem::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool tomado = false;
  try {
    plataforma::bloquear(fd, false);
  } catch (const std::system_error& e) {
    tomado = e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::operation_would_block;
  }
  ::close(fd);
  return tomado;
}

namespace {

// Whether a live job holds the project: its lock file names a living process (an unreadable lock
// counts as held).
bool trabajo_vivo(const std::filesystem::path& dir) {
  const int fd = ::open((dir / ARCHIVO_BLOQUEO).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno != ENOENT;
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n < 0) return true;
  std::istringstream in(std::string(buf, static_cast<std::size_t>(n)));
  std::string pid, marca;
  if (!(in >> pid)) return true;  // an empty lock is being written
  in >> marca;
  return vivo(herramientas::Json(pid), marca.empty() ? herramientas::Json(nullptr) : herramientas::Json(marca));
}

// Removes `ruta` when it is a regular file whose flock nobody holds and the path still names it
// once the lock is ours: a writer that opened it meanwhile finds its path gone and opens again.
void borrar_si_muerto(const std::filesystem::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat de_fd {}, de_ruta {};
  if (::fstat(fd, &de_fd) == 0 && S_ISREG(de_fd.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(ruta.c_str(), &de_ruta) == 0 && de_ruta.st_dev == de_fd.st_dev && de_ruta.st_ino == de_fd.st_ino)
    ::unlink(ruta.c_str());
  ::close(fd);
}

}  // namespace

void barrer_temporales(const std::filesystem::path& dir) {
  try {
    // Only a project folder: a camera folder given by mistake keeps every file of its own.
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_regular_file(dir / ARCHIVO, ec) || trabajo_vivo(dir)) return;
    for (std::filesystem::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      if (n.size() > 4 && n.ends_with(".tmp")) borrar_si_muerto(it->path());
    }
  } catch (const std::exception&) {
    // what cannot be looked at stays for the next start
  }
}

}  // namespace proyecto
