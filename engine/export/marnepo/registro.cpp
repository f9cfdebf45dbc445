// The edit log: the saved cut against the proposal, one event per shot, appended to marnepo.jsonl.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <system_error>

#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/numerico.h"
#include "marnepo/marnepo.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace marnepo {

namespace {

using herramientas::redondear;

// The mutex and the clock are function-local statics, built on first use, so a call made during
// static initialization elsewhere still finds them ready.
std::mutex& cerrojo_reloj() {
  static std::mutex m;
  return m;
}
Reloj& reloj() {
  static Reloj r;
  return r;
}

// A clock set through usar_reloj runs while the lock is held, so it must not call usar_reloj or
// ahora itself: the mutex is not recursive. An empty one falls back to the system clock.
std::chrono::system_clock::time_point ahora() {
  std::lock_guard l(cerrojo_reloj());
  return reloj() ? reloj()() : std::chrono::system_clock::now();
}

// Local time to the second, with no zone offset in the text, so a reader of the log cannot recover
// the absolute instant from it alone.
std::string hora_local(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&s, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  return b;
}

// The plan's shots; a shot without its file or numeric edges fails the whole step.
std::vector<Toma> tomas(const Json& plan) {
  if (!plan.is_object()) throw std::runtime_error("edit_plan.json no es un objeto JSON");
  std::vector<Toma> r;
  // A plan without a timeline gives no shots rather than an error; no track can then score in
  // _pick_tracks, and nothing is logged.
  if (!filas::tiene_linea(plan)) return r;
  const Json& tl = filas::linea_guardada(plan);
  if (!tl.is_array()) throw std::runtime_error("el timeline de edit_plan.json no es una lista");
  for (const Json& c : tl) {
    const filas::Tramo t(c);
    const Json& v = t.video_guardado();
    const Json& a = t.desde_guardado();
    const Json& b = t.hasta_guardado();
    if (!v.is_string() || !a.is_number() || !b.is_number())
      throw std::runtime_error("un plano de edit_plan.json sin video_file, start o end");
    r.push_back({v.get<std::string>(), a, b});
  }
  return r;
}

// The last logged stamp; an unreadable state counts as none (it is replaced at the next log).
std::string ultimo_sello(const fs::path& ruta) {
  std::error_code ec;
  if (!fs::exists(ruta, ec)) return "";
  try {
    const Json estado = herramientas::leer_json(ruta);
    const Json& last = herramientas::miembro(estado, "last");
    // The empty string stands for "nothing logged yet": it can never equal a real stamp, which
    // contains an "@".
    return last.is_string() ? last.get<std::string>() : "";
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    std::cout << "  [Zudov] " << ESTADO << " no se lee (" << e.what() << "): se reemplaza" << std::endl;
    return "";
  }
}

Json par(double a, double b) { return Json::array({redondear(a, 3), redondear(b, 3)}); }

}  // namespace

