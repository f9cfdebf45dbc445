/*
 * Joins the loudness envelopes of many clips into one timeline for the day, cuts its long silent
 * stretches, and stores the result in a cache file. envolvente_del_evento drives it: it returns a
 * readable cache, or else decodes the clips in parallel, turns each into an envelope, has
 * montar_dia place them by start time, and saves the trace through a temporary file. Two index
 * spaces run through the code: the dense one, where time is continuous, and the shortened island
 * one in which `env` is stored. The island table converts between them, so it must always travel
 * with the `env` it was built for. Reading and writing the cache meet in the same three members,
 * and the table is validated before it is used as an index.
 */
#include "velandra/trazo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "config/potencia.h"
#include "filas/metraje.h"
#include "herramientas/npz.h"
#include "herramientas/numerico.h"
#include "plataforma/archivos.h"
#include "plataforma/repartir.h"
#include "velandra/por_clip.h"
#include "velandra/registro.h"

namespace velandra {

namespace fs = std::filesystem;
namespace npz = herramientas::npz;
using herramientas::Json;

namespace {

constexpr std::int64_t kBloque = MUESTRAS_HUELLA;  // input samples per envelope value

// A clip with its start as a dense frame index. `parte` points into the caller's span, so the span
// must outlive the assembly.
struct Colocada {
  std::int64_t p;
  const Parte* parte;
};

TrazoDia vacio() { return TrazoDia{}; }

}  // namespace

// Works in two passes over the clips sorted by start: the first finds the gaps and fixes the
// island table, the second writes the envelopes. The size is known between the two, so a refused
// trace costs no allocation.
TrazoDia montar_dia(std::span<const Parte> partes, int sr, double hueco_max_s) {
  std::vector<const Parte*> usadas;
  for (const Parte& p : partes)
    if (!p.e.empty()) usadas.push_back(&p);
  if (usadas.empty()) return vacio();

  double t0 = usadas.front()->t;
  for (const Parte* p : usadas) t0 = std::min(t0, p->t);
  double largo_r = 0.0;
  for (const Parte* p : usadas) largo_r = std::max(largo_r, (p->t - t0) * sr + static_cast<double>(p->e.size()));
  // Starts are truncated to whole frames below, so start plus size never passes this floor; the 2
  // extra frames are slack. The unchecked writes of the second pass rely on it.
  largo_r = std::floor(largo_r) + 2.0;
  // Past this the trace is refused anyway; the integers below stay far from overflow.
  constexpr double kTope = 1e15;
  if (!(largo_r < kTope)) {
    aviso("el trazo del día ocuparía " + herramientas::fijo(largo_r * 8.0 / 1048576.0, 0) +
           " MB: no se arma, los micrófonos se ubican con las otras pistas");
    return vacio();
  }
  const auto largo = static_cast<std::int64_t>(largo_r);

  std::vector<Colocada> orden;
  orden.reserve(usadas.size());
  for (const Parte* p : usadas) orden.push_back({static_cast<std::int64_t>((p->t - t0) * sr), p});
  // Both the gap search and the forward-only island index `j` need ascending starts.
  std::stable_sort(orden.begin(), orden.end(), [](const Colocada& a, const Colocada& b) { return a.p < b.p; });

  const double hueco = hueco_max_s * sr;
  // An infinite limit, as montar_evento passes, cannot be converted to an integer. The 0 is never
  // used then, because no gap exceeds infinity.
  const std::int64_t hueco_entero = std::isfinite(hueco) ? static_cast<std::int64_t>(hueco) : 0;
  Islas islas{{0, 0}};
  std::int64_t quitado = 0, fin = 0;
  for (const Colocada& c : orden) {
    // Example at 50 frames per second with a 10 s limit (500 frames): a clip covers 0 to 100 and
    // the next starts at 1000. The gap of 900 exceeds 500, so 400 frames are removed and the
    // island {600, 1000} is added; 500 silent frames remain between the clips.
    if (static_cast<double>(c.p - fin) > hueco) {
      quitado += c.p - fin - hueco_entero;
      islas.push_back({c.p - quitado, c.p});
    }
    // The maximum matters when a short clip lies inside a longer one: the covered end must not
    // move back, or a gap would be seen where a camera was recording.
    fin = std::max(fin, c.p + static_cast<std::int64_t>(c.parte->e.size()));
  }

  const std::int64_t n = largo - quitado;
  if (static_cast<double>(n) * 8.0 > static_cast<double>(MAX_TRAZO_BYTES)) {
    aviso("el trazo del día ocuparía " + herramientas::fijo(static_cast<double>(n) * 8.0 / 1048576.0, 0) +
           " MB: no se arma, los micrófonos se ubican con las otras pistas");
    return vacio();
  }

  TrazoDia r;
  r.env.assign(static_cast<std::size_t>(n), 0.0);
  std::size_t j = 0;  // island of the current clip: the last one whose dense start is ≤ p
  for (const Colocada& c : orden) {
    while (j + 1 < islas.size() && islas[j + 1][1] <= c.p) ++j;
    // Subtracts what was cut before this island: with {600, 1000}, a clip at dense 1000 lands at
    // 1000 - 400 = 600.
    const std::int64_t k = c.p - (islas[j][1] - islas[j][0]);
    double* dst = r.env.data() + k;
    const std::vector<double>& e = c.parte->e;
    // Where cameras overlap, the louder value of each frame stays, so the result does not depend
    // on the order of the clips.
    for (std::size_t i = 0; i < e.size(); ++i) dst[i] = std::max(dst[i], e[i]);
  }
  r.t0 = t0;
  r.islas = std::move(islas);
  return r;
}

// With no gap ever over the limit the table keeps its single island {0, 0}, so island and dense
// indices coincide and the table can be dropped.
std::pair<std::vector<double>, double> montar_evento(std::span<const Parte> partes, int sr) {
  TrazoDia t = montar_dia(partes, sr, std::numeric_limits<double>::infinity());
  return {std::move(t.env), t.t0};
}

std::int64_t _indice_denso(const Islas& islas, std::int64_t i, std::int64_t m) {
  const std::int64_t ultimo = i + m - 1;
  // Searches from the last island back for the first one starting at or before the window's last
  // sample. With {0, 0} and {600, 1000}, a window of 20 at 590 ends at 609 and maps to 990, while
  // one of 5 at 590 ends at 594 and stays at 590. The result can be negative when the window
  // begins before index 0.
  for (auto it = islas.rbegin(); it != islas.rend(); ++it)
    if ((*it)[0] <= ultimo) return i + ((*it)[1] - (*it)[0]);
  throw std::logic_error("ventana antes del comienzo del trazo del día (índice " + std::to_string(i) + ", largo " +
                         std::to_string(m) + ")");
}

std::vector<double> _tramo_denso(std::span<const double> env, const Islas& islas, std::int64_t i0, std::int64_t n) {
  if (islas.empty()) throw std::logic_error("tabla de islas vacía");
  const auto tam = static_cast<std::int64_t>(env.size());
  const Isla& ultima = islas.back();
  // Dense length: the last island's dense start plus the samples stored from it on. With 702
  // stored samples and {600, 1000} it is 1000 + 702 - 600 = 1102.
  const std::int64_t L = ultima[1] + tam - ultima[0];
  const std::int64_t fin = n > 0 ? std::min(i0 + n, L) : i0;
  std::vector<double> out(static_cast<std::size_t>(std::max<std::int64_t>(0, fin - i0)), 0.0);
  if (out.empty()) return out;
  for (std::size_t j = 0; j < islas.size(); ++j) {
    const auto [c, d] = islas[j];
    const std::int64_t c2 = j + 1 < islas.size() ? islas[j + 1][0] : tam;
    const std::int64_t a = std::max(i0, d);
    // Each island covers the dense range from d to d + (c2 - c), and only its overlap with the
    // request is copied over the zeros. With islands {0, 0} and {600, 1000}, asking for 20 samples
    // from 990 gives 10 zeros from the cut gap and then stored samples 600 to 609.
    const std::int64_t b = std::min(fin, d + c2 - c);
    if (b > a) std::copy(env.begin() + (c + a - d), env.begin() + (c + b - d), out.begin() + (a - i0));
  }
  return out;
}

std::optional<std::vector<double>> _envolvente(std::span<const float> a, int sr) {
  (void)sr;
  // Integer division drops the incomplete last block: 700 samples give 2 values. The caller
  // decodes at sr × 320 Hz, so one block lasts exactly one trace frame.
  const std::size_t n = a.size() / kBloque;
  if (n == 0) return std::nullopt;
  std::vector<double> r(n);
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    const float* x = a.data() + i * kBloque;
    for (std::int64_t k = 0; k < kBloque; ++k) s += static_cast<double>(x[k]) * x[k];
    r[i] = std::sqrt(s / kBloque);
  }
  return r;
}

