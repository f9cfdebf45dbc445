/*
 * Turns shots into JPEG thumbnails and stores them in the project's pack. For each item lacking
 * one, a worker notes the clip's version and runs ffmpeg attempts under one shared deadline, with
 * OpenCV taking over when they leave no bytes. Workers never touch the pack: they put results in
 * an ordered queue, from which the calling thread appends them and emits events. A failed
 * thumbnail is skipped, while running out of memory ends the run. Both the normal and the error
 * path close the workers first and the pack after them.
 */
#include "hoja/extraer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <new>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "config/video.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "hoja/paquete.h"
#include "medios/ajustes.h"
#include "medios/proxy.h"
#include "medios/salto.h"
#include "plataforma/adelantos.h"
#include "plataforma/espacio.h"
#include "plataforma/imagen.h"
#include "plataforma/interrupcion.h"
#include "quibrano/muestreo.h"
#include "plataforma/archivos.h"

namespace hoja {

namespace {

// Atomic because worker threads read it in intentos while the test hook may set it from another
// thread.
std::atomic<bool> g_hardware{false};

double num(const Json& it, const char* k) {
  auto p = it.find(k);
  return p != it.end() && p->is_number() ? p->get<double>() : 0.0;
}
// Only a JSON integer counts: 90 turns the picture, while 90.0 or "90" gives 0.
long long giro_de(const Json& it) {
  auto p = it.find("giro");
  return p != it.end() && p->is_number_integer() ? p->get<long long>() : 0;
}

// Empty and unreadable files both give nullopt, so a caller never receives an empty string as a
// picture.
std::optional<std::string> leer_todo(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  if (ec || n == 0) return std::nullopt;
  const std::string s = plataforma::leer_bytes(p);
  if (s.empty()) return std::nullopt;
  return s;
}

bool no_vacio(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return !ec && n > 0;
}

// The frame turned by a clockwise angle (90, -90/270, 180/-180); others leave it.
cv::Mat girar(const cv::Mat& img, long long g) {
  cv::Mat r;
  if (g == 90) cv::rotate(img, r, cv::ROTATE_90_CLOCKWISE);
  else if (g == -90 || g == 270) cv::rotate(img, r, cv::ROTATE_90_COUNTERCLOCKWISE);
  else if (g == 180 || g == -180) cv::rotate(img, r, cv::ROTATE_180);
  else r = img;
  // With no turn, r shares its pixels with img; writing into the result would change the source as
  // well.
  return r;
}

}  // namespace

void _forzar_hardware(bool si) { g_hardware = si; }

// For each way of decoding the order is middle, start, half a second before the start. A shot from
// 2.0 to 4.0 is tried at 3.0, 2.0 and 1.5; one starting at 0.2 has its last try clamped to 0. The
// hardware attempt gets the middle alone.
std::vector<Intento> intentos(double inicio, double fin) {
  const double medio = (inicio + fin) / 2.0;
  std::vector<Intento> r;
  if (g_hardware) r.push_back({medio, {"-hwaccel", "videotoolbox"}});
  // Software decoding on this platform, as the viewer copies: medios::intentos_decodificacion().
  for (const auto& deco : medios::intentos_decodificacion()) {
    r.push_back({medio, deco});
    r.push_back({inicio, deco});
    r.push_back({std::max(0.0, inicio - 0.5), deco});
  }
  return r;
}

// The -2 lets ffmpeg pick a width that keeps the proportions and is even. An angle missing from
// the table leaves just the scaling.
std::string filtro(long long giro) {
  std::string f = "scale=-2:" + std::to_string(ALTO);
  const auto& tabla = medios::GIRO();
  if (auto it = tabla.find(static_cast<int>(giro)); it != tabla.end()) f += "," + it->second;
  return f;
}

std::vector<std::string> comando(const std::string& ruta, const Intento& a, long long giro, const fs::path& salida,
                                 std::optional<double> salto) {
  // The -y is needed because _sacar has already created the output file, and ffmpeg would
  // otherwise not overwrite it.
  std::vector<std::string> c{herramientas::ruta("ffmpeg"), "-v", "error", "-y"};
  c.insert(c.end(), a.decodificacion.begin(), a.decodificacion.end());
  // Decoding options come before the input, where ffmpeg applies them to reading. The absolute
  // path starts with a slash, so a clip name with a leading dash cannot pass for an option.
  const auto entrada = medios::entrada_desde(a.t, salto.value_or(a.t), fs::absolute(fs::path(ruta)).string());
  c.insert(c.end(), entrada.begin(), entrada.end());
  c.insert(c.end(), {"-frames:v", "1", "-vf", filtro(giro), "-pix_fmt", "yuvj420p", "-q:v", "5"});
  const auto hilos = medios::hilos_de_salida();
  c.insert(c.end(), hilos.begin(), hilos.end());
  c.push_back(salida.string());
  return c;
}

bool _sacar_opencv(const Json& item, const fs::path& destino) {
  const std::string ruta = item.value("ruta", std::string());
  const double inicio = num(item, "inicio"), fin = num(item, "fin");
  // The capture's open of a FIFO waits with no limit, one of a device reads without end.
  std::error_code ec;
  if (!fs::is_regular_file(ruta, ec)) return false;
  cv::Mat cuadro;
  int pantalla = 0;
  {
    // Handed to leer_en as well, which may need to open the clip again; pantalla is then refreshed
    // from the new capture.
    const auto abrir = [&] {
      config::Video c(fs::absolute(fs::path(ruta)).string(), cv::CAP_FFMPEG);
      // Its own turn off (this OpenCV turns quarter turns the wrong way); the display matrix by hand.
      if (c.isOpened()) pantalla = quibrano::preparar_captura(c);
      return c;
    };
    config::Video cap = abrir();
    // Releases the capture on the early return and on exceptions too, and otherwise before the
    // turning and scaling below.
    struct Soltar {
      config::Video& c;
      ~Soltar() { c.release(); }
    } soltar{cap};
    if (!cap.isOpened()) return false;
    // The same three instants as in intentos, so the fallback prefers the same picture.
    for (double t : {(inicio + fin) / 2.0, inicio, std::max(0.0, inicio - 0.5)}) {
      cv::Mat f;
      if (config::leer_en(cap, t, f, abrir) && !f.empty()) {
        cuadro = f;
        break;
      }
    }
  }
  if (cuadro.empty()) return false;
  // The clip's own display turn comes first, then the item's. Width and height are read after
  // both, since a quarter turn swaps them.
  cuadro = girar(girar(cuadro, pantalla), giro_de(item));
  const int w = cuadro.cols, h = cuadro.rows;
  // An upright 1280 by 720 frame gives 1280 * 360 / 720 = 640. The floor of 1 protects very narrow
  // frames, as resize rejects a width of 0.
  const int ancho = std::max(1LL, herramientas::redondear_entero(static_cast<double>(w) * ALTO / h));
  cv::Mat chico;
  cv::resize(cuadro, chico, cv::Size(ancho, ALTO), 0, 0, cv::INTER_AREA);
  const bool ok = plataforma::escribir_imagen(destino, chico, {cv::IMWRITE_JPEG_QUALITY, 82});
  return ok && fs::exists(destino, ec);
}

std::optional<std::string> _sacar_en(const Json& item, const fs::path& parcial, double limite_s) {
  const std::string ruta = item.value("ruta", std::string());
  const long long giro = giro_de(item);
  using Reloj = std::chrono::steady_clock;
  // One deadline for all attempts, not one for each: a slow first attempt shortens the rest. The
  // OpenCV fallback is not bound by it.
  const auto hasta = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(limite_s));
  std::optional<std::pair<double, double>> salto;  // the last instant aimed at, and its seek
  for (const auto& a : intentos(num(item, "inicio"), num(item, "fin"))) {
    if (Reloj::now() >= hasta) break;
    // Neighbouring attempts at the same instant, such as hardware and then software at the middle,
    // reuse the seek instead of working it out again.
    if (!salto || salto->first != a.t) {
      const double queda = std::chrono::duration<double>(hasta - Reloj::now()).count();
      // The search for the seek gets at most 10 s, and less when the deadline is nearer: with 4 s
      // left it gets 4.
      salto.emplace(a.t, medios::salto_para(ruta, a.t, std::min(10.0, queda)));
    }
    std::optional<int> r;
    std::string mensajes;
    try {
      r = medios::ffmpeg(comando(ruta, a, giro, parcial, salto->second), [&] { return Reloj::now() < hasta; },
                         &mensajes);
    } catch (const std::system_error&) {
      plataforma::relanzar_interrupcion();
      break;  // ffmpeg cannot be started: no further attempt
    }
    if (!r) break;  // the time of the attempts ran out; the running one was killed
    // A child that ran out of memory says nothing of the clip: the run's failure.
    if (plataforma::hijo_sin_memoria(*r, mensajes)) throw plataforma::SinMemoria("ffmpeg sin memoria: " + mensajes);
    // Exit code 0 is not enough: ffmpeg can end well without writing a frame, for instance when
    // the instant lies past the last one.
    if (*r == 0 && no_vacio(parcial)) break;
  }
  if (!no_vacio(parcial)) {
    std::error_code ec;
    // Clears the empty file first, so the existence check at the end of _sacar_opencv cannot be
    // met by a leftover.
    fs::remove(parcial, ec);
    bool hecha = false;
    try {
      hecha = _sacar_opencv(item, parcial);
    } catch (const cv::Exception& e) {
      // The image library could not have a frame's memory: the run's failure, as the child's.
      if (e.code == cv::Error::StsNoMem) throw plataforma::SinMemoria(e.what());
      throw;
    } catch (const std::runtime_error& e) {
      // Its thread pool could not start a thread.
      if (std::string_view(e.what()).starts_with("pthread_create has failed")) throw plataforma::SinMemoria(e.what());
      throw;
    }
    if (!hecha) return std::nullopt;
  }
  return leer_todo(parcial);
}

