/*
 * Writes the whole project as one XMEML document: master clips per file, the selected sequence,
 * the complete, changes and review sequences, and the bins that hold them. build_xml drives the
 * stages over one shared Contexto: fuentes numbers the files and settles the sequence rate,
 * seleccion lays the shots and their sound, and the rest is drawn from those results. The order
 * matters, because frame positions need the rate, angles need the V1 shots laid before them, and
 * links name places in tracks that are still growing. Text pieces are kept as strings per track
 * and joined at the end, so a failure while building comes before the output file is written.
 */
#include "lurdeco/documento.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/tablas.h"
#include "filas/mesa.h"
#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "lurdeco/audio.h"
#include "lurdeco/bins.h"
#include "lurdeco/bloques.h"
#include "lurdeco/etiquetas.h"
#include "lurdeco/geometria.h"
#include "lurdeco/microfonos.h"
#include "lurdeco/musica.h"
#include "lurdeco/pasos.h"
#include "lurdeco/rechazados.h"
#include "lurdeco/tablas.h"

namespace lurdeco {

namespace fs = std::filesystem;
using herramientas::miembro;
using herramientas::verdadero;

namespace {

// Starts with the line feed, so the lines of a clip item can be appended one after another, or
// left out, without separators.
const std::string S20 = "\n" + std::string(20, ' ');

// A member a record must have (`v` as stored, named `clave`, of `que`): a missing or null one fails.
const Json& exigido(const Json& v, const char* clave, const char* que) {
  // Hands back the same reference it was given, so the result lives only as long as the caller's
  // value.
  if (v.is_null()) throw std::invalid_argument(std::string(que) + " sin " + clave);
  return v;
}

std::string texto_exigido(const Json& v, const char* clave, const char* que) {
  exigido(v, clave, que);
  if (!v.is_string()) throw std::invalid_argument(std::string(que) + ": " + clave + " no es un texto");
  return v.get<std::string>();
}

double numero_exigido(const Json& v, const char* clave, const char* que) {
  exigido(v, clave, que);
  if (!v.is_number()) throw std::invalid_argument(std::string(que) + ": " + clave + " no es un número");
  return v.get<double>();
}

// A number member as stored (`v`, named `clave`): missing or null gives `defecto`, a boolean 1 or 0.
double numero_dado(const Json& v, const char* clave, double defecto) {
  if (v.is_null()) return defecto;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_number()) throw std::invalid_argument(std::string(clave) + " no es un número");
  return v.get<double>();
}

double numero_o(const Json& r, const char* clave, double defecto) {
  return numero_dado(miembro(r, clave), clave, defecto);
}

// Unlike texto_exigido, a value that is not text reads as "" instead of failing.
std::string texto_o(const Json& r, const char* clave) {
  const Json& v = miembro(r, clave);
  return v.is_string() ? v.get<std::string>() : "";
}

// A size field as the document writes it: integers as integers, others in their shortest form.
struct Medida {
  int valor;
  std::string texto;
};
// Keeps two forms of one size: valor feeds the motion geometry as an int, texto goes into the
// document. A stored 1920.5 gives valor 1920 and keeps its fraction in texto; a missing one gives
// the default in both.
Medida medida(const Json& r, const char* clave, int defecto) {
  const Json& v = miembro(r, clave);
  if (v.is_null()) return {defecto, std::to_string(defecto)};
  if (v.is_number_integer() || v.is_number_unsigned()) return {v.get<int>(), std::to_string(v.get<long long>())};
  if (!v.is_number()) throw std::invalid_argument(std::string(clave) + " no es un número");
  return {static_cast<int>(v.get<double>()), _x(v.get<double>())};
}

// Pads to at least two digits: 7 gives "07", 123 stays "123".
std::string dos_cifras(long long run) {
  char b[32];
  std::snprintf(b, sizeof b, "%02lld", run);
  return b;
}

// Line feeds go between the items and none after the last, so callers add their own before the
// closing tag.
std::string unir(const std::vector<std::string>& v) {
  size_t n = v.size();
  for (const auto& s : v) n += s.size();
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += '\n';
    s += v[i];
  }
  return s;
}

// `cuadros` frames of a file at `fps` counted at rate `cuenta`: themselves when the rates are
// within 0.01, else the whole frames of the same length.
long long cuadros_a(long long cuadros, double fps, double cuenta) {
  // 300 frames at 30 fps counted at 25 give 250. The small addition keeps a result such as
  // 249.9999999 from being cut to 249, and the tolerance leaves 23.976 against 23.98 unconverted.
  if (std::abs(fps - cuenta) < 0.01) return cuadros;
  return static_cast<long long>(static_cast<double>(cuadros) / fps * cuenta + 0.000001);
}

// One video file of the document.
struct FuenteDoc {
  // Numbered from 1 in the order files are met, and the N of "masterclip-N" and "file-N"
  // throughout the document.
  long long idx = 0;
  // Latest second that any list uses of the file, handed to get_file_info when the length has to
  // be read from the file.
  double max_end = 0.0;
  Medida clip_w{1920, "1920"}, clip_h{1080, "1080"};
  std::string camera_id;
  std::optional<double> fps_plan;
  std::optional<double> frames_plan;
  int rot = 0;
  long long total_frames = 0;
  double fps = FPS;
  // The file's length in sequence frames, and the limit that out points in the sequences are held
  // to.
  long long tope = 0;
};

// Everything one call shares between its stages.
struct Contexto {
  Contexto(const Json& clips_, const OpcionesXml& o_)
      : clips(clips_),
        o(o_),
        dibuja_sel(o_.secuencias.count("seleccionados") > 0),
        dibuja_rej(o_.secuencias.count("rechazados") > 0),
        dibuja_comp(o_.secuencias.count("completa") > 0),
        dibuja_camb(o_.secuencias.count("cambios") > 0) {}
  // References to build_xml's arguments, which must outlive the context.
  const Json& clips;
  const OpcionesXml& o;
  bool dibuja_sel, dibuja_rej, dibuja_comp, dibuja_camb;
  Json cambios = Json::array();
  std::vector<std::string> orden_camaras;

  // The map below has no order of its own, so this list decides the order of the master clips and
  // of the vote for the sequence rate.
  std::vector<std::string> orden_fuentes;
  // Its elements stay at the same address when others are added, which lets Toma::src and the
  // pointers in fuentes survive later insertions.
  std::unordered_map<std::string, FuenteDoc> sources;
  std::vector<Json> valid_rejected;
  double seq_fps = FPS;
  std::string seq_rb, seq_fmt;
  std::vector<std::pair<std::string, std::vector<std::string>>> bandeja;

  // Selected shots.
  std::vector<std::string> seq_video, seq_audio;
  // Upper video tracks by number. A std::map keeps its vectors in place when a new track appears,
  // so the pista_v pointers in planos stay valid.
  std::map<int, std::vector<std::string>> seq_video_extra;
  // A recorder replacement waiting to be drawn: its record, the frames of its shot, the shot's
  // number, and o, the 1-based place of the video item on V1.
  struct ItemV {
    Json r;
    long long tl_start, tl_end, ci, o;
  };
  std::vector<ItemV> velandra_items;
  std::vector<Plano> planos;
  // Camera ranges on A1 by shot number, including items laid disabled. The filling treats all of
  // them as covered.
  std::map<long long, Rangos> a1_de;
  // Shots whose video item already carries an audio link, so that no later step adds a second one.
  std::set<long long> enlazado;
  struct BloqueV1 {
    std::optional<double> dia;  // the block's start on the day clock, when the shot has one
    long long cuadro = 0;       // the block's first frame
  };
  std::map<std::string, std::vector<BloqueV1>> pos_v1;  // V1 file -> its shots' blocks, in order
  // V1 file to the angle file whose sound its speech takes. Filled in the V1 pass and read in the
  // angle pass.
  std::map<std::string, std::string> audio_ajeno;
  long long fin_max = 0, total_frames = 0;
  double pos_s = 0.0;  // the main track's running time, seconds: the next block starts at its frame
  std::string seq_name;

