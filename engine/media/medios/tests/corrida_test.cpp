// The media run on generated projects.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "carpeta.h"
#include "eventos/canal.h"
#include "eventos/emisores.h"
#include "herramientas/archivos.h"
#include "herramientas_falsas.h"
#include "media/generador.h"
#include "medios/corrida.h"
#include "medios/indice.h"
#include "medios/ondas.h"
#include "medios/sonda.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/directorio.h"

namespace {

using herramientas::Json;
namespace fs = std::filesystem;

// The event lines the run writes, read from a file that stands for the shell's pipe.
class Eventos {
 public:
  // Opens the channel on an emptied file, so each test sees only its own events.
  explicit Eventos(const fs::path& archivo) : archivo_(archivo) {
    fd_ = ::open(archivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    eventos::activar(fd_);
  }
  ~Eventos() {
    // The channel is ended before its descriptor is closed, so nothing is written to a closed
    // descriptor and the next test can activate its own.
    if (eventos::activo()) eventos::fin("ok");
    ::close(fd_);
  }
  std::vector<Json> de_tipo(const std::string& tipo) const {
    std::vector<Json> r;
    // Reads the file afresh on each call, so it can be used while the run is still adding lines.
    std::istringstream in(prueba::leer(archivo_));
    for (std::string l; std::getline(in, l);) {
      Json j = Json::parse(l);
      if (j["tipo"] == tipo) r.push_back(j);
    }
    return r;
  }

 private:
  fs::path archivo_;
  int fd_ = -1;
};

// The clips that a test copies into `carpeta` are gone once this object is destroyed, so it has to
// outlive the runs on them.
struct Proyecto {
  prueba::Carpeta carpeta;
  std::vector<medios::VideoMedios> videos;
  fs::path d() const { return carpeta.ruta(); }
};

medios_prueba::Video clip(double dur, medios_prueba::TipoAudio audio) {
  medios_prueba::Video v;
  v.duracion = dur;
  v.audio.tipo = audio;
  return v;
}

// Two clips with sound, one without, a truncated clip, a text file named .mp4 and a missing file.
Proyecto proyecto_mixto() {
  Proyecto p;
  prueba::escribir(p.carpeta / "proyecto.json", "{}");
  // The project works on copies, so cutting or overwriting a clip here leaves the generator's file
  // as it was.
  auto copiar = [&](const fs::path& origen, const std::string& nombre) {
    fs::create_directories(p.carpeta / "cam");
    fs::copy_file(origen, p.carpeta / ("cam/" + nombre));
    return (p.carpeta / ("cam/" + nombre)).string();
  };
  auto truncado = clip(2.0, medios_prueba::TipoAudio::seno);
  // With the index at the end of the file, the 3000 bytes that are kept do not hold it and the
  // clip cannot be read at all.
  truncado.inicio_rapido = false;
  truncado.truncar_bytes = 3000;
  p.videos = {
      {copiar(medios_prueba::video(clip(1.0, medios_prueba::TipoAudio::seno)), "b.mp4"), 0, 20.0},
      {copiar(medios_prueba::video(clip(1.2, medios_prueba::TipoAudio::seno)), "a.mp4"), 0, 10.0},
      {copiar(medios_prueba::video(clip(1.0, medios_prueba::TipoAudio::ninguno)), "mudo.mp4"), 0, 30.0},
      {copiar(medios_prueba::video(truncado), "truncado.mp4"), 0, 40.0},
      {(p.carpeta / "cam/texto.mp4").string(), 0, 50.0},
      {(p.carpeta / "cam/falta.mp4").string(), 0, 60.0},
      {copiar(medios_prueba::video(clip(2.0, medios_prueba::TipoAudio::seno)), "medio.mp4"), 0, 70.0},
  };
  // Index at the front, pictures cut at half: the probe sees the whole length, the copy cannot.
  fs::resize_file(p.videos[6].ruta, fs::file_size(p.videos[6].ruta) / 2);
  // The sixth video, falta.mp4, is never created; only its path is listed.
  prueba::escribir(p.videos[4].ruta, "no es un video");
  return p;
}

TEST(Corrida, LlenaElIndiceLasOndasYLasCopias) {
  Proyecto p = proyecto_mixto();
  Eventos ev(p.carpeta / "eventos.jsonl");
  // Leftovers a run must clean: a stray copy, an old pack, a dead writer's partial copy; a live
  // writer's partial copy stays.
  prueba::escribir(p.carpeta / "proxies/viejo.mp4", "x");
  prueba::escribir(p.carpeta / "ondas/suelta.u8", "x");
  // The number in the name is the writer's process id. This one is above the largest id Linux
  // hands out, so it stands for a writer that is gone; the next name carries this test's own id,
  // which is alive.
  prueba::escribir(p.carpeta / "proxies/k.999999999-1.parcial.mp4", "x");
  const std::string vivo = "proxies/k." + std::to_string(::getpid()) + "-1.parcial.mp4";
  prueba::escribir(p.carpeta / vivo, "x");

  std::vector<std::pair<long long, long long>> avances;
  std::mutex m;
  testing::internal::CaptureStderr();
  Json r = medios::ensure_medios(p.d(), p.videos, {}, 2, [] { return true; }, [&](long long h, long long t) {
    // The run uses two workers, and the lock keeps the list whole if they report at the same time.
    std::lock_guard<std::mutex> g(m);
    avances.emplace_back(h, t);
  });
  const std::string registro = testing::internal::GetCapturedStderr();

  // Three copies come from b.mp4, a.mp4 and mudo.mp4. The truncated clip, the text, the missing
  // file and the half clip give none but still count in the total of 7.
  EXPECT_EQ(r, (Json{{"proxies", 3}, {"total", 7}, {"sin_espacio", false}}));
  Json idx = medios::leer(p.d());
  ASSERT_EQ(idx.size(), 6u);  // the missing file gets no entry
  for (int i : {0, 1, 2}) {
    const Json& e = idx[p.videos[static_cast<std::size_t>(i)].ruta];
    SCOPED_TRACE(p.videos[static_cast<std::size_t>(i)].ruta);
    EXPECT_EQ(e["clave"], medios::clave(p.videos[static_cast<std::size_t>(i)].ruta, 0));
    EXPECT_EQ(e["proxy"], "proxies/" + e["clave"].get<std::string>() + ".mp4");
    EXPECT_TRUE(fs::exists(p.carpeta / e["proxy"].get<std::string>()));
    EXPECT_TRUE(e["tec"].is_object());
    EXPECT_EQ(e["fallo"], false);
  }
  for (int i : {0, 1}) {
    const Json& e = idx[p.videos[static_cast<std::size_t>(i)].ruta];
    ASSERT_TRUE(e["onda"].is_string());
    EXPECT_TRUE(medios::onda_lista(p.d(), e["onda"]));
    auto ref = herramientas::partir_ref(e["onda"].get<std::string>());
    auto esperado = medios::onda(p.videos[static_cast<std::size_t>(i)].ruta);
    // The stored reference is relative to the project folder, so the test moves there before
    // reading it.
    const prueba::Directorio aqui(p.d());
    // Compares the stored bytes with a waveform computed anew from the source, which also shows
    // that the two clips' waveforms were not mixed up in the pack.
    EXPECT_EQ(herramientas::leer_ref(e["onda"].get<std::string>()), *esperado) << ref.ruta;
  }
  EXPECT_TRUE(idx[p.videos[2].ruta]["onda"].is_null());
  // 0 channels means that the clip was read and has no sound; an unreadable clip has no record at
  // all.
  EXPECT_EQ(idx[p.videos[2].ruta]["tec"]["canales"], 0);
  // The two bad files: failures with their reasons in the log, and the run went on.
  for (int i : {3, 4, 6}) {
    const std::string& ruta = p.videos[static_cast<std::size_t>(i)].ruta;
    EXPECT_EQ(idx[ruta]["fallo"], true) << ruta;
    EXPECT_TRUE(idx[ruta]["proxy"].is_null());
    EXPECT_NE(registro.find("copia del visor fallida: " + ruta + ": "), std::string::npos) << registro;
  }
  // Only the text file is checked for a null record: the half clip still has its index at the
  // front and can be probed.
  EXPECT_TRUE(idx[p.videos[4].ruta]["tec"].is_null());
  EXPECT_NE(registro.find("no se puede leer " + p.videos[5].ruta), std::string::npos);
  // The half clip does encode, but its copy comes out shorter than the probed length, and that
  // difference is what makes it a failure.
  EXPECT_NE(registro.find(p.videos[6].ruta + ": la copia dura "), std::string::npos) << registro;

  EXPECT_FALSE(fs::exists(p.carpeta / "proxies/viejo.mp4"));
  EXPECT_FALSE(fs::exists(p.carpeta / "ondas/suelta.u8"));
  EXPECT_FALSE(fs::exists(p.carpeta / "proxies/k.999999999-1.parcial.mp4"));
  EXPECT_TRUE(fs::exists(p.carpeta / vivo));
  EXPECT_TRUE(fs::exists(p.carpeta / "medios.lock"));
  // The lock file stays behind after the run, empty: its presence alone does not mean that a run
  // is in progress.
  EXPECT_EQ(fs::file_size(p.carpeta / "medios.lock"), 0u);

  ASSERT_FALSE(avances.empty());
  // Progress reaches the total even though four of the videos gave no copy.
  EXPECT_EQ(avances.back(), std::make_pair(7LL, 7LL));
  auto medios_ev = ev.de_tipo("medios");
  ASSERT_EQ(medios_ev.size(), 1u);
  EXPECT_EQ(medios_ev[0]["proxies"], 3);
  EXPECT_EQ(ev.de_tipo("mesa").at(0)["motivo"], "medios");

  // A second run finds everything in place and encodes nothing.
  const auto antes = fs::last_write_time(p.carpeta / idx[p.videos[0].ruta]["proxy"].get<std::string>());
  testing::internal::CaptureStderr();
  Json r2 = medios::ensure_medios(p.d(), p.videos, {});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r2, r);
  // An unchanged modification time shows that the copy was kept and not encoded again with the
  // same content.
  EXPECT_EQ(fs::last_write_time(p.carpeta / idx[p.videos[0].ruta]["proxy"].get<std::string>()), antes);
  EXPECT_EQ(medios::leer(p.d()), idx);
}

TEST(Corrida, ArchivoCambiadoEmpiezaDeNuevo) {
  Proyecto p;
  p.videos = {{medios_prueba::video(clip(0.6, medios_prueba::TipoAudio::seno)).string(), 0, 0.0}};
  // A copy inside the project, so the index entry belongs to a file that this test owns.
  fs::copy_file(p.videos[0].ruta, p.carpeta / "v.mp4");
  p.videos[0].ruta = (p.carpeta / "v.mp4").string();
  medios::ensure_medios(p.d(), p.videos, {});
  const Json antes = medios::leer(p.d())[p.videos[0].ruta];
  // The same file shown rotated: a new key, a new copy, and the old copy is cleaned away.
  p.videos[0].giro = 90;
  medios::ensure_medios(p.d(), p.videos, {});
  const Json despues = medios::leer(p.d())[p.videos[0].ruta];
  EXPECT_NE(despues["clave"], antes["clave"]);
  EXPECT_TRUE(fs::exists(p.carpeta / despues["proxy"].get<std::string>()));
  EXPECT_FALSE(fs::exists(p.carpeta / antes["proxy"].get<std::string>()));
  // The rotation is applied to the picture itself, so the copy's width is the upright clip's
  // height.
  EXPECT_EQ(medios_prueba::valor(p.carpeta / despues["proxy"].get<std::string>(), "stream=width", "v:0"), "180");
}

TEST(Corrida, FuenteLivianaSinCopiaSoloSiElVisorLaAbre) {
  // With the light-viewer switch on, three clips the light rule accepts: the viewer plays the MP4
  // itself; the MKV and the interlaced MP4 still get their copies.
  struct Interruptor {
    // Set and unset by an object, so the variable is also cleared when a failed ASSERT leaves the
    // test early and later tests do not inherit it.
    Interruptor() { ::setenv("RUVO_PROXY_LIVIANO", "1", 1); }
    ~Interruptor() { ::unsetenv("RUVO_PROXY_LIVIANO"); }
  } interruptor;
  Proyecto p;
  medios_prueba::Video v;
  const fs::path mp4 = medios_prueba::video(v);
  v.contenedor = medios_prueba::Contenedor::mkv;
  const fs::path mkv = medios_prueba::video(v);
  // The flags and tff=1 make x264 code the picture as interlaced, top field first, so the probe
  // does not report it as progressive.
  const fs::path campos = medios_prueba::por_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1", "-c:v", "libx264", "-flags", "+ildct+ilme",
       "-x264-params", "tff=1", "-pix_fmt", "yuv420p"},
      "mp4");
  fs::create_directories(p.carpeta / "cam");
  const std::pair<fs::path, const char*> fuentes[] = {{mp4, "C0001.MP4"}, {mkv, "C0002.MKV"}, {campos, "C0003.MP4"}};
  for (const auto& [f, nombre] : fuentes) {
    fs::copy_file(f, p.carpeta / "cam" / nombre);
    p.videos.push_back({(p.carpeta / "cam" / nombre).string(), 0, 0.0});
  }
  medios::ensure_medios(p.d(), p.videos, {});
  const Json idx = medios::leer(p.d());
  // In the order of `fuentes`: the MP4, the MKV and the interlaced MP4.
  const bool directo[] = {true, false, false};
  for (std::size_t i = 0; i < p.videos.size(); ++i) {
    const Json& e = idx[p.videos[i].ruta];
    SCOPED_TRACE(p.videos[i].ruta);
    // All three pass the light rule, so the different outcomes can only come from the check on
    // what the viewer opens.
    ASSERT_TRUE(medios::liviano(e["tec"]));
    EXPECT_EQ(e["directo"], directo[i]);
    EXPECT_EQ(medios::directo(p.d(), p.videos[i].ruta), directo[i]);
    if (directo[i]) {
      // A source that the viewer plays directly has no copy to point to.
      EXPECT_TRUE(e["proxy"].is_null());
    } else {
      ASSERT_TRUE(e["proxy"].is_string());
      EXPECT_TRUE(fs::exists(p.carpeta / e["proxy"].get<std::string>()));
    }
  }
}

