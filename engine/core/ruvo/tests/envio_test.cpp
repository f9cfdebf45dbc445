// The send of a project cut by `analizar` and `armar` on generated media: refusals that leave the
// project, the mailbox and the Resolve orders as they were; a fake connector panel answering
// through the mailbox (another order's answer and a non-object ignored, refusals, no answer);
// another project's pending order replaced and its record dropped; Resolve through its overrides.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "lurdeco/tests/xml_prueba.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "proyecto_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;
using prueba_motor::correr;
using Entorno = std::vector<std::pair<std::string, std::optional<std::string>>>;
using namespace std::chrono_literals;

// The names whose bytes differ between two snapshots.
std::vector<std::string> cambiados(const std::map<std::string, std::string>& a,
                                   const std::map<std::string, std::string>& b) {
  // The first pass finds names that are gone or altered, the second those that are new; an empty
  // list means both snapshots are equal.
  std::vector<std::string> r;
  for (const auto& [k, v] : a)
    if (!b.contains(k) || b.at(k) != v) r.push_back(k);
  for (const auto& [k, v] : b)
    if (!a.contains(k)) r.push_back(k);
  return r;
}

// A project with a cut of one generated clip, named as the user would.
std::string cortado(const fs::path& base, const std::string& carpeta, const std::string& nombre) {
  // These checks are EXPECT because an ASSERT cannot be used in a function that returns a value. A
  // failed cut therefore still returns its path, and the caller has to look for the document
  // itself.
  const std::string p = prueba_motor::proyecto_de_un_clip(base, carpeta, nombre);
  EXPECT_EQ(correr({"analizar", "--proyecto", p}).codigo, 0);
  const auto a = correr({"armar", "--proyecto", p});
  EXPECT_EQ(a.codigo, 0) << a.error;
  return p;
}

// Every test analyses and cuts its own project, since sends change its log and documents. The
// project name holds a slash and a colon on purpose: neither can go unchanged into the file name
// used in the mailbox.
class Envio : public ::testing::Test {
 protected:
  void SetUp() override {
    p_ = cortado(c_.ruta(), "proyecto", "Boda 12/05: Ana");
    // Being fatal in `SetUp`, this keeps the test body from running on a project without a cut.
    ASSERT_TRUE(fs::exists(fs::path(p_) / "timeline.xml"));
  }
  fs::path buzon() const { return c_ / "buzon"; }
  // Mailbox, Resolve orders, application, preferences and data folder all lie under `c_`. That
  // keeps the sends away from the machine's own folders and lets one snapshot of `c_` show
  // whatever a send wrote.
  Entorno entorno() const {
    return {{"RUVO_CONECTOR_DIR", buzon().string()},   {"RUVO_RESOLVE_DIR", (c_ / "ordenes").string()},
            {"RUVO_RESOLVE_APP", (c_ / "Resolve").string()}, {"RUVO_RESOLVE_SOPORTE", (c_ / "soporte").string()},
            {"RUVO_RESOLVE_ABIERTO", "0"},                {"XDG_DATA_HOME", (c_ / "datos").string()}};
  }
  // `mas` goes after the common variables because a case may set one again, as the refusals do
  // with `RUVO_RESOLVE_APP`. An empty `p` means the fixture's own project; another project still
  // shares the same mailbox and orders.
  prueba_motor::Corrida enviar(std::vector<std::string> args, Entorno mas = {}, const std::string& p = "") {
    args.insert(args.begin(), {"enviar", "--proyecto", p.empty() ? p_ : p});
    Entorno e = entorno();
    for (auto& x : mas) e.push_back(x);
    return correr(args, e);
  }
  Json envios(const std::string& p = "") const {
    return herramientas::leer_json(fs::path(p.empty() ? p_ : p) / "envios.json");
  }
  Carpeta c_;
  std::string p_;
};