  RegistroAudio reg_audio;
  std::string pista_velandra, pistas_extra;

  // Throws for an unregistered file, where operator[] would quietly add an entry with index 0.
  const FuenteDoc& fuente(const std::string& vf) const {
    auto it = sources.find(vf);
    if (it == sources.end()) throw std::out_of_range("sin fuente para " + vf);
    return it->second;
  }

  // The clip's own camera wins over the table in the options; with neither, the file belongs to
  // the camera "".
  std::string camara_de(const std::string& vf, const std::string& propia) const {
    if (!propia.empty()) return propia;
    const Json& c = miembro(o.camaras, vf);
    return c.is_string() ? c.get<std::string>() : "";
  }

  // The caller must have checked that the file is new: emplace would keep an old entry, but
  // orden_fuentes would still gain a second one. Size, rotation and camera come from the first
  // record that names the file.
  FuenteDoc& nueva(const std::string& vf, const Json& r, const std::string& camara, double max_end) {
    FuenteDoc f;
    f.idx = static_cast<long long>(orden_fuentes.size()) + 1;
    f.max_end = max_end;
    f.clip_w = medida(r, "clip_width", 1920);
    f.clip_h = medida(r, "clip_height", 1080);
    f.camera_id = camara;
    f.rot = static_cast<int>(numero_dado(filas::Tramo(r).rotacion_guardada(), filas::kRotacion, 0));
    orden_fuentes.push_back(vf);
    return sources.emplace(vf, std::move(f)).first->second;
  }

  // A file met after the timeline: a new source, or a longer known end.
  void de_otra_lista(const std::string& vf, const Json& r, double fin) {
    auto it = sources.find(vf);
    if (it != sources.end()) {
      it->second.max_end = std::max(it->second.max_end, fin);
      return;
    }
    nueva(vf, r, camara_de(vf, ""), fin);
  }
};

// Sources, rates, lengths and master clips.
void fuentes(Contexto& c) {
  // Runs through the lists in the order timeline, rejected, complete, changes, and that order
  // fixes the file numbers. The first clip of a file gives its camera, size and planned rate;
  // later ones only push max_end further.
  for (const Json& clip : c.clips) {
    const filas::Tramo plano(clip);
    const std::string vf = texto_exigido(plano.video_guardado(), filas::kVideo, "un plano");
    const double fin = numero_exigido(plano.hasta_guardado(), filas::kHasta, "un plano");
    auto it = c.sources.find(vf);
    FuenteDoc* f = it == c.sources.end() ? nullptr : &it->second;
    if (!f) {
      f = &c.nueva(vf, clip, c.camara_de(vf, plano.camara().value_or("")), 0.0);
      const Json& fr = miembro(clip, "frame_count");
      if (const auto fp = plano.fps()) f->fps_plan = *fp;
      if (fr.is_number()) f->frames_plan = fr.get<double>();
    }
    f->max_end = std::max(f->max_end, fin);
  }
  if (c.dibuja_rej) {
    // Remembers the answer per path, so a file with many rejected pieces is looked up on disk
    // once. A lookup error counts as not existing instead of throwing.
    std::map<std::string, bool> existe;
    for (const Json& d : c.o.rejected_clips) {
      const filas::Tramo t(d);
      const std::string vf = t.video();
      if (vf.empty() || !t.desde() || !t.hasta()) continue;
      auto [e, nuevo] = existe.emplace(vf, false);
      if (nuevo) {
        std::error_code ec;
        e->second = fs::exists(vf, ec);
      }
      if (!e->second) continue;
      // Only rejected pieces with a file on disk, a start and an end reach the review sequences.
      c.valid_rejected.push_back(d);
      c.de_otra_lista(vf, d, *t.hasta());
    }
  }
  if (c.dibuja_comp && c.o.completa) {
    for (const Json& e : *c.o.completa)
      c.de_otra_lista(texto_exigido(filas::Tramo(e).video_guardado(), filas::kVideo, "una entrada de Completa"), e,
                      numero_exigido(miembro(e, "dur"), "dur", "una entrada de Completa"));
  }
  for (const Json& e : c.cambios)
    c.de_otra_lista(texto_exigido(filas::Tramo(e).video_guardado(), filas::kVideo, "un cambio"), e,
                    numero_exigido(filas::Tramo(e).hasta_guardado(), filas::kHasta, "un cambio"));

  for (const std::string& vf : c.orden_fuentes) {
    FuenteDoc& f = c.sources.at(vf);
    const Json& info = miembro(c.o.info_archivos, vf);
    // Three sources for length and rate, first usable one wins: the plan's own numbers, the
    // [frames, fps] pair in info_archivos, and last get_file_info. Both numbers come from the same
    // source, so a length is never paired with another source's rate.
    if (f.fps_plan && *f.fps_plan != 0 && f.frames_plan && *f.frames_plan > 0) {
      f.total_frames = static_cast<long long>(*f.frames_plan);
      f.fps = *f.fps_plan;
    } else if (info.is_array() && info.size() >= 2 && info[0].is_number() && info[1].is_number() &&
               info[0].get<double>() > 0 && info[1].get<double>() != 0) {
      f.total_frames = static_cast<long long>(info[0].get<double>());
      f.fps = info[1].get<double>();
    } else {
      const InfoArchivo i = get_file_info(vf, f.max_end);
      f.total_frames = i.cuadros;
      f.fps = i.fps;
    }
  }

  double candidato = 0;
  // A given rate that is not 0 decides alone. Otherwise each file has one vote, however many shots
  // it has, and rates are the same only if their doubles are equal.
  if (c.o.fps && *c.o.fps != 0) {
    candidato = *c.o.fps;
  } else {
    if (c.orden_fuentes.empty()) throw std::invalid_argument("sin fuentes ni fps: no hay velocidad para la secuencia");
    // A list and not a map, because it keeps the order in which rates were met and max_element
    // returns the first of equal counts.
    std::vector<std::pair<double, long long>> cuentas;
    for (const std::string& vf : c.orden_fuentes) {
      const double r = c.sources.at(vf).fps;
      auto it = std::find_if(cuentas.begin(), cuentas.end(), [&](const auto& p) { return p.first == r; });
      if (it == cuentas.end()) cuentas.emplace_back(r, 1);
      else ++it->second;
    }
    // The most frequent rate; among equals, the one met first.
    candidato = std::max_element(cuentas.begin(), cuentas.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; })
                    ->first;
  }
  // From here on seconds become frames through this one rate, so the limits below can be worked
  // out only after it is set.
  c.seq_fps = velocidad_xml(candidato);
  for (auto& [vf, f] : c.sources) {
    f.tope = cuadros_a(f.total_frames, f.fps, c.seq_fps);
  }

  // Files that a drawn sequence plays. When the rejected sequence is drawn, every registered file
  // gets a master clip whether or not it is in this set.
  std::set<std::string> usados;
  if (c.dibuja_sel)
    for (const Json& clip : c.clips) usados.insert(filas::Tramo(clip).video_exigido());
  if (c.dibuja_comp && c.o.completa)
    for (const Json& e : *c.o.completa) usados.insert(filas::Tramo(e).video_exigido());
  for (const Json& e : c.cambios) usados.insert(filas::Tramo(e).video_exigido());

  for (const std::string& vf : c.orden_fuentes) {
    if (!usados.count(vf) && !c.dibuja_rej) continue;
    const FuenteDoc& f = c.sources.at(vf);
    const fs::path p(vf);
    const std::string stem = _x(p.stem().string());
    // The file's length counted at the rate its block declares (a 12.5 fps file in a 25 timebase
    // counts twice its frames).
    const long long en_bloque = cuadros_a(f.total_frames, f.fps, velocidad_xml(f.fps));
    // The number comes from idx and not from a count of the clips written, so skipped files leave
    // gaps and every reference still matches.
    const std::string i = std::to_string(f.idx), frames = std::to_string(en_bloque);
    const std::string rb = rate_block(f.fps);
    const std::string etiqueta = color_camara(f.camera_id, c.orden_camaras);
    const bool audio = !c.o.sin_audio.count(vf);
    std::string m;
    m.reserve(1400);
    m += "      <clip id=\"masterclip-" + i + "\">\n";
    m += "        <name>" + stem + "</name>\n";
    m += "        <duration>" + frames + "</duration>\n";
    m += "        " + rb + "\n";
    // In XMEML, -1 stands for no in or out point, so the master clip shows the whole file.
    m += "        <in>-1</in><out>-1</out>\n";
    if (!etiqueta.empty()) m += "        <labels><label2>" + etiqueta + "</label2></labels>\n";
    m += "        <media>\n";
    m += "          <video><track>\n";
    m += "            <clipitem id=\"master-" + i + "\">\n";
    m += "              <name>" + stem + "</name>\n";
    m += "              <duration>" + frames + "</duration>\n";
    m += "              " + rb + "\n";
    m += "              <in>-1</in><out>-1</out>\n";
    m += "              <start>0</start><end>" + frames + "</end>\n";
    m += "              <file id=\"file-" + i + "\">\n";
    m += "                <name>" + _x(p.filename().string()) + "</name>\n";
    m += "                <pathurl>" + uri_archivo(p) + "</pathurl>\n";
    m += "                <duration>" + frames + "</duration>\n";
    m += "                " + rb + "\n";
    m += "                <media>\n";
    m += "                  <video><samplecharacteristics>\n";
    m += "                    <width>" + f.clip_w.texto + "</width><height>" + f.clip_h.texto + "</height>\n";
    m += "                  </samplecharacteristics></video>\n";
    if (audio) {
      m += "                  <audio><samplecharacteristics>\n";
      m += "                    <depth>16</depth><samplerate>48000</samplerate>\n";
      m += "                  </samplecharacteristics></audio>\n";
    }
    m += "                </media>\n";
    m += "              </file>\n";
    m += "            </clipitem>\n";
    m += "          </track></video>\n";
    if (audio) m += "          <audio><track/></audio>\n";
    m += "        </media>\n";
    m += "      </clip>";
    // Groups the master clips by camera, with cameras in the order they are first met; files with
    // no camera share the "" group.
    auto it = std::find_if(c.bandeja.begin(), c.bandeja.end(), [&](const auto& e) { return e.first == f.camera_id; });
    if (it == c.bandeja.end()) {
      c.bandeja.emplace_back(f.camera_id, std::vector<std::string>{});
      it = std::prev(c.bandeja.end());
    }
    it->second.push_back(std::move(m));
  }
}

