/*
 * Exercises thumbnail extraction at two levels: one shot through hoja::_sacar, and whole lists
 * through hoja::_generar and hoja::generar. Clips are generated, and RUVO_FFMPEG_DIR is pointed at
 * scripts that fail, hang or cannot be started, which pushes extraction onto its fallback decoder.
 * Many tests also move TMPDIR to a folder of their own and check that no working files remain in
 * it. The run tests collect the emitted events and compare them with the thumbnail index left on
 * disk.
 */
#include "hoja/extraer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "herramientas/archivos.h"
#include "hoja/corrida.h"
#include "hoja/hoja.h"
#include "hoja/paquete.h"
#include "media/generador.h"
#include "media/numerado.h"
#include "plataforma/interrupcion.h"
#include "plataforma/procesos.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "prueba/hostiles.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// The key comes from the same path and bounds as the item, and the null miniatura marks the
// thumbnail as still to be made. There is no "cuando" here; the ordering test adds it.
Json item(const fs::path& ruta, double inicio, double fin, long long giro = 0) {
  return Json{{"clave", hoja::clave(ruta.string(), inicio, fin)},
              {"ruta", ruta.string()},
              {"inicio", inicio},
              {"fin", fin},
              {"giro", giro},
              {"miniatura", nullptr}};
}

// The Mat wraps the string's bytes without copying them, hence the const_cast; decoding just reads
// them. Bytes that are not an image give an empty Mat, whose rows of 0 fail the size checks.
cv::Mat imagen(const std::string& bytes) {
  return cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data())),
                      cv::IMREAD_COLOR);
}

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder for RUVO_FFMPEG_DIR holding an `ffmpeg` of the test's own.
struct FfmpegFalso {
  prueba::Carpeta c{"hoja-ffmpeg"};
  std::unique_ptr<prueba::Entorno> e;
  // With ejecutable false the script is readable but not executable, so starting it fails, which
  // is a different case from an ffmpeg that runs and returns an error. The variable is set last,
  // once the script and its mode are in place.
  explicit FfmpegFalso(const std::string& cuerpo, bool ejecutable = true) {
    c.escribir("ffmpeg", "#!/bin/sh\n" + cuerpo + "\n");
    fs::permissions(c / "ffmpeg", ejecutable ? fs::perms::owner_all : fs::perms::owner_read);
    e = std::make_unique<prueba::Entorno>("RUVO_FFMPEG_DIR", c.ruta().string());
  }
  // The scripts write to "log" beside themselves, through dirname "$0", which is this same path.
  fs::path log() const { return c / "log"; }
};

// Each test's temporary folder is its own, so what an extraction leaves behind shows.
struct Temporal {
  prueba::Carpeta c{"hoja-tmp"};
  // Must stay declared after c, since members are initialised in declaration order and this one
  // uses c's path.
  prueba::Entorno e{"TMPDIR", c.ruta().string()};
  std::size_t restos() const {
    std::size_t n = 0;
    for (const auto& x : fs::directory_iterator(c.ruta()))
      if (x.path().filename().string().rfind("quelmora-miniatura-", 0) == 0) ++n;
    return n;
  }
};

fs::path clip_hd() {
  medios_prueba::Video v;
  v.duracion = 2.0;
  v.ancho = 1920;
  v.alto = 1080;
  return medios_prueba::video(v);
}

