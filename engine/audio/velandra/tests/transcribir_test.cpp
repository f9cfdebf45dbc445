// The Whisper transcriber with a fake model: calls, the batch in worker processes against a
// serial run, failures, a killed worker, a cancel request; the memo file and its keys.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "herramientas/archivos.h"
#include "herramientas/registro.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "transcriptor/transcriptor.h"
#include "velandra/registro.h"
#include "velandra/transcribir.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using herramientas::volcar;
using velandra::Llamada;

// A model whose text depends on the file, the stretch and one draw of its seeded generator (as
// the temperature fallback would): a model used without re-seeding drifts from a fresh one.
class Falso : public transcriptor::Modelo {
 public:
  explicit Falso(std::int64_t semilla) : g_(static_cast<unsigned>(semilla)) {}
  void sembrar(std::int64_t semilla) override { g_.seed(static_cast<unsigned>(semilla)); }
  // Returns two segments: a greeting with the file's name, and the stretch followed by a random
  // number. Some file names trigger a failure, a death or a delay, which lets a test choose the
  // behaviour of a single call.
  transcriptor::Resultado transcribe(const transcriptor::Audio& audio,
                                     const transcriptor::OpcionesTranscripcion& o) override {
    const std::string ruta = std::get<fs::path>(audio).string();
    const std::string nombre = fs::path(ruta).filename().string();
    // Logs the process behind each call. Append mode lets several workers add to one file without
    // erasing each other's lines.
    if (const char* f = std::getenv("PRUEBA_PIDS")) std::ofstream(f, std::ios::app) << ::getpid() << "\n";
    // True when this process is a direct child of the test program, whose id the fixture puts in
    // PRUEBA_PADRE. The variable has to be set before any transcription.
    const bool en_trabajador = std::to_string(::getppid()) == std::getenv("PRUEBA_PADRE");
    if (nombre == "malo.wav") throw transcriptor::ErrorAudio("no se pudo leer " + nombre);
    // Dies in a worker but not in the test program, so the same file can be recognised here once
    // the pool has failed.
    if (nombre == "muere.wav" && en_trabajador) ::raise(SIGKILL);
    // Far longer than the 700 ms after which the cancel test interrupts, so the call is still
    // running then.
    if (nombre == "lento.wav") std::this_thread::sleep_for(std::chrono::seconds(20));
    std::string tramo = "todo";
    if (const auto* v = std::get_if<std::vector<double>>(&o.clip_timestamps))
      tramo = std::to_string((*v)[0]) + "-" + std::to_string((*v)[1]);
    transcriptor::Info info;
    info.language = o.language.value_or("es");
    info.language_probability = 0.875;
    std::vector<transcriptor::Segmento> s(2);
    s[0] = {0.5, 2.25, " hola " + nombre, -0.25, 0, 0};
    // One draw per call moves the generator on, so a second call without re-seeding would give
    // another number.
    s[1] = {2.25, 4.0, tramo + " " + std::to_string(g_() % 1000), -0.5, 0, 0};
    return {s, info};
  }

 private:
  std::mt19937 g_;
};

std::unique_ptr<transcriptor::Modelo> cargar_falso(const std::string& nombre, std::int64_t semilla) {
  if (nombre == "no_hay") throw transcriptor::ErrorModelo("FileNotFoundError", "no hay modelo");
  return std::make_unique<Falso>(semilla);
}

// The workers load the same fake model through this program's start-up.
constexpr const char* kInicioFalso = "prueba.whisper_falso";
// Runs during static initialisation, so the name is already registered when main enters worker
// mode. The variable exists just to trigger the call.
[[maybe_unused]] const bool inicio_falso = [] {
  plataforma::registrar_inicializador(
      kInicioFalso, [](const std::string& argumento) { velandra::iniciar_trabajador(argumento, cargar_falso); });
  return true;
}();

// A transcriber of the fake model, here and in its workers.
std::unique_ptr<velandra::TranscriptorWhisper> falso(const std::string& nombre = "base") {
  // The false asks for the model at once, so a bad name throws here and not at the first call.
  return velandra::nuevo_transcriptor(nombre, false, {cargar_falso, kInicioFalso});
}

