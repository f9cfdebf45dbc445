// The marked speeches in the plan builder's rows: every usable piece whole as one speech row in
// place of the file's rows and discards, then each other camera's file that overlaps a piece by
// enough, and whose audio agrees over the overlap, as an angle of that speech.
#include <algorithm>
#include <exception>
#include <system_error>
#include <unordered_set>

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

const std::string& video_de(const Json& clip) {
  static const std::string nada;
  const Json& v = miembro(clip, "video_file");
  return v.is_string() ? v.get_ref<const std::string&>() : nada;
}

Json meta_o(const Json& meta, const char* clave, const Json& defecto) {
  return meta.is_object() && meta.contains(clave) ? meta[clave] : defecto;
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
  const Json& fila = miembro(fa, vf);
  if (!fila.is_object() || miembro(fila, "type") != Json("video") || !(largo(fa, vf) > 0)) return false;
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
      const std::string vf = miembro(p, "video_file").get<std::string>();
      if (!usable(fa, vf)) {
        if (avisar) avisar("discurso_pieza_falta", Json{{"archivo", fs::path(vf).filename().string()}});
        continue;
      }
      std::erase_if(fs_, [&](const auto& f) { return video_de(f.first) == vf; });
      quitar_descartes(descartes, [&](const Json& x) { return miembro(x, "video_file") == Json(vf); });
      const Json& meta = miembro(fa[vf], "metadata");
      Json clip = {{"video_file", vf},
                   {"scene_type", "speech"},
                   {"is_speech", true},
                   {"reason", "discurso_usuario"},
                   {"score", nullptr},
                   {"video_rotation", meta_o(meta, "video_rotation", 0)},
                   {"clip_width", meta_o(meta, "width", 1920)},
                   {"clip_height", meta_o(meta, "height", 1080)}};
      Json seg = {{"start", 0.0}, {"end", largo(fa, vf)}, {"reason", "full_speech"}, {"discurso_usuario", id}};
      fs_.emplace_back(std::move(clip), std::move(seg));
      colocados.emplace_back(vf, id);
      colocado.insert(vf);
    }
  }
  if (!medir) return r;

  std::vector<std::string> candidatos;
  if (fa.is_object())
    for (const auto& [o, fila] : fa.items())
      if (miembro(fila, "type") == Json("video") && !colocado.count(o) && inicio(fa, o) && largo(fa, o) != 0)
        candidatos.push_back(o);
  // Files with a speech row now: the engine's own speeches, then each angle as it is made.
  std::unordered_set<std::string> habla;
  for (const auto& [clip, seg] : fs_)
    if (herramientas::verdadero(miembro(clip, "is_speech"))) habla.insert(video_de(clip));

  for (const auto& [vf, id] : colocados) {
    const auto t_vf = inicio(fa, vf);
    if (!t_vf) continue;
    const double fin_vf = *t_vf + largo(fa, vf);
    const Json& camara = miembro(fa[vf], "camera_id");
    for (const std::string& o : candidatos) {
      if (miembro(fa[o], "camera_id") == camara) continue;
      const double t_o = *inicio(fa, o);
      const double ini = std::max(*t_vf, t_o), fin = std::min(fin_vf, t_o + largo(fa, o));
      if (fin - ini < SOLAPE_ANGULO_S || habla.count(o)) continue;
      double s = ini - t_o, e = fin - t_o;
      const double conf = confianza(medir, vf, ini - *t_vf, o, s, fin - ini);
      if (conf < CONFIANZA_ANGULO) {
        r.sin_angulo.push_back(Json{{"video_file", o}, {"sync_confianza", herramientas::redondear(conf, 3)}});
        continue;
      }
      const double s0 = s, e0 = e;
      const auto solapa = [&](const std::pair<Json, Json>& f) {
        if (video_de(f.first) != o) return false;
        const auto a = herramientas::numero(miembro(f.second, "start")), b = herramientas::numero(miembro(f.second, "end"));
        return a && b && *a < e0 && *b > s0;
      };
      const Json& meta = miembro(fa[o], "metadata");
      Json clip = {{"video_rotation", meta_o(meta, "video_rotation", 0)},
                   {"clip_width", meta_o(meta, "width", 1920)},
                   {"clip_height", meta_o(meta, "height", 1080)},
                   {"scene_type", "speech"},
                   {"score", nullptr}};
      bool primera = true;
      for (const auto& f : fs_) {
        if (!solapa(f)) continue;
        if (primera && f.first.is_object())
          for (const auto& [k, v] : f.first.items()) clip[k] = v;
        primera = false;
        s = std::min(s, f.second["start"].get<double>());
        e = std::max(e, f.second["end"].get<double>());
      }
      std::erase_if(fs_, solapa);
      clip["video_file"] = o;
      clip["is_speech"] = true;
      clip["reason"] = "discurso_angulo";
      fs_.emplace_back(std::move(clip), Json{{"start", s}, {"end", e}, {"reason", "full_speech"}, {"discurso_usuario", id}});
      quitar_descartes(descartes, [&](const Json& x) {
        if (miembro(x, "video_file") != Json(o)) return false;
        const auto a = herramientas::numero(miembro(x, "start")), b = herramientas::numero(miembro(x, "end"));
        return a && b && *a >= s && *b <= e;
      });
      r.angulos.insert(o);
      habla.insert(o);
    }
  }
  return r;
}

}  // namespace firolento
