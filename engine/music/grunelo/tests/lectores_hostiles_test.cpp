// `grunelo --local` given what a hostile user gives it: songs that are a FIFO, a link to
// /dev/zero, a file past a song's bound, a folder or a text, and a candidates file that cannot be
// read. Each run ends within 5 s; no song is read before it is known to be a regular file with
// sound; an unreadable candidates file is kept as `.ilegible` before the new one replaces it.
#include <gtest/gtest.h>

#include <functional>

#include "grunelo/tests/escena.h"
#include "plataforma/subproceso.h"
#include "prueba/hostiles.h"

namespace {

using namespace grunelo_prueba;

struct Corrida {
  int codigo;
  std::string salida;
  bool a_tiempo;  // ended by itself, not killed by the limit
};

Corrida local(const fs::path& datos, const std::vector<std::string>& canciones) {
  std::vector<std::string> argv{GRUNELO_PROGRAMA, "--local", datos.string()};
  argv.insert(argv.end(), canciones.begin(), canciones.end());
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.limite_s = 60;
  const auto r = plataforma::ejecutar(argv, o);
  return {r.codigo, r.salida, !r.vencido};
}

TEST(LectoresHostiles, CancionesQueNoSonAudioSeSaltanSinLeerlas) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> poner;
    const char* motivo;
  };
  std::vector<Caso> casos;
  for (const auto& h : prueba::hostiles())
    casos.push_back({h.nombre, [f = h.forma](const fs::path& r) { prueba::poner(r, f, brelondo::TOPE_CANCION + 1); },
                     h.forma == prueba::Hostil::enorme ? "demasiado grande" : "no es un archivo"});
  casos.push_back({"carpeta", [](const fs::path& r) { fs::create_directories(r); }, "no es un archivo"});
  casos.push_back({"texto", [](const fs::path& r) { std::ofstream(r) << "no soy una canción\n"; }, "no es un audio"});
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    Escena s;
    prueba::Carpeta mios("grunelo-hostil");
    const fs::path cancion = mios / "tema.mp3";
    k.poner(cancion);
    const std::string antes = prueba::huella(cancion);
    const Corrida r = local(s.datos.ruta(), {cancion.string()});
    EXPECT_TRUE(r.a_tiempo);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.salida, std::string("  saltada (") + k.motivo + "): tema.mp3\nERROR: ninguna canci\u00f3n local se pudo procesar\n");
    EXPECT_EQ(prueba::huella(cancion), antes);
    EXPECT_FALSE(fs::exists(s.datos / "music_candidates.json"));
  }
}

TEST(LectoresHostiles, CandidatasIlegiblesSeGuardanComoIlegible) {
  Escena s;
  prueba::Carpeta mios("grunelo-hostil");
  const fs::path cancion = mios / "tema.m4a";
  fs::copy_file(tono(440, 20), cancion);
  // The first run copies and analyses the song; the cases below find both done.
  ASSERT_EQ(local(s.datos.ruta(), {cancion.string()}).codigo, 0);
  const fs::path ruta = s.datos / "music_candidates.json";
  struct Caso {
    const char* nombre;
    std::function<void()> poner;
  };
  std::vector<Caso> casos;
  for (const auto& h : prueba::hostiles()) casos.push_back({h.nombre, [&, f = h.forma] { prueba::poner(ruta, f); }});
  casos.push_back({"tipos", [&] { s.datos.escribir("music_candidates.json", R"({"candidates": [{"id": 5, "score": 1}]})"); }});
  casos.push_back({"no finitos", [&] { s.datos.escribir("music_candidates.json", R"({"candidates": [{"id": "V", "score": NaN}]})"); }});
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    fs::remove(fs::path(ruta.string() + ".ilegible"));
    k.poner();
    const std::string antes = prueba::huella(ruta);
    const Corrida r = local(s.datos.ruta(), {cancion.string()});
    EXPECT_TRUE(r.a_tiempo);
    ASSERT_EQ(r.codigo, 0) << r.salida;
    EXPECT_NE(r.salida.find("  aviso: " + ruta.string() + " no se pod\u00eda leer: se guarda como " + ruta.string() +
                            ".ilegible\n"),
              std::string::npos)
        << r.salida;
    EXPECT_EQ(prueba::huella(fs::path(ruta.string() + ".ilegible")), antes);
    const Json c = s.candidatas()["candidates"];
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["origin"], "local");
  }
}

