// The table's speech rows, links, microphone summary and lanes on a project whose files are
// written by their owners: enriched candidates, velandra.json, the links file, firolento.json.
#include "ayuda.h"

#include "discursos/discursos.h"
#include "enlaces/aplicar.h"
#include "enlaces/archivo.h"
#include "firolento/firolento.h"
#include "hoja/hoja.h"
#include "mesa/discursos.h"
#include "pelbrano/pelbrano.h"
#include "tramonte/apilado.h"
#include "velandra/resultados.h"

namespace {

using namespace prueba;
using Mesa = prueba::Mesa;

// Builds one microphone record as velandra.json keeps it: a ten-minute voice recording whose
// anchor and fine sync carry the same epoch. The entries of camaras are clip names without
// extension, so "a1" ties a recording to a1.MP4, while "zz" matches no clip of these tests. An
// empty aparato leaves the device unnamed, and the summary then falls back on the folder.
Json grabadora(double epoch, std::vector<std::string> camaras, const std::string& aparato) {
  return {{"clase", "voz"},
          {"duracion_s", 600.0},
          {"nivel_db", -20.0},
          {"audio_corregido", "/datos/velandra/corr.wav"},
          {"anclaje", {{"estado", "anclado"}, {"epoch", epoch}, {"aparato", aparato}}},
          {"sincronia", {{"estado", "fino"}, {"epoch", epoch}, {"camaras", camaras}, {"saltos", Json::array()}}}};
}

class Hablas : public Mesa {
 protected:
  // The reader hook wraps the real velandra::leer_velandra, so the tests get real data and a count
  // of the reads. con_discursos has to run on the set before it moves into servicios_.
  void SetUp() override {
    Mesa::SetUp();
    mesa::Servicios s;
    s.velandra_leer = [this](const fs::path& d) {
      ++lecturas_;
      return velandra::leer_velandra(d);
    };
    s.enlaces_con_enlaces = [](const Json& f, const fs::path& d) {
      Json g;
      return Json(enlaces::con_enlaces(f, d, g));
    };
    mesa::con_discursos(s);
    servicios_ = std::move(s);
  }
  // Two angles of one speech (A leads on V1, B stacked), a linked clip outside the cut, and a
  // hand-marked speech of two files on the table and one off it.
  void proyecto() {
    crear("Boda", {{"A", "camA"}, {"B", "camB"}});
    a1_ = clip("camA/a1.MP4");
    b1_ = clip("camB/b1.MP4");
    l1_ = clip("camB/l1.MP4");
    m1_ = clip("camA/m1.MP4");
    m2_ = clip("camA/m2.MP4");
    // size() is taken before the insertion, so the places run a1 0, b1 1, l1 2, m1 3, m2 4. The
    // numbers under archivos and a in the expected rows and lanes are these places.
    for (const auto& v : {a1_, b1_, l1_, m1_, m2_}) idx_.emplace(v, static_cast<long long>(idx_.size()));
    fa_ = Json::object();
    fa_[a1_] = {{"recording_start_time", 1000.0}, {"camera_id", "A"}, {"metadata", {{"duration_seconds", 60.0}}}};
    fa_[b1_] = {{"recording_start_time", 1000.0}, {"camera_id", "B"}, {"metadata", {{"duration_seconds", 60.0}}}};
    fa_[l1_] = {{"recording_start_time", 5000.0}, {"camera_id", "B"}, {"metadata", {{"duration_seconds", 20.0}}}};
    // Two sources of length: m1 takes its metadata, m2 has none and falls back on the end of its
    // last scene, 5.0. Together they give the marked speech its dur: 12.3456 + 5.0 = 17.3456,
    // rounded to 17.346. Neither has a start time, so the row's inicio is 0.0.
    fa_[m1_] = {{"metadata", {{"duration_seconds", 12.3456}}}};
    fa_[m2_] = {{"scenes", Json::array({{{"end_time", 2.0}}, {{"end_time", 5.0}}})}};
    // Only a.WAV names a clip of the project. b.WAV names none, so the link written further down
    // is what brings it to l1.
    velandra::guardar_velandra(d_, {{"/aud/Zoom/a.WAV", grabadora(990.0, {"a1"}, "")},
                                    {"/aud/Tascam/b.WAV", grabadora(4000.0, {"zz"}, "DR-40")}},
                               "/aud");
    // enriquecer leaves the grouping to this hook; with it the two candidates come out as the
    // single row headed by a1. The microphone colours are stored in the candidates here, while
    // velandra.json exists, and a later test relies on them after deleting that file.
    discursos::Servicios grupos;
    grupos.agrupar = [](const std::vector<Json*>& c) { return tramonte::agrupar_discursos(c); };
    const Json cands = discursos::enriquecer(
        Json::array({{{"video_file", a1_}, {"strong", true}, {"speech_duration", 55.0}, {"thumbnail", (d_ / "speech_thumbs" / "a1.jpg").string()},
                      {"transcript_excerpt", "hola"}},
                     {{"video_file", b1_}, {"speech_duration", 50.0}}}),
        fa_, Json::object(), d_, {{a1_, {0.0, 60.0}}}, grupos);
    escribir_json(d_ / discursos::ARCHIVO, {{"version", 1}, {"candidates", cands}});
    escribir_json(d_ / "speech_overrides.json", {{"files", {{a1_, true}}}});
    // The middle piece is a file the table does not have: it stays in piezas with a null and falta
    // true, but is left out of archivos, vfs, mics and dur. The first piece has no por and reads
    // as usuario; antes reaches the row only where it is true.
    firolento::guardar(d_, Json::array({{{"id", "h1"},
                                         {"piezas", Json::array({{{"video_file", m1_}},
                                                                 {{"video_file", "/otra/m0.MP4"}, {"por", "continua"},
                                                                  {"regla", "voz"}, {"hueco_s", 1.5}, {"antes", true}},
                                                                 {{"video_file", m2_}, {"por", "continua"}, {"antes", false}}})}}}));
    // pos_s is the second of the recording at which the clip begins, and comes out as o 3.0 in
    // l1's lane.
    enlaces::poner(d_, Json::array({{{"clip", l1_}, {"audio", "/aud/Tascam/b.WAV"}, {"pos_s", 3.0}, {"modo", "a mano"}}}));
    quitado_ = hoja::clave(b1_, 60.0, 62.0);
    // An earlier table, whose angle lists the 60 to 62 shot of b1. That is how a shot the user
    // removed stays among the angle's ids, next to the 50 to 55 one whose reason already says
    // other angle. The removed shot of a1 is not listed here and appears in no angle. The bare 1
    // is not an object and must be skipped.
    escribir_json(d_ / "mesa.json", {{"discursos", Json::array({1, {{"id", a1_}, {"angulos", Json::array({{{"ids", {quitado_}}}})}}})}});
    // A lane's i and f are clip seconds, and o is what to add to them to get the recording's
    // second. For a1: i = 10, f = min(45, 10 + 30) = 40, o = 100 - 10 = 90. b1 has no block and
    // borrows a1's through k = 10 + 2 - 0.5 - 5 = 6.5: i = max(5, 10 - 6.5) = 5, f = 40 - 6.5 =
    // 33.5, o = 90 + 6.5 = 96.5. For m1 the block begins one second in: i = 0 + 1, f = 1 + 4, o =
    // 5 - 1.
    plan_ = {{"timeline", Json::array({
                              {{"video_file", a1_}, {"start", 10.0}, {"end", 45.0}, {"block_lead_s", 0.5}, {"sin_audio_camara_s", 12.5},
                               {"velandra", {{"archivo", "/aud/corr.wav"}, {"inicio_en_archivo", 100.0}, {"duracion", 30.0}, {"desde", 0}}}},
                              {{"video_file", b1_}, {"start", 5.0}, {"end", 40.0}, {"track", 2}, {"stack_ref", a1_},
                               {"timeline_start_delta_s", 2.0}, {"sync_metodo", "audio_fino"}, {"sync_confianza", 0.9}},
                              {{"video_file", m1_}, {"start", 0.0}, {"end", 10.0},
                               {"velandra", {{"archivo", "/aud/m.wav"}, {"inicio_en_archivo", 5.0}, {"duracion", 4.0}, {"desde", 1.0}}}},
                          })},
             {"discard_log", Json::array({{{"video_file", b1_}, {"start", 50.0}, {"end", 55.0}, {"reason", "discurso_otro_angulo"}},
                                          {{"video_file", b1_}, {"start", 60.0}, {"end", 62.0}, {"reason", "quitado_usuario"}},
                                          {{"video_file", a1_}, {"start", 50.0}, {"end", 52.0}, {"reason", "quitado_usuario"}}})}};
  }

