/*
 * Checks how recorder entries become corrected copies: which ones reach the copy maker, with what
 * drift, length and jumps, and what is written back to each entry. The tests build JSON entries
 * keyed by path and hand them to preparar_copias together with a fake maker, which logs the call
 * and picks its outcome from the file name. The entries are changed in place, so assertions look
 * at three places: the entries, the returned subset and the captured notices. Copy naming, saving
 * with no entries and progress rounding are checked separately.
 */
#include <gtest/gtest.h>

#include "prueba/carpeta.h"
#include "velandra/copias.h"
#include "velandra/por_clip.h"
#include "velandra/resultados.h"

namespace velandra {
namespace {

using herramientas::Json;

// Takes its argument by value, so setting "estado" touches only the local copy and replaces
// whatever state the caller passed.
Json usable(Json sincronia = Json::object()) {
  sincronia["estado"] = "fino";
  return {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}}}, {"sincronia", sincronia}, {"duracion_s", 600.0}};
}

// Stands in for the copy maker: answers by the recorder's name and keeps each call.
struct CopiaFalsa {
  struct Llamada {
    std::string origen, destino;
    double deriva, dur;
    Json saltos;
  };
  std::vector<Llamada> llamadas;
  // The returned function holds `this`, so the fake must outlive it. The call is logged before the
  // outcome is chosen, which is why a throwing or failing copy still counts in `llamadas`. With no
  // declared return type, each return has to spell out the same optional type.
  HacerCopia funcion() {
    return [this](const fs::path& o, const fs::path& d, double ppm, double dur, const Json& saltos) {
      llamadas.push_back({o.string(), d.string(), ppm, dur, saltos});
      const std::string n = o.filename().string();
      if (n.rfind("lleno", 0) == 0) throw SinEspacioCopia(o.string());
      if (n.rfind("falla", 0) == 0) return std::optional<fs::path>();
      if (n.rfind("tal", 0) == 0) return std::optional<fs::path>(o);
      return std::optional<fs::path>(d);
    };
  }
};

class Copias : public ::testing::Test {
 protected:
  void SetUp() override {
    fijar_salida_avisos([this](const std::string& l) { avisos_.push_back(l); });
  }
  // The sink set in SetUp captures this fixture; resetting it keeps later notices from reaching a
  // destroyed object.
  void TearDown() override { fijar_salida_avisos({}); }
  std::vector<std::string> avisos_;
  CopiaFalsa copia_;
};

TEST_F(Copias, EstadosDeCadaArchivo) {
  Json fichas = Json::object();
  // The top-level drift is null and so is c1's, so the 7.5 expected below can only come from c2.
  fichas["/a/detalle.wav"] = usable({{"deriva_ppm", nullptr},
                                     {"detalle", {{"c1", {{"deriva_ppm", nullptr}}},
                                                  {"c2", {{"estado", "aproximado"}, {"deriva_ppm", 7.5}}}}},
                                     {"saltos", Json::parse("[[10.0, 0.5]]")}});
  fichas["/a/menos.wav"] = usable({{"deriva_ppm", -4.0}});
  fichas["/a/tal.wav"] = usable();
  // Has no "anclaje", sync state or duration, only a placed clip. It is still copied, with length
  // 0.0 and the clip's 20 ppm, but is left out of the result and gets no notice.
  fichas["/a/clips.wav"] = {{"clase", "voz"},
                            {"sincronia", {{"por_clip", {{"/v/C1.MP4", {{"ok", true}, {"pos_s", 3.0}, {"deriva_ppm", 20.0}}}}}}}};
  fichas["/a/nada.wav"] = {{"clase", "voz"}};
  fichas["/a/lleno.wav"] = usable();
  // Leftovers of an earlier copy: running out of space must drop both fields and leave the mark.
  fichas["/a/lleno.wav"]["audio_corregido"] = "/viejo.wav";
  fichas["/a/lleno.wav"]["factor_copia"] = 1.1;
  fichas["/a/falla.wav"] = usable();
  // The opposite case: a plain failure keeps the earlier copy but clears the old no-space mark.
  fichas["/a/falla.wav"]["audio_corregido"] = "/anterior.wav";
  fichas["/a/falla.wav"]["copia_fallo"] = "sin_espacio";

  const Json r = preparar_copias(fichas, "/out", std::nullopt, nullptr, copia_.funcion());
  EXPECT_EQ(r.size(), 5u);
  EXPECT_FALSE(r.contains("/a/clips.wav"));
  // Indexes into `llamadas` follow the order in which the entries were inserted above, so moving
  // one shifts them.
  ASSERT_EQ(copia_.llamadas.size(), 6u);  // not the file without clips
  EXPECT_EQ(copia_.llamadas[0].destino, "/out/detalle_corregido.wav");
  EXPECT_EQ(copia_.llamadas[0].deriva, 7.5);
  EXPECT_EQ(copia_.llamadas[0].dur, 600.0);
  EXPECT_EQ(copia_.llamadas[0].saltos, Json::parse("[[10.0, 0.5]]"));
  EXPECT_TRUE(copia_.llamadas[1].saltos.is_null());
  EXPECT_EQ(copia_.llamadas[3].deriva, 20.0);  // deriva_de for a file copied for its clips
  EXPECT_EQ(copia_.llamadas[3].dur, 0.0);

  const Json& d = fichas["/a/detalle.wav"];
  EXPECT_EQ(d["audio_corregido"], "/out/detalle_corregido.wav");
  // Factor is 1 + ppm / 1,000,000: 7.5 gives 1.0000075, and -4 gives 0.999996 below.
  EXPECT_DOUBLE_EQ(d["factor_copia"].get<double>(), 1.0000075);
  EXPECT_EQ(r["/a/detalle.wav"], d);  // the result carries the new fields
  EXPECT_DOUBLE_EQ(fichas["/a/menos.wav"]["factor_copia"].get<double>(), 0.999996);
  EXPECT_EQ(fichas["/a/tal.wav"]["audio_corregido"], "/a/tal.wav");
  // The maker returned the source path itself, so the recording is used as it is and no factor is
  // stored.
  EXPECT_FALSE(fichas["/a/tal.wav"].contains("factor_copia"));
  EXPECT_DOUBLE_EQ(fichas["/a/clips.wav"]["factor_copia"].get<double>(), 1.00002);
  EXPECT_EQ(fichas["/a/nada.wav"], (Json{{"clase", "voz"}}));
  EXPECT_EQ(fichas["/a/lleno.wav"]["copia_fallo"], "sin_espacio");
  EXPECT_FALSE(fichas["/a/lleno.wav"].contains("audio_corregido"));
  EXPECT_FALSE(fichas["/a/lleno.wav"].contains("factor_copia"));
  EXPECT_EQ(fichas["/a/falla.wav"]["audio_corregido"], "/anterior.wav");
  EXPECT_FALSE(fichas["/a/falla.wav"].contains("copia_fallo"));

  const std::vector<std::string> lineas = {
      "[audio]   detalle.wav → copia al ritmo de la cámara (+7.5 ppm)",
      "[audio]   menos.wav → copia al ritmo de la cámara (-4.0 ppm)",
      "[audio]   tal.wav → se usa tal cual",
  };
  EXPECT_EQ(avisos_, lineas);

  // A run that now finds room clears the mark.
  fichas["/a/lleno.wav"].erase("audio_corregido");
  // The new key matches none of the fake's special prefixes, so the same entry, still marked
  // "sin_espacio", now succeeds.
  Json una = {{"/a/sitio.wav", fichas["/a/lleno.wav"]}};
  preparar_copias(una, "/out", std::nullopt, nullptr, copia_.funcion());
  EXPECT_FALSE(una["/a/sitio.wav"].contains("copia_fallo"));
  EXPECT_EQ(una["/a/sitio.wav"]["audio_corregido"], "/out/sitio_corregido.wav");
}

