/*
 * Checks how files that a recorder split from one take are found and then placed. A file name
 * gives a lane and its number groups, one of which is the counter; archivos_encadenados pairs
 * neighbours in a lane by counter, length and modification date, and anclar_por_continuidad passes
 * a known place along those pairs in both directions. The Grabadora helper creates empty files
 * with chosen dates and gathers their descriptions in a Json object whose insertion order matters
 * to the results.
 */
#include "velandra/encadenados.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "prueba/carpeta.h"

namespace velandra {
namespace {

namespace fs = std::filesystem;

TEST(Nombres, CifrasYPistas) {
  const struct {
    const char* ruta;
    // Only runs of three or more digits count, so Tr1 and REC_12 give none. Leading zeros are
    // dropped, and a number too large for 64 bits stays at UINT64_MAX instead of wrapping.
    std::vector<std::uint64_t> cifras;
    // Parent folder plus the name without its last extension, each counted digit run replaced by
    // #. Digits in the folder stay, as do short runs, which keeps Tr1 and Tr2 in separate lanes.
    // Letter case is kept too.
    const char* pista;
  } casos[] = {
      {"/e/MIC/004_260105_D.WAV", {4, 260105}, "MIC/#_#_D"},
      {"/e/MIC/005_260105_D.WAV", {5, 260105}, "MIC/#_#_D"},
      {"/e/MIC/004_260105.WAV", {4, 260105}, "MIC/#_#"},
      {"/e/H6/ZOOM0001_Tr1.WAV", {1}, "H6/ZOOM#_Tr1"},
      {"/e/H6/ZOOM0001_Tr2.WAV", {1}, "H6/ZOOM#_Tr2"},
      {"/e/Audio 2024/DJI_20261023_0001.WAV", {20261023, 1}, "Audio 2024/DJI_#_#"},
      {"REC_12.WAV", {}, "/REC_12"},
      {"/e/a/REC.0001.WAV", {1}, "a/REC.#"},
      {"/e/a/0000-0002x1234567abc.mp3", {0, 2, 1234567}, "a/#-#x#abc"},
      {"/e/a/toma.123", {}, "a/toma"},
      {"/e/a/ZOOM0001.WAV", {1}, "a/ZOOM#"},
      {"/e/a/zoom0002.wav", {2}, "a/zoom#"},
      {"/e/a/R_99999999999999999999999.WAV", {UINT64_MAX}, "a/R_#"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(_cifras(c.ruta), c.cifras) << c.ruta;
    EXPECT_EQ(_pista(c.ruta), c.pista) << c.ruta;
  }
}

TEST(Nombres, Contador) {
  using L = std::vector<std::string>;
  const struct {
    L rutas;
    // Index of the number group that works as the counter. Among several files it is one that
    // changes, and without any change there is none; a single file has nothing to compare and
    // takes its rightmost group.
    std::optional<std::size_t> contador;
  } casos[] = {
      {{"/m/000_260826.WAV", "/m/001_260826.WAV", "/m/002_260826.WAV"}, 0},
      {{"/m/DJI_20261023_0001.WAV", "/m/DJI_20261023_0002.WAV"}, 1},
      {{"/m/211023_0001.WAV", "/m/211023_0002.WAV", "/m/211023_0003.WAV"}, 1},
      {{"/m/DJI_20261023_0007.WAV", "/m/DJI_20261024_0008.WAV"}, 1},  // across midnight: the tie goes right
      {{"/m/DJI_20261023_0007.WAV", "/m/DJI_20261023_0008.WAV", "/m/DJI_20261024_0009.WAV"}, 1},
      {{"/m/ZOOM0001.WAV", "/m/ZOOM0003.WAV", "/m/ZOOM0002.WAV"}, 0},
      {{"/x/MIC/ZOOM0001.WAV", "/y/MIC/ZOOM0001.WAV"}, std::nullopt},
      {{"/m/004_260105.WAV"}, 1},
      {{"/m/sin_cifras.WAV"}, std::nullopt},
      {{}, std::nullopt},
      {{"/m/100_5000.WAV", "/m/101_5000_777.WAV"}, 0},  // only the positions all files have
  };
  for (const auto& c : casos) {
    EXPECT_EQ(_contador(c.rutas), c.contador) << (c.rutas.empty() ? "(vacía)" : c.rutas[0]);
    // The choice must not depend on the order in which the files were listed.
    L al_reves(c.rutas.rbegin(), c.rutas.rend());
    EXPECT_EQ(_contador(al_reves), c.contador);
  }
}

// Recorder files in a temporary folder whose modification times are set to the second.
struct Grabadora {
  prueba::Carpeta d;
  // Path to description, in the order the files were added; the lanes come out in that order.
  Json fichas = Json::object();
  // Added to each date, so the cases can write dates as seconds from zero.
  const double t0 = 1761236102.0;

  // Returns the full path, which is also the key in fichas. Without a date the file keeps its
  // creation time, so files made together have nearly equal dates.
  std::string archivo(const std::string& nombre, double duracion, std::optional<double> fecha, Json extra = Json::object()) {
    const std::string ruta = (d / nombre).string();
    d.escribir(nombre, "");
    if (fecha) {
      const double t = t0 + *fecha;
      timespec ts[2];
      ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(std::floor(t));
      // The fraction goes into the nanoseconds, because cases such as 899.69 against 899.7 depend
      // on hundredths of a second.
      ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(std::llround((t - std::floor(t)) * 1e9));
      EXPECT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), ts, 0), 0);
    }
    Json f = {{"duracion_s", duracion}};
    // Applied after the duration, so extra can add keys or replace it.
    f.update(extra);
    fichas[ruta] = f;
    return ruta;
  }
  // Keeps only the file names, so pairs from different folders can look the same here.
  std::vector<std::pair<std::string, std::string>> pares() const {
    std::vector<std::pair<std::string, std::string>> r;
    for (const auto& [a, b] : archivos_encadenados(fichas))
      r.emplace_back(fs::path(a).filename().string(), fs::path(b).filename().string());
    return r;
  }
};

