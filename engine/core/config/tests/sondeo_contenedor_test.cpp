#include "config/sondeo_contenedor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/avutil.h>
}

#include "config/video.h"
#include "media/generador.h"
#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"

namespace config {
namespace {

std::filesystem::path clip_con_sonido(const std::string& nombre) {
  medios_prueba::Video d;
  d.duracion = 1.0;
  d.audio.tipo = medios_prueba::TipoAudio::seno;
  const std::filesystem::path dir = ::prueba::carpeta("config_sondeo");
  std::filesystem::copy_file(medios_prueba::video(d), dir / nombre);
  return dir / nombre;
}

// Readers asking at once share the one probe, made while they wait; what it keeps is the file's.
TEST(Sondeo, ConcurrentCallersShareOneProbe) {
  const std::filesystem::path ruta = clip_con_sonido("juntos.mp4");
  std::vector<std::shared_ptr<const Sondeo>> vistos(8);
  std::vector<std::thread> hilos;
  for (auto& v : vistos) hilos.emplace_back([&] { v = sondeo(ruta); });
  for (auto& h : hilos) h.join();
  ASSERT_TRUE(vistos[0]);
  for (const auto& v : vistos) EXPECT_EQ(v.get(), vistos[0].get());
  EXPECT_EQ(sondeo(ruta).get(), vistos[0].get());

  const Sondeo& s = *vistos[0];
  ASSERT_TRUE(s.sondeado);
  EXPECT_NEAR(static_cast<double>(s.duracion) / AV_TIME_BASE, 1.0, 0.1);
  ASSERT_EQ(s.flujos.size(), 2u);
  const Sondeo::Flujo& v = s.flujos[0].tipo == AVMEDIA_TYPE_VIDEO ? s.flujos[0] : s.flujos[1];
  const Sondeo::Flujo& a = s.flujos[0].tipo == AVMEDIA_TYPE_VIDEO ? s.flujos[1] : s.flujos[0];
  EXPECT_EQ(v.tipo, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(a.tipo, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(v.parametros->width, 320);
  EXPECT_EQ(v.parametros->height, 180);
  EXPECT_EQ(static_cast<double>(v.tasa_num) / v.tasa_den, 25.0);
  EXPECT_EQ(v.cuadros, 25);
  EXPECT_FALSE(v.giro);
}

// A FIFO may never end: nothing opens it (before, asking a FIFO's properties hung in the open).
TEST(Sondeo, AFifoIsNeverOpened) {
  const std::filesystem::path ruta = ::prueba::carpeta("config_sondeo_fifo") / "tubo.mp4";
  ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
  std::promise<bool> listo;
  std::future<bool> hecho = listo.get_future();
  std::thread([&listo, ruta] { listo.set_value(!sondeo(ruta) && !propiedades_video(ruta)); }).detach();
  if (hecho.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the FIFO was opened";
    const int fd = ::open(ruta.c_str(), O_WRONLY);  // lets the blocked open end
    if (fd >= 0) ::close(fd);
  }
  EXPECT_TRUE(hecho.get());
}

// A pause or cancel request fails an interruptible probe, which is not kept; a probe that is not
// interruptible goes on, and the next interruptible call takes what it kept.
TEST(Sondeo, APendingRequestFailsOnlyAnInterruptibleProbe) {
  const std::filesystem::path ruta = clip_con_sonido("pausa.mp4");
  plataforma::registrar_interrupcion(SIGTERM);
  const std::shared_ptr<const Sondeo> cortado = sondeo(ruta, true);
  const std::shared_ptr<const Sondeo> entero = sondeo(ruta);
  const std::shared_ptr<const Sondeo> guardado = sondeo(ruta, true);
  plataforma::limpiar_interrupcion();
  EXPECT_TRUE(!cortado || !cortado->sondeado);
  ASSERT_TRUE(entero);
  EXPECT_TRUE(entero->sondeado);
  EXPECT_EQ(guardado.get(), entero.get());
}

}  // namespace
}  // namespace config
