// Camera groups by folder model and movement, photos by nearest video, the per-group motion
// threshold and the groups without people.
#include <gtest/gtest.h>

#include "contexto/contexto.h"

using herramientas::Json;
using namespace contexto;

namespace {

Json escenas(std::vector<double> m) {
  Json r = Json::array();
  for (double x : m) r.push_back({{"motion_score", x}});
  return r;
}

Json video(const std::string& cam, std::vector<double> mov, const Json& modelo = nullptr, std::optional<double> t = {}) {
  Json f = {{"type", "video"}, {"camera_id", cam}, {"scenes", escenas(std::move(mov))}};
  if (!modelo.is_null()) f["metadata"] = {{"modelo_camara", modelo}};
  if (t) f["recording_start_time"] = *t;
  return f;
}

Json foto(std::optional<double> t) {
  Json f = {{"type", "photo"}};
  if (t) f["recording_start_time"] = *t;
  return f;
}

}  // namespace

TEST(Mediana, ParPromedia) {
  EXPECT_EQ(_mediana({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(_mediana({3, 1, 2}), 2.0);
  EXPECT_EQ(_mediana({}), 0.0);
}

TEST(GruposCamara, CarpetasDeUnModeloPorMovimiento) {
  struct Caso {
    std::vector<double> medianas;
    std::vector<std::string> etiquetas;
  };
  const std::vector<Caso> casos = {
      {{10.0, 12.5}, {"M#0", "M#0"}},  // exactly at the bound stays
      {{10.0, 12.6}, {"M#0", "M#1"}},
      {{4.0, 5.0, 6.0}, {"M#0", "M#0", "M#1"}},
      {{4.0, 5.0, 5.1}, {"M#0", "M#0", "M#1"}},  // against the calmest folder of the group
      {{6.0, 4.0, 5.0}, {"M#1", "M#0", "M#0"}},  // sorted by motion, not by appearance
  };
  for (const auto& c : casos) {
    Json fa = Json::object();
    for (size_t i = 0; i < c.medianas.size(); ++i) {
      // A folder's motion is the median of its scenes: m-1, m, m+1 gives m.
      const double m = c.medianas[i];
      fa["/f" + std::to_string(i) + "/a.mp4"] = video("c" + std::to_string(i), {m - 1, m + 1}, "M");
      fa["/f" + std::to_string(i) + "/b.mp4"] = video("c" + std::to_string(i), {m});
    }
    const Grupos g = grupos_camara(fa);
    for (size_t i = 0; i < c.medianas.size(); ++i)
      EXPECT_EQ(g.at("/f" + std::to_string(i) + "/b.mp4"), c.etiquetas[i]) << c.medianas[0] << " folder " << i;
  }
}

TEST(GruposCamara, VotosYCarpetasSinModelo) {
  Json fa = Json::object();
  // Folder by path (no camera id): one read file names a model, nine were never read.
  fa["/diez/0.mp4"] = video("", {1}, "Canon R5");
  for (int i = 1; i < 10; ++i) fa["/diez/" + std::to_string(i) + ".mp4"] = video("", {1});
  // 3 to 2 votes; then 2 to 2, the smaller text wins; files with "" do not vote.
  for (auto [n, m] : {std::pair{3, "Zeta"}, std::pair{2, "Alfa"}}) for (int i = 0; i < n; ++i) fa["/v/" + std::string(m) + std::to_string(i)] = video("tres", {2}, m);
  for (auto m : {"Zeta", "Zeta", "Beta", "Beta", "", ""}) {
    static int k = 0;
    fa["/w/" + std::to_string(k++)] = video("empate", {2}, m);
  }
  // No model anywhere in this folder, though another folder films with the same camera.
  fa["/sin/0.mp4"] = video("sin", {50}, "");
  fa["/sin2/0.mp4"] = video("sin2", {1});
  const Grupos g = grupos_camara(fa);
  EXPECT_EQ(g.at("/diez/5.mp4"), "Canon R5#0");
  EXPECT_EQ(g.at("/v/Alfa0"), "Zeta#0");
  EXPECT_EQ(g.at("/w/0"), "Beta#0");
  EXPECT_EQ(g.at("/sin2/0.mp4"), "#0");
  EXPECT_EQ(g.at("/sin/0.mp4"), "#1");
  EXPECT_EQ(g.size(), fa.size());
}

TEST(GruposCamara, FotosAlVideoMasCercano) {
  Json fa = Json::object();
  fa["/b/v.mp4"] = video("B", {1}, "Beta", 100.0);
  fa["/a/v.mp4"] = video("A", {1}, "Alfa", 200.0);
  fa["/p/160.jpg"] = foto(160.0);
  fa["/p/150.jpg"] = foto(150.0);  // equal distance: the smaller path
  fa["/p/sin.jpg"] = foto(std::nullopt);
  Grupos g = grupos_camara(fa);
  EXPECT_EQ(g.at("/p/160.jpg"), "Alfa#0");
  EXPECT_EQ(g.at("/p/150.jpg"), "Alfa#0");
  EXPECT_EQ(g.at("/p/sin.jpg"), "Beta#0");  // joins the earliest video
  // Videos first in row order, then the photos.
  std::vector<std::string> orden;
  for (const auto& [k, _] : g) orden.push_back(k);
  EXPECT_EQ(orden, (std::vector<std::string>{"/b/v.mp4", "/a/v.mp4", "/p/160.jpg", "/p/150.jpg", "/p/sin.jpg"}));

  fa["/c/v.mp4"] = video("C", {1}, "Ce");  // no time: counts as the earliest of all
  EXPECT_EQ(grupos_camara(fa).at("/p/sin.jpg"), "Ce#0");

  Json solo_fotos = {{"/x.jpg", foto(5.0)}, {"/y.jpg", foto(std::nullopt)}};
  const Grupos s = grupos_camara(solo_fotos);
  EXPECT_EQ(s.at("/x.jpg"), "#0");
  EXPECT_EQ(s.at("/y.jpg"), "#0");
  EXPECT_TRUE(grupos_camara(Json::object()).empty());
}

TEST(UmbralMovimiento, MitadSuperiorYMinimo) {
  Json fa = {{"/a.mp4", video("A", {10, 20, 30, 40})}, {"/b.mp4", {{"type", "video"}, {"camera_id", "A"}}}};
  fa["/a.jpg"] = {{"type", "photo"}, {"scenes", escenas({1000})}, {"recording_start_time", 1.0}};
  Grupos g = grupos_camara(fa);
  ASSERT_EQ(g.at("/a.mp4"), "#0");
  ASSERT_EQ(g.at("/b.mp4"), "#0");
  // The photo's scene joins its group: 10 20 30 40 1000 -> the middle 30.
  EXPECT_EQ(umbral_movimiento(fa, g, 30.0, 1.25), (std::map<std::string, double>{{"#0", 37.5}}));
  fa.erase("/a.jpg");
  g = grupos_camara(fa);
  EXPECT_EQ(umbral_movimiento(fa, g, 30.0, 1.25).at("#0"), 37.5);  // S[2] of four, not the mean 25
  EXPECT_EQ(umbral_movimiento(fa, g, 50.0, 1.25).at("#0"), 50.0);
  Json vacio = {{"/v.mp4", {{"type", "video"}}}};
  EXPECT_EQ(umbral_movimiento(vacio, grupos_camara(vacio), 30.0, 1.25), (std::map<std::string, double>{{"#0", 30.0}}));
  EXPECT_TRUE(umbral_movimiento(Json::object(), Grupos{}, 30.0, 1.25).empty());
  EXPECT_THROW(umbral_movimiento(fa, Grupos{}, 30.0, 1.25), std::out_of_range);
}

namespace {

// One group "#0" of ten eligible scenes (faces in the first `caras`) plus a too-short one.
Json diez_escenas(int caras) {
  Json sc = Json::array();
  for (int i = 0; i < 10; ++i) sc.push_back({{"start_time", i}, {"end_time", i + 1}, {"face_count", i < caras ? 1 : 0}});
  sc.push_back({{"start_time", 10}, {"end_time", 11}, {"face_count", 3}, {"quality", "too_short"}});
  return {{"/v.mp4", {{"type", "video"}, {"scenes", sc}}}};
}

}  // namespace

TEST(GruposSinGente, CarasSolasYUnCuarto) {
  for (auto [caras, sin_gente] : {std::pair{0, true}, std::pair{2, true}, std::pair{3, false}}) {
    const Json fa = diez_escenas(caras);
    EXPECT_EQ(grupos_sin_gente(fa, grupos_camara(fa)).contains("#0"), sin_gente) << caras;
  }
  // Exactly a quarter is not below the bound.
  Json fa = {{"/v.mp4", {{"type", "video"}, {"scenes", Json::array({{{"face_count", 1}}, {{"face_count", 0}}, {{"face_count", nullptr}}, Json::object()})}}}};
  std::map<std::string, std::string> fuente;
  EXPECT_TRUE(grupos_sin_gente(fa, grupos_camara(fa), nullptr, &fuente).empty());
  EXPECT_EQ(fuente, (std::map<std::string, std::string>{{"#0", "haar"}}));
}

TEST(GruposSinGente, SinEscenasElegiblesNuncaSinGente) {
  Json fa = {{"/a.mp4", {{"type", "video"}, {"camera_id", "A"}, {"metadata", {{"modelo_camara", "A"}}},
                         {"scenes", Json::array({{{"quality", "too_short"}, {"face_count", 0}}})}}},
             {"/b.mp4", {{"type", "video"}, {"camera_id", "B"}, {"metadata", {{"modelo_camara", "B"}}}}}};
  std::map<std::string, std::string> fuente;
  EXPECT_TRUE(grupos_sin_gente(fa, grupos_camara(fa), nullptr, &fuente).empty());
  EXPECT_EQ(fuente, (std::map<std::string, std::string>{{"A#0", "haar"}, {"B#0", "haar"}}));
}

TEST(GruposSinGente, CoberturaDelDetectorDePersonas) {
  struct Caso {
    const char* que;
    int medidas;  // scenes 1.. measured (scene 0 has the face)
    int vistas;   // of those, with a person
    bool sin_gente;
    const char* fuente;
  };
  const std::vector<Caso> casos = {
      {"8 de 10 medidas: se usa; 3 de 10 con gente", 8, 2, false, "rfdetr"},
      {"7 de 10: no se usa, sus sí se ignoran", 7, 2, true, "haar"},
      {"nada medido", 0, 0, true, "haar"},
      {"medido y nadie: la cara sigue contando", 9, 0, true, "rfdetr"},
  };
  for (const auto& c : casos) {
    const Json fa = diez_escenas(1);
    int llamadas = 0;
    PersonaMedida persona = [&](const std::string& v, double a, double b) -> std::optional<bool> {
      ++llamadas;
      EXPECT_EQ(v, "/v.mp4");
      EXPECT_EQ(b, a + 1);
      const int i = static_cast<int>(a);
      if (i == 0) return c.medidas >= 9 ? std::optional<bool>(false) : std::nullopt;
      if (i > c.medidas - (c.medidas >= 9 ? 1 : 0)) return std::nullopt;
      return i <= c.vistas;
    };
    std::map<std::string, std::string> fuente;
    EXPECT_EQ(grupos_sin_gente(fa, grupos_camara(fa), persona, &fuente).contains("#0"), c.sin_gente) << c.que;
    EXPECT_EQ(fuente["#0"], c.fuente) << c.que;
    EXPECT_EQ(llamadas, 10) << c.que;  // every eligible scene, never the too-short one
  }
}
