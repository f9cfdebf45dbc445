// The exact reader: its refusals, its numbering and when it seeks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

#include <opencv2/videoio.hpp>

#include "clips.h"
#include "config/video.h"
#include "medios/rotaciones.h"
#include "quibrano/lector_av.h"
#include "quibrano/lectores.h"
#include "quibrano/muestreo.h"

namespace {

using namespace quibrano_prueba;
using medios_prueba::Codec;
using medios_prueba::Contenedor;
using medios_prueba::Video;
using quibrano::LectorAV;
using quibrano::NoExacto;

// Opens an exact reader only to see whether its constructor refuses. An empty string means it was
// accepted. Otherwise the result is the bare text of NoExacto, such as "fps", without the
// "_NoExacto: " prefix that AV_NO keeps. An exception of another type is not caught and fails the
// test.
std::string razon(const fs::path& v, double fps) {
  try {
    LectorAV l(v.string(), fps);
    return "";
  } catch (const NoExacto& e) {
    return e.what();
  }
}

// One file the exact reader must refuse. giro is the turn in degrees that the OpenCV reference
// needs to match what frames_en_indices returns; 0 means none.
struct Rechazo {
  std::string nombre;
  fs::path ruta;
  std::string razon;  // in `AV_NO`
  int giro = 0;
};

std::vector<Rechazo> rechazos() {
  const fs::path b = clip(base_h264());
  Video mkv = base_h264();
  mkv.contenedor = Contenedor::mkv;
  Video girado = base_h264();
  girado.rotacion = 90;
  Video v24 = base_h264();
  v24.fps = "24";
  v24.gop = 24;
  // One second at 25 fps followed by one at 50. Passthrough keeps both spacings of the time
  // stamps, so no single rate describes the file.
  const fs::path variable = codificado({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=1", "-f", "lavfi", "-i",
                                        "testsrc2=s=320x180:r=50:d=1", "-filter_complex", "[0:v][1:v]concat=n=2:v=1",
                                        "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "veryfast"},
                                       "mp4");
  // The last two cases copy the same 24 fps packets and change only the time base. At 1/1000 a
  // frame would last 1000/24 = 41.67 ticks, which is not a whole step.
  return {
      {"mkv", clip(mkv), "_NoExacto: contenedor matroska,webm"},
      {"variable", variable, "_NoExacto: fps"},
      {"girado", clip(girado), "_NoExacto: girado", -90},  // shown a quarter turn counter-clockwise
      // At time base 1/90 the muxer's last frame makes the average rate 6480/271, not 24.
      {"1/90", derivado(clip(v24), {"-c", "copy", "-video_track_timescale", "90"}, "mp4"), "_NoExacto: fps"},
      {"1/1000", derivado(clip(v24), {"-c", "copy", "-video_track_timescale", "1000"}, "mp4"),
       "_NoExacto: paso no entero"},
  };
}

TEST(LectorAV, LosArchivosQueOpenCVNumeraDistintoSeLeenConOpenCV) {
  // The switch is shared by the whole process. With it off no file would be read exactly, and the
  // reasons checked below would not be the file's own.
  ASSERT_TRUE(quibrano::_av_exacto());
  const std::vector<long long> idx = {2, 9, 9, 30};
  const std::string sano = clip(base_h264()).string();
  for (const Rechazo& r : rechazos()) {
    SCOPED_TRACE(r.nombre);
    const std::string v = r.ruta.string();
    // The rate passed is the one OpenCV reports for this file, so a refusal is not caused by a
    // rate made up here.
    const double fps = fps_opencv(v);
    EXPECT_FALSE(quibrano::_cuadros_av(v, idx, fps));
    EXPECT_EQ(quibrano::AV_NO(v).value_or("(nada)"), r.razon);
    // Still OpenCV's frames, turned alike; a turn of the table on top.
    medios::set_rotations(medios::Rotaciones{{v, 180}});
    std::string donde;
    EXPECT_TRUE(iguales(quibrano::frames_en_indices(v, idx, fps), referencia(v, idx, r.giro), &donde)) << donde;
    // The table is global, so it is emptied only after both sides have been read, and before the
    // next file.
    medios::set_rotations(medios::Rotaciones{});
    // Other files are still read exactly.
    EXPECT_TRUE(quibrano::_cuadros_av(sano, {4}, 25.0));
  }
  // Refusing single files must not turn exact reading off for the process.
  EXPECT_TRUE(quibrano::_av_exacto());
}

// The allowed difference lies between 0.0005 and 0.002 fps: 25.0005 passes for a 25 fps stream and
// 25.002 does not.
TEST(LectorAV, LaTasaDelLlamadorDebeCoincidirConLaDelFlujo) {
  const fs::path b = clip(base_h264());
  EXPECT_EQ(razon(b, 25.002), "fps");
  EXPECT_EQ(razon(b, 25.0005), "");
  EXPECT_EQ(razon(b, 24.0), "fps");
}

TEST(LectorAV, NumeraComoOpenCV_MitadHaciaArriba) {
  const fs::path b = clip(base_h264());  // 25 fps, time base 1/12800
  LectorAV l(b.string(), 25.0);
  // 12800 ticks per second / 25 frames = 512 ticks per frame.
  ASSERT_EQ(l.dur(), 512);
  EXPECT_EQ(l.saltar(), "NONREF");
  EXPECT_EQ(l.firma(), "h264/yuv420p/320x192");
  // 255/512 is just under half a frame, so the stamp still belongs to frame 7; one tick more is
  // exactly half and goes to 8. base() is subtracted because numbering starts at the first decoded
  // frame.
  EXPECT_EQ(l._num(l.inicio() + 512 * 7 + 255), 7 - l.base());
  EXPECT_EQ(l._num(l.inicio() + 512 * 7 + 256), 8 - l.base());
  // Halves go up, towards positive infinity: floor(-2.5 + 0.5) = -2. std::round would give -3
  // here, because it rounds halves away from zero.
  EXPECT_EQ(LectorAV::_redondeo(-2.5), -2);
  EXPECT_EQ(LectorAV::_redondeo(-2.6), -3);

  Video hevc = base_h264();
  hevc.codec = Codec::hevc;
  EXPECT_EQ(LectorAV(clip(hevc).string(), 25.0).saltar(), "DEFAULT");
}

TEST(LectorAV, ElPrimerCuadroDecodificadoEsElCero) {
  // Two packets before the first key frame: the decoder gives nothing for them.
  const fs::path sin_b = codificado({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=3", "-c:v", "libx264", "-preset",
                                     "veryfast", "-bf", "0", "-g", "25", "-sc_threshold", "0"},
                                    "mp4");
  // Drops packets 0 to 22 of 75. Packets 23 and 24 remain ahead of the key frame at 25, and they
  // depend on frames that are gone.
  const fs::path cortado = derivado(sin_b, {"-c", "copy", "-bsf:v", "noise=drop=lt(n\\,23)"}, "mp4");
  LectorAV l(cortado.string(), 25.0);
  EXPECT_EQ(l.base(), 2);
  const std::vector<long long> idx = {0, 1, 7, 40};
  // This OpenCV cannot seek near such a start; its forward read numbers the frames.
  config::Video cap(cortado.string(), cv::CAP_FFMPEG);
  std::vector<cv::Mat> todos;
  // Each frame is cloned because f is reused by the next read, and the stored images must not
  // share its buffer.
  for (cv::Mat f; cap.read(f);) todos.push_back(f.clone());
  // 75 encoded - 23 dropped - 2 that do not decode = 50.
  ASSERT_EQ(todos.size(), 50u);
  std::vector<cv::Mat> ref;
  for (long long i : idx) ref.push_back(todos[size_t(i)]);
  std::string donde;
  EXPECT_TRUE(iguales(l.cuadros(idx), ref, &donde)) << donde;
}

TEST(LectorAV, SoloBuscaCuandoElCuadroQuedaAtrasOMasDeUnSegundoAdelante) {
  Video v30 = base_h264();
  v30.fps = "30";
  v30.gop = 90;
  const std::string v = clip(v30).string();
  LectorAV l(v, 30.0);
  struct Paso {
    std::vector<long long> idx;
    long long busquedas;  // total after the call
  };
  // The first call counts one seek. From 10 to 30 is 20 frames, within one second at 30 fps, so it
  // reads on. 29 lies behind 30 and seeks. From 29 to 60 is 31 frames, more than a second, and
  // seeks again.
  for (const Paso& p : {Paso{{10}, 1}, Paso{{30}, 1}, Paso{{29}, 2}, Paso{{60}, 3}}) {
    SCOPED_TRACE(p.idx.front());
    const auto got = l.cuadros(p.idx);
    EXPECT_EQ(l.busquedas(), p.busquedas);
    auto ref = referencia(v, p.idx);
    while (!ref.empty() && ref.back().empty()) ref.pop_back();
    std::string donde;
    EXPECT_TRUE(iguales(got, ref, &donde)) << donde;
  }
}

TEST(LectorAV, EnMPEGTSCadaBusquedaEmpiezaEnElCuadroClaveAnteriorAlPedido) {
  // Key frames at 0 and 250 only: near frame 245 the first key frame after a landing is 250's.
  const std::string v = toma_mts().string();
  EXPECT_FALSE(LectorAV(toma_mp4().string(), fps_opencv(v)).sin_indice());
  LectorAV l(v, fps_opencv(v));
  EXPECT_TRUE(l.sin_indice());
  // MPEG-TS time stamps run at 90 kHz, so 3003 ticks is one frame at 30000/1001 fps.
  EXPECT_EQ(l.dur(), 3003);
  struct Paso {
    std::vector<long long> idx;
    long long busquedas;  // made by the call: a retry would add one
  };
  // 251 is 6 frames past 245 and needs no seek; 10 is behind; 249 and 299 are more than a second
  // ahead of the last frame read. In {100, 245, 260} the seeks are for 100, which is behind 299,
  // and for 245, while 260 is read forward.
  for (const Paso& p : {Paso{{245}, 1}, Paso{{251, 252}, 0}, Paso{{10}, 1}, Paso{{249, 250}, 1}, Paso{{299}, 1},
                        Paso{{100, 245, 260}, 2}, Paso{{0}, 1}}) {
    SCOPED_TRACE(p.idx.front());
    const long long antes = l.busquedas();
    std::string donde;
    EXPECT_TRUE(iguales(l.cuadros(p.idx), referencia_adelante(v, p.idx), &donde)) << donde;
    EXPECT_EQ(l.busquedas() - antes, p.busquedas);
  }
}

TEST(LectorAV, UnCuadroPedidoSueltoVaciaElDecodificadorYLaLlamadaSiguienteBusca) {
  // Without B-frames the frame asked for is the last packet in: the next frame is a frame ahead
  // of everything fed. With them, frames shown before it may come after it in decoding order.
  for (const char* bf : {"0", "2"}) {
    SCOPED_TRACE(std::string("-bf ") + bf);
    const fs::path b = codificado({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=4", "-c:v", "libx264", "-preset",
                                   "veryfast", "-bf", bf, "-g", "25", "-sc_threshold", "0"},
                                  "mp4");
    const std::string v = b.string();
    LectorAV l(v, 25.0);
    struct Paso {
      std::vector<long long> idx;
      bool suelto;
    };
    bool drenado = false;
    // 14 directly follows 13 yet must seek, because the loose request for 13 drained the decoder.
    // 150 lies past the last frame, 99, and still leaves it drained. {60, 61, 70} is not loose, so
    // the seek check is skipped for 71 and applies again to 72.
    for (const Paso& p : {Paso{{13}, true}, Paso{{14}, true}, Paso{{12}, true}, Paso{{99}, true}, Paso{{150}, true},
                          Paso{{60, 61, 70}, false}, Paso{{71}, true}, Paso{{72}, false}}) {
      SCOPED_TRACE(p.idx.front());
      const long long antes = l.busquedas();
      const auto got = l.cuadros(p.idx, p.suelto);
      // A drained decoder takes nothing more before a seek.
      if (drenado) {
        EXPECT_EQ(l.busquedas(), antes + 1);
      }
      drenado = p.suelto;
      // The reference holds an empty image for an index past the end, while cuadros leaves it out,
      // so trailing empty images are removed before comparing.
      auto ref = referencia(v, p.idx);
      while (!ref.empty() && ref.back().empty()) ref.pop_back();
      std::string donde;
      EXPECT_TRUE(iguales(got, ref, &donde)) << donde;
    }
  }
}

TEST(LectorAV, MasAllaDelFinalSinFirmaComprobadaNoHayCuadroQueComparar) {
  Video hevc10 = base_h264();
  hevc10.codec = Codec::hevc;
  hevc10.diez_bits = true;
  hevc10.ancho = 256;  // a signature of its own
  const std::string v = clip(hevc10).string();
  // The clip has no frame 500, so an unverified signature cannot be checked against OpenCV and the
  // file is refused.
  EXPECT_FALSE(quibrano::_cuadros_av(v, {500, 501}, 25.0));
  EXPECT_EQ(quibrano::AV_NO(v).value_or(""), "_NoExacto: sin cuadro que comparar");
  for (const auto& f : quibrano::LECTORES()) EXPECT_NE(f, v);  // taken out of the pool

  // A different length makes another file, free of the refusal stored for the first, while codec,
  // pixel format and size keep the signature equal.
  Video otro = hevc10;
  otro.duracion = 2.0;  // same signature
  const std::string w = clip(otro).string();
  ASSERT_TRUE(quibrano::_cuadros_av(w, {3}, 25.0));
  // Once {3} has verified the signature, a window past the end yields an empty list, which is a
  // valid answer. No value at all would mean the file was not read exactly.
  const auto vacio = quibrano::_cuadros_av(w, {500}, 25.0);
  ASSERT_TRUE(vacio);
  EXPECT_TRUE(vacio->empty());
}

TEST(LectorAV, ElInterruptorSigueLasVersionesDeLaCompilacionDeOpenCV) {
  const std::string info = "  Video I/O:\n    FFMPEG:   YES\n      avcodec:   YES (59.37.100)\n"
                           "      libavcodec-extra: YES (1.2.3)\n      swscale:  YES (6.7.100)\n";
  // The name must match whole: the libavcodec-extra line also contains "avcodec" but carries
  // 1.2.3.
  EXPECT_EQ(quibrano::version_compilada(info, "avcodec"), std::make_pair(59, 37));
  EXPECT_EQ(quibrano::version_compilada(info, "swscale"), std::make_pair(6, 7));
  EXPECT_FALSE(quibrano::version_compilada(info, "avresample"));
  EXPECT_FALSE(quibrano::version_compilada("avcodec: NO\n", "avcodec"));
  EXPECT_FALSE(quibrano::version_compilada("avcodec:   YES (59)\n", "avcodec"));

  ::setenv("RUVO_AV", "0", 1);
  // The decision is cached, so a change of RUVO_AV counts only after this reset. The last reset
  // below also leaves the switch on for later tests.
  quibrano::_reiniciar_av_exacto();
  EXPECT_FALSE(quibrano::_av_exacto());
  ::unsetenv("RUVO_AV");
  EXPECT_FALSE(quibrano::_av_exacto());  // decided once
  quibrano::_reiniciar_av_exacto();
  EXPECT_TRUE(quibrano::_av_exacto());
}

// The HEVC configuration record of an MP4 file: the payload of its first "hvcC" box.
std::vector<std::uint8_t> registro_hevc(const fs::path& mp4) {
  std::ifstream f(mp4, std::ios::binary);
  const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(f), {}};
  const std::string nombre = "hvcC";
  const auto it = std::search(b.begin(), b.end(), nombre.begin(), nombre.end());
  // An MP4 box is a 4-byte big-endian size, a 4-byte type and the payload. The search finds the
  // type, so the size sits in the four bytes before it.
  if (it - b.begin() < 4) return {};
  const std::size_t i = static_cast<std::size_t>(it - b.begin());
  const std::size_t tam = (std::size_t{b[i - 4]} << 24) | (std::size_t{b[i - 3]} << 16) | (b[i - 2] << 8) | b[i - 1];
  // The size counts its own 8 header bytes. When the name is not found, i equals b.size(), and a
  // size of 8 or more then runs past the end, so the result is empty here too.
  if (tam < 8 || i - 4 + tam > b.size()) return {};
  return {b.begin() + static_cast<std::ptrdiff_t>(i + 4), b.begin() + static_cast<std::ptrdiff_t>(i - 4 + tam)};
}

TEST(LectorAV, SoloLasOndasDeHEVCSeDecodificanPorHileras) {
  Video hevc = base_h264();
  hevc.codec = Codec::hevc;
  hevc.ancho = 640;  // several rows of coding blocks
  hevc.alto = 360;
  const fs::path ondas = clip(hevc);
  const fs::path sin_ondas =
      derivado(ondas, {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:wpp=0", "-g", "25",
                       "-tag:v", "hvc1"},
               "mp4");
  struct Caso {
    const char* nombre;
    fs::path ruta;
    bool hileras;
  } casos[] = {{"h264", clip(base_h264()), false}, {"hevc", ondas, true}, {"hevc sin ondas", sin_ondas, false}};
  const std::vector<long long> idx = {0, 3, 40, 41, 70, 12};  // forward, a seek ahead and one back
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    LectorAV l(c.ruta.string(), 25.0);
    EXPECT_EQ(l.por_hileras(), c.hileras);
    std::string donde;
    std::vector<cv::Mat> leidos;
    // One index per call makes the reader continue from where the previous call left it, with row
    // decoding active across seeks.
    for (long long i : idx) {
      auto v = l.cuadros({i});
      ASSERT_EQ(v.size(), 1u);
      leidos.push_back(v[0]);
    }
    EXPECT_TRUE(iguales(leidos, referencia(c.ruta.string(), idx, 0), &donde)) << donde;
  }

