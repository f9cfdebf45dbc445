// The cut of a generated day of an event against its script: a day of speech-like sound filmed by
// two (then three) cameras over overlapping stretches, one clock off, analysed by the engine, its
// transcripts written by the analysis' own transcript code from the script's phrases, then cut
// with one and with eight workers. The cut keeps its own targets and rules: sections near their
// targets, no shot over its length, no moment of the day twice outside stacked speech angles,
// shots in day order, every phrase it touches whole and once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "ostrival/transcripcion_clip.h"
#include "transcriptor/transcriptor.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba_motor::Carpeta;

// A speech recogniser that hears the script: for a clip, every phrase said while it filmed, on
// the clip's own clock.
class ModeloGuion : public transcriptor::Modelo {
 public:
  explicit ModeloGuion(const medios_prueba::DiaEvento& ev) : ev_(ev) {}
  transcriptor::Resultado transcribe(const transcriptor::Audio& audio, const transcriptor::OpcionesTranscripcion&) override {
    const fs::path ruta = std::get<fs::path>(audio);
    transcriptor::Resultado r;
    r.second.language = "en";
    r.second.language_probability = 0.99;
    for (const auto& t : ev_.tomas) {
      if (t.ruta.filename() != ruta.filename()) continue;
      r.second.duration = t.duracion_s;
      for (const auto& f : ev_.guion) {
        const double a = f.inicio_s - t.inicio_s, b = f.fin_s - t.inicio_s;
        if (b <= 0 || a >= t.duracion_s) continue;
        transcriptor::Segmento s;
        s.start = std::max(0.0, a);
        s.end = std::min(t.duracion_s, b);
        s.text = " " + f.texto;
        s.avg_logprob = -0.2;
        s.no_speech_prob = 0.01;
        s.compression_ratio = 1.3;
        r.first.push_back(s);
      }
    }
    return r;
  }

 private:
  const medios_prueba::DiaEvento& ev_;
};

// transcripts.json of the project as the analysis writes it, every clip through its transcript code.
void escribir_transcripciones(const fs::path& proyecto, const medios_prueba::DiaEvento& ev) {
  const Json fa = herramientas::cargar(prueba_motor::leer(proyecto / "footage_analysis.json"));
  ModeloGuion modelo(ev);
  Json tr = Json::object();
  for (const auto& [video, fila] : fa.items()) tr[video] = ostrival::transcribe_audio(video, &modelo, {"en"});
  herramientas::escribir_json(proyecto / "transcripts.json", tr, herramientas::kFormaIndent2);
}

const std::vector<std::string>& narrativos() {
  static const std::vector<std::string> n = {"speech", "ceremony"};
  return n;
}

// What the cut breaks of its rules, against the day's truth; empty when it keeps them all.
std::vector<std::string> fallas_del_corte(const Json& plan, const medios_prueba::DiaEvento& ev) {
  std::vector<std::string> f;
  auto texto = [](const char* formato, auto... x) {
    char b[512];
    std::snprintf(b, sizeof b, formato, x...);
    return std::string(b);
  };
  std::map<std::string, double> dia_de;  // file name -> day second of its first frame
  for (const auto& t : ev.tomas) dia_de[t.ruta.filename().string()] = t.inicio_s;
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
    total += largo;
    objetivos += objetivo;
    if (std::fabs(largo - objetivo) > 0.25 * objetivo)
      f.push_back(texto("section %s plays %.1f s against a target of %.0f s", nombre.c_str(), largo, objetivo));
  }
  if (std::fabs(total - objetivos) > 0.25 * objetivos)
    f.push_back(texto("the cut plays %.1f s against targets adding up to %.0f s", total, objetivos));

  // Every shot within its rule, a whole speech aside (its phrases whole, a lead and a tail around).
  for (const auto& p : planos) {
    const bool narr = std::find(narrativos().begin(), narrativos().end(), p.seccion) != narrativos().end();
    const double regla = narr ? max_narr : max_clip;
    if (p.b - p.a <= regla + 0.05) continue;
    double frases = 0;
    for (const auto& x : ev.guion)
      if (x.inicio_s < p.b && x.fin_s > p.a) frases += x.fin_s - x.inicio_s;
    if (!p.habla || frases == 0 || p.b - p.a > frases + regla)
      f.push_back(texto("%s %.1f-%.1f lasts %.1f s, over its rule of %.0f s", p.nombre.c_str(), p.a, p.b, p.b - p.a, regla));
  }

  // One moment once on the main track, in day order.
  std::vector<Plano> principal;
  for (const auto& p : planos)
    if (!p.apilado) principal.push_back(p);
  for (std::size_t i = 1; i < principal.size(); ++i)
    if (principal[i].a < principal[i - 1].a - 0.05)
      f.push_back(texto("%s at day %.1f comes after %s at day %.1f", principal[i].nombre.c_str(), principal[i].a,
                        principal[i - 1].nombre.c_str(), principal[i - 1].a));
  std::vector<Plano> orden = principal;
  std::sort(orden.begin(), orden.end(), [](const Plano& x, const Plano& y) { return x.a < y.a; });
  double repetido = 0;
  for (std::size_t i = 0; i < orden.size(); ++i)
    for (std::size_t j = i + 1; j < orden.size() && orden[j].a < orden[i].b; ++j)
      repetido += std::min(orden[i].b, orden[j].b) - orden[j].a;
  if (repetido > 0.1) f.push_back(texto("%.1f s of the day are shown twice", repetido));

  // Every phrase a shot touches lies whole inside it, and is touched once on the main track.
  for (const auto& x : ev.guion) {
    int toques = 0;
    for (const auto& p : principal) {
      const double dentro = std::min(p.b, x.fin_s) - std::max(p.a, x.inicio_s);
      if (dentro <= 0.15) continue;
      ++toques;
      if (p.a > x.inicio_s + 0.15 || p.b < x.fin_s - 0.15)
        f.push_back(texto("\"%s\" (day %.1f-%.1f) is cut by %s %.1f-%.1f", x.texto.c_str(), x.inicio_s, x.fin_s,
                          p.nombre.c_str(), p.a, p.b));
    }
    if (toques > 1) f.push_back(texto("\"%s\" is heard %d times", x.texto.c_str(), toques));
  }
  return f;
}

