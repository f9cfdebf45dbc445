// The user's own files: dialog paths cleaned, titles from tags, copies by content, the merge, and
// the command line's forms.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "grunelo/tests/escena.h"
#include "grunelo/tests/salida.h"
#include "herramientas/herramientas.h"
#include "plataforma/archivos.h"
#include "plataforma/subproceso.h"

namespace {

using namespace grunelo_prueba;

// A short tone with the given tags (a FLAC keeps the tag names' case).
fs::path etiquetado(const std::vector<std::pair<std::string, std::string>>& tags, int hz = 440) {
  // The pitch is the caller's way to get different audio, and so different content, from the same
  // recipe. The length stays at 6 s, which CarpetaFfmpeg later expects to see as "6s".
  std::vector<std::string> a = {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":duration=6"};
  for (const auto& [k, v] : tags) {
    a.push_back("-metadata");
    // Name and value go in as one list element, so a value with blanks such as "  Mi Tema " stays
    // whole.
    a.push_back(k + "=" + v);
  }
  return medios_prueba::por_ffmpeg(a, "flac");
}

TEST(RutaLimpia, DialogForms) {
  prueba::Carpeta d("grunelo-rutas");
  const fs::path con_espacio = d / "mi canción.mp3";
  const fs::path literal = d / "tema%20raro.mp3";
  // Both files must exist before the cases run, because a plain path is decoded or left alone
  // depending on which names are on disk. The content is never looked at here.
  for (const auto& p : {con_espacio, literal}) std::ofstream(p) << "x";
  const std::string raiz = d.ruta().string();
  // In the second row the host `equipo.local`, the query `?x=1` and the fragment `#y` are dropped,
  // and `%C3%B3` becomes the two UTF-8 bytes of "ó". In the last row `%FF` cannot be UTF-8 and
  // gives U+FFFD, while `%zz` and `+` stay as written.
  struct Caso {
    std::string entrada;
    fs::path salida;
  } casos[] = {
      {"file://" + raiz + "/mi%20canci%C3%B3n.mp3", con_espacio},
      {"file://equipo.local" + raiz + "/mi%20canci%C3%B3n.mp3?x=1#y", con_espacio},
      {raiz + "/mi%20canci%C3%B3n.mp3", con_espacio},
      {literal.string(), literal},                                       // the raw name exists: not decoded
      {raiz + "/no%20hay.mp3", raiz + "/no%20hay.mp3"},                  // neither exists: the raw text
      {"file://" + raiz + "/no%20hay.mp3", raiz + "/no hay.mp3"},        // a URL is decoded once
      {"file://" + raiz + "/x%FF%zz+.mp3", raiz + "/x\uFFFD%zz+.mp3"},  // bad bytes, lone "%", "+"
  };
  for (const auto& c : casos) EXPECT_EQ(grunelo::_clean_path(c.entrada), c.salida) << c.entrada;
}

// A title needs the title tag, in either case and trimmed of blanks; an artist alone is not enough
// and gives the file's stem.
TEST(TituloLocal, FromTagsElseStem) {
  prueba::Carpeta d("grunelo-titulos");
  struct Caso {
    std::vector<std::pair<std::string, std::string>> tags;
    std::string titulo;
  } casos[] = {
      {{{"TITLE", "  Mi Tema "}, {"ARTIST", "Grupo"}}, "Grupo \u2013 Mi Tema"},
      {{{"Title", "Solo título"}}, "Solo título"},
      {{{"ARTIST", "Grupo"}}, "cancion"},
      {{}, "cancion"},
  };
  int i = 0;
  for (const auto& c : casos) {
    // Each case has its own folder because they share the stem "cancion". `i++` has already run
    // when the tone is made: the first case goes in `c0` with 301 Hz.
    const fs::path p = d / ("c" + std::to_string(i++)) / "cancion.flac";
    fs::create_directories(p.parent_path());
    fs::copy_file(etiquetado(c.tags, 300 + i), p);
    EXPECT_EQ(grunelo::_local_title(p), c.titulo);
  }
  // A file that is missing and one that holds no audio both fall back to the stem, leading dash
  // included.
  EXPECT_EQ(grunelo::_local_title(d / "-falta.mp3"), "-falta");
  std::ofstream(d / "-x.mp3") << "no es audio";
  EXPECT_EQ(grunelo::_local_title(d / "-x.mp3"), "-x");
}

TEST(PrepararLocal, CopiesByContentScoresAndMerge) {
  Escena s;
  prueba::Carpeta mios("grunelo-mios");
  const fs::path a = mios / "a.flac", otra = mios / "otra carpeta" / "renombrada.flac", b = mios / "b.flac";
  fs::create_directories(otra.parent_path());
  fs::copy_file(etiquetado({{"TITLE", "Tema A"}, {"ARTIST", "Grupo"}}), a);
  // A byte-for-byte copy under another name and folder: it must end up as the same candidate as
  // `a`.
  fs::copy_file(a, otra);
  fs::copy_file(etiquetado({}, 550), b);
  // An earlier file with a ticked song.
  s.datos.escribir("music_candidates.json",
                   herramientas::volcar({{"candidates", {{{"id", "V"}, {"origin", "search"}, {"score", 9.0}}}}}));
  Json doc;
  std::string out = capturar([&] {
    // The second song is given as a URL with `%20`, so it is only found if the path is cleaned
    // first.
    doc = grunelo::prepare_local(s.datos.ruta(), {a.string(), "file://" + (mios.ruta() / "otra%20carpeta/renombrada.flac").string(), b.string()});
  });
  // The 3 in "[1/3]" counts the paths given, repeated content included. The 3 in "OK: 3" counts
  // the merged candidates: V, kept from the earlier file, plus two distinct songs.
  EXPECT_NE(out.find("[1/3] Analizando: Grupo \u2013 Tema A\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[3/3] Analizando: b\n"), std::string::npos) << out;
  EXPECT_NE(out.find("OK: 3 candidatas analizadas\n"), std::string::npos) << out;
  const Json cands = doc["candidates"];
  ASSERT_EQ(cands.size(), 3u);
  EXPECT_EQ(cands[0]["id"], "V");
  // V comes first with its 9.0; the order of the other two hangs on their scores, so the song is
  // picked by title.
  const Json c = cands[1]["title"] == "Grupo \u2013 Tema A" ? cands[1] : cands[2];
  EXPECT_EQ(claves(c), (std::vector<std::string>{"id", "title", "channel", "url", "origin", "reference", "score",
                                                 "score_parts", "slot_fit", "bpm", "duration", "file"}));
  const std::string id = c["id"].get<std::string>();
  // "local_" is 6 characters and 12 hex digits follow, which makes 18.
  ASSERT_EQ(id.size(), 18u);
  EXPECT_EQ(id.rfind("local_", 0), 0u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 6), std::string::npos);
  EXPECT_EQ(c["origin"], "local");
  EXPECT_EQ(c["reference"], false);
  EXPECT_DOUBLE_EQ(c["score_parts"]["reference"].get<double>(), 0.5);
  // The scene has no edit plan, so both slots are scored.
  EXPECT_EQ(claves(c["slot_fit"]), (std::vector<std::string>{"emotional", "party"}));
  const fs::path copia = c["file"].get<std::string>();
  EXPECT_EQ(copia, fs::absolute(s.canciones() / (id + ".m4a")));
  // The id is the MD5 of the whole file.
  const auto md5 = plataforma::ejecutar({"md5sum", a.string()});
  // `md5sum` prints the digest before the name, so its first 12 characters are the id's digits.
  EXPECT_EQ(id.substr(6), md5.salida.substr(0, 12));
  // Two namings of one content: one copy, one candidate.
  std::size_t m4a = 0;
  // Each comparison adds 0 or 1, so files of other kinds in the folder do not count.
  for (const auto& e : fs::directory_iterator(s.canciones())) m4a += e.path().extension() == ".m4a";
  EXPECT_EQ(m4a, 2u);

