// Speeches marked by hand on an analysed project: camera A split one recording into three touching
// files (10, 90 and 10 s), camera B filmed the long middle one with the same day sound, camera C
// overlaps it with a sound of its own, and a recorder heard the whole day. Marking and undoing
// through `decidir-discursos`, two engines marking at once, the records in `armar` (pieces whole,
// the angle B stacked, C listed without an angle, the short pieces placed on the recorder from
// their measured neighbour), an unreadable records file, and the chain joiner of the speech tests.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "mesa/mesa.h"
#include "motor_prueba.h"
#include "plantilla_prueba.h"
#include "ostrival/camaras_mantenimiento.h"
#include "ostrival/transcripcion_clip.h"
#include "pelbrano/pelbrano.h"
#include "proyecto/camaras.h"
#include "prueba/entorno.h"
#include "ruvo/arranque.h"
#include "ruvo/arranque_corte.h"
#include "ruvo/discursos_a_mano.h"
#include "transcriptor/transcriptor.h"
#include "velandra/resultados.h"
#include "velandra/voz_planos.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;
using prueba_motor::correr;

// Day second 0 of the event.
constexpr double kDia0 = 1714586400.0;  // 2024-05-01T18:00:00Z

struct Toma {
  std::string camara, nombre;
  double inicio, duracion;  // day seconds
  bool sonido_del_dia;      // else a tone of its own
};
const std::vector<Toma> kTomas = {
    {"A", "A001.mp4", 5, 10, true},  {"A", "A002.mp4", 15, 90, true}, {"A", "A003.mp4", 105, 10, true},
    {"B", "B001.mp4", 15, 90, true}, {"C", "C001.mp4", 20, 20, false},
};

fs::path sonido_del_dia() {
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", "anoisesrc=color=pink:duration=120:seed=11:amplitude=0.4", "-ar", "48000",
                                    "-ac", "1", "-c:a", "pcm_s16le"},
                                   "wav");
}

// One camera file at 10 frames a second: the analysis reads every frame for its scenes, and what
// these tests check is by file and second.
fs::path toma(const Toma& t) {
  char creacion[64];
  const int s = static_cast<int>(t.inicio);
  std::snprintf(creacion, sizeof creacion, "creation_time=2024-05-01T18:%02d:%02d.000000Z", s / 60, s % 60);
  const std::string dur = std::to_string(static_cast<int>(t.duracion));
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=10:duration=" + dur};
  if (t.sonido_del_dia) {
    a.insert(a.end(), {"-ss", std::to_string(static_cast<int>(t.inicio)), "-t", dur, "-i", sonido_del_dia().string()});
  } else {
    a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=700:duration=" + dur});
  }
  a.insert(a.end(), {"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar", "48000",
                     "-shortest", "-metadata", creacion});
  return medios_prueba::por_ffmpeg(a, "mp4");
}

// A recogniser that hears one phrase every two seconds of every clip.
class ModeloConstante : public transcriptor::Modelo {
 public:
  transcriptor::Resultado transcribe(const transcriptor::Audio& audio, const transcriptor::OpcionesTranscripcion&) override {
    const fs::path ruta = std::get<fs::path>(audio);
    transcriptor::Resultado r;
    r.second.language = "es";
    r.second.language_probability = 0.99;
    for (const auto& t : kTomas) {
      if (t.nombre != ruta.filename().string()) continue;
      r.second.duration = t.duracion;
      for (double x = 0.5; x + 1.0 < t.duracion; x += 2.0) {
        transcriptor::Segmento s;
        s.start = x;
        s.end = x + 1.0;
        s.text = " y seguimos";
        s.avg_logprob = -0.3;
        s.no_speech_prob = 0.02;
        s.compression_ratio = 1.2;
        r.first.push_back(s);
      }
    }
    return r;
  }
};