TEST_F(Copias, SoloLosClipsDeVoz) {
  Json con_clip = usable({{"por_clip", {{"/v/C1.MP4", {{"ok", true}, {"pos_s", 1.0}}}}}});
  Json fichas = {{"/a/x.wav", con_clip}, {"/a/y.wav", usable()}};
  // An empty set differs from nullopt: it allows no copies, whereas nullopt applies no clip
  // filter. Both entries are still returned.
  EXPECT_EQ(preparar_copias(fichas, "/o", std::set<std::string>{}, nullptr, copia_.funcion()).size(), 2u);
  EXPECT_TRUE(copia_.llamadas.empty());
  preparar_copias(fichas, "/o", std::set<std::string>{"/v/C1.MP4"}, nullptr, copia_.funcion());
  ASSERT_EQ(copia_.llamadas.size(), 1u);
  EXPECT_EQ(copia_.llamadas[0].origen, "/a/x.wav");
}

// Names clash on the stem, ignoring case, folder and extension, and then both files get a tag. The
// second argument may be an array of paths or an object keyed by them.
TEST(NombreCopia, ChoquesDeNombre) {
  // Tags: the first 6 hex digits of SHA-1 of each path (Python's hashlib).
  const Json todas = Json::array({"/a/ZOOM0002.WAV", "/b/zoom0002.mp3", "/c/ZOOM0003.WAV"});
  EXPECT_EQ(nombre_copia("/a/ZOOM0002.WAV", todas), "ZOOM0002_af30ee_corregido.wav");
  EXPECT_EQ(nombre_copia("/b/zoom0002.mp3", todas), "zoom0002_ee91c2_corregido.wav");
  EXPECT_EQ(nombre_copia("/c/ZOOM0003.WAV", todas), "ZOOM0003_corregido.wav");
  const Json mapa = {{"/a/ZOOM0002.WAV", 1}, {"/c/ZOOM0003.WAV", 2}};
  EXPECT_EQ(nombre_copia("/a/ZOOM0002.WAV", mapa), "ZOOM0002_corregido.wav");
}

TEST_F(Copias, CopiasYGuardarSinArchivos) {
  prueba::Carpeta c;
  Json fichas = Json::object();
  Json& r = _copias_y_guardar(fichas, c.ruta(), c / "velandra", std::string("/audio"), false, std::nullopt,
                              copia_.funcion());
  // The same object must come back, not a copy, and the JSON is saved even when there are no
  // entries.
  EXPECT_EQ(&r, &fichas);
  EXPECT_TRUE(fs::exists(c / "velandra.json"));
  ASSERT_EQ(avisos_.size(), 1u);
  EXPECT_EQ(avisos_[0], "[audio] listo. 0 archivo(s) sirven para reemplazar audio de discurso.");
}

TEST(Avance, PasosDeMil) {
  // Thousandths, capped at 1000 but not at zero, with ties going to the even number: 12.5 gives 12
  // and 13.5 gives 14.
  const std::pair<double, long long> casos[] = {{1.7, 1000}, {0.29, 290}, {0.94, 940}, {0.0125, 12},
                                                {0.0135, 14}, {-0.01, -10}, {1.0, 1000}};
  for (const auto& [f, p] : casos) EXPECT_EQ(pasos_de(f), p) << f;
  EXPECT_NO_THROW(_avance(0.5, "copias"));
}

}  // namespace
}  // namespace velandra
