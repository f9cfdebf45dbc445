// The run over generated clips: chunks, events, files, rerun, stale temporaries, size limit and
// the stop by a cancel.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <opencv2/imgcodecs.hpp>

#include "cuadros/cuadros.h"
#include "cuadros/tests/clip_largo.h"
#include "cuadros/tests/numerado.h"
#include "eventos/error_motor.h"
#include "media/generador.h"
#include "plataforma/interrupcion.h"
#include "plataforma/procesos.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using medios_prueba::numero_de;
using cuadros_prueba::partir;

// Bytes are read unchanged, since the chunk files are binary. A missing file gives an empty string
// and no error, so callers have to check what they find in it.
std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Evento {
  std::string tipo;
  Json campos;
};
// Records what a run emits, in order of arrival. The emisor keeps a pointer to this object, so the
// Grabador must stay in place and outlive the run that uses it.
struct Grabador {
  std::vector<Evento> eventos;
  std::function<void(const std::string&)> al_emitir;
  cuadros::Emisor emisor() {
    return [this](const std::string& t, const Json& c) {
      eventos.push_back({t, c});
      // The hook runs after the event is stored, so an event whose hook cancels the run is still
      // on record.
      if (al_emitir) al_emitir(t);
    };
  }
  std::vector<Json> de(const std::string& tipo) const {
    std::vector<Json> r;
    for (const auto& e : eventos)
      if (e.tipo == tipo) r.push_back(e.campos);
    return r;
  }
};

fs::path clip_10s() {
  medios_prueba::Video v;
  v.duracion = 10.0;
  v.fps = "24";
  return medios_prueba::video(v);
}

// Names in sorted order, because directory_iterator gives them in no fixed order. Hidden names
// such as .clip and leftover temporaries are included, so comparing the whole list also shows that
// nothing extra was left.
std::vector<std::string> nombres(const fs::path& carpeta) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

