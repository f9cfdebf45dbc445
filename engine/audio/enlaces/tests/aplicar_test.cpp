#include "enlaces/aplicar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "enlaces/archivo.h"
#include "enlaces/duraciones.h"
#include "enlaces/ondas.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

Json medida(double pos, const char* modo = "auto") {
  return Json{{"pos_s", pos}, {"ok", true}, {"motivo", ""}, {"por", "usuario"}, {"modo", modo}};
}

void enlazar(const prueba::Carpeta& d, const std::string& enlaces_json) {
  d.escribir(enlaces::ARCHIVO, R"({"version": 1, "enlaces": )" + enlaces_json + "}");
}

// `texto` with the clips "C", "D", "E" and the audio files "X", "Y", "Z" named by absolute paths
// (as every link is stored); the audio files are recordings in `grabaciones`, the clips are not
// judged (no analysis beside the links).
std::string con_rutas(std::string texto, const std::filesystem::path& grabaciones) {
  for (const char* n : {"C", "D", "E", "X", "Y", "Z"}) {
    const std::string q = std::string("\"") + n + "\"";
    const bool audio = n[0] >= 'X';
    const std::string ruta = audio ? (grabaciones / (std::string(n) + ".wav")).string() : std::string("/v/") + n + ".mp4";
    if (audio) std::ofstream(ruta) << "RIFF";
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
    enlazar(d, con_rutas(c.enlaces, d.ruta()));
    const Json fichas = Json::parse(con_rutas(c.fichas, d.ruta()));
    const Json antes = fichas;
    Json guardado;
    const Json& r = enlaces::con_enlaces(fichas, d.ruta(), guardado);
    EXPECT_NE(&r, &fichas);
    const Json esperado = Json::parse(con_rutas(c.esperado, d.ruta()));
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
  enlazar(d, con_rutas(R"([{"clip": "C", "audio": "X", "pos_s": 1.0, "modo": "a mano"}])", d.ruta()));
  Json guardado;
  const Json& r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
  const std::string x = (d / "X.wav").string();
  EXPECT_EQ(r[x]["duracion_s"], 123.25);
  EXPECT_EQ(r[x]["sincronia"]["por_clip"]["/v/C.mp4"], medida(1.0, "a mano"));
}

// Every reason a link cannot be used, each audio examined without opening it: the links left
// out of the records (and said why) are exactly those, and a file of unusable links only gives
// the records as they were.
TEST(ConEnlaces, LosEnlacesQueNoSeUsanQuedanFueraYSeDiceElMotivo) {
  prueba::Carpeta d;
  d.escribir("zoom.wav", "RIFF");
  fs::create_directories(d / "carpeta.wav");
  ASSERT_EQ(::mkfifo((d / "tubo.wav").c_str(), 0644), 0);
  fs::create_symlink(d / "vuelta_b.wav", d / "vuelta_a.wav");
  fs::create_symlink(d / "vuelta_a.wav", d / "vuelta_b.wav");
  const std::string bueno = (d / "zoom.wav").string();
  struct Caso {
    const char* clip;
    std::string audio;
    const char* motivo;  // nullptr: usable
  };
  const std::vector<Caso> casos = {
      {"/v/C1.MTS", "zoom.wav", "ruta relativa"},
      {"/v/C2.MTS", "./grab/zoom.wav", "ruta relativa"},
      {"/v/fuera.MTS", bueno, "clip fuera del proyecto"},
      {"/v/C3.MTS", (d / "no_esta.wav").string(), "audio no encontrado"},
      {"/v/C4.MTS", (d / "zoom.wav" / "x.wav").string(), "audio no encontrado"},  // a file as a folder
      {"/v/C5.MTS", "/media/TASCAM_SD/ZOOM0001.WAV", "audio no encontrado"},      // a card not connected
      {"/v/C6.MTS", (d / "carpeta.wav").string(), "audio que no es un archivo"},
      {"/v/C7.MTS", (d / "tubo.wav").string(), "audio que no es un archivo"},
      {"/v/C8.MTS", (d / "vuelta_a.wav").string(), "audio sin acceso"},
      {"/v/C9.MTS", bueno, nullptr},
  };
  Json lista = Json::array(), esperado = Json::array();
  enlaces::Clips clips;
  for (const Caso& c : casos) {
    if (std::string(c.clip) != "/v/fuera.MTS") clips.insert(c.clip);
    lista.push_back({{"clip", c.clip}, {"audio", c.audio}, {"pos_s", 1.0}});
    if (c.motivo) esperado.push_back({{"clip", c.clip}, {"audio", c.audio}, {"motivo", c.motivo}});
  }
  lista.push_back({{"clip", "/v/C10.MTS"}, {"audio", "no-es-valido.wav"}});  // no position: not a link
  EXPECT_EQ(enlaces::inutiles(lista, &clips), esperado);
  for (std::size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(casos[i].clip);
    const auto m = enlaces::inutil(lista[i], &clips);
    EXPECT_EQ(m.value_or(""), casos[i].motivo ? casos[i].motivo : "");
  }
  // Without the project's clips no link is judged by its clip.
  EXPECT_FALSE(enlaces::inutil(lista[2], nullptr));
  // A recording the analysis measured plays from its own corrected copy: its card may be out.
  const Json medidas = {{"/media/TASCAM_SD/ZOOM0001.WAV", {{"clase", "voz"}, {"audio_corregido", (d / "ZOOM0001_c.wav").string()}}}};
  EXPECT_FALSE(enlaces::inutil(lista[5], &clips, &medidas));
  EXPECT_EQ(enlaces::inutiles(lista, &clips, &medidas).size(), esperado.size() - 1);

  // The project's file, with no analysis beside it: only the usable ones become records.
  enlazar(d, lista.dump());
  Json guardado;
  const Json& r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
  ASSERT_EQ(r.size(), 1u) << r.dump(1);
  EXPECT_EQ(r[bueno]["sincronia"]["por_clip"].size(), 2u);
  EXPECT_EQ(enlaces::inutiles(d.ruta()).size(), esperado.size() - 1);
  const Json fichas = Json::object();
  enlazar(d, Json::array({lista[0], lista[3], lista[6]}).dump());
  EXPECT_EQ(&enlaces::con_enlaces(fichas, d.ruta(), guardado), &fichas);
}

// The review entries: the first five by name, and past five one more with the count of all.
TEST(RevisarInutiles, CincoPorNombreYElRestoPorSuCuenta) {
  const auto lista = [](int n) {
    Json l = Json::array();
    for (int i = 0; i < n; ++i)
      l.push_back({{"clip", "/v/A/C" + std::to_string(i) + ".MTS"}, {"audio", "/g/ZOOM000" + std::to_string(i) + ".WAV"},
                   {"motivo", i % 2 ? "audio no encontrado" : "ruta relativa"}});
    return l;
  };
  EXPECT_EQ(enlaces::revisar_inutiles(Json::array()), Json::array());
  const Json cinco = enlaces::revisar_inutiles(lista(5));
  ASSERT_EQ(cinco.size(), 5u);
  EXPECT_EQ(cinco[1].dump(), R"({"c":"enlace_inutil","n":"ZOOM0001.WAV","audio":"/g/ZOOM0001.WAV","clip":"/v/A/C1.MTS","motivo":"audio no encontrado"})");
  for (int n : {6, 3000}) {
    const Json r = enlaces::revisar_inutiles(lista(n));
    ASSERT_EQ(r.size(), 6u) << n;
    EXPECT_EQ(Json(std::vector<Json>(r.begin(), r.begin() + 5)), cinco);
    EXPECT_EQ(r[5].dump(), R"({"c":"enlaces_inutiles","n":"audios_enlazados.json","cuantos":)" + std::to_string(n) + "}");
  }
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

// Links to a recording that is not there are left out unprobed; one whose probe gives no number
// is probed once per call, not once per link.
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
  EXPECT_EQ(sonda.corridas(), 1);
  EXPECT_FALSE(r.contains(falta));
  EXPECT_EQ(r[roto]["duracion_s"], 0.0);
  EXPECT_EQ(r[roto]["sincronia"]["por_clip"].size(), 50u);
}

// 3,000 links to distinct recordings that are not there: not one probe.
TEST(ConEnlaces, MilesDeGrabacionesQueNoEstanNoSeSondean) {
  prueba::Carpeta d;
  SondaContada sonda("61.5\n");
  Json l = Json::array();
  for (int i = 0; i < 3000; ++i)
    l.push_back({{"clip", "/v/A/C" + std::to_string(i) + ".MTS"}, {"audio", "/no/existe/ZOOM" + std::to_string(i) + ".WAV"}, {"pos_s", 1.0}});
  enlazar(d, l.dump());
  const Json fichas = Json::object();
  Json guardado;
  EXPECT_EQ(&enlaces::con_enlaces(fichas, d.ruta(), guardado), &fichas);
  EXPECT_EQ(enlaces::inutiles(d.ruta()).size(), 3000u);
  EXPECT_EQ(sonda.corridas(), 0);
}

// A link of a later entry of the same clip takes its place; a duration given by any link of the
// recording spares its probe.
TEST(ConEnlaces, ElUltimoEnlaceDeUnClipYLaDuracionDeUnEnlacePosterior) {
  prueba::Carpeta d;
  SondaContada sonda("12.0\n");
  d.escribir("X.wav", "RIFF");
  const std::string x = (d / "X.wav").string();
  enlazar(d, Json::array({{{"clip", "C"}, {"audio", x}, {"pos_s", 1.0}}, {{"clip", "D"}, {"audio", x}, {"pos_s", 2.0}},
                          {{"clip", "C"}, {"audio", x}, {"pos_s", 3.0}, {"dur_s", 90.0}}})
                 .dump());
  Json guardado;
  const Json r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
  EXPECT_EQ(r[x]["duracion_s"], 90.0);
  EXPECT_EQ(r[x]["sincronia"]["por_clip"].dump(), (Json{{"C", medida(3.0)}, {"D", medida(2.0)}}).dump());
  EXPECT_EQ(sonda.corridas(), 0);
}

// The durations measured by one command serve the next (another process: nothing kept in
// memory), while each recording keeps its size and time; a failed probe is not kept, and a kept
// file that cannot be read is measured again and replaced.
TEST(ConEnlaces, LasDuracionesMedidasSirvenALaOrdenSiguiente) {
  prueba::Carpeta d;
  SondaContada sonda("61.5\n");
  for (const char* n : {"ZOOM0001.WAV", "ZOOM0002.WAV"}) d.escribir(n, "RIFF");
  const std::string uno = (d / "ZOOM0001.WAV").string(), dos = (d / "ZOOM0002.WAV").string();
  Json l = Json::parse(enlaces_a(uno, 3));
  for (const Json& e : Json::parse(enlaces_a(dos, 3, 3))) l.push_back(e);
  enlazar(d, l.dump());
  const auto otra_orden = [&] {
    enlaces::_olvidar_duraciones();
    Json guardado;
    const Json r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
    return std::pair{r[uno]["duracion_s"], r[dos]["duracion_s"]};
  };
  EXPECT_EQ(otra_orden(), std::pair(Json(61.5), Json(61.5)));
  EXPECT_EQ(sonda.corridas(), 2);
  EXPECT_EQ(otra_orden(), std::pair(Json(61.5), Json(61.5)));
  EXPECT_EQ(sonda.corridas(), 2);
  d.escribir("ZOOM0002.WAV", "RIFF, más largo");  // another recording under the same name
  otra_orden();
  EXPECT_EQ(sonda.corridas(), 3);
  otra_orden();
  EXPECT_EQ(sonda.corridas(), 3);
  for (const char* roto : {"{", "[]", R"({"version": 2, "archivos": {}})"}) {
    SCOPED_TRACE(roto);
    d.escribir(enlaces::ARCHIVO_DURACIONES, roto);
    const long antes = sonda.corridas();
    EXPECT_EQ(otra_orden(), std::pair(Json(61.5), Json(61.5)));
    EXPECT_EQ(sonda.corridas(), antes + 2);
    otra_orden();
    EXPECT_EQ(sonda.corridas(), antes + 2);
  }
}

TEST(ConEnlaces, UnSondeoFallidoNoSeGuarda) {
  prueba::Carpeta d;
  SondaContada sonda("N/A\n");
  d.escribir("roto.wav", "x");
  enlazar(d, enlaces_a((d / "roto.wav").string(), 2));
  for (int i = 1; i <= 2; ++i) {
    enlaces::_olvidar_duraciones();
    Json guardado;
    enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
    EXPECT_EQ(sonda.corridas(), i);
  }
  EXPECT_FALSE(fs::exists(d / enlaces::ARCHIVO_DURACIONES));
}

// Something else in the place of the kept durations: the durations are still given, nothing is
// waited on, a file of the user's behind a link is never written through, no partial file is
// left, and what can be replaced by the cache is; what cannot (a folder) stays, and each command
// probes again.
TEST(ConEnlaces, OtraCosaEnLugarDeLasDuracionesGuardadas) {
  struct Caso {
    const char* nombre;
    void (*poner)(const fs::path& cache, const fs::path& usuario);
    bool reemplazada;  // the next command finds the durations kept
  };
  const std::vector<Caso> casos = {
      {"una tubería", [](const fs::path& c, const fs::path&) { ASSERT_EQ(::mkfifo(c.c_str(), 0644), 0); }, true},
      {"una carpeta vacía", [](const fs::path& c, const fs::path&) { fs::create_directory(c); }, false},
      {"una carpeta con algo", [](const fs::path& c, const fs::path&) {
         fs::create_directory(c);
         std::ofstream(c / "nota.txt") << "mío";
       }, false},
      {"un enlace a un archivo del usuario", [](const fs::path& c, const fs::path& u) { fs::create_symlink(u, c); }, true},
      {"un enlace a nada", [](const fs::path& c, const fs::path& u) { fs::create_symlink(u.string() + ".falta", c); }, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::Carpeta d;
    SondaContada sonda("61.5\n");
    d.escribir("ZOOM0001.WAV", "RIFF");
    d.escribir("notas.json", "{mis notas");
    const std::string audio = (d / "ZOOM0001.WAV").string();
    enlazar(d, enlaces_a(audio, 3));
    const fs::path cache = d / enlaces::ARCHIVO_DURACIONES;
    c.poner(cache, d / "notas.json");
    for (int i = 1; i <= 2; ++i) {
      enlaces::_olvidar_duraciones();
      Json guardado;
      const Json& r = enlaces::con_enlaces(Json::object(), d.ruta(), guardado);
      EXPECT_EQ(r[audio]["duracion_s"], 61.5) << i;
      EXPECT_EQ(r[audio]["sincronia"]["por_clip"].size(), 3u) << i;
      EXPECT_EQ(sonda.corridas(), c.reemplazada ? 1 : i);
    }
    std::ifstream notas(d / "notas.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notas), {}), "{mis notas");
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(cache)), c.reemplazada);
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache.string() + ".tmp")));
    if (fs::is_directory(cache)) {
      EXPECT_EQ(fs::exists(cache / "nota.txt"), std::string(c.nombre) == "una carpeta con algo");
    }
  }
}
