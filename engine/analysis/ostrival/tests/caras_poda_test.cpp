// Frames that waited their full turn for the end of their scene are counted only while some end the
// scene can still have would pick them: every pick of every scene still reads the count that
// counting every frame gives, and a long scene has far fewer frames counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ostrival/calidad_serie.h"
#include "prueba/carpeta.h"

using ostrival::SerieCalidad;
namespace fs = std::filesystem;

namespace {

// Small numbered frames (the count of a frame is its number); the frames listed repeat the one before.
std::vector<cv::Mat> cuadros_numerados(long long n, const std::vector<long long>& repetidos = {}) {
  std::vector<cv::Mat> r;
  for (long long i = 0; i < n; ++i) {
    if (i > 0 && std::binary_search(repetidos.begin(), repetidos.end(), i)) {
      r.push_back(r.back().clone());
      continue;
    }
    cv::Mat g(18, 32, CV_8UC1, cv::Scalar(static_cast<int>((i * 37) % 251)));
    g.at<uchar>(0, 0) = static_cast<uchar>(i % 256);
    g.at<uchar>(0, 1) = static_cast<uchar>((i / 256) % 256);
    g.at<uchar>(0, 2) = static_cast<uchar>(i / 65536);
    r.push_back(g);
  }
  return r;
}

int numero_de(const cv::Mat& g) { return g.at<uchar>(0, 0) + 256 * g.at<uchar>(0, 1) + 65536 * g.at<uchar>(0, 2); }

struct Lectura {
  std::vector<int> caras;
  std::vector<std::pair<double, double>> escenas;
  long long contadas = 0;
  long long espera_max = 0;
  long long disco_max = 0;
  SerieCalidad serie;
};

// Reads `cuadros` the way the single read does: a cut at frame n ends the scene there (times at
// the series' rate), the last scene ends at the last frame; with no cut the one scene is
// [0, `duracion`] and no scene end is reported.
// With `disco`, frames past the wait go to a file in that folder.
Lectura leer(const std::vector<cv::Mat>& cuadros, double fps, const std::vector<long long>& cortes, long long ventana,
             std::optional<double> duracion, int hilos = 0, const std::optional<fs::path>& disco = std::nullopt) {
  Lectura r{{}, {}, 0, 0, 0, SerieCalidad(fps, true, true, hilos, numero_de)};
  SerieCalidad& s = r.serie;
  s.esperar_escenas(ventana, duracion);
  if (disco) s.esperar_en(*disco);
  const long long total = static_cast<long long>(cuadros.size());
  long long inicio = 0;
  for (long long i = 0; i < total; ++i) {
    s.cuadro(cuadros[static_cast<size_t>(i)]);
    r.espera_max = std::max(r.espera_max, s.en_espera());
    r.disco_max = std::max(r.disco_max, s.en_disco());
    if (std::binary_search(cortes.begin(), cortes.end(), i)) {
      r.escenas.emplace_back(inicio / fps, i / fps);
      s.fin_de_escena(r.escenas.back().first, r.escenas.back().second, s.cuadros() - 1);
      inicio = i;
    }
  }
  if (cortes.empty()) {
    r.escenas.emplace_back(0.0, duracion.value_or(total / fps));
  } else {
    r.escenas.emplace_back(inicio / fps, total / fps);
    s.fin_de_escena(r.escenas.back().first, r.escenas.back().second, s.cuadros());
  }
  s.terminar_caras();
  r.caras = s.caras;
  r.contadas = s.caras_contadas();
  return r;
}

// Every pick of every scene has its count, the one counting every frame gives; no frame holds a
// wrong count.
void comprobar(const Lectura& l, const std::vector<cv::Mat>& cuadros, const std::string& caso) {
  long long faltan = 0;
  for (const auto& [a, b] : l.escenas) {
    const auto [picks, n] = l.serie.seleccion(a, b);
    for (long long p : picks) {
      const int c = l.caras[static_cast<size_t>(p)];
      if (c < 0) ++faltan;
      else EXPECT_EQ(c, numero_de(cuadros[static_cast<size_t>(p)])) << caso << ", frame " << p;
    }
  }
  EXPECT_EQ(faltan, 0) << caso << ": picks left uncounted";
  for (size_t i = 0; i < l.caras.size(); ++i)
    if (l.caras[i] >= 0) { ASSERT_EQ(l.caras[i], numero_de(cuadros[i])) << caso << ", frame " << i; }
}

TEST(CarasPoda, EveryPickOfEveryScenePossibleEndIsCounted) {
  struct Caso {
    double fps;
    long long ventana;
    std::vector<long long> largos;  // scene lengths in frames; the last runs to the clip's end
  };
  const Caso casos[] = {
      // short scenes, scenes just over the wait, and a scene of minutes; most lengths just under a
      // third of a second past a whole sample count (the lowest sampling rates)
      {25, 30, {12, 31, 38, 258, 3008, 40}},
      {29.97, 60, {7, 61, 67, 909, 3706, 130}},
      {30, 300, {45, 301, 309, 5399, 90}},
      {30, 1, {3, 10, 2, 400}},
      {29.97, 300, {9000}},
  };
  for (const Caso& c : casos) {
    std::vector<long long> cortes;
    long long total = 0;
    for (size_t k = 0; k < c.largos.size(); ++k) {
      total += c.largos[k];
      if (k + 1 < c.largos.size()) cortes.push_back(total);
    }
    // a run of repeated frames right after the first cut and a few scattered ones
    std::vector<long long> repetidos;
    if (!cortes.empty())
      for (long long i = cortes[0]; i < cortes[0] + 5; ++i) repetidos.push_back(i);
    for (long long i = 101; i < total; i += 487) repetidos.push_back(i);
    std::sort(repetidos.begin(), repetidos.end());
    const std::vector<cv::Mat> cuadros = cuadros_numerados(total, repetidos);
    const double T = static_cast<double>(total) / c.fps;
    const std::string caso = std::to_string(c.fps) + " fps, wait " + std::to_string(c.ventana);

    const Lectura sin = leer(cuadros, c.fps, cortes, c.ventana, std::nullopt);
    comprobar(sin, cuadros, caso + ", no length");
    for (const int hilos : {0, 2}) {
      const Lectura con = leer(cuadros, c.fps, cortes, c.ventana, T, hilos);
      comprobar(con, cuadros, caso + ", " + std::to_string(hilos) + " threads");
      EXPECT_LE(con.contadas, sin.contadas) << caso;
      EXPECT_LE(con.espera_max, c.ventana + c.ventana / 2 + 2) << caso;
      // Frames that would have been counted at the end of their wait wait on in a file.
      prueba::Carpeta dir;
      const Lectura disco = leer(cuadros, c.fps, cortes, c.ventana, T, hilos, dir.ruta());
      comprobar(disco, cuadros, caso + ", " + std::to_string(hilos) + " threads, file");
      EXPECT_LE(disco.contadas, con.contadas) << caso;
      EXPECT_LE(disco.espera_max, c.ventana + c.ventana / 2 + 2) << caso;
      EXPECT_TRUE(fs::is_empty(dir.ruta())) << caso;
    }
    // A length short of the frames, or far past them, still leaves no pick uncounted.
    for (const double d : {T / 2, T * 3 + 100})
      comprobar(leer(cuadros, c.fps, cortes, c.ventana, d), cuadros, caso + ", length " + std::to_string(d));
  }
}

// A clip without cuts is one scene [0, length]: its picks are counted for the length the metadata
// gives, whatever the frames turn out to be. Lengths just under a third of a second past a whole
// sample count give the lowest sampling rates.
TEST(CarasPoda, ClipWithoutCutsEndsAtItsLength) {
  const std::vector<cv::Mat> cuadros = cuadros_numerados(1500);
  for (const double T : {1500 / 25.0, 1490 / 25.0, 1510 / 25.0, 0.5, 59.999, 59.666, 59.333, 50.333, 45.999, 29.999}) {
    for (const long long ventana : {100, 300}) {
      const Lectura l = leer(cuadros, 25, {}, ventana, T);
      comprobar(l, cuadros, "length " + std::to_string(T) + ", wait " + std::to_string(ventana));
    }
  }
}

// A five-minute scene at 30 fps: with its length bounded by the clip's, about two frames in three
// are counted instead of nearly all; past 2000 s the bound does not help and every waiting frame
// is counted as before.
TEST(CarasPoda, LongSceneCountsFewerFrames) {
  const long long total = 9000;
  const std::vector<cv::Mat> cuadros = cuadros_numerados(total);
  const Lectura sin = leer(cuadros, 30, {}, 300, std::nullopt);
  const Lectura con = leer(cuadros, 30, {}, 300, total / 30.0);
  comprobar(con, cuadros, "five minutes");
  EXPECT_GE(sin.contadas, total - 1);
  EXPECT_LT(con.contadas, total * 3 / 4) << con.contadas;
  const Lectura larga = leer(cuadros, 30, {}, 300, 2500.0);
  EXPECT_EQ(larga.contadas, sin.contadas);

  // With a file to wait in, the scene's picks are counted and the last frame (which a scene
  // starting there would take); the file is never seen in its folder. A folder where no file can
  // be made counts as without one.
  prueba::Carpeta dir;
  const Lectura disco = leer(cuadros, 30, {}, 300, total / 30.0, 0, dir.ruta());
  comprobar(disco, cuadros, "five minutes, file");
  const auto [picks, n] = disco.serie.seleccion(0.0, total / 30.0);
  EXPECT_LE(disco.contadas, static_cast<long long>(picks.size()) + 1);
  EXPECT_GT(disco.disco_max, total / 3);
  EXPECT_TRUE(fs::is_empty(dir.ruta()));
  const Lectura sin_carpeta = leer(cuadros, 30, {}, 300, total / 30.0, 0, dir.ruta() / "no-existe");
  EXPECT_EQ(sin_carpeta.contadas, con.contadas);
  EXPECT_EQ(sin_carpeta.caras, con.caras);

  // with the switch off the length is not used
  ostrival::ajustes_escenas().poda_caras = false;
  const Lectura apagada = leer(cuadros, 30, {}, 300, total / 30.0);
  ostrival::ajustes_escenas().poda_caras = true;
  EXPECT_EQ(apagada.contadas, sin.contadas);
  EXPECT_EQ(apagada.caras, sin.caras);
}

}  // namespace