TEST(Corrida, OtraCorridaEnCursoContestaYaEnCurso) {
  prueba::Carpeta d;
  auto ayudante = plataforma::Proceso::lanzar({MEDIOS_AYUDANTE, "cerrojo", d.ruta().string(), "30"});
  // Wait for the helper to say it holds the lock.
  char buf[16] = {};
  // Blocks until the helper has written its line, so the lock is surely held when the run starts.
  // The helper would keep it for 30 s.
  ASSERT_GT(::read(ayudante.fd_salida(), buf, sizeof buf - 1), 0);
  ASSERT_STREQ(buf, "tomado\n");
  // The path need not exist: the run has to answer before it looks at any video, and the checks
  // below see that it created nothing.
  Json r = medios::ensure_medios(d.ruta(), {{"/no/importa.mp4", 0, 0.0}}, {});
  EXPECT_EQ(r, Json({{"ya_en_curso", true}}));
  EXPECT_FALSE(fs::exists(d / "proxies"));
  EXPECT_FALSE(fs::exists(d / "medios.json"));
  // Killing the helper releases the lock without any clean-up code of its own.
  ayudante.matar();
  // Once the holder is gone the lock is free again.
  EXPECT_FALSE(medios::ensure_medios(d.ruta(), {}, {}).contains("ya_en_curso"));
}

