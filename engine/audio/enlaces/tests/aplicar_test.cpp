#include "enlaces/aplicar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "enlaces/archivo.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

using herramientas::Json;

Json medida(double pos, const char* modo = "auto") {
  return Json{{"pos_s", pos}, {"ok", true}, {"motivo", ""}, {"por", "usuario"}, {"modo", modo}};
}

void enlazar(const prueba::Carpeta& d, const std::string& enlaces_json) {
  d.escribir(enlaces::ARCHIVO, R"({"version": 1, "enlaces": )" + enlaces_json + "}");
}

// `texto` with the clips "C", "D", "E" and the audio files "X", "Y", "Z" named by absolute paths
// (as every link is stored).
std::string con_rutas(std::string texto) {
  for (const char* n : {"C", "D", "E", "X", "Y", "Z"}) {
    const std::string q = std::string("\"") + n + "\"";
    const std::string ruta = n[0] >= 'X' ? std::string("/a/") + n + ".wav" : std::string("/v/") + n + ".mp4";
    for (std::size_t i = texto.find(q); i != std::string::npos; i = texto.find(q, i + ruta.size() + 2))
      texto.replace(i, q.size(), "\"" + ruta + "\"");
  }
  return texto;
}

TEST(ConEnlaces, SinEnlacesDevuelveElMismoMapa) {
  prueba::Carpeta d;
  const Json fichas = Json::parse(R"({"X": {"duracion_s": 10}})");
  Json guardado;
  EXPECT_EQ(&enlaces::con_enlaces(fichas, d.ruta(), guardado), &fichas);
  enlazar(d, "[]");
  EXPECT_EQ(&enlaces::con_enlaces(fichas, d.ruta(), guardado), &fichas);
  enlazar(d, R"([{"clip": "C", "audio": "X", "pos_s": "12.5"}])");  // no valid link
  EXPECT_EQ(&enlaces::con_enlaces(fichas, d.ruta(), guardado), &fichas);
  const Json nulo;
  EXPECT_EQ(&enlaces::con_enlaces(nulo, d.ruta(), guardado), &nulo);
  EXPECT_TRUE(guardado.is_null());
}

struct Caso {
  const char* nombre;
  const char* fichas;
  const char* enlaces;
  const char* esperado;
};