  int lecturas_ = 0;
  std::string a1_, b1_, l1_, m1_, m2_, quitado_;
  // Path to place in the table, here in the order proyecto() creates the clips and not in path
  // order.
  mesa::Indice idx_;
  Json fa_, plan_;
};

TEST_F(Hablas, FilasEnlacesYCarriles) {
  proyecto();
  // The order of the calls matters: the links take the speech rows, and the lanes take both, with
  // the extra shots and the suyos list coming from enlazados.
  Json hablas = mesa::discursos(d_, idx_, plan_, fa_, servicios_);
  const mesa::Enlazados enl = mesa::enlazados(d_, idx_, hablas, plan_, fa_, servicios_);
  const Json carriles = mesa::microfonos(plan_, idx_, hablas, enl.extra, enl.suyos, servicios_);
  ASSERT_EQ(hablas.size(), 2u);
  // The hand-marked speech has no start and sorts first.
  const Json manual = Json::parse(R"({"id": "h1", "manual": true, "estado": "si", "strong": true, "archivos": [3, 4],
    "vfs": [")" + m1_ + R"(", ")" + m2_ + R"("],
    "piezas": [{"a": 3, "v": ")" + m1_ + R"(", "n": "m1.MP4", "por": "usuario", "regla": null, "hueco_s": null, "falta": false, "mic": true},
               {"a": null, "v": "/otra/m0.MP4", "n": "m0.MP4", "por": "continua", "regla": "voz", "hueco_s": 1.5, "antes": true, "falta": true, "mic": false},
               {"a": 4, "v": ")" + m2_ + R"(", "n": "m2.MP4", "por": "continua", "regla": null, "hueco_s": null, "falta": false, "mic": false}],
    "mics": {")" + m1_ + R"(": "verde", ")" + m2_ + R"(": "gris"}, "mic": "gris", "inicio": 0.0, "dur": 17.346,
    "miniatura": null, "cita": "", "evidencia": [], "potente": null, "angulos": [], "sin_audio_s": 0.0})");
  EXPECT_EQ(hablas[0], manual);
  // Equality takes 0 and 0.0 as the same number; comparing the text as well pins how each number
  // is written and the order of the keys.
  EXPECT_EQ(hablas[0].dump(), manual.dump());
  const Json grupo = Json::parse(R"({"id": ")" + a1_ + R"(", "archivos": [0, 1], "vfs": [")" + a1_ + R"(", ")" + b1_ + R"("],
    "estado": "sugerido", "strong": true, "mic": "ambar", "mics": {")" + a1_ + R"(": "verde", ")" + b1_ + R"(": "ambar"},
    "inicio": 1000.0, "dur": 55.0, "miniatura": "speech_thumbs/a1.jpg", "cita": "hola", "evidencia": [], "potente": null,
    "angulos": [{"ids": [")" + hoja::clave(b1_, 5.0, 40.0) + R"("], "a": 1, "dentro": true, "metodo": "audio", "confianza": 0.9},
                {"ids": [")" + hoja::clave(b1_, 50.0, 55.0) + R"(", ")" + quitado_ + R"("], "a": 1, "dentro": false, "metodo": null, "confianza": null}],
    "sin_audio_s": 12.5})");
  // The row's mic is the weaker of its files' colours: green with amber gives amber here, as green
  // with grey gave grey above. Both angles are of b1, first its shot in the cut and then its
  // discards.
  EXPECT_EQ(hablas[1], grupo);
  EXPECT_EQ(hablas[1].dump(), grupo.dump());
  // The worked lanes: the V1 shot's own, the stacked clip's with k 6.5, the hand-marked file's.
  EXPECT_EQ(carriles, Json::parse(R"([{"a": 0, "i": 10.0, "f": 40.0, "ruta": "/aud/corr.wav", "o": 90.0},
    {"a": 1, "i": 5.0, "f": 33.5, "ruta": "/aud/corr.wav", "o": 96.5},
    {"a": 3, "i": 1.0, "f": 5.0, "ruta": "/aud/m.wav", "o": 4.0},
    {"a": 2, "i": 0.0, "f": 20.0, "ruta": "/datos/velandra/corr.wav", "o": 3.0}])"))
      << carriles.dump();
  // The linked clip is outside V1: one whole-clip shot, its microphone placed where the link says.
  ASSERT_EQ(enl.extra.size(), 1u);
  // l1 is in no shot of the plan, so its end comes from the length in its metadata and its place
  // in time from recording_start_time.
  EXPECT_EQ(enl.extra[0]["video_file"], l1_);
  EXPECT_EQ(enl.extra[0]["end"], 20.0);
  EXPECT_EQ(enl.extra[0]["absolute_start"], 5000.0);
  // Being in suyos is what earns a clip its lane when no speech marks it green.
  EXPECT_EQ(enl.suyos, Json::array({l1_}));
  EXPECT_EQ(enl.lista, Json::parse(R"([{"a": 2, "modo": "a mano", "ruta": "/aud/Tascam/b.WAV"}])"));
  // A device named in the anchor wins over the folder: b.WAV gives DR-40 and not Tascam, while
  // a.WAV, with an empty name, gives its folder Zoom. The list comes sorted.
  EXPECT_EQ(mesa::mic(d_, servicios_), Json::parse(R"({"carpeta": "/aud", "n": 2, "aparatos": ["DR-40", "Zoom"]})"));
  // One read for the speech rows (the hand-marked ones share it), one for the links.
  EXPECT_EQ(lecturas_, 2);
}

