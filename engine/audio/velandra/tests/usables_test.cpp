#include "velandra/usables.h"

#include <gtest/gtest.h>

namespace velandra {
namespace {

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
  sin_copia.erase("audio_corregido");
  f["/rec/sin_copia.WAV"] = sin_copia;
  Json con_saltos = fina();
  con_saltos["sincronia"]["saltos"] = Json::array({Json::array({100.0, 0.5})});
  f["/rec/saltos.WAV"] = con_saltos;
  Json por_clip = fina();
  por_clip["sincronia"] = {{"estado", "aproximado"}, {"por_clip", {{"/cam/C0007.MP4", confirmado(42.0)}}}};
  por_clip["nivel_db"] = 0;
  f["/rec/por_clip.WAV"] = por_clip;
  Json de_anclaje = fina();
  de_anclaje["sincronia"].erase("epoch");
  f["/rec/anclaje.WAV"] = de_anclaje;
  Json nada = fina();
  nada["sincronia"]["estado"] = "aproximado";
  f["/rec/nada.WAV"] = nada;

  const auto u = audios_usables(f);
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
  const Json anclaje = {{"estado", "anclado"}, {"epoch", 500.0}, {"correccion_camaras", {{"2", 10.0}}}};
  f["/rec/voz.WAV"] = {{"clase", "voz"}, {"duracion_s", 300.0}, {"anclaje", anclaje}};
  f["/rec/sin_voz.WAV"] = {{"clase", "sin_voz"}, {"anclaje", {{"estado", "anclado"}, {"epoch", 700.0}}}};
  f["/rec/vacio.WAV"] = {{"clase", "vacio"}, {"anclaje", anclaje}};
  f["/rec/voz_D.WAV"] = {{"clase", "voz"}, {"duplicado_de", "/rec/voz.WAV"}, {"anclaje", anclaje}};
  f["/rec/suelto.WAV"] = {{"clase", "voz"}, {"anclaje", {{"estado", "sin_anclar"}, {"epoch", 500.0}}}};
  const Json footage = {
      {"/cam/a.MP4", {{"type", "video"}, {"recording_start_time", 520.0}, {"metadata", {{"camera_id", 2}}}}},
      {"/cam/b.MP4", {{"type", "video"}, {"recording_start_time", 530.0}, {"metadata", {{"camera_id", "3"}}}}},
      {"/cam/c.MP4", {{"type", "video"}, {"recording_start_time", nullptr}, {"metadata", {{"camera_id", 2}}}}},
      {"/cam/roto", 7}};
  const auto u = audios_aproximados(f, footage);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].ruta, "/rec/voz.WAV");
  EXPECT_EQ(u[0].archivo, "/rec/voz.WAV");
  EXPECT_EQ(u[0].camaras, std::nullopt);
  EXPECT_EQ(u[0].epoch, 500.0);
  // Camera id 2 matches the correction stored under "2".
  EXPECT_EQ(u[0].propios, (std::map<std::string, double>{{"/cam/a.MP4", 30.0}}));
  EXPECT_DOUBLE_EQ(u[0].nivel, -99.0);
  EXPECT_EQ(u[1].ruta, "/rec/sin_voz.WAV");
  EXPECT_TRUE(u[1].propios.empty());
  // Without footage no own positions.
  EXPECT_TRUE(audios_aproximados(f).at(0).propios.empty());
  EXPECT_TRUE(audios_aproximados(nullptr).empty());
}

}  // namespace
}  // namespace velandra
