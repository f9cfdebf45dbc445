// Problems on the user's side, through the real commands: a read-only project folder for every
// writer, a socket or a folder in the place of a project file, a damaged analysis, a manifest of
// hundreds of megabytes, settings that cannot be read twice in turn, a run that runs out of
// memory. Each command answers its own catalogue code (never "interno", never a signal) with its
// `fin` line, within 5 s and 600 MB, and leaves every file of the user as it was.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "prueba/hostiles.h"
#include "prueba/programa.h"
#include "ruvo/tests/motor_prueba.h"
#include "ruvo/tests/plantilla_prueba.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using namespace std::chrono_literals;

constexpr double kPlazoS = 5.0;
constexpr long kTopeMb = 600;

// One run of a command as the application sees it, with its own cost: the process's wall time and
// its peak resident memory.
struct Medida {
  int estado = -1;  // exit status; -N: ended by signal N
  std::vector<Json> eventos;
  std::string error;
  double segundos = 0.0;
  long mb = 0;

  std::optional<Json> evento(const std::string& tipo) const {
    for (const auto& e : eventos)
      if (e["tipo"] == tipo) return e;
    return std::nullopt;
  }
  std::string codigo() const {
    const auto e = evento("error");
    return e ? e->value("codigo", "") : "";
  }
  // A field of the error event ("" without one).
  Json dato(const std::string& clave) const {
    const auto e = evento("error");
    return e && e->contains(clave) ? (*e)[clave] : Json("");
  }
  std::string fin() const {
    const auto e = evento("fin");
    return e ? e->value("estado", "") : "";
  }
};

