// The analyser's options of `ruvo analizar`, taken from the project manifest.
#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "ruvo/analizar.h"

namespace {

using herramientas::Json;
namespace fs = std::filesystem;

// Feeds manifests built in memory straight to the mapping function, so each row isolates how one
// key, or a pair of keys, becomes analyser options.
TEST(OpcionesAnalisis, DelManifiesto) {
  const fs::path d = "/p/evento";
  // Of these five entries only two yield a folder: a non-text `carpeta`, an entry that is not an
  // object and one without the key are skipped without an error, while "-raro" is kept despite its
  // leading dash.
  const Json camaras = Json::array({{{"carpeta", "/f/a"}}, {{"carpeta", 3}}, "x", {{"otra", "/f/c"}}, {{"carpeta", "-raro"}}});
  struct Caso {
    const char* nombre;
    Json p;
    std::vector<std::string> folders;
    std::optional<std::string> manifest, idiomas;
    bool no_transcribe;
  };
  // An absent `transcribir` leaves transcription on, but null turns it off just as false does.
  // `dias` set to true replaces the camera folders with the path of dias.json; false falls back to
  // them.
  const std::vector<Caso> casos = {
      {"vacío", Json::object(), {}, std::nullopt, std::nullopt, false},
      {"cámaras", {{"camaras", camaras}}, {"/f/a", "-raro"}, std::nullopt, std::nullopt, false},
      {"días antes que cámaras", {{"dias", true}, {"camaras", camaras}}, {}, "/p/evento/dias.json", std::nullopt, false},
      {"días en falso", {{"dias", false}, {"camaras", camaras}}, {"/f/a", "-raro"}, std::nullopt, std::nullopt, false},
      {"sin transcribir", {{"transcribir", false}}, {}, std::nullopt, std::nullopt, true},
      {"transcribir nulo", {{"transcribir", nullptr}}, {}, std::nullopt, std::nullopt, true},
      {"idioma", {{"idioma", "español, hebreo"}}, {}, std::nullopt, "español, hebreo", false},
      // Empty text is passed on as it is (the analysis then reads the project's languages).
      {"idioma vacío, cámaras no lista", {{"idioma", ""}, {"camaras", "no"}}, {}, std::nullopt, "", false},
      {"idioma número", {{"idioma", 7}}, {}, std::nullopt, std::nullopt, false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and `nombre` tells
  // which row failed.
  for (const auto& c : casos) {
    const ostrival::OpcionesAnalisis o = ruvo::_opciones_analisis(d, c.p);
    EXPECT_EQ(o.folders, c.folders) << c.nombre;
    EXPECT_EQ(o.manifest, c.manifest) << c.nombre;
    EXPECT_EQ(o.idiomas, c.idiomas) << c.nombre;
    EXPECT_EQ(o.no_transcribe, c.no_transcribe) << c.nombre;
    EXPECT_EQ(o.output_dir, d.string()) << c.nombre;
    // The rest keeps the analyser's own defaults.
    EXPECT_EQ(o.model, "base") << c.nombre;
    // Joined with ||, a failure here names the row but not the option that was set.
    EXPECT_FALSE(o.force_rescan || o.verbose_timestamps || o.no_auto_sync) << c.nombre;
    EXPECT_FALSE(o.cam_offsets || o.assume_tz || o.calibration) << c.nombre;
  }
}

}  // namespace