TEST(ConEnlaces, CadaEnlaceEsUnClipMedidoPorSuCuenta) {
  const Caso casos[] = {
      {"archivo nunca visto", "{}",
       R"([{"clip": "C", "audio": "X", "pos_s": 12.5, "modo": "auto", "dur_s": 300.0}])",
       R"({"X": {"enlazado_sin_copia": true, "audio_corregido": "X", "factor_copia": 1.0, "duracion_s": 300.0,
                 "sincronia": {"estado": "enlazado", "por_clip": {"C": {"pos_s": 12.5, "ok": true, "motivo": "",
                                                                        "por": "usuario", "modo": "auto"}}}}})"},
      {"con copia: el enlace reemplaza la medida del clip y deja las otras",
       R"({"X": {"clase": "voz", "audio_corregido": "/c/X_corregido.wav", "factor_copia": 1.0001, "duracion_s": 900,
                 "sincronia": {"estado": "fino", "epoch": 5.0,
                               "por_clip": {"C": {"pos_s": 3.0, "ok": false, "motivo": "m"},
                                            "D": {"pos_s": 40.0, "ok": true, "motivo": ""}}}}})",
       R"([{"clip": "C", "audio": "X", "pos_s": 7.25, "modo": "a mano"}])",
       R"({"X": {"clase": "voz", "audio_corregido": "/c/X_corregido.wav", "factor_copia": 1.0001, "duracion_s": 900,
                 "sincronia": {"estado": "fino", "epoch": 5.0,
                               "por_clip": {"C": {"pos_s": 7.25, "ok": true, "motivo": "", "por": "usuario",
                                                  "modo": "a mano"},
                                            "D": {"pos_s": 40.0, "ok": true, "motivo": ""}}}}})"},
      {"sin copia: solo quedan los enlaces",
       R"({"X": {"clase": "voz", "duracion_s": 0, "audio_corregido": "",
                 "sincronia": {"estado": "aproximado", "saltos": [1], "por_clip": {"D": {"pos_s": 1.0, "ok": true}}}}})",
       R"([{"clip": "C", "audio": "X", "pos_s": -2.0, "dur_s": 55.5}])",
       R"({"X": {"clase": "voz", "duracion_s": 55.5, "audio_corregido": "X",
                 "sincronia": {"estado": "enlazado", "por_clip": {"C": {"pos_s": -2.0, "ok": true, "motivo": "",
                                                                        "por": "usuario", "modo": "auto"}}},
                 "enlazado_sin_copia": true, "factor_copia": 1.0}})"},
      {"dos enlaces a un archivo nunca visto; la duración la fija el primero que la tiene",
       R"({"Z": {"clase": "sin_voz"}})",
       R"([{"clip": "C", "audio": "Y", "pos_s": 1.0, "dur_s": 0.0}, {"clip": "D", "audio": "Y", "pos_s": 2.0, "dur_s": 80.0},
           {"clip": "E", "audio": "Y", "pos_s": 3.0, "dur_s": 99.0}])",
       R"({"Z": {"clase": "sin_voz"},
           "Y": {"enlazado_sin_copia": true, "audio_corregido": "Y", "factor_copia": 1.0, "duracion_s": 80.0,
                 "sincronia": {"estado": "enlazado", "por_clip": {"C": {"pos_s": 1.0, "ok": true, "motivo": "", "por": "usuario", "modo": "auto"},
                                                                 "D": {"pos_s": 2.0, "ok": true, "motivo": "", "por": "usuario", "modo": "auto"},
                                                                 "E": {"pos_s": 3.0, "ok": true, "motivo": "", "por": "usuario", "modo": "auto"}}}}})"},
      {"C medido contra X y enlazado a Y: X guarda su medida",
       R"({"X": {"audio_corregido": "/c/X.wav", "sincronia": {"por_clip": {"C": {"pos_s": 4.0, "ok": true}}}}})",
       R"([{"clip": "C", "audio": "Y", "pos_s": 9.0, "dur_s": 30}])",
       R"({"X": {"audio_corregido": "/c/X.wav", "sincronia": {"por_clip": {"C": {"pos_s": 4.0, "ok": true}}}},
           "Y": {"enlazado_sin_copia": true, "audio_corregido": "Y", "factor_copia": 1.0, "duracion_s": 30,
                 "sincronia": {"estado": "enlazado", "por_clip": {"C": {"pos_s": 9.0, "ok": true, "motivo": "", "por": "usuario", "modo": "auto"}}}}})"},
      {"con copia y sin sincronía", R"({"X": {"audio_corregido": "/c/X.wav", "sincronia": {}}})",
       R"([{"clip": "C", "audio": "X", "pos_s": 1.0}])",
       R"({"X": {"audio_corregido": "/c/X.wav", "sincronia": {"por_clip": {"C": {"pos_s": 1.0, "ok": true, "motivo": "", "por": "usuario", "modo": "auto"}}}}})"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::Carpeta d;
    enlazar(d, con_rutas(c.enlaces));
    const Json fichas = Json::parse(con_rutas(c.fichas));
    const Json antes = fichas;
    Json guardado;
    const Json& r = enlaces::con_enlaces(fichas, d.ruta(), guardado);
    EXPECT_NE(&r, &fichas);
    const Json esperado = Json::parse(con_rutas(c.esperado));
    EXPECT_EQ(r, esperado) << r.dump(1);
    // Key order of the records: the record's own first, the no-copy fields after them.
    EXPECT_EQ(r.dump(), esperado.dump());
    EXPECT_EQ(fichas, antes);
  }
}

TEST(ConEnlaces, SinDuracionLaMideElSondeo) {
  prueba::Carpeta d;
  prueba::Carpeta herramientas_falsas;
  {
    std::ofstream f(herramientas_falsas / "ffprobe");
    f << "#!/bin/sh\necho 123.25\n";
  }
  ::chmod((herramientas_falsas / "ffprobe").c_str(), 0755);
  prueba::Entorno entorno("RUVO_FFMPEG_DIR", herramientas_falsas.ruta().string());
  enlazar(d, con_rutas(R"([{"clip": "C", "audio": "X", "pos_s": 1.0, "modo": "a mano"}])"));
  Json guardado;
  const Json& r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
  const std::string x = "/a/X.wav";
  EXPECT_EQ(r[x]["duracion_s"], 123.25);
  EXPECT_EQ(r[x]["sincronia"]["por_clip"]["/v/C.mp4"], medida(1.0, "a mano"));
}

// A link whose audio path is relative, which no later command could find, is left out and said
// why; an audio not there now is still linked.
TEST(ConEnlaces, UnEnlaceConRutaRelativaQuedaFuera) {
  prueba::Carpeta d;
  const Json links = Json::array({{{"clip", "/v/C.mp4"}, {"audio", "X.wav"}, {"pos_s", 1.0}},
                                  {{"clip", "/v/D.mp4"}, {"audio", "./a/X.wav"}, {"pos_s", 1.0}},
                                  {{"clip", "/v/E.mp4"}, {"audio", "/a/X.wav"}, {"pos_s", 2.0}}});
  enlazar(d, links.dump());
  const Json fichas = Json::object();
  Json guardado;
  const Json& r = enlaces::con_enlaces(fichas, d.ruta(), guardado);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r["/a/X.wav"]["sincronia"]["por_clip"].size(), 1u);
  EXPECT_TRUE(r["/a/X.wav"]["sincronia"]["por_clip"].contains("/v/E.mp4"));
  EXPECT_EQ(enlaces::inutiles(d.ruta()),
            Json::parse(Json::array({{{"clip", "/v/C.mp4"}, {"audio", "X.wav"}, {"motivo", "ruta relativa"}},
                                     {{"clip", "/v/D.mp4"}, {"audio", "./a/X.wav"}, {"motivo", "ruta relativa"}}})
                            .dump()));
  // Only unusable links: the records as they were.
  enlazar(d, Json::array({links[0], links[1]}).dump());
  EXPECT_EQ(&enlaces::con_enlaces(fichas, d.ruta(), guardado), &fichas);
}

}  // namespace