// One shot of the selected sequence as its pieces read it: its source, its place on the
// sequence, its sound.
struct Toma {
  // situar fills the position, sonido the sound flags, and plano the label and the two ids as text
  // (sci for the shot number, si for the file index) before any item is written.
  std::string vf, stem, cam_label, nombre;
  const FuenteDoc* src = nullptr;
  double start = 0, end = 0;
  long long in_f = 0, out_f = 0, dur_f = 0, ci = 0;
  int track = 0;
  bool es_v1 = true;
  std::optional<std::string> ref;
  // Seconds from the block's start to the shot, and the shot's length on the running time. The
  // length is corrected when the file ends too early.
  double lead_s = 0, largo_s = 0;
  long long tl_start = 0, tl_end = 0;
  bool voz = false;
  Json reemplazo;
  // mudo means the file has no audio at all. lleva_audio lays the camera sound enabled and
  // audio_apagado lays it disabled; at most one of the two is set, and neither when a recorder
  // replaces the sound.
  bool reemplazado = false, mudo = false, lleva_audio = false, audio_apagado = false;
  std::string etiqueta, sci, si;
};

void saltear_vacio(const Toma& t) {
  char b[128];
  std::snprintf(b, sizeof b, " @ %.2f-%.2f", t.start, t.end);
  std::cout << "  [XML] Skipped zero-duration clip: " << t.stem << b << std::endl;
}

// The first frame of the block an angle of V1 file `ref` stacks on, `delta` s after its start:
// where that file leads several blocks (a camera left rolling through two speeches), the one the
// angle's day start `dia` falls on, else the last; 0 without one.
long long inicio_del_bloque(const Contexto& c, const std::optional<std::string>& ref, std::optional<double> dia,
                            double delta) {
  // Needs the V1 shots laid first, since situar fills pos_v1 as it goes. With blocks at day
  // seconds 100 (frame 0) and 500 (frame 2000), an angle at 503 with delta 3 is 400 s from the
  // first and 0 from the second, so it gets 2000.
  const auto it = ref ? c.pos_v1.find(*ref) : c.pos_v1.end();
  if (it == c.pos_v1.end() || it->second.empty()) return 0;
  const Contexto::BloqueV1* mejor = &it->second.back();
  double lejos = std::numeric_limits<double>::infinity();
  for (const Contexto::BloqueV1& b : it->second) {
    if (!dia || !b.dia) continue;
    const double d = std::fabs(*dia - (*b.dia + delta));
    // Strict, so of two blocks equally near the earlier one stays.
    if (d < lejos) {
      lejos = d;
      mejor = &b;
    }
  }
  return mejor->cuadro;
}

