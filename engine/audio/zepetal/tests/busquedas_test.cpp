// The two searches with the signal operations replaced by fakes that answer per clip: which pairs
// reach measurement, what each proposes, what is remembered as an attempt and what as missing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"
#include "zepetal/zepetal.h"

namespace zepetal {
namespace {

// Both searches run here against fakes that decide by clip name. The production code receives
// senal_ and vecinos_, the fakes log what was asked of them, and the tests compare nuevos,
// intentos and faltan with those logs.
class Busquedas : public ::testing::Test {
 protected:
  void SetUp() override {
    // Returns the clips unfiltered, so that choosing the pairs is left entirely to the search
    // under test.
    vecinos_.clips_de = [](const Json&, const Json&, const ClipsDia& todos) { return todos; };
    auto& s = senal_;
    // Logs the requested stretch and answers with a few samples whatever the range. They must not
    // be empty, since _tramo treats an empty read as no audio.
    s.pcm = [this](const fs::path& ruta, double ini, double dur, int) -> Lectura {
      tramos.push_back({ruta.string(), ini, dur});
      return velandra::Muestras(16, 0.1f);
    };
    // Gives two seconds of constant 0.5 by default, nothing for "ilegible" and half a second for
    // "corto", which is too short to yield a centre. The log entry carries the rate, such as
    // "v2@4000", so the coarse and the full decodes can be told apart.
    s.pcm_de_camara = [this](const std::string& clip, int fs) -> Lectura {
      leidos.push_back(nombre(clip) + "@" + std::to_string(fs));
      if (nombre(clip) == "ilegible") return std::nullopt;
      if (nombre(clip) == "corto") return velandra::Muestras(fs / 2, 0.2f);
      return velandra::Muestras(2 * fs, 0.5f);
    };
    // Adds 0.25 to the offset where regla_corta adds 0.5, so a position in the results reveals
    // which of the two produced it.
    s.medir_clip = [this](velandra::Vista, velandra::Vista, double off0, int) {
      medidos.push_back(actual);
      Json r = {{"pos_s", off0 + 0.25}, {"ok", actual != "nunca_falla"}, {"motivo", actual == "nunca_falla" ? "x" : ""}};
      // A result that is ok but split into stretches. The cortos test expects it to be remembered
      // as an attempt and not proposed.
      if (actual == "nunca_tramos") r["tramos"] = Json::array({Json::array({0.0, 5.0, off0})});
      return r;
    };
    s.picos_unicos = [this](velandra::Vista, velandra::Vista, double, int) { return actual != "rival"; };
    // Covers the three outcomes of the short rule: an exception, no answer, and a position.
    s.regla_corta = [this](velandra::Vista, velandra::Vista, double off0, int) -> std::optional<double> {
      cortos_probados.push_back(actual);
      if (actual == "roto") throw std::runtime_error("sin memoria");
      if (actual == "sin_regla") return std::nullopt;
      return off0 + 0.5;
    };
    // Only these four recordings exist on disk. Any other audio name used in a test stands for a
    // missing file unless the test writes it.
    for (const char* n : {"voz", "sin_voz", "suelto", "vacio"}) c.escribir(std::string("audio/") + n + ".wav", "x");
  }

  std::string clip(const std::string& n) const { return (c / ("v/" + n + ".mp4")).string(); }
  std::string audio(const std::string& n) const { return (c / ("audio/" + n + ".wav")).string(); }
  // The stem drops both folder and extension, so the fakes and the expected lists can work with
  // bare names.
  std::string nombre(const std::string& ruta) const { return fs::path(ruta).stem().string(); }
  // A clip on disk with its analysis row.
  void fila(const std::string& n, double t0, double dur, bool en_disco = true) {
    // No frame rate is given, so a tolerance derived from this row falls back to 1/30 s.
    fa[clip(n)] = Json{{"type", "video"}, {"recording_start_time", t0}, {"metadata", {{"duration_seconds", dur}}}};
    if (en_disco) c.escribir("v/" + n + ".mp4", "x");
  }
  // Flattens each proposal to file:clip:ok:via, with "-" where the result has no via, as happens
  // with a per-clip measurement.
  std::vector<std::string> resumen() const {
    std::vector<std::string> r;
    for (const auto& n : nuevos)
      r.push_back(nombre(n.ruta) + ":" + nombre(n.clip) + ":" + (n.r.value("ok", false) ? "ok" : "no") + ":" +
                  n.r.value("via", "-"));
    return r;
  }

