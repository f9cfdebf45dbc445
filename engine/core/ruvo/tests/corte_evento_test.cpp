// The cut of a generated day of an event against its script: a day of speech-like sound filmed by
// two (then three) cameras over overlapping stretches, one clock off, analysed by the engine, its
// transcripts written by the analysis' own transcript code from the script's phrases, then cut
// with one and with eight workers. The cut keeps its own targets and rules: sections near their
// targets, no shot over its length, no moment of the day twice outside stacked speech angles,
// shots in day order, every phrase it touches whole and once. The analysis hears the script on the
// recorder too (the engine of prueba_guion.cpp), so the recorder is measured on the day. The day's
// pictures show nobody; camera 1's first clip is marked as a speech by hand: then its angles stack
// and the recorder's corrected copy plays under it at the day's offset, in the plan and in the
// timeline document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "firolento/firolento.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "lurdeco/tests/xml_prueba.h"
#include "media/generador.h"
#include "modelo_guion.h"
#include "motor_prueba.h"
#include "ostrival/transcripcion_clip.h"
#include "prueba/entorno.h"
#include "relojes/relojes.h"
#include "ruvo/tests/plantilla_prueba.h"
#include "sync/sync.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

// transcripts.json of the project as the analysis writes it, every clip through its transcript code.
void escribir_transcripciones(const fs::path& proyecto, const medios_prueba::DiaEvento& ev) {
  const Json fa = herramientas::cargar(prueba_motor::leer(proyecto / "footage_analysis.json"));
  prueba_motor::ModeloGuion modelo(ev.guion_json);
  Json tr = Json::object();
  for (const auto& [video, fila] : fa.items()) tr[video] = ostrival::transcribe_audio(video, &modelo, {"en"});
  herramientas::escribir_json(proyecto / "transcripts.json", tr, herramientas::kFormaIndent2);
}

const std::vector<std::string>& narrativos() {
  static const std::vector<std::string> n = {"speech", "ceremony"};
  return n;
}

// printf into a string.
template <class... T>
std::string con_formato(const char* formato, T... x) {
  char b[512];
  std::snprintf(b, sizeof b, formato, x...);
  return std::string(b);
}

// Seconds of the day that the analysed scenes of each type cover, on every camera at once.
std::map<std::string, double> material_por_seccion(const Json& fa, const std::map<std::string, double>& dia_de) {
  std::map<std::string, std::vector<std::pair<double, double>>> tramos;
  for (const auto& [vf, fila] : fa.items()) {
    const auto d = dia_de.find(fs::path(vf).filename().string());
    if (d == dia_de.end() || !fila.contains("scenes")) continue;
    for (const Json& s : fila["scenes"])
      tramos[s.value("scene_type", "")].emplace_back(d->second + s["start_time"].get<double>(), d->second + s["end_time"].get<double>());
  }
  std::map<std::string, double> r;
  for (auto& [tipo, t] : tramos) {
    std::sort(t.begin(), t.end());
    double hasta = -1e18;
    for (const auto& [a, b] : t) {
      if (b > hasta) r[tipo] += b - std::max(a, hasta);
      hasta = std::max(hasta, b);
    }
  }
  return r;
}

// Seconds of the day that more than one of the day spans `tramos` show.
double dos_veces(std::vector<std::pair<double, double>> tramos) {
  std::sort(tramos.begin(), tramos.end());
  double repetido = 0;
  for (std::size_t i = 0; i < tramos.size(); ++i)
    for (std::size_t j = i + 1; j < tramos.size() && tramos[j].first < tramos[i].second; ++j)
      repetido += std::min(tramos[i].second, tramos[j].second) - tramos[j].first;
  return repetido;
}

// What the cut breaks of its rules, against the day's truth; empty when it keeps them all. A
// section is held to its target where the day filmed at least that much of its scenes.
std::vector<std::string> fallas_del_corte(const Json& plan, const medios_prueba::DiaEvento& ev, const Json& fa) {
  std::vector<std::string> f;
  std::map<std::string, double> dia_de;  // file name -> day second of its first frame
  for (const auto& t : ev.tomas) dia_de[t.ruta.filename().string()] = t.inicio_s;
  const std::map<std::string, double> material = material_por_seccion(fa, dia_de);
  const double max_clip = plan["skill"]["max_clip_duration"].get<double>();
  const double max_narr = plan["skill"]["narrative_max_duration"].get<double>();

  struct Plano {
    std::string nombre, seccion;
    double a, b;  // day seconds
    bool habla, apilado;
  };
  std::vector<Plano> planos;
  for (const Json& e : plan["timeline"]) {
    const std::string nombre = fs::path(e["video_file"].get<std::string>()).filename().string();
    if (!dia_de.count(nombre)) {
      f.push_back("a shot of an unknown file " + nombre);
      continue;
    }
    const double d0 = dia_de[nombre];
    const bool apilado = e.value("track", 0) > 0;
    planos.push_back({nombre, e["section"].get<std::string>(), d0 + e["start"].get<double>(), d0 + e["end"].get<double>(),
                      e.value("is_speech", false) || e.value("full_speech", false), apilado});
  }

  // Lengths: each section's played length (stacked angles aside) against its target.
  double total = 0, objetivos = 0;
  for (const Json& s : plan["sections"]) {
    const std::string nombre = s["section"].get<std::string>();
    double largo = 0;
    for (const auto& p : planos)
      if (!p.apilado && p.seccion == nombre) largo += p.b - p.a;
    const double objetivo = s["target_duration"].get<double>();
    const auto m = material.find(nombre);
    const double filmado = m == material.end() ? 0.0 : m->second;
    total += largo;
    objetivos += std::min(objetivo, filmado);
    if (filmado >= objetivo ? std::fabs(largo - objetivo) > 0.25 * objetivo : largo > 1.25 * objetivo)
      f.push_back(con_formato("section %s plays %.1f s against a target of %.0f s (the day filmed %.0f s of it)",
                              nombre.c_str(), largo, objetivo, filmado));
  }
  if (std::fabs(total - objetivos) > 0.25 * objetivos)
    f.push_back(con_formato("the cut plays %.1f s against targets adding up to %.0f s", total, objetivos));

  // Every shot within its rule, a whole speech aside (its phrases whole, a lead and a tail around).
  for (const auto& p : planos) {
    const bool narr = std::find(narrativos().begin(), narrativos().end(), p.seccion) != narrativos().end();
    const double regla = narr ? max_narr : max_clip;
    if (p.b - p.a <= regla + 0.05) continue;
    double frases = 0;
    for (const auto& x : ev.guion)
      if (x.inicio_s < p.b && x.fin_s > p.a) frases += x.fin_s - x.inicio_s;
    if (!p.habla || frases == 0 || p.b - p.a > frases + regla)
      f.push_back(con_formato("%s %.1f-%.1f lasts %.1f s, over its rule of %.0f s", p.nombre.c_str(), p.a, p.b, p.b - p.a, regla));
  }

  // One moment once on the main track, in day order.
  std::vector<Plano> principal;
  for (const auto& p : planos)
    if (!p.apilado) principal.push_back(p);
  for (std::size_t i = 1; i < principal.size(); ++i)
    if (principal[i].a < principal[i - 1].a - 0.05)
      f.push_back(con_formato("%s at day %.1f comes after %s at day %.1f", principal[i].nombre.c_str(), principal[i].a,
                        principal[i - 1].nombre.c_str(), principal[i - 1].a));
  std::vector<std::pair<double, double>> tramos;
  for (const auto& p : principal) tramos.emplace_back(p.a, p.b);
  if (const double repetido = dos_veces(tramos); repetido > 0.1)
    f.push_back(con_formato("%.1f s of the day are shown twice", repetido));

  // Every phrase a shot touches lies whole inside it, and is touched once on the main track.
  for (const auto& x : ev.guion) {
    int toques = 0;
    for (const auto& p : principal) {
      const double dentro = std::min(p.b, x.fin_s) - std::max(p.a, x.inicio_s);
      if (dentro <= 0.15) continue;
      ++toques;
      if (p.a > x.inicio_s + 0.15 || p.b < x.fin_s - 0.15)
        f.push_back(con_formato("\"%s\" (day %.1f-%.1f) is cut by %s %.1f-%.1f", x.texto.c_str(), x.inicio_s, x.fin_s,
                          p.nombre.c_str(), p.a, p.b));
    }
    if (toques > 1) f.push_back(con_formato("\"%s\" is heard %d times", x.texto.c_str(), toques));
  }
  return f;
}