// Reads the parent's id from /proc, or gives -1 when the process has already gone. The line looks
// like "42 (name) S 7 ...", and the name may itself contain spaces or brackets, so parsing starts
// after the last ')': here it reads S and then 7.
pid_t padre_de(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  std::getline(in, linea);
  const auto cierre = linea.rfind(')');
  if (cierre == std::string::npos) return -1;
  std::istringstream s(linea.substr(cierre + 2));
  char estado;
  pid_t ppid = -1;
  s >> estado >> ppid;
  return ppid;
}

// Lists this process's direct children. A finished child that nobody has waited for still shows in
// /proc, so an empty list means the workers were collected as well as ended.
std::vector<pid_t> hijos() {
  std::vector<pid_t> r;
  DIR* d = ::opendir("/proc");
  while (dirent* e = ::readdir(d)) {
    char* fin = nullptr;
    const long pid = std::strtol(e->d_name, &fin, 10);
    // Entries of /proc that are not wholly numeric are not processes; strtol must have consumed
    // the whole name, and at least one digit.
    if (fin != e->d_name && *fin == '\0' && padre_de(static_cast<pid_t>(pid)) == ::getpid()) r.push_back(pid);
  }
  ::closedir(d);
  return r;
}

// Gives each test a folder, a fixed number of processes and the warnings of the "velandra"
// channel. The registry callback points at the fixture, so TearDown clears it.
class Whisper : public ::testing::Test {
 protected:
  void SetUp() override {
    herramientas::fijar_registro_del_proceso(
        herramientas::solo_del_canal("velandra", [this](velandra::Nivel, const std::string& l) { avisos_.push_back(l); }));
  }
  void TearDown() override { herramientas::fijar_registro_del_proceso({}); }
  // Two different calls for each of three files: the stretch of 90 s from 30 s without segments,
  // and the whole file with segments in Spanish. The order matters, as results are compared by
  // index.
  std::vector<Llamada> seis() const {
    std::vector<Llamada> r;
    for (int i = 0; i < 3; ++i) {
      const std::string ruta = (d_ / ("toma" + std::to_string(i) + ".wav")).string();
      r.push_back({ruta, 30.0, 90.0, false, std::nullopt});
      r.push_back({ruta, nullptr, nullptr, true, "es"});
    }
    return r;
  }
  prueba::Carpeta d_;
  prueba::Entorno trabajadores_{"RUVO_WORKERS", "6"};  // a third of 6: two Whisper processes
  prueba::Entorno padre_{"PRUEBA_PADRE", std::to_string(::getpid())};
  std::vector<std::string> avisos_;
};

TEST_F(Whisper, UnaLlamadaDaLasCincoClaves) {
  auto t = falso();
  const Json r = t->transcribir({"/g/a.wav", 12.5, 10, true, "en"});
  // The segments' texts are joined with a space, and 12.5 plus 10 gives the end 22.5. The random
  // number follows, so just the beginning is compared.
  EXPECT_EQ(r["texto"].get<std::string>().rfind(" hola a.wav 12.500000-22.500000 ", 0), 0u) << r["texto"];
  // "segmentos" keeps start and text; "claridad" keeps start, end and the model's score.
  EXPECT_EQ(r["segmentos"][0], Json::array({0.5, " hola a.wav"}));
  EXPECT_EQ(r["claridad"][1], Json::array({2.25, 4.0, -0.5}));
  EXPECT_EQ(r["idioma"], "en");
  // 0.875 is exact in binary, so plain equality works.
  EXPECT_EQ(r["confianza"], 0.875);
  // Collects the keys in order, because their order in the output is checked too.
  std::vector<std::string> claves;
  for (auto it = r.begin(); it != r.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"texto", "idioma", "confianza", "segmentos", "claridad"}));
  // Without segments the lists are empty; dur 0 or null is the whole file whatever ini holds.
  const Json entero = t->transcribir({"/g/a.wav", 7.0, 0, false, std::nullopt});
  EXPECT_EQ(entero["segmentos"], Json::array());
  EXPECT_NE(entero["texto"].get<std::string>().find("todo"), std::string::npos);
  EXPECT_NE(t->transcribir({"/g/a.wav", nullptr, 5.0, false, std::nullopt})["texto"].get<std::string>().find("0.000000-5.000000"),
            std::string::npos)
      << "dur without ini starts at 0";
  // The same call twice gives the same text: the model is seeded again before each.
  EXPECT_EQ(t->transcribir({"/g/a.wav", 12.5, 10, true, "en"}), r);
  EXPECT_THROW(falso("no_hay"), transcriptor::ErrorModelo);
}

