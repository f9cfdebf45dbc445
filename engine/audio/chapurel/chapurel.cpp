/*
 * Finds applause and shorter reactions in the audio of videos and keeps them in one cache file per
 * output folder. Samples stream from the decoder into Extractor, which reduces them to a time, a
 * level and a spectral flatness per window, and detect_events turns those series into events.
 * ensure_chapurel measures outdated files on worker threads, while the calling thread alone
 * changes the cache, reports progress and writes the file. adelantar may measure a file earlier
 * and leave the result in a process-wide store, where ensure_chapurel finds it as long as the
 * file's stamp is the same.
 */
#include "chapurel/chapurel.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <functional>
#include <thread>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "filas/segmentos.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "medios/pcm.h"
#include "herramientas/registro.h"
#include "plataforma/adelantos.h"
#include "plataforma/interrupcion.h"

namespace fs = std::filesystem;

namespace chapurel {

namespace {

// Allocated once and not freed, so a thread that logs while the process is ending still finds it.
herramientas::CanalRegistro& canal() {
  static auto* c = new herramientas::CanalRegistro("chapurel");
  return *c;
}

void log_debug(const std::string& texto) { canal().debug(texto); }

// A file whose measurement failed, with the failure, as a warning of the log.
void avisar_fallo(const std::string& ruta, const std::exception_ptr& e) {
  // Stays as the text when what was thrown does not derive from std::exception.
  std::string que = "fallo desconocido";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    que = x.what();
  } catch (...) {
  }
  canal().aviso(ruta + ": no se pudieron medir las reacciones (" + que + "); se miden de nuevo la próxima vez");
}

std::string absoluta(const std::string& ruta) {
  std::error_code ec;
  const fs::path a = fs::absolute(ruta, ec);
  return ec ? ruta : a.string();
}

// "mtime|size", the modification time rounded to the whole second (ties to even); links followed.
std::string sello(const std::string& ruta) {
  // A failing stat throws filesystem_error, and the callers rely on that type: al_dia keeps the
  // entry, clave_adelanto gives no key and ensure_chapurel drops the file.
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) {
    throw fs::filesystem_error("stat", fs::path(ruta), std::error_code(errno, std::generic_category()));
  }
  const double mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  return herramientas::fijo(mtime, 0) + "|" + std::to_string(static_cast<long long>(st.st_size));
}

// Decodes the file's audio as _decode_mono does, handing the samples to `recibir` as they come
// instead of keeping them; false where _decode_mono gives nullopt.
bool decodificar_mono(const std::string& video_path, int sr, double limite_s,
                      const std::function<void(std::span<const float>)>& recibir) {
  medios::PedidoPcm pedido;
  pedido.archivo = absoluta(video_path);
  pedido.tasa = sr;
  pedido.salida = "pipe:1";
  pedido.limite_s = limite_s;
  const auto r = medios::pcm_f32(pedido, recibir);
  if (!r.corrio) {
    log_debug(r.fallo);
    return false;
  }
  // Samples already handed over do not count as a measurement when time ran out: a partial track
  // would look like a complete one with fewer reactions.
  if (r.vencido) {
    log_debug(video_path + ": decodificación cortada a los " + herramientas::fijo(limite_s, 0) + " s");
    return false;
  }
  // Each sample is a 4-byte float, so a total of 4002 bytes means the stream was cut inside one.
  // That is an error and not the quiet `false` of a decoder that did not finish.
  if (r.bytes % 4 != 0) {
    throw std::runtime_error("audio decodificado de " + std::to_string(r.bytes) + " bytes: no es un múltiplo de 4");
  }
  return true;
}

// One file's events; nullopt when the decoder did not run to its end (no measurement). The
// windows are measured as the samples come, so the whole track is never held.
std::optional<Json> medir(const std::string& ruta, const Json& cfg) {
  const int sr = cfg.at("sr").get<int>();
  Extractor ventanas(sr, cfg.at("hop").get<double>(), cfg.at("win").get<double>());
  if (!decodificar_mono(ruta, sr, 1800.0, [&](std::span<const float> m) { ventanas.agregar(m); })) return std::nullopt;
  // Fewer samples than one second holds give an empty list, which is a valid measurement and is
  // cached, unlike nullopt.
  if (ventanas.muestras() < sr) return Json::array();
  const Ventanas v = std::move(ventanas).resultado();
  return detect_events(v.t, v.db, v.flat, cfg);
}

}  // namespace