double hora_de_archivo(const fs::path& ruta) {
  struct stat st;
  if (::stat(ruta.c_str(), &st) != 0)
    throw fs::filesystem_error("no se puede leer la fecha", ruta, std::error_code(errno, std::generic_category()));
  // A double near 1.7e9 resolves about 0.24 microseconds, so the nanoseconds are rounded; compare
  // these values for order, not as exact file identities.
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

void usar_reloj(Reloj r) {
  std::lock_guard l(cerrojo_reloj());
  reloj() = std::move(r);
}

// The length shared by two spans, negative when they are apart: 1–3 against 2–5 gives 1, 1–2
// against 4–5 gives -2, and spans that only touch give 0.
double _overlap(double a0, double a1, double b0, double b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Scores each track by its pairs of shot and clip with the same file and both edges within SAME.
// The best track is returned with the one right after it, or with an empty track when it is the
// last.
std::pair<Pista, Pista> _pick_tracks(const std::vector<Pista>& tracks, const std::vector<Toma>& plan) {
  const auto exactos = [&](const Pista& items) {
    long long n = 0;
    for (const Toma& c : plan)
      for (const Item& it : items)
        if (mismo_archivo(it.nombre, c.video_file) && std::fabs(it.in - c.inicio()) <= SAME &&
            std::fabs(it.out - c.fin()) <= SAME)
          ++n;
    return n;
  };
  long long mejor = 0;
  long long i = -1;
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    const long long s = exactos(tracks[k]);
    // With >= a tie goes to the later track: scores 2, 3, 3 choose index 2, and index 3, if
    // present, becomes the second of the pair.
    if (i < 0 || s >= mejor) {
      mejor = s;
      i = static_cast<long long>(k);
    }
  }
  // Without a single untouched shot the sequence cannot be tied to this plan, so both tracks come
  // back empty and ensure_marnepo stops before logging or stamping.
  if (mejor == 0) return {};
  const auto u = static_cast<std::size_t>(i);
  return {tracks[u], u + 1 < tracks.size() ? tracks[u + 1] : Pista{}};
}

std::vector<Json> diff(const std::vector<Toma>& plan, const Pista& v1, const Pista& v2) {
  const auto match = [](const Toma& clip, const Pista& items) -> std::optional<std::size_t> {
    std::optional<std::size_t> mejor;
    double solape = 0.0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (!mismo_archivo(items[k].nombre, clip.video_file)) continue;
      const double o = _overlap(clip.inicio(), clip.fin(), items[k].in, items[k].out);
      // Strictly greater, starting from 0: a clip that merely touches the shot is no match, and
      // between equal overlaps the first clip stays.
      if (o > solape) {
        solape = o;
        mejor = k;
      }
    }
    return mejor;
  };
  std::vector<Json> r;
  std::vector<bool> usado(v1.size(), false);
  for (const Toma& c : plan) {
    // The second track is asked first, so a shot found there is logged as rejected whatever the
    // first track holds.
    if (match(c, v2)) {
      r.push_back({{"accion", "rechazado"}, {filas::kVideo, c.video_file}, {"plan", {c.start, c.end}}, {"usuario", nullptr}});
      continue;
    }
    const auto k = match(c, v1);
    if (!k) {
      r.push_back({{"accion", "borrado"}, {filas::kVideo, c.video_file}, {"plan", {c.start, c.end}}, {"usuario", nullptr}});
      continue;
    }
    usado[*k] = true;
    const Item& it = v1[*k];
    const double d_start = it.in - c.inicio(), d_end = it.out - c.fin();
    const double dur = (it.out - it.in) - (c.fin() - c.inicio());
    // The order of the tests matters: both edges within SAME win first, then the change in length
    // decides. Plan 10–14 cut to 11–15 has deltas of 1 and 1 but a length change of 0, hence
    // "movido"; cut to 9–14 it is 1 longer, hence "extendido" if that exceeds MOVED.
    const char* accion = std::fabs(d_start) <= SAME && std::fabs(d_end) <= SAME ? "aceptado"
                         : dur > MOVED                                          ? "extendido"
                         : dur < -MOVED                                         ? "acortado"
                                                                                : "movido";
    r.push_back({{"accion", accion}, {filas::kVideo, c.video_file}, {"plan", {c.start, c.end}}, {"usuario", par(it.in, it.out)},
                 {"delta_inicio", redondear(d_start, 3)}, {"delta_fin", redondear(d_end, 3)}});
  }
  // Clips that no shot claimed are the user's own; having no plan entry, they carry the clip name
  // from the project in place of the plan's file path.
  for (std::size_t k = 0; k < v1.size(); ++k)
    if (!usado[k])
      r.push_back({{"accion", "agregado"}, {filas::kVideo, v1[k].nombre}, {"plan", nullptr}, {"usuario", par(v1[k].in, v1[k].out)}});
  return r;
}

