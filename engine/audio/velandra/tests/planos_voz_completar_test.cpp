// The never-measured voice shots measured at cut build, with the signal operations replaced by
// fakes answering per clip: which pairs are measured, the entries written, the dropout rule, the
// backup copy's shifted entries, the copies due and a second call that measures nothing.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "herramientas/archivos.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "velandra/planos_voz.h"
#include "velandra/resultados.h"

namespace velandra {
namespace {

// Another engine process that, holding velandra.json's lock, adds one measurement to `ruta_rec`.
void otro_escritor(const fs::path& datos, const std::string& ruta_rec, const std::string& clip) {
  // The script locks the same file it later replaces, so os.replace leaves the lock on the old
  // inode and puts a new one at the path. A process that was waiting for that lock must open the
  // path again to see the added entry.
  const std::string guion = R"(
import fcntl, json, os, sys
ruta, rec, clip = sys.argv[1], sys.argv[2], sys.argv[3]
with open(ruta) as f:
    fcntl.flock(f, fcntl.LOCK_EX)
    d = json.load(open(ruta))
    s = d["archivos"][rec].setdefault("sincronia", {})
    s.setdefault("por_clip", {})[clip] = {"pos_s": 1.0, "ok": True, "motivo": "", "de_fondo": True}
    open(ruta + ".otro", "w").write(json.dumps(d))
    os.replace(ruta + ".otro", ruta)
)";
  auto p = plataforma::Proceso::lanzar({"/usr/bin/python3", "-c", guion, (datos / "velandra.json").string(), ruta_rec, clip});
  // A fatal assertion in a helper returns from the helper alone, so the calling test runs on and
  // its own checks still execute.
  ASSERT_EQ(p.esperar(30.0), std::optional<int>(0));
}

// Four recordings and seven clips on one clock: voz starts at epoch 1000 and lasts 600 s, so a
// clip's place in it is its start time minus 1000. The fakes ignore the samples they receive. What
// they answer depends on the clip's file stem, which lets each test predict an entry by
// arithmetic.
class Completar : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = planos_;
    // Hands back the whole day's clips for each recording, so a pair missing from the results was
    // dropped by the measuring code and not by this selection.
    s.clips_de = [](const Json&, const Json&, const ClipsDelDia& todos) { return todos; };
    // Logs each recorder read as stem@start+length, with the six decimals of std::to_string. Reads
    // can come from several worker threads, hence the lock around the list.
    s.pcm = [this](const fs::path& ruta, double ini, std::optional<double> dur, int) -> std::optional<Muestras> {
      const std::lock_guard g(m);
      lecturas.push_back(fs::path(ruta).stem().string() + "@" + std::to_string(ini) + "+" + (dur ? std::to_string(*dur) : "todo"));
      return Muestras(16, 0.1f);
    };
    // Leaves the stem in `actual` for the measurement that follows on this thread, and returns
    // null for "ilegible" to stand for a file that cannot be decoded.
    s.pcm_de_camara = [](const std::string& clip, int, CacheCamaras*) -> Pcm {
      actual = fs::path(clip).stem().string();
      if (actual == "ilegible") return nullptr;
      return std::make_shared<const Muestras>(Muestras(16, 0.1f));
    };
    // Returns the expected offset as the measured position, so diez_ocho, which starts at 998,
    // gives 998 - 1000 = -2.0.
    s.medir_clip = [](Vista, Vista, double off0, int) {
      Json r = {{"pos_s", off0}, {"ok", true}, {"motivo", ""}};
      // a dropout 2.5 s (new) or 1.5 s (known) from the stored one at second 100
      if (actual == "salto_nuevo") r["tramos"] = Json::parse(R"([[0, 12.5, 90.0], [12.5, 20, 89.5]])");
      // The clip starts 90 s into voz, so its break at clip second 11.5 falls at recorder second
      // 101.5. The offset falling from 90.0 to 89.5 is a loss of 0.5 s.
      if (actual == "salto_viejo") r["tramos"] = Json::parse(R"([[0, 11.5, 90.0], [11.5, 20, 89.5]])");
      return r;
    };
    s.picos_unicos = [](Vista, Vista, double, int) { return true; };
    // Notes which recordings were handed over for a corrected copy and fills in the path, as the
    // real step would leave it in the record.
    s.preparar_copias = [this](Json& fichas, const fs::path&, const Json&) {
      for (auto& [ruta, f] : fichas.items()) {
        copias.push_back(fs::path(ruta).stem().string());
        f["audio_corregido"] = ruta + ".corr.wav";
      }
    };
    fijar_salida_avisos([this](const std::string& l) { avisos.push_back(l); });