// The cameras' files, the recorder's and the analysed project under `r`, with transcripts.json as
// the analysis writes it (through its own transcript code). The pictures are test patterns with
// nobody in them and no test here looks at people: the engine runs without its people stage.
void hacer_analizado(const fs::path& r) {
  prueba::Entorno sin_personas("RUVO_PERSONAS_ANALISIS", "0");
  for (const auto& t : kTomas) {
    fs::create_directories(r / t.camara);
    fs::copy_file(toma(t), r / t.camara / t.nombre);
  }
  fs::create_directories(r / "Audio");
  fs::copy_file(sonido_del_dia(), r / "Audio" / "ZOOM0001.WAV");
  const fs::path p = r / "proyecto";
  auto c = correr({"crear", "--proyecto", p.string(), "--nombre", "Marcados", "--camara", "A=" + (r / "A").string(),
                   "--camara", "B=" + (r / "B").string(), "--camara", "C=" + (r / "C").string(), "--sin-transcribir"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  c = correr({"analizar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  const Json fa = herramientas::leer_json(p / "footage_analysis.json");
  ASSERT_EQ(fa.size(), kTomas.size()) << fa.dump(1);
  ModeloConstante modelo;
  Json tr = Json::object();
  for (const auto& [video, fila] : fa.items()) tr[video] = ostrival::transcribe_audio(video, &modelo, {"es"});
  herramientas::escribir_json(p / "transcripts.json", tr, herramientas::kFormaIndent2);
}

// The footage and its analysed project, made once for all the tests of a run, and what it held then.
fs::path* analizado = nullptr;
std::map<std::string, std::size_t> huella_analizado;

class Marcados : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path r = prueba_motor::plantilla("marcados", hacer_analizado);
    if (r.empty()) return;
    analizado = new fs::path(r);
    huella_analizado = prueba_motor::huella(r);
  }
  static void TearDownTestSuite() {
    if (analizado) {
      EXPECT_EQ(prueba_motor::huella(*analizado), huella_analizado) << "a test changed the shared project";
    }
    delete analizado;
    analizado = nullptr;
  }
  // Each test edits a copy of the analysed project; the footage it names is the shared one.
  void SetUp() override {
    ASSERT_TRUE(analizado) << "the analysed project was not made";
    fs::copy(*analizado / "proyecto", dir(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fa_ = herramientas::leer_json(dir() / "footage_analysis.json");
  }
  fs::path dir() const { return tmp_ / "proyecto"; }
  std::string v(const std::string& camara, const std::string& nombre) const { return (*analizado / camara / nombre).string(); }
  static std::vector<Json> de_tipo(const std::vector<Json>& ev, const std::string& tipo) {
    std::vector<Json> r;
    for (const auto& e : ev)
      if (e["tipo"] == tipo) r.push_back(e);
    return r;
  }
  static std::string codigo_error(const prueba_motor::Corrida& c) {
    const auto e = de_tipo(c.eventos, "error");
    return e.size() == 1 ? e[0]["codigo"].get<std::string>() : "sin un error: " + c.error;
  }
  prueba_motor::Corrida marcar(const std::vector<std::string>& rutas) const {
    std::vector<std::string> a = {"decidir-discursos", "--proyecto", dir().string()};
    for (const auto& r : rutas) a.insert(a.end(), {"--marcar", r});
    return correr(a);
  }
  std::vector<std::string> nombres(const Json& piezas) const {
    std::vector<std::string> r;
    for (const Json& p : piezas) r.push_back(fs::path(p["video_file"].get<std::string>()).filename().string());
    return r;
  }

  // The engine runs without its people stage here too, as when the project was analysed.
  prueba::Entorno sin_personas_{"RUVO_PERSONAS_ANALISIS", "0"};
  Carpeta tmp_;
  Json fa_;
};

using V = std::vector<std::string>;

TEST_F(Marcados, MarcarDeshacerYRechazosDelComando) {
  auto c = marcar({v("A", "A002.mp4")});
  ASSERT_EQ(c.codigo, 0) << c.error;
  Json r = c.resultado();
  ASSERT_EQ(r["manuales"].size(), 1u) << r.dump(1);
  const Json registro = r["manuales"][0];
  EXPECT_EQ(nombres(registro["piezas"]), (V{"A001.mp4", "A002.mp4", "A003.mp4"})) << registro.dump(1);
  EXPECT_EQ(registro["piezas"][0]["antes"], true);
  EXPECT_EQ(registro["piezas"][0]["regla"], "voz") << "voice on both sides of each cut";
  EXPECT_EQ(r["cambiados"], Json::array({registro["id"]}));
  EXPECT_EQ(r["sumados"].size(), 2u);
  EXPECT_EQ(herramientas::leer_json(dir() / "firolento.json")["discursos"], r["manuales"]);
  // With the engine's services, its files go whole into the cut and may become voice shots.
  const auto a_mano = ruvo::servicios_del_proyecto().archivos_a_mano;
  const auto enteros = proyecto::camaras_y_enteros(dir(), a_mano).enteros;
  const auto de_voz = velandra::clips_de_voz_con(dir(), false, a_mano);
  ASSERT_TRUE(de_voz.has_value());
  for (const char* n : {"A001.mp4", "A002.mp4", "A003.mp4"}) {
    EXPECT_TRUE(enteros.count(v("A", n))) << n;
    EXPECT_TRUE(de_voz->count(v("A", n))) << n;
  }
  EXPECT_FALSE(enteros.count(v("B", "B001.mp4")));

  // Again: the same list, nothing changed, the file not replaced.
  struct stat antes{};
  ASSERT_EQ(::stat((dir() / "firolento.json").c_str(), &antes), 0);
  c = marcar({v("A", "A001.mp4")});
  r = c.resultado();
  EXPECT_EQ(r["cambiados"], Json::array());
  EXPECT_EQ(r["sumados"], Json::array());
  EXPECT_EQ(r["manuales"], Json::array({registro}));
  struct stat despues{};
  ::stat((dir() / "firolento.json").c_str(), &despues);
  EXPECT_EQ(antes.st_ino, despues.st_ino);
  EXPECT_EQ(antes.st_mtim.tv_nsec, despues.st_mtim.tv_nsec);

  // Undo: the record's empty state deletes it.
  c = correr({"decidir-discursos", "--proyecto", dir().string(), "--poner",
              R"([{"id": ")" + registro["id"].get<std::string>() + R"(", "piezas": []}])"});
  ASSERT_EQ(c.codigo, 0) << c.error;
  EXPECT_EQ(c.resultado()["manuales"], Json::array());
  EXPECT_EQ(herramientas::leer_json(dir() / "firolento.json")["discursos"], Json::array());

  // Paths that are not videos of the project, and one still in the analysis queue.
  herramientas::escribir_json(dir() / "cola_meta.json", Json{{v("A", "A004.mp4"), {{"duracion", 12.0}}}});
  EXPECT_EQ(codigo_error(marcar({v("A", "A004.mp4")})), "discurso_sin_analizar");
  EXPECT_EQ(codigo_error(marcar({v("A", "a002.mp4")})), "discurso_invalido");
  EXPECT_EQ(codigo_error(marcar({v("A", "A002.mp4") + "/"})), "discurso_invalido");

  // An empty records file: refused, left as it is, and named by the table's review list.
  prueba_motor::escribir(dir() / "firolento.json", "");
  EXPECT_EQ(codigo_error(marcar({v("A", "A002.mp4")})), "discursos_ilegibles");
  EXPECT_EQ(prueba_motor::leer(dir() / "firolento.json"), "");
  mesa::publicar(dir(), ruvo::servicios_de_la_mesa());
  const Json revisar = herramientas::leer_json(dir() / "mesa.json")["revisar"];
  bool nombrado = false;
  for (const Json& a : revisar) nombrado = nombrado || (a["c"] == "discursos_ilegibles" && a["n"] == "firolento.json");
  EXPECT_TRUE(nombrado) << revisar.dump();
}

TEST_F(Marcados, DosMotoresMarcandoALaVez) {
  for (int vuelta = 0; vuelta < 4; ++vuelta) {
    fs::remove(dir() / "firolento.json");
    prueba_motor::Motor uno({"decidir-discursos", "--proyecto", dir().string(), "--marcar", v("A", "A002.mp4")});
    prueba_motor::Motor otro({"decidir-discursos", "--proyecto", dir().string(), "--marcar", v("C", "C001.mp4")});
    ASSERT_EQ(uno.terminar(), 0) << uno.error();
    ASSERT_EQ(otro.terminar(), 0) << otro.error();
    const Json d = herramientas::leer_json(dir() / "firolento.json")["discursos"];
    ASSERT_EQ(d.size(), 2u) << "vuelta " << vuelta << ": " << d.dump();
    EXPECT_NE(d[0]["id"], d[1]["id"]) << "vuelta " << vuelta;
  }
}

TEST_F(Marcados, ArmarConUnDiscursoMarcado) {
  const std::string rec = (*analizado / "Audio" / "ZOOM0001.WAV").string();
  // The recorder placed on the day with the long middle file measured in it (as the fine sync
  // leaves it), the short files around it not.
  const Json por_clip = {{v("A", "A002.mp4"), {{"pos_s", 15.0}, {"ok", true}, {"motivo", ""}}}};
  const Json fichas = {{rec, {{"clase", "voz"}, {"duracion_s", 120.0}, {"nivel_db", -30.0},
                              {"anclaje", {{"estado", "anclado"}, {"epoch", kDia0}}},
                              {"sincronia", {{"estado", "fino"}, {"epoch", kDia0}, {"camaras", Json::array()}, {"por_clip", por_clip}}}}}};
  velandra::guardar_velandra(dir(), fichas, (*analizado / "Audio").string());
  ASSERT_EQ(marcar({v("A", "A002.mp4")}).codigo, 0);

  const std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {{"RUVO_MIC_SOLO_VOZ", "0"}};
  auto c = correr({"armar", "--proyecto", dir().string()}, entorno);
  ASSERT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  Json plan = herramientas::leer_json(dir() / "edit_plan.json");
  std::map<std::string, Json> por_archivo;
  for (const Json& e : plan["timeline"]) por_archivo[fs::path(e["video_file"].get<std::string>()).filename().string()] = e;
  for (const auto& [n, dur] : std::vector<std::pair<std::string, double>>{{"A001.mp4", 10}, {"A002.mp4", 90}, {"A003.mp4", 10}}) {
    ASSERT_TRUE(por_archivo.count(n)) << n << " " << plan["timeline"].dump(1);
    EXPECT_EQ(por_archivo[n]["reason"], "discurso_usuario") << n;
    EXPECT_DOUBLE_EQ(por_archivo[n]["start"].get<double>(), 0.0) << n;
    EXPECT_NEAR(por_archivo[n]["end"].get<double>(), dur, 0.05) << n;
  }
  ASSERT_TRUE(plan.contains("firolento"));
  EXPECT_EQ(plan["firolento"]["sin_angulo"], Json::array({{{"video_file", v("C", "C001.mp4")}, {"sync_confianza", 0.0}}}));
  ASSERT_TRUE(por_archivo.count("B001.mp4")) << plan["timeline"].dump(1);
  EXPECT_EQ(por_archivo["B001.mp4"]["is_speech"], true);
  // The two angles of one moment stacked: one on the main track, the other above it.
  const int pistas = por_archivo["B001.mp4"].value("track", -1) + por_archivo["A002.mp4"].value("track", -1);
  EXPECT_EQ(pistas, 1) << por_archivo["B001.mp4"].dump(1) << por_archivo["A002.mp4"].dump(1);
  const Json tabla = velandra::leer_velandra(dir())[rec]["sincronia"]["por_clip"];
  ASSERT_TRUE(tabla.contains(v("A", "A003.mp4"))) << tabla.dump(1);
  EXPECT_EQ(tabla[v("A", "A003.mp4")]["heredado"]["de"], v("A", "A002.mp4"));
  EXPECT_NEAR(tabla[v("A", "A003.mp4")]["pos_s"].get<double>(), 105.0, 0.05);

  // An unreadable records file: the cut without them and one warning.
  prueba_motor::escribir(dir() / "firolento.json", "{roto");
  c = correr({"armar", "--proyecto", dir().string()}, entorno);
  ASSERT_EQ(c.codigo, 0) << c.error.substr(c.error.size() > 3000 ? c.error.size() - 3000 : 0);
  int avisos = 0;
  for (const Json& a : de_tipo(c.eventos, "aviso")) avisos += a["codigo"] == "discursos_ilegibles";
  EXPECT_EQ(avisos, 1);
  plan = herramientas::leer_json(dir() / "edit_plan.json");
  for (const Json& e : plan["timeline"]) EXPECT_NE(e.value("reason", ""), "discurso_usuario") << e.dump();
  EXPECT_FALSE(plan.contains("firolento"));
  EXPECT_EQ(prueba_motor::leer(dir() / "firolento.json"), "{roto");
}

TEST_F(Marcados, ElInterruptorDeCadenasJuzgaLosTresComoUnaToma) {
  const tramonte::ServiciosCorte s = ruvo::servicios_del_corte(ostrival::detector_del_analisis());
  const Json tr = herramientas::leer_json(dir() / "transcripts.json");
  {
    prueba::Entorno apagado("RUVO_PELBRANO", std::nullopt);
    pelbrano::preparar(s.cadenas, dir(), fa_, tr);
    EXPECT_TRUE(pelbrano::GRUPO().empty());
  }
  prueba::Entorno encendido("RUVO_PELBRANO", "1");
  pelbrano::preparar(s.cadenas, dir(), fa_, tr);
  for (const char* n : {"A001.mp4", "A002.mp4", "A003.mp4"})
    EXPECT_EQ(pelbrano::GRUPO()[v("A", n)], v("A", "A001.mp4")) << n << pelbrano::GRUPO().dump(1);
  EXPECT_FALSE(pelbrano::GRUPO().contains(v("B", "B001.mp4")));
}

}  // namespace
