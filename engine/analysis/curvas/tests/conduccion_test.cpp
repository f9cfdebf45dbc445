/*
 * Drives ensure_curvas, which measures the clips a folder lacks and stores their curves, and
 * checks that the result does not depend on how the work is done: in series, in a pool, in
 * stretches, taken from an earlier pass, or interrupted. Fake tasks registered under their own
 * names replace the pool's real ones to force delays and disagreements. Stored curves are then
 * compared byte by byte with a fresh measurement. One test runs this same executable again as a
 * child process, because it has to die by a signal.
 */
#include "curvas/conduccion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "config/video.h"
#include "curvas/en_la_pasada.h"
#include "curvas/repartida.h"
#include "media/generador.h"
#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace curvas {
namespace {

// A fake measuring task: clips named "lento*" take 30 s, the rest are measured as usual.
plataforma::RegistroTarea g_lenta("prueba.medir_lento", [](const std::string& carga) {
  const auto [v, paso] = carga_de_medir(carga);
  // rfind with position 0 matches only at the start of the name, so a clip with "lento" further on
  // is not delayed.
  if (fs::path(v).filename().string().rfind("lento", 0) == 0) std::this_thread::sleep_for(std::chrono::seconds(30));
  return codificar_curva(_medir_seguro(v, paso));
});

// Fakes of the stretch task. "prueba.tramo_apagado": the probe ends off, and a later stretch
// started otherwise fails. "prueba.tramo_se_apaga": the stretch at 20 ends off, and a stretch after
// it started otherwise fails. "prueba.tramo_distinto": every seam's border differs.
Tramo tramo_real(const PedidoTramo& p) { return _tramo(p.video_file, p.idx, p.fps, p.desde, p.hasta, p.vt); }
plataforma::RegistroTarea g_apagado("prueba.tramo_apagado", [](const std::string& carga) {
  const PedidoTramo p = leer_pedido_tramo(carga);
  // vt is optional, and an unset value also differs from false. A later stretch therefore has to
  // be started with an explicit false, taken from the stretch that begins at 0.
  if (p.desde > 0 && p.vt != false) throw std::runtime_error("empezó sin la decisión de la sonda");
  Tramo t = tramo_real(p);
  t.vt = false;
  return codificar_tramo(t);
});
plataforma::RegistroTarea g_se_apaga("prueba.tramo_se_apaga", [](const std::string& carga) {
  const PedidoTramo p = leer_pedido_tramo(carga);
  if (p.desde > 20 && p.vt != false) throw std::runtime_error("empezó encendido tras uno apagado");
  Tramo t = tramo_real(p);
  // The stretch at 0 reports true and the one at 20 reports false, so a decision taken from the
  // first alone is wrong for those that follow.
  t.vt = p.desde == 0 ? std::optional<bool>(true) : std::optional<bool>(false);
  if (p.desde > 20) t.vt = false;
  return codificar_tramo(t);
});
plataforma::RegistroTarea g_distinto("prueba.tramo_distinto", [](const std::string& carga) {
  Tramo t = tramo_real(leer_pedido_tramo(carga));
  // Scalar(1) adds one to the first channel only, a small change that still makes the border
  // images unequal when neighbouring stretches are compared.
  for (auto& g : t.pieza.entrada) g = g + cv::Scalar(1);
  return codificar_tramo(t);
});

std::string clip_largo() {
  medios_prueba::Video v;
  v.duracion = 17.0;  // 340 grid points at 0.05 s: long
  v.ancho = 160;
  v.alto = 90;
  v.patron = "testsrc2";
  return medios_prueba::video(v).string();
}

std::string clip_base() {
  medios_prueba::Video v;
  v.duracion = 1.0;
  v.ancho = 160;
  v.alto = 90;
  v.patron = "testsrc2";
  return medios_prueba::video(v).string();
}

// Starts from nothing, because a store left by an earlier run would make ensure_curvas find its
// curves and measure none.
fs::path nueva_carpeta(const std::string& nombre) {
  const fs::path d = prueba::carpeta("curvas-cond") / nombre;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// `n` copies of the generated clip under their own names (each its own file key).
std::vector<std::string> copias(const fs::path& d, int n, const std::string& prefijo = "c") {
  std::vector<std::string> r;
  for (int i = 0; i < n; ++i) {
    // Counting from 100 keeps the names equally long, so c100, c101, c102 sort in the order they
    // were made. The child process in the signal test rebuilds these same names.
    const fs::path p = d / (prefijo + std::to_string(100 + i) + ".mp4");
    fs::copy_file(clip_base(), p, fs::copy_options::overwrite_existing);
    r.push_back(p.string());
  }
  return r;
}

// Serialising each field makes the comparison exact: type, shape, every bit of the values and the
// order of the fields all count.
std::vector<std::pair<std::string, std::string>> bytes(const Curva& c) {
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& [n, a] : c) r.emplace_back(n, herramientas::npz::a_npy(a));
  return r;
}

// Every clip's stored curve equals its measurement again.
void comprobar_almacen(const fs::path& d, const std::vector<std::string>& clips) {
  // Forces the curves to be read from the file and not from what ensure_curvas left in memory.
  _olvidar();
  for (const auto& v : clips) {
    const auto c = cargar_curva(d, v);
    // A failed ASSERT leaves only this function; the calling test continues.
    ASSERT_TRUE(c) << v;
    EXPECT_EQ(bytes(*c), bytes(*_medir_seguro(v))) << v;
  }
}

class Conduccion : public ::testing::Test {
 protected:
  // Tests share one process, so what the store remembers must be dropped between them.
  void SetUp() override { _olvidar(); }
};

TEST_F(Conduccion, EnSerieYEnPiscinaLaMismaCurva) {
  for (int workers : {1, 2}) {
    const fs::path d = nueva_carpeta("modos" + std::to_string(workers));
    auto clips = copias(d, 3);
    std::vector<std::string> lista = clips;
    lista.push_back(clips[0]);  // a clip twice is measured once
    OpcionesCurvas o;
    o.workers = workers;
    // -1 is a count ensure_curvas cannot report, so finding it later means the callback did not
    // run.
    int faltaron = -1;
    std::vector<std::string> medidos;
    o.al_faltar = [&](int n) { faltaron = n; };
    o.al_medir = [&](const std::string& v, const Curva&) { medidos.push_back(v); };
    // Four entries, three distinct clips: the count is of curves measured, not of list entries.
    EXPECT_EQ(ensure_curvas(d, lista, o), 3) << workers;
    EXPECT_EQ(faltaron, 3);
    // With two workers curves may finish in any order, yet they must be reported in the order of
    // the list.
    EXPECT_EQ(medidos, clips);
    comprobar_almacen(d, clips);
    // Everything stored: nothing measured, every clip reported with its record, no al_faltar.
    medidos.clear();
    faltaron = -1;
    EXPECT_EQ(ensure_curvas(d, lista, o), 0);
    EXPECT_EQ(faltaron, -1);
    EXPECT_EQ(medidos, clips);
  }
}

TEST_F(Conduccion, TreintaCurvasSonDosEscrituras) {
  // The writes are the store's whichever reader measures: the exact reader starts no child per clip.
  const prueba::Entorno sin_lectura("RUVO_LECTURA", "0");
  const fs::path d = nueva_carpeta("treinta");
  const auto clips = copias(d, 30);
  std::vector<std::size_t> escrituras;
  OpcionesCurvas o;
  o.reemplazo = [&](const fs::path& a, const fs::path& b) {
    // Counted in the temporary file before the rename, since afterwards that path no longer
    // exists.
    escrituras.push_back(herramientas::npz::leer(a).size());
    fs::rename(a, b);
  };
  // One worker keeps the measuring in this process, one clip after another.
  o.workers = 1;
  EXPECT_EQ(ensure_curvas(d, clips, o), 30);
  // 16 members per VERSION 2 record.
  EXPECT_EQ(escrituras, (std::vector<std::size_t>{25 * 16, 30 * 16}));
}

TEST_F(Conduccion, LasCurvasDeLaPasadaSeGuardanSinMedirDeNuevo) {
  // The pass below reads with OpenCV's capture, as the analysis does with the single read off.
  const prueba::Entorno sin_lectura("RUVO_LECTURA", "0");
  const fs::path d = nueva_carpeta("ya");
  const auto clips = copias(d, 2);
  auto e = std::make_shared<EnLaPasada>(clips[0], PASO, 0);
  // Frames are fed by hand as a pass over the video would do it. Frame k gets the time k * 40, so
  // frame 3 is at 120.
  config::Video cap(clips[0]);
  cv::Mat f;
  for (long long k = 0; cap.read(f); ++k) e->cuadro(f, static_cast<double>(k) * 40.0, nullptr);
  auto roto = std::make_shared<EnLaPasada>(clips[1], PASO, 0);
  roto->ok = false;  // gives no curve: measured
  OpcionesCurvas o;
  o.workers = 2;
  o.ya = {{clips[0], e}, {clips[1], roto}};
  // Both count, the curve handed over and the one measured here. The check that follows holds the
  // handed-over curve to the same bytes as a fresh measurement.
  EXPECT_EQ(ensure_curvas(d, clips, o), 2);
  comprobar_almacen(d, clips);
}

TEST_F(Conduccion, UnaPiscinaVencidaDejaLoEntregadoYElRestoSeMideAqui) {
  // Timed against the pool's limit: the clips measured here by the exact reader, which starts no
  // child per clip.
  const prueba::Entorno sin_lectura("RUVO_LECTURA", "0");
  const fs::path d = nueva_carpeta("vencida");
  auto clips = copias(d, 4, "a");
  const auto lentos = copias(d, 6, "lento");
  clips.insert(clips.end(), lentos.begin(), lentos.end());
  OpcionesCurvas o;
  // Two workers can finish the four quick clips but then both sit in a 30-second sleep, well past
  // the 3-second limit. The rest is measured here without the fake task, so the name "lento" no
  // longer slows it.
  o.workers = 2;
  o.tarea = "prueba.medir_lento";
  o.limite_s = 3.0;
  std::vector<std::string> medidos;
  o.al_medir = [&](const std::string& v, const Curva&) { medidos.push_back(v); };
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ensure_curvas(d, clips, o), 10);
  // Waiting for even one sleeping worker would take 30 seconds, so staying under 25 shows that
  // none was waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(25));  // the late workers were not awaited
  // Clips delivered by the pool and clips measured here must still come out as one sequence in
  // list order.
  EXPECT_EQ(medidos, clips);
  comprobar_almacen(d, clips);
}