std::optional<std::string> _sacar(const Json& item, double limite_s) {
  std::string plantilla = (fs::temp_directory_path() / "quelmora-miniatura-XXXXXX.jpg").string();
  // The 4 is the length of ".jpg", which mkstemps must leave alone behind the six X. It creates
  // the file at once, so parallel workers cannot get the same name.
  int fd = ::mkstemps(plantilla.data(), 4);
  if (fd < 0) throw fs::filesystem_error("mkstemps", plantilla, std::error_code(errno, std::generic_category()));
  ::close(fd);
  const fs::path tmp = plantilla;
  // Removes the file on return and on exceptions alike. The bytes are already in the returned
  // string by then.
  struct Borrar {
    const fs::path& p;
    ~Borrar() {
      std::error_code ec;
      fs::remove(p, ec);
    }
  } borrar{tmp};
  return _sacar_en(item, tmp, limite_s);
}

// ---- The run ----

namespace {

// A missing member, null and an empty string all mean there is no thumbnail; a value of another
// kind counts as having one.
bool sin_miniatura(const Json& it) {
  auto p = it.find("miniatura");
  return p == it.end() || p->is_null() || (p->is_string() && p->get<std::string>().empty());
}

// Items without a time get 0 and so sort ahead of those with a positive one.
double cuando_de(const Json& it) {
  auto p = it.find("cuando");
  return p != it.end() && p->is_number() ? p->get<double>() : 0.0;
}

// One slot of the queue. A failure leaves bytes empty and still travels, so the order has no gaps.
struct Hecho {
  std::size_t i;
  std::optional<std::string> bytes;
  std::optional<std::string> version;  // of the clip, taken before it was read
  std::exception_ptr sin_memoria;      // the extraction ran out of memory: the run's failure
};

}  // namespace

