// The plan rows: chronological key, whole frames, the duration control, the per-file cap and the
// covering of invisible cuts.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <tuple>

#include "carpeta.h"
#include "perfilador_falso.h"
#include "tramonte/tramonte.h"
#include "tramonte/ensamblado.h"
#include "trimming/trimming.h"

namespace tramonte {
namespace {

using tramonte_prueba::PerfiladorFalso;

TEST(EnCuadros, WorkedValues) {
  struct Caso {
    double inicio, fin, largo, fps, a, b;
  };
  const std::vector<Caso> casos = {{10.0, 30.0, 5.0, 23.976, 10.01, 15.015}, {26.0, 30.0, 5.0, 25, 25.0, 30.0},
                                   {0.2, 3.0, 2.5, 25, 0.2, 2.68},           {10.0, 30.0, 5.0, 0, 10.0, 15.0},
                                   {0.0, 0.01, 0.001, 25, 0.0, 0.04}};
  for (const auto& c : casos) {
    const auto [a, b] = _en_cuadros(c.inicio, c.fin, c.largo, c.fps);
    EXPECT_DOUBLE_EQ(a, c.a) << c.inicio << " " << c.fps;
    EXPECT_DOUBLE_EQ(b, c.b) << c.inicio << " " << c.fps;
  }
}

TEST(OrdenTimeline, SequenceNumbers) {
  const std::vector<std::pair<std::string, std::uint64_t>> casos = {
      {"", 0}, {"/d/0105-0007.MP4", 7}, {"CAM1_003.mp4", 3}, {"/x9/sin.mp4", 0}, {"a12.b.mp4", 12},
      {"/d/C\xd9\xa1_\xd9\xa0\xd9\xa0\xd9\xa7.mp4", 7},  // Arabic-Indic digits: C١_٠٠٧
      {"/d/\xef\xbc\x91\xef\xbc\x92.mov", 12}};          // full-width １２
  for (const auto& [p, n] : casos) EXPECT_EQ(_clip_seq_num(p), n) << p;
}

TEST(OrdenTimeline, DaysThenTrustedClocksThenSequenceAcrossCameras) {
  const Json fa = {
      {"/d/dia0_tarde.mp4", {{"session_index", 0}, {"recording_start_time", 82800.0}, {"time_source", "creation_time"}}},
      {"/d/dia1_manana.mp4", {{"session_index", 1}, {"recording_start_time", 32400.0}, {"time_source", "creation_time"}}},
      {"/d/C0001.mp4", {{"session_index", 0}, {"recording_start_time", 10.0}, {"time_source", "mtime"}, {"camera_id", "cam_2"}}},
      {"/d/D0001.mp4", {{"session_index", 0}, {"recording_start_time", 5.0}, {"time_source", "creation_time"},
                        {"sync_method", "sequence_fallback"}, {"camera_id", "cam_1"}}},
      {"/d/E0002.mp4", {{"session_index", 0}, {"camera_id", "cam_1"}, {"time_source", "creation_time"}}},
      {"/d/cero.mp4", {{"session_index", 0}, {"recording_start_time", 0.0}, {"time_source", "creation_time"}}},
      {"/d/F0001.mp4", {{"session_index", 1}, {"time_source", "mtime"}, {"camera_id", "camx"}}},
  };
  std::vector<Fila> filas;
  for (const char* v : {"/d/F0001.mp4", "/d/dia1_manana.mp4", "/d/E0002.mp4", "/d/C0001.mp4", "/d/D0001.mp4",
                        "/d/dia0_tarde.mp4", "/d/cero.mp4", "/d/fuera.mp4"})
    filas.push_back({Json{{"video_file", v}, {"in_point", 1.0}}, Json{{"start", 2.0}}});
  ordenar_filas(filas, fa);
  std::vector<std::string> orden;
  for (const auto& f : filas) orden.push_back(f.first["video_file"]);
  // Day 0: clocks (0 before 23:00), then sequence 0 (no row), 1 by camera (1 before 2), 2; day 1.
  EXPECT_EQ(orden, (std::vector<std::string>{"/d/cero.mp4", "/d/dia0_tarde.mp4", "/d/fuera.mp4", "/d/D0001.mp4",
                                             "/d/C0001.mp4", "/d/E0002.mp4", "/d/dia1_manana.mp4", "/d/F0001.mp4"}));
  const ClaveTimeline k = _timeline_sort_key(Json{{"video_file", "/d/cero.mp4"}, {"in_point", 3.0}}, fa);
  EXPECT_EQ(k.forma, 0);
  EXPECT_EQ(k.hora, 3.0);
  EXPECT_EQ(_timeline_sort_key(Json{{"video_file", "/d/cero.mp4"}}, fa, 4.5).hora, 4.5);
}

Fila fila(const std::string& v, double a, double b, Json clip = Json::object(), Json seg = Json::object()) {
  clip["video_file"] = v;
  seg["start"] = a;
  seg["end"] = b;
  return {clip, seg};
}

std::vector<std::string> marcas(const std::vector<Fila>& fs) {
  std::vector<std::string> r;
  for (const auto& f : fs) {
    std::ostringstream o;
    o << f.first["video_file"].get<std::string>() << ":" << f.second["start"].get<double>();
    r.push_back(o.str());
  }
  return r;
}

TEST(TaparCortes, AShotOfAnotherCameraGoesBetween) {
  const Json fa = {{"X", {{"camera_id", "cam_1"}, {"recording_start_time", 100.0}}},
                   {"Y", {{"camera_id", "cam_2"}, {"recording_start_time", 100.0}}},
                   {"Z", {{"camera_id", "cam_1"}, {"recording_start_time", 100.0}}}};
  struct Caso {
    const char* nombre;
    std::vector<Fila> filas;
    std::vector<std::string> esperado;
    long long cuenta;
  };
  std::vector<Fila> lejos = {fila("X", 10, 20), fila("X", 20.5, 30)};
  for (int i = 0; i < 11; ++i) lejos.push_back(fila("Z", 100 + i, 100.5 + i));
  lejos.push_back(fila("Y", 23, 25));  // i + 13
  std::vector<Fila> mas_lejos = lejos;
  mas_lejos.insert(mas_lejos.begin() + 2, fila("Z", 99, 99.5));  // pushes Y to i + 14
  std::vector<std::string> lejos_esperado = marcas(lejos);
  lejos_esperado.insert(lejos_esperado.begin() + 1, lejos_esperado.back());
  lejos_esperado.pop_back();
  const std::vector<Caso> casos = {
      {"X Y X", {fila("X", 10, 20), fila("X", 20.5, 30), fila("Y", 23, 25)}, {"X:10", "Y:23", "X:20.5"}, 1},
      {"15.0 away", {fila("X", 10, 20), fila("X", 20.5, 30), fila("Y", 35, 36)}, {"X:10", "Y:35", "X:20.5"}, 1},
      {"15.01 away", {fila("X", 10, 20), fila("X", 20.5, 30), fila("Y", 35.01, 36)}, {"X:10", "X:20.5", "Y:35.01"}, 0},
      {"gap 1.5 is seen", {fila("X", 10, 20), fila("X", 21.5, 30), fila("Y", 20, 25)}, {"X:10", "X:21.5", "Y:20"}, 0},
      {"gap 1.49", {fila("X", 10, 20), fila("X", 21.49, 30), fila("Y", 20, 25)}, {"X:10", "Y:20", "X:21.49"}, 1},
      {"same camera other file", {fila("X", 10, 20), fila("X", 20.5, 30), fila("Z", 20, 25)}, {"X:10", "X:20.5", "Z:20"}, 0},
      {"first candidate wins", {fila("X", 10, 20), fila("X", 20.5, 30), fila("Y", 31, 32), fila("Y", 20, 21)},
       {"X:10", "Y:31", "X:20.5", "Y:20"}, 1},
      {"i+13 considered", lejos, lejos_esperado, 1},
      {"i+14 not", mas_lejos, marcas(mas_lejos), 0},
      {"three touching", {fila("X", 0, 5), fila("X", 5.2, 10), fila("X", 10.2, 15), fila("Y", 5, 6), fila("Y", 10, 11)},
       {"X:0", "Y:5", "X:5.2", "Y:10", "X:10.2"}, 2},
  };
  for (const auto& c : casos) {
    const auto [r, n] = _tapar_cortes_invisibles(c.filas, fa);
    EXPECT_EQ(marcas(r), c.esperado) << c.nombre;
    EXPECT_EQ(n, c.cuenta) << c.nombre;
  }
  // One camera: nothing moves.
  const auto [r, n] = _tapar_cortes_invisibles({fila("X", 10, 20), fila("X", 20.5, 30), fila("Z", 23, 25)}, fa);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(marcas(r), (std::vector<std::string>{"X:10", "X:20.5", "Z:23"}));
}

TEST(DuracionElegida, CapToTheBestPartAndDropUnderARaisedMinimum) {
  const Json fa = {{"/v/a.mp4", {{"metadata", {{"fps", 25}}}}}, {"/v/b.mp4", {{"metadata", Json::object()}}}};
  PerfiladorFalso f;
  Medidas m = f.medidas();
  m.pick_window = [](const Json& clip, const Json&, double dur, bool) -> std::optional<Tramo> {
    const double fin = clip["end"].get<double>();
    return Tramo{fin - dur + 0.3, fin + 0.3};  // runs past the end: the frames slide it back
  };
  const Json clip = {{"scene_index", 4}, {"scene_type", "dance"}, {"score", 55}};
  const std::vector<Fila> filas = {
      fila("/v/a.mp4", 0, 20, clip),                                    // capped to the end
      fila("/v/a.mp4", 30, 35.02, clip),                                // within half a frame + 0.001
      fila("/v/b.mp4", 0, 1.5, clip, {{"r_ventana", {{"mov", 1.2}}}}),  // under the minimum
      fila("/v/b.mp4", 10, 11.9995, clip),                              // just under, within tolerance
      fila("/v/a.mp4", 0, 30, {{"is_speech", true}}),
      fila("/v/a.mp4", 0, 30, Json::object(), {{"reason", "full_speech_enforced"}}),
      fila("/v/a.mp4", 0, 1, Json::object(), {{"rescatado_usuario", true}}),
      fila("/v/a.mp4", 0, 1, {{"is_photo", true}}),
  };
  const auto [sin, d0] = _duracion_elegida(filas, std::nullopt, std::nullopt, fa, m);
  EXPECT_EQ(sin.size(), filas.size());
  EXPECT_TRUE(d0.empty());
  const auto [kept, discards] = _duracion_elegida(filas, 2.0, 5.0, fa, m);
  ASSERT_EQ(kept.size(), 7u);
  EXPECT_EQ(kept[0].second["start"], 15.0);
  EXPECT_EQ(kept[0].second["end"], 20.0);
  EXPECT_EQ(kept[1].second["end"], 35.02);
  EXPECT_EQ(kept[2].second["start"], 10);
  for (std::size_t i = 3; i < 7; ++i) EXPECT_EQ(kept[i].second, filas[i + 1].second);
  EXPECT_EQ(filas[0].second["end"], 20);  // the input is not changed
  ASSERT_EQ(discards.size(), 1u);
  EXPECT_EQ(discards[0].dump(), R"({"video_file":"/v/b.mp4","scene_index":4,"section":"dance","reason":"corto_tras_unir","start":0.0,"end":1.5,"score":55,"r_ventana":{"mov":1.2},"duration":1.5})");

  // A picker that fails: the centred window; a cap under the minimum drops the trimmed shot.
  m.pick_window = [](const Json&, const Json&, double, bool) -> std::optional<Tramo> { throw std::runtime_error("x"); };
  const auto [k2, d2] = _duracion_elegida({fila("/v/b.mp4", 0, 10, clip)}, 4.0, 3.0, fa, m);
  EXPECT_TRUE(k2.empty());
  ASSERT_EQ(d2.size(), 1u);
  EXPECT_EQ(d2[0]["start"], 3.5);
  EXPECT_EQ(d2[0]["end"], 6.5);
}

TEST(LimitarFragmentos, BestShotsOfEachFileStayInTimelineOrder) {
  const std::vector<Fila> filas = {
      fila("A", 0, 1, {{"score", 50}}, {{"score", 10}}),
      fila("A", 2, 3, {{"score", 50}}, {{"score", nullptr}}),  // ranks by the clip: 50
      fila("B", 0, 1, {{"score", 5}, {"is_speech", true}}),
      fila("A", 4, 5, {{"score", 50}}, {{"score", 0}}),         // 0 is used as 0
      fila("A", 6, 7, {{"score", 50}}, {{"score", 50}}),        // ties with row 1: the earlier stays
      fila("A", 8, 9, {{"score", 50}, {"scene_index", 2}}, {{"score", 30}, {"r_ventana", {{"foc", 2}}}}),
  };
  const auto [todas, d0] = _limitar_fragmentos(filas, std::nullopt);
  EXPECT_EQ(todas.size(), filas.size());
  EXPECT_TRUE(d0.empty());
  EXPECT_EQ(todas[1].second["puntaje"], 50);
  EXPECT_FALSE(todas[2].second.contains("puntaje"));
  const auto [kept, discards] = _limitar_fragmentos(filas, 2);
  EXPECT_EQ(marcas(kept), (std::vector<std::string>{"A:2", "B:0", "A:6"}));
  ASSERT_EQ(discards.size(), 3u);
  EXPECT_EQ(discards[0]["start"], 0);
  EXPECT_EQ(discards[1]["start"], 4);
  EXPECT_EQ(discards[2].dump(), R"({"video_file":"A","scene_index":2,"section":"","reason":"limite_por_clip","start":8.0,"end":9.0,"score":50,"puntaje":30,"r_ventana":{"foc":2},"duration":1.0})");
  // Identical rows are still told apart by position.
  const std::vector<Fila> iguales = {fila("A", 0, 1), fila("A", 0, 1), fila("A", 0, 1)};
  const auto [k3, d3] = _limitar_fragmentos(iguales, 1);
  EXPECT_EQ(k3.size(), 1u);
  EXPECT_EQ(d3.size(), 2u);
}

}  // namespace
}  // namespace tramonte