TEST_F(Conduccion, UnClipQueFallaNoDetieneALosDemas) {
  const fs::path d = nueva_carpeta("falla");
  auto clips = copias(d, 2);
  const fs::path roto = d / "roto.mp4";
  std::ofstream(roto) << "no es un video";
  // Placed between the two good clips, so the second is measured only if the work goes on after
  // the failure.
  clips.insert(clips.begin() + 1, roto.string());
  OpcionesCurvas o;
  o.workers = 1;
  // The unreadable file is not counted and leaves no record behind.
  EXPECT_EQ(ensure_curvas(d, clips, o), 2);
  EXPECT_FALSE(cargar_curva(d, roto.string()));
}

// Run in a child process: measures 6 clips and sends itself the signal after the 3rd curve.
TEST(Hijo, SenalDuranteLaMedicion) {
  // An ordinary run has no such variable and skips this test. The parent test sets all three
  // variables together, which the reads below depend on: neither atoi nor std::string accepts a
  // null pointer.
  const char* d = std::getenv("CURVAS_HIJO_CARPETA");
  if (!d) GTEST_SKIP() << "sólo como proceso hijo";
  const int senal = std::atoi(std::getenv("CURVAS_HIJO_SENAL"));
  // Set before ensure_curvas starts, so this is the disposition it finds and has to return to.
  if (std::string(std::getenv("CURVAS_HIJO_DISPOSICION")) == "ignorar") ::signal(senal, SIG_IGN);
  std::vector<std::string> clips;
  for (int i = 0; i < 6; ++i) clips.push_back((fs::path(d) / ("c" + std::to_string(100 + i) + ".mp4")).string());
  OpcionesCurvas o;
  o.workers = 1;
  int n = 0;
  o.al_medir = [&](const std::string&, const Curva&) {
    // Sent from inside the callback, so the signal arrives at a known point: three curves
    // measured, three still to go.
    if (++n == 3) ::kill(::getpid(), senal);
  };
  const int r = ensure_curvas(d, clips, o);
  // Reached only when the signal is ignored; under the default disposition the process has died by
  // then.
  std::cout << "medidas " << r << std::endl;
}