// ---- the cache file

namespace {

// The kind of a read failure, named as the reader of that published format names it.
FalloTrazo clasificar_fallo(const fs::path& ruta, const std::exception& e) {
  if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) {
    const std::error_code c = f->code();
    std::string clase = "OSError";
    if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted) clase = "PermissionError";
    else if (c == std::errc::is_a_directory) clase = "IsADirectoryError";
    else if (c == std::errc::no_such_file_or_directory) clase = "FileNotFoundError";
    return {clase, f->what()};
  }
  // The codec says why; its first bytes say which layer failed.
  char cabeza[6] = {};
  // Stays 0 both for an empty file and for one that cannot be read again here, so both end as
  // EOFError.
  std::size_t leidos = 0;
  {
    try {
      const std::string b = plataforma::ArchivoRegular(ruta, UINT64_MAX).leer(0, sizeof cabeza);
      leidos = b.copy(cabeza, sizeof cabeza);
    } catch (const std::system_error&) {
    }
  }
  if (leidos == 0) return {"EOFError", "archivo vacío"};
  if (leidos >= 2 && cabeza[0] == 'P' && cabeza[1] == 'K') {
    const std::string m = e.what();
    if (m.rfind("no es un archivo zip legible", 0) == 0 || m.rfind("zip:", 0) == 0) return {"BadZipFile", m};
    return {"ValueError", m};
  }
  return {"ValueError", e.what()};
}

