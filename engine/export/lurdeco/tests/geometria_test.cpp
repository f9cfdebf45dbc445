/*
 * Checks the geometry decisions behind an exported sequence: its size and name, the size and
 * rotation that each editor attributes to a clip, and the motion filter that fits a clip to the
 * frame. Clips arrive as JSON records whose missing fields have defaults, 1920x1080 and no
 * rotation. Clip analysis and the editor's name feed como_lo_ve and girar_para_premiere, whose
 * rotated sizes are the kind of input that motion_block turns into XML. Menu and XML texts are
 * compared whole, so a changed space fails.
 */
#include "lurdeco/geometria.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/generador.h"
#include "prueba/carpeta.h"

namespace {

using namespace lurdeco;
namespace fs = std::filesystem;

using ::prueba::Carpeta;

TEST(GeometriaTest, TamanoDominante) {
  // With no clips, or only clips of zero seconds, there is no dominant size and the default
  // stands.
  EXPECT_EQ(secuencia_dominante(Json::array()), (Tamano{1920, 1080}));
  EXPECT_EQ(secuencia_dominante(Json::parse(R"([{}, {}])")), (Tamano{1920, 1080}));
  // 10 minutes landscape against 12 minutes of phones turned -90.
  const Json cut = Json::parse(R"([{"start": 0, "end": 600},
      {"start": 0, "end": 720, "video_rotation": -90}])");
  // Seconds are added up per size after rotation: 720 s of 1920x1080 turned by -90 count as
  // 1080x1920 and beat 600 s of landscape.
  EXPECT_EQ(secuencia_dominante(cut), (Tamano{1080, 1920}));
  // Equal totals: the earlier size; 270 counts as landscape; an empty clip still enters first.
  EXPECT_EQ(secuencia_dominante(Json::parse(R"([{"clip_width": 3840, "clip_height": 2160, "start": 5, "end": 5},
      {"start": 0, "end": 10, "video_rotation": 270}, {"clip_width": 3840, "clip_height": 2160, "start": 0, "end": 10}])")),
            (Tamano{3840, 2160}));
  EXPECT_THROW(secuencia_dominante(Json::parse(R"([{"end": null}])")), std::invalid_argument);

  const Json cuatro_k = Json::parse(R"([{"clip_width": 3840, "clip_height": 2160, "end": 3}])");
  const Json movil = Json::parse(R"([{"clip_width": 1080, "clip_height": 1920, "end": 3}])");
  // The orientation decides which side is the longer one and keeps the two numbers: 3840x2160
  // asked for as vertical becomes 2160x3840. Without an orientation the dominant size is returned
  // as it is.
  EXPECT_EQ(secuencia_para(cuatro_k, "vertical"), (Tamano{2160, 3840}));
  EXPECT_EQ(secuencia_para(movil, "horizontal"), (Tamano{1920, 1080}));
  EXPECT_EQ(secuencia_para(movil, "Vertical"), (Tamano{1080, 1920}));
  EXPECT_EQ(secuencia_para(movil), (Tamano{1080, 1920}));
}

// A size, rotation or bound that is there must be a number (a null one fails, naming it); one that
// is missing reads as its default, and so does every field of a clip that is not a record.
TEST(GeometriaTest, UnCampoPresenteHaDeSerUnNumero) {
  struct Caso {
    const char* clips;
    std::string mensaje;  // empty: no failure
    Tamano tamano;
  };
  // The last two rows mix in items that are not records. They read as a default clip of zero
  // seconds, so they add no time: 3 s of 1440x1080 turned by 90 win as 1080x1440, and 1 s of a
  // turned default clip wins as 1080x1920.
  for (const Caso& k : std::vector<Caso>{
           {R"([{"end": 3, "video_rotation": null}])", "campo no numérico: video_rotation", {}},
           {R"([{"end": 3, "video_rotation": "90"}])", "campo no numérico: video_rotation", {}},
           {R"([{"start": null, "end": 3}])", "campo no numérico: start", {}},
           {R"([{"end": "3"}])", "campo no numérico: end", {}},
           {R"([{"clip_width": null, "end": 3}])", "campo no numérico: clip_width", {}},
           {R"([{"end": 3, "clip_width": 1440, "clip_height": 1080, "video_rotation": 90}, [5]])", "", {1080, 1440}},
           {R"([3, {"start": 1, "end": 2, "video_rotation": -90}])", "", {1080, 1920}},
       }) {
    SCOPED_TRACE(k.clips);
    std::string mensaje;
    Tamano t{};
    try {
      t = secuencia_dominante(Json::parse(k.clips));
    } catch (const std::invalid_argument& e) {
      mensaje = e.what();
    }
    EXPECT_EQ(mensaje, k.mensaje);
    // After a failure t is just its initial value, so the size is compared only when no message is
    // expected.
    if (k.mensaje.empty()) { EXPECT_EQ(t, k.tamano); }
  }
  EXPECT_EQ(_visto(Json::object(), Json::object(), "premiere"),
            Json::parse(R"({"clip_width": 1920, "clip_height": 1080, "video_rotation": 0})"));
  EXPECT_THROW(_visto(Json::parse(R"({"video_rotation": null})"), Json::object(), "premiere"), std::invalid_argument);
}

