// One whole build of typed options and the order of its steps: tool and model check, the analysed
// project brought up to date, the inputs loaded and checked, the curve modes of clip measurement,
// the build, the summary, the timeline XML and the music version.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <set>
#include <system_error>

#include "ajustes_base/ajustes.h"
#include "config/interruptores.h"
#include "config/aperturas.h"
#include "eventos/emisores.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "filas/metraje.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/camaras_mantenimiento.h"
#include "ostrival/orientacion_consenso.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/interrupcion.h"
#include "quibrano/rotacion.h"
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
    std::cout << antes << e.what() << despues << std::endl;
    return false;
  }
}

std::string interfaz_rechazada(const std::string& interfaz) {
  if (interfaz == "es" || interfaz == "en") return "";
  return "argument --interfaz: invalid choice: '" + interfaz + "' (choose from 'es', 'en')";
}

Secuencia _secuencia(const std::optional<std::string>& pedido, bool terminal) {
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
    const auto& ex = vecinos().exportador;
    if (terminal && ex.select_sequence_preset) {
      const Preset p = ex.select_sequence_preset();
      tam(p.ancho, p.alto);
    } else {
      s.ancho = 1920;
      s.alto = 1080;
      s.etiqueta = "16:9 HD Landscape (default)";
      std::cout << "  [Sequence] No --sequence arg, non-interactive → using 1920×1080. Pass --sequence to override." << std::endl;
    }
    return s;
  }
  for (const auto& [clave, p] : vecinos().exportador.presets)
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
  std::cout << "ERROR: --sequence '" << v << "' invalid. Use 1-5 or WxH." << std::endl;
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
    if (!fila.is_object() || !fila.contains("metadata") || !fila["metadata"].is_object() || fila["metadata"].empty()) continue;
    Json& m = fila["metadata"];
    if (miembro(m, "rotation_v") == Json(4) && ostrival::ROTATION_V == 5 && miembro(m, "video_rotation") != Json(180))
      m["rotation_v"] = ostrival::ROTATION_V;
  }
  for (auto& [ruta, fila] : fa.items()) {
    const Json& m = miembro(fila, "metadata");
    if (miembro(m, "rotation_v") != Json(ostrival::ROTATION_V)) {
      std::error_code ec;
      if (fs::exists(ruta, ec)) return false;
    }
  }
  Json metas = Json::object();
  for (auto& [ruta, fila] : fa.items())
    if (fila.is_object() && fila.contains("metadata") && fila["metadata"].is_object()) metas[ruta] = fila["metadata"];
  ostrival::rotar_por_camara(metas);
  for (auto& [ruta, m] : metas.items()) fa[ruta]["metadata"] = m;
  return true;
}

}  // namespace

bool _carga_detector(const fs::path& data_folder, const OpcionesArmado& o) {
  if (o.rapido) return false;
  if (o.speech_candidates || o.precalentar) return true;
  if (!config::armado_curvas() || !config::personas_analisis()) return true;
  if (musica_habilitada(data_folder)) return true;
  try {
    Json fa = herramientas::leer_json(data_folder / "footage_analysis.json");
    if (!fa.is_object()) return true;
    if (!rotacion_sin_detector(fa)) return true;
    std::error_code ec;
    if (fs::exists(data_folder / "transcripts.json", ec)) {
      const Json tr = herramientas::leer_json(data_folder / "transcripts.json");
      for (const auto& cand : vintaloe::find_candidates(fa, tr)) {
        if (cand.escena && cand.escena->is_object() && cand.escena->contains("speaker_presence") &&
            !(*cand.escena)["speaker_presence"].is_null())
          continue;
        if (fs::exists(cand.video, ec)) return true;
      }
    }
    const auto& faltan = vecinos().perfiles.faltan_v2;
    if (!faltan) return true;
    const quibrano::Rotaciones antes = quibrano::ROTATIONS();
    std::size_t n = 0;
    try {
      n = faltan(data_folder, fa, true).size();
    } catch (...) {
      quibrano::set_rotations(antes);
      throw;
    }
    quibrano::set_rotations(antes);
    return n != 0;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return true;
  }
}

