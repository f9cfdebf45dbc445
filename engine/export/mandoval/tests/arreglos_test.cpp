// The fixes of the order's copy: whole frames of audio files, the audio of slow files, own start
// timecodes on the ten-minute grid, the scale over Resolve's fit and the camera folders.
#include <gtest/gtest.h>

#include "falsos.h"

namespace {

using namespace mandoval;
using mandoval_prueba::Arbol;

// Builds a definition whose media has audio and no video, the kind that _recortar trims. The
// duration is in frames of the given rate.
std::string def_audio(const std::string& id, const std::string& ruta, int tb, bool ntsc, long long dur) {
  return "<file id=\"" + id + "\"><name>a</name><pathurl>file://" + ruta + "</pathurl><rate><timebase>" +
         std::to_string(tb) + "</timebase><ntsc>" + (ntsc ? "TRUE" : "FALSE") + "</ntsc></rate><duration>" +
         std::to_string(dur) + "</duration><media><audio/></media></file>";
}

// The file element carries just an id, so the definition must stand elsewhere in the tree. The
// clip's duration is filled with `out`, which lets the tests see whether a trim rewrites it.
std::string clip(const std::string& id, const std::string& fid, long long in, long long out, long long start,
                 long long end, const std::string& enlaces = "", int tb = 25) {
  return "<clipitem id=\"" + id + "\"><duration>" + std::to_string(out) + "</duration><rate><timebase>" +
         std::to_string(tb) + "</timebase></rate><in>" + std::to_string(in) + "</in><out>" + std::to_string(out) +
         "</out><start>" + std::to_string(start) + "</start><end>" + std::to_string(end) + "</end><file id=\"" + fid +
         "\"/>" + enlaces + "</clipitem>";
}

// Gives a null node when the clip is gone, which is how the tests check a removal.
Nodo por_id(Nodo raiz, const std::string& id) {
  for (Nodo c : todos(raiz, "clipitem"))
    if (atributo(c, "id") == id) return c;
  return nullptr;
}

// Mind the order of the tuple: in, out, end, duration. The start is left out because trimming
// happens at the tail.
std::tuple<long long, long long, long long, long long> extension(Nodo c) {
  return {entero(hijo(c, "in")), entero(hijo(c, "out")), entero(hijo(c, "end")), entero(hijo(c, "duration"))};
}

// Each clip reaches past its file in its own way: c1 by a partial last frame, c3 with an open end
// of -1 and c4 on a file without a probe. c2 ends where the XML says, although its file is
// shorter.
TEST(Recortar, CuadrosEnterosDelAudio) {
  Arbol a("<xmeml>" + def_audio("m", "/r/mic.wav", 25, false, 14081) + def_audio("n", "/r/n.wav", 30, true, 300) +
          def_audio("p", "/r/largo.wav", 25, false, 100) + def_audio("q", "/r/sin.wav", 25, false, 100) +
          "<sequence><media><audio><track>" + clip("c1", "m", 13000, 14081, 200, 1281) +
          clip("c2", "n", 0, 300, 0, 300) + clip("c3", "p", 10, 102, 0, -1) + clip("c4", "q", 0, 101, 5, 106) +
          "</track></audio></media></sequence></xmeml>");
  // There is no entry for `/r/sin.wav`, so c4 can be trimmed just to the 100 frames that the XML
  // states.
  Sondas s;
  // 563.224 s at 25 is 14080.6 frames; the last one is incomplete, so 14080 are usable and c1
  // loses one frame.
  s["/r/mic.wav"] = {{"format", {{"duration", "563.224"}}}};
  // 7.007 s at 30000/1001 is exactly 210 frames on paper. Plain truncation of the floating product
  // would give 209.
  s["/r/n.wav"] = {{"format", {{"duration", "7.007"}}}};
  // 9 s at 25 would be 225 frames, yet the file keeps its 100: a probe may shorten a length but
  // not extend it.
  s["/r/largo.wav"] = {{"format", {{"duration", "9.0"}}}};  // longer than the XML says
  _recortar(a.raiz, s);
  // Picks the definition by its position in the document, in the order m, n, p, q.
  const auto dur = [&](int i) { return entero(hijo(todos(a.raiz, "file")[static_cast<size_t>(i)], "duration")); };
  EXPECT_EQ(dur(0), 14080);
  EXPECT_EQ(dur(1), 210) << "the floating product lands a hair under 210";
  EXPECT_EQ(dur(2), 100);
  // Out and end both move back by one frame, and the duration becomes the file's usable length.
  EXPECT_EQ(extension(por_id(a.raiz, "c1")), std::make_tuple(13000, 14080, 1280, 14080));
  EXPECT_EQ(entero(hijo(por_id(a.raiz, "c1"), "start")), 200);
  // An end of -1 is a marker and not a position, so it must survive while out drops from 102 to
  // 100.
  EXPECT_EQ(extension(por_id(a.raiz, "c3")), std::make_tuple(10, 100, -1, 100));
  EXPECT_EQ(extension(por_id(a.raiz, "c4")), std::make_tuple(0, 100, 105, 100)) << "no probe: the XML length";
}

// Two rules in one tree: a file with video keeps its length even when the probe says less, and an
// audio clip left without frames disappears together with the links that name it.
TEST(Recortar, VideoIntactoYClipSinCuadrosQuitadoConSusEnlaces) {
  const std::string video = "<file id=\"v\"><pathurl>file:///r/v.mp4</pathurl><rate><timebase>25</timebase></rate>"
                            "<duration>50</duration><media><video/><audio/></media></file>";
  const std::string enlace_a = "<link><linkclipref>a2</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex>"
                               "<clipindex>2</clipindex></link>";
  const std::string enlace_b = "<link><linkclipref>a3</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex>"
                               "<clipindex>3</clipindex></link>";
  // a2 starts at 100, the usable length of its file, so nothing of it remains. a3 follows it on
  // the same track and moves up one place.
  Arbol a("<xmeml>" + video + def_audio("m", "/r/m.wav", 25, false, 100) + "<sequence><media><video><track>" +
          clip("v1", "v", 0, 60, 0, 60, enlace_a + enlace_b) + "</track></video><audio><track>" +
          clip("a1", "m", 0, 50, 0, 50) + clip("a2", "m", 100, 103, 50, 53) + clip("a3", "m", 10, 20, 53, 63) +
          "</track></audio></media></sequence></xmeml>");
  Sondas s;
  // 1.0 s at 25 would be 25 frames, against 50 in the XML. The definition and the clip v1 must
  // both stay as they are, because the file has video.
  s["/r/v.mp4"] = {{"format", {{"duration", "1.0"}}}};
  _recortar(a.raiz, s);
  EXPECT_EQ(entero(hijo(todos(a.raiz, "file")[0], "duration")), 50);
  EXPECT_EQ(extension(por_id(a.raiz, "v1")), std::make_tuple(0, 60, 60, 60));
  EXPECT_EQ(por_id(a.raiz, "a2"), nullptr) << "in at the usable length: no frame left";
  const auto enlaces = hijos(por_id(a.raiz, "v1"), "link");
  // The link to a2 is gone, and the one to a3 goes from clip index 3 to 2 to match its new place
  // on the track.
  ASSERT_EQ(enlaces.size(), 1u);
  EXPECT_EQ(texto(hijo(enlaces[0], "linkclipref")), "a3");
  EXPECT_EQ(texto(hijo(enlaces[0], "clipindex")), "2");
}

// Sound that comes from a file slower than 25 is cut a little before its end. The 480 frames at
// 24000/1001 last 20.02 s, or 500.5 frames at 25, and the expected limit is 499.
TEST(AudioLento, LimiteYQuitaConEnlaces) {
  const std::string lento = "<file id=\"v\"><pathurl>file:///r/v.mp4</pathurl><rate><timebase>24</timebase><ntsc>TRUE</ntsc>"
                            "</rate><duration>480</duration><media><video/><audio/></media></file>";
  // Writes a link with a free choice of media type, track and index, the fields that decide
  // whether it is renumbered.
  const auto enlace = [](const std::string& ref, const std::string& tipo, int pista, int idx) {
    return "<link><linkclipref>" + ref + "</linkclipref><mediatype>" + tipo + "</mediatype><trackindex>" +
           std::to_string(pista) + "</trackindex><clipindex>" + std::to_string(idx) + "</clipindex></link>";
  };
  // Once a23 goes from audio track 2, place 3, the later places on that track move down by one: x4
  // and y5. z4 is on another audio track and w4 is video, so both keep their 4.
  const std::string enlaces = enlace("a23", "audio", 2, 3) + enlace("x4", "audio", 2, 4) + enlace("y5", "audio", 2, 5) +
                              enlace("z4", "audio", 1, 4) + enlace("w4", "video", 1, 4);
  // A second sequence with a link to audio track 2, place 4. It would be lowered by mistake if the
  // renumbering ran over the whole document and not over the sequence that lost the clip.
  const std::string otra = "<sequence><media><video><track>" + clip("o1", "v", 0, 10, 0, 10, enlace("q", "audio", 2, 4)) +
                           "</track></video></media></sequence>";
  // a11 runs past the limit of 499, a23 starts right on it and x4 ends right on it: one is
  // shortened, one removed and one left alone.
  Arbol a("<xmeml>" + lento + "<sequence><media><video><track>" + clip("v1", "v", 0, 500, 0, 500, enlaces) +
          "</track></video><audio><track>" + clip("a11", "v", 100, 500, 500, 900) + "</track><track>" +
          clip("a21", "v", 0, 10, 0, 10) + clip("a22", "v", 0, 10, 10, 20) + clip("a23", "v", 499, 500, 20, 21) +
          clip("x4", "v", 0, 499, 21, -1) + "</track></audio></media></sequence>" + otra + "</xmeml>");
  _audio_lento(a.raiz);
  // The duration here is the clip's own length, 499 - 100 = 399, whereas _recortar writes the
  // length of the file.
  EXPECT_EQ(extension(por_id(a.raiz, "a11")), std::make_tuple(100, 499, 899, 399));
  EXPECT_EQ(extension(por_id(a.raiz, "v1")), std::make_tuple(0, 500, 500, 500)) << "video clips stay";
  EXPECT_EQ(por_id(a.raiz, "a23"), nullptr);
  EXPECT_EQ(extension(por_id(a.raiz, "x4")), std::make_tuple(0, 499, -1, 499));
  std::vector<std::pair<std::string, std::string>> quedan;
  for (Nodo l : hijos(por_id(a.raiz, "v1"), "link")) quedan.emplace_back(texto(hijo(l, "linkclipref")), texto(hijo(l, "clipindex")));
  // y5 has no clip in the tree and is still renumbered, so the new index follows from the link's
  // own track and place.
  EXPECT_EQ(quedan, (std::vector<std::pair<std::string, std::string>>{{"x4", "3"}, {"y5", "4"}, {"z4", "4"}, {"w4", "4"}}));
  EXPECT_EQ(texto(camino(por_id(a.raiz, "o1"), "link/clipindex")), "4") << "other sequences keep their numbers";
}

// Files at 25 or faster are out of reach of this cut. The clip runs to 600 on a file of 480 frames
// and still keeps its out point.
TEST(AudioLento, RapidosOIgualesNoSeTocan) {
  for (int tb : {25, 30}) {
    Arbol a("<xmeml><file id=\"v\"><pathurl>file:///r/v.mp4</pathurl><rate><timebase>" + std::to_string(tb) +
            "</timebase></rate><duration>480</duration><media><video/></media></file><sequence><media><audio><track>" +
            clip("a", "v", 0, 600, 0, 600) + "</track></audio></media></sequence></xmeml>");
    _audio_lento(a.raiz);
    EXPECT_EQ(entero(hijo(por_id(a.raiz, "a"), "out")), 600) << tb;
  }
}

// Own starts: audio files without timecode that exist on disk, placed on the ten-minute grid.
class Inicios : public ::testing::Test {
 protected:
  prueba::Carpeta c{"mandoval-inicios"};
  // Creates a real file, since a start is given just to paths that exist on disk; the content is
  // of no interest.
  std::string archivo(const std::string& n) {
    c.escribir(n, "x");
    return (c / n).string();
  }
  // An audio definition of `s` seconds at 25.
  static std::string audio(const std::string& id, const std::string& ruta, double s, int tb = 25, bool ntsc = false) {
    // Converts the seconds to frames at the true rate and truncates: 60 s at 30 NTSC is 1798
    // frames and not 1800.
    return def_audio(id, ruta, tb, ntsc, static_cast<long long>(s * (ntsc ? tb * 1000.0 / 1001 : tb)));
  }
  std::map<std::string, std::string> correr(const std::string& cuerpo, bool df = false) {
    // The tree is kept in the fixture so that a test can inspect the nodes after the call. Each
    // call replaces the tree of the one before, and nodes taken from it must not be used
    // afterwards.
    arbol = std::make_unique<Arbol>("<xmeml>" + cuerpo + "</xmeml>");
    return _inicios_propios(arbol->raiz, df);
  }
  std::unique_ptr<Arbol> arbol;
};

// The search for a place begins at 01:00:00 and goes in steps of ten minutes until the file meets
// nothing already there. Touching another range counts as meeting it, which explains several of
// the values below.
TEST_F(Inicios, Rejilla) {
  const std::string a = archivo("a_corregido.wav"), b = archivo("b_corregido.wav");
  EXPECT_EQ(correr(audio("1", a, 1800)), (std::map<std::string, std::string>{{a, "01:00:00:00"}}));
  EXPECT_EQ(correr(audio("1", a, 1800), true), (std::map<std::string, std::string>{{a, "01:00:00;00"}}));
  // Places are handed out by path and not by position in the document: `a` comes first although
  // `b` is written before it. `a` fills 01:00 to 01:30, and as 01:30 touches its end, `b` goes to
  // 01:40.
  EXPECT_EQ(correr(audio("2", b, 1800) + audio("1", a, 1800)),
            (std::map<std::string, std::string>{{a, "01:00:00:00"}, {b, "01:40:00:00"}}));
  // A recorder file with its own timecode at 01:05:00 lasting 20 minutes.
  const std::string grabadora = "<file id=\"g\"><pathurl>file:///r/g.wav</pathurl><rate><timebase>25</timebase></rate>"
                                "<duration>30000</duration><timecode><frame>97500</frame></timecode><media><audio/></media></file>";
  // Three minutes from 01:00 end at 01:03, before the recorder starts at 01:05 (97500 / 25 = 3900
  // s).
  EXPECT_EQ(correr(grabadora + audio("1", a, 180)).at(a), "01:00:00:00");
  // Five minutes would end at 01:05 and touch the recorder, which runs until 01:25. 01:10 and
  // 01:20 fall inside it, so the next place is 01:30.
  EXPECT_EQ(correr(grabadora + audio("1", a, 300)).at(a), "01:30:00:00");
  // A video without timecode lasting 90 minutes occupies 0 to 5400 s.
  const std::string video = "<file id=\"v\"><pathurl>file:///r/v.mp4</pathurl><rate><timebase>25</timebase></rate>"
                            "<duration>135000</duration><media><video/></media></file>";
  // The video ends at 01:30, so 01:00 to 01:20 are taken and 01:30 touches; 01:40 is the first
  // free place.
  EXPECT_EQ(correr(video + audio("1", a, 600)).at(a), "01:40:00:00");
  // 23 hours from 01:00 would reach 24:00. No place in the day fits, and the file gets no entry
  // instead of a timecode that wraps past midnight.
  EXPECT_TRUE(correr(audio("1", a, 23 * 3600)).empty());
  // 29.97 without df: drop frame by its own rate, counted in drop frame.
  const auto m = correr(audio("1", a, 60, 30, true));
  EXPECT_EQ(m.at(a), "01:00:00;00");
  // Frame number of 01:00:00;00 at 30: 108000 less two for each of the 54 minutes that are not a
  // multiple of ten, which is 107892.
  EXPECT_EQ(texto(camino(todos(arbol->raiz, "file")[0], "timecode/frame")), "107892");
  EXPECT_EQ(texto(camino(todos(arbol->raiz, "file")[0], "timecode/displayformat")), "DF");
}

// Two definitions that share a path are one file: the map has one entry and both nodes receive the
// same start. If each id had its own place, one file would carry two timecodes.
TEST_F(Inicios, DosIdsUnaRutaYArchivoAusente) {
  const std::string a = archivo("a.mp3");
  // The missing file lasts 4000 s, so it ends at 01:06:40 and blocks 01:00. That pushes `a` to
  // 01:10.
  const auto m = correr(audio("1", a, 60) + audio("2", a, 60) + audio("3", (c / "no_esta.wav").string(), 4000));
  EXPECT_EQ(m, (std::map<std::string, std::string>{{a, "01:10:00:00"}})) << "the missing file still occupies 0 to its end";
  const auto files = todos(arbol->raiz, "file");
  EXPECT_EQ(texto(camino(files[0], "timecode/string")), "01:10:00:00");
  EXPECT_EQ(texto(camino(files[1], "timecode/string")), "01:10:00:00");
  // A file that is not on disk takes up room in the grid but is not given a timecode of its own.
  EXPECT_EQ(camino(files[2], "timecode"), nullptr);
}

// A file must be faster than 60, have video and carry a timecode text. c sits exactly on 60, d has
// no timecode and e is audio, so each fails one condition; the keys are decoded paths and not
// URLs.
TEST(Altos, SoloVideoPorEncimaDe60) {
  const auto def = [](const std::string& ruta, int tb, const std::string& media, const std::string& tc) {
    return "<file id=\"" + ruta + "\"><pathurl>file:///" + ruta + "</pathurl><rate><timebase>" + std::to_string(tb) +
           "</timebase></rate>" + (tc.empty() ? "" : "<timecode><string>" + tc + "</string></timecode>") + "<media>" +
           media + "</media></file>";
  };
  Arbol a("<xmeml>" + def("a", 100, "<video/>", "01:00:00:03") + def("b", 120, "<video/>", "02:00:00:00") +
          def("c", 60, "<video/>", "03:00:00:00") + def("d", 100, "<video/>", "") + def("e", 100, "<audio/>", "04:00:00:00") +
          "</xmeml>");
  EXPECT_EQ(_altos(a.raiz), (std::map<std::string, std::string>{{"/a", "01:00:00:03"}, {"/b", "02:00:00:00"}}));
}

TEST(Segundos, DelTimecodeODesdeCero) {
  Arbol a("<xmeml><file><rate><timebase>25</timebase></rate><duration>250</duration><timecode><frame>900000</frame>"
          "</timecode></file><file><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate><duration>30000</duration></file>"
          "<file><duration>3</duration></file></xmeml>");
  const auto f = todos(a.raiz, "file");
  // 900000 frames at 25 start at 36000 s, and 250 more frames end 10 s later.
  EXPECT_EQ(_segundos(f[0]), std::make_pair(36000.0, 36010.0));
  // Without a timecode the range starts at 0. The end uses the true rate: 30000 frames at
  // 30000/1001 last 1001 s, not 1000.
  EXPECT_EQ(_segundos(f[1]), std::make_pair(0.0, 1001.0));
  // Without a rate, frames cannot become seconds, so there is no range.
  EXPECT_EQ(_segundos(f[2]), std::nullopt);
}

// Resolve first fits the picture inside the sequence, so the written scale is divided by that fit.
// 1920x1080 in 1080x1920 fits at min(0.5625, 1.7778) = 0.5625, and 177.78 / 0.5625 = 316.0533. A
// picture smaller than the sequence goes the other way: 1280x720 fits at 1.5, so 100 becomes
// 66.6667.
TEST(Escala, SobreElAjuste) {
  struct Caso {
    int w, h, sw, sh;
    std::string antes, despues;
  };
  for (const Caso& c : std::vector<Caso>{{1920, 1080, 1080, 1920, "177.78", "316.0533"},
                                         {1920, 1080, 1080, 1920, "100", "177.7778"},
                                         {1080, 1920, 1920, 1080, "56.25", "100.0"},
                                         {3840, 2160, 1920, 1080, "50", "100.0"},
                                         {1280, 720, 1920, 1080, "100", "66.6667"},
                                         {1920, 1080, 1920, 1080, "100", "100.0"}}) {
    const auto wh = [](int w, int h) {
      return "<samplecharacteristics><width>" + std::to_string(w) + "</width><height>" + std::to_string(h) +
             "</height></samplecharacteristics>";
    };
    // The rotation parameter has the same structure as the scale and must keep its 90, which
    // proves that the parameter is chosen by its id.
    const std::string param = "<filter><effect><effectid>basic</effectid><parameter><parameterid>scale</parameterid><value>" +
                              c.antes + "</value></parameter><parameter><parameterid>rotation</parameterid><value>90</value>"
                              "</parameter></effect></filter>";
    // The definitions live in a tree of their own and reach the function as a map from id to node,
    // so `d` must outlive the call.
    Arbol d("<xmeml><file id=\"f\"><pathurl>file:///f.mp4</pathurl><media><video>" + wh(c.w, c.h) +
            "</video></media></file></xmeml>");
    // The second clip names `otro`, which the map does not hold. Without a picture size there is
    // no fit to compute, and its scale must not change.
    Arbol s("<sequence><media><video><format>" + wh(c.sw, c.sh) + "</format><track><clipitem><file id=\"f\"/>" + param +
            "</clipitem><clipitem><file id=\"otro\"/>" + param + "</clipitem></track></video></media></sequence>");
    _escala_sobre_ajuste(s.raiz, {{"f", todos(d.raiz, "file")[0]}});
    const auto clips = todos(s.raiz, "clipitem");
    // Values come in document order: index 0 is the scale and index 1 the rotation.
    const auto valores = todos(clips[0], "value");
    EXPECT_EQ(texto(valores[0]), c.despues) << c.w << "x" << c.h << " en " << c.sw << "x" << c.sh << " " << c.antes;
    EXPECT_EQ(texto(valores[1]), "90");
    EXPECT_EQ(texto(todos(clips[1], "value")[0]), c.antes) << "a file without a definition keeps its value";
  }
}

// The picture and the sequence are the same size, so the fit is 1 and would change nothing. The
// empty value must still throw and not pass as 0 or 100.
TEST(Escala, ValorQueNoEsNumeroFalla) {
  Arbol d("<xmeml><file id=\"f\"><pathurl>file:///f.mp4</pathurl><media><video><samplecharacteristics><width>10</width>"
          "<height>10</height></samplecharacteristics></video></media></file></xmeml>");
  Arbol s("<sequence><media><video><format><samplecharacteristics><width>10</width><height>10</height>"
          "</samplecharacteristics></format><track><clipitem><file id=\"f\"/><filter><effect><parameter>"
          "<parameterid>scale</parameterid><value></value></parameter></effect></filter></clipitem></track></video>"
          "</media></sequence>");
  EXPECT_THROW(_escala_sobre_ajuste(s.raiz, {{"f", todos(d.raiz, "file")[0]}}), std::invalid_argument);
}

// Camera folders: the loose «X › X» folder's files go to the folder of their camera.
Json nodo(const std::string& nombre, Json archivos, Json carpetas = Json::array(), Json lineas = Json::array()) {
  return {{"nombre", nombre}, {"archivos", archivos}, {"carpetas", carpetas}, {"lineas", lineas}};
}
Json arch(const std::string& r, const std::string& color = "", const std::string& tc = "") {
  // Colour and timecode are added only when given. The results are compared as whole JSON values,
  // so a missing key and an empty one are different.
  Json a = {{"ruta", r}};
  if (!color.empty()) a["color"] = color;
  if (!tc.empty()) a["tc"] = tc;
  return a;
}

// A loose folder is a child with the same name as its parent and no subfolders. Each of its files
// moves to the folder of its camera, and the loose folder disappears once it is empty.
TEST(Repartir, Casos) {
  // Path to camera. An empty camera, as for `/s4` and `/e1`, is a value of its own, while `/x` and
  // `/nada` have no row at all.
  const std::map<std::string, std::string> camara = {{"/a1", "A"}, {"/b1", "B"}, {"/s1", "A"}, {"/s2", "B"},
                                                     {"/s3", "C"}, {"/s4", ""},  {"/e1", ""}};
  struct Caso {
    std::string nombre;
    Json antes, despues;
  };
  const Json cam_a = nodo("A", {arch("/a1", "Blue")});
  const Json cam_b = nodo("B", {arch("/b1")});
  // A folder's camera is that of its first file: N begins with `/nada`, which has no row, and
  // receives nothing although `/a1` follows. When two folders share a camera the last one
  // receives. A moved file takes the colour of its new folder, so `/s2` loses its Pink in B, which
  // has none, but keeps its timecode. A loose file without a row, such as `/x`, is treated like
  // one with an empty camera and joins E; where no such folder exists it stays, colour included.
  const std::vector<Caso> casos = {
      {"todo se reparte",
       nodo("Videos", {}, {cam_a, cam_b, nodo("Videos", {arch("/s2", "Pink"), arch("/s1", "", "01:00:00:00")})}),
       nodo("Videos", {}, {nodo("A", {arch("/a1", "Blue"), arch("/s1", "Blue", "01:00:00:00")}),
                           nodo("B", {arch("/b1"), arch("/s2")})})},
      {"sin carpeta o sin cámara se queda",
       nodo("Videos", {}, {cam_a, nodo("Videos", {arch("/s3", "Pink"), arch("/x"), arch("/s1")})}),
       nodo("Videos", {}, {nodo("A", {arch("/a1", "Blue"), arch("/s1", "Blue")}),
                           nodo("Videos", {arch("/s3", "Pink"), arch("/x")})})},
      {"cámara vacía", nodo("V", {}, {nodo("E", {arch("/e1")}), nodo("V", {arch("/x"), arch("/s4")})}),
       nodo("V", {}, {nodo("E", {arch("/e1"), arch("/x"), arch("/s4")})})},
      {"carpeta suelta vacía", nodo("V", {}, {cam_a, nodo("V", {})}), nodo("V", {}, {cam_a})},
      {"primera sin fila no recibe", nodo("V", {}, {nodo("N", {arch("/nada"), arch("/a1")}), nodo("V", {arch("/s1")})}),
       nodo("V", {}, {nodo("N", {arch("/nada"), arch("/a1")}), nodo("V", {arch("/s1")})})},
      {"la última de la misma cámara", nodo("V", {}, {cam_a, nodo("A2", {arch("/s1")}), nodo("V", {arch("/a1")})}),
       nodo("V", {}, {cam_a, nodo("A2", {arch("/s1"), arch("/a1")})})},
      {"con subcarpeta no es suelta", nodo("V", {}, {cam_a, nodo("V", {arch("/s1")}, {nodo("x", {})})}),
       nodo("V", {}, {cam_a, nodo("V", {arch("/s1")}, {nodo("x", {})})})},
      {"a cualquier nivel", nodo("R", {}, {nodo("X", {}, {cam_a, nodo("X", {arch("/s1")})})}),
       nodo("R", {}, {nodo("X", {}, {nodo("A", {arch("/a1", "Blue"), arch("/s1", "Blue")})})})},
  };
  for (const Caso& c : casos) {
    // _repartir changes its argument in place, so each case works on a copy; the first case is
    // used again after the loop.
    Json x = c.antes;
    _repartir(x, camara);
    EXPECT_EQ(x, c.despues) << c.nombre << "\n" << x.dump();
  }
  Json x = casos[0].antes;
  // With an empty map the loose folder stays too, even though its files would have a folder to go
  // to.
  _repartir(x, {});
  EXPECT_EQ(x, casos[0].antes) << "without cameras nothing moves";
}

}  // namespace