// What the cut gets wrong of the speech marked on `marcada` and its recorder sound: every clip of
// another camera that filmed part of the marked clip is in the speech's block, as its lead shot
// or stacked on the lead (the longest angle may lead, widened over the shots of its file it took
// in, past the marked clip's end: the marked camera's next clip is still no angle), and every
// speech shot plays the recorder's drift-corrected copy where the day puts it (the copy runs on
// the day's clock from the recorder's start, day second 0).
std::vector<std::string> fallas_del_discurso(const Json& plan, const medios_prueba::DiaEvento& ev,
                                             const medios_prueba::TomaDia& marcada) {
  std::vector<std::string> f;
  std::map<std::string, const medios_prueba::TomaDia*> toma;
  for (const auto& t : ev.tomas) toma[t.ruta.string()] = &t;
  const double cuadro = 1.0 / ev.opciones.fps;
  const std::string vm = marcada.ruta.string();
  std::string cabeza;  // the lead shot of the marked clip's block
  for (const Json& e : plan["timeline"])
    if (e.value("is_speech", false) && e.value("track", 0) == 0 &&
        (e["video_file"] == vm || std::any_of(plan["timeline"].begin(), plan["timeline"].end(), [&](const Json& s) {
           return s["video_file"] == vm && s.value("track", 0) > 0 && s.value("stack_ref", "") == e["video_file"];
         })))
      cabeza = e["video_file"].get<std::string>();
  if (cabeza.empty()) f.push_back("the marked clip " + marcada.ruta.filename().string() + " leads no speech block");
  else
    for (const auto& t : ev.tomas) {
      const double solape = std::min(t.inicio_s + t.duracion_s, marcada.inicio_s + marcada.duracion_s) -
                            std::max(t.inicio_s, marcada.inicio_s);
      if (t.camara == marcada.camara || solape < firolento::SOLAPE_ANGULO_S || t.ruta.string() == cabeza) continue;
      bool apilada = false;
      for (const Json& s : plan["timeline"])
        apilada = apilada || (s["video_file"] == t.ruta.string() && s.value("track", 0) > 0 && s.value("stack_ref", "") == cabeza);
      if (!apilada)
        f.push_back(t.ruta.filename().string() + " filmed the speech of " + marcada.ruta.filename().string() +
                    " and is not stacked on " + fs::path(cabeza).filename().string());
    }
  int discursos = 0;
  for (const Json& e : plan["timeline"]) {
    if (!e.value("is_speech", false)) continue;
    const std::string vf = e["video_file"].get<std::string>();
    if (!toma.count(vf)) continue;
    const double d0 = toma[vf]->inicio_s, a = d0 + e["start"].get<double>();
    if (e.value("track", 0) == 0) ++discursos;
    const Json& m = e.contains("velandra") ? e["velandra"] : Json();
    if (!m.is_object()) {
      f.push_back("the speech shot " + fs::path(vf).filename().string() + " has no recorder sound");
      continue;
    }
    const fs::path copia = m["archivo"].get<std::string>();
    if (copia.parent_path().filename() != "velandra" || copia.filename().string().rfind(ev.grabadora.stem().string(), 0) != 0 ||
        !fs::is_regular_file(copia))
      f.push_back(fs::path(vf).filename().string() + " plays " + copia.string() + ", not the recorder's corrected copy");
    else if (const double largo = std::stod(medios_prueba::valor(copia, "format=duration"));
             std::fabs(largo - ev.opciones.duracion_s) > 0.005)
      f.push_back(con_formato("the copy lasts %.4f s for a day of %.0f s: its drift is not corrected", largo, ev.opciones.duracion_s));
    const double verdad = a + m.value("desde", 0.0);
    if (std::fabs(m["inicio_en_archivo"].get<double>() - verdad) > cuadro)
      f.push_back(fs::path(vf).filename().string() + " enters the recorder at " + std::to_string(m["inicio_en_archivo"].get<double>()) +
                  " s, the day says " + std::to_string(verdad));
  }
  if (discursos == 0) f.push_back("the cut has no speech shot");
  return f;
}

