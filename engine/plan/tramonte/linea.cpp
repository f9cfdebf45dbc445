// One whole build of typed options, as `correr` lists its steps over the run's context
// (CorridaArmado): the inputs (options, tools and models, header, the analysed project brought up
// to date, the analysis read), the program's own files taken out, the rest of the inputs, the
// curves of clip measurement, the plan and its summary, the timeline XML, the run's files written
// together, the music version and the closing lines. Its console lines go through eventos::consola.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <set>
#include <system_error>

#include "ajustes_base/ajustes.h"
#include "config/interruptores.h"
#include "config/aperturas.h"
#include "eventos/consola.h"
#include "eventos/emisores.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "medios/rotaciones.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/camaras_mantenimiento.h"
#include "ostrival/orientacion_consenso.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/interrupcion.h"
#include "proyecto/estado.h"
#include "tramonte/tramonte.h"
#include "vintaloe/vintaloe.h"

namespace tramonte {

using herramientas::miembro;
using herramientas::SalidaPedida;
using herramientas::verdadero;

namespace {

std::string expandir(const std::string& p) {
  if (p.rfind("~", 0) == 0)
    if (const char* h = std::getenv("HOME")) return std::string(h) + p.substr(1);
  return p;
}

fs::path resolver(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(expandir(p), ec);
  fs::path r = fs::weakly_canonical(a, ec);
  return ec ? a : r;
}

bool es_sin_espacio(const std::exception& e) {
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) return s->code() == std::errc::no_space_on_device;
  return false;
}

// A neighbour's step: run it guarded, or announce it skipped when the engine lacks it.
template <class F>
void paso_vecino(bool presente, const std::string& etiqueta, const std::string& falta, const std::string& antes,
                 const std::string& despues, F&& f) {
  if (!presente) {
    ostrival::etapa_salteada(etiqueta, falta);
    return;
  }
  protegido(antes, despues, f);
}

// The summary line of the music version: its mode, its songs, why a directed plan was set aside.
std::string linea_de_musica(const Json& music) {
  const Json& songs = miembro(music, "songs");
  std::set<std::string> titulos;
  if (songs.is_array())
    for (const auto& s : songs) titulos.insert(miembro(s, "title").dump());
  const Json& modo = miembro(music, "mode");
  std::string l = "Music: " + (modo.is_string() ? modo.get<std::string>() : std::string("?")) + " · " +
                  std::to_string(titulos.size()) + " canción(es)";
  const Json& descartado = miembro(music, "directed_rejected");
  if (descartado.is_string()) l += " · " + descartado.get<std::string>();
  return l;
}

}  // namespace

bool protegido(const std::string& antes, const std::string& despues, const std::function<void()>& paso) {
  try {
    paso();
    return true;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const SalidaPedida&) {
    throw;
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    eventos::consola(antes + e.what() + despues);
    return false;
  }
}

std::string interfaz_rechazada(const std::string& interfaz) {
  if (interfaz == "es" || interfaz == "en") return "";
  return "argument --interfaz: invalid choice: '" + interfaz + "' (choose from 'es', 'en')";
}

