// The run over a whole clip: chunks nearest the shot first on HILOS threads, announced from the
// calling thread in that order as each is ready, then the project's size limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <new>

#include "cuadros/cuadros.h"
#include "eventos/error_motor.h"
#include "filas/evento.h"
#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "plataforma/adelantos.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace cuadros {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

bool temporal(const std::string& nombre) {
  return nombre.size() >= 3 && nombre[0] == '.' && nombre[1] == 't' && nombre[2] >= '0' && nombre[2] <= '9';
}

// Seconds since the last change of `p` (its own entry, links not followed).
double edad(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) throw fs::filesystem_error("lstat", p, std::error_code(errno, std::generic_category()));
  timespec ahora{};
  ::clock_gettime(CLOCK_REALTIME, &ahora);
  return static_cast<double>(ahora.tv_sec - st.st_mtim.tv_sec) +
         static_cast<double>(ahora.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
}

// The bytes of the regular files directly inside `carpeta`.
double peso(const fs::path& carpeta) {
  double total = 0.0;
  for (const auto& e : fs::directory_iterator(carpeta))
    if (e.symlink_status().type() == fs::file_type::regular) total += static_cast<double>(e.file_size());
  return total;
}

// Another run (of this clip, maybe in another process) is writing into it now.
bool en_uso(const fs::path& carpeta) {
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (!temporal(it->path().filename().string())) continue;
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) == 0) {
      timespec ahora{};
      ::clock_gettime(CLOCK_REALTIME, &ahora);
      if (ahora.tv_sec - st.st_mtim.tv_sec < 60) return true;
    }
  }
  return false;
}

struct Hecho {
  long long k = 0;
  long long n = 0;
  bool ok = false;
  std::exception_ptr sin_memoria;  // the chunk ran out of memory: the run's failure, not the clip's
};

// Keeps the chunks of `out` only when they were made from `version` of the clip; otherwise, for
// another file at the clip's path or the clip before it was whole, deletes them and records
// `version`.
void solo_de_esta_version(const fs::path& out, const std::optional<std::string>& version) {
  const fs::path marca = out / MARCA_CLIP;
  std::string antes;
  try {
    antes = plataforma::leer_bytes(marca, 256);
  } catch (const std::system_error&) {
    // none yet, or unreadable: the chunks are not known to be this clip's
  }
  if (version && antes == *version) return;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string n = e.path().filename().string();
    if (!n.starts_with("tramo-")) continue;
    std::error_code ec;
    fs::remove(e.path(), ec);
  }
  herramientas::escribir_texto(marca, version.value_or(""));
}

}  // namespace

Tramos tramos(double dur, double fps, std::optional<double> con_imagen) {
  Tramos t;
  t.por_tramo = std::max(1LL, herramientas::redondear_entero(std::max(4.0, dur / 30.0) * fps));
  t.largo = static_cast<double>(t.por_tramo) / fps;
  t.total = esperados(std::min(dur, con_imagen.value_or(dur)), fps);
  t.cuantos = (t.total + t.por_tramo - 1) / t.por_tramo;
  return t;
}

std::vector<long long> orden(const Tramos& t, double centro) {
  std::vector<long long> r;
  for (long long k = 0; k < t.cuantos; ++k) r.push_back(k);
  std::stable_sort(r.begin(), r.end(), [&](long long a, long long b) {
    return std::abs((static_cast<double>(a) + 0.5) * t.largo - centro) <
           std::abs((static_cast<double>(b) + 0.5) * t.largo - centro);
  });
  return r;
}

void _barrer(const fs::path& out, double edad_s) {
  for (const auto& e : fs::directory_iterator(out)) {
    if (!temporal(e.path().filename().string())) continue;
    double a;
    try {
      a = edad(e.path());
    } catch (const fs::filesystem_error& x) {
      if (x.code() == std::errc::no_such_file_or_directory) continue;  // another run took it away
      throw;
    }
    if (a > edad_s) {
      std::error_code ec;
      fs::remove(e.path(), ec);
    }
  }
}

void _recortar(const fs::path& raiz, const fs::path& actual, double limite) {
  struct Candidata {
    fs::path ruta;
    fs::file_time_type cuando;
    double peso;
  };
  std::vector<Candidata> otras;
  const fs::path propia = actual.lexically_normal();
  for (const auto& e : fs::directory_iterator(raiz)) {
    if (e.symlink_status().type() != fs::file_type::directory) continue;  // files and links stay
    if (e.path().lexically_normal() == propia) continue;
    otras.push_back({e.path(), fs::last_write_time(e.path()), 0.0});
  }
  std::stable_sort(otras.begin(), otras.end(), [](const Candidata& a, const Candidata& b) { return a.cuando < b.cuando; });
  double total = peso(actual);
  for (auto& c : otras) {
    c.peso = peso(c.ruta);
    total += c.peso;
  }
  for (const auto& c : otras) {
    if (total <= limite) break;
    if (en_uso(c.ruta)) continue;
    std::error_code ec;
    fs::remove_all(c.ruta, ec);  // never follows a link inside
    total -= c.peso;
  }
}