namespace {

// The analysis corrected this clip's camera clock: by audio against the other cameras, by hand,
// or by any correction other than none.
bool reloj_corregido(const Json& fila) {
  const Json& metodo = miembro(fila, "sync_method");
  if (metodo.is_string() && (metodo == "audio_evento" || metodo == "manual")) return true;
  const Json& corr = miembro(fila, "sync_correction_s");
  return corr.is_number() && corr.get<double>() != 0.0;
}

// The run's header: its folders, files and sequence.
void anunciar(const OpcionesArmado& o, const fs::path& data, const fs::path& estilo, const Secuencia& seq,
              const fs::path& salida, const std::string& regla) {
  std::cout << "\n" << regla << "\nCaldovia — Edit Plan Builder\nData:     " << data.string() << "\nStyle:    " << estilo.string()
            << "\nMusic:    " << (o.music && !o.music->empty() ? *o.music : "(none)") << "\nSequence: "
            << (seq.ancho ? std::to_string(*seq.ancho) + "×" + std::to_string(*seq.alto) : seq.etiqueta)
            << (o.escalar ? " · clips escalados" : "") << "\nOutput:   " << salida.string() << "\n"
            << regla << "\n" << std::endl;
}

// What the analysed project is brought up to date with before its files are read: orientation,
// camera models, speaker presence, the previous run's profiles and the previous cut's record.
// Each is guarded: a failure is announced and the build goes on.
void pasos_previos(const fs::path& data) {
  const Vecinos& v = vecinos();
  const Perfiles& pf = v.perfiles;
  protegido("  [Rotation] no se pudo revisar la orientación (", ")", [&] { ostrival::ensure_rotation(data); });
  protegido("  [Cámara] no se pudo leer el modelo de cámara (", ")", [&] { ostrival::ensure_modelo_camara(data); });
  protegido("  [Speaker] check no disponible (", ") — se usan reglas estrictas de fallback",
            [&] { vintaloe::ensure_speaker_presence(data); });
  paso_vecino(static_cast<bool>(pf.load_profile_cache), "Caché", "sin caché de perfiles en este motor", "  [Caché] no disponible (",
              ")", [&] {
                const long long n = pf.load_profile_cache(data);
                if (n) std::cout << "  [Caché] " << n << " perfil(es) reutilizados de la corrida anterior" << std::endl;
              });
  paso_vecino(static_cast<bool>(v.proyecto.ensure_marnepo), "Zudov", "sin registro del corte anterior en este motor",
              "  [Zudov] no se pudo registrar el corte anterior (", ")", [&] { v.proyecto.ensure_marnepo(data); });
}

// The user's rotations of rotation_overrides.json ({} without the file); one that is not an object
// ends the build.
Json giros_del_usuario(const fs::path& data) {
  Json giros = Json::object();
  const fs::path r = data / "rotation_overrides.json";
  std::error_code ec;
  if (fs::exists(r, ec)) giros = herramientas::leer_json(r);
  if (!giros.is_object()) throw std::runtime_error("rotation_overrides.json no es un objeto JSON");
  if (!giros.empty()) std::cout << "  [Rotation] Overrides: " << herramientas::volcar(giros) << std::endl;
  return giros;
}

// The builder's call with the user's answers on speech files: denied ones are cut as b-roll.
Llamada con_respuestas_de_discursos(const fs::path& data) {
  Llamada l;
  l.demoted.emplace();
  l.confirmed.emplace();
  const Json respuestas = load_speech_overrides(data);
  if (respuestas.is_object())
    for (const auto& [ruta, r] : respuestas.items()) {
      if (r == Json(false)) l.demoted->insert(ruta);
      if (r == Json(true)) l.confirmed->insert(ruta);
    }
  if (!l.demoted->empty())
    std::cout << "  [SpeechGate] " << l.demoted->size() << " archivo(s) desmentidos como discurso → se cortan como b-roll normal"
              << std::endl;
  return l;
}

Resultado correr(const OpcionesArmado& o, const std::function<void()>& antes_de_escribir) {
  const Vecinos& v = vecinos();
  const Perfiles& pf = v.perfiles;
  if (const std::string m = interfaz_rechazada(o.interfaz); !m.empty()) {
    std::cerr << "tramonte: error: " << m << std::endl;
    throw SalidaPedida("tramonte: error: " + m, 2);
  }
  Resultado res;

  const fs::path data = resolver(o.data_folder);
  if (v.proyecto.sugerencias_registrar)
    protegido("  [WARN] no se pudo registrar el proyecto en las sugerencias (", ")",
              [&] { v.proyecto.sugerencias_registrar(data); });
  const fs::path estilo = resolver(o.style);
  const fs::path salida = o.output && !o.output->empty() ? resolver(*o.output) : data / "edit_plan.json";

  herramientas::verificar();
  herramientas::verificar_modelos(std::nullopt, _carga_detector(data, o));

  Secuencia seq = _secuencia(o.sequence, ::isatty(0) == 1);

  const std::string regla(60, '=');
  anunciar(o, data, estilo, seq, salida, regla);
  pasos_previos(data);

  Json fa = load_json(data / "footage_analysis.json");
  if (!fa.is_object()) fa = Json::object();
  {
    Json limpio = Json::object();
    long long propios = 0;
    for (auto& [ruta, fila] : fa.items()) {
      bool propio = false;
      for (const auto& parte : fs::path(ruta)) propio = propio || parte == "Caldovia";
      if (propio) ++propios; else limpio[ruta] = std::move(fila);
    }
    fa = std::move(limpio);
    if (propios) std::cout << "  [Cargando] " << propios << " archivo(s) generados por el programa, fuera del corte" << std::endl;
  }
  std::cout << "  [Cargando] footage_analysis.json… " << fa.size() << " archivos" << std::endl;
  Json transcripts = load_json(data / "transcripts.json");
  if (!transcripts.is_object()) transcripts = Json::object();
  std::cout << "  [Cargando] transcripts.json… " << transcripts.size() << " transcripciones" << std::endl;
  const Json style_prefs = load_style_prefs(estilo);

  {
    std::set<std::string> camaras;
    for (const auto& [ruta, fila] : fa.items()) {
      const Json& c = filas::Metraje(fila).camara_guardada();
      if (c.is_string() && !c.get<std::string>().empty()) camaras.insert(c.get<std::string>());
    }
    if (camaras.size() > 1) {
      bool ceros = false, nulos = false, otros = false, relojes = false;
      for (const auto& [ruta, fila] : fa.items()) {
        const Json t = fila.is_object() && fila.contains("time_offset_applied") ? fila["time_offset_applied"] : Json(0.0);
        if (t.is_null()) nulos = true;
        else if (t.is_number() && t.get<double>() == 0.0) ceros = true;
        else otros = true;
        relojes = relojes || reloj_corregido(fila);
      }
      if (!otros && !relojes && ceros != nulos)
        std::cout << "  [WARNING] " << camaras.size() << " cameras detected but no calibration offsets applied.\n"
                  << "            Clock drift not corrected — chronological order may be wrong.\n"
                  << "            Create calibration.json or use --cam-offset in ostrival." << std::endl;
    }
  }

  if (fa.empty()) {
    std::cout << "\nERROR: No footage analysis found at " << (data / "footage_analysis.json").string() << "\nRun ostrival first."
              << std::endl;
    throw SalidaPedida("No footage analysis found at " + (data / "footage_analysis.json").string(), 1);
  }
  std::cout << "  Loaded " << fa.size() << " file(s), " << transcripts.size() << " transcript(s)\n" << std::endl;

  const Json giros_usuario = giros_del_usuario(data);
  const std::optional<std::string> musica = o.music && !o.music->empty() ? o.music : std::nullopt;

  if (o.speech_candidates) {
    Llamada l;
    l.speech_probe = data;
    l.no_speech = o.no_speech;
    tramonte(fa, transcripts, style_prefs, salida, musica, giros_usuario, l);
    return res;
  }

  paso_vecino(static_cast<bool>(v.proyecto.importar_marcas), "Marcas", "sin lectura de marcas de color en este motor",
              "  [Marcas] no se pudieron leer las marcas de color (", ")", [&] { v.proyecto.importar_marcas(data); });

  Llamada l = con_respuestas_de_discursos(data);
  l.no_speech = o.no_speech;

  if (config::armado_curvas() && pf.armado_desde_curvas) pf.armado_desde_curvas(data);

  if (o.precalentar) {
    l.precalentar = true;
    tramonte(fa, transcripts, style_prefs, salida, musica, giros_usuario, l);
    return res;
  }

  protegido("  [Curvas] no disponibles (", ") — se mide el video", [&] {
    Json giros = Json::object();
    for (const auto& [ruta, fila] : fa.items()) {
      const Json& m = miembro(fila, "metadata");
      giros[ruta] = m.is_object() && m.contains("video_rotation") ? m["video_rotation"] : Json(0);
    }
    quibrano::set_rotations(giros);
    std::vector<std::string> vids;
    for (const auto& [ruta, fila] : fa.items())
      if (miembro(fila, "type") != Json("photo")) vids.push_back(ruta);
    if (!pf.ensure_curvas && !pf.ensure_v2) {
      ostrival::etapa_salteada("Curvas", "sin curvas de medición en este motor");
      return;
    }
    const double paso = pf.paso_carpeta ? pf.paso_carpeta(data) : 0.0;
    bool v2 = config::armado_curvas() && !o.rapido && pf.ensure_v2;
    if (v2) {
      try {
        const long long n = pf.ensure_v2(
            data, vids, paso, config::personas_analisis(),
            [](long long k) {
              eventos::etapa("armar", "curvas");
              std::cout << "  [Curvas] " << k << " clip(s) analizados antes: se miden para armar desde las curvas" << std::endl;
            },
            [] { eventos::etapa("armar", "gente"); },
            [](long long h, long long t) { eventos::progreso(h, t, "cuadros"); });
        if (n) std::cout << "  [Curvas] " << n << " curva(s) VERSION 2 medidas" << std::endl;
      } catch (const plataforma::Interrupcion&) {
        throw;
      } catch (const SalidaPedida&) {
        throw;
      } catch (const std::exception& e) {
        v2 = false;
        if (pf.armado_desde_curvas) pf.armado_desde_curvas(std::nullopt);
        std::cout << "  [Curvas] no se pudo medir lo que falta para armar desde las curvas (" << herramientas::tipo_error(e)
                  << ": " << e.what() << "); se arma por el camino exacto" << std::endl;
      }
    }
    if (!v2 && pf.ensure_curvas) {
      std::function<void(long long)> al_faltar;
      if (o.rapido) al_faltar = [](long long) { eventos::aviso("armado_completo"); };
      pf.ensure_curvas(data, vids, paso, al_faltar);
    }
    if ((o.rapido || config::interruptor("RUVO_CURVAS")) && pf.usar_curvas) pf.usar_curvas(data);
  });

  // The run's files are written together once its XML is done; the XML is made beside the old one
  // until then, and goes with the run on every other way out.
  std::vector<std::function<void()>> al_final;
  l.al_final = &al_final;
  const fs::path destino = data / "timeline.xml";
  const fs::path xml_nuevo = data / ".timeline.xml.nuevo";
  struct Borrador {
    fs::path ruta;
    ~Borrador() {
      std::error_code ec;
      fs::remove(ruta, ec);
    }
  } borrador{xml_nuevo};

  std::cout << "Building edit plan…" << std::endl;
  config::reiniciar_aperturas();
  const Json plan = tramonte(fa, transcripts, style_prefs, salida, musica, giros_usuario, l);
  std::cout << "  " << config::aperturas_texto() << std::endl;
  if (pf.save_profile_cache) {
    try {
      pf.save_profile_cache();
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
    }
  }
  print_summary(plan);
  const Json& music = miembro(plan, "music");
  const bool con_musica = musica_habilitada(data);  // the music version says its own line below
  if (verdadero(miembro(music, "file")))
    std::cout << "\nMusic: " << music["filename"].get<std::string>() << "  (" << music["format"].get<std::string>()
              << ")\n  Sync: " << herramientas::volcar(music["sync_strategy"]) << std::endl;
  else if (!con_musica)
    std::cout << "\nMusic: NOT SET — drop .mp3/.wav/.aiff into <footage>/music/ and re-run" << std::endl;

  // The timeline XML. A cut with nothing to export must not keep an older file for its XML; an
  // export that fails keeps it.
  const Json timeline = plan.contains("timeline") && plan["timeline"].is_array() ? plan["timeline"] : Json::array();
  const Exportador& ex = v.exportador;
  res.corte_vacio = timeline.empty();
  bool quitar = false;
  auto quitar_viejo = [&] { quitar = true; };
  if (timeline.empty()) {
    std::cout << "[WARN] timeline empty — timeline.xml not written" << std::endl;
    res.sin_xml = "el corte no tiene planos";
    quitar_viejo();
  } else if (!ex.presente()) {
    ostrival::etapa_salteada("XML", "sin exportador de la secuencia en este motor: timeline.xml no se escribió");
    res.sin_xml = "sin exportador de la secuencia en este motor: timeline.xml no se escribió";
    quitar_viejo();
  } else {
    try {
      ArgumentosXml a;
      Json fichas = Json::object();
      Json reemplazos = Json::object();
      // Microphone audio; a failure keeps the records read so far and the cameras' own sound.
      try {
        if (ex.registros_microfonos) fichas = ex.registros_microfonos(data);
        if (v.etapas.finales) {
          // The build's last steps placed each shot's recorder audio under `velandra`: the same
          // plan over the same records, so it is not worked out (and its levels decoded) again.
          for (std::size_t i = 0; i < timeline.size(); ++i) {
            const Json& r = miembro(timeline[i], "velandra");
            if (r.is_object() && !r.empty()) reemplazos[std::to_string(i)] = r;
          }
        } else if (ex.reemplazos_microfonos) {
          reemplazos = ex.reemplazos_microfonos(timeline, fichas, data);
        }
      } catch (const std::exception& e) {
        plataforma::relanzar_interrupcion();
        reemplazos = Json::object();
        std::cout << "  [audio] no se usó el audio de micrófonos: " << e.what() << std::endl;
      }
      a.orden_camaras = ex.orden_del_proyecto ? ex.orden_del_proyecto(data) : std::nullopt;
      eventos::etapa("armar", "xml");
      if (!seq.ancho) {
        if (!ex.secuencia_para) throw std::runtime_error("el exportador no elige el tamaño de la secuencia");
        const auto [w, h] = ex.secuencia_para(timeline, o.sequence.value_or(""));
        seq.ancho = w;
        seq.alto = h;
        std::cout << "  [Sequence] " << seq.etiqueta << " → " << w << "×" << h << std::endl;
      }
      auto girar = [&](const Json& x) { return ex.girar_para_premiere ? ex.girar_para_premiere(x, fa) : x; };
      a.seq_w = *seq.ancho;
      a.seq_h = *seq.alto;
      a.escalar = o.escalar;
      a.idioma = o.interfaz;
      const Json descartes = plan.contains("discard_log") && plan["discard_log"].is_array() ? plan["discard_log"] : Json::array();
      a.rejected_clips = girar(descartes);
      a.run = plan.contains("run") && plan["run"].is_number_integer() ? plan["run"].get<long long>() : 1;
      a.reemplazos = reemplazos;
      a.velandra = fichas;
      a.info_archivos = _info_archivos(fa);
      // The files the media index knows or finds to carry no audio, among the cut's and the discards'.
      std::vector<std::string> pedir;
      for (const Json& c : timeline) pedir.push_back(c.at("video_file").get<std::string>());
      for (const Json& d : descartes)
        if (d.contains("video_file") && d["video_file"].is_string()) pedir.push_back(d["video_file"].get<std::string>());
      if (ex.sin_audio) a.sin_audio = ex.sin_audio(data, pedir);
      for (const auto& [ruta, fila] : fa.items()) {
        const Json& cam = filas::Metraje(fila).camara_guardada();
        a.camaras[ruta] = cam.is_string() ? cam : Json("");
      }
      a.destino = destino;
      ex.build_xml(girar(timeline), xml_nuevo, a);
      res.xml = destino;
    } catch (const plataforma::Interrupcion&) {
      throw;
    } catch (const SalidaPedida&) {
      throw;
    } catch (const std::exception& e) {
      if (es_sin_espacio(e)) throw;
      // The older XML is replaced only by a new one: a failed export leaves it as it was.
      std::cout << "[WARN] Could not export timeline.xml: " << e.what() << std::endl;
      res.sin_xml = e.what();
    }
  }

  if (antes_de_escribir) antes_de_escribir();
  for (const auto& escribir : al_final) escribir();
  std::cout << "\n[OK] edit_plan.json → " << salida.string() << std::endl;
  std::error_code ec;
  if (res.xml) {
    fs::rename(xml_nuevo, destino);
    std::cout << "[OK] timeline.xml → " << destino.string() << std::endl;
  } else if (quitar && fs::remove(destino, ec)) {
    std::cout << "  [XML] timeline.xml anterior borrado: no corresponde a este corte" << std::endl;
  }

  if (con_musica) {
    std::string linea_musica = "Music: no aplicada";
    protegido("[WARN] clip_profiles no generados: ", "", [&] {
      if (pf.usar_curvas) pf.usar_curvas(std::nullopt);
      if (pf.armado_desde_curvas) pf.armado_desde_curvas(std::nullopt);
      if (!pf.ensure_clip_profiles) throw std::runtime_error("sin perfiles de clip en este motor");
      pf.ensure_clip_profiles(plan, data);
    });
    protegido("[WARN] Música no aplicada: ", "", [&] {
      if (!v.ensure_music) return;  // no music planner in this engine: nothing is written
      Json copia = plan;
      const Json musical = v.ensure_music(copia, data);
      if (musical.is_null()) {
        linea_musica = "Music: ninguna canción aprobada en music_selection.json";
        return;
      }
      herramientas::escribir_json(data / "edit_plan_music.json", musical, herramientas::kFormaIndent2);
      if (!ex.presente()) throw std::runtime_error("sin exportador de la secuencia: timeline_music.xml no se escribió");
      ArgumentosXml a;
      a.seq_w = seq.ancho.value_or(1920);
      a.seq_h = seq.alto.value_or(1080);
      a.escalar = o.escalar;
      a.idioma = o.interfaz;
      a.music = miembro(musical, "music");
      a.info_archivos = _info_archivos(fa);
      a.orden_camaras = ex.orden_del_proyecto ? ex.orden_del_proyecto(data) : std::nullopt;
      const Json tl = miembro(musical, "timeline");
      ex.build_xml(ex.girar_para_premiere ? ex.girar_para_premiere(tl, fa) : tl, data / "timeline_music.xml", a);
      std::cout << "[OK] timeline_music.xml → " << (data / "timeline_music.xml").string() << std::endl;
      linea_musica = linea_de_musica(a.music);
    });
    std::cout << "\n" << linea_musica << std::endl;
  }

  std::cout << "\n" << regla << "\nPREMIERE: abre panel 'CALDOVIA' → el XML se importa automático.\n"
            << "  → Busca 'Level 1 Cut' en carpeta 'secuencias' (raíz del proyecto).\n" << regla << "\n" << std::endl;
  return res;
}

}  // namespace

Resultado armar(const OpcionesArmado& o, const std::function<void()>& antes_de_escribir) {
  // The two profiling modes are module-wide state of clip measurement: off again on every way out.
  struct Apagar {
    ~Apagar() {
      const Perfiles& pf = vecinos().perfiles;
      try {
        if (pf.usar_curvas) pf.usar_curvas(std::nullopt);
      } catch (...) {
      }
      try {
        if (pf.armado_desde_curvas) pf.armado_desde_curvas(std::nullopt);
      } catch (...) {
      }
    }
  } apagar;
  return correr(o, antes_de_escribir);
}

}  // namespace tramonte