std::string leer_todo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `argv` run to its end (killed after 60 s), standard output and error into files of `carpeta`.
Medida medir(const std::vector<std::string>& argv, const fs::path& carpeta) {
  const fs::path salida = carpeta / "salida.txt", error = carpeta / "error.txt";
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&acciones, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  Medida m;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int r = ::posix_spawn(&pid, a[0], &acciones, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (r != 0) {
    ADD_FAILURE() << "no arrancó " << argv[0];
    return m;
  }
  int st = 0;
  rusage uso{};
  while (::wait4(pid, &st, WNOHANG, &uso) == 0) {
    if (std::chrono::steady_clock::now() - t0 > 60s) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &st, 0, &uso);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  m.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.mb = uso.ru_maxrss / 1024;
  m.estado = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  std::istringstream lineas(leer_todo(salida));
  for (std::string l; std::getline(lineas, l);)
    if (!l.empty()) m.eventos.push_back(herramientas::cargar(l));
  m.error = leer_todo(error);
  return m;
}

// The engine on `args`; with `solo_lectura`, inside a mount namespace where `proyecto` is mounted
// read-only over itself (the engine runs as the namespace's root, which the mount still refuses).
Medida correr(const std::vector<std::string>& args, const fs::path& proyecto, const fs::path& trabajo,
              bool solo_lectura = false) {
  std::vector<std::string> argv;
  if (solo_lectura)
    argv = {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
            "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", proyecto.string()};
  argv.push_back(prueba_motor::programa());
  argv.insert(argv.end(), args.begin(), args.end());
  return medir(argv, trabajo);
}

// A one-clip project, analysed and cut, with the user's own pin, speech answers, marked speech,
// linked audio and settings, made by the commands that make them. Each case works on a copy.
struct Plantilla {
  fs::path raiz, video, audio;
  fs::path proyecto() const { return raiz / "p"; }
};

const Plantilla& plantilla() {
  static const Plantilla p = [] {
    Plantilla r;
    r.raiz = prueba_motor::plantilla("problemas_del_usuario", [](const fs::path& d) {
      const fs::path video = prueba_motor::clip_de_camara(d, 2.0);
      medios_prueba::Grabacion g;
      g.duracion = 3.0;
      fs::copy_file(medios_prueba::wav(g), d / "audio.wav");
      const std::string p = (d / "p").string(), v = video.string();
      for (const auto& args : std::vector<std::vector<std::string>>{
               {"crear", "--proyecto", p, "--nombre", "Boda", "--camara", "A=" + (d / "CamA").string(), "--sin-transcribir"},
               {"analizar", "--proyecto", p},
               {"armar", "--proyecto", p},
               {"miniaturas", "--proyecto", p},
               {"rescatar", "--proyecto", p, "--video", v, "--inicio", "0", "--fin", "1"},
               {"decidir-discursos", "--proyecto", p, "--decisiones", herramientas::volcar(Json{{v, true}})},
               {"decidir-discursos", "--proyecto", p, "--marcar", v},
               {"ajustes", "--proyecto", p, "--preset", "estricto"},
               {"enlazar-audio", "--proyecto", p, "--poner",
                herramientas::volcar(Json::array({{{"clip", v}, {"audio", (d / "audio.wav").string()}, {"pos_s", 0}, {"modo", "a mano"}}}))},
           }) {
        const auto c = prueba_motor::correr(args);
        ASSERT_EQ(c.codigo, 0) << args[0] << ": " << c.error;
      }
    });
    r.video = r.raiz / "CamA" / "C0001.MP4";
    r.audio = r.raiz / "audio.wav";
    return r;
  }();
  return p;
}

// The files the user's choices live in.
const std::vector<std::string>& del_usuario() {
  static const std::vector<std::string> a = {"rescates.json", "speech_overrides.json", "firolento.json",
                                             "audios_enlazados.json", "ajustes.json"};
  return a;
}

using Orden = std::function<std::vector<std::string>(const fs::path& p)>;

// The writers of the project, each with the arguments of one change.
std::vector<std::pair<std::string, Orden>> escritores() {
  const std::string v = plantilla().video.string(), a = plantilla().audio.string();
  const auto proy = [](const char* comando, std::vector<std::string> resto = {}) -> Orden {
    return [comando, resto](const fs::path& p) {
      std::vector<std::string> r = {comando, "--proyecto", p.string()};
      r.insert(r.end(), resto.begin(), resto.end());
      return r;
    };
  };
  return {
      {"armar", proy("armar")},
      {"fijar", proy("fijar", {"--cambios", herramientas::volcar(Json::array(
                                                {{{"video_file", v}, {"start", 0}, {"end", 2}, {"estado", "fuera"}}}))})},
      {"discursos", proy("discursos")},
      {"ajustes", proy("ajustes", {"--preset", "recomendado"})},
      {"rescatar", proy("rescatar", {"--video", v, "--inicio", "0.5", "--fin", "1.5"})},
      {"decidir-discursos --decisiones", proy("decidir-discursos", {"--decisiones", herramientas::volcar(Json{{v, false}})})},
      {"decidir-discursos --poner",
       proy("decidir-discursos",
            {"--poner", herramientas::volcar(Json::array({{{"id", "m-prueba"}, {"piezas", Json::array({{{"video_file", v}, {"por", "usuario"}}})}}}))})},
      {"enlazar-audio", proy("enlazar-audio", {"--poner", herramientas::volcar(Json::array(
                                                             {{{"clip", v}, {"audio", a}, {"pos_s", 0.5}, {"modo", "a mano"}}}))})},
      {"miniaturas", proy("miniaturas")},
  };
}

// A copy of the project to break, with the prints of the user's files before.
struct Copia {
  prueba_motor::Carpeta c;
  fs::path p = c / "p";
  std::map<std::string, std::string> antes;
  Copia() {
    fs::copy(plantilla().proyecto(), p, fs::copy_options::recursive);
    for (const auto& a : del_usuario()) antes[a] = prueba::huella(p / a);
  }
  // The user's files as they were, but `cambiado` (the one a case put in place).
  void intactos(const std::string& cambiado = "") const {
    for (const auto& [a, h] : antes) {
      if (a != cambiado) {
        EXPECT_EQ(prueba::huella(p / a), h) << a;
      }
    }
  }
};

// An answer's end: a `fin` line, no signal (nor the guard's kill), its own code.
void termina_con(const Medida& m, const std::string& codigo) {
  EXPECT_GE(m.estado, 0) << "terminó por la señal " << -m.estado << "\n" << m.error;
  EXPECT_EQ(m.codigo(), codigo) << m.error;
  EXPECT_EQ(m.fin(), codigo.empty() ? "ok" : "error") << m.error;
  EXPECT_EQ(m.estado, codigo.empty() ? 0 : 1) << m.error;
}

// What every answer shares: its end, its time and memory.
void responde(const Medida& m, const std::string& codigo) {
  termina_con(m, codigo);
  EXPECT_LT(m.segundos, kPlazoS);
  if (!prueba::bajo_sanitizador()) {
    EXPECT_LT(m.mb, kTopeMb);
  }
}

// The address space of a run that maps the plan builder's and the models' libraries: it reserves
// far more than it uses.
constexpr long kEspacioConLibreriasMb = 2048;

// The engine on `args` in an address space of `mb` (kTopeMb unless told): a command that reads more
// than it may runs out of it and answers "sin_memoria" instead of its own code. Under the address
// sanitizer the engine runs unbounded (saying so once): the bound would measure the sanitizer.
Medida acotado(const std::vector<std::string>& args, const fs::path& trabajo, long mb = kTopeMb) {
  std::vector<std::string> argv;
  if (prueba::bajo_sanitizador()) {
    static const bool dicho = (std::cerr << "sin tope de memoria: " << prueba::kPorElSanitizador << "\n", true);
    (void)dicho;
  } else {
    argv = {"/usr/bin/prlimit", "--as=" + std::to_string(mb << 20), "--"};
  }
  argv.push_back(prueba_motor::programa());
  argv.insert(argv.end(), args.begin(), args.end());
  return medir(argv, trabajo);
}

// The events of type `tipo` with code `codigo`.
std::vector<Json> de_codigo(const Medida& m, const std::string& tipo, const std::string& codigo) {
  std::vector<Json> r;
  for (const auto& e : m.eventos)
    if (e["tipo"] == tipo && e.value("codigo", "") == codigo) r.push_back(e);
  return r;
}

TEST(ProblemasDelUsuario, UnaCarpetaDeSoloLecturaEsSinPermisoParaCadaEscritor) {
  if (!prueba_motor::hay_montajes_propios()) GTEST_SKIP() << "este sistema no deja montar en un espacio de nombres propio";
  for (const auto& [nombre, orden] : escritores()) {
    SCOPED_TRACE(nombre);
    Copia k;
    const Medida m = correr(orden(k.p), k.p, k.c.ruta(), true);
    responde(m, "sin_permiso");
    // The refused folder is the project's (or one of its own folders).
    const std::string ruta = m.dato("ruta").is_string() ? m.dato("ruta").get<std::string>() : "";
    EXPECT_EQ(ruta.rfind(k.p.string(), 0), 0u) << ruta;
    k.intactos();
  }
}

TEST(ProblemasDelUsuario, OtraCosaEnElLugarDeUnArchivoRespondeSuCodigo) {
  struct Caso {
    std::string archivo;
    Orden orden;
    std::string codigo;     // "" when the command ends well
    std::string guardado;   // the copy a settings file is kept as; "" when it stays in place
    bool mismo_lugar;       // the entry is left where it was
  };
  const auto ordenes = escritores();
  const auto de = [&](const std::string& n) {
    for (const auto& [nombre, o] : ordenes)
      if (nombre == n) return o;
    throw std::runtime_error(n);
  };
  const Orden mesa = [](const fs::path& p) { return std::vector<std::string>{"mesa", "--proyecto", p.string()}; };
  for (const auto& forma : prueba::en_su_lugar()) {
    const bool carpeta = forma.forma == prueba::Hostil::carpeta;
    // The user's files: never rewritten, each with its own answer; settings are read as the
    // recommended ones and the entry is kept beside the new file.
    // The engine's own files: a socket is replaced by the new file; a folder cannot be, and the
    // answer names it.
    const std::vector<Caso> casos = {
        {"rescates.json", de("rescatar"), "rescates_ilegibles", "", true},
        {"rescates.json", de("fijar"), "rescates_ilegibles", "", true},
        {"speech_overrides.json", de("decidir-discursos --decisiones"), "proyecto_danado", "", true},
        // The cut reads the speech answers as none and goes on.
        {"speech_overrides.json", de("armar"), "", "", true},
        {"ajustes.json", de("ajustes"), "", "ajustes.json.ilegible", false},
        {"edit_plan.json", de("armar"), carpeta ? "proyecto_danado" : "", "", carpeta},
        {"mesa.json", mesa, carpeta ? "proyecto_danado" : "", "", carpeta},
        {"mesa.json", de("armar"), carpeta ? "proyecto_danado" : "", "", carpeta},
        {"miniaturas/hoja.json", de("miniaturas"), carpeta ? "proyecto_danado" : "", "", carpeta},
    };
    for (const auto& k : casos) {
      SCOPED_TRACE(k.archivo + ": " + forma.nombre + " para " + k.orden(fs::path("P"))[0]);
      Copia c;
      prueba::poner(c.p / k.archivo, forma.forma);
      const std::string antes = prueba::huella(c.p / k.archivo);
      const std::string cortado = prueba::huella(c.p / "timeline.xml");
      const Medida m = correr(k.orden(c.p), c.p, c.c.ruta());
      responde(m, k.codigo);
      if (k.codigo == "proyecto_danado") {
        EXPECT_EQ(m.dato("archivo"), k.archivo);
        // A refusal comes before anything is written: the exported cut stays as it was.
        EXPECT_EQ(prueba::huella(c.p / "timeline.xml"), cortado);
      }
      if (k.mismo_lugar) {
        EXPECT_EQ(prueba::huella(c.p / k.archivo), antes);
      }
      if (!k.guardado.empty()) {
        EXPECT_EQ(prueba::huella(c.p / k.guardado), antes);
      }
      c.intactos(k.archivo);
    }
  }
}

// Speech answers that cannot be read: the cut reads them as none, says so naming the file, makes
// the cut and leaves the file as it was, whatever stands in its place.
TEST(ProblemasDelUsuario, ArmarLeeLasRespuestasIlegiblesComoNingunaYLoDice) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> poner;
  };
  std::vector<Caso> casos;
  for (const auto& [nombre, texto] : std::vector<std::pair<const char*, std::string>>{
           {"no es JSON", "{roto"}, {"vacío", ""}, {"una lista", "[]"}, {"files no es un mapa", "{\"version\": 1, \"files\": [1]}"}})
    casos.push_back({nombre, [t = texto](const fs::path& r) { prueba_motor::escribir(r, t); }});
  for (const auto& h : prueba::todas_las_formas())
    casos.push_back({h.nombre, [f = h.forma](const fs::path& r) { prueba::poner(r, f); }});
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    Copia c;
    const fs::path ruta = c.p / "speech_overrides.json";
    k.poner(ruta);
    const std::string antes = prueba::huella(ruta);
    fs::remove(c.p / "timeline.xml");
    const Medida m = acotado({"armar", "--proyecto", c.p.string()}, c.c.ruta());
    termina_con(m, "");
    const auto avisos = de_codigo(m, "aviso", "proyecto_danado");
    ASSERT_EQ(avisos.size(), 1u) << m.error;
    EXPECT_EQ(avisos[0]["archivo"], "speech_overrides.json");
    EXPECT_NE(m.error.find("  [WARNING] speech_overrides.json ilegible ("), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(c.p / "timeline.xml"));
    EXPECT_EQ(prueba::huella(ruta), antes);
    c.intactos("speech_overrides.json");
  }
}

