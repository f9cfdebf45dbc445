// The view alone of clips whose curve has no people, and the upgrade of older projects' curves,
// on generated clips.
#include "curvas/actualizar.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "curvas/almacen.h"
#include "curvas/medir.h"
#include "curvas/temporales.h"
#include "curvas/vista_sola.h"
#include "media/generador.h"
#include "medios/rotaciones.h"
#include "ostrival/escenas_pasada.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace curvas {
namespace {

namespace npz = herramientas::npz;

// Replaces the field where it stands or appends it, so the record does not end up with two fields
// of one name.
void poner(Curva& c, const std::string& nombre, npz::Arreglo a) {
  for (auto& [n, v] : c)
    if (n == nombre) {
      v = std::move(a);
      return;
    }
  c.emplace_back(nombre, std::move(a));
}

// Sorted because directory iteration has no defined order. A folder that does not exist gives an
// empty list, so an empty result alone does not prove that the folder is there.
std::vector<std::string> archivos(const fs::path& d) {
  std::vector<std::string> r;
  std::error_code ec;
  for (fs::directory_iterator it(d, ec), fin; !ec && it != fin; it.increment(ec)) r.push_back(it->path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Two generated clips of 2 s, the second in red, with separate folders for the records, the views
// and TMPDIR. Each test shapes the stored records through `guardar` to put a clip in the state it
// needs.
class Actualizar : public ::testing::Test {
 protected:
  void SetUp() override {
    _olvidar();
    medios::set_rotations(medios::Rotaciones{});
    medios_prueba::Video d;
    d.duracion = 2.0;
    a_ = medios_prueba::video(d).string();
    d.color = "red";
    b_ = medios_prueba::video(d).string();
    // After the clips: the generated media's cache is not a temporary of the code under test.
    tmpdir_.emplace("TMPDIR", tmp_.ruta().string());
  }
  void TearDown() override {
    _olvidar();
  }
  // The clip's measured record, stored with `cambiar` applied.
  void guardar(const std::string& v, const std::function<void(Curva&)>& cambiar) {
    auto c = medir_curva(v);
    // A failed assertion here only returns from this helper; the test that called it goes on
    // without the stored record.
    ASSERT_TRUE(c);
    cambiar(*c);
    guardar_curva(datos_.ruta(), *c);
  }
  fs::path sub(const fs::path& carpeta, const std::string& v) { return carpeta / ostrival::carpeta_personas(v, 0); }
  // Members are destroyed in reverse order, so the TMPDIR setting goes before the folder it points
  // to.
  prueba::Carpeta datos_, vistas_, tmp_;
  std::optional<prueba::Entorno> tmpdir_;
  std::string a_, b_;
};

TEST_F(Actualizar, LaVistaSolaLeeUnCuadroPorSegundoEnTandas) {
  // 250 grid samples at 0.1 s, sample k on frame k / 10: 25 view frames, 20 in the first batch.
  guardar(a_, [](Curva& c) {
    std::vector<std::int64_t> idx(250);
    // Integer division: samples 0 to 9 fall on frame 0 and samples 240 to 249 on frame 24, well
    // inside the 50 frames of the file.
    for (int k = 0; k < 250; ++k) idx[k] = k / 10;
    poner(c, "idx", npz::Arreglo::de(idx));
  });
  // An empty `pers_t` still counts as people measured: the field's presence decides, not its
  // content, so this clip needs no view.
  guardar(b_, [](Curva& c) { poner(c, "pers_t", npz::Arreglo::de(std::vector<float>{})); });
  const std::string ds = datos_.ruta().string();

  EXPECT_TRUE(vista_sola(ds, {a_, b_}, vistas_.ruta(), std::nullopt, [] { return false; }).empty());
  EXPECT_TRUE(archivos(vistas_.ruta()).empty());

  int preguntas = 0;
  // Questions 1 and 2 are answered yes, 3 and 4 no, which lets exactly one batch through. The clip
  // is listed twice but returned once.
  auto hechas = vista_sola(ds, {a_, a_, b_}, vistas_.ruta(), std::nullopt, [&] { return ++preguntas < 3; });
  ASSERT_EQ(hechas, std::vector<fs::path>{sub(vistas_.ruta(), a_)});
  EXPECT_EQ(archivos(hechas[0]).size(), 20u);  // the second batch was refused
  EXPECT_EQ(archivos(hechas[0]).front(), "0000000.jpg");
  // Files are named by grid sample, not by count: the 20th view frame is sample 19 * 10 = 190.
  EXPECT_EQ(archivos(hechas[0]).back(), "0000190.jpg");
  EXPECT_EQ(preguntas, 4);  // the next clip's check stopped the call

  // A folder already there is neither read nor returned; the whole view elsewhere.
  EXPECT_TRUE(vista_sola(ds, {a_}, vistas_.ruta()).empty());
  prueba::Carpeta otra;
  // Only the first clip qualifies: the second already has `pers_t` and the third has no stored
  // curve.
  hechas = vista_sola(ds, {a_, b_, "/no/existe.mp4"}, otra.ruta(), PASO);
  ASSERT_EQ(hechas.size(), 1u);
  EXPECT_EQ(archivos(hechas[0]).size(), 25u);
  EXPECT_TRUE(vista_sola(ds, {a_}, vistas_.ruta(), 0.2).empty());  // another step: no curve
}

TEST_F(Actualizar, LaVistaDeUnClipQueTerminaAntesTieneMenosCuadros) {
  guardar(a_, [](Curva& c) {
    // The grid promises samples up to 94, so ten view frames, 0 to 90. Sample k sits on frame k
    // here, and from sample 50 on there is no frame to read, which leaves five files.
    std::vector<std::int64_t> idx(95);
    for (int k = 0; k < 95; ++k) idx[k] = k;  // 50 frames in the file: samples 0..40 read
    poner(c, "idx", npz::Arreglo::de(idx));
  });
  const auto hechas = vista_sola(datos_.ruta().string(), {a_}, vistas_.ruta());
  ASSERT_EQ(hechas.size(), 1u);
  EXPECT_EQ(archivos(hechas[0]), (std::vector<std::string>{"0000000.jpg", "0000010.jpg", "0000020.jpg",
                                                            "0000030.jpg", "0000040.jpg"}));
}

TEST_F(Actualizar, UnaCurvaV1YUnaV2SinPersonasDanDos) {
  ::setenv("RUVO_WORKERS", "1", 1);
  // Made to look like a version 1 record, with the older number and the field name `zoomlog4`; the
  // other clip is stored as measured, current but without people.
  guardar(a_, [](Curva& c) {
    poner(c, "version", npz::Arreglo::escalar(std::int64_t{1}));
    for (auto& [n, v] : c)
      if (n == "zoom4") n = "zoomlog4";
  });
  guardar(b_, [](Curva&) {});
  const std::string ds = datos_.ruta().string();
  // The repeated clip appears once in the result, and each clip lands in just one list: measured
  // again, or given its view alone.
  const auto [remedir, solas] = _pendientes_v2(ds, {a_, b_, a_}, PASO, true);
  EXPECT_EQ(remedir, std::vector<std::string>{a_});
  EXPECT_EQ(solas, std::vector<std::string>{b_});

  std::vector<std::string> medidos;
  fs::path vistas;
  std::vector<std::string> jpgs_b;
  // Stands in for the people measurement. The folder is listed inside the call because it is
  // deleted by the time ensure_v2 returns, as checked below.
  const MedirPersonasVistas medir = [&](const std::string& d, const std::vector<std::string>& clips,
                                       const fs::path& carpeta, bool vacias,
                                       const std::function<void(long long, long long)>&, int procesos) {
    EXPECT_EQ(d, ds);
    EXPECT_TRUE(vacias);
    EXPECT_EQ(procesos, PROCESOS_PERSONAS_SOLA);
    medidos = clips;
    vistas = carpeta;
    jpgs_b = archivos(carpeta / ostrival::carpeta_personas(b_, 0));
    EXPECT_FALSE(archivos(carpeta / ostrival::carpeta_personas(a_, 0)).empty());  // left by the measurement
    return 2LL;
  };
  long long faltan = -1;
  bool personas = false;
  EXPECT_EQ(ensure_v2(ds, {a_, b_}, PASO, true, [&](long long n) { faltan = n; }, [&] { personas = true; }, {}, medir),
            2);
  // One clip to measure again plus one that lacks only its view.
  EXPECT_EQ(faltan, 2);
  EXPECT_TRUE(personas);
  EXPECT_EQ(medidos, (std::vector<std::string>{a_, b_}));
  // A 2 s clip at 0.1 s has 20 samples, and one view frame per second takes samples 0 and 10.
  EXPECT_EQ(jpgs_b, (std::vector<std::string>{"0000000.jpg", "0000010.jpg"}));
  // The folder must be gone from disk, from the process's own set and from TMPDIR.
  EXPECT_FALSE(fs::exists(vistas));
  EXPECT_TRUE(_temporales().empty());
  EXPECT_TRUE(archivos(tmp_.ruta()).empty());
  EXPECT_EQ(version_de(*cargar_curva(datos_.ruta(), a_)), 2);
  ::unsetenv("RUVO_WORKERS");
}

TEST_F(Actualizar, UnFalloDeLasPersonasBorraLaCarpetaYNadaPendienteNoHaceNada) {
  guardar(b_, [](Curva&) {});
  const std::string ds = datos_.ruta().string();
  const MedirPersonasVistas roto = [](const std::string&, const std::vector<std::string>&, const fs::path&, bool,
                                      const std::function<void(long long, long long)>&, int) -> long long {
    throw std::runtime_error("detector roto");
  };
  // The error has to reach the caller, and the temporary folder must be deleted on that path too.
  EXPECT_THROW(ensure_v2(ds, {b_}, PASO, true, {}, {}, {}, roto), std::runtime_error);
  EXPECT_TRUE(archivos(tmp_.ruta()).empty());
  EXPECT_TRUE(_temporales().empty());

  guardar(b_, [](Curva& c) { poner(c, "pers_t", npz::Arreglo::de(std::vector<float>{})); });
  bool llamado = false;
  // With nothing pending the call returns 0 before announcing a count, and leaves no folder
  // behind.
  EXPECT_EQ(ensure_v2(ds, {b_}, PASO, true, [&](long long) { llamado = true; }), 0);
  EXPECT_FALSE(llamado);
  EXPECT_TRUE(archivos(tmp_.ruta()).empty());
}

TEST_F(Actualizar, FaltanV2CuentaVideosYFijaLasRotaciones) {
  guardar(b_, [](Curva&) {});
  // The second entry has no type and is still counted as a video; the photo is not counted,
  // although its rotation is taken.
  const herramientas::Json fa{
      {a_, {{"type", "video"}, {"metadata", {{"video_rotation", 90}}}}},
      {b_, herramientas::Json::object()},
      {"/f/foto.jpg", {{"type", "photo"}, {"metadata", {{"video_rotation", 180}}}}},
  };
  const std::string ds = datos_.ruta().string();
  // The first clip has no stored curve and is missing either way; the second lacks only people, so
  // it counts only when they are asked for.
  EXPECT_EQ(faltan_v2(ds, fa, true), 2);
  EXPECT_EQ(faltan_v2(ds, fa, false), 1);
  const auto rot = medios::ROTATIONS();
  auto giro = [&](const std::string& v) { return rot.count(v) ? rot.at(v) : 0; };
  EXPECT_EQ(giro(a_), 90);
  EXPECT_EQ(giro(b_), 0);
  EXPECT_EQ(giro("/f/foto.jpg"), 180);
  // Rotations are shared by the whole process, and SetUp resets them only for the tests of this
  // fixture.
  medios::set_rotations(medios::Rotaciones{});
}

}  // namespace
}  // namespace curvas