// The shot's source frames and its place on the sequence; false (announced) for a shot with no
// frames to use.
bool situar(Contexto& c, const Json& clip, Toma& t) {
  // Returning false leaves the running time where it was, because plano then skips avanzar, and
  // the next V1 shot begins at the same place.
  const filas::Tramo plano(clip);
  t.vf = plano.video_exigido();
  t.src = &c.fuente(t.vf);
  t.stem = fs::path(t.vf).stem().string();
  t.cam_label = plano.camara().value_or("");
  t.nombre = _x(t.cam_label.empty() ? t.stem : t.stem + " [" + t.cam_label + "]");
  t.start = numero_exigido(plano.desde_guardado(), filas::kDesde, "un plano");
  t.end = numero_exigido(plano.hasta_guardado(), filas::kHasta, "un plano");
  t.in_f = s2f(t.start, c.seq_fps);
  // An end past the file is cut to its last frame. Angles keep these numbers; V1 shots have them
  // worked out again below.
  t.out_f = std::min(s2f(t.end, c.seq_fps), t.src->tope);
  t.dur_f = t.out_f - t.in_f;
  if (t.dur_f <= 0) {
    saltear_vacio(t);
    return false;
  }
  // planos grows by one for each shot laid, so numbers run from 1 without gaps and skipped shots
  // take none.
  t.ci = static_cast<long long>(c.planos.size()) + 1;
  t.track = verdadero(miembro(clip, "track")) ? static_cast<int>(numero_o(clip, "track", 0)) : 0;
  t.es_v1 = t.track == 0;
  const Json& ref_j = miembro(clip, "stack_ref");
  t.ref = ref_j.is_string() ? std::optional<std::string>(ref_j.get<std::string>()) : std::nullopt;
  // Each cut of the main track is the frame of the plan's running time (where a song's beats
  // are): frame-rounded lengths would add their rounding up along the cut. The source span of
  // those frames is centred on the shot's, so neither of its ends is a frame off; a shot that
  // runs past its file's end plays to it, and the running time goes on from there.
  t.lead_s = numero_o(clip, "block_lead_s", 0);
  t.largo_s = numero_dado(plano.duracion_guardada(), filas::kDuracion, t.end - t.start);
  if (t.es_v1) {
    const std::optional<double> dia = plano.inicio_absoluto();
    // The day start stored is the block's and not the shot's, hence the lead is taken off. A file
    // used in several V1 shots gets one entry for each, in timeline order.
    c.pos_v1[t.vf].push_back({dia ? std::optional<double>(*dia - t.lead_s) : std::nullopt, s2f(c.pos_s, c.seq_fps)});
    t.tl_start = s2f(c.pos_s + t.lead_s, c.seq_fps);
    // The length is the difference of two frames on the running time. Four shots of 1.01 s at 25
    // fps end at frame 101, where four rounded lengths of 25 would end at 100.
    t.dur_f = s2f(c.pos_s + t.lead_s + t.largo_s, c.seq_fps) - t.tl_start;
    // For a shot of 10-14 s at 25 fps whose place holds 98 frames (3.92 s), the spare 0.08 s is
    // split, so in is 10.04 s, frame 251, and out is 349, inside the original 250-350. If the
    // place is longer than the shot, in moves earlier, and max stops it at the file's first frame.
    t.in_f = std::max(0LL, s2f(t.start + (t.end - t.start - static_cast<double>(t.dur_f) / c.seq_fps) / 2, c.seq_fps));
    // Frames the source does not hold after the in point are taken from before it, as far as its
    // first frame.
    if (t.in_f + t.dur_f > t.src->tope) t.in_f = std::max(0LL, t.src->tope - t.dur_f);
    // Still true only when the whole file is shorter than the place, with in_f already 0. For a
    // limit of 80 frames, a place of 100 and a start at 8 s (frame 200) with no lead, dur_f
    // becomes 80 and largo_s 280/25 - 8 = 3.2 s.
    if (t.in_f + t.dur_f > t.src->tope) {
      t.dur_f = t.src->tope - t.in_f;
      t.largo_s = static_cast<double>(t.tl_start + t.dur_f) / c.seq_fps - c.pos_s - t.lead_s;
    }
    if (t.dur_f <= 0) {
      saltear_vacio(t);
      return false;
    }
    t.out_f = t.in_f + t.dur_f;
  } else {
    const double delta = numero_o(clip, "timeline_start_delta_s", 0);
    // The delta counts from the block's first frame, not from the head shot, so a head with a lead
    // does not shift its angles.
    t.tl_start = inicio_del_bloque(c, t.ref, plano.inicio_absoluto(), delta) + s2f(delta, c.seq_fps);
  }
  t.tl_end = t.tl_start + t.dur_f;
  return true;
}

// The shot's sound: the recorder audio that replaces a V1 shot's, the angle whose sound a speech
// block takes, or the camera's own.
void sonido(Contexto& c, const Json& clip, size_t posicion, Toma& t) {
  const OpcionesXml& o = c.o;
  const Json& es_voz = miembro(clip, "is_speech");
  // An explicit is_speech decides, even when false; the section name counts only when the field is
  // missing or null.
  t.voz = es_voz.is_null() ? filas::Tramo(clip).seccion().value_or("") == "speech" : verdadero(es_voz);
  if (t.es_v1) {
    if (o.reemplazos) {
      // Replacements are keyed by the clip's index in the timeline, as text. When the option is
      // given, the clip's own "velandra" record is not consulted.
      const Json& r = miembro(*o.reemplazos, std::to_string(posicion));
      t.reemplazo = r;
    } else {
      t.reemplazo = miembro(clip, "velandra");
    }
  }
  t.reemplazado = verdadero(t.reemplazo);
  if (t.reemplazado) {
    // The video item is not laid yet, so size + 1 is the place it is about to take. Nothing may be
    // added to V1 between this line and item_de_video.
    c.velandra_items.push_back({t.reemplazo, t.tl_start, t.tl_end, t.ci, static_cast<long long>(c.seq_video.size()) + 1});
  }
  const std::string audio_de = texto_o(clip, "audio_de");
  // Recorded only for speech on V1 with no recorder of its own. The angle pass compares its files
  // with this entry to find the one that sounds.
  if (t.voz && t.es_v1 && !t.reemplazado && !audio_de.empty() && audio_de != t.vf) c.audio_ajeno[t.vf] = audio_de;
  t.mudo = o.sin_audio.count(t.vf) > 0;

  // Outside speech only V1 sounds, and only without a con_audio list. In speech the V1 camera
  // sounds unless the block takes another file's sound, and then only the angle with that very
  // file does.
  if (!t.reemplazado && !t.mudo) {
    if (!t.voz) {
      t.lleva_audio = t.es_v1 && !o.con_audio;
    } else if (t.es_v1) {
      t.lleva_audio = !c.audio_ajeno.count(t.vf);
    } else if (t.ref) {
      auto it = c.audio_ajeno.find(*t.ref);
      t.lleva_audio = it != c.audio_ajeno.end() && it->second == t.vf;
    }
  }
  // With a con_audio list, a listed V1 shot outside speech still gets its audio item, but
  // disabled.
  t.audio_apagado = o.con_audio && !t.voz && t.es_v1 && !t.reemplazado && !t.mudo && o.con_audio->count(t.vf);
}

// The links between the shot's video and camera audio items.
std::string enlaces_de(const Contexto& c, const Toma& t, const std::vector<std::string>& pista_v) {
  // Both items carry the same two links. The clip indexes are the current sizes plus one, so this
  // must run before either item is added to its track.
  if (!t.lleva_audio && !t.audio_apagado) return "";
  return S20 + "<link><linkclipref>seq-v" + t.sci + "</linkclipref><mediatype>video</mediatype><trackindex>" +
         std::to_string(t.track + 1) + "</trackindex><clipindex>" + std::to_string(pista_v.size() + 1) +
         "</clipindex></link>" + S20 + "<link><linkclipref>seq-a" + t.sci +
         "</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex><clipindex>" +
         std::to_string(c.seq_audio.size() + 1) + "</clipindex><groupindex>1</groupindex></link>";
}

// The marker of a speech's strongest moment, inside the shot.
std::string marca_potente(const Contexto& c, const Json& clip, const Toma& t) {
  const Json& potente = miembro(clip, "potente");
  if (!(config::MOSTRAR_POTENTE && t.voz && verdadero(potente))) return "";
  if (!potente.is_array() || potente.size() != 2) throw std::invalid_argument("potente no es un par");
  // Holds the moment inside the shot: for a shot of 10-14 s, [9, 12] becomes 10-12 s, frames
  // 250-300 at 25 fps. A moment wholly outside collapses to one point and gives no marker. The
  // frames count from the start of the file, as the item's in and out do.
  const auto dentro = [&](const Json& x) { return std::max(t.start, std::min(t.end, x.get<double>())); };
  const long long m_in = s2f(dentro(potente[0]), c.seq_fps), m_out = s2f(dentro(potente[1]), c.seq_fps);
  if (m_out <= m_in) return "";
  return S20 + "<marker><name>" + std::string(c.o.idioma == "en" ? "Strongest moment" : "Lo más potente") +
         "</name><comment/><in>" + std::to_string(m_in) + "</in><out>" + std::to_string(m_out) + "</out></marker>";
}