  // One request to the pcm fake: the path, the start and the length in seconds.
  struct Lectura_ {
    std::string ruta;
    double ini, dur;
  };
  Vecinos vecinos_ = vecinos_por_defecto();
  Senal senal_ = senal_por_defecto();
  prueba::Carpeta c;
  Json fa = Json::object();
  Json intentos = Json::object();
  Nuevos nuevos;
  Rutas faltan;
  // Set by the wrappers that some tests put around pcm_de_camara; elsewhere it stays empty and the
  // fakes take their default branch.
  std::string actual;  // the clip being measured, by name
  std::vector<Lectura_> tramos;
  std::vector<std::string> leidos, medidos, cortos_probados;
};

// At 20 s the margin before the clip would start below zero, so the stretch begins at 0 and lasts
// 20 + 6 + margin. At 100 s the full margin fits on both sides, and base moves to 100 minus the
// margin.
TEST_F(Busquedas, TramoLeeAlrededorDelClip) {
  auto [m, base] = _tramo(audio("voz"), 20.0, 6.0, senal_);
  ASSERT_TRUE(m);
  EXPECT_EQ(base, 0.0);
  EXPECT_DOUBLE_EQ(tramos.back().dur, 20.0 + 6.0 + velandra::LEER_CORTO_S);
  std::tie(m, base) = _tramo(audio("voz"), 100.0, 6.0, senal_);
  EXPECT_DOUBLE_EQ(base, 100.0 - velandra::LEER_CORTO_S);
  EXPECT_DOUBLE_EQ(tramos.back().ini, base);
  EXPECT_DOUBLE_EQ(tramos.back().dur, velandra::LEER_CORTO_S + 6.0 + velandra::LEER_CORTO_S);
  // The read succeeds but holds no samples; _tramo has to report that as no audio too.
  senal_.pcm = [](const fs::path&, double, double, int) -> Lectura { return velandra::Muestras{}; };
  EXPECT_FALSE(_tramo(audio("voz"), 20.0, 6.0, senal_).first);
}

TEST_F(Busquedas, CortosEligeLosParesYRecuerdaLosRechazos) {
  // The anchored files start at this epoch. With a length of 600 s they cover 1000 to 1600, and a
  // clip's offset in the file is its start minus E.
  const double E = 1000.0;
  Json fichas = Json::object();
  // Three kinds of earlier result: split into stretches, still pending, and plainly failed. Only
  // the failed one is open to the short rule; the other two must leave neither a proposal nor an
  // attempt.
  fichas[audio("voz")] = Json{{"clase", "voz"}, {"duracion_s", 600.0}, {"anclaje", {{"estado", "anclado"}, {"epoch", E}}},
                              {"sincronia", {{"por_clip", {{clip("tram"), {{"ok", false}, {"tramos", {{0, 1, 2}}}}},
                                                           {clip("pend"), {{"ok", false}, {"pendiente", true}}},
                                                           {clip("medido"), {{"ok", false}}}}}}}};
  fichas[audio("sin_voz")] = Json{{"clase", "sin_voz"}, {"duracion_s", 600.0},
                                  {"anclaje", {{"estado", "anclado"}, {"epoch", E}}},
                                  {"sincronia", {{"por_clip", {{clip("cerrado"), {{"ok", true}}}}}}}};
  // A duplicate, an empty file and an unanchored one are all out of this search. The copy has no
  // file on disk either, yet it must not show up in faltan.
  fichas[audio("copia")] = Json{{"clase", "voz"}, {"duplicado_de", audio("voz")}, {"anclaje", {{"estado", "anclado"}, {"epoch", E}}}};
  fichas[audio("vacio")] = Json{{"clase", "vacio"}, {"anclaje", {{"estado", "anclado"}, {"epoch", E}}}};
  fichas[audio("suelto")] = Json{{"clase", "voz"}, {"anclaje", {{"estado", "sin_anclar"}, {"epoch", E}}}};
  // Eligible in every way but absent from disk, so it is expected in faltan.
  fichas[audio("lejos")] = Json{{"clase", "voz"}, {"duracion_s", 600.0}, {"anclaje", {{"estado", "anclado"}, {"epoch", E}}}};

  // Pairs around the length limits: 2.0 s is accepted and 1.99 s is not, 60 s is accepted and
  // 60.01 s is not.
  fila("c2", E + 10, 2.0);
  fila("c199", E + 10, 1.99);
  fila("c60", E + 100, 60.0);
  fila("c6001", E + 100, 60.01);
  // The file ends at E + 600, so a start at 598 leaves 2 s in common and one at 598.01 leaves 1.99
  // s, which is too little.
  fila("borde2", E + 598, 5.0);  // shares exactly 2 s with the files
  fila("borde199", E + 598.01, 5.0);
  fila("tram", E + 20, 6.0);
  fila("pend", E + 20, 6.0);
  fila("medido", E + 30, 12.0);  // measured before (failed): the short rule only
  fila("nunca", E + 40, 12.0);
  fila("nunca_falla", E + 60, 12.0);
  fila("nunca_tramos", E + 80, 12.0);
  fila("rival", E + 200, 12.0);  // speech only: tried in sin_voz
  fila("ilegible", E + 220, 6.0);
  // The offset 12.344 must still match the remembered 12.34, so a difference below the second
  // decimal does not reopen a rejected pair.
  fila("intento", E + 12.344, 6.0);
  fila("intento_otra_regla", E + 12.0, 6.0);
  // Has a row but no file. It is expected in faltan even though a matching attempt is already
  // remembered, and that attempt stays as it was.
  fila("falta", E + 12.0, 6.0, false);
  // Passed to cortos in the set of excluded clips, so it fits in time but is not tried.
  fila("fuera", E + 240, 6.0);
  fila("cerrado", E + 250, 6.0);
  fila("roto", E + 260, 6.0);
  fila("sin_regla", E + 270, 6.0);
  intentos["corto|" + audio("voz") + "|" + clip("intento")] = Json::array({1, 12.34});
  // Stored under rule 2 while the current attempts carry 1, so it does not block the pair.
  intentos["corto|" + audio("voz") + "|" + clip("intento_otra_regla")] = Json::array({2, 12.0});
  intentos["corto|" + audio("voz") + "|" + clip("falta")] = Json::array({1, 12.0});

  // Files of voice draw on voz and the others on disc. Rival is only in disc and c2 is in both, so
  // c2 is tried in each of the two files.
  Rutas voz, disc;
  for (const auto& [k, _] : fa.items()) voz.insert(k);
  voz.erase(clip("rival"));
  disc = {clip("rival"), clip("c2")};
  // The clip being measured, for the fakes: the last clip decoded.
  auto& s = senal_;
  // Copied before the member is replaced; the wrapper calls this copy, since calling the member
  // again would recurse without end.
  auto leer = s.pcm_de_camara;
  s.pcm_de_camara = [&, leer](const std::string& cl, int fs) {
    actual = nombre(cl);
    return leer(cl, fs);
  };
  cortos(c.ruta(), fichas, fa, voz, disc, Rutas{clip("fuera")}, intentos, {}, nuevos, faltan, vecinos_, senal_);

  // Files come in path order, and so do the clips within each file. A clip can appear twice: when
  // its own measurement does not hold, that result is proposed with ok false and the short rule
  // adds a second one.
  EXPECT_EQ(resumen(), (std::vector<std::string>{
                           "sin_voz:c2:ok:corto",
                           "sin_voz:rival:no:-",  // closed, but its voice has a rival peak
                           "sin_voz:rival:ok:corto",
                           "voz:borde2:ok:corto",
                           "voz:c2:ok:corto",  // placed in sin_voz, still tried here
                           "voz:c60:ok:-",  // 60 s, never measured: measured on its own
                           "voz:intento_otra_regla:ok:corto",
                           "voz:medido:ok:corto",
                           "voz:nunca:ok:-",
                           "voz:nunca_falla:no:-",
                           "voz:nunca_falla:ok:corto",
                       }));
  // Relies on Json keeping insertion order: de_fondo must be the last key written in each
  // proposal.
  for (const auto& n : nuevos) EXPECT_EQ(std::prev(n.r.end()).key(), "de_fondo");
  const Json& rival = nuevos[1].r;
  EXPECT_EQ(rival["motivo"], "la voz no cae en un solo lugar del micrófono");
  const Json& corto = nuevos[3].r;  // borde2: off0 598, stretch from 598 - 51.05
  // Comparing the dumps checks the key order as well as the values. The position is the offset 598
  // plus the 0.5 that the fake short rule adds.
  EXPECT_EQ(corto.dump(), Json({{"pos_s", 598.5}, {"ok", true}, {"motivo", ""}, {"via", "corto"}, {"buscado_s", 598.0}, {"de_fondo", true}}).dump());
  EXPECT_EQ(nuevos[8].r["pos_s"], 40.25);  // the per-clip measurement in file seconds
  // A never-measured clip whose measurement closes is not tried by the short rule.
  EXPECT_EQ(std::count(cortos_probados.begin(), cortos_probados.end(), "nunca"), 0);
  // Only the 12 s and 60 s clips without an earlier entry get their own measurement. The clips of
  // 2, 5 and 6 s go straight to the short rule, and medido is absent because it was measured
  // before.
  EXPECT_EQ(medidos, (std::vector<std::string>{"rival", "c60", "nunca", "nunca_falla", "nunca_tramos"}));

  EXPECT_EQ(faltan, (Rutas{audio("lejos"), clip("falta")}));
  Rutas claves;
  for (const auto& [k, _] : intentos.items()) claves.insert(k);
  const auto clave = [&](const char* f, const char* cl) { return "corto|" + audio(f) + "|" + clip(cl); };
  // Three keys were there from the start. The new ones are a measurement split into stretches, a
  // short rule that threw and one that gave no answer, so an ordinary exception counts as an
  // attempt.
  EXPECT_EQ(claves, (Rutas{clave("voz", "intento"), clave("voz", "intento_otra_regla"), clave("voz", "falta"),
                           clave("voz", "nunca_tramos"), clave("voz", "roto"), clave("voz", "sin_regla")}));
  // The value is the rule number followed by the clip's offset in the file, here 1270 - 1000.
  EXPECT_EQ(intentos[clave("voz", "sin_regla")], Json::array({1, 270.0}));
  EXPECT_EQ(intentos[clave("voz", "intento_otra_regla")], Json::array({2, 12.0}));  // placed: left as it was
}

TEST_F(Busquedas, CortosSeDetieneAntesDeMedir) {
  Json fichas = {{audio("voz"), {{"clase", "voz"}, {"duracion_s", 600.0}, {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.0}}}}}};
  fila("a", 1010.0, 6.0);
  int preguntas = 0;
  // The callback answers false, meaning stop, to the first question. Exactly one question and no
  // decoding show that the stop is checked before any costly work.
  cortos(c.ruta(), fichas, fa, Rutas{clip("a")}, {}, {}, intentos, [&] { return ++preguntas > 1; }, nuevos, faltan, vecinos_, senal_);
  EXPECT_EQ(preguntas, 1);
  EXPECT_TRUE(nuevos.empty());
  EXPECT_TRUE(intentos.empty());
  EXPECT_TRUE(leidos.empty());
}