TEST(GeometriaTest, NombresDeSecuencia) {
  EXPECT_EQ(nombre_secuencia(), "Seleccionados 01");
  // The last flag wins over the one before it: both set give "My changes", the fifth argument
  // alone gives "Completa". Numbers are padded to two digits but never cut, as 123 shows, and an
  // unknown language falls back to the Spanish name.
  EXPECT_EQ(nombre_secuencia(7, false, "en", false, true, true), "My changes 07");
  EXPECT_EQ(nombre_secuencia(7, true, "es"), "Music 07");
  EXPECT_EQ(nombre_secuencia(3, false, "en", true), "Added 03");
  EXPECT_EQ(nombre_secuencia(123, false, "es", false, true), "Completa 123");
  EXPECT_EQ(nombre_secuencia(12, false, "fr"), "Seleccionados 12");
}

std::string menu() {
  // The prompt has no newline at the end, because the answer is typed on the same line; the
  // expected replies below are appended directly to it.
  return "\n"
         "┌─────────────────────────────────────────┐\n"
         "│        Seleccionar tipo de secuencia       │\n"
         "├─────────────────────────────────────────┤\n"
         "│  [1] 1920×1080  16:9 HD Landscape ← predeterminado\n"
         "│  [2] 1080×1920  9:16 HD Vertical\n"
         "│  [3] 1080×1080  1:1 Square\n"
         "│  [4] 3840×2160  16:9 4K Landscape\n"
         "│  [5] 2160×3840  9:16 4K Vertical\n"
         "└─────────────────────────────────────────┘\n"
         "Opción [1]: ";
}

TEST(GeometriaTest, MenuDePresets) {
  struct Caso {
    std::string entrada;
    Tamano tamano;
    std::string resto;
  };
  const std::string invalida = "  Opción inválida — usando 1920×1080\n";
  // The answer is trimmed and then matched as text, so " 2 " is valid but "02" is not. A blank
  // line takes preset 1 without a warning, while an unknown answer warns first. "4" without a
  // newline shows that a last line ended by the end of input still counts.
  for (const auto& c : std::vector<Caso>{
           {" 2 \n", {1080, 1920}, "  → Secuencia: 1080×1920 (9:16 HD Vertical)\n\n"},
           {"02\n", {1920, 1080}, invalida + "  → Secuencia: 1920×1080 (16:9 HD Landscape)\n\n"},
           {"\n", {1920, 1080}, "  → Secuencia: 1920×1080 (16:9 HD Landscape)\n\n"},
           {"   \n", {1920, 1080}, "  → Secuencia: 1920×1080 (16:9 HD Landscape)\n\n"},
           {"4", {3840, 2160}, "  → Secuencia: 3840×2160 (16:9 4K Landscape)\n\n"},
           {"6\n", {1920, 1080}, invalida + "  → Secuencia: 1920×1080 (16:9 HD Landscape)\n\n"},
       }) {
    std::istringstream entrada(c.entrada);
    std::ostringstream salida;
    EXPECT_EQ(select_sequence_preset(entrada, salida), c.tamano) << c.entrada;
    EXPECT_EQ(salida.str(), menu() + c.resto) << c.entrada;
  }
  // Input that ends before any character is not the same as a blank line: the menu is printed and
  // then the call throws instead of choosing the default.
  std::istringstream cerrada("");
  std::ostringstream salida;
  EXPECT_THROW(select_sequence_preset(cerrada, salida), std::runtime_error);
  EXPECT_EQ(salida.str(), menu());
}

TEST(GeometriaTest, InformacionDeArchivo) {
  const fs::path clip = medios_prueba::video({.duracion = 1.0, .fps = "25"});
  // The duration argument, 99, is deliberately far off: a readable file must give its own 1 s × 25
  // fps = 25 frames.
  const InfoArchivo leido = get_file_info(clip, 99);
  EXPECT_EQ(leido.cuadros, 25);
  EXPECT_DOUBLE_EQ(leido.fps, 25.0);
  const InfoArchivo falta = get_file_info("/no/existe.mp4", 12.5);
  // An unreadable file falls back to 30 fps and the given duration: 12.5 × 30 = 375 frames.
  EXPECT_EQ(falta.cuadros, 375);
  EXPECT_DOUBLE_EQ(falta.fps, 30.0);
  HAS_CV2 = false;
  const InfoArchivo sin = get_file_info(clip, 12.5);
  // HAS_CV2 is global to the process, so it is restored right after the call; left false, later
  // tests would get the estimate even for readable files.
  HAS_CV2 = true;
  EXPECT_EQ(sin.cuadros, 375);
  EXPECT_DOUBLE_EQ(sin.fps, 30.0);
}