std::string cola(const std::string& s) { return s.substr(s.size() > 4000 ? s.size() - 4000 : 0); }

// Generates, analyses and cuts one day with 1 and with 8 workers, and checks both cuts.
void cortar_y_comprobar(const medios_prueba::OpcionesDia& o) {
  Carpeta tmp;
  const auto ev = medios_prueba::evento_dia(tmp / "evento", o);
  const fs::path p1 = tmp / "uno";
  std::vector<std::string> crear = {"crear", "--proyecto", p1.string(), "--nombre", "Dia", "--audio",
                                    (ev.carpeta / "Audio").string(), "--sin-transcribir"};
  for (int n = 1; n <= o.camaras; ++n) {
    crear.push_back("--camara");
    crear.push_back(std::string(1, static_cast<char>('A' + n - 1)) + "=" + ev.camara(n).string());
  }
  auto c = prueba_motor::correr(crear);
  ASSERT_EQ(c.codigo, 0) << c.error;
  c = prueba_motor::correr({"analizar", "--proyecto", p1.string()});
  ASSERT_EQ(c.codigo, 0) << cola(c.error);
  {
    // The clocks: every clip's corrected start lies where the day put it, relative to the first.
    const Json fa = herramientas::cargar(prueba_motor::leer(p1 / "footage_analysis.json"));
    std::optional<std::pair<double, double>> base;  // (corrected start, day second)
    for (const auto& t : ev.tomas) {
      ASSERT_TRUE(fa.contains(t.ruta.string())) << t.ruta;
      const Json& fila = fa[t.ruta.string()];
      ASSERT_TRUE(fila["recording_start_time"].is_number()) << t.ruta;
      const double inicio = fila["recording_start_time"].get<double>();
      if (!base) base = std::pair{inicio, t.inicio_s};
      EXPECT_NEAR(inicio - base->first, t.inicio_s - base->second, 0.1) << t.ruta;
    }
  }
  escribir_transcripciones(p1, ev);
  const fs::path p8 = tmp / "ocho";
  fs::copy(p1, p8, fs::copy_options::recursive);
  for (const auto& [p, n] : {std::pair{p1, "1"}, std::pair{p8, "8"}}) {
    c = prueba_motor::correr({"armar", "--proyecto", p.string()}, {{"RUVO_WORKERS", n}});
    ASSERT_EQ(c.codigo, 0) << cola(c.error);
    const Json plan = herramientas::cargar(prueba_motor::leer(p / "edit_plan.json"));
    ASSERT_FALSE(plan["timeline"].empty()) << cola(c.error);
    EXPECT_EQ(fallas_del_corte(plan, ev), std::vector<std::string>{}) << n << " worker(s)\n" << cola(c.error);
  }
  EXPECT_EQ(prueba_motor::plan_sin_fecha(p1), prueba_motor::plan_sin_fecha(p8));
}

TEST(CorteDeEvento, DosCamarasUnRelojCorridoYUnaGrabadora) {
  medios_prueba::OpcionesDia o;
  o.duracion_s = 780;
  cortar_y_comprobar(o);
}

// Three cameras, camera B 24 s behind; each camera films over ten minutes of the day, what the
// clock step needs.
TEST(CorteDeEvento, TresCamaras) {
  medios_prueba::OpcionesDia o;
  o.duracion_s = 780;
  o.camaras = 3;
  o.desfase_s = -24;
  cortar_y_comprobar(o);
}

}  // namespace