TEST(Corrida, ClipDeDiezSegundos) {
  prueba::Carpeta d{"cuadros-proyecto"};
  const std::string video = clip_10s().string();
  Grabador g;
  const Json r = cuadros::generar(d.ruta(), video, 0, 5.0, g.emisor());
  const fs::path out = cuadros::carpeta(d.ruta(), video, 24.0, 0);
  // duracion is compared with itself here, as the measured value may differ slightly from 10; the
  // next check bounds it.
  EXPECT_EQ(r, (Json{{"carpeta", out.string()}, {"fps", 24.0}, {"total", 240}, {"duracion", r["duracion"]}}));
  EXPECT_NEAR(r["duracion"].get<double>(), 10.0, 0.05);

  // each chunk's event is followed by its progress; completion numbers count up
  ASSERT_EQ(g.eventos.size(), 6u);
  // Keyed by the first frame, so the chunks may finish in any order. Two events for the same chunk
  // would collapse into one entry and fail the final comparison.
  std::map<long long, std::pair<long long, long long>> vistos;
  for (std::size_t i = 0; i < 6; i += 2) {
    const Json& c = g.eventos[i].campos;
    ASSERT_EQ(g.eventos[i].tipo, "cuadros");
    ASSERT_EQ(g.eventos[i + 1].tipo, "progreso");
    std::vector<std::string> claves;
    for (auto it = c.begin(); it != c.end(); ++it) claves.push_back(it.key());
    // The keys are taken in iteration order, so this fixes the order of the fields as well as
    // their names.
    EXPECT_EQ(claves, (std::vector<std::string>{"carpeta", "fps", "total", "duracion", "archivo", "desde", "hasta"}));
    const long long desde = c["desde"], hasta = c["hasta"];
    vistos[desde] = {hasta, 0};
    // At 24 fps a chunk is 4 s, or 96 frames, so the file number is the first frame over 96: 192 /
    // 96 gives tramo-2.
    EXPECT_EQ(fs::path(c["archivo"].get<std::string>()), out / ("tramo-" + std::to_string(desde / 96) + ".mjpeg"));
    const Json& p = g.eventos[i + 1].campos;
    // Events come in pairs, so i = 0, 2, 4 gives 1, 2, 3 chunks done, whichever chunk each one
    // was. The global share is that count over 3, to four decimals.
    const long long hecho = static_cast<long long>(i / 2 + 1);
    EXPECT_EQ(p, (Json{{"etapa", "cuadros"},
                       {"hecho", hecho},
                       {"total", 3},
                       {"unidad", "tramos"},
                       {"global", std::vector<double>{0.3333, 0.6667, 1.0}[i / 2]},
                       {"restante_s", nullptr}}));
  }
  EXPECT_EQ(vistos, (std::map<long long, std::pair<long long, long long>>{{0, {96, 0}}, {96, {192, 0}}, {192, {240, 0}}}));

  // the files hold exactly the announced frames, 640 on the long side
  EXPECT_EQ(nombres(out), (std::vector<std::string>{".clip", "tramo-0.mjpeg", "tramo-1.mjpeg", "tramo-2.mjpeg"}));
  for (int k = 0; k < 3; ++k) {
    const auto imagenes = partir(leer(out / ("tramo-" + std::to_string(k) + ".mjpeg")));
    // The last chunk takes what is left: 240 - 192 = 48 frames.
    EXPECT_EQ(imagenes.size(), k == 2 ? 48u : 96u);
    // The Mat is a one-row view over the JPEG bytes, not a copy, so imagenes must live until
    // imdecode returns. The const_cast is there because the constructor takes a non-const pointer.
    const cv::Mat img = cv::imdecode(cv::Mat(1, static_cast<int>(imagenes.back().size()), CV_8UC1,
                                             const_cast<char*>(imagenes.back().data())),
                                     cv::IMREAD_COLOR);
    EXPECT_EQ(img.cols, 640);
    EXPECT_EQ(img.rows, 360);
  }

  // a rerun counts the files, starts no ffmpeg and announces all three again
  prueba::Carpeta falso{"cuadros-ffmpeg"};
  // This ffmpeg leaves a file named llamado beside itself and then fails, so even a start whose
  // failure was swallowed would be noticed.
  falso.escribir("ffmpeg", "#!/bin/sh\ntouch \"$(dirname \"$0\")/llamado\"\nexit 1\n");
  fs::permissions(falso / "ffmpeg", fs::perms::owner_all);
  // Set only now, because the first run needs an ffmpeg that works.
  prueba::Entorno e{"RUVO_FFMPEG_DIR", falso.ruta().string()};
  Grabador otra;
  EXPECT_EQ(cuadros::generar(d.ruta(), video, 0, 5.0, otra.emisor()), r);
  EXPECT_FALSE(fs::exists(falso / "llamado"));
  EXPECT_EQ(otra.de("cuadros").size(), 3u);
  EXPECT_EQ(otra.de("progreso").size(), 3u);
}