// Follows eight clips through two searchable files: sin_voz, anchored with one stored vote, and
// suelto, unanchored and without a length. Between them they cover stored votes, search hits
// around the sharpness limit, rejections and unreadable clips.
TEST_F(Busquedas, PorSonidoVotosBusquedaYConfirmacion) {
  Json fichas = Json::object();
  // v1 has a stored vote at 30 s with sharpness 12.5, so it skips the search. con_entrada already
  // has a result here, which takes it out of this file but not out of suelto.
  fichas[audio("sin_voz")] = Json{{"clase", "sin_voz"}, {"duracion_s", 900.0},
                                  {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.0}, {"votos_gcc", {{clip("v1"), 30.0, 12.5}}}}},
                                  {"sincronia", {{"por_clip", {{clip("con_entrada"), {{"ok", false}}}}}}}};
  fichas[audio("suelto")] = Json{{"clase", "voz"}, {"anclaje", {{"estado", "sin_anclar"}}}};  // no length: incomplete
  fichas[audio("voz")] = Json{{"clase", "voz"}, {"duracion_s", 900.0}, {"anclaje", {{"estado", "anclado"}}}};
  fichas[audio("vacio")] = Json{{"clase", "vacio"}};
  fichas[audio("copia")] = Json{{"clase", "sin_voz"}, {"duplicado_de", audio("sin_voz")}};
  fichas[audio("falta")] = Json{{"clase", "sin_voz"}};
  // The same kind of key under two rule numbers: 1 blocks the pair and 2 lets it be searched
  // again.
  intentos["sonido|" + audio("sin_voz") + "|" + clip("intentado")] = 1;
  intentos["sonido|" + audio("sin_voz") + "|" + clip("otra_regla")] = 2;

  std::map<std::string, std::vector<std::string>> buscados;
  std::vector<float> primeras;
  senal_.buscar_en_archivo = [&](const fs::path& ruta, const velandra::Centros& centros, double largo, const Seguir&,
                                  velandra::EstadoBusqueda* estado) {
    std::map<std::string, velandra::Hallazgo> r;
    for (const auto& [cl, centro] : centros) {
      buscados[nombre(ruta)].push_back(nombre(cl));
      if (centro) primeras.push_back(centro->x.front());
      // The peaks surround the limit: 9.0 passes, 7.99 is rejected, and 8.0 passes because the
      // comparison is inclusive.
      if (nombre(cl) == "v2") r[cl] = {100.0, 9.0};
      if (nombre(cl) == "v3") r[cl] = {200.0, 7.99};
      if (nombre(cl) == "otra_regla") r[cl] = {300.0, 8.0};
    }
    // Reports a complete search for both files, so it is the zero length alone that makes suelto
    // incomplete.
    estado->completo = true;
    return r;
  };
  std::vector<std::string> confirmados;
  // fa is empty in this test, so the tolerance handed over has to be the 1/30 s default. The extra
  // 0.0001234 s shows the rounding to six decimals: 30.0001234 is stored as 30.000123.
  senal_.confirmar_por_sonido = [&](velandra::Vista, velandra::Vista, double h, int, std::optional<double> tol) -> std::optional<double> {
    confirmados.push_back(std::to_string(h));
    EXPECT_DOUBLE_EQ(*tol, 1.0 / 30.0);
    if (actual == "otra_regla") return std::nullopt;
    return h + 0.0001234;
  };
  auto leer = senal_.pcm_de_camara;
  // Works for confirmation because _por_sonido decodes the clip right before confirming it, so the
  // last clip decoded is the one being confirmed.
  senal_.pcm_de_camara = [&, leer](const std::string& cl, int fs) {
    actual = nombre(cl);
    return leer(cl, fs);
  };
  std::vector<std::string> clips;
  for (const char* n : {"v1", "v2", "v3", "ilegible", "corto", "con_entrada", "intentado", "otra_regla"}) clips.push_back(clip(n));
  por_sonido(c.ruta(), fichas, fa, clips, intentos, {}, nuevos, faltan, senal_);

  // v1 is placed only in sin_voz, by its stored vote; in suelto it has none and the fake search
  // does not find it.
  EXPECT_EQ(resumen(), (std::vector<std::string>{"sin_voz:v1:ok:sonido", "sin_voz:v2:ok:sonido", "suelto:v2:ok:sonido"}));
  EXPECT_EQ(nuevos[0].r.dump(), Json({{"pos_s", 30.000123}, {"ok", true}, {"motivo", ""}, {"via", "sonido"},
                                      {"nitidez_busqueda", 12.5}, {"de_fondo", true}}).dump());
  EXPECT_EQ(nuevos[1].r["pos_s"], 100.000123);
  // v1 is missing because of its vote, con_entrada because of its entry and intentado because of
  // its attempt under the current rule. None of that applies to suelto, which searches for all
  // eight.
  EXPECT_EQ(buscados[nombre(audio("sin_voz"))], (std::vector<std::string>{"v2", "v3", "ilegible", "corto", "otra_regla"}));
  EXPECT_EQ(buscados[nombre(audio("suelto"))], (std::vector<std::string>{"v1", "v2", "v3", "ilegible", "corto", "con_entrada", "intentado", "otra_regla"}));
  EXPECT_EQ(buscados.size(), 2u);  // voz (anchored, of voice), vacio, the copy and the missing file: not searched
  EXPECT_EQ(faltan, Rutas{audio("falta")});
  // The centres cross the batch in 16 bits: 0.5 is 16384/32767.
  ASSERT_FALSE(primeras.empty());
  EXPECT_FLOAT_EQ(primeras.front(), static_cast<float>(16384 / 32767.0));
  // Each clip's centre decoded once per batch, whatever the number of files.
  EXPECT_EQ(std::count(leidos.begin(), leidos.end(), "v2@4000"), 1);

  Rutas claves;
  // Keeping only the value 1 also proves that the old 2 stored for otra_regla in sin_voz was
  // overwritten after its rejection.
  for (const auto& [k, v] : intentos.items())
    if (v == 1) claves.insert(k);
  const auto clave = [&](const char* f, const char* cl) { return "sonido|" + audio(f) + "|" + clip(cl); };
  // sin_voz: a vote under 8, a clip too short for a centre after a complete search, a rejected
  // confirmation. suelto: the search was incomplete, so only the clips it voted for and were
  // rejected; the clip that cannot be decoded is never marked.
  EXPECT_EQ(claves, (Rutas{clave("sin_voz", "intentado"), clave("sin_voz", "v3"), clave("sin_voz", "corto"),
                           clave("sin_voz", "otra_regla"), clave("suelto", "v3"), clave("suelto", "otra_regla")}));
}

