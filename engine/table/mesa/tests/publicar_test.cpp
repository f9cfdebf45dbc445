// Publishing mesa.json: envelope and bytes, revisions, failures, the two locks under contention.
#include <sys/stat.h>

#include <csignal>
#include <atomic>
#include <chrono>
#include <thread>

#include "ajustes/ajustes.h"
#include "ayuda.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

using namespace prueba;
using Mesa = prueba::Mesa;

// Reads the wall clock in milliseconds since the Unix epoch, because a revision taken from the
// clock is checked against these readings. A steady clock starts at an arbitrary point and could
// not bound it.
long long ahora_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST_F(Mesa, PrimeraPublicacion) {
  crear("Boda de Ñandú", {{"Cámara Ágil", "camA"}});
  // With no mesa.json yet, the count starts at 1 and not at the clock. The clock serves only when
  // a file is there but holds no usable revision, as RevisionSiguiente shows.
  EXPECT_EQ(mesa::publicar(d_, servicios_), 1);
  auto ev = eventos_de("mesa");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (Json{{"v", 1}, {"tipo", "mesa"}, {"rev", 1}}));
  // The lock file stays behind, empty, after the publication, while the temporary file must be
  // gone.
  ASSERT_TRUE(fs::exists(d_ / "mesa.lock"));
  EXPECT_EQ(fs::file_size(d_ / "mesa.lock"), 0u);
  EXPECT_FALSE(fs::exists(d_ / "mesa.json.tmp"));

  const std::string bytes = leer(d_ / "mesa.json");
  // rfind with position 0 can only match at the very start, so a result of 0 means "begins with".
  // This pins the key order, the ", " spacing and the unescaped Ñ.
  EXPECT_EQ(bytes.rfind("{\"version\": 2, \"rev\": 1, \"esquema\": 3, \"proyecto\": \"Boda de Ñandú\", ", 0), 0u) << bytes;
  EXPECT_NE(bytes.find("\"nombre\": \"Cámara Ágil\""), std::string::npos);
  // The first quote of the envelope's own key sits at index 1, so searching from 2 skips that key
  // and any hit would be a second one.
  EXPECT_EQ(bytes.find("\"version\"", 2), std::string::npos);
  EXPECT_NE(bytes.back(), '\n');
  Json m = tabla();
  std::vector<std::string> claves;
  for (const auto& [k, _] : m.items()) claves.push_back(k);
  // Comparing vectors and not sets makes the order of the keys part of the contract.
  EXPECT_EQ(claves, (std::vector<std::string>{"version", "rev", "esquema", "proyecto", "camaras", "revisar",
                                              "camara_hora", "motivo", "durMin", "ajustes", "archivos", "planos",
                                              "mic", "discursos", "microfonos", "enlazados", "sin_razones",
                                              "visor_en_pausa", "armado_de"}));
  EXPECT_EQ(m["durMin"], 2.0);
  EXPECT_EQ(m["ajustes"], ajustes::RECOMENDADO());
  EXPECT_EQ(mesa::publicar(d_, servicios_), 2);
}

TEST_F(Mesa, RevisionSiguiente) {
  crear("Boda", {{"A", "camA"}});
  struct Caso {
    std::string guardado;
    long long esperado;  // 0: the clock
  };
  // A usable revision is a positive JSON integer of at most 2^53 - 1: 41 gives 42, and 2^53 - 2
  // gives 2^53 - 1. 42.0 and 4e1 are whole in value but written as floats, so they are refused
  // like text or booleans. The last rows are a table that is not an object, a truncated one and an
  // empty file.
  const std::vector<Caso> casos = {
      {R"({"rev": 41})", 42},
      {R"({"version": 2, "rev": 9007199254740990})", 9007199254740991},
      {R"({"rev": 9007199254740992})", 0},  // the application could not compare beyond 2^53 - 1
      {R"({"rev": 18446744073709551615})", 0},
      {R"({"rev": true})", 0},
      {R"({"rev": 0})", 0},
      {R"({"rev": -3})", 0},
      {R"({"rev": 7.5})", 0},
      {R"({"rev": 42.0})", 0},
      {R"({"rev": 4e1})", 0},
      {R"({"rev": "9"})", 0},
      {R"({"version": 2})", 0},
      {R"([{"rev": 3}])", 0},
      {R"({"rev": 3)", 0},
      {"", 0},
  };
  for (const auto& c : casos) {
    escribir(d_ / "mesa.json", c.guardado);
    // Read before publishing, so a clock revision must lie between this reading and the one taken
    // afterwards, both ends included.
    const long long antes = ahora_ms();
    const long long rev = mesa::publicar(d_, servicios_);
    if (c.esperado) {
      EXPECT_EQ(rev, c.esperado) << c.guardado;
    } else {
      EXPECT_GE(rev, antes) << c.guardado;
      EXPECT_LE(rev, ahora_ms()) << c.guardado;
      // Thirteen digits means milliseconds: today's seconds would have ten and microseconds
      // sixteen.
      EXPECT_EQ(std::to_string(rev).size(), 13u);
    }
    EXPECT_EQ(tabla()["rev"], rev);
    // The second call must count on from the revision just saved. Asking the clock again could
    // repeat a number within the same millisecond or skip some.
    EXPECT_EQ(mesa::publicar(d_, servicios_), rev + 1) << c.guardado;
  }
}