TEST_F(Hablas, LaTablaLosLleva) {
  proyecto();
  // generar builds its files from the analysis rows typed as video, a field proyecto() does not
  // set.
  for (auto& [k, fila] : fa_.items()) fila["type"] = "video";
  escribir_json(d_ / "footage_analysis.json", fa_);
  escribir_json(d_ / "edit_plan.json", plan_);
  const Json m = mesa::generar(d_, servicios_);
  // The table's own index: its files in path order.
  mesa::Indice idx;
  // Path order puts camA before camB: a1 0, m1 1, m2 2, b1 3, l1 4. idx_ has b1 at 1, so the
  // expected parts must be built again with the table's own places.
  for (const Json& a : m["archivos"]) idx.emplace(a["ruta"].get<std::string>(), static_cast<long long>(idx.size()));
  ASSERT_EQ(idx.size(), 5u);
  Json hablas = mesa::_discursos(d_, idx, plan_, fa_, servicios_);
  const mesa::Enlazados enl = mesa::_enlazados(d_, idx, hablas, plan_, fa_, servicios_);
  EXPECT_EQ(m["discursos"], hablas);
  EXPECT_EQ(m["enlazados"], enl.lista);
  EXPECT_EQ(m["microfonos"], mesa::_microfonos(plan_, idx, hablas, enl.extra, enl.suyos));
  EXPECT_EQ(m["mic"], mesa::_mic(d_));
  ASSERT_EQ(m["discursos"].size(), 2u);
  // The same four lanes as in the worked case: a1, b1, m1 and the linked l1.
  EXPECT_EQ(m["microfonos"].size(), 4u);
  // The rows of the speech's files carry its id.
  for (const Json& f : m["planos"])
    if (f["a"] == idx.at(b1_)) { EXPECT_EQ(f.value("dc", ""), a1_); }
}