// Both files hold a vote for votado that would confirm if it were reached, so an empty nuevos
// shows that the failed search in a and the stop in b each end the work on that file before
// confirmation.
TEST_F(Busquedas, PorSonidoFalloYParadaTrasLaBusqueda) {
  Json fichas = Json::object();
  for (const char* n : {"a", "b"})
    fichas[audio(n)] = Json{{"clase", "sin_voz"}, {"duracion_s", 900.0},
                            {"anclaje", {{"estado", "anclado"}, {"votos_gcc", {{clip("votado"), 5.0, 20.0}}}}}};
  c.escribir("audio/a.wav", "x");
  c.escribir("audio/b.wav", "x");
  senal_.buscar_en_archivo = [&](const fs::path& ruta, const velandra::Centros&, double, const Seguir&,
                                  velandra::EstadoBusqueda* e) -> std::map<std::string, velandra::Hallazgo> {
    if (nombre(ruta) == "a") throw std::runtime_error("pieza ilegible");
    e->completo = true;
    return {};
  };
  senal_.confirmar_por_sonido = [](velandra::Vista, velandra::Vista, double h, int, std::optional<double>) -> std::optional<double> { return h; };
  bool parar = false;
  int busquedas_b = 0;
  auto buscar = senal_.buscar_en_archivo;
  senal_.buscar_en_archivo = [&, buscar](const fs::path& r, const velandra::Centros& ce, double l, const Seguir& s,
                                          velandra::EstadoBusqueda* e) {
    if (nombre(r) == "b") {
      ++busquedas_b;
      // The stop is raised while the search is still running, so the first check that can see it
      // is the one right after the search returns.
      parar = true;
    }
    return buscar(r, ce, l, s, e);
  };
  por_sonido(c.ruta(), fichas, fa, {clip("votado"), clip("nuevo")}, intentos, [&] { return !parar; }, nuevos, faltan, senal_);
  // a: the failed search marks the searched clip, the voted one is left for later passes.
  // b: the stop right after its search confirms and marks nothing there.
  EXPECT_EQ(busquedas_b, 1);
  EXPECT_TRUE(nuevos.empty());
  EXPECT_EQ(intentos, Json({{"sonido|" + audio("a") + "|" + clip("nuevo"), 1}}));
}

