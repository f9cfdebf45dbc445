// The thumbnails, the scrub frames, the speech candidates and the media job through the real
// program on a two-camera day with a recorder, in address spaces from 300 MB to 4 GB (each bound
// run three times, at once: what fails depends on timing), and with the engine's threads refused
// from the first, second, … one on. Each run ends by itself with the memory error, or "ok" with
// all it was asked to make: every thumbnail, every scrub image, the candidates and the viewer
// copies of an unbounded run; nothing of its group left, no core file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "prueba/programa.h"
#include "ruvo/tests/acotado_prueba.h"
#include "ruvo/tests/motor_prueba.h"
#include "ruvo/tests/plantilla_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

constexpr std::uint64_t kMB = 1000000;
// 400 MB: the tools' libraries fit, the numeric library's buffer they ask for as they load does not.
const std::vector<std::uint64_t> kTopes = {300 * kMB,  400 * kMB,  600 * kMB,  1000 * kMB,
                                           1600 * kMB, 2000 * kMB, 3000 * kMB, 4000 * kMB};
constexpr int kVeces = 3;

// The day's footage and its project, analysed and cut, as `base`; the clip the scrub frames are
// asked of is CamB's.
fs::path plantilla() {
  static const fs::path r = prueba_motor::plantilla("memoria_acotada", [](const fs::path& d) {
    prueba_motor::clip_de_camara(d, 4.0);
    prueba_motor::clip_de_camara(d, 5.0, "CamB", "IMG_0101.MOV", "2024-05-01T10:00:01.000000Z");
    fs::create_directories(d / "audio" / "ZOOM");
    medios_prueba::Grabacion g;
    g.duracion = 6.0;
    fs::copy_file(medios_prueba::wav(g), d / "audio" / "ZOOM" / "ZOOM0001.WAV");
    const std::string p = (d / "base").string();
    for (const std::vector<std::string>& c :
         {std::vector<std::string>{"crear", "--proyecto", p, "--nombre", "Boda", "--camara", "A=" + (d / "CamA").string(),
                                   "--camara", "B=" + (d / "CamB").string(), "--audio", (d / "audio").string(),
                                   "--sin-transcribir"},
          {"analizar", "--proyecto", p}, {"armar", "--proyecto", p}}) {
      const auto r = prueba_motor::correr(c);
      ASSERT_EQ(r.codigo, 0) << c.front() << "\n" << r.error;
    }
    // What the commands below make is not there yet.
    for (const char* hecho : {"miniaturas", "proxies", "ondas", "medios.json", "speech_candidates.json"})
      fs::remove_all(d / "base" / hecho);
  });
  return r;
}

std::vector<std::string> comando(const std::string& palabra, const fs::path& p) {
  std::vector<std::string> c = {palabra, "--proyecto", p.string()};
  if (palabra == "cuadros")
    c.insert(c.end(), {"--video", (plantilla() / "CamB" / "IMG_0101.MOV").string(), "--centro", "2.5"});
  return c;
}

// The JPEG images of a chunk file.
long long cuadros_en(const std::string& archivo) {
  const std::string b = prueba_motor::leer(archivo);
  long long n = 0;
  for (auto i = b.find("\xFF\xD8\xFF"); i != std::string::npos; i = b.find("\xFF\xD8\xFF", i + 3)) ++n;
  return n;
}

// What a run that ended "ok" made, to be compared with an unbounded run's: the contact sheet's
// thumbnails; the scrub frames' record and every frame of the clip in the chunk files announced;
// the candidates listed; the viewer copies and waveforms of every clip, none failed.
Json obra(const std::string& palabra, const prueba_motor::Acotada& a, const fs::path& p) {
  Json r = Json::object();
  if (palabra == "miniaturas" || palabra == "medios") {
    // The contact sheet's shots with a thumbnail, as the application lists them.
    const auto hoja = prueba_motor::correr({"hoja", "--proyecto", p.string()});
    EXPECT_EQ(hoja.codigo, 0) << hoja.error;
    long long con = 0, planos = 0;
    for (const auto& e : hoja.eventos)
      if (e["tipo"] == "resultado")
        for (const auto& it : e["planos"]) {
          ++planos;
          if (it["miniatura"].is_string()) ++con;
        }
    r["planos"] = planos;
    r["con_miniatura"] = con;
  }
  if (palabra == "cuadros") {
    Json res = a.de_tipo("resultado").at(0);
    res.erase("v");
    res.erase("tipo");
    res.erase("carpeta");
    r["resultado"] = res;
    std::vector<std::pair<long long, long long>> tramos;
    for (const auto& c : a.de_tipo("cuadros")) {
      const long long desde = c["desde"], hasta = c["hasta"];
      EXPECT_EQ(cuadros_en(c["archivo"].get<std::string>()), hasta - desde) << c.dump();
      tramos.emplace_back(desde, hasta);
    }
    std::sort(tramos.begin(), tramos.end());
    long long cubierto = 0;
    for (const auto& [desde, hasta] : tramos)
      if (desde == cubierto) cubierto = hasta;
    r["cubiertos"] = cubierto;
  }
  if (palabra == "discursos") {
    Json lista = Json::array();
    for (const auto& c : a.de_tipo("resultado").at(0)["candidatos"]) lista.push_back(c.value("video_file", ""));
    r["candidatos"] = lista;
  }
  if (palabra == "medios") {
    const Json idx = herramientas::cargar(prueba_motor::leer(p / "medios.json"));
    for (const auto& [ruta, e] : idx["archivos"].items()) {
      const bool copia = e["proxy"].is_string() && fs::exists(p / e["proxy"].get<std::string>());
      r["videos"][fs::path(ruta).filename().string()] = {{"copia", copia}, {"onda", e["onda"].is_string()},
                                                         {"fallo", e["fallo"]}};
    }
  }
  return r;
}