void anexar_lineas(const fs::path& ruta, const std::vector<Json>& lineas) {
  if (lineas.empty()) return;
  std::string lote;
  for (const Json& l : lineas) lote += herramientas::volcar(l, herramientas::kFormaUtf8) + "\n";
  // Opened for reading too, because the last byte is read back below; O_APPEND puts each write at
  // the end of the file.
  const int fd = ::open(ruta.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw fs::filesystem_error("no se puede abrir", ruta, std::error_code(errno, std::generic_category()));
  // Every writer appends under the log's lock, so a line torn by an earlier short write whose end
  // could not be written then is seen, and closed, before this batch.
  try {
    plataforma::bloquear(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  struct stat st;
  char ultimo = '\n';
  // An empty file, or one whose last byte cannot be read, leaves `ultimo` as a newline, so nothing
  // is put before the batch.
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &ultimo, 1, st.st_size - 1) == 1 && ultimo != '\n')
    lote.insert(lote.begin(), '\n');
  ssize_t n;
  do n = ::write(fd, lote.data(), lote.size());
  while (n < 0 && errno == EINTR);
  // Saved now because the closing newline and close() may overwrite errno before the error is
  // thrown.
  const int err = errno;
  if (n >= 0 && static_cast<std::size_t>(n) < lote.size()) {
    // The torn line is closed so that the next writer's line stands alone.
    ssize_t m;
    do m = ::write(fd, "\n", 1);
    while (m < 0 && errno == EINTR);
  }
  ::close(fd);
  if (n < 0) throw fs::filesystem_error("no se puede escribir", ruta, std::error_code(err, std::generic_category()));
  if (static_cast<std::size_t>(n) < lote.size())
    throw fs::filesystem_error("escritura incompleta", ruta, std::make_error_code(std::errc::no_space_on_device));
}

long long ensure_marnepo(const fs::path& data_folder) {
  const fs::path plan_ruta = data_folder / "edit_plan.json", log = data_folder / LOG, estado = data_folder / ESTADO;
  std::error_code ec;
  if (!fs::exists(plan_ruta, ec)) return 0;
  const std::optional<fs::path> prproj = find_project(data_folder, hora_de_archivo(plan_ruta));
  if (!prproj) return 0;
  // The path plus the save time in whole seconds: a save at 1700000001.25 ends in "@1700000001".
  // An equal stamp means this save is already logged, and the plan and sequence are not parsed.
  const std::string sello = prproj->string() + "@" + std::to_string(static_cast<long long>(std::floor(hora_de_archivo(*prproj))));
  if (ultimo_sello(estado) == sello) return 0;

  const std::vector<Toma> plan = tomas(herramientas::leer_json(plan_ruta));
  const auto [v1, v2] = _pick_tracks(_sequence_tracks(*prproj), plan);
  if (v1.empty()) return 0;
  // A non-empty v1 means at least one shot matched exactly, so there is at least one event here; a
  // return of 0 therefore means nothing was logged.
  std::vector<Json> eventos = diff(plan, v1, v2);

  const std::string ts = hora_local(ahora());
  const std::string nombre = prproj->filename().string();
  for (Json& e : eventos) {
    e["ts"] = ts;
    e["prproj"] = nombre;
  }
  anexar_lineas(log, eventos);
  // The stamp comes after the append: if the append throws, the old stamp stays and the next call
  // tries this save again. Only "last" is changed, which keeps the refused projects stored in the
  // same file.
  _cambiar_estado(estado, [&](Json& doc) { doc["last"] = sello; });

  // The counts per action, in the order each first occurs.
  std::vector<std::pair<std::string, long long>> cuentas;
  // A linear search in a vector keeps first-seen order, which a sorted map would lose; five
  // accepted shots and then a deleted one print as {'aceptado': 5, 'borrado': 1}.
  for (const Json& e : eventos) {
    const std::string a = e["accion"].get<std::string>();
    auto it = std::find_if(cuentas.begin(), cuentas.end(), [&](const auto& p) { return p.first == a; });
    if (it == cuentas.end()) cuentas.emplace_back(a, 1);
    else ++it->second;
  }
  std::string resumen;
  for (const auto& [a, n] : cuentas) resumen += (resumen.empty() ? "'" : ", '") + a + "': " + std::to_string(n);
  std::cout << "  [Zudov] " << eventos.size() << " marca(s) del usuario registradas ({" << resumen << "}) → " << LOG << std::endl;
  return static_cast<long long>(eventos.size());
}

}  // namespace marnepo
