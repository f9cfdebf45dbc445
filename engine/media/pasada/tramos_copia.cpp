#include "pasada/tramos_copia.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "herramientas/herramientas.h"
#include "pasada/comando.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"

namespace fs = std::filesystem;

namespace pasada {
namespace {

// Seconds decoded ahead of a stretch's start: the seek lands on a key frame at or before it, and a
// picture shown from it may be decoded from an earlier one.
constexpr double kHolgura = 1.0;
constexpr int kMaximo = 4;
constexpr int kNucleosPorTramo = 4;

long long microsegundos(double s) { return std::llround(s * 1e6); }

// Microseconds as seconds with six decimals, as ffmpeg reads a time without rounding.
std::string segundos(long long us) {
  char b[40];
  const long long a = us < 0 ? -us : us;
  std::snprintf(b, sizeof b, "%s%lld.%06lld", us < 0 ? "-" : "", a / 1000000, a % 1000000);
  return b;
}
std::string segundos(double s) { return segundos(microsegundos(s)); }

// `ruta` as one quoted token of a concat list.
std::string citado(const std::string& ruta) {
  std::string r = "'";
  for (char c : ruta) {
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

void quitar_archivo(const fs::path& ruta) noexcept {
  std::error_code ec;
  fs::remove(ruta, ec);
}

// `parcial` with `cola` in place of its extension.
fs::path con_cola(const fs::path& parcial, const std::string& cola) {
  fs::path r = parcial;
  r.replace_extension();
  r += cola;
  return r;
}

}  // namespace

int tramos_de_copia(double duracion, int nucleos, int lectores) noexcept {
  const int por_nucleos = std::max(1, nucleos) / std::max(1, lectores) / kNucleosPorTramo;
  const double por_largo = duracion > 0 ? std::floor(duracion / TRAMO_MINIMO_S) : 0.0;
  const int n = static_cast<int>(std::min<double>({static_cast<double>(kMaximo), static_cast<double>(por_nucleos), por_largo}));
  return n >= 2 ? n : 1;
}

bool decodificacion_barata(double bits_s, int ancho, int alto, double fps) noexcept {
  const double pixeles_s = static_cast<double>(ancho) * alto * fps;
  return bits_s > 0 && pixeles_s > 0 && bits_s <= BITS_POR_PIXEL_TRAMOS * pixeles_s;
}

std::vector<double> cortes_de_tramos(double duracion, int n) {
  std::vector<double> r = {0.0};
  if (n < 2 || !(duracion > 0)) return r;
  const double paso = std::max(CLAVE_CADA_S, std::round(duracion / n / CLAVE_CADA_S) * CLAVE_CADA_S);
  for (int i = 1; i < n && i * paso < duracion; ++i) r.push_back(i * paso);
  return r;
}

long long escala_mp4(long long base) noexcept {
  if (base <= 0) return 0;
  while (base < 10000) base *= 2;
  return base;
}

std::vector<std::string> comando_tramo(const Tramo& t) {
  const double desde = t.inicio + t.desde;
  std::vector<std::string> a = {herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y"};
  if (t.desde > 0) a.insert(a.end(), {"-ss", segundos(std::max(0.0, desde - kHolgura))});
  // The pictures keep the times the pass's child gives them (the file's, from its start), so each
  // stretch's pictures sit where the copy encoded in one run has them.
  // One thread under a bounded address space, as the pass's own child.
  const std::string hilos = std::to_string(plataforma::tope_espacio() ? 1 : t.hilos);
  a.insert(a.end(), {"-noaccurate_seek", "-copyts", "-start_at_zero", "-threads", hilos, "-filter_complex_threads",
                     hilos, "-noautorotate", "-i", t.entrada});
  std::string corte;
  if (t.desde > 0) corte = "start=" + segundos(desde);
  if (t.hasta) corte += (corte.empty() ? "end=" : ":end=") + segundos(t.inicio + *t.hasta);
  std::string f = "[0:v]";
  if (!corte.empty()) f += "trim=" + corte + ",";
  f += t.cadena + "[p]";
  a.insert(a.end(), {"-filter_complex", f, "-map", "[p]"});
  // A key frame on the first picture at or after every CLAVE_CADA_S from the copy's first, as
  // times of the file: the expression form counts from the stretch's own first picture.
  const double fin = t.hasta ? t.inicio + *t.hasta : t.inicio + std::max(t.duracion * 1.1, t.duracion + 60.0);
  std::string claves;
  for (long long k = 0;; ++k) {
    const double c = desde + static_cast<double>(k) * CLAVE_CADA_S;
    if (c >= fin) break;
    if (!claves.empty()) claves += ",";
    claves += segundos(c);
  }
  const auto cod = codificacion_de_copia(claves);
  a.insert(a.end(), cod.begin(), cod.end());
  // The index's own timescale as the pictures': a stretch that starts late says so exactly.
  a.insert(a.end(), {"-movie_timescale", std::to_string(escala_mp4(t.base)), "-f", "mp4", "file:" + t.destino.string()});
  return a;
}

std::string lista_de_tramos(const std::vector<fs::path>& archivos, const std::vector<double>& cortes, double inicio) {
  // Each file's pictures keep their own times: the concat demuxer moves a file's by its start in
  // the list less its "inpoint", here equal. The first starts at 0 (any picture before the copy's
  // first too).
  std::vector<long long> entrada;
  for (std::size_t i = 0; i < archivos.size(); ++i)
    entrada.push_back(i == 0 ? 0 : microsegundos(inicio + (i < cortes.size() ? cortes[i] : 0.0)));
  std::string r = "ffconcat version 1.0\n";
  for (std::size_t i = 0; i < archivos.size(); ++i) {
    r += "file " + citado("file:" + archivos[i].string()) + "\n";
    r += "inpoint " + segundos(entrada[i]) + "\n";
    if (i + 1 < archivos.size()) r += "duration " + segundos(entrada[i + 1] - entrada[i]) + "\n";
  }
  return r;
}

std::vector<std::string> comando_union_tramos(const fs::path& lista, const std::optional<fs::path>& sonido,
                                              const fs::path& destino) {
  std::vector<std::string> a = {herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y", "-copyts", "-f",
                                "concat", "-safe", "0", "-i", "file:" + lista.string()};
  if (sonido) a.insert(a.end(), {"-i", "file:" + sonido->string()});
  a.insert(a.end(), {"-map", "0:v:0"});
  if (sonido) a.insert(a.end(), {"-map", "1:a:0"});
  a.insert(a.end(), {"-c", "copy", "-movflags", "+faststart", "-f", "mp4", "file:" + destino.string()});
  return a;
}

bool correr_union(const std::vector<std::string>& argv, double limite_s, const std::function<void()>& al_cortar) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = false;
  op.descartar = true;
  op.limite_s = limite_s;
  try {
    const auto r = plataforma::ejecutar(argv, op);
    return !r.vencido && r.codigo == 0;
  } catch (const plataforma::Interrupcion&) {
    al_cortar();
    throw;
  } catch (const std::system_error&) {
    return false;  // ffmpeg could not be started
  }
}

TramosCopia::TramosCopia(const Tramo& modelo, const std::vector<double>& cortes, const fs::path& parcial)
    : _cortes(cortes), _inicio(modelo.inicio), _lista(con_cola(parcial, ".tramos.txt")) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = false;
  op.descartar = true;
  try {
    for (std::size_t i = 0; i < cortes.size(); ++i) {
      Tramo t = modelo;
      t.desde = cortes[i];
      t.hasta = i + 1 < cortes.size() ? std::optional<double>(cortes[i + 1]) : std::nullopt;
      t.destino = con_cola(parcial, ".tramo" + std::to_string(i) + ".mp4");
      _archivos.push_back(t.destino);
      _hijos.push_back(plataforma::Proceso::lanzar(comando_tramo(t), op));
    }
  } catch (...) {
    matar();
    quitar();
    throw;
  }
}

TramosCopia::~TramosCopia() {
  matar();
  quitar();
}

void TramosCopia::matar() noexcept {
  for (auto& h : _hijos)
    if (h.vivo()) h.matar();
}

void TramosCopia::quitar() noexcept {
  for (const auto& a : _archivos) quitar_archivo(a);
  quitar_archivo(_lista);
}

std::vector<pid_t> TramosCopia::pids() const {
  std::vector<pid_t> r;
  for (const auto& h : _hijos)
    if (h.vivo()) r.push_back(h.pid());
  return r;
}

bool TramosCopia::esperar(double limite_s) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(limite_s);
  bool bien = true;
  try {
    for (auto& h : _hijos) {
      const double falta = std::chrono::duration<double>(fin - std::chrono::steady_clock::now()).count();
      const auto codigo = h.vivo() ? h.esperar(std::max(0.0, falta)) : h.codigo();
      if (!codigo) {
        matar();
        bien = false;
        break;
      }
      bien = bien && *codigo == 0;
    }
  } catch (const plataforma::Interrupcion&) {
    matar();
    throw;
  }
  _bien = bien;
  return bien;
}

bool TramosCopia::unir(const std::optional<fs::path>& sonido, const fs::path& destino, double limite_s) {
  if (!_bien) return false;
  {
    std::ofstream f(_lista, std::ios::binary | std::ios::trunc);
    f << lista_de_tramos(_archivos, _cortes, _inicio);
    if (!f.flush()) return false;
  }
  return correr_union(comando_union_tramos(_lista, sonido, destino), limite_s, [&] { quitar_archivo(destino); });
}

}  // namespace pasada