// Copies of the cut project in a folder of their own, each in its own run folder, and what the
// command makes on one of them without a bound.
struct Copias {
  prueba_motor::Carpeta c;
  fs::path base = plantilla();
  fs::path copia(const std::string& nombre) const {
    const fs::path p = c / nombre / "p";
    fs::create_directories(p.parent_path());
    fs::copy(base / "base", p, fs::copy_options::recursive);
    return p;
  }
  std::optional<Json> sin_tope(const std::string& palabra) const {
    const fs::path p = copia("libre");
    const auto r = prueba_motor::correr_acotados({{comando(palabra, p), std::nullopt, c / "libre"}});
    EXPECT_TRUE(r[0].ok()) << r[0].error;
    if (!r[0].ok()) return std::nullopt;
    return obra(palabra, r[0], p);
  }
};

// Every bound, kVeces runs each, on copies of the project: each ends in time with the memory
// error or "ok" with what the unbounded run made; one that ended with the error, run again
// unbounded, then makes all of it.
void tabla(const std::string& palabra) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  const Copias k;
  ASSERT_FALSE(k.base.empty());
  const auto esperada = k.sin_tope(palabra);
  ASSERT_TRUE(esperada);
  int bien = 0, sin_memoria = 0;
  std::vector<fs::path> fallidos;
  for (int vez = 0; vez < kVeces; ++vez) {
    std::vector<prueba_motor::Pedido> pedidos;
    std::vector<fs::path> proyectos;
    for (const auto tope : kTopes) {
      const std::string nombre = std::to_string(tope / kMB) + "-" + std::to_string(vez);
      proyectos.push_back(k.copia(nombre));
      pedidos.push_back({comando(palabra, proyectos.back()), tope, k.c / nombre});
    }
    const auto corridas = prueba_motor::correr_acotados(pedidos);
    for (std::size_t i = 0; i < corridas.size(); ++i) {
      SCOPED_TRACE(corridas[i].nombre);
      if (!prueba_motor::termino_ok_o_sin_memoria(corridas[i])) {
        ++sin_memoria;
        fallidos.push_back(proyectos[i]);
        continue;
      }
      ++bien;
      EXPECT_EQ(obra(palabra, corridas[i], proyectos[i]), *esperada) << corridas[i].error;
    }
  }
  // What a run that ran out of memory left costs nothing: run again unbounded, the project gets
  // all an unbounded run makes.
  std::vector<prueba_motor::Pedido> otra_vez;
  for (const auto& p : fallidos) otra_vez.push_back({comando(palabra, p), std::nullopt, p.parent_path() / "otra_vez"});
  const auto corridas = prueba_motor::correr_acotados(otra_vez);
  for (std::size_t i = 0; i < corridas.size(); ++i) {
    SCOPED_TRACE("otra vez sin tope: " + fallidos[i].string());
    ASSERT_TRUE(corridas[i].ok()) << corridas[i].error;
    EXPECT_EQ(obra(palabra, corridas[i], fallidos[i]), *esperada) << corridas[i].error;
  }
  // The largest bounds leave room for the whole job.
  EXPECT_GT(bien, 0);
  std::cerr << palabra << ": " << bien << " ok, " << sin_memoria << " sin_memoria\n";
}

TEST(MemoriaAcotada, Miniaturas) { tabla("miniaturas"); }
TEST(MemoriaAcotada, Cuadros) { tabla("cuadros"); }
TEST(MemoriaAcotada, Discursos) { tabla("discursos"); }
TEST(MemoriaAcotada, Medios) { tabla("medios"); }

// With the engine's threads refused from the first, second, … one on (a preloaded
// pthread_create answering EAGAIN, as a process out of memory or threads meets it; its children
// start theirs), the thumbnails, the scrub frames and the media job end with the memory error or
// "ok" with all they were asked to make, never waiting for good on a job no thread runs; with none
// at all the engine cannot start its job and says so the same way.
void sin_hilos(const std::string& palabra) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  const Copias k;
  ASSERT_FALSE(k.base.empty());
  const auto esperada = k.sin_tope(palabra);
  ASSERT_TRUE(esperada);
  std::vector<prueba_motor::Pedido> pedidos;
  std::vector<fs::path> proyectos;
  for (int libres = 0; libres <= 8; ++libres) {
    const std::string nombre = "hilos-" + std::to_string(libres);
    proyectos.push_back(k.copia(nombre));
    pedidos.push_back({comando(palabra, proyectos.back()), std::nullopt, k.c / nombre,
                       {{"LD_PRELOAD", RUVO_PRUEBA_HILOS}, {"RUVO_PRUEBA_HILOS_LIBRES", std::to_string(libres)}}});
  }
  const auto corridas = prueba_motor::correr_acotados(pedidos, std::chrono::seconds(60));
  int fallas = 0;
  for (std::size_t i = 0; i < corridas.size(); ++i) {
    SCOPED_TRACE("hilos libres: " + std::to_string(i));
    const auto& a = corridas[i];
    if (prueba_motor::termino_ok_o_sin_memoria(a)) {
      EXPECT_EQ(obra(palabra, a, proyectos[i]), *esperada) << a.error;
    } else {
      ++fallas;
    }
  }
  // With one thread the job has none for its pool: its jobs fail at their sending.
  EXPECT_GT(fallas, 0);
}

TEST(SinHilos, Miniaturas) { sin_hilos("miniaturas"); }
TEST(SinHilos, Cuadros) { sin_hilos("cuadros"); }
TEST(SinHilos, Medios) { sin_hilos("medios"); }

}  // namespace
