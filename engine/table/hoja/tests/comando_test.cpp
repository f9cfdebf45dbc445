// `ruvo miniaturas` and the thumbnail step of `ruvo medios` on a project with generated clips and
// a cut written by the test; the disk budget through the routine itself, in this process.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "media/numerado.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "hoja/hoja.h"
#include "hoja/paquete.h"
#include "media/generador.h"
#include "medios/corrida.h"
#include "motor_prueba.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"
#include "ruvo/arranque.h"
#include "ruvo/miniaturas.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// A project over two clips of camera folder camA (a generated one cut short, so that no decoder
// reads it), with the given shots of the good clip and one of the short one in its cut; by
// default the good clip is a generated 3-s MP4 with `n` shots.
struct Evento {
  fs::path raiz = ::prueba::carpeta("hoja");
  fs::path clip;
  fs::path roto = raiz / "camA" / "C0002.MP4";
  fs::path d = raiz / "evento";
  explicit Evento(int n) : Evento(corto(), "C0001.MP4", planos(n)) {}
  Evento(const fs::path& fuente, const std::string& nombre, const std::vector<std::pair<double, double>>& tramos)
      : clip(raiz / "camA" / nombre) {
    fs::create_directories(raiz / "camA");
    fs::copy_file(fuente, clip);
    medios_prueba::Video v;
    v.duracion = 3.0;
    v.truncar_bytes = 1500;
    fs::copy_file(medios_prueba::video(v), roto);
    proyecto::crear(d, "Boda", {{"A", (raiz / "camA").string()}});
    const std::string cam = proyecto::ids_camaras(proyecto::leer(d))[0];
    Json fa = Json::object();
    // The short clip was filmed last, so its shot comes last in shooting order.
    for (const auto& [c, hora] : {std::pair{clip, 1700000000.0}, std::pair{roto, 1700000100.0}})
      fa[c.string()] = Json{{"type", "video"}, {"camera_id", cam}, {"recording_start_time", hora},
                            {"metadata", {{"duration_seconds", 3.0}}}, {"scenes", Json::array()}};
    herramientas::escribir_json(d / "footage_analysis.json", fa);
    Json tl = Json::array();
    for (const auto& [ini, fin] : tramos)
      tl.push_back({{"video_file", clip.string()}, {"start", ini}, {"end", fin}, {"camera_id", cam}, {"order", tl.size()}});
    tl.push_back({{"video_file", roto.string()}, {"start", 0.0}, {"end", 1.0}, {"camera_id", cam}, {"order", tramos.size()}});
    herramientas::escribir_json(d / "edit_plan.json", Json{{"timeline", tl}, {"discard_log", Json::array()}});
  }
  static fs::path corto() {
    medios_prueba::Video v;
    v.duracion = 3.0;
    return medios_prueba::video(v);
  }
  static std::vector<std::pair<double, double>> planos(int n) {
    std::vector<std::pair<double, double>> r;
    for (int i = 0; i < n; ++i) r.emplace_back(i * 0.01, i * 0.01 + 0.4);  // every shot its own key
    return r;
  }
};

std::vector<long long> hechos(const std::vector<Json>& progreso) {
  std::vector<long long> r;
  for (const auto& p : progreso) r.push_back(p["hecho"].get<long long>());
  return r;
}

