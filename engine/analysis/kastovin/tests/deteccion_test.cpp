// The detection's evidence table, the merged timeline's pauses and the per-camera gaps.
#include "prueba.h"

using namespace prueba;
using kastovin::Asignacion;

using Deteccion = ConRegistro;

// Pins down how the evidence adds up. At full timestamp confidence, creation_time gives 0.5 and
// mtime 0.15; an agreeing camera index adds 0.3, a conflicting one takes away 0.1, and an agreeing
// file number adds 0.1. So mtime with both agreeing is 0.15 + 0.3 + 0.1 = 0.55.
TEST(Evidencia, TablaDeConfianzas) {
  struct Caso {
    const char* fuente;
    std::optional<int> cam, seq;  // global index 1: 1 agrees, 0 conflicts
    double confianza;
    bool dudoso;
  };
  // A file-number conflict costs no confidence but still makes the clip doubtful: creation_time
  // with cam 1 and seq 0 stays at 0.8. mtime alone sits exactly at 0.15 and is not doubtful, since
  // only values below the limit are.
  const std::vector<Caso> casos = {
      {"creation_time", {}, {}, 0.5, false},  {"creation_time", 1, 1, 0.9, false}, {"creation_time", 1, {}, 0.8, false},
      {"creation_time", 1, 0, 0.8, true},     {"creation_time", 0, {}, 0.4, true}, {"creation_time", {}, 1, 0.6, false},
      {"mtime", {}, {}, 0.15, false},         {"mtime", 1, 1, 0.55, false},        {"mtime", 1, {}, 0.45, false},
      {"mtime", 0, {}, 0.05, true},           {"mtime", {}, 1, 0.25, false},
  };
  for (const auto& c : casos) {
    const Asignacion a = kastovin::_evidencia(1, 1.0, c.fuente, c.cam, c.seq);
    const std::string que = std::string(c.fuente) + " cam=" + (c.cam ? std::to_string(*c.cam) : "-") +
                            " seq=" + (c.seq ? std::to_string(*c.seq) : "-");
    EXPECT_EQ(a.confidence, c.confianza) << que;
    EXPECT_EQ(a.uncertain, c.dudoso) << que;
    EXPECT_EQ(a.session_index, 1) << que;
    EXPECT_EQ(a.signals.front(), "ts(src=" + std::string(c.fuente) + ",conf=1.00)") << que;
  }
  // A conflict signal carries the index the other evidence proposed, here 0 and 2 against the
  // global 1, and the order is timestamp, camera, file number.
  EXPECT_EQ(kastovin::_evidencia(1, 1.0, "mtime", 0, 2).signals,
            (std::vector<std::string>{"ts(src=mtime,conf=1.00)", "cam_gap_conflict(\u2192" "0)", "seq_conflict(\u2192" "2)"}));
  // No ts signal without ts confidence.
  EXPECT_EQ(kastovin::_evidencia(0, 0.0, "mtime", {}, {}).signals, std::vector<std::string>{});
  // Here no evidence conflicts; the confidence below 0.15 is enough to make the clip doubtful.
  EXPECT_TRUE(kastovin::_evidencia(0, 0.0, "mtime", {}, {}).uncertain);
}

// The pause runs from the end of a.mp4 to the start of b.mp4, not from start to start, and must
// exceed the threshold: four hours keep one session, one second more opens a second.
TEST_F(Deteccion, PausaDeCuatroHorasExactasNoSepara) {
  for (auto [extra, sesiones] : {std::pair{0.0, 1}, std::pair{1.0, 2}}) {
    Json fa = {{"/c/a.mp4", clip("A", T0, HORA)}, {"/c/b.mp4", clip("A", T0 + HORA + 4 * HORA + extra, 60)}};
    const auto r = kastovin::detect_sessions(fa, 4.0, std::nullopt, servicios_);
    EXPECT_EQ(de(r, "/c/b.mp4").session_index, sesiones - 1) << extra;
    // This call takes the threshold in seconds, while detect_sessions takes hours. Each boundary
    // separates two sessions, so there is one fewer boundary than sessions.
    EXPECT_EQ(kastovin::_find_global_boundaries({{"/c/a.mp4", &fa["/c/a.mp4"]}, {"/c/b.mp4", &fa["/c/b.mp4"]}}, 4 * HORA).size(),
              static_cast<size_t>(sesiones - 1));
    if (sesiones == 2) {
      for (const char* k : {"/c/a.mp4", "/c/b.mp4"}) {
        EXPECT_EQ(de(r, k).signals, (std::vector<std::string>{"ts(src=creation_time,conf=1.00)", "cam_gap_agree"}));
        EXPECT_EQ(de(r, k).confidence, 0.8);
      }
    } else {
      // Without a pause the camera gives no index at all, which is neither agreement nor conflict,
      // so the timestamp's 0.5 stands alone.
      EXPECT_EQ(de(r, "/c/b.mp4").confidence, 0.5);
    }
  }
}

