/*
 * Feeds the live candidate table while videos wait in the queue. A queue pass first rewrites
 * provisorios.json for the queued videos and publishes, then lets up to four threads read
 * container headers for those whose stored facts are stale. The calling thread collects the
 * answers, writes cola_meta.json and publishes again. Files are written before the publication
 * that follows them, so a publisher that reads them finds the current content. The notice about a
 * missing publisher depends on one flag shared by the whole process.
 */
#include "ostrival/mesa_cola.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <set>
#include <thread>

#include "filas/metraje.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "ostrival/camaras_modelo.h"
#include "ostrival/servicios.h"
#include "ostrival/tiempos_fechas.h"
#include "ostrival/tiempos_inicio.h"
#include "plataforma/interrupcion.h"

namespace ostrival {

namespace {

std::atomic<bool> sin_publicador_avisado{false};

double ahora() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// File modification time as the file system reports it, seconds since the epoch.
std::optional<double> mtime_de(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}


}  // namespace

void olvidar_aviso_sin_publicador() { sin_publicador_avisado = false; }

Json provisorios_mesa(const ProvisoriosMesa& f, const std::shared_ptr<CurvaPasada>& curva, const std::string& ruta,
                      const Json& escenas, const Json& skill) {
  return f ? f(curva, ruta, escenas, skill) : Json::array();
}

// The facts come from the cached or freshly read header and from the file's status, so a file
// whose header opens but whose status fails still gives nullopt.
std::optional<Json> metadatos_rapidos(const fs::path& v) {
  double duracion = 0.0;
  std::string texto;
  std::optional<double> mtime;
  {
    const std::shared_ptr<const Cabecera> c = cabecera(v);
    if (!c) return std::nullopt;
    // The header counts microseconds: 12500000 becomes 12.5 seconds. An unknown or non-positive
    // value leaves 0, which is rejected below.
    if (c->duracion != AV_NOPTS_VALUE && c->duracion > 0) duracion = c->duracion / 1000000.0;
    texto = valor_de(c->metadatos, "creation_time");
    // The loop stops at the first stream with a non-empty tag, and does not run when the container
    // itself has one.
    for (std::size_t i = 0; texto.empty() && i < c->flujos.size(); ++i) texto = valor_de(c->flujos[i].metadatos, "creation_time");
    mtime = mtime_de(v);
  }
  if (!mtime) return std::nullopt;
  if (duracion <= 0) return std::nullopt;
  std::optional<double> inicio;
  if (!texto.empty()) {
    std::string t;
    for (char c : texto) {
      if (c == 'Z')
        t += "+00:00";
      else
        t += c;
    }
    const auto f = leer_iso8601(t);
    // Subtracting the offset turns local time into UTC: 12:00 at +02:00 becomes 10:00. A text
    // without an offset cannot be placed in UTC, so it is ignored in favour of the file's time.
    if (f && f->desfase_s) inicio = static_cast<double>(f->micros_locales - *f->desfase_s * 1000000) / 1e6;
  }
  Json r = Json::object();
  filas::MetadatosEditables(r).fijar_duracion(duracion);
  // The fallback takes the modification time as the end of the recording: an mtime of 1000 and a
  // duration of 60 give a start of 940.
  filas::MetrajeEditable(r).fijar_inicio(inicio ? *inicio : *mtime - duracion);
  r["mtime"] = *mtime;
  return r;
}

void publicar_mesa_registrado(const fs::path& o, const PublicarMesa& f) {
  if (!f) {
    // The exchange returns the old value and sets the new one in a single step, so of several
    // threads arriving together one logs.
    if (!sin_publicador_avisado.exchange(true))
      tprint("  [Mesa] sin tabla de candidatos en este motor: se escriben los archivos, no se publica");
    return;
  }
  f(o);
}

double _publicar_mesa(const fs::path& o, const PublicarMesa& publicar) {
  try {
    publicar_mesa_registrado(o, publicar);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Mesa] no se publicó (" + herramientas::tipo_error(e) + ": " + e.what() + ")");
  }
  return ahora();
}