// What the timeline document gets wrong of the recorder sound: every sounding recorder item plays
// the corrected copy and, at its first frame, the copy's second is the day second of the picture
// under it, within one frame.
std::vector<std::string> fallas_del_xml(const fs::path& xml, const medios_prueba::DiaEvento& ev) {
  using namespace xml_prueba;
  std::vector<std::string> f;
  Documento d(xml);
  std::map<std::string, std::string> rutas;  // file id -> path URL
  recorrer(d.raiz(), [&](xmlNode* n) {
    if (nombre(n) == "file" && hijo(n, "pathurl")) rutas[atributo(n, "id")] = texto(hijo(n, "pathurl"));
  });
  std::map<std::string, double> dia_de;  // file name -> day second of its first frame
  for (const auto& t : ev.tomas) dia_de[t.ruta.filename().string()] = t.inicio_s;
  auto nombre_de = [&](xmlNode* item) -> std::string {
    xmlNode* archivo = hijo(item, "file");
    if (!archivo) return "";
    const std::string u = rutas[atributo(archivo, "id")];
    return u.substr(u.find_last_of('/') + 1);
  };
  int sonando = 0;
  recorrer(d.raiz(), [&](xmlNode* s) {
    if (nombre(s) != "sequence") return;
    const double base = std::stod(texto(hijo(hijo(s, "rate"), "timebase")));
    std::vector<xmlNode*> videos, micros;
    for (xmlNode* t : hijos(hijo(hijo(s, "media"), "video"), "track"))
      for (xmlNode* c : hijos(t, "clipitem")) videos.push_back(c);
    for (xmlNode* t : hijos(hijo(hijo(s, "media"), "audio"), "track"))
      for (xmlNode* c : hijos(t, "clipitem"))
        if (atributo(c, "id").rfind("velandra-", 0) == 0 && texto(hijo(c, "enabled")) == "TRUE") micros.push_back(c);
    for (xmlNode* r : micros) {
      ++sonando;
      const std::string copia = nombre_de(r);
      if (copia.rfind(ev.grabadora.stem().string(), 0) != 0 || copia == ev.grabadora.filename().string())
        f.push_back(atributo(r, "id") + " plays " + copia + ", not the recorder's corrected copy");
      const long long inicio = std::stoll(texto(hijo(r, "start")));
      for (xmlNode* v : videos) {
        const long long v0 = std::stoll(texto(hijo(v, "start"))), v1 = std::stoll(texto(hijo(v, "end")));
        if (inicio < v0 || inicio >= v1 || !dia_de.count(nombre_de(v))) continue;
        const double dia = dia_de[nombre_de(v)] + static_cast<double>(std::stoll(texto(hijo(v, "in"))) + inicio - v0) / base;
        const double en_copia = static_cast<double>(std::stoll(texto(hijo(r, "in")))) / base;
        if (std::fabs(en_copia - dia) > 1.0 / base + 1e-6)
          f.push_back(atributo(r, "id") + " plays the copy's second " + std::to_string(en_copia) + " over day second " +
                      std::to_string(dia) + " of " + nombre_de(v));
        break;
      }
    }
  });
  if (sonando == 0) f.push_back("no recorder item sounds in " + xml.filename().string());
  return f;
}

// Shots that play in another section than their scene's: every shot outside a speech shows the
// section of the analysed scene it lies in (at its middle).
std::vector<std::string> fallas_de_secciones(const Json& plan, const Json& fa) {
  std::vector<std::string> f;
  for (const Json& e : plan["timeline"]) {
    if (e.value("track", 0) > 0 || e.value("is_speech", false) || e.value("full_speech", false)) continue;
    const std::string vf = e["video_file"].get<std::string>();
    if (!fa.contains(vf)) continue;
    const double medio = (e["start"].get<double>() + e["end"].get<double>()) / 2;
    for (const Json& s : fa[vf]["scenes"])
      if (s["start_time"].get<double>() <= medio && medio < s["end_time"].get<double>() && s["scene_type"] != e["section"])
        f.push_back(con_formato("%s %.1f-%.1f plays in %s, its scene is %s", fs::path(vf).filename().c_str(),
                                e["start"].get<double>(), e["end"].get<double>(), e["section"].get<std::string>().c_str(),
                                s["scene_type"].get<std::string>().c_str()));
  }
  return f;
}

std::string cola(const std::string& s) { return s.substr(s.size() > 4000 ? s.size() - 4000 : 0); }

// Nobody is in the pictures and nothing here looks at people: the engine runs without its people
// stage (half the analysis of a day).
struct SinPersonas {
  const prueba::Entorno e{"RUVO_PERSONAS_ANALISIS", "0"};
};

// The day of `o` analysed: the event in <r>/evento, its project in <r>/proyecto analysed with a
// recogniser that hears the script (so the recorder is measured on the day), and its transcripts
// written by the analysis' own transcript code.
void analizar_dia(const fs::path& r, const medios_prueba::OpcionesDia& o) {
  const auto ev = medios_prueba::evento_dia(r / "evento", o);
  const fs::path p = r / "proyecto";
  std::vector<std::string> crear = {"crear", "--proyecto", p.string(), "--nombre", "Dia", "--audio",
                                    (ev.carpeta / "Audio").string(), "--sin-transcribir"};
  for (int n = 1; n <= o.camaras; ++n) {
    crear.push_back("--camara");
    crear.push_back(std::string(1, static_cast<char>('A' + n - 1)) + "=" + ev.camara(n).string());
  }
  auto c = prueba_motor::correr(crear);
  ASSERT_EQ(c.codigo, 0) << c.error;
  c = prueba_motor::correr({"analizar", "--proyecto", p.string()}, {{"RUVO_PRUEBA_GUION", ev.guion_json.string()}},
                           RUVO_MOTOR_GUION);
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  for (const Json& a : c.de_tipo("aviso")) ASSERT_NE(a["codigo"], "microfonos_fallo") << a.dump();
  escribir_transcripciones(p, ev);
}

// A day's analysed project and its cut with eight workers are each made once per ctest run and
// shared by the day's tests (tests/plantilla_prueba.h), which copy what they change: the analysis
// is a test of its own that the others need, so each cut is timed and reported on its own.
struct Dia {
  medios_prueba::DiaEvento ev;
  fs::path analizado;  // the analysed project
  fs::path ocho;       // the same, cut with eight workers
};

std::optional<Dia> dia_analizado(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const fs::path r = prueba_motor::plantilla(nombre, [&](const fs::path& r) { analizar_dia(r, o); });
  if (r.empty()) return std::nullopt;
  return Dia{medios_prueba::leer_evento_dia(r / "evento", o), r / "proyecto", {}};
}

std::optional<Dia> dia_cortado(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  auto d = dia_analizado(nombre, o);
  if (!d) return std::nullopt;
  const fs::path r = prueba_motor::plantilla(nombre + "_ocho", [&](const fs::path& r) {
    fs::copy(d->analizado, r / "proyecto", fs::copy_options::recursive);
    const auto c = prueba_motor::correr({"armar", "--proyecto", (r / "proyecto").string()}, {{"RUVO_WORKERS", "8"}});
    ASSERT_EQ(c.codigo, 0) << cola(c.error);
    std::ofstream(r / "armar.txt") << cola(c.error);  // the cut's console, for the checks' messages
  });
  if (r.empty()) return std::nullopt;
  d->ocho = r / "proyecto";
  return d;
}

// The analysis put every clip's corrected start where the day put it, relative to the first.
void comprobar_relojes(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const SinPersonas sin;
  const auto d = dia_analizado(nombre, o);
  ASSERT_TRUE(d) << "the day was not analysed";
  const Json fa = herramientas::cargar(prueba_motor::leer(d->analizado / "footage_analysis.json"));
  std::optional<std::pair<double, double>> base;  // (corrected start, day second)
  for (const auto& t : d->ev.tomas) {
    ASSERT_TRUE(fa.contains(t.ruta.string())) << t.ruta;
    const Json& fila = fa[t.ruta.string()];
    ASSERT_TRUE(fila["recording_start_time"].is_number()) << t.ruta;
    const double inicio = fila["recording_start_time"].get<double>();
    if (!base) base = std::pair{inicio, t.inicio_s};
    EXPECT_NEAR(inicio - base->first, t.inicio_s - base->second, 0.1) << t.ruta;
  }
}

