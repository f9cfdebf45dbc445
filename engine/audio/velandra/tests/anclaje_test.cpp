/*
 * Tests the ways of finding at what epoch a recorder file starts: by loudness envelope over a
 * whole day, by votes of single clips, by matching words and by correlating the sound itself. Each
 * test makes seeded noise or short phrases, places them at a known time and expects that time
 * back. The correlation that serves as their base is compared with a slow direct version. The
 * fixtures DiaDeVotos and Gcc fix the true offset of each clip, so a table can state how many
 * votes agree and whether they suffice.
 */
#include "velandra/anclaje.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <random>

#include "prueba/entorno.h"

namespace velandra {
namespace {

std::vector<double> ruido(std::size_t n, unsigned semilla, double media = 0.0) {
  std::mt19937 g(semilla);
  std::normal_distribution<double> d(media, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = d(g);
  return v;
}

// Reference for the fast correlation, straight from the definition: means, covariance and
// variances are worked out anew at each shift. Its cost grows with both lengths, so it suits short
// inputs.
std::vector<double> ncc_directa(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t m = y.size();
  std::vector<double> r;
  // Written as k + m <= size because the sizes are unsigned: size - m would wrap around when the
  // template is the longer one.
  for (std::size_t k = 0; k + m <= x.size(); ++k) {
    double mx = 0, my = 0;
    for (std::size_t j = 0; j < m; ++j) {
      mx += x[k + j];
      my += y[j];
    }
    mx /= m;
    my /= m;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t j = 0; j < m; ++j) {
      sxy += (x[k + j] - mx) * (y[j] - my);
      sxx += (x[k + j] - mx) * (x[k + j] - mx);
      syy += (y[j] - my) * (y[j] - my);
    }
    // A flat window or template has no variance; it scores 0 instead of dividing by zero.
    r.push_back(sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0);
  }
  return r;
}

TEST(Ncc, CasosDeBorde) {
  const auto x = ruido(100, 1);
  // Seven template values are too few to correlate, and the answer is empty, not an error; ten are
  // enough in the lines below.
  EXPECT_TRUE(ncc_normalizada(x, std::vector<double>(x.begin(), x.begin() + 7)).empty());
  EXPECT_TRUE(ncc_normalizada(std::vector<double>(x.begin(), x.begin() + 9), ruido(10, 2)).empty());
  EXPECT_EQ(ncc_normalizada(ruido(10, 3), ruido(10, 4)).size(), 1u);
  // A constant template still yields a score per shift, 100 - 10 + 1 = 91 zeros.
  EXPECT_EQ(ncc_normalizada(x, std::vector<double>(10, 2.5)), std::vector<double>(91, 0.0));
  // n + m a power of two, and a constant window under a varied template.
  std::vector<double> s = ruido(48, 5);
  // Samples 20 to 35 are constant, exactly the 16 that the window at shift 20 covers; neighbouring
  // windows include some noise.
  for (int i = 20; i < 36; ++i) s[i] = 4.0;
  const auto y = ruido(16, 6);
  const auto v = ncc_normalizada(s, y);
  ASSERT_EQ(v.size(), 33u);
  // Exact zero, not near zero: rounding in the running sums must not turn a flat window into a
  // huge score.
  EXPECT_EQ(v[20], 0.0);
  const auto d = ncc_directa(s, y);
  for (std::size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(v[k], d[k], 1e-9) << k;
}

TEST(Ncc, CopiaEscaladaYNegada) {
  auto x = ruido(5000, 7, 3.0);
  const auto y = ruido(300, 8);
  // Gain and offset must not matter: three times the template plus 10 still scores 1, and the
  // negated copy further on scores -1.
  for (std::size_t j = 0; j < y.size(); ++j) x[1234 + j] = 3.0 * y[j] + 10.0;
  for (std::size_t j = 0; j < y.size(); ++j) x[3000 + j] = -y[j];
  const auto v = ncc_normalizada(x, y);
  EXPECT_NEAR(v[1234], 1.0, 1e-9);
  EXPECT_NEAR(v[3000], -1.0, 1e-9);
  const auto d = ncc_directa(x, y);
  // One shift in 97 of the 4701 is enough here and keeps the direct version quick.
  for (std::size_t k = 0; k < v.size(); k += 97) EXPECT_NEAR(v[k], d[k], 1e-9);
}

TEST(Envolvente, PlantillaConMasForma) {
  // At one sample per second, seconds and indexes are the same number, so the returned starts can
  // be read as positions in the vector.
  const int sr = 1;
  const double m = 10;
  const auto e = ruido(10, 9);
  // An envelope exactly as long as the template comes back whole, starting at 0.
  EXPECT_EQ(tramo_con_mas_forma(e, m, sr), std::make_pair(e, 0.0));
  std::vector<double> e11 = ruido(11, 10);
  e11[10] = 1000.0;  // the last start (1) is never a candidate
  EXPECT_EQ(tramo_con_mas_forma(e11, m, sr).second, 0.0);
  // Two equally varied stretches: the earlier.
  std::vector<double> t(40, 0.0);
  t[2] = t[25] = 5.0;
  EXPECT_EQ(tramo_con_mas_forma(t, m, sr).second, 0.0);
  // Now the second peak is larger. Start 16 is the earliest whose ten samples, 16 to 25, include
  // index 25.
  t[25] = 6.0;
  EXPECT_EQ(tramo_con_mas_forma(t, m, sr).second, 16.0);
}

// Linear envelope values from a noise in dB.
std::vector<double> lineal(const std::vector<double>& db) {
  std::vector<double> v;
  // Each noise unit is worth 6 dB around -30 dB, so a value of 0 becomes about 0.032 in linear
  // amplitude.
  for (double x : db) v.push_back(std::pow(10.0, (x * 6.0 - 30.0) / 20.0));
  return v;
}

TEST(Envolvente, BuscaElArchivoEnElDia) {
  const int sr = 50;
  const auto dia_db = ruido(200000, 11);  // about 67 minutes
  auto dia = lineal(dia_db);
  for (std::size_t i = 0; i < 30000; ++i) dia[i] = 0.0;  // no camera in the first 10 minutes
  // The file is 5 minutes of the day starting at dense sample 100000.
  const std::vector<double> pro(dia.begin() + 100000, dia.begin() + 115000);
  const auto r = anclar_por_envolvente(pro, dia, 5000.0, sr);
  ASSERT_TRUE(r.epoch);
  // Sample 100000 at 50 per second is 2000 s after the day's start at 5000.
  EXPECT_NEAR(*r.epoch, 5000.0 + 2000.0, 1e-9);
  EXPECT_NEAR(r.ncc, 1.0, 1e-9);
  EXPECT_TRUE(r.ok);
  EXPECT_GT(r.margen, 2.5);

  // The same day with its first gap cut: the epoch counts the cut seconds back in.
  Islas islas{{0, 0}, {5000, 30000}};
  std::vector<double> cortado(5000, 0.0);
  cortado.insert(cortado.end(), dia.begin() + 30000, dia.end());
  // The cut removes samples 5000 to 29999, 500 s. The file is now found at index 75000, 1500 s in,
  // and the second island's pair (5000 in the cut trace, 30000 in the day) gives the 500 s back:
  // 5000 + 1500 + 500 = 7000.
  const auto c = anclar_por_envolvente(pro, cortado, 5000.0, sr, MIN_NCC_EVENTO, MIN_MARGEN_EVENTO, islas);
  ASSERT_TRUE(c.epoch);
  EXPECT_NEAR(*c.epoch, 7000.0, 1e-9);

  // A day with no sound at all gives no epoch, while the silent file below does get one, so the
  // epoch alone is no sign of success; ok is.
  const auto nada = anclar_por_envolvente(pro, std::vector<double>(1000, 0.0), 5000.0, sr);
  EXPECT_FALSE(nada.epoch);
  EXPECT_EQ(nada.ncc, 0.0);
  EXPECT_EQ(nada.margen, 0.0);
  EXPECT_FALSE(nada.ok);
  // A flat file (digital silence): all scores 0, infinite margin, not accepted.
  const auto plano = anclar_por_envolvente(std::vector<double>(7000, 0.0), dia, 5000.0, sr);
  EXPECT_EQ(plano.ncc, 0.0);
  EXPECT_EQ(plano.margen, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(plano.ok);
  EXPECT_TRUE(plano.epoch);
}

TEST(Envolvente, Ventanas) {
  const std::vector<std::string> w{"a", "b", "c", "d", "e"};
  const auto v = _ventanas(w, 3);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2][0], "c");
  EXPECT_EQ(v[2][2], "e");
  EXPECT_TRUE(_ventanas(std::vector<std::string>{"a", "b"}, 3).empty());
}

// A day of noise from epoch 0 at 50 per second and a recorder envelope made of 10-second stretches
// of it, so that clip i (stated at votos[i] + 10·i) is found 10·i seconds into the file and votes
// votos[i].
struct DiaDeVotos {
  std::vector<double> dia;
  std::vector<double> pro;
  std::vector<ClipDia> clips;
  explicit DiaDeVotos(const std::vector<double>& votos) {
    // Ten seconds for each vote plus 1300 s of room keep the latest stretch, a little past second
    // 1000, inside the day. The votes passed in must respect that room.
    dia = ruido(static_cast<std::size_t>((votos.size() * 10 + 1300) * 50), 21, 5.0);
    for (std::size_t i = 0; i < votos.size(); ++i) {
      const double t = votos[i] + 10.0 * static_cast<double>(i);
      const auto a = static_cast<std::size_t>(t * 50);
      pro.insert(pro.end(), dia.begin() + static_cast<std::ptrdiff_t>(a), dia.begin() + static_cast<std::ptrdiff_t>(a + 500));
      // The stated time includes the 10·i, which is also where the stretch lands in pro, so
      // subtracting the found position leaves votos[i].
      clips.push_back({t, 10.0});
    }
    const auto cola = ruido(100, 22, 5.0);
    pro.insert(pro.end(), cola.begin(), cola.end());
  }
};

TEST(Clips, VotosYGrupos) {
  // The epoch is the median of the largest group: 1000, 1000.5, 1000.8, 1001 and 1001.2 give
  // 1000.8, and an even group averages its two middle votes, (10.25 + 10.5) / 2 = 10.375. Five
  // votes of ten are accepted, but five of eleven are not, nor are four of four, so both the share
  // and the number count.
  const struct {
    const char* caso;
    std::vector<double> votos;
    std::optional<double> epoch;
    int votos_n, de;
    bool ok;
  } casos[] = {
      {"tres a 1.5 s", {100.0, 101.5, 103.0}, 101.5, 3, 3, false},
      {"cinco y cinco sueltos", {1000, 1000.5, 1001, 1001.2, 1000.8, 200, 300, 400, 500, 600}, 1000.8, 5, 10, true},
      {"cinco y seis sueltos", {1000, 1000.5, 1001, 1001.2, 1000.8, 200, 300, 400, 500, 600, 700}, 1000.8, 5, 11, false},
      {"cuatro de mediana par", {10.0, 10.25, 10.5, 11.0}, 10.375, 4, 4, false},
      {"empate: el del primer voto", {100.0, 100.5, 300.0, 300.5}, 100.25, 2, 4, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const DiaDeVotos d(c.votos);
    const auto r = anclar_por_clips(d.pro, d.dia, 0.0, d.clips, 50);
    ASSERT_EQ(r.epoch.has_value(), c.epoch.has_value());
    if (c.epoch) {
      EXPECT_NEAR(*r.epoch, *c.epoch, 1e-9);
    }
    EXPECT_EQ(r.votos, c.votos_n);
    EXPECT_EQ(r.de, c.de);
    EXPECT_EQ(r.ok, c.ok);
  }
}

TEST(Clips, QueClipsSeBuscan) {
  // The file lasts 32 s, three stretches of ten and a two-second tail, which is the length used
  // below for the clip as long as the file.
  DiaDeVotos d({100.0, 101.0, 102.0});
  auto clips = d.clips;
  // Left out: 7.9 s long, no start, no duration, as long as the file, before the trace, past its
  // end, a stretch of zeros.
  clips.push_back({100.0, 7.9});
  clips.push_back({std::nullopt, 10.0});
  clips.push_back({100.0, std::nullopt});
  clips.push_back({100.0, static_cast<double>(d.pro.size()) / 50.0});
  clips.push_back({-1.0, 10.0});
  clips.push_back({1.0e7, 10.0});
  auto dia = d.dia;
  // Samples 50000 to 50499 are seconds 1000 to 1010 of the day, precisely where the last clip says
  // it was recorded.
  for (std::size_t i = 50000; i < 50500; ++i) dia[i] = 0.0;
  clips.push_back({1000.0, 10.0});
  const auto r = anclar_por_clips(d.pro, dia, 0.0, clips, 50);
  // de counts the clips actually searched, so the discarded ones do not dilute the share of
  // agreeing votes.
  EXPECT_EQ(r.de, 3);
  EXPECT_EQ(r.votos, 3);
  // A start under one sample before the trace truncates to index 0 and is searched.
  DiaDeVotos cero({0.0, 30.0});
  cero.clips[0].t = -0.01;
  EXPECT_EQ(anclar_por_clips(cero.pro, cero.dia, 0.0, cero.clips, 50).de, 2);
  EXPECT_EQ(anclar_por_clips(d.pro, d.dia, 0.0, {}, 50).epoch, std::nullopt);
}

TEST(Texto, Palabras) {
  EXPECT_EQ(_tokens("¡Señor Él, HOLA mundo!"), (std::vector<std::string>{"senor", "el", "hola", "mundo"}));
  // Neither "no no no" nor "no no se" has three different words, and neither is kept.
  EXPECT_TRUE(_ngramas({{12.0, "no no no se"}}).empty());
  const auto g = _ngramas({{12.0, "gracias a todos por venir"}});
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g.at({"gracias", "a", "todos"}), std::vector<double>{12.0});
  EXPECT_EQ(g.at({"todos", "por", "venir"}), std::vector<double>{12.0});
  // N-grams do not run across segments: "uno dos" at 5.0 and "tres" at 7.0 give nothing. Each
  // takes its segment's time, so the phrase said twice in the last segment is listed twice at 9.0.
  const auto dos = _ngramas({{1.0, "uno dos tres"}, {5.0, "uno dos"}, {7.0, "tres"}, {9.0, "uno dos tres uno dos tres"}});
  EXPECT_EQ(dos.at({"uno", "dos", "tres"}), (std::vector<double>{1.0, 9.0, 9.0}));
  EXPECT_EQ(dos.size(), 3u);
}

TEST(Texto, CasoTrabajado) {
  // Seven words make five n-grams. The clip says them at 700 + 20 = 720 and the recorder at 120,
  // so the file starts at 600; accents and capitals do not hinder the match.
  const std::vector<Segmento> pro{{120.0, "gracias a todos por venir hoy aqui"}};
  const std::map<std::string, double> tiempos{{"C", 700.0}};
  EXPECT_EQ(anclar_por_texto(pro, {{"C", {{20.0, "Gracias a todos por venir hoy aquí"}}}}, tiempos),
            (std::vector<AnclaTexto>{{600.0, 5, "C"}}));
  // Five words make only three n-grams, too few to accept the clip.
  EXPECT_TRUE(anclar_por_texto(pro, {{"C", {{20.0, "gracias a todos por venir"}}}}, tiempos).empty());
  EXPECT_TRUE(anclar_por_texto({}, {{"C", {{20.0, "gracias a todos por venir"}}}}, tiempos).empty());
}

// Four n-grams said in the recorder file at second 0, and by the clip (epoch 0) at the offsets.
std::vector<AnclaTexto> por_desfases(const std::vector<double>& desfases) {
  // There are five phrases, so no more than five offsets may be passed. No two share a word, which
  // gives each offset exactly one n-gram.
  const char* frases[] = {"uno dos tres", "cuatro cinco seis", "siete ocho nueve", "diez once doce", "trece catorce quince"};
  std::vector<Segmento> pro, cam;
  for (std::size_t i = 0; i < desfases.size(); ++i) {
    pro.emplace_back(0.0, frases[i]);
    cam.emplace_back(desfases[i], frases[i]);
  }
  return anclar_por_texto(pro, {{"C", cam}}, {{"C", 0.0}});
}

TEST(Texto, Coherencia) {
  // The median of the four offsets is 602 and the furthest, 600, is 2 s away, so all four agree.
  EXPECT_EQ(por_desfases({600.0, 601.0, 603.0, 603.5}), (std::vector<AnclaTexto>{{602.0, 4, "C"}}));
  // The median is again 602, but 605.5 lies 3.5 s from it; the three left are not enough.
  EXPECT_TRUE(por_desfases({600.0, 601.0, 603.0, 605.5}).empty());
  EXPECT_EQ(por_desfases({599.0, 601.0, 603.0, 605.0}), (std::vector<AnclaTexto>{{602.0, 4, "C"}}));  // 3.0 s counts
  // A chorus repeated brings pairs, not coherence.
  std::vector<Segmento> coro(6, {10.0, "la la la vamos a cantar"});
  // Six identical pairs point to the same second, yet they come from a single n-gram, which counts
  // once.
  EXPECT_TRUE(anclar_por_texto({{0.0, "vamos a cantar"}}, {{"C", coro}}, {{"C", 100.0}}).empty());

  // Clips sorted by coherence, equal counts in their order; no epoch or no segments: no entry.
  auto frase = [](int k) { return "p" + std::to_string(k) + "a p" + std::to_string(k) + "b p" + std::to_string(k) + "c"; };
  // Each phrase has words of its own, so a clip of n segments shares exactly n n-grams with the
  // recorder, and its expected count is n.
  std::vector<Segmento> pro;
  for (int k = 0; k < 9; ++k) pro.emplace_back(0.0, frase(k));
  auto clip = [&](int n) {
    std::vector<Segmento> s;
    for (int k = 0; k < n; ++k) s.emplace_back(0.0, frase(k));
    return s;
  };
  // The entries of unequal standing are sin_t, with words but no start, vacio, with a start but no
  // words, and solo_t, known only by its start.
  const auto r = anclar_por_texto(pro, {{"seis", clip(6)}, {"nueve", clip(9)}, {"seis2", clip(6)}, {"sin_t", clip(9)}, {"vacio", {}}},
                                  {{"seis", 1.0}, {"nueve", 2.0}, {"seis2", 3.0}, {"vacio", 4.0}, {"solo_t", 5.0}});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].clip, "nueve");
  EXPECT_EQ(r[0].coherentes, 9);
  EXPECT_EQ(r[1].clip, "seis");
  EXPECT_EQ(r[2].clip, "seis2");
}