// With 61 clips, one more than a batch holds, the single file is searched twice: with 60 centres
// and then with 1.
TEST_F(Busquedas, PorSonidoEnLotes) {
  Json fichas = {{audio("suelto"), {{"clase", "voz"}, {"duracion_s", 900.0}}}};
  std::vector<std::size_t> lotes;
  senal_.buscar_en_archivo = [&](const fs::path&, const velandra::Centros& ce, double, const Seguir&, velandra::EstadoBusqueda* e) {
    lotes.push_back(ce.size());
    e->completo = false;
    return std::map<std::string, velandra::Hallazgo>{};
  };
  std::vector<std::string> clips;
  for (int i = 0; i < 61; ++i) clips.push_back(clip("c" + std::to_string(i)));
  por_sonido(c.ruta(), fichas, fa, clips, intentos, {}, nuevos, faltan, senal_);
  EXPECT_EQ(lotes, (std::vector<std::size_t>{60, 1}));
  EXPECT_TRUE(intentos.empty());  // incomplete: nothing marked
  lotes.clear();
  // A stop from the outset must prevent even the first batch from being searched.
  por_sonido(c.ruta(), fichas, fa, clips, intentos, [] { return false; }, nuevos, faltan, senal_);
  EXPECT_TRUE(lotes.empty());
}