// The speech candidates the engine wrote, cut short: the state names the file with the action that
// mends it, and both the speech command and the analysis make it again.
TEST(ProblemasDelUsuario, UnosCandidatosCortadosSeHacenDeNuevo) {
  Copia c;
  const fs::path ruta = c.p / "speech_candidates.json";
  termina_con(acotado({"discursos", "--proyecto", c.p.string()}, c.c.ruta(), kEspacioConLibreriasMb), "");
  const std::string entero = prueba_motor::leer(ruta);
  ASSERT_GT(entero.size(), 4u);
  const auto cortar = [&] { prueba_motor::escribir(ruta, entero.substr(0, entero.size() / 2)); };
  const std::string cortado = prueba::huella(c.p / "timeline.xml");
  for (const char* mendar : {"discursos", "analizar"}) {
    SCOPED_TRACE(mendar);
    cortar();
    const std::string antes = prueba::huella(ruta);
    const Medida e = acotado({"estado", "--proyecto", c.p.string()}, c.c.ruta());
    termina_con(e, "analisis_danado");
    EXPECT_EQ(e.dato("archivo"), "speech_candidates.json");
    EXPECT_EQ(herramientas::miembro(e.dato("accion"), "es"), Json("Vuelve a analizar el proyecto."));
    EXPECT_EQ(prueba::huella(ruta), antes);
    termina_con(acotado({mendar, "--proyecto", c.p.string()}, c.c.ruta(), kEspacioConLibreriasMb), "");
    EXPECT_EQ(prueba_motor::leer(ruta), entero);
    termina_con(acotado({"estado", "--proyecto", c.p.string()}, c.c.ruta()), "");
  }
  EXPECT_EQ(prueba::huella(c.p / "timeline.xml"), cortado);
  c.intactos();
}

