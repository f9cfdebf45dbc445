// Camera chains: the joining rule on its bounds with and without voice, the evidence of camera
// transcripts and placed recorders (and which cards count), the walk that a negated file stops on
// one side only, and evidence of a shape the rule cannot read.
#include <gtest/gtest.h>

#include "dicho/dicho.h"
#include "prueba.h"

namespace firolento {
namespace {

using prueba_f::Proyecto;

// Phrase starts are seconds from the start of the video, so 18.0 in a file that starts at 1000 is
// heard at 1018.
Json transcripcion(std::initializer_list<std::pair<double, std::string>> frases) {
  Json segs = Json::array();
  for (const auto& [t, texto] : frases) segs.push_back({{"start", t}, {"end", t + 1.0}, {"text", texto}});
  return {{"segments", segs}, {"language", "es"}};
}

// `segmentos` is a list of [start, text] pairs whose starts count from `epoch`. `duracion` sets
// how much time the recorder is known to cover: with 0.0 the card can still prove voice, but it
// cannot prove silence.
Json ficha(double epoch, Json segmentos, double duracion, Json extra = Json::object()) {
  Json f = {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}, {"epoch", epoch}}}, {"segmentos", std::move(segmentos)},
            {"duracion_s", duracion}};
  // An extra key replaces the whole value and is not merged into it, so a case that changes
  // `anclaje` has to give both its `estado` and its `epoch`.
  for (const auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

// Version 5 is the one whose cards count here; the same card under version 6 joins nothing.
Json velandra(Json fichas, int version = 5) { return {{"version", version}, {"archivos", std::move(fichas)}}; }

// Two files of camera A: "a" from 1000 for 20 s, "b" from `inicio_b` for 20 s.
struct Caso {
  std::string nombre;
  // File a ends at 1020, so the gap is this value minus 1020: 1028.0 gives 8.0, and 1018.5 gives
  // an overlap of -1.5.
  double inicio_b;
  Json tr_a, tr_b;  // transcripts (null: none)
  Json vel;         // velandra.json (null: none)
  // The joined cases use gaps that a double holds exactly (8.0, -1.5, 1.5, 4.0), which is why they
  // can be compared with plain equality.
  Json une;         // {regla, hueco_s}, or null: not joined
};

// Voice on both sides joins gaps from -1.5 to 8.0, bounds included, and with no evidence a gap up
// to 1.5 is glued. The windows are the last 15 s of a and the first 15 s of b. Proven silence
// overrides the glue: in the case at 1021.0 the gap is just 1.0, but the recorder covers 990 to
// 1030 and its one phrase falls at 1025, so 1005 to 1020 was heard and was silent.
TEST(Cadenas, LaReglaDeUnionEnSusBordes) {
  const Json voz_a = transcripcion({{18.0, "y entonces"}});
  const Json voz_b = transcripcion({{1.0, "como decía"}});
  // With b at 1024 the phrases fall at 1018, inside a's window of 1005 to 1020, and at 1027,
  // inside b's window of 1024 to 1039. One recorder is therefore enough for both sides.
  const Json grabadora_ambos = velandra({{"/a/Z1.WAV", ficha(1000.0, {{18.0, "hola"}, {27.0, "sigue"}}, 0.0)}});
  const std::vector<Caso> casos = {
      {"gap 8.0 with voice", 1028.0, voz_a, voz_b, nullptr, {{"regla", "voz"}, {"hueco_s", 8.0}}},
      {"gap 8.01 with voice", 1028.01, voz_a, voz_b, nullptr, nullptr},
      {"overlap 1.5 with voice", 1018.5, voz_a, voz_b, nullptr, {{"regla", "voz"}, {"hueco_s", -1.5}}},
      {"overlap 1.51 with voice", 1018.49, voz_a, voz_b, nullptr, nullptr},
      {"glued 1.5 without evidence", 1021.5, nullptr, nullptr, nullptr, {{"regla", "pegado"}, {"hueco_s", 1.5}}},
      {"1.6 without evidence", 1021.6, nullptr, nullptr, nullptr, nullptr},
      {"a recorder heard nothing over the last 15 s", 1021.0, nullptr, nullptr,
       velandra({{"/a/Z1.WAV", ficha(990.0, {{35.0, "después"}}, 40.0)}}), nullptr},
      {"voice from a camera and from a recorder", 1024.0, voz_a, nullptr,
       velandra({{"/a/Z1.WAV", ficha(1000.0, {{27.0, "sigue"}}, 0.0)}}), {{"regla", "voz"}, {"hueco_s", 4.0}}},
      {"phrases on both window bounds", 1024.0, transcripcion({{5.0, "al borde"}}), transcripcion({{15.0, "al borde"}}),
       nullptr, {{"regla", "voz"}, {"hueco_s", 4.0}}},
      {"a phrase just outside the window", 1024.0, transcripcion({{4.99, "fuera"}}), voz_b, nullptr, nullptr},
      {"blank text is no phrase", 1024.0, transcripcion({{18.0, " \u3000 "}}), voz_b, nullptr, nullptr},
      {"recorder voice on both sides", 1024.0, nullptr, nullptr, grabadora_ambos, {{"regla", "voz"}, {"hueco_s", 4.0}}},
      {"a card that is not voice", 1024.0, nullptr, nullptr,
       velandra({{"/a/Z1.WAV", ficha(1000.0, {{18.0, "hola"}, {27.0, "sigue"}}, 0.0, {{"clase", "ruido"}})}}), nullptr},
      {"a backup copy", 1024.0, nullptr, nullptr,
       velandra({{"/a/Z1.WAV", ficha(1000.0, {{18.0, "hola"}, {27.0, "sigue"}}, 0.0, {{"duplicado_de", "/a/Z0.WAV"}})}}), nullptr},
      {"a card not anchored", 1024.0, nullptr, nullptr,
       velandra({{"/a/Z1.WAV", ficha(1000.0, {{18.0, "hola"}, {27.0, "sigue"}}, 0.0,
                                     {{"anclaje", {{"estado", "aproximado"}, {"epoch", 1000.0}}}})}}),
       nullptr},
      {"placed by its fine sync", 1024.0, nullptr, nullptr,
       velandra({{"/a/Z1.WAV", ficha(0.0, {{18.0, "hola"}, {27.0, "sigue"}}, 0.0, {{"sincronia", {{"epoch", 1000.0}}}})}}),
       {{"regla", "voz"}, {"hueco_s", 4.0}}},
      {"results of version 6", 1024.0, nullptr, nullptr,
       velandra({{"/a/Z1.WAV", ficha(1000.0, {{18.0, "hola"}, {27.0, "sigue"}}, 0.0)}}, 6), nullptr},
  };
  for (const auto& c : casos) {
    // A new project for each case keeps the transcripts and cards of one case from becoming
    // evidence in the next.
    Proyecto p;
    p.video("a.mp4", "A", 1000.0, 20.0);
    p.video("b.mp4", "A", c.inicio_b, 20.0);
    Json tr = Json::object();
    if (!c.tr_a.is_null()) tr[p.ruta("a.mp4")] = c.tr_a;
    if (!c.tr_b.is_null()) tr[p.ruta("b.mp4")] = c.tr_b;
    p.json("transcripts.json", tr);
    if (!c.vel.is_null()) p.json("velandra.json", c.vel);
    const Json voz = voz_del_dia(p.d(), p.fa);

    // The same link is walked from both ends, since the rule must give one answer whichever file
    // is chosen.
    const Json adelante = vecinos(p.ruta("a.mp4"), p.fa, voz);
    const Json atras = vecinos(p.ruta("b.mp4"), p.fa, voz);
    if (c.une.is_null()) {
      EXPECT_EQ(adelante, Json::array({{{"video_file", p.ruta("a.mp4")}, {"por", "usuario"}}})) << c.nombre;
      EXPECT_EQ(atras.size(), 1u) << c.nombre;
      continue;
    }
    // The rule and the gap are stored on the piece that was added, never on the chosen one, which
    // carries `usuario` alone.
    const Json esperado_adelante = Json::array({{{"video_file", p.ruta("a.mp4")}, {"por", "usuario"}},
                                                {{"video_file", p.ruta("b.mp4")}, {"por", "continua"}, {"regla", c.une["regla"]},
                                                 {"hueco_s", c.une["hueco_s"]}}});
    EXPECT_EQ(adelante, esperado_adelante) << c.nombre;
    // Walking back from b, the added piece is a. It comes first because the chain is in recording
    // order, and `antes` says that it precedes the chosen file. The gap is the same number in both
    // directions.
    const Json esperado_atras = Json::array({{{"video_file", p.ruta("a.mp4")}, {"por", "continua"}, {"regla", c.une["regla"]},
                                              {"hueco_s", c.une["hueco_s"]}, {"antes", true}},
                                             {{"video_file", p.ruta("b.mp4")}, {"por", "usuario"}}});
    EXPECT_EQ(atras, esperado_atras) << c.nombre;
  }
}

// The verdict has three values: true for a phrase in the window, false for a window that a
// recorder covers whole without a phrase, and no value when nothing is known. False and no value
// must stay apart, because silence blocks a glued join and ignorance does not.
TEST(Cadenas, VeredictoDeUnaVentana) {
  const Json voz = {{"cam", {{"/v/a.mp4", {3.0}}}}, {"mic", {50.0, 70.0}}, {"cubre", {{100.0, 200.0}}}};
  // The camera phrase at 3.0 is moved by the file's start, 10.0, and lands on 13.0, the lower
  // bound, which counts as inside.
  EXPECT_EQ(_voz(voz, "/v/a.mp4", 10.0, 13.0, 20.0), std::optional<bool>(true));
  EXPECT_EQ(_voz(voz, "/v/b.mp4", 10.0, 13.0, 20.0), std::nullopt) << "a camera's phrases are its own";
  // The recorder phrase at 70.0 sits on the upper bound and counts for b too, because recorder
  // phrases belong to no camera.
  EXPECT_EQ(_voz(voz, "/v/b.mp4", 0.0, 60.0, 70.0), std::optional<bool>(true));
  // The window lies between the phrases at 50 and 70 and no coverage touches it, so the answer is
  // unknown and not silence.
  EXPECT_EQ(_voz(voz, "/v/b.mp4", 0.0, 50.5, 69.5), std::nullopt);
  EXPECT_EQ(_voz(voz, "/v/b.mp4", 0.0, 100.0, 200.0), std::optional<bool>(false));
  EXPECT_EQ(_voz(voz, "/v/b.mp4", 0.0, 99.0, 150.0), std::nullopt) << "a recorder over part of the window";
}

// Four glued files of one camera, nothing heard: a negated file ends the walk on its side only.
TEST(Cadenas, UnArchivoNegadoCortaSoloSuLado) {
  Proyecto p;
  // Starts are 10.5 s apart and lengths are 10 s, so each gap is 0.5 and is glued without any
  // voice.
  for (int i = 0; i < 4; ++i) p.video("c" + std::to_string(i) + ".mp4", "A", 1000.0 + 10.5 * i, 10.0);
  // This file overlaps the chain in time, but it is from another camera and so must not appear in
  // the results below.
  p.video("otra.mp4", "B", 1010.0, 10.0);
  const Json voz = voz_del_dia(p.d(), p.fa);
  auto rutas = [](const Json& cadena) {
    std::vector<std::string> r;
    for (const Json& x : cadena) r.push_back(fs::path(x["video_file"].get<std::string>()).filename().string());
    return r;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(rutas(vecinos(p.ruta("c1.mp4"), p.fa, voz)), (V{"c0.mp4", "c1.mp4", "c2.mp4", "c3.mp4"}));
  // c3 is lost along with c2 because the walk goes from neighbour to neighbour and c3 is reached
  // through c2 alone.
  EXPECT_EQ(rutas(vecinos(p.ruta("c1.mp4"), p.fa, voz, {p.ruta("c2.mp4")})), (V{"c0.mp4", "c1.mp4"}));
  EXPECT_EQ(rutas(vecinos(p.ruta("c1.mp4"), p.fa, voz, {p.ruta("c0.mp4")})), (V{"c1.mp4", "c2.mp4", "c3.mp4"}));
  EXPECT_EQ(rutas(vecinos(p.ruta("c1.mp4"), p.fa, voz, {p.ruta("c1.mp4")})), (V{"c0.mp4", "c1.mp4", "c2.mp4", "c3.mp4"}))
      << "the chosen file is never tested";
  // A file without a length is never joined; a chosen file without a start stays alone.
  p.fa[p.ruta("c2.mp4")]["metadata"]["duration_seconds"] = nullptr;
  // c2 still has a start, so its gap to c1 could be measured, yet the missing length keeps it out
  // and c3 with it.
  EXPECT_EQ(rutas(vecinos(p.ruta("c1.mp4"), p.fa, voz)), (V{"c0.mp4", "c1.mp4"}));
  p.fa[p.ruta("c1.mp4")]["recording_start_time"] = nullptr;
  EXPECT_EQ(vecinos(p.ruta("c1.mp4"), p.fa, voz), Json::array({{{"video_file", p.ruta("c1.mp4")}, {"por", "usuario"}}}));
  // A path that the analysis does not hold is an error, unlike a known file without a start, which
  // gives a chain of one.
  EXPECT_THROW(vecinos(p.ruta("nada.mp4"), p.fa, voz), Invalido);
}

// Evidence that parses but has the wrong shape must throw. Read as no evidence, it could let a
// short gap be glued in spite of a recorded silence.
TEST(Cadenas, EvidenciaMalFormadaFallaEnVezDeAdivinar) {
  const std::vector<std::pair<std::string, Json>> transcripciones = {
      {"a segment without start", {{"segments", {{{"text", "hola"}}}}}},
      {"a start that is not a number", {{"segments", {{{"start", "ayer"}, {"text", "hola"}}}}}},
      {"a segment that is not an object", {{"segments", {"hola"}}}},
      {"segments that are not a list", {{"segments", {{"start", 1}}}}},
      {"a text that is not text", {{"segments", {{{"start", 1.0}, {"text", 5}}}}}},
  };
  for (const auto& [nombre, t] : transcripciones) {
    Proyecto p;
    p.video("a.mp4", "A", 1000.0, 20.0);
    p.json("transcripts.json", {{p.ruta("a.mp4"), t}});
    EXPECT_THROW(voz_del_dia(p.d(), p.fa), dicho::ErrorForma) << nombre;
  }
  // In a braced list, pairs that begin with a string become a JSON object. The `segmentos` that
  // are not a list rely on this, and the other cases spell out `Json::array` to avoid it.
  const std::vector<std::pair<std::string, Json>> fichas = {
      {"an item that is not a pair", ficha(1000.0, Json::array({Json::array({18.0})}), 0.0)},
      {"segmentos that are not a list", ficha(1000.0, {{"18", "hola"}}, 0.0)},
      {"a start that is not a number", ficha(1000.0, Json::array({Json::array({"ayer", "hola"})}), 0.0)},
      {"an epoch that is not a number", ficha(1000.0, Json::array(), 0.0, {{"anclaje", {{"estado", "anclado"}, {"epoch", "x"}}}})},
  };
  for (const auto& [nombre, f] : fichas) {
    Proyecto p;
    p.video("a.mp4", "A", 1000.0, 20.0);
    p.json("velandra.json", velandra({{"/a/Z1.WAV", f}}));
    EXPECT_THROW(voz_del_dia(p.d(), p.fa), dicho::ErrorForma) << nombre;
  }
  // A half-written file counts as absent; the start of a segment without text is not read.
  Proyecto p;
  p.video("a.mp4", "A", 1000.0, 20.0);
  // Raw text is written here because the JSON helper takes a parsed value and could not leave the
  // file cut short.
  p.c.escribir("transcripts.json", "{\"" + p.ruta("a.mp4") + "\": {\"segments\": [");
  p.json("velandra.json", velandra({{"/a/Z1.WAV", ficha(1000.0, Json::array({Json::array({"x", ""})}), 10.0)}}));
  const Json voz = voz_del_dia(p.d(), p.fa);
  EXPECT_EQ(voz["cam"], Json::object());
  EXPECT_EQ(voz["mic"], Json::array());
  // The card still counts as coverage, from its epoch 1000 to 1000 + 10, although its one segment
  // gave no phrase.
  EXPECT_EQ(voz["cubre"], Json::parse("[[1000.0, 1010.0]]"));
}

}  // namespace
}  // namespace firolento
