// The viewer's folder: switched on by the job frame, read by the frame writers of vista.cpp; and
// what those writers share that needs no OpenCV: the time of the last frame, the file names and
// counts, the write and the event, the frame given already encoded, and the JPEG encoder.
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "eventos/canal.h"
#include "eventos/etapas.h"
#include "eventos/vista.h"
#include "plataforma/archivos.h"

namespace eventos {

namespace {

using herramientas::Json;

struct Carpeta {
  std::mutex m;
  std::optional<std::filesystem::path> ruta;
};

Carpeta& carpeta() {
  static auto* c = new Carpeta;
  return *c;
}

// Its small lock is never held while writing or emitting.
struct Cuenta {
  std::mutex m;
  std::atomic<double> ultima_vista{0.0};  // also read without the lock (_ultima_vista)
  long long n_vista = 0;
  long long n_hoja = 0;
};

Cuenta& cuenta() {
  static auto* c = new Cuenta;
  return *c;
}

bool escribir_archivo(const std::filesystem::path& ruta, std::string_view bytes) {
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = plataforma::escribir_entero(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

// One encode's state, owned by the caller of comprimir so that nothing in comprimir's own frame
// changes between its setjmp and a longjmp.
struct Compresion {
  jpeg_compress_struct c{};
  jpeg_error_mgr errores{};
  jpeg_destination_mgr destino{};
  std::jmp_buf salto;
  std::string bytes;
  size_t usados = 0;
  const uint8_t* pixeles = nullptr;
  int ancho = 0, alto = 0, calidad = 0;
  Pixeles orden = Pixeles::rgb;
};

Compresion& de(j_common_ptr c) { return *static_cast<Compresion*>(c->client_data); }

// A library error ends the encode, never the process.
void error_salir(j_common_ptr c) { std::longjmp(de(c).salto, 1); }
void sin_mensaje(j_common_ptr) {}

constexpr size_t TRAMO = 64 * 1024;

void destino_inicio(j_compress_ptr c) {
  auto& z = de(reinterpret_cast<j_common_ptr>(c));
  z.bytes.resize(TRAMO);
  z.usados = 0;
  z.destino.next_output_byte = reinterpret_cast<JOCTET*>(z.bytes.data());
  z.destino.free_in_buffer = z.bytes.size();
}

// The buffer is full: it grows, keeping what was written.
boolean destino_lleno(j_compress_ptr c) {
  auto& z = de(reinterpret_cast<j_common_ptr>(c));
  z.usados = z.bytes.size();
  z.bytes.resize(z.bytes.size() * 2);
  z.destino.next_output_byte = reinterpret_cast<JOCTET*>(z.bytes.data() + z.usados);
  z.destino.free_in_buffer = z.bytes.size() - z.usados;
  return TRUE;
}

void destino_fin(j_compress_ptr c) {
  auto& z = de(reinterpret_cast<j_common_ptr>(c));
  z.bytes.resize(z.bytes.size() - z.destino.free_in_buffer);
}

bool comprimir(Compresion& z) {
  if (setjmp(z.salto)) return false;
  jpeg_create_compress(&z.c);
  z.c.dest = &z.destino;
  z.c.image_width = static_cast<JDIMENSION>(z.ancho);
  z.c.image_height = static_cast<JDIMENSION>(z.alto);
  z.c.input_components = z.orden == Pixeles::gris ? 1 : 3;
  z.c.in_color_space = z.orden == Pixeles::gris ? JCS_GRAYSCALE : z.orden == Pixeles::bgr ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(&z.c);
  jpeg_set_quality(&z.c, z.calidad, TRUE);
  jpeg_start_compress(&z.c, TRUE);
  const size_t fila = static_cast<size_t>(z.ancho) * static_cast<size_t>(z.c.input_components);
  while (z.c.next_scanline < z.c.image_height) {
    JSAMPROW r = const_cast<JSAMPROW>(z.pixeles + fila * z.c.next_scanline);
    jpeg_write_scanlines(&z.c, &r, 1);
  }
  jpeg_finish_compress(&z.c);
  return true;
}

}  // namespace

std::string jpeg(const uint8_t* pixeles, int ancho, int alto, int calidad, Pixeles orden) {
  if (!pixeles || ancho <= 0 || alto <= 0 || ancho > JPEG_MAX_DIMENSION || alto > JPEG_MAX_DIMENSION || calidad < 1 ||
      calidad > 100)
    return {};
  Compresion z;
  z.pixeles = pixeles;
  z.orden = orden;
  z.ancho = ancho;
  z.alto = alto;
  z.calidad = calidad;
  z.c.err = jpeg_std_error(&z.errores);
  z.errores.error_exit = error_salir;
  z.errores.output_message = sin_mensaje;
  z.c.client_data = &z;
  z.destino.init_destination = destino_inicio;
  z.destino.empty_output_buffer = destino_lleno;
  z.destino.term_destination = destino_fin;
  const bool ok = comprimir(z);
  jpeg_destroy_compress(&z.c);
  return ok ? std::move(z.bytes) : std::string();
}

void preparar_vista(const std::filesystem::path& ruta) {
  std::filesystem::create_directories(ruta);
  std::lock_guard<std::mutex> hold(carpeta().m);
  carpeta().ruta = ruta;
}

std::optional<std::filesystem::path> carpeta_vista() {
  std::lock_guard<std::mutex> hold(carpeta().m);
  return carpeta().ruta;
}

bool quiere_vista() {
  auto& c = cuenta();
  std::lock_guard<std::mutex> hold(c.m);
  return activo() && carpeta_vista().has_value() && ahora() - c.ultima_vista >= VISTA_CADA_S;
}

double _ultima_vista() noexcept { return cuenta().ultima_vista.load(); }

void _comprobar_campos(const Json& campos) {
  if (!campos.is_object()) throw std::invalid_argument("los datos de una vista son un objeto");
  for (const char* reservado : {"etapa", "imagen", "n"}) {
    if (campos.contains(reservado)) throw std::invalid_argument(std::string("campo reservado en una vista: ") + reservado);
  }
}

std::string _ranura_vista(const Json& campos) {
  auto& c = cuenta();
  std::lock_guard<std::mutex> hold(c.m);
  c.ultima_vista = ahora();
  if (campos.contains("calidad") || campos.contains("decision")) return "hoja-" + std::to_string(++c.n_hoja % 16) + ".jpg";
  return "vista-" + std::to_string((c.n_vista + 1) % 8) + ".jpg";
}

void _guardar_y_emitir(std::string_view bytes, const std::string& nombre, const Json& datos) {
  const auto dir = carpeta_vista();
  if (!dir) return;
  const std::filesystem::path ruta = *dir / nombre;
  if (!escribir_archivo(ruta, bytes)) return;
  long long n;
  {
    std::lock_guard<std::mutex> hold(cuenta().m);
    n = ++cuenta().n_vista;
  }
  Json c = Json::object();
  auto e = etapa_actual();
  c["etapa"] = e ? Json(*e) : Json(nullptr);
  c["imagen"] = ruta.string();
  c["n"] = n;
  for (auto it = datos.begin(); it != datos.end(); ++it) c[it.key()] = it.value();
  emitir("vista", c);
}

void vista_jpeg(std::string_view jpeg, const Json& campos) {
  if (jpeg.empty() || !quiere_vista()) return;
  _comprobar_campos(campos);
  _guardar_y_emitir(jpeg, _ranura_vista(campos), campos);
}

}  // namespace eventos
