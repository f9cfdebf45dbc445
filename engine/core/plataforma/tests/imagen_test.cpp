/*
 * Checks the picture helpers in plataforma against OpenCV itself: reading and writing files,
 * loading cascades, ordering paths, building H.264 encoder arguments, and two measures taken over
 * pixels. Tests that touch picture or cascade files run inside a folder with a non-ASCII name,
 * made and removed by the fixture, and feed on one small synthetic picture. The two measures are
 * compared with OpenCV's own results by exact equality, so a faster computation must not change
 * even the last bit. The encoder test runs the real ffmpeg and ffprobe, which must be installed.
 */
#include "plataforma/imagen.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "plataforma/modulos.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;

namespace {

class ImagenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Accents, a space and Chinese characters in the folder name make every path built from dir_ a
    // non-ASCII one, including those of tests that check something else.
    dir_ = prueba::carpeta("plataforma-imagen") /
           "Cámara ñandú 写真";
    fs::create_directories(dir_);
  }
  // dir_ is one level below the folder prueba::carpeta gave, so the parent is removed to leave
  // nothing behind.
  void TearDown() override { fs::remove_all(dir_.parent_path()); }
  fs::path dir_;
};

// Colour bars with some detail, so a lossy encode has something to lose.
cv::Mat barras(int canales = 3) {
  // 48 rows by 64 columns keeps the first two channels within a byte: 63 * 4 = 252 and 47 * 5 =
  // 235. The product reaches 63 * 47 = 2961, so it wraps: 2961 % 256 = 145.
  cv::Mat img(48, 64, CV_8UC3);
  for (int y = 0; y < img.rows; ++y) {
    for (int x = 0; x < img.cols; ++x) {
      img.at<cv::Vec3b>(y, x) = {static_cast<uchar>(x * 4), static_cast<uchar>(y * 5),
                                 static_cast<uchar>((x * y) % 256)};
    }
  }
  // The conversion may write over its own source because cvtColor allocates a new buffer when the
  // channel count changes. A count other than 4 or 1 leaves the picture in BGR.
  if (canales == 4) cv::cvtColor(img, img, cv::COLOR_BGR2BGRA);
  if (canales == 1) cv::cvtColor(img, img, cv::COLOR_BGR2GRAY);
  return img;
}

TEST_F(ImagenTest, EscribeYLeeEnRutaNoAscii) {
  const auto png = dir_ / "vista ó.png";
  const cv::Mat original = barras();
  ASSERT_TRUE(plataforma::escribir_imagen(png, original));
  auto leida = plataforma::leer_imagen(png);
  ASSERT_TRUE(leida.has_value());
  // The infinity norm is the largest difference at any pixel, so zero means that every pixel came
  // back the same.
  EXPECT_EQ(cv::norm(*leida, original, cv::NORM_INF), 0.0);  // PNG is lossless

  // Also readable by OpenCV's own reader: it is a real PNG file.
  EXPECT_FALSE(cv::imread(png.string()).empty());
}