TEST(Gcc, Grupo) {
  EXPECT_TRUE(_grupo(std::vector<double>{}, 5.0).empty());
  // The pairs {0, 3} and {10, 13} are equally large, and the first one wins.
  EXPECT_EQ(_grupo(std::vector<double>{0, 3, 10, 13}, 5.0), (std::vector<std::size_t>{0, 1}));
  // A spread of exactly 5.0 still belongs to the group.
  EXPECT_EQ(_grupo(std::vector<double>{0, 5, 20}, 5.0), (std::vector<std::size_t>{0, 1}));
}

// Recorder audio of white noise at 4 kHz, and camera clips cut from it: clip k of camera c sits at
// second pos in the file, its stated start being E + pos + desfase of its camera.
struct Gcc {
  static constexpr int fs = SR_GCC;
  Muestras pro;
  std::map<std::string, ClipGcc> clips;
  std::map<std::string, Pcm> audio;
  std::map<std::string, int> cargas;
  explicit Gcc(double segundos) {
    std::mt19937 g(31);
    std::normal_distribution<float> d(0.0f, 0.3f);
    pro.resize(static_cast<std::size_t>(segundos * fs));
    for (float& x : pro) x = d(g);
  }
  void clip(const std::string& ruta, const std::string& cam, double conf, double pos, double dur, double desfase,
            double ruido = 0.0) {
    // The stretch must lie inside the recorder audio, pos + dur included, or the iterators would
    // run past its end. A clip that begins before the file has to have its samples replaced
    // afterwards.
    auto m = std::make_shared<Muestras>(pro.begin() + static_cast<std::ptrdiff_t>(pos * fs),
                                        pro.begin() + static_cast<std::ptrdiff_t>((pos + dur) * fs));
    std::mt19937 g(static_cast<unsigned>(ruta.size() * 7 + 1));
    std::normal_distribution<float> d(0.0f, 1.0f);
    // With the default ruido of 0 the samples stay identical to the recorder's, and the peak is as
    // sharp as it can be.
    for (float& x : *m) x += static_cast<float>(ruido) * d(g);
    audio[ruta] = m;
    // The file's true start is 1.0e9 throughout, so a camera with desfase 60 votes for 1.0e9 + 60.
    clips[ruta] = {1.0e9 + pos + desfase, dur, cam, conf};
  }
  AnclaGcc correr() {
    std::mutex m;
    return anclar_por_gcc(&pro, clips, [this, &m](const std::string& c) {
      // The loader can be called from several camera threads at once, and cargas is a plain map,
      // so the count is taken under a lock.
      std::lock_guard lk(m);
      ++cargas[c];
      // A null pointer stands for audio that could not be decoded; removing a path from audio is
      // how the tests provoke it.
      return audio.count(c) ? audio.at(c) : nullptr;
    });
  }
};

