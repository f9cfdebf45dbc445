// The hand-made split file: which clips open session 1, and files that cannot be used.
#include "eventos/error_motor.h"
#include "prueba.h"

using namespace prueba;

using Division = ConRegistro;

// Camera A's boundary resolves to the earlier c2.mp4, at T0 + 2h, and a clip that starts at or
// after that moment goes to session 1. So c1 at 1h stays in 0, while c3 at 3h, igual at 2h and the
// other c2 at 5h go to 1. A clip without a start time stays in 0.
TEST_F(Division, LimitePorCamaraEnOrdenDeGrabacion) {
  Json fa = Json::object();
  fa["/A/d1/c3.mp4"] = clip("A", T0 + 3 * HORA);
  fa["/A/d1/c1.mp4"] = clip("A", T0 + 1 * HORA);
  fa["/A/d2/c2.mp4"] = clip("A", T0 + 2 * HORA);  // same name as a later clip: the earlier one counts
  fa["/A/d3/c2.mp4"] = clip("A", T0 + 5 * HORA);
  fa["/A/d1/igual.mp4"] = clip("A", T0 + 2 * HORA);  // same time as the boundary, after it in the map
  fa["/A/d1/sin.mp4"] = clip("A", std::nullopt);
  fa["/B/b1.mp4"] = clip("B", T0);  // B is not split
  Json sin_camara = clip("", T0 + HORA);
  sin_camara.erase("camera_id");
  fa["/X/x1.mp4"] = sin_camara;  // cam_0 with the clips that say so
  fa["/X/x2.mp4"] = clip("cam_0", T0 + 2 * HORA);
  fa["/f.jpg"] = {{"type", "photo"}};
  // The extra key nota and the camera Z, which has no clips, are accepted without an error or a
  // log line.
  escribir(dir_ / "session_split.json",
           R"({"A": {"session_boundary_at_file": "c2.mp4", "nota": 1}, "cam_0": {"session_boundary_at_file": "x1.mp4"},)"
           R"( "B": {"session_boundary_at_file": ""}, "Z": {"session_boundary_at_file": "z.mp4"}})");
  const auto r = kastovin::detect_sessions(fa, 4.0, dir_ / "session_split.json", servicios_);
  const std::map<std::string, int> esperado = {{"/A/d1/c3.mp4", 1}, {"/A/d1/c1.mp4", 0}, {"/A/d2/c2.mp4", 1},
                                               {"/A/d3/c2.mp4", 1}, {"/A/d1/igual.mp4", 1}, {"/A/d1/sin.mp4", 0},
                                               {"/B/b1.mp4", 0},    {"/X/x1.mp4", 1},      {"/X/x2.mp4", 1}};
  ASSERT_EQ(r.size(), esperado.size());
  for (const auto& [k, s] : esperado) {
    const auto& a = de(r, k);
    EXPECT_EQ(a.session_index, s) << k;
    EXPECT_EQ(a.confidence, 1.0);
    EXPECT_EQ(a.signals, std::vector<std::string>{"manual_override"});
    EXPECT_FALSE(a.uncertain);
  }
  // c3 was inserted first although c1 comes earlier both by time and by path, so the result
  // follows the map's insertion order.
  EXPECT_EQ(rutas(r).front(), "/A/d1/c3.mp4");
  EXPECT_TRUE(lineas_.empty());
}

TEST_F(Division, ExtremosYLimitesQueNoNombranNada) {
  Json fa = {{"/A/a.mp4", clip("A", T0)}, {"/A/b.mp4", clip("A", T0 + HORA)}, {"/A/c.mp4", clip("A", T0 + 2 * HORA)}};
  struct Caso {
    std::string valor;
    std::vector<int> sesiones;
  };
  // A match needs the exact file name: another case, the full path or the bare stem finds no clip
  // and leaves the camera whole in session 0, as does a value that is not text. Naming the first
  // clip moves all three to session 1; naming the last gives 0, 0, 1.
  for (const auto& c : std::vector<Caso>{{R"("a.mp4")", {1, 1, 1}}, {R"("c.mp4")", {0, 0, 1}}, {R"("C.MP4")", {0, 0, 0}},
                                          {R"("/A/b.mp4")", {0, 0, 0}}, {R"("b")", {0, 0, 0}}, {"7", {0, 0, 0}},
                                          {"null", {0, 0, 0}}, {"false", {0, 0, 0}}, {"[]", {0, 0, 0}}}) {
    escribir(dir_ / "session_split.json", R"({"A": {"session_boundary_at_file": )" + c.valor + "}}");
    const auto r = kastovin::detect_sessions(fa, 4.0, dir_ / "session_split.json", servicios_);
    std::vector<int> s;
    for (const auto& [_, a] : r) s.push_back(a.session_index.get<int>());
    EXPECT_EQ(s, c.sesiones) << c.valor;
  }
}

TEST_F(Division, ArchivoInservibleEsProyectoDanado) {
  Json fa = {{"/A/a.mp4", clip("A", T0)}};
  // Broken syntax, a top level or camera entry that is not an object, and a byte that is not valid
  // UTF-8 must all end in the same error.
  for (const std::string texto : {"{no es json", "[1, 2]", R"({"A": "a.mp4"})", "\"x\"", "{\"A\": {\"session_boundary_at_file\": \"\xff\"}}"}) {
    escribir(dir_ / "session_split.json", texto);
    try {
      kastovin::detect_sessions(fa, 4.0, dir_ / "session_split.json", servicios_);
      // ADD_FAILURE is not fatal, so the remaining texts are still tried.
      ADD_FAILURE() << texto;
    } catch (const eventos::ErrorMotor& e) {
      EXPECT_EQ(e.codigo(), "proyecto_danado") << texto;
      EXPECT_EQ(e.datos(), Json({{"archivo", "session_split.json"}})) << texto;
    }
  }
  // A folder in its place cannot be read either.
  fs::remove(dir_ / "session_split.json");
  // The file left by the loop had to go first, because a directory cannot be created over it.
  fs::create_directory(dir_ / "session_split.json");
  EXPECT_THROW(kastovin::detect_sessions(fa, 4.0, dir_ / "session_split.json", servicios_), eventos::ErrorMotor);
}
