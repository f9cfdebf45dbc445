// crabelin as its users see it (its output lines and exit status), and the local frame-reader
// services it hands to its workers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "perfilado.h"
#include "medios/rotaciones.h"
#include "ostrival/orientacion_detector.h"
#include "prueba/carpeta.h"
#include "quibrano/cajas_personas.h"
#include "plataforma/sistema.h"
#include "plataforma/subproceso.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Entorno = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Outcome of one run of the program: exit status, standard output split into lines, and standard
// error as one text.
struct Corrida {
  int codigo;
  std::vector<std::string> lineas;
  std::string error;
};

// A final line end adds no extra line, while blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives no lines, which is how a silent run is recognised.
std::vector<std::string> partir(const std::string& s) {
  std::vector<std::string> v;
  size_t a = 0;
  while (a < s.size()) {
    size_t b = s.find('\n', a);
    if (b == std::string::npos) b = s.size();
    v.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return v;
}

// Runs the real binary with `args` after its name, so the tests see only what a user would:
// status, lines and error text.
Corrida correr(const std::vector<std::string>& args, Entorno entorno = {}, std::optional<fs::path> carpeta = {}) {
  std::vector<std::string> argv = {CRABELIN_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso o;
  o.capturar_salida = true;
  o.capturar_error = true;
  // RUVO_WORKERS is left unset so that a value in the tester's own environment does not reach the
  // run.
  o.entorno = {{"RUVO_WORKERS", std::nullopt}};
  o.entorno.insert(o.entorno.end(), entorno.begin(), entorno.end());
  o.carpeta = carpeta;
  // Longer than every patience used here and than the program's default of 90 s, so a stuck run is
  // ended by its own watchdog first.
  o.limite_s = 120;
  auto r = plataforma::ejecutar(argv, o);
  return {r.codigo, partir(r.salida), r.error};
}

// The folder comes from the RUVO_TEST_MEDIA setting when there is one, otherwise from the build
// directory.
fs::path carpeta_media() {
  fs::path p = config::ruta("RUVO_TEST_MEDIA").value_or(fs::path(RUVO_BINARY_DIR) / "test-media");
  fs::create_directories(p);
  return p;
}

// A 12 s test-pattern video, built once per run.
fs::path video_12s() {
  const fs::path destino = carpeta_media() / "crabelin_testsrc2_12s.mp4";
  // A finished video left by an earlier run is reused.
  if (fs::exists(destino)) return destino;
  // The video is built under a name that holds the process id and renamed when done, so a test
  // process running in parallel does not pick up a half-written file.
  const fs::path temporal = destino.string() + "." + std::to_string(::getpid()) + ".tmp";
  // The explicit "-f mp4" is needed because ffmpeg cannot tell the format from a name ending in
  // .tmp. Twelve seconds are enough to cover the instants 10 and 11 that step 4 measures.
  auto r = plataforma::ejecutar({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc2=size=320x240:rate=5:duration=12", "-c:v", "mpeg4", "-q:v", "5",
                                 "-f", "mp4", fs::absolute(temporal).string()});
  EXPECT_EQ(r.codigo, 0) << r.salida << r.error;
  fs::rename(temporal, destino);
  return destino;
}

// Temporary folder removed with all its contents when the test leaves its scope, also after a
// failed ASSERT.
struct CarpetaTemporal {
  fs::path ruta;
  CarpetaTemporal() {
    ruta = ::prueba::carpeta("crabelin");
  }
  ~CarpetaTemporal() { fs::remove_all(ruta); }
};

// Live (not zombie) processes whose environment holds `marca`.
std::vector<int> procesos_con(const std::string& marca) {
  std::vector<int> v;
  DIR* d = ::opendir("/proc");
  while (dirent* e = ::readdir(d)) {
    char* fin = nullptr;
    long pid = std::strtol(e->d_name, &fin, 10);
    // Only entries whose name is entirely a number are processes.
    if (fin == e->d_name || *fin) continue;
    std::ifstream env("/proc/" + std::to_string(pid) + "/environ");
    std::string todo((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    // Each entry of environ ends in a zero byte. Searching for it too keeps a mark ending in "-1"
    // from matching one ending in "-12". An environ that cannot be read gives empty text and is
    // skipped.
    if (todo.find(marca + '\0') == std::string::npos) continue;
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    std::getline(st, linea);
    // The state letter comes two characters after the parenthesis that closes the command name.
    // The name may contain parentheses itself, so the last one is searched for.
    const auto cierre = linea.rfind(')');
    if (cierre != std::string::npos && cierre + 2 < linea.size() && linea[cierre + 2] == 'Z') continue;
    v.push_back(static_cast<int>(pid));
  }
  ::closedir(d);
  return v;
}

// Processes being ended may take a moment to disappear, so this polls up to 300 times, 10 ms
// apart, about 3 s in all. It returns as soon as none is left, and otherwise gives those still
// alive.
std::vector<int> sobrevivientes(const std::string& marca) {
  std::vector<int> v = procesos_con(marca);
  for (int i = 0; i < 300 && !v.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    v = procesos_con(marca);
  }
  return v;
}

// The process id tells parallel test processes apart and the counter tells runs within one process
// apart. Processes that inherit the variable can be found by it even after their parent has ended.
std::string marca_unica() {
  static int n = 0;
  return "CRABELIN_PRUEBA_MARCA=" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

// Splits the mark at its "=" into the name and value pair that the process options take.
std::pair<std::string, std::optional<std::string>> como_variable(const std::string& marca) {
  const auto igual = marca.find('=');
  return {marca.substr(0, igual), marca.substr(igual + 1)};
}

// The doubles of 0 to 3 must come back in input order. The time varies between runs, so only its
// form, with one decimal, is checked.
const std::regex kOkConResultados(R"(\[diag\]    ✓ OK en [0-9]+\.[0-9]s → \[0, 2, 4, 6\])");
const std::regex kOkSolo(R"(\[diag\]    ✓ OK en [0-9]+\.[0-9]s)");
// Two counts, one for each instant measured. Their values are left open because they depend on the
// detector.
const std::regex kOkPersonas(R"(\[diag\]    ✓ OK en [0-9]+\.[0-9]s → personas \[[0-9]+, [0-9]+\])");
const char* kFinal = "[diag] ✅ TODOS LOS PASOS PASARON — acá adentro el pool funciona.";
const char* kPaso4 = "[diag] 4) pool que carga RF-DETR y mira un fotograma de verdad…";

}  // namespace

// ---------------------------------------------------------------- the program

TEST(Crabelin, SinVideoPasaTodosLosPasosYSaltaElCuarto) {
  struct Caso {
    std::vector<std::string> args;
    // No value leaves the variable unset, which the program shows as None; an empty value is shown
    // as empty.
    std::optional<std::string> workers;
    std::string workers_visto;
  };
  // Step 4 is skipped in three ways: no video argument, an empty one, and a path that does not
  // exist. The last case also covers a patience with blanks, a sign and an exponent, and an extra
  // argument that is ignored.
  const std::vector<Caso> casos = {
      {{}, std::nullopt, "None"},
      {{"90", ""}, "7", "7"},                          // the pools keep 2 workers whatever it says
      {{"  +1e2 ", "/no/existe/video.mp4", "de más"}, "", ""},
  };
  CarpetaTemporal cwd;
  // The program reads its own path from /proc/self/exe, which has links resolved, so the expected
  // path must be resolved as well.
  const fs::path exe = fs::canonical(CRABELIN_BIN);
  const int nucleos = plataforma::nucleos();  // the cores this process may run on
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.args.empty() ? "sin argumentos" : c.args[0]);
    Entorno entorno;
    auto r = [&] {
      std::vector<std::string> argv = {CRABELIN_BIN};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      plataforma::OpcionesProceso o;
      o.capturar_error = true;
      o.entorno = {{"RUVO_WORKERS", c.workers}};
      o.carpeta = cwd.ruta;
      o.limite_s = 120;
      return plataforma::ejecutar(argv, o);
    }();
    ASSERT_EQ(r.codigo, 0) << r.salida << r.error;
    const auto l = partir(r.salida);
    // Six lines for step 1, two each for steps 2, 3 and 4, and the final one make 13.
    ASSERT_EQ(l.size(), 13u) << r.salida;
    EXPECT_EQ(l[0], "[diag] 1) entorno…");
    EXPECT_EQ(l[1], "[diag]    ejecutable  = " + exe.string());
    EXPECT_EQ(l[2], "[diag]    start_method= spawn");
    EXPECT_EQ(l[3], "[diag]    cwd         = " + fs::canonical(cwd.ruta).string());
    EXPECT_EQ(l[4], "[diag]    nucleos     = " + std::to_string(nucleos) + " · RUVO_WORKERS=" + c.workers_visto);
    // The program is started directly by this process, so its parent is the test itself.
    EXPECT_EQ(l[5], "[diag]    padre (ppid)= " + std::to_string(::getpid()));
    EXPECT_EQ(l[6], "[diag] 2) pool trivial de 2 procesos, sin importar nada pesado…");
    EXPECT_TRUE(std::regex_match(l[7], kOkConResultados)) << l[7];
    EXPECT_EQ(l[8], "[diag] 3) pool con el initializer real del proyecto…");
    EXPECT_TRUE(std::regex_match(l[9], kOkSolo)) << l[9];
    EXPECT_EQ(l[10], kPaso4);
    EXPECT_EQ(l[11], "[diag]    (sin video de prueba: paso salteado)");
    EXPECT_EQ(l[12], kFinal);
  }
}

// With a real video, step 4 prints its counts in place of the skip notice, so the total stays at
// 13 lines. It also checks that a run that ends well leaves no workers behind.
TEST(Crabelin, ConVideoCuentaPersonasEnDosFotogramas) {
  const fs::path video = video_12s();
  const std::string marca = marca_unica();
  auto r = correr({"60", video.string()}, {como_variable(marca)});
  ASSERT_EQ(r.codigo, 0) << r.error;
  ASSERT_EQ(r.lineas.size(), 13u);
  EXPECT_EQ(r.lineas[10], kPaso4);
  EXPECT_TRUE(std::regex_match(r.lineas[11], kOkPersonas)) << r.lineas[11];
  EXPECT_EQ(r.lineas[12], kFinal);
  EXPECT_TRUE(sobrevivientes(marca).empty());
}

TEST(Crabelin, AlAgotarseLaPacienciaTerminaConTresYSinTrabajadores) {
  // A FIFO with no writer: opening it as a video hangs the worker, so step 4 never ends.
  CarpetaTemporal tmp;
  // The FIFO exists as a path, so step 4 does not skip it.
  const fs::path fifo = tmp.ruta / "cuelga.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Caso {
    const char* paciencia;
    const char* visto;
  };
  // 0 and -3 fire the watchdog at once, while 1.5 waits and is printed rounded as 2.
  for (const Caso& c : {Caso{"0", "0"}, Caso{"-3", "-3"}, Caso{"1.5", "2"}}) {
    SCOPED_TRACE(c.paciencia);
    const std::string marca = marca_unica();
    auto r = correr({c.paciencia, fifo.string()}, {como_variable(marca)});
    EXPECT_EQ(r.codigo, 3) << r.error;
    // How many lines come before the kill depends on timing, so only the last two are fixed.
    ASSERT_GE(r.lineas.size(), 2u);
    const size_t n = r.lineas.size();
    EXPECT_EQ(r.lineas[n - 2], std::string("[diag] ⏱ COLGADO: ") + c.visto + "s sin avanzar desde el último paso.");
    EXPECT_EQ(r.lineas[n - 1], "[diag] Me mato para no trabar el panel.");
    // A killed run must not claim success as well.
    EXPECT_EQ(std::count(r.lineas.begin(), r.lineas.end(), std::string(kFinal)), 0);
    EXPECT_TRUE(sobrevivientes(marca).empty()) << "quedaron trabajadores vivos";
  }
}

// Each text fails in its own way: no digits, a comma or an x after a valid start, nothing at all,
// and a second sign. The patience is read before the first heading, so stdout stays empty, and the
// message goes to stderr with exit status 1.
TEST(Crabelin, UnaPacienciaQueNoEsNumeroTerminaConUnoSinImprimir) {
  for (const char* malo : {"abc", "1,5", "0x10", "", "--5"}) {
    SCOPED_TRACE(malo);
    auto r = correr({malo});
    EXPECT_EQ(r.codigo, 1);
    EXPECT_TRUE(r.lineas.empty());
    EXPECT_NE(r.error.find("crabelin"), std::string::npos) << r.error;
  }
}

TEST(Crabelin, UnPasoQueFallaTerminaConUnoTrasSuEncabezado) {
  // RF-DETR weights configured but no such detector in this program: the task fails in step 4.
  const fs::path video = video_12s();
  const std::string marca = marca_unica();
  // The failure in the worker must reach the parent as an exception. It passes through the run
  // uncaught until the entry point prints it and returns 1, so the heading of step 4 is the last
  // line on stdout.
  auto r = correr({"60", video.string()}, {{"RUVO_RFDETR", "/no/hay/pesos.pth"}, como_variable(marca)});
  EXPECT_EQ(r.codigo, 1);
  ASSERT_FALSE(r.lineas.empty());
  EXPECT_EQ(r.lineas.back(), kPaso4);
  EXPECT_NE(r.error.find("RF-DETR"), std::string::npos) << r.error;
  EXPECT_TRUE(sobrevivientes(marca).empty());
}

// ---------------------------------------------------------------- frame-reader services

TEST(Perfilado, LaMedidaLeeElFotogramaDerechoOInformaQueNoHubo) {
  const std::string video = video_12s().string();
  struct Caso {
    int rotacion;
    double t;
    int alto, ancho;
  };
  // The video is 320 wide and 240 high. A quarter turn either way swaps the sides, a half turn
  // keeps them, and instant 30 lies past the end of the 12 s, so no frame is read and the size is
  // 1 by 1.
  for (const Caso& c : {Caso{0, 10.0, 240, 320}, Caso{90, 10.0, 320, 240}, Caso{180, 11.0, 240, 320},
                        Caso{-90, 11.0, 320, 240}, Caso{0, 30.0, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.rotacion) + " @ " + std::to_string(c.t));
    // The rotation table belongs to the whole process, so it is set for each case and emptied at
    // the end of the test.
    medios::set_rotations(crabelin::Rotaciones{{video, c.rotacion}});
    const auto m = crabelin::_person_boxes_medir(video, c.t, ostrival::get_detr_model);
    EXPECT_EQ(m.alto, c.alto);
    EXPECT_EQ(m.ancho, c.ancho);
    if (c.alto == 1) {
      EXPECT_TRUE(m.cajas.empty());
    }
  }
  // A missing file gives the same answer as an instant without a frame, not an exception.
  const auto nada = crabelin::_person_boxes_medir("/no/existe.mp4", 10.0, ostrival::get_detr_model);
  EXPECT_EQ(nada.alto, 1);
  EXPECT_EQ(nada.ancho, 1);
  EXPECT_TRUE(nada.cajas.empty());
  medios::set_rotations(crabelin::Rotaciones{});
}

// A detector that gives two fixed person boxes and keeps the size of the frame it was given.
class DetectorFijo : public ostrival::DetectorPersonas {
 public:
  // Keeps only a reference, so the caller's size must outlive the detector.
  explicit DetectorFijo(cv::Size& visto) : visto_(visto) {}
  std::string nombre() const override { return "rfdetr"; }
  std::vector<ostrival::Deteccion> predecir(const cv::Mat& rgb, double) override {
    visto_ = rgb.size();
    return {{ostrival::PERSON_CLASS_ID, 1, 2, 3, 4, 1.0}, {ostrival::PERSON_CLASS_ID, 5.5, 6, 7, 8, 1.0}};
  }

 private:
  cv::Size& visto_;
};

TEST(Perfilado, LasCajasDelDetectorDadoSalenTalCual) {
  const std::string video = video_12s().string();
  cv::Size visto;
  const auto detector = std::make_shared<DetectorFijo>(visto);
  // The callback hands over the same detector instance, so the size it saw can be read afterwards.
  const auto m =
      crabelin::_person_boxes_medir(video, 10.0, [&] { return std::shared_ptr<ostrival::DetectorPersonas>(detector); });
  ASSERT_EQ(m.cajas.size(), 2u);
  // A half pixel must survive, which shows the coordinates are not cut to integers.
  EXPECT_EQ(m.cajas[1].x1, 5.5);
  // cv::Size gives the width first, so this is the whole frame at its original size.
  EXPECT_EQ(visto, cv::Size(320, 240));
}

// The detector is left empty because a given measurement replaces the frame reader altogether.
TEST(Perfilado, LaMedidaDadaEsLaQueRecibeElDiagnostico) {
  // Whatever the measurement gives at an instant is what the diagnosis gets.
  const auto m = crabelin::_person_boxes_medir("/v/abc.mp4", 3.5, {}, [](const std::string& v, double t) {
    // The box carries the arguments back: the instant as x1 and the length of the path as y2,
    // which is 10 for "/v/abc.mp4".
    return quibrano::CajasPersonas{{{t, 1, 2, static_cast<double>(v.size())}}, 720, 1280};
  });
  EXPECT_EQ(m.alto, 720);
  EXPECT_EQ(m.ancho, 1280);
  ASSERT_EQ(m.cajas.size(), 1u);
  EXPECT_EQ(m.cajas[0].x1, 3.5);
  EXPECT_EQ(m.cajas[0].y2, 10.0);
}

TEST(Perfilado, ElInicializadorDejaLaTablaDadaYDosLectores) {
  // The explicit length of 17 keeps the zero byte inside the path, where a plain literal would
  // stop at it. The table also holds a line end, an empty path and a zero rotation, so the
  // encoding cannot rely on separators.
  const crabelin::Rotaciones tabla = {{"/a/b.mp4", 90}, {std::string("/con\nsalto\0y nulo", 17), 270},
                                      {"/cero.mp4", 0}, {"", 180}};
  const std::string bytes = crabelin::codificar_rotaciones(tabla);
  EXPECT_EQ(crabelin::decodificar_rotaciones(bytes), tabla);
  // One byte less must be refused rather than give a shorter table.
  EXPECT_THROW(crabelin::decodificar_rotaciones(bytes.substr(0, bytes.size() - 1)), std::invalid_argument);
  // The zero rotation survives the encoding, and it is the initialiser that drops it from the
  // table in use.
  crabelin::wp_worker_init(crabelin::decodificar_rotaciones(bytes));
  EXPECT_EQ(quibrano::LECTORES_MAX(), 2);
  auto esperada = tabla;
  esperada.erase("/cero.mp4");  // only rotations that turn something are kept
  EXPECT_EQ(medios::ROTATIONS(), esperada);
  // Empties the process-wide table so that later tests start without rotations.
  medios::set_rotations(crabelin::Rotaciones{});
}