// The table notice: through the run's own publisher when it has one and mesa.json exists, else
// the `mesa` event; a publisher that fails gives the event too.
TEST(Corrida, AvisoDeLaMesaPorSuPublicador) {
  // One row of the table: what the run is given, then how many calls to the publisher and how many
  // `mesa` events are expected.
  struct Caso {
    const char* que;
    bool publicador, falla, con_mesa;
    int publicadas;
    std::size_t eventos;
  };
  // In the last row both counts are 1: the publisher is called, throws, and the event is sent in
  // its place.
  for (const Caso& k : std::vector<Caso>{{"sin publicador", false, false, true, 0, 1},
                                         {"con publicador", true, false, true, 1, 0},
                                         {"sin mesa.json", true, false, false, 0, 1},
                                         {"publicador que falla", true, true, true, 1, 1}}) {
    SCOPED_TRACE(k.que);
    Proyecto p;
    if (k.con_mesa) prueba::escribir(p.carpeta / "mesa.json", "{}");
    int publicadas = 0;
    medios::ServiciosMedios s;
    if (k.publicador)
      s.publicar_mesa = [&](const fs::path& d) {
        EXPECT_EQ(d, p.d());
        ++publicadas;
        if (k.falla) throw std::runtime_error("mesa rota");
      };
    {
      // Lives in a scope of its own, so the event channel is ended before the next row opens
      // another one.
      Eventos ev(p.carpeta / "eventos.jsonl");
      medios::avisar_mesa(p.d(), s);
      EXPECT_EQ(ev.de_tipo("mesa").size(), k.eventos);
    }
    EXPECT_EQ(publicadas, k.publicadas);
  }
}

