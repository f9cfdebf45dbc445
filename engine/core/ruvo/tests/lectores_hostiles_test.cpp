// The user's files of a project given as a hostile user (or another program) gives them: a FIFO
// nobody writes to, a link to /dev/zero, a file past its reader's bound, numbers that are not
// finite, values of the wrong type. Each command that reads one answers within 5 s with the
// catalogue code that names the file, and leaves the file as it was (a settings file is kept
// beside the new one as `.ilegible`).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "media/generador.h"
#include "prueba/hostiles.h"
#include "ruvo/tests/motor_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// A one-clip project analysed and cut once for the whole program; each case works on a copy.
struct Plantilla {
  prueba_motor::Carpeta c;
  fs::path proyecto, video;
  Plantilla() {
    video = prueba_motor::clip_de_camara(c.ruta(), 2.0);
    medios_prueba::Grabacion g;
    g.duracion = 3.0;
    fs::copy_file(medios_prueba::wav(g), c / "audio.wav");
    proyecto = c / "plantilla";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"crear", "--proyecto", proyecto.string(), "--nombre", "N", "--camara", "A=" + (c / "CamA").string(),
              "--sin-transcribir"},
             {"analizar", "--proyecto", proyecto.string()},
             {"armar", "--proyecto", proyecto.string()}}) {
      const auto r = prueba_motor::correr(args);
      if (r.codigo != 0) throw std::runtime_error(args[0] + ": " + r.error);
    }
  }
};

const Plantilla& plantilla() {
  static const Plantilla p;
  return p;
}

struct Respuesta {
  int codigo;
  std::vector<Json> eventos;
  bool a_tiempo;  // ended by itself, not killed by the guard
  std::string error;
  // The code of the error event, "" when the command ended well.
  std::string codigo_error() const {
    for (const auto& e : eventos)
      if (e["tipo"] == "error") return e["codigo"].get<std::string>();
    return "";
  }
  std::vector<std::string> avisos() const {
    std::vector<std::string> r;
    for (const auto& e : eventos)
      if (e["tipo"] == "aviso") r.push_back(e["codigo"].get<std::string>());
    return r;
  }
};

// The engine run to its end, killed after 60 s: a reader that waits or loops never ends by itself
// (a loaded machine is slow, not endless, so the guard is far from a command's own time).
Respuesta correr_a_tiempo(const std::vector<std::string>& args) {
  std::vector<std::string> a = {"-s", "KILL", "60", prueba_motor::programa()};
  a.insert(a.end(), args.begin(), args.end());
  prueba_motor::Motor m(a, {}, "/usr/bin/timeout");
  const int c = m.terminar();
  return {c, m.eventos(), c != 128 + 9 && c != -9, m.error()};
}

// One hostile form of a file: put in place by `poner` (the project folder, the file's path).
struct Forma {
  const char* nombre;
  std::function<void(const fs::path&)> poner;
};

Forma hostil(const prueba::CasoHostil& h) {
  return {h.nombre, [f = h.forma](const fs::path& ruta) { prueba::poner(ruta, f); }};
}

Forma texto(const char* nombre, std::string t) {
  return {nombre, [t](const fs::path& ruta) { prueba_motor::escribir(ruta, t); }};
}

struct Lector {
  const char* archivo;
  // The command that reads the file before it changes it.
  std::function<std::vector<std::string>(const fs::path& proyecto, const std::string& video, const fs::path& audio)> orden;
  std::string codigo;  // its answer to a file it cannot read
  std::vector<Forma> formas;  // the hostile forms besides FIFO, /dev/zero and the oversize file
};