namespace tramonte {
namespace {

TEST(BloqueMusica, SetAndNotSetForms) {
  tramonte_prueba::Carpeta d;
  fs::create_directories(d / "musica");
  fs::create_symlink(d / "musica", d / "enlace");
  const Json no = build_music_info(std::string(), Json{{"trivasco", "no"}});
  EXPECT_EQ(no.dump(), R"({"file":null,"note":"No music file provided. Drop a song into the project music/ folder and re-run.","sync_strategy":"no"})");
  EXPECT_EQ(build_music_info(std::nullopt, Json::object())["sync_strategy"], "yes - cut on beat drops and key phrases");
  const Json si = build_music_info((d / "enlace" / ".." / "enlace" / "song.final.wav").string(), Json::object());
  EXPECT_EQ(si["file"], (fs::canonical(d.ruta()) / "musica" / "song.final.wav").string());
  EXPECT_EQ(si["filename"], "song.final.wav");
  EXPECT_EQ(si["format"], "WAV");
  EXPECT_EQ(si["bpm_preference"], "70-90");
  const Json rel = build_music_info("cancion.mp3", Json::object());
  EXPECT_TRUE(fs::path(rel["file"].get<std::string>()).is_absolute());
  EXPECT_EQ(rel["format"], "MP3");
}

}  // namespace
}  // namespace tramonte

