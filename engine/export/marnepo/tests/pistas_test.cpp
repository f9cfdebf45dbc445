// The video tracks of a saved project through its object graph, and the clip-name rule.
#include <gtest/gtest.h>

#include "marnepo/marnepo.h"
#include "plataforma/texto.h"
#include "prproj_prueba.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using marnepo::Item;
using marnepo::Pista;
using prproj_prueba::Clip;
using prproj_prueba::Secuencia;

TEST(Pistas, EveryVideoTrackOfEverySequenceInDocumentOrder) {
  prueba::Carpeta c;
  const std::string t = std::to_string(prproj_prueba::TICKS);
  const std::vector<Secuencia> s = {
      {"Historial", {{{"A [cam_1]", 1.0, 2.0}}, {}}},
      {"Corte",
       {{{"C4362 [cam_1]", 0, 0, {}, t, std::to_string(3 * prproj_prueba::TICKS)},
         {"sin nombre", 4.0, 5.0, {}, "", "", true},
         {"sin salida", 6.0, 7.0, {}, "", "", false, true},
         {"  C4363.MP4  ", 0, 0, {}, "0", "127008000000"}},
        {{"   ", 1.0, 2.0}}}},
  };
  prproj_prueba::escribir(c / "p.prproj", s, {});
  const std::vector<Pista> esperado = {
      {{"A [cam_1]", 1.0, 2.0}}, {}, {{"C4362 [cam_1]", 1.0, 3.0}, {"C4363.MP4", 0.0, 0.5}}, {}};
  EXPECT_EQ(marnepo::_sequence_tracks(c / "p.prproj"), esperado);
}

// References resolve through the object index alone: the later of two equal ObjectIDs wins, an
// unknown reference leaves the item out, the last clip track item with a subclip decides, and
// bytes that are not UTF-8 come through as replacement characters.
TEST(Pistas, TheObjectGraphAsTheIndexResolvesIt) {
  prueba::Carpeta c;
  const std::string x =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Raiz>"
      "<VideoClipTrack><TrackItems><TrackItem ObjectRef=\"1\"/><TrackItem ObjectRef=\"9\"/><TrackItem ObjectRef=\"\"/>"
      "<Otro><TrackItem ObjectRef=\"2\"/></Otro></TrackItems></VideoClipTrack>"
      "<VideoClipTrackItem ObjectID=\"1\"><ClipTrackItem><SubClip ObjectRef=\"10\"/></ClipTrackItem>"
      "<ClipTrackItem><SubClip/><SubClip ObjectRef=\"99\"/></ClipTrackItem>"
      "<ClipTrackItem><SubClip ObjectRef=\"11\"/></ClipTrackItem></VideoClipTrackItem>"
      "<VideoClipTrackItem ObjectID=\"2\"><ClipTrackItem><SubClip ObjectRef=\"10\"/></ClipTrackItem></VideoClipTrackItem>"
      "<SubClip ObjectID=\"10\"><Clip ObjectRef=\"20\"/><Name>viejo</Name></SubClip>"
      "<SubClip ObjectID=\"11\"><Name>Ñu\xff [cam_2]</Name><Clip ObjectRef=\"20\"/><Name>otro</Name></SubClip>"
      "<VideoClip ObjectID=\"20\"><Clip><InPoint>254016000000</InPoint><OutPoint>508032000000</OutPoint></Clip></VideoClip>"
      "<VideoClip ObjectID=\"20\"><Clip><Sub><InPoint>0</InPoint></Sub><InPoint>9</InPoint><OutPoint>762048000000</OutPoint></Clip></VideoClip>"
      "</Raiz>";
  prproj_prueba::gzip(c / "p.prproj", x);
  const std::vector<Pista> esperado = {{{"Ñu\xEF\xBF\xBD [cam_2]", 0.0, 3.0}, {"viejo", 0.0, 3.0}}};
  EXPECT_EQ(marnepo::_sequence_tracks(c / "p.prproj"), esperado);
}