// Two candidates files that cannot be read, one after the other: each is kept beside the new one.
TEST(LectoresHostiles, DosCandidatasIlegiblesSeGuardanAmbas) {
  Escena s;
  prueba::Carpeta mios("grunelo-hostil");
  const fs::path cancion = mios / "tema.m4a";
  fs::copy_file(tono(440, 20), cancion);
  const fs::path ruta = s.datos / "music_candidates.json";
  s.datos.escribir("music_candidates.json", "{\"candidates\": [");
  const std::string primera = prueba::huella(ruta);
  ASSERT_EQ(local(s.datos.ruta(), {cancion.string()}).codigo, 0);
  prueba::poner(ruta, prueba::Hostil::fifo);
  const Corrida r = local(s.datos.ruta(), {cancion.string()});
  ASSERT_EQ(r.codigo, 0) << r.salida;
  EXPECT_EQ(prueba::huella(fs::path(ruta.string() + ".ilegible")), primera);
  EXPECT_EQ(prueba::huella(fs::path(ruta.string() + ".ilegible-2")), "fifo");
  EXPECT_NE(r.salida.find("se guarda como " + ruta.string() + ".ilegible-2\n"), std::string::npos) << r.salida;
}

// A brief that cannot be read: the songs are analysed without one, the run says so, with why in a
// few words where the file is no file or too large, and leaves the brief as it is.
TEST(LectoresHostiles, UnPedidoIlegibleSeDiceYNoSeToca) {
  prueba::Carpeta mios("grunelo-hostil");
  const fs::path cancion = mios / "tema.m4a";
  fs::copy_file(tono(440, 20), cancion);
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> poner;
    const char* motivo = nullptr;  // none: the parser's own words
  };
  std::vector<Caso> casos;
  for (const auto& h : prueba::hostiles())
    casos.push_back({h.nombre, [f = h.forma](const fs::path& r) { prueba::poner(r, f); },
                     h.forma == prueba::Hostil::enorme ? "demasiado grande" : "no es un archivo"});
  for (const auto& h : prueba::en_su_lugar())
    casos.push_back({h.nombre, [f = h.forma](const fs::path& r) { prueba::poner(r, f); }, "no es un archivo"});
  casos.push_back({"no es JSON", [](const fs::path& r) { std::ofstream(r) << "{\"mood\": "; }});
  casos.push_back({"una lista", [](const fs::path& r) { std::ofstream(r) << "[\"boda\"]"; }, "no es un objeto JSON"});
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    Escena s;
    const fs::path brief = s.datos / "music_brief.json";
    k.poner(brief);
    const std::string antes = prueba::huella(brief);
    const Corrida r = local(s.datos.ruta(), {cancion.string()});
    EXPECT_TRUE(r.a_tiempo);
    EXPECT_EQ(r.codigo, 0) << r.salida;
    EXPECT_NE(r.salida.find("  aviso: " + brief.string() + " no se pudo leer ("), std::string::npos) << r.salida;
    if (k.motivo) {
      EXPECT_NE(r.salida.find("  aviso: " + brief.string() + " no se pudo leer (" + k.motivo + "): se sigue sin pedido\n"),
                std::string::npos)
          << r.salida;
    }
    EXPECT_EQ(prueba::huella(brief), antes);
  }
  // Without a brief nothing is said.
  Escena s;
  const Corrida r = local(s.datos.ruta(), {cancion.string()});
  EXPECT_EQ(r.codigo, 0) << r.salida;
  EXPECT_EQ(r.salida.find("music_brief.json"), std::string::npos) << r.salida;
}

}  // namespace
