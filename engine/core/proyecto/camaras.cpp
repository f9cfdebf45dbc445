/*
 * Derives camera ids from folder names and keeps what depends on them in step. slug_camara turns
 * one folder into an id and ids_camaras makes the whole list distinct; camaras_y_enteros and
 * _seguir_relojes rely on it returning one id for each camera, at the same index as in "camaras".
 * Because an id depends on the cameras before and after it, removing one camera can rename
 * another. _seguir_relojes therefore computes the ids of both lists, matches them by folder and
 * rewrites the clock file.
 */
#include "proyecto/camaras.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <system_error>
#include <unordered_set>

#include "herramientas/archivos.h"
#include "proyecto/actualizar.h"
#include "proyecto/comun.h"
#include "proyecto/manifiesto.h"
#include "proyecto/servicios.h"

namespace proyecto {

namespace {

// Empty and "." components are skipped, so "/v/norte/" and "/v/norte/." both give "norte"; a path
// with nothing else gives an empty text.
std::string ultimo_componente(const std::string& ruta) {
  std::string ultimo;
  size_t i = 0;
  while (i <= ruta.size()) {
    size_t j = ruta.find('/', i);
    if (j == std::string::npos) j = ruta.size();
    std::string parte = ruta.substr(i, j - i);
    if (!parte.empty() && parte != ".") ultimo = parte;
    i = j + 1;
  }
  return ultimo;
}

bool letra_o_numero(UChar32 c) {
  if (U_GET_GC_MASK(c) & U_GC_L_MASK) return true;
  // The numeric type is wider than decimal digits: it also accepts characters such as "²" and "½".
  return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::string slug_camara(const std::string& carpeta) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(ultimo_componente(carpeta));
  // Trim Unicode white space at both ends.
  int32_t ini = 0, fin = u.length();
  while (ini < fin && u_isUWhiteSpace(u.char32At(ini))) ini = u.moveIndex32(ini, 1);
  while (fin > ini) {
    int32_t antes = u.moveIndex32(fin, -1);
    if (!u_isUWhiteSpace(u.char32At(antes))) break;
    fin = antes;
  }
  icu::UnicodeString t = u.tempSubStringBetween(ini, fin);
  t.toLower(icu::Locale::getRoot());
  icu::UnicodeString r;
  // Steps by code point, not by UTF-16 unit, so a character outside the basic plane is judged
  // whole and becomes at most one "_".
  for (int32_t i = 0; i < t.length(); i = t.moveIndex32(i, 1)) {
    UChar32 c = t.char32At(i);
    if (letra_o_numero(c)) r.append(c);
    else r.append(static_cast<UChar>(u'_'));
  }
  std::string s;
  r.toUTF8String(s);
  // "/v/Cámara 1/" ends as "cam_cámara_1". A name with no letter or number, such as "--", has
  // become all "_" and gets the fixed id "cam_1".
  size_t a = s.find_first_not_of('_');
  if (a == std::string::npos) return "cam_1";
  size_t b = s.find_last_not_of('_');
  return "cam_" + s.substr(a, b - a + 1);
}

std::vector<std::string> ids_camaras(const Json& p) {
  std::vector<std::string> base;
  for (const auto& c : p.at("camaras")) base.push_back(slug_camara(c.at("carpeta").get<std::string>()));
  // Starts with every plain id, so that a numbered repeat cannot take the id of a later camera:
  // cam_a, cam_a, cam_a_2 become cam_a, cam_a_3, cam_a_2.
  std::unordered_set<std::string> usados(base.begin(), base.end());
  std::unordered_set<std::string> vistos;
  std::vector<std::string> ids;
  for (const auto& s : base) {
    if (vistos.count(s)) {
      for (long long n = 2;; ++n) {
        std::string candidato = s + "_" + std::to_string(n);
        if (!usados.count(candidato)) {
          usados.insert(candidato);
          ids.push_back(candidato);
          break;
        }
      }
    } else {
      ids.push_back(s);
    }
    vistos.insert(s);
  }
  return ids;
}

Json _nombres_unicos(const std::vector<std::pair<std::string, std::string>>& camaras) {
  std::unordered_set<std::string> usados;
  Json r = Json::array();
  for (const auto& [n, c] : camaras) {
    std::string m = n;
    // Only the names already given out are avoided, so earlier cameras win: "A", "A", "A 2" become
    // "A", "A 2", "A 2 2".
    for (long long i = 2; usados.count(m); ++i) m = n + " " + std::to_string(i);
    usados.insert(m);
    Json cam = Json::object();
    cam["nombre"] = m;
    cam["carpeta"] = c;
    r.push_back(std::move(cam));
  }
  return r;
}

CamarasYEnteros camaras_y_enteros(const fs::path& dir, const ArchivosAMano& archivos_a_mano) {
  Json p = leer(dir);
  CamarasYEnteros r;
  const Json respuestas = respuestas_de_discurso(dir);
  for (const auto& [k, v] : respuestas.items())
    if (verdad(v)) r.enteros.insert(k);
  if (archivos_a_mano) {
    // A system error while listing the hand-marked files leaves the set with what it has so far;
    // other exceptions reach the caller.
    try {
      for (const auto& f : archivos_a_mano(dir)) r.enteros.insert(f);
    } catch (const std::system_error&) {
    }
  }
  auto ids = ids_camaras(p);
  const Json& camaras = p["camaras"];
  for (size_t i = 0; i < ids.size(); ++i) r.nombres[ids[i]] = camaras[i].at("nombre");
  return r;
}

void _seguir_relojes(const fs::path& dir, const Json& antes, const Json& despues) {
  std::map<std::string, std::string> nuevo;
  {
    auto ids = ids_camaras(despues);
    const Json& cams = despues.at("camaras");
    for (size_t i = 0; i < ids.size(); ++i) nuevo.emplace(cams[i].at("carpeta").get<std::string>(), ids[i]);
  }
  // With folders /x/a and /y/a the ids are cam_a and cam_a_2. Removing /x/a makes /y/a the new
  // cam_a, so this map holds cam_a -> null and cam_a_2 -> cam_a.
  std::map<std::string, Json> mapa;  // old id -> new id or null
  bool cambia = false;
  {
    auto ids = ids_camaras(antes);
    const Json& cams = antes.at("camaras");
    for (size_t i = 0; i < ids.size(); ++i) {
      auto it = nuevo.find(cams[i].at("carpeta").get<std::string>());
      Json destino = it == nuevo.end() ? Json(nullptr) : Json(it->second);
      if (destino != Json(ids[i])) cambia = true;
      mapa[ids[i]] = destino;
    }
  }
  const fs::path ruta = dir / "relojes_usuario.json";
  std::error_code ec;
  if (!fs::exists(ruta, ec) || !cambia) return;

  // Ids that the old camera list did not have, and values that are not texts, pass through
  // unchanged.
  auto va = [&](const Json& i) -> Json {
    if (i.is_string()) {
      auto it = mapa.find(i.get<std::string>());
      if (it != mapa.end()) return it->second;
    }
    return i;
  };
  auto ref = [](const Json& v) -> Json { return v.is_object() && v.contains("ref") ? v["ref"] : Json(nullptr); };

  // The file is read inside the callback, so that reading, remapping and writing happen under one
  // con_cerrojo call. Content that is not UTF-8, not JSON or not an object is left untouched.
  con_cerrojo(ruta, [&] {
    const std::string texto = leer_archivo(ruta);
    if (!utf8_valido(texto)) return;
    Json r;
    try {
      r = herramientas::cargar(texto);
    } catch (const herramientas::ErrorJson&) {
      return;
    }
    if (!r.is_object()) return;
    Json viejo = r.contains("manual") && r["manual"].is_object() ? r["manual"] : Json::object();
    // Built as a new object because ids can shift onto each other: renaming in place could
    // overwrite an entry not yet moved. An entry is dropped when its own camera or the one in its
    // "ref" is gone.
    Json manual = Json::object();
    for (const auto& [k, v] : viejo.items()) {
      Json clave = va(Json(k));
      if (!verdad(clave)) continue;
      Json rf = ref(v);
      if (!rf.is_null() && !verdad(va(rf))) continue;
      // The new key is an id text; keys are texts in JSON.
      const std::string nueva = clave.is_string() ? clave.get<std::string>() : herramientas::volcar(clave);
      if (rf.is_null()) {
        manual[nueva] = v;
      } else {
        Json copia = v;
        copia["ref"] = va(rf);
        manual[nueva] = copia;
      }
    }
    r["manual"] = manual;
    // Becomes null when the chosen camera was removed.
    if (r.contains("elegida") && r["elegida"].is_string()) r["elegida"] = va(r["elegida"]);
    herramientas::escribir_json(ruta, r, herramientas::kFormaIndent2Utf8);
  });
}

}  // namespace proyecto