const npz::Arreglo& miembro(const npz::Entradas& e, const char* nombre) {
  const npz::Arreglo* a = npz::buscar(e, nombre);
  if (!a) throw FalloTrazo{"KeyError", std::string("'") + nombre + ".npy' no está en el archivo"};
  return *a;
}

// Requires the first island at {0, 0}, then strictly growing island starts, dense starts and
// removed totals, with each island starting inside the trace. _tramo_denso copies by this table
// without bounds checks. montar_dia meets the growth rule because a gap over the limit always
// loses at least one frame; {600, 600} after {0, 0} would fail, since nothing was removed.
void validar_islas(const Islas& islas, std::int64_t tam) {
  auto mal = [](const std::string& m) { return FalloTrazo{"ValueError", "tabla de islas inválida: " + m}; };
  if (islas.empty() || islas[0] != Isla{0, 0}) throw mal("no empieza en [0, 0]");
  for (std::size_t j = 1; j < islas.size(); ++j) {
    const Isla& a = islas[j - 1];
    const Isla& b = islas[j];
    if (b[0] <= a[0] || b[1] <= a[1] || b[1] - b[0] <= a[1] - a[0]) throw mal("no crece");
    if (b[0] >= tam) throw mal("isla fuera del trazo");
  }
}

}  // namespace

// Turns the reader's failures into FalloTrazo, the one type that envolvente_del_evento answers by
// rebuilding.
TrazoDia leer_trazo(const fs::path& ruta) {
  npz::Entradas e;
  try {
    e = npz::leer(ruta);
  } catch (const FalloTrazo&) {
    throw;
  } catch (const fs::filesystem_error& x) {
    throw clasificar_fallo(ruta, x);
  } catch (const npz::ErrorNpz& x) {
    throw clasificar_fallo(ruta, x);
  } catch (const std::bad_alloc&) {
    throw FalloTrazo{"ValueError", "archivo demasiado grande"};
  }
  const npz::Arreglo& env = miembro(e, "env");
  const npz::Arreglo& t0 = miembro(e, "t0");
  if (env.tipo() != npz::Tipo::f8 || env.forma().size() != 1)
    throw FalloTrazo{"ValueError", "env no es un arreglo <f8 de una dimensión"};
  if (t0.tipo() != npz::Tipo::f8 || !t0.forma().empty()) throw FalloTrazo{"ValueError", "t0 no es un <f8 escalar"};
  TrazoDia r;
  r.env = env.como<double>();
  r.t0 = t0.real();
  // Without this member the file is a dense trace, and the default table {0, 0} already describes
  // it.
  if (const npz::Arreglo* is = npz::buscar(e, "islas")) {
    if (is->tipo() != npz::Tipo::i8 || is->forma().size() != 2 || is->forma()[1] != 2)
      throw FalloTrazo{"ValueError", "islas no es un arreglo <i8 de forma (k, 2)"};
    const std::vector<std::int64_t> v = is->como<std::int64_t>();
    r.islas.clear();
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) r.islas.push_back({v[i], v[i + 1]});
    validar_islas(r.islas, static_cast<std::int64_t>(r.env.size()));
  }
  return r;
}

void escribir_trazo(const fs::path& ruta, const TrazoDia& t) {
  // The pairs are laid out row by row, as leer_trazo takes them back: 2 islands give 4 integers,
  // 32 bytes, shape (2, 2).
  std::vector<std::int64_t> planas;
  planas.reserve(t.islas.size() * 2);
  for (const Isla& i : t.islas) {
    planas.push_back(i[0]);
    planas.push_back(i[1]);
  }
  std::string bytes(planas.size() * sizeof(std::int64_t), '\0');
  if (!planas.empty()) std::memcpy(bytes.data(), planas.data(), bytes.size());
  npz::Entradas e;
  e.emplace_back("env", npz::Arreglo::de(t.env));
  e.emplace_back("t0", npz::Arreglo::escalar(t.t0));
  e.emplace_back("islas", npz::Arreglo(npz::Tipo::i8, {static_cast<std::int64_t>(t.islas.size()), 2}, std::move(bytes)));
  npz::escribir(ruta, e);
}

