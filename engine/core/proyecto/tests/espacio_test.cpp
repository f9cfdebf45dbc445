// Disk use and freeing space: every figure against the allocated blocks of the files it must
// count, what "Liberar espacio" deletes and what it must leave, and the media index lock.
#include "proyecto/espacio.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include "arbol_prueba.h"
#include "eventos/error_motor.h"
#include "proyecto/comun.h"
#include "proyecto/discos.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/manifiesto.h"
#include "proyecto/propios.h"
#include "proyecto/servicios.h"

namespace {

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;
using L = std::vector<std::string>;

// Adds the allocated size of each path, relative to base, so an expected figure can be written as
// a plain list of names. A folder named in the list counts with its own entry, which is why lists
// such as kVisor name both proxies/sub and the file in it.
std::int64_t suma(const fs::path& base, const L& rels) {
  std::int64_t t = 0;
  for (const auto& r : rels) t += prueba::bloques(base / r);
  return t;
}

// Builds one project that has something of each kind the space report must tell apart: files to
// count, near misses in their names, companions starting with "._", links and a file of the user.
// The camera folder and externo lie outside d, so a change there shows that something was reached
// through a link.
class Espacio : public ::testing::Test {
 protected:
  void SetUp() override {
    d = c / "p";
    cam = c / "cam";
    v1 = (cam / "v1.mp4").string();
    v2 = (cam / "v2.mp4").string();
    v3 = (cam / "v3.mp4").string();
    // v1 alone exists as a file; v2 and v3 are known just through the analysis and the media
    // index.
    prueba::escribir(cam / "v1.mp4", "v");
    proyecto::crear(d, "P", {{"A", cam.string()}});
    // A media index reader and writer like the media module's, over medios.json.
    servicios.medios_leer = [](const fs::path& dir) {
      try {
        // A missing or broken index ends in the catch below and reads as an empty object, the same
        // answer as an index with another version.
        Json m = herramientas::leer_json(dir / "medios.json");
        return m.value("version", 0) == 1 ? m["archivos"] : Json::object();
      } catch (const std::exception&) {
        return Json::object();
      }
    };
    // Counts the writes in guardados so a test can tell an index that was rewritten from one left
    // alone. It captures this, so copies of the callback set still add to the fixture's counter.
    mantenimiento.medios_guardar = [this](const fs::path& dir, const Json& archivos) {
      ++guardados;
      prueba::escribir(dir / "medios.json", herramientas::volcar(Json{{"version", 1}, {"archivos", archivos}}));
    };

    Json fa = Json::object();
    for (const auto& v : {v1, v2, v3}) fa[v] = Json{{"type", "video"}};
    prueba::escribir_json(d / "footage_analysis.json", fa);
    // v1 has its copy on disk, v2 names a copy that is not there, and v3 has none because it is
    // played directly. The three durations differ, so a sum that takes in the wrong video gives
    // another number.
    prueba::escribir(d / "medios.json",
                     herramientas::volcar(Json{{"version", 1},
                                               {"archivos",
                                                {{v1, {{"proxy", "proxies/v1.mp4"}, {"onda", "ondas/old.onda"}, {"tec", {{"dur", 1800}}}}},
                                                 {v2, {{"proxy", "proxies/v2.mp4"}, {"onda", "ondas/pack#0-10"}, {"tec", {{"dur", 3600}}}}},
                                                 {v3, {{"proxy", nullptr}, {"directo", true}, {"tec", {{"dur", 500}}}}}}}}));
    prueba::relleno(d / "proxies/v1.mp4", 50000);
    prueba::relleno(d / "proxies/._v1.mp4", 10);
    prueba::relleno(d / "proxies/sub/x.mp4", 9000);
    prueba::relleno(c / "externo/no_tocar.mp4", 7000);
    // The link itself belongs to proxies and may be removed, but the folder it points to lies
    // outside the project and has to keep its file.
    fs::create_directory_symlink(c / "externo", d / "proxies/enlace");
    prueba::relleno(d / "miniaturas/cuadros/f1.jpg", 3000);
    prueba::relleno(d / "miniaturas/cuadros/f2.jpg", 3000);
    prueba::relleno(d / "miniaturas/._cuadros", 10);
    // The first name and its "._" companion count as loose thumbnails. The other two differ just
    // in the case of the letters or in the number after the dash, and must stay out of the figure.
    for (const char* n : {"0123456789abcdef-360.jpg", "._0123456789abcdef-360.jpg", "0123456789ABCDEF-360.jpg", "0123456789abcdef-720.jpg"})
      prueba::relleno(d / "miniaturas" / n, 1500);
    prueba::relleno(d / "miniaturas/hoja.pack", 20000);
    // The index names old.onda as a file of its own and pack with a range after "#". otro.onda is
    // named by no entry, so the figure for packing leaves it out.
    for (const char* n : {"old.onda", "._old.onda", "pack", "otro.onda"}) prueba::relleno(d / "ondas" / n, 700);
    prueba::relleno(d / "lupreno/a.mp4", 2500);
    // The first four and the one inside x are expected to go. notas.txt, the .jpeg ending and the
    // capital V are near misses that must survive.
    for (const char* n : {"vista-3.jpg", "._vista-3.jpg", "hoja-12.jpg", "mosaico-7.jpg", "notas.txt", "vista-3.jpeg", "Vista-3.jpg", "x/vista-1.jpg"})
      prueba::relleno(d / "vista" / n, 800);
    prueba::relleno(d / ".vista/vista-9.jpg", 800);
    // The path of r1 points to another folder, so A_corregido.wav is in use through its file name
    // alone. r2 and r3 are records that name no copy, and they must not stop the others from being
    // read.
    prueba::escribir(d / "velandra.json",
                     R"({"archivos": {"r1": {"audio_corregido": "/otro/sitio/A_corregido.wav"}, "r2": "no es objeto", "r3": {"audio_corregido": null}}})");
    // B_corregido.wav and its companion are the orphans here. The upper-case name and the folder
    // with a matching name must not be taken for corrected copies.
    for (const char* n : {"A_corregido.wav", "._A_corregido.wav", "B_corregido.wav", "._B_corregido.wav", "C_CORREGIDO.WAV", "dir_corregido.wav/y"})
      prueba::relleno(d / "velandra" / n, 6000);
    // A link whose name ends like a corrected copy: it must not be listed as an orphan.
    fs::create_symlink(d / "velandra/B_corregido.wav", d / "velandra/enlace_corregido.wav");
    prueba::relleno(d / "registros/r.log", 100);
    prueba::relleno(d / "mio.mov", 100000);  // the user's own file: never counted
  }
  // The program's entries of this fixture, named by hand.
  std::vector<fs::path> propios() const {
    std::vector<fs::path> r;
    // Filtering by what exists lets the same list be measured before and after freeing, when
    // .vista has gone and a lock may have appeared. symlink_status looks at the entry itself and
    // does not follow a link.
    for (const char* n : {"proyecto.json", "footage_analysis.json", "medios.json", "proxies", "miniaturas", "ondas", "lupreno",
                          "vista", ".vista", "velandra.json", "velandra", "registros", "medios.lock", "mesa.json"})
      if (fs::exists(fs::symlink_status(d / n))) r.push_back(d / n);
    return r;
  }