using Pares = std::vector<std::pair<std::string, std::string>>;

TEST(Encadenados, EjemploDelAparatoQueFechaElFinal) {
  Grabadora g;
  g.archivo("MIC/0004.WAV", 900.0, 2500.0);
  // 1212.2 - 900.2 = 312, the length of this file itself, which is what dates written at the end
  // of recording give. It is shorter than the others and can still close the take. Files are added
  // out of order on purpose, and 0004 stays out because 0003 is missing.
  g.archivo("MIC/0002.WAV", 312.0, 1212.2);
  g.archivo("MIC/0000.WAV", 900.0, 0.0);
  g.archivo("MIC/0001.WAV", 900.2, 900.2);
  EXPECT_EQ(g.pares(), (Pares{{"0000.WAV", "0001.WAV"}, {"0001.WAV", "0002.WAV"}}));
}

TEST(Encadenados, BordesDeLasTolerancias) {
  const struct {
    const char* caso;
    double da, fecha_b;  // the cut is 900.2 s (the third file); b lasts 900.0 s
    bool encadenados;
  } casos[] = {
      {"medio segundo más corto que el corte", 899.7, 899.7, true},
      {"algo más corto", 899.69, 899.69, false},
      {"fecha a 3 s de da", 900.0, 903.0, true},
      {"fecha a más de 3 s de da y de db", 900.0, 903.25, false},
      {"fecha a 3 s de db (fecha de inicio)", 900.0, 897.0, true},
  };
  // The longest file of the lane sets the cut. The first of a pair may be up to 0.5 s shorter, and
  // the date difference may be up to 3 s away from either file's length, both limits inclusive.
  for (const auto& c : casos) {
    Grabadora g;
    g.archivo("M/001.WAV", c.da, 0.0);
    g.archivo("M/002.WAV", 900.0, c.fecha_b);
    // Only sets the cut at 900.2 s; its number does not follow 002, so it cannot form a pair.
    g.archivo("M/009.WAV", 900.2, 5000.0);
    EXPECT_EQ(g.pares().size(), c.encadenados ? 1u : 0u) << c.caso;
  }
}