namespace {

// A file already gone counts as deleted. Any other failure is thrown, and envolvente_del_evento
// lets it through to its caller.
void borrar(const fs::path& ruta) {
  std::error_code ec;
  fs::remove(ruta, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("remove", ruta, ec);
}

// Python's text of an operating-system error: "[Errno 13] Permission denied: '<path>'".
std::string texto_os(const fs::filesystem_error& e) {
  std::string m = "[Errno " + std::to_string(e.code().value()) + "] " + e.code().message();
  if (!e.path1().empty()) m += ": '" + e.path1().string() + "'";
  return m;
}

std::optional<double> inicio_de(const Json& fila) {
  const filas::Metraje m(fila);
  if (!m.es_video()) return std::nullopt;
  const std::optional<double> t = m.inicio();
  // A missing start compares unequal to 0.0 and falls through to the return below, still empty.
  if (t == 0.0) return std::nullopt;  // an unknown start in rows of old analyses
  return t;
}

}  // namespace

TrazoDia envolvente_del_evento(const Json& footage, int sr, const std::optional<fs::path>& cache,
                               const DecodificadorClip& decodificar) {
  const bool con_cache = cache && !cache->empty();
  if (con_cache) {
    for (const fs::path& ruta : {*cache, cache->parent_path() / ARCHIVO_TRAZO_DENSO}) {
      std::error_code ec;
      if (!fs::exists(ruta, ec)) continue;
      try {
        // A readable cache ends the call: neither `footage` nor `sr` is compared with it.
        return leer_trazo(ruta);
      } catch (const FalloTrazo& f) {
        aviso("el trazo del día guardado no se puede leer (" + f.clase + "): lo rearmo");
        log_debug("trazo del día " + ruta.string() + ": " + f.mensaje);
        borrar(ruta);
      }
    }
  }

  std::vector<std::pair<std::string, double>> clips;
  if (footage.is_object())
    for (const auto& [ruta, fila] : footage.items())
      if (auto t = inicio_de(fila)) clips.emplace_back(ruta, *t);
  std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const std::size_t N = clips.size();
  aviso("armando el trazo del día con " + std::to_string(N) + " clips…");

  // Clips decoded side by side (each worker holds one clip's samples until its envelope is made),
  // the parts kept in clip order.
  const int fs_clip = sr * static_cast<int>(kBloque);
  // One slot per clip, written only by the task of that index, so the slots need no lock. A slot
  // stays empty when nothing was decoded or the audio is shorter than one block.
  std::vector<std::optional<std::vector<double>>> envolventes(N);
  std::atomic<std::size_t> hechos{0};
  std::mutex cerrojo_aviso;
  plataforma::repartir(N, config::trabajadores(GB_POR_CLIP), [&](std::size_t i) {
    std::optional<Muestras> a =
        decodificar ? decodificar(clips[i].first, fs_clip) : pcm(clips[i].first, 0.0, std::nullopt, fs_clip);
    if (a) envolventes[i] = _envolvente(*a, sr);
    const std::size_t k = hechos.fetch_add(1) + 1;
    // Reports after the 151st clip as "150", after the 301st as "300"; the first clip is excluded
    // because it would print 0.
    if (k != 1 && (k - 1) % 150 == 0) {
      std::lock_guard lk(cerrojo_aviso);
      aviso("  " + std::to_string(k - 1) + "/" + std::to_string(N));
    }
  });
  std::vector<Parte> partes;
  for (std::size_t i = 0; i < N; ++i)
    if (envolventes[i]) partes.push_back({clips[i].second, std::move(*envolventes[i])});

  TrazoDia r = montar_dia(partes, sr);
  // An empty trace is the answer of this run only: cached, it would switch the envelope and the
  // clips methods off for every later run.
  if (!con_cache || r.env.empty()) return r;

  const fs::path carpeta = cache->has_parent_path() ? cache->parent_path() : fs::path(".");
  fs::create_directories(carpeta);
  // The real name is replaced only once the whole trace is written, so an interrupted write leaves
  // any existing cache as it was.
  const fs::path tmp = carpeta / ("." + cache->filename().string() + ".tmp");
  try {
    escribir_trazo(tmp, r);
    // A file system failure costs only the cache: the trace in memory is still returned. Other
    // exceptions remove the temporary and go on to the caller.
    plataforma::reemplazar(tmp, *cache);
  } catch (const fs::filesystem_error& e) {
    std::error_code ec;
    fs::remove(tmp, ec);
    aviso("no se pudo guardar el trazo del día (" + texto_os(e) + "): sigo sin guardarlo");
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
  return r;
}

}  // namespace velandra
