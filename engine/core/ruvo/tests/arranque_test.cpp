// What the engine maps at start-up, run as the application runs it. Queries map none of the
// heavy libraries (LibTorch, OpenCV, FFmpeg's containers and codecs) nor the modules loaded on
// demand; `analizar` loads the analysis module, and its speech workers the speech recogniser; a
// cut without image-text tags or RF-DETR maps no LibTorch; a
// module file missing or broken after installation is the catalogue's model error naming the
// file, with nothing written to the project. The loader's own trace (LD_DEBUG=files) tells which
// files each process mapped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "filas/metraje.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "ostrival/analisis_estado.h"
#include "curvas/conduccion.h"
#include "curvas/personas_fondo.h"
#include "ostrival/curvas_almacen.h"
#include "ostrival/transcripcion_clip.h"
#include "ostrival/servicios.h"
#include "ostrival/tiempos_relojes.h"
#include "medios/sonda.h"
#include "pasada/lectura_chica.h"
#include "pelbrano/pelbrano.h"
#include "plataforma/modulos.h"
#include "plataforma/subproceso.h"
#include "plataforma/trabajadores.h"
#include "proyecto/mantenimiento.h"
#include "proyecto_prueba.h"
#include "prueba/carpeta.h"
#include "quibrano/cajas_muchas.h"
#include "quibrano/lectura_hw.h"
#include "quibrano/perfil_muchos.h"
#include "ruvo/armar.h"
#include "ruvo/analizar.h"
#include "ruvo/arranque.h"
#include "tramonte/apilado.h"
#include "tramonte/seleccion_vecinos.h"
#include "tramonte/servicios_calidad.h"
#include "tramonte/vecinos.h"
#include "velandra/soundbites.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;
using prueba_motor::Motor;

const std::regex& pesada() {
  static const std::regex r(
      R"(libtorch|libc10|libopencv_|libavformat|libavcodec|libruvo_analisis|libostrival\.so|libtranscriptor|)"
      R"(libpasada|libproyecto_contenedor|libconfig_video|libeventos_vista|libplataforma_imagen)");
  return r;
}

// Files the loader mapped, by process id, from an LD_DEBUG=files trace.
std::map<std::string, std::set<std::string>> mapeados(const std::string& traza) {
  static const std::regex linea(R"((\d+):\s+file=(\S+) \[)");
  std::map<std::string, std::set<std::string>> r;
  for (std::sregex_iterator it(traza.begin(), traza.end(), linea), fin; it != fin; ++it)
    r[(*it)[1].str()].insert(fs::path((*it)[2].str()).filename().string());
  return r;
}

std::set<std::string> todos(const std::map<std::string, std::set<std::string>>& m) {
  std::set<std::string> r;
  for (const auto& [pid, archivos] : m) r.insert(archivos.begin(), archivos.end());
  return r;
}

std::vector<std::string> pesados(const std::set<std::string>& archivos) {
  std::vector<std::string> r;
  for (const auto& a : archivos)
    if (std::regex_search(a, pesada())) r.push_back(a);
  return r;
}

// Every file of a project folder with its bytes, the logs left out (each run writes its own).
std::map<std::string, std::string> foto(const fs::path& d) {
  std::map<std::string, std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(d)) {
    const std::string rel = fs::relative(e.path(), d).string();
    if (rel.rfind("registros", 0) == 0) continue;
    r[rel] = e.is_regular_file() ? prueba_motor::leer(e.path()) : "<carpeta>";
  }
  return r;
}

class Arranque : public ::testing::Test {
 protected:
  // A project on one camera of two clips (or `clips`), created by the engine without transcription.
  fs::path creado(bool transcribir, const std::vector<std::pair<std::string, std::optional<std::string>>>& entorno = {},
                  int clips = 2) {
    const fs::path cam = tmp_ / "CamaraA";
    fs::create_directories(cam);
    for (int k = 0; k < clips; ++k) {
      medios_prueba::Video v;
      v.duracion = 2.0;
      v.audio.tipo = medios_prueba::TipoAudio::voz;
      v.audio.texto = "hola mundo";
      v.creacion = "2024-05-01T10:0" + std::to_string(k) + ":00.000000Z";
      fs::copy_file(medios_prueba::video(v), cam / ("clip" + std::to_string(k) + ".mp4"));
    }
    const fs::path p = tmp_ / "proyecto";
    std::vector<std::string> args{"crear", "--proyecto", p.string(), "--nombre", "N", "--camara", "A=" + cam.string()};
    if (!transcribir) args.push_back("--sin-transcribir");
    auto c = prueba_motor::correr(args, entorno);
    EXPECT_EQ(c.codigo, 0) << c.error;
    return p;
  }

