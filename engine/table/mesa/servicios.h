// What the candidate table asks of the modules above or beside it (fragment rows of the cut,
// pins, speeches, linked audio, microphones, table controls, thumbnails, recorder results,
// hand-marked speeches). The program builds this one struct and passes it to the publication;
// every empty slot has the result
// of absent inputs (no rows, speeches, links or pieces; `mic` null; the saved controls; no
// pins; no thumbnails; no microphone notices), so a table can be published on its own.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>

#include "herramientas/json.h"

namespace mesa {

using herramientas::Json;

// Video path -> position in the table's `archivos`.
using Indice = std::unordered_map<std::string, long long>;

// What the link step gives: the linked-audio list, and two values only the microphone lanes read.
struct Enlazados {
  Json lista = Json::array();
  Json extra = Json::array();
  Json suyos = Json::array();
};

struct Servicios;

// Whether a shot of the cut has voice (velandra.voz_sin_musica); empty means none.
using VozDelPlano = std::function<bool(const Json& plano)>;

struct Servicios {
  // ---- Rows and side lists of the document ----
  // (plan, whole-speech paths, idx, durMin) -> fragment rows of the cut. Empty: none.
  std::function<Json(const Json& plan, const std::set<std::string>& enteros, const Indice& idx, double dur_min)>
      planos_del_plan;
  // The slots below that take the services are handed the whole set they were called with.
  // (d, plan or null, file entries, rows) -> {id: "dentro" | "fuera"}. Empty: no pins.
  std::function<Json(const std::filesystem::path& d, const Json& plan, const Json& archivos, const Json& planos,
                     const Servicios& s)>
      chinchetas;
  // (d, idx, plan or null, analysis) -> speech rows. Empty: none.
  std::function<Json(const std::filesystem::path& d, const Indice& idx, const Json& plan, const Json& fa,
                     const Servicios& s)>
      discursos;
  // (d, idx, speech rows (turned green in place), plan or null, analysis). Empty: no links.
  std::function<Enlazados(const std::filesystem::path& d, const Indice& idx, Json& discursos, const Json& plan,
                          const Json& fa, const Servicios& s)>
      enlazados;
  // (plan or null, idx, speech rows, extra rows, suyos) -> microphone pieces. Empty: none.
  std::function<Json(const Json& plan, const Indice& idx, const Json& discursos, const Json& extra,
                     const Json& suyos)>
      microfonos;
  // d -> {carpeta, n, aparatos} or null. Empty: null.
  std::function<Json(const std::filesystem::path& d)> mic;
  // (d, plan, stamp) -> the controls the cut was built with. Empty: the saved controls.
  std::function<Json(const std::filesystem::path& d, const Json& plan, const Json& sello, const Servicios& s)>
      controles_del_armado;

  // ---- Table controls (ajustes) ----
  // d -> {controles, preset}. Empty: ajustes::leer.
  std::function<Json(const std::filesystem::path& d)> ajustes_leer;

  // ---- Pins (rescates) and thumbnails (hoja) ----
  // d -> the valid pins of rescates.json, in file order. Empty: none.
  std::function<Json(const std::filesystem::path& d)> rescates_leer;
  // d -> {fragment id: thumbnail reference}. Empty: no thumbnails.
  std::function<Json(const std::filesystem::path& d)> hoja_refs;

  // ---- Hand-marked speeches (firolento) ----
  // Broken records of firolento.json (1 for an unreadable file). Empty: 0.
  std::function<long long(const std::filesystem::path& d)> firolento_rotos;
  // The well-formed records. Empty: none.
  std::function<Json(const std::filesystem::path& d)> firolento_leer;
  // The video files of those records, whole in the cut. Empty: none.
  std::function<std::set<std::string>(const std::filesystem::path& d)> archivos_a_mano;

