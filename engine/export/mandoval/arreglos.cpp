// The fixes of the order's parsed copy, in the order the package runs them: source timecodes,
// whole frames of audio files, the audio of files slower than the sequence, the starts of their
// own for files without timecode, the scale over Resolve's fit and the camera folders.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

#include "filas/paquete.h"
#include "filas/sonda.h"
#include "filas/xmeml.h"
#include "herramientas/numerico.h"
#include "mandoval/internos.h"
#include "plataforma/repartir.h"

namespace mandoval {

namespace {

// Compares without regard to case. The cast to unsigned char is needed because toupper is
// undefined for negative char values.
bool es_ntsc(Nodo f) {
  std::string t = texto(camino(f, "rate/ntsc"));
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t == "TRUE";
}

// Only `file` elements with a `pathurl` are definitions; the others merely repeat an id.
std::vector<Nodo> definiciones(Nodo raiz) {
  std::vector<Nodo> v;
  for (Nodo f : todos(raiz, "file"))
    if (hijo(f, "pathurl")) v.push_back(f);
  return v;
}

std::string ruta_de(Nodo f) { return _ruta(texto(hijo(f, "pathurl"))); }

// `end` shortened by `exceso` when it holds a position (0 or more); −1 stays.
void acortar_end(Nodo clip, long long exceso) {
  Nodo e = hijo(clip, filas::xmeml::kFin);
  if (!con_texto(e)) return;
  const long long v = entero(e);
  if (v >= 0) poner_texto(e, std::to_string(v - exceso));
}

// Removes `clip` from its audio track `t` of `seq` with the links that point to it, and renumbers
// the later clips' audio links of that track.
void quitar_con_enlaces(Nodo seq, Nodo clip, long long t) {
  Nodo pista = clip->parent;
  // The clip's place on its track, counted from 1 as `clipindex` does; it has to be found before
  // the node is unlinked.
  long long lugar = 0;
  for (Nodo c : hijos(pista, "clipitem")) {
    ++lugar;
    if (c == clip) break;
  }
  // Copied out first, because the id is still needed after the clip is freed.
  const std::string id = atributo(clip, "id");
  xmlUnlinkNode(clip);
  xmlFreeNode(clip);
  // The whole sequence is searched, video items included, since they can link to the removed
  // audio. `hijos` returns a separate list, so links can be freed during the loop.
  for (Nodo c : todos(seq, "clipitem"))
    for (Nodo l : hijos(c, "link")) {
      if (texto(hijo(l, "linkclipref")) == id) {
        xmlUnlinkNode(l);
        xmlFreeNode(l);
        continue;
      }
      // With the clip at place 2 removed, links to place 3 of the same audio track become 2, while
      // place 1 and other tracks stay.
      Nodo ci = hijo(l, "clipindex");
      if (texto(hijo(l, "mediatype")) == "audio" && texto(hijo(l, "trackindex")) == std::to_string(t) && ci &&
          entero(ci) > lugar)
        poner_texto(ci, std::to_string(entero(ci) - 1));
    }
}

// The audio track number of a clip item inside `seq`, 0 when it is not in one.
long long pista_audio(Nodo seq, Nodo clip) {
  long long t = 0;
  for (Nodo pista : hijos(camino(seq, "media/audio"), "track")) {
    ++t;
    if (clip->parent == pista) return t;
  }
  return 0;
}

// Shortest text that reads back as `x`, always with a decimal point.
std::string decimal(double x) {
  char b[64];
  auto [p, ec] = std::to_chars(b, b + sizeof b, x, std::chars_format::fixed);
  std::string s(b, p);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

// Fills in the timecode of files that lack one, probing each distinct path once however many
// definitions share it. The returned probes cover only those files, and `_recortar` reads lengths
// from them.
Sondas _timecodes(Nodo raiz, double limite_s) {
  std::vector<Nodo> arreglar;
  std::set<std::string> rutas;
  for (Nodo f : definiciones(raiz))
    if (!hijo(f, "timecode")) {
      arreglar.push_back(f);
      rutas.insert(ruta_de(f));
    }
  const std::vector<std::string> lista(rutas.begin(), rutas.end());
  // Sized beforehand so that each task writes its own slot; the map and the XML tree are touched
  // only after the parallel part ends.
  std::vector<Json> registros(lista.size());
  plataforma::repartir(lista.size(), 8, [&](size_t i) { registros[i] = _sonda(lista[i], limite_s); });
  Sondas sondas;
  for (size_t i = 0; i < lista.size(); ++i) sondas[lista[i]] = std::move(registros[i]);
  for (Nodo f : arreglar) {
    const long long tb = entero(camino(f, "rate/timebase"));
    if (tb == 0) continue;
    // A file whose probe yields no timecode is left without one, which is what `_inicios_propios`
    // looks for later.
    if (const auto tc = _tc(sondas[ruta_de(f)], tb, es_ntsc(f))) _poner_tc(f, *tc);
  }
  return sondas;
}

// The rate is copied because a node can have only one parent. The timecode goes in ahead of
// `media` when there is one, otherwise at the end.
void _poner_tc(Nodo f, const Triple& tc) {
  Nodo t = nuevo(f->doc, "timecode");
  xmlAddChild(t, copia(hijo(f, "rate")));
  xmlAddChild(t, nuevo(f->doc, "string", tc.texto));
  xmlAddChild(t, nuevo(f->doc, "frame", std::to_string(tc.cuadro)));
  xmlAddChild(t, nuevo(f->doc, "displayformat", std::string(tc.df ? "DF" : "NDF")));
  if (Nodo media = hijo(f, "media"))
    xmlAddPrevSibling(media, t);
  else
    xmlAddChild(f, t);
}

// The file's span in seconds of source time. An NTSC timebase of 30 counts as 30000/1001, and a
// file without a timebase has no span.
std::optional<std::pair<double, double>> _segundos(Nodo f) {
  const long long tb = entero(camino(f, "rate/timebase"));
  if (tb == 0) return std::nullopt;
  const double fps = es_ntsc(f) ? tb * 1000.0 / 1001.0 : static_cast<double>(tb);
  const double inicio = static_cast<double>(entero(camino(f, "timecode/frame"))) / fps;
  return std::make_pair(inicio, inicio + static_cast<double>(entero(hijo(f, filas::xmeml::kDuracion))) / fps);
}

// Limits audio-only files to the whole frames their probed length holds, then trims the clips that
// read beyond them. `util` maps a file id to its usable frames; files with video, no timebase or
// no length are absent, so their clips are untouched.
void _recortar(Nodo raiz, const Sondas& sondas) {
  std::map<std::string, long long> util;
  for (Nodo f : todos(raiz, "file")) {
    const long long tb = entero(camino(f, "rate/timebase"));
    const bool ntsc = es_ntsc(f);
    if (!hijo(f, "pathurl") || camino(f, "media/video") || tb == 0) continue;
    const long long largo = entero(hijo(f, filas::xmeml::kDuracion));
    if (largo == 0) continue;
    double real = 0;
    const auto s = sondas.find(ruta_de(f));
    if (s != sondas.end()) {
      const Json& d = filas::sonda::duracion_guardada(herramientas::miembro(s->second, "format"));
      if (d.is_string()) real = real_texto(d.get<std::string>());
      else if (d.is_number()) real = d.get<double>();
    }
    long long n = largo;
    // The small addend keeps a product that falls just under a whole number from losing a frame to
    // truncation. At 25, 10.02 s gives 250.5 and so 250 frames.
    if (real != 0)
      n = static_cast<long long>(ntsc ? real * static_cast<double>(tb) * 1000.0 / 1001.0 + 0.000001
                                      : real * static_cast<double>(tb) + 0.000001);
    if (0 < n && n < largo) poner_texto(hijo(f, filas::xmeml::kDuracion), std::to_string(n));
    // Never longer than the declared length, and equal to it when there is no probed duration.
    util[atributo(f, "id")] = n > 0 ? std::min(n, largo) : largo;
  }
  std::vector<Nodo> vacios;
  for (Nodo c : todos(raiz, "clipitem")) {
    Nodo f = hijo(c, "file");
    if (!f) continue;
    const auto u = util.find(atributo(f, "id"));
    if (u == util.end()) continue;
    const long long r = u->second;
    const long long out = entero(hijo(c, "out"));
    if (out <= r) continue;
    // A clip that begins at or past the usable length keeps no frame: it goes with its links.
    if (entero(hijo(c, "in")) >= r) {
      // Only collected here, so the walk never meets a freed node; removal follows once the other
      // clips are trimmed.
      vacios.push_back(c);
      continue;
    }
    // If `out` is 251 and 250 frames are usable, the 1 frame cut from the source is also taken off
    // the timeline end, keeping both lengths in step.
    const long long exceso = out - r;
    poner_texto(hijo(c, "out"), std::to_string(r));
    if (Nodo d = hijo(c, filas::xmeml::kDuracion)) poner_texto(d, std::to_string(r));
    acortar_end(c, exceso);
  }
  for (Nodo c : vacios) {
    Nodo seq = c;
    while (seq && nombre(seq) != "sequence") seq = seq->parent;
    const long long t = seq ? pista_audio(seq, c) : 0;
    if (seq && t > 0)
      quitar_con_enlaces(seq, c, t);
    else {
      // Outside an audio track of a sequence (a master clip's item): trimmed as any other.
      poner_texto(hijo(c, "out"), std::to_string(util[atributo(hijo(c, "file"), "id")]));
    }
  }
}

// Handles the audio of files that also have video and whose timebase is below the clip's. Their
// length is converted to the clip's frames, and clips reaching past it are shortened or removed.
void _audio_lento(Nodo raiz) {
  std::map<std::string, Nodo> defs;
  for (Nodo f : definiciones(raiz)) defs[atributo(f, "id")] = f;
  for (Nodo seq : todos(raiz, "sequence")) {
    long long t = 0;
    for (Nodo pista : hijos(camino(seq, "media/audio"), "track")) {
      ++t;
      for (Nodo clip : hijos(pista, "clipitem")) {
        Nodo f = hijo(clip, "file");
        if (!f) continue;
        const auto d = defs.find(atributo(f, "id"));
        if (d == defs.end() || !camino(d->second, "media/video")) continue;
        const long long ta = entero(camino(d->second, "rate/timebase"));
        const long long ts = entero(camino(clip, "rate/timebase"));
        const long long n = entero(hijo(d->second, filas::xmeml::kDuracion));
        if (ta == 0 || n == 0 || ta >= ts) continue;
        // The largest whole frame strictly before the end of the file: 100 frames at 25 in a clip
        // at 30 give (3000 - 1) / 25 = 119, not 120.
        const long long limite = (n * ts - 1) / ta;
        const long long exceso = entero(hijo(clip, "out")) - limite;
        if (exceso <= 0) continue;
        const long long in = entero(hijo(clip, "in"));
        // Nothing playable would remain, so the clip goes with its links. The loop runs over a
        // list made beforehand and can continue.
        if (limite <= in) {
          quitar_con_enlaces(seq, clip, t);
          continue;
        }
        poner_texto(hijo(clip, "out"), std::to_string(limite));
        acortar_end(clip, exceso);
        if (Nodo du = hijo(clip, filas::xmeml::kDuracion)) poner_texto(du, std::to_string(limite - in));
      }
    }
  }
}

// Maps path to start timecode for video files with a timebase above 60; those without a timecode
// text are left out.
std::map<std::string, std::string> _altos(Nodo raiz) {
  std::map<std::string, std::string> m;
  for (Nodo f : definiciones(raiz)) {
    if (!camino(f, "media/video")) continue;
    const std::string s = texto(camino(f, "timecode/string"));
    if (s.empty() || entero(camino(f, "rate/timebase")) <= 60) continue;
    m[ruta_de(f)] = s;
  }
  return m;
}

// Gives each existing audio-only file without timecode a start whose span overlaps no other
// file's, and returns the starts by path. Files are taken in path order, so the same input gives
// the same starts.
std::map<std::string, std::string> _inicios_propios(Nodo raiz, bool df) {
  constexpr double MARGEN = 60, PASO = 600, DIA = 86400;
  const std::vector<Nodo> defs = definiciones(raiz);
  std::map<std::string, std::vector<Nodo>> candidatos;
  for (Nodo f : defs) {
    if (hijo(f, "timecode") || camino(f, "media/video")) continue;
    // Definitions sharing a path are grouped, because they are one recording and must all receive
    // the same start.
    const std::string r = ruta_de(f);
    std::error_code ec;
    if (fs::exists(r, ec)) candidatos[r].push_back(f);
  }
  std::vector<std::pair<double, double>> ocupado;
  for (Nodo f : defs)
    if (!candidatos.count(ruta_de(f)))
      if (const auto s = _segundos(f)) ocupado.push_back(*s);
  std::map<std::string, std::string> inicios;
  for (const auto& [ruta, lista] : candidatos) {
    Nodo f = lista.front();
    const auto s = _segundos(f);
    if (!s) continue;
    // Candidates have no timecode, so the end of the span serves as the length.
    const double largo = s->second;
    const long long tb = entero(camino(f, "rate/timebase"));
    const bool ntsc = es_ntsc(f);
    // Drop-frame is used when the caller asks for it, and also for NTSC files at 30 or 60.
    const bool cdf = df || (ntsc && (tb == 30 || tb == 60));
    std::optional<double> inicio;
    // Tries every ten minutes from 01:00:00 (k = 6) to 23:50:00 (k = 143) and keeps the first that
    // fits. If none does, the file stays without timecode.
    for (int k = 6; k <= 143 && !inicio; ++k) {
      const double a = k * PASO;
      if (a + largo + MARGEN > DIA) continue;
      const bool libre = std::all_of(ocupado.begin(), ocupado.end(), [&](const auto& o) {
        // Clear by a minute on either side: with 3600 to 4000 taken, a 100 s file cannot start at
        // 3600, but 4200 is past 4060 and gives 01:10:00.
        return a + largo + MARGEN <= o.first || a >= o.second + MARGEN;
      });
      if (libre) inicio = a;
    }
    if (!inicio) continue;
    const long long minutos = static_cast<long long>(*inicio) / 60;
    const long long hh = minutos / 60, mm = minutos % 60;
    const auto dos = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    // Starts fall on ten-minute marks, where drop-frame skips no numbers, so the label exists in
    // both countings. The semicolon marks drop-frame.
    const std::string t = dos(hh) + ":" + dos(mm) + ":00" + (cdf ? ";" : ":") + "00";
    const Triple tc{t, _cuadros(hh, mm, 0, 0, tb, cdf), cdf};
    for (Nodo d : lista) _poner_tc(d, tc);
    inicios[ruta] = t;
    // Reserved at once, so the next file cannot take the same stretch.
    ocupado.emplace_back(*inicio, *inicio + largo);
  }
  return inicios;
}

// Divides each written scale by the factor that fits the whole picture into the sequence. A
// 3840x2160 file in a 1920x1080 sequence fits at 0.5, so a scale of 50 becomes 100.0.
void _escala_sobre_ajuste(Nodo s, const Defs& defs) {
  const auto medida = [](Nodo e) -> std::pair<double, double> {
    if (!e) return {0, 0};
    const auto num = [](Nodo x) { return con_texto(x) ? real_texto(texto(x)) : 0.0; };
    return {num(hijo(e, "width")), num(hijo(e, "height"))};
  };
  const auto [sw, sh] = medida(camino(s, "media/video/format/samplecharacteristics"));
  for (Nodo clip : todos(s, "clipitem")) {
    Nodo f = hijo(clip, "file");
    std::pair<double, double> wh{0, 0};
    if (f) {
      const auto d = defs.find(atributo(f, "id"));
      if (d != defs.end()) wh = medida(camino(d->second, "media/video/samplecharacteristics"));
    }
    const auto [w, h] = wh;
    // An unknown size reads as 0, which would make the division meaningless, so the clip keeps its
    // scale.
    if (std::min({sw, sh, w, h}) <= 0) continue;
    const double ajuste = std::min(sw / w, sh / h);
    for (Nodo filtro : hijos(clip, "filter"))
      for (Nodo efecto : hijos(filtro, "effect"))
        for (Nodo p : hijos(efecto, "parameter")) {
          if (texto(hijo(p, "parameterid")) != "scale") continue;
          Nodo v = hijo(p, "value");
          if (!v) throw std::invalid_argument("un parámetro de escala sin valor");
          poner_texto(v, decimal(herramientas::redondear(real_texto(texto(v)) / ajuste, 4)));
        }
  }
}

// Empties the loose subfolder, the one named like its parent with no subfolders or lines, into the
// sibling folders by camera. Deeper levels are done first, before pointers into `sub` are taken.
void _repartir(Json& c, const std::map<std::string, std::string>& camara) {
  Json& sub = c["carpetas"];
  for (Json& h : sub) _repartir(h, camara);
  Json* suelta = nullptr;
  for (Json& h : sub)
    if (h["nombre"] == c["nombre"] && h["carpetas"].empty() && h["lineas"].empty()) {
      suelta = &h;
      break;
    }
  if (!suelta) return;
  // Camera -> node; a first file absent from the map gets a key no lookup reaches.
  std::map<std::optional<std::string>, Json*> destino;
  for (Json& h : sub) {
    if (&h == suelta || filas::paquete::archivos_editables(h).empty()) continue;
    const auto x = camara.find(filas::paquete::archivos_editables(h)[0]["ruta"].get<std::string>());
    // A folder's camera is that of its first file; when two folders share a camera, the later one
    // receives the files.
    destino[x == camara.end() ? std::nullopt : std::optional<std::string>(x->second)] = &h;
  }
  Json queda = Json::array();
  for (const Json& a : filas::paquete::archivos_editables(*suelta)) {
    const auto x = camara.find(a["ruta"].get<std::string>());
    // A file without a known camera looks up "", which never equals the nullopt key, so it does
    // not land in a folder whose own camera is unknown.
    const std::string cam = x == camara.end() ? "" : x->second;
    const auto d = destino.find(cam);
    if (d == destino.end()) {
      queda.push_back(a);
      continue;
    }
    Json& h = *d->second;
    const Json& primero = filas::paquete::archivos_editables(h)[0];
    // The moved file takes the colour of the folder's first file, not its own. It is copied as
    // text because the push_back below can move the array `primero` refers to.
    const std::string col = primero.contains("color") && primero["color"].is_string() ? primero["color"].get<std::string>() : "";
    Json e = {{"ruta", a["ruta"]}};
    if (!col.empty()) e["color"] = col;
    if (a.contains("tc")) e["tc"] = a["tc"];
    filas::paquete::archivos_editables(h).push_back(std::move(e));
  }
  if (!queda.empty()) {
    filas::paquete::archivos_editables(*suelta) = std::move(queda);
  } else {
    // Erasing comes last, since it shifts the array that `suelta` and `destino` point into. If
    // some files found no camera, the subfolder stays with just those.
    for (auto it = sub.begin(); it != sub.end(); ++it)
      if (&*it == suelta) {
        sub.erase(it);
        break;
      }
  }
}

}  // namespace mandoval