// The lines every clip item of the shot shares up to its file reference.
std::string cuerpo(const Contexto& c, const Toma& t, const std::string& id, const char* enabled, long long a_in,
                   long long a_out, long long a0, long long a1) {
  // Leaves the item open: callers add their own lines and then cierre(). The file reference must
  // keep this exact spelling, because seleccion and _rellenar_bloques search for it and insert
  // links right after it.
  std::string s;
  s.reserve(640);
  s += std::string(18, ' ') + "<clipitem id=\"" + id + "\">";
  s += S20 + "<masterclipid>masterclip-" + t.si + "</masterclipid>";
  s += S20 + "<name>" + t.nombre + "</name>";
  s += S20 + "<enabled>" + enabled + "</enabled>";
  s += S20 + "<duration>" + std::to_string(t.dur_f) + "</duration>";
  s += S20 + c.seq_rb;
  s += S20 + "<in>" + std::to_string(a_in) + "</in><out>" + std::to_string(a_out) + "</out>";
  s += S20 + "<start>" + std::to_string(a0) + "</start><end>" + std::to_string(a1) + "</end>";
  s += S20 + "<file id=\"file-" + t.si + "\"/>";
  return s;
}

const std::string& cierre() {
  static const std::string s = "\n" + std::string(18, ' ') + "</clipitem>";
  return s;
}

// Built on the first call, and so after S20, which it uses.
const std::string& fuente_a1() {
  static const std::string s = S20 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>";
  return s;
}

// The shot's video item on its track, and its record for the blocks.
void item_de_video(Contexto& c, const Json& clip, const Toma& t, std::vector<std::string>& pista_v,
                   const std::string& enlaces, const std::string& marca, const std::string& motion) {
  pista_v.push_back(cuerpo(c, t, "seq-v" + t.sci, "TRUE", t.in_f, t.out_f, t.tl_start, t.tl_end) + enlaces + motion +
                    t.etiqueta + marca + cierre());
  Plano p;
  p.ci = t.ci;
  p.i = t.src->idx;
  p.track = t.track;
  p.vf = t.vf;
  p.ref = t.ref;
  p.tl_start = t.tl_start;
  p.tl_end = t.tl_end;
  p.in_f = t.in_f;
  p.dur_f = t.dur_f;
  p.nombre = t.nombre;
  p.etiqueta = t.etiqueta;
  p.mudo = t.mudo;
  p.voz = t.voz;
  p.bloque = numero_o(clip, "block_span_s", 0);
  // Points at a vector owned by the context, so later steps can edit the item's text in place;
  // lugar is read after the push and is therefore 1-based.
  p.pista_v = &pista_v;
  p.lugar = pista_v.size();
  c.planos.push_back(std::move(p));
}

// The shot's audio items on A1: the camera's sound (on or off), or under a recorder replacement
// the camera's sound where the microphone has gaps.
void items_de_audio(Contexto& c, const Toma& t, const std::string& enlaces) {
  if (t.lleva_audio || t.audio_apagado) {
    // Noted even when the item is disabled, so the filling adds nothing over it, and the shot is
    // marked as linked because its video item was written with the links.
    c.a1_de[t.ci].emplace_back(t.tl_start, t.tl_end);
    c.enlazado.insert(t.ci);
    c.seq_audio.push_back(cuerpo(c, t, "seq-a" + t.sci, t.lleva_audio ? "TRUE" : "FALSE", t.in_f, t.out_f, t.tl_start,
                                 t.tl_end) +
                          fuente_a1() + enlaces + t.etiqueta + cierre());
  }
  // The gaps come in seconds from the shot's start. With tl_start 1000 and in_f 500 at 25 fps, a
  // gap of 2-5 s gives sequence frames 1050-1125 and source frames 550-625. These pieces get a
  // "-c<k>" id and no link, and their level comes from the replacement record.
  if (t.reemplazado && !t.mudo) {
    const Json& db = miembro(t.reemplazo, "ajuste_camara_db");
    const std::string nivel = _nivel_xml(db.is_number() ? std::optional<double>(db.get<double>()) : std::nullopt);
    const auto huecos = _huecos_sin_microfono(t.reemplazo, static_cast<double>(t.dur_f) / c.seq_fps);
    for (size_t k = 0; k < huecos.size(); ++k) {
      const long long a0 = t.tl_start + s2f(huecos[k].first, c.seq_fps);
      const long long a1 = t.tl_start + s2f(huecos[k].second, c.seq_fps);
      c.a1_de[t.ci].emplace_back(a0, a1);
      c.seq_audio.push_back(cuerpo(c, t, "seq-a" + t.sci + "-c" + std::to_string(k), "TRUE", t.in_f + a0 - t.tl_start,
                                   t.in_f + a1 - t.tl_start, a0, a1) +
                            fuente_a1() + nivel + t.etiqueta + cierre());
    }
  }
}

// The next block begins after this shot or after its whole block; angles never move it.
void avanzar(Contexto& c, const Json& clip, const Toma& t) {
  // Angles count for the sequence's end but not for the running time.
  c.fin_max = std::max(c.fin_max, t.tl_end);
  if (t.es_v1) {
    // The longer of shot and block wins: at 10 s, a lead of 1 and a length of 4 reach 15 s, a
    // block span of 8 reaches 18 s, so the next block starts at 18.
    c.pos_s = std::max(c.pos_s + t.lead_s + t.largo_s, c.pos_s + numero_o(clip, "block_span_s", 0));
  }
}

// One shot of the selected sequence (video item, camera audio, microphone item, gap pieces).
void plano(Contexto& c, const Json& clip, size_t posicion) {
  // Order matters here: the label and ids must exist before the items are written, the links
  // before anything is pushed, and the video item before the audio.
  Toma t;
  if (!situar(c, clip, t)) return;
  sonido(c, clip, posicion, t);
  // Speech has one colour of its own, whichever camera shot it; other shots take their camera's.
  const std::string lc = t.voz ? color_discurso() : color_camara(t.cam_label, c.orden_camaras);
  t.etiqueta = lc.empty() ? "" : S20 + "<labels><label2>" + lc + "</label2></labels>";
  std::vector<std::string>& pista_v = t.es_v1 ? c.seq_video : c.seq_video_extra[t.track];
  t.sci = std::to_string(t.ci);
  t.si = std::to_string(t.src->idx);
  const std::string enlaces = enlaces_de(c, t, pista_v);
  const std::string marca = marca_potente(c, clip, t);
  const std::string motion =
      motion_block(static_cast<int>(numero_dado(filas::Tramo(clip).rotacion_guardada(), filas::kRotacion, 0)),
                   medida(clip, "clip_width", 1920).valor, medida(clip, "clip_height", 1080).valor, c.o.seq_w,
                   c.o.seq_h, c.o.escalar);
  item_de_video(c, clip, t, pista_v, enlaces, marca, motion);
  items_de_audio(c, t, enlaces);
  avanzar(c, clip, t);
}

