// The entry: sessions from a days manifest or detection written into the rows, the report's exact
// text, and manifests that cannot be used.
#include "eventos/error_motor.h"
#include "prueba.h"

using namespace prueba;

namespace {

// The 0.5 differs from the 1.0 that the entry writes itself, so a test can tell a photo that kept
// its session from one that was given a new one.
Json foto(std::optional<int> sesion = {}) {
  Json f = {{"type", "photo"}};
  if (sesion) {
    f["session_index"] = *sesion;
    f["session_confidence"] = 0.5;
  }
  return f;
}

}  // namespace

using Entrada = ConRegistro;

// With a null manifest and no videos, a photo that has no session gets 0 with full confidence, and
// one that already has a session keeps it. Photos are not counted as clips here, so the report is
// written but stays empty.
TEST_F(Entrada, SinVideosNiManifiesto) {
  Json fa = {{"/p/a.jpg", foto()}, {"/p/b.jpg", foto(3)}};
  kastovin::asignar_sesiones(fa, dir_, nullptr, servicios_);
  EXPECT_EQ(fa["/p/a.jpg"]["session_index"], 0);
  EXPECT_EQ(fa["/p/a.jpg"]["session_confidence"], 1.0);
  EXPECT_EQ(fa["/p/b.jpg"]["session_index"], 3);
  // The text must match byte for byte: two-space indent, empty containers on one line and no
  // newline at the end.
  EXPECT_EQ(leer(dir_ / "session_report.json"), "{\n  \"sessions\": {},\n  \"uncertain_clips\": []\n}");
  EXPECT_FALSE(hay("Detected"));
  EXPECT_TRUE(hay("  [session] Report \u2192 session_report.json (0 clips, 0 session(s))"));
}

TEST_F(Entrada, DeteccionEscribeFilasYLasFotosGuardanSuSesion) {
  Json fa = {{"/A/a1.mp4", clip("A", T0)}, {"/A/a2.mp4", clip("A", T0 + DIA)}, {"/p/f.jpg", foto(3)}};
  fa["/A/a1.mp4"]["session_index"] = 7;  // from an earlier run: detected afresh
  // An empty object counts as no manifest, so detection runs. It replaces the old session of a
  // video but leaves the photo's session and confidence as they were.
  kastovin::asignar_sesiones(fa, dir_, Json::object(), servicios_);
  EXPECT_EQ(fa["/A/a1.mp4"]["session_index"], 0);
  EXPECT_EQ(fa["/A/a2.mp4"]["session_index"], 1);
  EXPECT_EQ(fa["/A/a2.mp4"]["session_confidence"], 0.8);
  EXPECT_EQ(fa["/p/f.jpg"]["session_index"], 3);
  EXPECT_EQ(fa["/p/f.jpg"]["session_confidence"], 0.5);
  // front() is the first console line, so the count must come before the other console messages;
  // it also starts with a blank line.
  EXPECT_EQ(de_nivel(Nivel::consola).front(), "\n  [session] Detected 2 recording session(s)");
}