  // A rerun with the same content reuses its copy (not encoded again); a 0-byte copy is.
  const auto antes = fs::last_write_time(copia);
  // V is at 0, so the copy of `b` belongs to whichever of entries 1 and 2 does not have `id`.
  const fs::path otra_copia = cands[1]["id"] == id ? fs::path(cands[2]["file"].get<std::string>())
                                                   : fs::path(cands[1]["file"].get<std::string>());
  std::ofstream(otra_copia, std::ios::trunc).close();
  // The rerun names the song by `otra` instead of `a`: the copy must be found by content, not by
  // path. V and the two songs still make 3, since a rerun replaces its own entries.
  out = capturar([&] { doc = grunelo::prepare_local(s.datos.ruta(), {otra.string(), b.string()}); });
  EXPECT_EQ(fs::last_write_time(copia), antes);
  EXPECT_GT(fs::file_size(otra_copia), 0u);
  EXPECT_EQ(doc["candidates"].size(), 3u) << out;
}

TEST(PrepararLocal, EveryPathMissing) {
  Escena s;
  s.datos.escribir("music_candidates.json", "{\"candidates\": []}");
  const std::string antes = plataforma::leer_texto(s.datos / "music_candidates.json");
  const fs::path perfil = s.xdg / "caldovia" / "taste_profile.json";
  const std::string falta = (s.datos / "no hay.mp3").string();
  bool fin = false;
  const std::string out = capturar([&] {
    try {
      // The first two arguments clean to the same path, so three arguments give just two "no
      // existe" lines.
      grunelo::prepare_local(s.datos.ruta(), {falta, "file://" + (s.datos / "no%20hay.mp3").string(), "/nada/x.mp3"});
    } catch (const grunelo::Fin& f) {
      // `fin` stays false both when nothing is thrown and when the code is not 1.
      fin = f.codigo == 1;
    }
  });
  EXPECT_TRUE(fin);
  EXPECT_EQ(out, "  saltada (no existe): " + falta + "\n  saltada (no existe): /nada/x.mp3\n"
                 "ERROR: ninguna canci\u00f3n local se pudo procesar\n");
  EXPECT_EQ(plataforma::leer_texto(s.datos / "music_candidates.json"), antes);
  EXPECT_FALSE(fs::exists(perfil));
  // The songs folder is made even when no song can be used; the candidates file and the taste
  // profile are left alone.
  EXPECT_TRUE(fs::is_directory(s.canciones()));
}

