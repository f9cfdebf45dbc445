/*
 * Checks the atomic file writes and copies, the setting aside of unreadable files, the splitting
 * and reading of pack references, and the sweep of partial files. The tests that touch files
 * compare both the bytes of the target and, where a temporary could remain, the exact list of
 * names left in the folder. Atomicity is tested from outside: threads and killed child processes
 * write one target while the test keeps reading it. What they write describes itself, which lets a
 * reader tell a whole file from a mixed or cut one.
 */
#include "herramientas/archivos.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace herramientas {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error: the thread test relies
// on this to skip reads made before the first write lands.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void poner(const fs::path& p, const std::string& texto) {
  std::ofstream f(p, std::ios::binary);
  f << texto;
}

// Gives each test an empty folder and removes it afterwards. The aliases Escritura, LeerRef and
// Barrido reuse it, so that each group of tests reports as its own suite.
class Carpeta : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = prueba::carpeta("herr");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<std::string> nombres() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  fs::path dir_;
};

using Escritura = Carpeta;

TEST_F(Escritura, JsonExactoSinFinDeLineaYReusaTemporalDejado) {
  const fs::path destino = dir_ / "proyecto.json";
  // Longer than the JSON written below: if the temporary were reused without being cut to zero, a
  // tail of x would show in the exact comparison.
  poner(dir_ / "proyecto.json.tmp", std::string(10000, 'x'));  // left by a killed write
  Json v = Json::object();
  v["a"] = Json::array({1, 2});
  v["b"] = Json::object();
  escribir_json(destino, v, kFormaIndent2);
  EXPECT_EQ(leer(destino), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
  escribir_json(destino, Json("año"));
  EXPECT_EQ(leer(destino), "\"a\\u00f1o\"");
  escribir_json(destino, Json("año"), kFormaUtf8);
  EXPECT_EQ(leer(destino), "\"año\"");
  EXPECT_EQ(nombres(), std::vector<std::string>{"proyecto.json"});
}

TEST_F(Escritura, UnFalloDejaElArchivoAnteriorYNingunTemporal) {
  const fs::path destino = dir_ / "mesa.json";
  escribir_texto(destino, "anterior");
  struct Caso {
    const char* nombre;
    std::function<void()> escribir;
  };
  // Three ways to fail: a value the JSON writer refuses, an error after 200000 bytes were handed
  // to the stream, and an interruption, which must come out with its own type. Each case starts
  // from what the one before left.
  const std::vector<Caso> casos = {
      {"valor que no se escribe", [&] { EXPECT_THROW(escribir_json(destino, Json::array({1, Json::binary({1})})), ErrorJson); }},
      {"fallo a medio escribir",
       [&] {
         EXPECT_THROW(escribir_atomico(destino,
                                       [](std::ostream& os) {
                                         os << std::string(200000, 'z');
                                         throw std::runtime_error("disco");
                                       }),
                      std::runtime_error);
       }},
      {"pausa a medio escribir",
       [&] {
         EXPECT_THROW(escribir_atomico(destino,
                                       [](std::ostream& os) {
                                         os << "parte";
                                         throw plataforma::Interrupcion(SIGINT);
                                       }),
                      plataforma::Interrupcion);
       }},
  };
  for (const auto& c : casos) {
    c.escribir();
    EXPECT_EQ(leer(destino), "anterior") << c.nombre;
    EXPECT_EQ(nombres(), std::vector<std::string>{"mesa.json"}) << c.nombre;
  }
}

TEST_F(Escritura, CarpetaAusenteFallaSinCrearNada) {
  EXPECT_THROW(escribir_texto(dir_ / "no" / "x.json", "t"), fs::filesystem_error);
  EXPECT_THROW(escribir_atomico(dir_ / "no" / "x.json", [](std::ostream& os) { os << "t"; }), fs::filesystem_error);
  EXPECT_THROW(copiar_atomico(dir_ / "no_hay", dir_ / "no" / "x"), fs::filesystem_error);
  EXPECT_TRUE(nombres().empty());
}

TEST_F(Escritura, FlujoDeTextoLlegaEntero) {
  const fs::path destino = dir_ / "linea.xml";
  std::string esperado;
  // The expected text grows inside the callback, so this also shows that the callback runs once: a
  // second run would double the expected text but not the file.
  escribir_atomico(destino, [&](std::ostream& os) {
    for (int i = 0; i < 20000; ++i) {
      std::string linea = "<clip n=\"" + std::to_string(i) + "\"/>\n";
      os << linea;
      esperado += linea;
    }
    os.write(std::string(300000, 'q').data(), 300000);
    esperado += std::string(300000, 'q');
  });
  EXPECT_EQ(leer(destino), esperado);
}

// One content per writer and round, complete only with its own tail.
std::string contenido(int hilo, int vuelta) {
  std::string s = "h" + std::to_string(hilo) + "v" + std::to_string(vuelta) + ":";
  // Letter and length both depend on the writer: writer 2 puts 40000 + 194 = 40194 times 'c'. A
  // file with bytes of two writers therefore cannot match the content of either.
  s.append(40000 + 97 * static_cast<std::size_t>(hilo), static_cast<char>('a' + hilo));
  return s + "|fin";
}

TEST_F(Escritura, DosHilosSobreUnDestinoNoSeMezclan) {
  const fs::path destino = dir_ / "medios.json";
  constexpr int kHilos = 4, kVueltas = 60;
  std::atomic<int> fallos{0};
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h)
    hilos.emplace_back([&, h] {
      for (int v = 0; v < kVueltas; ++v) {
        try {
          const std::string texto = contenido(h, v);
          // In small pieces, so that two writers sharing one temporary would interleave.
          escribir_atomico(destino, [&](std::ostream& os) {
            for (std::size_t i = 0; i < texto.size(); i += 4096) {
              os.write(texto.data() + i, static_cast<std::streamsize>(std::min<std::size_t>(4096, texto.size() - i)));
              os.flush();
              std::this_thread::yield();
            }
          });
        } catch (...) {
          // An exception that left the thread's function would end the whole process, so it is
          // counted here and checked after the join.
          ++fallos;
        }
      }
    });
  bool siempre_entero = true;
  for (int i = 0; i < 300; ++i) {
    std::string visto = leer(destino);
    if (visto.empty()) continue;  // not written yet
    int h = -1, v = -1;
    bool ok = std::sscanf(visto.c_str(), "h%dv%d:", &h, &v) == 2 && visto == contenido(h, v);
    siempre_entero = siempre_entero && ok;
  }
  for (auto& t : hilos) t.join();
  EXPECT_EQ(fallos.load(), 0);
  EXPECT_TRUE(siempre_entero);
  const std::string final = leer(destino);
  bool es_ultimo = false;
  // Each writer goes through its rounds in order, so the last replacement of all is some writer's
  // round 59. Which writer it is depends on scheduling.
  for (int h = 0; h < kHilos; ++h) es_ultimo = es_ultimo || final == contenido(h, kVueltas - 1);
  EXPECT_TRUE(es_ultimo) << final.substr(0, 20);
  EXPECT_EQ(nombres(), std::vector<std::string>{"medios.json"});
}