// An interruption inside one pair's measurement is no rejection: it passes on, nothing recorded.
TEST_F(Busquedas, LaInterrupcionNoEsUnRechazo) {
  Json fichas = {{audio("voz"), {{"clase", "voz"}, {"duracion_s", 600.0}, {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.0}}}}}};
  fila("a", 1010.0, 6.0);
  // The clip lasts 6 s, so the pair reaches the short rule, where the interruption is thrown from
  // inside the guarded measurement.
  senal_.regla_corta = [](velandra::Vista, velandra::Vista, double, int) -> std::optional<double> {
    throw plataforma::Interrupcion(2);
  };
  EXPECT_THROW(cortos(c.ruta(), fichas, fa, Rutas{clip("a")}, {}, {}, intentos, {}, nuevos, faltan, vecinos_, senal_), plataforma::Interrupcion);
  EXPECT_TRUE(intentos.empty());

  // The stored vote sends the pair straight to confirmation, which makes this the check of the
  // handler around confirmar_por_sonido.
  Json suelta = {{audio("suelto"), {{"clase", "voz"}, {"duracion_s", 900.0}, {"anclaje", {{"estado", "sin_anclar"}, {"votos_gcc", {{clip("a"), 5.0, 20.0}}}}}}}};
  senal_.confirmar_por_sonido = [](velandra::Vista, velandra::Vista, double, int, std::optional<double>) -> std::optional<double> {
    throw plataforma::Interrupcion(15);
  };
  EXPECT_THROW(por_sonido(c.ruta(), suelta, fa, {clip("a")}, intentos, {}, nuevos, faltan, senal_), plataforma::Interrupcion);
  EXPECT_TRUE(intentos.empty());
  senal_.buscar_en_archivo = [](const fs::path&, const velandra::Centros&, double, const Seguir&,
                                 velandra::EstadoBusqueda*) -> std::map<std::string, velandra::Hallazgo> {
    throw plataforma::Interrupcion(2);
  };
  // Without the vote the clip has to be searched for, so the next call exercises the other
  // handler, the one around buscar_en_archivo.
  suelta[audio("suelto")]["anclaje"].erase("votos_gcc");
  EXPECT_THROW(por_sonido(c.ruta(), suelta, fa, {clip("a")}, intentos, {}, nuevos, faltan, senal_), plataforma::Interrupcion);
  EXPECT_TRUE(intentos.empty());
}

}  // namespace
}  // namespace zepetal