TEST_F(Entrada, ElInformeTalCual) {
  // Folders b and a, a session met first in path order, an accented name, seven doubtful clips.
  kastovin::Asignaciones a;
  // This clip stands first in the list, yet the report must open with session 2: rows are taken in
  // path order, /x/a before /x/b, and a session's key is placed when its first clip is met.
  a.push_back({"/x/b/z.mp4", {0, 0.9, {"ts(src=creation_time,conf=1.00)", "cam_gap_agree", "seq_agree"}, false}});
  // The literal is split because a hex escape takes in all the hex digits that follow, and the "a"
  // of "ana" would become part of \xb1.
  a.push_back({"/x/a/Ma\xc3\xb1" "ana.mp4", {2, 1.0, {"manifest"}, false}});
  for (int i = 0; i < 7; ++i) a.push_back({"/x/c/u" + std::to_string(i) + ".mp4", {0, 0.05, {"ts(src=mtime,conf=1.00)"}, true}});
  kastovin::write_session_report(a, dir_, servicios_.registro);
  std::string esperado =
      "{\n  \"sessions\": {\n    \"2\": [\n      {\n        \"file\": \"Ma\\u00f1ana.mp4\",\n        \"confidence\": 1.0,\n"
      "        \"signals\": [\n          \"manifest\"\n        ],\n        \"uncertain\": false\n      }\n    ],\n"
      "    \"0\": [\n      {\n        \"file\": \"z.mp4\",\n        \"confidence\": 0.9,\n        \"signals\": [\n"
      "          \"ts(src=creation_time,conf=1.00)\",\n          \"cam_gap_agree\",\n          \"seq_agree\"\n        ],\n"
      "        \"uncertain\": false\n      }";
  // The seven doubtful clips belong to session 0, so they continue the list that z.mp4 opened;
  // each piece starts with the comma that closes the one before it.
  for (int i = 0; i < 7; ++i)
    esperado += ",\n      {\n        \"file\": \"u" + std::to_string(i) +
                ".mp4\",\n        \"confidence\": 0.05,\n        \"signals\": [\n          \"ts(src=mtime,conf=1.00)\"\n"
                "        ],\n        \"uncertain\": true\n      }";
  esperado += "\n    ]\n  },\n  \"uncertain_clips\": [\n";
  // The list of doubtful clips holds bare file names, and the last one (i = 6) takes no comma.
  for (int i = 0; i < 7; ++i) esperado += "    \"u" + std::to_string(i) + ".mp4\"" + (i < 6 ? ",\n" : "\n");
  esperado += "  ]\n}";
  EXPECT_EQ(leer(dir_ / "session_report.json"), esperado);
  // The 9 clips are z, Mañana and the seven u files, in sessions 0 and 2. The warning gives the
  // full count of 7 but names just the first five.
  EXPECT_EQ(de_nivel(Nivel::consola),
            (std::vector<std::string>{"  [session] Report \u2192 session_report.json (9 clips, 2 session(s))",
                                      "  [session] \u26a0 7 clip(s) uncertain: u0.mp4, u1.mp4, u2.mp4, u3.mp4, u4.mp4"}));
}

// A row matches a day when the folder that directly holds it equals one of the day's folders,
// after the tilde and symlinks of the manifest's folder have been resolved. The row's own path is
// compared as stored, which is why d.mp4 under enlace2 finds no match while c.mp4 under real2
// does.
TEST_F(Entrada, ManifiestoPorCarpetaConTildeYEnlace) {
  const fs::path casa = dir_ / "casa";
  fs::create_directories(casa / "dia1");
  fs::create_directories(dir_ / "real2");
  fs::create_symlink(dir_ / "real2", dir_ / "enlace2");
  const char* antes = std::getenv("HOME");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string home_antes = antes ? antes : "";
  ::setenv("HOME", casa.c_str(), 1);
  Json fa = Json::object();
  fa[(casa / "dia1" / "a.mp4").string()] = clip("A", T0);
  fa[(casa / "dia1" / "sub" / "b.mp4").string()] = clip("A", T0);  // a sub-folder does not match
  fa[(dir_ / "real2" / "c.mp4").string()] = clip("A", T0 + DIA);
  fa[(dir_ / "enlace2" / "d.mp4").string()] = clip("A", T0 + DIA);  // the stored path is not resolved
  fa[(dir_ / "real2" / "e.jpg").string()] = foto();
  fa[(dir_ / "otra" / "f.mp4").string()] = clip("A", T0);
  fa[(dir_ / "repetida" / "g.mp4").string()] = clip("A", T0);
  // Folder repetida is listed in both days and the later day wins, so g.mp4 ends in session 2. The
  // trailing slash of enlace2/ must not prevent the match, and the third day has neither folders
  // nor a session.
  const Json m = {{"days",
                   {{{"label", "D\u00eda 1"}, {"session_index", 1}, {"folders", {"~/dia1", (dir_ / "repetida").string()}}},
                    {{"label", "D\u00eda 2"}, {"session_index", 2}, {"folders", {(dir_ / "enlace2/").string(), (dir_ / "repetida").string()}}},
                    {{"label", "Nada"}}}}};
  kastovin::asignar_sesiones(fa, dir_, m, servicios_);
  // HOME goes back to its earlier state before the checks, and is removed again if it was not set,
  // since later tests share the process environment.
  if (antes) ::setenv("HOME", home_antes.c_str(), 1); else ::unsetenv("HOME");
  const std::map<std::string, int> esperado = {
      {(casa / "dia1" / "a.mp4").string(), 1}, {(casa / "dia1" / "sub" / "b.mp4").string(), 0},
      {(dir_ / "real2" / "c.mp4").string(), 2}, {(dir_ / "enlace2" / "d.mp4").string(), 0},
      {(dir_ / "real2" / "e.jpg").string(), 2}, {(dir_ / "otra" / "f.mp4").string(), 0},
      {(dir_ / "repetida" / "g.mp4").string(), 2}};
  // Rows that match no folder fall to session 0, and with the same confidence of 1.0 as the
  // matched ones.
  for (const auto& [k, s] : esperado) {
    EXPECT_EQ(fa[k]["session_index"], s) << k;
    EXPECT_EQ(fa[k]["session_confidence"], 1.0) << k;
  }
  EXPECT_EQ(de_nivel(Nivel::consola).front(), "\n  [manifest] 3 day(s): D\u00eda 1, D\u00eda 2, Nada");
  const Json informe = herramientas::leer_json(dir_ / "session_report.json");
  size_t filas = 0;
  for (const auto& [_, l] : informe["sessions"].items()) {
    filas += l.size();
    for (const auto& r : l) EXPECT_EQ(r["signals"], Json::array({"manifest"}));
  }
  EXPECT_EQ(filas, esperado.size());  // every row, the photo included
}

