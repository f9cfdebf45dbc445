/*
 * Runs build_xml from plan to written document and reads the result back. A test builds a timeline
 * in Json and an OpcionesXml, calls build_xml inside capturar, which holds the console text, and
 * then checks the file: comprobar for schema, ids and links, items_de and alcances for positions
 * and lengths, dorado for the exact bytes. Evento provides one rich event that several tests
 * share. Media is generated where a real file matters; elsewhere invented paths are enough,
 * because the plan carries fps and frame_count.
 */
#include "lurdeco/documento.h"

#include "ajustes_base/ajustes.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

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

// Points into the source tree, so golden files that are written again land beside the tests.
const fs::path DATOS = fs::path(RUVO_SOURCE_DIR) / "engine/export/lurdeco/tests/datos";
const fs::path ESQUEMA = DATOS / "xmeml.rng";

// Reads the bytes without translating line ends. A file that cannot be opened gives empty text and
// no error, so an absent golden file shows up as a difference.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Parses `ruta` strictly and checks it against the schema and the id and link rules.
void comprobar(const fs::path& ruta) {
  // Text that is not well-formed makes this constructor throw. The two checks after it add
  // failures without stopping, so one run reports what both of them find.
  xml_prueba::Documento d(ruta);
  for (const auto& f : xml_prueba::fallas_esquema(d, ESQUEMA)) ADD_FAILURE() << ruta.filename() << ": " << f;
  for (const auto& f : xml_prueba::fallas_ids(d)) ADD_FAILURE() << ruta.filename() << ": " << f;
}

// The written document with the fixture folder named "@CARPETA@"; compared with (or, with
// RUVO_REHACER_DORADOS=1, written into) the golden file `nombre`.
void dorado(const fs::path& escrito, const fs::path& carpeta, const std::string& nombre) {
  std::string bytes = leer(escrito);
  const std::string raiz = carpeta.string();
  // The folder's path would make the bytes depend on where the test ran. The loop ends because the
  // replacement does not contain the path it looks for.
  for (size_t p; (p = bytes.find(raiz)) != std::string::npos;) bytes.replace(p, raiz.size(), "@CARPETA@");
  // The golden file is written before the comparison, so a run with the variable set passes
  // whatever the document holds; the changed file has to be read over by hand. The temporary
  // stream closes with the statement, in time for the read that follows.
  if (config::interruptor("RUVO_REHACER_DORADOS")) std::ofstream(DATOS / nombre, std::ios::binary) << bytes;
  EXPECT_TRUE(bytes == leer(DATOS / nombre)) << "el documento difiere de " << nombre;
}

// The review decisions of a test: near (distance below 0.5) or unmeasured discards go to
// Rejected, the others to Unused by their `grupo`.
Rechazos rechazos_de_prueba() {
  Rechazos r;
  const auto distancia = [](const Json& d) { return herramientas::miembro(d, "distancia"); };
  // The lambdas capture by copy, since they are called after this function has returned and its
  // locals are gone.
  r.carpeta = [=](const Json& d) {
    const Json& x = distancia(d);
    return x.is_null() || x.get<double>() < 0.5 ? std::string("rechazados") : std::string("sin_usar");
  };
  r.grupo = [](const Json& d) { return d.value("grupo", std::string()); };
  // The key starts with whether the distance is absent and puts 0 in its place, so an unmeasured
  // discard is told from one measured at 0. Path and start settle the ties and keep the order the
  // same from run to run.
  r.orden = [=](const Json& d) {
    const Json& x = distancia(d);
    return Rechazos::Orden{x.is_null(), x.is_null() ? 0.0 : x.get<double>(), d["video_file"].get<std::string>(),
                           d["start"].get<double>()};
  };
  // The suffix lets a document show that the language reached this function.
  r.frase = [](const Json& d, const std::string& idioma) {
    return d["reason"].get<std::string>() + (idioma == "en" ? " (en)" : "");
  };
  return r;
}

// Fixture (a): two cameras and a camera-less file, a speech block with angles on V2 and V3 whose
// head plays the V2 angle's audio, a replaced shot with a second recorder option and a piece that
// follows it, a file without audio, a phone clip tagged 90, and discards near, far, unmeasured
// and past their file's end.
struct Evento {
  // Declared first because the members below build their paths from it.
  Carpeta c;
  // Sends whatever uses RUVO_CONECTOR_DIR during a test into the test's own folder.
  Entorno buzon{"RUVO_CONECTOR_DIR", (c / "buzon").string()};
  fs::path A, B, suelto, dron, movil, mic1, mic1b, mic2, otra;
  Json timeline, descartes, fichas, reemplazos, completa, cambios;

  // Returns the destination, so a generated clip can be given the name a test needs and kept as a
  // path in one step.
  static fs::path copia(const fs::path& de, const fs::path& a) {
    fs::copy_file(de, a, fs::copy_options::overwrite_existing);
    return a;
  }