// Every image of every chunk of a 95-s 29.97-fps clip is the source frame nearest the instant the
// application shows it at, (desde + i) / fps.
TEST(Corrida, CadaImagenEsElCuadroDeSuInstante) {
  const fs::path clip = medios_prueba::clip_numerado(95.0, "30000/1001");
  // The source decoded: frame j carries j, at the time ffprobe gives it.
  const std::vector<double> tiempos = medios_prueba::instantes(clip);
  // 95 s at 30000/1001 fps is 2847.15 frame periods, hence 2847 whole frames. The checks below use
  // j as an index into both lists, so a wrong count has to stop the test here.
  ASSERT_EQ(tiempos.size(), 2847u);
  const auto fuente = partir(leer(medios_prueba::por_ffmpeg({"-i", clip.string(), "-q:v", "2", "-f", "mjpeg"}, "mjpeg")));
  ASSERT_EQ(fuente.size(), tiempos.size());
  // A sample of every 97th frame, 30 in all from 0 to 2813, confirms that position j in the
  // decoded source really carries the number j.
  for (std::size_t j = 0; j < fuente.size(); j += 97) ASSERT_EQ(numero_de(fuente[j]), static_cast<int>(j));

  prueba::Carpeta d{"cuadros-proyecto"};
  Grabador g;
  const Json r = cuadros::generar(d.ruta(), clip.string(), 0, 30.0, g.emisor());
  const double fps = r["fps"].get<double>();
  // Too long a clip for 24 fps: 1500 images spread over 95 s give about 15.789 per second.
  ASSERT_NEAR(fps, 15.79, 0.005);
  const double dur = r["duracion"].get<double>();
  const auto plan = cuadros::tramos(dur, fps);
  const auto tramos = g.de("cuadros");
  ASSERT_EQ(static_cast<long long>(tramos.size()), plan.cuantos);
  for (const Json& c : tramos) {
    const long long desde = c["desde"], hasta = c["hasta"];
    const double a = static_cast<double>(desde) / fps;
    // A full chunk covers plan.largo seconds, while the last one stops at the clip's end. In a
    // 10-s clip at 24 fps the third chunk starts at 8 s, so only 2 s remain and 48 images are
    // expected.
    EXPECT_EQ(hasta - desde, cuadros::esperados(std::min(plan.largo, dur - a), fps)) << desde;
  }
  // Half a source frame, and a tenth of a millisecond for the times' own rounding; the announced
  // total is the images there are.
  const auto revision = cuadros_prueba::revisar(tramos, fps, tiempos, 1001.0 / 60000.0 + 1e-4);
  EXPECT_TRUE(revision.lejos.empty()) << revision.lejos.size() << " images off, the first: "
                                      << (revision.lejos.empty() ? "" : revision.lejos.front());
  EXPECT_EQ(revision.imagenes, r["total"].get<long long>());
}

TEST(Corrida, GiradoQuedaDePie) {
  prueba::Carpeta d{"cuadros-proyecto"};
  const std::string video = clip_10s().string();
  Grabador g;
  const Json r = cuadros::generar(d.ruta(), video, 90, 9.0, g.emisor());
  // The turn is part of the folder's name, so the same 90 must be given here to find the run's
  // output.
  const fs::path out = cuadros::carpeta(d.ruta(), video, 24.0, 90);
  EXPECT_EQ(r["carpeta"], out.string());
  const auto imagenes = partir(leer(out / "tramo-2.mjpeg"));
  ASSERT_FALSE(imagenes.empty());
  const cv::Mat img = cv::imdecode(
      cv::Mat(1, static_cast<int>(imagenes[0].size()), CV_8UC1, const_cast<char*>(imagenes[0].data())), cv::IMREAD_COLOR);
  // The unturned clip gives 640 by 360; a quarter turn swaps the sides and the long one is still
  // 640.
  EXPECT_EQ(img.cols, 360);
  EXPECT_EQ(img.rows, 640);
}

TEST(Corrida, SinDuracionNadaSeCrea) {
  prueba::Carpeta d{"cuadros-proyecto"};
  d.escribir("no-video.mp4", "texto");
  Grabador g;
  // A file with content but no measurable duration is not an error: the result is an empty object
  // and no event is sent. The zero-byte clip in the next test throws instead.
  EXPECT_EQ(cuadros::generar(d.ruta(), (d / "no-video.mp4").string(), 0, 0.0, g.emisor()), Json::object());
  EXPECT_TRUE(g.eventos.empty());
  EXPECT_FALSE(fs::exists(d / "miniaturas"));
}

// An empty clip (a copy that never began) is unreadable, and nothing is made.
TEST(Corrida, UnClipVacioEsIlegible) {
  prueba::Carpeta d{"cuadros-proyecto"};
  d.escribir("00001.MTS", "");
  const std::string video = (d / "00001.MTS").string();
  Grabador g;
  try {
    cuadros::generar(d.ruta(), video, 0, 0.0, g.emisor());
    // Without this a run that throws nothing would skip the catch and its checks unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const eventos::ErrorMotor& e) {
    EXPECT_EQ(e.codigo(), "archivo_ilegible");
    EXPECT_EQ(e.datos()["archivo"], video);
  }
  EXPECT_TRUE(g.eventos.empty());
  EXPECT_FALSE(fs::exists(d / "miniaturas"));
}