void seleccion(Contexto& c) {
  c.seq_name = nombre_secuencia(c.o.run, !c.o.music.is_null(), c.o.idioma, c.o.sumados);
  // V1 shots first, then the angles, each in timeline order.
  for (int pasada = 0; pasada < 2; ++pasada) {
    // k stays the index in the full timeline in both passes, since the replacements are keyed by
    // it. Angles wait for the second pass because they read pos_v1 and audio_ajeno.
    for (size_t k = 0; k < c.clips.size(); ++k) {
      const bool angulo = verdadero(miembro(c.clips[k], "track"));
      if (angulo == (pasada == 1)) plano(c, c.clips[k], k);
    }
  }
  // An angle can run past the last V1 block, so the later of the two ends is the length.
  c.total_frames = std::max(s2f(c.pos_s, c.seq_fps), c.fin_max);

  // Microphone audio, links, the blocks made to sound whole, A1 in time order.
  const std::vector<Bloque> bloques = _bloques(c.planos);
  // Frames of margin before and after a shot inside its block, by shot number; shots that lead no
  // block get 0 and 0. The blocks point into c.planos, so no shot may be added from here on.
  const auto bo = bordes(bloques);
  std::vector<ItemMicro> items;
  for (const auto& it : c.velandra_items) {
    auto b = bo.find(it.ci);
    const auto [antes, despues] = b == bo.end() ? std::pair<long long, long long>{0, 0} : b->second;
    items.push_back({it.r, it.tl_start, it.tl_end, antes, despues, it.ci, it.o});
  }
  PistaVelandra pv = _pista_velandra(items, c.seq_fps, c.seq_rb, c.reg_audio);
  c.pista_velandra = std::move(pv.texto);
  for (const Plano& p : c.planos) {
    auto e = pv.enlaces.find(p.ci);
    if (e == pv.enlaces.end()) continue;
    // Recorder items come only from V1 shots, which is why lugar can index seq_video directly.
    std::string& item = c.seq_video.at(p.lugar - 1);
    const std::string ref = "<file id=\"file-" + std::to_string(p.i) + "\"/>";
    const size_t en = item.find(ref);
    if (en == std::string::npos) throw std::logic_error("el plano seq-v" + std::to_string(p.ci) + " no nombra " + ref);
    item.insert(en + ref.size(), e->second);
    // Stops the filling from giving this video item a second audio link.
    c.enlazado.insert(p.ci);
  }
  // Built after the microphone track, whose covered ranges it needs; it refers to the context's
  // own lists, so the filling edits them directly.
  ContextoRelleno ctx{pv.cubierto, c.a1_de, c.enlazado, c.seq_audio, c.seq_fps, c.seq_rb, c.o.con_audio};
  const bool relleno = _rellenar_bloques(bloques, ctx);
  // Angle sound and filled pieces are appended after the V1 items, which breaks the time order of
  // A1 and the places written in links. Without either, the list is left as it was laid.
  if (!c.audio_ajeno.empty() || relleno) ordenar_a1(c.seq_audio, c.seq_video, c.seq_video_extra);
  // Every upper track a link may name exists, empty where no angle lies.
  if (!c.seq_video_extra.empty()) {
    const int alto = c.seq_video_extra.rbegin()->first;
    // Only the lookup is wanted: operator[] creates the missing track as an empty one. With angles
    // on track 3 alone, 1 and 2 are added.
    for (int n = 1; n < alto; ++n) c.seq_video_extra[n];
  }
  c.pistas_extra = pistas_extra_xml(c.seq_video_extra);
}

// pistas must point at four lists in this order: lower video, upper video, first audio, second
// audio.
std::string secuencia_doble(const std::string& nombre, long long pos, const std::string& seq_rb,
                            const std::string& seq_fmt, const std::vector<std::string>* pistas) {
  return "\n      <sequence>\n        <name>" + _x(nombre) + "</name>\n            <duration>" + std::to_string(pos) +
         "</duration>\n            " + seq_rb + "\n            <in>-1</in><out>-1</out>\n            <media>\n" +
         "              <video>\n                " + seq_fmt + "\n" + pista_xml(pistas[0]) + "\n" +
         pista_xml(pistas[1]) + "\n              </video>\n              <audio>\n" + pista_xml(pistas[2]) + "\n" +
         pista_xml(pistas[3]) + "\n              </audio>\n            </media>\n      </sequence>";
}

struct Secundarias {
  // The names are filled in either case; an empty XML text is what tells build_xml that the
  // sequence was not drawn.
  std::string comp_name, completa_xml, camb_name, cambios_xml;
};

Secundarias completa_y_cambios(const Contexto& c) {
  const OpcionesXml& o = c.o;
  Secundarias s;
  s.comp_name = nombre_secuencia(o.run, false, o.idioma, false, true);
  s.camb_name = nombre_secuencia(o.run, false, o.idioma, false, false, true);
  const auto canales = [&](const std::string& vf, const Json& e) -> int {
    if (o.sin_audio.count(vf)) return 0;
    // These sequences have two audio tracks, so a count of 6 becomes 2, and an entry without a
    // count gets 2.
    return static_cast<int>(std::clamp<double>(numero_o(e, "canales", 2), 0, 2));
  };
  // a and b are source frames and start is the place on the sequence; the end follows from the
  // length, so no item is stretched.
  const auto item = [&](const std::string& id, long long i, const std::string& nombre, long long a, long long b,
                        long long start, const std::string& extra) {
    const std::string si = std::to_string(i);
    return std::string(18, ' ') + "<clipitem id=\"" + id + "\">" + S20 + "<masterclipid>masterclip-" + si +
           "</masterclipid>" + S20 + "<name>" + nombre + "</name>" + S20 + "<enabled>TRUE</enabled>" + S20 +
           "<duration>" + std::to_string(b - a) + "</duration>" + S20 + c.seq_rb + S20 + "<in>" + std::to_string(a) +
           "</in><out>" + std::to_string(b) + "</out>" + S20 + "<start>" + std::to_string(start) + "</start><end>" +
           std::to_string(start + b - a) + "</end>" + S20 + "<file id=\"file-" + si + "\"/>" + extra + "\n" +
           std::string(18, ' ') + "</clipitem>";
  };
  const auto pista_fuente = [](int k) {
    return S20 + "<sourcetrack><mediatype>audio</mediatype><trackindex>" + std::to_string(k) +
           "</trackindex></sourcetrack>";
  };

  if (c.dibuja_comp && o.completa && !o.completa->empty()) {
    std::vector<std::string> pistas[4];
    long long pos = 0, n = 0;
    for (const Json& e : *o.completa) {
      const std::string vf = filas::Tramo(e).video_exigido();
      const FuenteDoc& f = c.fuente(vf);
      const long long tf = f.tope;
      // Indexing a const object needs the key to exist; fuentes has already required "dur" of
      // every entry when this sequence is drawn.
      const double dur = e["dur"].get<double>();
      const std::string nombre = _x(fs::path(vf).stem().string());
      const Json& elegidos = exigido(miembro(e, "elegidos"), "elegidos", "una entrada de Completa");
      std::vector<std::tuple<double, double, int>> tramos;
      double t = 0.0;
      for (const Json& r : elegidos) {
        // Cuts the file into parts left out (1) and chosen (2), with t as the end of the last
        // chosen part. For 10 s with [2,4] and [3,6] it gives 0-2 out, 2-4 in, an empty 4-4, 4-6
        // in and 6-10 out. The ranges must come sorted.
        const double a = std::max(r.at(0).get<double>(), t), b = std::min(r.at(1).get<double>(), dur);
        if (b <= a) continue;
        tramos.emplace_back(t, a, 1);
        tramos.emplace_back(a, b, 2);
        t = b;
      }
      tramos.emplace_back(t, dur, 1);
      const std::string motion = motion_block(f.rot, f.clip_w.valor, f.clip_h.valor, o.seq_w, o.seq_h, o.escalar);
      for (const auto& [ta, tb, pista] : tramos) {
        // Neighbouring parts pass the same second through the same function, so they meet on one
        // frame with no gap or overlap.
        const long long a = cuadro(ta, tf, dur, c.seq_fps), b = cuadro(tb, tf, dur, c.seq_fps);
        // Drops the empty parts that touching ranges and ranges at the file's ends produce.
        if (b <= a) continue;
        ++n;
        // Parts left out lie on V1 and chosen ones on V2, at the same offsets they have in the
        // file.
        pistas[pista == 1 ? 0 : 1].push_back(
            item("comp-v" + std::to_string(n), f.idx, nombre, a, b, pos + a, motion));
      }
      const int ch = canales(vf, e);
      for (int k = 1; k <= ch; ++k) {
        // The sound is laid whole and uncut, one item per channel. The id carries the file's
        // index, so it is unique as long as each file has one entry.
        pistas[1 + k].push_back(item("comp-a" + std::to_string(k) + "-" + std::to_string(f.idx), f.idx, nombre, 0, tf,
                                     pos, pista_fuente(k)));
      }
      pos += tf;
    }
    s.completa_xml = secuencia_doble(s.comp_name, pos, c.seq_rb, c.seq_fmt, pistas);
  }

  if (!c.cambios.empty()) {
    std::vector<std::string> pistas[4];
    long long pos = 0, n = 0;
    for (const Json& e : c.cambios) {
      // Counts skipped entries too, so item numbers follow the place in the list and may have
      // gaps.
      ++n;
      const filas::Tramo cambio(e);
      const std::string vf = cambio.video_exigido();
      const FuenteDoc& f = c.fuente(vf);
      const std::string nombre = _x(fs::path(vf).stem().string());
      const long long in_f = s2f(numero_exigido(cambio.desde_guardado(), filas::kDesde, "un cambio"), c.seq_fps);
      const long long out_f = std::min(s2f(cambio.hasta_exigido(), c.seq_fps), f.tope);
      const std::string estado =
          texto_exigido(filas::mesa::Entrada(e).estado_guardado(), filas::mesa::kEstado, "un cambio");
      if (out_f <= in_f) continue;
      const std::string sn = std::to_string(n);
      // Pins kept in go to V2 and those kept out to V1; pos advances by each length, so the pieces
      // lie back to back in time across both tracks.
      pistas[estado == "dentro" ? 1 : 0].push_back(
          item("camb-v" + sn, f.idx, nombre, in_f, out_f, pos,
               motion_block(f.rot, f.clip_w.valor, f.clip_h.valor, o.seq_w, o.seq_h, o.escalar)));
      const int ch = canales(vf, e);
      for (int k = 1; k <= ch; ++k)
        pistas[1 + k].push_back(
            item("camb-a" + std::to_string(k) + "-" + sn, f.idx, nombre, in_f, out_f, pos, pista_fuente(k)));
      pos += out_f - in_f;
    }
    s.cambios_xml = secuencia_doble(s.camb_name, pos, c.seq_rb, c.seq_fmt, pistas);
  }
  return s;
}