TEST(ComandoMiniaturas, UnaMiniaturaPorPlanoLegibleYLaMarca) {
  const Evento e(3);
  auto c = prueba_motor::correr({"miniaturas", "--proyecto", e.d.string()});
  ASSERT_EQ(c.codigo, 0) << c.error;
  std::vector<Json> minis, prog;
  for (const auto& x : c.eventos) {
    if (x["tipo"] == "miniatura") minis.push_back(x);
    if (x["tipo"] == "progreso" && x.value("etapa", "") == "miniaturas") prog.push_back(x);
  }
  EXPECT_EQ(minis.size(), 3u);
  EXPECT_EQ(hechos(prog), (std::vector<long long>{1, 2, 3, 4}));
  EXPECT_EQ(c.resultado()["hechas"], 3);
  EXPECT_EQ(std::ifstream(e.d / "miniaturas/.completas").good(), true);
  EXPECT_TRUE(hoja::completas(e.d));
  for (const auto& m : minis) EXPECT_EQ(m["imagen"].get<std::string>().rfind(e.d.string() + "/miniaturas/hoja-1.mjpeg#", 0), 0u);

  // The table published carries the thumbnails in its rows.
  const Json mesa = herramientas::leer_json(e.d / "mesa.json");
  std::size_t con_m = 0;
  for (const auto& f : mesa.value("planos", Json::array()))
    if (f.value("m", Json()).is_string()) ++con_m;
  EXPECT_EQ(con_m, 3u) << mesa.dump();

  // Again: nothing is missing but the unreadable one, which is tried and fails.
  auto otra = prueba_motor::correr({"miniaturas", "--proyecto", e.d.string()});
  ASSERT_EQ(otra.codigo, 0) << otra.error;
  EXPECT_EQ(otra.resultado()["hechas"], 0);

  auto estado = prueba_motor::correr({"estado", "--proyecto", e.d.string()});
  ASSERT_EQ(estado.codigo, 0) << estado.error;
  EXPECT_EQ(estado.resultado()["miniaturas"], true) << estado.resultado();
}

// The thumbnail of a shot from `inicio` to `fin` is the numbered clip's frame at the shot's
// middle, the first at or after it (`instantes`: the clip's frame times; `fps`: its rate).
void del_medio(const std::string& jpeg, const std::vector<double>& instantes, double fps, double inicio, double fin) {
  const double medio = (inicio + fin) / 2.0;
  const double desvio = medios_prueba::desvio(instantes, jpeg, medio);
  EXPECT_GE(desvio, -1e-4) << medio;
  EXPECT_LE(desvio, 1.0 / fps + 1e-4) << medio;
}

// Every shot of `clip` in the table and in the contact sheet has the thumbnail of its middle.
void miniaturas_del_clip(const fs::path& d, const fs::path& clip, double fps, std::size_t planos) {
  const auto instantes = medios_prueba::instantes(clip);
  const Json mesa = herramientas::leer_json(d / "mesa.json");
  std::size_t vistas = 0;
  for (const auto& f : mesa.value("planos", Json::array())) {
    if (!f.value("m", Json()).is_string()) continue;
    // "miniaturas/hoja-<gen>.mjpeg#<from>-<length>"
    del_medio(herramientas::leer_ref((d / f["m"].get<std::string>()).string()), instantes, fps, f["i"], f["f"]);
    ++vistas;
  }
  EXPECT_EQ(vistas, planos) << mesa.dump();
  const auto hoja = prueba_motor::correr({"hoja", "--proyecto", d.string()});
  ASSERT_EQ(hoja.codigo, 0) << hoja.error;
  vistas = 0;
  const Json hoja_r = hoja.resultado();
  for (const auto& it : hoja_r["planos"]) {
    if (it["ruta"] != clip.string()) continue;
    ASSERT_TRUE(it["miniatura"].is_string()) << it.dump();
    del_medio(herramientas::leer_ref(it["miniatura"].get<std::string>()), instantes, fps, it["inicio"], it["fin"]);
    ++vistas;
  }
  EXPECT_EQ(vistas, planos) << hoja_r.dump();
}

// Twelve 2.3-s shots of a 50-s clip.
std::vector<std::pair<double, double>> doce_planos() {
  std::vector<std::pair<double, double>> tramos;
  for (int i = 0; i < 12; ++i) tramos.emplace_back(1.7 + 3.9 * i, 1.7 + 3.9 * i + 2.3);
  return tramos;
}

