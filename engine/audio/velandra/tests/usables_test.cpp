/*
 * Checks how rows of recorder analysis are turned into the lists that audios_usables and
 * audios_aproximados return. The first test starts from one row that passes and changes a field or
 * two per case, so a failure points at one entry rule. The second builds real footage rows from
 * small generated clips, then damages some of them, to check the per-clip positions worked out
 * from camera corrections. Results are compared by index, because both functions return the kept
 * rows in the order they were inserted.
 */
#include "velandra/usables.h"

#include <gtest/gtest.h>

#include "analizadas.h"
#include "media/generador.h"
#include "prueba/carpeta.h"

namespace velandra {
namespace {

// The two epochs differ on purpose: 1000.0 from the synchronisation and 900.0 from the anchoring,
// so the value that comes out tells which one was used.
Json fina(std::vector<std::string> camaras = {"C0001"}) {
  return {{"clase", "voz"},
          {"duracion_s", 600.0},
          {"nivel_db", -23.5},
          {"audio_corregido", "/datos/velandra/Z0001_corregido.wav"},
          {"anclaje", {{"estado", "anclado"}, {"epoch", 900.0}}},
          {"sincronia", {{"estado", "fino"}, {"epoch", 1000.0}, {"camaras", camaras}, {"saltos", Json::array()}}}};
}

Json confirmado(double pos) { return {{"pos_s", pos}, {"ok", true}, {"motivo", ""}}; }

TEST(Usables, ReglasDeEntrada) {
  Json f = Json::object();
  f["/rec/fina.WAV"] = fina();
  Json sin_copia = fina();
  // A row with no corrected copy is left out of the result, even though its synchronisation is
  // fine.
  sin_copia.erase("audio_corregido");
  f["/rec/sin_copia.WAV"] = sin_copia;
  Json con_saltos = fina();
  con_saltos["sincronia"]["saltos"] = Json::array({Json::array({100.0, 0.5})});
  f["/rec/saltos.WAV"] = con_saltos;
  Json por_clip = fina();
  // This replaces the whole synchronisation, so its epoch and cameras go too. The anchoring still
  // says 900.0, yet the result must have no epoch: the fallback does not apply to a row measured
  // clip by clip.
  por_clip["sincronia"] = {{"estado", "aproximado"}, {"por_clip", {{"/cam/C0007.MP4", confirmado(42.0)}}}};
  por_clip["nivel_db"] = 0;
  f["/rec/por_clip.WAV"] = por_clip;
  Json de_anclaje = fina();
  de_anclaje["sincronia"].erase("epoch");
  f["/rec/anclaje.WAV"] = de_anclaje;
  Json nada = fina();
  // Approximate and with no per-clip measurements, the row offers no position and is dropped,
  // although both epochs are still in it.
  nada["sincronia"]["estado"] = "aproximado";
  f["/rec/nada.WAV"] = nada;

  const auto u = audios_usables(f);
  // Six rows go in; the one without a copy and the approximate one without clips drop out.
  ASSERT_EQ(u.size(), 4u);
  EXPECT_EQ(u[0].ruta, "/rec/fina.WAV");
  EXPECT_EQ(u[0].epoch, 1000.0);
  EXPECT_EQ(u[0].camaras, std::set<std::string>{"C0001"});
  EXPECT_DOUBLE_EQ(u[0].largo, 600.0);
  EXPECT_DOUBLE_EQ(u[0].nivel, -23.5);
  EXPECT_EQ(u[0].archivo, "/datos/velandra/Z0001_corregido.wav");
  // Dropouts: kept, but with no file position.
  EXPECT_EQ(u[1].ruta, "/rec/saltos.WAV");
  EXPECT_EQ(u[1].epoch, std::nullopt);
  // An empty set is not the same as no set: here no camera is covered, while the approximate list
  // below leaves the field unset.
  ASSERT_TRUE(u[1].camaras.has_value());
  EXPECT_TRUE(u[1].camaras->empty());
  // Measured clip by clip only; nivel_db 0 reads as none.
  EXPECT_EQ(u[2].ruta, "/rec/por_clip.WAV");
  EXPECT_EQ(u[2].epoch, std::nullopt);
  EXPECT_TRUE(u[2].camaras->empty());
  EXPECT_EQ(u[2].propios, (std::map<std::string, double>{{"/cam/C0007.MP4", 42.0}}));
  EXPECT_DOUBLE_EQ(u[2].nivel, -99.0);
  // No sync epoch: the anchoring's counts.
  EXPECT_EQ(u[3].ruta, "/rec/anclaje.WAV");
  EXPECT_EQ(u[3].epoch, 900.0);

  EXPECT_TRUE(audios_usables(nullptr).empty());
  EXPECT_TRUE(audios_usables(Json::object()).empty());
}

TEST(Usables, Aproximados) {
  Json f = Json::object();
  // Rows of the footage analyser: two clips of camera folder "A", one of "B".
  ::prueba::Carpeta d;
  medios_prueba::Grabacion g;
  g.duracion = 2.0;
  const auto sonido = medios_prueba::wav(g);
  constexpr long long kT0 = 1714557600;
  Json footage = prueba::filas_de_analisis(
      d.ruta(), {{"A", "a.MP4", sonido, kT0 + 520}, {"B", "b.MP4", sonido, kT0 + 530}, {"A", "c.MP4", sonido, kT0 + 540}});
  const std::string a = (d / "A" / "a.MP4").string(), b = (d / "B" / "b.MP4").string(), c = (d / "A" / "c.MP4").string();
  ASSERT_EQ(footage.size(), 3u);
  const std::string id_a = footage[a]["camera_id"].get<std::string>();
  // The corrections are looked up by camera id, so equal ids would give B's clip the correction
  // meant for A.
  ASSERT_NE(footage[b]["camera_id"], id_a);
  // A clip without a start, a camera id written as a number, and a row that is not a record.
  footage[c]["recording_start_time"] = nullptr;
  // The copy keeps the start time of B's clip, so its expected position is 530 + 20 - 500 = 50 s.
  Json numerada = footage[b];
  numerada["camera_id"] = 2;
  footage["/cam/numerada.MP4"] = numerada;
  footage["/cam/roto"] = 7;
  const double epoch = static_cast<double>(kT0) + 500.0;
  const Json anclaje = {{"estado", "anclado"}, {"epoch", epoch}, {"correccion_camaras", {{id_a, 10.0}, {"2", 20.0}}}};
  f["/rec/voz.WAV"] = {{"clase", "voz"}, {"duracion_s", 300.0}, {"anclaje", anclaje}};
  // A recording without voice still counts when it is anchored. It has no camera corrections, so
  // its own positions stay empty.
  f["/rec/sin_voz.WAV"] = {{"clase", "sin_voz"}, {"anclaje", {{"estado", "anclado"}, {"epoch", 700.0}}}};
  f["/rec/vacio.WAV"] = {{"clase", "vacio"}, {"anclaje", anclaje}};
  f["/rec/voz_D.WAV"] = {{"clase", "voz"}, {"duplicado_de", "/rec/voz.WAV"}, {"anclaje", anclaje}};
  // The state decides, not the presence of an epoch: this row has one and is still left out.
  f["/rec/suelto.WAV"] = {{"clase", "voz"}, {"anclaje", {{"estado", "sin_anclar"}, {"epoch", 500.0}}}};
  const auto u = audios_aproximados(f, footage);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].ruta, "/rec/voz.WAV");
  EXPECT_EQ(u[0].archivo, "/rec/voz.WAV");
  EXPECT_EQ(u[0].camaras, std::nullopt);
  EXPECT_EQ(u[0].epoch, epoch);
  // Camera A's clip by its correction; camera id 2 matches the correction stored under "2".
  const double t_a = footage[a]["recording_start_time"].get<double>(), t_b = footage[b]["recording_start_time"].get<double>();
  // Three footage rows must be missing here: B's own clip has no correction under its id, c has no
  // start, and the last is not a record.
  EXPECT_EQ(u[0].propios, (std::map<std::string, double>{{a, t_a + 10.0 - epoch}, {"/cam/numerada.MP4", t_b + 20.0 - epoch}}));
  // Worked out by hand: the clip starts at 520, the correction adds 10 and the recording starts at
  // 500, which leaves 30 s.
  EXPECT_NEAR(u[0].propios.at(a), 30.0, 1e-6);
  EXPECT_DOUBLE_EQ(u[0].nivel, -99.0);
  EXPECT_EQ(u[1].ruta, "/rec/sin_voz.WAV");
  EXPECT_TRUE(u[1].propios.empty());
  // Without footage no own positions.
  EXPECT_TRUE(audios_aproximados(f).at(0).propios.empty());
  EXPECT_TRUE(audios_aproximados(nullptr).empty());
}

}  // namespace
}  // namespace velandra
