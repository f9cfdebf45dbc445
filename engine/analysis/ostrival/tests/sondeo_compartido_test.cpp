// The readers that take their answer from the one shared probe of a clip give what their own
// ffprobe runs gave: the stored rotation, the recording start with its tags, the single read's raw
// sizes; and the clock step's envelopes measured ahead are the ones measured on lookup.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "medios/sonda.h"
#include "ostrival/orientacion_consenso.h"
#include "ostrival/tiempos_inicio.h"
#include "ostrival/tiempos_relojes.h"
#include "relojes/audio.h"
#include "pasada/filtros.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "sync/sync.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

std::string correr(const std::vector<std::string>& argv) { return plataforma::ejecutar(argv).salida; }

// Rotation is the one thing that varies between these clips. The sine track is needed by the audio
// checks below: the `audio` flag and the non-empty envelopes.
medios_prueba::Video clip(int rotacion) {
  medios_prueba::Video v;
  v.duracion = 2.0;
  v.rotacion = rotacion;
  v.creacion = "2024-05-01T10:00:00.000000Z";
  v.marca = "Apple";
  v.modelo = "iPhone 15";
  v.contenedor = medios_prueba::Contenedor::mov;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  return v;
}

TEST(SondeoCompartido, GiroGuardadoComoElDeSuPropiaSonda) {
  for (int rot : {0, 90, -90, 180}) {
    const fs::path v = medios_prueba::video(clip(rot));
    const std::string csv = correr({herramientas::ruta("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream_side_data=rotation", "-of", "csv=p=0", v.string()});
    // Stops here if the shared probe has no answer, so a later mismatch is about reading the
    // rotation and not about probing.
    ASSERT_TRUE(medios::sondeo(v.string()));
    EXPECT_EQ(ostrival::rotacion_contenedor(v), ostrival::rotacion_desde_salida(csv)) << rot;
    // Two readers that both lost the rotation would agree on 0, so turned clips must also give
    // something else.
    if (rot != 0) { EXPECT_NE(ostrival::rotacion_contenedor(v), 0) << rot; }
  }
}

TEST(SondeoCompartido, InicioDeGrabacionYEtiquetasComoLosDeSuPropiaSonda) {
  const fs::path v = medios_prueba::video(clip(90));
  const std::string propia = correr({herramientas::ruta("ffprobe"), "-v", "quiet", "-print_format", "json", "-show_format",
                                     "-show_streams", v.string()});
  ASSERT_TRUE(medios::sondeo(v.string()));
  // Both sides get the same fallback time and no zone, which leaves the source of the probe's
  // document as their one difference. Comparing dumps covers the tags and the key order too.
  const Json esperado = ostrival::inicio_desde_sondeo(propia, 1.0e9, std::nullopt);
  const Json r = ostrival::_extract_recording_start_time(v, 1.0e9, std::nullopt);
  EXPECT_EQ(r.dump(), esperado.dump());
  // The clip's tag ends in Z, so the time must come from it and not from the fallback 1.0e9.
  EXPECT_EQ(r["source"], "creation_time_utc");
}

TEST(SondeoCompartido, TamanosCrudosDeLaLecturaIgualesConYSinLaSondaCompartida) {
  const fs::path v = medios_prueba::video(clip(-90));
  const auto propia = pasada::dims_crudas(v.string());
  int pedidas = 0;
  // Hands over the shared probe's JSON, or nothing when the probe fails. The counter shows that
  // the supplied source is asked exactly once.
  const auto compartida = pasada::dims_crudas(v.string(), [&](const std::string& r) -> std::optional<Json> {
    ++pedidas;
    if (auto s = medios::sondeo(r, 15.0)) return s->doc;
    return std::nullopt;
  });
  EXPECT_EQ(pedidas, 1);
  ASSERT_TRUE(propia && compartida);
  EXPECT_EQ(compartida->ancho, propia->ancho);
  EXPECT_EQ(compartida->alto, propia->alto);
  EXPECT_EQ(compartida->codec, propia->codec);
  EXPECT_EQ(compartida->audio, propia->audio);
  EXPECT_EQ(compartida->pix_fmt, propia->pix_fmt);
  EXPECT_TRUE(compartida->audio);
}

TEST(SondeoCompartido, EnvolventesAdelantadasSonLasDeLaConsulta) {
  const ostrival::ServiciosRelojes s = ostrival::servicios_relojes_con(relojes::audio_real());
  ASSERT_TRUE(s.adelantar_huellas && s.huellas);
  const fs::path a = medios_prueba::video(clip(0)), b = medios_prueba::video(clip(180));
  const fs::path d = prueba::carpeta("sondeo-compartido");
  fs::create_directories(d);
  // The photo row has no audio to measure and names a file the test never writes; the advance pass
  // must get through it.
  Json fa = {{a.string(), {{"type", "video"}}}, {b.string(), {{"type", "video"}}}, {"foto.jpg", {{"type", "photo"}}}};
  // Comes before the lookup and with the same folder `d`, so the lookup can use what was measured
  // ahead.
  s.adelantar_huellas(fa, d);
  const auto h = s.huellas(d);
  EXPECT_EQ(h.huella(a.string()), sincro::envolvente_clip(a.string()));
  EXPECT_EQ(h.huella(b.string()), sincro::envolvente_clip(b.string()));
  // Without this, two empty envelopes would pass as equal.
  EXPECT_FALSE(h.huella(a.string()).empty());
  fs::remove_all(d);
}

}  // namespace