TEST_F(Envio, CadaRechazoNoTocaNada) {
  // An empty file is enough for Resolve to count as installed; the cases that want it missing
  // point the variable elsewhere.
  prueba_motor::escribir(c_ / "Resolve", "");
  struct Caso {
    std::vector<std::string> args;
    std::string codigo;
    Entorno mas = {};
  };
  std::vector<Caso> casos;
  // Out of range at both ends, negative, a decimal comma, not finite and empty. Blanks around a
  // good number are accepted, as the send with " 25 " further down shows.
  for (const char* f : {"0", "1000", "-5", "29,97", "nan", "inf", ""}) casos.push_back({{"--fps", f}, "fps_invalido"});
  // An empty list, an unknown name, a trailing comma that leaves an empty item, and `cambio` for
  // `cambios` after two good names: one bad item refuses the whole list.
  for (const char* s : {"", "sueltos", "seleccionados,", "seleccionados, rechazados,cambio"})
    casos.push_back({{"--secuencias", s}, "secuencias_invalidas"});
  // Each option is good alone; the refusal is for giving both.
  casos.push_back({{"--secuencias", "seleccionados", "--solo-sumados"}, "secuencias_invalidas"});
  casos.push_back({{"--editor", "resolve"}, "resolve_no_instalado", {{"RUVO_RESOLVE_APP", ""}}});
  casos.push_back({{"--editor", "resolve"}, "resolve_no_instalado", {{"RUVO_RESOLVE_APP", (c_ / "no").string()}}});
  // `cambios` is a known name, so it gets a code of its own: this project has been cut once and
  // never sent.
  casos.push_back({{"--secuencias", "cambios"}, "sin_cambios"});
  for (const auto& k : casos) {
    // The trace reads two arguments, so each case in the table needs at least that many.
    SCOPED_TRACE(k.args[0] + " " + k.args[1]);
    // Taken anew for each case, so a write is blamed on the case that made it.
    const auto antes = prueba_motor::bytes_de(c_.ruta());
    const auto r = enviar(k.args, k.mas);
    EXPECT_EQ(cambiados(prueba_motor::bytes_de(c_.ruta()), antes), std::vector<std::string>{});
    const auto e = r.de_tipo("error");
    ASSERT_EQ(e.size(), 1u) << r.error;
    EXPECT_EQ(e[0]["codigo"], k.codigo);
  }
  // Without the cut's document, whatever the editor.
  fs::remove(fs::path(p_) / "timeline.xml");
  // A missing cut gives the same code for each of the three, `otro` included.
  for (const char* editor : {"premiere", "resolve", "otro"}) {
    const auto antes = prueba_motor::bytes_de(c_.ruta());
    const auto r = enviar({"--editor", editor});
    EXPECT_EQ(cambiados(prueba_motor::bytes_de(c_.ruta()), antes), std::vector<std::string>{});
    EXPECT_EQ(r.de_tipo("error").at(0)["codigo"], "sin_corte") << editor;
  }
}

// The clip names of a document's sequence `secuencia`, sorted.
std::vector<std::string> clips_de_secuencia(const fs::path& xml, const std::string& secuencia) {
  // The outer walk picks the sequences with that name and the inner one gathers their clip items
  // at any depth. Sorting makes the comparison ignore the order but keeps duplicates. A sequence
  // that is not there gives an empty list, not an error.
  xml_prueba::Documento d(xml);
  std::vector<std::string> r;
  xml_prueba::recorrer(d.raiz(), [&](xmlNode* s) {
    if (xml_prueba::nombre(s) != "sequence" || xml_prueba::texto(xml_prueba::hijo(s, "name")) != secuencia) return;
    xml_prueba::recorrer(s, [&](xmlNode* c) {
      if (xml_prueba::nombre(c) == "clipitem") r.push_back(xml_prueba::texto(xml_prueba::hijo(c, "name")));
    });
  });
  std::sort(r.begin(), r.end());
  return r;
}