TEST(LineaDeComandos, Forms) {
  xdg_del_programa();
  prueba::Carpeta d("grunelo-linea");
  const std::string uso =
      "uso: grunelo <data_folder> <id> [id...]\n     grunelo --local <data_folder> <archivo> [archivo...]\n";
  // No arguments, and a folder without an id, both fall short of either form.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{d.ruta().string()}}) {
    const auto r = grunelo_(args);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.salida, uso);
  }
  // `--local` with a folder alone is the ticked form: --local is the data folder.
  auto r = grunelo_({"--local", d.ruta().string()});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.salida, "ERROR: falta music_links.json (correr Buscar primero): --local/music_links.json\n");
  // A third argument selects the local form. The missing song then fails inside that run, so its
  // error, not the usage text, shows which form was taken.
  r = grunelo_({"--local", d.ruta().string(), (d / "falta.mp3").string()});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.salida.find("ERROR: ninguna canci\u00f3n local se pudo procesar\n"), std::string::npos) << r.salida;
  EXPECT_FALSE(fs::exists(d / "music_candidates.json"));
}

// ffmpeg and ffprobe only in the setting's folder, none on the search path: a song's decode, its
// tags and its loudness copy find them there, as every other launch of the engine does.
TEST(CarpetaFfmpeg, LosProgramasDeMusicaLaUsanSinNadaEnElPath) {
  xdg_del_programa();
  Escena s;
  prueba::Carpeta mios("grunelo-ffmpeg-dir"), herramientas_dir("grunelo-herramientas"), path("grunelo-path");
  const fs::path cancion = mios / "tema.flac";
  fs::copy_file(etiquetado({{"TITLE", "Tema A"}, {"ARTIST", "Grupo"}}), cancion);
  for (const char* t : {"ffmpeg", "ffprobe"}) {
    const auto real = herramientas::binario(t);
    ASSERT_TRUE(real) << t;
    // The link points at the resolved binary, so it does not depend on any link `binario` may have
    // found.
    fs::create_symlink(fs::canonical(*real), herramientas_dir / t);
  }
  struct Caso {
    const char* nombre;
    std::vector<std::string> argv;
    std::string esperado;  // what the output holds once the song was decoded (and its tags read)
  };
  // "Grupo – Tema A" proves the tags were read: without them the title would be the stem, "tema".
  const std::vector<Caso> casos = {
      {"brelondo", {BRELONDO_PROGRAMA, cancion.string()}, "tema.flac: 6s | "},
      {"grunelo --local", {GRUNELO_PROGRAMA, "--local", s.datos.ruta().string(), cancion.string()},
       "[1/1] Analizando: Grupo \u2013 Tema A\nOK: 1 candidatas analizadas\n"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.limite_s = 240;
    // `path` is an empty folder, so a launch that relies on the search path finds neither program.
    // Only the child gets these variables; the test made its song with its own environment.
    o.entorno = {{"PATH", path.ruta().string()}, {"RUVO_FFMPEG_DIR", herramientas_dir.ruta().string()}};
    const auto r = plataforma::ejecutar(k.argv, o);
    EXPECT_EQ(r.codigo, 0) << r.salida << r.error;
    EXPECT_NE(r.salida.find(k.esperado), std::string::npos) << r.salida << r.error;
  }
}

}  // namespace