namespace {

// An ffprobe that counts its runs in `cuenta` and answers `salida`.
struct SondaContada {
  prueba::Carpeta herramientas;
  prueba::Entorno entorno{"RUVO_FFMPEG_DIR", herramientas.ruta().string()};
  explicit SondaContada(const std::string& salida) {
    {
      std::ofstream f(herramientas / "ffprobe");
      f << "#!/bin/sh\necho x >> '" << (herramientas / "cuenta").string() << "'\nprintf '%s' '" << salida << "'\n";
    }
    ::chmod((herramientas / "ffprobe").c_str(), 0755);
  }
  long corridas() const {
    std::ifstream f(herramientas / "cuenta");
    long n = 0;
    for (std::string l; std::getline(f, l);) ++n;
    return n;
  }
};

std::string enlaces_a(const std::string& audio, int n, int desde = 0) {
  Json l = Json::array();
  for (int i = desde; i < desde + n; ++i) l.push_back({{"clip", "C" + std::to_string(i)}, {"audio", audio}, {"pos_s", 1.0 * i}});
  return l.dump();
}

}  // namespace

// One hundred links to one recording without a duration: one probe, in this call and the next,
// until the recording changes; the records keep every clip in the links' order.
TEST(ConEnlaces, UnSondeoPorGrabacionMientrasNoCambie) {
  prueba::Carpeta d;
  SondaContada sonda("61.5\n");
  d.escribir("zoom.wav", "RIFF");
  const std::string audio = (d / "zoom.wav").string();
  enlazar(d, enlaces_a(audio, 100));
  Json guardado;
  Json r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
  EXPECT_EQ(sonda.corridas(), 1);
  EXPECT_EQ(r[audio]["duracion_s"], 61.5);
  const Json& por_clip = r[audio]["sincronia"]["por_clip"];
  ASSERT_EQ(por_clip.size(), 100u);
  EXPECT_EQ(por_clip.begin().key(), "C0");
  EXPECT_EQ((--por_clip.end()).key(), "C99");
  EXPECT_EQ(por_clip["C42"], medida(42.0));
  r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
  EXPECT_EQ(sonda.corridas(), 1);
  EXPECT_EQ(r[audio]["duracion_s"], 61.5);
  d.escribir("zoom.wav", "RIFF y más");
  enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
  EXPECT_EQ(sonda.corridas(), 2);
}

// Links to a recording that is not there, and to one whose probe gives no number: each file is
// probed once per call, not once per link.
TEST(ConEnlaces, UnSondeoFallidoNoSeRepitePorEnlace) {
  prueba::Carpeta d;
  SondaContada sonda("N/A\n");
  d.escribir("roto.wav", "x");
  const std::string roto = (d / "roto.wav").string(), falta = (d / "no_esta.wav").string();
  Json l = Json::parse(enlaces_a(falta, 50));
  for (const Json& e : Json::parse(enlaces_a(roto, 50, 50))) l.push_back(e);
  enlazar(d, l.dump());
  Json guardado;
  const Json r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
  EXPECT_EQ(sonda.corridas(), 2);
  EXPECT_EQ(r[falta]["duracion_s"], 0.0);
  EXPECT_EQ(r[roto]["sincronia"]["por_clip"].size(), 50u);
}

// A link of a later entry of the same clip takes its place; a duration given by a later link
// stands in for one that no probe could give.
TEST(ConEnlaces, ElUltimoEnlaceDeUnClipYLaDuracionDeUnEnlacePosterior) {
  prueba::Carpeta d;
  SondaContada sonda("");
  enlazar(d, R"([{"clip": "C", "audio": "/no/X.wav", "pos_s": 1.0}, {"clip": "D", "audio": "/no/X.wav", "pos_s": 2.0},
                 {"clip": "C", "audio": "/no/X.wav", "pos_s": 3.0, "dur_s": 90.0}])");
  Json guardado;
  const Json r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
  EXPECT_EQ(r["/no/X.wav"]["duracion_s"], 90.0);
  EXPECT_EQ(r["/no/X.wav"]["sincronia"]["por_clip"].dump(), (Json{{"C", medida(3.0)}, {"D", medida(2.0)}}).dump());
  EXPECT_EQ(sonda.corridas(), 1);
}