TEST(Gcc, LaConfianzaDeLaCamaraPesa) {
  Gcc g(310.0);  // longer than 300 s: no strong-vote rule
  for (int k = 0; k < 3; ++k) g.clip("a" + std::to_string(k), "A", 1.0, 10.0 + 20.0 * k, 10.0, 0.0);
  // B has more clips, but at confidence 0.2 its eight agreeing votes weigh 1.6 against A's 3.0.
  // The lengths fall from 12 s to 11.1 s to make the loading order visible.
  for (int k = 0; k < 10; ++k) g.clip("b" + std::to_string(k), "B", 0.2, 80.0 + 20.0 * k, 12.0 - 0.1 * k, 60.0);
  const AnclaGcc r = g.correr();
  ASSERT_TRUE(r.epoch);
  EXPECT_NEAR(*r.epoch, 1.0e9, 1e-3);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.votos, 3);
  // Three votes of A and eight of B were tried to the end, which also explains the eleven
  // positions below.
  EXPECT_EQ(r.de, 11);
  ASSERT_EQ(r.correccion_camaras.size(), 1u);
  // B's stated starts run 60 s late, so its correction is negative: it is added to B's times to
  // bring them to the chosen epoch.
  EXPECT_NEAR(r.correccion_camaras.at("B"), -60.0, 1e-3);
  // B stopped after its 8th agreeing vote: its two shortest clips were never loaded.
  EXPECT_EQ(g.cargas.count("b8") + g.cargas.count("b9"), 0u);
  ASSERT_EQ(r.posiciones.size(), 11u);
  EXPECT_EQ(r.posiciones[0][0], "a0");
  EXPECT_NEAR(r.posiciones[0][1].get<double>(), 10.0, 1e-3);
}