TEST(Encadenados, FechasQueNoDicenNada) {
  const struct {
    const char* caso;
    double fecha_b;
    bool borrar_b;
    std::size_t pares;
  } casos[] = {
      {"fechas a 2.0 s: dicen algo y no cuadran", 2.0, false, 0},
      {"fechas a menos de 2 s: copiadas, se encadena", 1.75, false, 1},
      {"un archivo que no se lee: sin fechas", 50.0, true, 1},
      {"fechas que cuadran", 900.0, false, 1},
  };
  // Dates less than 2 s apart are taken as those of copied files and ignored, leaving number and
  // length to decide. From 2.0 s on they count, and 2 s is nowhere near the 900 s expected.
  for (const auto& c : casos) {
    Grabadora g;
    g.archivo("M/001.WAV", 900.0, 0.0);
    const std::string b = g.archivo("M/002.WAV", 900.0, c.fecha_b);
    // Removed after its date was set, while its description stays in fichas. The 50 s would have
    // broken the pair, so the pair shows that an unreadable date drops the date check.
    if (c.borrar_b) fs::remove(b);
    EXPECT_EQ(g.pares().size(), c.pares) << c.caso;
  }
}

TEST(Encadenados, QuienNuncaEntraEnUnPar) {
  Grabadora g;
  g.archivo("M/001.WAV", 900.0, 0.0);
  g.archivo("M/003.WAV", 900.0, 1800.0);  // a number missing
  // This file and the next fit in number, length and date; the duplicate mark alone keeps them
  // apart.
  g.archivo("M/001_D.WAV", 900.0, 0.0, {{"duplicado_de", "x"}});
  g.archivo("M/002_D.WAV", 900.0, 900.0, {{"duplicado_de", "x"}});
  g.archivo("M/sin.WAV", 900.0, 0.0);
  g.archivo("N/9999.WAV", 900.0, 0.0);
  g.archivo("N/0000.WAV", 900.0, 900.0);  // wrapped around
  // The date fits the second file's length, but 0 s is far below the lane's cut of 900 s.
  g.archivo("O/010.WAV", 0.0, 0.0);
  g.archivo("O/011.WAV", 900.0, 900.0);
  g.archivo("P/010.WAV", 900.0, 0.0);
  g.archivo("Q/011.WAV", 900.0, 900.0);   // another folder: another lane
  g.archivo("R/101.WAV", 300.0, 0.0);     // the short last file of a take ...
  g.archivo("R/102.WAV", 900.0, 300.0);   // ... is never the first of a pair
  EXPECT_EQ(g.pares(), Pares{});
  EXPECT_TRUE(archivos_encadenados(Json::object()).empty());
}

TEST(Encadenados, CarrilesEnOrdenDeAparicion) {
  Grabadora g;
  // An empty or voiceless class does not keep a file out of a pair. B comes first because it
  // appeared first, though its second file is added last.
  g.archivo("B/001.WAV", 900.0, 0.0, {{"clase", "vacio"}});
  g.archivo("A/001.WAV", 900.0, 0.0);
  g.archivo("A/002.WAV", 900.0, 900.0, {{"clase", "sin_voz"}});
  g.archivo("B/002.WAV", 900.0, 900.0);
  EXPECT_EQ(g.pares(), (Pares{{"001.WAV", "002.WAV"}, {"001.WAV", "002.WAV"}}));
  // Both pairs have the same file names, so only the full path tells which lane came first.
  EXPECT_EQ(archivos_encadenados(g.fichas)[0].first, (g.d / "B/001.WAV").string());
}

// The keys are written in a fixed order because the tests compare whole dumps, where order counts.
Json anclaje(const char* estado, Json epoch, Json metodos) {
  return {{"estado", estado}, {"epoch", epoch}, {"metodos", metodos}, {"motivo", ""}};
}