std::optional<std::vector<float>> _decode_mono(const std::string& video_path, int sr, double limite_s) {
  std::vector<float> x;
  if (!decodificar_mono(video_path, sr, limite_s, [&](std::span<const float> m) { x.insert(x.end(), m.begin(), m.end()); }))
    return std::nullopt;
  return x;
}

// Both lengths are cut down to whole samples: at 16000 Hz a hop of 0.25 s is 4000. A hop of 0
// would keep the loop in `agregar` on the same samples forever, hence the check.
Extractor::Extractor(int sr, double hop_s, double win_s)
    : sr_(sr), hop_(static_cast<long long>(sr * hop_s)), win_(static_cast<long long>(sr * win_s)) {
  if (hop_ < 1 || win_ < 1) throw std::invalid_argument("_features: hop o win por debajo de una muestra");
  w_.resize(static_cast<std::size_t>(win_));
  for (long long j = 0; j < win_; ++j) {
    // A Hann window that reaches 0 at both ends; five samples give 0, 0.5, 1, 0.5, 0. A single
    // sample would divide by zero, so it gets weight 1.
    w_[j] = win_ > 1
                ? static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(j) / static_cast<double>(win_ - 1)))
                : 1.0f;
  }
  f_.resize(static_cast<std::size_t>(win_));
}

// The result does not depend on how the samples are split into blocks, since a window is measured
// only once it is complete. `i_` is the next window, `total_` the samples received so far and
// `base_` the position in the track of the first sample still in `buf_`.
void Extractor::agregar(std::span<const float> x) {
  buf_.insert(buf_.end(), x.begin(), x.end());
  total_ += static_cast<long long>(x.size());
  // With hop 2 and win 4, five samples complete window 0 but not window 1, which needs six.
  // Samples at the end that fill no window are not measured.
  while (i_ * hop_ + win_ <= total_) {
    const float* s = buf_.data() + (i_ * hop_ - base_);
    double m = 0.0;
    for (long long j = 0; j < win_; ++j) {
      f_[j] = s[j] * w_[j];
      m += static_cast<double>(f_[j]) * static_cast<double>(f_[j]);
    }
    m /= static_cast<double>(win_);
    const auto F = herramientas::rfft(std::span<const float>(f_), static_cast<std::size_t>(win_));
    double suma_log = 0.0, suma = 0.0;
    for (const auto& c : F) {
      // The small addend keeps the logarithm finite in digital silence.
      const double p = std::norm(c) + 1e-12;
      suma_log += std::log(p);
      suma += p;
    }
    const double nb = static_cast<double>(F.size());
    // The time of a window is its centre: window 3 with hop 4000 and win 8000 at 16000 Hz is
    // (12000 + 4000) / 16000 = 1.0 s.
    v_.t.push_back((static_cast<double>(i_ * hop_) + static_cast<double>(win_) / 2.0) / sr_);
    v_.db.push_back(20.0 * std::log10(std::sqrt(m + 1e-12)));
    // Geometric over arithmetic mean of the power: near 0 for a pure tone, near 1 for noise.
    // Digital silence also gives 1, at -120 dB, which is why detect_events looks at the level too.
    v_.flat.push_back(std::exp(suma_log / nb) / (suma / nb));
    ++i_;
  }
  // Samples no later window reads go, a block at a time.
  const long long soltar = std::min<long long>(i_ * hop_ - base_, static_cast<long long>(buf_.size()));
  // Waiting until half the buffer can go keeps the cost of moving the rest low.
  if (soltar > 0 && soltar >= static_cast<long long>(buf_.size()) / 2) {
    buf_.erase(buf_.begin(), buf_.begin() + soltar);
    base_ += soltar;
  }
}

Ventanas _features(std::span<const float> x, int sr, double hop_s, double win_s) {
  Extractor e(sr, hop_s, win_s);
  e.agregar(x);
  return std::move(e).resultado();
}

