// A speech filmed whole by two cameras of a generated day and marked by hand on both, through the
// engine's commands (`crear`, `analizar`, `decidir-discursos --marcar`, `armar`): the two angles
// hear one sound and stack, the speech plays once, at 30, 60 and 150 s alike. A third camera of the
// same moment hears other words: it is marked too, stays alone on the main track and the table's
// review list names it. With A alone marked, the hand-marked layer takes B in as A's angle and
// leaves C out.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "lurdeco/tests/xml_prueba.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;
using prueba_motor::correr;

// Numbers read aloud by espeak-ng under quiet pink noise of seed `semilla`: `largo` + 10 s of
// a day's sound.
fs::path sonido(int a, int b, unsigned semilla, double largo) {
  std::string texto;
  for (int i = 1; i <= 400; ++i) texto += std::to_string(i * a + b) + (i % 6 == 0 ? ". " : " ");
  medios_prueba::Grabacion voz;
  voz.duracion = largo + 10.0;
  voz.tipo = medios_prueba::TipoSonido::voz;
  voz.texto = texto;
  voz.tasa = 48000;
  const std::string ruido =
      "anoisesrc=c=pink:a=0.02:r=48000:seed=" + std::to_string(semilla) + ":d=" + std::to_string(largo + 10.0);
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", ruido, "-i", medios_prueba::wav(voz).string(), "-filter_complex",
                                    "[0:a][1:a]amix=inputs=2:normalize=0:duration=first[a]", "-map", "[a]", "-ac", "1", "-c:a",
                                    "pcm_s16le"},
                                   "wav");
}

// One camera's clip of the speech: `largo` s of `dia` from its second 5, started at 18:00:05 by
// the camera's clock, at 10 frames a second; `volumen` in dB.
fs::path clip(const std::string& patron, const fs::path& dia, double largo, int volumen) {
  const std::string d = std::to_string(largo);
  return medios_prueba::por_ffmpeg({"-f", "lavfi", "-i", patron + "=size=320x180:rate=10:duration=" + d, "-ss", "5", "-t", d,
                                    "-i", dia.string(), "-map", "0:v", "-map", "1:a", "-af",
                                    "volume=" + std::to_string(volumen) + "dB", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                                    "aac", "-ar", "48000", "-shortest", "-metadata", "creation_time=2024-05-01T18:00:05.000000Z"},
                                   "mp4");
}

std::string cola(const std::string& s) { return s.substr(s.size() > 3000 ? s.size() - 3000 : 0); }

// The video items of the timeline document's sequence, by file name: (track number, record start, end) in frames.
std::map<std::string, std::vector<std::vector<long long>>> items_de_video(const fs::path& xml) {
  using namespace xml_prueba;
  Documento d(xml);
  std::map<std::string, std::string> rutas;
  recorrer(d.raiz(), [&](xmlNode* n) {
    if (nombre(n) == "file" && hijo(n, "pathurl")) rutas[atributo(n, "id")] = texto(hijo(n, "pathurl"));
  });
  std::map<std::string, std::vector<std::vector<long long>>> r;
  recorrer(d.raiz(), [&](xmlNode* s) {
    if (nombre(s) != "sequence") return;
    long long pista = 0;
    for (xmlNode* t : hijos(hijo(hijo(s, "media"), "video"), "track")) {
      ++pista;
      for (xmlNode* c : hijos(t, "clipitem")) {
        const std::string u = hijo(c, "file") ? rutas[atributo(hijo(c, "file"), "id")] : "";
        r[u.substr(u.find_last_of('/') + 1)].push_back(
            {pista, std::stoll(texto(hijo(c, "start"))), std::stoll(texto(hijo(c, "end")))});
      }
    }
  });
  return r;
}

