// The parts of the analysis run that stand on their own: the command line, the offset table by
// camera, the recipes and stamps, the memory cap's sample files, scene entries, the summary, the
// scene cache test, the partial quality file and the dated backups.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "ostrival/analisis_archivos.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_recetas.h"
#include "prueba/carpeta.h"
#include "sellos/sellos.h"
#include "ostrival/analisis_run.h"
#include "ostrival/programa/linea.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// The folder is removed before it is created, so what an earlier test or an aborted run wrote
// there cannot reach the caller. Call it once per test, before writing any file.
fs::path temporal(const std::string& nombre) {
  fs::path p = prueba::carpeta("analisis-partes");
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Collects the lines the analysis prints while the object lives. The callback keeps the object's
// address, so the object must stay where it was built. The destructor's body swaps in an empty
// callback before v is destroyed, so later output cannot reach a dead vector.
class Lineas {
 public:
  Lineas() {
    ostrival::fijar_salida_analisis([this](const std::string& l) { v.push_back(l); });
  }
  ~Lineas() { ostrival::fijar_salida_analisis({}); }
  std::vector<std::string> v;
};

// Turns the parser's exit request into a number a test can compare. -1 means the arguments were
// accepted, which keeps that case apart from the 0 of a help request. An exception of another type
// is not caught and fails the test.
int estado_de(const std::vector<std::string>& args) {
  try {
    ostrival::leer_args(args);
  } catch (const herramientas::SalidaPedida& s) {
    return s.codigo;
  }
  return -1;
}

TEST(LineaAnalisis, OpcionesYValores) {
  // --cam-offset takes a variable number of values: 1.5 and -0.2 are both read as numbers, the
  // second despite its leading dash, and /b ends the list and joins /a as a folder. Both
  // --output=/o and the separate form of --model are covered.
  const auto a = ostrival::leer_args({"/a", "--rescan", "--output=/o", "--cam-offset", "1.5", "-0.2", "/b", "--model", "tiny"});
  EXPECT_EQ(a.folders, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(a.force_rescan);
  EXPECT_EQ(a.output_dir, "/o");
  EXPECT_EQ(a.cam_offsets, (std::vector<double>{1.5, -0.2}));
  EXPECT_EQ(a.model, "tiny");
  EXPECT_FALSE(a.no_transcribe);

  // An option that follows at once leaves the offset list present but empty. The last check of
  // this test shows the other state, no list at all when the option is not given, so code that
  // reads cam_offsets has to tell the two apart.
  const auto b = ostrival::leer_args({"--cam-offset", "--no-transcribe"});
  ASSERT_TRUE(b.cam_offsets.has_value());
  EXPECT_TRUE(b.cam_offsets->empty());
  EXPECT_TRUE(b.no_transcribe);
  EXPECT_EQ(ostrival::leer_args({}).model, "base");
  EXPECT_FALSE(ostrival::leer_args({}).cam_offsets.has_value());
}

TEST(LineaAnalisis, RechazosYAyuda) {
  struct Caso {
    std::vector<std::string> args;
    int estado;
  };
  // Status 2 covers an unknown option, a missing value, an option standing where a value is due, a
  // value given to a switch and a number that does not parse. The last row fixes the order: -h
  // comes first and ends the parse with 0 before the unknown option counts.
  for (const auto& c : std::vector<Caso>{{{"--desconocida"}, 2},
                                         {{"--model"}, 2},
                                         {{"--manifest", "--no-transcribe"}, 2},
                                         {{"--no-transcribe=1"}, 2},
                                         {{"--cam-offset=x"}, 2},
                                         {{"--help"}, 0},
                                         {{"-h", "--desconocida"}, 0}}) {
    testing::internal::CaptureStderr();
    // Standard output is captured only to keep the help text out of the test log. The check reads
    // standard error, where a rejected command line must print its usage.
    testing::internal::CaptureStdout();
    EXPECT_EQ(estado_de(c.args), c.estado) << c.args.front();
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.estado == 2) { EXPECT_NE(err.find("usage: ostrival"), std::string::npos); }
  }
}

TEST(Desfases, CadaValorVaALaCamaraDeSuCarpeta) {
  Lineas l;
  const std::vector<fs::path> carpetas = {"/f/Cam A", "/f/drone"};
  const Json ids = {{"/f/Cam A/x.mp4", "cam_principal"}, {"/f/drone/y.mp4", "cam_drone"}};
  // The ids are keyed by clip path, so a folder gets its camera through a clip inside it: /f/Cam A
  // holds x.mp4, whose id is cam_principal, and the first value, 1.5, goes there. Values and
  // folders pair up by position.
  EXPECT_EQ(ostrival::tabla_desfases({1.5, -2.0}, carpetas, ids), (Json{{"cam_principal", 1.5}, {"cam_drone", -2.0}}));
  EXPECT_TRUE(l.v.empty());
  // A folder without videos takes the id of its name; a value without folder is dropped, with a warning.
  EXPECT_EQ(ostrival::tabla_desfases({1.0, 2.0, 3.0}, {"/f/Sin Videos", "/f/drone"}, ids),
            (Json{{"cam_sin_videos", 1.0}, {"cam_drone", 2.0}}));
  ASSERT_EQ(l.v.size(), 1u);
  EXPECT_NE(l.v[0].find("3 valor(es) para 2 carpeta(s)"), std::string::npos);
  EXPECT_TRUE(ostrival::tabla_desfases({}, carpetas, ids).empty());
}

TEST(Recetas, HashesYSellos) {
  EXPECT_EQ(sellos::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 1000 bytes span several 64-byte SHA-1 blocks, which the three-byte input does not. Twelve
  // digits is also the length of a recipe hash, as checked below.
  EXPECT_EQ(sellos::sha1_hex(std::string(1000, 'a')).substr(0, 12), "291e9a6c6699");
  // The canonical text sorts keys at every level and escapes non-ASCII characters, so the order in
  // which an object was filled cannot change its hash.
  EXPECT_EQ(sellos::texto_canonico(Json{{"b", 1}, {"a", {{"d", "ñ"}, {"c", 1.5}}}}),
            "{\"a\": {\"c\": 1.5, \"d\": \"\\u00f1\"}, \"b\": 1}");

  const fs::path d = temporal("recetas");
  ::unsetenv("RUVO_VT");
  // r1 and r2 differ only in the order of the languages, which must change the transcription hash
  // and leave the other two alone. r3 repeats r1's arguments with RUVO_VT set instead of unset,
  // which must change the reading hash.
  const Json r1 = ostrival::_recetas(d, "base", {"es", "he"});
  const Json r2 = ostrival::_recetas(d, "base", {"he", "es"});
  ::setenv("RUVO_VT", "", 1);
  const Json r3 = ostrival::_recetas(d, "base", {"es", "he"});
  ::unsetenv("RUVO_VT");
  EXPECT_EQ(r1.size(), 3u);
  EXPECT_EQ(r1["audio"], r2["audio"]);
  EXPECT_NE(r1["transcripcion"], r2["transcripcion"]);
  EXPECT_EQ(r1["lectura"], r2["lectura"]);
  EXPECT_NE(r1["lectura"], r3["lectura"]);
  EXPECT_EQ(r1["transcripcion"].get<std::string>().size(), 12u);
  // Each hash is recorded once, with its datum.
  const Json s = herramientas::leer_json(d / "sellos.json");
  // Three calls with three hashes each make nine, but only five are distinct: one for audio, two
  // for transcription and two for reading.
  EXPECT_EQ(s["recetas"].size(), 5u);
  EXPECT_EQ(s["recetas"][r1["lectura"].get<std::string>()]["dato"], "lectura");

  // Only the recipes named in the list enter the row's stamp, so the transcription hash in r1 is
  // left out.
  EXPECT_EQ(sellos::fila(r1, 42, {"lectura", "audio"}),
            (Json{{"motor", sellos::version_app()}, {"bytes", 42}, {"lectura", r1["lectura"]}, {"audio", r1["audio"]}}));
  Json fila = Json::object();
  // A transcript that carries an error gets no stamp, so the row does not claim a finished
  // transcription. The same call with a result free of errors adds it.
  sellos::transcripcion(fila, {{"error", "x"}}, "h");
  EXPECT_FALSE(fila.contains("sello"));
  sellos::transcripcion(fila, Json::object(), "h");
  EXPECT_EQ(fila["sello"], (Json{{"motor", sellos::version_app()}, {"transcripcion", "h"}}));
}

TEST(TopeMemoria, UnaMuestraPorCarpetaPadre) {
  const fs::path d = temporal("tope");
  medios_prueba::Video chico;
  medios_prueba::Video grande;
  grande.ancho = 640;
  grande.alto = 360;
  fs::create_directories(d / "cam" / "sub");
  fs::copy_file(medios_prueba::video(chico), d / "cam" / "a.mp4");
  fs::copy_file(medios_prueba::video(grande), d / "cam" / "b.mp4");  // same folder: not sampled
  // 640 by 360 is 230,400 pixels, or 0.2304 megapixels. Had b.mp4 been sampled too, the result
  // would be that figure and not the 0.0576 of the first clip.
  EXPECT_NEAR(ostrival::megapixeles_muestra({d / "cam" / "a.mp4", d / "cam" / "b.mp4"}), 0.0576, 1e-9);
  fs::copy_file(medios_prueba::video(grande), d / "cam" / "sub" / "c.mp4");
  // The subfolder is a parent folder of its own, so c.mp4 is sampled as well and the larger of the
  // two samples is returned.
  EXPECT_NEAR(ostrival::megapixeles_muestra({d / "cam" / "a.mp4", d / "cam" / "sub" / "c.mp4"}), 0.2304, 1e-9);
  std::ofstream(d / "roto.mp4") << "no es video";
  EXPECT_EQ(ostrival::megapixeles_muestra({d / "roto.mp4"}), 0.0);
  ::setenv("RUVO_WORKERS", "3", 1);
  // The worker count from the environment is returned as it stands, even when the only sample file
  // cannot be measured.
  EXPECT_EQ(ostrival::_tope_por_memoria({d / "roto.mp4"}), 3);
  ::unsetenv("RUVO_WORKERS");
}

TEST(EntradaEscena, GeometriaRedondeadaYCamposOpcionales) {
  const Json escena = {{"scene_index", 2}, {"start_sec", 1.23456}, {"end_sec", 2.0004}, {"duration", 0.76584},
                       {"pos_ratio", 0.33333}, {"scene_type", "general"}, {"timecode_start", "00:00:01.235"},
                       {"timecode_end", "00:00:02.000"}};
  // Times and the position ratio are rounded to three decimals: 1.23456 becomes 1.235 and 0.33333
  // becomes 0.333. With no quality data the entry still gets its fields, with "error" as quality
  // and 0.0 as blur.
  const Json e = ostrival::entrada_escena(escena, Json::object());
  EXPECT_EQ(e["start_time"], 1.235);
  EXPECT_EQ(e["end_time"], 2.0);
  EXPECT_EQ(e["position_ratio"], 0.333);
  EXPECT_EQ(e["quality"], "error");
  EXPECT_EQ(e["blur_score"], 0.0);
  EXPECT_EQ(e.size(), 15u);
  EXPECT_FALSE(e.contains("highlight_series"));

  Json con_error = escena;
  con_error["error"] = "falló";
  // Both inputs carry an error here and the scene's must win over the one in the quality data. The
  // blur score passes through unrounded, unlike the times.
  const Json q = {{"blur_score", 12.3456}, {"quality", "good"}, {"highlight_series", Json::array({1})}, {"error", "no"}};
  const Json f = ostrival::entrada_escena(con_error, q);
  EXPECT_EQ(f["blur_score"], 12.3456);
  // The 15 fixed fields plus the two optional ones. The positions checked below matter because the
  // file keeps insertion order: the series sits at index 14, one fixed field follows it, and the
  // error closes the entry.
  EXPECT_EQ(f.size(), 17u);
  std::vector<std::string> orden;
  for (const auto& [k, _] : f.items()) orden.push_back(k);
  EXPECT_EQ(orden[14], "highlight_series");
  EXPECT_EQ(orden.back(), "error");
  EXPECT_EQ(f["error"], "falló");
  EXPECT_FALSE(ostrival::entrada_escena(escena, {{"highlight_series", Json::array()}}).contains("highlight_series"));
}

TEST(Resumen, CalidadesPorCuentaYOrdenDeAparicion) {
  Lineas l;
  Json fa = Json::object();
  Json escenas = Json::array();
  for (const char* q : {"overexposed", "blurry", "blurry", "overexposed", "too_dark", "blurry", "overexposed", "blurry",
                        "overexposed", "blurry", "overexposed", "too_dark"})
    escenas.push_back({{"quality", q}, {"highlight_regions", Json::array({1, 2})}});
  // A scene without quality or regions counts as "unknown" in the breakdown and adds nothing to
  // the highlight total.
  escenas.push_back(Json::object());
  fa["/x/foto.jpg"] = {{"type", "photo"}, {"scene_count", 13}, {"scenes", escenas}};
  ostrival::resumen(fa, false);
  std::vector<std::string> desglose;
  bool dentro = false;
  for (const auto& x : l.v) {
    if (x == "Quality breakdown:") {
      dentro = true;
      continue;
    }
    if (dentro && x.rfind("  ", 0) == 0) desglose.push_back(x);
    if (dentro && x.rfind("  ", 0) != 0) dentro = false;
  }
  // Overexposed and blurry both reach 5, and the tie goes to the one seen first. Sorting by name
  // would put blurry on top.
  EXPECT_EQ(desglose, (std::vector<std::string>{"  overexposed          5", "  blurry               5",
                                                "  too_dark             2", "  unknown              1"}));
  // Twelve scenes with two regions each give 24.
  EXPECT_NE(std::find(l.v.begin(), l.v.end(), "Highlight regions detected: 24"), l.v.end());
  EXPECT_NE(std::find(l.v.begin(), l.v.end(), "Total scenes:    13"), l.v.end());
}

TEST(CacheEscenas, SirveSoloConElMismoSello) {
  const fs::path d = temporal("cache");
  const fs::path v = d / "v.mp4";
  std::ofstream(v) << "12345";
  const Json s = ostrival::_sello(v);
  EXPECT_EQ(s["size"], 5);
  Json e = {{"mtime", s["mtime"]}, {"size", 5}, {"scenes", Json::array()}, {"meta", nullptr}};
  EXPECT_TRUE(ostrival::_cache_escenas_sirve(e, v));  // an empty scene list counts
  Json otra = e;
  otra["size"] = 6;
  EXPECT_FALSE(ostrival::_cache_escenas_sirve(otra, v));
  otra = e;
  // One millisecond is enough to reject the entry, so the time has to be compared without
  // tolerance.
  otra["mtime"] = s["mtime"].get<double>() + 0.001;
  EXPECT_FALSE(ostrival::_cache_escenas_sirve(otra, v));
  otra = e;
  otra["scenes"] = nullptr;
  EXPECT_FALSE(ostrival::_cache_escenas_sirve(otra, v));
  EXPECT_FALSE(ostrival::_cache_escenas_sirve(nullptr, v));
  EXPECT_FALSE(ostrival::_cache_escenas_sirve(e, d / "no-existe.mp4"));
  EXPECT_TRUE(ostrival::_sello(d / "no-existe.mp4").empty());

  Lineas l;
  // A cache that does not parse must not stop the run: it reads as an empty object, with one
  // warning line, and the scenes are then detected again.
  std::ofstream(d / "escenas_cache.json") << "{roto";
  EXPECT_EQ(ostrival::_cache_escenas_leer(d), Json::object());
  ASSERT_EQ(l.v.size(), 1u);
  EXPECT_EQ(l.v[0].rfind("[cache] escenas_cache.json ilegible (", 0), 0u);
}

TEST(CalidadParcial, VuelveSoloLoDeArchivosSinCambios) {
  const fs::path d = temporal("parcial");
  const fs::path a = d / "a.mp4", b = d / "b.mp4";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  Lineas l;
  ostrival::MapaCalidad m;
  // Entries are keyed by clip path and scene index, so a clip can have several and they need not
  // be consecutive.
  m[{a.string(), 0}] = {{"quality", "good"}};
  m[{a.string(), 3}] = {{"quality", "blurry"}};
  m[{b.string(), 1}] = {{"quality", "good"}};
  ostrival::_calidad_parcial_guardar(d, m);
  EXPECT_EQ(ostrival::_calidad_parcial_leer(d), m);
  // b changes 5 s later: its scenes are measured again.
  struct timespec t[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
  // UTIME_OMIT leaves the access time alone and only the modification time moves. The size stays
  // at one byte, so the time alone must give the change away. The two entries of a.mp4 survive.
  ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), t, 0), 0);
  const auto r = ostrival::_calidad_parcial_leer(d);
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(r.count({b.string(), 1}), 0u);
  std::ofstream(d / "calidad_parcial.json") << "no";
  EXPECT_TRUE(ostrival::_calidad_parcial_leer(d).empty());
}