void edad(const fs::path& p, int segundos) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(segundos));
}

TEST(Corrida, TemporalesViejos) {
  prueba::Carpeta out{"cuadros-out"};
  // Only a name with a numeric chunk and an age past the limit goes: .t3-100 at 61 s is removed,
  // .t4-100 at 30 s may still be in use, .tX-100 does not fit the pattern, and a finished chunk
  // stays however old.
  struct Caso {
    const char* nombre;
    int edad;
    bool queda;
  } casos[] = {{".t3-100.mjpeg", 61, false}, {".t4-100.mjpeg", 30, true}, {".tX-100.mjpeg", 61, true},
               {"tramo-0.mjpeg", 600, true}};
  for (const auto& c : casos) {
    out.escribir(c.nombre, "x");
    // Must follow the write, which sets the modification time to now.
    edad(out / c.nombre, c.edad);
  }
  cuadros::_barrer(out.ruta());
  for (const auto& c : casos) EXPECT_EQ(fs::exists(out / c.nombre), c.queda) << c.nombre;
}

// Scrub folders of the given millions of bytes (sparse files), oldest first.
std::vector<fs::path> carpetas(const fs::path& raiz, const std::vector<double>& millones) {
  std::vector<fs::path> r;
  for (std::size_t i = 0; i < millones.size(); ++i) {
    const fs::path c = raiz / ("c" + std::to_string(i));
    fs::create_directories(c);
    std::ofstream(c / "tramo-0.mjpeg").close();
    // resize_file needs an existing file, hence the empty one made just before. Growing it sets
    // the size without writing the data.
    fs::resize_file(c / "tramo-0.mjpeg", static_cast<std::uintmax_t>(millones[i] * 1e6));
    // Done last, because creating the file inside renews the folder's own time. The ages are 1000,
    // 990, 980 s and so on.
    edad(c, 1000 - static_cast<int>(i) * 10);
    r.push_back(c);
  }
  return r;
}

TEST(Corrida, LimiteDeTamano) {
  // First case: 200 + 100 + 150 + 100 = 550 million is over the limit, and dropping the oldest
  // leaves 350. In the last, the current folder alone is over it, so all the others go and it
  // still stays.
  struct Caso {
    std::vector<double> otras;  // oldest first
    double actual;
    std::vector<bool> quedan;
  } casos[] = {
      {{200, 100, 150}, 100, {false, true, true}},
      {{200, 100, 100}, 100, {true, true, true}},  // exactly 500000000
      {{200, 100, 150}, 600, {false, false, false}},
  };
  for (const auto& c : casos) {
    prueba::Carpeta raiz{"cuadros-raiz"};
    const auto otras = carpetas(raiz.ruta(), c.otras);
    // The helper names its first folder c0, which already exists in raiz, so this one is built
    // under a and then moved.
    const fs::path actual = carpetas(raiz / "a", {c.actual})[0];
    fs::rename(actual, raiz / "actual");
    edad(raiz / "actual", 5000);  // the oldest of all, and still it stays
    raiz.escribir("suelto.bin", "x");
    cuadros::_recortar(raiz.ruta(), raiz / "actual");
    for (std::size_t i = 0; i < otras.size(); ++i) EXPECT_EQ(fs::exists(otras[i]), c.quedan[i]) << c.actual << " " << i;
    EXPECT_TRUE(fs::exists(raiz / "actual" / "tramo-0.mjpeg"));
    EXPECT_TRUE(fs::exists(raiz / "suelto.bin"));
  }
}