// A camcorder's MPEG-TS clip (its times from past 1.4 s, a key frame every half second) whose
// frames carry their number: every thumbnail the table shows is the frame at its shot's middle,
// the first at or after it.
TEST(ComandoMiniaturas, LasDeUnMtsSonElCuadroDelMedioDeSuPlano) {
  const fs::path mts = medios_prueba::como_mts(medios_prueba::clip_numerado(50.0, "30000/1001", 15));
  const Evento e(mts, "00001.MTS", doce_planos());
  auto c = prueba_motor::correr({"miniaturas", "--proyecto", e.d.string()});
  ASSERT_EQ(c.codigo, 0) << c.error;
  miniaturas_del_clip(e.d, e.clip, 30000.0 / 1001.0, 12);
}

// The clip's thumbnails made while its copy was still running (its first tenth there), then with
// the clip copied whole, then with another clip at its path (another size, another time): the
// table and the contact sheet show the clip as it is now, every shot with its thumbnail.
TEST(ComandoMiniaturas, CopiadoAMediasLuegoEnteroLuegoOtroEnSuLugar) {
  const fs::path primero = medios_prueba::como_mts(medios_prueba::clip_numerado(50.0, "30000/1001", 15));
  const fs::path otro = medios_prueba::como_mts(medios_prueba::clip_numerado(50.0, "25", 15));
  const Evento e(primero, "00001.MTS", doce_planos());
  const std::string bytes = prueba_motor::leer(primero);
  prueba_motor::escribir(e.clip, bytes.substr(0, bytes.size() / 10));
  const auto media = prueba_motor::correr({"miniaturas", "--proyecto", e.d.string()});
  ASSERT_EQ(media.codigo, 0) << media.error;
  for (const auto& [fuente, fps] : {std::pair{primero, 30000.0 / 1001.0}, std::pair{otro, 25.0}}) {
    SCOPED_TRACE(fuente.string());
    fs::copy_file(fuente, e.clip, fs::copy_options::overwrite_existing);
    const auto c = prueba_motor::correr({"miniaturas", "--proyecto", e.d.string()});
    ASSERT_EQ(c.codigo, 0) << c.error;
    miniaturas_del_clip(e.d, e.clip, fps, 12);
  }
}

// The state's flag over a clip copied while the background job makes its thumbnails: the shots
// a run could not make of the clip count as tried while the clip stays as it was. As the copy goes
// on (the clip modified since the run), once it ends with the card's date on the clip (what was
// made of the partial copy hidden), and with another clip at its path, the flag is false until the
// background job has made what the clip now gives, at the end every shot's own thumbnail.
TEST(ComandoMiniaturas, ElEstadoPideLasDeUnClipQueCambioDesdeSuCorrida) {
  const fs::path primero = medios_prueba::como_mts(medios_prueba::clip_numerado(50.0, "30000/1001", 15));
  const fs::path otro = medios_prueba::como_mts(medios_prueba::clip_numerado(50.0, "25", 15));
  const Evento e(primero, "00001.MTS", doce_planos());
  const std::string bytes = prueba_motor::leer(primero);
  const auto en_estado = [&] {
    const auto c = prueba_motor::correr({"estado", "--proyecto", e.d.string()});
    EXPECT_EQ(c.codigo, 0) << c.error;
    return c.resultado()["miniaturas"];
  };
  const auto fondo = [&] {
    const auto c = prueba_motor::correr({"medios", "--proyecto", e.d.string()});
    ASSERT_EQ(c.codigo, 0) << c.error;
  };
  const auto con_miniatura = [&] {
    const auto hoja = prueba_motor::correr({"hoja", "--proyecto", e.d.string()});
    EXPECT_EQ(hoja.codigo, 0) << hoja.error;
    const Json r = hoja.resultado();
    std::size_t n = 0;
    for (const auto& it : r["planos"]) n += it["ruta"] == e.clip.string() && it["miniatura"].is_string();
    return n;
  };
  // The copy begun, then gone on to its first tenth: a shot's stretch is there.
  for (const std::size_t parte : {100u, 10u}) {
    SCOPED_TRACE(parte);
    prueba_motor::escribir(e.clip, bytes.substr(0, bytes.size() / parte));
    EXPECT_EQ(en_estado(), false);
    fondo();
    EXPECT_EQ(con_miniatura(), parte == 100u ? 0u : 1u);
    EXPECT_EQ(en_estado(), true);
  }
  const auto dia_de_la_tarjeta = fs::last_write_time(primero) - std::chrono::hours(24);
  for (const auto& [fuente, fps] : {std::pair{primero, 30000.0 / 1001.0}, std::pair{otro, 25.0}}) {
    SCOPED_TRACE(fuente.string());
    fs::copy_file(fuente, e.clip, fs::copy_options::overwrite_existing);
    if (fuente == primero) fs::last_write_time(e.clip, dia_de_la_tarjeta);
    EXPECT_EQ(en_estado(), false);
    fondo();
    miniaturas_del_clip(e.d, e.clip, fps, 12);
    EXPECT_EQ(en_estado(), true);
  }
}