double _mesa_en_cola(const fs::path& output_dir, const std::vector<std::string>& videos, const PublicarMesa& publicar,
                     const Json& ya, const LectorCabecera& lector) {
  // An empty reader is replaced here, before the threads start, so that they can call it without
  // checking.
  const LectorCabecera leer = lector ? lector : LectorCabecera(metadatos_rapidos);
  const fs::path p = output_dir / ARCHIVO_PROVISORIOS;
  try {
    Json prev = Json::object();
    try {
      if (fs::exists(p)) prev = herramientas::leer_json(p);
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
      prev = Json::object();
    }
    // Unreadable JSON counts as empty and is rewritten, but readable JSON that is not an object
    // goes to the outer handler: the file stays as it was and nothing is published.
    if (!prev.is_object()) throw herramientas::ErrorJson(std::string(ARCHIVO_PROVISORIOS) + " no es un objeto");
    Json nuevo = Json::object();
    // The new object follows the queue, so videos no longer queued drop out. A video without
    // earlier rows gets null, which stays distinct from an empty list of rows.
    for (const auto& v : videos) nuevo[v] = prev.contains(v) ? prev[v] : Json(nullptr);
    herramientas::escribir_json(p, nuevo, herramientas::kFormaUtf8);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint("  [Mesa] no se publicó en cola (" + herramientas::tipo_error(e) + ": " + e.what() + ")");
    return ahora();
  }
  // This time also starts the interval that limits the publications of the collecting loop.
  double ultima = _publicar_mesa(output_dir, publicar);

  std::set<std::string> en_cola(videos.begin(), videos.end());
  Json meta = Json::object();
  try {
    const Json m = herramientas::leer_json(output_dir / COLA_META);
    // Facts of videos that left the queue are dropped here, so the next write of cola_meta.json no
    // longer holds them.
    if (m.is_object())
      for (const auto& [k, val] : m.items())
        if (en_cola.count(k)) meta[k] = val;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    meta = Json::object();
  }

  // A member that is not an object, or without a number mtime, is stale.
  auto leido = [&](const std::string& v) {
    if (!meta.contains(v) || !meta[v].is_object()) return false;
    const Json& mt = herramientas::miembro(meta[v], "mtime");
    if (!mt.is_number()) return false;
    const auto actual = mtime_de(v);
    // The comparison is for equality, not for newer: a file replaced by one with an older date is
    // read again too.
    return actual && mt.get<double>() == *actual;
  };
  std::vector<std::string> faltan;
  for (const auto& v : videos) {
    const bool en_ya = ya.is_object() ? ya.contains(v) : false;
    if (!en_ya && !leido(v)) faltan.push_back(v);
  }
  if (faltan.empty()) return ultima;

  // At most 4 header reads at once; results taken in queue order.
  std::vector<std::future<std::optional<Json>>> futuros(faltan.size());
  // One promise per video lets the loop below take answers in queue order, whichever thread
  // finishes first.
  std::vector<std::promise<std::optional<Json>>> promesas(faltan.size());
  for (size_t i = 0; i < faltan.size(); ++i) futuros[i] = promesas[i].get_future();
  std::atomic<size_t> siguiente{0};
  std::vector<std::thread> hilos;
  const size_t n_hilos = std::min<size_t>(4, faltan.size());
  for (size_t h = 0; h < n_hilos; ++h) {
    hilos.emplace_back([&] {
      // The shared counter hands each index to one thread, so no promise is set twice.
      for (size_t i; (i = siguiente++) < faltan.size();) {
        try {
          promesas[i].set_value(leer(faltan[i]));
        } catch (...) {
          // An exception leaving a thread's function would end the process, so it travels through
          // the promise and reappears at get().
          promesas[i].set_exception(std::current_exception());
        }
      }
    });
  }
  // Declared after the threads and the data they use, this object is destroyed first, so the
  // threads are joined before the promises and the counter go away.
  struct Unir {
    std::vector<std::thread>& h;
    ~Unir() {
      for (auto& t : h)
        if (t.joinable()) t.join();
    }
  } unir{hilos};

  try {
    bool nuevos = false;
    for (size_t i = 0; i < faltan.size(); ++i) {
      // Waits for this video's answer. A reader's exception is rethrown here and ends the
      // collection for the videos after it, while a plain nullopt just leaves its video without
      // facts.
      const std::optional<Json> m = futuros[i].get();
      if (m) {
        meta[faltan[i]] = *m;
        nuevos = true;
      }
      // The interval is checked as answers arrive, not by a timer, so facts held back wait for a
      // later answer or for the final write.
      if (nuevos && ahora() - ultima >= COLA_CADA) {
        herramientas::escribir_json(output_dir / COLA_META, meta);
        ultima = _publicar_mesa(output_dir, publicar);
        nuevos = false;
      }
    }
    if (nuevos) {
      herramientas::escribir_json(output_dir / COLA_META, meta);
      ultima = _publicar_mesa(output_dir, publicar);
    }
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    // The threads are not told to stop: they work through the remaining videos before the joins
    // return.
    for (auto& t : hilos)
      if (t.joinable()) t.join();
    tprint("  [Mesa] sin duraciones en cola (" + herramientas::tipo_error(e) + ": " + e.what() + ")");
  }
  return ultima;
}

void piezas_mesa(Piezas& p) {
  p.mesa_en_cola = [](const fs::path& salida, const std::vector<std::string>& videos, const Json& ya,
                      const ServiciosAnalisis& s) { return _mesa_en_cola(salida, videos, s.publicar_mesa, ya); };
  p.publicar_mesa = [](const fs::path& salida, const ServiciosAnalisis& s) { return _publicar_mesa(salida, s.publicar_mesa); };
}

}  // namespace ostrival
