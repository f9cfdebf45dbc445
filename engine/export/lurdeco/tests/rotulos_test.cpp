// The stand-alone exporter files the discards by their labels: Rejected holds the near misses,
// closest first; Unused the rest, by group and then by closeness; each named by its phrase.
#include "lurdeco/rotulos.h"

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "herramientas/archivos.h"
#include "lurdeco/rechazados.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "rechazos/rechazos.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Binary mode avoids line-end conversion, so the comparison is byte for byte. A file that cannot
// be opened gives an empty string.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// sentido tells which way the limit was missed: "menor" for a value that fell short, "mayor" for
// one that went over. A score of 30 against 40 is 25 % short.
Json comp(const char* medida, double valor, double limite, const char* sentido) {
  return Json{{"medida", medida}, {"valor", valor}, {"limite", limite}, {"sentido", sentido}};
}

// A discard at `start` (one second long) as the plan builder writes it, its label merged in.
Json descarte(const fs::path& video, double start, Json r) {
  r["video_file"] = video.string();
  r["start"] = start;
  r["end"] = start + 1.0;
  // The label is worked out after the file and times are set, then merged over the discard,
  // replacing keys they share.
  const Json etiqueta = rechazos::rotulo(r);
  for (const auto& [k, v] : etiqueta.items()) r[k] = v;
  return r;
}

// The clip names of the sequence called `nombre`, in order.
std::vector<std::string> nombres_de(const std::string& doc, const std::string& nombre) {
  const auto a = doc.find("<name>" + nombre + "</name>");
  if (a == std::string::npos) return {};
  // Cutting at the end of the sequence keeps the clips of later ones out of the result.
  const auto b = doc.find("</sequence>", a);
  const std::string s = doc.substr(a, b - a);
  std::vector<std::string> r;
  // Matching rej-v ids leaves out the audio clips. Names are returned as written in the XML, with
  // any escapes still in place.
  static const std::regex item(R"(<clipitem id="rej-v\d+">\s*<masterclipid>[^<]*</masterclipid>\s*<name>([^<]*)</name>)");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), item); it != std::sregex_iterator(); ++it) r.push_back((*it)[1]);
  return r;
}

TEST(Rotulos, RechazadosYSinUsarPorCarpetaGrupoYCercania) {
  ::prueba::Carpeta c("lurdeco-rotulos");
  medios_prueba::Video v;
  v.duracion = 12;
  const fs::path video = c / "B001.mp4";
  fs::copy_file(medios_prueba::video(v), video);
  // Eight one-second discards, deliberately not in order of closeness, so the sorting shows. The
  // third and seventh have no measurement.
  Json log = Json::array({
      descarte(video, 1, {{"reason", "low_score"}, {"exceso", comp("puntaje", 30, 40, "menor")}}),
      descarte(video, 2, {{"reason", "ventana_mala"}, {"detail", "desenfocado"}, {"exceso", comp("nitidez", 45, 50, "menor")}}),
      descarte(video, 3, {{"reason", "corto_tras_unir"}}),
      descarte(video, 4, {{"reason", "ventana_mala"}, {"detail", "cámara en movimiento"}, {"exceso", comp("temblor", 2.4, 1.0, "mayor")}}),
      descarte(video, 5, {{"reason", "limite_por_clip"}, {"exceso", comp("puntaje", 45, 50, "menor")}}),
      descarte(video, 6, {{"reason", "low_score"}, {"exceso", comp("puntaje", 10, 40, "menor")}}),
      descarte(video, 7, {{"reason", "quitado_usuario"}}),
      descarte(video, 8, {{"reason", "ventana_mala"}, {"detail", "cámara en movimiento"}, {"exceso", comp("temblor", 1.3, 1.0, "mayor")}}),
  });
  // The piece in use, 9-11 s, overlaps no discard. The 300 frames at 25 per second match the 12 s
  // of the test video.
  const Json plan = {{"timeline", {{{"video_file", video.string()}, {"start", 9.0}, {"end", 11.0}, {"camera_id", "A"},
                                    {"fps", 25}, {"frame_count", 300}}}},
                     {"discard_log", log}};
  herramientas::escribir_json(c / "edit_plan.json", plan);

  plataforma::OpcionesProceso o;
  // Captured so that a failed run can show the program's own message in the assertion.
  o.capturar_error = true;
  o.limite_s = 120;
  // Runs the real program, which leaves timeline.xml beside the plan. Nothing below makes sense
  // after a failed run, hence the assertion.
  const auto r = plataforma::ejecutar({LURDECO_PROGRAMA, "--edit-plan", (c / "edit_plan.json").string(), "--sequence", "1"}, o);
  ASSERT_EQ(r.codigo, 0) << r.salida << r.error;
  std::string doc = leer(c / "timeline.xml");

  // The smallest gap goes first, 10 % before 25 %, and the discard without a measurement goes
  // last.
  EXPECT_EQ(nombres_de(doc, "Rechazados 01"), (std::vector<std::string>{
                                                  "B001 [desenfocado: le faltó 10 % de foco]",
                                                  "B001 [menos interesante: le faltó 25 % de puntaje]",
                                                  "B001 [muy corto al unir]",
                                              }));
  // Being close is not enough for Rejected: the one over the limit per video is 10 % short and
  // still lands here. Groups stay together, and within the shaky ones the 1.3 case precedes the
  // 2.4 one, although the log has them the other way round. An excess of 1.3 against 1.0 reads as
  // 30 % more, while 2.4 is told as a multiple.
  EXPECT_EQ(nombres_de(doc, "Sin usar 01"), (std::vector<std::string>{
                                                "B001 [sobraba: límite de fragmentos por video: le faltó 10 % de puntaje]",
                                                "B001 [menos interesante: le faltó 75 % de puntaje]",
                                                "B001 [movido: tembló 30 % más de lo permitido]",
                                                "B001 [movido: tembló 2,4 veces lo permitido]",
                                                "B001 [lo quitaste tú]",
                                            }));

  // The whole document, its folder written as a placeholder.
  const std::string raiz = c.ruta().string();
  // The folder's path appears in the text and would break the comparison with a stored file. Each
  // search resumes at the last replacement, which no longer holds the path.
  for (auto p = doc.find(raiz); p != std::string::npos; p = doc.find(raiz, p)) doc.replace(p, raiz.size(), "@CARPETA@");
  // Any change in the output, even in spacing, fails here until the stored file is updated to
  // match.
  EXPECT_EQ(doc, leer(fs::path(RUVO_SOURCE_DIR) / "engine/export/lurdeco/tests/datos/rotulos.xml"));
}

// The discard is passed without a merged label, so the services must work from the reason, the
// detail and the measurement. 41 against 50 is 18 % short, and the phrase follows the language
// asked for.
TEST(Rotulos, LosServiciosSonLosDeLasEtiquetas) {
  const lurdeco::Rechazos r = lurdeco::rechazos_de_rotulos();
  const Json d = {{"reason", "ventana_mala"}, {"detail", "desenfocado"}, {"video_file", "/v.mp4"}, {"start", 2},
                  {"exceso", comp("nitidez", 41, 50, "menor")}};
  EXPECT_EQ(r.carpeta(d), "rechazados");
  EXPECT_EQ(r.grupo(d), "desenfocado");
  EXPECT_EQ(r.frase(d, "en"), "out of focus: 18% short of focus");
  // Compared with the shared ordering function instead of fixed values, so both must agree even if
  // the ordering changes.
  EXPECT_EQ(r.orden(d), rechazos::orden(d));
}

}  // namespace