// The codecs' module (and the libraries OpenCV's codecs map) is loaded by the first encoding, not
// before: a fresh process that only reads cascades and compares pictures never maps it.
TEST_F(ImagenTest, LosCodecsSeCarganAlPrimerUso) {
  const fs::path png = dir_ / "uno.png";
  // The "threadsafe" style runs the test binary again for the child instead of only forking. A
  // plain fork would inherit the modules already mapped by earlier tests, and the check that the
  // codecs are absent would fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child can only report through its exit code, so it takes the readings in order (before
  // anything, after a comparison, after a write) and folds them into 0 or 1.
  EXPECT_EXIT(
      {
        const cv::Mat a = barras();
        const bool antes = plataforma::modulo_presente("plataforma_codecs");
        const bool igual = plataforma::suma_diferencias(a, a) == 0.0;
        const bool sin_uso = plataforma::modulo_presente("plataforma_codecs");
        const bool escrita = plataforma::escribir_imagen(png, a);
        const bool tras_uso = plataforma::modulo_presente("plataforma_codecs");
        std::exit(!antes && igual && !sin_uso && escrita && tras_uso ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ImagenTest, SiempreTresCanalesBgr) {
  struct Caso {
    const char* nombre;
    int canales;
  };
  // Four channels go through PNG, which keeps alpha, and one channel through JPEG, so the reader
  // has to drop a channel in one case and add two in the other.
  for (const auto& c : std::vector<Caso>{{"alfa.png", 4}, {"gris.jpg", 1}, {"color.jpg", 3}}) {
    ASSERT_TRUE(plataforma::escribir_imagen(dir_ / c.nombre, barras(c.canales))) << c.nombre;
    auto img = plataforma::leer_imagen(dir_ / c.nombre);
    ASSERT_TRUE(img.has_value()) << c.nombre;
    EXPECT_EQ(img->type(), CV_8UC3) << c.nombre;
    // cv::Size takes the width first, so (64, 48) matches the Mat built with 48 rows and 64
    // columns.
    EXPECT_EQ(img->size(), cv::Size(64, 48)) << c.nombre;
  }
}

TEST_F(ImagenTest, LecturasQueNoDanImagen) {
  // Opening the stream is what creates the file. The temporary closes it at the end of the
  // statement, so it is on disk, with zero bytes, before the reads below.
  std::ofstream(dir_ / "vacio.jpg").flush();
  std::ofstream(dir_ / "texto.jpg") << "esto no es una imagen";
  for (const auto& nombre : {"no-esta.jpg", "vacio.jpg", "texto.jpg"}) {
    EXPECT_FALSE(plataforma::leer_imagen(dir_ / nombre).has_value()) << nombre;
  }
  // A folder exists but holds no bytes to decode, so it must also give an empty result and not an
  // exception.
  EXPECT_FALSE(plataforma::leer_imagen(dir_).has_value());
}

TEST_F(ImagenTest, OpcionesDeEscrituraYFallos) {
  const cv::Mat img = barras();
  ASSERT_TRUE(plataforma::escribir_imagen(dir_ / "q95.jpg", img, {cv::IMWRITE_JPEG_QUALITY, 95}));
  ASSERT_TRUE(plataforma::escribir_imagen(dir_ / "q10.jpg", img, {cv::IMWRITE_JPEG_QUALITY, 10}));
  // Size and error must move in opposite directions: quality 95 gives the larger file here and the
  // smaller L1 distance to the original below. If the options were ignored, both files would be
  // equal and both checks would fail.
  EXPECT_GT(fs::file_size(dir_ / "q95.jpg"), fs::file_size(dir_ / "q10.jpg"));
  auto q95 = plataforma::leer_imagen(dir_ / "q95.jpg");
  auto q10 = plataforma::leer_imagen(dir_ / "q10.jpg");
  EXPECT_LT(cv::norm(*q95, img, cv::NORM_L1), cv::norm(*q10, img, cv::NORM_L1));

  // A destination that can't be written is reported with false, and the missing folder is not
  // created along the way. An extension with no encoder is a different failure, which comes out as
  // cv::Exception.
  EXPECT_FALSE(plataforma::escribir_imagen(dir_ / "no-existe" / "a.jpg", img));
  EXPECT_FALSE(fs::exists(dir_ / "no-existe"));
  EXPECT_THROW(plataforma::escribir_imagen(dir_ / "a.formato-raro", img), cv::Exception);
}

TEST_F(ImagenTest, CascadaDesdeRutaNoAscii) {
  const fs::path original = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
  // The cascade comes from the system's OpenCV data, so a machine without it skips the test,
  // including the bad-file cases below.
  if (!fs::exists(original)) GTEST_SKIP() << "no cascade file installed";
  const auto copia = dir_ / "caras ñ.xml";
  fs::copy_file(original, copia);
  auto c = plataforma::cascada(copia);
  ASSERT_TRUE(c.has_value());
  EXPECT_FALSE(c->empty());
  std::vector<cv::Rect> caras;
  cv::Mat gris;
  cv::cvtColor(barras(), gris, cv::COLOR_BGR2GRAY);
  // Only the absence of an exception matters, since it shows the classifier is usable after
  // loading. What it finds in the colour bars is not checked.
  EXPECT_NO_THROW(c->detectMultiScale(gris, caras));

  // This one is well-formed storage with no cascade in it, while basura.xml does not parse at all.
  // Both must end like the missing file, with no value.
  std::ofstream(dir_ / "malo.xml") << "<?xml version=\"1.0\"?><opencv_storage><x>1</x></opencv_storage>";
  std::ofstream(dir_ / "basura.xml") << "no es xml {";
  for (const auto& nombre : {"no-esta.xml", "malo.xml", "basura.xml"}) {
    EXPECT_FALSE(plataforma::cascada(dir_ / nombre).has_value()) << nombre;
  }
}

TEST(OrdenRutaTest, OrdenPorBytesUtf8) {
  std::vector<std::string> rutas = {"/v/día 2/b.mp4", "/v/dia1/a.mp4", "/v/dia/z.mp4",
                                    "/v/dia/A.mp4",   "/v/Dia/c.mp4",  "/v/dia 2/a.mp4"};
  // The order follows from the bytes: "D" (0x44) is below "d" (0x64), and after "dia" the space
  // (0x20) is below "/" (0x2F), which is below "1" (0x31). That is why "dia 2" comes before "dia"
  // itself. "í" starts with 0xC3, above any ASCII letter.
  std::sort(rutas.begin(), rutas.end(), [](const std::string& a, const std::string& b) {
    return plataforma::orden_ruta(a) < plataforma::orden_ruta(b);
  });
  // A folder's files come before its sibling "dia1"; capitals before lower case; "í" last.
  EXPECT_EQ(rutas, (std::vector<std::string>{"/v/Dia/c.mp4", "/v/dia 2/a.mp4", "/v/dia/A.mp4",
                                             "/v/dia/z.mp4", "/v/dia1/a.mp4", "/v/día 2/b.mp4"}));
  EXPECT_EQ(plataforma::orden_ruta("C:\\v\\a.mp4"), "C:\\v\\a.mp4");  // only Windows rewrites
}

TEST(CodificadorTest, ArgumentosQueFfmpegAcepta) {
  // The quality becomes the -crf value, and the "900k" bitrate does not appear in the arguments
  // expected here.
  auto args = plataforma::codificador_h264("900k", 28);
  EXPECT_EQ(args, (std::vector<std::string>{"-c:v", "libx264", "-crf", "28", "-preset", "veryfast"}));

  const auto dir = prueba::carpeta("plataforma-h264");
  fs::create_directories(dir);
  const auto salida = fs::absolute(dir / "copia.mp4");
  // The lavfi source generates the video, so no input file is needed: one second at 10 frames per
  // second is 10 frames. With -nostdin ffmpeg does not read the test's terminal.
  std::vector<std::string> orden = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                    "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1"};
  // ffmpeg applies options to the next file named, so the encoder arguments must go after the
  // input and before the output path.
  orden.insert(orden.end(), args.begin(), args.end());
  orden.insert(orden.end(), {"-pix_fmt", "yuv420p", "-y", salida.string()});
  auto r = plataforma::ejecutar(orden, {.capturar_error = true, .limite_s = 60});
  EXPECT_EQ(r.codigo, 0) << r.error;
  ASSERT_TRUE(fs::exists(salida));
  // With csv=p=0 ffprobe prints the bare value without a section name, which is why the whole
  // output is the codec and a newline.
  auto sonda = plataforma::ejecutar({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "stream=codec_name", "-of", "csv=p=0", salida.string()});
  EXPECT_EQ(sonda.salida, "h264\n");
  fs::remove_all(dir);
}

}  // namespace

// The sum of differences is cv::norm's L1 distance on every shape: widths that leave a tail
// after the sixteen-byte steps, several channels, a picture cut from a larger one, the largest
// difference over a picture large enough to overflow 32-bit sums.
TEST(SumaDiferencias, EsLaNormaL1DeOpenCV) {
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  cv::RNG rng(7);
  struct Caso {
    int filas, columnas, tipo;
  };
  // In bytes per row, 320 is exactly 20 steps of sixteen, 15 is all tail, and 17 columns of three
  // channels are 51, three steps and a tail of 3. The 0x0 case must give zero, and is not filled
  // because it has no pixels.
  for (const Caso c : {Caso{180, 320, CV_8UC1}, Caso{144, 256, CV_8UC1}, Caso{1, 1, CV_8UC1}, Caso{7, 15, CV_8UC1},
                       Caso{9, 17, CV_8UC3}, Caso{90, 160, CV_8UC3}, Caso{33, 31, CV_8UC2}, Caso{0, 0, CV_8UC1}}) {
    cv::Mat a(c.filas, c.columnas, c.tipo), b(c.filas, c.columnas, c.tipo);
    if (!a.empty()) {
      rng.fill(a, cv::RNG::UNIFORM, 0, 256);
      rng.fill(b, cv::RNG::UNIFORM, 0, 256);
    }
    EXPECT_EQ(plataforma::suma_diferencias(a, b), cv::norm(a, b, cv::NORM_L1)) << c.filas << "x" << c.columnas;
    EXPECT_EQ(plataforma::suma_diferencias(a, a), 0.0);
  }
  cv::Mat grande_a(40, 70, CV_8UC3), grande_b(40, 70, CV_8UC3);
  rng.fill(grande_a, cv::RNG::UNIFORM, 0, 256);
  rng.fill(grande_b, cv::RNG::UNIFORM, 0, 256);
  // The cuts start at different offsets, and their rows of 37 columns sit inside rows of 70. Code
  // that walked the pixels as one block would read bytes outside the cut, hence the check that ra
  // is not continuous.
  const cv::Mat ra = grande_a(cv::Rect(3, 5, 37, 21)), rb = grande_b(cv::Rect(11, 2, 37, 21));
  ASSERT_FALSE(ra.isContinuous());
  EXPECT_EQ(plataforma::suma_diferencias(ra, rb), cv::norm(ra, rb, cv::NORM_L1));

  const cv::Mat blanco(2200, 4000, CV_8UC3, cv::Scalar::all(255)), negro(2200, 4000, CV_8UC3, cv::Scalar::all(0));
  // The sum is 255 * 26,400,000 = 6,732,000,000, beyond the 4,294,967,295 an unsigned 32-bit total
  // can hold. A double represents it exactly.
  EXPECT_EQ(plataforma::suma_diferencias(blanco, negro), 255.0 * 2200 * 4000 * 3);
}

TEST(SumaDiferencias, RechazaImagenesDistintas) {
  const cv::Mat a(4, 4, CV_8UC1, cv::Scalar(1));
  EXPECT_THROW(plataforma::suma_diferencias(a, cv::Mat(4, 5, CV_8UC1)), std::invalid_argument);
  EXPECT_THROW(plataforma::suma_diferencias(a, cv::Mat(4, 4, CV_8UC3)), std::invalid_argument);
  // Both pictures agree in size and type here, so what is refused is the 16-bit depth itself.
  EXPECT_THROW(plataforma::suma_diferencias(cv::Mat(4, 4, CV_16UC1), cv::Mat(4, 4, CV_16UC1)), std::invalid_argument);
}

// The variance of the Laplacian is the one OpenCV's 64-bit Laplacian and meanStdDev give: noise,
// blur, flat, tiny and one-row pictures, pictures cut from a larger one (their border is its
// pixels), the sharpest pattern (every difference at its largest), rows wider than a stretch of
// the sums, three channels (the first one's).
TEST(VarianzaLaplaciano, EsLaDelLaplacianoDe64Bits) {
  // meanStdDev gives the deviation, which is squared to get the variance. Because the comparison
  // is exact, the rounding of that root and square is part of the expected result.
  auto referencia = [](const cv::Mat& img) {
    cv::Mat l;
    cv::Laplacian(img, l, CV_64F);
    cv::Scalar media, desv;
    cv::meanStdDev(l, media, desv);
    return desv[0] * desv[0];
  };
  cv::RNG rng(3);
  std::vector<cv::Mat> casos;
  // These sizes are width by height, so (17, 1) is the one-row picture and (2, 3) is narrower than
  // the filter's three columns.
  for (const cv::Size t : {cv::Size(320, 180), cv::Size(1, 1), cv::Size(2, 3), cv::Size(17, 1), cv::Size(160, 90)}) {
    cv::Mat m(t, CV_8UC1);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    casos.push_back(m);
  }
  cv::Mat borrosa;
  // A kernel size of zero makes OpenCV derive it from the sigma of 3.
  cv::GaussianBlur(casos[0], borrosa, {0, 0}, 3);
  casos.push_back(borrosa);
  casos.push_back(cv::Mat(180, 320, CV_8UC1, cv::Scalar(77)));
  casos.push_back(casos[0](cv::Rect(5, 7, 101, 53)));
  cv::Mat ajedrez(1080, 1920, CV_8UC1);
  for (int y = 0; y < ajedrez.rows; ++y)
    for (int x = 0; x < ajedrez.cols; ++x) ajedrez.at<uchar>(y, x) = (x + y) % 2 ? 255 : 0;
  casos.push_back(ajedrez);
  cv::Mat ancho(3, 4100, CV_8UC1);  // rows longer than one stretch of 32-bit sums
  for (int y = 0; y < ancho.rows; ++y)
    for (int x = 0; x < ancho.cols; ++x) ancho.at<uchar>(y, x) = (x + y) % 2 ? 255 : 0;
  casos.push_back(ancho);
  casos.push_back(ajedrez(cv::Rect(0, 1, 1919, 1)));  // one row cut from the larger picture
  cv::Mat color(90, 160, CV_8UC3);
  rng.fill(color, cv::RNG::UNIFORM, 0, 256);
  casos.push_back(color);
  for (std::size_t i = 0; i < casos.size(); ++i)
    EXPECT_EQ(plataforma::varianza_laplaciano(casos[i]), referencia(casos[i])) << "caso " << i;
  // On the chessboard each pixel's four neighbours have the opposite colour, also at the reflected
  // border, so the Laplacian is 4 * 255 = 1020 or -1020 in equal numbers. The mean is 0 and the
  // variance 1020 * 1020 = 1,040,400, just above the bound.
  EXPECT_GT(plataforma::varianza_laplaciano(ajedrez), 1e6);
}
