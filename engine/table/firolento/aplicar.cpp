// The marked speeches in the plan builder's rows: every usable piece whole as one speech row in
// place of the file's rows and discards, then each other camera's file that overlaps a piece by
// enough, and whose audio agrees over the overlap, as an angle of that speech.
#include <algorithm>
#include <exception>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "filas/metraje.h"
#include "filas/plan.h"
#include "firolento/firolento.h"
#include "firolento/interno.h"
#include "herramientas/numerico.h"
#include "herramientas/registro.h"
#include "plataforma/interrupcion.h"

namespace firolento {

using herramientas::miembro;

namespace {

herramientas::CanalRegistro& canal() {
  static auto* c = new herramientas::CanalRegistro("firolento");
  return *c;
}

// The `video_file` of a clip or discard record ("" when it has none).
const std::string& video_de(const Json& registro) {
  static const std::string nada;
  const Json& v = filas::Tramo(registro).video_guardado();
  return v.is_string() ? v.get_ref<const std::string&>() : nada;
}

Json meta_o(const Json& meta, const char* clave, const Json& defecto) {
  return meta.is_object() && meta.contains(clave) ? meta[clave] : defecto;
}

// The segment of a whole speech placed by record `id`: {start, end, reason, discurso_usuario}.
Json habla_entera(double desde, double hasta, const Json& id) {
  Json seg = Json::object();
  const filas::TramoEditable t(seg);
  t.fijar_desde_guardado(desde);
  t.fijar_hasta_guardado(hasta);
  t.fijar_motivo("full_speech");
  seg["discurso_usuario"] = id;
  return seg;
}

void quitar_descartes(Json& descartes, const std::function<bool(const Json&)>& sale) {
  if (!descartes.is_array()) return;
  Json quedan = Json::array();
  for (Json& x : descartes)
    if (!sale(x)) quedan.push_back(std::move(x));
  descartes = std::move(quedan);
}

// A piece that can enter: an analysed video with a length, whose file is on disk.
bool usable(const Json& fa, const std::string& vf) {
  if (!filas::de_tabla(fa, vf).es_video() || !(largo(fa, vf) > 0)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(vf, ec);
}

// The audio confidence of one pair; an ordinary failure of the measurement counts as none.
double confianza(const Medir& medir, const std::string& vf, double ref_ini, const std::string& o, double tgt_ini,
                 double dur) {
  try {
    return herramientas::numero(miembro(medir(vf, ref_ini, o, tgt_ini, dur), "confianza")).value_or(0.0);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    canal().aviso("no se pudo medir " + o + " contra " + vf + ": " + e.what());
    return 0.0;
  }
}

}  // namespace

Aplicado aplicar(const Filas& filas, const Json& lista, const Json& fa, Json& descartes, const AvisoPieza& avisar,
                 const Medir& medir) {
  Aplicado r;
  r.filas = filas;
  Filas& fs_ = r.filas;
  std::vector<std::pair<std::string, Json>> colocados;  // (path, record id)
  std::unordered_set<std::string> colocado;
  for (const Json& reg : lista) {
    const Json& id = miembro(reg, "id");
    for (const Json& p : miembro(reg, "piezas")) {
      const std::string vf = filas::Tramo(p).video_guardado().get<std::string>();
      if (!usable(fa, vf)) {
        if (avisar) avisar("discurso_pieza_falta", Json{{"archivo", fs::path(vf).filename().string()}});
        continue;
      }
      std::erase_if(fs_, [&](const auto& f) { return video_de(f.first) == vf; });
      quitar_descartes(descartes, [&](const Json& x) { return video_de(x) == vf; });
      const Json& meta = filas::de_tabla(fa, vf).metadata();
      Json clip = Json::object();
      const filas::TramoEditable c(clip);
      c.fijar_video(vf);
      c.fijar_tipo_escena("speech");
      clip["is_speech"] = true;
      c.fijar_motivo("discurso_usuario");
      clip["score"] = nullptr;
      c.fijar_rotacion(filas::Metadatos(meta).rotacion_guardada_o_cero());
      clip["clip_width"] = meta_o(meta, "width", 1920);
      clip["clip_height"] = meta_o(meta, "height", 1080);
      fs_.emplace_back(std::move(clip), habla_entera(0.0, largo(fa, vf), id));
      colocados.emplace_back(vf, id);
      colocado.insert(vf);
    }
  }
  if (!medir) return r;

  // Each video's camera, start and length read once: the pair tests below run for every piece
  // against every candidate.
  struct Video {
    const std::string* ruta;
    const Json* camara;
    std::optional<double> t;
    double dur;
  };
  std::vector<Video> candidatos;
  std::unordered_map<std::string, Video> de_colocado;
  if (fa.is_object())
    for (const auto& [o, fila] : fa.items()) {
      const filas::Metraje m(fila);
      if (!m.es_video()) continue;
      Video x{&o, &m.camara_guardada(), m.inicio(), m.duracion().value_or(0.0)};
      if (colocado.count(o)) de_colocado.emplace(o, x);
      else if (x.t && x.dur != 0) candidatos.push_back(x);
    }
  // Files with a speech row now: the engine's own speeches, then each angle as it is made.
  std::unordered_set<std::string> habla;
  for (const auto& [clip, seg] : fs_)
    if (herramientas::verdadero(miembro(clip, "is_speech"))) habla.insert(video_de(clip));
  // The rows and discards of each file, by position; those an angle takes are marked and dropped
  // at the end, so the others keep their order.
  std::unordered_map<std::string, std::vector<std::size_t>> filas_de, descartes_de;
  for (std::size_t i = 0; i < fs_.size(); ++i) filas_de[video_de(fs_[i].first)].push_back(i);
  if (descartes.is_array())
    for (std::size_t i = 0; i < descartes.size(); ++i) descartes_de[video_de(descartes[i])].push_back(i);
  std::vector<bool> fila_fuera(fs_.size(), false), descarte_fuera(descartes.is_array() ? descartes.size() : 0, false);

  for (const auto& [vf, id] : colocados) {
    const Video& pieza = de_colocado.at(vf);
    if (!pieza.t) continue;
    const double t_vf = *pieza.t, fin_vf = t_vf + pieza.dur;
    for (const Video& cand : candidatos) {
      const std::string& o = *cand.ruta;
      if (*cand.camara == *pieza.camara) continue;
      const double t_o = *cand.t;
      const double ini = std::max(t_vf, t_o), fin = std::min(fin_vf, t_o + cand.dur);
      if (fin - ini < SOLAPE_ANGULO_S || habla.count(o)) continue;
      double s = ini - t_o, e = fin - t_o;
      const double conf = confianza(medir, vf, ini - t_vf, o, s, fin - ini);
      if (conf < CONFIANZA_ANGULO) {
        r.sin_angulo.push_back(Json{{filas::kVideo, o}, {filas::kConfianzaSync, herramientas::redondear(conf, 3)}});
        continue;
      }
      std::vector<std::size_t> solapan;
      for (std::size_t i : filas_de[o]) {
        const filas::Tramo seg(fs_[i].second);
        const auto a = seg.desde();
        const auto b = seg.hasta();
        if (a && b && *a < e && *b > s) solapan.push_back(i);
      }
      const Json& meta = filas::de_tabla(fa, o).metadata();
      Json clip = Json::object();
      filas::TramoEditable(clip).fijar_rotacion(filas::Metadatos(meta).rotacion_guardada_o_cero());
      clip["clip_width"] = meta_o(meta, "width", 1920);
      clip["clip_height"] = meta_o(meta, "height", 1080);
      filas::TramoEditable(clip).fijar_tipo_escena("speech");
      clip["score"] = nullptr;
      if (!solapan.empty() && fs_[solapan[0]].first.is_object())
        for (const auto& [k, v] : fs_[solapan[0]].first.items()) clip[k] = v;
      for (std::size_t i : solapan) {
        s = std::min(s, filas::Tramo(fs_[i].second).desde_exigido());
        e = std::max(e, filas::Tramo(fs_[i].second).hasta_exigido());
        fila_fuera[i] = true;
      }
      filas::TramoEditable(clip).fijar_video(o);
      clip["is_speech"] = true;
      filas::TramoEditable(clip).fijar_motivo("discurso_angulo");
      fs_.emplace_back(std::move(clip), habla_entera(s, e, id));
      fila_fuera.push_back(false);
      for (std::size_t i : descartes_de[o]) {
        const filas::Tramo x(descartes[i]);
        const auto a = x.desde();
        const auto b = x.hasta();
        if (a && b && *a >= s && *b <= e) descarte_fuera[i] = true;
      }
      r.angulos.insert(o);
      habla.insert(o);
    }
  }
  Filas quedan;
  for (std::size_t i = 0; i < fs_.size(); ++i)
    if (!fila_fuera[i]) quedan.push_back(std::move(fs_[i]));
  fs_ = std::move(quedan);
  std::size_t i = 0;
  quitar_descartes(descartes, [&](const Json&) { return descarte_fuera[i++]; });
  return r;
}

}  // namespace firolento