// The discards sent to the editor are filed and named as in the cut's own document: under what
// the table says of each one, not under the plan's reason code.
TEST(EnvioRechazados, CadaDescarteVaComoEnElDocumentoDelCorte) {
  // It uses the sample project instead of the fixture's, whose single clip is not enough to fill
  // the discard sequences.
  Carpeta c;
  ASSERT_EQ(prueba_motor::proyecto_de_muestra(c.ruta(), "proyecto").codigo, 0);
  const fs::path p = c / "proyecto";
  const auto a = correr({"armar", "--proyecto", p.string()});
  ASSERT_EQ(a.codigo, 0) << a.error;
  const auto e = correr({"enviar", "--proyecto", p.string(), "--secuencias", "seleccionados,rechazados"},
                        {{"RUVO_CONECTOR_DIR", (c / "buzon").string()}, {"XDG_DATA_HOME", (c / "datos").string()}});
  ASSERT_EQ(e.codigo, 0) << e.error;
  for (const char* secuencia : {"Rechazados 01", "Sin usar 01"}) {
    SCOPED_TRACE(secuencia);
    EXPECT_EQ(clips_de_secuencia(p / "timeline_envio.xml", secuencia), clips_de_secuencia(p / "timeline.xml", secuencia));
  }
  // Two absent sequences would compare equal above, so this shows that there was something to
  // compare.
  EXPECT_FALSE(clips_de_secuencia(p / "timeline.xml", "Sin usar 01").empty());
}