  Evento() {
    using namespace medios_prueba;
    // One description is changed step by step, and a setting stays until it is replaced: B001
    // keeps the 8 s and 25 fps of A001, suelto is cut to 4 s with one channel, and dron keeps the
    // 4 s but loses its sound. Reordering these lines would change the files.
    Video v;
    v.duracion = 8;
    v.fps = "25";
    v.audio.tipo = TipoAudio::seno;
    A = copia(video(v), c / "A001.mp4");
    v.audio.frecuencia = 660;
    // The ampersand and the angle brackets have to be escaped wherever the document writes this
    // name.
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

    // The defaults describe the 8 s files, 200 frames at 25 fps. Shorter files must replace
    // frame_count through extra, as suelto does with 100 and the phone with 75, since the plan's
    // count is used as the file's length.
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

    // The pieces share these fields, and extra adds where a piece lies in its shot.
    const auto pieza = [](const fs::path& f, double inicio, const std::string& pista, Json extra) {
      Json r = {{"archivo", f.string()}, {"inicio_en_archivo", inicio}, {"pista", pista}, {"duracion_s", 10.0}};
      for (const auto& [k, x] : extra.items()) r[k] = x;
      return r;
    };
    // Counting shots from 0, key 3 is the 3 s ceremony shot of camera B. mic1 covers its first
    // second and mic1_b the stretch 2.2-3.0 s, which leaves 1.2 s between them with no microphone.
    // The second recorder goes under otras as a choice for the same shot.
    Json r = pieza(mic1, 1.0, "L1", {{"desde", 0.0}, {"duracion", 1.0}, {"ajuste_camara_db", -6.0}});
    r["siguen"] = Json::array({pieza(mic1b, 0.0, "L1", {{"desde", 2.2}, {"duracion", 0.8}})});
    r["otras"] = Json::array({pieza(mic2, 1.0, "L2", Json::object())});
    reemplazos = {{"3", r}};
    // otra.wav has a record but no shot plays it, so it is the recording left over as unused.
    fichas = {{mic1.string(), {{"duracion_s", 10.0}, {"soundbites", {{{"inicio", 1.0}, {"fin", 2.5}, {"que", "risa"}}}}}},
              {mic1b.string(), {{"duracion_s", 10.0}}},
              {mic2.string(), {{"duracion_s", 10.0}}},
              {otra.string(), {{"duracion_s", 3.0}}}};

    const auto descarte = [](const fs::path& f, double s, double e, const std::string& motivo, Json extra) {
      Json d = {{"video_file", f.string()}, {"start", s}, {"end", e}, {"reason", motivo}};
      for (const auto& [k, x] : extra.items()) d[k] = x;
      return d;
    };
    // With the test's own decisions, A001 at 4 s, the unmeasured one of B001 and the phone's go to
    // Rejected; suelto at 2 s, dron and A001 at 7.5 s go to Unused, the last running past the
    // file's 8 s. The range 5-6 s of suelto, a 4 s file, and the path that does not exist are
    // dropped, which makes 3 and 3.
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
    // B001 has no canales, the case of a count that could not be obtained, while dron has 0, a
    // file known to be silent.
    completa = Json::array({
        {{"video_file", A.string()}, {"dur", 8.0}, {"elegidos", {{0, 4}, {6, 7.5}}}, {"canales", 2}},
        {{"video_file", B.string()}, {"dur", 8.0}, {"elegidos", {{0, 8}}}},
        {{"video_file", suelto.string()}, {"dur", 4.0}, {"elegidos", {{0, 2}}}, {"canales", 1}},
        {{"video_file", dron.string()}, {"dur", 4.0}, {"elegidos", Json::array()}, {"canales", 0}},
        {{"video_file", movil.string()}, {"dur", 3.0}, {"elegidos", {{0, 2}}}, {"canales", 2}, {"clip_width", 180},
         {"clip_height", 320}, {"video_rotation", 90}},
    });
    // The second range is empty. It stays in the list to show what happens to the numbering and
    // the placing of the ranges around it.
    cambios = Json::array({
        {{"video_file", A.string()}, {"start", 1.0}, {"end", 2.0}, {"estado", "dentro"}, {"canales", 2}},
        {{"video_file", B.string()}, {"start", 5.0}, {"end", 5.0}, {"estado", "fuera"}},
        {{"video_file", suelto.string()}, {"start", 0.0}, {"end", 1.0}, {"estado", "fuera"}, {"canales", 1}},
    });
  }