TEST(Continuidad, AnclaHaciaAtrasYHaciaAdelante) {
  {
    Grabadora g;
    // No dates here: the files are created together, so number and length alone chain them. This
    // object has its keys in another order and lacks epoch and motivo, to show where new keys go.
    const auto a = g.archivo("H/ZOOM0001.WAV", 900.0, std::nullopt, {{"anclaje", {{"aparato", "H"}, {"metodos", {"dispositivo"}}, {"estado", "dudoso"}}}});
    const auto b = g.archivo("H/ZOOM0002.WAV", 900.0, std::nullopt, {{"anclaje", anclaje("sin_anclar", nullptr, {"dispositivo"})}});
    const auto c = g.archivo("H/ZOOM0003.WAV", 300.0, std::nullopt, {{"anclaje", anclaje("anclado", 10000.0, {"texto", "gcc"})}});
    // Listed in the order they are placed, outward from the anchored file: b at 10000 - 900 =
    // 9100, then a at 9100 - 900 = 8200.
    EXPECT_EQ(anclar_por_continuidad(g.fichas), (std::vector<std::string>{b, a}));
    EXPECT_EQ(g.fichas[b]["anclaje"].dump(),
              R"({"estado":"anclado","epoch":9100.0,"metodos":["dispositivo","continuidad"],"motivo":"termina donde empieza ZOOM0003.WAV"})");
    // Keys of the old object keep their place; the new ones follow in their order.
    EXPECT_EQ(g.fichas[a]["anclaje"].dump(),
              R"({"aparato":"H","metodos":["dispositivo","continuidad"],"estado":"anclado","epoch":8200.0,"motivo":"termina donde empieza ZOOM0002.WAV"})");
    EXPECT_EQ(g.fichas[c]["anclaje"]["epoch"], 10000.0);
  }
  {
    Grabadora g;
    const auto a = g.archivo("H/ZOOM0001.WAV", 900.0, std::nullopt, {{"anclaje", anclaje("anclado", 10000.0, {"texto"})}});
    const auto b = g.archivo("H/ZOOM0002.WAV", 900.0, std::nullopt);
    // Json::array() is needed because an empty {} would make a null, not an empty list.
    const auto c = g.archivo("H/ZOOM0003.WAV", 300.0, std::nullopt, {{"anclaje", anclaje("sin_anclar", nullptr, Json::array())}});
    EXPECT_EQ(anclar_por_continuidad(g.fichas), (std::vector<std::string>{b, c}));
    EXPECT_EQ(g.fichas[b]["anclaje"].dump(),
              R"({"estado":"anclado","epoch":10900.0,"metodos":["continuidad"],"motivo":"sigue a ZOOM0001.WAV"})");
    // Forward, the first file's length is added: 10000 + 900 = 10900 for b, then 10900 + 900 =
    // 11800 here.
    EXPECT_EQ(g.fichas[c]["anclaje"]["epoch"], 11800.0);
    EXPECT_EQ(g.fichas[c]["anclaje"]["motivo"], "sigue a ZOOM0002.WAV");
  }
}

TEST(Continuidad, LoQueNoSeToca) {
  const struct {
    const char* caso;
    Json anclaje_a, anclaje_b;
  } casos[] = {
      {"los dos anclados, aunque no cuadren", anclaje("anclado", 0.0, {"texto"}), anclaje("anclado", 5.0, {"gcc"})},
      {"ninguno anclado", anclaje("dudoso", 0.0, {"dispositivo"}), Json::object()},
      {"ubicado por su contenido", anclaje("anclado", 0.0, {"texto"}), anclaje("dudoso", 3.0, {"envolvente"})},
      {"anclado sin epoch no presta su lugar", anclaje("anclado", nullptr, {"texto"}), Json::object()},
  };
  // A file placed by its own content, even doubtfully, keeps its place, unlike one placed by the
  // device alone. Two anchored neighbours stay as they are even when 900 s of audio fit into 5 s.
  for (const auto& c : casos) {
    Grabadora g;
    g.archivo("H/ZOOM0001.WAV", 900.0, std::nullopt, {{"anclaje", c.anclaje_a}});
    g.archivo("H/ZOOM0002.WAV", 900.0, std::nullopt, {{"anclaje", c.anclaje_b}});
    // A full copy, so that even an added key would be noticed, not just a moved epoch.
    const Json antes = g.fichas;
    EXPECT_TRUE(anclar_por_continuidad(g.fichas).empty()) << c.caso;
    EXPECT_EQ(g.fichas, antes) << c.caso;
  }
  // A named variable, because the function writes into the object it is given.
  Json nada = Json::object();
  EXPECT_TRUE(anclar_por_continuidad(nada).empty());
}

}  // namespace
}  // namespace velandra