TEST(ProblemasDelUsuario, LaCarpetaDeMiniaturasConOtraCosaEnSuLugar) {
  struct Caso {
    const char* nombre;
    std::string archivo;
    std::function<void(const fs::path&)> poner;
  };
  const std::vector<Caso> casos = {
      {"el cerrojo es una carpeta", "miniaturas/hoja.lock", [](const fs::path& r) { prueba::poner(r, prueba::Hostil::carpeta); }},
      {"el cerrojo es una FIFO", "miniaturas/hoja.lock", [](const fs::path& r) { prueba::poner(r, prueba::Hostil::fifo); }},
      {"la carpeta es un archivo", "miniaturas",
       [](const fs::path& r) {
         fs::remove_all(r);
         prueba_motor::escribir(r, "no es una carpeta");
       }},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    Copia c;
    k.poner(c.p / k.archivo);
    const std::string antes = prueba::huella(c.p / k.archivo);
    const Medida m = correr({"miniaturas", "--proyecto", c.p.string()}, c.p, c.c.ruta());
    responde(m, "proyecto_danado");
    EXPECT_EQ(m.dato("archivo"), k.archivo);
    EXPECT_EQ(prueba::huella(c.p / k.archivo), antes);
    c.intactos();
  }
}

// The analysis as no analysis leaves it: the state, the cut and the audio links say it must be
// analysed again, and the analysis does replace it.
TEST(ProblemasDelUsuario, UnAnalisisDanadoPideAnalizarDeNuevo) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> poner;
  };
  std::vector<Caso> casos;
  for (const auto& h : prueba::hostiles()) casos.push_back({h.nombre, [f = h.forma](const fs::path& r) { prueba::poner(r, f); }});
  for (const auto& h : prueba::en_su_lugar()) casos.push_back({h.nombre, [f = h.forma](const fs::path& r) { prueba::poner(r, f); }});
  // The real analysis cut short, and lists nested deeper than any row.
  const std::string real = prueba_motor::leer(plantilla().proyecto() / "footage_analysis.json");
  for (const auto& [nombre, texto] : std::vector<std::pair<const char*, std::string>>{
           {"una lista", "[]"}, {"una fila que no es objeto", "{\"/v/C0001.MP4\": 5}"}, {"no es JSON", "{\"/v/C0001.MP4\": {"},
           {"vacío", ""}, {"cortado", real.substr(0, real.size() / 2)},
           {"anidado", std::string(100000, '[') + std::string(100000, ']')},
           {"anidado en una fila", [] {
              std::string t;
              for (int i = 0; i < 100000; ++i) t += "{\"a\": ";
              return t + "1" + std::string(100000, '}');
            }()}})
    casos.push_back({nombre, [t = texto](const fs::path& r) { prueba_motor::escribir(r, t); }});
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    Copia c;
    const fs::path fa = c.p / "footage_analysis.json";
    k.poner(fa);
    const std::string antes = prueba::huella(fa);
    const std::vector<std::vector<std::string>> ordenes = {
        {"estado"}, {"armar"}, {"enlazar-audio", "--quitar", plantilla().video.string()}, {"miniaturas"}, {"enviar"}};
    for (const auto& orden : ordenes) {
      SCOPED_TRACE(orden[0]);
      std::vector<std::string> args = {orden[0], "--proyecto", c.p.string()};
      args.insert(args.end(), orden.begin() + 1, orden.end());
      const Medida m = correr(args, c.p, c.c.ruta());
      responde(m, "analisis_danado");
      EXPECT_EQ(m.dato("archivo"), "footage_analysis.json");
      EXPECT_EQ(herramientas::miembro(m.dato("accion"), "es"), Json("Vuelve a analizar el proyecto."));
      EXPECT_EQ(prueba::huella(fa), antes);
    }
    c.intactos();
  }
}