// What the helper program writes: "N:<n>\n", <bytes> times one letter, "\nFIN\n".
bool completo(const std::string& s, std::size_t bytes) {
  if (s.rfind("N:", 0) != 0) return false;
  std::size_t nl = s.find('\n');
  if (nl == std::string::npos) return false;
  // With a head of N:27 the newline is at 4, so substr(2, 2) gives 27 and the body must be all 'b'
  // (27 % 26 = 1).
  unsigned long long n = std::stoull(s.substr(2, nl - 2));
  if (s.size() != nl + 1 + bytes + 5) return false;
  if (s.compare(s.size() - 5, 5, "\nFIN\n") != 0) return false;
  // The first byte that is not the body's letter must be the newline that opens the tail; a
  // foreign byte inside the body is found earlier.
  return s.find_first_not_of(static_cast<char>('a' + n % 26), nl + 1) == s.size() - 5;
}

// Returns once the child has printed its line, which the helper does after its first complete
// write, so the reads that follow find the target in place. If the child ends early, read gives 0
// and the assertion stops the loop.
void esperar_listo(plataforma::Proceso& p) {
  std::string linea;
  char c;
  while (linea.find('\n') == std::string::npos) {
    pollfd pf{p.fd_salida(), POLLIN, 0};
    ASSERT_GT(::poll(&pf, 1, 20000), 0) << "the helper did not start";
    ASSERT_EQ(::read(p.fd_salida(), &c, 1), 1);
    linea.push_back(c);
  }
  ASSERT_EQ(linea, "listo\n");
}