TEST(GeometriaTest, EditorSegunElBuzonYLoInstalado) {
  struct Caso {
    std::string etiquetas;  // "" writes no file
    std::vector<std::string> instalados;
    std::string editor;
  };
  // A usable version in the file wins over what is installed: 26.5 gives premiere26 even beside a
  // 2027 folder. Major version 27 and up means premiere. If the file is missing, broken or has no
  // numeric version, the newest year among the installed folders decides, with 2027 as the same
  // threshold. With no year to go by, the answer is premiere.
  for (const auto& c : std::vector<Caso>{
           {R"({"version": "26.2.1"})", {}, "premiere26"},
           {R"({"version": "27.0"})", {}, "premiere"},
           {R"({"version": 27})", {}, "premiere"},
           {R"({"version": 26.5})", {"Adobe Premiere Pro 2027"}, "premiere26"},
           {R"({"version": "25"})", {}, "premiere26"},
           {"", {"Adobe Premiere Pro 2025"}, "premiere26"},
           {"", {"Adobe Premiere Pro 2025", "Adobe Premiere Pro 2027"}, "premiere"},
           {"", {}, "premiere"},
           {"{roto", {"Adobe Premiere Pro 2024"}, "premiere26"},
           {R"({"version": "beta"})", {"Adobe Premiere Pro 2026"}, "premiere26"},
           {R"({"colores": []})", {"Adobe Premiere Pro Beta"}, "premiere"},
       }) {
    Carpeta buzon, apps;
    if (!c.etiquetas.empty()) buzon.escribir("etiquetas.json", c.etiquetas);
    for (const auto& n : c.instalados) fs::create_directories(apps.ruta() / n);
    // The first folder does not exist, so the search must skip it and go on to the next one.
    EXPECT_EQ(editor_premiere(buzon.ruta(), {apps.ruta() / "falta", apps.ruta()}), c.editor) << c.etiquetas;
  }
}

TEST(GeometriaTest, ComoLoVeCadaEditor) {
  struct Caso {
    int ancho, alto, rotacion, marca;
    const char* editor;
    Vista vista;
  };
  // The tag (marca) matters per editor. For premiere a quarter turn swaps width and height and
  // gives the opposite rotation: 1080x1920 with tag 90 becomes 1920x1080 at -90. premiere26
  // ignores quarter turns but keeps 180, and resolve ignores both. Rotations are also normalised,
  // so 270 becomes -90 and -180 becomes 180, without touching the size.
  for (const auto& c : std::vector<Caso>{
           {1080, 1920, 0, 90, "premiere", {1920, 1080, -90}},
           {1080, 1920, 0, 90, "premiere26", {1080, 1920, 0}},
           {1080, 1920, 0, 90, "resolve", {1080, 1920, 0}},
           {1080, 1920, 0, -90, "premiere", {1920, 1080, 90}},
           {1920, 1080, 0, 180, "premiere26", {1920, 1080, 180}},
           {1920, 1080, 0, 180, "premiere", {1920, 1080, 180}},
           {1920, 1080, 0, 180, "resolve", {1920, 1080, 0}},
           {1920, 1080, -180, 0, "premiere", {1920, 1080, 180}},
           {1920, 1080, 270, 0, "premiere", {1920, 1080, -90}},
       }) {
    EXPECT_EQ(como_lo_ve(c.ancho, c.alto, c.rotacion, c.marca, c.editor), c.vista)
        << c.ancho << "x" << c.alto << " " << c.rotacion << " " << c.marca << " " << c.editor;
  }
  EXPECT_EQ(giro_en_premiere(90, 0, "premiere"), 90);
  EXPECT_THROW(como_lo_ve(1, 1, 0, 0, "avid"), std::out_of_range);
}