std::string formato(int w, int h, const std::string& seq_rb) {
  return "<format><samplecharacteristics>\n"
         "                  <width>" +
         std::to_string(w) + "</width><height>" + std::to_string(h) +
         "</height>\n"
         "                  " +
         seq_rb +
         "\n"
         "                  <codec>\n"
         "                    <name>Apple ProRes 422</name>\n"
         "                    <appspecificdata>\n"
         "                      <appname>Final Cut Pro</appname>\n"
         "                      <appmanufacturer>Apple Inc.</appmanufacturer>\n"
         "                      <appversion>7.0</appversion>\n"
         "                      <data><qtcodec><codecname>Apple ProRes 422</codecname><codectypename>apcn</codectypename>"
         "<codectypecode>apcn</codectypecode><codecvendorcode>appl</codecvendorcode><spatialquality>1024</spatialquality>"
         "<temporalquality>0</temporalquality><keyframerate>0</keyframerate><datarate>0</datarate></qtcodec></data>\n"
         "                    </appspecificdata>\n"
         "                  </codec>\n"
         "                  <pixelaspectratio>square</pixelaspectratio>\n"
         "                  <fielddominance>none</fielddominance>\n"
         "                  <anamorphic>FALSE</anamorphic>\n"
         "                </samplecharacteristics></format>";
}

// The recordings the cut plays: each replacement, its other options and the pieces that follow them.
std::set<std::string> grabaciones_usadas(const std::optional<Json>& reemplazos) {
  // A set, so a recording used by several shots counts once. Entries whose "archivo" is not text
  // are passed over.
  std::set<std::string> s;
  if (!reemplazos || !reemplazos->is_object()) return s;
  const auto archivo = [&](const Json& p) {
    const Json& a = miembro(p, "archivo");
    if (a.is_string()) s.insert(a.get<std::string>());
  };
  const auto con_siguen = [&](const Json& r) {
    archivo(r);
    const Json& sig = miembro(r, "siguen");
    if (sig.is_array())
      for (const Json& p : sig) archivo(p);
  };
  for (const auto& [k, r] : reemplazos->items()) {
    con_siguen(r);
    const Json& otras = miembro(r, "otras");
    if (otras.is_array())
      for (const Json& q : otras) con_siguen(q);
  }
  return s;
}

}  // namespace