  // `analizar` on `p` with the loader's trace of the files every process maps (in `error`). With
  // `basta`, the run is cancelled as soon as the trace so far (by process, and the engine's pid)
  // shows what the test looks for, the way the application cancels a job.
  struct Trazada {
    int codigo = -1;
    std::string motor;  // the engine's pid
    std::string error;
    bool visto = false;  // `basta` held before the end
  };
  using Basta = std::function<bool(const std::map<std::string, std::set<std::string>>&, const std::string&)>;
  static Trazada analizar_trazado(const fs::path& p, std::vector<std::pair<std::string, std::optional<std::string>>> entorno,
                                  const Basta& basta = nullptr) {
    entorno.emplace_back("LD_DEBUG", "files");
    Motor m({"analizar", "--proyecto", p.string()}, entorno);
    Trazada t;
    t.motor = std::to_string(m.pid());
    if (basta) {
      size_t mirado = 0;
      t.visto = m.esperar_error_hasta(
          [&](const std::string& e) {
            // The trace is only parsed again once it has grown by a new mapped file.
            if (e.size() == mirado || e.find("file=", mirado) == std::string::npos) return false;
            mirado = e.size();
            return basta(mapeados(e), t.motor);
          },
          std::chrono::seconds(600));
      if (t.visto) m.escribir("cancelar\n");
    }
    t.codigo = m.terminar();
    t.error = m.error();
    return t;
  }

  Carpeta tmp_;
};

// The end of a long error text.
std::string cola(const std::string& e) { return e.substr(e.size() > 4000 ? e.size() - 4000 : 0); }

TEST_F(Arranque, LasConsultasNoCarganBibliotecasPesadasNiModulos) {
  const fs::path p = creado(false);
  const std::string d = p.string();
  const std::vector<std::vector<std::string>> consultas = {
      {"version"}, {"estado", "--proyecto", d}, {"detener", "--proyecto", d}, {"frases", "--proyecto", d},
      {"extensiones"}, {"espacio", "--proyecto", d}, {"audio", "--proyecto", d, "--frases", "salud"},
      {"audio-camara", "--proyecto", d}};
  for (const auto& args : consultas) {
    auto c = prueba_motor::correr(args, {{"LD_DEBUG", "files"}});
    EXPECT_EQ(c.codigo, 0) << args[0] << ": " << c.error.substr(c.error.size() > 2000 ? c.error.size() - 2000 : 0);
    EXPECT_FALSE(c.resultado().is_null()) << args[0];
    const auto archivos = todos(mapeados(c.error));
    EXPECT_TRUE(archivos.count("libruvo_motor.so")) << args[0] << ": no loader trace";
    EXPECT_EQ(pesados(archivos), std::vector<std::string>{}) << args[0];
  }
  // The language catalogue's own program.
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  o.entorno = {{"LD_DEBUG", "files"}};
  const auto r = plataforma::ejecutar({RUVO_BINARY_DIR "/bin/idiomas"}, o);
  const auto archivos = todos(mapeados(r.error));
  EXPECT_TRUE(archivos.count("libidiomas.so"));
  EXPECT_EQ(pesados(archivos), std::vector<std::string>{});
}