TEST_F(Hablas, VerdeGuardadoSinVelandraYCandidatosRotos) {
  proyecto();
  // No measured microphones and no links: the stored colours stand.
  fs::remove(d_ / "velandra.json");
  fs::remove(d_ / enlaces::ARCHIVO);
  Json hablas = mesa::discursos(d_, idx_, plan_, fa_, servicios_);
  ASSERT_EQ(hablas.size(), 2u);
  EXPECT_EQ(hablas[1]["mics"][a1_], "verde");
  EXPECT_EQ(hablas[1]["mics"][b1_], "ambar");
  EXPECT_EQ(hablas[1]["mic"], "ambar");
  // Without the file the summary is null, not an empty record.
  EXPECT_EQ(mesa::mic(d_, servicios_), nullptr);
  // A speech_candidates.json that is not JSON reads as none: the hand-marked row alone.
  escribir(d_ / discursos::ARCHIVO, "{");
  // The broken file is reported on stderr and not thrown. The capture has to end before the first
  // ASSERT, which could otherwise leave the test with stderr still redirected.
  testing::internal::CaptureStderr();
  hablas = mesa::discursos(d_, idx_, plan_, fa_, servicios_);
  const std::string avisos = testing::internal::GetCapturedStderr();
  ASSERT_EQ(hablas.size(), 1u);
  EXPECT_EQ(hablas[0]["id"], "h1");
  EXPECT_NE(avisos.find("speech_candidates.json"), std::string::npos) << avisos;
}