  // A record cut short anywhere, or not a record, reads as no wavefronts.
  const std::vector<std::uint8_t> r = registro_hevc(ondas);
  // The fixed part of the record is 23 bytes, ending in the count of arrays; the parameter sets
  // come after it.
  ASSERT_GT(r.size(), 23u);
  EXPECT_TRUE(quibrano::ondas_hevc(r.data(), static_cast<int>(r.size())));
  EXPECT_FALSE(quibrano::ondas_hevc(registro_hevc(sin_ondas).data(), static_cast<int>(registro_hevc(sin_ondas).size())));
  for (std::size_t n = 0; n + 1 < r.size(); ++n) {
    // A copy of exactly n bytes, so that the rest of the record does not sit behind the cut.
    std::vector<std::uint8_t> corto(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(quibrano::ondas_hevc(corto.data(), static_cast<int>(n))) << n;
  }
  EXPECT_FALSE(quibrano::ondas_hevc(nullptr, 0));
  const std::uint8_t annexb[] = {0, 0, 0, 1, 0x44, 0x01, 0xc1, 0x72, 0xb4, 0x62, 0x40, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0};
  // These 27 bytes are longer than the fixed part of a record, so length alone does not rule them
  // out.
  EXPECT_FALSE(quibrano::ondas_hevc(annexb, sizeof annexb));
}

}  // namespace