// The engine program copied beside a library folder of the test's own: what the module loader
// finds there is what the test put in it (the program's linked libraries come from the build).
TEST_F(Arranque, UnModuloFaltanteOTruncadoEsLaInstalacionIncompletaSinTocarElProyecto) {
  const fs::path p = creado(false);
  const fs::path motor = tmp_ / "motor";
  fs::create_directories(motor / "bin");
  fs::create_directories(motor / "lib");
  fs::copy_file(prueba_motor::programa(), motor / "bin" / "ruvo");
  const fs::path modulo = motor / "lib" / "libruvo_analisis.so";
  const std::string entero = prueba_motor::leer(RUVO_BINARY_DIR "/lib/libruvo_analisis.so");
  ASSERT_GT(entero.size(), 8192u);

  // A library the module needs, cut short in the same folder, counts as the module's own fault.
  const fs::path dependencia = motor / "lib" / "libtranscriptor.so";
  const std::string dep = prueba_motor::leer(RUVO_BINARY_DIR "/lib/libtranscriptor.so");
  for (const std::string caso : {"faltante", "truncado", "vacio", "dependencia truncada"}) {
    SCOPED_TRACE(caso);
    fs::remove(modulo);
    fs::remove(dependencia);
    if (caso == "truncado") prueba_motor::escribir(modulo, entero.substr(0, 8192));
    if (caso == "vacio") prueba_motor::escribir(modulo, "");
    if (caso == "dependencia truncada") {
      prueba_motor::escribir(modulo, entero);
      prueba_motor::escribir(dependencia, dep.substr(0, dep.size() / 2));
    }
    const auto antes = foto(p);
    Motor m({"analizar", "--proyecto", p.string()}, {}, (motor / "bin" / "ruvo").string());
    const int codigo = m.terminar();
    EXPECT_EQ(codigo, 1) << m.error();
    const auto errores = m.de_tipo("error");
    ASSERT_EQ(errores.size(), 1u) << m.crudo();
    // The installation is incomplete, and the message says which file; not a model to download.
    EXPECT_EQ(errores[0]["codigo"], "instalacion_incompleta");
    EXPECT_EQ(errores[0]["archivo"], modulo.string());
    EXPECT_EQ(errores[0]["mensaje"]["es"],
              "La instalación de Quelmora está incompleta: falta o está dañado el archivo del motor " + modulo.string() + ".");
    EXPECT_EQ(errores[0]["accion"]["es"], "Reinstala la app.");
    const std::string detalle = errores[0]["detalle"].get<std::string>();
    EXPECT_NE(detalle.find(modulo.string()), std::string::npos);
    if (caso == "dependencia truncada") {
      EXPECT_NE(detalle.find("libtranscriptor.so"), std::string::npos) << detalle;
    }
    const auto fin = m.de_tipo("fin");
    ASSERT_EQ(fin.size(), 1u);
    EXPECT_EQ(fin[0]["estado"], "error");
    EXPECT_EQ(foto(p), antes);
  }
}

TEST_F(Arranque, LaInspeccionSinElLectorDeContenedoresEsLaInstalacionIncompleta) {
  const fs::path cam = tmp_ / "CamaraA";
  fs::create_directories(cam);
  fs::copy_file(medios_prueba::video({}), cam / "clip.mp4");
  const fs::path motor = tmp_ / "motor";
  fs::create_directories(motor / "bin");
  fs::create_directories(motor / "lib");
  fs::copy_file(prueba_motor::programa(), motor / "bin" / "ruvo");
  Motor m({"inspeccionar", cam.string()}, {}, (motor / "bin" / "ruvo").string());
  EXPECT_EQ(m.terminar(), 1) << m.error();
  const auto errores = m.de_tipo("error");
  ASSERT_EQ(errores.size(), 1u) << m.crudo();
  EXPECT_EQ(errores[0]["codigo"], "instalacion_incompleta");
  EXPECT_EQ(errores[0]["archivo"], (motor / "lib" / "libproyecto_contenedor.so").string());
  EXPECT_EQ(errores[0]["mensaje"]["en"], "Quelmora's installation is incomplete: the engine file " +
                                             (motor / "lib" / "libproyecto_contenedor.so").string() + " is missing or damaged.");
  EXPECT_TRUE(m.de_tipo("resultado").empty());
}

