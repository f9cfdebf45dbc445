// The viewer's JPEG encoder and decoder (vista.h), a library of its own so that what only writes
// frames already encoded maps no codec.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "eventos/vista.h"

namespace eventos {

namespace {

// One encode's state, owned by the caller of comprimir so that nothing in comprimir's own frame
// changes between its setjmp and a longjmp.
struct Compresion {
  // Starts zeroed, so jpeg_destroy_compress can run even if the encode failed before libjpeg set
  // anything up.
  jpeg_compress_struct c{};
  jpeg_error_mgr errores{};
  jpeg_destination_mgr destino{};
  // Valid only while comprimir is running, since that function sets it.
  std::jmp_buf salto;
  std::string bytes;
  size_t usados = 0;
  const uint8_t* pixeles = nullptr;
  int ancho = 0, alto = 0, calidad = 0;
  Pixeles orden = Pixeles::rgb;
};

Compresion& de(j_common_ptr c) { return *static_cast<Compresion*>(c->client_data); }

void sin_mensaje(j_common_ptr) {}

// A library error ends the encode or decode `z` (a jump back to z.salto), never the process, and
// prints nothing. `info` is z's libjpeg object.
template <class Z, class Info>
void atrapar_errores(Z& z, Info& info) {
  // Has to run before the create call, which may itself report an error; libjpeg keeps err and
  // client_data when it clears the rest of the object.
  info.err = jpeg_std_error(&z.errores);
  // libjpeg requires error_exit not to return, hence the jump to the setjmp of the running encode
  // or decode.
  z.errores.error_exit = [](j_common_ptr c) { std::longjmp(static_cast<Z*>(c->client_data)->salto, 1); };
  z.errores.output_message = sin_mensaje;
  info.client_data = &z;
}

constexpr size_t TRAMO = 64 * 1024;

void destino_inicio(j_compress_ptr c) {
  auto& z = de(reinterpret_cast<j_common_ptr>(c));
  // Sets the starting size of the output; destino_lleno doubles it when it fills up.
  z.bytes.resize(TRAMO);
  z.usados = 0;
  z.destino.next_output_byte = reinterpret_cast<JOCTET*>(z.bytes.data());
  z.destino.free_in_buffer = z.bytes.size();
}

// The buffer is full: it grows, keeping what was written.
boolean destino_lleno(j_compress_ptr c) {
  auto& z = de(reinterpret_cast<j_common_ptr>(c));
  // libjpeg calls this when the whole buffer counts as written, so the old size is the amount to
  // keep. At 65536 bytes it grows to 131072, and writing resumes at offset 65536 with 65536 free.
  z.usados = z.bytes.size();
  z.bytes.resize(z.bytes.size() * 2);
  // Taken again after the resize, which may have moved the data.
  z.destino.next_output_byte = reinterpret_cast<JOCTET*>(z.bytes.data() + z.usados);
  z.destino.free_in_buffer = z.bytes.size() - z.usados;
  return TRUE;
}

void destino_fin(j_compress_ptr c) {
  auto& z = de(reinterpret_cast<j_common_ptr>(c));
  // Cuts off the unused tail: 131072 bytes with 50000 free leave a JPEG of 81072.
  z.bytes.resize(z.bytes.size() - z.destino.free_in_buffer);
}

bool comprimir(Compresion& z) {
  // A libjpeg error lands here a second time. The function's own locals are plain values with no
  // destructors to skip, and the caller destroys the libjpeg object.
  if (setjmp(z.salto)) return false;
  jpeg_create_compress(&z.c);
  // Set after the create call, which clears the object and would wipe it.
  z.c.dest = &z.destino;
  z.c.image_width = static_cast<JDIMENSION>(z.ancho);
  z.c.image_height = static_cast<JDIMENSION>(z.alto);
  z.c.input_components = z.orden == Pixeles::gris ? 1 : 3;
  z.c.in_color_space = z.orden == Pixeles::gris ? JCS_GRAYSCALE : z.orden == Pixeles::bgr ? JCS_EXT_BGR : JCS_RGB;
  // Needs in_color_space already set, and must come before jpeg_set_quality because it loads
  // default quantisation tables.
  jpeg_set_defaults(&z.c);
  jpeg_set_quality(&z.c, z.calidad, TRUE);
  jpeg_start_compress(&z.c, TRUE);
  const size_t fila = static_cast<size_t>(z.ancho) * static_cast<size_t>(z.c.input_components);
  while (z.c.next_scanline < z.c.image_height) {
    // Rows must be packed with no padding, ancho times 1 or 3 bytes each. The cast only satisfies
    // the library's signature; the input is not written.
    JSAMPROW r = const_cast<JSAMPROW>(z.pixeles + fila * z.c.next_scanline);
    jpeg_write_scanlines(&z.c, &r, 1);
  }
  jpeg_finish_compress(&z.c);
  return true;
}

// One decode's state, as Compresion's.
struct Descompresion {
  jpeg_decompress_struct d{};
  jpeg_error_mgr errores{};
  std::jmp_buf salto;
  // A view that is not copied: the caller's bytes must outlive the decode.
  std::string_view bytes;
  std::vector<uint8_t> pixeles;
  Pixeles orden = Pixeles::rgb;
};

bool descomprimir(Descompresion& z) {
  if (setjmp(z.salto)) return false;
  jpeg_create_decompress(&z.d);
  jpeg_mem_src(&z.d, reinterpret_cast<const unsigned char*>(z.bytes.data()), static_cast<unsigned long>(z.bytes.size()));
  // Four-component images (CMYK or YCCK) are refused, as libjpeg does not convert them to grey or
  // RGB.
  if (jpeg_read_header(&z.d, TRUE) != JPEG_HEADER_OK || z.d.num_components == 4) return false;
  z.d.out_color_space = z.orden == Pixeles::gris ? JCS_GRAYSCALE : z.orden == Pixeles::bgr ? JCS_EXT_BGR : JCS_RGB;
  jpeg_start_decompress(&z.d);
  const size_t fila = static_cast<size_t>(z.d.output_width) * static_cast<size_t>(z.d.output_components);
  // The output size is known only after jpeg_start_decompress. For a 640x480 colour image fila is
  // 1920 and the buffer takes 921600 bytes.
  z.pixeles.resize(fila * z.d.output_height);
  while (z.d.output_scanline < z.d.output_height) {
    JSAMPROW r = z.pixeles.data() + fila * z.d.output_scanline;
    jpeg_read_scanlines(&z.d, &r, 1);
  }
  jpeg_finish_decompress(&z.d);
  return true;
}

}  // namespace

std::vector<uint8_t> pixeles_jpeg(std::string_view bytes, int& ancho, int& alto, Pixeles orden) {
  // Zeroed first, so empty or undecodable input leaves 0 by 0 with an empty vector.
  ancho = alto = 0;
  if (bytes.empty()) return {};
  Descompresion z;
  z.bytes = bytes;
  z.orden = orden;
  atrapar_errores(z, z.d);
  const bool ok = descomprimir(z);
  if (ok) {
    ancho = static_cast<int>(z.d.output_width);
    alto = static_cast<int>(z.d.output_height);
  }
  // Runs on success and on failure, after the dimensions have been read from the object.
  jpeg_destroy_decompress(&z.d);
  return ok ? std::move(z.pixeles) : std::vector<uint8_t>();
}

std::string jpeg(const uint8_t* pixeles, int ancho, int alto, int calidad, Pixeles orden) {
  // Bad arguments give an empty string, the same result as a failed encode, so callers have one
  // case to test.
  if (!pixeles || ancho <= 0 || alto <= 0 || ancho > JPEG_MAX_DIMENSION || alto > JPEG_MAX_DIMENSION || calidad < 1 ||
      calidad > 100)
    return {};
  Compresion z;
  z.pixeles = pixeles;
  z.orden = orden;
  z.ancho = ancho;
  z.alto = alto;
  z.calidad = calidad;
  atrapar_errores(z, z.c);
  // The three callbacks form the in-memory destination: start the buffer, grow it, trim it. They
  // reach z through client_data.
  z.destino.init_destination = destino_inicio;
  z.destino.empty_output_buffer = destino_lleno;
  z.destino.term_destination = destino_fin;
  const bool ok = comprimir(z);
  jpeg_destroy_compress(&z.c);
  // On failure the partial bytes are dropped.
  return ok ? std::move(z.bytes) : std::string();
}

}  // namespace eventos
