/*
 * Checks how camera clips are chosen for a recorder file, decoded through a shared cache and
 * measured one by one. Clips are first filtered by overlap, length and start time; the survivors
 * take their sound from a cache bounded in bytes, and a memo keyed by recorder, clip and offset
 * spares repeated work. The recorder's own samples are requested through a callback, and only when
 * a clip needs them. Synthetic noise replaces real decoding, so sizes, call counts and positions
 * are known beforehand. The last tests cover the timer for a named part and the prefix on notices.
 */
#include "velandra/por_clip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "eventos/tiempos.h"
#include "prueba/entorno.h"

namespace velandra {
namespace {

using herramientas::Json;

// Reduces each result to clip and overlap so a whole answer, order included, can be compared at
// once.
std::vector<std::pair<std::string, double>> cubiertos(double epoch, double dur, const MapaClips& clips) {
  std::vector<std::pair<std::string, double>> r;
  for (const Cubre& c : clips_que_cubren(epoch, dur, &clips)) r.emplace_back(c.clip, c.solape);
  return r;
}

TEST(ClipsQueCubren, Filas) {
  using V = std::vector<std::pair<std::string, double>>;
  // A null map and an empty one both give an empty answer.
  EXPECT_TRUE(clips_que_cubren(0, 100, nullptr).empty());
  EXPECT_TRUE(cubiertos(0, 100, {}).empty());
  EXPECT_TRUE(cubiertos(1000, 0.0, {{"a", 990.0, 20.0}}).empty());
  // The clip runs from 990 to 1050 and contains the whole file, so the overlap is the file's 27 s
  // and not the clip's 60.
  EXPECT_EQ(cubiertos(1000, 27, {{"a", 990.0, 60.0}}), (V{{"a", 27.0}}));
  // 70 % of a 38.3 s file: a 36 s take inside it qualifies.
  EXPECT_EQ(cubiertos(1000, 38.3, {{"a", 1001.0, 36.0}}), (V{{"a", 36.0}}));
  // A short file admits a clip it surrounds; a long one does not.
  EXPECT_EQ(cubiertos(1000, 66, {{"a", 1010.0, 12.5}}), (V{{"a", 12.5}}));
  // The same 12.5 s clip is accepted in a 66 s file. The next two rows place the limit for such
  // short clips at a file length of 300 s, inclusive.
  EXPECT_TRUE(cubiertos(1000, 400, {{"a", 1010.0, 12.5}}).empty());
  EXPECT_EQ(cubiertos(1000, 300.0, {{"a", 1010.0, 12.5}}), (V{{"a", 12.5}}));
  EXPECT_TRUE(cubiertos(1000, 300.5, {{"a", 1010.0, 12.5}}).empty());
  // Unknown start, zero length, a clip that ends before the file: never.
  EXPECT_TRUE(cubiertos(1000, 100, {{"a", std::nullopt, 50.0}, {"b", 1000.0, 0.0}, {"c", 900.0, 50.0}}).empty());
  // Largest overlap first; equal overlaps in map order.
  EXPECT_EQ(cubiertos(1000, 500, {{"x", 1000.0, 50.0}, {"y", 1100.0, 80.0}, {"z", 1200.0, 50.0}}),
            (V{{"y", 80.0}, {"x", 50.0}, {"z", 50.0}}));
}

TEST(Medible, Filas) {
  struct Caso {
    std::optional<double> t0, dur;
    bool medible;
  };
  // The file spans 1000 to 1100. The 10 s clip at 1092.5 has 7.5 s inside (75 %) and passes; at
  // 1093.5 it has 6.5 s (65 %) and fails. The first row lies fully inside but lasts 9.9 s, which
  // is too short.
  for (Caso c : {Caso{1005.0, 9.9, false}, Caso{1092.5, 10.0, true}, Caso{1093.5, 10.0, false}, Caso{0.0, 20.0, false},
                 Caso{std::nullopt, 20.0, false}, Caso{1010.0, std::nullopt, false}, Caso{1010.0, 0.0, false},
                 Caso{1010.0, 50.0, true}}) {
    EXPECT_EQ(medible(1000.0, 100.0, c.t0, c.dur), c.medible) << c.t0.value_or(-1) << " " << c.dur.value_or(-1);
  }
}

// A decoder that makes `segundos[ruta]` of noise (none when absent) and counts its calls.
struct Falso {
  std::map<std::string, double> segundos;
  std::map<std::string, int> llamadas;
  // The returned function points back to this object, so a Falso must outlive the cache that uses
  // it.
  CacheCamaras::Decodificador decodificador() {
    return [this](const std::string& ruta, int fs) -> std::optional<Muestras> {
      ++llamadas[ruta];
      auto it = segundos.find(ruta);
      if (it == segundos.end()) return std::nullopt;
      // Seeding from the path gives a clip the same noise each time it is decoded and different
      // clips different noise.
      std::mt19937 g(static_cast<unsigned>(std::hash<std::string>()(ruta)));
      std::normal_distribution<float> d(0.0f, 0.2f);
      // Length is seconds times rate, so 1 s at 1000 Hz is 1000 floats; the byte budgets below
      // rely on this.
      Muestras x(static_cast<std::size_t>(it->second * fs));
      for (float& v : x) v = d(g);
      return x;
    };
  }
};

TEST(Cache, MismoBufferSoloLecturaYFallosRecordados) {
  Falso f;
  f.segundos = {{"a", 1.0}};
  CacheCamaras cache(MAX_CACHE_CAMARAS, f.decodificador());
  const Pcm a1 = pcm_de_camara("a", 1000, &cache), a2 = pcm_de_camara("a", 1000, &cache);
  // Same address, not just equal samples: both callers share one buffer.
  EXPECT_EQ(a1.get(), a2.get());
  EXPECT_EQ(f.llamadas["a"], 1);
  // The rate is part of the key, so the same path at 2000 Hz is decoded again and stored apart.
  const Pcm otra = pcm_de_camara("a", 2000, &cache);
  EXPECT_NE(otra.get(), a1.get());
  EXPECT_EQ(otra->size(), 2000u);
  EXPECT_EQ(f.llamadas["a"], 2);
  EXPECT_FALSE(pcm_de_camara("rota", 1000, &cache));
  EXPECT_FALSE(pcm_de_camara("rota", 1000, &cache));
  // The failure was stored as well, so the second request did not reach the decoder.
  EXPECT_EQ(f.llamadas["rota"], 1);
  EXPECT_EQ(cache.entradas(), 3u);
  // Three entries, but the failed one takes no bytes: 1000 + 2000 samples.
  EXPECT_EQ(cache.bytes(), 3000 * sizeof(float));
}

TEST(Cache, DesalojaElMenosUsado) {
  Falso f;
  f.segundos = {{"A", 1.0}, {"B", 1.0}, {"C", 1.0}, {"grande", 5.0}};
  // Room for two of the 1000-sample clips but not for three, so reading C forces one out.
  CacheCamaras cache(2500 * sizeof(float), f.decodificador());
  cache.leer("A", 1000);
  cache.leer("B", 1000);
  cache.leer("A", 1000);  // a hit moves A to the recent end
  cache.leer("C", 1000);  // over budget: B goes first
  EXPECT_TRUE(cache.contiene("A", 1000));
  EXPECT_FALSE(cache.contiene("B", 1000));
  EXPECT_TRUE(cache.contiene("C", 1000));
  // A clip larger than the budget stays alone, and goes at the next read.
  cache.leer("grande", 1000);
  // At 5000 samples it exceeds the 2500 budget by itself. The others are evicted, yet the clip
  // just read is kept.
  EXPECT_EQ(cache.entradas(), 1u);
  EXPECT_TRUE(cache.contiene("grande", 1000));
  cache.leer("A", 1000);
  EXPECT_EQ(cache.entradas(), 1u);
  EXPECT_TRUE(cache.contiene("A", 1000));
}

// Threads sharing one cache each get the clip they asked for, and the budget holds.
TEST(Cache, CompartidaEntreHilos) {
  std::map<std::string, double> segundos;
  // The clips hold 1000 to 6000 samples, 21000 in all against a budget of 9000, so entries keep
  // being evicted while other threads read.
  for (int k = 0; k < 6; ++k) segundos["c" + std::to_string(k)] = 1.0 + k;
  const CacheCamaras::Decodificador decodificar = [&](const std::string& ruta, int fs) -> std::optional<Muestras> {
    const double s = segundos.at(ruta);
    // Every sample equals the clip's length in seconds, so size and first value together reveal a
    // buffer handed to the wrong caller.
    return Muestras(static_cast<std::size_t>(s * fs), static_cast<float>(s));
  };
  CacheCamaras cache(9000 * sizeof(float), decodificar);
  std::atomic<int> malas = 0;
  std::vector<std::thread> hilos;
  for (int h = 0; h < 8; ++h)
    hilos.emplace_back([&, h] {
      for (int i = 0; i < 200; ++i) {
        // Threads start on different clips and step through all six, mixing hits, misses and
        // simultaneous requests for the same clip.
        const std::string clip = "c" + std::to_string((h + i) % 6);
        const Pcm m = cache.leer(clip, 1000);
        if (!m || m->size() != static_cast<std::size_t>(segundos.at(clip) * 1000) || m->front() != segundos.at(clip)) ++malas;
      }
    });
  for (auto& t : hilos) t.join();
  EXPECT_EQ(malas, 0);
  // The budget can hold at the end because even the largest clip, 6000 samples, fits in it.
  EXPECT_LE(cache.bytes(), 9000 * sizeof(float));
  EXPECT_GE(cache.entradas(), 1u);
}

TEST(PorClip, MemoSoloYGrabadoraPerezosa) {
  Falso f;
  f.segundos = {{"/c/uno.mp4", 12.0}, {"/c/dos.mp4", 12.0}};
  CacheCamaras cache(MAX_CACHE_CAMARAS, f.decodificador());
  // Covers the ways a clip can fare: two that decode, one that fails to decode and one too short
  // at 5 s to be considered.
  const MapaClips clips = {{"/c/uno.mp4", 1010.0, 12.0}, {"/c/rota.mp4", 1020.0, 12.0}, {"/c/dos.mp4", 1030.0, 12.0},
                           {"/c/corto.mp4", 1040.0, 5.0}};
  const Muestras grabacion(60 * FS, 0.01f);
  int pedidas = 0;
  // Counts requests for the recorder, since decoding a long recording for nothing is the cost to
  // avoid.
  const MuestrasPro pro = [&]() -> std::optional<Vista> {
    ++pedidas;
    return Vista(grabacion);
  };
  Memo memo;
  const std::set<std::string> nada;
  // An empty set of wanted clips means none, while a null pointer, as in the next call, means all.
  EXPECT_EQ(medir_por_clip(pro, 1000.0, 60.0, &clips, FS, &cache, &nada, &memo, "/a/pro.wav"), Json::object());
  EXPECT_EQ(pedidas, 0);

  const Json r = medir_por_clip(pro, 1000.0, 60.0, &clips, FS, &cache, nullptr, &memo, "/a/pro.wav");
  std::vector<std::string> orden;
  for (const auto& [k, v] : r.items()) orden.push_back(k);
  EXPECT_EQ(orden, (std::vector<std::string>{"/c/uno.mp4", "/c/dos.mp4"}));  // the undecodable clip has no entry
  // One request for each clip that decoded; the undecodable one did not cause any.
  EXPECT_EQ(pedidas, 2);
  EXPECT_TRUE(r["/c/uno.mp4"].contains("pos_s"));
  EXPECT_FALSE(r["/c/uno.mp4"].contains("sospecha"));
  EXPECT_EQ(memo.size(), 2u);

  // Everything remembered: nothing decoded, the recorder never asked for; a copy comes back.
  const int decodificados = f.llamadas["/c/uno.mp4"] + f.llamadas["/c/dos.mp4"];
  Json otra = medir_por_clip(pro, 1000.0, 60.0, &clips, FS, nullptr, nullptr, &memo, "/a/pro.wav");
  EXPECT_EQ(otra, r);
  EXPECT_EQ(pedidas, 2);
  EXPECT_EQ(f.llamadas["/c/uno.mp4"] + f.llamadas["/c/dos.mp4"], decodificados);
  otra["/c/uno.mp4"]["ok"] = "cambiado";
  // The key's offset is the clip's start minus the file's, 1010 - 1000 = 10.0. Changing the
  // returned record must not alter the remembered one.
  EXPECT_NE(memo.at(memo_clave("/a/pro.wav", "/c/uno.mp4", 10.0))["ok"], "cambiado");

  // The recorder undecodable: only what the memo holds. A file start shifted by 1 ms is another
  // offset, so that clip needs the recorder.
  const MuestrasPro sin_pro = [&]() -> std::optional<Vista> {
    ++pedidas;
    return std::nullopt;
  };
  const std::set<std::string> solo_uno = {"/c/uno.mp4"};
  // With the file start at 1000.001 the offset is 9.999, which no key holds, so the recorder is
  // requested and its failure leaves the clip out.
  EXPECT_EQ(medir_por_clip(sin_pro, 1000.001, 60.0, &clips, FS, &cache, &solo_uno, &memo, "/a/pro.wav"), Json::object());
  EXPECT_EQ(pedidas, 3);
  // Same offsets but another recorder path, so the entries stored for pro.wav do not apply.
  const Json parcial = medir_por_clip(sin_pro, 1000.0, 60.0, &clips, FS, &cache, nullptr, &memo, "/a/otro.wav");
  EXPECT_EQ(parcial, Json::object());
}

// Clips cut out of one recorder file, measured one at a time and several side by side (a batch
// smaller than the clips, one clip listed twice, one undecodable, one known to the memo): the
// same records in map order, the same memo, every clip where it was cut.
TEST(PorClip, JuntosComoUnoAUno) {
  std::mt19937 g(7);
  std::normal_distribution<float> d(0.0f, 0.2f);
  Muestras grabacion(120 * FS);
  // The sine over the sample index makes the loudness swing between 0.2 and 1.0 of the noise, so
  // the level varies along the recording.
  for (float& v : grabacion) v = d(g) * (0.6f + 0.4f * std::sin(static_cast<float>(&v - grabacion.data()) / 2000.0f));
  // Second of the cut and its length. The cut second is also the position the measurement must
  // return.
  const std::map<std::string, std::pair<double, double>> corte = {
      {"/c/a.mp4", {5.0, 12.0}}, {"/c/b.mp4", {20.0, 40.0}}, {"/c/c.mp4", {65.0, 15.0}}, {"/c/d.mp4", {85.0, 31.0}}};
  const CacheCamaras::Decodificador decodificar = [&](const std::string& ruta, int) -> std::optional<Muestras> {
    auto it = corte.find(ruta);
    if (it == corte.end()) return std::nullopt;
    const auto a = grabacion.begin() + static_cast<std::ptrdiff_t>(it->second.first * FS);
    return Muestras(a, a + static_cast<std::ptrdiff_t>(it->second.second * FS));
  };
  MapaClips clips;
  for (const auto& [ruta, td] : corte) clips.push_back({ruta, 1000.0 + td.first, td.second});
  clips.insert(clips.begin() + 2, Clip{"/c/rota.mp4", 1030.0, 20.0});
  // A second listing of /c/a.mp4, which must add neither a record nor a change of order.
  clips.push_back(clips.front());
  const MuestrasPro pro = [&]() -> std::optional<Vista> { return Vista(grabacion); };
  const auto medir = [&](const char* hilos) {
    const prueba::Entorno trabajadores("RUVO_WORKERS", hilos);
    CacheCamaras cache(MAX_CACHE_CAMARAS, decodificar);
    Memo memo;
    // The stored 1.5 is deliberately far from the true 65.0, so measuring c.mp4 again would show
    // in the result.
    memo[memo_clave("/a/pro.wav", "/c/c.mp4", 65.0)] = Json{{"pos_s", 1.5}, {"ok", true}, {"motivo", "del memo"}};
    const Json r = _medir_por_clip(pro, 1000.0, 120.0, &clips, FS, &cache, nullptr, &memo, "/a/pro.wav");
    // Copied into a sorted map so that two memos compare by content, whatever order the threads
    // filled them in.
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : memo) m[k] = v.dump();
    return std::pair{r, m};
  };
  const auto [uno, memo_uno] = medir("1");
  std::vector<std::string> orden;
  for (const auto& [k, v] : uno.items()) orden.push_back(k);
  EXPECT_EQ(orden, (std::vector<std::string>{"/c/a.mp4", "/c/b.mp4", "/c/c.mp4", "/c/d.mp4"}));
  EXPECT_EQ(uno["/c/c.mp4"]["motivo"], "del memo");
  for (const char* ruta : {"/c/a.mp4", "/c/b.mp4", "/c/d.mp4"}) {
    EXPECT_EQ(uno[ruta]["ok"], true) << ruta << " " << uno[ruta].dump();
    EXPECT_NEAR(uno[ruta]["pos_s"].get<double>(), corte.at(ruta).first, 1e-4) << ruta;
  }
  // 2 and 3 threads split the clips into several batches, and 8 exceeds the number of clips.
  for (const char* hilos : {"2", "3", "8"}) {
    const auto [juntos, memo_juntos] = medir(hilos);
    EXPECT_EQ(juntos.dump(), uno.dump()) << hilos << " threads";
    EXPECT_EQ(memo_juntos, memo_uno) << hilos << " threads";
  }
}

TEST(Cronometro, SumaLaParteAunConError) {
  auto parte = [] {
    // `p` refers into this document, so it needs a name that keeps it alive until the number is
    // read.
    const Json t = eventos::tiempos();
    const Json& p = herramientas::miembro(herramientas::miembro(t, "microfonos_partes"), "prueba_velandra");
    return p.is_number() ? p.get<double>() : -1.0;
  };
  EXPECT_THROW(
      {
        Cronometro c("prueba_velandra");
        auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(120);
        while (std::chrono::steady_clock::now() < fin) {
        }
        throw std::runtime_error("falla de la medida");
      },
      std::runtime_error);
  // At least 0.1 s out of the 0.12 s spent: the time was added while the exception unwound the
  // timer. A part never recorded would read as -1.
  EXPECT_GE(parte(), 0.1);
}

TEST(Aviso, LineaConPrefijo) {
  std::vector<std::string> lineas;
  fijar_salida_avisos([&](const std::string& l) { lineas.push_back(l); });
  aviso("3 de 4 clips ubicados");
  // The sink holds a reference to the local `lineas`, so it is removed before that list goes out
  // of scope.
  fijar_salida_avisos(nullptr);
  EXPECT_EQ(lineas, (std::vector<std::string>{"[audio] 3 de 4 clips ubicados"}));
}

}  // namespace
}  // namespace velandra