TEST(Corrida, SinEspacioAvisaUnaVezYNoMarcaFallos) {
  Proyecto p;
  for (double dur : {0.5, 0.6, 0.7}) p.videos.push_back({medios_prueba::video(clip(dur, medios_prueba::TipoAudio::ninguno)).string(), 0, dur});
  Eventos ev(p.carpeta / "eventos.jsonl");
  medios::ServiciosMedios s;
  // 500 MB free is below the 1e9 bytes that falta_bytes() asks for even with nothing to encode, so
  // no copy may start.
  s.espacio_libre = [](const fs::path&) { return std::uint64_t{500000000}; };
  Json r = medios::ensure_medios(p.d(), p.videos, s, 3);
  EXPECT_EQ(r, (Json{{"proxies", 0}, {"total", 3}, {"sin_espacio", true}}));
  auto avisos = ev.de_tipo("advertencia");
  // Three workers can run into the lack of space, yet only one warning may come out.
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0]["codigo"], "sin_espacio_medios");
  const Json idx = medios::leer(p.d());
  EXPECT_EQ(idx.size(), 3u);
  // Lack of space says nothing about the clip, so a later run can still try it.
  for (const auto& [ruta, e] : idx.items()) EXPECT_EQ(e["fallo"], false) << ruta;
}