// The cut with eight workers keeps the cut's rules.
void comprobar_ocho(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const SinPersonas sin;
  const auto d = dia_cortado(nombre, o);
  ASSERT_TRUE(d) << "the day was not analysed and cut";
  const Json plan = herramientas::cargar(prueba_motor::leer(d->ocho / "edit_plan.json"));
  const std::string consola = prueba_motor::leer(d->ocho.parent_path() / "armar.txt");
  ASSERT_FALSE(plan["timeline"].empty()) << consola;
  const Json fa = herramientas::cargar(prueba_motor::leer(d->ocho / "footage_analysis.json"));
  EXPECT_EQ(fallas_del_corte(plan, d->ev, fa), std::vector<std::string>{}) << consola;
  EXPECT_EQ(fallas_de_secciones(plan, fa), std::vector<std::string>{}) << consola;
}

// A test's own copy of a project the day's tests share, with the day's fingerprint as the copy
// found it: no test may change the shared day.
struct Copia {
  Copia(const Dia& d, const fs::path& de) : dia(d.analizado.parent_path()), huella(prueba_motor::huella(dia)) {
    fs::copy(de, proyecto, fs::copy_options::recursive);
  }
  bool dia_intacto() const { return prueba_motor::huella(dia) == huella; }

  Carpeta tmp;
  const fs::path proyecto = tmp / "proyecto";
  const fs::path dia;
  const std::map<std::string, std::size_t> huella;
};

// The cut with one worker keeps the rules too, and is the cut eight workers make.
void comprobar_uno(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const SinPersonas sin;
  const auto d = dia_analizado(nombre, o);
  ASSERT_TRUE(d) << "the day was not analysed";
  const Copia uno(*d, d->analizado);
  const auto c = prueba_motor::correr({"armar", "--proyecto", uno.proyecto.string()}, {{"RUVO_WORKERS", "1"}});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  const Json plan = herramientas::cargar(prueba_motor::leer(uno.proyecto / "edit_plan.json"));
  ASSERT_FALSE(plan["timeline"].empty()) << cola(c.error);
  const Json fa = herramientas::cargar(prueba_motor::leer(uno.proyecto / "footage_analysis.json"));
  EXPECT_EQ(fallas_del_corte(plan, d->ev, fa), std::vector<std::string>{}) << cola(c.error);
  const auto ocho = dia_cortado(nombre, o);
  ASSERT_TRUE(ocho) << "the day was not cut with eight workers";
  EXPECT_EQ(prueba_motor::plan_sin_fecha(uno.proyecto), prueba_motor::plan_sin_fecha(ocho->ocho));
  EXPECT_TRUE(uno.dia_intacto()) << "a test changed the analysed day";
}