long long _generar(const fs::path& d, const Json& lista, const Emisor& ev, int hilos, std::optional<long long> tope,
                   double limite_s) {
  // Pointers into lista, which must therefore stay alive and unchanged until the run returns.
  std::vector<const Json*> faltan;
  if (lista.is_array())
    for (const auto& it : lista)
      if (it.is_object() && sin_miniatura(it)) faltan.push_back(&it);
  // Sorted by time, then path, then start within the clip; full ties keep the order of the list.
  // The cut to tope comes after, so it keeps the earliest shots. A negative tope counts as 0.
  std::stable_sort(faltan.begin(), faltan.end(), [](const Json* a, const Json* b) {
    const double ca = cuando_de(*a), cb = cuando_de(*b);
    if (ca != cb) return ca < cb;
    const std::string ra = a->value("ruta", std::string()), rb = b->value("ruta", std::string());
    if (ra != rb) return ra < rb;
    return a->value("inicio", 0.0) < b->value("inicio", 0.0);
  });
  if (tope && static_cast<long long>(faltan.size()) > std::max(0LL, *tope))
    faltan.resize(static_cast<std::size_t>(std::max(0LL, *tope)));

  const fs::path m = d / CARPETA;
  // Creates the last level alone, so the project folder must already exist.
  fs::create_directory(m);
  std::vector<fs::path> parciales;
  std::error_code ec;
  for (fs::directory_iterator it(m, ec), fin; !ec && it != fin; it.increment(ec))
    if (it->path().filename().string().find(".parcial") != std::string::npos) parciales.push_back(it->path());
  herramientas::barrer_parciales(parciales);

  Paquete paquete(d);
  long long hechas = 0;
  const std::size_t total = faltan.size();
  // `hilos` extractions at once; appended and announced in shooting order as each is ready.
  auto cola = std::make_shared<plataforma::EnOrden<Hecho>>(total);
  plataforma::Fondo fondo(hilos);
  try {
    for (std::size_t i = 0; i < total; ++i) {
      Json item = *faltan[i];
      // The job owns copies of the item and a share of the queue, so it depends on no local of
      // this function.
      fondo.enviar([cola, i, item, limite_s] {
        Hecho h{i, std::nullopt, std::nullopt, nullptr};
        try {
          // Taken before the extraction: if the clip is replaced meanwhile, the thumbnail carries
          // the older version and not that of a file it may not show.
          h.version = plataforma::version_en_texto(item.value("ruta", std::string()));
          h.bytes = _sacar(item, limite_s);
        } catch (const std::bad_alloc&) {
          h.sin_memoria = std::current_exception();
        } catch (...) {
          // a failed thumbnail (a pause shows on the coordinating thread)
        }
        // Reached after a failure too. Results are taken in order, so a slot never filled would
        // hold up every later one.
        cola->poner(i, std::move(h));
      });
    }
    for (std::size_t n = 1; n <= total; ++n) {
      Hecho h = cola->tomar();
      // Thumbnails that stood earlier in the order are already in the pack, and the handler below
      // saves them.
      if (h.sin_memoria) std::rethrow_exception(h.sin_memoria);
      if (h.bytes && !h.bytes->empty()) {
        const Json& item = *faltan[h.i];
        std::optional<std::string> ref;
        try {
          // A failed append costs this thumbnail alone: ref stays empty, no miniatura event goes
          // out, and the progress below still advances.
          ref = paquete.agregar(item.value("clave", std::string()), *h.bytes, item.value("ruta", std::string()),
                                h.version);
        } catch (const std::exception&) {
          plataforma::relanzar_interrupcion();
        }
        if (ref) {
          ++hechas;
          ev("miniatura", Json{{"clave", item.value("clave", std::string())}, {"imagen", d.string() + "/" + *ref}});
        }
      }
      // Sent for failures too, so the count always reaches the total: item 3 of 7 reports 0.4286.
      ev("progreso", Json{{"etapa", "miniaturas"},
                          {"hecho", n},
                          {"total", total},
                          {"unidad", "miniaturas"},
                          {"global", herramientas::redondear(static_cast<double>(n) / std::max<std::size_t>(1, total), 4)},
                          {"restante_s", nullptr}});
    }
  } catch (...) {
    // Queued extractions are dropped, running ffmpeg children stop with the request, and every
    // thumbnail already appended reaches the index before the error passes on.
    fondo.descartar();
    {
      // Holds interruptions back while closing; otherwise the pause that ended the run could also
      // cut short the writing of the index.
      plataforma::SinInterrupcion sin;
      fondo.cerrar();
      try {
        paquete.cerrar();
      } catch (const std::exception&) {
        // the error that ended the run is the one to report
      }
    }
    throw;
  }
  fondo.cerrar();
  // Outside the try, so a failure to write the index reaches the caller instead of being swallowed
  // as in the handler.
  paquete.cerrar();
  return hechas;
}

}  // namespace hoja