// A fake panel: waits for the order, writes the given answers one after the other.
class Panel {
 public:
  // The thread starts inside the constructor, so the panel must be created before the send it
  // answers: `enviar` blocks until the engine ends.
  Panel(fs::path buzon, std::vector<std::function<std::string(const Json& pedido)>> respuestas)
      : hilo_([this, buzon, respuestas] {
          // An upper limit for the wait, so a send that never writes its order cannot hang the
          // test.
          const auto hasta = std::chrono::steady_clock::now() + 20s;
          Json pedido;
          while (!parar_ && std::chrono::steady_clock::now() < hasta) {
            try {
              // The order may not exist yet, or not be readable at this moment; the exception just
              // means trying again after the pause.
              pedido = herramientas::leer_json(buzon / "pedido.json");
              // The mailbox keeps the previous order, and answering that one would leave the new
              // send without a reply. Its id goes into `visto_` beforehand; with `visto_` empty
              // the first order found is taken.
              if (pedido.contains("id") && pedido["id"] != visto_) break;
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(20ms);
          }
          // Still null when no order could be read in time or the panel was stopped first; then
          // nothing is answered.
          if (!pedido.is_object()) return;
          pedido_ = pedido;
          for (const auto& r : respuestas) {
            // Written under another name and then renamed, which replaces the answer in one step,
            // so the engine cannot read half of it.
            prueba_motor::escribir(buzon / "respuesta.json.tmp", r(pedido));
            fs::rename(buzon / "respuesta.json.tmp", buzon / "respuesta.json");
            // There is one answer file, so each reply overwrites the one before; the pause gives
            // the engine time to read it first.
            std::this_thread::sleep_for(600ms);
          }
        }) {}
  // Destroying a thread that was not joined would end the whole program. The flag only cuts the
  // wait for an order: replies already begun are written to the end.
  ~Panel() {
    parar_ = true;
    if (hilo_.joinable()) hilo_.join();
  }
  // Joining first is what makes `pedido_` readable here, since the thread sets it without a lock.
  // Called before the order was seen, it would stop the wait and give null, so it belongs after
  // the send.
  Json pedido() {
    parar_ = true;
    if (hilo_.joinable()) hilo_.join();
    return pedido_;
  }
  static std::string visto_;

 private:
  // Atomic because the test's thread sets it while the panel's thread polls it.
  std::atomic<bool> parar_{false};
  Json pedido_;
  // Declared last on purpose: members are initialised in this order, and the thread uses the flag
  // and the order as soon as it starts.
  std::thread hilo_;
};
std::string Panel::visto_;

TEST_F(Envio, ElPanelRespondeEnElBuzon) {
  // The first two replies must be passed over without ending the wait: one has another order's id,
  // the other is valid JSON but not an object. Only the third, which repeats the id it was sent,
  // decides the result.
  const auto otra = [](const Json&) { return Json{{"id", "otro"}, {"ok", false}}.dump(); };
  const auto lista = [](const Json&) { return std::string("[1]"); };
  const auto bien = [](const Json& p) { return Json{{"id", p["id"]}, {"ok", true}, {"secuencia", "Sel"}}.dump(); };
  Json pedido;
  prueba_motor::Corrida r{};
  {
    Panel panel(buzon(), {otra, lista, bien});
    r = enviar({});
    pedido = panel.pedido();
  }
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::vector<std::string> claves;
  for (const auto& [k, v] : pedido.items()) claves.push_back(k);
  // The list is not alphabetical, so this checks the order in which the keys were written as well
  // as their names.
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "xml", "nombre", "secuencia", "creado", "proyecto"}));
  EXPECT_EQ(pedido["nombre"], "Boda 12/05: Ana");
  // The slash and the colon both become a hyphen in the file name, 12/05: turning into 12-05-,
  // while `nombre` above keeps the user's text.
  EXPECT_EQ(pedido["xml"], (buzon() / "Quelmora · Boda 12-05- Ana.xml").string());
  // The order carries the resolved path, which differs from `p_` when the temporary folder is
  // reached through a link.
  EXPECT_EQ(pedido["proyecto"], fs::canonical(p_).string());
  EXPECT_EQ(prueba_motor::leer(buzon() / "Quelmora · Boda 12-05- Ana.xml"),
            prueba_motor::leer(fs::path(p_) / "timeline_envio.xml"));
  const Json res = r.resultado();
  EXPECT_EQ(res["importado"], true);
  // This name is the panel's reply, not the one in the order; the engine's own names come in
  // `secuencias`, whose first is the one ordered.
  EXPECT_EQ(res["secuencia"], "Sel");
  EXPECT_EQ(res["xml"], (fs::path(p_) / "timeline_envio.xml").string());
  EXPECT_EQ(res["secuencias"].at(0), pedido["secuencia"]);
  EXPECT_TRUE(r.de_tipo("advertencia").empty());
  ASSERT_EQ(envios().size(), 1u);
  // The record and the order share the id, which links an entry of the log to what lies in the
  // mailbox.
  EXPECT_EQ(envios()[0]["pedido"], pedido["id"]);
  EXPECT_EQ(envios()[0]["rescates"], Json::array());

  // Refused, with and without the panel's text: no record.
  for (const auto& [error, detalle] : std::vector<std::pair<Json, std::string>>{{"sin lugar", "sin lugar"}, {nullptr, "rechazado"}}) {
    // The last order is still in the mailbox, so its id is marked as seen before the new panel
    // starts looking.
    Panel::visto_ = herramientas::leer_json(buzon() / "pedido.json")["id"];
    Panel panel(buzon(), {[e = error](const Json& p) {
      Json a = {{"id", p["id"]}, {"ok", false}};
      if (!e.is_null()) a["error"] = e;
      return a.dump();
    }});
    const auto x = enviar({});
    EXPECT_EQ(x.resultado()["importado"], false);
    EXPECT_EQ(x.resultado()["detalle"], detalle);
    EXPECT_FALSE(x.resultado().contains("secuencia"));
  }
  // Only the accepted send counts; the two refusals added nothing.
  EXPECT_EQ(envios().size(), 1u);

  // No wait: not read, warned, counted.
  const auto z = enviar({"--espera", "0"});
  ASSERT_EQ(z.de_tipo("advertencia").size(), 1u);
  EXPECT_EQ(z.de_tipo("advertencia")[0]["codigo"], "premiere_cerrado");
  EXPECT_EQ(z.resultado()["importado"], false);
  EXPECT_FALSE(z.resultado().contains("detalle"));
  // A send nobody answered is recorded all the same, unlike a refused one, because the order stays
  // in the mailbox and may still be picked up.
  EXPECT_EQ(envios().size(), 2u);
}