TEST_F(Arranque, AnalizarCargaSuModuloYLosTrabajadoresDeVozElReconocedor) {
  // A tiny Whisper model of the published layout where the engine looks for "base"; its scripted
  // decoder ends every window after one word, so transcribing costs the loading, not the decoding.
  const fs::path base = tmp_ / "base";
  ASSERT_NO_FATAL_FAILURE(prueba_motor::instalar_pesos_chicos(base));

  const std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {
      {"QUELMORA_BASE", base.string()}, {"RUVO_VISTA", "0"}};
  const fs::path p = creado(true, entorno, 1);
  // Workers are the engine program started again: they map its library too. A speech worker maps
  // the recogniser and LibTorch.
  const auto de_voz = [](const std::map<std::string, std::set<std::string>>& por_proceso, const std::string& motor) {
    int n = 0;
    for (const auto& [pid, archivos] : por_proceso) {
      if (pid == motor || !archivos.count("libruvo_motor.so")) continue;
      const bool torch =
          std::any_of(archivos.begin(), archivos.end(), [](const std::string& a) { return a.rfind("libtorch", 0) == 0; });
      if (archivos.count("libtranscriptor.so") && torch) ++n;
    }
    return n;
  };
  // Once the engine has its module and a speech worker its recogniser, the rest of the run shows
  // nothing more: the job is cancelled there.
  const Trazada t = analizar_trazado(p, entorno, [&](const auto& por_proceso, const std::string& motor) {
    return por_proceso.count(motor) && por_proceso.at(motor).count("libruvo_analisis.so") && de_voz(por_proceso, motor) >= 1;
  });
  const std::string& motor = t.motor;
  if (!t.visto) {
    ASSERT_EQ(t.codigo, 0) << cola(t.error);
    EXPECT_TRUE(fs::exists(p / "transcripts.json"));
  }

  const auto por_proceso = mapeados(t.error);
  ASSERT_TRUE(por_proceso.count(motor)) << cola(t.error);
  EXPECT_TRUE(por_proceso.at(motor).count("libruvo_analisis.so"));
  EXPECT_GE(de_voz(por_proceso, motor), 1);
}

// Without speech the analysis never maps LibTorch: neither the engine nor its worker processes.
TEST_F(Arranque, AnalizarSinVozNoMapeaLibTorch) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {{"RUVO_VISTA", "0"}};
  const fs::path p = creado(false, entorno);
  const Trazada t = analizar_trazado(p, entorno);
  ASSERT_EQ(t.codigo, 0) << cola(t.error);
  EXPECT_TRUE(fs::exists(p / "footage_analysis.json"));
  const auto por_proceso = mapeados(t.error);
  ASSERT_TRUE(por_proceso.count(t.motor));
  EXPECT_TRUE(por_proceso.at(t.motor).count("libruvo_analisis.so"));
  for (const auto& [pid, archivos] : por_proceso)
    for (const auto& a : archivos)
      EXPECT_TRUE(a.rfind("libtorch", 0) != 0 && a != "libtranscriptor_red.so" && a != "libdetector_rfdetr.so")
          << pid << " maps " << a;
}

// A cut with neither image-text tags nor RF-DETR never maps LibTorch: the cut's module loads
// without the networks, which are modules of their own.
TEST_F(Arranque, ArmarSinRedesNoMapeaLibTorch) {
  const fs::path p = creado(false);
  Motor m({"armar", "--proyecto", p.string()}, {{"LD_DEBUG", "files"}});
  const std::string motor = std::to_string(m.pid());
  m.terminar();
  const auto por_proceso = mapeados(m.error());
  ASSERT_TRUE(por_proceso.count(motor));
  EXPECT_TRUE(por_proceso.at(motor).count("libruvo_armar.so"));
  for (const auto& [pid, archivos] : por_proceso)
    for (const auto& a : archivos)
      EXPECT_TRUE(a.rfind("libtorch", 0) != 0 && a != "libquibrano_siglip.so" && a != "libdetector_rfdetr.so")
          << pid << " maps " << a;
}