// Camera B pauses for 5 h 50 min, from 1 h 10 min to 7 h, so its own count puts b2 in session 1.
// Camera A records throughout, so the merged timeline has no pause and the global index 0 wins;
// the disagreement lowers b2 to 0.5 - 0.1 = 0.4.
TEST_F(Deteccion, ClipLargoQueCubreLaPausaDeOtraCamara) {
  Json fa = {{"/A/largo.mp4", clip("A", T0, 10 * HORA)},
             {"/B/b1.mp4", clip("B", T0 + HORA, 600)},
             {"/B/b2.mp4", clip("B", T0 + 7 * HORA, 600)}};
  const auto r = kastovin::detect_sessions(fa, 4.0, std::nullopt, servicios_);
  for (const auto& [_, a] : r) EXPECT_EQ(a.session_index, 0);
  const Asignacion& b2 = de(r, "/B/b2.mp4");
  EXPECT_EQ(b2.signals.back(), "cam_gap_conflict(\u2192" "1)");
  EXPECT_TRUE(b2.uncertain);
  EXPECT_EQ(b2.confidence, 0.4);
  // One session: no audio refinement; the doubtful clip is named in a warning.
  EXPECT_FALSE(hay("sync unavailable"));
  // The warning follows the doubtful flag, not the number: 0.40 is well above 0.15.
  EXPECT_EQ(de_nivel(Nivel::warning),
            std::vector<std::string>{"[session] Low-confidence assignment: b2.mp4 \u2192 session_0 (0.40). Use session_split.json to override."});
}

// Camera C misses the first day, so its own pauses number its clips 0 and 1 while the merged
// timeline says 1 and 2. Both are correctly placed yet doubtful, because a per-camera index is
// compared as it stands, with no shift for days the camera missed.
TEST_F(Deteccion, CamaraSoloEnLosDiasDosYTres) {
  Json fa = Json::object();
  for (int d = 0; d < 3; ++d) fa["/A/a" + std::to_string(d) + ".mp4"] = clip("A", T0 + d * DIA, HORA);
  for (int d = 1; d < 3; ++d) fa["/C/c" + std::to_string(d) + ".mp4"] = clip("C", T0 + d * DIA + 600, HORA);
  const auto r = kastovin::detect_sessions(fa, 4.0, std::nullopt, servicios_);
  for (int d = 0; d < 3; ++d) {
    const Asignacion& a = de(r, "/A/a" + std::to_string(d) + ".mp4");
    EXPECT_EQ(a.session_index, d);
    EXPECT_FALSE(a.uncertain);
  }
  for (int d = 1; d < 3; ++d) {
    const Asignacion& c = de(r, "/C/c" + std::to_string(d) + ".mp4");
    EXPECT_EQ(c.session_index, d);
    EXPECT_TRUE(c.uncertain);
    EXPECT_EQ(c.signals.back(), "cam_gap_conflict(\u2192" + std::to_string(d - 1) + ")");
  }
  // Handed to the audio refinement, which this program has not got; both are then logged.
  EXPECT_EQ(de_nivel(Nivel::debug), std::vector<std::string>{"[session] sync unavailable \u2014 skipping audio refinement"});
  EXPECT_EQ(de_nivel(Nivel::warning).size(), 2u);
  EXPECT_EQ(rutas(r), (std::vector<std::string>{"/A/a0.mp4", "/A/a1.mp4", "/A/a2.mp4", "/C/c1.mp4", "/C/c2.mp4"}));
}