TEST_F(Whisper, SeisLlamadasEnDosTrabajadoresComoEnSerie) {
  const fs::path pids = d_ / "pids.txt";
  prueba::Entorno e("PRUEBA_PIDS", pids.string());
  auto serie = falso();
  std::vector<Json> esperado;
  // The reference is made in this process with the same fake. Its log is then removed, so the next
  // one shows the batch alone.
  for (const auto& ll : seis()) esperado.push_back(serie->transcribir(ll));
  fs::remove(pids);

  auto t = falso();
  std::vector<std::pair<double, std::string>> avance;
  auto llamadas = seis();
  llamadas.push_back(llamadas[0]);  // a repeat: one worker call
  // Seven calls with one repeat leave six answers waiting.
  ASSERT_TRUE(t->precalcular(llamadas, [&](double x, const std::string& n) { avance.emplace_back(x, n); }));
  EXPECT_EQ(t->pendientes(), 6u);
  std::ifstream in(pids);
  std::set<std::string> quienes;
  for (std::string l; std::getline(in, l);) quienes.insert(l);
  EXPECT_EQ(quienes.size(), 6u) << "one fresh worker per call";
  EXPECT_FALSE(quienes.count(std::to_string(::getpid())));
  EXPECT_TRUE(hijos().empty());
  // One report at 0.0 before any result, then one for each of the six calls, ending at 1.0.
  ASSERT_EQ(avance.size(), 7u);
  EXPECT_EQ(avance[0], (std::pair<double, std::string>{0.0, "toma0.wav"}));
  EXPECT_EQ(avance[6], (std::pair<double, std::string>{1.0, "toma2.wav"}));
  fs::remove(pids);
  const auto s = seis();
  // With the log deleted first, a log that stays absent proves that no model ran for these
  // answers.
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(t->transcribir(s[i]), esperado[i]) << i;
  EXPECT_FALSE(fs::exists(pids)) << "answered from the batch";
  // Asked again: recognised in this process.
  EXPECT_EQ(t->transcribir(s[0]), esperado[0]);
  EXPECT_TRUE(fs::exists(pids));
}

TEST_F(Whisper, PocasLlamadasOPocosProcesosNoArrancanNada) {
  auto t = falso();
  const Llamada a{"/g/a.wav", 0.0, 10.0, false, std::nullopt};
  EXPECT_FALSE(t->precalcular({a}, {}));
  // Three equal calls are one distinct call, too few to be worth a pool.
  EXPECT_FALSE(t->precalcular({a, a, a}, {}));
  // A third of 3 is one process, which would gain nothing over working here. The progress callback
  // must then stay silent.
  prueba::Entorno uno("RUVO_WORKERS", "3");
  EXPECT_EQ(velandra::procesos_whisper(), 1);
  EXPECT_FALSE(t->precalcular(seis(), [](double, const std::string&) { FAIL() << "no progress"; }));
  EXPECT_EQ(t->pendientes(), 0u);
}

// The loader handed in is the one used, at the first call when asked so; one that comes without a
// workers' start-up runs every call here.
TEST_F(Whisper, ElCargadorDadoSinArranqueDeTrabajadoresTranscribeAqui) {
  // With late loading the constructor accepts the bad name, and the first call reports it as
  // ModeloNoCargado instead of ErrorModelo.
  auto tarde = velandra::nuevo_transcriptor("no_hay", true, {cargar_falso, kInicioFalso});
  EXPECT_THROW(tarde->transcribir({"/g/a.wav", 0.0, 10.0, false, std::nullopt}), velandra::ModeloNoCargado);
  // The empty start-up name means workers could not load this loader's model, so precalcular
  // refuses instead of starting them.
  auto t = velandra::nuevo_transcriptor("base", false, {cargar_falso, ""});
  EXPECT_FALSE(t->precalcular(seis(), [](double, const std::string&) { FAIL() << "no progress"; }));
  EXPECT_EQ(t->pendientes(), 0u);
  EXPECT_TRUE(hijos().empty());
  EXPECT_EQ(t->transcribir(seis()[0]), falso()->transcribir(seis()[0]));
}