// The cut of an analysed event maps neither OpenCV nor LibTorch, in the engine or any child (the
// live view's frames included): its curves, profiles and rows are stored, so no module behind a
// hook is loaded, the first cut or the next. Its plan is the one the same cut makes with every
// such module loaded up front.
TEST_F(Arranque, ElCorteDeUnEventoAnalizadoNoMapeaOpenCVNiLibTorchYSuPlanEsElDeTodoCargado) {
  ASSERT_EQ(prueba_motor::proyecto_de_muestra(tmp_.ruta(), "solo").codigo, 0);
  const fs::path solo = tmp_ / "solo", cargado = tmp_ / "cargado";
  auto armar = [](const fs::path& p, const std::string& programa,
                  std::vector<std::pair<std::string, std::optional<std::string>>> entorno) {
    entorno.emplace_back("LD_DEBUG", "files");
    Motor m({"armar", "--proyecto", p.string()}, entorno, programa);
    const std::string motor = std::to_string(m.pid());
    EXPECT_EQ(m.terminar(), 0) << cola(m.error());
    auto por_proceso = mapeados(m.error());
    EXPECT_TRUE(por_proceso.count(motor));
    return std::make_pair(motor, std::move(por_proceso));
  };
  auto sin_pesadas = [](const std::map<std::string, std::set<std::string>>& por_proceso, const std::string& motor,
                        const std::string& vez) {
    for (const auto& [pid, archivos] : por_proceso)
      for (const auto& a : archivos)
        EXPECT_TRUE(a.rfind("libopencv_", 0) != 0 && a.rfind("libtorch", 0) != 0 && a.rfind("libc10", 0) != 0)
            << vez << ": " << pid << " maps " << a;
    for (const char* modulo : {"libcurvas.so", "libquibrano.so", "libostrival.so", "libvintaloe.so", "libeventos_vista.so"})
      EXPECT_FALSE(por_proceso.count(motor) && por_proceso.at(motor).count(modulo)) << vez << " maps " << modulo;
  };
  fs::copy(solo, cargado, fs::copy_options::recursive);
  for (const char* vez : {"primero", "tibio"}) {
    const auto [motor, por_proceso] = armar(solo, prueba_motor::programa(), {});
    sin_pesadas(por_proceso, motor, vez);
    const auto [motor_c, por_proceso_c] = armar(cargado, RUVO_PRUEBA_ARMAR, {{"RUVO_PRUEBA_MODO", "cargado"}});
    ASSERT_TRUE(por_proceso_c.count(motor_c));
    const auto& del_motor = por_proceso_c.at(motor_c);
    EXPECT_TRUE(del_motor.count("libcurvas.so") && del_motor.count("libquibrano.so")) << vez;
    EXPECT_TRUE(std::any_of(del_motor.begin(), del_motor.end(), [](const std::string& a) { return a.rfind("libopencv_", 0) == 0; }))
        << vez;
    EXPECT_EQ(prueba_motor::plan_sin_fecha(solo), prueba_motor::plan_sin_fecha(cargado)) << vez;
  }
}

// The camera clips are probed while the analysis module loads, and that probe is the one the
// analysis uses: a first analysis runs ffprobe once per clip.
TEST_F(Arranque, UnaPrimeraLecturaSondeaCadaClipUnaVez) {
  const fs::path herramientas = tmp_ / "herramientas";
  fs::create_directories(herramientas);
  const fs::path cuenta = tmp_ / "sondeos.txt";
  auto envoltura = [&](const std::string& nombre, const std::string& antes) {
    std::ofstream f(herramientas / nombre);
    f << "#!/bin/sh\n" << antes << "exec /usr/bin/" << nombre << " \"$@\"\n";
    f.close();
    fs::permissions(herramientas / nombre, fs::perms::owner_all);
  };
  envoltura("ffmpeg", "");
  // The last argument is the probed file.
  envoltura("ffprobe", "for a; do :; done; echo \"$a\" >> '" + cuenta.string() + "'\n");
  const std::vector<std::pair<std::string, std::optional<std::string>>> entorno = {
      {"RUVO_VISTA", "0"}, {"RUVO_FFMPEG_DIR", herramientas.string()}};
  const fs::path p = creado(false, entorno);
  auto c = prueba_motor::correr({"analizar", "--proyecto", p.string()}, entorno);
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  std::map<std::string, int> veces;
  std::ifstream f(cuenta);
  for (std::string l; std::getline(f, l);) ++veces[l];
  ASSERT_EQ(veces.size(), 2u);
  for (const auto& [archivo, n] : veces) {
    EXPECT_NE(archivo.find("CamaraA/clip"), std::string::npos) << archivo;
    EXPECT_EQ(n, 1) << archivo;
  }
}

