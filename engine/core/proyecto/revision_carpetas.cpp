/*
 * Inspects camera folders and predicts how long their analysis will take. Each folder yields an
 * entry for display and, when its first video can be read, a camera record; estimar turns those
 * records into seconds per part, using the frame cost from ms_cuadro and the rates of
 * config::ESTIMADO. pesos_etapas feeds the same model from a project's saved `cola_meta.json` and
 * splits the reading time into stages. Faults of a folder or file become warnings, zeros or null,
 * while interruptions pass through to the caller.
 */
#include "proyecto/revision_carpetas.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "config/potencia.h"
#include "config/sistema.h"
#include "config/tablas.h"
#include "filas/manifiesto.h"
#include "filas/medios.h"
#include "filas/metraje.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "plataforma/sistema.h"
#include "proyecto/comun.h"
#include "proyecto/contenedor.h"
#include "proyecto/manifiesto.h"
#include "proyecto/metraje.h"
#include "proyecto/servicios.h"

namespace proyecto {

namespace {

// The value of `clave` of a row of the config table [[mp, b, codec], value] (or its key list).
struct Clase {
  double mp;
  bool b;
  std::string codec;
  // Milliseconds per frame in rows of `ms_cuadro`, measured megapixels in rows of `mp_medidos`.
  double valor;
};
// Shares its name with the namespace `filas`; qualified uses such as `filas::medios::` still work
// because lookup before `::` ignores functions.
std::vector<Clase> filas(const Json& t) {
  std::vector<Clase> r;
  for (const auto& fila : t) {
    const Json& k = fila.at(0);
    r.push_back({k.at(0).get<double>(), k.at(1).get<bool>(), k.at(2).get<std::string>(), fila.at(1).get<double>()});
  }
  return r;
}

// Booleans count as 1 or 0; anything else that is not a number throws, which pesos_etapas turns
// into null.
double numero(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (!v.is_number()) throw std::invalid_argument("no es un número");
  return v.get<double>();
}

// Rounds outwards so the pair never narrows the range: 10 with factors 0.75 and 1.25 gives [7,
// 13].
Json par_rango(double v, double lo, double hi) {
  return Json::array({static_cast<long long>(std::floor(v * lo)), static_cast<long long>(std::ceil(v * hi))});
}

bool es_permiso(const std::error_code& ec) { return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted; }

// Whether `video` lies inside `carpeta`, comparing path components as written.
bool dentro_de(const std::string& video, const std::string& carpeta) {
  // Empty and "." parts are dropped, so a trailing slash on the folder makes no difference. ".."
  // and links are not resolved.
  auto partes = [](const std::string& s) {
    std::vector<std::string> r;
    for (const auto& p : fs::path(s)) {
      std::string t = p.string();
      if (t.empty() || t == ".") continue;
      r.push_back(t);
    }
    return r;
  };
  auto v = partes(video), c = partes(carpeta);
  // Whole components are compared, so "/a/cam10/x.mp4" is not inside "/a/cam1". The path must be
  // strictly longer: a folder is not inside itself.
  return v.size() > c.size() && std::equal(c.begin(), c.end(), v.begin());
}

}  // namespace

Json _ficha(const fs::path& video, const Servicios& s) {
  const Json v = contenedor().video(video);
  const long long ancho = v.at("ancho").get<long long>(), alto = v.at("alto").get<long long>();
  const double fps = filas::medios::fps_exigido(v);

  // Unreadable tags do not spoil the card: the model lookup then runs on an empty object.
  // Dimensions and frame rate, by contrast, are required and throw.
  std::optional<Json> tags = s.leer_tags ? s.leer_tags(video) : leer_tags_basico(video);
  const Json t = tags ? *tags : Json::object();
  Json f = Json::object();
  f["modelo"] = s.modelo_camara ? s.modelo_camara(t) : modelo_basico(t);
  f["resolucion"] = std::to_string(ancho) + "x" + std::to_string(alto);
  filas::manifiesto::fijar_fps(f, fps);
  // 1920x1080 gives 2.0736 and 3840x2160 gives 8.2944, just under the 2.1 and 8.3 limits used by
  // ms_cuadro.
  f["mp"] = static_cast<double>(ancho) * static_cast<double>(alto) / 1000000.0;
  f["codec"] = v.at("codec");
  f["cuadros_b"] = v.at("cuadros_b");
  return f;
}

double duracion_archivo(const fs::path& archivo) {
  // Fetched outside the try, so a failure to get the reader itself reaches the caller and is not
  // taken for an unreadable file.
  const auto& lector = contenedor();
  try {
    return lector.duracion(archivo);
  } catch (const plataforma::Interrupcion&) {
    // Caught ahead of std::exception so that a cancelled job stops here and does not go on with a
    // duration of 0.0.
    throw;
  } catch (const std::exception&) {
    return 0.0;
  }
}

std::optional<Json> leer_tags_basico(const fs::path& archivo) {
  const auto& lector = contenedor();
  try {
    return lector.etiquetas(archivo);
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const std::exception&) {
    // Here nullopt means the tags could not be read, which is different from a file that has none.
    return std::nullopt;
  }
}

std::vector<fs::path> _audios(const fs::path& carpeta, const Servicios& s, const solo::Elegidos& elegidos) {
  std::error_code ec;
  if (!fs::is_directory(carpeta, ec)) return {};
  // The hook receives the chosen files and its answer is returned as it is; filtering applies only
  // to the fallback search.
  if (s.archivos_de_audio) return s.archivos_de_audio(carpeta, elegidos);
  return solo::filtrar(elegidos, carpeta, buscar_audios(carpeta));
}

int nucleos_logicos() {
  const auto& s = config::sistema();
  const int n = s.nucleos ? s.nucleos() : plataforma::nucleos();
  return n <= 0 ? 4 : n;
}

std::string motor_transcripcion() { return config::whisper_motor(); }

// Looks first for an exact row of the size class, B-frame flag and codec, and otherwise scales the
// row whose measured size is nearest.
double ms_cuadro(double mp, bool cuadros_b, const std::string& codec) {
  const Json& t = config::ESTIMADO();
  const auto ms = filas(t.at("ms_cuadro"));
  const auto medidos = filas(t.at("mp_medidos"));
  std::optional<double> clase_mp;
  // Sizes are rounded up to a class: 2.0736 falls in 2.1 and 8.2944 in 8.3. Anything above 8.3 has
  // no class and goes straight to the nearest row.
  if (mp <= 2.1) clase_mp = 2.1;
  else if (mp <= 8.3) clase_mp = 8.3;
  if (clase_mp) {
    for (const auto& c : ms)
      if (c.mp == *clase_mp && c.b == cuadros_b && c.codec == codec) return c.valor;
  }
  // Each cost row needs a twin in `mp_medidos` with the same class, flag and codec; a table edited
  // on one side only throws here.
  auto medido = [&](const Clase& c) {
    for (const auto& m : medidos)
      if (m.mp == c.mp && m.b == c.b && m.codec == c.codec) return m.valor;
    throw std::logic_error("clase sin megapíxeles medidos");
  };
  const Clase* mejor = nullptr;
  double mejor_d = 0.0;
  bool mejor_x = false;
  for (const auto& c : ms) {
    const double d = std::fabs(medido(c) - mp);
    const bool x = c.b != cuadros_b;
    // On equal distance a row with the same B-frame flag wins, otherwise the earlier one stays.
    // The codec plays no part in this choice.
    if (!mejor || d < mejor_d || (d == mejor_d && !x && mejor_x)) {
      mejor = &c;
      mejor_d = d;
      mejor_x = x;
    }
  }
  // The cost grows with size but never drops below the measured one: 16 Mpx against a row measured
  // at 8 doubles it, 4 Mpx leaves it as it is.
  return mejor->valor * std::max(1.0, mp / medido(*mejor));
}

Json estimar(const Json& camaras, int nucleos, const OpcionesEstimar& o) {
  const Json& t = config::ESTIMADO();
  double total = 0.0, lectura10 = 0.0;
  for (const auto& c : camaras) {
    const double minutos = numero(c.at("minutos"));
    const double fps = numero(filas::manifiesto::fps_exigido_guardado(c));
    const double mp = numero(c.at("mp"));
    const bool b = c.contains("cuadros_b") && verdad(c["cuadros_b"]);
    const std::string codec = c.contains("codec") && c["codec"].is_string() ? c["codec"].get<std::string>() : "";
    total += minutos;
    // Frames times cost: 10 minutes at 25 fps are 15000 frames, and at 4 ms each they take 60 s on
    // ten cores.
    lectura10 += minutos * 60.0 * fps * ms_cuadro(mp, b, codec) / 1000.0;
  }
  const Json& precisiones = t.at("precision");
  // An unknown precision name counts as factor 1.0, whereas an unknown engine throws below when
  // transcription is on.
  const double factor = precisiones.contains(o.precision) ? precisiones[o.precision].get<double>() : 1.0;
  // Only the frame work scales with cores and precision; the two fixed parts do not. Those 60 s
  // become 120 s on five cores at factor 1.
  const double lectura = t.at("antes_s").get<double>() + t.at("audio_s").get<double>() +
                         lectura10 * 10.0 / std::max(1, nucleos) * factor;
  const double transcripcion = o.transcribir ? total * t.at("transcripcion_s_por_min").at(o.motor).get<double>() : 0.0;
  const double discursos = o.discursos ? total * t.at("discursos_s_por_min").get<double>() : 0.0;
  const double foco = o.foco ? total * t.at("foco_s_por_min").get<double>() : 0.0;
  const double microfonos = o.minutos_mic * t.at("microfonos_s_por_min").get<double>();

  Json r = Json::object();
  const double lo = t.at("rango").at(0).get<double>(), hi = t.at("rango").at(1).get<double>();
  auto poner = [&](const char* k, double v) { r[k] = o.rango ? par_rango(v, lo, hi) : Json(v); };
  poner("lectura_s", lectura);
  poner("transcripcion_s", transcripcion);
  poner("discursos_s", discursos);
  poner("foco_s", foco);
  poner("microfonos_s", microfonos);
  return r;
}

Json inspeccionar(const std::vector<std::string>& carpetas, const solo::CamarasSueltas& sueltas, const Servicios& s,
                  const std::function<void(int, int)>& al_avanzar) {
  const int n = static_cast<int>(carpetas.size());
  Json entradas = Json::array();
  Json camaras = Json::array();
  double total = 0.0;
  for (int i = 1; i <= n; ++i) {
    // Reports folders already done, so three folders give 0, 1 and 2 of 3; the final 3 of 3 is not
    // sent.
    if (al_avanzar) al_avanzar(i - 1, n);
    const std::string& carpeta = carpetas[static_cast<size_t>(i - 1)];
    Json e = Json::object();
    e["carpeta"] = carpeta;
    std::vector<fs::path> videos;
    try {
      videos = _videos(carpeta, sueltas);
    } catch (const std::system_error& err) {
      // Only a refused access is a warning on the folder; other system errors end the whole
      // inspection.
      if (!es_permiso(err.code())) throw;
      e["advertencia"] = "sin_permiso";
      entradas.push_back(std::move(e));
      continue;
    }
    if (videos.empty()) {
      // A folder without videos may still hold photos. It then gets their count and no warning,
      // but adds no minutes to the estimate.
      const size_t fotos = solo::filtrar(sueltas, carpeta, get_image_files(carpeta, {})).size();
      filas::manifiesto::fijar_archivos(e, 0);
      if (fotos >= 1) e["fotos"] = static_cast<long long>(fotos);
      else e["advertencia"] = "sin_videos";
      entradas.push_back(std::move(e));
      continue;
    }
    Json ficha;
    try {
      // The first video stands for the whole folder: its size, codec and frame rate are applied to
      // the minutes of all the others.
      ficha = _ficha(videos.front(), s);
    } catch (const plataforma::Interrupcion&) {
      throw;
    } catch (const plataforma::ModuloAusente&) {
      throw;  // the engine's own reader is missing: not a fault of the folder
    } catch (const std::exception&) {
      // The number of videos is still told, but the folder is left out of the minutes and of the
      // estimate.
      filas::manifiesto::fijar_archivos(e, static_cast<long long>(videos.size()));
      e["advertencia"] = "archivo_ilegible";
      entradas.push_back(std::move(e));
      continue;
    }
    double segundos = 0.0;
    // A video whose duration cannot be read adds 0 s, so the minutes may fall short without a
    // warning.
    for (const auto& v : videos) segundos += duracion_archivo(v);
    const double minutos = segundos / 60.0;
    total += minutos;
    Json cam = Json::object();
    // The model gets the unrounded minutes; the two-decimal figure is just for the entry shown.
    cam["minutos"] = minutos;
    cam["mp"] = ficha["mp"];
    cam["codec"] = ficha["codec"];
    cam["cuadros_b"] = ficha["cuadros_b"];
    filas::manifiesto::fijar_fps(cam, filas::manifiesto::fps_guardado(ficha));
    camaras.push_back(std::move(cam));
    filas::manifiesto::fijar_archivos(e, static_cast<long long>(videos.size()));
    e["minutos"] = redondear(minutos, 2);
    e["modelo"] = ficha["modelo"];
    e["resolucion"] = ficha["resolucion"];
    filas::manifiesto::fijar_fps(e, filas::manifiesto::fps_guardado(ficha));
    entradas.push_back(std::move(e));
  }

  const std::string motor = motor_transcripcion();
  const int nucleos = nucleos_logicos();
  OpcionesEstimar base_o;
  base_o.motor = motor;
  // Plain numbers are needed here because the three parts are added before the range is applied;
  // rounding each pair first would widen the result.
  base_o.rango = false;
  const Json base = estimar(camaras, nucleos, base_o);
  // Focus and microphones stay out of this headline figure. With no usable folder the fixed
  // seconds of the reading still count.
  const double m =
      (base["lectura_s"].get<double>() + base["transcripcion_s"].get<double>() + base["discursos_s"].get<double>()) / 60.0;
  const Json& t = config::ESTIMADO();
  const double lo = t.at("rango").at(0).get<double>(), hi = t.at("rango").at(1).get<double>();

  OpcionesEstimar con_foco;
  con_foco.foco = true;
  con_foco.motor = motor;
  Json estimado = estimar(camaras, nucleos, con_foco);
  // The length of the microphone audio is not known at this point, so the total, which would be 0,
  // gives way to a rate range per minute of audio.
  estimado.erase("microfonos_s");
  const double por_min = t.at("microfonos_s_por_min").get<double>();
  estimado["microfonos_s_por_min"] = Json::array({por_min * lo, por_min * hi});
  estimado["precision"] = t.at("precision");

  Json r = Json::object();
  r["carpetas"] = entradas;
  r["minutos"] = redondear(total, 2);
  r["estimado"] = estimado;
  r["estimado_min"] =
      Json::array({static_cast<long long>(std::floor(m * lo)), static_cast<long long>(std::ceil(m * hi))});
  return r;
}

Json pesos_etapas(const fs::path& d, const Json& p, const Servicios& s) {
  const Json& t = config::ESTIMADO();
  const std::string motor = motor_transcripcion();
  // Nearly everything runs inside this try, because a missing or malformed file or a field of the
  // wrong type must all end in null and not in an error.
  try {
    const Json cola = herramientas::leer_json(d / "cola_meta.json");
    if (!cola.is_object()) return nullptr;
    Json camaras = Json::array();
    for (const auto& c : p.at("camaras")) {
      const std::string carpeta = c.at("carpeta").get<std::string>();
      std::vector<std::string> videos;
      for (const auto& [k, _] : cola.items())
        if (dentro_de(k, carpeta)) videos.push_back(k);
      // A camera with no rows in the saved queue is left out; if that happens to all of them, the
      // answer is null.
      if (videos.empty()) continue;
      // Sorted so that the video that stands for the camera does not depend on the order of the
      // JSON keys.
      std::sort(videos.begin(), videos.end());
      // Opens the real file, so one camera whose first video cannot be read makes the whole result
      // null.
      Json cam = _ficha(videos.front(), s);
      double segundos = 0.0;
      for (const auto& v : videos) {
        const Json& fila = cola.at(v);
        if (!fila.is_object()) throw std::invalid_argument("cola_meta.json: fila sin forma");
        // A missing or zero duration adds nothing, but a text there makes numero throw.
        if (const Json& d = filas::Metadatos(fila).duracion_guardada(); verdad(d)) segundos += numero(d);
      }
      cam["minutos"] = segundos / 60.0;
      camaras.push_back(std::move(cam));
    }
    if (camaras.empty()) return nullptr;
    double minutos_mic = 0.0;
    if (p.contains("audio") && verdad(p["audio"])) {
      for (const auto& a : _audios(p["audio"].get<std::string>(), s, solo::audio_elegido(p))) minutos_mic += duracion_archivo(a);
      minutos_mic /= 60.0;
    }
    OpcionesEstimar o;
    // Transcription and speeches count as on when the project does not name them, focus as off.
    o.transcribir = p.contains("transcribir") ? verdad(p["transcribir"]) : true;
    o.discursos = p.contains("discursos") ? verdad(p["discursos"]) : true;
    o.foco = p.contains("foco_personas") && verdad(p["foco_personas"]);
    o.minutos_mic = minutos_mic;
    o.motor = motor;
    o.rango = false;
    o.precision = p.contains("precision") && verdad(p["precision"]) ? p["precision"].get<std::string>() : "normal";
    const Json e = estimar(camaras, nucleos_logicos(), o);
    const double audio_s = t.at("audio_s").get<double>();
    // Takes the fixed seconds back out so only frame work is shared among the stages: 130 s with 5
    // and 5 fixed leaves 120, and a share of 0.25 gets 30. The audio part returns as its own
    // stage; `antes_s` is given to none.
    const double lectura = e["lectura_s"].get<double>() - t.at("antes_s").get<double>() - audio_s;
    Json r = Json::object();
    for (const auto& [k, v] : t.at("reparto_lectura").items()) r[k] = lectura * v.get<double>();
    r["audio"] = audio_s;
    r["transcripcion"] = e["transcripcion_s"];
    r["microfonos"] = e["microfonos_s"];
    r["foco"] = e["foco_s"];
    r["discursos"] = e["discursos_s"];
    return r;
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const plataforma::ModuloAusente&) {
    // A missing engine module is passed on, since null would make it look like a project without
    // enough data.
    throw;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace proyecto