TEST_F(Entrada, ManifiestoDeUnDiaOSinDias) {
  Json fa = {{"/A/a.mp4", clip("A", T0)}, {"/p/f.jpg", foto(3)}};
  // A manifest with one day does not log the [manifest] line. The photo lies outside folder /A, so
  // its earlier session 3 is replaced by 0, unlike in a detection run.
  kastovin::asignar_sesiones(fa, dir_, {{"days", {{{"label", "solo"}, {"session_index", 0}, {"folders", {"/A"}}}}}},
                             servicios_);
  EXPECT_FALSE(hay("[manifest]"));
  // An empty list of days still counts as a manifest, not as a request for detection.
  kastovin::asignar_sesiones(fa, dir_, {{"days", Json::array()}}, servicios_);
  EXPECT_FALSE(hay("[manifest]"));
  EXPECT_EQ(fa["/p/f.jpg"]["session_index"], 0);
  EXPECT_EQ(fa["/p/f.jpg"]["session_confidence"], 1.0);
  const Json informe = herramientas::leer_json(dir_ / "session_report.json");
  // The report comes from the second run. Two rows for one video and one photo show that the
  // manifest path was taken, because detection leaves photos out of the report.
  EXPECT_EQ(informe["sessions"]["0"].size(), 2u);
}

TEST_F(Entrada, ManifiestoMalFormadoEsProyectoDanadoSinTocarFilas) {
  const Json fa0 = {{"/A/a.mp4", clip("A", T0)}, {"/p/f.jpg", foto(3)}};
  // One defect per entry: no days key, days that is not a list, a day that is not an object,
  // folders that are not a list of strings, labels that are missing or not text, and a top level
  // that is not an object.
  const std::vector<Json> malos = {
      {{"otra", 1}},
      {{"days", {{"label", "x"}}}},
      {{"days", {"no es un día"}}},
      {{"days", {{{"label", "x"}, {"folders", {"/A"}}}}}},  // folders without session_index
      {{"days", {{{"label", "x"}, {"session_index", 0}, {"folders", "/A"}}}}},
      {{"days", {{{"label", "x"}, {"session_index", 0}, {"folders", {3}}}}}},
      {{"days", {{{"label", "x"}, {"session_index", 0}}, {{"session_index", 1}}}}},  // two days, one label missing
      {{"days", {{{"label", "x"}, {"session_index", 0}}, {{"label", 2}, {"session_index", 1}}}}},
      Json::array({1}),
  };
  for (const auto& m : malos) {
    // Each manifest gets a fresh copy of the rows, so the comparison with fa0 after the error
    // shows that the whole manifest is checked before a row is changed.
    Json fa = fa0;
    try {
      kastovin::asignar_sesiones(fa, dir_, m, servicios_);
      ADD_FAILURE() << m;
    } catch (const eventos::ErrorMotor& e) {
      EXPECT_EQ(e.codigo(), "proyecto_danado") << m;
      // The error names dias.json although the manifest was passed in as a value, not read from a
      // file here.
      EXPECT_EQ(e.datos(), Json({{"archivo", "dias.json"}})) << m;
    }
    EXPECT_EQ(fa, fa0) << m;
  }
  // None of the failed runs got as far as writing a report.
  EXPECT_FALSE(fs::exists(dir_ / "session_report.json"));
  // A day without folders needs no session.
  Json fa = fa0;
  EXPECT_NO_THROW(kastovin::asignar_sesiones(fa, dir_, {{"days", {{{"label", "x"}}}}}, servicios_));
}