// The analysis' single read asks the frame reader's hardware decision, and takes its raw probe
// from the file's one shared probe.
TEST(ArranqueAnalisis, LaPasadaPreguntaLaDecisionDeHardwareDelLectorDeCuadros) {
  plataforma::cargar_modulo("ruvo_analisis");
  const pasada::ServiciosLectura lectura = ruvo::servicios_del_analisis().lectura;
  ASSERT_TRUE(lectura.hardware && lectura.sonda);
  EXPECT_FALSE(lectura.grafo);
  quibrano::fijar_vt_archivo("/arranque/puesto.mp4", true);
  EXPECT_TRUE(lectura.hardware("/arranque/puesto.mp4"));
  // No hardware decoder here: refused, and the one decision is kept by the frame reader.
  EXPECT_FALSE(lectura.hardware("/arranque/otro.mp4"));
  EXPECT_EQ(quibrano::vt_archivo_guardado("/arranque/otro.mp4"), false);
  quibrano::quitar_vt_archivo("/arranque/puesto.mp4");
  quibrano::quitar_vt_archivo("/arranque/otro.mp4");
  medios_prueba::Video v;
  v.duracion = 1.0;
  const std::string ruta = medios_prueba::video(v).string();
  const long long antes = medios::sondeos_corridos();
  const auto doc = lectura.sonda(ruta);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->dump(), medios::sondeo(ruta, 15.0)->doc.dump());
  EXPECT_LE(medios::sondeos_corridos(), antes + 1);
}

// The audience reactions reach the analysis' quality phase with its other services: the detector's
// cache, the early measure of each read clip and each scene's share of a clip's events.
TEST(ArranqueAnalisis, LasReaccionesDelPublicoLleganConLosServiciosDelAnalisis) {
  plataforma::cargar_modulo("ruvo_analisis");
  const ostrival::ServiciosAnalisis s = ruvo::servicios_del_analisis();
  EXPECT_TRUE(s.reacciones.medir);
  EXPECT_TRUE(s.reacciones.adelantar);
  ASSERT_TRUE(s.reacciones.eventos_en);
  const herramientas::Json eventos = {{{"start", 1.0}, {"end", 2.0}, {"kind", "applause"}},
                                      {{"start", 9.0}, {"end", 9.5}, {"kind", "laughter"}}};
  const herramientas::Json en = s.reacciones.eventos_en(eventos, 0.0, 5.0);
  ASSERT_EQ(en.size(), 1u) << en.dump();
  EXPECT_EQ(en[0]["kind"], "applause");
  // Built with the rest of the analysis' services, so the other members are there too, the scene
  // measure's highlight regions among them.
  EXPECT_TRUE(s.publicar_mesa && s.voz_por_segundo && s.lector_exacto && s.destacados.regiones);
}

// The recorder run's services of the engine carry the audience reaction detector: a steady tone
// is heard and holds no reaction.
TEST(ArranqueGrabadora, LosServiciosDeLaGrabadoraOyenAlPublico) {
  const velandra::ServiciosGrabadora s = ruvo::servicios_de_grabadora();
  ASSERT_TRUE(s.reacciones);
  medios_prueba::Grabacion g;
  g.duracion = 3.0;
  EXPECT_TRUE(s.reacciones(medios_prueba::wav(g).string()).empty());
}

// The curve module's services reach the analysis' curve stage whole with the analysis module: the
// scene read's measurer and its rebuild, the store, the person detector and the removal of their
// temporary folders, with the curve and people stages among the run's operations and the store
// behind the window profiles; the clock step has, among the analysis' services, the clock
// correction with the audio services the clock command uses and the table's publisher.
// Every upkeep hook is wired: an empty one would silently fall back (no table republished, no
// discard labels, no pins in the summary).
TEST(ArranqueMantenimiento, LosServiciosDelMantenimientoLleganEnteros) {
  const proyecto::ServiciosMantenimiento m = ruvo::servicios_de_mantenimiento();
  const std::vector<std::pair<std::string, bool>> casos = {
      {"medios_guardar", bool(m.medios_guardar)},
      {"medios_migrar_ondas", bool(m.medios_migrar_ondas)},
      {"medios_falta_bytes", bool(m.medios_falta_bytes)},
      {"hoja_migrar", bool(m.hoja_migrar)},
      {"mesa_publicar", bool(m.mesa_publicar)},
      {"rechazos_grupo", bool(m.rechazos_grupo)},
      {"rechazos_carpeta", bool(m.rechazos_carpeta)},
      {"ajustes_leer", bool(m.ajustes_leer)},
      {"rescates_leer", bool(m.rescates_leer)},
      {"rescates_sin_enviar", bool(m.rescates_sin_enviar)},
  };
  for (const auto& [nombre, puesto] : casos) EXPECT_TRUE(puesto) << nombre;
}

