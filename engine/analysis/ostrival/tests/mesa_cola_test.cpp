// Header-only clip facts, the never-failing publication and the early table of queued videos.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/mesa_cola.h"
#include "ostrival/servicios.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// `nombre` in the media cache, made by ffmpeg with `args` between the inputs and the output.
fs::path hecho_con_ffmpeg(const std::string& nombre, const std::vector<std::string>& args) {
  const fs::path destino = medios_prueba::carpeta_cache() / ("mesa-cola-" + nombre);
  std::error_code ec;
  if (fs::exists(destino, ec)) return destino;
  const fs::path tmp = destino.string() + "." + std::to_string(::getpid()) + ".tmp" + destino.extension().string();
  std::vector<std::string> a{"ffmpeg", "-nostdin", "-y", "-v", "error"};
  a.insert(a.end(), args.begin(), args.end());
  a.push_back("file:" + tmp.string());
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  const auto r = plataforma::ejecutar(a, o);
  if (r.codigo != 0) throw std::runtime_error("ffmpeg: " + r.error);
  fs::rename(tmp, destino);
  return destino;
}

// 2024-05-04T16:30:00Z in seconds since the epoch.
constexpr double T1630 = 1714840200.0;

fs::path clip_con_creacion(const std::string& creacion) {
  medios_prueba::Video v;
  v.duracion = 1.0;
  v.ancho = 64;
  v.alto = 48;
  v.creacion = creacion;
  return medios_prueba::video(v);
}

class Carpeta : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = prueba::carpeta("mesa-cola");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    lineas_.clear();
    ostrival::fijar_salida_analisis([this](const std::string& l) { lineas_.push_back(l); });
    publicar_ = [this](const fs::path& d) {
      ++publicaciones_;
      if (falla_publicar_) throw std::runtime_error("mesa rota");
      EXPECT_EQ(d, dir_);
    };
  }
  void TearDown() override {
    ostrival::fijar_salida_analisis({});
    fs::remove_all(dir_);
  }
  // A copy of a small generated clip in the folder (so its mtime is ours to change).
  std::string copia(const std::string& nombre, double dur = 1.0) {
    medios_prueba::Video v;
    v.duracion = dur;
    v.ancho = 64;
    v.alto = 48;
    const fs::path d = dir_ / nombre;
    fs::copy_file(medios_prueba::video(v), d);
    return d.string();
  }
  bool hay_linea(const std::string& principio) const {
    for (const auto& l : lineas_)
      if (l.rfind(principio, 0) == 0) return true;
    return false;
  }
  fs::path dir_;
  std::vector<std::string> lineas_;
  ostrival::PublicarMesa publicar_;
  int publicaciones_ = 0;
  bool falla_publicar_ = false;
};

TEST(MetadatosRapidos, InicioSegunLaFechaDeCreacion) {
  struct Caso {
    std::string creacion;
    bool del_archivo;  // no usable offset: mtime - duration
  };
  const std::vector<Caso> casos = {
      {"2024-05-04T16:30:00.000000Z", false},
      {"2024-05-04T18:30:00+02:00", false},
      {"2024-05-04 18:30:00", true},
      {"no es una fecha", true},
      {"", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.creacion);
    const auto m = ostrival::metadatos_rapidos(clip_con_creacion(c.creacion));
    ASSERT_TRUE(m.has_value());
    const double dur = (*m)["duration_seconds"].get<double>();
    EXPECT_NEAR(dur, 1.0, 0.1);
    const double inicio = (*m)["recording_start_time"].get<double>();
    if (c.del_archivo)
      EXPECT_DOUBLE_EQ(inicio, (*m)["mtime"].get<double>() - dur);
    else
      EXPECT_DOUBLE_EQ(inicio, T1630);
    std::vector<std::string> claves;
    for (const auto& [k, v] : m->items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"duration_seconds", "recording_start_time", "mtime"}));
  }
}

TEST(MetadatosRapidos, FechaSoloEnElSegundoFlujo) {
  const fs::path v = hecho_con_ffmpeg(
      "audio-fecha.nut", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25", "-f", "lavfi", "-i", "sine=f=440", "-t", "1",
                          "-map", "0:v", "-map", "1:a", "-map_metadata", "-1", "-metadata:s:a:0",
                          "creation_time=2024-05-04T16:30:00.000000Z", "-c:v", "mpeg4", "-c:a", "pcm_s16le"});
  const auto m = ostrival::metadatos_rapidos(v);
  ASSERT_TRUE(m.has_value());
  EXPECT_DOUBLE_EQ((*m)["recording_start_time"].get<double>(), T1630);
}

