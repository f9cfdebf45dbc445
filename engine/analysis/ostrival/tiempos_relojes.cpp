/*
 * Brings the clocks of several cameras into line and writes the result into the analysis rows.
 * servicios_relojes_con ties the clock module's functions into a ServiciosRelojes, and
 * _sincronizar_relojes runs them in order: fill in metadata times, read the user's choices,
 * measure audio envelopes ahead, synchronise, apply, save, and print a summary. Envelopes measured
 * ahead wait in a process-wide store, where the later lookups take them instead of measuring
 * again. If a step of the synchronisation fails, the clock fields of the rows are put back and the
 * analysis is not written.
 */
#include "ostrival/tiempos_relojes.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "config/potencia.h"
#include "filas/metraje.h"
#include "herramientas/npz.h"
#include "medios/sonda.h"

#include "ostrival/analisis_archivos.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/tiempos_metadatos.h"
#include "plataforma/adelantos.h"
#include "plataforma/repartir.h"
#include "plataforma/interrupcion.h"
#include "relojes/archivos.h"
#include "relojes/huellas.h"
#include "relojes/metadatos.h"
#include "relojes/relojes.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// The row fields saved before the synchronisation and put back if it fails. A clock field missing
// from this list would keep its new value after a failure.
constexpr const char* kCampos[] = {filas::kInicio, filas::kCorreccion, filas::kMetodoSync, filas::kConfianzaSync};

// The camera id when the row stores a text, else "cam_1" (as the clock module's rows).
std::string camara_de(const Json& fila) {
  const Json& c = filas::Metraje(fila).camara_guardada();
  return c.is_string() ? c.get<std::string>() : "cam_1";
}

bool es_video(const Json& fila) { return filas::Metraje(fila).es_video(); }

// Texts are printed without quotes; any other value appears as its JSON, so a missing one handed
// over as null reads "null".
std::string texto(const Json& v) {
  return v.is_string() ? v.get<std::string>() : herramientas::volcar(v);
}

std::string dos_decimales(const Json& v) {
  if (!v.is_number()) return texto(v);
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", v.get<double>());
  return b;
}

// Stands in for the leer_resultado service when none is set. A file that is missing, unreadable or
// not an object counts as no previous result.
Json leer_sincronia(const fs::path& carpeta) {
  try {
    Json r = herramientas::leer_json(carpeta / "sincronia.json");
    return r.is_object() ? r : Json::object();
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return Json::object();
  }
}

// Clip envelopes measured ahead of the clock step's lookups, by file version; each is handed out
// once. None: the measurement failed, and the lookup measures again.
plataforma::Adelantos<std::optional<std::vector<float>>>& adelantadas() {
  // Created on first use and deliberately left undeleted, so no destructor can run at exit while
  // something still refers to it.
  static auto* a = new plataforma::Adelantos<std::optional<std::vector<float>>>;
  return *a;
}

// "<path>|<file key>": a file changed since it was measured ahead is measured again.
std::string version_de(const std::string& ruta) {
  // An empty result means the file's key could not be obtained; callers then bypass the store, as
  // a change to the file could not be noticed.
  try {
    return ruta + "|" + medios::clave(ruta);
  } catch (const std::exception&) {
    return {};
  }
}

void medir_adelantada(const std::string& ruta, const relojes::FuenteEnvolvente& medir) {
  const std::string k = version_de(ruta);
  if (k.empty()) return;
  adelantadas().calcular(k, [&]() -> std::optional<std::vector<float>> {
    // A failed measurement is stored as nullopt instead of escaping, so one bad clip does not stop
    // the others; a pause still gets out.
    try {
      return medir(ruta);
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
      return std::nullopt;
    }
  });
}

// The clip's envelope: the one measured ahead, else measured now.
std::vector<float> envolvente(const std::string& ruta, const relojes::FuenteEnvolvente& medir) {
  // Two things can be lacking: an entry under this key, or a measurement inside the entry. Either
  // way the clip is measured now, and an error then reaches the caller. Moving the vector out is
  // fine because an entry is handed out once.
  if (const std::string k = version_de(ruta); !k.empty())
    if (auto e = adelantadas().tomar(k); e && *e) return std::move(**e);
  return medir(ruta);
}

