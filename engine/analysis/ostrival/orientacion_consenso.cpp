/*
 * Reads the rotation stored in a container and settles the corrections of clips that share a
 * folder. The stored rotation comes from a probe answer already at hand or else from an ffprobe
 * run, and both pass through the same text parser. The consensus works on metadata records that
 * already hold detector scores: marked clips that needed no correction serve as evidence for
 * turning the unmarked ones beside them. A second entry runs that consensus on a copy, to tell the
 * outcome without touching the records.
 */
#include "ostrival/orientacion_consenso.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "filas/plan.h"
#include "herramientas/herramientas.h"
#include "herramientas/sondeo.h"
#include "medios/sonda.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "relojes/metadatos.h"

namespace ostrival {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// A missing key, a value that is not a number and a record that is not an object all read as 0, so
// an absent mark is the same as no mark.
double numero(const Json& obj, const char* clave) {
  if (!obj.is_object()) return 0.0;
  auto it = obj.find(clave);
  if (it == obj.end() || !it->is_number()) return 0.0;
  return it->get<double>();
}

bool con_puntajes(const Json& r) {
  if (!r.is_object()) return false;
  auto it = r.find("rot_scores");
  return it != r.end() && it->is_object() && !it->empty();
}

std::string recortar(const std::string& s, const char* quitar) {
  size_t a = s.find_first_not_of(quitar);
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(quitar);
  return s.substr(a, b - a + 1);
}

// What `-select_streams v:0 -show_entries stream_side_data=rotation -of csv=p=0` prints, taken
// from the full probe answer: the rotation of the first video stream's first side data that has one.
std::string salida_de_rotacion(const Json& sondeo) {
  const Json video = medios::video_de(sondeo);
  const Json& lados = herramientas::miembro(video, "side_data_list");
  if (!lados.is_array()) return "";
  for (const auto& sd : lados) {
    const Json& r = herramientas::miembro(sd, "rotation");
    // Integers are printed plainly, as the parser expects. A null value moves on to the next side
    // data, while another kind is dumped as JSON and left for the parser to judge.
    if (r.is_number_integer()) return std::to_string(r.get<long long>()) + "\n";
    if (!r.is_null()) return herramientas::volcar(r) + "\n";
  }
  return "";
}

}  // namespace

int rotacion_desde_salida(const std::string& salida) {
  // Whitespace goes first and then commas, so an answer such as "-90,\n" is left as "-90". Of
  // several values the first one counts.
  std::string t = recortar(recortar(salida, " \t\n\r\f\v"), ",");
  std::string pieza = t.substr(0, t.find(','));
  if (pieza.empty()) return 0;
  const std::string limpia = recortar(pieza, " \t\n\r\f\v");
  // strtod also reads hexadecimal, so "0x5A" would pass as 90 without this test.
  if (limpia.empty() || limpia.find_first_of("xX") != std::string::npos) return 0;
  char* fin = nullptr;
  double v = std::strtod(limpia.c_str(), &fin);
  // The whole piece must be a finite number: "90abc", "nan" and "inf" give 0.
  if (fin != limpia.c_str() + limpia.size() || !std::isfinite(v)) return 0;
  return static_cast<int>(std::trunc(v));
}

int rotacion_contenedor(const fs::path& archivo) {
  try {
    if (const auto s = medios::sondeo(relojes::ruta_para_ffmpeg(archivo), 10.0)) return rotacion_desde_salida(salida_de_rotacion(s->doc));
    auto r = herramientas::sondear({"-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream_side_data=rotation", "-of", "csv=p=0"},
                                   archivo, 10.0);
    if (r.vencido || r.codigo != 0) return 0;
    return rotacion_desde_salida(r.salida);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return 0;
  }
}

// Clips without detector scores take no part, not even in the counts. A folder needs at least
// three clips marked 90 or -90, and at least 80% of those must stand at correction 0. With five
// marked clips, four straight ones are enough, since 4 reaches 0.8 * 5.
std::vector<CambioRotacion> rotar_por_camara(Json& metas) {
  // The vector keeps folders in the order first met and the map just finds their place in it. The
  // record pointers stay valid because no member is added to or removed from `metas` meanwhile.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, Json*>>>> grupos;
  std::map<std::string, size_t> indice;
  for (auto& [ruta, r] : metas.items()) {
    if (!con_puntajes(r)) continue;
    const std::string carpeta = fs::path(ruta).parent_path().string();
    auto it = indice.find(carpeta);
    if (it == indice.end()) {
      it = indice.emplace(carpeta, grupos.size()).first;
      grupos.push_back({carpeta, {}});
    }
    grupos[it->second].second.emplace_back(ruta, &r);
  }
  std::vector<CambioRotacion> cambios;
  for (auto& [carpeta, clips] : grupos) {
    std::vector<Json*> marcados;
    for (auto& [ruta, r] : clips)
      if (std::abs(numero(*r, "rot_flag")) == 90.0) marcados.push_back(r);
    if (marcados.size() < 3) continue;
    size_t rectos = 0;
    for (Json* r : marcados)
      if (numero(*r, filas::kRotacion) == 0.0) ++rectos;
    if (static_cast<double>(rectos) < 0.8 * static_cast<double>(marcados.size())) continue;
    // The most frequent mark, the first met among equals.
    std::vector<std::pair<double, int>> cuenta;
    for (Json* r : marcados) {
      const double f = numero(*r, "rot_flag");
      bool visto = false;
      for (auto& [v, n] : cuenta)
        if (v == f) {
          ++n;
          visto = true;
        }
      if (!visto) cuenta.emplace_back(f, 1);
    }
    double mas = cuenta[0].first;
    int veces = cuenta[0].second;
    for (const auto& [v, n] : cuenta)
      if (n > veces) {
        mas = v;
        veces = n;
      }
    // The correction has the opposite sign to the mark: a prevailing mark of 90 gives -90.
    const int lado = -static_cast<int>(mas);
    // Marked clips must be at least half of the folder's scored clips: 5 of 10 pass, 5 of 11 do
    // not.
    const bool vertical = static_cast<double>(marcados.size()) >= static_cast<double>(clips.size()) / 2.0;
    for (auto& [ruta, r] : clips) {
      const double flag = numero(*r, "rot_flag");
      const int antes = static_cast<int>(numero(*r, filas::kRotacion));
      const Json& sc = (*r)["rot_scores"];
      // Only a clip with neither mark nor correction is turned, and its own scores must not prefer
      // upright. A tie turns it, and a score that is absent counts as 0.
      if (flag == 0.0 && antes == 0 && vertical && numero(sc, std::to_string(lado).c_str()) >= numero(sc, "0")) {
        filas::MetadatosEditables(*r).fijar_rotacion(lado);
        cambios.push_back({ruta, antes, lado});
      }
    }
  }
  return cambios;
}

Json rotaciones_del_armado(const Json& metas) {
  Json copia = metas;
  rotar_por_camara(copia);
  Json r = Json::object();
  auto& destino = r.get_ref<Json::object_t&>();
  for (const auto& [ruta, m] : copia.items()) {
    // A missing or non-numeric rotation is reported as 0. The paths are keys of an object and
    // cannot repeat, so appending them without a search is enough.
    const Json& rot = filas::Metadatos(m).rotacion_guardada();
    destino.emplace_back(ruta, rot.is_number() ? rot.get<int>() : 0);
  }
  return r;
}

}  // namespace ostrival