// One number of the real analysis of another type (a scene's end null or a text, the frame count
// a text): the state, the cut and the table say the analysis must be made again, without touching
// it, and the analysis makes that clip's row again.
TEST(ProblemasDelUsuario, UnNumeroDeOtroTipoEnElAnalisisSeAnalizaDeNuevo) {
  const Json real = herramientas::cargar(prueba_motor::leer(plantilla().proyecto() / "footage_analysis.json"));
  const std::string clip = plantilla().video.string();
  ASSERT_TRUE(real.contains(clip)) << real.dump();
  ASSERT_FALSE(real[clip]["scenes"].empty());
  const std::vector<std::pair<const char*, std::function<void(Json&)>>> casos = {
      {"un fin de escena nulo", [](Json& f) { f["scenes"][0]["end_time"] = nullptr; }},
      {"un fin de escena en texto", [](Json& f) { f["scenes"][0]["end_time"] = "2.0"; }},
      {"los cuadros en texto", [](Json& f) { f["metadata"]["frame_count"] = "50"; }},
  };
  for (const auto& [nombre, danar] : casos) {
    SCOPED_TRACE(nombre);
    Copia c;
    const fs::path fa = c.p / "footage_analysis.json";
    Json danado = real;
    danar(danado[clip]);
    prueba_motor::escribir(fa, danado.dump(2));
    const std::string antes = prueba::huella(fa), cortado = prueba::huella(c.p / "timeline.xml");
    for (const char* orden : {"estado", "armar", "mesa"}) {
      SCOPED_TRACE(orden);
      const Medida m = correr({orden, "--proyecto", c.p.string()}, c.p, c.c.ruta());
      responde(m, "analisis_danado");
      EXPECT_EQ(m.dato("archivo"), "footage_analysis.json");
      EXPECT_EQ(herramientas::miembro(m.dato("accion"), "es"), Json("Vuelve a analizar el proyecto."));
      EXPECT_EQ(prueba::huella(fa), antes);
    }
    EXPECT_EQ(prueba::huella(c.p / "timeline.xml"), cortado);

    termina_con(acotado({"analizar", "--proyecto", c.p.string()}, c.c.ruta(), kEspacioConLibreriasMb), "");
    const Json hecho = herramientas::cargar(prueba_motor::leer(fa));
    ASSERT_TRUE(hecho.contains(clip));
    const Json& fila = hecho[clip];
    EXPECT_NE(fila["analyzed_at"], real[clip]["analyzed_at"]);
    EXPECT_EQ(fila["metadata"]["frame_count"], real[clip]["metadata"]["frame_count"]);
    ASSERT_EQ(fila["scenes"].size(), real[clip]["scenes"].size());
    for (std::size_t i = 0; i < fila["scenes"].size(); ++i)
      EXPECT_EQ(fila["scenes"][i]["end_time"], real[clip]["scenes"][i]["end_time"]) << i;
    const Medida e = correr({"estado", "--proyecto", c.p.string()}, c.p, c.c.ruta());
    termina_con(e, "");
    ASSERT_TRUE(e.evento("resultado"));
    EXPECT_EQ((*e.evento("resultado"))["analisis"], "listo");
    c.intactos();
  }
}