// The envelopes of the clips the clock step may look up whose file key huellas_audio.npz lacks,
// measured on up to one thread per core (those measured ahead already are not measured again); a
// clip that fails is left to its lookup, a pause passes on once all stopped.
void adelantar_envolventes(const Json& fa, const fs::path& carpeta, const relojes::FuenteEnvolvente& medir) {
  const std::set<std::string> guardadas = envolventes_guardadas(carpeta);
  // Only the clips the step can look up: those timed on their camera's clock, with two cameras.
  const relojes::ClipsPorCamara camaras = relojes::clips_por_camara(fa);
  // With a single camera there is no other clock to compare with, so measuring would be wasted
  // work.
  if (camaras.size() < 2) return;
  std::vector<std::string> rutas;
  for (const auto& [camara, clips] : camaras)
    for (const relojes::Clip& c : clips) {
      // A clip whose key cannot be read is passed over here and dealt with when the step looks it
      // up.
      try {
        if (guardadas.count(medios::clave(c.path))) continue;
      } catch (const std::exception&) {
        continue;
      }
      rutas.push_back(c.path);
    }
  try {
    // The list is complete before the threads start and is only read from then on; results go to
    // the shared store under each clip's own key.
    plataforma::repartir(rutas.size(), config::nucleos(), [&](size_t i) { medir_adelantada(rutas[i], medir); });
  } catch (const plataforma::Interrupcion&) {
    // The step is being abandoned, so the envelopes already measured are dropped instead of
    // staying in memory.
    adelantadas().olvidar();
    throw;
  }
}

// Thrown inside the try of _sincronizar_relojes, this ends as a printed message and restored rows,
// not as a crash.
[[noreturn]] void no_disponible(const char* que) {
  throw std::runtime_error(std::string("la corrección de relojes no está disponible en este motor (falta ") + que + ")");
}

}  // namespace

