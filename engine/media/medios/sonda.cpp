/*
 * Probes video files with ffprobe and turns its JSON answer into numbers, a file key, a technical
 * record and a yes or no for the viewer. Callers reach the probe through sondeo(), which keeps one
 * answer per file version in a process-wide memo, or through _sonda(), which makes a run of its
 * own when the memo gives nothing. The readers turn unreadable fields into zero or empty values,
 * and tec_de() and visor_abre_de() are built on them. All threads share the memo's maps under one
 * mutex, which is released while ffprobe runs.
 */
#include "medios/sonda.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "filas/medios.h"
#include "filas/sonda.h"
#include "herramientas/herramientas.h"
#include "herramientas/sondeo.h"
#include "medios/metadatos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/repartir.h"
#include "plataforma/subproceso.h"
#include "plataforma/texto.h"

namespace medios {

namespace fs = std::filesystem;

namespace {

using herramientas::miembro;
using plataforma::utf8_valido;

// The time-out texts in _sonda() and the default limit in the header spell out the same 30 s, so a
// change here has to be made there too.
constexpr double kLimiteSondaS = 30.0;

// A decimal number the way Python's float() reads text: surrounding blanks allowed, whole text.
std::optional<double> numero_de_texto(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  // std::from_chars takes a leading minus but no plus, so the plus is dropped first: "+5" reads as
  // 5.
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0.0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so the end check is what rejects
  // "25fps". The words "inf" and "nan" do parse, which is why the callers test for finite values.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> numero(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) return numero_de_texto(v.get_ref<const std::string&>());
  return std::nullopt;
}

// Returns a copy, so tec_de() can add keys to the tags without touching the probe answer.
Json objeto_o_vacio(const Json& v) { return v.is_object() && !v.empty() ? v : Json::object(); }
Json lista_o_vacia(const Json& v) { return v.is_array() ? v : Json::array(); }

std::string texto_o_vacio(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

std::string mayusculas(std::string s) {
  // toupper is undefined for negative values, which bytes above 0x7F would be where char is
  // signed; hence the cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string sha1_hex(std::string_view datos) {
  AVSHA* ctx = av_sha_alloc();
  if (!ctx) throw std::bad_alloc();
  // 160 selects SHA-1, whose digest fills the 20 bytes below and gives 40 hex digits.
  av_sha_init(ctx, 160);
  av_sha_update(ctx, reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size());
  std::uint8_t dig[20];
  av_sha_final(ctx, dig);
  av_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string r;
  for (std::uint8_t b : dig) {
    r += hex[b >> 4];
    r += hex[b & 0xF];
  }
  return r;
}

// The shared probes: one entry per file version, ready or still running.
struct Memo {
  // Guards both maps and the flags that en_curso points to; corridos is atomic and is counted
  // outside the lock.
  std::mutex m;
  std::condition_variable listo;
  // Holds usable answers only: a failed run leaves no entry, so a later call probes again.
  std::map<std::string, std::shared_ptr<const Sondeo>> hechos;
  // A waiter keeps its own pointer to the flag, so the flag outlives the removal of its entry.
  std::map<std::string, std::shared_ptr<bool>> en_curso;  // the flag turns true when the run ends
  std::atomic<long long> corridos{0};
};

Memo& memo() {
  // Never deleted, so the memo is still valid for a thread that runs while static objects are
  // being destroyed.
  static auto* m = new Memo;
  return *m;
}

// "<ffprobe>|<absolute path>|<size>|<mtime ns>", or empty when the file cannot be examined or is
// not a regular file (a FIFO or a device is never probed: it may never end).
std::string version_de(const std::string& herramienta, const std::string& absoluta) {
  struct stat st {};
  if (::stat(absoluta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // Whole nanoseconds, so that two writes within one second can differ: 12 s and 5 ns give
  // 12000000005.
  const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return herramienta + "|" + absoluta + "|" + std::to_string(static_cast<long long>(st.st_size)) + "|" +
         std::to_string(ns);
}

std::shared_ptr<const Sondeo> correr_sondeo(const std::string& herramienta, const std::string& absoluta) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  op.limite_s = kLimiteSondaS;
  const auto t0 = std::chrono::steady_clock::now();
  // The "file:" prefix makes ffprobe take the rest as a plain path, even when the name holds a
  // colon or starts with a dash.
  auto r = plataforma::ejecutar(
      {herramienta, "-v", "quiet", "-print_format", "json", "-show_streams", "-show_format", "file:" + absoluta}, op);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (r.vencido || r.codigo != 0 || !utf8_valido(r.salida)) return nullptr;
  auto x = std::make_shared<Sondeo>();
  try {
    x->doc = herramientas::cargar(r.salida);
  } catch (const herramientas::ErrorJson&) {
    return nullptr;
  }
  if (!x->doc.is_object()) return nullptr;
  // The text is moved only after cargar() has read it; any earlier and the parser would get an
  // empty string.
  x->texto = std::move(r.salida);
  x->segundos = s;
  return x;
}

}  // namespace

// Looks for a stored answer, then for a run in progress, and only then registers a run of its own.
// The limit filters what is returned, not what is stored: an answer that took 12 s is nullptr for
// a caller with a limit of 10 and is still handed to one with 30.
std::shared_ptr<const Sondeo> sondeo(const std::string& ruta, double limite_s) {
  std::error_code ec;
  const fs::path abs = fs::absolute(fs::path(ruta), ec);
  if (ec) return nullptr;
  const std::string herramienta = herramientas::ruta("ffprobe");
  const std::string k = version_de(herramienta, abs.string());
  if (k.empty()) return nullptr;
  Memo& mm = memo();
  std::shared_ptr<bool> mio;
  {
    std::unique_lock lk(mm.m);
    for (;;) {
      if (auto it = mm.hechos.find(k); it != mm.hechos.end())
        return it->second->segundos <= limite_s ? it->second : nullptr;
      auto it = mm.en_curso.find(k);
      // Leaves the loop with the mutex still held, so no other thread can register the same file
      // before the entry is made below.
      if (it == mm.en_curso.end()) break;
      // Another thread probes this file: its answer is awaited, a pause still ends the wait.
      const std::shared_ptr<bool> fin = it->second;
      while (!*fin) {
        // The wake-up may be for another file, as all keys share one condition variable, so the
        // flag decides. The 50 ms bound lets the interruption be checked while the probe is still
        // running.
        mm.listo.wait_for(lk, std::chrono::milliseconds(50));
        if (!*fin) {
          // The check may throw or take time, so it runs without the mutex that the probing thread
          // needs to publish its answer.
          lk.unlock();
          plataforma::comprobar_interrupcion();
          lk.lock();
        }
      }
      if (!mm.hechos.count(k)) return nullptr;  // that run gave nothing usable
    }
    mio = std::make_shared<bool>(false);
    mm.en_curso[k] = mio;
  }
  ++mm.corridos;
  std::shared_ptr<const Sondeo> r;
  std::exception_ptr fallo;
  // An exception must not skip the block below: the flag would stay false and every waiter on this
  // file would go on waiting.
  try {
    r = correr_sondeo(herramienta, abs.string());
  } catch (...) {
    fallo = std::current_exception();
  }
  {
    // Answer, flag and removal change under one lock, so a waiter that sees the flag up also finds
    // the answer, and a newcomer sees the file either running or finished.
    std::lock_guard lk(mm.m);
    if (r) mm.hechos[k] = r;
    *mio = true;
    mm.en_curso.erase(k);
  }
  mm.listo.notify_all();
  // Only the thread that ran the probe gets the exception; the waiters find no stored answer and
  // return nullptr.
  if (fallo) std::rethrow_exception(fallo);
  return r && r->segundos <= limite_s ? r : nullptr;
}

// The answers are dropped here on purpose of the call: what counts is that sondeo() has left them
// in the memo.
void adelantar_sondeos(const std::vector<std::string>& rutas, int hilos) {
  plataforma::repartir(rutas.size(), hilos, [&](std::size_t i) {
    try {
      sondeo(rutas[i]);
    } catch (const std::exception&) {
      // Lets a pause go on to the caller instead of being swallowed with the ordinary probe
      // failures.
      plataforma::relanzar_interrupcion();
      // Left to the askers, who probe by themselves.
    }
  });
}

long long sondeos_corridos() { return memo().corridos.load(); }

// Clears finished answers only: a run in progress still publishes its own afterwards, and pointers
// already handed out stay valid.
void olvidar_sondeos() {
  std::lock_guard lk(memo().m);
  memo().hechos.clear();
}

// Hashes the path as given, so a relative and an absolute spelling of one file have different
// keys. The rotation is part of the text, so turning a clip changes its key.
std::string clave(const std::string& ruta, long long giro) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) {
    throw fs::filesystem_error("stat", fs::path(ruta), std::error_code(errno, std::generic_category()));
  }
  long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  std::string texto = ruta + "|" + std::to_string(static_cast<long long>(st.st_size)) + "|" + std::to_string(ns) +
                      "|" + std::to_string(giro);
  return sha1_hex(texto).substr(0, 16);
}

Json _sonda(const std::string& ruta) {
  if (auto s = sondeo(ruta, kLimiteSondaS)) return s->doc;
  if (fs::exists(ruta) && !herramientas::archivo_de_medios(ruta)) throw ErrorSonda("no es un archivo regular: " + ruta);
  // The exit code is not looked at here, unlike in correr_sondeo(): output that parses is returned
  // even after a failed run.
  auto r = herramientas::sondear({"-v", "quiet", "-print_format", "json", "-show_streams", "-show_format"}, ruta,
                                 kLimiteSondaS);
  if (r.vencido) throw ErrorSonda("ffprobe no terminó en 30 s: " + ruta);
  if (!utf8_valido(r.salida)) throw ErrorSonda("ffprobe dio texto que no es UTF-8: " + ruta);
  try {
    return herramientas::cargar(r.salida);
  } catch (const herramientas::ErrorJson& e) {
    throw ErrorSonda(std::string("ffprobe no dio JSON para ") + ruta + ": " + e.what());
  }
}

// "30000/1001" gives about 29.97, a plain "25" is divided by 1, and "0/0" gives 0. A JSON value
// that is not text counts as "0/1".
double tasa_cuadros(const Json& valor) {
  std::string t = valor.is_string() ? valor.get<std::string>() : std::string();
  if (t.empty()) t = "0/1";
  std::string num = t, den;
  if (auto barra = t.find('/'); barra != std::string::npos) {
    num = t.substr(0, barra);
    den = t.substr(barra + 1);
  }
  auto n = numero_de_texto(num);
  std::optional<double> d = den.empty() ? std::optional<double>(1.0) : numero_de_texto(den);
  if (!n || !d) return 0.0;
  if (*d == 0.0) return 0.0;
  double r = *n / *d;
  return std::isfinite(r) ? r : 0.0;
}

long long entero_de(const Json& valor) {
  auto v = numero(valor);
  // The bound lies just under 2^63, about 9.223e18, past which the cast to long long would be
  // undefined.
  if (!v || !std::isfinite(*v) || std::fabs(*v) > 9.2e18) return 0;
  return static_cast<long long>(std::trunc(*v));
}

double numero_de(const Json& valor) {
  auto v = numero(valor);
  if (!v || !std::isfinite(*v)) return 0.0;
  return *v;
}

// A tag that reads as 0 counts as missing, so the side data is still searched. The sign is kept:
// -90 stays -90.
long long _giro(const Json& flujo) {
  if (long long g = entero_de(miembro(miembro(flujo, "tags"), "rotate")); g != 0) return g;
  const Json& lados = miembro(flujo, "side_data_list");
  if (lados.is_array()) {
    for (const auto& sd : lados) {
      if (long long g = entero_de(miembro(sd, "rotation")); g != 0) return g;
    }
  }
  return 0;
}

Json video_de(const Json& sonda) {
  const Json& flujos = miembro(sonda, "streams");
  if (flujos.is_array()) {
    for (const auto& f : flujos) {
      if (miembro(f, "codec_type") == filas::sonda::kVideo) return f;
    }
  }
  return Json::object();
}

double dur_video(const Json& sonda) {
  double d = numero_de(miembro(video_de(sonda), filas::sonda::kDuracion));
  // A duration of zero and an unreadable one look the same here; both fall back to the
  // container's.
  if (d == 0.0) d = numero_de(miembro(miembro(sonda, "format"), filas::sonda::kDuracion));
  return d;
}

double _inicio_video(const Json& sonda) {
  return numero_de(miembro(video_de(sonda), filas::sonda::kInicio)) - numero_de(miembro(miembro(sonda, "format"), filas::sonda::kInicio));
}

Json tec_de(const Json& j, const std::string& ruta) {
  Json flujos = lista_o_vacia(miembro(j, "streams"));
  Json formato = objeto_o_vacio(miembro(j, "format"));
  // These point into the local copy flujos, which must not be changed or go away while they are in
  // use.
  const Json* v = nullptr;
  const Json* a = nullptr;
  for (const auto& f : flujos) {
    if (!v && miembro(f, "codec_type") == filas::sonda::kVideo) v = &f;
    if (!a && miembro(f, "codec_type") == "audio") a = &f;
  }
  if (!v) return nullptr;

  const long long rot = _giro(*v);
  const Json& ancho = miembro(*v, "width");
  const Json& alto = miembro(*v, "height");
  if (ancho.is_null() || alto.is_null()) throw ErrorSonda("el flujo de video no trae su tamaño: " + ruta);
  // A quarter turn swaps the sides in either direction: 1920x1080 with -90 is recorded as w 1080
  // and h 1920.
  const bool de_lado = std::llabs(rot) == 90 || std::llabs(rot) == 270;
  const Json& w = de_lado ? alto : ancho;
  const Json& h = de_lado ? ancho : alto;

  const double r = tasa_cuadros(miembro(*v, "r_frame_rate"));
  const double prom = tasa_cuadros(miembro(*v, "avg_frame_rate"));
  const double fps = redondear(prom != 0.0 ? prom : r, 3);
  // Rates more than 2 % apart count as variable: 30 against 29 differs by 3.3 %, 30 against 29.97
  // by only 0.1 %.
  const bool vfr = r != 0.0 && prom != 0.0 && std::fabs(r - prom) / r > 0.02;

  const std::string pix = texto_o_vacio(miembro(*v, "pix_fmt"));
  const int bits = pix.find("10") != std::string::npos ? 10 : pix.find("12") != std::string::npos ? 12 : 8;

  std::string codec;
  if (const Json& cn = miembro(*v, "codec_name"); cn.is_string()) {
    const std::string& n = cn.get_ref<const std::string&>();
    codec = n == "h264" ? "H.264" : n == "hevc" ? "H.265" : n == "prores" ? "ProRes" : mayusculas(n);
  }

  std::string audio;
  Json canales;
  if (!a) {
    audio = "Sin audio";
    canales = 0;
  } else {
    // aac at 48000 Hz with 2 channels becomes "AAC · 48 kHz · 2 can."; the integer division turns
    // 44100 into 44 kHz.
    std::vector<std::string> piezas{mayusculas(texto_o_vacio(miembro(*a, "codec_name"))),
                                    std::to_string(entero_de(miembro(*a, "sample_rate")) / 1000) + " kHz"};
    const long long ch = entero_de(miembro(*a, "channels"));
    piezas.push_back(ch != 0 ? std::to_string(ch) + " can." : std::string());
    for (const auto& p : piezas) {
      if (p.empty()) continue;
      if (!audio.empty()) audio += " \xC2\xB7 ";
      audio += p;
    }
    // An unknown channel count stays null, which keeps it apart from the 0 of a clip without
    // sound.
    if (ch != 0) canales = ch;
  }

  std::string cont = fs::path(ruta).extension().string();
  if (!cont.empty()) cont = mayusculas(cont.substr(1));

  Json t = Json::object();
  t["dur"] = numero_de(filas::sonda::duracion_guardada(formato));
  filas::medios::fijar_fps(t, fps);
  t["vfr"] = vfr;
  t["w"] = w;
  t["h"] = h;
  t["codec"] = codec;
  t["perfil"] = texto_o_vacio(miembro(*v, "profile"));
  t["bits"] = bits;
  t["mbps"] = static_cast<long long>(redondear(static_cast<double>(entero_de(miembro(formato, "bit_rate"))) / 1e6));
  t["mb"] = static_cast<long long>(redondear(static_cast<double>(entero_de(miembro(formato, "size"))) / 1e6));
  t["cont"] = cont;
  t["audio"] = audio;
  t["canales"] = canales;
  // These keys need a starting value even when nothing is known, because the camera layers below
  // only fill keys that already exist.
  t["modelo"] = nullptr;
  t["lenta"] = nullptr;
  t["tz"] = nullptr;
  t["hora_red"] = false;
  t["pix"] = pix;
  t["rot"] = rot;
  t["ini"] = _inicio_video(j);

  Json tags = objeto_o_vacio(miembro(formato, "tags"));
  const Json tags_video = objeto_o_vacio(miembro(*v, "tags"));
  // The video stream's tags replace container tags of the same name.
  for (const auto& [k, val] : tags_video.items()) tags[k] = val;
  // _sony() comes second, so its values win where both layers give the same key.
  for (const Json& capa : {_celular(tags), _sony(ruta)}) {
    for (const auto& [k, val] : capa.items()) {
      if (t.contains(k)) t[k] = val;
    }
  }
  return t;
}

Json tec(const std::string& ruta) { return tec_de(_sonda(ruta), ruta); }

bool visor_abre_de(const Json& j, const std::string& ruta) {
  const std::string ext = mayusculas(fs::path(ruta).extension().string());
  if (ext != ".MP4" && ext != ".MOV" && ext != ".M4V") return false;
  // The ISO and QuickTime files are all read by one demuxer, named "mov,mp4,m4a,3gp,3g2,mj2".
  const std::string formato = "," + texto_o_vacio(miembro(miembro(j, "format"), "format_name")) + ",";
  // The commas put around the list make whole names match, so a longer name that merely contains
  // "mov" is not taken for it.
  if (formato.find(",mov,") == std::string::npos && formato.find(",mp4,") == std::string::npos) return false;
  return texto_o_vacio(miembro(video_de(j), "field_order")) == "progressive";
}

bool visor_abre(const std::string& ruta) {
  try {
    return visor_abre_de(_sonda(ruta), ruta);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return false;
  }
}

}  // namespace medios
