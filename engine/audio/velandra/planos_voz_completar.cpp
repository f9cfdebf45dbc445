// The never-measured voice shots measured at cut build against the anchored recorder files that
// cover them: only adds entries, never redoes a fine-sync line or rewrites a corrected copy.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <tuple>

#include "config/potencia.h"
#include "filas/grabadora.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "plataforma/repartir.h"
#include "velandra/ajustes.h"
#include "velandra/consultas.h"
#include "velandra/planos_voz.h"
#include "velandra/resultados.h"
#include "velandra/saltos.h"
#include "velandra/sumar.h"

namespace velandra {

using herramientas::es_verdad;
using herramientas::numero;

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

std::optional<double> no_cero(const Json& v) {
  auto x = numero(v);
  if (x && *x == 0.0) return std::nullopt;
  return x;
}

bool existe(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// The record's sync object with its per-clip table, made when missing.
Json& tabla_de(Json& ficha) { return filas::GrabadoraEditable(ficha).por_clip_editable(); }

// A clip measure without a position that is not ok (its reason follows).
Json sin_posicion() {
  Json r = Json::object();
  filas::MedidaEditable(r).fijar_posicion(nullptr);
  r["ok"] = false;
  return r;
}

std::optional<double> epoch_de(const Json& f) {
  const filas::Grabadora g(f);
  if (auto e = no_cero(filas::Medida(g.sincronia()).epoca_guardada())) return e;
  return filas::Medida(g.anclaje()).epoca();
}

std::set<std::string> confirmados(const Json& ficha) {
  std::set<std::string> r;
  const Json cs = clips_sincronizados(ficha);
  for (const auto& [c, _] : cs.items()) r.insert(c);
  return r;
}

struct Pendiente {
  std::string ruta;
  double epoch;
  ClipsDelDia clips;
  std::vector<std::string> faltan;
};

// The clips whose shots the recorder files measure: those with voice (for the voice recorders)
// and the speech clips (for the others).
struct Elegibles {
  std::set<std::string> voz, disc;
};

// From `timeline` when given (its speech clips, and those `con_voz` takes, have voice), else from
// the project's speech sets.
Elegibles clips_elegibles(const fs::path& carpeta_datos, const std::optional<Json>& timeline, const ConVoz& con_voz,
                          const ServiciosPlanos& s) {
  Elegibles r;
  if (!timeline) {
    if (auto v = s.clips_de_voz(carpeta_datos, true)) r.voz = std::move(*v);
    if (auto v = s.clips_de_voz(carpeta_datos, false)) r.disc = std::move(*v);
  } else if (timeline->is_array()) {
    for (const Json& e : *timeline) {
      const Json& vf = filas::Tramo(e).video_guardado();
      if (!vf.is_string()) continue;
      const bool habla = es_verdad(miembro(e, "is_speech"));
      if (habla || (con_voz && con_voz(e))) r.voz.insert(vf.get<std::string>());
      if (habla) r.disc.insert(vf.get<std::string>());
    }
  }
  return r;
}

// The video clips of the footage rows, with their starts and lengths.
ClipsDelDia clips_de_video(const Json& fa) {
  ClipsDelDia todos;
  if (fa.is_object())
    for (const auto& [ruta, fila] : fa.items())
      if (const filas::Metraje m(fila); m.es_video()) todos[ruta] = {m.inicio(), m.duracion()};
  return todos;
}

// The anchored recorder files (neither copies nor empty) with the shots they cover and never
// measured, in clip order.
std::vector<Pendiente> pendientes_de(const Json& fichas, const Json& fa, const ClipsDelDia& todos, const Elegibles& el,
                                     const ServiciosPlanos& s) {
  std::vector<Pendiente> pendientes;
  for (const auto& [ruta, f] : fichas.items()) {
    const filas::Grabadora g(f);
    const Json& anc = g.anclaje();
    const Json& sinc = g.sincronia();
    if (g.es_duplicado() || g.clase() == CLASE_VACIO || filas::Medida(anc).estado() != "anclado")
      continue;
    std::optional<double> epoch;
    if (filas::Medida(sinc).estado() == "fino") epoch = no_cero(filas::Medida(sinc).epoca_guardada());
    if (!epoch) epoch = no_cero(filas::Medida(anc).epoca_guardada());
    if (!epoch) continue;
    Pendiente p{ruta, *epoch, s.clips_de(f, fa, todos), {}};
    const Json& hechos = filas::Medida(sinc).por_clip();
    const double largo = g.duracion().value_or(0.0);
    const auto& elegibles = g.clase() == CLASE_VOZ ? el.voz : el.disc;
    for (const auto& [c, td] : p.clips)
      if (elegibles.count(c) && !(hechos.is_object() && hechos.contains(c)) && medible(*epoch, largo, td.first, td.second))
        p.faltan.push_back(c);
    std::sort(p.faltan.begin(), p.faltan.end());
    if (!p.faltan.empty()) pendientes.push_back(std::move(p));
  }
  return pendientes;
}

// What the measuring changed: the pairs measured, the shots newly placed by file, the files
// whose dropouts were found again.
struct Cambios {
  int n = 0;
  std::map<std::string, std::set<std::string>> nuevos;
  std::set<std::string> con_saltos;
};

// The shots of `clips` measured side by side against the recorder file of `p` (read whole in
// `entero` for a voice recorder, else a stretch around each shot); none for a stretch the
// recorder cannot give.
std::vector<std::optional<Json>> medir_planos(const Pendiente& p, const std::vector<std::string>& clips, bool de_voz,
                                              const std::optional<Muestras>& entero, const ServiciosPlanos& s,
                                              CacheCamaras& cache) {
  const double margen = BUSQUEDA_CLIP_S + BUSQUEDA_S + HEREDADO_RADIO_S;
  std::vector<std::optional<Json>> medidas(clips.size());
  plataforma::repartir(clips.size(), config::trabajadores(GB_POR_CLIP), [&](std::size_t i) {
    const std::string& c = clips[i];
    const auto& [t0, dur] = p.clips.at(c);
    const double off0 = *t0 - p.epoch;
    std::optional<Muestras> trozo;
    double base = 0.0;
    if (!de_voz) {
      base = std::max(0.0, off0 - margen);
      trozo = s.pcm(p.ruta, base, off0 - base + *dur + margen, FS);
      if (!trozo || trozo->empty()) return;
    }
    const Vista pro = de_voz ? Vista(*entero) : Vista(*trozo);
    const Pcm cam = s.pcm_de_camara(c, FS, &cache);
    Json r = cam ? a_absoluto(s.medir_clip(*cam, pro, off0 - base, FS), base)
                 : sin_posicion();
    if (!cam) r["motivo"] = "ffmpeg no pudo leer el audio";
    if (!de_voz && es_verdad(miembro(r, "ok"))) {
      const auto pos = filas::Medida(r).posicion();
      if (verdadero(miembro(r, "tramos")) || !pos || !s.picos_unicos(*cam, pro, *pos - base, FS)) {
        r["ok"] = false;
        r["motivo"] = "la voz no cae en un solo lugar del micrófono";
      }
    }
    medidas[i] = std::move(r);
  });
  return medidas;
}

// Whether the placed shot `r` of clip `c` shows a dropout that none of the record's known ones
// is near.
bool salto_nuevo(const std::string& c, const Json& r, Json& f) {
  bool nuevo = false;
  if (es_verdad(miembro(r, "ok"))) {
    const Json vistos = saltos_del_archivo(Json{{c, r}});
    const Json& conocidos = miembro(filas::GrabadoraEditable(f).sincronia_editable(), "saltos");
    for (const Json& v : vistos) {
      bool lejos = true;
      if (conocidos.is_array())
        for (const Json& k : conocidos)
          if (std::abs(v.at(0).get<double>() - k.at(0).get<double>()) <= TOL_MISMO_SALTO_S) lejos = false;
      if (lejos) nuevo = true;
    }
  }
  return nuevo;
}

// The shots of one recorder file measured and entered one after another in clip order. A shot
// with a new dropout waits for a new analysis when the file has a corrected copy.
void medir_pendiente(const Pendiente& p, Json& fichas, const ServiciosPlanos& s, CacheCamaras& cache, Cambios& cambios) {
  if (!existe(p.ruta)) return;
  Json& f = fichas[p.ruta];
  Json& hechos = tabla_de(f);
  const filas::Grabadora g(f);
  const std::string ac = g.audio_corregido();
  const bool copia = !ac.empty() && ac != p.ruta;
  const bool de_voz = g.clase() == CLASE_VOZ;
  // A voice recorder is read whole once, before its shots; an unreadable one measures none.
  std::vector<std::string> clips;
  for (const auto& c : p.faltan)
    if (existe(c)) clips.push_back(c);
  std::optional<Muestras> entero;
  if (de_voz && !clips.empty()) {
    entero = s.pcm(p.ruta, 0.0, std::nullopt, FS);
    if (!entero || entero->empty()) return;
  }
  std::vector<std::optional<Json>> medidas = medir_planos(p, clips, de_voz, entero, s, cache);
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (!medidas[i]) continue;
    const std::string& c = clips[i];
    Json& r = *medidas[i];
    ++cambios.n;
    const bool salto = salto_nuevo(c, r, f);
    if (salto && copia) {
      Json e = sin_posicion();
      e["pendiente"] = true;
      e["motivo"] = "el micrófono perdió audio dentro de este plano";
      hechos[c] = std::move(e);
      continue;
    }
    hechos[c] = r;
    if (salto) {
      filas::GrabadoraEditable(f).sincronia_editable()["saltos"] = saltos_del_archivo(hechos);
      cambios.con_saltos.insert(p.ruta);
    }
    if (es_verdad(miembro(r, "ok"))) cambios.nuevos[p.ruta].insert(c);
  }
}

// The new placements handed on to the files chained to theirs.
void pasar_a_encadenados(Json& fichas, const Json& fa, const ClipsDelDia& todos, const Cambios& cambios,
                         const ServiciosPlanos& s) {
  const auto pares = archivos_encadenados(fichas);
  if (!pares.empty() && !cambios.nuevos.empty()) {
    std::map<std::string, double> largo;
    for (const auto& [c, td] : todos) largo[c] = td.second && *td.second != 0.0 ? *td.second : 0.0;
    std::set<std::string> solo;
    for (const auto& [_, cs] : cambios.nuevos) solo.insert(cs.begin(), cs.end());
    s.pasar_clips(fichas, fa, pares, largo, solo);
  }
}

// Backup copies take the new placements of their main file, shifted by the two starts.
void pasar_a_copias(Json& fichas, Cambios& cambios) {
  auto& nuevos = cambios.nuevos;
  for (auto& [ruta, copia] : fichas.items()) {
    const std::string principal = filas::Grabadora(copia).duplicado_de();
    if (principal.empty() || !nuevos.count(principal)) continue;
    const Json& pf = fichas[principal];
    const auto ec = epoch_de(copia), em = epoch_de(pf);
    if (!ec || !em) continue;
    const double lag = *em - *ec;
    Json& suyos = tabla_de(copia);
    const Json& del_principal = filas::Grabadora(pf).por_clip();
    for (const auto& c : nuevos[principal]) {
      if (suyos.contains(c)) continue;
      Json e = del_principal[c];
      if (auto pos = filas::Medida(e).posicion()) filas::MedidaEditable(e).fijar_posicion(redondear(*pos + lag, 6));
      if (e.contains("tramos") && e["tramos"].is_array())
        for (Json& t : e["tramos"]) t[2] = redondear(t.at(2).get<double>() + lag, 6);
      suyos[c] = e;
    }
    if (cambios.con_saltos.count(principal)) {
      Json saltos = Json::array();
      for (const Json& k : filas::GrabadoraEditable(fichas[principal]).sincronia_editable()["saltos"])
        saltos.push_back(Json::array({redondear(k.at(0).get<double>() + lag, 4), k.at(1)}));
      filas::GrabadoraEditable(copia).sincronia_editable()["saltos"] = saltos;
    }
  }
}

// From the re-read to the save under the file's update lock: another writer's save is merged,
// never lost; a file measured anew meanwhile is not saved over (false). The files with shots
// confirmed anew get their corrected copies first.
bool guardar_completados(const fs::path& carpeta_datos, const Json& doc, Json& fichas,
                         std::map<std::string, std::set<std::string>>& antes, const ServiciosPlanos& s) {
  const Json& ca = miembro(doc, "carpeta_audio");
  const bool parcial = verdadero(miembro(doc, "parcial"));
  bool guardado = false;
  con_cerrojo_resultados(carpeta_datos, [&] {
    if (sumar_lo_escrito(carpeta_datos, fichas, miembro(doc, "version"), ca) == Suma::otra_medida) return;
    Json sin_copia = Json::object();
    for (const auto& [ruta, f] : fichas.items()) {
      if (!filas::Grabadora(f).audio_corregido().empty()) continue;
      const auto ahora = confirmados(f);
      const auto& previos = antes[ruta];
      if (std::any_of(ahora.begin(), ahora.end(), [&](const std::string& c) { return !previos.count(c); }))
        sin_copia[ruta] = f;
    }
    if (!sin_copia.empty()) {
      s.preparar_copias(sin_copia, carpeta_datos / CARPETA_SALIDA, fichas);
      for (const auto& [ruta, f] : sin_copia.items()) fichas[ruta] = f;
    }
    guardar_velandra(carpeta_datos, fichas, ca.is_string() ? std::optional<std::string>(ca.get<std::string>()) : std::nullopt,
                     static_cast<int>(*numero(miembro(doc, "version"))), parcial);
    guardado = true;
  });
  return guardado;
}

}  // namespace