Json generar(const fs::path& d, const std::string& video, long long giro, double centro, const Emisor& ev,
             const Limites& limites) {
  // The clip as it is before anything is read from it: a file still growing is another next time.
  const auto version = plataforma::version_en_texto(video);
  // An empty file (a copy that never began) is unreadable, like one that cannot be opened.
  if (version && version->starts_with("0:")) throw eventos::ErrorMotor("archivo_ilegible", {{"archivo", video}});
  const Medida m = _medir(video, limites.sonda_s);
  if (!(m.duracion > 0.0)) return Json::object();
  const double dur = m.duracion;
  const double fps = fps_para(dur, m.fps);
  const fs::path out = carpeta(d, video, fps, giro);
  fs::create_directories(out);
  if (::utimensat(AT_FDCWD, out.c_str(), nullptr, 0) != 0)
    throw fs::filesystem_error("utimensat", out, std::error_code(errno, std::generic_category()));
  // Chunks over the instants that have a frame; a clip whose picture ends early has fewer.
  const double hasta = std::max(0.0, m.con_imagen());
  const Tramos t = tramos(dur, fps, hasta);
  const std::vector<long long> lista = orden(t, centro);
  Json datos{{"carpeta", out.string()}, {filas::evento::kFps, fps}, {"total", t.total}, {"duracion", dur}};
  _barrer(out);
  solo_de_esta_version(out, version);
  _reanudar();

  const std::string pid = std::to_string(::getpid());
  const double fps_fuente = m.fps;
  auto uno = [out, video, hasta, fps, fps_fuente, giro, t, pid, limites](long long k) -> long long {
    const fs::path final_ = out / ("tramo-" + std::to_string(k) + ".mjpeg");
    // Reused whole only: one left short (a clip read while it was copied) is made again.
    if (const long long n = _contar_archivo(final_); n > 0 && n >= std::min(t.por_tramo, t.total - k * t.por_tramo))
      return n;
    std::error_code ec;
    const fs::path tmp = out / (".t" + std::to_string(k) + "-" + pid + ".mjpeg");
    const double a = static_cast<double>(k) * t.largo;
    const long long n = _tramo(video, a, std::min(t.largo, hasta - a), fps, fps_fuente, giro, tmp, limites);
    if (n > 0 && !cortado() && !plataforma::interrupcion_pendiente()) fs::rename(tmp, final_);
    fs::remove(tmp, ec);
    return n;
  };

  // Started nearest first, HILOS at a time; announced in that same order as each is ready.
  auto cola = std::make_shared<plataforma::EnOrden<Hecho>>(lista.size());
  plataforma::Fondo fondo(HILOS);
  long long perdidos = 0;  // chunks that gave no image or failed
  try {
    for (std::size_t i = 0; i < lista.size(); ++i) {
      const long long k = lista[i];
      fondo.enviar([cola, uno, i, k] {
        Hecho h{k, 0, false, nullptr};
        try {
          h.n = uno(k);
          h.ok = true;
        } catch (const std::bad_alloc&) {
          h.sin_memoria = std::current_exception();
        } catch (...) {
          // the chunk is lost; a later run extracts it again
        }
        cola->poner(i, h);
      });
    }
    for (long long hecho = 1; hecho <= t.cuantos; ++hecho) {
      const Hecho h = cola->tomar();
      if (h.sin_memoria) std::rethrow_exception(h.sin_memoria);
      if (!h.ok || h.n == 0) ++perdidos;
      if (!h.ok) continue;
      // A short last chunk is where the picture ends: the clip's total is what it gave, from
      // this event on. A short one before it leaves a gap: the run is not finished.
      if (h.n > 0 && h.n < std::min(t.por_tramo, t.total - h.k * t.por_tramo)) {
        if (h.k + 1 == t.cuantos)
          datos["total"] = h.k * t.por_tramo + h.n;
        else
          ++perdidos;
      }
      if (h.n > 0) {
        Json c = datos;
        c["archivo"] = (out / ("tramo-" + std::to_string(h.k) + ".mjpeg")).string();
        c["desde"] = h.k * t.por_tramo;
        c["hasta"] = h.k * t.por_tramo + h.n;
        ev("cuadros", c);
      }
      ev("progreso", Json{{"etapa", "cuadros"},
                          {"hecho", hecho},
                          {"total", t.cuantos},
                          {"unidad", "tramos"},
                          {"global", herramientas::redondear(static_cast<double>(hecho) / static_cast<double>(t.cuantos), 4)},
                          {"restante_s", nullptr}});
    }
  } catch (...) {
    // Every extraction of the process stops; the chunks running wind down before this passes on.
    _cortar();
    fondo.descartar();
    {
      plataforma::SinInterrupcion sin;
      fondo.cerrar();
    }
    throw;
  }
  fondo.cerrar();
  _recortar(out.parent_path(), out);
  // The frames the application was told of are not all there: not a finished run.
  if (perdidos > 0) throw eventos::ErrorMotor("archivo_ilegible", {{"archivo", video}});
  return datos;
}

}  // namespace cuadros