// `antes`, `n` zeros "0,0,...,0" and `despues` as the file at `ruta`: a JSON text that costs many
// times its size to parse.
void lista_de_ceros(const fs::path& ruta, const std::string& antes, long long n, const std::string& despues) {
  std::ofstream out(ruta, std::ios::binary | std::ios::trunc);
  out << antes;
  const std::string bloque = [] {
    std::string b;
    for (int i = 0; i < 4096; ++i) b += "0,";
    return b;
  }();
  // n - 1 zeros with their comma, then the last one.
  for (long long i = 0; i < (n - 1) / 4096; ++i) out << bloque;
  for (long long i = 0; i < (n - 1) % 4096; ++i) out << "0,";
  out << "0" << despues;
}

// An 80-MB list as the analysis (within the bound of a read; parsed whole it takes over a gigabyte)
// is refused by its first byte: every command that reads the analysis, the cut's steps before it
// and its stage-timing record included, answers unbounded within the time and memory of the other
// refusals.
TEST(ProblemasDelUsuario, UnaListaEnormeComoAnalisisSeRechazaSinLeerla) {
  Copia c;
  const fs::path fa = c.p / "footage_analysis.json";
  lista_de_ceros(fa, "[", 40 * 1000 * 1000, "]");
  ASSERT_GT(fs::file_size(fa), 80u * 1000 * 1000);
  const std::string antes = prueba::huella(fa), cortado = prueba::huella(c.p / "timeline.xml");
  for (const char* orden : {"armar", "estado", "miniaturas", "enviar"}) {
    SCOPED_TRACE(orden);
    const Medida m = correr({orden, "--proyecto", c.p.string()}, c.p, c.c.ruta());
    responde(m, "analisis_danado");
    EXPECT_EQ(m.dato("archivo"), "footage_analysis.json");
    EXPECT_EQ(prueba::huella(fa), antes);
  }
  EXPECT_EQ(prueba::huella(c.p / "timeline.xml"), cortado);
  c.intactos();
}