int completar_planos_de_voz(const fs::path& carpeta_datos, const std::optional<Json>& timeline, const ConVoz& con_voz,
                            const ServiciosPlanos& s) {
  auto datos = leer_datos_planos(carpeta_datos);
  if (!datos) return 0;
  Json& doc = datos->doc;
  Json& fa = datos->fa;
  Json& fichas = datos->fichas;

  const Elegibles elegibles = clips_elegibles(carpeta_datos, timeline, con_voz, s);
  const ClipsDelDia todos = clips_de_video(fa);
  const std::vector<Pendiente> pendientes = pendientes_de(fichas, fa, todos, elegibles, s);
  if (pendientes.empty()) return 0;

  std::map<std::string, std::set<std::string>> antes;
  for (const auto& [ruta, f] : fichas.items()) antes[ruta] = confirmados(f);
  Cambios cambios;
  CacheCamaras cache;
  for (const auto& p : pendientes) medir_pendiente(p, fichas, s, cache, cambios);
  if (cambios.n == 0) return 0;

  pasar_a_encadenados(fichas, fa, todos, cambios, s);
  pasar_a_copias(fichas, cambios);
  if (!guardar_completados(carpeta_datos, doc, fichas, antes, s)) return 0;
  aviso(std::to_string(cambios.n) + " plano(s) de voz medidos contra su micrófono al armar");
  return cambios.n;
}

}  // namespace velandra