TEST_F(Hablas, SinNadaNoSeLeenMicrofonos) {
  crear("Boda", {{"A", "camA"}});
  const std::string a = clip("camA/a.MP4");
  mesa::Indice idx{{a, 0}};
  // A null plan and an empty analysis are valid input for the whole chain and give empty arrays.
  Json hablas = mesa::discursos(d_, idx, nullptr, Json::object(), servicios_);
  const mesa::Enlazados enl = mesa::enlazados(d_, idx, hablas, nullptr, Json::object(), servicios_);
  EXPECT_EQ(hablas, Json::array());
  EXPECT_EQ(enl.lista, Json::array());
  EXPECT_EQ(mesa::microfonos(nullptr, idx, hablas, enl.extra, enl.suyos, servicios_), Json::array());
  // With no speech and no link there is nothing to match to a microphone, so the reader hook is
  // not called even once.
  EXPECT_EQ(lecturas_, 0);
}

// A record of the wrong shape turns the whole summary into null; it is not just dropped from the
// count.
TEST(MicResumen, NuloAnteLoQueNoSeOrdena) {
  ::prueba::Carpeta c;
  struct Caso {
    std::string nombre;
    Json fichas;
    Json esperado;
  };
  // In the first case a record with no anchor and one with an empty device name both fall back on
  // the parent folder, so n is 2 but Zoom is listed once.
  const std::vector<Caso> casos = {
      {"carpeta del archivo", {{"/aud/Zoom/a.WAV", Json::object()}, {"/aud/Zoom/b.WAV", {{"anclaje", {{"aparato", ""}}}}}},
       Json::parse(R"({"carpeta": "/aud", "n": 2, "aparatos": ["Zoom"]})")},
      {"aparato nombrado", {{"/aud/x/a.WAV", {{"anclaje", {{"aparato", "H5"}}}}}}, Json::parse(R"({"carpeta": "/aud", "n": 1, "aparatos": ["H5"]})")},
      {"aparato que no es texto", {{"/aud/x/a.WAV", {{"anclaje", {{"aparato", 7}}}}}}, nullptr},
      {"anclaje que no es registro", {{"/aud/x/a.WAV", {{"anclaje", "no"}}}}, nullptr},
      {"registro que no es registro", {{"/aud/x/a.WAV", 3}}, nullptr},
  };
  for (const auto& k : casos) {
    velandra::guardar_velandra(c.ruta(), k.fichas, "/aud");
    EXPECT_EQ(mesa::_mic(c.ruta()), k.esperado) << k.nombre;
  }
  escribir(c / "velandra.json", "{");
  EXPECT_EQ(mesa::_mic(c.ruta()), nullptr);
  // An old version is summarised too.
  escribir_json(c / "velandra.json", {{"version", 1}, {"carpeta_audio", "/viejo"}});
  // Having no records still gives a summary, with n 0: null is for what cannot be read, not for
  // what is empty.
  EXPECT_EQ(mesa::_mic(c.ruta()), Json::parse(R"({"carpeta": "/viejo", "n": 0, "aparatos": []})"));
}

