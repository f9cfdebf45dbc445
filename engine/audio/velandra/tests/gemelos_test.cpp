/*
 * Checks how a recorder's backup copy is placed against its main recording, in two stages. First
 * `retardo_entre_copias` measures the delay between pairs of real audio files, some made by the
 * shared fixtures and some written by a numpy script. Then `heredar_copias` is run on JSON records
 * with an injected measuring function, so those tests need no audio and can count the calls. A
 * positive delay means the same sound lies later in the twin's file, so inherited file positions
 * grow by it and the epoch shrinks by it. The memo passed between calls keeps each measured delay,
 * including an unknown one.
 */
#include "velandra/gemelos.h"

#include <gtest/gtest.h>

#include "fixturas.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace velandra {
namespace {

using herramientas::Json;

TEST(RetardoEntreCopias, GemeloBajoYCorrido) {
  prueba::Pista base;
  base.segundos = 60.0;
  base.ruido = 2;
  const auto principal = prueba::pista(base);
  // `extra` lengthens the speech so the twin still reaches the end of a main that begins late:
  // with 14400 samples of silence the main lasts 60.3 s and the twin 61 s.
  auto gemelo = [&](long long retraso, double extra = 0.0) {
    prueba::Pista p = base;
    p.retraso_muestras = retraso;
    p.ganancia_db = -23.0;
    p.segundos = base.segundos + extra;
    return prueba::pista(p);
  };
  auto principal_tarde = [&](long long retraso) {
    prueba::Pista p = base;
    p.retraso_muestras = retraso;
    return prueba::pista(p);
  };
  const double dur = 60.0;
  const auto mismo = retardo_entre_copias(principal, gemelo(0), dur);
  ASSERT_TRUE(mismo);
  // Equal starts are held to four samples at FS, tighter than the 0.25 ms allowed for shifted
  // pairs.
  EXPECT_NEAR(*mismo, 0.0, 4.0 / FS);
  const auto antes = retardo_entre_copias(principal, gemelo(14400), dur);  // the twin started 0.3 s earlier
  ASSERT_TRUE(antes);
  EXPECT_NEAR(*antes, 0.300, 0.00025);
  const auto despues = retardo_entre_copias(principal_tarde(14400), gemelo(0, 1.0), dur);
  ASSERT_TRUE(despues);
  EXPECT_NEAR(*despues, -0.300, 0.00025);
  // 96000 samples are 2 s, too far apart to be accepted in either direction: the answer is empty,
  // not a wrong number. A file that does not exist gives the same empty answer.
  EXPECT_FALSE(retardo_entre_copias(principal, gemelo(96000), dur));
  EXPECT_FALSE(retardo_entre_copias(principal_tarde(96000), gemelo(0, 3.0), dur));
  EXPECT_FALSE(retardo_entre_copias(principal, "/no/existe.wav", dur));
}

// A recorder's pair written by numpy as 24-bit PCM: the main, and its twin 23 dB lower with its
// own noise floor, started `adelanto` samples earlier (negative: later).
void par_con_numpy(const std::filesystem::path& principal, const std::filesystem::path& gemelo, int adelanto) {
  // The source is 66 s long and the main takes seconds 3 to 63, which leaves 3 s on each side for
  // the twin's shifted slice. With `adelanto` 14400 the twin starts at sample 129600 instead of
  // 144000, so the main's first sample sits at 14400 in the twin. The fixed seed makes each run
  // produce the same audio, and `[:, :3]` keeps the low three bytes of each little-endian 32-bit
  // sample.
  const std::string programa = R"(
import sys, struct, numpy as np
principal, gemelo, adelanto = sys.argv[1], sys.argv[2], int(sys.argv[3])
sr = 48000
rng = np.random.default_rng(11)
n = sr * 66
# Noise in bursts of a fifth of a second, as speech comes and goes.
env = np.repeat(rng.uniform(0.05, 1.0, n // (sr // 5) + 1), sr // 5)[:n]
x = rng.standard_normal(n) * 0.1 * env
def wav24(ruta, y):
    a = np.clip(np.round(y * 8388607), -8388608, 8388607).astype('<i4')
    datos = a.view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    cab = b'RIFF' + struct.pack('<I', 36 + len(datos)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, sr, sr * 3, 3, 24) + b'data' + struct.pack('<I', len(datos))
    open(ruta, 'wb').write(cab + datos)
m = x[3 * sr:63 * sr]
d = x[3 * sr - adelanto:63 * sr - adelanto] * 10 ** (-23 / 20) + rng.standard_normal(60 * sr) * 3e-5
wav24(principal, m)
wav24(gemelo, d)
)";
  // With `-c`, Python puts "-c" itself in sys.argv[0], so the script's own arguments start at
  // index 1.
  const auto r = plataforma::ejecutar({"/usr/bin/python3", "-c", programa, principal.string(), gemelo.string(),
                                       std::to_string(adelanto)});
  ASSERT_EQ(r.codigo, 0) << r.error;
}

TEST(RetardoEntreCopias, ParEscritoPorNumpy) {
  ::prueba::Carpeta c;
  struct Caso {
    int adelanto;  // samples the twin started before the main
    double esperado;
  };
  // (Equal files and far offsets are shown on the generated pairs above.)
  const Caso casos[] = {{14400, 0.300}, {-13109, -13109.0 / 48000}};
  // The negative case, -13109 samples, is about -0.2731 s and does not fall on a whole
  // millisecond.
  for (const auto& k : casos) {
    const auto m = c / ("M" + std::to_string(k.adelanto) + ".WAV");
    const auto d = c / ("M" + std::to_string(k.adelanto) + "_D.WAV");
    par_con_numpy(m, d, k.adelanto);
    const auto r = retardo_entre_copias(m, d, 60.0);
    ASSERT_TRUE(r) << k.adelanto;
    EXPECT_NEAR(*r, k.esperado, 0.00025) << k.adelanto;
  }
}

// A main fit for the cut, with one of each thing a twin can inherit: a confirmed clip, an
// unconfirmed one with a null position but with stretches, a jump and a clarity span.
Json principal_usable() {
  return Json::parse(R"({
    "clase": "voz", "idioma": "es", "duracion_s": 100.0,
    "anclaje": {"estado": "anclado", "epoch": 1000.0, "metodos": ["texto"]},
    "sincronia": {"estado": "fino", "epoch": 1000.0,
      "por_clip": {"/v/C1.MP4": {"ok": true, "pos_s": 12.5},
                   "/v/C2.MP4": {"ok": false, "pos_s": null, "tramos": [[0, 5, 20.0], [5.2, 9, 19.5]]}},
      "saltos": [[30.0, 0.5]]},
    "claridad": [[3.1, 4.2, -0.35]]})");
}

// A twin before inheriting: classed as empty and tied to its main only by `duplicado_de`, which
// must equal the main's key in the map. Its 90 s are shorter than the main's 100 s.
Json gemelo_de(const std::string& p) {
  return {{"clase", "vacio"}, {"duplicado_de", p}, {"duracion_s", 90.0}, {"necesita_transcripcion", false},
          {"motivo", "es la copia de seguridad de M.WAV"}};
}

TEST(HeredarCopias, ElGemeloTomaLaMedidaCorrida) {
  Json fichas = {{"/a/M.WAV", principal_usable()}, {"/a/M_D.WAV", gemelo_de("/a/M.WAV")}};
  const Json antes = fichas["/a/M.WAV"];
  int llamadas = 0;
  double dur_pedida = -1;
  // Stands in for the audio measurement; the main's path must come first, since swapping the two
  // would turn the sign of the delay.
  const MedirRetardo medir = [&](const std::string& pa, const std::string& pb, double dur) {
    ++llamadas;
    EXPECT_EQ(pa, "/a/M.WAV");
    EXPECT_EQ(pb, "/a/M_D.WAV");
    dur_pedida = dur;
    return std::optional<double>(0.25);
  };
  Memo memo;
  heredar_copias(fichas, &memo, medir);
  EXPECT_EQ(fichas["/a/M.WAV"], antes);
  // The twin's 90 s are requested, not the main's 100 s.
  EXPECT_EQ(dur_pedida, 90.0);
  const Json& g = fichas["/a/M_D.WAV"];
  EXPECT_EQ(g["clase"], "voz");
  EXPECT_EQ(g["idioma"], "es");
  EXPECT_EQ(g["motivo"], "copia de seguridad de M.WAV: va al corte en su propia pista");
  EXPECT_EQ(g["necesita_transcripcion"], false);
  // 1000.0 - 0.25: the twin began earlier, so its zero lies earlier on the clock.
  EXPECT_EQ(g["anclaje"]["epoch"], 999.75);
  EXPECT_EQ(g["anclaje"]["metodos"], Json::array({"texto"}));
  EXPECT_EQ(g["sincronia"]["epoch"], 999.75);
  EXPECT_EQ(g["sincronia"]["por_clip"]["/v/C1.MP4"]["pos_s"], 12.75);
  EXPECT_TRUE(g["sincronia"]["por_clip"]["/v/C2.MP4"]["pos_s"].is_null());
  // Only the third number of a stretch is a position in the recording, so 20.0 becomes 20.25; the
  // first two stay as they were. Likewise a jump moves its time but not its size, and a clarity
  // span moves both ends but not its value.
  EXPECT_EQ(g["sincronia"]["por_clip"]["/v/C2.MP4"]["tramos"], Json::parse("[[0, 5, 20.25], [5.2, 9, 19.75]]"));
  EXPECT_EQ(g["sincronia"]["saltos"], Json::parse("[[30.25, 0.5]]"));
  EXPECT_EQ(g["claridad"], Json::parse("[[3.35, 4.45, -0.35]]"));

  // A second closing computes the same from the main: no double shift, and the memo answers.
  const Json una_vez = fichas;
  heredar_copias(fichas, &memo, medir);
  EXPECT_EQ(fichas, una_vez);
  EXPECT_EQ(llamadas, 1);
}

TEST(HeredarCopias, CuandoNoHereda) {
  const MedirRetardo nulo = [](const std::string&, const std::string&, double) { return std::optional<double>(); };
  // A delay of 0.0 is a known delay and must not be taken for the empty result of `nulo`.
  const MedirRetardo cero = [](const std::string&, const std::string&, double) { return std::optional<double>(0.0); };
  Json sin_voz = principal_usable();
  sin_voz["clase"] = "sin_voz";
  Json sin_corte = principal_usable();
  sin_corte["sincronia"] = {{"estado", "aproximado"}};
  // Without a fine sync, the confirmed clip C1 is enough for the main to be inherited from;
  // `sin_corte` has no clips at all and is not.
  Json solo_clip = principal_usable();
  solo_clip["sincronia"]["estado"] = "aproximado";
  solo_clip.erase("claridad");
  struct Caso {
    const char* nombre;
    Json principal;
    MedirRetardo medir;
    bool hereda;
  };
  const Caso casos[] = {{"sin voz", sin_voz, cero, false},
                        {"no va al corte", sin_corte, cero, false},
                        {"retardo desconocido", principal_usable(), nulo, false},
                        {"un clip confirmado", solo_clip, cero, true}};
  for (const auto& c : casos) {
    Json g = gemelo_de("/a/M.WAV");
    g["claridad"] = Json::parse("[[1.0, 2.0, -0.1]]");
    Json fichas = {{"/a/M_D.WAV", g}, {"/a/M.WAV", c.principal}};
    Memo memo;
    heredar_copias(fichas, &memo, c.medir);
    if (!c.hereda) {
      // A twin that does not inherit keeps its whole record, not just its class.
      EXPECT_EQ(fichas["/a/M_D.WAV"], g) << c.nombre;
      continue;
    }
    EXPECT_EQ(fichas["/a/M_D.WAV"]["clase"], "voz") << c.nombre;
    EXPECT_EQ(fichas["/a/M_D.WAV"]["claridad"], g["claridad"]) << c.nombre;  // the main had none
  }
  // A twin pointing outside the map is skipped.
  Json suelto = {{"/a/X_D.WAV", gemelo_de("/a/X.WAV")}};
  const Json copia = suelto;
  // The memo is optional: a null pointer is accepted.
  heredar_copias(suelto, nullptr, cero);
  EXPECT_EQ(suelto, copia);
  // An unknown delay is remembered.
  Json fichas = {{"/a/M.WAV", principal_usable()}, {"/a/M_D.WAV", gemelo_de("/a/M.WAV")}};
  Memo memo;
  int n = 0;
  const MedirRetardo contar = [&](const std::string&, const std::string&, double) {
    ++n;
    return std::optional<double>();
  };
  heredar_copias(fichas, &memo, contar);
  heredar_copias(fichas, &memo, contar);
  EXPECT_EQ(n, 1);
  // The unknown delay is stored as JSON null under the pair's key, which is how the second pass
  // knows not to measure again.
  EXPECT_TRUE(memo.at(clave_retardo("/a/M.WAV", "/a/M_D.WAV")).is_null());
}

}  // namespace
}  // namespace velandra