TEST(GeometriaTest, GirarParaPremiereTomaLoQueFaltaDelAnalisis) {
  const Json analisis = Json::parse(R"({
      "/v/a.mp4": {"metadata": {"width": 3840, "height": 2160, "rot_flag": 0}},
      "/v/movil.mov": {"metadata": {"width": 1080, "height": 1920, "rot_flag": 90, "video_rotation": 0}},
      "/v/sin.mp4": {"metadata": {"width": 0, "height": 720}}})");
  const Json clips = Json::parse(R"([
      {"video_file": "/v/a.mp4", "start": 1.5, "end": 4, "motivo": "x"},
      {"video_file": "/v/movil.mov", "clip_width": 720, "clip_height": 1280, "start": 0, "end": 2},
      {"video_file": "/v/sin.mp4"},
      {"video_file": "/v/otro.mp4", "video_rotation": 90}])");
  // Kept to prove that the function returns a changed copy and leaves the caller's clips alone.
  const Json antes = clips;
  const Json r = girar_para_premiere(clips, analisis, "premiere");
  EXPECT_EQ(clips, antes);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], Json::parse(R"({"video_file": "/v/a.mp4", "start": 1.5, "end": 4, "motivo": "x",
      "clip_width": 3840, "clip_height": 2160, "video_rotation": 0})"));
  // Its own size wins over the analysis; the tag comes from the analysis.
  EXPECT_EQ(r[1]["clip_width"], 1280);
  // 720x1280 from the clip and tag 90 from the analysis give 1280x720 at -90; using the analysis
  // size would have given 1920x1080.
  EXPECT_EQ(r[1]["clip_height"], 720);
  EXPECT_EQ(r[1]["video_rotation"], -90);
  // A width of 0 makes the analysed size unusable as a pair: both sides take their defaults, and
  // the valid 720 is dropped too.
  EXPECT_EQ(r[2]["clip_width"], 1920);
  EXPECT_EQ(r[2]["clip_height"], 1080);
  EXPECT_EQ(r[3]["video_rotation"], 90);
  EXPECT_EQ(girar_para_premiere(clips, analisis, "premiere26")[1]["clip_width"], 720);
  EXPECT_EQ(girar_para_premiere(Json::array(), analisis, "resolve"), Json::array());
}

std::string filtro(const std::string& escala, const std::string& giro) {
  const auto p = [](const std::string& id, const std::string& nombre, const std::string& min, const std::string& max,
                    const std::string& valor) {
    return "\n                          <parameter authoringApp=\"PremierePro\">"
           "\n                            <parameterid>" + id + "</parameterid><name>" + nombre + "</name>"
           "\n                            <valuemin>" + min + "</valuemin><valuemax>" + max + "</valuemax><value>" +
           valor + "</value>"
           "\n                          </parameter>";
  };
  // An empty giro leaves the rotation parameter out, which is what a filter that only scales must
  // look like.
  return "\n                    <filter>"
         "\n                      <effect>"
         "\n                        <name>Basic Motion</name><effectid>basic</effectid>"
         "\n                        <effectcategory>motion</effectcategory><effecttype>motion</effecttype>"
         "\n                        <mediatype>video</mediatype>" +
         p("scale", "Scale", "0", "1000", escala) +
         (giro.empty() ? "" : p("rotation", "Rotation", "-8640", "8640", giro)) +
         "\n                      </effect>"
         "\n                    </filter>";
}

TEST(GeometriaTest, FiltroDeMovimiento) {
  struct Caso {
    int rot, cw, ch, sw, sh;
    bool escalar;
    std::string escala, giro;  // escala "" = no filter
  };
  // Without rotation a filter appears only if scaling is asked for and changes something:
  // 4000x3000 in 1920x1080 gives 1920/4000 = 48%, the larger of the two ratios. A clip turned by
  // 90 measures 1080x1920, with ratios 177.7778% and 56.25%; the smaller fits it inside the frame,
  // and the larger, used when escalar is true, fills it. An unknown size keeps 100%.
  for (const auto& c : std::vector<Caso>{
           {0, 3840, 2160, 1920, 1080, false, "", ""},
           {0, 1920, 1080, 1920, 1080, true, "", ""},
           {0, 3840, 2160, 1920, 1080, true, "50.0", ""},
           {0, 4000, 3000, 1920, 1080, true, "48.0", ""},
           {-90, 1920, 1080, 1920, 1080, false, "56.25", "-90"},
           {90, 1920, 1080, 1920, 1080, true, "177.7778", "90"},
           {180, 1920, 1080, 1920, 1080, false, "100.0", "180"},
           {90, 0, 1080, 1920, 1080, false, "100.0", "90"},
           {0, 0, 0, 1920, 1080, true, "", ""},
       }) {
    EXPECT_EQ(motion_block(c.rot, c.cw, c.ch, c.sw, c.sh, c.escalar), c.escala.empty() ? "" : filtro(c.escala, c.giro))
        << c.rot << " " << c.cw << "x" << c.ch << " " << c.escalar;
  }
}

}  // namespace