// The cameras are measured side by side: the votes, their order and the corrections are those of
// one camera after the other, whatever the threads.
TEST(Gcc, CamarasALaParComoEnFila) {
  Gcc g(400.0);
  const char* camaras[] = {"A", "B", "C", "D"};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k)
      g.clip(std::string(1, static_cast<char>('a' + c)) + std::to_string(k), camaras[c], 1.0 - 0.2 * c,
             10.0 + 90.0 * c + 20.0 * k, 12.0 - 0.5 * k, 15.0 * c, k == 2 ? 5.0 : 0.0);
  g.audio.erase("c1");  // undecodable
  AnclaGcc r[2];
  const char* hilos[] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    // The variable holds for this pass of the loop only; the first run uses one worker and the
    // second four.
    const prueba::Entorno e("RUVO_WORKERS", hilos[i]);
    r[i] = g.correr();
  }
  // Asserted first, because two empty results would also be equal to each other.
  ASSERT_TRUE(r[0].epoch);
  EXPECT_EQ(r[1].epoch, r[0].epoch);
  EXPECT_EQ(r[1].votos, r[0].votos);
  EXPECT_EQ(r[1].de, r[0].de);
  EXPECT_EQ(r[1].correccion_camaras, r[0].correccion_camaras);
  EXPECT_EQ(r[1].posiciones.dump(), r[0].posiciones.dump());
  // Enough clips must have been placed for the comparison of order to mean anything.
  EXPECT_GT(r[0].posiciones.size(), 8u);
}