namespace tramonte {
namespace reglas {

// Two cameras of one day: a.mp4 starts at day 1000, b.mp4 at day 1010 (25 fps each).
const Json kFa = {{"a.mp4", {{"recording_start_time", 1000.0}, {"time_source", "creation_time"}, {"camera_id", "cam_a"},
                             {"metadata", {{"fps", 25}}}}},
                  {"b.mp4", {{"recording_start_time", 1010.0}, {"time_source", "creation_time"}, {"camera_id", "cam_b"},
                             {"metadata", {{"fps", 25}}}}}};

Fila fila(const char* video, const char* tipo, double a, double b, double score, bool habla = false) {
  Json c = {{"video_file", video}, {"scene_type", tipo}, {"in_point", a}, {"out_point", b}, {"score", score}};
  Json s = {{"start", a}, {"end", b}, {"reason", habla ? "full_speech" : "movimiento suave"}};
  if (habla) c["is_speech"] = true;
  return {c, s};
}

// Day spans of the kept rows, in their order.
std::vector<std::pair<double, double>> dia(const std::vector<Fila>& f) {
  std::vector<std::pair<double, double>> r;
  for (const auto& [c, s] : f) {
    const double t0 = kFa[c["video_file"].get<std::string>()]["recording_start_time"].get<double>();
    r.emplace_back(t0 + s["start"].get<double>(), t0 + s["end"].get<double>());
  }
  return r;
}

// A take fused over its scenes plays each scene in that scene's section; a stretch too short for a
// shot stays with its neighbour; a speech, a whole take and a row inside one scene stay as they are.
TEST(ReglasDelCorte, UnaTomaUnidaSobreSusEscenasSeParteEnLaSeccionDeCadaEscena) {
  Json fa = kFa;
  fa["a.mp4"]["scenes"] = Json::array({{{"start_time", 0.0}, {"end_time", 100.0}, {"scene_type", "preparation"}},
                                       {{"start_time", 100.0}, {"end_time", 101.0}, {"scene_type", "couple"}},
                                       {{"start_time", 101.0}, {"end_time", 200.0}, {"scene_type", "ceremony"}},
                                       {{"start_time", 200.0}, {"end_time", 300.0}, {"scene_type", "dance"}}});
  Fila entera = fila("a.mp4", "preparation", 10.0, 120.0, 50);
  entera.second["entera"] = true;
  const std::vector<Fila> filas = {fila("a.mp4", "preparation", 50.0, 250.0, 50), fila("a.mp4", "preparation", 20.0, 40.0, 50),
                                   fila("a.mp4", "preparation", 90.0, 150.0, 60, true), entera,
                                   fila("a.mp4", "ceremony", 210.0, 230.0, 40)};
  const auto r = _filas_por_escenas(filas, fa, 2.0);
  std::vector<std::tuple<std::string, double, double>> visto;
  for (const auto& [c, s] : r) visto.emplace_back(c["scene_type"], s["start"].get<double>(), s["end"].get<double>());
  EXPECT_EQ(visto, (std::vector<std::tuple<std::string, double, double>>{{"preparation", 50.0, 101.0},
                                                                          {"ceremony", 101.0, 200.0},
                                                                          {"dance", 200.0, 250.0},
                                                                          {"preparation", 20.0, 40.0},
                                                                          {"preparation", 90.0, 150.0},
                                                                          {"preparation", 10.0, 120.0},
                                                                          {"dance", 210.0, 230.0}}));
  // Each part keeps the row's other fields.
  EXPECT_EQ(r[1].first["score"], 50);
  EXPECT_EQ(r[1].second["reason"], "movimiento suave");

  // Through the rules: the dance section is filled from the dance scene, not counted as preparation.
  const Json targets = {{"preparation", 10}, {"ceremony", 10}, {"dance", 10}};
  const auto cortes = _reglas_del_corte({filas[0]}, fa, Json::object(), Json::object(), targets, 2.0);
  std::map<std::string, double> largo;
  for (const auto& [c, s] : cortes.filas) {
    const double medio = (s["start"].get<double>() + s["end"].get<double>()) / 2;
    const std::string esperado = medio < 101 ? "preparation" : medio < 200 ? "ceremony" : "dance";
    EXPECT_EQ(c["scene_type"], esperado) << s.dump();
    largo[c["scene_type"].get<std::string>()] += s["end"].get<double>() - s["start"].get<double>();
  }
  for (const char* t : {"preparation", "ceremony", "dance"}) EXPECT_GE(largo[t], 8.0) << t;
}

TEST(ReglasDelCorte, UnaTomaLargaDaPlanosDeSuReglaRepartidosHastaElObjetivo) {
  const Json targets = {{"dance", 20}};
  auto r = _reglas_del_corte({fila("a.mp4", "dance", 0.0, 80.0, 50)}, kFa, Json::object(), Json::object(), targets, 2.0);
  const auto d = dia(r.filas);
  double total = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    EXPECT_LE(d[i].second - d[i].first, 5.0 + 1e-9);
    if (i) { EXPECT_GE(d[i].first - d[i - 1].second, trimming::VISIBLE_CUT_GAP - 1e-9); }
    total += d[i].second - d[i].first;
  }
  EXPECT_GE(total, 16.0);
  EXPECT_LE(total, 25.0);
  EXPECT_EQ(r.acortados, 1);
}

// A rebuild with other controls cuts on the grid of the cut it replaces: a take that leaves does
// not move the shots of the others. A grid laid for another shot length is not kept.
TEST(ReglasDelCorte, UnaRejillaGuardadaDaLosMismosPlanosAunqueOtraTomaSalga) {
  const Json targets = {{"dance", 20}};
  const Fila a = fila("a.mp4", "dance", 0.0, 80.0, 50);
  const Fila b = fila("b.mp4", "dance", 100.0, 160.0, 40);  // day 1110-1170, clear of a's 1000-1080
  const auto de_a = [](const ReglasCorte& r) {
    std::vector<std::pair<double, double>> v;
    for (const auto& [c, s] : r.filas)
      if (c["video_file"] == "a.mp4") v.emplace_back(s["start"].get<double>(), s["end"].get<double>());
    return v;
  };
  const auto ambas = _reglas_del_corte({a, b}, kFa, Json::object(), Json::object(), targets, 2.0);
  ASSERT_TRUE(ambas.rejilla.contains("dance"));
  EXPECT_EQ(ambas.rejilla["dance"][1], Json(5.0));
  ASSERT_FALSE(de_a(ambas).empty());

  const auto guardada = _reglas_del_corte({a}, kFa, Json::object(), Json::object(), targets, 2.0, ambas.rejilla);
  EXPECT_EQ(de_a(guardada), de_a(ambas));
  EXPECT_EQ(guardada.rejilla, ambas.rejilla);
  // Without it, a alone spreads over the target on a grid of its own.
  const auto nueva = _reglas_del_corte({a}, kFa, Json::object(), Json::object(), targets, 2.0);
  EXPECT_NE(de_a(nueva), de_a(ambas));

  const Json skill = {{"max_clip_duration", 4.0}};
  const auto otra = _reglas_del_corte({a}, kFa, Json::object(), skill, targets, 2.0, ambas.rejilla);
  EXPECT_EQ(otra.rejilla["dance"][1], Json(4.0));
  EXPECT_NE(otra.rejilla["dance"][0], ambas.rejilla["dance"][0]);
  for (const auto& [x, y] : de_a(otra)) EXPECT_LE(y - x, 4.0 + 1e-9);
}

// A take's floor (the shot a rebuild gives back to a take of the replaced cut) plays whole: it
// takes its moment after every other shot, so it moves none of them, and no section target drops it.
TEST(ReglasDelCorte, ElPisoDeUnaTomaEntraEnteroSinMoverLosDemas) {
  const auto de = [](const ReglasCorte& r, const char* v) {
    std::vector<std::pair<double, double>> x;
    for (const auto& [c, s] : r.filas)
      if (c["video_file"] == v) x.emplace_back(s["start"].get<double>(), s["end"].get<double>());
    return x;
  };
  for (const double objetivo : {200.0, 5.0}) {
    const Json targets = {{"dance", objetivo}};
    const auto solo = _reglas_del_corte({fila("a.mp4", "dance", 0.0, 60.0, 70)}, kFa, Json::object(), Json::object(), targets, 2.0);
    Fila piso = fila("b.mp4", "dance", 4.3, 9.3, 10);  // day 1014.3-1019.3, inside a's shots
    piso.second["piso"] = true;
    const auto r = _reglas_del_corte({fila("a.mp4", "dance", 0.0, 60.0, 70), piso}, kFa, Json::object(), Json::object(), targets,
                                     2.0, solo.rejilla);
    EXPECT_EQ(de(r, "a.mp4"), de(solo, "a.mp4")) << objetivo;
    EXPECT_EQ(de(r, "b.mp4"), (std::vector<std::pair<double, double>>{{4.3, 9.3}})) << objetivo;
  }
}

// Frames can bring two grid pieces of a take closer than a visible cut; the later one then starts
// where the cut would move it, whether it plays or leaves for its section's target.
TEST(ReglasDelCorte, LasPiezasDeLaRejillaQuedanAUnCorteVisible) {
  Json fa = kFa;
  fa["a.mp4"]["recording_start_time"] = 1000.02;
  const Json rejilla = {{"dance", Json::array({6.48, 5.0})}};
  for (const double objetivo : {200.0, 12.0}) {
    const auto r = _reglas_del_corte({fila("a.mp4", "dance", 0.0, 60.0, 70)}, fa, Json::object(), Json::object(),
                                     {{"dance", objetivo}}, 2.0, rejilla);
    std::vector<std::pair<double, double>> piezas;
    for (const auto& [c, s] : r.filas) piezas.emplace_back(s["start"].get<double>(), s["end"].get<double>());
    for (const Json& d : r.descartes) piezas.emplace_back(d["start"].get<double>(), d["end"].get<double>());
    std::sort(piezas.begin(), piezas.end());
    ASSERT_GE(piezas.size(), 5u) << objetivo;
    for (std::size_t i = 1; i < piezas.size(); ++i)
      EXPECT_GE(piezas[i].first - piezas[i - 1].second, trimming::VISIBLE_CUT_GAP - 1e-6) << objetivo << " " << i;
  }
}

TEST(ReglasDelCorte, DosCamarasDelMismoMomentoLoMuestranUnaVezConLaMejor) {
  // b.mp4 0-40 is day 1010-1050, inside a.mp4's 0-60 (day 1000-1060); a scores better.
  const Json targets = {{"dance", 200}};
  auto r = _reglas_del_corte({fila("a.mp4", "dance", 0.0, 60.0, 70), fila("b.mp4", "dance", 0.0, 40.0, 40)}, kFa,
                             Json::object(), Json::object(), targets, 2.0);
  const auto d = dia(r.filas);
  for (std::size_t i = 1; i < d.size(); ++i) EXPECT_GE(d[i].first, d[i - 1].second - 1e-9) << i;
  for (const auto& [c, s] : r.filas) EXPECT_EQ(c["video_file"], "a.mp4");
  EXPECT_GT(r.repetidos, 0);
  for (const Json& x : r.descartes) EXPECT_EQ(x["reason"], "mismo_momento");
}

TEST(ReglasDelCorte, ElDiscursoEnteroYSuOtroAnguloQuedanLaFraseNoSeCorta) {
  const Json tr = {{"a.mp4", {{"segments", Json::array({{{"start", 41.0}, {"end", 44.5}, {"text", "hola"}}})}}}};
  const Json targets = {{"ceremony", 60}, {"dance", 5}};
  // A whole speech of 20 s in both cameras (day 1100-1120), and b-roll whose grid shot would
  // start inside the phrase at 41-44.5.
  auto r = _reglas_del_corte({fila("a.mp4", "ceremony", 100.0, 120.0, 60, true), fila("b.mp4", "ceremony", 90.0, 110.0, 50, true),
                              fila("a.mp4", "dance", 38.0, 50.0, 60)},
                             kFa, tr, Json::object(), targets, 2.0);
  int discursos = 0;
  for (const auto& [c, s] : r.filas) {
    if (c.value("is_speech", false)) {
      ++discursos;
      EXPECT_DOUBLE_EQ(s["end"].get<double>() - s["start"].get<double>(), 20.0);
      continue;
    }
    const double a = s["start"].get<double>(), b = s["end"].get<double>();
    EXPECT_TRUE(b <= 41.0 + 1e-9 || a >= 44.5 - 1e-9 || (a <= 41.0 && b >= 44.5)) << a << "-" << b;
  }
  EXPECT_EQ(discursos, 2);
}

TEST(ReglasDelCorte, UnPlanoQueSobraEnSuSeccionDevuelveSuMomento) {
  // Day 1020-1025 is filmed by a.mp4 (speech section, score 60) and b.mp4 (dance, score 50): a's
  // shot holds the moment, then leaves its section, which is over its target with a better shot.
  const Json targets = {{"speech", 5}, {"dance", 5}};
  auto r = _reglas_del_corte({fila("a.mp4", "speech", 20.0, 25.0, 60), fila("a.mp4", "speech", 40.0, 45.0, 80),
                              fila("b.mp4", "dance", 10.0, 15.0, 50)},
                             kFa, Json::object(), Json::object(), targets, 2.0);
  EXPECT_EQ(dia(r.filas), (std::vector<std::pair<double, double>>{{1020.0, 1025.0}, {1040.0, 1045.0}}));
  ASSERT_EQ(r.filas.size(), 2u);
  EXPECT_EQ(r.filas[0].first["video_file"], "b.mp4");
  ASSERT_EQ(r.descartes.size(), 1u);
  EXPECT_EQ(r.descartes[0]["reason"], "sobra_en_seccion");
  EXPECT_EQ(r.repetidos, 0);
}

TEST(ReglasDelCorte, UnaSeccionMuyCortaTomaUnaRejillaMasDensa) {
  // One long take in the dance section, half of it already shown by the other camera's better
  // shots: the grid made for the whole take leaves the section well short; a denser one fills
  // what the free day holds.
  const Json targets = {{"dance", 30}, {"ceremony", 200}};
  std::vector<Fila> filas = {fila("a.mp4", "dance", 0.0, 60.0, 40)};
  for (double t = 0; t < 30; t += 6) filas.push_back(fila("b.mp4", "ceremony", t, t + 5.0, 90));
  auto r = _reglas_del_corte(filas, kFa, Json::object(), Json::object(), targets, 2.0);
  double baile = 0;
  for (const auto& [c, s] : r.filas)
    if (c["scene_type"] == "dance") baile += s["end"].get<double>() - s["start"].get<double>();
  // The first grid (a shot every 10 s of the take) gives 15 s; the densest (a shot every rule and
  // visible cut) about 22.5 s, all the free day holds.
  EXPECT_GE(baile, 20.0);
  const auto d = dia(r.filas);

  for (std::size_t i = 1; i < d.size(); ++i) EXPECT_GE(d[i].first, d[i - 1].second - 1e-9) << i;
}

TEST(ReglasDelCorte, DosPlanosDeUnaTomaMasCercaQueUnCorteVisibleSeSeparanOSeQuitan) {
  // a.mp4 0-5 and 5.6-10.6 would play as a jump: the later one starts a visible cut after the
  // first; 20-25 and 25.5-28 leave too little, so the later one leaves.
  const Json targets = {{"dance", 100}};
  auto r = _reglas_del_corte({fila("a.mp4", "dance", 0.0, 5.0, 60), fila("a.mp4", "dance", 5.6, 10.6, 50),
                              fila("a.mp4", "dance", 20.0, 25.0, 60), fila("a.mp4", "dance", 25.5, 28.0, 50)},
                             kFa, Json::object(), Json::object(), targets, 2.0);
  const auto d = dia(r.filas);
  ASSERT_EQ(d.size(), 3u);
  for (std::size_t i = 1; i < d.size(); ++i) EXPECT_GE(d[i].first - d[i - 1].second, trimming::VISIBLE_CUT_GAP) << i;
  EXPECT_DOUBLE_EQ(d[1].second, 1010.6);
  ASSERT_EQ(r.descartes.size(), 1u);
  EXPECT_EQ(r.descartes[0]["reason"], "separado_del_plano");
}

TEST(ReglasDelCorte, LaSeccionPasadaDeSuObjetivoPierdeLosPeoresPlanos) {
  const Json targets = {{"dance", 10}};
  auto r = _reglas_del_corte({fila("a.mp4", "dance", 0.0, 4.0, 30), fila("a.mp4", "dance", 10.0, 14.0, 80),
                              fila("a.mp4", "dance", 20.0, 24.0, 20), fila("a.mp4", "dance", 30.0, 34.0, 70)},
                             kFa, Json::object(), Json::object(), targets, 2.0);
  std::vector<double> quedan;
  for (const auto& [c, s] : r.filas) quedan.push_back(c["score"].get<double>());
  EXPECT_EQ(quedan, (std::vector<double>{80, 70}));
  EXPECT_EQ(r.sobrantes, 2);
  for (const Json& x : r.descartes) EXPECT_EQ(x["reason"], "sobra_en_seccion");
}

TEST(ReglasDelCorte, LoQueSobroEnElCorteAnteriorSigueFueraYNingunOtroSaleParaHacerLugar) {
  const Json targets = {{"dance", 10}};
  const std::vector<Fila> filas = {fila("a.mp4", "dance", 0.0, 4.0, 30), fila("a.mp4", "dance", 10.0, 14.0, 80),
                                   fila("a.mp4", "dance", 20.0, 24.0, 20), fila("a.mp4", "dance", 30.0, 34.0, 70)};
  const auto previo = _reglas_del_corte(filas, kFa, Json::object(), Json::object(), targets, 2.0);
  Json sobrantes = Json::object();
  for (const Json& x : previo.descartes) sobrantes[x["video_file"].get<std::string>()].push_back(Json::array({x["start"], x["end"]}));
  ASSERT_EQ(sobrantes["a.mp4"].size(), 2u);
  struct Caso {
    const char* que;
    std::vector<Fila> filas;
    std::vector<double> quedan;
  };
  const std::vector<Caso> casos = {
      // A stricter control took out the best shot: the section has room, and what was over stays out.
      {"sin el mejor", {filas[0], filas[2], filas[3]}, {70}},
      // A looser control let a weaker shot in: the section is over, and no shot leaves for room.
      {"uno más", {filas[0], filas[1], filas[2], filas[3], fila("a.mp4", "dance", 40.0, 44.0, 10)}, {80, 70, 10}},
  };
  for (const Caso& k : casos) {
    const auto r = _reglas_del_corte(k.filas, kFa, Json::object(), Json::object(), targets, 2.0, previo.rejilla, sobrantes);
    std::vector<double> quedan;
    for (const auto& [c, s] : r.filas) quedan.push_back(c["score"].get<double>());
    EXPECT_EQ(quedan, k.quedan) << k.que;
    EXPECT_EQ(r.sobrantes, 2) << k.que;
    for (const Json& x : r.descartes) EXPECT_EQ(x["reason"], "sobra_en_seccion") << k.que;
  }
}

// A shot that keeps only part of its moment gives the rest up as the same moment, so the table
// shows why it is out (and keeps it out while the other camera's shot plays).
TEST(ReglasDelCorte, LoQueUnPlanoCedeDeSuMomentoQuedaComoMismoMomento) {
  // b.mp4 0-5 is day 1010-1015; a.mp4 8-13 (day 1008-1013) scores better.
  const auto r = _reglas_del_corte({fila("a.mp4", "dance", 8.0, 13.0, 70), fila("b.mp4", "dance", 0.0, 5.0, 40)}, kFa,
                                   Json::object(), Json::object(), {{"dance", 200}}, 2.0);
  ASSERT_EQ(r.filas.size(), 2u);
  EXPECT_EQ(dia(r.filas), (std::vector<std::pair<double, double>>{{1008.0, 1013.0}, {1013.0, 1015.0}}));
  ASSERT_EQ(r.descartes.size(), 1u) << r.descartes.dump();
  EXPECT_EQ(r.descartes[0]["video_file"], "b.mp4");
  EXPECT_EQ(r.descartes[0]["reason"], "mismo_momento");
  EXPECT_DOUBLE_EQ(r.descartes[0]["start"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(r.descartes[0]["end"].get<double>(), 3.0);
}

// The hand pins act after the rules: a shot of another camera that shows a pinned moment gives it
// up as the rule would (cut to its longest stretch clear of the pin, or out), and what the user
// pinned, a speech and the pinned file's own rows keep their spans.
TEST(MomentosTrasPines, OtraCamaraCedeElMomentoFijado) {
  auto fijada = [](Fila f) {
    f.first["rescatado_usuario"] = true;
    f.first["reason"] = "rescatado_usuario";
    f.second["rescatado_usuario"] = true;
    return f;
  };
  const Fila pin = fijada(fila("a.mp4", "dance", 8.0, 13.0, 0));  // day 1008-1013
  Fila entera = fila("b.mp4", "dance", 1.0, 5.0, 40);
  entera.second["entera"] = true;
  const Json frase = {{"b.mp4", {{"segments", Json::array({{{"start", 2.4}, {"end", 3.6}, {"text", "hola"}}})}}}};
  struct Caso {
    const char* que;
    std::vector<Fila> filas;
    Json transcripts;
    std::vector<std::pair<double, double>> quedan;     // day spans, in the rows' order
    std::vector<std::pair<double, double>> descartes;  // b.mp4 spans given up
  };
  const std::vector<Caso> casos = {
      {"recortada", {pin, fila("b.mp4", "dance", 0.0, 5.0, 40)}, Json::object(), {{1008, 1013}, {1013, 1015}}, {{0, 3}}},
      {"fuera", {pin, fila("b.mp4", "dance", 0.5, 3.5, 40)}, Json::object(), {{1008, 1013}}, {{0.5, 3.5}}},
      {"dos pines", {pin, fijada(fila("b.mp4", "dance", 0.0, 5.0, 0))}, Json::object(), {{1008, 1013}, {1010, 1015}}, {}},
      {"discurso", {pin, fila("b.mp4", "speech", 0.0, 5.0, 40, true)}, Json::object(), {{1008, 1013}, {1010, 1015}}, {}},
      {"su propio archivo", {pin, fila("a.mp4", "dance", 11.0, 16.0, 40)}, Json::object(), {{1008, 1013}, {1011, 1016}}, {}},
      {"toma entera", {pin, entera}, Json::object(), {{1008, 1013}}, {{1, 5}}},
      {"cortaría una frase", {pin, fila("b.mp4", "dance", 0.0, 5.0, 40)}, frase, {{1008, 1013}}, {{0, 5}}},
      {"lejos", {pin, fila("b.mp4", "dance", 10.0, 15.0, 40)}, Json::object(), {{1008, 1013}, {1020, 1025}}, {}},
  };
  for (const Caso& k : casos) {
    const auto r = _momentos_tras_pines(k.filas, kFa, k.transcripts, 2.0);
    EXPECT_EQ(dia(r.filas), k.quedan) << k.que;
    std::vector<std::pair<double, double>> cedidos;
    for (const Json& x : r.descartes) {
      EXPECT_EQ(x["reason"], "mismo_momento") << k.que;
      EXPECT_EQ(x["video_file"], "b.mp4") << k.que;
      cedidos.emplace_back(x["start"].get<double>(), x["end"].get<double>());
    }
    EXPECT_EQ(cedidos, k.descartes) << k.que;
  }
}

}  // namespace reglas
}  // namespace tramonte