TEST_F(Mesa, ConstructorQueFallaNoTocaNada) {
  crear("Boda", {{"A", "camA"}});
  // The extra key and the accent make any rewrite of the old file visible in the byte comparison
  // below.
  escribir(d_ / "mesa.json", R"({"version": 2, "rev": 41, "x": "á"})");
  const std::string antes = leer(d_ / "mesa.json");
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.discursos = [](auto&&...) -> Json { throw std::runtime_error("vecino roto"); };
  });
  EXPECT_THROW(mesa::publicar(d_, servicios_), std::runtime_error);
  EXPECT_EQ(leer(d_ / "mesa.json"), antes);
  EXPECT_TRUE(eventos_de("mesa").empty());
  cambiar_servicios([&](mesa::Servicios& sv) {
    // An empty function must be accepted as a service that is not there, so the table is built
    // without it.
    sv.discursos = nullptr;
  });
  EXPECT_EQ(mesa::publicar(d_, servicios_), 42);  // the failure used no revision, and both locks are free
}

TEST_F(Mesa, ProyectoIlegibleOCarpetaAusente) {
  int llamadas = 0;
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.discursos = [&](auto&&...) {
      ++llamadas;
      return Json::array();
    };
  });
  EXPECT_THROW(mesa::publicar(raiz_ / "no_existe", servicios_), fs::filesystem_error);
  fs::create_directories(d_);
  escribir(d_ / "proyecto.json", "{roto");
  EXPECT_THROW(mesa::publicar(d_, servicios_), std::exception);
  EXPECT_FALSE(fs::exists(d_ / "mesa.json"));
  // Zero calls shows that the project is read before any speeches are requested, so a broken one
  // fails early.
  EXPECT_EQ(llamadas, 0);
  EXPECT_TRUE(eventos_de("mesa").empty());
}

// The service runs while the outer call still holds its locks. The inner call must throw at once,
// since waiting would mean waiting for itself forever. Its logic_error travels out through the
// outer call, and the later result of 1 shows that neither call used a revision or left a lock
// taken.
TEST_F(Mesa, PublicarDentroDePublicarFallaEnSeguida) {
  crear("Boda", {{"A", "camA"}});
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.discursos = [this](auto&&...) {
      mesa::publicar(d_, servicios_);
      return Json::array();
    };
  });
  EXPECT_THROW(mesa::publicar(d_, servicios_), std::logic_error);
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.discursos = nullptr;
  });
  EXPECT_EQ(mesa::publicar(d_, servicios_), 1);
}

// Reads mesa.json over and over: every read must be a whole table, revisions never go back.
class Lector {
 public:
  explicit Lector(fs::path f) : f_(std::move(f)), hilo_([this] { correr(); }) {}
  // Destroying a thread that is still joinable ends the program, so this also covers a test that
  // leaves early. After an explicit parar() the joinable() check makes the second call harmless.
  ~Lector() { parar(); }
  // Stops once the file was read at least once (within 10 s): on a fast machine every writer may
  // be done before the reader's thread first runs.
  void parar() {
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lecturas + rotas == 0 && std::chrono::steady_clock::now() < hasta)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fin_ = true;
    if (hilo_.joinable()) hilo_.join();
  }
  // Written by the reader's thread and read by the test's. A table that goes backwards counts in
  // both atrasos and lecturas; one that does not parse, or lacks a numeric "rev", counts only in
  // rotas.
  std::atomic<int> rotas = 0, atrasos = 0, lecturas = 0;

 private:
  void correr() {
    long long ultima = 0;
    while (!fin_) {
      std::error_code ec;
      // Before the first publication there is no file, which is not a broken read and so is not
      // counted.
      if (!fs::exists(f_, ec)) continue;
      const std::string t = leer(f_);
      try {
        Json m = herramientas::cargar(t);
        const long long rev = m.at("rev").get<long long>();
        if (rev < ultima) ++atrasos;
        ultima = rev;
        ++lecturas;
      } catch (const std::exception&) {
        ++rotas;
      }
    }
  }
  fs::path f_;
  std::atomic<bool> fin_{false};
  // Declared last so that it is built last: the thread starts running correr() at once and needs
  // the path, the flag and the counters already initialized.
  std::thread hilo_;
};

