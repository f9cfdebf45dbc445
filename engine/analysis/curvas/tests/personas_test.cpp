// People written into the curves: the thinning of probable speeches, the person fields of a
// record and ensure_personas over a folder of views, on generated clips.
#include "curvas/personas.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "curvas/actualizar.h"
#include "curvas/medir.h"
#include "curvas/personas_fondo.h"
#include "curvas/temporales.h"
#include "curvas/vista_sola.h"
#include "media/generador.h"
#include "medios/rotaciones.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "quibrano/tablas_perfil.h"
#include "sellos/sellos.h"

namespace curvas {
namespace {

namespace npz = herramientas::npz;

TEST(Personas, DiscursoProbable) {
  // Builds n one-second marks whose first `unos` are voice, so the voiced share is unos/n; `unos`
  // must not exceed n or the fill runs past the vector.
  auto serie = [](int n, int unos) {
    std::vector<int> v(n, 0);
    std::fill(v.begin(), v.begin() + unos, 1);
    return std::optional<std::vector<int>>(v);
  };
  EXPECT_FALSE(discurso_probable(std::nullopt));
  EXPECT_FALSE(discurso_probable(std::vector<int>{}));
  // All 179 seconds are voice, yet the answer is no: length is a condition of its own, and a full
  // share does not make up for one missing second.
  EXPECT_FALSE(discurso_probable(serie(179, 179)));
  // The share limit is inclusive: 144/180 is exactly 0.8 and passes, while 143/180, about 0.794,
  // falls short.
  EXPECT_TRUE(discurso_probable(serie(180, 144)));
  EXPECT_FALSE(discurso_probable(serie(180, 143)));
}

TEST(Personas, RalearDejaElSilencioYUnCuadroCada20s) {
  std::vector<long long> ks;
  for (int s = 0; s <= 100; ++s) ks.push_back(s * 10);  // one frame per second at 0.1 s
  std::vector<int> voz(101, 1);
  // With a 0.1 s step, k = 200 is second 20, so an all-voice series keeps just the multiples of 20
  // s, both ends included: 6 of the 101 frames.
  EXPECT_EQ(ralear(ks, voz, 0.1, 20), (std::vector<long long>{0, 200, 400, 600, 800, 1000}));
  // Silence in second 37 brings back frame 370 (370 * 0.1 = 37 s), although 37 is no multiple of
  // 20; the thinned frames around it stay the same.
  voz[37] = 0;
  EXPECT_EQ(ralear(ks, voz, 0.1, 20), (std::vector<long long>{0, 200, 370, 400, 600, 800, 1000}));
  // Past the series the last second answers: silent keeps every frame, voice only multiples.
  EXPECT_EQ(ralear({1500, 1510}, std::vector<int>{1, 0}, 0.1, 20), (std::vector<long long>{1500, 1510}));
  // These are seconds 150, 151 and 160, all past a two-entry series. Its last entry is voice, so
  // only 160 = 8 * 20 stays; the silent first entry plays no part.
  EXPECT_EQ(ralear({1500, 1510, 1600}, std::vector<int>{0, 1}, 0.1, 20), (std::vector<long long>{1600}));
  EXPECT_TRUE(ralear({}, voz, 0.1, 20).empty());
  // The time is cut down to a whole second before the multiple is tested: 2 is a multiple of 2,
  // and its mark is voice, so silence is not what keeps it.
  EXPECT_EQ(ralear({25}, std::vector<int>{1, 1, 1}, 0.1, 2), (std::vector<long long>{25}));  // 2.5 s: second 2
}

// A minimal record whose idx holds odd frame numbers, so a sample's position never equals its
// frame: position 3 is frame 7, which at 25 fps is 0.28 s. Code that mixed up the two would give a
// different time.
Curva registro(int muestras, double fps = 25.0) {
  std::vector<std::int64_t> idx(muestras);
  for (int k = 0; k < muestras; ++k) idx[k] = 2 * k + 1;
  return {{"idx", npz::Arreglo::de(idx)}, {"version", npz::Arreglo::escalar(std::int64_t{2})},
          {"fps", npz::Arreglo::escalar(fps)}};
}

TEST(Personas, SoloLosInstantesLeidosDentroDeLaCurva) {
  MedidaPersonas m;
  // One case per position: 3 was read and has two boxes, 13 lies inside the 20 samples but has no
  // result, and 23 has a result but lies past the curve's end. Only the first may reach the
  // record.
  m.ks = {3, 13, 23};
  m.resultados = {CajasVista{{0.1, 0.2, 0.3, 0.4}, {0.5, 0.5, 0.9, 1.0}}, std::nullopt, CajasVista{}};
  const Curva c = con_personas(registro(20), m, "abc123", "hog");
  // Times are stored as 32-bit floats, so the expected value goes through float too; the double
  // 7.0 / 25.0 would not compare equal.
  EXPECT_EQ(npz::buscar(c, "pers_t")->como<double>(), std::vector<double>{static_cast<float>(7.0 / 25.0)});
  EXPECT_EQ(npz::buscar(c, "pers_n")->como<std::int16_t>(), std::vector<std::int16_t>{2});
  EXPECT_EQ(npz::buscar(c, "pers_n")->tipo(), npz::Tipo::i2);
  const auto& cajas = *npz::buscar(c, "pers_cajas");
  EXPECT_EQ(cajas.forma(), (std::vector<std::int64_t>{2, 4}));
  EXPECT_EQ(cajas.tipo(), npz::Tipo::f4);
  // Boxes lie flat, row after row, four values each: element 5 is row 1, column 1, the second
  // value of the second box.
  EXPECT_EQ(cajas.como<float>()[5], 0.5f);
  EXPECT_EQ(npz::buscar(c, "pers_fuente")->como_texto(), "vista640");
  EXPECT_EQ(npz::buscar(c, "pers_detector")->como_texto(), "hog");
  EXPECT_EQ(npz::buscar(c, "pers_receta")->como_texto(), "abc123");
  EXPECT_EQ(npz::buscar(c, "pers_umbral")->tipo(), npz::Tipo::f4);
  EXPECT_EQ(npz::buscar(c, "pers_umbral")->real(), 0.5);
  EXPECT_EQ(npz::buscar(c, "pers_cada")->real(), 1.0);
  EXPECT_EQ(npz::buscar(c, "vad_voz"), nullptr);
  EXPECT_EQ(npz::buscar(c, "idx")->como<long long>().size(), 20u);  // the rest stays

  // A measurement with no instants still writes the person fields. The box array keeps its four
  // columns at zero rows, so readers can index columns without a special case, and the interval
  // and voice series are recorded as given.
  MedidaPersonas vacia;
  vacia.cada_s = 20;
  vacia.voz = std::vector<int>{1, 0, 1};
  const Curva v = con_personas(registro(20), vacia, "abc123", "hog");
  EXPECT_TRUE(npz::buscar(v, "pers_t")->como<double>().empty());
  EXPECT_EQ(npz::buscar(v, "pers_cajas")->forma(), (std::vector<std::int64_t>{0, 4}));
  EXPECT_EQ(npz::buscar(v, "pers_cada")->real(), 20.0);
  const auto& vad = *npz::buscar(v, "vad_voz");  // the per-second series, not its mean
  EXPECT_EQ(vad.tipo(), npz::Tipo::f4);
  EXPECT_EQ(vad.como<double>(), (std::vector<double>{1.0, 0.0, 1.0}));
}

// Gives each test a two-second clip, a data folder and a TMPDIR of its own, with no detector
// weights configured. The tests share one path: store a curve, put the clip's views in a temporary
// folder, then let ensure_personas turn those views into person fields of the stored curve.
class EnsurePersonas : public ::testing::Test {
 protected:
  void SetUp() override {
    _olvidar();
    medios::set_rotations(medios::Rotaciones{});
    medios_prueba::Video d;
    d.duracion = 2.0;
    video_ = medios_prueba::video(d).string();
  }
  void TearDown() override { _olvidar(); }
  prueba::Carpeta datos_, tmp_;
  // Must be declared after tmp_: members are initialised in declaration order, and this
  // initialiser reads the path of tmp_.
  prueba::Entorno tmpdir_{"TMPDIR", tmp_.ruta().string()};
  prueba::Entorno pesos_{"RUVO_RFDETR", std::optional<std::string>()};
  std::string video_;
};

TEST_F(EnsurePersonas, LasVistasDeUnClipLlenanSuCurvaConHOG) {
  auto c = medir_curva(video_);
  ASSERT_TRUE(c);
  guardar_curva(datos_.ruta(), *c);
  const fs::path carpeta = carpeta_temporal();
  // The views are written here and consumed by the ensure_personas call below, so every further
  // measurement needs a new folder and another vista_sola run.
  ASSERT_EQ(vista_sola(datos_.ruta().string(), {video_}, carpeta).size(), 1u);
  std::vector<std::pair<long long, long long>> avances;
  // The clip is listed twice but counts once in the result, and its views are not measured twice:
  // the progress total below is 2.
  EXPECT_EQ(ensure_personas(datos_.ruta().string(), {video_, video_}, carpeta, ostrival::get_detr_model, false,
                            [&](long long h, long long t) { avances.emplace_back(h, t); }),
            1);
  EXPECT_FALSE(fs::exists(carpeta));
  EXPECT_EQ(avances, (std::vector<std::pair<long long, long long>>{{2, 2}}));  // after each batch
  const auto g = cargar_curva(datos_.ruta(), video_);
  ASSERT_TRUE(g);
  const auto n = npz::buscar(*g, "pers_n")->como<long long>();
  long long suma = 0;
  for (long long x : n) suma += x;
  EXPECT_EQ(n.size(), 2u);
  // The boxes of all instants are stacked in one array with no separators; pers_n alone tells
  // where each instant's rows end, so the row count must equal the sum of the counts.
  EXPECT_EQ(npz::buscar(*g, "pers_cajas")->forma()[0], suma);
  EXPECT_EQ(npz::buscar(*g, "pers_t")->como<double>(), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(npz::buscar(*g, "pers_detector")->como_texto(), "hog");
  EXPECT_EQ(npz::buscar(*g, "pers_receta")->como_texto().size(), 12u);
  // People already there are not measured again.
  const fs::path otra = carpeta_temporal();
  EXPECT_EQ(ensure_personas(datos_.ruta().string(), {video_}, otra, ostrival::get_detr_model, true), 0);
}

// numpy reads the stored people as written: as many box rows as the counts add up to.
TEST_F(EnsurePersonas, NumpyLeeLasCajasDeCadaInstante) {
  auto c = medir_curva(video_);
  ASSERT_TRUE(c);
  guardar_curva(datos_.ruta(), *c);
  const fs::path carpeta = carpeta_temporal();
  ASSERT_EQ(vista_sola(datos_.ruta().string(), {video_}, carpeta).size(), 1u);
  int n = 0;
  // Stands in for the detector with known boxes: three for the first view and one for the second.
  // The counter is captured by reference, so the answer depends on the order of calls.
  const MedidaVista medida = [&](const fs::path&) -> ResultadoVista {
    return ++n == 1 ? CajasVista{{0.1, 0.1, 0.2, 0.2}, {0.3, 0.3, 0.4, 0.4}, {0.5, 0.5, 0.6, 0.6}}
                    : CajasVista{{0.7, 0.7, 0.8, 0.9}};
  };
  EXPECT_EQ(ensure_personas(datos_.ruta().string(), {video_}, carpeta, ostrival::get_detr_model, false, {}, 1, medida),
            1);
  // Finds each clip by the suffix of its count field, then prints the sum of counts, the box
  // shape, the three stored types and the last value of row 3. That value is rounded because 0.9
  // as float32 is not exactly 0.9.
  const char* guion =
      "import sys, numpy as np\n"
      "z = np.load(sys.argv[1])\n"
      "for k in sorted(n[:-len('/pers_n')] for n in z.files if n.endswith('/pers_n')):\n"
      "    n, b = z[k + '/pers_n'], z[k + '/pers_cajas']\n"
      "    print(int(n.sum()), b.shape[0], b.shape[1], n.dtype, b.dtype, z[k + '/pers_t'].dtype, round(float(b[3, 3]), 6))\n";
  plataforma::OpcionesProceso o;
  o.capturar_salida = true;
  // Captured so that a failing script shows its Python error in the assertion message.
  o.capturar_error = true;
  const auto r = plataforma::ejecutar({"/usr/bin/python3", "-c", guion, _ruta(datos_.ruta()).string()}, o);
  ASSERT_EQ(r.codigo, 0) << r.error;
  // 3 + 1 = 4 counted people match 4 rows of 4 columns, and row 3 is the second view's only box,
  // ending in 0.9.
  EXPECT_EQ(r.salida, "4 4 4 int16 float32 float32 0.9\n");
}

TEST_F(EnsurePersonas, UnFalloEnElClip30DejaLos29Anteriores) {
  auto c = medir_curva(video_);
  ASSERT_TRUE(c);
  const fs::path carpeta = carpeta_temporal();
  std::vector<std::string> videos;
  Almacen todas;
  // One clip more than the failing position, so the run has work left on both sides of the
  // failure. Each copy has its own path and therefore its own file key, store key and view folder.
  for (int i = 0; i < 31; ++i) {
    const fs::path copia = datos_ / ("clip" + std::to_string(i) + ".mp4");
    fs::copy_file(video_, copia);
    videos.push_back(copia.string());
    const std::string fk = quibrano::wp_file_key(copia.string());
    Curva r = *c;
    // The record was measured from the original clip, so its key field is rewritten to match the
    // copy it is stored for.
    for (auto& [nombre, a] : r)
      if (nombre == "clave") a = npz::Arreglo::texto(fk);
    todas.emplace_back(_h(fk), r);
    const fs::path sub = carpeta / ostrival::carpeta_personas(copia.string(), 0);
    fs::create_directories(sub);
    // Not a real image: the measuring function below ignores the path it gets, so the file only
    // has to exist.
    std::ofstream(sub / "0000000.jpg") << "x";
  }
  guardar(datos_.ruta(), todas);
  int n = 0;
  const MedidaVista medida = [&](const fs::path&) -> ResultadoVista {
    if (++n == 30) throw std::runtime_error("pausa");
    return CajasVista{{0, 0, 1, 1}};
  };
  EXPECT_THROW(ensure_personas(datos_.ruta().string(), videos, carpeta, ostrival::get_detr_model, false, {}, 1, medida),
               std::runtime_error);
  // The folder goes even when the measurement throws, so a stopped run leaves no views behind.
  EXPECT_FALSE(fs::exists(carpeta));
  int con = 0;
  for (const auto& v : videos)
    if (const auto g = cargar_curva(datos_.ruta(), v); g && npz::buscar(*g, "pers_t")) ++con;
  // Clips 1 to 29 were already saved when call 30 threw; clips 30 and 31 keep their curves without
  // person fields.
  EXPECT_EQ(con, 29);
}

TEST_F(EnsurePersonas, SinCuadrosSoloConVacias) {
  auto c = medir_curva(video_);
  ASSERT_TRUE(c);
  guardar_curva(datos_.ruta(), *c);
  // With the last flag false, a clip without views is left untouched and not counted, and the path
  // that does not exist is passed over without an error.
  EXPECT_EQ(ensure_personas(datos_.ruta().string(), {video_, "/no/existe.mp4"}, carpeta_temporal(), ostrival::get_detr_model, false), 0);
  EXPECT_FALSE(npz::buscar(*cargar_curva(datos_.ruta(), video_), "pers_t"));
  // With the flag true, the same lack of views is recorded as an empty result, which counts as one
  // clip written.
  EXPECT_EQ(ensure_personas(datos_.ruta().string(), {video_}, carpeta_temporal(), ostrival::get_detr_model, true), 1);
  const auto g = cargar_curva(datos_.ruta(), video_);
  EXPECT_TRUE(npz::buscar(*g, "pers_t")->como<double>().empty());
  EXPECT_TRUE(_temporales().empty());
}

// The built-in detector's recipe names its scan of the view as it is, so its hash is not the one of
// the boxes of the enlarged view (the recipe of the same parameters without it); RF-DETR's is left
// as it was.
TEST(Personas, LaRecetaDelHogEsLaDeLaVistaTalCual) {
  prueba::Entorno base("QUELMORA_BASE", std::optional<std::string>());
  prueba::Entorno disp("RUVO_DETR_DEVICE", std::optional<std::string>());
  {
    prueba::Entorno e("RUVO_RFDETR", std::optional<std::string>());
    const herramientas::Json p = parametros_personas();
    EXPECT_EQ(p.at("hog"), (herramientas::Json{{"tamano", "vista"}, {"escala", 1.05}, {"grupo", 2}}));
    // Dropping the one extra key gives the recipe without the scan settings; the text lists its
    // keys in alphabetical order, and the hash of this recipe must differ from the current one.
    herramientas::Json antes = p;
    antes.erase("hog");
    EXPECT_EQ(sellos::texto_canonico(sellos::receta_completa(antes)),
              "{\"analisis_v\": 1, \"base\": \"\", \"dispositivo\": \"cpu\", \"fuente\": \"vista640\", "
              "\"modelo\": \"hog\", \"umbral\": 0.5}");
    EXPECT_NE(receta_personas_vigente(), sellos::hash_receta(sellos::receta_completa(antes)));
    EXPECT_EQ(receta_personas_vigente().size(), 12u);
  }
  prueba::Entorno e("RUVO_RFDETR", "/models/rf-detr-base.pth");
  EXPECT_EQ(sellos::texto_canonico(sellos::receta_completa(parametros_personas())),
            "{\"analisis_v\": 1, \"base\": \"\", \"dispositivo\": \"cpu\", \"fuente\": \"vista640\", "
            "\"modelo\": \"rf-detr-base\", \"umbral\": 0.5}");
}

// People stored with another recipe are not reused: the clip counts as without people, its view is
// read again and measured, and the curve gets the current recipe; people with no recipe recorded
// stand.
TEST_F(EnsurePersonas, LasPersonasDeOtraRecetaSeMidenDeNuevo) {
  auto c = medir_curva(video_);
  ASSERT_TRUE(c);
  guardar_curva(datos_.ruta(), *c);
  const std::string d = datos_.ruta().string();
  const MedidaVista medida = [](const fs::path&) -> ResultadoVista { return CajasVista{{0.1, 0.2, 0.3, 0.9}}; };
  fs::path carpeta = carpeta_temporal();
  ASSERT_EQ(vista_sola(d, {video_}, carpeta).size(), 1u);
  ASSERT_EQ(ensure_personas(d, {video_}, carpeta, ostrival::get_detr_model, false, {}, 1, medida), 1);
  auto g = cargar_curva(datos_.ruta(), video_);
  ASSERT_TRUE(g);
  EXPECT_EQ(npz::buscar(*g, "pers_receta")->como_texto(), receta_personas_vigente());
  EXPECT_FALSE(_sin_personas(g));
  // The second list holds clips with a curve but no usable people. The step is read from the
  // stored curve, so the lookup asks for the step it was measured with.
  EXPECT_TRUE(_pendientes_v2(d, {video_}, campo(*g, "paso").real(), true).second.empty());

  Curva vieja = *g;
  poner(vieja, "pers_receta", npz::Arreglo::texto("0123456789ab"));
  // The counts of 7 are a marker no measurement here produces: if the old people survived the new
  // run, {7, 7} would show instead of {1, 1}.
  poner(vieja, "pers_n", npz::Arreglo::de(std::vector<std::int16_t>{7, 7}));
  guardar_curva(datos_.ruta(), vieja);
  EXPECT_TRUE(_sin_personas(cargar_curva(datos_.ruta(), video_)));
  EXPECT_EQ(_pendientes_v2(d, {video_}, campo(*g, "paso").real(), true).second, std::vector<std::string>{video_});
  carpeta = carpeta_temporal();
  ASSERT_EQ(vista_sola(d, {video_}, carpeta).size(), 1u);
  EXPECT_EQ(ensure_personas(d, {video_}, carpeta, ostrival::get_detr_model, false, {}, 1, medida), 1);
  g = cargar_curva(datos_.ruta(), video_);
  EXPECT_EQ(npz::buscar(*g, "pers_receta")->como_texto(), receta_personas_vigente());
  EXPECT_EQ(npz::buscar(*g, "pers_n")->como<long long>(), (std::vector<long long>{1, 1}));

  // Copies the altered record, marker counts included, without its recipe field. Such people
  // stand: no view is written for the clip, and nothing is measured even with the flag for empty
  // results on.
  Curva sin_receta;
  for (const auto& [n, a] : vieja)
    if (n != "pers_receta") sin_receta.emplace_back(n, a);
  guardar_curva(datos_.ruta(), sin_receta);
  EXPECT_FALSE(_sin_personas(cargar_curva(datos_.ruta(), video_)));
  carpeta = carpeta_temporal();
  EXPECT_TRUE(vista_sola(d, {video_}, carpeta).empty());
  EXPECT_EQ(ensure_personas(d, {video_}, carpeta, ostrival::get_detr_model, true, {}, 1, medida), 0);
}

TEST(Personas, ElModeloEsElDetectorUsado) {
  {
    prueba::Entorno e("RUVO_RFDETR", std::optional<std::string>());
    EXPECT_EQ(modelo_personas(), "hog");
  }
  prueba::Entorno e("RUVO_RFDETR", "/models/custom.pth");
  // The name is the weights file's name without folder or extension.
  EXPECT_EQ(modelo_personas(), "custom");
}

}  // namespace
}  // namespace curvas

int main(int argc, char** argv) {
  // The people stage's workers measure with the process's shared detector.
  curvas::registrar_tareas_personas(ostrival::get_detr_model);
  // Comes after the registration, so the tasks are known by then, and before InitGoogleTest, which
  // removes the flags it recognises from argv.
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
