#include "lurdeco/documento.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lurdeco/geometria.h"
#include "lurdeco/rechazados.h"
#include "lurdeco/tablas.h"
#include "media/generador.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "xml_prueba.h"

namespace {

namespace fs = std::filesystem;
using namespace lurdeco;
using ::prueba::Carpeta;
using ::prueba::Entorno;

const fs::path DATOS = fs::path(RUVO_SOURCE_DIR) / "engine/export/lurdeco/tests/datos";
const fs::path ESQUEMA = DATOS / "xmeml.rng";

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Parses `ruta` strictly and checks it against the schema and the id and link rules.
void comprobar(const fs::path& ruta) {
  xml_prueba::Documento d(ruta);
  for (const auto& f : xml_prueba::fallas_esquema(d, ESQUEMA)) ADD_FAILURE() << ruta.filename() << ": " << f;
  for (const auto& f : xml_prueba::fallas_ids(d)) ADD_FAILURE() << ruta.filename() << ": " << f;
}

// The written document with the fixture folder named "@CARPETA@"; compared with (or, with
// RUVO_REHACER_DORADOS=1, written into) the golden file `nombre`.
void dorado(const fs::path& escrito, const fs::path& carpeta, const std::string& nombre) {
  std::string bytes = leer(escrito);
  const std::string raiz = carpeta.string();
  for (size_t p; (p = bytes.find(raiz)) != std::string::npos;) bytes.replace(p, raiz.size(), "@CARPETA@");
  const char* rehacer = std::getenv("RUVO_REHACER_DORADOS");
  if (rehacer && std::string(rehacer) == "1") std::ofstream(DATOS / nombre, std::ios::binary) << bytes;
  EXPECT_TRUE(bytes == leer(DATOS / nombre)) << "el documento difiere de " << nombre;
}

// The review decisions of a test: near (distance below 0.5) or unmeasured discards go to
// Rejected, the others to Unused by their `grupo`.
class RechazosDePrueba {
 public:
  RechazosDePrueba() : antes_(rechazos()) {
    Rechazos& r = rechazos();
    const auto distancia = [](const Json& d) { return herramientas::miembro(d, "distancia"); };
    r.carpeta = [=](const Json& d) {
      const Json& x = distancia(d);
      return x.is_null() || x.get<double>() < 0.5 ? std::string("rechazados") : std::string("sin_usar");
    };
    r.grupo = [](const Json& d) { return d.value("grupo", std::string()); };
    r.orden = [=](const Json& d) {
      const Json& x = distancia(d);
      return Rechazos::Orden{x.is_null(), x.is_null() ? 0.0 : x.get<double>(), d["video_file"].get<std::string>(),
                             d["start"].get<double>()};
    };
    r.frase = [](const Json& d, const std::string& idioma) {
      return d["reason"].get<std::string>() + (idioma == "en" ? " (en)" : "");
    };
  }
  ~RechazosDePrueba() { rechazos() = antes_; }

 private:
  Rechazos antes_;
};

// Fixture (a): two cameras and a camera-less file, a speech block with angles on V2 and V3 whose
// head plays the V2 angle's audio, a replaced shot with a second recorder option and a piece that
// follows it, a file without audio, a phone clip tagged 90, and discards near, far, unmeasured
// and past their file's end.
struct Evento {
  Carpeta c;
  Entorno buzon{"RUVO_CONECTOR_DIR", (c / "buzon").string()};
  fs::path A, B, suelto, dron, movil, mic1, mic1b, mic2, otra;
  Json timeline, descartes, fichas, reemplazos, completa, cambios;

  static fs::path copia(const fs::path& de, const fs::path& a) {
    fs::copy_file(de, a, fs::copy_options::overwrite_existing);
    return a;
  }