TEST(ArranqueAnalisis, LosServiciosDeCurvasYElAudioDeRelojesLleganEnteros) {
  plataforma::cargar_modulo("ruvo_analisis");
  const ostrival::ServiciosAnalisis analisis = ruvo::servicios_del_analisis();
  const ostrival::ServiciosCurvas& c = analisis.curvas;
  const ostrival::ServiciosRelojes reloj = analisis.relojes;
  const relojes::Audio& audio = reloj.audio;
  const relojes::Audio del_comando = ruvo::servicios_de_relojes().audio;
  const std::vector<std::pair<std::string, bool>> casos = {
      {"curvas.fabrica", bool(c.fabrica)},
      {"curvas.de_volcado", bool(c.de_volcado)},
      {"curvas.almacen", c.almacen.cargar_curva && c.almacen.ensure_curvas && c.almacen.pendientes_v2 &&
                             c.almacen.sin_personas && c.almacen.vista_sola && c.almacen.carpeta_temporal},
      {"curvas.detector_personas", bool(c.detector_personas)},
      {"curvas.borrar_temporales", bool(c.borrar_temporales)},
      {"piezas.etapa_curvas", ostrival::hay_etapa_curvas(analisis)},
      {"piezas.personas_de_fondo", ostrival::hay_personas_de_fondo(analisis)},
      {"relojes.audio", audio.envolvente_clip && audio.pcm && audio.sincronizar && audio.envolvente_evento &&
                            audio.desfase_evento && audio.check_timestamp_reliability && audio.envolvente_tramo &&
                            audio.sincronia_fina},
      {"relojes.correccion", reloj.leer_usuario && reloj.huellas && reloj.adelantar_huellas && reloj.sincronizar_camaras &&
                                 reloj.guardar_resultado && reloj.publicar_mesa},
      {"reloj.audio", del_comando.envolvente_clip && del_comando.pcm && del_comando.sincronizar &&
                          del_comando.envolvente_evento && del_comando.desfase_evento && del_comando.envolvente_tramo &&
                          del_comando.sincronia_fina},
  };
  for (const auto& [nombre, puesto] : casos) EXPECT_TRUE(puesto) << nombre;
}

// A worker of the engine starts with no module loaded and finds a task or initialiser through the
// module its name leads to: every one the engine's modules register leads to a module that, once
// loaded, has it; a name of no module leads nowhere.
TEST(ArranqueTrabajadores, CadaTareaDeLosModulosLlevaAlModuloQueLaRegistra) {
  const std::vector<std::string> nombres = {
      quibrano::TAREA_CAJAS,          quibrano::TAREA_PERFIL,          quibrano::INICIO_PERFIL,
      curvas::TAREA_MEDIR,            curvas::TAREA_TRAMO,             curvas::INICIO_PROCESO,
      curvas::TAREA_PERSONAS_LOTE,    curvas::TAREA_PERSONAS_ANTICIPO, curvas::TAREA_CARGAR_DETR,
      curvas::INICIO_PERSONAS,        ostrival::TAREA_TRANSCRIBIR,     ostrival::INICIO_TRANSCRIBIR,
      "velandra.whisper",             "velandra.transcribir",
  };
  for (const std::string& nombre : nombres) {
    const std::optional<std::string> modulo = ruvo::modulo_de_tarea(nombre);
    if (!modulo) {
      ADD_FAILURE() << nombre << " leads to no module";
      continue;
    }
    plataforma::cargar_modulo(*modulo);
    EXPECT_TRUE(plataforma::registrada(nombre)) << nombre << " in " << *modulo;
  }
  for (const char* ajeno : {"_persona", "tramonte.cajas", "quibranox.perfil"})
    EXPECT_FALSE(ruvo::modulo_de_tarea(ajeno)) << ajeno;
}