// A creation time present but empty in the container: the streams are looked at. ffmpeg drops an
// empty tag, so the test writes placeholders of the same length (Matroska without checksums) and
// turns them into the container's empty "CREATION_TIME" and the audio stream's.
TEST_F(Carpeta, FechaVaciaEnElContenedorMiraLosFlujos) {
  const fs::path molde = hecho_con_ffmpeg(
      "fecha-vacia.mkv", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25", "-f", "lavfi", "-i", "sine=f=440", "-t", "1",
                          "-map", "0:v", "-map", "1:a", "-map_metadata", "-1", "-write_crc32", "0", "-metadata",
                          "creatixn_time=Q", "-metadata:s:a:0", "creatiyn_time=2024-05-04T16:30:00.000000Z", "-c:v",
                          "mpeg4", "-c:a", "pcm_s16le"});
  std::string b;
  {
    std::ifstream in(molde, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto cambiar = [&b](const std::string& de, const std::string& a) {
    const size_t i = b.find(de);
    ASSERT_NE(i, std::string::npos) << de;
    ASSERT_EQ(de.size(), a.size());
    b.replace(i, de.size(), a);
  };
  // Name, then the one-byte string element (id 0x4487, size 1) holding "Q".
  cambiar(std::string("CREATIXN_TIME\x44\x87\x81Q", 17), std::string("CREATION_TIME\x44\x87\x81\0", 17));
  cambiar("CREATIYN_TIME", "CREATION_TIME");
  const fs::path v = dir_ / "fecha-vacia.mkv";
  {
    std::ofstream out(v, std::ios::binary);
    out << b;
  }
  const auto m = ostrival::metadatos_rapidos(v);
  ASSERT_TRUE(m.has_value());
  EXPECT_DOUBLE_EQ((*m)["recording_start_time"].get<double>(), T1630);
}

TEST_F(Carpeta, SinRegistroLegibleNoHayHechos) {
  const fs::path texto = dir_ / "nota.mp4";
  std::ofstream(texto) << "esto no es un video";
  // A WAV whose data chunk is empty: a container with no duration.
  const fs::path vacio = dir_ / "vacio.wav";
  {
    std::ofstream f(vacio, std::ios::binary);
    const unsigned char cab[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                   16,  0,   0,   0,   1,  0, 1, 0, 0x80, 0x3e, 0, 0, 0, 0x7d, 0, 0,
                                   2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    f.write(reinterpret_cast<const char*>(cab), sizeof cab);
  }
  for (const fs::path& p : {texto, vacio, dir_ / "no-existe.mp4"}) {
    SCOPED_TRACE(p.string());
    EXPECT_FALSE(ostrival::metadatos_rapidos(p).has_value());
  }
}

TEST_F(Carpeta, PublicarNuncaFallaYDevuelveLaHora) {
  falla_publicar_ = true;
  const double t1 = ostrival::_publicar_mesa(dir_, publicar_);
  const double t2 = ostrival::_publicar_mesa(dir_, publicar_);
  EXPECT_EQ(publicaciones_, 2);
  EXPECT_LE(t1, t2);
  EXPECT_TRUE(hay_linea("  [Mesa] no se publicó (RuntimeError: mesa rota)"));
}

TEST_F(Carpeta, TresCabecerasSeguidasDosPublicaciones) {
  const std::vector<std::string> videos = {copia("a.mp4"), copia("b.mp4", 2.0), copia("c.mp4")};
  herramientas::escribir_json(dir_ / "provisorios.json",
                              Json{{"viejo.mp4", Json::array()}, {videos[1], Json::array({Json{{"id", "x"}}})}});
  ostrival::_mesa_en_cola(dir_, videos, publicar_);
  EXPECT_EQ(publicaciones_, 2);
  // Queued videos in queue order, earlier rows kept, gone videos dropped.
  const Json prov = herramientas::leer_json(dir_ / "provisorios.json");
  EXPECT_EQ(prov, (Json{{videos[0], nullptr}, {videos[1], Json::array({Json{{"id", "x"}}})}, {videos[2], nullptr}}));
  const Json meta = herramientas::leer_json(dir_ / "cola_meta.json");
  ASSERT_EQ(meta.size(), 3u);
  size_t i = 0;
  for (const auto& [k, v] : meta.items()) EXPECT_EQ(k, videos[i++]);
  EXPECT_NEAR(meta[videos[1]]["duration_seconds"].get<double>(), 2.0, 0.1);

  // Second call: every member fresh, one publication, nothing read.
  int lecturas = 0;
  const ostrival::LectorCabecera contar = [&](const fs::path& p) {
    ++lecturas;
    return ostrival::metadatos_rapidos(p);
  };
  ostrival::_mesa_en_cola(dir_, videos, publicar_, Json::object(), contar);
  EXPECT_EQ(publicaciones_, 3);
  EXPECT_EQ(lecturas, 0);

  // A changed mtime: read again, replaced in place; a video already analysed is never read.
  fs::last_write_time(videos[0], fs::last_write_time(videos[0]) - std::chrono::hours(1));
  ostrival::_mesa_en_cola(dir_, videos, publicar_, Json{{videos[2], Json::object()}}, contar);
  EXPECT_EQ(lecturas, 1);
  const Json meta2 = herramientas::leer_json(dir_ / "cola_meta.json");
  EXPECT_EQ(meta2.begin().key(), videos[0]);
  EXPECT_LT(meta2[videos[0]]["mtime"].get<double>(), meta[videos[0]]["mtime"].get<double>());
}

TEST_F(Carpeta, CabeceraIlegibleConservaSuMiembro) {
  const std::vector<std::string> videos = {copia("a.mp4"), copia("b.mp4")};
  const Json viejo{{"duration_seconds", 9.0}, {"recording_start_time", 1.0}, {"mtime", 1.0}};
  // A member that is not an object is stale, never a failure.
  herramientas::escribir_json(dir_ / "cola_meta.json", Json{{videos[0], viejo}, {videos[1], "basura"}});
  ostrival::_mesa_en_cola(dir_, videos, publicar_, Json::object(), [&](const fs::path& p) -> std::optional<Json> {
    if (p.string() == videos[0]) return std::nullopt;
    return ostrival::metadatos_rapidos(p);
  });
  const Json meta = herramientas::leer_json(dir_ / "cola_meta.json");
  EXPECT_EQ(meta[videos[0]], viejo);
  EXPECT_TRUE(meta[videos[1]].is_object());
}

TEST_F(Carpeta, ProvisoriosQueNoEsObjetoNoPublica) {
  std::ofstream(dir_ / "provisorios.json") << "[1, 2]";
  const std::vector<std::string> videos = {copia("a.mp4")};
  ostrival::_mesa_en_cola(dir_, videos, publicar_);
  EXPECT_EQ(publicaciones_, 0);
  EXPECT_FALSE(fs::exists(dir_ / "cola_meta.json"));
  EXPECT_TRUE(hay_linea("  [Mesa] no se publicó en cola ("));
  EXPECT_EQ(herramientas::leer_json(dir_ / "provisorios.json"), Json::parse("[1, 2]"));
}

TEST_F(Carpeta, PublicadorQueSiempreFallaIgualEscribeLaCola) {
  falla_publicar_ = true;
  const std::vector<std::string> videos = {copia("a.mp4"), copia("b.mp4")};
  const double t = ostrival::_mesa_en_cola(dir_, videos, publicar_);
  EXPECT_EQ(publicaciones_, 2);
  EXPECT_GT(t, 0.0);
  EXPECT_EQ(herramientas::leer_json(dir_ / "cola_meta.json").size(), 2u);
}

TEST_F(Carpeta, LecturaQueLanzaSeRegistraYTerminaLasDemas) {
  const std::vector<std::string> videos = {copia("a.mp4"), copia("b.mp4"), copia("c.mp4")};
  std::atomic<int> lecturas{0};
  ostrival::_mesa_en_cola(dir_, videos, publicar_, Json::object(), [&](const fs::path& p) -> std::optional<Json> {
    ++lecturas;
    if (p.string() == videos[0]) throw std::runtime_error("disco");
    return ostrival::metadatos_rapidos(p);
  });
  EXPECT_EQ(lecturas, 3);
  EXPECT_TRUE(hay_linea("  [Mesa] sin duraciones en cola (RuntimeError: disco)"));
}

TEST_F(Carpeta, SinPublicadorSoloEscribeLosArchivos) {
  ostrival::olvidar_aviso_sin_publicador();
  const std::vector<std::string> videos = {copia("a.mp4")};
  ostrival::_mesa_en_cola(dir_, videos, {});
  ostrival::_mesa_en_cola(dir_, videos, {});
  EXPECT_TRUE(fs::exists(dir_ / "provisorios.json"));
  EXPECT_TRUE(fs::exists(dir_ / "cola_meta.json"));
  int avisos = 0;
  for (const auto& l : lineas_) avisos += l.rfind("  [Mesa] sin tabla de candidatos", 0) == 0;
  EXPECT_EQ(avisos, 1);
}

}  // namespace
