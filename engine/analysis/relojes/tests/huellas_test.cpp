/*
 * Exercises the on-disk cache of audio envelopes with a fake measurer that records which clips it
 * was asked to measure. Each test opens the cache, asks for envelopes and calls guardar, then
 * looks at the list of measured clips and at the members of the written archive. Members are named
 * by medios::clave, which changes when a clip's modification time does, so a touched clip no
 * longer matches its stored envelope.
 */
#include "relojes/huellas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "herramientas/npz.h"
#include "medios/sonda.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
namespace npz = herramientas::npz;

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Clips are small files; their "envelope" is their size, and every measurement is counted.
struct Cache {
  prueba::Carpeta d;
  std::vector<std::string> medidos;
  std::vector<long long> progreso;

  fs::path clip(const std::string& nombre, const std::string& bytes = "abc") {
    d.escribir(nombre, bytes);
    return d / nombre;
  }
  // The callbacks capture this, so the Cache has to outlive the Huellas it returns.
  relojes::Huellas abrir() {
    return relojes::huellas(
        d.ruta(),
        [this](const std::string& p) {
          // Recorded before the size is read, so a missing clip also shows up as a measurement.
          medidos.push_back(fs::path(p).filename().string());
          std::error_code ec;
          const auto n = fs::file_size(p, ec);
          return ec ? relojes::Envolvente{} : relojes::Envolvente(n, 0.5f);
        },
        [this](long long n) { progreso.push_back(n); });
  }
  std::vector<std::string> miembros() {
    std::vector<std::string> r;
    for (const auto& [k, a] : npz::leer(d / relojes::HUELLAS)) r.push_back(k);
    return r;
  }
};

TEST(Huellas, SeMideUnaVezYSeGuardaLoPedido) {
  Cache c;
  const auto a = c.clip("a.mp4"), b = c.clip("b.mp4", "abcdef");
  const auto falta = c.d / "falta.mp4";
  {
    auto h = c.abrir();
    EXPECT_EQ(h.huella(a.string()).size(), 3u);
    EXPECT_EQ(h.huella(a.string()).size(), 3u);
    EXPECT_TRUE(h.huella(falta.string()).empty());
    EXPECT_EQ(h.huella(b.string()).size(), 6u);
    h.guardar();
  }
  EXPECT_EQ(c.medidos, (std::vector<std::string>{"a.mp4", "falta.mp4", "b.mp4"}));
  // Progress advances on each request, not on each measurement: four requests give 1 to 4 although
  // only three clips were measured.
  EXPECT_EQ(c.progreso, (std::vector<long long>{1, 2, 3, 4}));
  // The missing clip gave an empty envelope, and that is not stored.
  EXPECT_EQ(c.miembros(), (std::vector<std::string>{medios::clave(a.string()), medios::clave(b.string())}));
  const auto arr = npz::leer(c.d / relojes::HUELLAS)[0].second;
  EXPECT_EQ(arr.descriptor(), "<f4");
  EXPECT_FALSE(fs::exists(c.d / "huellas_audio.npz.tmp"));

  // A second opening over the same clips measures nothing and leaves the file as it was.
  const auto antes = leer(c.d / relojes::HUELLAS);
  const auto hora = fs::last_write_time(c.d / relojes::HUELLAS);
  c.medidos.clear();
  {
    auto h = c.abrir();
    EXPECT_EQ(h.huella(a.string()).size(), 3u);
    EXPECT_EQ(h.huella(b.string()).size(), 6u);
    h.guardar();
  }
  EXPECT_TRUE(c.medidos.empty());
  EXPECT_EQ(leer(c.d / relojes::HUELLAS), antes);
  // With nothing new to store, guardar must not even rewrite identical bytes.
  EXPECT_EQ(fs::last_write_time(c.d / relojes::HUELLAS), hora);

  // A touched clip gets a new key: measured again; the write keeps only what this opening asked.
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(5));
  {
    auto h = c.abrir();
    EXPECT_EQ(h.huella(a.string()).size(), 3u);
    h.guardar();
  }
  EXPECT_EQ(c.medidos, (std::vector<std::string>{"a.mp4"}));
  // b.mp4 still exists but was not asked for, so its stored envelope is gone.
  EXPECT_EQ(c.miembros(), (std::vector<std::string>{medios::clave(a.string())}));
}

TEST(Huellas, ArchivoDanadoSeReemplaza) {
  Cache c;
  const auto a = c.clip("a.mp4");
  // The bytes begin like a zip but hold no archive. Opening must treat that as an empty cache, not
  // throw.
  c.d.escribir(relojes::HUELLAS, "PK\x03\x04 esto no es un zip");
  auto h = c.abrir();
  EXPECT_EQ(h.huella(a.string()).size(), 3u);
  EXPECT_EQ(c.medidos.size(), 1u);
  h.guardar();
  EXPECT_EQ(c.miembros(), (std::vector<std::string>{medios::clave(a.string())}));
}

TEST(Huellas, EscrituraFallidaNoDejaTemporal) {
  Cache c;
  const auto a = c.clip("a.mp4");
  auto h = c.abrir();
  // This lookup gives guardar something new to write; otherwise it would have no reason to touch
  // the disk.
  h.huella(a.string());
  // The target is a folder: the replace fails after the temporary was written.
  fs::create_directories(c.d / relojes::HUELLAS / "x");
  EXPECT_ANY_THROW(h.guardar());
  EXPECT_FALSE(fs::exists(c.d / "huellas_audio.npz.tmp"));
}

}  // namespace