TEST_F(Entrada, ElArchivoDeDivisionSoloEnLaCarpetaDeSalida) {
  Json fa = {{"/A/a1.mp4", clip("A", T0)}, {"/A/a2.mp4", clip("A", T0 + HORA)}};
  const fs::path otra = dir_ / "otra";
  escribir(otra / "session_split.json", R"({"A": {"session_boundary_at_file": "a2.mp4"}})");
  // The split file sits in the subfolder otra, so a run whose output folder is dir_ must not find
  // it. Without it a gap of one hour does not open a new session, and both clips stay in 0.
  kastovin::asignar_sesiones(fa, dir_, nullptr, servicios_);
  EXPECT_EQ(fa["/A/a2.mp4"]["session_index"], 0);
  // The same rows are used again: a2 holds 0 from the first run and must change to 1 now that the
  // split file is in the output folder.
  kastovin::asignar_sesiones(fa, otra, nullptr, servicios_);
  EXPECT_EQ(fa["/A/a2.mp4"]["session_index"], 1);
  EXPECT_EQ(fa["/A/a1.mp4"]["session_index"], 0);
  // Clips placed by the split file are certain, so the report must not mark one as uncertain.
  EXPECT_EQ(leer(otra / "session_report.json").find("uncertain\": true"), std::string::npos);
  // An unfinished array makes the split file unreadable, and the error must pass through the entry
  // instead of falling back to detection.
  escribir(otra / "session_split.json", "[");
  EXPECT_THROW(kastovin::asignar_sesiones(fa, otra, nullptr, servicios_), eventos::ErrorMotor);
}

TEST_F(Entrada, SesionQueSeVaciaCuentaEnElTotalPeroNoEnElInforme) {
  // Day 2 has only C's clip, doubtful (C's own gaps number it 0); its sound matches every anchor
  // alike, so it goes to the first one (a1, session 0) and session 1 is left without clips.
  Json fa = {{"/A/a1.mp4", clip("A", T0)},           {"/C/c2.mp4", clip("C", T0 + DIA)},
             {"/A/a3.mp4", clip("A", T0 + 2 * DIA)}, {"/C/c3.mp4", clip("C", T0 + 2 * DIA + 60)},
             {"/D/d3.mp4", clip("D", T0 + 2 * DIA + 120)}};
  kastovin::ServiciosSync s;
  // Stands in for audio decoding with a single sample per clip: 1.0 marks c2.mp4 and 0.0 the
  // others, so the correlation below can recognise c2 from its samples alone.
  s.extract_audio = [](const std::vector<std::string>& rutas, double, int) -> std::optional<kastovin::Muestras> {
    return kastovin::Muestras{rutas.front() == "/C/c2.mp4" ? 1.0f : 0.0f};
  };
  // The score depends on the target and ignores the reference, so c2 scores 0.9 against all the
  // anchors and the tie decides. That score is what the log shows as conf=0.90.
  s.rms_correlate = [](const kastovin::Muestras& ref, const kastovin::Muestras& tgt, int, double) {
    return std::pair<double, double>(0.0, tgt[0] == 1.0f ? 0.9 : 0.0);
  };
  servicios_.sync = s;
  kastovin::asignar_sesiones(fa, dir_, nullptr, servicios_);
  EXPECT_EQ(fa["/C/c2.mp4"]["session_index"], 0);
  EXPECT_TRUE(hay("[session] Audio refined c2.mp4: session_1\u2192session_0 (conf=0.90)"));
  // The total of 3 was counted before the audio moved c2, while the report line below counts the
  // sessions that still have clips, which are 0 and 2.
  EXPECT_EQ(de_nivel(Nivel::consola).front(), "\n  [session] Detected 3 recording session(s)");
  EXPECT_TRUE(hay("  [session] Report \u2192 session_report.json (5 clips, 2 session(s))"));
}

