// Clip names nobody types but a camera, a copy tool or a user may leave: bytes that are not UTF-8,
// a line feed, quotes and the XML metacharacters. The whole road (crear, analizar, armar, enviar)
// takes them as any other name, and the timeline documents name each file by its own bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "lurdeco/tests/xml_prueba.h"
#include "media/generador.h"
#include "motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;
using prueba_motor::correr;

// The file paths of a timeline document's `pathurl` elements, their percent escapes undone.
std::set<std::string> archivos_del_documento(const fs::path& xml) {
  xml_prueba::Documento d(xml);
  std::set<std::string> r;
  xml_prueba::recorrer(d.raiz(), [&](xmlNode* n) {
    if (xml_prueba::nombre(n) != "pathurl") return;
    const std::string u = xml_prueba::texto(n);
    EXPECT_EQ(u.rfind("file://", 0), 0u) << u;
    std::string ruta;
    for (std::size_t i = 7; i < u.size(); ++i) {
      if (u[i] == '%' && i + 2 < u.size()) {
        ruta += static_cast<char>(std::stoi(u.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        ruta += u[i];
      }
    }
    r.insert(ruta);
  });
  return r;
}

TEST(NombresDeClip, ElCaminoEnteroConBytesNoUtf8SaltoDeLineaYMetacaracteres) {
  Carpeta c;
  const fs::path cam = c / "Cam";
  fs::create_directories(cam);
  const std::vector<std::string> nombres = {std::string("a\xff\xfe") + "b.mp4", "new\nline.mp4",
                                            "q\"uo'te <&> ]]>.mp4"};
  const std::vector<std::string> patrones = {"testsrc2", "smptebars", "mandelbrot"};
  std::vector<std::string> rutas;
  for (std::size_t i = 0; i < nombres.size(); ++i) {
    medios_prueba::Video v;
    v.duracion = 3.0;
    v.patron = patrones[i];
    v.audio.tipo = medios_prueba::TipoAudio::seno;
    v.audio.frecuencia = 440.0 + 200.0 * static_cast<double>(i);
    char hora[40];
    std::snprintf(hora, sizeof hora, "2024-05-01T10:%02d:00.000000Z", static_cast<int>(5 * i));
    v.creacion = hora;
    fs::copy_file(medios_prueba::video(v), cam / nombres[i]);
    rutas.push_back((cam / nombres[i]).string());
  }
  const std::set<std::string> todas(rutas.begin(), rutas.end());
  const std::string p = (c / "proyecto").string();

  auto r = correr({"crear", "--proyecto", p, "--nombre", "Nombres", "--camara", "A=" + cam.string(), "--sin-transcribir"});
  ASSERT_EQ(r.codigo, 0) << r.error;
  r = correr({"analizar", "--proyecto", p});
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json fa = herramientas::leer_json(fs::path(p) / "footage_analysis.json");
  std::set<std::string> analizadas;
  for (const auto& [ruta, fila] : fa.items()) analizadas.insert(ruta);
  EXPECT_EQ(analizadas, todas);

  r = correr({"armar", "--proyecto", p});
  ASSERT_EQ(r.codigo, 0) << r.error.substr(r.error.size() > 3000 ? r.error.size() - 3000 : 0);
  EXPECT_EQ(r.eventos.back()["estado"], "ok");
  EXPECT_EQ(r.resultado()["planos"], 3);
  const Json plan = herramientas::leer_json(fs::path(p) / "edit_plan.json");
  std::vector<std::string> en_el_corte;
  for (const Json& clip : plan["timeline"])
    en_el_corte.push_back(clip["video_file"].get<std::string>());
  EXPECT_EQ(en_el_corte, rutas);  // in the order they were shot
  EXPECT_EQ(archivos_del_documento(fs::path(p) / "timeline.xml"), todas);
  EXPECT_EQ(correr({"estado", "--proyecto", p}).resultado()["corte"], true);

  r = correr({"enviar", "--proyecto", p, "--espera", "0"},
             {{"RUVO_CONECTOR_DIR", (c / "buzon").string()}, {"XDG_DATA_HOME", (c / "datos").string()}});
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(archivos_del_documento(fs::path(p) / "timeline_envio.xml"), todas);
}

}  // namespace