Secuencia _secuencia(const std::optional<std::string>& pedido, bool terminal, const Exportador& ex) {
  Secuencia s;
  const std::string v = pedido.value_or("");
  if (v == "auto" || v == "vertical" || v == "horizontal") {
    s.etiqueta = v == "auto" ? "según el material" : v;
    return s;
  }
  auto tam = [&](int w, int h) {
    s.ancho = w;
    s.alto = h;
    s.etiqueta = std::to_string(w) + "×" + std::to_string(h);
  };
  if (v.empty()) {
    if (terminal && ex.select_sequence_preset) {
      const Preset p = ex.select_sequence_preset();
      tam(p.ancho, p.alto);
    } else {
      s.ancho = 1920;
      s.alto = 1080;
      s.etiqueta = "16:9 HD Landscape (default)";
      eventos::consola("  [Sequence] No --sequence arg, non-interactive → using 1920×1080. Pass --sequence to override.");
    }
    return s;
  }
  for (const auto& [clave, p] : ex.presets)
    if (clave == v) {
      s.ancho = p.ancho;
      s.alto = p.alto;
      s.etiqueta = p.etiqueta;
      return s;
    }
  std::string bajo = v;
  for (char& c : bajo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (bajo.find('x') != std::string::npos) {
    std::vector<std::string> piezas;
    std::size_t a = 0;
    while (true) {
      const auto b = bajo.find('x', a);
      piezas.push_back(bajo.substr(a, b == std::string::npos ? std::string::npos : b - a));
      if (b == std::string::npos) break;
      a = b + 1;
    }
    auto entero = [](const std::string& t) {
      std::size_t i = 0, j = t.size();
      while (i < j && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
      while (j > i && std::isspace(static_cast<unsigned char>(t[j - 1]))) --j;
      const std::string u = t.substr(i, j - i);
      std::size_t k = (!u.empty() && (u[0] == '+' || u[0] == '-')) ? 1 : 0;
      if (k >= u.size() || u.find_first_not_of("0123456789", k) != std::string::npos)
        throw std::invalid_argument("invalid literal for int() with base 10: '" + t + "'");
      return std::stoi(u);
    };
    if (piezas.size() < 2) throw std::invalid_argument("not enough values to unpack");
    tam(entero(piezas[0]), entero(piezas[1]));
    return s;
  }
  eventos::consola("ERROR: --sequence '" + v + "' invalid. Use 1-5 or WxH.");
  throw SalidaPedida("--sequence '" + v + "' invalid. Use 1-5 or WxH.", 1);
}

bool musica_habilitada(const fs::path& data_folder) {
  if (!config::interruptor("RUVO_MUSICA")) return false;
  std::error_code ec;
  return fs::exists(data_folder / "music_selection.json", ec);
}

namespace {

bool rotacion_sin_detector(Json& fa) {
  for (auto& [ruta, fila] : fa.items()) {
    const Json& md = filas::Metraje(fila).metadata();
    if (!md.is_object() || md.empty()) continue;
    Json& m = filas::MetrajeEditable(fila).metadata_editable();
    if (miembro(m, "rotation_v") == Json(4) && ostrival::ROTATION_V == 5 && filas::Metraje(fila).rotacion_guardada() != Json(180))
      m["rotation_v"] = ostrival::ROTATION_V;
  }
  for (auto& [ruta, fila] : fa.items()) {
    const Json& m = filas::Metraje(fila).metadata();
    if (miembro(m, "rotation_v") != Json(ostrival::ROTATION_V)) {
      std::error_code ec;
      if (fs::exists(ruta, ec)) return false;
    }
  }
  Json metas = Json::object();
  for (auto& [ruta, fila] : fa.items())
    if (const Json& md = filas::Metraje(fila).metadata(); md.is_object()) metas[ruta] = md;
  ostrival::rotar_por_camara(metas);
  for (auto& [ruta, m] : metas.items()) filas::MetrajeEditable(fa[ruta]).fijar_metadata(m);
  return true;
}

}  // namespace

bool _carga_detector(const fs::path& data_folder, const OpcionesArmado& o, const Perfiles& pf) {
  if (o.rapido) return false;
  if (o.speech_candidates || o.precalentar) return true;
  if (!config::armado_curvas() || !config::personas_analisis()) return true;
  if (musica_habilitada(data_folder)) return true;
  try {
    Json fa = proyecto::leer_analisis(data_folder);
    if (!rotacion_sin_detector(fa)) return true;
    std::error_code ec;
    if (fs::exists(data_folder / "transcripts.json", ec)) {
      const Json tr = herramientas::leer_json(data_folder / "transcripts.json");
      for (const auto& cand : vintaloe::find_candidates(fa, tr)) {
        if (cand.escena && filas::Escena(*cand.escena).tiene_presencia_orador() &&
            !filas::Escena(*cand.escena).presencia_orador_guardada().is_null())
          continue;
        if (fs::exists(cand.video, ec)) return true;
      }
    }
    const auto& faltan = pf.faltan_v2;
    if (!faltan) return true;
    const medios::Rotaciones antes = medios::ROTATIONS();
    std::size_t n = 0;
    try {
      n = faltan(data_folder, fa, true).size();
    } catch (...) {
      medios::set_rotations(antes);
      throw;
    }
    medios::set_rotations(antes);
    return n != 0;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return true;
  }
}

namespace {

// One build in progress: its options and services, its folders and inputs, the builder's call,
// the plan, and what each step leaves for the later ones. The steps of `correr` read and fill it.
struct CorridaArmado {
  CorridaArmado(const OpcionesArmado& o_, const std::function<void()>& antes_de_escribir_,
                const std::function<void()>& despues_de_escribir_, const ServiciosCorte& v_)
      : o(o_), antes_de_escribir(antes_de_escribir_), despues_de_escribir(despues_de_escribir_), v(v_), pf(v_.perfiles) {}

  const OpcionesArmado& o;
  const std::function<void()>& antes_de_escribir;
  const std::function<void()>& despues_de_escribir;
  const ServiciosCorte& v;
  const Perfiles& pf;
  Resultado res;

  fs::path data, estilo, salida;
  Secuencia seq;
  const std::string regla = std::string(60, '=');

  Json fa = Json::object();
  Json transcripts = Json::object();
  Json style_prefs = Json::object();
  Json giros_usuario = Json::object();
  std::optional<std::string> musica;
  Llamada l;

  // The run's files are written together once its XML is done; the XML is made beside the old one
  // until then, and goes with the run on every other way out.
  struct Borrador {
    fs::path ruta;
    ~Borrador() {
      std::error_code ec;
      fs::remove(ruta, ec);
    }
  };
  std::vector<std::function<void()>> al_final;
  fs::path destino, xml_nuevo;
  std::optional<Borrador> borrador;

  Json plan;
  bool con_musica = false;  // the music version is made after the writes
  bool quitar = false;      // the older timeline.xml is not this cut's: it goes
};

// The analysis corrected this clip's camera clock: by audio against the other cameras, by hand,
// or by any correction other than none.
bool reloj_corregido(const Json& fila) {
  const filas::Metraje m(fila);
  const auto metodo = m.metodo_sync();
  if (metodo == "audio_evento" || metodo == "manual") return true;
  const auto corr = m.correccion();
  return corr && *corr != 0.0;
}

// The run's header: its folders, files and sequence. The music is the --music file, else the
// approved songs of a music version.
void anunciar(const CorridaArmado& c) {
  const OpcionesArmado& o = c.o;
  const std::string musica = o.music && !o.music->empty() ? *o.music
                             : musica_habilitada(c.data)   ? (c.data / "music_selection.json").string()
                                                           : "(none)";
  eventos::consola("\n" + c.regla + "\nCaldovia — Edit Plan Builder\nData:     " + c.data.string() +
                   "\nStyle:    " + c.estilo.string() + "\nMusic:    " + musica +
                   "\nSequence: " +
                   (c.seq.ancho ? std::to_string(*c.seq.ancho) + "×" + std::to_string(*c.seq.alto) : c.seq.etiqueta) +
                   (o.escalar ? " · clips escalados" : "") + "\nOutput:   " + c.salida.string() + "\n" + c.regla + "\n");
}

// Inputs: the options checked, the folders, the tools and models, the sequence and the header.
void preparar(CorridaArmado& c) {
  const OpcionesArmado& o = c.o;
  if (const std::string m = interfaz_rechazada(o.interfaz); !m.empty()) {
    std::cerr << "tramonte: error: " << m << std::endl;
    throw SalidaPedida("tramonte: error: " + m, 2);
  }
  c.data = resolver(o.data_folder);
  if (c.v.proyecto.sugerencias_registrar)
    protegido("  [WARN] no se pudo registrar el proyecto en las sugerencias (", ")",
              [&] { c.v.proyecto.sugerencias_registrar(c.data); });
  c.estilo = resolver(o.style);
  c.salida = o.output && !o.output->empty() ? resolver(*o.output) : c.data / "edit_plan.json";

  herramientas::verificar();
  herramientas::verificar_modelos(std::nullopt, _carga_detector(c.data, o, c.pf), {.detector = c.v.cargar_detector});

  c.seq = _secuencia(o.sequence, ::isatty(0) == 1, c.v.exportador);
  anunciar(c);
}

// What the analysed project is brought up to date with before its files are read: orientation,
// camera models, speaker presence, the previous run's profiles and the previous cut's record.
// Each is guarded: a failure is announced and the build goes on.
void pasos_previos(const CorridaArmado& c) {
  const fs::path& data = c.data;
  const Perfiles& pf = c.pf;
  protegido("  [Rotation] no se pudo revisar la orientación (", ")", [&] {
    ostrival::ensure_rotation(data, c.v.detector, ostrival::nombre_detector_actual());
  });
  protegido("  [Cámara] no se pudo leer el modelo de cámara (", ")", [&] { ostrival::ensure_modelo_camara(data); });
  protegido("  [Speaker] check no disponible (", ") — se usan reglas estrictas de fallback",
            [&] {
              vintaloe::ensure_speaker_presence(data, c.v.detector, ostrival::nombre_detector_actual());
            });
  paso_vecino(static_cast<bool>(pf.load_profile_cache), "Caché", "sin caché de perfiles en este motor", "  [Caché] no disponible (",
              ")", [&] {
                const long long n = pf.load_profile_cache(data);
                if (n) eventos::consola("  [Caché] " + std::to_string(n) + " perfil(es) reutilizados de la corrida anterior");
              });
  paso_vecino(static_cast<bool>(c.v.proyecto.ensure_marnepo), "Zudov", "sin registro del corte anterior en este motor",
              "  [Zudov] no se pudo registrar el corte anterior (", ")", [&] { c.v.proyecto.ensure_marnepo(data); });
}

// Own cleanup: the files the program made itself (under a "Caldovia" folder) stay out of the cut.
void quitar_propios(CorridaArmado& c) {
  Json limpio = Json::object();
  long long propios = 0;
  for (auto& [ruta, fila] : c.fa.items()) {
    bool propio = false;
    for (const auto& parte : fs::path(ruta)) propio = propio || parte == "Caldovia";
    if (propio) ++propios; else limpio[ruta] = std::move(fila);
  }
  c.fa = std::move(limpio);
  if (propios)
    eventos::consola("  [Cargando] " + std::to_string(propios) + " archivo(s) generados por el programa, fuera del corte");
}

// Several cameras and not one clock offset nor correction: the order by recording time may be
// wrong, and the user is told so.
void avisar_relojes(const Json& fa) {
  std::set<std::string> camaras;
  for (const auto& [ruta, fila] : fa.items()) {
    const Json& c = filas::Metraje(fila).camara_guardada();
    if (c.is_string() && !c.get<std::string>().empty()) camaras.insert(c.get<std::string>());
  }
  if (camaras.size() <= 1) return;
  bool ceros = false, nulos = false, otros = false, relojes = false;
  for (const auto& [ruta, fila] : fa.items()) {
    const filas::Metraje m(fila);
    const Json t = m.tiene_desfase() ? m.desfase_guardado() : Json(0.0);
    if (t.is_null()) nulos = true;
    else if (t.is_number() && t.get<double>() == 0.0) ceros = true;
    else otros = true;
    relojes = relojes || reloj_corregido(fila);
  }
  if (!otros && !relojes && ceros != nulos)
    eventos::consola("  [WARNING] " + std::to_string(camaras.size()) + " cameras detected but no calibration offsets applied.\n" +
                     "            Clock drift not corrected — chronological order may be wrong.\n" +
                     "            Create calibration.json or use --cam-offset in ostrival.");
}

// The user's rotations of rotation_overrides.json ({} without the file); one that is not an object
// ends the build.
Json giros_del_usuario(const fs::path& data) {
  Json giros = Json::object();
  const fs::path r = data / "rotation_overrides.json";
  std::error_code ec;
  if (fs::exists(r, ec)) giros = herramientas::leer_json(r);
  if (!giros.is_object()) throw std::runtime_error("rotation_overrides.json no es un objeto JSON");
  if (!giros.empty()) eventos::consola("  [Rotation] Overrides: " + herramientas::volcar(giros));
  return giros;
}

// Inputs: the analysis as the analysis left it; a damaged one ends the build with its own error.
void leer_analisis(CorridaArmado& c) { c.fa = proyecto::leer_analisis(c.data); }

// Inputs: the analysis counted, the transcripts, the style, the clocks, the user's rotations. A
// build without analysed footage ends here.
void cargar_entradas(CorridaArmado& c) {
  eventos::consola("  [Cargando] footage_analysis.json… " + std::to_string(c.fa.size()) + " archivos");
  c.transcripts = load_json(c.data / "transcripts.json");
  if (!c.transcripts.is_object()) c.transcripts = Json::object();
  eventos::consola("  [Cargando] transcripts.json… " + std::to_string(c.transcripts.size()) + " transcripciones");
  c.style_prefs = load_style_prefs(c.estilo);
  avisar_relojes(c.fa);

  if (c.fa.empty()) {
    eventos::consola("\nERROR: No footage analysis found at " + (c.data / "footage_analysis.json").string() + "\nRun ostrival first.");
    throw SalidaPedida("No footage analysis found at " + (c.data / "footage_analysis.json").string(), 1);
  }
  eventos::consola("  Loaded " + std::to_string(c.fa.size()) + " file(s), " + std::to_string(c.transcripts.size()) +
                   " transcript(s)\n");

  c.giros_usuario = giros_del_usuario(c.data);
  c.musica = c.o.music && !c.o.music->empty() ? c.o.music : std::nullopt;
}

// The builder run on the loaded inputs with the run's call `l`.
Json construir(CorridaArmado& c, const Llamada& l) {
  return tramonte(c.v, c.fa, c.transcripts, c.style_prefs, c.salida, c.musica, c.giros_usuario, l);
}

// The speech probe: the builder writes the speech candidates, no plan.
void sondear_discursos(CorridaArmado& c) {
  Llamada l;
  l.speech_probe = c.data;
  l.no_speech = c.o.no_speech;
  construir(c, l);
}

// The builder's call with the user's answers on speech files: denied ones are cut as b-roll.
Llamada con_respuestas_de_discursos(const fs::path& data) {
  Llamada l;
  l.demoted.emplace();
  l.confirmed.emplace();
  bool ilegibles = false;
  const Json respuestas = load_speech_overrides(data, &ilegibles);
  // Unreadable answers count as none; the user hears it, the file stays as it is.
  if (ilegibles) eventos::aviso("proyecto_danado", Json{{"archivo", "speech_overrides.json"}});
  if (respuestas.is_object())
    for (const auto& [ruta, r] : respuestas.items()) {
      if (r == Json(false)) l.demoted->insert(ruta);
      if (r == Json(true)) l.confirmed->insert(ruta);
    }
  if (!l.demoted->empty())
    eventos::consola("  [SpeechGate] " + std::to_string(l.demoted->size()) +
                     " archivo(s) desmentidos como discurso → se cortan como b-roll normal");
  return l;
}

// The user's colour marks read, the builder's call with the speech answers, the curve mode of
// clip measurement set from the settings.
void preparar_llamada(CorridaArmado& c) {
  paso_vecino(static_cast<bool>(c.v.proyecto.importar_marcas), "Marcas", "sin lectura de marcas de color en este motor",
              "  [Marcas] no se pudieron leer las marcas de color (", ")", [&] { c.v.proyecto.importar_marcas(c.data); });
  c.l = con_respuestas_de_discursos(c.data);
  c.l.no_speech = c.o.no_speech;
  // A quick rebuild (the table's controls moved) cuts on the grid of the cut it replaces, so the
  // shots the table showed keep their spans; an unreadable or older plan keeps none.
  if (c.o.rapido) {
    try {
      const Json previo = herramientas::leer_json(c.salida);
      const Json& rejilla = miembro(previo, "rejilla");
      if (rejilla.is_object()) c.l.rejilla = rejilla;
      c.l.piso = piso_del_corte(previo);
      if (previo.is_object()) c.l.sobrantes = sobrantes_del_corte(previo);
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
    }
  }
  if (config::armado_curvas() && c.pf.armado_desde_curvas) c.pf.armado_desde_curvas(c.data);
}

// Pre-measurement: the builder measures the clips' quality, no plan.
void precalentar(CorridaArmado& c) {
  c.l.precalentar = true;
  construir(c, c.l);
}

// The VERSION 2 curves (people included) of the clips measured before without them; false when
// they cannot be measured, and the build goes the exact way.
bool medir_v2(const CorridaArmado& c, const std::vector<std::string>& vids, double paso) {
  const Perfiles& pf = c.pf;
  try {
    const long long n = pf.ensure_v2(
        c.data, vids, paso, config::personas_analisis(),
        [](long long k) {
          eventos::etapa("armar", "curvas");
          eventos::consola("  [Curvas] " + std::to_string(k) + " clip(s) analizados antes: se miden para armar desde las curvas");
        },
        [] { eventos::etapa("armar", "gente"); },
        [](long long h, long long t) { eventos::progreso(h, t, "cuadros"); });
    if (n) eventos::consola("  [Curvas] " + std::to_string(n) + " curva(s) VERSION 2 medidas");
    return true;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const SalidaPedida&) {
    throw;
  } catch (const std::exception& e) {
    if (pf.armado_desde_curvas) pf.armado_desde_curvas(std::nullopt);
    eventos::consola("  [Curvas] no se pudo medir lo que falta para armar desde las curvas (" + herramientas::tipo_error(e) +
                     ": " + e.what() + "); se arma por el camino exacto");
    return false;
  }
}

// The curves of the cut's videos, each under its rotation: VERSION 2 when the build is made from
// them, else the plain ones; the fast build reads its profiles from them.
void medir_curvas(const CorridaArmado& c) {
  const Perfiles& pf = c.pf;
  Json giros = Json::object();
  for (const auto& [ruta, fila] : c.fa.items()) {
    giros[ruta] = filas::Metadatos(filas::Metraje(fila).metadata()).rotacion_guardada_o_cero();
  }
  medios::set_rotations(giros);
  std::vector<std::string> vids;
  for (const auto& [ruta, fila] : c.fa.items())
    if (!filas::Metraje(fila).es_foto()) vids.push_back(ruta);
  if (!pf.ensure_curvas && !pf.ensure_v2) {
    ostrival::etapa_salteada("Curvas", "sin curvas de medición en este motor");
    return;
  }
  const double paso = pf.paso_carpeta ? pf.paso_carpeta(c.data) : 0.0;
  const bool v2 = config::armado_curvas() && !c.o.rapido && pf.ensure_v2 && medir_v2(c, vids, paso);
  if (!v2 && pf.ensure_curvas) {
    std::function<void(long long)> al_faltar;
    if (c.o.rapido) al_faltar = [](long long) { eventos::aviso("armado_completo"); };
    pf.ensure_curvas(c.data, vids, paso, al_faltar);
  }
  if ((c.o.rapido || config::interruptor("RUVO_CURVAS")) && pf.usar_curvas) pf.usar_curvas(c.data);
}

// Plan: the builder's run with its writes held back, the openings count, the profile cache kept,
// the summary and the music line.
void armar_plan(CorridaArmado& c) {
  c.l.al_final = &c.al_final;
  c.destino = c.data / "timeline.xml";
  c.xml_nuevo = c.data / ".timeline.xml.nuevo";
  c.borrador.emplace(CorridaArmado::Borrador{c.xml_nuevo});

  eventos::consola("Building edit plan…");
  config::reiniciar_aperturas();
  c.plan = construir(c, c.l);
  eventos::consola("  " + config::aperturas_texto());
  if (c.pf.save_profile_cache) {
    try {
      c.pf.save_profile_cache();
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
    }
  }
  print_summary(c.plan);
  const Json& music = miembro(c.plan, "music");
  c.con_musica = musica_habilitada(c.data);  // the music version says its own line below
  if (verdadero(miembro(music, "file")))
    eventos::consola("\nMusic: " + filas::nombre_musica_guardado(music).get<std::string>() + "  (" + music["format"].get<std::string>() +
                     ")\n  Sync: " + herramientas::volcar(music["sync_strategy"]));
  else if (!c.con_musica)
    eventos::consola("\nMusic: NOT SET — drop .mp3/.wav/.aiff into <footage>/music/ and re-run");
}

// Microphone audio of the cut's shots: the recorder records and each shot's replacement. A
// failure keeps the records read so far and the cameras' own sound.
void audio_de_microfonos(const CorridaArmado& c, const Json& timeline, Json& fichas, Json& reemplazos) {
  const Exportador& ex = c.v.exportador;
  try {
    if (ex.registros_microfonos) fichas = ex.registros_microfonos(c.data);
    if (c.v.etapas.finales) {
      // The build's last steps placed each shot's recorder audio under `velandra`: the same
      // plan over the same records, so it is not worked out (and its levels decoded) again.
      for (std::size_t i = 0; i < timeline.size(); ++i) {
        const Json& r = miembro(timeline[i], "velandra");
        if (r.is_object() && !r.empty()) reemplazos[std::to_string(i)] = r;
      }
    } else if (ex.reemplazos_microfonos) {
      reemplazos = ex.reemplazos_microfonos(timeline, fichas, c.data);
    }
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    reemplazos = Json::object();
    eventos::consola(std::string("  [audio] no se usó el audio de micrófonos: ") + e.what());
  }
}

// The sequence size the material chooses, when none was asked for.
void tamano_de_secuencia(CorridaArmado& c, const Json& timeline) {
  if (c.seq.ancho) return;
  const Exportador& ex = c.v.exportador;
  if (!ex.secuencia_para) throw std::runtime_error("el exportador no elige el tamaño de la secuencia");
  const auto [w, h] = ex.secuencia_para(timeline, c.o.sequence.value_or(""));
  c.seq.ancho = w;
  c.seq.alto = h;
  eventos::consola("  [Sequence] " + c.seq.etiqueta + " → " + std::to_string(w) + "×" + std::to_string(h));
}

// The timeline XML of the cut, written beside the old one.
void escribir_xml(CorridaArmado& c, const Json& timeline) {
  const Exportador& ex = c.v.exportador;
  ArgumentosXml a;
  Json fichas = Json::object();
  Json reemplazos = Json::object();
  audio_de_microfonos(c, timeline, fichas, reemplazos);
  a.orden_camaras = ex.orden_del_proyecto ? ex.orden_del_proyecto(c.data) : std::nullopt;
  eventos::etapa("armar", "xml");
  tamano_de_secuencia(c, timeline);
  auto girar = [&](const Json& x) { return ex.girar_para_premiere ? ex.girar_para_premiere(x, c.fa) : x; };
  a.seq_w = *c.seq.ancho;
  a.seq_h = *c.seq.alto;
  a.escalar = c.o.escalar;
  a.idioma = c.o.interfaz;
  const Json& plan = c.plan;
  const Json descartes = filas::descartes(plan).is_array() ? filas::descartes(plan) : Json::array();
  a.rejected_clips = girar(descartes);
  a.run = plan.contains("run") && plan["run"].is_number_integer() ? plan["run"].get<long long>() : 1;
  a.reemplazos = reemplazos;
  a.velandra = fichas;
  if (ex.sin_modelo_microfonos) a.sin_modelo = ex.sin_modelo_microfonos(c.data);
  a.info_archivos = _info_archivos(c.fa);
  // The files the media index knows or finds to carry no audio, among the cut's and the discards'.
  std::vector<std::string> pedir;
  for (const Json& t : timeline) pedir.push_back(filas::Tramo(t).video_exigido());
  for (const Json& d : descartes)
    if (filas::Tramo(d).video_guardado().is_string()) pedir.push_back(filas::Tramo(d).video());
  if (ex.sin_audio) a.sin_audio = ex.sin_audio(c.data, pedir);
  for (const auto& [ruta, fila] : c.fa.items()) {
    const Json& cam = filas::Metraje(fila).camara_guardada();
    a.camaras[ruta] = cam.is_string() ? cam : Json("");
  }
  a.destino = c.destino;
  ex.build_xml(girar(timeline), c.xml_nuevo, a);
}

// XML: the timeline XML of the cut. A cut with nothing to export must not keep an older file for
// its XML; an export that fails keeps it.
void exportar_xml(CorridaArmado& c) {
  const Json timeline = filas::linea(c.plan).is_array() ? filas::linea(c.plan) : Json::array();
  c.res.corte_vacio = timeline.empty();
  if (timeline.empty()) {
    eventos::consola("[WARN] timeline empty — timeline.xml not written");
    c.res.sin_xml = "el corte no tiene planos";
    c.quitar = true;
  } else if (!c.v.exportador.presente()) {
    ostrival::etapa_salteada("XML", "sin exportador de la secuencia en este motor: timeline.xml no se escribió");
    c.res.sin_xml = "sin exportador de la secuencia en este motor: timeline.xml no se escribió";
    c.quitar = true;
  } else {
    try {
      escribir_xml(c, timeline);
      c.res.xml = c.destino;
    } catch (const plataforma::Interrupcion&) {
      throw;
    } catch (const SalidaPedida&) {
      throw;
    } catch (const std::exception& e) {
      if (es_sin_espacio(e)) throw;
      // The older XML is replaced only by a new one: a failed export leaves it as it was.
      eventos::consola(std::string("[WARN] Could not export timeline.xml: ") + e.what());
      c.res.sin_xml = e.what();
    }
  }
}

// The run's files written together, past the engine's point of no return: the plan and its run
// number, then the XML in place of the old one (or the old one removed); then the way back.
void escribir(CorridaArmado& c) {
  if (c.antes_de_escribir) c.antes_de_escribir();
  for (const auto& escritura : c.al_final) escritura();
  eventos::consola("\n[OK] edit_plan.json → " + c.salida.string());
  std::error_code ec;
  if (c.res.xml) {
    fs::rename(c.xml_nuevo, c.destino);
    eventos::consola("[OK] timeline.xml → " + c.destino.string());
  } else if (c.quitar && fs::remove(c.destino, ec)) {
    eventos::consola("  [XML] timeline.xml anterior borrado: no corresponde a este corte");
  }
  if (c.despues_de_escribir) c.despues_de_escribir();
}

// The music plan and its XML over a copy of the plan; returns the summary line of the version.
// Without a music planner in this engine nothing is written.
void escribir_version_musical(const CorridaArmado& c, std::string& linea_musica) {
  if (!c.v.ensure_music) return;
  const Exportador& ex = c.v.exportador;
  Json copia = c.plan;
  const Json musical = c.v.ensure_music(copia, c.data);
  if (musical.is_null()) {
    linea_musica = "Music: ninguna canción aprobada en music_selection.json";
    return;
  }
  herramientas::escribir_json(c.data / "edit_plan_music.json", musical, herramientas::kFormaIndent2);
  if (!ex.presente()) throw std::runtime_error("sin exportador de la secuencia: timeline_music.xml no se escribió");
  ArgumentosXml a;
  a.seq_w = c.seq.ancho.value_or(1920);
  a.seq_h = c.seq.alto.value_or(1080);
  a.escalar = c.o.escalar;
  a.idioma = c.o.interfaz;
  a.music = miembro(musical, "music");
  a.info_archivos = _info_archivos(c.fa);
  a.orden_camaras = ex.orden_del_proyecto ? ex.orden_del_proyecto(c.data) : std::nullopt;
  const Json tl = filas::linea(musical);
  ex.build_xml(ex.girar_para_premiere ? ex.girar_para_premiere(tl, c.fa) : tl, c.data / "timeline_music.xml", a);
  eventos::consola("[OK] timeline_music.xml → " + (c.data / "timeline_music.xml").string());
  linea_musica = linea_de_musica(a.music);
}

// Music version: the clip profiles of the plan, then the music plan and its XML; each guarded,
// and the line that says what came of it.
void version_musical(const CorridaArmado& c) {
  const Perfiles& pf = c.pf;
  std::string linea_musica = "Music: no aplicada";
  protegido("[WARN] clip_profiles no generados: ", "", [&] {
    if (pf.usar_curvas) pf.usar_curvas(std::nullopt);
    if (pf.armado_desde_curvas) pf.armado_desde_curvas(std::nullopt);
    if (!pf.ensure_clip_profiles) throw std::runtime_error("sin perfiles de clip en este motor");
    pf.ensure_clip_profiles(c.plan, c.data);
  });
  protegido("[WARN] Música no aplicada: ", "", [&] { escribir_version_musical(c, linea_musica); });
  eventos::consola("\n" + linea_musica);
}

// End: where the user finds the cut.
void despedir(const CorridaArmado& c) {
  eventos::consola("\n" + c.regla + "\nPREMIERE: abre panel 'CALDOVIA' → el XML se importa automático.\n" +
                   "  → Busca 'Level 1 Cut' en carpeta 'secuencias' (raíz del proyecto).\n" + c.regla + "\n");
}

Resultado correr(const OpcionesArmado& o, const ServiciosCorte& servicios, const std::function<void()>& antes_de_escribir,
                 const std::function<void()>& despues_de_escribir) {
  CorridaArmado c(o, antes_de_escribir, despues_de_escribir, servicios);
  preparar(c);
  pasos_previos(c);
  leer_analisis(c);
  quitar_propios(c);
  cargar_entradas(c);
  if (o.speech_candidates) {
    sondear_discursos(c);
    return c.res;
  }
  preparar_llamada(c);
  if (o.precalentar) {
    precalentar(c);
    return c.res;
  }
  protegido("  [Curvas] no disponibles (", ") — se mide el video", [&] { medir_curvas(c); });
  armar_plan(c);
  exportar_xml(c);
  escribir(c);
  if (c.con_musica) version_musical(c);
  despedir(c);
  return c.res;
}

}  // namespace

Resultado armar(const OpcionesArmado& o, const ServiciosCorte& servicios, const std::function<void()>& antes_de_escribir,
                const std::function<void()>& despues_de_escribir) {
  // The two profiling modes are module-wide state of clip measurement: off again on every way out.
  struct Apagar {
    const Perfiles& pf;
    ~Apagar() {
      try {
        if (pf.usar_curvas) pf.usar_curvas(std::nullopt);
      } catch (...) {
      }
      try {
        if (pf.armado_desde_curvas) pf.armado_desde_curvas(std::nullopt);
      } catch (...) {
      }
    }
  } apagar{servicios.perfiles};
  return correr(o, servicios, antes_de_escribir, despues_de_escribir);
}

}  // namespace tramonte