// The cut module's services hold every neighbour of this engine in the builder's interfaces,
// beside the builder's own stages.
TEST(ArranqueCorte, ElModuloDelCortePoneCadaVecinoEnSuInterfaz) {
  plataforma::cargar_modulo("ruvo_armar");
  const tramonte::ServiciosCorte v = ruvo::servicios_del_armado();
  const tramonte::Ensamblado& ens = v.ensamblado;
  const std::vector<std::pair<std::string, bool>> casos = {
      {"perfiles.usar_curvas", bool(v.perfiles.usar_curvas)},
      {"perfiles.armado_desde_curvas", bool(v.perfiles.armado_desde_curvas)},
      {"calidad.perfil_guardado", bool(v.calidad.perfil_guardado)},
      {"perfiles.ensure_v2", bool(v.perfiles.ensure_v2)},
      {"perfiles.faltan_v2", bool(v.perfiles.faltan_v2)},
      {"perfiles.load_profile_cache", bool(v.perfiles.load_profile_cache)},
      {"perfiles.pb_save", bool(v.perfiles.pb_save)},
      {"perfiles.borrar_temporales", bool(v.perfiles.borrar_temporales)},
      {"perfiles.ensure_clip_profiles", bool(v.perfiles.ensure_clip_profiles)},
      {"proyecto.ajustes_leer", bool(v.proyecto.ajustes_leer)},
      {"proyecto.ensure_marnepo", bool(v.proyecto.ensure_marnepo)},
      {"proyecto.importar_marcas", bool(v.proyecto.importar_marcas)},
      {"proyecto.sugerencias_calcular", bool(v.proyecto.sugerencias_calcular)},
      {"exportador", v.exportador.presente()},
      {"exportador.registros_microfonos", bool(v.exportador.registros_microfonos)},
      {"exportador.reemplazos_microfonos", bool(v.exportador.reemplazos_microfonos)},
      {"exportador.sin_audio", bool(v.exportador.sin_audio)},
      {"ensure_music", bool(v.ensure_music)},
      {"etapas.seleccion", bool(v.etapas.seleccion)},
      {"etapas.armado", bool(v.etapas.armado)},
      {"etapas.calidad", bool(v.etapas.calidad)},
      {"etapas.razones", bool(v.etapas.razones)},
      {"etapas.finales", bool(v.etapas.finales)},
      {"etapas.rotulo", bool(v.etapas.rotulo)},
      {"apilado.rotulo", bool(v.apilado.rotulo)},
      {"calidad.plano", bool(v.calidad.plano)},
      {"ensamblado.firolento_leer", bool(ens.firolento_leer)},
      {"ensamblado.firolento_aplicar", bool(ens.firolento_aplicar)},
      {"ensamblado.rescates_leer", bool(ens.rescates_leer)},
      {"ensamblado.rescates_aplicar", bool(ens.rescates_aplicar)},
      {"ensamblado.enriquecer_discursos", bool(ens.enriquecer_discursos)},
      {"cadenas.voz_del_dia", bool(v.cadenas.voz_del_dia)},
      {"cadenas.vecinos", bool(v.cadenas.vecinos)},
  };
  for (const auto& [nombre, puesto] : casos) EXPECT_TRUE(puesto) << nombre;
}

// The cut's speech records take the builder's angle groups: two cameras filming one moment share
// the lead's group, where the builder's own default leaves each file its own.
TEST(ArranqueCorte, LosDiscursosDelCorteSeAgrupanPorMomento) {
  plataforma::cargar_modulo("ruvo_armar");
  const tramonte::ServiciosCorte v = ruvo::servicios_del_armado();
  ASSERT_TRUE(v.ensamblado.enriquecer_discursos);
  prueba::Carpeta d("arranque-discursos");
  pelbrano::GRUPO() = Json::object();
  Json fa = Json::object();
  for (const auto& [ruta, camara, inicio] : {std::tuple{"/cam/A1.MP4", "A", 1000.0}, std::tuple{"/cam/B1.MP4", "B", 1010.0}}) {
    Json fila = Json::object();
    const filas::MetrajeEditable m(fila);
    m.fijar_camara(camara);
    m.fijar_inicio(inicio);
    m.fijar_metadata({{filas::kDuracionS, 100.0}});
    fa[ruta] = fila;
  }
  const Json cands = Json::parse(R"([{"video_file": "/cam/A1.MP4"}, {"video_file": "/cam/B1.MP4"}])");
  const Json del_corte = v.ensamblado.enriquecer_discursos(cands, fa, Json::object(), d.ruta(), nullptr);
  EXPECT_EQ(del_corte[0]["grupo"], "/cam/A1.MP4");
  EXPECT_EQ(del_corte[1]["grupo"], "/cam/A1.MP4");
  const Json propio = tramonte::ensamblado_por_defecto().enriquecer_discursos(cands, fa, Json::object(), d.ruta(), nullptr);
  EXPECT_EQ(propio[1]["grupo"], "/cam/B1.MP4");
}

}  // namespace