TEST_F(Escritura, MatarAlEscritorDejaElViejoOElNuevoNuncaMedio) {
  const fs::path destino = dir_ / "edit_plan.json";
  constexpr std::size_t kBytes = 1 << 20;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> espera_us(0, 60000);
  int vistos = 0;
  for (int ronda = 0; ronda < 16; ++ronda) {
    // Two writers of one target at once in the later rounds: the lock on the temporary keeps
    // them from interleaving.
    const int escritores = ronda < 6 ? 1 : 2;
    std::vector<plataforma::Proceso> hijos;
    for (int k = 0; k < escritores; ++k) {
      hijos.push_back(plataforma::Proceso::lanzar({HERRAMIENTAS_AYUDANTE, "escribir", destino.string(), std::to_string(kBytes)}));
      esperar_listo(hijos.back());
    }
    auto hasta = std::chrono::steady_clock::now() + std::chrono::microseconds(espera_us(rng));
    while (std::chrono::steady_clock::now() < hasta) {
      ASSERT_TRUE(completo(leer(destino), kBytes)) << "round " << ronda;
      ++vistos;
    }
    for (auto& h : hijos) h.matar();
    ASSERT_TRUE(completo(leer(destino), kBytes)) << "after the kill, round " << ronda;
  }
  EXPECT_GT(vistos, 0);
  // A later write goes through whatever temporary the killed writers left.
  escribir_texto(destino, "ultimo");
  EXPECT_EQ(leer(destino), "ultimo");
  EXPECT_EQ(nombres(), std::vector<std::string>{"edit_plan.json"});
}