  // ---- Recorder results (velandra, enlaces) ----
  // d -> {path: record} of a readable velandra.json. Empty: none, so no microphone notices.
  std::function<Json(const std::filesystem::path& d)> velandra_leer;
  // records -> the records that may replace speech audio. Empty: voice, anchored, fine sync.
  std::function<Json(const Json& fichas)> velandra_para_reemplazar;
  // record -> {clip: position} of its well-measured clips. Empty: none.
  std::function<Json(const Json& ficha)> velandra_clips_sincronizados;
  // (records, d) -> the records with the user's links added. Empty: the records unchanged.
  std::function<Json(const Json& fichas, const std::filesystem::path& d)> enlaces_con_enlaces;
  // (d, analysis) -> the review entries of the links the cut cannot use. Empty: none.
  std::function<Json(const std::filesystem::path& d, const Json& fa)> enlaces_inutiles;
  // records with links -> the placeable recordings. Empty: none.
  std::function<Json(const Json& fichas)> velandra_audios_usables;
  // (timeline entry, usables) -> pieces still placed in that clip, each with `archivo`. Empty: none.
  std::function<Json(const Json& entrada, const Json& usables)> velandra_piezas_vigentes;
  // (d, analysis) -> the voice test of a shot, or an empty function. Empty: none.
  std::function<VozDelPlano(const std::filesystem::path& d, const Json& fa)> velandra_voz_sin_musica;
  // (timeline, records with links, voice test) -> {path: [timeline indexes]}. Empty: none.
  std::function<Json(const Json& tl, const Json& fichas, const VozDelPlano& voz)> velandra_planos_sin_micro;
  // d -> the stored results version (5 when unreadable). Empty: 5.
  std::function<long long(const std::filesystem::path& d)> velandra_version_medida;
  // record -> placed by its position up to version 4. Empty: voice, fine, no dropouts, not one-take.
  std::function<bool(const Json& ficha)> velandra_por_posicion;
  // record -> "mic_sin_ubicar" | "mic_sin_video" | "mic_sin_confirmar". Empty: that rule.
  std::function<std::string(const Json& ficha)> velandra_codigo_revisar;
  // (d, records) -> [{ruta, modelo}] of the recordings left unplaced because the speech model did
  // not load (modelo: the folder it was looked for in) that the records do not hold, in path
  // order. Empty: none.
  std::function<Json(const std::filesystem::path& d, const Json& fichas)> velandra_sin_modelo;
};

// Each slot of `s`, or its default when empty.
Json planos_del_plan(const Json& plan, const std::set<std::string>& enteros, const Indice& idx, double dur_min,
                     const Servicios& s);
Json chinchetas(const std::filesystem::path& d, const Json& plan, const Json& archivos, const Json& planos,
                const Servicios& s);
Json discursos(const std::filesystem::path& d, const Indice& idx, const Json& plan, const Json& fa, const Servicios& s);
Enlazados enlazados(const std::filesystem::path& d, const Indice& idx, Json& discursos, const Json& plan,
                    const Json& fa, const Servicios& s);
Json microfonos(const Json& plan, const Indice& idx, const Json& discursos, const Json& extra, const Json& suyos,
                const Servicios& s);
Json mic(const std::filesystem::path& d, const Servicios& s);
Json controles_del_armado(const std::filesystem::path& d, const Json& plan, const Json& sello, const Servicios& s);
Json ajustes_leer(const std::filesystem::path& d, const Servicios& s);
Json rescates_leer(const std::filesystem::path& d, const Servicios& s);
Json hoja_refs(const std::filesystem::path& d, const Servicios& s);
long long firolento_rotos(const std::filesystem::path& d, const Servicios& s);
Json firolento_leer(const std::filesystem::path& d, const Servicios& s);
Json velandra_leer(const std::filesystem::path& d, const Servicios& s);
Json velandra_para_reemplazar(const Json& fichas, const Servicios& s);
Json velandra_clips_sincronizados(const Json& ficha, const Servicios& s);
Json enlaces_con_enlaces(const Json& fichas, const std::filesystem::path& d, const Servicios& s);
Json enlaces_inutiles(const std::filesystem::path& d, const Json& fa, const Servicios& s);
Json velandra_audios_usables(const Json& fichas, const Servicios& s);
Json velandra_piezas_vigentes(const Json& entrada, const Json& usables, const Servicios& s);
VozDelPlano velandra_voz_sin_musica(const std::filesystem::path& d, const Json& fa, const Servicios& s);
Json velandra_planos_sin_micro(const Json& tl, const Json& fichas, const VozDelPlano& voz, const Servicios& s);
long long velandra_version_medida(const std::filesystem::path& d, const Servicios& s);
bool velandra_por_posicion(const Json& ficha, const Servicios& s);
std::string velandra_codigo_revisar(const Json& ficha, const Servicios& s);
Json velandra_sin_modelo(const std::filesystem::path& d, const Json& fichas, const Servicios& s);

// The table controls' arithmetic (ajustes): a group control's factor (0.5 x 4^v), the shortest
// clip base x 2^((0.5 - v) x 2), and a controls or reasons record with `nit` in the current form.
double fac(double v);
double min_dur(double base, double v);
Json migrar(const Json& r);

}  // namespace mesa