// The entry names of the fingerprint file, which are compared with medios::clave to tell which
// clips need no measuring. A file that cannot be read gives an empty set, so everything is
// measured.
std::set<std::string> envolventes_guardadas(const fs::path& carpeta) {
  std::set<std::string> r;
  try {
    for (const auto& [nombre, _] : herramientas::npz::leer(carpeta / relojes::HUELLAS)) r.insert(nombre);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
  return r;
}

// The single-clip way into the same store, for callers that already hold the set of saved keys. It
// does nothing without a measuring function, for a clip already saved, or when the file's key
// cannot be read.
void adelantar_envolvente(const std::string& ruta, const std::set<std::string>& guardadas,
                          const relojes::FuenteEnvolvente& medir) {
  if (!medir) return;
  try {
    if (guardadas.count(medios::clave(ruta))) return;
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return;
  }
  medir_adelantada(ruta, medir);
}

// Each lambda keeps its own copy of what it needs from `audio`, so the returned services do not
// depend on the argument's lifetime.
ServiciosRelojes servicios_relojes_con(relojes::Audio audio) {
  ServiciosRelojes s;
  s.hora_por_metadatos = [](const fs::path& ruta) { return relojes::hora_por_metadatos(ruta); };
  s.leer_usuario = [](const fs::path& carpeta) {
    relojes::Usuario u = relojes::leer_usuario_archivo(carpeta);
    // An unreadable file of choices is announced but not fatal: the step goes on with the
    // decisions as returned.
    if (u.ilegible) {
      consola_camaras(std::string("  [Sync] No se pudo leer ") + relojes::USUARIO +
                      ": se sigue sin las correcciones a mano ni la cámara de hora elegida");
      depurar_camaras(std::string("relojes: ") + relojes::USUARIO + " ilegible en " + carpeta.string());
    }
    return u.decisiones;
  };
  // Without a function to measure envelopes both services stay unset, and _sincronizar_relojes
  // then stops at its check for `huellas`.
  if (const relojes::FuenteEnvolvente medir = audio.envolvente_clip) {
    s.adelantar_huellas = [medir](const Json& fa, const fs::path& carpeta) {
      adelantar_envolventes(fa, carpeta, medir);
    };
    // Lookups go through envolvente(), which is where the envelopes measured ahead are used up.
    s.huellas = [medir](const fs::path& carpeta) {
      relojes::Huellas h =
          relojes::huellas(carpeta, [medir](const std::string& ruta) { return envolvente(ruta, medir); });
      return Huellas{std::move(h.huella), std::move(h.guardar)};
    };
  }
  s.leer_resultado = [](const fs::path& carpeta) { return relojes::leer_resultado(carpeta); };
  // This copy has to come before the next statement, which moves `audio` into its lambda.
  s.audio = audio;
  s.sincronizar_camaras = [audio = std::move(audio)](const Json& fa, const Json& elegida, const Json& manual,
                                                    const Json& previo, const HuellaAudio& huella) {
    return relojes::sincronizar_camaras(audio, fa, elegida, manual, {}, previo, huella);
  };
  s.aplicar_relojes = [](Json& fa, const Json& r) { return relojes::aplicar_relojes(fa, r); };
  s.guardar_resultado = [](const fs::path& carpeta, const Json& r) { relojes::guardar_resultado(carpeta, r); };
  return s;
}

// Writes sign, thousands commas and two decimals: 1234.5 becomes "+1,234.50".
std::string con_signo_miles(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%+.2f", x);
  std::string s = b;
  const size_t punto = s.find('.');
  // A value such as infinity prints without a point; the whole text then counts as the integer
  // part and the tail is empty.
  const size_t fin = punto == std::string::npos ? s.size() : punto;
  std::string entera = s.substr(1, fin - 1);
  std::string con;
  for (size_t i = 0; i < entera.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: in "1234567" before i = 1
    // (6 left) and i = 4 (3 left), giving "1,234,567". The test i > 0 avoids a leading comma for
    // "123".
    if (i > 0 && (entera.size() - i) % 3 == 0 && std::isdigit(static_cast<unsigned char>(entera[i]))) con += ',';
    con += entera[i];
  }
  return s.substr(0, 1) + con + s.substr(fin);
}

// Returns the synchronisation result, or nullopt after a failure, when the clock fields are back
// as they were. Metadata times filled in at the start are kept in `fa` even then.
std::optional<Json> _sincronizar_relojes(Json& fa, const fs::path& output_dir, const ServiciosRelojes& s) {

  // 1. Metadata times of rows made before the field existed.
  for (auto& [ruta, fila] : fa.items()) {
    const filas::MetrajeEditable m(fila);
    if (!es_video(fila) || m.tiene_hora_meta()) continue;
    // Without the service, the clock module's own reader is called directly.
    m.fijar_hora_meta(s.hora_por_metadatos ? s.hora_por_metadatos(ruta) : hora_por_metadatos(ruta));
  }
  // 2-3. Cameras.
  std::set<std::string> cams;
  for (const auto& [ruta, fila] : fa.items())
    if (es_video(fila)) cams.insert(camara_de(fila));
  // Governs the messages and the measuring ahead; the synchronisation itself also runs with one
  // camera, so a result is still applied and saved.
  const bool varias = cams.size() >= 2;
  if (varias) {
    consola_camaras("");
    consola_camaras("  [Sync] Sincronizando los relojes de las " + std::to_string(cams.size()) + " cámaras…");
  }
  // 4. What to put back on failure.
  // (rows are neither added nor removed by the step, so the map order indexes them)
  std::vector<Json> antes;
  antes.reserve(fa.size());
  for (const auto& [ruta, fila] : fa.items()) {
    Json campos = Json::object();
    if (fila.is_object())
      for (const char* k : kCampos)
        if (fila.contains(k)) campos[k] = fila[k];
    // A row that is not an object adds an empty entry too, which keeps the positions in step with
    // the rows for the restore.
    antes.push_back(std::move(campos));
  }

  Json r;
  int cambiaron = 0;
  try {
    if (!s.leer_usuario) no_disponible("leer_usuario");
    const Json u = s.leer_usuario(output_dir);
    const Json manual = u.is_object() && u.contains("manual") && u["manual"].is_object() ? u["manual"] : Json::object();
    const Json elegida = u.is_object() && u.contains("elegida") ? u["elegida"] : Json();
    // Manual corrections for cameras no longer present are just reported here; the map is handed
    // to the synchronisation whole.
    std::vector<std::string> viejas;
    for (const auto& [cam, v] : manual.items())
      if (!cams.count(cam)) viejas.push_back(cam);
    std::sort(viejas.begin(), viejas.end());
    if (!viejas.empty()) {
      std::string l = "  [Sync] Se ignoran las correcciones a mano de cámaras que ya no están: ";
      for (size_t i = 0; i < viejas.size(); ++i) l += (i ? ", " : "") + viejas[i];
      consola_camaras(l);
    }
    if (herramientas::verdadero(elegida) && !(elegida.is_string() && cams.count(elegida.get<std::string>())))
      consola_camaras("  [Sync] La cámara de hora elegida ya no está (" + texto(elegida) + "): se elige sola");
    // All required services are checked before the slow measuring begins and before a row is
    // changed.
    if (!s.huellas) no_disponible("huellas");
    if (!s.sincronizar_camaras) no_disponible("sincronizar_camaras");
    if (!s.guardar_resultado) no_disponible("guardar_resultado");
    // Has to precede the synchronisation, whose lookups take the envelopes measured here.
    if (varias && s.adelantar_huellas) s.adelantar_huellas(fa, output_dir);
    Huellas h = s.huellas(output_dir);
    const Json previo = s.leer_resultado ? s.leer_resultado(output_dir) : leer_sincronia(output_dir);
    r = s.sincronizar_camaras(fa, elegida, manual, previo, h.huella);
    adelantadas().olvidar();  // the envelopes measured ahead and never looked up
    // Saved after the synchronisation because its lookups are what call for fingerprints; the
    // function may be unset.
    if (h.guardar) h.guardar();
    cambiaron = s.aplicar_relojes ? s.aplicar_relojes(fa, r) : aplicar_relojes(fa, r);
    // Still inside the try: if saving fails, the rows already changed by the step above are put
    // back.
    s.guardar_resultado(output_dir, r);
  } catch (const plataforma::Interrupcion&) {
    // Caught apart from other errors so that a pause reaches the caller as itself and is not
    // reported as a failed synchronisation.
    adelantadas().olvidar();
    throw;
  } catch (const std::exception& e) {
    adelantadas().olvidar();
    depurar_camaras(std::string("sincronía: ") + e.what());
    size_t i = 0;
    for (auto& [ruta, fila] : fa.items()) {
      const Json& previos = i < antes.size() ? antes[i] : Json::object();
      ++i;
      if (!fila.is_object()) continue;
      // Restores the exact earlier state: a field that existed gets its old value, and one the
      // step introduced is erased, not left null.
      for (const char* k : kCampos) {
        if (previos.contains(k)) fila[k] = previos[k];  // a key still present keeps its place
        else fila.erase(k);
      }
    }
    consola_camaras(std::string("      No se pudieron sincronizar los relojes (") + e.what() + "); quedan como estaban");
    // Leaves before the analysis is stored, so this call does not rewrite footage_analysis.json
    // after a failure.
    return std::nullopt;
  }

  // 6-7. Store the analysis; republish the table when a clock moved.
  _flush_json(fa, output_dir / "footage_analysis.json");
  std::error_code ec;
  // Republishing gets just the folder, not `fa`, so it comes after the analysis is stored. It is
  // skipped if no clock moved or no table exists yet; the error_code form keeps the existence
  // check from throwing.
  if (cambiaron > 0 && fs::exists(output_dir / "mesa.json", ec)) {
    try {
      if (!s.publicar_mesa) throw std::runtime_error("la tabla de candidatos no está disponible en este motor");
      s.publicar_mesa(output_dir);
    } catch (const std::exception& e) {
      // A table that cannot be republished is only logged: the clocks are already corrected and
      // saved, so the result stands.
      plataforma::relanzar_interrupcion();
      depurar_camaras(std::string("mesa: ") + e.what());
    }
  }
  // 8. Summary.
  if (varias && r.is_object()) {
    consola_camaras("      cámara de hora: " + texto(r.value("camara_hora", Json())) + " (por " +
                    texto(r.value("motivo", Json())) + ")");
    const Json camaras = r.contains("camaras") && r["camaras"].is_object() ? r["camaras"] : Json::object();
    std::vector<std::string> ids;
    for (const auto& [id, c] : camaras.items()) ids.push_back(id);
    // Sorted as text, so "cam_10" comes before "cam_2".
    std::sort(ids.begin(), ids.end());
    const Json hora = r.value("camara_hora", Json());
    for (const auto& id : ids) {
      // The reference camera already has its own line above, with the reason it was chosen.
      if (hora.is_string() && hora.get<std::string>() == id) continue;
      const Json& c = camaras[id];
      if (!c.is_object()) continue;
      const Json corr = c.value("corr", Json());
      // A line reads like "cam_2: <metodo> +1,234.50s · confianza 0.88". A correction that is not
      // a number is printed as stored, so null shows as "null".
      std::string l = "      " + id + ": " + texto(c.value("metodo", Json())) + " " +
                      (corr.is_number() ? con_signo_miles(corr.get<double>()) : texto(corr)) + "s · confianza " +
                      dos_decimales(c.value("confianza", Json()));
      if (herramientas::verdadero(c.value("secuencia", Json()))) l += " · por número de clip";
      if (herramientas::verdadero(c.value("revisar", Json()))) l += " · revisar";
      const Json detalle = c.value("detalle", Json());
      if (herramientas::verdadero(detalle)) l += " (" + texto(detalle) + ")";
      consola_camaras(l);
    }
  }
  return r;
}

}  // namespace ostrival