TEST(Corrida, SoloDatosYOndas) {
  Proyecto p;
  p.videos = {{medios_prueba::video(clip(0.5, medios_prueba::TipoAudio::seno)).string(), 0, 0.0}};
  // The last argument turns the copies off; the record and the waveform are made all the same.
  Json r = medios::ensure_medios(p.d(), p.videos, {}, 2, [] { return true; }, {}, false);
  EXPECT_EQ(r, (Json{{"proxies", 0}, {"total", 1}, {"sin_espacio", false}}));
  Json e = medios::leer(p.d())[p.videos[0].ruta];
  EXPECT_TRUE(e["tec"].is_object());
  EXPECT_TRUE(e["onda"].is_string());
  EXPECT_TRUE(e["proxy"].is_null());
  // The folder is created even though no copy goes into it.
  EXPECT_TRUE(fs::is_empty(p.carpeta / "proxies"));
}

TEST(Corrida, ParadaDeSeguirNoEsFallo) {
  Proyecto p;
  p.videos = {{medios_prueba::video(clip(3.0, medios_prueba::TipoAudio::ninguno)).string(), 0, 0.0}};
  prueba::FfmpegFalso lento(p.carpeta / "bin", prueba::kLento);
  std::atomic<int> preguntas{0};
  // Answers yes to the first two questions and no from the third on, so the run is told to stop
  // early, while the slowed encoder is far from done. The counter is atomic because the question
  // may come from several threads.
  Json r = medios::ensure_medios(p.d(), p.videos, {}, 1, [&] { return ++preguntas < 3; });
  EXPECT_EQ(r["proxies"], 0);
  Json e = medios::leer(p.d())[p.videos[0].ruta];
  EXPECT_EQ(e["fallo"], false);
  EXPECT_TRUE(e["proxy"].is_null());
  // The partial copy of the stopped encoder has to be gone as well.
  EXPECT_TRUE(fs::is_empty(p.carpeta / "proxies"));
}