TEST(ComandoMiniaturas, MediosHaceLasQueFaltanDespuesDeUnCorte) {
  const Evento e(2);
  auto c = prueba_motor::correr({"medios", "--proyecto", e.d.string()});
  ASSERT_EQ(c.codigo, 0) << c.error;
  EXPECT_EQ(c.error.find("no disponibles en este motor"), std::string::npos) << c.error;
  std::size_t minis = 0;
  for (const auto& x : c.eventos) minis += x["tipo"] == "miniatura";
  EXPECT_EQ(minis, 2u);
  EXPECT_EQ(hoja::indice(e.d)["items"].size(), 2u);
  EXPECT_TRUE(hoja::completas(e.d));
}

// "pausar" in a long run: the engine ends within 2 s, what it appended is indexed, and no ffmpeg
// it started lives on (a wrapper in RUVO_FFMPEG_DIR notes each one's process id).
TEST(ComandoMiniaturas, PausarTerminaProntoYSinFfmpeg) {
  const Evento e(200);
  const fs::path dir = ::prueba::carpeta("hoja-ffmpeg");
  const std::string ffmpeg = herramientas::ruta("ffmpeg");
  std::ofstream(dir / "ffmpeg") << "#!/bin/sh\necho $$ >> '" << (dir / "pids").string() << "'\nexec '" << ffmpeg
                                << "' \"$@\"\n";
  fs::permissions(dir / "ffmpeg", fs::perms::owner_all);
  prueba_motor::Motor m({"miniaturas", "--proyecto", e.d.string()}, {{"RUVO_FFMPEG_DIR", dir.string()}});
  ASSERT_TRUE(m.esperar("miniatura"));
  const auto t0 = std::chrono::steady_clock::now();
  m.escribir("pausar\n");
  const int codigo = m.terminar();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_NE(codigo, 0);
  EXPECT_LT(s, 2.0);
  const auto minis = m.de_tipo("miniatura");
  EXPECT_LT(minis.size(), 200u);
  EXPECT_EQ(hoja::indice(e.d)["items"].size(), minis.size()) << m.error();
  std::ifstream pids(dir / "pids");
  std::size_t n = 0;
  for (pid_t p; pids >> p; ++n) EXPECT_NE(::kill(p, 0), 0) << p;
  EXPECT_GT(n, 0u);
  EXPECT_FALSE(hoja::completas(e.d));
}

// The disk budget: 200 MiB + 40,000 bytes for each of n thumbnails gives exactly n, and no marker.
TEST(RutinaMiniaturas, ElEspacioLibreLimitaLaCorrida) {
  ruvo::instalar_modulos();
  const Evento e(6);
  for (const long long n : {0LL, 2LL}) {
    medios::ServiciosMedios s;
    s.espacio_libre = [n](const fs::path&) { return std::uint64_t{209715200} + 40000 * n; };
    EXPECT_EQ(ruvo::hacer_miniaturas(e.d, true, s), n);
    EXPECT_FALSE(fs::exists(e.d / "miniaturas/.completas"));
  }
  EXPECT_EQ(hoja::indice(e.d)["items"].size(), 2u);
}

}  // namespace