TEST(DiscursosApilados, DosAngulosMarcadosDeUnSonidoSeApilanACualquierLargo) {
  // Nobody is in the pictures and nothing here looks at people.
  const prueba::Entorno sin_personas("RUVO_PERSONAS_ANALISIS", "0");
  for (const double largo : {30.0, 60.0, 150.0}) {
    const std::string caso = std::to_string(static_cast<int>(largo)) + " s";
    const fs::path dia = sonido(37, 11, 7, largo), otro = sonido(53, 7, 8, largo);
    Carpeta tmp;
    const std::map<std::string, fs::path> camaras = {
        {"A", clip("testsrc2", dia, largo, 0)}, {"B", clip("smptebars", dia, largo, -4)}, {"C", clip("testsrc", otro, largo, 0)}};
    const fs::path p = tmp / "proyecto";
    std::vector<std::string> crear = {"crear", "--proyecto", p.string(), "--nombre", "Discurso", "--sin-transcribir"};
    std::map<std::string, std::string> video;
    for (const auto& [cam, origen] : camaras) {
      fs::create_directories(tmp / cam);
      video[cam] = (tmp / cam / (cam + "001.MP4")).string();
      fs::copy_file(origen, video[cam]);
      crear.insert(crear.end(), {"--camara", cam + "=" + (tmp / cam).string()});
    }
    auto c = correr(crear);
    ASSERT_EQ(c.codigo, 0) << caso << ": " << c.error;
    c = correr({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(c.codigo, 0) << caso << ": " << cola(c.error);
    c = correr({"decidir-discursos", "--proyecto", p.string(), "--marcar", video["A"], "--marcar", video["B"], "--marcar",
                video["C"]});
    ASSERT_EQ(c.codigo, 0) << caso << ": " << c.error;
    const Json manuales = c.resultado()["manuales"];
    c = correr({"armar", "--proyecto", p.string()});
    ASSERT_EQ(c.codigo, 0) << caso << ": " << cola(c.error);

    const Json plan = herramientas::leer_json(p / "edit_plan.json");
    std::map<std::string, Json> por_camara;
    for (const Json& e : plan["timeline"])
      for (const auto& [cam, vf] : video)
        if (e["video_file"] == vf) por_camara[cam] = e;
    ASSERT_EQ(por_camara.size(), 3u) << caso << ": " << plan["timeline"].dump(1);
    // A and B: one block, the speech once, B above A in sync.
    const Json& a = por_camara["A"];
    const Json& b = por_camara["B"];
    EXPECT_EQ(a.value("track", -1), 0) << caso;
    EXPECT_EQ(b.value("track", -1), 1) << caso << ": " << b.dump() << "\n" << cola(c.error);
    EXPECT_EQ(b.value("stack_ref", ""), video["A"]) << caso;
    EXPECT_EQ(b.value("sync_metodo", ""), "audio_ventanas") << caso;
    EXPECT_NEAR(b.value("sync_ajuste_s", 9.0), 0.0, 0.005) << caso;
    EXPECT_NEAR(a.value("block_span_s", 0.0), largo, 0.05) << caso;
    // C: alone on the main track, unsynced, and named in the review list.
    const Json& otra = por_camara["C"];
    EXPECT_FALSE(otra.contains("track")) << caso << ": " << otra.dump();
    EXPECT_EQ(otra.value("sync_confianza", 9.0), 0.0) << caso;
    const Json revisar = herramientas::leer_json(p / "mesa.json")["revisar"];
    std::vector<std::string> sin_sincronia;
    for (const Json& x : revisar)
      if (x["c"] == "angulo_marcado_sin_sincronia") sin_sincronia.push_back(x["n"].get<std::string>());
    EXPECT_EQ(sin_sincronia, std::vector<std::string>{"C001.MP4"}) << caso << ": " << revisar.dump();

    // The timeline document: B on the track above A over the same frames, C after them.
    const auto items = items_de_video(p / "timeline.xml");
    ASSERT_EQ(items.count("A001.MP4") + items.count("B001.MP4") + items.count("C001.MP4"), 3u) << caso;
    ASSERT_EQ(items.at("A001.MP4").size(), 1u) << caso;
    ASSERT_EQ(items.at("B001.MP4").size(), 1u) << caso;
    const auto& ia = items.at("A001.MP4")[0];
    const auto& ib = items.at("B001.MP4")[0];
    EXPECT_EQ(ia[0], 1) << caso;
    EXPECT_EQ(ib[0], 2) << caso;
    EXPECT_EQ(ib[1], ia[1]) << caso;
    EXPECT_EQ(ib[2], ia[2]) << caso;
    for (const auto& ic : items.at("C001.MP4")) EXPECT_GE(ic[1], ia[2]) << caso << ": C plays during the block";

    // Only A marked: the hand-marked layer takes B in as its angle, measured over the overlap, and
    // leaves C out, named in the review list.
    Json quitar = Json::array();
    for (const Json& r : manuales)
      for (const Json& pieza : r["piezas"])
        if (pieza["video_file"] != video["A"]) quitar.push_back({{"id", r["id"]}, {"piezas", Json::array()}});
    ASSERT_EQ(quitar.size(), 2u) << caso;
    c = correr({"decidir-discursos", "--proyecto", p.string(), "--poner", quitar.dump()});
    ASSERT_EQ(c.codigo, 0) << caso << ": " << c.error;
    c = correr({"armar", "--proyecto", p.string()});
    ASSERT_EQ(c.codigo, 0) << caso << ": " << cola(c.error);
    const Json solo_a = herramientas::leer_json(p / "edit_plan.json");
    std::map<std::string, Json> en_corte;
    for (const Json& e : solo_a["timeline"]) en_corte[e["video_file"].get<std::string>()] = e;
    const Json angulo = en_corte.count(video["B"]) ? en_corte[video["B"]] : Json::object();
    EXPECT_EQ(angulo.value("track", -1), 1) << caso << ": " << solo_a["timeline"].dump(1);
    EXPECT_EQ(angulo.value("stack_ref", ""), video["A"]) << caso;
    EXPECT_FALSE(en_corte.count(video["C"])) << caso;
    EXPECT_EQ(solo_a["firolento"]["sin_angulo"], Json::array({{{"video_file", video["C"]}, {"sync_confianza", 0.0}}})) << caso;
  }
}

}  // namespace