// Both ends of a run are inclusive: the mask 0 1 1 0 1 gives (1,2) and (4,4).
std::vector<std::pair<std::size_t, std::size_t>> _runs(const std::vector<bool>& mask) {
  std::vector<std::pair<std::size_t, std::size_t>> r;
  std::size_t i = 0;
  while (i < mask.size()) {
    if (!mask[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < mask.size() && mask[j + 1]) ++j;
    r.emplace_back(i, j);
    i = j + 1;
  }
  return r;
}

Json detect_events(const std::vector<double>& t, const std::vector<double>& db, const std::vector<double>& flat,
                   const Json& cfg) {
  Json out = Json::array();
  const std::size_t n = flat.size();
  if (n == 0) return out;
  if (t.size() != n || db.size() != n) throw std::invalid_argument("detect_events: series de largos distintos");
  // The median is the file's own reference, so an event is a stretch noisier than what is usual in
  // that recording.
  const double med_flat = herramientas::mediana(flat);
  const double hop = cfg.at("hop").get<double>();
  // Smoothing length in windows, at least 1: 0.5 s with a hop of 0.25 s gives 2.
  const long long k = std::max(1LL, static_cast<long long>(herramientas::redondear(cfg.at("smooth").get<double>() / hop)));
  std::vector<double> sm(n);
  if (k > 1) {
    const long long mitad = k / 2;
    for (long long i = 0; i < static_cast<long long>(n); ++i) {
      double s = 0.0;
      // An even k reaches one window further back than forward: k = 4 covers i-2 to i+1.
      // Neighbours outside the series add nothing while the divisor stays k, so values at both
      // ends come out lower.
      for (long long j = i - mitad; j < i - mitad + k; ++j) {
        if (j >= 0 && j < static_cast<long long>(n)) s += flat[j];
      }
      sm[i] = s / static_cast<double>(k);
    }
  } else {
    sm = flat;
  }
  const double flat_ratio = cfg.at("flat_ratio").get<double>();
  // The higher of the two limits applies: with a floor of 0.1, a ratio of 2 and a median of 0.2
  // the threshold is 0.4.
  const double thr = std::max(cfg.at("flat_floor").get<double>(), flat_ratio * med_flat);
  // Despite its name this is the level a window must exceed: with the loudest at -10 dB and
  // silence_db 40, those at -50 dB or below are out however flat they are.
  const double techo = *std::max_element(db.begin(), db.end()) - cfg.at("silence_db").get<double>();
  std::vector<bool> mask(n);
  for (std::size_t i = 0; i < n; ++i) mask[i] = sm[i] >= thr && db[i] > techo;
  const auto runs = _runs(mask);
  if (runs.empty()) return out;

  const double merge_gap = cfg.at("merge_gap").get<double>();
  std::vector<std::pair<std::size_t, std::size_t>> merged{runs.front()};
  for (std::size_t r = 1; r < runs.size(); ++r) {
    // The gap runs from the last window of one run to the first of the next: 1.0 s and 1.4 s join
    // under a merge_gap of 0.5. The windows in between then belong to the event and count in its
    // duration and mean flatness.
    if (t[runs[r].first] - t[merged.back().second] <= merge_gap) {
      merged.back().second = runs[r].second;
    } else {
      merged.push_back(runs[r]);
    }
  }
  const double min_d = cfg.at("min_duration").get<double>(), max_d = cfg.at("max_duration").get<double>();
  const double full = cfg.at("strength_full_ratio").get<double>();
  for (const auto& [i0, i1] : merged) {
    // Measured between window centres, so a run of a single window lasts 0.
    const double start = t[i0], end = t[i1], dur = end - start;
    if (dur < min_d || dur > max_d) continue;
    std::size_t pico = i0;
    double suma = 0.0;
    for (std::size_t i = i0; i <= i1; ++i) {
      if (sm[i] > sm[pico]) pico = i;
      suma += sm[i];
    }
    // The lower bound avoids dividing by zero when the median flatness is 0.
    const double ratio = sm[pico] / std::max(med_flat, 0.000001);
    // Grows in a line from 0 at flat_ratio to 1 at strength_full_ratio: with 2 and 6, a ratio of 3
    // gives 0.25. The two settings must differ.
    const double fuerza = std::min(1.0, std::max(0.0, (ratio - flat_ratio) / (full - flat_ratio)));
    // `kind` depends on the unrounded duration alone, with 1.2 s already an aplauso; the other
    // values are rounded only for output.
    out.push_back({{filas::segmentos::kInicio, herramientas::redondear(start, 3)},
                   {filas::segmentos::kFin, herramientas::redondear(end, 3)},
                   {"peak_t", herramientas::redondear(t[pico], 3)},
                   {"strength", herramientas::redondear(fuerza, 3)},
                   {"ratio", herramientas::redondear(ratio, 1)},
                   {"flatness", herramientas::redondear(suma / static_cast<double>(i1 - i0 + 1), 3)},
                   {"kind", dur >= 1.2 ? "aplauso" : "reaccion"}});
  }
  return out;
}

Json detect_events(const std::vector<double>& t, const std::vector<double>& db, const std::vector<double>& flat) {
  return detect_events(t, db, flat, config::AUDIO());
}

// An unfinished decode and a track without reactions both come out as an empty list here;
// ensure_chapurel calls `medir` to tell them apart.
Json extract_reactions(const std::string& video_path, const Json& cfg) {
  return medir(video_path, cfg).value_or(Json::array());
}

Json extract_reactions(const std::string& video_path) { return extract_reactions(video_path, config::AUDIO()); }

namespace {

// The cached files of `output_dir` measured with this version of the settings; {} when none.
Json leer_cache(const fs::path& output_dir, const Json& cfg) {
  const fs::path cache_path = output_dir / CACHE_FILE;
  std::error_code ec;
  if (!fs::exists(cache_path, ec)) return Json::object();
  try {
    const Json d = herramientas::leer_json(cache_path);
    // Thrown only to reach the handler below, so a wrong top level ends like unreadable JSON:
    // logged and taken as an empty cache.
    if (!d.is_object()) throw herramientas::ErrorJson(cache_path.string() + ": no es un objeto JSON");
    if (d.contains("version") && d["version"] == cfg.at("version")) {
      const Json& files = herramientas::miembro(d, "files");
      if (files.is_object()) return files;
    }
  } catch (const std::exception& e) {
    // Comes first so that an interruption goes on to the caller and is not taken for a damaged
    // cache.
    plataforma::relanzar_interrupcion();
    log_debug(e.what());
  }
  return Json::object();
}

// True when the cache holds `key` as the file now is (or the file cannot be looked at).
bool al_dia(const Json& cache, const std::string& key) {
  const Json& entrada = herramientas::miembro(cache, key);
  // Without an entry the file is due for measuring even if it cannot be looked at; the exception
  // below only protects events already known.
  if (!herramientas::verdadero(entrada)) return false;
  try {
    const Json& s = herramientas::miembro(entrada, "stamp");
    return s.is_string() && s.get<std::string>() == sello(key);
  } catch (const fs::filesystem_error&) {
    return true;
  }
}

// Measurements made ahead, by "<stamp>|<path>": a file changed since is measured again.
plataforma::Adelantos<std::optional<Json>>& adelantadas() {
  static auto* a = new plataforma::Adelantos<std::optional<Json>>;
  return *a;
}

std::optional<std::string> clave_adelanto(const std::string& ruta) {
  try {
    return sello(ruta) + "|" + ruta;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

// The file's measurement: the one made ahead when the file is unchanged, else measured now.
std::optional<Json> medir_o_tomar(const std::string& ruta, const Json& cfg) {
  // A result made ahead is accepted whatever it holds, so a decode that did not finish is not
  // tried again here.
  if (const auto k = clave_adelanto(ruta))
    if (auto r = adelantadas().tomar(*k)) return std::move(*r);
  return medir(ruta, cfg);
}

}  // namespace

// Reads the cache but does not write it: the result waits in memory for ensure_chapurel. A file
// that cannot be looked at has no key and is skipped.
void adelantar(const std::string& video_path, const fs::path& output_dir) {
  const Json& cfg = config::AUDIO();
  if (al_dia(leer_cache(output_dir, cfg), video_path)) return;
  const auto k = clave_adelanto(video_path);
  if (!k) return;
  adelantadas().calcular(*k, [&] { return medir(video_path, cfg); });
}

Json ensure_chapurel(const std::vector<std::string>& video_paths, const fs::path& output_dir, bool force,
                     int max_workers, const Progreso& progress) {
  const Json& cfg = config::AUDIO();
  const fs::path cache_path = output_dir / CACHE_FILE;
  // With `force` the cache starts empty, so writing it also drops entries of files that are not in
  // `video_paths`; without it they stay.
  Json cache = force ? Json::object() : leer_cache(output_dir, cfg);

  std::vector<std::string> todo;
  for (const std::string& key : video_paths)
    if (!al_dia(cache, key)) todo.push_back(key);

  if (!todo.empty()) {
    struct Hecho {
      std::size_t i;
      std::optional<Json> eventos;
      std::exception_ptr fallo;
    };
    std::mutex m;
    std::condition_variable cv;
    std::deque<Hecho> hechos;
    std::atomic<std::size_t> siguiente{0};
    std::atomic<bool> parar{false};
    std::atomic<int> terminados{0};
    std::vector<std::thread> hilos;
    // Never more threads than files and at least one: 4 workers for 2 files give 2, and a
    // max_workers of 0 gives 1.
    const int n_hilos = std::max(1, std::min<int>(max_workers, static_cast<int>(todo.size())));
    for (int h = 0; h < n_hilos; ++h) {
      hilos.emplace_back([&] {
        for (;;) {
          // The atomic increment gives each index to a single thread. `parar` is looked at only
          // between files, so one already started runs to its end.
          const std::size_t i = parar ? todo.size() : siguiente++;
          if (i >= todo.size()) break;
          Hecho r{i, std::nullopt, nullptr};
          try {
            r.eventos = medir_o_tomar(todo[i], cfg);
          } catch (...) {
            r.fallo = std::current_exception();
          }
          std::lock_guard lk(m);
          hechos.push_back(std::move(r));
          cv.notify_one();
        }
        // Raised under the same mutex the reader waits with, after this thread's last result was
        // queued: the reader cannot miss the wake-up, and an empty queue with all threads finished
        // means nothing is left to come.
        std::lock_guard lk(m);
        ++terminados;
        cv.notify_one();
      });
    }
    const long long total = static_cast<long long>(todo.size());
    long long hecho = 0;
    std::exception_ptr pausa, perdido, de_progreso;
    // Bookkeeping on this thread as results come in; `parar` keeps queued files from starting.
    for (;;) {
      Hecho r;
      {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return !hechos.empty() || terminados == n_hilos; });
        // Waiting results are taken before the end is considered, so none is lost when the last
        // thread stops.
        if (hechos.empty()) break;
        r = std::move(hechos.front());
        hechos.pop_front();
      }
      const std::string& key = todo[r.i];
      if (r.fallo) {
        try {
          std::rethrow_exception(r.fallo);
        } catch (const plataforma::Interrupcion&) {
          // The first interruption is kept and the loop goes on, so files that other threads
          // finish meanwhile still enter the cache.
          if (!pausa) pausa = r.fallo;
          parar = true;
          continue;
        } catch (...) {
        }
      }
      // Once the progress callback has failed the queue is only emptied, so that the threads can
      // end.
      if (de_progreso) continue;
      try {
        if (r.fallo) {
          // Never kept as "no reactions": the file is measured again next time.
          avisar_fallo(key, r.fallo);
          cache.erase(key);
        } else if (r.eventos) {
          // The stamp is taken again here, after measuring, and throws if the file has gone since.
          cache[key] = {{"stamp", sello(key)}, {"events", std::move(*r.eventos)}};
        } else if (cache.contains(key)) {
          cache.erase(key);  // no measurement: measured again next time
        }
      } catch (const fs::filesystem_error&) {
        // Remembered and raised after the cache is written, so one vanished file does not cost the
        // others their results.
        if (!perdido) perdido = std::current_exception();
        cache.erase(key);
        continue;
      }
      ++hecho;
      if (progress) {
        // The threads are still running, and destroying them unjoined would end the process; the
        // exception therefore waits until after the join.
        try {
          progress(hecho, total, fs::path(key).filename().string());
        } catch (...) {
          de_progreso = std::current_exception();
          parar = true;
        }
      }
    }
    for (auto& th : hilos) th.join();
    // Leaves before the write: a failing callback discards what this call measured and the cache
    // file stays as it was.
    if (de_progreso) std::rethrow_exception(de_progreso);
    try {
      herramientas::escribir_json(cache_path, Json{{"version", cfg.at("version")}, {"files", cache}},
                                  herramientas::kFormaIndent2);
    } catch (const std::exception& e) {
      // A cache that cannot be written only costs time: the events are returned from memory and
      // measured again on the next call.
      log_debug(e.what());
    }
    // Raised after the write, so the next call continues with the files that were not finished.
    if (pausa) std::rethrow_exception(pausa);
    if (perdido) std::rethrow_exception(perdido);
  }

  Json out = Json::object();
  for (const std::string& key : video_paths) {
    // Every requested path gets a list; for a file that could not be measured it is empty.
    const Json& ev = herramientas::miembro(herramientas::miembro(cache, key), "events");
    out[key] = ev.is_array() ? ev : Json::array();
  }
  return out;
}

Json events_in(const Json& events, double start, double end) {
  Json r = Json::array();
  if (!events.is_array()) return r;
  for (const Json& e : events) {
    const filas::segmentos::Segmento seg(e);
    // Touching is not overlapping: an event from 10 to 12 is outside the range 12 to 20.
    if (seg.fin_exigido() > start && seg.inicio_exigido() < end) r.push_back(e);
  }
  return r;
}

double reaction_score_at(const Json& events, double t, const Json& cfg) {
  if (!events.is_array() || events.empty()) return 0.0;
  const double preroll = cfg.at("preroll").get<double>();
  double mejor = 0.0;
  for (const Json& ev : events) {
    const filas::segmentos::Segmento seg(ev);
    const double start = seg.inicio_exigido();
    const double end = seg.fin_exigido();
    const double strength = ev.at("strength").get<double>();
    // An event already counts during the `preroll` seconds before it starts, and no longer once it
    // has ended.
    if (t < start - preroll || t > end) continue;
    double v = strength;
    // The weight rises from 0.6 to 1 up to the start: with start 10 and preroll 2, t = 8 gives 0.6
    // and t = 9 gives 0.8. A preroll of 0 does not get here, since any earlier t was skipped
    // above.
    if (t < start) v *= 0.6 + 0.4 * (t - (start - preroll)) / preroll;
    // Overlapping events do not add up; the strongest decides.
    mejor = std::max(mejor, v);
  }
  return mejor;
}

double reaction_score_at(const Json& events, double t) { return reaction_score_at(events, t, config::AUDIO()); }

void _report(const std::string& folder, int limit) {
  std::vector<std::string> videos;
  for (const auto& e : fs::directory_iterator(fs::path(folder))) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mp4" || ext == ".mov" || ext == ".mxf" || ext == ".m4v") videos.push_back(e.path().string());
  }
  std::sort(videos.begin(), videos.end(), [](const std::string& a, const std::string& b) {
    return fs::path(a).filename().string() < fs::path(b).filename().string();
  });
  if (videos.empty()) {
    std::cout << "sin videos en " << folder << '\n' << std::flush;
    return;
  }
  std::error_code ec;
  const fs::path sub = fs::path(folder) / "Caldovia";
  const fs::path salida = fs::is_directory(sub, ec) ? sub : fs::path(folder);
  // Measures everything again because of `force`. The callback runs on this thread, so its lines
  // do not mix with other output.
  const Json mapa = ensure_chapurel(videos, salida, true, 4, [](long long d, long long n, const std::string& nombre) {
    char b[32];
    std::snprintf(b, sizeof b, "%3lld", d);
    std::cout << "  [" << b << "/" << n << "] " << nombre << '\n' << std::flush;
  });
  // `ev` points into `mapa`, which must stay unchanged for as long as the rows are used.
  struct Fila {
    double fuerza;
    std::string clave;
    const Json* ev;
  };
  std::vector<Fila> filas;
  for (const auto& [clave, evs] : mapa.items()) {
    for (const Json& ev : evs) filas.push_back({ev.at("strength").get<double>(), clave, &ev});
  }
  // A stable sort leaves events of equal strength in the order of `mapa`.
  std::stable_sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) { return a.fuerza > b.fuerza; });
  const long long total = static_cast<long long>(filas.size());
  const long long top = std::min<long long>(limit, total);
  std::cout << "\n" << total << " reacciones en " << videos.size() << " archivos — top " << top << ":\n\n";
  char b[256];
  std::snprintf(b, sizeof b, "%-16s%10s%7s%7s%7s%8s  tipo", "archivo", "tc", "dur", "ratio", "plan", "fuerza");
  std::cout << b << '\n';
  for (long long i = 0; i < top; ++i) {
    const Json& ev = *filas[i].ev;
    const double p = ev.at("peak_t").get<double>();
    // A peak at 125.5 s becomes 2 minutes and 5.50 seconds, padded below to read 2:05.50.
    const double mins = std::floor(p / 60.0);
    const double segs = p - mins * 60.0;
    const std::string nombre = fs::path(filas[i].clave).filename().string();
    std::string s = herramientas::fijo(segs, 2);
    if (s.size() < 5) s.insert(0, 5 - s.size(), '0');
    std::snprintf(b, sizeof b, "%-16s%7lld:%s%7s%7s%7s%8s  ", nombre.c_str(), static_cast<long long>(mins), s.c_str(),
                  herramientas::fijo(filas::segmentos::Segmento(ev).fin_exigido() - filas::segmentos::Segmento(ev).inicio_exigido(), 1).c_str(),
                  herramientas::fijo(ev.at("ratio").get<double>(), 1).c_str(),
                  herramientas::fijo(ev.at("flatness").get<double>(), 2).c_str(),
                  herramientas::fijo(ev.at("strength").get<double>(), 2).c_str());
    std::cout << b << ev.at("kind").get<std::string>() << '\n';
  }
  std::cout << std::flush;
}

}  // namespace chapurel