TEST_F(Conduccion, UnaSenalGuardaLoMedidoYSigueSuDisposicionPrevia) {
  struct Caso {
    const char* disposicion;
    int senal;
    int codigo;               // of the child
    std::size_t guardadas;    // curves in the store afterwards
  };
  // By default the child ends by the signal, reported as a negative code, with the 3 curves
  // measured so far on disk. That is far below the 25 that trigger a write, so the signal itself
  // must have caused the saving. When ignored, all 6 are measured and the exit code is 0.
  for (const Caso& c : {Caso{"defecto", SIGTERM, -SIGTERM, 3}, Caso{"ignorar", SIGTERM, 0, 6}}) {
    _olvidar();
    const fs::path d = nueva_carpeta(std::string("senal_") + c.disposicion);
    const auto clips = copias(d, 6);
    plataforma::OpcionesProceso op;
    op.entorno = {{"CURVAS_HIJO_CARPETA", d.string()},
                  {"CURVAS_HIJO_SENAL", std::to_string(c.senal)},
                  {"CURVAS_HIJO_DISPOSICION", c.disposicion}};
    op.capturar_error = true;
    op.limite_s = 120;
    // Starts this same test program, limited to the child test. The path exists only on Linux.
    const auto r = plataforma::ejecutar({"/proc/self/exe", "--gtest_filter=Hijo.*"}, op);
    EXPECT_EQ(r.codigo, c.codigo) << c.disposicion << "\n" << r.salida << r.error;
    std::size_t n = 0;
    for (const auto& v : clips) n += cargar_curva(d, v).has_value();
    EXPECT_EQ(n, c.guardadas) << c.disposicion;
  }
}