TEST_F(Envio, ElPedidoPendienteDeOtroProyecto) {
  Carpeta otro_base;
  const std::string otro = cortado(otro_base.ruta(), "otro", "Quince");
  // The other project's own send, unanswered.
  ASSERT_EQ(enviar({"--espera", "0"}, {}, otro).codigo, 0);
  // Kept aside because each send of the fixture's project overwrites the order in the mailbox, and
  // the steps below need this one back.
  const Json suyo = herramientas::leer_json(buzon() / "pedido.json");
  ASSERT_EQ(envios(otro).size(), 1u);
  // It puts the other project's order back, dated `s` seconds earlier. It starts from the saved
  // copy each time, so the ages do not add up from one call to the next.
  const auto envejecer = [&](double s) {
    Json p = suyo;
    p["creado"] = p["creado"].get<double>() - s;
    herramientas::escribir_json(buzon() / "pedido.json", p);
  };
  // Older than a day, or answered: not told, and its record stays.
  envejecer(86401);
  // 86401 s is one second more than a day, just past the age at which a pending order is still
  // worth telling about.
  EXPECT_FALSE(enviar({"--espera", "0"}).resultado().contains("reemplazado"));
  envejecer(3600);
  // The reply has the id of the order put back, so that order counts as answered although it is
  // only an hour old.
  prueba_motor::escribir(buzon() / "respuesta.json", Json{{"id", suyo["id"]}, {"ok", true}}.dump());
  EXPECT_FALSE(enviar({"--espera", "0"}).resultado().contains("reemplazado"));
  EXPECT_EQ(envios(otro).size(), 1u);
  // An hour old, unanswered: replaced, and its record goes.
  fs::remove(buzon() / "respuesta.json");
  envejecer(3600);
  const auto r = enviar({"--espera", "0"});
  EXPECT_EQ(r.resultado()["reemplazado"], "Quince");
  // The replaced order was the only entry in that project's log, which is left as an empty list.
  EXPECT_EQ(envios(otro), Json::array());
  // One entry for each of the three sends made so far by this project, whatever happened to the
  // order they replaced.
  EXPECT_EQ(envios().size(), 3u);
  // An order of this same project is replaced without notice.
  EXPECT_FALSE(enviar({"--espera", "0"}).resultado().contains("reemplazado"));
}

// The document carries the user's linked audio; a send of only the added shots draws the shot
// pinned in since the last send, and nothing once it was sent.
TEST_F(Envio, ElDocumentoLlevaElAudioEnlazadoYLosSumados) {
  medios_prueba::Grabacion g;
  g.duracion = 6.0;
  fs::copy_file(medios_prueba::wav(g), c_ / "Grabadora.wav");
  // The path is built by hand and has to match where `proyecto_de_un_clip` puts its clip; the link
  // and the pinned shot both refer to it.
  const std::string clip = (c_ / "Camproyecto" / "A001.mp4").string(), audio = (c_ / "Grabadora.wav").string();
  const Json enlace = Json::array({{{"clip", clip}, {"audio", audio}, {"pos_s", 1.5}, {"modo", "a mano"}}});
  ASSERT_EQ(correr({"enlazar-audio", "--proyecto", p_, "--poner", enlace.dump()}).codigo, 0);
  // Besides carrying the linked audio, this full send is the point from which added shots are
  // counted afterwards.
  const auto r = enviar({"--espera", "0", "--fps", " 25 "});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const std::string xml = prueba_motor::leer(fs::path(p_) / "timeline_envio.xml");
  EXPECT_NE(xml.find("Grabadora.wav"), std::string::npos);

  // Nothing pinned since the last send: nothing new, nothing written.
  auto s = enviar({"--solo-sumados", "--espera", "0"});
  EXPECT_EQ(s.resultado()["detalle"], "nada_nuevo");
  EXPECT_FALSE(fs::exists(fs::path(p_) / "timeline_sumados.xml"));
  // The pinned range runs from 0.5 to 2.5 s. The project is cut again before sending so that the
  // plan includes it.
  ASSERT_EQ(correr({"rescatar", "--proyecto", p_, "--video", clip, "--inicio", "0.5", "--fin", "2.5"}).codigo, 0);
  ASSERT_EQ(correr({"armar", "--proyecto", p_}).codigo, 0);
  s = enviar({"--solo-sumados", "--espera", "0"});
  ASSERT_EQ(s.codigo, 0) << s.error;
  EXPECT_EQ(s.resultado()["xml"], (fs::path(p_) / "timeline_sumados.xml").string());
  ASSERT_EQ(s.resultado()["secuencias"].size(), 1u);
  const std::string nombre = s.resultado()["secuencias"][0];
  EXPECT_NE(prueba_motor::leer(fs::path(p_) / "timeline_sumados.xml").find(nombre), std::string::npos);
  // The log keeps the clip with its start and end; with that range on record, the repeated send on
  // the next line has nothing new to draw.
  EXPECT_EQ(envios().back()["rescates"], Json::array({Json::array({clip, 0.5, 2.5})}));
  EXPECT_EQ(enviar({"--solo-sumados", "--espera", "0"}).resultado()["detalle"], "nada_nuevo");
}