TEST(Extraer, FiltroEIntentos) {
  struct Caso {
    long long giro;
    const char* filtro;
  };
  // 45 is not a quarter turn and adds no transpose, -90 gives the same filter as 270, and a half
  // turn is two quarter turns in a row.
  for (const Caso& k : {Caso{0, "scale=-2:360"}, Caso{45, "scale=-2:360"}, Caso{90, "scale=-2:360,transpose=1"},
                        Caso{270, "scale=-2:360,transpose=2"}, Caso{-90, "scale=-2:360,transpose=2"},
                        Caso{180, "scale=-2:360,transpose=1,transpose=1"},
                        Caso{-180, "scale=-2:360,transpose=1,transpose=1"}}) {
    EXPECT_EQ(hoja::filtro(k.giro), k.filtro) << k.giro;
  }
  auto instantes = [](double i, double f) {
    std::vector<double> r;
    for (const auto& a : hoja::intentos(i, f)) r.push_back(a.t);
    return r;
  };
  // The attempts are the middle, the start, then half a second before the start, clamped at zero.
  // For 0.2 to 1.0 that is 0.6, 0.2 and 0.2 - 0.5 = -0.3, which becomes 0.0; for 10 to 12 it is
  // 11, 10 and 9.5.
  EXPECT_EQ(instantes(0.2, 1.0), (std::vector<double>{0.6, 0.2, 0.0}));
  EXPECT_EQ(instantes(10, 12), (std::vector<double>{11, 10, 9.5}));
  for (const auto& a : hoja::intentos(1, 2)) EXPECT_TRUE(a.decodificacion.empty());
  const auto c = hoja::comando("rel/a.mp4", {12.5, {}}, 90, "/t/x.jpg");
  // The first element is the program itself, whose location depends on the machine, so the
  // comparison starts after it.
  const std::vector<std::string> cola(c.begin() + 1, c.end());
  EXPECT_EQ(cola, (std::vector<std::string>{"-v", "error", "-y", "-ss", "12.500", "-i", fs::absolute("rel/a.mp4").string(),
                                            "-frames:v", "1", "-vf", "scale=-2:360,transpose=1", "-pix_fmt", "yuvj420p",
                                            "-q:v", "5", "/t/x.jpg"}));
  // Seeking earlier for the clip (its key frame): the frames before 12.5 are dropped on the way out.
  const auto antes = hoja::comando("rel/a.mp4", {12.5, {}}, 0, "/t/x.jpg", 11.2);
  // Elements 0 to 3 are the program, -v, error and -y, so 4 to 9 hold the input with a seek on
  // each side. The second seek is what remains: 12.5 - 11.2 = 1.300.
  EXPECT_EQ(std::vector<std::string>(antes.begin() + 4, antes.begin() + 10),
            (std::vector<std::string>{"-ss", "11.200", "-i", fs::absolute("rel/a.mp4").string(), "-ss", "1.300"}));
}

TEST(Extraer, ElGiroDelClipConFfmpegYConElRespaldo) {
  Temporal tmp;
  const fs::path clip = clip_hd();
  const auto por_ffmpeg = hoja::_sacar(item(clip, 0.5, 1.5, 90));
  ASSERT_TRUE(por_ffmpeg);
  const cv::Mat a = imagen(*por_ffmpeg);
  // ffmpeg scales before it turns: 1920x1080 becomes 640x360, and the quarter turn makes it 360
  // wide and 640 high.
  EXPECT_EQ(a.cols, 360);
  EXPECT_EQ(a.rows, 640);
  {
    FfmpegFalso oculto("exit 0", false);  // cannot be started
    const auto respaldo = hoja::_sacar(item(clip, 0.5, 1.5, 90));
    ASSERT_TRUE(respaldo);
    const cv::Mat b = imagen(*respaldo);
    // The fallback ends at 360 high after the turn: 1080x1920 reduced to that height is 202.5
    // wide, cut to 202. The two paths therefore give different sizes for the same giro.
    EXPECT_EQ(b.cols, 202);
    EXPECT_EQ(b.rows, 360);
  }
  EXPECT_EQ(tmp.restos(), 0u);
}

// Without ffmpeg the fallback's capture gives the frame nearest the shot's middle on a camcorder's
// MPEG-TS (times from past 1.4 s; a key frame every half second, or every 250 frames) as on MP4:
// in the first key-frame interval too, where the capture's own seek lands on the second key frame.
TEST(Extraer, ElRespaldoDaElCuadroDelMedioDeUnMts) {
  Temporal tmp;
  const auto clips = medios_prueba::numerados_mp4_y_mts();
  std::vector<std::vector<double>> instantes;
  for (const fs::path& clip : clips) instantes.push_back(medios_prueba::instantes(clip));
  FfmpegFalso oculto("exit 0", false);  // cannot be started
  for (std::size_t k = 0; k < clips.size(); ++k)
    for (const double medio : {0.2, 3.37, 7.02, 21.07}) {
      SCOPED_TRACE(clips[k].filename().string() + " at " + std::to_string(medio));
      const auto jpeg = hoja::_sacar(item(clips[k], medio - 0.2, medio + 0.2));
      ASSERT_TRUE(jpeg);
      // One frame at 30000/1001 per second lasts about 0.033 s. The absolute value is needed
      // because the nearest frame may lie before the middle as well as after it.
      EXPECT_LE(std::abs(medios_prueba::desvio(instantes[k], *jpeg, medio)), 1001.0 / 30000.0);
    }
  EXPECT_EQ(tmp.restos(), 0u);
}