    for (const char* n : {"voz", "sin_voz", "suelto", "voz_b"}) c.escribir(std::string("rec/") + n + ".wav", "x");
    Json fichas = Json::object();
    // The corrected copy is a separate file built with the one dropout at second 100. That is what
    // makes a newly found dropout unacceptable for this recording.
    fichas[rec("voz")] = Json{{"clase", "voz"}, {"duracion_s", 600.0}, {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.0}}},
                              {"sincronia", {{"estado", "fino"}, {"epoch", 1000.0}, {"saltos", {{100.0, 0.5}}}, {"por_clip", Json::object()}}},
                              {"audio_corregido", (c / "velandra/voz_corregido.wav").string()}};
    // No "sincronia" yet: the whole block has to be created by the call.
    fichas[rec("sin_voz")] = Json{{"clase", "sin_voz"}, {"duracion_s", 600.0}, {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.0}}}};
    fichas[rec("suelto")] = Json{{"clase", "voz"}, {"duracion_s", 600.0}, {"anclaje", {{"estado", "sin_anclar"}, {"epoch", 1000.0}}}};
    // Starts 0.5 s after its main file, so the same sound sits 0.5 s earlier in it.
    fichas[rec("voz_b")] = Json{{"clase", "voz"}, {"duplicado_de", rec("voz")}, {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.5}}}};
    guardar_velandra(c.ruta(), fichas, std::string("/audio"), 4, true);

    Json fa = Json::object();
    // Registers one clip in all three places the call depends on: the footage table, the disk and
    // the timeline. Only "habla" is marked as speech.
    const auto fila = [&](const std::string& n, double t0, double dur) {
      fa[clip(n)] = Json{{"type", "video"}, {"recording_start_time", t0}, {"metadata", {{"duration_seconds", dur}}}};
      c.escribir("v/" + n + ".mp4", "x");
      timeline.push_back(Json{{"video_file", clip(n)}, {"is_speech", n == "habla"}});
    };
    fila("diez_ocho", 998.0, 10.0);  // the file covers 8 of its 10 s
    fila("diez_seis", 996.0, 10.0);  // 6 of 10
    // Lies wholly inside voz, so its 9.9 s length is the one reason left to skip it.
    fila("nueve", 1100.0, 9.9);
    fila("ilegible", 1200.0, 12.0);
    fila("salto_nuevo", 1090.0, 20.0);
    fila("salto_viejo", 1090.0, 20.0);
    fila("habla", 1020.0, 12.0);
    herramientas::escribir_json(c / "footage_analysis.json", fa);
  }
  // The sink captured `this`, so it has to be dropped before the fixture is destroyed.
  void TearDown() override {
    fijar_salida_avisos({});
  }
  ServiciosPlanos planos_ = servicios_planos_por_defecto();
  std::string clip(const std::string& n) const { return (c / ("v/" + n + ".mp4")).string(); }
  std::string rec(const std::string& n) const { return (c / ("rec/" + n + ".wav")).string(); }
  // Reads from disk on each call, so the checks see what was really written and not a value kept
  // in memory.
  Json leido() const { return herramientas::leer_json(c / "velandra.json"); }

  prueba::Carpeta c;
  Json timeline = Json::array();
  // The clip whose camera sound this thread read last: its shot is measured next on the same thread.
  static inline thread_local std::string actual;
  std::mutex m;
  std::vector<std::string> lecturas, copias, avisos;
};

