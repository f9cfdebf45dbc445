// `ruvo medios` as the application runs it: a separate engine process, events on its output.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "carpeta.h"
#include "ajustes_base/ajustes.h"
#include "herramientas_falsas.h"
#include "media/generador.h"
#include "medios/indice.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"

namespace {

using herramientas::Json;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// One engine run: its events, line by line, and its log.
class Motor {
 public:
  // RUVO_BIN can point the tests at another engine; otherwise the program path set at build time
  // is used.
  explicit Motor(const fs::path& proyecto, std::vector<std::string> extra = {}) {
    const std::string bin = config::ruta("RUVO_BIN").value_or(RUVO_PROGRAMA).string();
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    op.capturar_error = true;
    op.con_entrada = true;
    std::vector<std::string> argv{bin, "medios", "--proyecto", proyecto.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    p_ = plataforma::Proceso::lanzar(argv, op);
    // The log is drained on its own thread: if nobody read it, a full pipe would block the engine
    // while the test waits on its events.
    lector_ = std::thread([this] { error_ = plataforma::leer_todo(p_.fd_error()); });
  }
  ~Motor() {
    // Killing comes before joining, since the reader thread only ends once the engine's error pipe
    // closes.
    if (p_.vivo()) p_.matar();
    if (lector_.joinable()) lector_.join();
  }

  // Reads events until one of `tipo` arrives (or the output ends); false when it never came.
  bool esperar_evento(const std::string& tipo, double limite_s = 60.0) {
    const auto fin = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(limite_s));
    // Starts after the events already read, so only later ones can match; an event that came in
    // the same read as an earlier match is skipped too. de_tipo() searches them all.
    std::size_t visto = eventos_.size();
    for (;;) {
      for (; visto < eventos_.size(); ++visto) {
        if (eventos_[visto]["tipo"] == tipo) return true;
      }
      // Tested after the scan above, so events from the last read are still examined before giving
      // up.
      if (cerrado_ || Reloj::now() >= fin) return false;
      pollfd f{p_.fd_salida(), POLLIN, 0};
      // Waits in slices of 100 ms, so the time limit is checked even when the engine writes
      // nothing.
      if (::poll(&f, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(p_.fd_salida(), buf, sizeof buf);
      if (n <= 0) {
        cerrado_ = true;
        continue;
      }
      resto_.append(buf, static_cast<std::size_t>(n));
      // A read can end in the middle of a line; the unfinished part stays in resto_ until its
      // newline arrives.
      for (std::size_t nl; (nl = resto_.find('\n')) != std::string::npos;) {
        eventos_.push_back(Json::parse(resto_.substr(0, nl)));
        resto_.erase(0, nl + 1);
      }
    }
  }
  // Waits for a type that no event has, which reads to the end of the output, then for the process
  // itself. The result is the exit code, or -999 if the engine has not ended within 60 s.
  int terminar() {
    esperar_evento("\x01");  // everything up to the end of the output
    auto c = p_.esperar(60.0);
    if (lector_.joinable()) lector_.join();
    return c.value_or(-999);
  }
  void orden(const std::string& linea) { plataforma::escribir_todo(p_.fd_entrada(), linea + "\n"); }
  std::vector<Json> de_tipo(const std::string& tipo) const {
    std::vector<Json> r;
    for (const auto& e : eventos_) {
      if (e["tipo"] == tipo) r.push_back(e);
    }
    return r;
  }
  // To be read after terminar(): until the join there, the reader thread may still be writing this
  // text.
  const std::string& registro() const { return error_; }

 private:
  plataforma::Proceso p_;
  std::thread lector_;
  std::string error_, resto_;
  std::vector<Json> eventos_;
  bool cerrado_ = false;
};

// A project of two cameras with short clips; `largos` makes them last long enough to stop.
struct Proyecto {
  prueba::Carpeta carpeta;
  fs::path d;
  explicit Proyecto(double dur = 0.8) {
    d = carpeta / "evento";
    int n = 0;
    for (const char* cam : {"camA", "camB"}) {
      fs::create_directories(carpeta / cam);
      // Each camera gets one clip of `dur` and one 0.2 s longer, numbered across both: C0001 and
      // C0002 for camA, C0003 and C0004 for camB. Hence the totals of 4 in the tests.
      for (double extra : {0.0, 0.2}) {
        medios_prueba::Video v;
        v.duracion = dur + extra;
        v.audio.tipo = medios_prueba::TipoAudio::seno;
        fs::copy_file(medios_prueba::video(v), carpeta / cam / ("C000" + std::to_string(++n) + ".MP4"));
      }
    }
    proyecto::crear(d, "Fiesta", {{"A", (carpeta / "camA").string()}, {"B", (carpeta / "camB").string()}});
  }
  std::size_t archivos(const char* sub) const {
    std::error_code ec;
    // With an error code a folder that does not exist gives an end iterator, so the count is 0
    // instead of an exception.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(d / sub, ec), fs::directory_iterator()));
  }
  bool hay_parcial() const {
    std::error_code ec;
    // Partial copies can vanish while the engine works, so errors end the listing instead of
    // throwing.
    for (fs::directory_iterator it(d / "proxies", ec), fin; !ec && it != fin; it.increment(ec)) {
      if (it->path().filename().string().find(".parcial") != std::string::npos) return true;
    }
    return false;
  }
};

TEST(ComandoMedios, LlenaElIndiceLasOndasYLasCopias) {
  Proyecto p;
  Motor m(p.d);
  ASSERT_EQ(m.terminar(), 0) << m.registro();
  auto res = m.de_tipo("resultado");
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["proxies"], 4);
  EXPECT_EQ(res[0]["total"], 4);
  EXPECT_EQ(res[0]["sin_espacio"], false);
  EXPECT_EQ(m.de_tipo("fin").at(0)["estado"], "ok");
  EXPECT_EQ(m.de_tipo("etapa").at(0)["id"], "copias");
  EXPECT_FALSE(m.de_tipo("progreso").empty());

  Json idx = medios::leer(p.d);
  ASSERT_EQ(idx.size(), 4u);
  for (const auto& [ruta, e] : idx.items()) {
    EXPECT_TRUE(e["tec"].is_object()) << ruta;
    EXPECT_TRUE(fs::exists(p.d / e["proxy"].get<std::string>())) << ruta;
    EXPECT_TRUE(e["onda"].is_string()) << ruta;
  }
  EXPECT_EQ(p.archivos("proxies"), 4u);
  // The four waveforms share a single pack file, while each copy is a file of its own.
  EXPECT_EQ(p.archivos("ondas"), 1u);
  // Without a cut the thumbnail step has nothing to do and says nothing.
  EXPECT_EQ(m.registro().find("miniaturas"), std::string::npos);
  // Without microphone measurements the background microphone search has nothing to do.
  EXPECT_EQ(m.registro().find("búsqueda de micrófonos de fondo"), std::string::npos);
}

TEST(ComandoMedios, SegundaCorridaYPausa) {
  Proyecto p(3.0);
  prueba::FfmpegFalso lento(p.carpeta / "bin", prueba::kLento);  // inherited by the engine
  Motor primero(p.d);
  ASSERT_TRUE(primero.esperar_evento("etapa"));
  // Polls for up to 20 s (400 times 50 ms) until an encoder is in the middle of a copy, so that
  // the second engine and the pause both meet a run at work.
  for (int i = 0; i < 400 && !p.hay_parcial(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(p.hay_parcial());

  {
    Motor segundo(p.d);
    // Finding the project taken is not an error: the second engine ends with 0 and says so in its
    // result.
    EXPECT_EQ(segundo.terminar(), 0);
    auto res = segundo.de_tipo("resultado");
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0], (Json{{"v", 1}, {"tipo", "resultado"}, {"ya_en_curso", true}}));
    EXPECT_EQ(segundo.registro().find("miniaturas"), std::string::npos);
  }

  const auto t0 = Reloj::now();
  primero.orden("pausar");
  // 130 is the shell's customary code for a process stopped by SIGINT (128 + 2); here the pause
  // came as a line on the engine's input.
  EXPECT_EQ(primero.terminar(), 130);
  const double segundos = std::chrono::duration<double>(Reloj::now() - t0).count();
  EXPECT_LT(segundos, 10.0);  // guards against a hang; the stop itself takes well under a second
  std::cerr << "pausa atendida en " << segundos << " s\n";
  EXPECT_EQ(primero.de_tipo("fin").at(0)["estado"], "pausado");
  EXPECT_TRUE(primero.de_tipo("resultado").empty());
  // Consistent: the index reads, no partial copy is left, and nothing is marked failed.
  EXPECT_FALSE(p.hay_parcial());
  Json idx = medios::leer(p.d);
  ASSERT_EQ(idx.size(), 4u);
  for (const auto& [ruta, e] : idx.items()) EXPECT_EQ(e["fallo"], false) << ruta;
}

TEST(ComandoMedios, VisorEnPausa) {
  Proyecto p;
  proyecto::anotar(p.d, {{"visor_en_pausa", true}});
  Motor m(p.d);
  EXPECT_EQ(m.terminar(), 0);
  auto res = m.de_tipo("resultado");
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0], (Json{{"v", 1}, {"tipo", "resultado"}, {"en_pausa", true}}));
  EXPECT_TRUE(m.de_tipo("etapa").empty());
  // With the viewer paused the run ends before it writes any index.
  EXPECT_FALSE(fs::exists(p.d / "medios.json"));
}