// Two runs in one process, each with its own services: the sound places the doubtful clip only in
// the run that has it, and each run's lines reach its own log alone.
TEST_F(Entrada, DosCorridasCadaUnaConSusServicios) {
  const Json fa0 = {{"/A/a1.mp4", clip("A", T0)},           {"/C/c2.mp4", clip("C", T0 + DIA)},
                    {"/A/a3.mp4", clip("A", T0 + 2 * DIA)}, {"/C/c3.mp4", clip("C", T0 + 2 * DIA + 60)},
                    {"/D/d3.mp4", clip("D", T0 + 2 * DIA + 120)}};
  std::vector<std::string> lineas_a, lineas_b;
  kastovin::ServiciosSesiones a, b;
  a.sync.extract_audio = [](const std::vector<std::string>& rutas, double, int) -> std::optional<kastovin::Muestras> {
    return kastovin::Muestras{rutas.front() == "/C/c2.mp4" ? 1.0f : 0.0f};
  };
  a.sync.rms_correlate = [](const kastovin::Muestras&, const kastovin::Muestras& tgt, int, double) {
    return std::pair<double, double>(0.0, tgt[0] == 1.0f ? 0.9 : 0.0);
  };
  // The log callbacks hold references to the two vectors, which are declared before the services
  // and so outlive them.
  a.registro = [&](Nivel, const std::string& l) { lineas_a.push_back(l); };
  b.registro = [&](Nivel, const std::string& l) { lineas_b.push_back(l); };
  const auto tiene = [](const std::vector<std::string>& v, const std::string& t) {
    return std::any_of(v.begin(), v.end(), [&](const std::string& l) { return l.find(t) != std::string::npos; });
  };

  Json fa_a = fa0, fa_b = fa0;
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  // The run without sound goes both before and after the run with sound. If services or results
  // stayed behind in shared state, the second silent run would differ from the first.
  kastovin::asignar_sesiones(fa_b, dir_ / "b", nullptr, b);
  kastovin::asignar_sesiones(fa_a, dir_ / "a", nullptr, a);
  Json fa_b2 = fa0;
  kastovin::asignar_sesiones(fa_b2, dir_ / "b", nullptr, b);

  EXPECT_EQ(fa_a["/C/c2.mp4"]["session_index"], 0);
  // Without audio c2 keeps session 1, the day it was recorded on; with audio it moves to session 0
  // beside a1.
  EXPECT_EQ(fa_b["/C/c2.mp4"]["session_index"], 1);
  EXPECT_EQ(fa_b2, fa_b);
  EXPECT_TRUE(tiene(lineas_a, "[session] Audio refined c2.mp4"));
  EXPECT_FALSE(tiene(lineas_b, "Audio refined"));
  // Run b has no sync functions set, so it reports that and keeps the doubtful clip with a
  // low-confidence warning; run a must log neither message.
  EXPECT_TRUE(tiene(lineas_b, "[session] sync unavailable"));
  EXPECT_FALSE(tiene(lineas_a, "sync unavailable"));
  EXPECT_TRUE(tiene(lineas_b, "Low-confidence assignment: c2.mp4"));
  EXPECT_FALSE(tiene(lineas_a, "Low-confidence assignment: c2.mp4"));
  EXPECT_TRUE(lineas_.empty());  // the fixture's own log heard neither run
}