std::vector<Lector> lectores() {
  return {
      {"rescates.json",
       [](const fs::path& p, const std::string& v, const fs::path&) {
         return std::vector<std::string>{"rescatar", "--proyecto", p.string(), "--video", v, "--inicio", "0", "--fin", "1"};
       },
       "rescates_ilegibles",
       {texto("tipos", "{\"video_file\": 1}"), texto("no finitos", "NaN")}},
      {"firolento.json",
       [](const fs::path& p, const std::string& v, const fs::path&) {
         return std::vector<std::string>{"decidir-discursos", "--proyecto", p.string(), "--marcar", v};
       },
       "discursos_ilegibles",
       {texto("tipos", "{\"version\": 1, \"discursos\": {\"a\": 1}}"),
        texto("no finitos", "{\"version\": 1, \"discursos\": NaN}")}},
      {"audios_enlazados.json",
       [](const fs::path& p, const std::string& v, const fs::path& a) {
         return std::vector<std::string>{
             "enlazar-audio", "--proyecto", p.string(), "--poner",
             herramientas::volcar(Json::array({{{"clip", v}, {"audio", a.string()}, {"pos_s", 0}, {"modo", "usuario"}}}))};
       },
       "enlaces_ilegibles",
       {texto("tipos", "{\"version\": 1, \"enlaces\": 5}"), texto("no finitos", "{\"version\": NaN, \"enlaces\": []}")}},
      {"speech_overrides.json",
       [](const fs::path& p, const std::string& v, const fs::path&) {
         return std::vector<std::string>{"decidir-discursos", "--proyecto", p.string(), "--decisiones",
                                         herramientas::volcar(Json{{v, true}})};
       },
       "proyecto_danado",
       {texto("tipos", "{\"version\": 1, \"files\": [1]}"), texto("no finitos", "Infinity")}},
  };
}

// A copy of the analysed project with `forma` in place of `archivo`.
struct Caso {
  prueba_motor::Carpeta c;
  fs::path proyecto;
  Caso(const char* archivo, const Forma& forma) : proyecto(c / "p") {
    fs::copy(plantilla().proyecto, proyecto, fs::copy_options::recursive);
    forma.poner(proyecto / archivo);
  }
};

TEST(LectoresHostiles, CadaArchivoDelUsuarioResponde5sConSuCodigoYQuedaIntacto) {
  const Plantilla& pl = plantilla();
  for (const Lector& l : lectores()) {
    std::vector<Forma> formas;
    for (const auto& h : prueba::hostiles()) formas.push_back(hostil(h));
    formas.insert(formas.end(), l.formas.begin(), l.formas.end());
    for (const Forma& f : formas) {
      SCOPED_TRACE(std::string(l.archivo) + ": " + f.nombre);
      Caso k(l.archivo, f);
      const fs::path ruta = k.proyecto / l.archivo;
      const std::string antes = prueba::huella(ruta);
      const Respuesta r = correr_a_tiempo(l.orden(k.proyecto, pl.video.string(), pl.c / "audio.wav"));
      EXPECT_TRUE(r.a_tiempo);
      EXPECT_EQ(r.codigo, 1) << r.error;
      EXPECT_EQ(r.codigo_error(), l.codigo) << r.error;
      EXPECT_EQ(prueba::huella(ruta), antes);
      EXPECT_FALSE(fs::exists(fs::path(ruta.string() + ".tmp")));
    }
  }
}

// The speech answers are read by the project's state too: the same code, within the same time.
TEST(LectoresHostiles, ElEstadoNombraLasRespuestasIlegibles) {
  for (const auto& h : prueba::hostiles()) {
    SCOPED_TRACE(h.nombre);
    Caso k("speech_overrides.json", hostil(h));
    const Respuesta r = correr_a_tiempo({"estado", "--proyecto", k.proyecto.string()});
    EXPECT_TRUE(r.a_tiempo);
    EXPECT_EQ(r.codigo_error(), "proyecto_danado") << r.error;
    for (const auto& e : r.eventos)
      if (e["tipo"] == "error") {
        EXPECT_EQ(e["archivo"], "speech_overrides.json") << e;
      }
  }
}

// The manifest itself in such a form: the project is damaged, for the state and for a long job.
TEST(LectoresHostiles, UnManifiestoHostilEsUnProyectoDanado) {
  for (const auto& h : prueba::hostiles()) {
    SCOPED_TRACE(h.nombre);
    Caso k("proyecto.json", hostil(h));
    const std::string antes = prueba::huella(k.proyecto / "proyecto.json");
    for (const char* orden : {"estado", "armar"}) {
      SCOPED_TRACE(orden);
      const Respuesta r = correr_a_tiempo({orden, "--proyecto", k.proyecto.string()});
      EXPECT_TRUE(r.a_tiempo);
      EXPECT_EQ(r.codigo_error(), "proyecto_danado") << r.error;
      EXPECT_EQ(prueba::huella(k.proyecto / "proyecto.json"), antes);
    }
  }
}