TEST(ComandoMedios, ReanudarSacaLaPausa) {
  Proyecto p;
  proyecto::anotar(p.d, {{"visor_en_pausa", true}});
  Motor m(p.d, {"--reanudar"});
  EXPECT_EQ(m.terminar(), 0) << m.registro();
  EXPECT_EQ(m.de_tipo("resultado").at(0)["proxies"], 4);
  // The mark is removed from the project itself, so a later run without the option would not find
  // it.
  EXPECT_FALSE(proyecto::leer(p.d).contains("visor_en_pausa"));
  // The table was told that the viewer state changed (no table yet: the bare notice).
  EXPECT_FALSE(m.de_tipo("mesa").empty());
}

TEST(ComandoMedios, LiberarEspacioDetieneLaCorrida) {
  Proyecto p(3.0);
  prueba::FfmpegFalso lento(p.carpeta / "bin", prueba::kLento);
  Motor m(p.d);
  for (int i = 0; i < 400 && !p.hay_parcial(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(p.hay_parcial());
  // The mark is written by another process while the engine works. The engine notices it by itself
  // and ends as a normal run, with 0 and "ok", unlike the ordered pause above.
  proyecto::anotar(p.d, {{"visor_en_pausa", true}});
  EXPECT_EQ(m.terminar(), 0);
  auto res = m.de_tipo("resultado");
  ASSERT_EQ(res.size(), 1u);
  EXPECT_LT(res[0]["proxies"].get<int>(), 4);
  EXPECT_EQ(m.de_tipo("fin").at(0)["estado"], "ok");
  EXPECT_FALSE(p.hay_parcial());
  const Json idx = medios::leer(p.d);
  // Copies that were cut short must not count as failed.
  for (const auto& [ruta, e] : idx.items()) EXPECT_EQ(e["fallo"], false) << ruta;
}

}  // namespace