  Carpeta c;
  fs::path d, cam;
  std::string v1, v2, v3;
  int guardados = 0;
  proyecto::ServiciosMantenimiento mantenimiento;
  proyecto::Servicios servicios;
};

// What the viewer group may delete, folders included. The listing here is not the order of
// deletion; the first test checks the order that matters.
const L kVisor{"proxies/v1.mp4", "proxies/._v1.mp4", "proxies/sub/x.mp4", "proxies/sub", "proxies/enlace",
               "miniaturas/cuadros/f1.jpg", "miniaturas/cuadros/f2.jpg", "miniaturas/cuadros", "miniaturas/._cuadros"};
const L kVistas{"lupreno/a.mp4", "vista/vista-3.jpg", "vista/._vista-3.jpg", "vista/hoja-12.jpg", "vista/mosaico-7.jpg",
                "vista/x/vista-1.jpg", ".vista/vista-9.jpg"};

TEST_F(Espacio, LoQueSeBorrariaEnOrdenYSinAtravesarEnlaces) {
  L visor, vistas;
  for (const auto& b : proyecto::_borrables(d, proyecto::VISOR())) visor.push_back(b.ruta.lexically_relative(d).string());
  for (const auto& b : proyecto::_borrables(d, proyecto::VISTAS())) vistas.push_back(b.ruta.lexically_relative(d).string());
  // Both sides are sorted because the order within this group is not part of the check.
  std::sort(vistas.begin(), vistas.end());
  L vistas_esperadas = kVistas;
  std::sort(vistas_esperadas.begin(), vistas_esperadas.end());
  EXPECT_EQ(vistas, vistas_esperadas);
  // Every folder after what it holds; cuadros and its companion last.
  ASSERT_EQ(visor.size(), kVisor.size());
  // A folder can be removed by itself only once it is empty, so its file has to come first in the
  // list.
  EXPECT_LT(std::find(visor.begin(), visor.end(), "proxies/sub/x.mp4"), std::find(visor.begin(), visor.end(), "proxies/sub"));
  EXPECT_EQ(L(visor.end() - 2, visor.end()), (L{"miniaturas/cuadros", "miniaturas/._cuadros"}));
  // With the sizes already equal and no name repeated in kVisor, finding each expected name proves
  // that both lists hold the same entries.
  for (const auto& e : kVisor) EXPECT_NE(std::find(visor.begin(), visor.end(), e), visor.end()) << e;

  // A group folder that is a link adds nothing.
  fs::rename(d / "lupreno", c / "lupreno_real");
  fs::create_directory_symlink(c / "lupreno_real", d / "lupreno");
  EXPECT_TRUE(proyecto::_borrables(d, {"lupreno"}).empty());
  EXPECT_TRUE(proyecto::_borrables(d, {}).empty());
  EXPECT_TRUE(proyecto::_borrables(d, {"no_existe"}).empty());
}

TEST_F(Espacio, CifrasIgualesALosBloquesDeLoQueCuentan) {
  const Json r = proyecto::espacio(d, servicios);
  EXPECT_EQ(r["ocupa"], prueba::du(propios()));
  EXPECT_EQ(r["visor"], suma(d, kVisor));
  EXPECT_EQ(r["vistas"], suma(d, kVistas));
  // Packing frees the blocks of the loose files but still needs room for their content. With
  // blocks of 4096 bytes, four files take 16384 and the figure is 16384 - 1500 - 700 = 14184. The
  // companions have no size subtracted, as their content is not kept.
  const std::int64_t sueltos = suma(d, {"miniaturas/0123456789abcdef-360.jpg", "miniaturas/._0123456789abcdef-360.jpg",
                                        "ondas/old.onda", "ondas/._old.onda"});
  EXPECT_EQ(r["empaquetar"], std::max<std::int64_t>(0, sueltos - 1500 - 700));
  const std::int64_t huerfanos = suma(d, {"velandra/B_corregido.wav", "velandra/._B_corregido.wav"});
  EXPECT_EQ(r["huerfanos"], huerfanos);
  // The copy and its "._" companion are one orphan in the count, though both add to the bytes.
  EXPECT_EQ(r["huerfanos_n"], 1);
  // The orphans have a figure of their own, so the audio figure leaves them out and no byte is
  // offered twice.
  EXPECT_EQ(r["audio"], prueba::du({d / "velandra"}) - huerfanos);
  EXPECT_EQ(r["en_pausa"], false);
  EXPECT_EQ(r["volver"], nullptr);
  EXPECT_EQ(r["disco"], proyecto::nombre_disco(d));
  struct statvfs v{};
  ASSERT_EQ(::statvfs(d.c_str(), &v), 0);
  // The free space can change between the two readings as other processes write, hence the
  // tolerance of 1 GiB.
  EXPECT_NEAR(r["libre"].get<double>(), static_cast<double>(v.f_bavail) * v.f_frsize, 1 << 30);
  L claves;
  for (const auto& [k, _] : r.items()) claves.push_back(k);
  // Compares the keys in the order they come out, so moving one in the report breaks this test
  // even when the values are right.
  EXPECT_EQ(claves, (L{"ocupa", "visor", "vistas", "empaquetar", "huerfanos", "huerfanos_n", "en_pausa", "disco", "libre", "audio", "volver"}));

  // Paused: what preparing the viewer takes again. v2's copy is missing (an hour), v1's is on
  // disk, v3 is played directly.
  proyecto::anotar(d, Json{{"visor_en_pausa", 1}});
  // Only the 3600 seconds of v2 count, which the estimate turns into 750000000 bytes. Adding the
  // 1800 of v1 or the 500 of v3 would give a larger figure.
  EXPECT_EQ(proyecto::espacio(d, servicios)["volver"], 750000000);
  proyecto::anotar(d, Json{{"visor_liberado", 3125000000LL}});
  // A figure recorded when the viewer was freed wins over the estimate from the durations.
  EXPECT_EQ(proyecto::espacio(d, servicios)["volver"], 3125000000LL);
  proyecto::anotar(d, Json{{"visor_en_pausa", ""}});
  EXPECT_EQ(proyecto::espacio(d, servicios)["volver"], nullptr);
}

// Decides which corrected copies no record names. When the records can't be read in full the
// answer is an empty list, because a copy in use could otherwise be taken for an orphan and
// deleted.
TEST_F(Espacio, AudioCorregidoSinUsar) {
  struct Caso {
    const char* nombre;
    std::string velandra;
    L huerfanos;
  };
  const std::vector<Caso> casos = {
      {"names in use by their last part", R"({"archivos": {"r": {"audio_corregido": "/x/A_corregido.wav"}}})",
       {"._B_corregido.wav", "B_corregido.wav"}},
      {"no record names anything", R"({"archivos": {}})",
       {"._A_corregido.wav", "._B_corregido.wav", "A_corregido.wav", "B_corregido.wav"}},
      {"a name that is not text spoils the list", R"({"archivos": {"r": {"audio_corregido": 3}}})", {}},
      {"no archivos", R"({"otro": 1})", {}},
      {"not JSON", "{", {}},
  };
  fs::remove(d / "velandra/B_corregido.wav");  // a companion whose copy is gone is still an orphan
  for (const auto& k : casos) {
    prueba::escribir(d / "velandra.json", k.velandra);
    L r;
    for (const auto& h : proyecto::_corregidos_sin_usar(d)) r.push_back(h.filename().string());
    L esperado;
    // The table is written as if B_corregido.wav were still there; it is dropped here because the
    // file was removed above. In the first case this leaves just its companion.
    for (const auto& h : k.huerfanos)
      if (h != "B_corregido.wav") esperado.push_back(h);
    // Compares the order too, so the result has to come sorted by name, with the "._" names ahead
    // of the letters.
    EXPECT_EQ(r, esperado) << k.nombre;
  }
  fs::remove(d / "velandra.json");
  EXPECT_TRUE(proyecto::_corregidos_sin_usar(d).empty());
}

TEST_F(Espacio, LiberarMientrasOtroTieneElIndiceNoCambiaNada) {
  // The lock file is created before the snapshot, so its own appearance can't count as a change.
  prueba::escribir(d / "medios.lock", "");
  // Runs with the viewer not paused and then paused, since a failed attempt must neither set the
  // mark nor take away one already there.
  for (bool ya_en_pausa : {false, true}) {
    if (ya_en_pausa) proyecto::anotar(d, Json{{"visor_en_pausa", true}});
    const auto antes = prueba::foto(d);
    // Holds the lock until the end of this turn of the loop, so both the call and the comparison
    // happen while it is taken.
    prueba::Retenido otro(d / "medios.lock");
    try {
      // Asks for the orphans as well, so the snapshot also proves that they are not deleted before
      // the lock is obtained.
      proyecto::liberar(d, mantenimiento, servicios, true, 0.3);
      FAIL() << "no error";
    } catch (const eventos::ErrorMotor& e) {
      EXPECT_EQ(e.codigo(), "medios_en_curso");
      EXPECT_TRUE(e.datos().empty());
    }
    EXPECT_EQ(prueba::foto(d), antes) << "paused before: " << ya_en_pausa;
    EXPECT_EQ(proyecto::leer(d).value("visor_en_pausa", Json(nullptr)), ya_en_pausa ? Json(true) : Json(nullptr));
  }
  // A wait of 0 still tries once.
  prueba::Retenido otro(d / "medios.lock");
  EXPECT_THROW(proyecto::liberar(d, mantenimiento, servicios, false, 0.0), eventos::ErrorMotor);
}

// Frees twice. The first run deletes the viewer and preview files and pauses the viewer; the
// second also takes the orphans and must leave the recorded figures as they were. Two of the
// callbacks throw, and the freeing has to finish all the same.
TEST_F(Espacio, LiberarBorraSoloLoQueElProgramaRehace) {
  // A copy of the set, so the callbacks added here stay in this test while medios_guardar keeps
  // counting in the fixture.
  auto m = mantenimiento;
  int hojas = 0, ondas = 0, mesas = 0;
  m.hoja_migrar = [&](const fs::path&) { ++hojas; };
  // Stands for a full disk, which is a likely state when somebody frees space. The error must not
  // reach the caller.
  m.medios_migrar_ondas = [&](const fs::path& dir) {
    ++ondas;
    throw fs::filesystem_error("lleno", dir, std::make_error_code(std::errc::no_space_on_device));
  };
  m.mesa_publicar = [&](const fs::path&) {
    ++mesas;
    throw std::runtime_error("la mesa falla");
  };
  prueba::escribir(d / "mesa.json", "{}");
  const auto externo = prueba::foto(c / "externo");
  // Measured now because these files are gone after the call. cuadros is left out, as the recorded
  // figure covers the copies in proxies and not the thumbnails.
  const std::int64_t antes = prueba::du(propios()), proxies = suma(d, {"proxies/v1.mp4", "proxies/._v1.mp4", "proxies/sub/x.mp4", "proxies/sub", "proxies/enlace"});

  const Json r = proyecto::liberar(d, m, servicios);

  // The main folders stay, emptied, whereas cuadros and .vista are expected to disappear whole.
  EXPECT_TRUE(fs::is_directory(d / "proxies") && fs::is_empty(d / "proxies"));
  EXPECT_TRUE(fs::is_directory(d / "lupreno") && fs::is_empty(d / "lupreno"));
  EXPECT_FALSE(fs::exists(d / "miniaturas/cuadros"));
  EXPECT_FALSE(fs::exists(d / "miniaturas/._cuadros"));
  EXPECT_TRUE(fs::exists(d / "miniaturas/hoja.pack"));
  // Names that don't match the pattern exactly are left, and so is the subfolder x, though the
  // image in it has gone.
  EXPECT_EQ(prueba::nombres(d / "vista"), (L{"Vista-3.jpg", "notas.txt", "vista-3.jpeg", "x"}));
  EXPECT_TRUE(fs::is_empty(d / "vista/x"));
  EXPECT_FALSE(fs::exists(d / ".vista"));
  EXPECT_EQ(prueba::foto(c / "externo"), externo);
  EXPECT_TRUE(fs::exists(d / "velandra/B_corregido.wav")) << "orphans stay unless asked";
  EXPECT_TRUE(fs::exists(d / "mio.mov"));

  const Json p = proyecto::leer(d);
  EXPECT_EQ(p["visor_en_pausa"], true);
  EXPECT_EQ(p["visor_liberado"], proxies + 750000000) << "copies on disk plus an hour still without one";
  EXPECT_EQ(guardados, 1);
  const Json indice = herramientas::leer_json(d / "medios.json");
  ASSERT_EQ(indice["archivos"].size(), 3u);
  for (const auto& [_, e] : indice["archivos"].items()) EXPECT_EQ(e["proxy"], nullptr);
  EXPECT_EQ(hojas, 1);
  EXPECT_EQ(ondas, 1);
  EXPECT_EQ(mesas, 1);

  const std::int64_t despues = prueba::du(propios());
  // The freed amount is the difference between two measurements of the program's entries, so it
  // also takes in what the run itself wrote, such as the new index and manifest.
  EXPECT_EQ(r, (Json{{"liberado", antes - despues}, {"queda", despues},
                     {"audio", prueba::du({d / "velandra"}) - suma(d, {"velandra/B_corregido.wav", "velandra/._B_corregido.wav"})}}));

  // Again, with the orphans: only they go; the paused viewer keeps the figure it recorded.
  const std::int64_t huerfanos = suma(d, {"velandra/B_corregido.wav", "velandra/._B_corregido.wav"});
  const Json r2 = proyecto::liberar(d, m, servicios, true);
  EXPECT_EQ(r2["liberado"], huerfanos);
  EXPECT_FALSE(fs::exists(d / "velandra/B_corregido.wav"));
  EXPECT_TRUE(fs::exists(d / "velandra/A_corregido.wav"));
  EXPECT_TRUE(fs::exists(d / "velandra/C_CORREGIDO.WAV"));
  // proxies is already empty in this run, so working the figure out again would lose the measured
  // size of the copies.
  EXPECT_EQ(proyecto::leer(d)["visor_liberado"], proxies + 750000000);
  EXPECT_EQ(guardados, 1) << "no entry has a copy any more: the index is not written";
}

TEST_F(Espacio, VisorQueVuelve) {
  // No index: nothing known.
  fs::remove(d / "medios.json");
  EXPECT_EQ(proyecto::_seg_sin_visor(d, servicios), 0.0);
  EXPECT_EQ(proyecto::_volver(d, proyecto::leer(d), servicios), nullptr);
  EXPECT_EQ(proyecto::sin_lugar_visor(d, mantenimiento, servicios), nullptr);
  // A recorded figure is returned as it is, even with no index to estimate from.
  EXPECT_EQ(proyecto::_volver(d, Json{{"visor_liberado", 42}}, servicios), 42);

  // Far more video than any disk holds: the record with the media job's own threshold.
  const double segundos = 3600.0 * 1e7;
  // The entry has neither a copy nor the mark for direct play, so its whole duration counts. The
  // other videos of the analysis have no entry and add nothing.
  prueba::escribir(d / "medios.json", herramientas::volcar(Json{{"version", 1}, {"archivos", {{v2, {{"tec", {{"dur", segundos}}}}}}}}));
  EXPECT_EQ(proyecto::_seg_sin_visor(d, servicios), segundos);
  const Json s = proyecto::sin_lugar_visor(d, mantenimiento, servicios);
  ASSERT_TRUE(s.is_object());
  EXPECT_EQ(s["disco"], proyecto::nombre_disco(d));
  EXPECT_EQ(s["necesario"], proyecto::redondear_entero(proyecto::falta_bytes_visor(segundos)));
  // The threshold for an hour is higher than the 750000000 bytes estimated for its copies, so the
  // two figures can't be swapped.
  EXPECT_EQ(proyecto::falta_bytes_visor(3600.0), 1900000000.0);
  EXPECT_LT(s["libre"].get<double>(), s["necesario"].get<double>());
}

// Checks which entries of the project folder count as the program's. A folder that holds camera
// material is left out whole, even under a program name, because those are the user's originals.
TEST(Propios, LoDelProgramaYNadaMas) {
  Carpeta c;
  const fs::path d = c / "p";
  fs::create_directories(d / "registros");
  // Camera A inside a program folder; camera B reached through a link whose target lies inside
  // another program folder.
  proyecto::crear(d, "P", {{"A", (d / "miniaturas" / "cam").string()}, {"B", (c / "enlace_cam").string()}});
  // A "._" file follows the name it accompanies: ._proxies counts and ._mio.txt does not, just as
  // mio.txt does not.
  for (const char* n : {"proxies/a", "._proxies", "._mio.txt", "mio.txt", "velandra.json", "respaldo/r", "ajustes.json",
                        "mesa.json.tmp", "miniaturas/cam/v.mp4", "._registros", "speech_audio/cam2/w.mp4"})
    prueba::escribir(d / n, "x");
  fs::create_directory_symlink(d / "speech_audio" / "cam2", c / "enlace_cam");
  fs::create_directory_symlink(d / "miniaturas" / "cam", d / "vista");  // a link is never spared: callers never follow it

  L r;
  for (const auto& e : proyecto::_propios(d, proyecto::leer(d))) r.push_back(e.filename().string());
  // miniaturas and speech_audio are missing because cameras A and B lie inside them, the second
  // one known only by resolving its link. registros is empty and not listed either, while its
  // companion is.
  EXPECT_EQ(r, (L{"._proxies", "._registros", "ajustes.json", "mesa.json.tmp", "proxies", "proyecto.json", "respaldo",
                  "velandra.json", "vista"}));
}

}  // namespace