// Camera 1's first clip marked as a speech by hand on the cut project: its angles stack and the
// recorder plays under every speech shot, in the plan and in the timeline document.
void comprobar_marcado(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const SinPersonas sin;
  const auto d = dia_cortado(nombre, o);
  ASSERT_TRUE(d) << "the day was not analysed and cut";
  const Copia marcado(*d, d->ocho);
  const fs::path& p = marcado.proyecto;
  auto c = prueba_motor::correr({"decidir-discursos", "--proyecto", p.string(), "--marcar", d->ev.tomas.front().ruta.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  c = prueba_motor::correr({"armar", "--proyecto", p.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  const Json plan = herramientas::cargar(prueba_motor::leer(p / "edit_plan.json"));
  EXPECT_EQ(fallas_del_discurso(plan, d->ev, d->ev.tomas.front()), std::vector<std::string>{}) << cola(c.error);
  EXPECT_EQ(fallas_del_xml(p / "timeline.xml", d->ev), std::vector<std::string>{}) << cola(c.error);
  EXPECT_TRUE(marcado.dia_intacto()) << "a test changed the analysed day";
}

// The clock step matches two cameras' day sound only when each camera's day (its first clip's
// start to its last clip's end) and their overlap last sincro::MIN_SOLAPE_S: `dia`, once every
// camera keeps that with half a minute to spare.
double dia_para_el_reloj(double dia, int camaras) {
  for (int n = 1; n <= camaras; ++n) {
    const auto& t = medios_prueba::tramos_camara(n, dia);
    if (t.back().second - t.front().first < sincro::MIN_SOLAPE_S + 30)
      throw std::logic_error("camera " + std::to_string(n) + " films too little of the day for the clock step");
  }
  return dia;
}

// Two cameras, camera B 37 s ahead, and a speech of eight phrases back to back from day second
// 180, filmed by both cameras. The day's tests: the analysis, then its cuts (ctest runs the
// analysis first; by hand, the first test to need the day makes it).
medios_prueba::OpcionesDia dos_camaras() {
  medios_prueba::OpcionesDia o;
  o.fps = 10;
  o.duracion_s = dia_para_el_reloj(680, 2);
  o.discurso_en_s = 180;
  return o;
}
TEST(CorteDeEvento, DosCamarasSeAnalizanConUnRelojCorridoYUnaGrabadora) { comprobar_relojes("dos_camaras", dos_camaras()); }
TEST(CorteDeEvento, DosCamarasConOchoTrabajadores) { comprobar_ocho("dos_camaras", dos_camaras()); }
TEST(CorteDeEvento, DosCamarasConUnTrabajador) { comprobar_uno("dos_camaras", dos_camaras()); }
TEST(CorteDeEvento, DosCamarasConUnDiscursoMarcado) { comprobar_marcado("dos_camaras", dos_camaras()); }

// Three cameras, camera B 24 s behind; each camera films over ten minutes of the day, what the
// clock step needs.
medios_prueba::OpcionesDia tres_camaras() {
  medios_prueba::OpcionesDia o;
  o.fps = 10;
  o.duracion_s = dia_para_el_reloj(720, 3);
  o.camaras = 3;
  o.desfase_s = -24;
  return o;
}
TEST(CorteDeEvento, TresCamarasSeAnalizan) { comprobar_relojes("tres_camaras", tres_camaras()); }
TEST(CorteDeEvento, TresCamarasConOchoTrabajadores) { comprobar_ocho("tres_camaras", tres_camaras()); }
TEST(CorteDeEvento, TresCamarasConUnTrabajador) { comprobar_uno("tres_camaras", tres_camaras()); }
TEST(CorteDeEvento, TresCamarasConUnDiscursoMarcado) { comprobar_marcado("tres_camaras", tres_camaras()); }

// A wedding of over fourteen minutes in small pictures at 5 frames a second, filmed by two
// cameras, camera B 37.25 s ahead, a new look every two minutes: each clip's scenes are
// preparation, ceremony and dance, and the takes of its clips fuse over all three.
medios_prueba::OpcionesDia boda() {
  medios_prueba::OpcionesDia o;
  o.fps = 5;
  o.duracion_s = dia_para_el_reloj(860, 2);
  o.desfase_s = 37.25;
  o.cada_escena_s = 120;
  return o;
}
TEST(CorteDeEvento, BodaDosCamarasSeAnaliza) { comprobar_relojes("boda", boda()); }
TEST(CorteDeEvento, BodaDosCamarasConOchoTrabajadores) { comprobar_ocho("boda", boda()); }

// The wedding filmed by two cameras whose clips carry no creation time, only their file dates
// (a camcorder's, or tags stripped): the clock step has no recording time to measure either by,
// and says so, not that a camera filmed under ten minutes of sound. sincronia.json, the table's
// review list and `estado` give each camera that reason.
medios_prueba::OpcionesDia boda_sin_hora() {
  medios_prueba::OpcionesDia o = boda();
  o.sin_creacion = true;
  return o;
}
TEST(CorteDeEvento, SinHoraDosCamarasSeAnalizaYDiceQueSusClipsNoTienenHora) {
  const SinPersonas sin;
  const auto d = dia_analizado("sin_hora", boda_sin_hora());
  ASSERT_TRUE(d) << "the day was not analysed";
  const fs::path& p = d->analizado;
  const Json fa = herramientas::cargar(prueba_motor::leer(p / "footage_analysis.json"));
  for (const auto& t : d->ev.tomas) ASSERT_EQ(fa[t.ruta.string()]["time_source"], "mtime") << t.ruta;

  const Json sincronia = herramientas::cargar(prueba_motor::leer(p / "sincronia.json"));
  ASSERT_EQ(sincronia["camaras"].size(), 2u) << sincronia.dump(2);
  for (const auto& [id, r] : sincronia["camaras"].items()) EXPECT_EQ(r["detalle"], relojes::SIN_HORA_PROPIA) << id;
  EXPECT_EQ(sincronia.dump().find("menos de 10 minutos"), std::string::npos) << sincronia.dump(2);

  const Json mesa = herramientas::cargar(prueba_motor::leer(p / "mesa.json"));
  for (long long cam = 0; cam < 2; ++cam) {
    long long dichos = 0;
    for (const Json& a : mesa["revisar"])
      dichos += a["c"] == "hora_dudosa" && a.value("cam", -1LL) == cam && a.value("motivo", "") == "sin_hora_propia";
    EXPECT_EQ(dichos, 1) << "camera " << cam << ": " << mesa["revisar"].dump();
  }

  const auto e = prueba_motor::correr({"estado", "--proyecto", p.string()});
  ASSERT_EQ(e.codigo, 0) << cola(e.error);
  const Json camaras = e.resultado()["camaras"];
  ASSERT_EQ(camaras.size(), 2u) << camaras.dump();
  for (const Json& c : camaras) EXPECT_EQ(c["reloj"]["detalle"], relojes::SIN_HORA_PROPIA) << c.dump();
}

// The user's pins on the day's cut, sent as the table sends them, then the cut again (its console
// into `consola` when given).
Json cortar_con_pines(const Copia& copia, const Json& cambios, std::string* consola = nullptr) {
  auto c = prueba_motor::correr({"fijar", "--proyecto", copia.proyecto.string(), "--cambios", cambios.dump()});
  EXPECT_EQ(c.codigo, 0) << cola(c.error);
  c = prueba_motor::correr({"armar", "--proyecto", copia.proyecto.string()});
  EXPECT_EQ(c.codigo, 0) << cola(c.error);
  if (consola) *consola = c.error;
  return herramientas::cargar(prueba_motor::leer(copia.proyecto / "edit_plan.json"));
}

// "m:ss" of whole seconds.
std::string minutos(double s) {
  const long long t = static_cast<long long>(s);
  return con_formato("%lld:%02lld", t / 60, t % 60);
}

// Where the cut's own account disagrees with what its timeline gives the editor: each section
// record and its console line against the entries of that section and their seconds, the
// summary's count and length, the timeline document's count; and a count of another thing
// printed as the cut's.
std::vector<std::string> fallas_de_cuentas(const Json& plan, const std::string& consola) {
  std::vector<std::string> f;
  std::map<std::string, std::pair<long long, double>> linea;
  double total = 0;
  for (const Json& e : plan["timeline"]) {
    auto& [n, d] = linea[e["section"].get<std::string>()];
    ++n;
    d += e["duration"].get<double>();
    total += e["duration"].get<double>();
  }
  for (const Json& s : plan["sections"]) {
    const std::string nombre = s["section"].get<std::string>();
    const auto [n, d] = linea.count(nombre) ? linea[nombre] : std::pair<long long, double>{0, 0.0};
    linea.erase(nombre);
    if (s["clip_count"] != n || std::fabs(s["estimated_duration"].get<double>() - d) > 0.01)
      f.push_back(con_formato("section %s says %lld clip(s), %.2f s; its timeline has %lld, %.2f s", nombre.c_str(),
                              s["clip_count"].get<long long>(), s["estimated_duration"].get<double>(), n, d));
    std::string rotulo = nombre;
    rotulo.resize(std::max<std::size_t>(12, rotulo.size()), ' ');
    const std::string esperada = "  [" + rotulo + "] " + std::to_string(n) + " clip(s), ~" + minutos(d) + " ";
    if (consola.find(esperada) == std::string::npos) f.push_back("no console line \"" + esperada + "\"");
  }
  for (const auto& [nombre, x] : linea) f.push_back("the timeline's section " + nombre + " has no record");
  const long long n = static_cast<long long>(plan["timeline"].size());
  const Json& md = plan["metadata"];
  if (md["total_selected_clips"] != n || std::fabs(md["estimated_total_duration_seconds"].get<double>() - total) > 0.01)
    f.push_back(con_formato("the metadata says %lld clip(s), %.2f s; the timeline has %lld, %.2f s",
                            md["total_selected_clips"].get<long long>(), md["estimated_total_duration_seconds"].get<double>(),
                            n, total));
  for (const std::string& l : {con_formato("Selected:      %lld clips\n", n), con_formato("  [XML] %lld clips → ", n)})
    if (consola.find(l) == std::string::npos) f.push_back("no console line \"" + l + "\"");
  if (consola.find("[Plan] Selected") != std::string::npos) f.push_back("the candidates are printed as selected clips");
  return f;
}

// Where the main track of the timeline document leaves the plan's running time: each clip item
// must start and end within half a frame of it, so the rounding of the shots never adds up.
std::vector<std::string> fallas_del_tiempo_xml(const fs::path& xml, const Json& plan) {
  using namespace xml_prueba;
  std::vector<std::string> f;
  Documento d(xml);
  double fps = 0;
  std::vector<std::pair<long long, long long>> items;
  recorrer(d.raiz(), [&](xmlNode* s) {
    if (fps > 0 || nombre(s) != "sequence") return;
    const xmlNode* media = hijo(s, "media");
    const xmlNode* video = media ? hijo(media, "video") : nullptr;
    const xmlNode* pista = video ? hijo(video, "track") : nullptr;
    if (!pista) return;
    const double base = std::stod(texto(hijo(hijo(s, "rate"), "timebase")));
    fps = texto(hijo(hijo(s, "rate"), "ntsc")) == "TRUE" ? base * 1000.0 / 1001.0 : base;
    for (const xmlNode* ci : hijos(pista, "clipitem"))
      items.emplace_back(std::stoll(texto(hijo(ci, "start"))), std::stoll(texto(hijo(ci, "end"))));
  });
  std::vector<const Json*> v1;
  for (const Json& e : plan["timeline"])
    if (e.value("track", 0) == 0) v1.push_back(&e);
  if (items.size() != v1.size()) return {con_formato("%zu items on the main track for %zu shots", items.size(), v1.size())};
  double t = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& e = *v1[i];
    const double inicio = t + e.value("block_lead_s", 0.0), fin = inicio + e["duration"].get<double>();
    if (std::fabs(items[i].first / fps - inicio) > 0.5 / fps + 1e-9 || std::fabs(items[i].second / fps - fin) > 0.5 / fps + 1e-9)
      f.push_back(con_formato("shot %zu plays %.2f-%.2f s of the sequence, the plan %.2f-%.2f s", i + 1, items[i].first / fps,
                              items[i].second / fps, inicio, fin));
    t = std::max(fin, t + e.value("block_span_s", 0.0));
  }
  return f;
}

Json mesa_de(const Copia& copia) { return herramientas::cargar(prueba_motor::leer(copia.proyecto / "mesa.json")); }

// The table file number of `video` in `mesa`.
long long archivo_en(const Json& mesa, const std::string& video) {
  for (std::size_t i = 0; i < mesa["archivos"].size(); ++i)
    if (mesa["archivos"][i]["ruta"] == video) return static_cast<long long>(i);
  return -1;
}

// Placed shots of the cut pinned out, each over exactly its span: a ceremony shot, a dance shot and
// the first shot of the cut. Every one leaves the cut and stays a discard of the user's; its table
// row is out and pinned out.
void comprobar_pin_fuera(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const SinPersonas sin;
  const auto d = dia_cortado(nombre, o);
  ASSERT_TRUE(d) << "the day was not analysed and cut";
  const Json antes = herramientas::cargar(prueba_motor::leer(d->ocho / "edit_plan.json"));
  std::vector<Json> elegidos;
  for (const std::string seccion : {"ceremony", "dance", ""})
    for (const Json& e : antes["timeline"])
      if (e.value("track", 0) == 0 && !e.value("is_speech", false) && (seccion.empty() || e["section"] == seccion) &&
          std::none_of(elegidos.begin(), elegidos.end(), [&](const Json& x) { return x["order"] == e["order"]; })) {
        elegidos.push_back(e);
        break;
      }
  ASSERT_EQ(elegidos.size(), 3u) << "the day's cut lacks a ceremony or a dance shot";
  Json cambios = Json::array();
  for (const Json& e : elegidos)
    cambios.push_back({{"video_file", e["video_file"]}, {"start", e["start"]}, {"end", e["end"]}, {"estado", "fuera"}});

  const Copia copia(*d, d->ocho);
  std::string consola;
  const Json plan = cortar_con_pines(copia, cambios, &consola);
  EXPECT_EQ(fallas_de_cuentas(plan, consola), std::vector<std::string>{}) << cola(consola);
  const Json mesa = mesa_de(copia);
  for (const Json& p : cambios) {
    const std::string quien = fs::path(p["video_file"].get<std::string>()).filename().string() + " " +
                              std::to_string(p["start"].get<double>()) + "-" + std::to_string(p["end"].get<double>());
    const double ps = p["start"].get<double>(), pe = p["end"].get<double>();
    auto dentro_del_pin = [&](double a, double b) { return std::min(b, pe) - std::max(a, ps) > 0.5 * (b - a); };
    for (const Json& e : plan["timeline"])
      if (e["video_file"] == p["video_file"]) {
        EXPECT_FALSE(dentro_del_pin(e["start"].get<double>(), e["end"].get<double>()))
            << quien << " pinned out still plays as " << e.dump();
      }
    long long del_usuario = 0;
    for (const Json& x : plan["discard_log"])
      if (x["video_file"] == p["video_file"] && x["reason"] == "quitado_usuario" &&
          std::fabs(x["start"].get<double>() - ps) < 0.001 && std::fabs(x["end"].get<double>() - pe) < 0.001)
        ++del_usuario;
    EXPECT_EQ(del_usuario, 1) << quien << " is not a discard of the user's";
    const long long a = archivo_en(mesa, p["video_file"].get<std::string>());
    bool fila_fuera = false;
    for (const Json& f : mesa["planos"]) {
      if (f["a"] != a) continue;
      const double i = f["i"].get<double>(), fin = f["f"].get<double>();
      if (f["e"] == true) {
        EXPECT_FALSE(dentro_del_pin(i, fin)) << quien << ": the table row " << f.dump() << " is in";
      }
      if (std::fabs(i - ps) < 0.001 && std::fabs(fin - pe) < 0.001 && f["e"] == false && f["fijado"] == "fuera" &&
          f["frase"] == "lo quitaste tú")
        fila_fuera = true;
    }
    EXPECT_TRUE(fila_fuera) << quien << ": no table row out, pinned out, taken out by the user";
  }
  EXPECT_TRUE(copia.dia_intacto()) << "a test changed the analysed day";
}

// Fragments pinned in: a fragment the table shows as too short, and six seconds over the end of a
// placed ceremony shot. Each becomes one shot of the pin's span, widened only over the shots of
// the cut it overlaps; the table row of that shot is in and pinned in.
void comprobar_pin_dentro(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const SinPersonas sin;
  const auto d = dia_cortado(nombre, o);
  ASSERT_TRUE(d) << "the day was not analysed and cut";
  const Json antes = herramientas::cargar(prueba_motor::leer(d->ocho / "edit_plan.json"));
  const Json mesa_antes = herramientas::cargar(prueba_motor::leer(d->ocho / "mesa.json"));
  Json cambios = Json::array();
  for (const Json& f : mesa_antes["planos"])
    if (f["corto"] == true && f["e"] == false) {
      cambios.push_back({{"video_file", mesa_antes["archivos"][f["a"].get<std::size_t>()]["ruta"]},
                         {"start", f["i"]}, {"end", f["f"]}, {"estado", "dentro"}});
      break;
    }
  ASSERT_EQ(cambios.size(), 1u) << "the day's table has no fragment too short";
  for (const Json& e : antes["timeline"])
    if (e.value("track", 0) == 0 && e["section"] == "ceremony" && !e.value("is_speech", false)) {
      const double fin = e["end"].get<double>();
      cambios.push_back({{"video_file", e["video_file"]}, {"start", fin - 2.0}, {"end", fin + 4.0}, {"estado", "dentro"}});
      break;
    }
  ASSERT_EQ(cambios.size(), 2u) << "the day's cut has no ceremony shot";

  const Copia copia(*d, d->ocho);
  std::string consola;
  const Json plan = cortar_con_pines(copia, cambios, &consola);
  EXPECT_EQ(fallas_de_cuentas(plan, consola), std::vector<std::string>{}) << cola(consola);
  const Json mesa = mesa_de(copia);
  for (const Json& p : cambios) {
    const std::string vf = p["video_file"].get<std::string>();
    const std::string quien = fs::path(vf).filename().string() + " " + std::to_string(p["start"].get<double>()) + "-" +
                              std::to_string(p["end"].get<double>());
    // The pin's span widened over the shots of the earlier cut it overlaps.
    double s = p["start"].get<double>(), e = p["end"].get<double>();
    const double ps = s, pe = e;
    for (const Json& x : antes["timeline"])
      if (x["video_file"] == vf && x["start"].get<double>() < pe && x["end"].get<double>() > ps) {
        s = std::min(s, x["start"].get<double>());
        e = std::max(e, x["end"].get<double>());
      }
    std::vector<Json> rescatados;
    for (const Json& x : plan["timeline"])
      if (x["video_file"] == vf && x.value("rescatado_usuario", false) && x["start"].get<double>() < pe &&
          x["end"].get<double>() > ps)
        rescatados.push_back(x);
    ASSERT_EQ(rescatados.size(), 1u) << quien << " gave " << Json(rescatados).dump();
    EXPECT_NEAR(rescatados[0]["start"].get<double>(), s, 0.001) << quien;
    EXPECT_NEAR(rescatados[0]["end"].get<double>(), e, 0.001) << quien;
    const long long a = archivo_en(mesa, vf);
    bool fila = false;
    for (const Json& f : mesa["planos"])
      fila = fila || (f["a"] == a && f["e"] == true && f["fijado"] == "dentro" &&
                      std::fabs(f["i"].get<double>() - s) < 0.001 && std::fabs(f["f"].get<double>() - e) < 0.001);
    EXPECT_TRUE(fila) << quien << ": no table row of the rescued shot, in and pinned in";
  }
  EXPECT_TRUE(copia.dia_intacto()) << "a test changed the analysed day";
}

// The day spans of the cut's main track on its own clock (the analysis' corrected starts).
std::vector<std::pair<double, double>> tramos_del_corte(const Json& plan, const Json& fa) {
  std::vector<std::pair<double, double>> t;
  for (const Json& e : plan["timeline"]) {
    if (e.value("track", 0) > 0) continue;
    const double rst = fa[e["video_file"].get<std::string>()]["recording_start_time"].get<double>();
    t.emplace_back(rst + e["start"].get<double>(), rst + e["end"].get<double>());
  }
  return t;
}

// A moment of the day's cut that a clip of the other camera films too: the middle of a long shot
// of the main track (speech aside), and the other camera's clip around it.
struct MomentoVisto {
  Json plano;                           // the shot of the cut
  std::size_t otra;                     // the other camera's clip, in the day's clips
  double medio;                         // day second of the shot's middle
};
std::vector<MomentoVisto> momentos_vistos(const Json& plan, const medios_prueba::DiaEvento& ev) {
  std::vector<MomentoVisto> r;
  for (const Json& e : plan["timeline"]) {
    if (e.value("track", 0) > 0 || e.value("is_speech", false) || e["duration"].get<double>() < 10) continue;
    const auto suya =
        std::find_if(ev.tomas.begin(), ev.tomas.end(), [&](const auto& t) { return t.ruta.string() == e["video_file"]; });
    if (suya == ev.tomas.end()) continue;
    const double medio = suya->inicio_s + (e["start"].get<double>() + e["end"].get<double>()) / 2;
    for (std::size_t k = 0; k < ev.tomas.size(); ++k) {
      const auto& t = ev.tomas[k];
      if (t.camara != suya->camara && t.inicio_s + 1 < medio - 4 && medio + 4 < t.inicio_s + t.duracion_s - 1) {
        r.push_back({e, k, medio});
        break;
      }
    }
  }
  return r;
}

// The day's cut with eight workers, its analysis and the moments of it another camera films;
// none when the day was not made.
struct CorteVisto {
  Dia dia;
  Json fa;
  std::vector<MomentoVisto> momentos;
};
std::optional<CorteVisto> corte_visto(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  auto d = dia_cortado(nombre, o);
  if (!d) return std::nullopt;
  CorteVisto c{std::move(*d), Json(), {}};
  c.fa = herramientas::cargar(prueba_motor::leer(c.dia.ocho / "footage_analysis.json"));
  c.momentos = momentos_vistos(herramientas::cargar(prueba_motor::leer(c.dia.ocho / "edit_plan.json")), c.dia.ev);
  return c;
}

// A pin in on clip `t` of about six seconds of the day around `medio`: it starts on one of the
// clip's frames and ends half a frame past one, so its frame-rounded length is half a frame longer
// than the plan's.
Json pin_entre_cuadros(const medios_prueba::TomaDia& t, double medio, double fps) {
  const long long k = static_cast<long long>(std::ceil((medio - 3 - t.inicio_s) * fps));
  long long n = k + 29;
  if (n % 2 == 0) ++n;  // an odd frame, which half to even rounds up
  return {{"video_file", t.ruta.string()}, {"start", k / fps}, {"end", (n + 0.5) / fps}, {"estado", "dentro"}};
}

// Pins in at moments the other camera's shots show, their bounds between frames: each pinned
// shot keeps its span, the other camera's shot of the moment gives it up (cut around it or out),
// and no second of the day plays twice. The shots it gave up are on the table as the same moment;
// the timeline document keeps every cut on the plan's running time; the cut's account is its
// timeline's.
void comprobar_pin_en_un_momento_visto(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const SinPersonas sin;
  const auto c = corte_visto(nombre, o);
  ASSERT_TRUE(c) << "the day was not analysed and cut";
  ASSERT_GE(c->momentos.size(), 2u) << "the day's cut has no two long shots another camera films";
  // Two of them, so that two half frames would add up to a whole one.
  const std::vector<const MomentoVisto*> elegidos = {&c->momentos.front(), &c->momentos.back()};
  Json cambios = Json::array();
  for (const MomentoVisto* m : elegidos) cambios.push_back(pin_entre_cuadros(c->dia.ev.tomas[m->otra], m->medio, o.fps));

  const Copia copia(c->dia, c->dia.ocho);
  std::string consola;
  const Json plan = cortar_con_pines(copia, cambios, &consola);
  EXPECT_LE(dos_veces(tramos_del_corte(plan, c->fa)), 1e-6) << cola(consola);
  EXPECT_EQ(fallas_de_cuentas(plan, consola), std::vector<std::string>{}) << cola(consola);
  EXPECT_EQ(fallas_del_tiempo_xml(copia.proyecto / "timeline.xml", plan), std::vector<std::string>{});
  const Json mesa = mesa_de(copia);
  for (std::size_t j = 0; j < elegidos.size(); ++j) {
    const Json& p = cambios[j];
    const Json& visto = elegidos[j]->plano;
    const std::string quien = fs::path(visto["video_file"].get<std::string>()).filename().string();
    long long fijados = 0;
    for (const Json& e : plan["timeline"])
      fijados += e["video_file"] == p["video_file"] && e.value("rescatado_usuario", false) && e["start"] == p["start"] &&
                 e["end"] == p["end"];
    EXPECT_EQ(fijados, 1) << p.dump();
    // The rows of the shot the pin's moment was taken from, out and over the pin's day span.
    const long long a = archivo_en(mesa, visto["video_file"].get<std::string>());
    const double t = mesa["archivos"][static_cast<std::size_t>(a)]["t"].get<double>();
    const double pa = c->fa[p["video_file"].get<std::string>()]["recording_start_time"].get<double>() + p["start"].get<double>();
    const double pb = pa + p["end"].get<double>() - p["start"].get<double>();
    long long cedidas = 0;
    for (const Json& f : mesa["planos"]) {
      const double i0 = f["i"].get<double>(), f0 = f["f"].get<double>();
      if (f["a"] != a || f["e"] == true || i0 < visto["start"].get<double>() - 0.01 || f0 > visto["end"].get<double>() + 0.01 ||
          std::min(t + f0, pb) - std::max(t + i0, pa) <= 0.05)
        continue;
      ++cedidas;
      EXPECT_EQ(f["mot"], "mismo_momento") << quien << " " << f.dump();
      EXPECT_EQ(f["frase"], "ese momento ya se ve desde otra cámara") << quien << " " << f.dump();
    }
    EXPECT_GE(cedidas, 1) << quien << " gave nothing of the pinned moment up";
  }
  EXPECT_TRUE(copia.dia_intacto()) << "a test changed the analysed day";
}

// Two pins of one moment, one on each camera: the user asked for both, and both play (that moment
// twice, nothing else).
void comprobar_dos_pines_de_un_momento(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const SinPersonas sin;
  const auto c = corte_visto(nombre, o);
  ASSERT_TRUE(c) << "the day was not analysed and cut";
  ASSERT_FALSE(c->momentos.empty()) << "the day's cut has no long shot another camera films";
  const MomentoVisto& m = c->momentos.front();
  const medios_prueba::TomaDia& t = c->dia.ev.tomas[m.otra];
  const Json otra = pin_entre_cuadros(t, m.medio, o.fps);
  const double inicio = t.inicio_s + otra["start"].get<double>(), fin = t.inicio_s + otra["end"].get<double>();
  const auto suya = std::find_if(c->dia.ev.tomas.begin(), c->dia.ev.tomas.end(),
                                 [&](const auto& x) { return x.ruta.string() == m.plano["video_file"]; });
  const Json cambios = Json::array({otra, {{"video_file", m.plano["video_file"]}, {"start", inicio - suya->inicio_s},
                                           {"end", fin - suya->inicio_s}, {"estado", "dentro"}}});
  const Copia copia(c->dia, c->dia.ocho);
  std::string consola;
  const Json plan = cortar_con_pines(copia, cambios, &consola);
  long long fijados = 0;
  for (const Json& e : plan["timeline"]) fijados += e.value("rescatado_usuario", false);
  EXPECT_EQ(fijados, 2) << cola(consola);
  EXPECT_NEAR(dos_veces(tramos_del_corte(plan, c->fa)), fin - inicio, 0.25) << cola(consola);
  EXPECT_EQ(fallas_de_cuentas(plan, consola), std::vector<std::string>{}) << cola(consola);
  EXPECT_TRUE(copia.dia_intacto()) << "a test changed the analysed day";
}

// A pin in on the other camera just after a long shot's start: that shot gives up its head and
// the pinned moment and plays its tail, which comes after the pin in the day. The main track plays
// the day forwards, every shot later than the one before it, and no second of the day twice.
void comprobar_pin_que_recorta_otro_plano(const std::string& nombre, const medios_prueba::OpcionesDia& o) {
  const SinPersonas sin;
  const auto c = corte_visto(nombre, o);
  ASSERT_TRUE(c) << "the day was not analysed and cut";
  const Json antes = herramientas::cargar(prueba_motor::leer(c->dia.ocho / "edit_plan.json"));
  std::optional<Json> pin;
  double cola_de = 0;  // the day second the trimmed shot's tail starts at, at the latest
  for (const Json& e : antes["timeline"]) {
    if (pin) break;
    if (e.value("track", 0) > 0 || e.value("is_speech", false) || e["duration"].get<double>() < 10) continue;
    const auto suya = std::find_if(c->dia.ev.tomas.begin(), c->dia.ev.tomas.end(),
                                   [&](const auto& t) { return t.ruta.string() == e["video_file"]; });
    if (suya == c->dia.ev.tomas.end()) continue;
    const double a = suya->inicio_s + e["start"].get<double>();
    for (const auto& t : c->dia.ev.tomas) {
      if (t.camara == suya->camara || t.inicio_s + 1 > a || a + 7 > t.inicio_s + t.duracion_s - 1) continue;
      const double desde = std::ceil((a + 1 - t.inicio_s) * o.fps) / o.fps;
      pin = Json{{"video_file", t.ruta.string()}, {"start", desde}, {"end", desde + 4}, {"estado", "dentro"}};
      cola_de = t.inicio_s + desde + 4;
      break;
    }
  }
  ASSERT_TRUE(pin) << "the day's cut has no long shot another camera films from before its start";
  const Copia copia(c->dia, c->dia.ocho);
  std::string consola;
  const Json plan = cortar_con_pines(copia, Json::array({*pin}), &consola);
  const std::string cuenta = "Momentos fijados a mano: ";
  const auto en = consola.find(cuenta);
  ASSERT_NE(en, std::string::npos) << "no other camera's shot gave the pinned moment up: " << cola(consola);
  ASSERT_GE(std::stol(consola.substr(en + cuenta.size())), 1) << "no shot was trimmed: " << cola(consola);
  const auto tramos = tramos_del_corte(plan, c->fa);
  for (std::size_t i = 1; i < tramos.size(); ++i)
    EXPECT_GT(tramos[i].first, tramos[i - 1].first)
        << "shot " << i << " at " << tramos[i].first << " plays after one at " << tramos[i - 1].first << " (the pinned moment ends near "
        << cola_de << ")";
  EXPECT_LE(dos_veces(tramos), 1e-6) << cola(consola);
  EXPECT_EQ(fallas_de_cuentas(plan, consola), std::vector<std::string>{}) << cola(consola);
  EXPECT_TRUE(copia.dia_intacto()) << "a test changed the analysed day";
}

TEST(CorteDeEvento, BodaDosCamarasUnPinFueraSacaElPlano) { comprobar_pin_fuera("boda", boda()); }
TEST(CorteDeEvento, BodaDosCamarasUnPinDentroGuardaSuTramo) { comprobar_pin_dentro("boda", boda()); }
TEST(CorteDeEvento, BodaDosCamarasUnPinEnUnMomentoVistoSeVeUnaVez) { comprobar_pin_en_un_momento_visto("boda", boda()); }
TEST(CorteDeEvento, BodaDosCamarasDosPinesDeUnMomentoQuedanLosDos) { comprobar_dos_pines_de_un_momento("boda", boda()); }
TEST(CorteDeEvento, BodaDosCamarasUnPinQueRecortaOtroPlanoGuardaElOrdenDelDia) {
  comprobar_pin_que_recorta_otro_plano("boda", boda());
}

}  // namespace