TEST_F(Envio, ResolveGuardaLasDiezOrdenesMasNuevas) {
  prueba_motor::escribir(c_ / "Resolve", "");
  // Eleven sends, one more than are kept, so exactly one folder has to go.
  for (int i = 0; i < 11; ++i) {
    const auto r = enviar({"--editor", "resolve"});
    ASSERT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(r.resultado()["espera"], "menu");
    EXPECT_EQ(r.resultado()["importado"], false);
    EXPECT_EQ(r.resultado()["abierto"], false);
    EXPECT_TRUE(fs::is_regular_file(r.resultado()["script"].get<std::string>()));
    std::this_thread::sleep_for(15ms);  // distinct folder times
  }
  int carpetas = 0;
  // Only folders count, because `pedido.json` lies beside them in the same place.
  for (const auto& e : fs::directory_iterator(c_ / "ordenes")) carpetas += e.is_directory();
  EXPECT_EQ(carpetas, 10);
  // Dropping an old order folder does not shorten the log, which still has all eleven sends.
  EXPECT_EQ(envios().size(), 11u);

  // Another project's order, not imported: told; once its mark is in Resolve's preferences: not.
  Carpeta otro_base;
  const std::string otro = cortado(otro_base.ruta(), "otro", "Quince");
  const auto r = enviar({"--editor", "resolve"}, {}, otro);
  EXPECT_EQ(r.resultado()["reemplazado"], "Quelmora · Boda 12-05- Ana");
  EXPECT_EQ(envios().size(), 11u);  // a Resolve replacement leaves the other log alone
  // This is the id of the order just made by the other project. Written into the preferences
  // followed by `@1;`, it marks that order as imported, so replacing it is no longer told.
  const std::string suyo = herramientas::leer_json(c_ / "ordenes" / "pedido.json")["id"];
  fs::create_directories(c_ / "soporte" / "Fusion" / "Profiles" / "Default");
  prueba_motor::escribir(c_ / "soporte" / "Fusion" / "Profiles" / "Default" / "Fusion.prefs",
                         "{ Importados = \"" + suyo + "@1;\" }");
  EXPECT_FALSE(enviar({"--editor", "resolve"}).resultado().contains("reemplazado"));

  // The command that only opens Resolve refuses with the same code as a send when the application
  // path is empty.
  const auto a = correr({"abrir-resolve"}, {{"RUVO_RESOLVE_APP", ""}});
  EXPECT_EQ(a.de_tipo("error").at(0)["codigo"], "resolve_no_instalado");
}

}  // namespace