// Another writer holds the temporary and puts it in place while this one waits for the lock:
// the waiter must start over on a fresh temporary, never write into the file now in place.
TEST_F(Escritura, ReabreSiOtroPusoElTemporalEnSuSitio) {
  const fs::path destino = dir_ / "hoja.json";
  const fs::path temporal = dir_ / "hoja.json.tmp";
  // The test plays the first writer by hand. A flock belongs to the open file description, so the
  // thread's own open of the same file conflicts with this lock although both are in one process.
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::exception_ptr error;
  std::thread otro([&] {
    try {
      escribir_texto(destino, "segundo");
    } catch (...) {
      error = std::current_exception();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it block on the lock
  ASSERT_EQ(::write(fd, "primero", 7), 7);
  // Renaming keeps the file and its lock, so fd now refers to what is at the target. When the
  // waiter gets the lock it holds the file already in place, and writing there would overwrite
  // "primero" under its readers.
  fs::rename(temporal, destino);
  EXPECT_EQ(leer(destino), "primero");
  ::close(fd);
  // The join must come after the close, which releases the lock; the other way round the thread
  // would wait forever.
  otro.join();
  EXPECT_FALSE(error);
  EXPECT_EQ(leer(destino), "segundo");
  EXPECT_EQ(nombres(), std::vector<std::string>{"hoja.json"});
}

TEST_F(Escritura, CopiaAtomica) {
  const fs::path origen = dir_ / "origen.bin";
  const fs::path destino = dir_ / "pedido.json";
  std::string bytes(3 << 20, '\0');
  // The pattern repeats every 251 bytes, and no power of two is a multiple of 251, so a block of
  // such a size copied to the wrong place changes the bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  poner(origen, bytes);
  fs::permissions(origen, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  poner(destino, "viejo");
  copiar_atomico(origen, destino);
  EXPECT_EQ(leer(destino), bytes);
  EXPECT_EQ(fs::status(destino).permissions() & fs::perms::owner_exec, fs::perms::none);  // content only
  EXPECT_THROW(copiar_atomico(dir_ / "falta.bin", destino), fs::filesystem_error);
  EXPECT_EQ(leer(destino), bytes);
  EXPECT_EQ(nombres(), (std::vector<std::string>{"origen.bin", "pedido.json"}));
}

TEST_F(Escritura, CopiaUsaTemporalOcultoYLoReusa) {
  const fs::path origen = dir_ / "o";
  poner(origen, "nuevo");
  poner(dir_ / ".X.tmp", std::string(5000, 'r'));  // left by a killed copy
  copiar_atomico(origen, dir_ / "X");
  EXPECT_EQ(leer(dir_ / "X"), "nuevo");
  EXPECT_EQ(nombres(), (std::vector<std::string>{"X", "o"}));
}

// Each unreadable file is kept under its own name, whatever the entry is, and none replaces an
// earlier copy; the copy's name is the one returned.
TEST_F(Escritura, CadaIlegibleGuardaSuPropiaCopia) {
  const fs::path f = dir_ / "ajustes.json";
  poner(f, "{roto");
  EXPECT_EQ(guardar_ilegible(f), fs::path(f.string() + ".ilegible"));
  // The name is free again because the entry was moved, not copied; mkfifo would fail if it still
  // existed. Opening a FIFO with no writer blocks and /dev/zero has no end, so the move has to
  // work without reading the entry.
  ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
  EXPECT_EQ(guardar_ilegible(f), fs::path(f.string() + ".ilegible-2"));
  fs::create_symlink("/dev/zero", f);
  EXPECT_EQ(guardar_ilegible(f), fs::path(f.string() + ".ilegible-3"));
  EXPECT_EQ(leer(dir_ / "ajustes.json.ilegible"), "{roto");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "ajustes.json.ilegible-2")));
  EXPECT_EQ(fs::read_symlink(dir_ / "ajustes.json.ilegible-3"), "/dev/zero");
  EXPECT_FALSE(fs::exists(fs::symlink_status(f)));
  // Nothing to keep: the failure reaches the caller.
  EXPECT_THROW(guardar_ilegible(f), fs::filesystem_error);
}

// ---------------------------------------------------------------- pack references

TEST(PartirRef, Tabla) {
  struct Caso {
    std::string ref, ruta;
    std::optional<std::int64_t> desde, largo;
  };
  // Only a final "#digits-digits" splits the text, and the last one wins: "a#1-2#3-4" gives path
  // "a#1-2", start 3, length 4. Any other shape is a whole path with neither number, even if it
  // contains '#'.
  const std::vector<Caso> casos = {
      {"ondas/ondas-3.u8#1024-400", "ondas/ondas-3.u8", 1024, 400},
      {"/p/boda #2/ondas/o.u8#0-16", "/p/boda #2/ondas/o.u8", 0, 16},
      {"a#1-2#3-4", "a#1-2", 3, 4},
      {"boda #2/clip.mp4", "boda #2/clip.mp4", std::nullopt, std::nullopt},
      {"clip.mp4", "clip.mp4", std::nullopt, std::nullopt},
      {"p.u8#1024", "p.u8#1024", std::nullopt, std::nullopt},
      {"p.u8#1024-", "p.u8#1024-", std::nullopt, std::nullopt},
      {"p.u8#-4", "p.u8#-4", std::nullopt, std::nullopt},
      {"p.u8#1-2-3", "p.u8#1-2-3", std::nullopt, std::nullopt},
      {"p.u8#1-2x", "p.u8#1-2x", std::nullopt, std::nullopt},
      {"#5-6", "", 5, 6},
      {"li\nnea#5-6", "li\nnea", 5, 6},
      {"", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    RefPaquete r = partir_ref(c.ref);
    EXPECT_EQ(r.ruta, c.ruta) << c.ref;
    EXPECT_EQ(r.desde, c.desde) << c.ref;
    EXPECT_EQ(r.largo, c.largo) << c.ref;
  }
}

using LeerRef = Carpeta;

TEST_F(LeerRef, Rebanadas) {
  const fs::path pack = dir_ / "pack #1.u8";
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i % 256));
  poner(pack, bytes);
  const std::string p = pack.string();
  EXPECT_EQ(leer_ref(p + "#1024-400"), bytes.substr(1024, 400));
  EXPECT_EQ(leer_ref(p + "#4990-100"), bytes.substr(4990));  // cut short: only up to the end
  // A start beyond the 5000 bytes gives an empty slice, not an error, unlike a pack that does not
  // exist.
  EXPECT_EQ(leer_ref(p + "#9000-10"), "");
  EXPECT_EQ(leer_ref(p + "#10-0"), "");
  EXPECT_EQ(leer_ref(p), bytes);
  EXPECT_THROW(leer_ref((dir_ / "falta.u8#0-4").string()), fs::filesystem_error);
}