TEST_F(Conduccion, UnClipLargoRepartidoDaLaMismaCurvaQueEntero) {
  // Stretches are measured only with the single read off.
  const prueba::Entorno sin_lectura("RUVO_LECTURA", "0");
  const std::string v = clip_largo();
  // If the clip did not count as long, it would be measured whole and the comparison would prove
  // nothing about stretches.
  ASSERT_TRUE(_largo(v, 0.05));
  const auto entera = medir_curva(v, 0.05);
  ASSERT_TRUE(entera);
  for (const char* tarea : {TAREA_TRAMO, "prueba.tramo_apagado", "prueba.tramo_se_apaga", "prueba.tramo_distinto"}) {
    _olvidar();
    // Skips the first seven characters, the length of "prueba.", so "prueba.tramo_apagado" gives
    // the folder "repartida_tramo_apagado".
    const fs::path d = nueva_carpeta(std::string("repartida_") + (tarea + 7));
    const fs::path copia = d / "largo.mp4";
    fs::copy_file(v, copia);
    OpcionesCurvas o;
    o.workers = 3;
    o.paso = 0.05;
    o.tarea_tramo = tarea;
    EXPECT_EQ(ensure_curvas(d, {copia.string()}, o), 1) << tarea;
    const auto c = cargar_curva(d, copia.string(), 0.05);
    ASSERT_TRUE(c) << tarea;
    // The copy has another name and therefore another key; every other field must match.
    auto sin_clave = [](Curva x) {
      std::erase_if(x, [](const auto& e) { return e.first == "clave"; });
      return bytes(x);
    };
    // Holds for the fakes too: wrong decisions, failed stretches and unequal borders may cost time
    // but must not change the stored numbers.
    EXPECT_EQ(sin_clave(*c), sin_clave(*entera)) << tarea;
  }
}