TEST(Respaldos, CopiasFechadasYSoloLasCincoUltimas) {
  const fs::path d = temporal("respaldo");
  Lineas l;
  std::ofstream(d / "footage_analysis.json") << "{}";
  fs::create_directories(d / "respaldo");
  // Six old copies plus the one made now are seven, so two have to go, and the one dated 20000100
  // is the oldest. The limit counts each kind of file by itself, which is why the old transcripts
  // copy stays.
  for (int i = 0; i < 6; ++i) std::ofstream(d / "respaldo" / ("footage_analysis.2000010" + std::to_string(i) + "-000000.json")) << "{}";
  std::ofstream(d / "respaldo" / "transcripts.20000101-000000.json") << "{}";
  const auto hechas = ostrival::respaldar_cache(d);
  ASSERT_EQ(hechas.size(), 1u);
  EXPECT_TRUE(fs::exists(d / "footage_analysis.json"));
  int fa = 0;
  for (const auto& e : fs::directory_iterator(d / "respaldo"))
    if (e.path().filename().string().rfind("footage_analysis.", 0) == 0) ++fa;
  EXPECT_EQ(fa, 5);
  EXPECT_TRUE(fs::exists(hechas[0]));
  EXPECT_FALSE(fs::exists(d / "respaldo" / "footage_analysis.20000100-000000.json"));
  EXPECT_TRUE(fs::exists(d / "respaldo" / "transcripts.20000101-000000.json"));
  EXPECT_EQ(l.v[0], "[rescan] Respaldo guardado: respaldo/" + hechas[0].filename().string());
}

}  // namespace