  // With `de_prueba`, the discards are filed by the test's own review decisions.
  OpcionesXml opciones(bool de_prueba = false) const {
    // The lists for the full and the changes sequences are not filled in here; a test that asks
    // for those sequences sets them itself. The run number 3 becomes the 03 at the end of the
    // sequence names.
    OpcionesXml o;
    if (de_prueba) o.rechazos = rechazos_de_prueba();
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
  // The capture must be ended when the call throws as well: googletest allows one at a time, and
  // one left open would break the next test that captures. The exception goes on, so callers can
  // still expect it.
  try {
    f();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

// Clip items of sequence `secuencia` by id: in, out, start, end, and the written rate.
struct Item {
  long long in, out, start, end;
  double cuenta;  // frames per second the rate element counts
  std::string pista;  // "video 2", "audio 1", ...
};
// An id that appears twice would keep its last item, since this is a map, and a sequence that is
// not there gives an empty map, so a later at() throws. The map sorts by id text, with audio ids
// ahead of video ids.
std::map<std::string, Item> items_de(const fs::path& ruta, const std::string& secuencia) {
  using namespace xml_prueba;
  Documento d(ruta);
  std::map<std::string, Item> salida;
  recorrer(d.raiz(), [&](xmlNode* s) {
    if (nombre(s) != "sequence" || texto(hijo(s, "name")) != secuencia) return;
    for (const char* tipo : {"video", "audio"}) {
      xmlNode* m = hijo(hijo(s, "media"), tipo);
      if (!m) continue;
      int k = 0;
      for (xmlNode* t : hijos(m, "track")) {
        // Empty tracks are counted too, so the number is the one a link's trackindex refers to.
        ++k;
        for (xmlNode* c : hijos(t, "clipitem")) {
          xmlNode* r = hijo(c, "rate");
          const double base = std::stod(texto(hijo(r, "timebase")));
          // With ntsc set, the timebase is the rounded rate: 30 stands for 30000/1001, about 29.97
          // frames per second.
          const double cuenta = texto(hijo(r, "ntsc")) == "TRUE" ? base * 1000 / 1001 : base;
          salida[atributo(c, "id")] = {std::stoll(texto(hijo(c, "in"))), std::stoll(texto(hijo(c, "out"))),
                                       std::stoll(texto(hijo(c, "start"))), std::stoll(texto(hijo(c, "end"))), cuenta,
                                       std::string(tipo) + " " + std::to_string(k)};
        }
      }
    }
  });
  return salida;
}

// Names of the sequences a document holds, in document order.
std::vector<std::string> secuencias_de(const fs::path& ruta) {
  using namespace xml_prueba;
  Documento d(ruta);
  std::vector<std::string> v;
  recorrer(d.raiz(), [&](xmlNode* s) {
    if (nombre(s) == "sequence") v.push_back(texto(hijo(s, "name")));
  });
  return v;
}

Json clip(const fs::path& f, double s, double e, Json extra = Json::object()) {
  Json p = {{"video_file", f.string()}, {"start", s}, {"end", e}};
  for (const auto& [k, x] : extra.items()) p[k] = x;
  return p;
}

TEST(DocumentoTest, CuadrosALaVelocidadEscrita) {
  // Each source rate: the counts of the written document over the rate it writes are the plan's
  // seconds: each cut of the sequence within half a frame of the plan's running time, so that the
  // rounding never adds up along the cut, and the source points within a frame of the shot's.
  struct Caso {
    std::string ffmpeg;
    double fps;
  };
  for (const Caso& caso : std::vector<Caso>{{"10", 10}, {"25/2", 12.5}, {"24000/1001", 23.976}, {"25", 25},
                                            {"30000/1001", 29.97}}) {
    SCOPED_TRACE(caso.ffmpeg);
    Carpeta c;
    medios_prueba::Video v;
    v.duracion = 6;
    v.fps = caso.ffmpeg;
    const fs::path f = Evento::copia(medios_prueba::video(v), c / "cam.mp4");
    const long long cuadros = std::llround(6 * caso.fps);
    // The shots last 2.54 s and 2.42 s. At 25 fps those are 63.5 and 60.5 frames; rounding each
    // length upwards would give 64 + 61 = 125, while the plan's end at 4.96 s is frame 124. So the
    // positions on the sequence are what gets rounded, not the lengths.
    const Json tl = Json::array({clip(f, 0.37, 2.91, {{"fps", caso.fps}, {"frame_count", cuadros}}),
                                 clip(f, 3.13, 5.55, {{"fps", caso.fps}, {"frame_count", cuadros}})});
    OpcionesXml o;
    o.rejected_clips = Json::array({clip(f, 1.7, 4.2)});
    capturar([&] { build_xml(tl, c / "t.xml", o); });
    comprobar(c / "t.xml");
    const auto sel = items_de(c / "t.xml", "Seleccionados 01");
    const auto rej = items_de(c / "t.xml", "Rechazados 01");
    const auto cerca = [](long long n, double cuenta, double s) { EXPECT_NEAR(n / cuenta, s, 0.5 / cuenta + 1e-9); };
    // The source points get a whole frame of tolerance: a shot must last as many frames in the
    // source as on the sequence, so one of its ends can move beyond the nearest frame.
    const auto a_un_cuadro = [](long long n, double cuenta, double s) { EXPECT_NEAR(n / cuenta, s, 1.0 / cuenta); };
    const Item& a = sel.at("seq-v1");
    a_un_cuadro(a.in, a.cuenta, 0.37);
    a_un_cuadro(a.out, a.cuenta, 2.91);
    cerca(a.start, a.cuenta, 0.0);
    cerca(a.end, a.cuenta, 2.54);
    const Item& b = sel.at("seq-v2");
    a_un_cuadro(b.in, b.cuenta, 3.13);
    a_un_cuadro(b.out, b.cuenta, 5.55);
    // No frame may be empty or shared between one shot and the next.
    EXPECT_EQ(b.start, a.end);
    cerca(b.end, b.cuenta, 2.54 + 2.42);
    EXPECT_EQ(b.out - b.in, b.end - b.start);
    const Item& r = rej.at("rej-v1");
    cerca(r.in, r.cuenta, 1.7);
    cerca(r.out, r.cuenta, 4.2);
  }
}

// A reader of its own, as an editing host reads the document: every element with a <duration>
// and a <rate> of its own spans duration / (timebase, times 1000/1001 when ntsc) seconds.
struct Alcance {
  std::string elemento, id;
  double segundos;
  long long out = -1;  // the clip item's out point, -1 when it has none
  double cuenta = 0;
};
std::vector<Alcance> alcances(const fs::path& ruta) {
  std::vector<Alcance> r;
  // Loading anything from the network is turned off. A document that cannot be parsed gives null,
  // which becomes an exception here.
  xmlDocPtr doc = xmlReadFile(ruta.c_str(), nullptr, XML_PARSE_NONET);
  if (!doc) throw std::runtime_error("no se lee " + ruta.string());
  // Looks at direct children only. A clip item can hold a file with a rate of its own, and a
  // deeper search could pair one element's duration with the other's rate.
  const auto hijo = [](xmlNode* n, const char* que) -> xmlNode* {
    for (xmlNode* h = n->children; h; h = h->next)
      if (h->type == XML_ELEMENT_NODE && xmlStrEqual(h->name, BAD_CAST que)) return h;
    return nullptr;
  };
  const auto texto = [](xmlNode* n) {
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
  };
  // Walks siblings in the loop and children by recursion. An element without both a duration and a
  // rate adds no entry, but its children are still visited.
  std::function<void(xmlNode*)> ver = [&](xmlNode* n) {
    for (; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      xmlNode* d = hijo(n, "duration");
      xmlNode* rate = hijo(n, "rate");
      if (d && rate) {
        const double base = std::stod(texto(hijo(rate, "timebase")));
        const double cuenta = texto(hijo(rate, "ntsc")) == "TRUE" ? base * 1000.0 / 1001.0 : base;
        xmlChar* id = xmlGetProp(n, BAD_CAST "id");
        // The id is copied into the record before libxml2's buffer is released on the next
        // statement.
        Alcance a{reinterpret_cast<const char*>(n->name), id ? reinterpret_cast<const char*>(id) : "",
                  std::stod(texto(d)) / cuenta};
        xmlFree(id);
        a.cuenta = cuenta;
        if (xmlNode* out = hijo(n, "out")) a.out = std::stoll(texto(out));
        r.push_back(a);
      }
      ver(n->children);
    }
  };
  ver(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return r;
}

TEST(DocumentoTest, CadaCuentaALaVelocidadDeSuBloque) {
  // A 12-s file at each rate: the file, its master clip and the master's clip item span its
  // 12 s at the rate block each one declares, and no clip item of the cut runs past them.
  for (const char* rate : {"25/2", "15", "50", "60000/1001", "25", "30000/1001"}) {
    SCOPED_TRACE(rate);
    Carpeta c;
    medios_prueba::Video v;
    v.duracion = 12;
    v.fps = rate;
    const fs::path f = Evento::copia(medios_prueba::video(v), c / "cam.mp4");
    // The rate comes back as a fraction such as 25/2 and is split at the slash, which gives 12.5
    // without the rounding of a decimal text.
    const std::string r = medios_prueba::valor(f, "stream=r_frame_rate", "v");
    const double fps = std::stod(r.substr(0, r.find('/'))) / std::stod(r.substr(r.find('/') + 1));
    // The frame count is taken from the generated file, because an encoder can end a frame away
    // from the 12 s asked for. The lengths below are compared with this measured value.
    const long long cuadros = std::stoll(medios_prueba::valor(f, "stream=nb_frames", "v"));
    const double largo = static_cast<double>(cuadros) / fps;
    ASSERT_NEAR(largo, 12.0, 1.0 / fps);
    // The second shot runs past the file's end.
    const Json tl = Json::array({clip(f, 0.5, 4.0, {{"fps", fps}, {"frame_count", cuadros}}),
                                 clip(f, 6.0, 30.0, {{"fps", fps}, {"frame_count", cuadros}})});
    OpcionesXml o;
    o.rejected_clips = Json::array({clip(f, 4.0, 6.0)});
    capturar([&] { build_xml(tl, c / "t.xml", o); });
    comprobar(c / "t.xml");
    int fuente = 0, recortes = 0;
    for (const Alcance& a : alcances(c / "t.xml")) {
      const bool maestro = a.id == "file-1" || a.id == "masterclip-1" || a.id == "master-1";
      if (maestro) {
        ++fuente;
        // A duration is a whole number of frames, so the nearest one can be up to half a frame
        // away from the true length.
        EXPECT_NEAR(a.segundos, largo, 0.5 / a.cuenta + 1e-9) << a.elemento << " " << a.id;
      } else if (a.elemento == "clipitem" && a.out >= 0) {
        ++recortes;
        // There is no half frame of tolerance here, just room for floating point error: an out
        // point rounded upwards would ask for a frame the file does not have.
        EXPECT_LE(a.out / a.cuenta, largo + 1e-9) << a.id;
      }
    }
    // The file, its master clip and the master's own clip item, once each. A count guards against
    // a loop that passes because it found nothing to compare.
    EXPECT_EQ(fuente, 3);
    // At least the two selected shots and the discard.
    EXPECT_GE(recortes, 3);
  }
}

TEST(DocumentoTest, LargoDeCadaFuenteEnCuadrosDeLaSecuencia) {
  // The out point of a clip that runs past its file's end is the file's length at the sequence rate.
  struct Caso {
    double fps_fuente;
    long long cuadros;
    std::optional<double> fps;
    long long tope;
    std::string rate;
  };
  // Without an fps option the sequence runs at the source's rate and the 1000 frames stay. At 25
  // fps, 1000 frames of 30000/1001 last 33.37 s, or 834.2 frames, cut to 834. At 29.97, 900 frames
  // of 30 fps last 30 s, or 899.1 frames, cut to 899.
  for (const Caso& k : std::vector<Caso>{
           {29.97, 1000, std::nullopt, 1000, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"},
           {30000.0 / 1001, 1000, 25, 834, "<rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"},
           {30, 900, 29.97, 899, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"},
       }) {
    SCOPED_TRACE(k.tope);
    Carpeta c;
    OpcionesXml o;
    o.fps = k.fps;
    o.secuencias = {"seleccionados"};
    // The path does not exist. The clip asks for 100 s of a file of some 30 s, so the limit must
    // come from the frame_count and fps of the plan.
    const Json tl = Json::array({clip("/v/C0001.MP4", 0, 100, {{"fps", k.fps_fuente}, {"frame_count", k.cuadros}})});
    capturar([&] { build_xml(tl, c / "t.xml", o); });
    const std::string doc = leer(c / "t.xml");
    EXPECT_EQ(items_de(c / "t.xml", "Seleccionados 01").at("seq-v1").out, k.tope);
    EXPECT_NE(doc.find("<duration>" + std::to_string(k.tope) + "</duration>\n            " + k.rate), std::string::npos);
  }
}

TEST(DocumentoTest, SoloRechazadosSinDescartes) {
  Carpeta c;
  OpcionesXml o;
  o.secuencias = {"rechazados"};
  // Filled with a name beforehand, so the empty result below has to come from the call.
  std::vector<std::string> nombres = {"x"};
  const Json tl = Json::array({clip("/v/A.MP4", 0, 2, {{"fps", 25}, {"frame_count", 100}, {"camera_id", "A"}}),
                               clip("/v/B.MP4", 0, 2, {{"fps", 25}, {"frame_count", 100}, {"camera_id", "B"}})});
  capturar([&] { nombres = build_xml(tl, c / "t.xml", o); });
  EXPECT_TRUE(nombres.empty());
  const std::string doc = leer(c / "t.xml");
  // With no sequence to write there is no bin for sequences and the project takes the name Sin
  // usar, but the master clips of both sources are still there to work with.
  EXPECT_NE(doc.find("<project>\n    <name>Sin usar 01</name>"), std::string::npos);
  EXPECT_EQ(doc.find("<name>Secuencias</name>"), std::string::npos);
  EXPECT_NE(doc.find("masterclip-1"), std::string::npos);
  EXPECT_NE(doc.find("masterclip-2"), std::string::npos);
  comprobar(c / "t.xml");
}

// A document written beside its place first tells the user the name it will have.
TEST(DocumentoTest, ElAvisoDeImportarNombraElArchivoFinal) {
  Carpeta c;
  const Json tl = Json::array({clip("/v/A.MP4", 0, 2, {{"fps", 25}, {"frame_count", 100}, {"camera_id", "A"}})});
  // With an empty destino the message uses the name of the path being written; otherwise it uses
  // the file name of destino.
  for (const auto& [destino, nombre] : {std::pair{fs::path(), "t.xml"}, std::pair{c / "timeline.xml", "timeline.xml"}}) {
    OpcionesXml o;
    o.destino = destino;
    const std::string consola = capturar([&] { build_xml(tl, c / "t.xml", o); });
    EXPECT_NE(consola.find(std::string("  [XML] Import en Premiere: File > Import > ") + nombre + "\n"), std::string::npos)
        << consola;
  }
}

TEST(DocumentoTest, UnusedSigueLaNumeracionYSinAudioDaPistaVacia) {
  Carpeta c;
  medios_prueba::Video v;
  v.duracion = 4;
  const fs::path f = Evento::copia(medios_prueba::video(v), c / "cam.mp4");
  // Both copies come from the same generated video, so the sin_audio list alone makes this one
  // silent.
  const fs::path mudo = Evento::copia(medios_prueba::video(v), c / "mudo.mp4");
  OpcionesXml o;
  o.rechazos = rechazos_de_prueba();
  o.sin_audio = {mudo.string()};
  // By the test's decisions the discard at 0.9 goes to Unused, and the one at 0.1 and the
  // unmeasured one to Rejected.
  o.rejected_clips = Json::array({clip(mudo, 0, 1, {{"distancia", 0.9}, {"reason", "lejos"}}),
                                  clip(f, 1, 2, {{"distancia", 0.1}, {"reason", "cerca"}}),
                                  clip(f, 2, 3, {{"reason", "sin medida"}})});
  const Json tl = Json::array({clip(f, 0, 2, {{"fps", 25}, {"frame_count", 100}})});
  capturar([&] { build_xml(tl, c / "t.xml", o); });
  comprobar(c / "t.xml");
  const auto rej = items_de(c / "t.xml", "Rechazados 01");
  const auto sin = items_de(c / "t.xml", "Sin usar 01");
  std::vector<std::string> ids_rej, ids_sin;
  for (const auto& [id, i] : rej) ids_rej.push_back(id);
  for (const auto& [id, i] : sin) ids_sin.push_back(id);
  // The numbers run on from Rejected into Unused, rej-v3 after rej-v2, which keeps the ids unique
  // across the document. The silent clip has no audio item, and its sequence still gets one empty
  // audio track.
  EXPECT_EQ(ids_rej, (std::vector<std::string>{"rej-a1", "rej-a2", "rej-v1", "rej-v2"}));
  EXPECT_EQ(ids_sin, (std::vector<std::string>{"rej-v3"}));
  const std::string doc = leer(c / "t.xml");
  const size_t sin_usar = doc.find("<name>Sin usar 01</name>");
  ASSERT_NE(sin_usar, std::string::npos);
  EXPECT_NE(doc.find("<audio><track/></audio>", sin_usar), std::string::npos);
}

TEST(DocumentoTest, AngulosEnPistasSalteadasTienenSuPista) {
  // Angles on tracks 1 and 3 only: track 2 is written empty, so the links of the track 3 angle,
  // which names video track 4, land on it.
  Carpeta c;
  const Json comun = {{"fps", 25}, {"frame_count", 250}, {"section", "speech"}};
  const auto con = [&](Json extra) {
    Json r = comun;
    for (const auto& [k, x] : extra.items()) r[k] = x;
    return r;
  };
  // The head plays the audio of C.MP4, which is also the angle on track 3. The number in an id is
  // the shot's place in the plan, so seq-v3 is on video track 4 and its audio on the first audio
  // track.
  const Json tl = Json::array({
      clip("/v/A.MP4", 0, 4, con({{"audio_de", "/v/C.MP4"}, {"block_span_s", 4.0}})),
      clip("/v/B.MP4", 0, 4, con({{"track", 1}, {"stack_ref", "/v/A.MP4"}})),
      clip("/v/C.MP4", 1, 3, con({{"track", 3}, {"stack_ref", "/v/A.MP4"}, {"timeline_start_delta_s", 1.0}})),
  });
  capturar([&] { build_xml(tl, c / "t.xml", {}); });
  comprobar(c / "t.xml");
  const auto sel = items_de(c / "t.xml", "Seleccionados 01");
  EXPECT_EQ(sel.at("seq-v3").pista, "video 4");
  EXPECT_EQ(sel.at("seq-a3").pista, "audio 1");
  EXPECT_EQ(sel.at("seq-v2").pista, "video 2");
  const std::string doc = leer(c / "t.xml");
  EXPECT_NE(doc.find("<trackindex>4</trackindex><clipindex>1</clipindex>"), std::string::npos);
}

TEST(DocumentoTest, MisCambiosNumeraPorLugarEnLaLista) {
  Evento e;
  OpcionesXml o = e.opciones(true);
  o.secuencias = {"cambios"};
  o.cambios = e.cambios;
  capturar([&] { build_xml(e.timeline, e.c / "t.xml", o); });
  const auto camb = items_de(e.c / "t.xml", "Mis cambios 03");
  // Ranges marked dentro go on the upper track and those marked fuera on the lower one.
  EXPECT_EQ(camb.at("camb-v1").pista, "video 2");  // kept
  EXPECT_EQ(camb.at("camb-v3").pista, "video 1");  // removed
  // The empty range writes no item but keeps its number, so the third entry of the list is still
  // camb-v3 and an id can be followed back to its pin.
  EXPECT_FALSE(camb.count("camb-v2"));
  EXPECT_EQ(camb.at("camb-v3").start, 25);  // right after the first range: the empty one leaves no gap
  // An audio id is made of the track and the place in the list. The first clip has two channels
  // and fills two tracks; the third has one and stops at the first.
  EXPECT_EQ(camb.at("camb-a1-1").pista, "audio 1");
  EXPECT_EQ(camb.at("camb-a2-1").pista, "audio 2");
  EXPECT_FALSE(camb.count("camb-a2-3"));  // one channel
  // The options also carry discards, but nothing beyond the requested sequence is written.
  EXPECT_EQ(secuencias_de(e.c / "t.xml"), (std::vector<std::string>{"Mis cambios 03"}));
}

TEST(DocumentoTest, BloqueSinSonidoSeRellenaYSeEnlaza) {
  // The angle starts 2 s before the speech shot it hangs from: nothing sounds there, so its own
  // camera audio fills the stretch, linked to its video item at its place on A1 once A1 is sorted.
  Carpeta c;
  const Json comun = {{"fps", 25}, {"frame_count", 250}, {"section", "speech"}};
  const auto con = [&](Json extra) {
    Json r = comun;
    for (const auto& [k, x] : extra.items()) r[k] = x;
    return r;
  };
  // With a lead of 2 s at 25 fps, the V1 shot starts at frame 50 and its angle at 0. The angle's
  // own audio fills 0-50 and stops where the audio of the head begins.
  const Json tl = Json::array({
      clip("/v/A.MP4", 2, 6, con({{"block_lead_s", 2.0}, {"block_span_s", 6.0}})),
      clip("/v/B.MP4", 0, 6, con({{"track", 1}, {"stack_ref", "/v/A.MP4"}})),
  });
  capturar([&] { build_xml(tl, c / "t.xml", {}); });
  comprobar(c / "t.xml");
  const auto sel = items_de(c / "t.xml", "Seleccionados 01");
  ASSERT_TRUE(sel.count("seq-a2"));
  EXPECT_EQ(sel.at("seq-a2").start, 0);
  EXPECT_EQ(sel.at("seq-a2").end, 50);
  EXPECT_EQ(sel.at("seq-a1").start, 50);
  const std::string doc = leer(c / "t.xml");
  // The audio of the second shot has clipindex 1, not 2: it starts at frame 0 and so comes before
  // seq-a1 on the sorted track. The link has to be numbered after that sort.
  EXPECT_NE(doc.find("<linkclipref>seq-a2</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex>"
                     "<clipindex>1</clipindex>"),
            std::string::npos);
}

TEST(DocumentoTest, GrabacionesYCancionesNoCompartenId) {
  Evento e;
  OpcionesXml o = e.opciones(true);
  o.music = {{"songs",
              {{{"title", "uno"}, {"file", e.otra.string()}, {"song_duration", 3.0}, {"song_in", 0.0}, {"song_out", 3.0},
                {"timeline_start", 0.0}, {"timeline_end", 3.0}}}}};
  capturar([&] { build_xml(e.timeline, e.c / "t.xml", o); });
  comprobar(e.c / "t.xml");  // each file id defined once, though both registries hold otra.wav
  const std::string doc = leer(e.c / "t.xml");
  EXPECT_NE(doc.find("<name>Música</name>"), std::string::npos);
  // The recordings take audio-1 to audio-4, so numbering the songs from 1 again would define an id
  // twice. otra.wav gets an id as a recording and another one as a song.
  EXPECT_NE(doc.find("<file id=\"audio-5\"/>"), std::string::npos);  // after the four recordings
}

TEST(DocumentoTest, SinEscribirCuandoFaltaUnDato) {
  Carpeta c;
  // Earlier content at the destination, so the test can see that a failed call has left it alone.
  c.escribir("t.xml", "anterior");
  struct Caso {
    const char* que;
    Json timeline;
  };
  // The last case has nothing to take a rate from: no sources in the timeline and no fps in the
  // options.
  for (const Caso& k : std::vector<Caso>{
           {"plano sin video_file", Json::array({{{"start", 0}, {"end", 1}}})},
           {"plano sin end", Json::array({{{"video_file", "/v/A.MP4"}, {"start", 0}}})},
           {"plano sin start", Json::array({{{"video_file", "/v/A.MP4"}, {"end", 1}, {"fps", 25}, {"frame_count", 50}}})},
           {"ruta relativa", Json::array({clip("v/A.MP4", 0, 1, {{"fps", 25}, {"frame_count", 50}})})},
           {"sin fuentes ni fps", Json::array()},
       }) {
    SCOPED_TRACE(k.que);
    // The type of the exception is left open here; what matters is that the call fails before the
    // destination changes.
    EXPECT_ANY_THROW(capturar([&] { build_xml(k.timeline, c / "t.xml", {}); }));
    EXPECT_EQ(leer(c / "t.xml"), "anterior");
  }
}

// A field a record must have, or one of the wrong type, fails naming the record and the field;
// a missing rotation or length reads as none, a boolean rotation as 1 or 0.
TEST(DocumentoTest, UnDatoQueFaltaONoSirveSeNombra) {
  Carpeta c;
  const Json bien = clip("/v/A.MP4", 0, 1, {{"fps", 25}, {"frame_count", 50}});
  // Gives a timeline of one valid shot with a single field changed, so the message can only be
  // about that field. Its partner below removes the field instead.
  const auto con = [&](const char* clave, Json v) {
    Json p = bien;
    p[clave] = std::move(v);
    return Json::array({p});
  };
  const auto sin = [&](const char* clave) {
    Json p = bien;
    p.erase(clave);
    return Json::array({p});
  };
  const Json entrada = {{"video_file", "/v/A.MP4"}, {"dur", 2.0}, {"elegidos", Json::array({Json::array({0, 1})})}};
  const Json cambio = {{"video_file", "/v/A.MP4"}, {"start", 0}, {"end", 1}, {"estado", "dentro"}};
  const auto otra = [](Json e, const char* clave, Json v) {
    // A discarded Json value serves as the mark for removing the field. Null could not do that
    // job, since a field that is present but null is one of the cases.
    if (v.is_discarded()) e.erase(clave);
    else e[clave] = std::move(v);
    return Json::array({e});
  };
  const Json fuera = Json(Json::value_t::discarded);
  struct Caso {
    const char* que;
    Json timeline, completa, cambios;
    std::string mensaje;  // empty: the document is written
  };
  const Json una = Json::array({entrada}), uno = Json::array({cambio});
  // In these cases a required field that is null gives the same message as one that is absent,
  // while a value of the wrong type gives a different one. For the rotation, null is accepted and
  // text is refused.
  for (const Caso& k : std::vector<Caso>{
           {"todo en su sitio", Json::array({bien}), una, uno, ""},
           {"video_file nulo", con("video_file", nullptr), una, uno, "un plano sin video_file"},
           {"video_file que no es un texto", con("video_file", 3), una, uno, "un plano: video_file no es un texto"},
           {"end en texto", con("end", "1"), una, uno, "un plano: end no es un número"},
           {"start nulo", con("start", nullptr), una, uno, "un plano sin start"},
           {"start que falta", sin("start"), una, uno, "un plano sin start"},
           {"start en texto", con("start", "0"), una, uno, "un plano: start no es un número"},
           {"rotación en texto", con("video_rotation", "90"), una, uno, "video_rotation no es un número"},
           {"rotación nula", con("video_rotation", nullptr), una, uno, ""},
           {"rotación verdadera", con("video_rotation", true), una, uno, ""},
           {"duración en texto", con("duration", "1"), una, uno, "duration no es un número"},
           {"entrada sin video_file", Json::array({bien}), otra(entrada, "video_file", fuera), uno,
            "una entrada de Completa sin video_file"},
           {"entrada sin dur", Json::array({bien}), otra(entrada, "dur", fuera), uno, "una entrada de Completa sin dur"},
           {"cambio con video_file numérico", Json::array({bien}), una, otra(cambio, "video_file", 5),
            "un cambio: video_file no es un texto"},
           {"cambio sin end", Json::array({bien}), una, otra(cambio, "end", fuera), "un cambio sin end"},
           {"cambio con start nulo", Json::array({bien}), una, otra(cambio, "start", nullptr), "un cambio sin start"},
           {"cambio con start en texto", Json::array({bien}), una, otra(cambio, "start", "0"),
            "un cambio: start no es un número"},
           {"cambio sin estado", Json::array({bien}), una, otra(cambio, "estado", fuera), "un cambio sin estado"},
           {"cambio con estado numérico", Json::array({bien}), una, otra(cambio, "estado", 1),
            "un cambio: estado no es un texto"},
       }) {
    SCOPED_TRACE(k.que);
    OpcionesXml o;
    // The three sequences are requested so that the records of completa and cambios are read and
    // checked along with the plan.
    o.secuencias = {"seleccionados", "completa", "cambios"};
    o.completa = k.completa;
    o.cambios = k.cambios;
    std::string mensaje;
    try {
      capturar([&] { build_xml(k.timeline, c / "t.xml", o); });
    } catch (const std::invalid_argument& e) {
      mensaje = e.what();
    }
    EXPECT_EQ(mensaje, k.mensaje);
  }
  // A true rotation turns the shot by one degree.
  OpcionesXml o;
  capturar([&] { build_xml(con("video_rotation", true), c / "t.xml", o); });
  EXPECT_NE(leer(c / "t.xml").find("<valuemax>8640</valuemax><value>1</value>"), std::string::npos);
}

TEST(DocumentoTest, EscrituraFallidaDejaElArchivoAnterior) {
  Carpeta c;
  const fs::path dir = c / "salida";
  fs::create_directories(dir);
  c.escribir("salida/t.xml", "anterior");
  const Json tl = Json::array({clip("/v/A.MP4", 0, 1, {{"fps", 25}, {"frame_count", 50}})});
  // Without write permission on the folder no temporary file can be made in it, although t.xml
  // itself could still be opened and overwritten. A writer that skipped the temporary would
  // destroy the earlier content and be noticed.
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  } else {
    fs::create_directories(dir / "t.xml.tmp");  // root writes anywhere: the temporary's place is taken
  }
  EXPECT_ANY_THROW(capturar([&] { build_xml(tl, dir / "t.xml", {}); }));
  // The permissions go back before the checks, and the folder can then be deleted with its
  // contents.
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(leer(dir / "t.xml"), "anterior");
  std::vector<std::string> quedan;
  for (const auto& x : fs::directory_iterator(dir)) quedan.push_back(x.path().filename().string());
  std::sort(quedan.begin(), quedan.end());
  // A failed write leaves no temporary behind. For root the list includes the folder that the test
  // itself put in that place.
  const std::vector<std::string> esperan =
      ::geteuid() != 0 ? std::vector<std::string>{"t.xml"} : std::vector<std::string>{"t.xml", "t.xml.tmp"};
  EXPECT_EQ(quedan, esperan);
  EXPECT_TRUE(::geteuid() != 0 || fs::is_empty(dir / "t.xml.tmp"));
}

TEST(DocumentoTest, LasComprobacionesVenLoRoto) {
  // The checks themselves: each corruption of a sound document is reported.
  Evento e;
  capturar([&] { build_xml(e.timeline, e.c / "t.xml", e.opciones(true)); });
  const std::string bien = leer(e.c / "t.xml");
  struct Caso {
    const char* que;
    std::string de, a;
    bool esquema;  // reported by the schema (else by the id and link checks)
  };
  // The first two changes keep valid structure and break its meaning: a link that points at a
  // neighbour, and a file id that has no definition. The last two break the structure, with a
  // required element gone and an index below 1.
  for (const Caso& k : std::vector<Caso>{
           {"un enlace que cae en otro", "<linkclipref>rej-v2</linkclipref><mediatype>video</mediatype><trackindex>1</trackindex><clipindex>2<",
            "<linkclipref>rej-v2</linkclipref><mediatype>video</mediatype><trackindex>1</trackindex><clipindex>1<", false},
           {"una referencia sin definición", "<file id=\"file-3\"/>", "<file id=\"file-9\"/>", false},
           {"un clip sin enabled", "<enabled>TRUE</enabled>", "", true},
           {"un clipindex 0", "<clipindex>1</clipindex>", "<clipindex>0</clipindex>", true},
       }) {
    SCOPED_TRACE(k.que);
    std::string roto = bien;
    const size_t p = roto.find(k.de);
    // If the document stopped containing the text to replace, the case would test nothing, so the
    // test ends here.
    ASSERT_NE(p, std::string::npos);
    roto.replace(p, k.de.size(), k.a);
    std::ofstream(e.c / "roto.xml", std::ios::binary) << roto;
    xml_prueba::Documento d(e.c / "roto.xml");
    // Checked in both directions: a broken link must pass the schema, which shows that the id and
    // link check is the one that finds it.
    EXPECT_EQ(xml_prueba::fallas_esquema(d, ESQUEMA).empty(), !k.esquema);
    if (!k.esquema) { EXPECT_FALSE(xml_prueba::fallas_ids(d).empty()); }
  }
  // Half of a document has elements left open, so it fails in the parser, before the two checks
  // come into play.
  std::ofstream(e.c / "roto.xml", std::ios::binary) << bien.substr(0, bien.size() / 2);
  EXPECT_THROW(xml_prueba::Documento(e.c / "roto.xml"), std::runtime_error);
  // An entity the document would have to load is refused, not fetched or expanded.
  std::ofstream(e.c / "roto.xml", std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<!DOCTYPE xmeml SYSTEM \"http://127.0.0.1:9/x.dtd\">\n<xmeml version=\"5\">&x;</xmeml>\n";
  EXPECT_THROW(xml_prueba::Documento(e.c / "roto.xml"), std::runtime_error);
}

TEST(DocumentoTest, EventoConLasSecuenciasDeSiempre) {
  Evento e;
  std::vector<std::string> nombres;
  const std::string consola = capturar([&] { nombres = build_xml(e.timeline, e.c / "timeline.xml", e.opciones(true)); });
  EXPECT_EQ(nombres, (std::vector<std::string>{"Seleccionados 03", "Rechazados 03", "Sin usar 03"}));
  // A001 lasts 8 s and this shot asks for 9-10 s, so nothing of it is left once it is cut at the
  // file's end.
  EXPECT_NE(consola.find("  [XML] Skipped zero-duration clip: A001 @ 9.00-10.00\n"), std::string::npos) << consola;
  EXPECT_NE(consola.find("  [XML] Audio de micrófonos en 1 plano(s) de discurso"), std::string::npos) << consola;
  // The five sources are the video files of the event. The eight discards become 3 and 3 because
  // two of them have nothing to show.
  EXPECT_NE(consola.find("  [XML] videos: 5 fuentes  |  rechazados: 3  |  sin usar: 3  |  secuencia: Seleccionados 03\n"),
            std::string::npos)
      << consola;
  comprobar(e.c / "timeline.xml");
  dorado(e.c / "timeline.xml", e.c.ruta(), "evento.xml");
}

TEST(DocumentoTest, EventoConLasCuatroSecuencias) {
  Evento e;
  OpcionesXml o = e.opciones(true);
  // The names come back in the document's own order, with Full and My changes before Rejected
  // although they are requested after it. Asking for rechazados brings both Rejected and Unused.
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
  // The stretch of the song lasts as long as its place on the timeline: the second one starts 1 s
  // into the file and covers 2.5-6 s, so its song_out is 4.5 s.
  const auto cancion = [](const fs::path& f, double t0, double t1, double in) {
    return Json{{"title", f.stem().string()}, {"file", f.string()}, {"song_duration", 6.0}, {"song_in", in},
                {"song_out", in + (t1 - t0)}, {"timeline_start", t0}, {"timeline_end", t1}};
  };
  OpcionesXml o;
  // The songs overlap from 2.5 to 3 s, half a second, while the crossfade asks for 1 s.
  o.music = {{"songs", {cancion(s1, 0, 3, 0), cancion(s2, 2.5, 6, 1)}}, {"crossfade", {{"duration", 1.0}}}};
  Json tl = Json::array();
  for (int k = 0; k < 3; ++k)
    tl.push_back({{"video_file", a.string()}, {"start", k * 1.0}, {"end", k + 1.9}, {"camera_id", "A"},
                  {"fps", 29.97}, {"frame_count", 120}});
  std::vector<std::string> nombres;
  capturar([&] { nombres = build_xml(tl, c / "timeline_music.xml", o); });
  // With music in the options and this file name, a single sequence is written, with its name in
  // English and no Rejected or Unused.
  EXPECT_EQ(nombres, (std::vector<std::string>{"Music 01"}));
  comprobar(c / "timeline_music.xml");
  dorado(c / "timeline_music.xml", c.ruta(), "musica.xml");
}

// The music timeline places each shot at the frames of the plan's running time. Where those frames
// ask one more than the source holds after the in point (a take's tail, a whole take whose running
// time falls on half frames), the shot takes it from before its in point, or the next shot starts
// where it ended: every cut within half a frame of the plan and no black between shots.
TEST(DocumentoTest, LaMusicaSinHuecoAlFinDeLaToma) {
  Carpeta c;
  medios_prueba::Grabacion g;
  g.duracion = 6;
  const fs::path cancion = Evento::copia(medios_prueba::wav(g), c / "uno.wav");
  OpcionesXml o;
  o.music = {{"songs", {{{"title", "uno"}, {"file", cancion.string()}, {"song_duration", 6.0}, {"song_in", 0.0},
                         {"song_out", 6.0}, {"timeline_start", 0.0}, {"timeline_end", 6.0}}}}};
  // Two takes of 2.3 s at 30 fps (69 frames).
  const auto toma = [](const char* f, double s, double e) {
    // The running time is kept to the millisecond. The test adds up these rounded values to get
    // the plan's time.
    return clip(f, s, e, {{"fps", 30}, {"frame_count", 69}, {"duration", std::round((e - s) * 1000) / 1000}});
  };
  struct Caso {
    const char* que;
    Json timeline;
  };
  // In the first case the cuts fall at 10.41 and 76.71 frames, so the take runs from 10 to 77 and
  // needs 67 frames. Its in point, 2.7, rounds to 3, and 3 + 67 is one more than the 69 it has, so
  // it must start at 2. In the second the cuts are at 10.5 and 79.5: rounding them in opposite
  // directions, to 10 and 80, would ask for 70 frames.
  const Caso casos[] = {
      {"the tail of a take", Json::array({toma("/v/B.MP4", 0, 0.347), toma("/v/A.MP4", 0.09, 2.3), toma("/v/B.MP4", 1, 2)})},
      {"a whole take", Json::array({toma("/v/B.MP4", 0, 0.35), toma("/v/A.MP4", 0, 2.3), toma("/v/B.MP4", 1, 2)})},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.que);
    capturar([&] { build_xml(k.timeline, c / "timeline_music.xml", o); });
    comprobar(c / "timeline_music.xml");
    const auto items = items_de(c / "timeline_music.xml", "Music 01");
    double t = 0.0;
    long long fin = 0;
    for (std::size_t i = 0; i < k.timeline.size(); ++i) {
      const Item& v = items.at("seq-v" + std::to_string(i + 1));
      // The shot starts where the previous one ended, which rules out both black and overlap.
      EXPECT_EQ(v.start, fin) << i;
      EXPECT_LE(std::abs(v.start - t * 30), 0.5) << i;
      t += k.timeline[i]["duration"].get<double>();
      EXPECT_LE(std::abs(v.end - t * 30), 0.5) << i;
      EXPECT_GE(v.in, 0);
      // 69 is the length of the takes, so a larger out point would show nothing at its end.
      EXPECT_LE(v.out, 69) << i;
      EXPECT_EQ(v.out - v.in, v.end - v.start);
      fin = v.end;
    }
  }
}

// A tripod camera left rolling through two speeches gives both blocks one V1 file, and each block
// an angle of the other camera: each angle plays over its own speech (where its day clock puts it
// against its block), never both over the later one.
TEST(DocumentoTest, CadaAnguloSobreSuBloqueCuandoDosBloquesSonDelMismoArchivo) {
  Carpeta c;
  const auto plano = [](const char* f, double s, double e, double dia, Json extra) {
    Json p = {{"video_file", f}, {"start", s}, {"end", e}, {"absolute_start", dia}, {"fps", 25}, {"frame_count", 25000},
              {"section", "speech"}, {"is_speech", true}};
    for (const auto& [k, x] : extra.items()) p[k] = x;
    return p;
  };
  const Json bloque = {{"block_lead_s", 0.5}, {"block_span_s", 4.5}};
  // Both angles name the same file and have the same delta, so neither tells the blocks apart. The
  // day clock does: the first angle starts at 1099.5, half a second before the shot at 1100, and
  // ends at 1104 with it; the second does the same around 1400.
  const Json angulo = {{"track", 1}, {"stack_ref", "/v/A001.MTS"}, {"timeline_start_delta_s", 0.0}};
  struct Caso {
    const char* que;
    Json timeline;
  };
  const Caso casos[] = {
      {"each angle after its V1",
       Json::array({plano("/v/A001.MTS", 100, 104, 1100, bloque), plano("/v/B001.MTS", 20, 24.5, 1099.5, angulo),
                    plano("/v/C001.MTS", 0, 3, 1120, {{"section", "ceremony"}, {"is_speech", false}}),
                    plano("/v/A001.MTS", 400, 404, 1400, bloque), plano("/v/B001.MTS", 320, 324.5, 1399.5, angulo)})},
      {"each angle before its V1",
       Json::array({plano("/v/B001.MTS", 20, 24.5, 1099.5, angulo), plano("/v/A001.MTS", 100, 104, 1100, bloque),
                    plano("/v/C001.MTS", 0, 3, 1120, {{"section", "ceremony"}, {"is_speech", false}}),
                    plano("/v/B001.MTS", 320, 324.5, 1399.5, angulo), plano("/v/A001.MTS", 400, 404, 1400, bloque)})},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.que);
    capturar([&] { build_xml(k.timeline, c / "t.xml", {}); });
    comprobar(c / "t.xml");
    const auto sel = items_de(c / "t.xml", "Seleccionados 01");
    // The main track's shots first (the two speeches' and the ceremony's, in order), then the
    // angles: each starts where its block does, the block's lead before its V1 shot, and ends with it.
    const auto item = [&](int n) { return sel.at("seq-v" + std::to_string(n)); };
    for (const auto& [angulo, v1] : {std::pair{4, 1}, std::pair{5, 3}}) {
      SCOPED_TRACE(angulo);
      EXPECT_EQ(item(angulo).pista, "video 2");
      // The lead is 0.5 s, or 12.5 frames at 25 fps, so the distance between the two starts may be
      // 12 or 13.
      EXPECT_NEAR(item(v1).start - item(angulo).start, 0.5 * 25, 0.5);
      EXPECT_EQ(item(angulo).end, item(v1).end);
    }
  }
}

// The console counts the recordings left unplaced that the unused bin got: one a record holds is
// filed by its record and is not among them.
TEST(DocumentoTest, LaLineaDeGrabacionesSinColocarCuentaLasDelBin) {
  Carpeta c;
  OpcionesXml o;
  o.velandra = {{"/x/ZOOM0001.WAV", {{"duracion_s", 60.0}}}};
  // Two recordings are listed and ZOOM0001 has a record, so the line must say 1 and not 2.
  o.sin_modelo = Json::array({{{"ruta", "/x/ZOOM0001.WAV"}, {"duracion_s", 60.0}}, {{"ruta", "/x/ZOOM0002.WAV"}, {"duracion_s", 42.5}}});
  const Json tl = Json::array({clip("/v/A.MP4", 0, 4, {{"fps", 25}, {"frame_count", 250}})});
  const std::string salida = capturar([&] { build_xml(tl, c / "t.xml", o); });
  EXPECT_NE(salida.find("  [XML] 1 audio(s) de micrófonos sin colocar (no se cargó el modelo de voz): quedan en «sin usar»\n"),
            std::string::npos)
      << salida;
}

}  // namespace
