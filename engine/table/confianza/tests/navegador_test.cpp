// The saved page as a browser shows it: headless Chromium reads the ASCII references back as the
// accented text, and its screenshot holds the green and the amber dots of the rows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>

#include "fixtura.h"
#include "plataforma/subproceso.h"
#include "proyecto/camaras.h"

namespace {

using namespace confianza_prueba;

const char* const kChromium = "/usr/bin/chromium";

struct Imagen {
  std::uint32_t ancho = 0, alto = 0;
  int canales = 0;
  std::vector<std::uint8_t> px;  // rows of ancho x canales bytes
};

// Reads four bytes, most significant first; the caller makes sure i + 3 is inside the string. Each
// char passes through uint8_t because a negative one would spread its sign over the higher bits.
// Bytes 00 00 03 20 give 800.
std::uint32_t be32(const std::string& s, std::size_t i) {
  return (std::uint32_t(std::uint8_t(s[i])) << 24) | (std::uint32_t(std::uint8_t(s[i + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[i + 2])) << 8) | std::uint32_t(std::uint8_t(s[i + 3]));
}

// An 8-bit, non-interlaced RGB or RGBA PNG.
Imagen png(const std::string& b) {
  Imagen im;
  std::string datos;
  // The first 8 bytes are the PNG signature. Each chunk is a 4-byte length, a 4-byte type, the
  // data and a 4-byte checksum, hence the data at i + 8 and the step of 12 + largo. The checksum
  // is not verified.
  for (std::size_t i = 8; i + 8 <= b.size();) {
    const std::uint32_t largo = be32(b, i);
    const std::string tipo = b.substr(i + 4, 4);
    if (tipo == "IHDR") {
      im.ancho = be32(b, i + 8);
      im.alto = be32(b, i + 12);
      // Within the header data, offset 8 is the bit depth, 9 the colour type and 12 the interlace
      // method. Anything this reader can't unpack throws instead of giving wrong pixels.
      if (b[i + 16] != 8 || b[i + 20] != 0) throw std::runtime_error("png no admitido");
      im.canales = b[i + 17] == 6 ? 4 : b[i + 17] == 2 ? 3 : 0;
      if (!im.canales) throw std::runtime_error("png no admitido");
    } else if (tipo == "IDAT") {
      // The IDAT chunks are slices of one zlib stream, so they are joined before inflating; a
      // single slice can't be inflated by itself.
      datos += b.substr(i + 8, largo);
    }
    i += 12 + largo;
  }
  const std::size_t fila = std::size_t(im.ancho) * im.canales;
  // Every row is stored with one filter byte in front: 800 RGB pixels take 2401 bytes here and
  // 2400 in px.
  std::vector<std::uint8_t> crudo((fila + 1) * im.alto);
  // Goes in as the room available and comes back as the bytes written.
  uLongf n = crudo.size();
  if (uncompress(crudo.data(), &n, reinterpret_cast<const Bytef*>(datos.data()), datos.size()) != Z_OK)
    throw std::runtime_error("png: zlib");
  im.px.assign(fila * im.alto, 0);
  for (std::uint32_t y = 0; y < im.alto; ++y) {
    const std::uint8_t filtro = crudo[y * (fila + 1)];
    const std::uint8_t* in = &crudo[y * (fila + 1) + 1];
    std::uint8_t* out = &im.px[y * fila];
    // The first row has nothing above it, and the format counts those neighbours as 0.
    const std::uint8_t* arriba = y ? &im.px[(y - 1) * fila] : nullptr;
    for (std::size_t x = 0; x < fila; ++x) {
      // The neighbours left, above and above-left come from decoded output, not from the filtered
      // input, so rows and bytes must be undone in order. "Left" is one whole pixel back, in the
      // same channel.
      const int a = x >= std::size_t(im.canales) ? out[x - im.canales] : 0, u = arriba ? arriba[x] : 0,
                c = arriba && x >= std::size_t(im.canales) ? arriba[x - im.canales] : 0;
      int p = 0;
      switch (filtro) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = u; break;
        case 3: p = (a + u) / 2; break;
        case 4: {
          // The Paeth filter picks the neighbour nearest to a + u - c, with ties going to a, then
          // u. For a = 10, u = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and u
          // is taken.
          const int q = a + u - c, pa = std::abs(q - a), pb = std::abs(q - u), pc = std::abs(q - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? u : c;
          break;
        }
        default: throw std::runtime_error("png: filtro");
      }
      // The sum wraps modulo 256 as the format asks: 250 + 10 gives 4.
      out[x] = std::uint8_t(in[x] + p);
    }
  }
  return im;
}

// Each channel may differ by up to 3 from the wanted colour. Alpha, when present, is stepped over
// by im.canales and not compared.
long long pixeles_de(const Imagen& im, int r, int g, int b) {
  long long n = 0;
  for (std::size_t i = 0; i + 2 < im.px.size(); i += im.canales)
    if (std::abs(im.px[i] - r) <= 3 && std::abs(im.px[i + 1] - g) <= 3 && std::abs(im.px[i + 2] - b) <= 3) ++n;
  return n;
}

TEST(Navegador, MuestraLosAcentosYLosPuntosVerdeYAmbar) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << "sin Chromium";
  Proyecto pr({{"Cámara A", "a"}, {"Cámara B", "b"}}, {}, "Boda de Ñandú «día» · 2");
  const auto ids = proyecto::ids_camaras(pr.manifiesto());
  // The first camera is the reference and the second is finely synced by audio, which gives the
  // page its green rows; the notice in mesa below gives it something to review.
  pr.sincronia(Json{{"camara_hora", ids[0]},
                    {"motivo", "elegida"},
                    {"camaras",
                     {{ids[0], {{"metodo", "referencia"}, {"corr", 0}, {"confianza", 1.0}, {"revisar", false}}},
                      {ids[1], {{"metodo", "audio"}, {"precision", "fina"}, {"mediciones", 4}, {"confianza", 1.0},
                                {"corr", 1.5}, {"revisar", false}}}}}});
  pr.plan(Json{{"timeline", Json::array({Json{{"video_file", "/m/A/a1.MP4"}, {"start", 0.0}, {"end", 10.0}}})}});
  pr.mesa(Json{{"revisar", Json::array({{{"c", "hora_dudosa"}, {"n", "Cámara B"}}})}});
  const fs::path pagina = confianza::guardar(pr.d, confianza::generar(pr.d, reloj_fijo()), "es");

  // The profile and HOME both live in the test's temporary folder, so the run doesn't depend on
  // the user's browser settings.
  const fs::path perfil = pr.tmp / "perfil";
  const std::vector<std::string> base = {kChromium,         "--headless",          "--no-sandbox",
                                         "--disable-gpu",   "--hide-scrollbars",   "--no-first-run",
                                         "--user-data-dir=" + perfil.string(), "--window-size=800,1400"};
  plataforma::OpcionesProceso o;
  o.limite_s = 90;
  o.entorno = {{"HOME", pr.tmp.ruta().string()}};
  auto dom_args = base;
  dom_args.push_back("--dump-dom");
  dom_args.push_back("file://" + pagina.string());
  const auto dom = plataforma::ejecutar(dom_args, o);
  ASSERT_EQ(dom.codigo, 0) << dom.error;
  EXPECT_NE(dom.salida.find("<title>Informe de confianza: Boda de Ñandú «día» · 2</title>"), std::string::npos) << dom.salida;
  EXPECT_NE(dom.salida.find("<h2>Qué quedó afuera</h2>"), std::string::npos);
  EXPECT_NE(dom.salida.find("Cámara B: sincronizada por el audio."), std::string::npos);
  // The dump is written from the parsed page, so a numeric reference still visible here would mean
  // it had been escaped twice.
  EXPECT_EQ(dom.salida.find("&#"), std::string::npos);

  const fs::path captura = pr.tmp / "captura.png";
  auto foto_args = base;
  foto_args.push_back("--screenshot=" + captura.string());
  foto_args.push_back("file://" + pagina.string());
  const auto foto = plataforma::ejecutar(foto_args, o);
  ASSERT_EQ(foto.codigo, 0) << foto.error;
  const Imagen im = png(leer(captura));
  // The width matches --window-size, so the screenshot was taken at the requested size and decoded
  // with its header read correctly.
  ASSERT_EQ(im.ancho, 800u);
  EXPECT_GT(pixeles_de(im, 0x2f, 0x7a, 0x4a), 10);  // "ok" rows
  EXPECT_GT(pixeles_de(im, 0xa5, 0x64, 0x1c), 10);  // "atento" rows
}

}  // namespace