TEST(Corrida, ElLimiteNoSigueEnlacesNiTocaUnaCorridaViva) {
  prueba::Carpeta raiz{"cuadros-raiz"};
  prueba::Carpeta fuera{"cuadros-fuera"};
  carpetas(fuera.ruta(), {300});
  fs::create_directory_symlink(fuera / "c0", raiz / "enlace");
  const auto otras = carpetas(raiz.ruta(), {200, 100});
  // another process is writing into the oldest one right now
  raiz.escribir("c0/.t2-999.mjpeg", "x");
  // Writing the temporary renewed the folder's time. Setting it back keeps c0 the oldest, so only
  // the fresh temporary inside can be what spares it.
  edad(raiz / "c0", 1000);
  const fs::path actual = raiz / "actual";
  carpetas(raiz / "a", {600});
  fs::rename(raiz / "a" / "c0", actual);
  cuadros::_recortar(raiz.ruta(), actual);
  EXPECT_TRUE(fs::exists(otras[0] / "tramo-0.mjpeg"));
  // With 600 million in the current folder the total stays over the limit whatever else goes, so
  // c1 is deleted even though c0, which is older, was passed over.
  EXPECT_FALSE(fs::exists(otras[1]));
  EXPECT_TRUE(fs::is_symlink(raiz / "enlace"));
  EXPECT_TRUE(fs::exists(fuera / "c0" / "tramo-0.mjpeg"));
}

TEST(Corrida, UnaCancelacionLoDetieneTodo) {
  const std::string video = cuadros_prueba::clip_largo().string();
  prueba::Carpeta d{"cuadros-proyecto"};
  // a heavy old folder the size limit would delete
  const fs::path raiz = d / "miniaturas" / "cuadros";
  const auto vieja = carpetas(raiz, {600})[0];
  Grabador g;
  // The interruption is registered from inside the first chunk's announcement, so the stop comes
  // at a known point, with the rest of the clip still to do.
  g.al_emitir = [](const std::string& tipo) {
    if (tipo == "cuadros") plataforma::registrar_interrupcion(SIGTERM);
  };
  EXPECT_THROW(cuadros::generar(d.ruta(), video, 0, 300.0, g.emisor()), plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  EXPECT_EQ(cuadros::_vivos(), 0u);
  EXPECT_TRUE(plataforma::descendientes(::getpid()).empty());
  // The folder's name includes the rate, so 4.0 must be the one the run chose for this clip. At
  // that rate a chunk is 20 s, or 80 frames, the figure used below.
  const fs::path out = cuadros::carpeta(d.ruta(), video, 4.0, 0);
  EXPECT_TRUE(fs::exists(vieja / "tramo-0.mjpeg"));
  // The stopped state outlasts the exception, so it is checked before _reanudar lifts it for later
  // runs in this process.
  EXPECT_TRUE(cuadros::cortado());
  cuadros::_reanudar();
  // Nothing is announced after the stop. The folder holds the announced chunk and those finished
  // before the stop (a chunk's worker may end just before it), each whole; no temporaries.
  ASSERT_EQ(g.de("cuadros").size(), 1u);
  const Json anunciado = g.de("cuadros")[0];
  const long long desde = anunciado["desde"].get<long long>(), total = anunciado["total"].get<long long>();
  const std::vector<std::string> hay = nombres(out);
  EXPECT_NE(std::find(hay.begin(), hay.end(), "tramo-" + std::to_string(desde / 80) + ".mjpeg"), hay.end());
  for (const std::string& n : hay) {
    if (n == cuadros::MARCA_CLIP) continue;
    ASSERT_TRUE(n.starts_with("tramo-") && n.ends_with(".mjpeg")) << n;
    // Skips the six characters of "tramo-"; stoll then stops at the dot, so tramo-12.mjpeg gives
    // 12.
    const long long k = std::stoll(n.substr(6));
    std::ifstream in(out / n, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each chunk must be whole: 80 images, or the remainder in the last one. With a total of 2390,
    // chunk 29 would hold 2390 - 2320 = 70.
    EXPECT_EQ(cuadros::_contar(bytes), std::min<long long>(80, total - k * 80)) << n;
  }
}

}  // namespace