// Runs the stages in the order their data needs and returns the names of the sequences, in the
// order they stand in the document. seleccion runs even if the selected sequence is not drawn, so
// a malformed timeline clip fails either way.
std::vector<std::string> build_xml(const Json& timeline_clips, const fs::path& output_path, const OpcionesXml& o) {
  if (!timeline_clips.is_array()) throw std::invalid_argument("la línea de tiempo no es una lista");
  Contexto c(timeline_clips, o);
  if (c.dibuja_camb && o.cambios && o.cambios->is_array()) c.cambios = *o.cambios;
  // Without a given order, the set yields the timeline's camera names sorted and without repeats.
  if (o.orden_camaras && !o.orden_camaras->empty()) {
    c.orden_camaras = *o.orden_camaras;
  } else {
    std::set<std::string> ids;
    for (const Json& clip : timeline_clips) {
      const std::string cam = filas::Tramo(clip).camara().value_or("");
      if (!cam.empty()) ids.insert(cam);
    }
    c.orden_camaras.assign(ids.begin(), ids.end());
  }

  fuentes(c);
  // Must come between the two stages: the rate comes from fuentes, and seleccion writes this block
  // into every item.
  c.seq_rb = rate_block(c.seq_fps);
  seleccion(c);
  c.seq_fmt = formato(o.seq_w, o.seq_h, c.seq_rb);

  // Review sequences.
  std::map<std::string, Fuente> fuentes_rej;
  // The review code gets its own small record per file, with the length already in sequence
  // frames.
  for (const auto& [vf, f] : c.sources) fuentes_rej.emplace(vf, Fuente{f.idx, f.tope, f.clip_w.valor, f.clip_h.valor, f.rot});
  ContextoRej ctx_rej{fuentes_rej, c.seq_fps, c.seq_rb, c.seq_fmt,   o.seq_w,   o.seq_h,
                      o.escalar,   o.idioma,  o.sin_audio, o.con_audio, c.dibuja_rej, o.rechazos};
  const SecuenciasRej rej = secuencias_rej(ctx_rej, c.valid_rejected, o.run);
  const auto& nombres = NOMBRES(o.idioma);
  const std::string rej_seq_name = std::string(nombres[1]) + " " + dos_cifras(o.run);
  const std::string sin_usar_name = std::string(nombres[5]) + " " + dos_cifras(o.run);

  // Recorder audio bin and soundbites; music on its own registry drawing ids from the same counter.
  const BinsVelandra bv = _bins_velandra(o.velandra.is_object() ? o.velandra : Json::object(),
                                         grabaciones_usadas(o.reemplazos), c.seq_fps, o.run, c.reg_audio, o.idioma,
                                         o.sin_modelo);
  if (bv.sin_medir > 0) {
    std::cout << "  [XML] " << bv.sin_medir
              << " audio(s) de micrófonos sin colocar (no se cargó el modelo de voz): quedan en «sin usar»" << std::endl;
  }
  if (!c.velandra_items.empty()) {
    std::cout << "  [XML] Audio de micrófonos en " << c.velandra_items.size()
              << " plano(s) de discurso — el audio de cámara de esos planos queda apagado" << std::endl;
  }
  RegistroAudio reg_musica = c.reg_audio.otro();
  std::string music_tracks;
  const Json& songs = miembro(o.music, "songs");
  if (songs.is_array()) {
    for (size_t k = 0; k < songs.size(); ++k) {
      if (k) music_tracks += '\n';
      // Each song takes its own track number, counted from 1, and registers its files in
      // reg_musica, which the music bin reads later.
      music_tracks += _music_track_xml(songs[k], static_cast<long long>(k + 1), o.music, c.seq_fps, c.seq_rb, reg_musica);
    }
  }

  const Secundarias sec = completa_y_cambios(c);

  std::string seleccion_xml;
  if (c.dibuja_sel) {
    // A rough estimate of 900 characters per item, to avoid repeated copying; a wrong guess costs
    // time and not correctness.
    seleccion_xml.reserve(1024 + c.seq_video.size() * 900 + c.seq_audio.size() * 900 + c.pistas_extra.size() +
                          c.pista_velandra.size() + music_tracks.size());
    seleccion_xml += "      <sequence>\n        <name>" + _x(c.seq_name) + "</name>\n            <duration>" +
                     std::to_string(c.total_frames) + "</duration>\n            " + c.seq_rb +
                     "\n            <in>-1</in><out>-1</out>\n            <media>\n              <video>\n                " +
                     c.seq_fmt + "\n                <track>\n";
    seleccion_xml += unir(c.seq_video);
    seleccion_xml += "\n                </track>\n";
    seleccion_xml += c.pistas_extra;
    seleccion_xml += "\n              </video>\n              <audio>\n                <track>\n";
    seleccion_xml += unir(c.seq_audio);
    seleccion_xml += "\n                </track>\n";
    seleccion_xml += c.pista_velandra;
    seleccion_xml += "\n";
    seleccion_xml += music_tracks;
    seleccion_xml += "\n              </audio>\n            </media>\n      </sequence>";
  }

  // Bins.
  const NombresCarpetas& carpetas = CARPETAS(o.idioma);
  std::string bin_videos;
  // One camera puts its clips directly in the videos bin, several get a bin each inside it, and
  // with no files the text stays empty.
  if (c.bandeja.size() == 1) {
    bin_videos = _bin(carpetas.videos, c.bandeja.front().second);
  } else if (c.bandeja.size() > 1) {
    // A copy, so that c.bandeja keeps the order in which cameras were met; cameras with equal keys
    // stay in that order too.
    auto claves = c.bandeja;
    std::stable_sort(claves.begin(), claves.end(), [&](const auto& a, const auto& b) {
      return clave_camara(a.first, c.orden_camaras) < clave_camara(b.first, c.orden_camaras);
    });
    std::vector<std::string> sub;
    for (const auto& [k, clips] : claves) {
      const Json& nc = miembro(o.nombres_camaras, k);
      // The name comes from the given table, then from the camera id, and for files with no camera
      // from the videos folder itself.
      std::string nombre = nc.is_string() && !nc.get<std::string>().empty() ? nc.get<std::string>() : k;
      if (nombre.empty()) nombre = carpetas.videos;
      sub.push_back(_bin(nombre, clips, "        "));
    }
    bin_videos = _bin(carpetas.videos, sub);
  }
  std::vector<std::string> maestros_musica;
  // Reads the registry after all the songs are drawn, so that each file they registered gets one
  // master clip.
  for (const std::string& ruta : reg_musica.orden())
    maestros_musica.push_back(_maestro_audio(reg_musica, ruta, fs::path(ruta).stem().string(), c.seq_fps));
  const std::string bin_musica = _bin(carpetas.musica, maestros_musica);
  std::vector<std::string> hijos;
  // The order of this list is the order of the sequences in their bin, and nombres_out below must
  // follow it. Empty texts are sequences that were not drawn.
  for (const std::string* t : std::initializer_list<const std::string*>{&seleccion_xml, &sec.completa_xml, &sec.cambios_xml, &rej.texto, &bv.soundbites}) {
    if (t->empty()) continue;
    if ((t == &seleccion_xml || t == &bv.soundbites) && !c.dibuja_sel) continue;
    hijos.push_back(*t);
  }
  const std::string bin_secuencias = _bin(carpetas.secuencias, hijos);

  std::string nombre_proyecto;
  // The project is named after the first sequence that is present, in the same order of preference
  // as the bin.
  if (c.dibuja_sel) nombre_proyecto = c.seq_name;
  else if (!sec.completa_xml.empty()) nombre_proyecto = sec.comp_name;
  else if (!sec.cambios_xml.empty()) nombre_proyecto = sec.camb_name;
  else if (!rej.rechazados_v.empty()) nombre_proyecto = rej_seq_name;
  else nombre_proyecto = sin_usar_name;

  std::string doc;
  doc.reserve(bin_videos.size() + bv.bin.size() + bin_musica.size() + bin_secuencias.size() + 512);
  doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n  <project>\n    <name>";
  doc += _x(nombre_proyecto);
  doc += "</name>\n    <children>\n\n";
  // The videos bin goes first because it defines the files; the sequences after it only refer to
  // them by id.
  doc += bin_videos;
  // The recorder and music bins serve the selected sequence, so they are left out when it is not
  // drawn.
  if (c.dibuja_sel) {
    doc += bv.bin;
    doc += bin_musica;
  }
  doc += bin_secuencias;
  doc += "\n    </children>\n  </project>\n</xmeml>\n";

  herramientas::escribir_texto(output_path, doc);

  std::cout << "  [XML] " << timeline_clips.size() << " clips → " << output_path.string() << "\n"
            << "  [XML] videos: " << c.sources.size() << " fuentes  |  rechazados: " << rej.rechazados_v.size()
            << "  |  sin usar: " << rej.sin_usar_v.size() << "  |  secuencia: " << c.seq_name << "\n"
            << "  [XML] Import en Premiere: File > Import > "
            << (c.o.destino.empty() ? output_path : c.o.destino).filename().string() << std::endl;

  std::vector<std::string> nombres_out;
  if (c.dibuja_sel) nombres_out.push_back(c.seq_name);
  if (!sec.completa_xml.empty()) nombres_out.push_back(sec.comp_name);
  if (!sec.cambios_xml.empty()) nombres_out.push_back(sec.camb_name);
  if (c.dibuja_rej && !rej.rechazados_v.empty()) nombres_out.push_back(rej_seq_name);
  if (c.dibuja_rej && !rej.sin_usar_v.empty()) nombres_out.push_back(sin_usar_name);
  return nombres_out;
}

}  // namespace lurdeco