// A manifest of 300 MB (a project's is a few kilobytes) is refused by its size, before any of it
// is parsed.
TEST(ProblemasDelUsuario, UnManifiestoEnormeEsUnProyectoDanado) {
  Copia c;
  const fs::path ruta = c.p / "proyecto.json";
  lista_de_ceros(ruta, "[", 150 * 1000 * 1000, "]");
  ASSERT_GT(fs::file_size(ruta), 300u * 1000 * 1000);
  const std::string antes = prueba::huella(ruta);
  for (const char* orden : {"estado", "armar", "miniaturas"}) {
    SCOPED_TRACE(orden);
    const Medida m = correr({orden, "--proyecto", c.p.string()}, c.p, c.c.ruta());
    responde(m, "proyecto_danado");
    EXPECT_EQ(prueba::huella(ruta), antes);
  }
  c.intactos();
}

// A run that runs out of memory (a manifest within its bound, in an address space too small for
// its JSON) ends with the catalogue's memory error and its `fin`.
TEST(ProblemasDelUsuario, SinMemoriaTerminaConSuErrorYSuFin) {
  if (prueba::bajo_sanitizador()) GTEST_SKIP() << prueba::kPorElSanitizador;
  Copia c;
  const fs::path ruta = c.p / "proyecto.json";
  lista_de_ceros(ruta, "{\"camaras\": [], \"lista\": [", 7 * 1000 * 1000, "]}");
  const Medida m = medir({"/usr/bin/prlimit", "--as=268435456", "--", prueba_motor::programa(), "estado", "--proyecto",
                          c.p.string()},
                         c.c.ruta());
  EXPECT_EQ(m.estado, 1) << m.error;
  EXPECT_EQ(m.codigo(), "sin_memoria") << m.error;
  EXPECT_EQ(m.fin(), "error") << m.error;
}