// ---------------------------------------------------------------- partial-file sweep

using Barrido = Carpeta;

// Gives a pid whose process has ended and been waited for. Without the wait the child could linger
// as a zombie, whose pid still counts as existing.
pid_t pid_muerto() {
  auto p = plataforma::Proceso::lanzar({"/bin/true"});
  pid_t pid = p.pid();
  p.esperar();
  return pid;
}

TEST_F(Barrido, Tabla) {
  const std::string vivo = std::to_string(::getpid());
  const std::string muerto = std::to_string(pid_muerto());
  struct Caso {
    std::string nombre;
    bool viejo;  // last modified two hours ago
    bool queda;
  };
  // A file stays only if it is recent and the number right before ".parcial", with an optional
  // hyphen and digits after it, is the pid of a live process. A missing, malformed or overflowing
  // number means no owner, and then even a fresh file goes.
  const std::vector<Caso> casos = {
      {"clip.parcial.mp4", false, false},
      {"clip." + vivo + ".parcial.mp4", false, true},
      {"ab12." + vivo + "-6150.parcial.mp4", false, true},
      {"clip." + muerto + ".parcial.mp4", false, false},
      {"ab12." + muerto + "-6150.parcial.mp4", false, false},
      {"viejo." + vivo + ".parcial.mp4", true, false},
      {"init.1.parcial.wav", false, true},  // another user's process still counts as alive
      {"enorme.99999999999999999999.parcial.mp4", false, false},
      {"a.12x.parcial.mp4", false, false},  // the number must come right before ".parcial"
      {"onda." + vivo + "-.parcial.u8", false, false},
  };
  std::vector<fs::path> archivos;
  for (const auto& c : casos) {
    fs::path p = dir_ / c.nombre;
    poner(p, "datos");
    if (c.viejo) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    archivos.push_back(p);
  }
  // Paths that do not exist stand in the middle and at the end of the list; the sweep must pass
  // over them and still handle the entries that follow.
  archivos.insert(archivos.begin() + 2, dir_ / ("desaparecido." + vivo + ".parcial.mp4"));
  archivos.push_back(dir_ / "desaparecido.parcial.mp4");
  barrer_parciales(archivos);
  for (const auto& c : casos) EXPECT_EQ(fs::exists(dir_ / c.nombre), c.queda) << c.nombre;
}

TEST_F(Barrido, MedioHoraSigueSiendoDelDueno) {
  const fs::path p = dir_ / ("clip." + std::to_string(::getpid()) + ".parcial.mp4");
  poner(p, "x");
  // Just under an hour leaves the file to its live owner, while two hours in the table above does
  // not, so the age limit lies between the two.
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(59));
  barrer_parciales({p});
  EXPECT_TRUE(fs::exists(p));
}

}  // namespace
}  // namespace herramientas