TEST_F(Completar, MideLoNuncaMedidoYSoloUnaVez) {
  // Accepts any shot as voice, so clips without speech are measured against voz too. The sin_voz
  // recording still takes just the shot marked as speech.
  const ConVoz voz = [](const Json&) { return true; };
  // Five pairs with voz (diez_ocho, ilegible, salto_nuevo, salto_viejo, habla) and one with
  // sin_voz (habla). Failed and pending pairs count as well, while the unanchored recording and
  // the backup copy add nothing.
  EXPECT_EQ(completar_planos_de_voz(c.ruta(), timeline, voz, planos_), 6);
  const Json d = leido();
  // The version and the partial flag were stored by SetUp and must survive the rewrite.
  EXPECT_EQ(d["version"], 4);
  EXPECT_EQ(d["parcial"], true);
  const Json& v = d["archivos"][rec("voz")]["sincronia"];
  const Json& pc = v["por_clip"];
  EXPECT_EQ(pc[clip("diez_ocho")].dump(), Json({{"pos_s", -2.0}, {"ok", true}, {"motivo", ""}}).dump());
  EXPECT_FALSE(pc.contains(clip("diez_seis")));
  EXPECT_FALSE(pc.contains(clip("nueve")));
  EXPECT_EQ(pc[clip("ilegible")].dump(), Json({{"pos_s", nullptr}, {"ok", false}, {"motivo", "ffmpeg no pudo leer el audio"}}).dump());
  // Its dropout is at 90 + 12.5 = 102.5, which is 2.5 s from the stored one, so the existing copy
  // does not account for it. The position is withheld and the entry is marked pending.
  EXPECT_EQ(pc[clip("salto_nuevo")].dump(), Json({{"pos_s", nullptr}, {"ok", false}, {"pendiente", true},
                                                  {"motivo", "el micrófono perdió audio dentro de este plano"}}).dump());
  EXPECT_EQ(pc[clip("salto_viejo")]["ok"], true);
  EXPECT_EQ(v["saltos"], Json::parse("[[100.0, 0.5]]"));  // the copy's dropouts stay as they were
  // The non-voice file: only the speech, from a stretch cut at the file's start, in file seconds.
  const Json& sv = d["archivos"][rec("sin_voz")]["sincronia"];
  // With no fine synchrony to rely on, the state is approximate and the epoch null. The position
  // is 1020 - 1000 = 20.0.
  EXPECT_EQ(sv.dump(), Json({{"estado", "aproximado"}, {"epoch", nullptr},
                             {"por_clip", {{clip("habla"), {{"pos_s", 20.0}, {"ok", true}, {"motivo", ""}}}}}}).dump());
  EXPECT_NE(std::find(lecturas.begin(), lecturas.end(), "sin_voz@0.000000+" + std::to_string(20.0 + 12.0 + 36.05)), lecturas.end());
  // Five clips were measured against voz with a single read of it. The "voz@" prefix does not
  // match reads of sin_voz or voz_b.
  EXPECT_EQ(std::count_if(lecturas.begin(), lecturas.end(), [](const std::string& l) { return l.rfind("voz@", 0) == 0; }), 1);
  // The backup copy: the new placements of its main file, 0.5 s earlier.
  const Json& b = d["archivos"][rec("voz_b")]["sincronia"]["por_clip"];
  EXPECT_EQ(b[clip("diez_ocho")]["pos_s"], -2.5);
  // Only the third number of each stretch, the recorder offset, moves by 0.5 s; the clip seconds
  // stay.
  EXPECT_EQ(b[clip("salto_viejo")]["tramos"], Json::parse("[[0, 11.5, 89.5], [11.5, 20, 89.0]]"));
  EXPECT_FALSE(b.contains(clip("ilegible")));
  // These two gained entries and had no corrected copy yet. voz already had one, and suelto gained
  // no entries.
  EXPECT_EQ(copias, (std::vector<std::string>{"sin_voz", "voz_b"}));
  EXPECT_EQ(avisos, std::vector<std::string>{"[audio] 6 plano(s) de voz medidos contra su micrófono al armar"});

  struct stat antes {}, despues {};
  ::stat((c / "velandra.json").c_str(), &antes);
  // Failed and pending entries count as measured too, so they are not tried again.
  EXPECT_EQ(completar_planos_de_voz(c.ruta(), timeline, voz, planos_), 0);
  ::stat((c / "velandra.json").c_str(), &despues);
  // An unchanged inode and modification time show that the file was not even rewritten with equal
  // content.
  EXPECT_EQ(antes.st_ino, despues.st_ino);
  EXPECT_EQ(antes.st_mtim.tv_nsec, despues.st_mtim.tv_nsec);
}