  Evento() {
    using namespace medios_prueba;
    Video v;
    v.duracion = 8;
    v.fps = "25";
    v.audio.tipo = TipoAudio::seno;
    A = copia(video(v), c / "A001.mp4");
    v.audio.frecuencia = 660;
    B = copia(video(v), c / "B001 & <b>.mp4");
    v.duracion = 4;
    v.audio.canales = 1;
    suelto = copia(video(v), c / "suelto.mp4");
    v.audio.tipo = TipoAudio::ninguno;
    dron = copia(video(v), c / "dron.mp4");
    Video m;
    m.duracion = 3;
    m.fps = "25";
    m.rotacion = 90;
    m.contenedor = Contenedor::mov;
    m.audio.tipo = TipoAudio::seno;
    movil = copia(video(m), c / "movil.mov");
    Grabacion g;
    g.duracion = 10;
    mic1 = copia(wav(g), c / "mic1.wav");
    g.frecuencia = 880;
    mic1b = copia(wav(g), c / "mic1_b.wav");
    g.canales = 2;
    mic2 = copia(wav(g), c / "mic2.wav");
    g.duracion = 3;
    otra = copia(wav(g), c / "otra.wav");

    const auto plano = [](const fs::path& f, double s, double e, Json extra) {
      Json p = {{"video_file", f.string()}, {"start", s}, {"end", e}, {"fps", 25}, {"frame_count", 200}};
      for (const auto& [k, x] : extra.items()) p[k] = x;
      return p;
    };
    timeline = Json::array({
        plano(A, 0, 4, {{"camera_id", "A"}, {"is_speech", true}, {"block_lead_s", 1.0}, {"block_span_s", 6.0},
                        {"audio_de", B.string()}, {"section", "speech"}}),
        plano(B, 2, 8, {{"camera_id", "B"}, {"track", 1}, {"stack_ref", A.string()}, {"section", "speech"}}),
        plano(suelto, 0, 2,
              {{"track", 2}, {"stack_ref", A.string()}, {"timeline_start_delta_s", 2.0}, {"section", "speech"},
               {"frame_count", 100}}),
        plano(B, 0, 3, {{"camera_id", "B"}, {"section", "ceremony"}}),
        plano(dron, 0, 2, {{"frame_count", 100}}),
        plano(movil, 0, 2, {{"camera_id", "C"}, {"frame_count", 75}}),
        plano(A, 9, 10, {{"camera_id", "A"}}),  // past the file's end: skipped
        plano(B, 6, 7.5, {{"camera_id", "B"}, {"section", "party"}}),
    });
    // The phone's container tag 90, turned for the host.
    const Json fa = {{movil.string(), {{"metadata", {{"width", 320}, {"height", 180}, {"rot_flag", 90}}}}}};
    timeline = girar_para_premiere(timeline, fa, "premiere");

    const auto pieza = [](const fs::path& f, double inicio, const std::string& pista, Json extra) {
      Json r = {{"archivo", f.string()}, {"inicio_en_archivo", inicio}, {"pista", pista}, {"duracion_s", 10.0}};
      for (const auto& [k, x] : extra.items()) r[k] = x;
      return r;
    };
    Json r = pieza(mic1, 1.0, "L1", {{"desde", 0.0}, {"duracion", 1.0}, {"ajuste_camara_db", -6.0}});
    r["siguen"] = Json::array({pieza(mic1b, 0.0, "L1", {{"desde", 2.2}, {"duracion", 0.8}})});
    r["otras"] = Json::array({pieza(mic2, 1.0, "L2", Json::object())});
    reemplazos = {{"3", r}};
    fichas = {{mic1.string(), {{"duracion_s", 10.0}, {"soundbites", {{{"inicio", 1.0}, {"fin", 2.5}, {"que", "risa"}}}}}},
              {mic1b.string(), {{"duracion_s", 10.0}}},
              {mic2.string(), {{"duracion_s", 10.0}}},
              {otra.string(), {{"duracion_s", 3.0}}}};

    const auto descarte = [](const fs::path& f, double s, double e, const std::string& motivo, Json extra) {
      Json d = {{"video_file", f.string()}, {"start", s}, {"end", e}, {"reason", motivo}};
      for (const auto& [k, x] : extra.items()) d[k] = x;
      return d;
    };
    descartes = Json::array({
        descarte(suelto, 2, 3, "oscuro", {{"distancia", 0.8}, {"grupo", "luz"}}),
        descarte(A, 4, 5, "desenfocado", {{"distancia", 0.1}}),
        descarte(B, 3, 4, "sin medida", Json::object()),
        descarte(dron, 2, 3, "movido", {{"distancia", 0.9}, {"grupo", "movido"}}),
        descarte(A, 7.5, 12, "pasa del final", {{"distancia", 0.9}, {"grupo", "luz"}}),
        descarte(suelto, 5, 6, "después del final", {{"distancia", 0.1}}),
        descarte(c / "no_existe.mp4", 0, 1, "falta", {{"distancia", 0.1}}),
        descarte(movil, 0.5, 1.5, "girado", {{"distancia", 0.2}, {"video_rotation", 90}}),
    });
    completa = Json::array({
        {{"video_file", A.string()}, {"dur", 8.0}, {"elegidos", {{0, 4}, {6, 7.5}}}, {"canales", 2}},
        {{"video_file", B.string()}, {"dur", 8.0}, {"elegidos", {{0, 8}}}},
        {{"video_file", suelto.string()}, {"dur", 4.0}, {"elegidos", {{0, 2}}}, {"canales", 1}},
        {{"video_file", dron.string()}, {"dur", 4.0}, {"elegidos", Json::array()}, {"canales", 0}},
        {{"video_file", movil.string()}, {"dur", 3.0}, {"elegidos", {{0, 2}}}, {"canales", 2}, {"clip_width", 180},
         {"clip_height", 320}, {"video_rotation", 90}},
    });
    cambios = Json::array({
        {{"video_file", A.string()}, {"start", 1.0}, {"end", 2.0}, {"estado", "dentro"}, {"canales", 2}},
        {{"video_file", B.string()}, {"start", 5.0}, {"end", 5.0}, {"estado", "fuera"}},
        {{"video_file", suelto.string()}, {"start", 0.0}, {"end", 1.0}, {"estado", "fuera"}, {"canales", 1}},
    });
  }