TEST_F(Mesa, HilosYProcesosSeSuceden) {
  crear("Boda", {{"A", "camA"}});
  Lector lector(d_ / "mesa.json");
  // Publications per writer. Two processes and two threads make four writers, so the final
  // revision is 4 * 15 = 60, of which 30 come from this process.
  constexpr int N = 15;
  std::vector<plataforma::Proceso> otros;
  for (int k = 0; k < 2; ++k) {
    plataforma::OpcionesProceso op;
    op.capturar_salida = false;
    otros.push_back(plataforma::Proceso::lanzar({MESA_AYUDANTE, "publicar", d_.string(), std::to_string(N)}, op));
  }
  std::vector<std::thread> hilos;
  for (int k = 0; k < 2; ++k)
    hilos.emplace_back([this] {
      for (int i = 0; i < N; ++i) mesa::publicar(d_, servicios_);
    });
  for (auto& h : hilos) h.join();
  for (auto& p : otros) EXPECT_EQ(p.esperar(60.0), 0);
  // Stopped only after every writer has finished, so the counters no longer change while they are
  // checked.
  lector.parar();

  // Every publication added exactly one: a shared or lost revision would leave less.
  EXPECT_EQ(tabla()["rev"], 4 * N);
  EXPECT_EQ(lector.rotas, 0);
  EXPECT_EQ(lector.atrasos, 0);
  EXPECT_GT(lector.lecturas, 0);
  // This process's events: one per revision it wrote, none repeated.
  std::set<long long> revs;
  for (const auto& e : eventos_de("mesa")) revs.insert(e["rev"].get<long long>());
  EXPECT_EQ(revs.size(), static_cast<size_t>(2 * N));
}

TEST_F(Mesa, HilosConsecutivos) {
  crear("Boda", {{"A", "camA"}});
  constexpr int N = 20;
  std::vector<std::thread> hilos;
  for (int k = 0; k < 2; ++k)
    hilos.emplace_back([this] {
      for (int i = 0; i < N; ++i) mesa::publicar(d_, servicios_);
    });
  for (auto& h : hilos) h.join();
  std::vector<long long> revs;
  for (const auto& e : eventos_de("mesa")) revs.push_back(e["rev"].get<long long>());
  // The order in which the two threads record their events is not part of the check, only that the
  // revisions are exactly 1 to 40.
  std::sort(revs.begin(), revs.end());
  // An assertion and not an expectation, because the loop below indexes up to 2 * N - 1.
  ASSERT_EQ(revs.size(), static_cast<size_t>(2 * N));
  for (int i = 0; i < 2 * N; ++i) EXPECT_EQ(revs[i], i + 1);
}

TEST_F(Mesa, EsperaAlOtroProcesoYDejaPasarLaPausa) {
  crear("Boda", {{"A", "camA"}});
  plataforma::OpcionesProceso op;
  op.con_entrada = true;
  auto otro = plataforma::Proceso::lanzar({MESA_AYUDANTE, "retener", d_.string()}, op);
  char buf[6] = {};
  // Blocks until the helper reports that it is ready, so the publication below meets a lock
  // already held. The sixth byte of the buffer stays zero and ends the string.
  ASSERT_EQ(::read(otro.fd_salida(), buf, 5), 5);
  ASSERT_EQ(std::string(buf), "listo");

  // A cancel request ends the wait and gives both locks back.
  std::thread pedir([] {
    // Time for the main thread to get into its wait, so that the request interrupts the waiting
    // itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    plataforma::registrar_interrupcion(SIGINT);
  });
  EXPECT_THROW(mesa::publicar(d_, servicios_), plataforma::Interrupcion);
  pedir.join();
  // The request stays registered until cleared and would end the next publication too.
  plataforma::limpiar_interrupcion();
  EXPECT_FALSE(fs::exists(d_ / "mesa.json"));

  // Without a request it waits for the other process, then publishes.
  std::atomic<long long> rev{0};
  std::thread publicar([&] { rev = mesa::publicar(d_, servicios_); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Revisions start at 1, so 0 can only mean that the call has not returned yet.
  EXPECT_EQ(rev.load(), 0);
  // The end of its input is what tells the helper to let go of the lock.
  otro.cerrar_entrada();
  publicar.join();
  EXPECT_EQ(rev.load(), 1);
  EXPECT_EQ(otro.esperar(10.0), 0);
}

TEST(MesaPiezas, JsonYSello) {
  const fs::path d = ::prueba::carpeta("mesa");
  EXPECT_TRUE(mesa::json_de(d / "no.json").is_null());
  EXPECT_EQ(mesa::json_de(d / "no.json", 7), 7);
  escribir(d / "roto.json", "{");
  EXPECT_EQ(mesa::json_de(d / "roto.json", Json::object()), Json::object());
  escribir(d / "lista.json", "[1]");
  EXPECT_EQ(mesa::json_de(d / "lista.json"), Json::array({1}));
  EXPECT_TRUE(mesa::json_de(d).is_null());  // a folder
  EXPECT_TRUE(mesa::_sello(d).is_null());
  escribir(d / "edit_plan.json", "12345");
  const Json s = mesa::_sello(d);
  ASSERT_TRUE(s.is_array());
  EXPECT_EQ(s[1], 5);
  struct stat st {};
  ASSERT_EQ(::stat((d / "edit_plan.json").c_str(), &st), 0);
  EXPECT_EQ(s[0].get<long long>(), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
  EXPECT_EQ(mesa::_dur_min(), 2.0);
  fs::remove_all(d);
}

}  // namespace
