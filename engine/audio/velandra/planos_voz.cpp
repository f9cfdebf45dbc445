// The pieces of hand-marked speeches placed from their measured neighbours.
#include "velandra/planos_voz.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "velandra/ajustes.h"
#include "velandra/ajustes.h"
#include "velandra/resultados.h"
#include "velandra/sumar.h"

namespace velandra {

using herramientas::es_verdad;
using herramientas::numero;

using herramientas::miembro;
using herramientas::verdadero;

namespace {

bool existe(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

bool leible(const Json& v) {
  const auto x = numero(v);
  if (!x) return false;
  for (int l : LEIBLES)
    if (*x == l) return true;
  return false;
}

// The clip's frame length: one frame of its own rate, never under CUADRO_S.
double cuadro_de(const filas::Metraje& fila) {
  const double fps = fila.fps().value_or(0.0);
  return fps > 0.0 ? std::max(CUADRO_S, 1.0 / fps) : CUADRO_S;
}

// Compares two [neighbour, position, rule] triples, the last two by numeric value. A stored value
// of another shape or size counts as different, so the piece is tried again.
bool intento_igual(const Json& guardado, const Json& ahora) {
  if (!guardado.is_array() || guardado.size() != 3) return false;
  if (guardado[0] != ahora[0]) return false;
  for (int i = 1; i < 3; ++i) {
    const auto a = numero(guardado[i]), b = numero(ahora[i]);
    if (!a || !b || *a != *b) return false;
  }
  return true;
}

}  // namespace

std::optional<DatosPlanos> leer_datos_planos(const fs::path& carpeta_datos) {
  DatosPlanos d;
  try {
    d.doc = herramientas::leer_json(carpeta_datos / ARCHIVO_RESULTADOS);
    d.fa = herramientas::leer_json(carpeta_datos / "footage_analysis.json");
  } catch (const std::exception&) {
    // Runs while the exception is still being handled, before the failure turns into an empty
    // result, so that an interruption is not taken for an unreadable file.
    plataforma::relanzar_interrupcion();
    return std::nullopt;
  }
  const Json& archivos = filas::archivos(d.doc);
  // A copy: later edits to the records leave doc as it was read, and doc still supplies the
  // version, audio folder and partial flag for the save.
  if (archivos.is_object()) d.fichas = archivos;
  if (!leible(miembro(d.doc, "version")) || !d.fichas.is_object() || d.fichas.empty()) return std::nullopt;
  return d;
}

// Walks each speech in order for each recorder file and writes placements at once, so they spread
// forward: with A, B, C and only A measured, B can be placed from A and then C from B. With only C
// measured, B can be placed, but A has already been passed in that walk.
int heredar_de_vecinos(const fs::path& carpeta_datos, const Json& registros, const ServiciosPlanos& s) {
  auto datos = leer_datos_planos(carpeta_datos);
  if (!datos) return 0;
  Json& doc = datos->doc;
  Json& fa = datos->fa;
  Json& fichas = datos->fichas;

  const auto t_de = [&](const std::string& c) { return filas::de_tabla(fa, c).inicio(); };
  const auto dur_de = [&](const std::string& c) { return filas::de_tabla(fa, c).duracion().value_or(0.0); };
  int n = 0;
  bool cambio = false;
  CacheCamaras cache;

  for (auto& [ruta, f] : fichas.items()) {
    const filas::Grabadora g(f);
    if (g.es_duplicado() || g.clase() == CLASE_VACIO || !existe(ruta)) continue;
    // With this empty table medido is false for every clip, so no piece finds a neighbour and the
    // record stays untouched.
    Json sin_tabla = Json::object();
    Json* tabla = &sin_tabla;
    // Only a table the record holds is written into; writes to any other go nowhere.
    if (const Json& pc = g.por_clip(); pc.is_object() && !pc.empty()) tabla = &filas::GrabadoraEditable(f).por_clip_editable();
    Json& hechos = *tabla;
    // What a neighbour must be: ok, with a position and without separate stretches, since a split
    // clip has no single offset to carry over.
    const auto medido = [&](const std::string& c) {
      auto it = hechos.find(c);
      if (it == hechos.end()) return false;
      return es_verdad(miembro(*it, "ok")) && filas::Medida(*it).posicion().has_value() &&
             !verdadero(miembro(*it, "tramos"));
    };
    // Call it only after medido has accepted the clip: the subscript would insert a missing key,
    // and the conversion throws when there is no number.
    const auto pos_de = [&](const std::string& c) { return filas::Medida(hechos[c]).posicion_guardada().get<double>(); };

    if (!registros.is_array()) continue;
    for (const Json& reg : registros) {
      std::vector<std::string> seq;
      const Json& piezas = miembro(reg, "piezas");
      if (piezas.is_array())
        for (const Json& p : piezas) {
          const Json& v = filas::Tramo(p).video_guardado();
          // Pieces without a known start are dropped here, which is what allows the dereferences
          // of t_de below. The pieces on either side of a dropped one become neighbours.
          if (v.is_string() && t_de(v.get<std::string>())) seq.push_back(v.get<std::string>());
        }
      for (std::size_t i = 0; i < seq.size(); ++i) {
        const std::string& c = seq[i];
        if (medido(c) || dur_de(c) < MIN_PEDAZO_CORTO_S || !existe(c)) continue;
        const bool antes = i > 0 && medido(seq[i - 1]);
        const bool despues = i + 1 < seq.size() && medido(seq[i + 1]);
        if (!antes && !despues) continue;
        // The earlier piece wins when both sides are measured.
        const std::string vecino = antes ? seq[i - 1] : seq[i + 1];
        // Holds all that the outcome is remembered by: once the neighbour changes or moves, or the
        // rule number changes, the stored attempt no longer matches and the audio is compared
        // again.
        const Json intento = Json::array({vecino, filas::Medida(hechos[vecino]).posicion_guardada(), REGLA_HEREDADO});
        const bool tiene = hechos.contains(c);
        if (tiene && intento_igual(miembro(hechos[c], "heredado_intento"), intento)) continue;
        // Keeps the distance between the two clip starts: a neighbour at 120.0 s in the recorder
        // that started 12.5 s before this clip gives 132.5 s.
        const double h = pos_de(vecino) + *t_de(c) - *t_de(vecino);
        const double cuadro = cuadro_de(filas::de_tabla(fa, c));
        std::optional<double> pos;
        if (const Pcm cam = s.pcm_de_camara(c, FS, &cache)) pos = s.confirmar_heredado(*cam, ruta, h, cuadro);
        const std::optional<double> debil = tiene ? filas::Medida(hechos[c]).posicion() : std::nullopt;
        bool pisa = false;
        if (pos) {
          // One frame of overlap is tolerated. With the previous piece at 100 s, 8 s long, and a
          // frame of 0.04 s, a start before 107.96 s is refused.
          if (antes && *pos < pos_de(seq[i - 1]) + dur_de(seq[i - 1]) - cuadro) {
            pisa = true;
          } else if (despues && *pos + dur_de(c) > pos_de(seq[i + 1]) + cuadro) {
            pisa = true;
          }
        }
        // A position left by an earlier, unaccepted measure has to agree within CUADRO_S;
        // otherwise the two contradict each other and the piece is not placed.
        if (pos && !pisa && (!debil || std::abs(*pos - *debil) <= CUADRO_S)) {
          Json e = Json::object();
          filas::MedidaEditable(e).fijar_posicion(herramientas::redondear(*pos, 6));
          e["ok"] = true;
          e["motivo"] = "";
          e["heredado"] = Json{{"de", vecino}, {"buscado_s", herramientas::redondear(h, 3)}};
          hechos[c] = std::move(e);
          ++n;
          cambio = true;
        } else if (tiene) {
          // Only an existing entry remembers the attempt. Creating one would make pendientes_de
          // take the clip as already measured, so a piece without an entry is simply tried again
          // next time.
          hechos[c]["heredado_intento"] = intento;
          cambio = true;
        }
      }
    }
  }
  if (!cambio) return 0;
  const Json& ca = miembro(doc, "carpeta_audio");
  const int version = static_cast<int>(numero(miembro(doc, "version")).value_or(VERSION_RESULTADOS));
  const bool parcial = verdadero(miembro(doc, "parcial"));
  const bool guardado = sumar_y_guardar(carpeta_datos, fichas, miembro(doc, "version"), ca, [&] {
    guardar_velandra(carpeta_datos, fichas, ca.is_string() ? std::optional<std::string>(ca.get<std::string>()) : std::nullopt,
                     version, parcial);
  });
  // Placements that were not saved are not counted. A save that holds only remembered attempts
  // also returns 0, through n.
  if (!guardado) return 0;
  if (n > 0) aviso(std::to_string(n) + " pedazo(s) de un discurso marcado a mano con el micrófono confirmado desde su vecino");
  return n;
}

}  // namespace velandra