TEST_F(Completar, UnoOVariosALaVezEscribenLoMismo) {
  const ConVoz voz = [](const Json&) { return true; };
  std::ostringstream antes;
  // Keeps the raw text so each run starts from the unmeasured state; otherwise the second would
  // find nothing to do and return 0.
  antes << std::ifstream(c / "velandra.json").rdbuf();
  std::vector<std::string> escritos;
  for (const char* hilos : {"1", "8"}) {
    herramientas::escribir_texto(c / "velandra.json", antes.str());
    const prueba::Entorno e("RUVO_WORKERS", hilos);
    EXPECT_EQ(completar_planos_de_voz(c.ruta(), timeline, voz, planos_), 6) << hilos;
    escritos.push_back(leido().dump());
  }
  EXPECT_EQ(escritos[0], escritos[1]);
}

TEST_F(Completar, SaltoNuevoSinCopiaAparteSeAcepta) {
  Json d = leido();
  d["archivos"][rec("voz")]["audio_corregido"] = rec("voz");  // the file itself plays
  // Saves the altered record, this time as version 5.
  guardar_velandra(c.ruta(), d["archivos"], std::string("/audio"), 5);
  Json solo = Json::array({Json{{"video_file", clip("salto_nuevo")}, {"is_speech", true}}});
  EXPECT_EQ(completar_planos_de_voz(c.ruta(), solo, {}, planos_), 2);  // voz and sin_voz
  const Json v = leido()["archivos"][rec("voz")]["sincronia"];
  EXPECT_EQ(v["por_clip"][clip("salto_nuevo")]["ok"], true);
  // With no separate copy to contradict, the measured dropout at 90 + 12.5 = 102.5 replaces the
  // stored one at 100.
  EXPECT_EQ(v["saltos"], Json::parse("[[102.5, 0.5]]"));
  // The backup's clock runs 0.5 s behind, so the same dropout is at 102.0 there.
  EXPECT_EQ(leido()["archivos"][rec("voz_b")]["sincronia"]["saltos"], Json::parse("[[102.0, 0.5]]"));
}

TEST_F(Completar, SinNadaQueMedirNoEscribe) {
  const std::string antes = herramientas::leer_json(c / "velandra.json").dump();
  EXPECT_EQ(completar_planos_de_voz(c.ruta(), Json::array(), {}, planos_), 0);
  // The project's speech sets cannot be told.
  EXPECT_EQ(completar_planos_de_voz(c.ruta(), std::nullopt, {}, planos_), 0);
  EXPECT_TRUE(lecturas.empty());
  EXPECT_EQ(leido().dump(), antes);
  // Without the footage table there are no clip start times or lengths to pair with a recording.
  fs::remove(c / "footage_analysis.json");
  EXPECT_EQ(completar_planos_de_voz(c.ruta(), timeline, {}, planos_), 0);
}

TEST_F(Completar, OtroEscritorMientrasMide) {
  // Saves the fixture's fake before replacing it, so the wrapper can still call it without calling
  // itself.
  auto medir = planos_.medir_clip;
  std::atomic<bool> escrito = false;
  planos_.medir_clip = [&, medir](Vista a, Vista b, double off0, int fs) {
    // Measurements may run side by side, so the atomic exchange lets just one of them launch the
    // writer. The child needs the file's lock: if the call held it while measuring, the child
    // would wait past its 30 s limit.
    if (!escrito.exchange(true)) otro_escritor(c.ruta(), rec("voz"), clip("del_otro"));
    return medir(a, b, off0, fs);
  };
  Json solo = Json::array({Json{{"video_file", clip("habla")}, {"is_speech", true}}});
  EXPECT_EQ(completar_planos_de_voz(c.ruta(), solo, {}, planos_), 2);
  const Json pc = leido()["archivos"][rec("voz")]["sincronia"]["por_clip"];
  EXPECT_EQ(pc[clip("habla")]["ok"], true);
  // The foreign entry survives only if the results are merged into the file as it stands at
  // writing time, not into the copy read at the start.
  EXPECT_EQ(pc[clip("del_otro")]["de_fondo"], true);
}

}  // namespace
}  // namespace velandra
