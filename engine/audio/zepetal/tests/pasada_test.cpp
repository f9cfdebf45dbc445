// The pass with its searches replaced by fakes (the searches' own tests are apart), and the merge
// of its findings into velandra.json: the guards, the merge rules, the copies due and a second
// writer holding the file's lock meanwhile.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "herramientas/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/cobertura.h"
#include "velandra/por_clip.h"
#include "velandra/resultados.h"
#include "zepetal/zepetal.h"

namespace zepetal {
namespace {

// Runs the real merge and the real pass on a temporary project folder, with fakes for the
// searches, the link reader and the copy maker. The fixture writes a small consistent project to
// disk and keeps the same record in doc; tests change either side, call _fusionar or correr, and
// read velandra.json and the memory file back. The fakes capture the fixture, so they see changes
// made while a pass is running, and they log copies and notices in its vectors. Looping tests call
// SetUp again to restore the project files between cases.
std::string leer_texto(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A closing record as a search would hand it over. Tests compare it whole against what is stored,
// so the merge has to keep every field as it came, including via and de_fondo.
Json cierra(double pos, const char* via = "corto") {
  return Json{{"pos_s", pos}, {"ok", true}, {"motivo", ""}, {"via", via}, {"de_fondo", true}};
}
// A failed record: pos_s is null and there is no via. The motivo tells an older failure from a
// newer one when both concern the same clip.
Json falla(const char* motivo = "sin picos") {
  return Json{{"pos_s", nullptr}, {"ok", false}, {"motivo", motivo}, {"de_fondo", true}};
}

// A project: a "voz" recorder anchored and fine-synced with its corrected copy, an anchored
// "sin_voz" one, an unanchored one and a backup copy; clips on disk under v/.
class Proyecto : public ::testing::Test {
 protected:
  // Also called by hand inside loops. It rewrites the records and the project files, but leaves
  // copias, avisos and enlaces as they are, so a loop that checks those has to clear them itself.
  void SetUp() override {
    vecinos_ = vecinos_por_defecto();
    // Stands in for the copy maker: it logs each record it is handed and fills in the two fields a
    // finished copy leaves, without writing any audio.
    vecinos_.preparar_copias = [this](Json& fichas, const fs::path& salida, const Json& todas) {
      for (auto& [ruta, f] : fichas.items()) {
        copias.push_back(ruta);
        f["audio_corregido"] = (salida / (velandra::tallo(ruta) + "_corregido.wav")).string();
        f["factor_copia"] = 1.0;
      }
      // The merge hands over only the records that need a copy, yet the third argument must still
      // hold the whole project, voz included.
      EXPECT_TRUE(todas.contains(voz));
    };
    // Reads the member at call time, not a value fixed here, so a link added halfway through a
    // pass shows up at the next read.
    vecinos_.enlaces = [this](const fs::path&) { return enlaces; };
    velandra::fijar_salida_avisos([this](const std::string& l) { avisos.push_back(l); });
    // "sin_fila" exists on disk but gets no row in the analysis below, while "falta" gets a row
    // but no file. Together they cover both ways a clip can be unusable.
    for (const char* n : {"a", "b", "cubierto", "enlazado", "cerrado", "sin_fila"}) c.escribir("v/" + std::string(n) + ".mp4", "x");
    for (const char* n : {"voz", "sin_voz", "suelto"}) c.escribir("audio/" + std::string(n) + ".wav", "x");
    doc = Json{{"version", 5}, {"carpeta_audio", (c / "audio").string()}, {"archivos", Json::object()}};
    Json& a = doc["archivos"];
    // This record already covers "cubierto" through camaras, closes "cerrado" at 5.0 and names its
    // corrected copy, so new placements in it never make a copy due.
    a[voz] = Json{{"clase", "voz"},
                  {"duracion_s", 600.0},
                  {"anclaje", {{"estado", "anclado"}, {"epoch", 1000.0}}},
                  {"sincronia",
                   {{"estado", "fino"},
                    {"epoch", 1000.0},
                    {"camaras", Json::array({"cubierto"})},
                    {"por_clip", {{clip("cerrado"), {{"pos_s", 5.0}, {"ok", true}, {"motivo", ""}}}}}}},
                  {"audio_corregido", (c / "velandra/voz_corregido.wav").string()}};
    // Has neither a sync line nor a copy, so its first placement must create the line and makes a
    // copy due.
    a[sin_voz] = Json{{"clase", "sin_voz"}, {"duracion_s", 300.0}, {"anclaje", {{"estado", "anclado"}, {"epoch", 5000.0}}}};
    a[suelto] = Json{{"clase", "voz"}, {"duracion_s", 900.0}, {"anclaje", {{"estado", "sin_anclar"}}}};
    a[(c / "audio/voz_copia.wav").string()] = Json{{"clase", "voz"}, {"duplicado_de", voz}};
    guardar(doc);
    fa = Json::object();
    // Each row starts at 1100.0, which is second 100 of voz (epoch 1000.0, 600 s long) and long
    // before sin_voz begins at 5000.0.
    for (const char* n : {"a", "b", "cubierto", "enlazado", "cerrado", "falta"})
      fa[clip(n)] = Json{{"type", "video"}, {"recording_start_time", 1100.0}, {"metadata", {{"duration_seconds", 6.0}, {"fps", 30}}}};
    herramientas::escribir_json(c / "footage_analysis.json", fa);
  }
  void TearDown() override {
    // The installed function holds a pointer to this fixture, which is destroyed after the test,
    // so it must not stay in place.
    velandra::fijar_salida_avisos({});
  }

  std::string clip(const std::string& n) const { return (c / ("v/" + n + ".mp4")).string(); }
  // Puts a record on disk through velandra's own writer. Changing doc alone does not reach the
  // file; the merge reads the file itself and takes doc as what the pass started from.
  void guardar(const Json& d) {
    velandra::guardar_velandra(c.ruta(), d["archivos"], d["carpeta_audio"].get<std::string>(), d["version"].get<int>(),
                               d.value("parcial", false));
  }
  Json leido() const { return herramientas::leer_json(c / "velandra.json"); }
  Json memoria() const { return herramientas::leer_json(c / ARCHIVO); }

  Vecinos vecinos_ = vecinos_por_defecto();
  // Must stay above the three paths below: members are initialised in declaration order and their
  // initialisers already use the folder.
  prueba::Carpeta c;
  const std::string voz = (c / "audio/voz.wav").string();
  const std::string sin_voz = (c / "audio/sin_voz.wav").string();
  const std::string suelto = (c / "audio/suelto.wav").string();
  // Doubles as the snapshot passed to _fusionar, so a test can save something else and leave the
  // two in disagreement.
  Json doc;
  Json fa;
  Json enlaces = Json::array();
  std::vector<std::string> copias;
  std::vector<std::string> avisos;
};

using Fusionar = Proyecto;

// One list of findings covers each merge rule, and the order within it matters: for the same file
// and clip, a later entry meets what an earlier one left.
TEST_F(Fusionar, SoloAgregaDondeNadaCierra) {
  Json& pc = doc["archivos"][voz]["sincronia"]["por_clip"];
  pc[clip("pend")] = Json{{"pos_s", nullptr}, {"ok", false}, {"pendiente", true}};
  pc[clip("fallo")] = Json{{"pos_s", nullptr}, {"ok", false}, {"motivo", "antes"}};
  pc[clip("fallo2")] = Json{{"pos_s", nullptr}, {"ok", false}, {"motivo", "antes"}};
  // Snapshot and file must agree here, otherwise the merge would give up before any of its rules
  // applied.
  guardar(doc);
  enlaces = Json::array({Json{{"clip", clip("enlazado")}}});
  const Nuevos nuevos = {
      {voz, clip("cerrado"), cierra(9.0)},      // already closes: kept
      {voz, clip("pend"), cierra(9.0)},         // pending voice shot: kept
      {voz, clip("fallo"), falla("nueva")},     // failure over failure: kept
      {voz, clip("fallo2"), cierra(11.0)},      // closing over failure: replaced
      {voz, clip("nuevo"), falla()},            // stored, then replaced by the closing one after it
      {voz, clip("nuevo"), cierra(12.0)},
      {voz, clip("dos"), cierra(13.0)},         // nothing replaces a closing one of the same pass
      {voz, clip("dos"), cierra(14.0, "sonido")},
      {sin_voz, clip("b"), cierra(15.0)},       // one clip in two files: counted twice
      {voz, clip("b"), cierra(16.0)},
      {(c / "audio/otro.wav").string(), clip("a"), cierra(1.0)},  // file left the results
      {voz, clip("enlazado"), cierra(2.0)},     // linked by hand
  };
  // The five are fallo2, nuevo, dos, and b in each of two files. The failure stored for nuevo
  // before its closing record adds nothing to the count.
  EXPECT_EQ(_fusionar(c.ruta(), doc, nuevos, true, vecinos_), 5);
  const Json ahora = leido();
  // A merge rewrites the whole file, so version and audio folder must come through unchanged and
  // no parcial mark may appear.
  EXPECT_EQ(ahora["version"], 5);
  EXPECT_EQ(ahora["carpeta_audio"], doc["carpeta_audio"]);
  EXPECT_FALSE(ahora.contains("parcial"));
  const Json& p = ahora["archivos"][voz]["sincronia"]["por_clip"];
  EXPECT_EQ(p[clip("cerrado")]["pos_s"], 5.0);
  EXPECT_EQ(p[clip("pend")]["pendiente"], true);
  EXPECT_EQ(p[clip("fallo")]["motivo"], "antes");
  EXPECT_EQ(p[clip("fallo2")], cierra(11.0));
  EXPECT_EQ(p[clip("nuevo")], cierra(12.0));
  EXPECT_EQ(p[clip("dos")], cierra(13.0));
  EXPECT_EQ(p[clip("b")], cierra(16.0));
  EXPECT_FALSE(p.contains(clip("enlazado")));
  EXPECT_FALSE(ahora["archivos"].contains((c / "audio/otro.wav").string()));
  // A record without a sync line gets one, its keys in order; it is the only copy due.
  const Json& s = ahora["archivos"][sin_voz]["sincronia"];
  // The epoch is null although sin_voz is anchored at 5000.0: a line created by the merge does not
  // borrow the anchor. Comparing dumps checks key order as text.
  EXPECT_EQ(s.dump(), Json({{"estado", "aproximado"}, {"epoch", nullptr}, {"por_clip", {{clip("b"), cierra(15.0)}}}}).dump());
  // voz gained placements too, but it already names a corrected copy.
  EXPECT_EQ(copias, std::vector<std::string>{sin_voz});
  EXPECT_TRUE(ahora["archivos"][sin_voz]["audio_corregido"].is_string());
}

// When the stored file no longer matches the measurement the pass started from, its findings may
// not apply, so the merge must return nullopt and leave the bytes alone. Nullopt is not 0: a count
// lets the pass sign its inputs, giving up does not.
TEST_F(Fusionar, SeRindeSinEscribirAnteOtraMedida) {
  const Nuevos nuevos = {{voz, clip("a"), cierra(3.0)}};
  struct Caso {
    const char* que;
    std::function<void(Json&)> cambio;
  };
  const Caso casos[] = {
      {"parcial", [](Json& d) { d["parcial"] = true; }},
      {"otra carpeta", [](Json& d) { d["carpeta_audio"] = "/otra"; }},
      {"otra version", [](Json& d) { d["version"] = 4; }},
      {"sin archivos", [](Json& d) { d["archivos"] = Json::object(); }},
  };
  for (const auto& k : casos) {
    // Each case starts from its own copy, so only one difference from doc is tested at a time.
    Json otro = doc;
    k.cambio(otro);
    guardar(otro);
    const std::string antes = leer_texto(c / "velandra.json");
    EXPECT_EQ(_fusionar(c.ruta(), doc, nuevos, true, vecinos_), std::nullopt) << k.que;
    EXPECT_EQ(leer_texto(c / "velandra.json"), antes) << k.que;
  }
  // A file that does not parse is left as found, not replaced by a fresh one.
  c.escribir("velandra.json", "{roto");
  EXPECT_EQ(_fusionar(c.ruta(), doc, nuevos, true, vecinos_), std::nullopt);
  EXPECT_EQ(leer_texto(c / "velandra.json"), "{roto");
  // An absent file must not be created by the merge either.
  fs::remove(c / "velandra.json");
  EXPECT_EQ(_fusionar(c.ruta(), doc, nuevos, true, vecinos_), std::nullopt);
  EXPECT_FALSE(fs::exists(c / "velandra.json"));
  EXPECT_TRUE(copias.empty());
}

// Failures alone are not worth a write: the answer is 0, a completed merge, and the file is not
// even replaced by an identical one.
TEST_F(Fusionar, SoloFallosNoTocanElArchivo) {
  struct stat antes {}, despues {};
  ASSERT_EQ(::stat((c / "velandra.json").c_str(), &antes), 0);
  const std::string texto = leer_texto(c / "velandra.json");
  EXPECT_EQ(_fusionar(c.ruta(), doc, {{voz, clip("a"), falla()}, {sin_voz, clip("b"), falla()}}, true, vecinos_), 0);
  ASSERT_EQ(::stat((c / "velandra.json").c_str(), &despues), 0);
  EXPECT_EQ(texto, leer_texto(c / "velandra.json"));
  // Equal text would not show this, since saving through a temporary file and a rename gives the
  // same bytes under a new inode.
  EXPECT_EQ(antes.st_ino, despues.st_ino);
  EXPECT_EQ(antes.st_mtim.tv_nsec, despues.st_mtim.tv_nsec);
  EXPECT_FALSE(fs::exists(c / "respaldo"));
}

// Copies are owed by what the stored records say, not by what this pass found, so an empty list of
// findings can still lead to a write.
TEST_F(Fusionar, CopiasDebidasDeUnaPasadaAnterior) {
  // A background placement an earlier, stopped pass wrote without its copy.
  doc["archivos"][sin_voz]["sincronia"] = Json{{"estado", "aproximado"}, {"epoch", nullptr}, {"por_clip", {{clip("b"), cierra(4.0)}}}};
  doc["archivos"][suelto]["sincronia"] = Json{{"por_clip", {{clip("a"), cierra(4.0)}}}};
  // This record has a background placement and no copy as well, but the noted copy failure keeps
  // it from being tried again.
  doc["archivos"][suelto]["copia_fallo"] = "sin_espacio";
  guardar(doc);
  const std::string texto = leer_texto(c / "velandra.json");
  // With copiar false the debt is left standing and the file is not touched.
  EXPECT_EQ(_fusionar(c.ruta(), doc, {}, false, vecinos_), 0);
  EXPECT_EQ(leer_texto(c / "velandra.json"), texto);
  EXPECT_TRUE(copias.empty());
  // The answer stays 0 although the file changes: it counts placements, not copies.
  EXPECT_EQ(_fusionar(c.ruta(), doc, {}, true, vecinos_), 0);
  EXPECT_EQ(copias, std::vector<std::string>{sin_voz});
  EXPECT_TRUE(leido()["archivos"][sin_voz].contains("audio_corregido"));
  EXPECT_FALSE(leido()["archivos"][suelto].contains("audio_corregido"));
}

// Another process takes velandra.json's lock, adds a measurement and saves; the merge, started
// while that lock is held, waits and merges onto what it saved.
TEST_F(Fusionar, OtroEscritorConElCerrojo) {
  // The child creates this file only once it holds the lock, which is the signal that the merge
  // can start and will have to wait.
  const fs::path marca = c / "tomado";
  // The script locks the current file but saves by renaming a new one over it. The merge therefore
  // has to read the path again after waiting; content read before the lock was released would lack
  // the added clip.
  const std::string guion = R"(
import fcntl, json, os, sys, time
ruta, marca, clip = sys.argv[1], sys.argv[2], sys.argv[3]
with open(ruta) as f:
    fcntl.flock(f, fcntl.LOCK_EX)
    d = json.load(open(ruta))
    open(marca, "w").close()
    time.sleep(0.3)
    for r in d["archivos"].values():
        if r.get("clase") == "voz" and "sincronia" in r:
            r["sincronia"]["por_clip"][clip] = {"pos_s": 1.0, "ok": True, "motivo": ""}
    open(ruta + ".otro", "w").write(json.dumps(d))
    os.replace(ruta + ".otro", ruta)
)";
  plataforma::OpcionesProceso op;
  auto hijo = plataforma::Proceso::lanzar(
      {"/usr/bin/python3", "-c", guion, (c / "velandra.json").string(), marca.string(), clip("del_otro")}, op);
  // Waits at most 500 times 10 ms, about 5 s, for the child to take the lock.
  for (int i = 0; i < 500 && !fs::exists(marca); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Without the marker the merge could run before the lock is taken and the test would prove
  // nothing.
  ASSERT_TRUE(fs::exists(marca));
  // doc knows nothing of the clip the child adds, so keeping it shows that the merge builds on the
  // stored file and not on the snapshot.
  EXPECT_EQ(_fusionar(c.ruta(), doc, {{voz, clip("a"), cierra(7.0)}}, false, vecinos_), 1);
  EXPECT_EQ(hijo.esperar(30.0), std::optional<int>(0));
  const Json ahora = leido();
  const Json& p = ahora["archivos"][voz]["sincronia"]["por_clip"];
  EXPECT_EQ(p[clip("a")], cierra(7.0));
  EXPECT_EQ(p[clip("del_otro")]["ok"], true);
}

using Correr = Proyecto;

// A project that cannot be searched still ends its pass properly: zero counts, the current
// signature and the earlier attempts kept.
TEST_F(Correr, FinTempranoGuardaFirmaEIntentos) {
  const Json previos = {{"corto|x|y", Json::array({1, 2.5})}};
  struct Caso {
    const char* que;
    std::function<void()> preparar;
  };
  const Caso casos[] = {
      {"sin velandra.json", [this] { fs::remove(c / "velandra.json"); }},
      {"version 1", [this] { Json d = doc; d["version"] = 1; guardar(d); }},
      {"version 6", [this] { Json d = doc; d["version"] = 6; guardar(d); }},
      {"parcial", [this] { Json d = doc; d["parcial"] = true; guardar(d); }},
      {"sin archivos", [this] { Json d = doc; d["archivos"] = Json::object(); guardar(d); }},
      {"sin analisis", [this] { fs::remove(c / "footage_analysis.json"); }},
      {"analisis vacio", [this] { c.escribir("footage_analysis.json", "{}"); }},
  };
  for (const auto& k : casos) {
    SetUp();
    // The seeded memory has no signature and an old missing entry, so the check below can tell
    // that the first was filled in and the second dropped.
    herramientas::escribir_json(c / ARCHIVO, Json{{"version", 1}, {"firma", nullptr}, {"intentos", previos}, {"faltan", {"/x"}}});
    k.preparar();
    bool buscado = false;
    const Busquedas b{[&](Busqueda&, const Rutas&, const Rutas&, const Rutas&) { buscado = true; },
                      [&](Busqueda&, const std::vector<std::string>&) { buscado = true; }};
    // Dumps are compared because == would accept 0.0 for 0.
    EXPECT_EQ(correr(c.ruta(), {}, true, std::nullopt, Servicios{vecinos_, b}).dump(), Json::parse(R"({"cortos": 0, "sonido": 0, "colocados": 0})").dump()) << k.que;
    EXPECT_FALSE(buscado) << k.que;
    // The signature is computed after the case changed the folder, so it covers the inputs as the
    // pass met them, even a deleted one.
    EXPECT_EQ(memoria().dump(), Json({{"version", 1}, {"firma", firma(c.ruta())}, {"intentos", previos}}).dump()) << k.que;
    EXPECT_EQ(leer_texto(c / ARCHIVO).find('\n'), std::string::npos);
  }
}

// A 6 s clip placed by the short rule, a speech found by sound in the unanchored file.
TEST_F(Correr, PasadaTerminada) {
  vecinos_.clips_de_voz = [this](const fs::path&, bool) -> std::optional<Rutas> {
    return Rutas{clip("a"), clip("b"), clip("cubierto"), clip("enlazado"), clip("cerrado"), clip("falta"), clip("sin_fila")};
  };
  enlaces = Json::array({Json{{"clip", clip("enlazado")}}});
  std::vector<std::string> al_sonido;
  Rutas fuera_visto;
  // The short search receives all seven voice clips, including closed and linked ones; the links
  // travel apart in the third set. Only a closes here, so b is still open for the sound search.
  const Busquedas b{[&](Busqueda& q, const Rutas& v, const Rutas&, const Rutas& fuera) {
                      EXPECT_EQ(v.size(), 7u);
                      fuera_visto = fuera;
                      q.nuevos.push_back({voz, clip("a"), cierra(100.0)});
                      q.nuevos.push_back({voz, clip("b"), falla()});
                      q.intentos["corto|" + voz + "|" + clip("b")] = Json::array({1, 100.0});
                      q.faltan.insert((c / "audio/lejos.wav").string());
                    },
                    [&](Busqueda& q, const std::vector<std::string>& clips) {
                      al_sonido = clips;
                      q.nuevos.push_back({suelto, clip("b"), cierra(400.0, "sonido")});
                      q.intentos["sonido|" + suelto + "|" + clip("x")] = 1;
                    }};
  EXPECT_TRUE(pendiente(c.ruta()));
  // The failure for b does not count under cortos; its later placement by sound counts under
  // sonido, which makes two placed.
  EXPECT_EQ(correr(c.ruta(), {}, true, std::nullopt, Servicios{vecinos_, b}).dump(), Json::parse(R"({"cortos": 1, "sonido": 1, "colocados": 2})").dump());
  EXPECT_EQ(fuera_visto, Rutas{clip("enlazado")});
  // Closed by the short rule, covered by the voice file, linked, closed before, without a row,
  // missing on disk: only b is searched by sound.
  EXPECT_EQ(al_sonido, std::vector<std::string>{clip("b")});
  const Json m = memoria();
  EXPECT_EQ(m["firma"], firma(c.ruta()));
  EXPECT_EQ(m["intentos"].size(), 2u);
  // One entry comes from the search and one from the pass itself, which noticed that the clip is
  // not on disk. They are in path order, audio before v.
  EXPECT_EQ(m["faltan"], Json::array({(c / "audio/lejos.wav").string(), clip("falta")}));
  const Json ahora = leido();
  EXPECT_EQ(ahora["archivos"][voz]["sincronia"]["por_clip"][clip("a")], cierra(100.0));
  EXPECT_EQ(ahora["archivos"][suelto]["sincronia"]["por_clip"][clip("b")], cierra(400.0, "sonido"));
  EXPECT_EQ(copias, std::vector<std::string>{suelto});
  EXPECT_EQ(avisos, std::vector<std::string>{"[audio] 2 plano(s) de voz con su micrófono, buscados de fondo"});
  // The pass has just rewritten velandra.json, itself a signed input. The signature must be taken
  // after that write, or the pass would make the project pending again.
  EXPECT_FALSE(pendiente(c.ruta()));
  // This file is among ENTRADAS, so its mere appearance changes the signature.
  c.escribir("speech_overrides.json", "{}");
  EXPECT_TRUE(pendiente(c.ruta()));
}

// How each way of ending leaves velandra.json, the copies, the signature and the memory.
TEST_F(Correr, CadaFinalDejaSuEstado) {
  // The stop is requested during the short search or during the sound search, the stored file
  // changes under the pass, an interruption is thrown from the sound search, or an ordinary
  // exception from the short one.
  enum class Fin { seguir_en_busqueda, seguir_al_cierre, fusion_ausente, interrupcion, fallo };
  for (Fin fin : {Fin::seguir_en_busqueda, Fin::seguir_al_cierre, Fin::fusion_ausente, Fin::interrupcion, Fin::fallo}) {
    SetUp();
    copias.clear();
    avisos.clear();
    // The made-up signature shows afterwards whether the pass signed its inputs or left the old
    // value.
    herramientas::escribir_json(c / ARCHIVO, Json{{"version", 1}, {"firma", "previa"}, {"intentos", Json::object()}});
    bool para = false;
    const Seguir seguir = [&] { return !para; };
    const Busquedas b{[&](Busqueda& q, const Rutas&, const Rutas&, const Rutas&) {
                        q.nuevos.push_back({sin_voz, clip("a"), cierra(10.0)});
                        q.intentos["corto|k"] = Json::array({1, 0.0});
                        q.faltan.insert("/no/esta.wav");
                        if (fin == Fin::seguir_en_busqueda) para = true;
                        if (fin == Fin::fusion_ausente) {
                          Json d = doc;
                          // The pass started from version 5, so its merge finds another
                          // measurement and gives up.
                          d["version"] = 4;
                          guardar(d);
                        }
                        // Thrown after the findings were added, so they must still be merged and
                        // remembered before the exception reaches the caller.
                        if (fin == Fin::fallo) throw std::runtime_error("roto");
                      },
                      [&](Busqueda&, const std::vector<std::string>&) {
                        if (fin == Fin::seguir_al_cierre) para = true;
                        if (fin == Fin::interrupcion) throw plataforma::Interrupcion(2);
                      }};
    Json out;
    if (fin == Fin::interrupcion) {
      EXPECT_THROW(correr(c.ruta(), seguir, true, std::nullopt, Servicios{vecinos_, b}), plataforma::Interrupcion);
    } else if (fin == Fin::fallo) {
      EXPECT_THROW(correr(c.ruta(), seguir, true, std::nullopt, Servicios{vecinos_, b}), std::runtime_error);
    } else {
      out = correr(c.ruta(), seguir, true, std::nullopt, Servicios{vecinos_, b});
    }
    const int caso = static_cast<int>(fin);
    const Json m = memoria();
    const bool escrito = fin != Fin::fusion_ausente;
    EXPECT_EQ(leido()["archivos"][sin_voz].contains("sincronia"), escrito) << caso;
    // Only the ordinary failure goes on to make copies. After a stop or an interruption the
    // placement is saved without one, which leaves the copy due for a later pass.
    EXPECT_EQ(copias.size(), fin == Fin::fallo ? 1u : 0u) << caso;
    // Keeping the old signature leaves the project pending, so stopped, interrupted or abandoned
    // passes are taken up again.
    EXPECT_EQ(m["firma"], fin == Fin::fallo ? Json(firma(c.ruta())) : Json("previa")) << caso;
    // Attempts and missing inputs are saved in all five endings, including the one whose merge
    // gave up.
    EXPECT_EQ(m["intentos"], Json({{"corto|k", {1, 0.0}}})) << caso;
    EXPECT_EQ(m["faltan"], Json::array({"/no/esta.wav"})) << caso;
    if (fin == Fin::seguir_en_busqueda || fin == Fin::seguir_al_cierre) {
      EXPECT_EQ(out.dump(), Json::parse(R"({"cortos": 1, "sonido": 0, "colocados": 1})").dump()) << caso;
      EXPECT_EQ(avisos.size(), 1u) << caso;
    } else if (fin == Fin::fusion_ausente) {
      // The short search did find one, but nothing reached the file, so colocados is 0 and no
      // notice goes out.
      EXPECT_EQ(out.dump(), Json::parse(R"({"cortos": 1, "sonido": 0, "colocados": 0})").dump());
      EXPECT_TRUE(avisos.empty());
    } else {
      EXPECT_TRUE(avisos.empty()) << caso;
    }
  }
}

// A link the person makes while the pass runs wins over a placement found for the same clip,
// because the merge reads the links again.
TEST_F(Correr, EnlaceHechoDuranteLaPasada) {
  // Uses the continue check as a hook: the link appears when the search first asks whether to go
  // on, after the pass has read its own set of links.
  const Seguir seguir = [&] {
    enlaces = Json::array({Json{{"clip", clip("a")}}});
    return true;
  };
  const Busquedas b{[&](Busqueda& q, const Rutas&, const Rutas&, const Rutas& fuera) {
                      EXPECT_TRUE(fuera.empty());
                      q.seguir();
                      q.nuevos.push_back({voz, clip("a"), cierra(10.0)});
                      q.nuevos.push_back({voz, clip("b"), cierra(11.0)});
                    },
                    {}};
  // An empty sound search would select the module's own, so a function that does nothing is passed
  // instead.
  const Json out = correr(c.ruta(), seguir, false, Rutas{}, Servicios{vecinos_, Busquedas{b.cortos, [](Busqueda&, const std::vector<std::string>&) {}}});
  EXPECT_EQ(out["colocados"], 1);
  const Json ahora = leido();
  EXPECT_FALSE(ahora["archivos"][voz]["sincronia"]["por_clip"].contains(clip("a")));
  EXPECT_TRUE(ahora["archivos"][voz]["sincronia"]["por_clip"].contains(clip("b")));
}

TEST_F(Correr, FaltanGuardaLosPrimerosDosMil) {
  const Busquedas b{[&](Busqueda& q, const Rutas&, const Rutas&, const Rutas&) {
                      // Five-digit numbers make text order equal numeric order in the set, so the
                      // first 2000 of the 2500 run from 10000 to 11999.
                      for (int i = 0; i < 2500; ++i) q.faltan.insert("/f/" + std::to_string(10000 + i));
                    },
                    [](Busqueda&, const std::vector<std::string>& clips) { EXPECT_TRUE(clips.empty()); }};
  vecinos_.clips_de_voz = [this](const fs::path&, bool) -> std::optional<Rutas> { return Rutas{clip("b")}; };
  // `voz` given empty replaces the project's speech sets: nothing to search by sound.
  EXPECT_EQ(correr(c.ruta(), {}, true, Rutas{}, Servicios{vecinos_, b})["colocados"], 0);
  const Json f = memoria()["faltan"];
  ASSERT_EQ(f.size(), MAX_FALTAN);
  EXPECT_EQ(f.front(), "/f/10000");
  EXPECT_EQ(f.back(), "/f/11999");
  // Nothing placed and nothing due: the merge wrote nothing and answered a count, so the pass ended.
  EXPECT_EQ(memoria()["firma"], firma(c.ruta()));
}

}  // namespace
}  // namespace zepetal
