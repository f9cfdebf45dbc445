// The candidate table's services over the stored recorder results and their queries (velandra,
// enlaces): the table's microphone notices then read the project's velandra.json, the user's
// links (and those the cut cannot use), the pieces the cut still places, the voice shots no
// recording covers and the recordings a measurement left unplaced because the speech model did
// not load.
#include "ruvo/resultados_microfonos.h"

#include "enlaces/aplicar.h"
#include "enlaces/archivo.h"
#include "filas/hora.h"
#include "velandra/consultas.h"
#include "velandra/planos_sin_micro.h"
#include "velandra/reemplazos.h"
#include "velandra/reemplazos_voz.h"
#include "velandra/resultados.h"
#include "velandra/sin_modelo.h"
#include "velandra/usables.h"

namespace ruvo {

namespace {

using herramientas::Json;

// A placeable recording as the table carries it between two queries, and back.
Json usable_a_json(const velandra::AudioUsable& u) {
  // A recording without a camera set is written as null and one with an empty set as [], because
  // usable_de_json has to tell the two apart.
  Json camaras = nullptr;
  if (u.camaras) camaras = Json(std::vector<std::string>(u.camaras->begin(), u.camaras->end()));
  return {{"ruta", u.ruta}, {"archivo", u.archivo}, {"largo", u.largo}, {"nivel", u.nivel},
          {filas::hora::kEpoca, u.epoch ? Json(*u.epoch) : Json(nullptr)}, {"propios", Json(u.propios)}, {"camaras", camaras}};
}

velandra::AudioUsable usable_de_json(const Json& j) {
  velandra::AudioUsable u;
  // at() throws on a missing key, so an entry has to carry all the keys usable_a_json writes, even
  // those whose value is null.
  u.ruta = j.at("ruta").get<std::string>();
  u.archivo = j.at("archivo").get<std::string>();
  u.largo = j.at("largo").get<double>();
  u.nivel = j.at("nivel").get<double>();
  // Only a number sets the epoch; the null written for a recording without one leaves u.epoch
  // empty instead of turning it into 0.
  if (const Json& e = filas::hora::epoca_exigida_guardada(j); e.is_number()) u.epoch = e.get<double>();
  u.propios = j.at("propios").get<std::map<std::string, double>>();
  // An empty list still sets camaras, to an empty set; null leaves it unset.
  if (j.at("camaras").is_array()) u.camaras = j.at("camaras").get<std::set<std::string>>();
  return u;
}

}  // namespace

// A replacement service has to be in `s` before this call, since a filled slot is kept; a second
// call changes nothing. The lambdas capture nothing and keep no results, so each use asks velandra
// or enlaces again with the folder or values it is given.
void con_resultados_microfonos(mesa::Servicios& s) {
  if (!s.velandra_leer) s.velandra_leer = [](const std::filesystem::path& d) { return velandra::leer_velandra(d); };
  if (!s.velandra_para_reemplazar) s.velandra_para_reemplazar = [](const herramientas::Json& f) { return velandra::para_reemplazar(f); };
  if (!s.velandra_clips_sincronizados)
    s.velandra_clips_sincronizados = [](const herramientas::Json& f) { return velandra::clips_sincronizados(f); };
  if (!s.velandra_version_medida)
    s.velandra_version_medida = [](const std::filesystem::path& d) { return velandra::version_medida(d); };
  if (!s.velandra_por_posicion) s.velandra_por_posicion = [](const herramientas::Json& f) { return velandra::por_posicion(f); };
  if (!s.velandra_codigo_revisar) s.velandra_codigo_revisar = [](const herramientas::Json& f) { return velandra::codigo_revisar(f); };
  if (!s.enlaces_con_enlaces)
    s.enlaces_con_enlaces = [](const Json& f, const std::filesystem::path& d) {
      // The result is made a Json value while the local `guardado` still exists, so what the
      // caller receives does not depend on it.
      Json guardado;
      return Json(enlaces::con_enlaces(f, d, guardado));
    };
  if (!s.enlaces_inutiles)
    s.enlaces_inutiles = [](const std::filesystem::path& d, const Json& fa) {
      const Json lista = enlaces::leer(d);
      // Without links there is nothing to judge, and velandra.json is not read.
      if (lista.empty()) return Json::array();
      const enlaces::Clips clips = enlaces::clips_de(fa);
      const Json fichas = velandra::leer_velandra(d);
      // A null clips pointer says there is no cut to compare with, which differs from a cut that
      // has no clips. Both pointers refer to locals and hold only during the call.
      return enlaces::revisar_inutiles(enlaces::inutiles(lista, fa.is_object() ? &clips : nullptr, &fichas));
    };
  if (!s.velandra_audios_usables)
    s.velandra_audios_usables = [](const Json& f) {
      Json r = Json::array();
      for (const auto& u : velandra::audios_usables(f)) r.push_back(usable_a_json(u));
      return r;
    };
  if (!s.velandra_piezas_vigentes)
    s.velandra_piezas_vigentes = [](const Json& entrada, const Json& usables) {
      std::vector<velandra::AudioUsable> us;
      for (const Json& u : usables) us.push_back(usable_de_json(u));
      Json r = Json::array();
      // The pieces come back as pointers, so each is copied into the result while `entrada` and
      // `us` are still alive.
      for (const Json* p : velandra::piezas_vigentes(entrada, us)) r.push_back(*p);
      return r;
    };
  if (!s.velandra_voz_sin_musica)
    s.velandra_voz_sin_musica = [](const std::filesystem::path& d, const Json& fa) -> mesa::VozDelPlano {
      // As with the links, an `fa` that is not an object is passed as a null pointer.
      return velandra::voz_sin_musica(d, fa.is_object() ? &fa : nullptr);
    };
  if (!s.velandra_sin_modelo)
    s.velandra_sin_modelo = [](const std::filesystem::path& d, const Json& fichas) {
      Json r = Json::array();
      const auto sin = velandra::leer_sin_modelo(d);
      // With no stored record the answer is an empty list, not null, so the caller can loop over
      // it directly.
      if (!sin) return r;
      // The model's name is stored once in the record and repeated in each entry: two recordings
      // give two objects with the same "modelo".
      for (const auto& a : velandra::sin_modelo_sin_ficha(*sin, fichas)) r.push_back({{"ruta", a.ruta}, {"modelo", sin->modelo}});
      return r;
    };
  if (!s.velandra_planos_sin_micro)
    s.velandra_planos_sin_micro = [](const Json& tl, const Json& f, const mesa::VozDelPlano& voz) {
      return velandra::planos_sin_micro(tl, f, voz);
    };
}

}  // namespace ruvo