// A missing time and a time of 0.0 are treated alike: both clips sort ahead of the timed ones, and
// the jump to T0 counts as a pause. They take session 0 and push the timed clips to 1.
TEST_F(Deteccion, ClipSinHoraEntreClipsConHora) {
  Json fa = {{"/A/x1.mp4", clip("A", T0)}, {"/A/sin.mp4", clip("A", std::nullopt)}, {"/A/x2.mp4", clip("A", T0 + HORA)},
             {"/A/cero.mp4", clip("A", 0.0)}};
  const auto r = kastovin::detect_sessions(fa, 4.0, std::nullopt, servicios_);
  EXPECT_EQ(de(r, "/A/sin.mp4").session_index, 0);
  EXPECT_EQ(de(r, "/A/cero.mp4").session_index, 0);
  EXPECT_EQ(de(r, "/A/x1.mp4").session_index, 1);
  EXPECT_EQ(de(r, "/A/x2.mp4").session_index, 1);
  for (const auto& [_, a] : r) EXPECT_EQ(a.signals.at(1), "cam_gap_agree");
  // Map order, not time order.
  EXPECT_EQ(rutas(r), (std::vector<std::string>{"/A/x1.mp4", "/A/sin.mp4", "/A/x2.mp4", "/A/cero.mp4"}));
}

// Indices already in the rows outrank the split file, even though it exists here. The photo row
// has no index and does not prevent this, as only video rows count.
TEST_F(Deteccion, SinVideosYFilasQueYaTienenSesion) {
  escribir(dir_ / "session_split.json", R"({"A": {"session_boundary_at_file": "b.mp4"}})");
  Json fotos = {{"/f.jpg", {{"type", "photo"}}}};
  EXPECT_TRUE(kastovin::detect_sessions(fotos, 4.0, dir_ / "session_split.json", servicios_).empty());
  Json fa = {{"/A/a.mp4", clip("A", T0)}, {"/A/b.mp4", clip("A", T0 + DIA)}, {"/f.jpg", {{"type", "photo"}}}};
  fa["/A/a.mp4"]["session_index"] = 4;
  fa["/A/a.mp4"]["session_confidence"] = 0.3;
  fa["/A/b.mp4"]["session_index"] = 5;
  const auto r = kastovin::detect_sessions(fa, 4.0, dir_ / "session_split.json", servicios_);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(de(r, "/A/a.mp4").session_index, 4);
  EXPECT_EQ(de(r, "/A/a.mp4").confidence, 0.3);
  // This row has an index but no session_confidence, which then defaults to 1.0.
  EXPECT_EQ(de(r, "/A/b.mp4").confidence, 1.0);
  EXPECT_EQ(de(r, "/A/b.mp4").signals, std::vector<std::string>{"manifest"});
}

// In the third case the short clips lie five hours apart, 12:00 to 17:00, but the first take lasts
// until 18:00. A pause must therefore be measured from the latest end so far, not from the
// previous clip's end.
TEST(CamGap, PausasDeUnaCamara) {
  struct Caso {
    std::vector<std::pair<double, double>> tramos;  // start, duration (hours from 10:00)
    std::vector<std::optional<int>> indices;
  };
  const std::vector<Caso> casos = {
      {{{0, 1}, {6, 1}}, {0, 1}},           // 10-11 and 16-17: boundary at 13:30
      {{{0, 1}, {5, 1}}, {std::nullopt, std::nullopt}},  // exactly four hours
      {{{0, 8}, {1, 1}, {7, 1}}, {std::nullopt, std::nullopt, std::nullopt}},  // a long take spans them
      {{{0, 1}}, {std::nullopt}},
  };
  for (const auto& c : casos) {
    Json filas = Json::array();
    for (const auto& [s, d] : c.tramos) filas.push_back(clip("A", T0 + s * HORA, d * HORA));
    kastovin::Clips clips;
    // The pointers are taken only once the array is complete, since a later push_back could move
    // the rows and leave them dangling.
    for (size_t i = 0; i < filas.size(); ++i) clips.emplace_back("/A/" + std::to_string(i), &filas[i]);
    const auto r = kastovin::_cam_gap_signals(clips, 4 * HORA);
    ASSERT_EQ(r.size(), c.indices.size());
    for (size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].first, "/A/" + std::to_string(i));
      EXPECT_EQ(r[i].second, c.indices[i]) << c.tramos.size() << " clip " << i;
    }
  }
}