TEST_F(Whisper, UnFalloSeLevantaUnaVez) {
  auto t = falso();
  const Llamada malo{(d_ / "malo.wav").string(), 0.0, 10.0, false, std::nullopt};
  const Llamada bueno{(d_ / "bueno.wav").string(), 0.0, 10.0, false, std::nullopt};
  // A call that fails does not spoil the batch: the failure is kept as that call's answer and the
  // result is still true.
  ASSERT_TRUE(t->precalcular({malo, bueno}, {}));
  try {
    // The first request raises the kept failure with the worker's message, as ErrorTranscripcion.
    // It is used up by that, so the second request runs the model here and throws the original
    // ErrorAudio.
    t->transcribir(malo);
    FAIL() << "the worker's failure is raised";
  } catch (const velandra::ErrorTranscripcion& e) {
    EXPECT_EQ(std::string(e.what()), "no se pudo leer malo.wav");
  }
  EXPECT_THROW(t->transcribir(malo), transcriptor::ErrorAudio) << "then recognised here";
  EXPECT_EQ(t->transcribir(bueno)["idioma"], "es");
}

TEST_F(Whisper, UnTrabajadorMuertoAvisaYSigueEnSerie) {
  auto t = falso();
  const Llamada a{(d_ / "a.wav").string(), 0.0, 10.0, false, std::nullopt};
  const Llamada muere{(d_ / "muere.wav").string(), 0.0, 10.0, false, std::nullopt};
  const Llamada b{(d_ / "b.wav").string(), 0.0, 10.0, false, std::nullopt};
  // A killed worker, unlike a failed call, breaks the pool: the batch returns false with one
  // warning, and the calls left over are for this process to do.
  EXPECT_FALSE(t->precalcular({a, muere, b}, {}));
  ASSERT_EQ(avisos_.size(), 1u);
  EXPECT_EQ(avisos_[0].rfind("Whisper en paralelo falló (", 0), 0u) << avisos_[0];
  EXPECT_NE(avisos_[0].find("): sigo de a uno"), std::string::npos);
  // With two workers, a.wav finishes while muere.wav kills its own, so one answer is already here.
  EXPECT_EQ(t->pendientes(), 1u) << "what came back before stays";
  EXPECT_TRUE(hijos().empty());
  EXPECT_EQ(t->transcribir(muere)["idioma"], "es") << "recognised here";
}

TEST_F(Whisper, CancelarAMitadNoDejaTrabajadores) {
  auto t = falso();
  std::vector<Llamada> ll;
  // The growing start times 0, 1 and 2 keep the two lento.wav calls distinct; equal calls would be
  // merged into one.
  for (const char* n : {"lento.wav", "otro.wav", "lento.wav"})
    ll.push_back({(d_ / n).string(), ll.size() * 1.0, 10.0, false, std::nullopt});
  // Registers the interruption from another thread while precalcular waits for its workers.
  std::thread cancelar([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    plataforma::registrar_interrupcion(SIGTERM);
  });
  EXPECT_THROW(t->precalcular(ll, {}), plataforma::Interrupcion);
  cancelar.join();
  // The request stays registered until it is cleared, and would otherwise interrupt the tests that
  // follow. The thread is joined first so it cannot register it afterwards.
  plataforma::limpiar_interrupcion();
  EXPECT_TRUE(hijos().empty());
  EXPECT_TRUE(avisos_.empty()) << "a cancel is not a pool failure";
}

}  // namespace

int main(int argc, char** argv) {
  // Workers start this same program, so worker mode has to be handled before GoogleTest reads the
  // arguments and runs the tests.
  plataforma::modo_trabajador(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