TEST(Gcc, VotoUnicoEnArchivoCortoYLargo) {
  {
    Gcc g(60.0);
    // One clip at confidence 0.2 is accepted because the file is short and the peak is sharp
    // enough for a lone vote.
    g.clip("c", "B", 0.2, 20.0, 15.0, 0.0);
    const AnclaGcc r = g.correr();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.votos, 1);
    EXPECT_GE(r.posiciones[0][2].get<double>(), MIN_NITIDEZ_UNICO);
    EXPECT_NEAR(*r.epoch, 1.0e9, 1e-3);
  }
  {
    // One second over the 300 s limit, a lone clip is no longer enough even at confidence 1.0; the
    // epoch is still reported, but not accepted.
    Gcc g(301.0);
    g.clip("c", "B", 1.0, 20.0, 15.0, 0.0);
    const AnclaGcc r = g.correr();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.votos, 1);
    EXPECT_EQ(r.de, 1);
    EXPECT_TRUE(r.epoch);
  }
}

TEST(Gcc, ClipsQueNoVotan) {
  Gcc g(60.0);
  g.clip("corto", "A", 1.0, 5.0, 7.9, 0.0);
  g.clip("sin_audio", "A", 1.0, 5.0, 10.0, 0.0);
  g.audio.erase("sin_audio");
  g.clip("ajeno", "A", 1.0, 5.0, 10.0, 0.0);
  {
    std::mt19937 r(99);
    std::normal_distribution<float> d(0.0f, 0.3f);
    auto otro = std::make_shared<Muestras>(static_cast<std::size_t>(10.5 * Gcc::fs));
    for (float& x : *otro) x = d(r);
    g.audio["ajeno"] = otro;  // other noise: no clear peak
  }
  g.clips["sin_inicio"] = {std::nullopt, 10.0, "A", 1.0};
  g.clips["dur_cero"] = {1.0, 0.0, "A", 1.0};
  const AnclaGcc r = g.correr();
  EXPECT_FALSE(r.epoch);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.posiciones.empty());
  // Clips that are too short or have no usable time are discarded before their audio is requested,
  // which spares the decoding.
  EXPECT_EQ(g.cargas.count("corto") + g.cargas.count("sin_inicio") + g.cargas.count("dur_cero"), 0u);
  // Audio that fails to load is asked for once and not tried again.
  EXPECT_EQ(g.cargas["sin_audio"], 1);
  // Under one second of recorder audio: nothing is tried.
  Gcc poco(0.99);
  EXPECT_FALSE(anclar_por_gcc(&poco.pro, g.clips, [](const std::string&) { return Pcm{}; }).epoch);
  EXPECT_FALSE(anclar_por_gcc(nullptr, g.clips, [](const std::string&) { return Pcm{}; }).epoch);
}