  OpcionesXml opciones() const {
    OpcionesXml o;
    o.rejected_clips = descartes;
    o.reemplazos = reemplazos;
    o.velandra = fichas;
    o.sin_audio = {dron.string()};
    o.orden_camaras = std::vector<std::string>{"A", "B", "C"};
    o.nombres_camaras = {{"A", "Cámara principal"}};
    o.run = 3;
    return o;
  }
};

std::string capturar(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

TEST(DocumentoTest, EventoConLasSecuenciasDeSiempre) {
  RechazosDePrueba r;
  Evento e;
  std::vector<std::string> nombres;
  const std::string consola = capturar([&] { nombres = build_xml(e.timeline, e.c / "timeline.xml", e.opciones()); });
  EXPECT_EQ(nombres, (std::vector<std::string>{"Seleccionados 03", "Rechazados 03", "Sin usar 03"}));
  EXPECT_NE(consola.find("  [XML] Skipped zero-duration clip: A001 @ 9.00-10.00\n"), std::string::npos) << consola;
  EXPECT_NE(consola.find("  [XML] Audio de micrófonos en 1 plano(s) de discurso"), std::string::npos) << consola;
  EXPECT_NE(consola.find("  [XML] videos: 5 fuentes  |  rechazados: 3  |  sin usar: 3  |  secuencia: Seleccionados 03\n"),
            std::string::npos)
      << consola;
  comprobar(e.c / "timeline.xml");
  dorado(e.c / "timeline.xml", e.c.ruta(), "evento.xml");
}

TEST(DocumentoTest, EventoConLasCuatroSecuencias) {
  RechazosDePrueba r;
  Evento e;
  OpcionesXml o = e.opciones();
  o.secuencias = {"seleccionados", "rechazados", "completa", "cambios"};
  o.completa = e.completa;
  o.cambios = e.cambios;
  o.idioma = "en";
  std::vector<std::string> nombres;
  capturar([&] { nombres = build_xml(e.timeline, e.c / "timeline.xml", o); });
  EXPECT_EQ(nombres,
            (std::vector<std::string>{"Selects 03", "Full 03", "My changes 03", "Rejected 03", "Unused 03"}));
  comprobar(e.c / "timeline.xml");
  dorado(e.c / "timeline.xml", e.c.ruta(), "evento_cuatro.xml");
}

TEST(DocumentoTest, DosCancionesConFundido) {
  Carpeta c;
  Entorno buzon("RUVO_CONECTOR_DIR", (c / "buzon").string());
  medios_prueba::Video v;
  v.duracion = 4;
  v.fps = "30000/1001";
  const fs::path a = Evento::copia(medios_prueba::video(v), c / "baile.mp4");
  medios_prueba::Grabacion g;
  g.duracion = 6;
  const fs::path s1 = Evento::copia(medios_prueba::wav(g), c / "uno.wav");
  const fs::path s2 = Evento::copia(medios_prueba::wav(g), c / "dos.wav");
  const auto cancion = [](const fs::path& f, double t0, double t1, double in) {
    return Json{{"title", f.stem().string()}, {"file", f.string()}, {"song_duration", 6.0}, {"song_in", in},
                {"song_out", in + (t1 - t0)}, {"timeline_start", t0}, {"timeline_end", t1}};
  };
  OpcionesXml o;
  o.music = {{"songs", {cancion(s1, 0, 3, 0), cancion(s2, 2.5, 6, 1)}}, {"crossfade", {{"duration", 1.0}}}};
  Json tl = Json::array();
  for (int k = 0; k < 3; ++k)
    tl.push_back({{"video_file", a.string()}, {"start", k * 1.0}, {"end", k + 1.9}, {"camera_id", "A"},
                  {"fps", 29.97}, {"frame_count", 120}});
  std::vector<std::string> nombres;
  capturar([&] { nombres = build_xml(tl, c / "timeline_music.xml", o); });
  EXPECT_EQ(nombres, (std::vector<std::string>{"Music 01"}));
  comprobar(c / "timeline_music.xml");
  dorado(c / "timeline_music.xml", c.ruta(), "musica.xml");
}

}  // namespace