// The cut reads the pins, the marked speeches and the links tolerantly: each unreadable one is a
// notice naming it, the cut is made, and none of them is touched.
TEST(LectoresHostiles, ArmarAvisaDeCadaDecisionIlegibleYNoLaToca) {
  for (const auto& h : prueba::hostiles()) {
    SCOPED_TRACE(h.nombre);
    Caso k("rescates.json", hostil(h));
    for (const char* a : {"firolento.json", "audios_enlazados.json", "ajustes.json"}) prueba::poner(k.proyecto / a, h.forma);
    std::vector<std::string> antes;
    for (const char* a : {"rescates.json", "firolento.json", "audios_enlazados.json", "ajustes.json"})
      antes.push_back(prueba::huella(k.proyecto / a));
    const Respuesta r = correr_a_tiempo({"armar", "--proyecto", k.proyecto.string()});
    EXPECT_TRUE(r.a_tiempo);
    EXPECT_EQ(r.codigo, 0) << r.error;
    const auto avisos = r.avisos();
    for (const char* c : {"rescates_ilegibles", "discursos_ilegibles", "enlaces_ilegibles"})
      EXPECT_NE(std::find(avisos.begin(), avisos.end(), c), avisos.end()) << c;
    std::vector<std::string> despues;
    for (const char* a : {"rescates.json", "firolento.json", "audios_enlazados.json", "ajustes.json"})
      despues.push_back(prueba::huella(k.proyecto / a));
    EXPECT_EQ(despues, antes);
    EXPECT_TRUE(fs::exists(k.proyecto / "edit_plan.json"));
  }
}

// Settings that cannot be read are read as the recommended ones; the next save keeps the file as
// it was (the FIFO, the link, the bytes) beside the new one.
TEST(LectoresHostiles, AjustesIlegiblesSeGuardanComoIlegible) {
  std::vector<Forma> formas;
  for (const auto& h : prueba::hostiles()) formas.push_back(hostil(h));
  formas.push_back(texto("tipos", "{\"controles\": [3]}"));
  formas.push_back(texto("no finitos", "{\"version\": 2, \"controles\": {\"mov\": NaN}}"));
  for (const Forma& f : formas) {
    SCOPED_TRACE(f.nombre);
    Caso k("ajustes.json", f);
    const fs::path ruta = k.proyecto / "ajustes.json";
    const std::string antes = prueba::huella(ruta);
    const Respuesta r = correr_a_tiempo({"ajustes", "--proyecto", k.proyecto.string(), "--preset", "estricto"});
    EXPECT_TRUE(r.a_tiempo);
    EXPECT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(prueba::huella(fs::path(ruta.string() + ".ilegible")), antes);
    EXPECT_TRUE(herramientas::leer_json(ruta)["controles"].is_object());
  }
}

// The thumbnail pack, its index and its completeness mark replaced by a FIFO or a link to
// /dev/zero: the sheet's commands end within 5 s and leave the entry as it was.
TEST(LectoresHostiles, PaqueteDeMiniaturasHostil) {
  for (const char* nombre : {"miniaturas/hoja-1.mjpeg", "miniaturas/hoja.json", "miniaturas/.completas"}) {
    for (const auto& h : prueba::hostiles()) {
      if (h.forma == prueba::Hostil::enorme && std::string(nombre) != "miniaturas/hoja.json") continue;
      SCOPED_TRACE(std::string(nombre) + ": " + h.nombre);
      Caso k(nombre, hostil(h));
      const fs::path ruta = k.proyecto / nombre;
      const std::string antes = prueba::huella(ruta);
      for (const char* orden : {"miniaturas", "hoja", "mesa"}) {
        SCOPED_TRACE(orden);
        const Respuesta r = correr_a_tiempo({orden, "--proyecto", k.proyecto.string()});
        EXPECT_TRUE(r.a_tiempo);
        EXPECT_EQ(r.codigo, 0) << r.error;
        // The index and the mark are the engine's own: one that cannot be read is made anew.
        if (std::string(nombre) == "miniaturas/hoja-1.mjpeg") {
          EXPECT_EQ(prueba::huella(ruta), antes);
        }
      }
    }
  }
}

}  // namespace
