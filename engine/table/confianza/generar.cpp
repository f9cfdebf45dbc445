// The report record: the manifest and the cut first (no valid cut gives the reduced record), then
// the footage, the sections in display order, the limits, the headline and the header.
#include <cmath>
#include <fstream>

#include <date/date.h>
#include <date/tz.h>

#include "confianza/confianza.h"
#include "confianza/lectura.h"
#include "filas/informe.h"
#include "filas/plan.h"
#include "filas/trabajos.h"
#include "herramientas/numerico.h"
#include "plataforma/archivos.h"
#include "plataforma/texto.h"
#include "proyecto/archivos.h"
#include "proyecto/camaras.h"
#include "proyecto/estado.h"
#include "proyecto/manifiesto.h"
#include "proyecto/resumen.h"
#include "rechazos/rechazos.h"
#include "relojes/archivos.h"
#include "sellos/sellos.h"
#include "velandra/resultados.h"

namespace confianza {

using namespace lectura;

Json _fila(const std::string& estado, const Json& texto, const Json& detalle, const Json& a) {
  Json f = Json{{filas::informe::kEstado, estado}, {"texto", texto}};
  if (herramientas::verdadero(detalle)) f["detalle"] = detalle;
  if (herramientas::verdadero(a)) f["a"] = a;
  return f;
}

Json _unir(const std::vector<Json>& ds) {
  Json r = nullptr;
  for (const auto& x : ds) {
    if (!herramientas::verdadero(x)) continue;
    if (r.is_null()) {
      r = Json{{"es", x.at("es")}, {"en", x.at("en")}};
      continue;
    }
    r["es"] = r["es"].get<std::string>() + " " + x.at("es").get<std::string>();
    r["en"] = r["en"].get<std::string>() + " " + x.at("en").get<std::string>();
  }
  return r;
}

Json _json(const fs::path& p, const Json& defecto) {
  std::error_code ec;
  if (fs::is_directory(p, ec)) return defecto;
  std::string texto;
  try {
    texto = plataforma::leer_bytes(p);
  } catch (const std::system_error&) {
    return defecto;
  }
  if (!plataforma::utf8_valido(texto)) return defecto;
  try {
    return herramientas::cargar(texto);
  } catch (const herramientas::ErrorJson&) {
    return defecto;
  } catch (const Json::exception&) {
    return defecto;
  }
}

namespace {

// An object read tolerantly: missing, broken, empty or of another type gives {}.
Json objeto_de(const fs::path& p) {
  Json v = _json(p, Json::object());
  if (!v.is_object()) return Json::object();
  return v;
}

std::string ahora_local(const Reloj& reloj) {
  const auto t = date::floor<std::chrono::seconds>(reloj.ahora.value_or(std::chrono::system_clock::now()));
  const date::time_zone* zona = reloj.zona.empty() ? date::current_zone() : date::locate_zone(reloj.zona);
  return date::format("%Y-%m-%dT%H:%M:%S", zona->to_local(t));
}

std::string nombre_carpeta(const fs::path& d) {
  fs::path a = d.lexically_normal();
  if (a.filename().empty()) a = a.parent_path();
  return a.filename().string();
}

}  // namespace

Json generar(const fs::path& d, const Reloj& reloj, const Servicios& servicios) {
  const Json p = proyecto::leer(d);
  const Json plan = proyecto::plan_valido(d);
  if (plan.is_null()) return Json{{"version", VERSION}, {"sin_corte", true}};

  const Json fa = objeto_de(d / "footage_analysis.json");
  const Json tr = _json(d / "transcripts.json");
  const Json mesa = objeto_de(d / "mesa.json");
  const Json sellos_json = objeto_de(d / sellos::ARCHIVO);
  const Json& corridas = lista(sellos_json, "corridas");
  const Json& ultima = corridas.empty() ? vacio_objeto() : corridas.back();

  const auto cy = proyecto::camaras_y_enteros(d, servicios.archivos_a_mano);
  proyecto::ServiciosMantenimiento etiquetas;
  etiquetas.rechazos_grupo = [](const Json& r) { return rechazos::grupo(r); };
  etiquetas.rechazos_carpeta = [](const Json& r) { return rechazos::carpeta(r); };
  const Json res = proyecto::resumen_corte(plan, cy.enteros, etiquetas, cy.nombres);
  Json secciones = Json::object(), datos = Json::object();

  // Footage.
  long long videos = 0;
  double filmado = 0.0;
  for (const auto& [ruta, fila] : fa.items()) {
    if (!fila.is_object() || filas::Metraje(fila).es_foto()) continue;
    ++videos;
    const double s = proyecto::duracion_analizada(fila);
    if (std::isfinite(s)) filmado += s;  // a non-finite length counts as none
  }
  const Json fichas = velandra::leer_velandra(d);
  const long long audios = static_cast<long long>(fichas.size());
  const long long camaras = static_cast<long long>(lista(p, "camaras").size());
  const auto t = num(obj(p, "tiempos"), "analizar");
  Json material = Json::array();
  material.push_back(_fila("neutro", _t("material", {videos, _dur(filmado), camaras, audios})));
  if (t) material.push_back(_fila("neutro", _t("tardo", {_dur(*t)})));
  secciones["material"] = material;
  datos["material"] = Json{{"videos", videos},
                           {"filmado_s", herramientas::redondear(filmado, 1)},
                           {"camaras", camaras},
                           {"audios", audios},
                           {"analisis_s", t ? Json(*t) : Json(nullptr)}};

  // Sections, in display order.
  _camaras(d, p, relojes::leer_resultado(d), secciones, datos);
  auto guardar_seccion = [&](const char* id, Seccion s) {
    secciones[id] = std::move(s.first);
    datos[id] = std::move(s.second);
  };
  guardar_seccion("angulos", _angulos(plan));
  std::error_code ec;
  if (!txt(p, "audio").empty() || fs::exists(d / proyecto::ARCHIVO_VELANDRA, ec))
    guardar_seccion("microfonos", _microfonos(d, p, plan, fa, &fichas));
  else
    guardar_seccion("microfonos", {Json::array(), Json::object()});
  guardar_seccion("discursos", _discursos(mesa));
  guardar_seccion("afuera", _afuera(d, plan, res, servicios));
  guardar_seccion("transcripcion", _transcripcion(p, tr, fa));
  auto [filas_revisar, n_revisar] = _revisar(mesa);
  secciones["revisar"] = filas_revisar;
  Json limites = Json::array();
  const auto& l_es = _limites("es");
  const auto& l_en = _limites("en");
  for (std::size_t i = 0; i < l_es.size(); ++i)
    limites.push_back(_fila("neutro", Json{{"es", l_es[i]}, {"en", l_en.at(i)}}));
  secciones["limites"] = limites;
  datos["revisar"] = n_revisar;

  // Headline.
  Json titular = Json::array();
  const Json& dc = datos["camaras"];
  if (num(dc, "total").value_or(0.0) > 1) {
    const Json k = dc["sincronizadas"], n = dc["total"];
    titular.push_back(_fila(k == n ? "ok" : "atento", _t("tCamaras", {k, n})));
  }
  const Json& dm = datos["microfonos"];
  if (herramientas::verdadero(herramientas::miembro(dm, "con_voz"))) {
    const Json k = dm["colocados"], n = dm["con_voz"];
    titular.push_back(_fila(k == n ? "ok" : "atento", _t("tMics", {k, n})));
  }
  titular.push_back(_fila("neutro", _t("tAfuera", {datos["afuera"]["afuera"], datos["afuera"]["casi"]})));
  titular.push_back(_fila(n_revisar != 0 ? "atento" : "ok", _t("tRevisar", {n_revisar})));

  // Header.
  const std::string motor_txt = txt(ultima, "motor");
  const Json motor = motor_txt.empty() || motor_txt == "?" ? Json(nullptr) : Json(motor_txt);
  std::string nombre = txt(p, "nombre");
  if (nombre.empty()) nombre = nombre_carpeta(d);
  const std::string fin = txt(ultima, "fin"), creado = txt(p, "creado");
  const Json analizado = !fin.empty() ? Json(fin) : !creado.empty() ? Json(creado) : Json(nullptr);

  Json inf = Json::object();
  inf["version"] = VERSION;
  inf["proyecto"] = nombre;
  inf["generado"] = ahora_local(reloj);
  inf["analizado"] = analizado;
  inf["app"] = motor.is_null() ? sellos::version_app() : motor_txt;
  inf["cabecera"] = Json{{"es", _t_idioma("es", "cabecera", {nombre, _fecha(analizado, "es"), motor})},
                         {"en", _t_idioma("en", "cabecera", {nombre, _fecha(analizado, "en"), motor})}};
  inf["local"] = _t("local");
  if (txt(obj(p, "trabajo"), filas::trabajos::kEstado) == "corriendo") inf["en_curso"] = _t("enCurso");
  inf["titular"] = titular;
  Json lista_secciones = Json::array();
  for (const auto& [id, filas] : secciones.items())
    if (!filas.empty())
      lista_secciones.push_back(Json{{"id", id}, {"titulo", _t("secciones." + id)}, {"filas", filas}});
  inf["secciones"] = lista_secciones;
  inf["datos"] = datos;
  return inf;
}

}  // namespace confianza