TEST_F(Conduccion, ConLaLecturaUnicaUnClipLargoSeMideEnteroComoLaLectura) {
  const prueba::Entorno con_lectura("RUVO_LECTURA", nullptr);
  const std::string v = clip_largo();
  const auto leida = medir_en_lectura(v, 0.05);
  ASSERT_TRUE(leida);
  // The exact reader's colours differ from the read's: stretches would store other numbers.
  ASSERT_NE(bytes(*leida), bytes(*medir_curva(v, 0.05)));
  const fs::path d = nueva_carpeta("larga_leida");
  const fs::path copia = d / "largo.mp4";
  fs::copy_file(v, copia);
  OpcionesCurvas o;
  o.workers = 3;
  o.paso = 0.05;
  // Three workers are offered, so nothing but the reading mode keeps the clip from being divided.
  EXPECT_EQ(ensure_curvas(d, {copia.string()}, o), 1);
  const auto c = cargar_curva(d, copia.string(), 0.05);
  ASSERT_TRUE(c);
  auto sin_clave = [](Curva x) {
    std::erase_if(x, [](const auto& e) { return e.first == "clave"; });
    return bytes(x);
  };
  // The two readers were shown above to give different bytes, so equality here tells which one
  // measured the clip.
  EXPECT_EQ(sin_clave(*c), sin_clave(*leida));
}

TEST(Limites, PresupuestosYFaltas) {
  EXPECT_EQ(limite_curvas({}, 4), 180.0);
  EXPECT_EQ(limite_curvas({}, 0), 180.0);
  // Two clips of one second add 0.4 * 2.0 = 0.8 to the base of 180. Zero workers must not lead to
  // a division by zero.
  EXPECT_NEAR(limite_curvas({clip_base(), clip_base()}, 0), 180.0 + 0.4 * 2.0, 1e-9);
  EXPECT_EQ(_duracion_s("/no/existe.mp4"), 0.0);
  EXPECT_FALSE(_largo(clip_base(), PASO));
  Curva v1{{"version", Arreglo::escalar(std::int64_t{1})}}, v2{{"version", Arreglo::escalar(std::int64_t{2})}};
  // The flag decides whether a version 1 record is enough: with false it is, with true it has to
  // be measured again. Version 2 satisfies both.
  EXPECT_TRUE(_falta(std::nullopt, false));
  EXPECT_FALSE(_falta(v1, false));
  EXPECT_TRUE(_falta(v1, true));
  EXPECT_FALSE(_falta(v2, true));
  // True only for an existing version 2 record without pers_t. An empty pers_t counts as present,
  // so a clip where nothing was found is not taken for one still to be done.
  EXPECT_FALSE(_sin_personas(std::nullopt));
  EXPECT_FALSE(_sin_personas(v1));
  EXPECT_TRUE(_sin_personas(v2));
  v2.emplace_back("pers_t", Arreglo::de(std::vector<float>{}));
  EXPECT_FALSE(_sin_personas(v2));
}

}  // namespace
}  // namespace curvas

int main(int argc, char** argv) {
  // Has to come before the test framework is set up, so that a process started as a worker does
  // its task instead of running the tests. The fake tasks are registered by then, as objects at
  // namespace scope in this program are built before main.
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
