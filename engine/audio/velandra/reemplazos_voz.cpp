/*
 * Decides whether a project's footage is mostly speech and, if so, hands out a test for single
 * shots. voz_sin_musica adds up the stretches that _habla keeps for each video and compares them
 * with the footage time; the returned predicate then measures those same stretches against one
 * shot, after con_musica has ruled out paths by their words. An empty function means that the rule
 * does not apply, so callers must check it before calling.
 */
#include "velandra/reemplazos_voz.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "filas/metraje.h"
#include "filas/plan.h"
#include "filas/segmentos.h"
#include "plataforma/interrupcion.h"
#include "velandra/ajustes.h"

namespace velandra {

namespace {

using herramientas::miembro;
using herramientas::verdadero;
using Habla = std::unordered_map<std::string, std::vector<std::pair<double, double>>>;


bool dos_palabras(const std::string& texto) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(texto);
  int palabras = 0;
  bool dentro = false;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    // Characters outside the basic plane take two UTF-16 units, so the step depends on the
    // character.
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      dentro = false;
    } else if (!dentro) {
      dentro = true;
      if (++palabras >= 2) return true;
    }
  }
  return false;
}

std::optional<Json> leer(const std::filesystem::path& ruta) {
  try {
    return herramientas::leer_json(ruta);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::pair<double, double>> _habla(const Json& segmentos) {
  std::vector<std::pair<double, double>> r;
  if (!segmentos.is_array()) return r;
  for (const Json& s : segmentos) {
    const Json& t = miembro(s, "text");
    if (!t.is_string() || !dos_palabras(t.get_ref<const std::string&>())) continue;
    const filas::segmentos::Segmento seg(s);
    r.emplace_back(seg.inicio_o_cero(), seg.fin_o_cero());
  }
  return r;
}

bool con_musica(const std::string& ruta) {
  std::string bajo;
  // The root locale keeps lower-casing the same whatever the machine's language; Turkish rules,
  // for one, would change the letter I.
  icu::UnicodeString::fromUTF8(ruta).toLower(icu::Locale::getRoot()).toUTF8String(bajo);
  return std::any_of(PALABRAS_CON_MUSICA.begin(), PALABRAS_CON_MUSICA.end(),
                     [&](std::string_view p) { return bajo.find(p) != std::string::npos; });
}

ConVoz voz_sin_musica(const std::filesystem::path& carpeta_datos, const Json* fa) {
  std::optional<Json> leida;
  if (!fa) {
    leida = leer(carpeta_datos / "footage_analysis.json");
    if (!leida) return {};
    fa = &*leida;
  }
  const std::optional<Json> transcripciones = leer(carpeta_datos / "transcripts.json");
  if (!transcripciones) return {};
  // Shared so that the predicate and its copies keep one table alive after this call returns; the
  // parsed files are not needed by then.
  auto habla = std::make_shared<Habla>();
  double total = 0.0, hablado = 0.0;
  if (fa->is_object()) {
    for (const auto& [ruta, fila] : fa->items()) {
      const filas::Metraje m(fila);
      if (!m.es_video()) continue;
      const double largo = m.duracion().value_or(0.0);
      const Json& entrada = miembro(*transcripciones, ruta);
      auto tramos = _habla(miembro(entrada, "segments"));
      double suma = 0.0;
      for (const auto& [a, b] : tramos) suma += b - a;
      total += largo;
      // Overlapping segments can add up to more than the video lasts: 650 s of speech in a 600 s
      // video count as 600.
      hablado += std::min(largo, suma);
      (*habla)[ruta] = std::move(tramos);
    }
  }
  // The zero test comes first to avoid dividing by it. The share is over all footage together: 80
  // s of speech in 100 and 40 in 300 give 0.3.
  if (total == 0.0 || hablado / total < MIN_HABLA_SIN_MUSICA) return {};
  return [habla](const Json& c) {
    const filas::Tramo t(c);
    const std::string video = t.video();
    if (con_musica(video)) return false;
    const double a = t.desde().value_or(0.0);
    const double b = t.hasta().value_or(0.0);
    double voz = 0.0;
    if (const auto it = habla->find(video); it != habla->end())
      for (const auto& [x, y] : it->second) voz += std::max(0.0, std::min(b, y) - std::max(a, x));
    // Without `b > a` an empty shot would pass, since 0 is not less than 0.
    return b > a && voz >= MIN_VOZ_PLANO * (b - a);
  };
}

}  // namespace velandra