TEST(Microfonos, CasosDeCarriles) {
  const mesa::Indice idx{{"/v/m", 0}, {"/v/c", 1}, {"/v/x", 2}};
  auto v1 = [](const std::string& vf, double s, double e, Json bloque) {
    return Json{{"video_file", vf}, {"start", s}, {"end", e}, {"velandra", bloque}};
  };
  // /v/m is the only green clip, /v/x is amber and /v/c is in no speech; the cases turn on these
  // three.
  const Json verdes = Json::array({{{"mics", {{"/v/m", "verde"}, {"/v/x", "ambar"}}}}});
  struct Caso {
    std::string nombre;
    Json tl, extra, suyos, esperado;
  };
  // Values round to six decimals: 12.3456789 + 10 gives 22.345679. A block without desde starts at
  // 0. In the third case the shot's own block has a null start and /c lasts 0, so neither gives a
  // lane; /b, from second 10, would reach 70 and is cut at the shot's end, 50, with o = 0 - 10.
  // The extra clip gets its lane through suyos: f = min(20, 0 + 30) = 20 and o = 3.
  const std::vector<Caso> casos = {
      {"redondeo a 6", Json::array({v1("/v/m", 12.3456789, 50.0, {{"archivo", "/a"}, {"inicio_en_archivo", 0.0}, {"duracion", 10.0}})}),
       Json::array(), Json::array(),
       Json::parse(R"([{"a": 0, "i": 12.345679, "f": 22.345679, "ruta": "/a", "o": -12.345679}])")},
      {"ambar sin lane", Json::array({v1("/v/x", 0.0, 50.0, {{"archivo", "/a"}, {"inicio_en_archivo", 0.0}, {"duracion", 10.0}})}),
       Json::array(), Json::array(), Json::array()},
      {"siguen y nulos", Json::array({v1("/v/m", 0.0, 50.0,
                                         {{"archivo", "/a"}, {"inicio_en_archivo", nullptr}, {"duracion", 10.0},
                                          {"siguen", Json::array({{{"archivo", "/b"}, {"inicio_en_archivo", 0.0}, {"duracion", 60.0}, {"desde", 10.0}},
                                                                  {{"archivo", "/c"}, {"inicio_en_archivo", 0.0}, {"duracion", 0.0}}})}})}),
       Json::array(), Json::array(), Json::parse(R"([{"a": 0, "i": 10.0, "f": 50.0, "ruta": "/b", "o": -10.0}])")},
      {"extra suyo", Json::array(), Json::array({v1("/v/c", 0.0, 20.0, {{"archivo", "/l"}, {"inicio_en_archivo", 3.0}, {"duracion", 30.0}})}),
       Json::array({"/v/c"}), Json::parse(R"([{"a": 1, "i": 0.0, "f": 20.0, "ruta": "/l", "o": 3.0}])")},
  };
  for (const auto& c : casos)
    EXPECT_EQ(mesa::_microfonos({{"timeline", c.tl}}, idx, verdes, c.extra, c.suyos), c.esperado) << c.nombre;
}

}  // namespace