TEST(Gcc, ClipLargoSeBuscaPorSuCentro) {
  Gcc g(400.0);
  // At 150 s this clip is too long to be searched whole; the position expected below is still that
  // of its start, 100, not of its centre.
  g.clip("largo", "A", 1.0, 100.0, 150.0, 0.0);
  g.clip("antes", "A", 1.0, 0.0, 20.0, -4.0);  // starts 4 s before the file
  auto m = std::make_shared<Muestras>(Muestras(4 * Gcc::fs, 0.0f));
  // Four seconds of silence and then the file's first 16 make a camera that was rolling before the
  // recorder. Its start falls at -4, and (1.0e9 - 4) - (-4) gives the same epoch as the other
  // clip.
  m->insert(m->end(), g.pro.begin(), g.pro.begin() + 16 * Gcc::fs);
  g.audio["antes"] = m;
  g.clips["antes"].t0 = 1.0e9 - 4.0;
  const AnclaGcc r = g.correr();
  ASSERT_EQ(r.posiciones.size(), 2u);
  EXPECT_EQ(r.posiciones[0][0], "largo");
  EXPECT_NEAR(r.posiciones[0][1].get<double>(), 100.0, 1e-3);
  EXPECT_NEAR(r.posiciones[1][1].get<double>(), -4.0, 1e-3);
  EXPECT_NEAR(*r.epoch, 1.0e9, 1e-3);
}

TEST(Entrevista, Regla) {
  // Either condition suffices: the first value reaches 70 % of the second, or the second is at
  // most 300. Both limits are inclusive.
  EXPECT_TRUE(es_entrevista(700.0, 1000.0));
  EXPECT_FALSE(es_entrevista(699.9, 1000.0));
  EXPECT_TRUE(es_entrevista(10.0, 300.0));
  EXPECT_FALSE(es_entrevista(10.0, 300.5));
}

TEST(Camara, Clave) {
  // A missing camera gets the text "None" and a number its digits, so any of them can serve as a
  // map key; a string is used without quotes.
  EXPECT_EQ(clave_camara(nullptr), "None");
  EXPECT_EQ(clave_camara("cam1"), "cam1");
  EXPECT_EQ(clave_camara(2), "2");
}

}  // namespace
}  // namespace velandra