// Two settings files that cannot be read, one after the other: each is kept, neither replaces
// the other's copy.
TEST(ProblemasDelUsuario, DosAjustesIlegiblesSeGuardanAmbos) {
  Copia c;
  const fs::path ajustes = c.p / "ajustes.json";
  prueba_motor::escribir(ajustes, "{\"version\": 2, \"controles\": {\"mov\": ");
  const std::string primero = prueba::huella(ajustes);
  responde(correr({"ajustes", "--proyecto", c.p.string(), "--preset", "estricto"}, c.p, c.c.ruta()), "");
  prueba::poner(ajustes, prueba::Hostil::fifo);
  const Medida m = correr({"ajustes", "--proyecto", c.p.string(), "--preset", "recomendado"}, c.p, c.c.ruta());
  responde(m, "");
  EXPECT_EQ(prueba::huella(c.p / "ajustes.json.ilegible"), primero);
  EXPECT_EQ(prueba::huella(c.p / "ajustes.json.ilegible-2"), "fifo");
  EXPECT_NE(m.error.find("se guarda como " + (c.p / "ajustes.json.ilegible-2").string()), std::string::npos) << m.error;
  EXPECT_EQ(herramientas::leer_json(ajustes)["controles"]["mov"], 0.5);
}

// Every entry of the project folder `p` but its technical logs, with what it holds and its
// modification time.
std::map<std::string, std::string> lo_escrito(const fs::path& p) {
  std::map<std::string, std::string> r;
  for (auto it = fs::recursive_directory_iterator(p); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), p).string();
    if (rel == "registros") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    r[rel] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
             (it->is_directory() ? std::string("/") : " " + prueba::huella(it->path()));
  }
  return r;
}

// A folder in the place of a file a command reads or replaces: the command refuses before it
// writes anything (the user's clock choice, the thumbnails, the media index), never ends well
// over it, and answers as the cut does for the same folder, naming the file.
TEST(ProblemasDelUsuario, UnaCarpetaEnLugarDeUnArchivoSeRechazaAntesDeEscribir) {
  struct Caso {
    std::string archivo;
    std::vector<std::string> orden;
  };
  const std::vector<Caso> casos = {
      {"mesa.json", {"medios"}},
      {"mesa.json", {"miniaturas"}},
      {"sincronia.json", {"reloj", "--hora", "auto"}},
      {"sincronia.json", {"reloj", "--hora", "0"}},
      {"relojes.json", {"reloj", "--hora", "auto"}},
      {"edit_plan.json", {"enviar"}},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.archivo + " para " + k.orden[0]);
    Copia c;
    // Work for the command to do: a thumbnail and the media index gone.
    fs::remove_all(c.p / "miniaturas");
    fs::remove(c.p / "medios.json");
    prueba::poner(c.p / k.archivo, prueba::Hostil::carpeta);
    const auto antes = lo_escrito(c.p);
    std::vector<std::string> args = {k.orden[0], "--proyecto", c.p.string()};
    args.insert(args.end(), k.orden.begin() + 1, k.orden.end());
    const Medida m = correr(args, c.p, c.c.ruta());
    responde(m, "proyecto_danado");
    EXPECT_EQ(m.dato("archivo"), k.archivo);
    EXPECT_EQ(herramientas::miembro(m.dato("mensaje"), "es"),
              Json("No pudimos leer este proyecto. Tus videos y lo ya exportado no se tocaron: el archivo del proyecto está "
                   "dañado."));
    EXPECT_EQ(herramientas::miembro(m.dato("accion"), "es"),
              Json("Saca del proyecto la carpeta «" + k.archivo + "», que ocupa el lugar de un archivo, y vuelve a intentarlo."));
    EXPECT_EQ(lo_escrito(c.p), antes);
    c.intactos();
    // The action mends it: with the folder taken away the same command ends well.
    fs::remove_all(c.p / k.archivo);
    termina_con(correr(args, c.p, c.c.ruta()), "");
  }
  // The cut answers the same for a folder in the place of its plan.
  Copia c;
  prueba::poner(c.p / "edit_plan.json", prueba::Hostil::carpeta);
  const Medida armar = correr({"armar", "--proyecto", c.p.string()}, c.p, c.c.ruta());
  responde(armar, "proyecto_danado");
  EXPECT_EQ(armar.dato("archivo"), "edit_plan.json");
}

}  // namespace