// A clip whose container says "turn 90°" shows upright from both decoders, with giro 0.
TEST(Extraer, LaMatrizDePantallaSeAplicaEnAmbosCaminos) {
  Temporal tmp;
  medios_prueba::Video v;
  v.duracion = 2.0;
  v.ancho = 640;
  v.alto = 360;
  const fs::path plano = medios_prueba::video(v);
  // The streams are copied, so the pixels stay as they were and the turn exists just as container
  // metadata.
  const fs::path girado = medios_prueba::por_ffmpeg(
      {"-i", "file:" + plano.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"}, "mp4");
  const auto f = hoja::_sacar(item(girado, 0.5, 1.5));
  ASSERT_TRUE(f);
  cv::Mat a = imagen(*f), b;
  {
    FfmpegFalso oculto("exit 0", false);
    const auto o = hoja::_sacar(item(girado, 0.5, 1.5));
    ASSERT_TRUE(o);
    b = imagen(*o);
  }
  ASSERT_EQ(a.rows, 360);
  ASSERT_EQ(b.rows, 360);
  // A 360x640 picture reduced to 360 high is 202.5 wide, and the two decoders may round that
  // differently.
  EXPECT_LE(std::abs(a.cols - b.cols), 1);
  // cv::norm needs both images to have the same size.
  cv::resize(b, b, a.size());
  cv::Mat al_reves;
  cv::rotate(a, al_reves, cv::ROTATE_180);
  const double igual = cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total());
  const double otro = cv::norm(al_reves, b, cv::NORM_L1) / static_cast<double>(a.total());
  // Size cannot tell a right turn from a left one, as both give the same shape, but the two
  // results are 180 degrees apart. The pictures must therefore differ at least three times less as
  // they are than with one of them upside down.
  EXPECT_LT(igual * 3, otro) << igual << " " << otro;
}

TEST(Extraer, UnClipTruncadoNoDaNada) {
  Temporal tmp;
  medios_prueba::Video v;
  v.duracion = 2.0;
  v.truncar_bytes = 1500;
  // An unreadable or absent clip comes back as an empty result, not as an exception.
  EXPECT_FALSE(hoja::_sacar(item(medios_prueba::video(v), 0.5, 1.5)));
  EXPECT_FALSE(hoja::_sacar(item("/no/existe.mp4", 0.5, 1.5)));
  EXPECT_EQ(tmp.restos(), 0u);
}

// What stands in a clip's place (a FIFO nobody writes to, /dev/zero, a large empty file, a
// socket, a folder) gives no thumbnail within the attempts' limit, through ffmpeg and the fallback
// alike, and is left as it was.
TEST(Extraer, LoQueNoEsUnVideoNoDaMiniaturaYNoEspera) {
  Temporal tmp;
  prueba::Carpeta c{"hoja-hostil"};
  for (const auto& caso : prueba::todas_las_formas()) {
    SCOPED_TRACE(caso.nombre);
    const fs::path clip = c / "camA" / "00001.MTS";
    prueba::poner(clip, caso.forma, std::uint64_t{3} << 30);
    const std::string antes = prueba::huella(clip);
    // The 2.0 is the limit handed to _sacar; the 20 s around it turns a read that blocks, as on a
    // FIFO without a writer, into a failed check.
    const auto [a_tiempo, jpeg] =
        prueba::a_tiempo(clip, std::chrono::seconds(20), [&] { return hoja::_sacar(item(clip, 0.5, 1.5), 2.0); });
    EXPECT_TRUE(a_tiempo);
    EXPECT_FALSE(jpeg);
    EXPECT_EQ(prueba::huella(clip), antes);
  }
  EXPECT_EQ(tmp.restos(), 0u);
}

// The forced hardware path gives four attempts, videotoolbox first; a fake that fails each time
// leaves the thumbnail to the fallback.
TEST(Extraer, CuatroIntentosConHardwareYLuegoElRespaldo) {
  Temporal tmp;
  const fs::path clip = clip_hd();
  // Each call appends its arguments as one line, so the log gives both the number of attempts and
  // their order.
  FfmpegFalso falso("echo \"$@\" >> \"$(dirname \"$0\")/log\"; exit 1");
  hoja::_forzar_hardware(true);
  const auto r = hoja::_sacar(item(clip, 0.2, 1.0));
  // Switched back before the first ASSERT, which would leave the test on failure and keep the
  // setting on for the tests that follow.
  hoja::_forzar_hardware(false);
  ASSERT_TRUE(r);
  EXPECT_EQ(imagen(*r).rows, 360);
  std::vector<std::string> lineas;
  std::istringstream in(leer(falso.log()));
  for (std::string l; std::getline(in, l);) lineas.push_back(l);
  // The middle, 0.6, is tried with hardware and again without it; then come the start, 0.2, and
  // the clamped 0.0.
  ASSERT_EQ(lineas.size(), 4u);
  EXPECT_EQ(lineas[0].rfind("-v error -y -hwaccel videotoolbox -ss 0.600 -i ", 0), 0u) << lineas[0];
  EXPECT_EQ(lineas[1].rfind("-v error -y -ss 0.600 -i ", 0), 0u) << lineas[1];
  EXPECT_EQ(lineas[2].rfind("-v error -y -ss 0.200 -i ", 0), 0u) << lineas[2];
  EXPECT_EQ(lineas[3].rfind("-v error -y -ss 0.000 -i ", 0), 0u) << lineas[3];
  EXPECT_EQ(tmp.restos(), 0u);
}

TEST(Extraer, UnFfmpegColgadoSeMataAlLimite) {
  Temporal tmp;
  const fs::path clip = clip_hd();
  // exec lets sleep take over the shell's process id, so the id in the log is that of the process
  // that hangs. Without it, sleep would be a child with an id the test does not know.
  FfmpegFalso falso("echo $$ >> \"$(dirname \"$0\")/log\"; exec sleep 30");
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = hoja::_sacar(item(clip, 0.5, 1.5), 1.0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(r);  // from the fallback
  EXPECT_LT(s, 5.0);
  const std::string log = leer(falso.log());
  // One line means that an attempt which runs out of time is not followed by another. The elapsed
  // time alone would not show it, since three attempts of 1 s also fit under 5 s.
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  const pid_t pid = std::stoi(log);
  // Signal 0 delivers nothing and just probes the id. A killed child that nobody had waited for
  // would still answer, so this checks that it was reaped too.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(tmp.restos(), 0u);
}

// ---- The run ----

struct Eventos {
  std::vector<std::pair<std::string, Json>> v;
  // The returned function holds this object's address, so the Eventos must outlive the run and
  // stay where it is. v has no lock and relies on events arriving one at a time.
  hoja::Emisor emisor() {
    return [this](const std::string& t, const Json& c) { v.emplace_back(t, c); };
  }
  std::vector<Json> de(const std::string& tipo) const {
    std::vector<Json> r;
    for (const auto& [t, c] : v)
      if (t == tipo) r.push_back(c);
    return r;
  }
};

fs::path clip_chico() {
  medios_prueba::Video v;
  v.duracion = 4.0;
  return medios_prueba::video(v);
}

TEST(Corrida, UnFalloEntreCincoYLosAnuncios) {
  Temporal tmp;
  prueba::Carpeta d;
  const fs::path clip = clip_chico();
  Json lista = Json::array();
  for (int i = 0; i < 4; ++i) lista.push_back(item(clip, i * 0.5, i * 0.5 + 1));
  lista.push_back(item("/no/existe.mp4", 0, 1));
  // An item that already has a miniatura is left out of the run and of its total: six are listed,
  // five counted.
  Json ya = item(clip, 3, 3.5);
  ya["miniatura"] = "ya/tiene";
  lista.push_back(ya);
  Eventos ev;
  EXPECT_EQ(hoja::_generar(d.ruta(), lista, ev.emisor()), 4);
  const auto minis = ev.de("miniatura");
  const auto prog = ev.de("progreso");
  ASSERT_EQ(minis.size(), 4u);
  // The missing clip advances the progress as well, giving five steps for four thumbnails;
  // otherwise the count would stop short of the total.
  ASSERT_EQ(prog.size(), 5u);
  for (std::size_t i = 0; i < prog.size(); ++i) {
    EXPECT_EQ(prog[i]["hecho"], i + 1);
    EXPECT_EQ(prog[i]["total"], 5);
    EXPECT_EQ(prog[i]["etapa"], "miniaturas");
  }
  EXPECT_EQ(prog.back()["global"], 1.0);
  EXPECT_TRUE(prog.back()["restante_s"].is_null());
  // Every announced thumbnail is indexed once the run returns, and its slice is a JPEG.
  const auto ref = hoja::refs(d.ruta());
  for (const auto& m : minis) {
    const std::string img = m["imagen"].get<std::string>();
    ASSERT_EQ(img.rfind(d.ruta().string() + "/miniaturas/hoja-1.mjpeg#", 0), 0u) << img;
    // The index holds paths relative to the project folder while the event carries the full one,
    // hence the prefix.
    EXPECT_EQ(d.ruta().string() + "/" + *ref(m["clave"].get<std::string>()), img);
    EXPECT_EQ(imagen(herramientas::leer_ref(img)).rows, 360);
  }
  EXPECT_EQ(tmp.restos(), 0u);
}

TEST(Corrida, OrdenDeRodajeYTope) {
  prueba::Carpeta d;
  const fs::path clip = clip_chico();
  Json lista = Json::array();
  // A time of 0.0 ranks with the null ones, so those three are ordered by inicio. List and
  // shooting order differ on purpose: a cap applied before sorting would make items 0, 1 and 2.
  const std::vector<std::pair<Json, double>> cuando_inicio = {{100.0, 0.5}, {nullptr, 2.0}, {50.0, 1.0}, {nullptr, 0.0},
                                                              {0.0, 1.5},  {100.0, 0.0}};
  for (const auto& [c, i] : cuando_inicio) {
    Json it = item(clip, i, i + 0.5);
    it["cuando"] = c;
    lista.push_back(it);
  }
  Eventos ev;
  EXPECT_EQ(hoja::_generar(d.ruta(), lista, ev.emisor(), 1, 3), 3);
  std::vector<std::string> claves;
  for (const auto& m : ev.de("miniatura")) claves.push_back(m["clave"]);
  // With one thread completion order is the sorted order: no time (0.0, 1.5, 2.0), then 50.
  EXPECT_EQ(claves, (std::vector<std::string>{lista[3]["clave"], lista[4]["clave"], lista[1]["clave"]}));
  EXPECT_EQ(ev.de("progreso").back()["total"], 3);
  Eventos nada;
  EXPECT_EQ(hoja::_generar(d.ruta(), lista, nada.emisor(), 6, 0), 0);
  // With a cap of zero the run emits nothing at all, not even a progress event.
  EXPECT_TRUE(nada.v.empty());
}

// The light modules' face runs the extraction module's entry: its thumbnails, its cap.
TEST(Corrida, LaCorridaLigeraLlegaALaExtraccion) {
  prueba::Carpeta d;
  const fs::path clip = clip_chico();
  Json lista = Json::array({item(clip, 0.0, 0.5), item(clip, 1.0, 1.5), item(clip, 2.0, 2.5)});
  Eventos ev;
  // Three items with a cap of 2 make two thumbnails, which shows that the cap is passed through.
  EXPECT_EQ(hoja::generar(d.ruta(), lista, ev.emisor(), 2, 2), 2);
  EXPECT_EQ(ev.de("miniatura").size(), 2u);
  const auto ref = hoja::refs(d.ruta());
  for (const auto& m : ev.de("miniatura")) EXPECT_TRUE(ref(m["clave"].get<std::string>())) << m.dump();
}

// A pause drops the queued thumbnails, stops the running ffmpeg, and indexes what was appended.
TEST(Corrida, UnaPausaTerminaProntoYDejaIndexadoLoHecho) {
  Temporal tmp;
  prueba::Carpeta d;
  const fs::path clip = clip_chico();
  Json lista = Json::array();
  // Starts repeat every 70 items to stay inside the 4 s clip, and i * 1e-3 moves the end so that
  // the keys still differ: items 0 and 70 both start at 0, but end at 0.5 and 0.57.
  for (int i = 0; i < 200; ++i) lista.push_back(item(clip, (i % 70) * 0.05, (i % 70) * 0.05 + 0.5 + i * 1e-3));
  Eventos ev;
  std::chrono::steady_clock::time_point pedida;
  auto emisor = [&](const std::string& t, const Json& c) {
    // The event is stored before the interruption is raised, so the fifth thumbnail is part of the
    // count compared with the index. Testing the type as well keeps later progress events from
    // raising it again.
    ev.v.emplace_back(t, c);
    if (t == "miniatura" && ev.de("miniatura").size() == 5) {
      pedida = std::chrono::steady_clock::now();
      plataforma::registrar_interrupcion(SIGINT);
    }
  };
  EXPECT_THROW(hoja::_generar(d.ruta(), lista, emisor), plataforma::Interrupcion);
  // Measured from the pause and not from the start of the run, so the time spent on the first five
  // does not count.
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - pedida).count();
  // The interruption is state of the whole process; left set, it could stop the next run made
  // here.
  plataforma::limpiar_interrupcion();
  EXPECT_LT(s, 2.0);
  EXPECT_TRUE(plataforma::descendientes(::getpid()).empty());
  const Json x = hoja::indice(d.ruta());
  // Equality checks both directions: no thumbnail was announced without being indexed, and none
  // was indexed silently.
  EXPECT_EQ(x["items"].size(), ev.de("miniatura").size());
  EXPECT_LT(ev.de("miniatura").size(), 200u);
  EXPECT_EQ(tmp.restos(), 0u);
}

}  // namespace