// A project whose text opens with a UTF-8 byte-order mark reads as the same project without it,
// however the first bytes fall into the inflated pieces (here: gzip members of 1, 2 and 3 bytes).
TEST(Pistas, AByteOrderMarkIsNotPartOfTheText) {
  prueba::Carpeta c;
  const std::vector<Secuencia> s = {{"Corte", {{{"C4362 [cam_1]", 1.0, 3.0}, {"C4363.MP4", 4.0, 5.5}}}}};
  const std::string texto = prproj_prueba::xml(s, {"/x/Boda/C4362.MP4"});
  prproj_prueba::gzip(c / "sin.prproj", texto);
  const std::vector<Pista> esperado = marnepo::_sequence_tracks(c / "sin.prproj");
  ASSERT_EQ(esperado, (std::vector<Pista>{{{"C4362 [cam_1]", 1.0, 3.0}, {"C4363.MP4", 4.0, 5.5}}}));
  const std::string bom = "\xEF\xBB\xBF";
  prproj_prueba::gzip(c / "con.prproj", bom + texto);
  EXPECT_EQ(marnepo::_sequence_tracks(c / "con.prproj"), esperado);
  for (std::size_t corte = 1; corte <= 3; ++corte) {
    const fs::path p = c / ("partido" + std::to_string(corte) + ".prproj");
    prproj_prueba::gzip(c / "a.gz", bom.substr(0, corte));
    prproj_prueba::gzip(c / "b.gz", bom.substr(corte) + texto);
    c.escribir(p.filename(), prproj_prueba::leer(c / "a.gz") + prproj_prueba::leer(c / "b.gz"));
    EXPECT_EQ(marnepo::_sequence_tracks(p), esperado) << corte;
  }
  // A mark anywhere else is text, and text before the root is not XML.
  prproj_prueba::gzip(c / "dos.prproj", bom + bom + texto);
  EXPECT_THROW(marnepo::_sequence_tracks(c / "dos.prproj"), std::runtime_error);
}

// The text comes in pieces; a character cut between two pieces, or a bad byte at a cut, decodes as
// the whole text would.
TEST(Pistas, TheTextDecodesAsAWhole) {
  prueba::Carpeta c;
  std::string bytes;
  for (int i = 0; bytes.size() < (std::size_t{3} << 20); ++i) {
    bytes += "ñ€😀x";
    if (i % 9973 == 0) bytes += "\xe2\x82";  // a cut sequence
    if (i % 7919 == 0) bytes += "\xff";
  }
  prproj_prueba::gzip(c / "p.prproj", bytes);
  std::string leido;
  std::size_t trozos = 0;
  marnepo::leer_texto(c / "p.prproj", marnepo::TOPE, [&](std::string_view t) {
    leido.append(t);
    ++trozos;
  });
  EXPECT_GT(trozos, 4u);
  EXPECT_TRUE(leido == plataforma::utf8_con_reemplazo(bytes));
}

TEST(Pistas, ReadErrorsReachTheCaller) {
  prueba::Carpeta c;
  struct Caso {
    std::string nombre, bytes;
    bool comprimir;
  };
  std::vector<Caso> casos = {
      {"plain XML", "<PremiereData/>", false},
      {"not well-formed", "<PremiereData><VideoClipTrack></PremiereData>", true},
      {"undeclared entity", "<PremiereData>&nada;</PremiereData>", true},
      {"point not a number",
       prproj_prueba::xml({Secuencia{"S", {{Clip{"a", 0, 0, {}, "12abc", "30"}}}}}), true},
  };
  // Points that strtod would take as numbers but are not finite ones.
  for (const std::string t : {"inf", "-Infinity", "nan", "NAN(1)", "1e400", "0x10"})
    casos.push_back({"point " + t, prproj_prueba::xml({Secuencia{"S", {{Clip{"a", 0, 0, {}, "0", t}}}}}), true});
  for (const auto& k : casos) {
    const fs::path p = c / (k.nombre + ".prproj");
    if (k.comprimir) prproj_prueba::gzip(p, k.bytes);
    else c.escribir(p.filename(), k.bytes);
    EXPECT_THROW(marnepo::_sequence_tracks(p), std::runtime_error) << k.nombre;
  }
  prproj_prueba::gzip(c / "grande.prproj", prproj_prueba::xml({}, {std::string(4096, 'a')}));
  EXPECT_THROW(marnepo::_sequence_tracks(c / "grande.prproj", 1024), marnepo::ErrorTope);
  EXPECT_EQ(marnepo::_sequence_tracks(c / "grande.prproj").size(), 0u);
}

TEST(Pistas, ClipNamesAndFiles) {
  struct Caso {
    std::string nombre, archivo;
    bool mismo;
  };
  const std::vector<Caso> casos = {
      {"C4362 [cam_1]", "/v/A/C4362.MP4", true},
      {"C4362 [calidad:borroso]", "C4362.MP4", true},
      {"C4362.MP4", "/otra/C4362.MP4", true},
      {"c4362.mp4", "/v/C4362.MP4", true},
      {"C4362 [cam_1]", "/v/C4362.MP4.mov", false},
      {"C4362.MP4", "/v/C4362.MP4.mov", true},
      {"C4362[cam_1]", "/v/C4362.MP4", false},
      {"C4362 toma buena", "/v/C4362.MP4", false},
      {"C436", "/v/C4362.MP4", false},
      {"ÑANDÚ [cam_1]", "/v/ñandú.mp4", true},
      {"İSTANBUL", "/v/i̇stanbul.mov", true},
      {".oculto", "/v/.oculto", true},
      {"", "/v/.oculto", false},
  };
  for (const auto& c : casos) EXPECT_EQ(marnepo::mismo_archivo(c.nombre, c.archivo), c.mismo) << c.nombre << " / " << c.archivo;
}

}  // namespace