TEST(Corrida, LaCopiaQueDejoLaLecturaUnicaQuedaEnElIndice) {
  Proyecto p;
  prueba::escribir(p.carpeta / "proyecto.json", "{}");
  fs::create_directories(p.carpeta / "cam");
  for (const char* n : {"a.mp4", "b.mp4"}) {
    fs::copy_file(medios_prueba::video(clip(1.0, medios_prueba::TipoAudio::seno)), p.carpeta / "cam" / n);
    p.videos.push_back({(p.carpeta / "cam" / n).string(), 0, 0.0});
  }
  // A first run left the index without copies; then the analysis installed one at its name.
  testing::internal::CaptureStderr();
  medios::ensure_medios(p.d(), p.videos, {}, 1, [] { return true; }, {}, false);
  testing::internal::GetCapturedStderr();
  // The name a run would give the copy itself, built from the file key without rotation; this is
  // how the run can recognise a copy it did not make.
  const std::string propia = "proxies/" + medios::clave(p.videos[0].ruta, 0) + ".mp4";
  fs::copy_file(p.videos[0].ruta, p.carpeta / propia);
  // Leftovers: a stray copy from before, and one that a writer still at work has just installed.
  prueba::escribir(p.carpeta / "proxies/viejo.mp4", "x");
  prueba::escribir(p.carpeta / "proxies/reciente.mp4", "x");
  // Dated five minutes ahead so that it is newer than the start of the run, whatever the clock's
  // resolution. viejo.mp4 was written before the run and is the one to be cleaned away.
  fs::last_write_time(p.carpeta / "proxies/reciente.mp4", fs::file_time_type::clock::now() + std::chrono::minutes(5));

  // Stopped at once, as the analysis stops its copy thread: no copy is made, none is lost.
  testing::internal::CaptureStderr();
  Json r = medios::ensure_medios(p.d(), p.videos, {}, 2, [] { return false; });
  testing::internal::GetCapturedStderr();
  // The one copy counted is the one put there beforehand, since the run may not encode anything.
  EXPECT_EQ(r, (Json{{"proxies", 1}, {"total", 2}, {"sin_espacio", false}}));
  const Json idx = medios::leer(p.d());
  EXPECT_EQ(idx[p.videos[0].ruta]["proxy"], propia);
  EXPECT_TRUE(idx[p.videos[1].ruta]["proxy"].is_null());
  EXPECT_EQ(idx[p.videos[1].ruta]["fallo"], false);
  EXPECT_TRUE(fs::exists(p.carpeta / propia));
  EXPECT_TRUE(fs::exists(p.carpeta / "proxies/reciente.mp4"));
  EXPECT_FALSE(fs::exists(p.carpeta / "proxies/viejo.mp4"));
}

TEST(Corrida, InterrupcionDejaElProyectoEnOrden) {
  Proyecto p;
  prueba::escribir(p.carpeta / "proyecto.json", "{}");
  for (double dur : {3.0, 3.1}) p.videos.push_back({medios_prueba::video(clip(dur, medios_prueba::TipoAudio::seno)).string(), 0, dur});
  prueba::FfmpegFalso lento(p.carpeta / "bin", prueba::kLento);
  std::thread pausa([&] {
    // Waits until both encoders write their partial copies, then asks for the pause.
    for (int i = 0; i < 200; ++i) {
      std::error_code ec;
      int n = 0;
      // Counts whatever is in the folder: with two workers, two files mean that both encoders have
      // started. After 200 rounds of 50 ms, 10 s, the pause is asked for anyway.
      for (fs::directory_iterator it(p.carpeta / "proxies", ec), fin; !ec && it != fin; it.increment(ec)) ++n;
      if (n >= 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Records the interruption as the arrival of the signal would, without sending one to the test
    // process.
    plataforma::registrar_interrupcion(SIGINT);
  });
  EXPECT_THROW(medios::ensure_medios(p.d(), p.videos, {}, 2), plataforma::Interrupcion);
  // Joined before the interruption is cleared; otherwise a late request could be recorded after
  // the clearing and stop the next test.
  pausa.join();
  plataforma::limpiar_interrupcion();
  // No partial copy, no finished copy, and the index as of its last save.
  EXPECT_TRUE(fs::is_empty(p.carpeta / "proxies"));
  Json idx = medios::leer(p.d());
  ASSERT_EQ(idx.size(), 2u);
  for (const auto& [ruta, e] : idx.items()) {
    EXPECT_TRUE(e["tec"].is_object());
    EXPECT_TRUE(e["proxy"].is_null());
    // An interrupted encode is not the clip's fault, so the next run may try it again.
    EXPECT_EQ(e["fallo"], false);
  }
  // The lock was released.
  medios::CerrojoMedios c(p.d());
  // Taking the lock from this same process shows that the exception did not leave it held.
  EXPECT_TRUE(c.tomado());
}

TEST(Corrida, FaltaBytes) {
  // A fixed reserve of 1e9 bytes plus 250,000 per second of video: 3600 s add 0.9e9 and 1800 s add
  // 0.45e9.
  EXPECT_DOUBLE_EQ(medios::falta_bytes(0), 1e9);
  EXPECT_DOUBLE_EQ(medios::falta_bytes(3600), 1.9e9);
  EXPECT_DOUBLE_EQ(medios::falta_bytes(1800), 1.45e9);
}

}  // namespace
