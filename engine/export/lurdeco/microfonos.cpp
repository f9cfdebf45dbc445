/*
 * Lays the recorder pieces of the shots out on audio tracks and writes them as XML.
 * `_pista_velandra` spreads each shot's options over lanes, orders the lanes, has
 * `_tramo_velandra` work out every span, numbers the pieces, builds the link groups and only then
 * calls `_pieza_velandra` for the text. Lane key and position in the lane identify a piece in all
 * these steps, so a lane must not be reordered once filled. The RegistroAudio passed in is shared
 * state: it gives each file its id and length, and the order of the calls is the order of
 * registration.
 */
#include "lurdeco/microfonos.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "filas/grabadora.h"
#include "lurdeco/tablas.h"

namespace lurdeco {

namespace fs = std::filesystem;

namespace {

const Json& requerido(const Json& r, const char* clave) {
  if (!r.is_object() || !r.contains(clave)) throw std::invalid_argument(std::string("falta ") + clave);
  return r.at(clave);
}

double segundos(const Json& v, const char* clave) {
  if (!v.is_number()) throw std::invalid_argument(std::string(clave) + " no es un número");
  return v.get<double>();
}

std::string archivo_de(const Json& r) {
  const Json& a = requerido(r, "archivo");
  if (!a.is_string()) throw std::invalid_argument("archivo no es un texto");
  return a.get<std::string>();
}

// The lane key of a record. One without `pista` goes on the lane with the empty key, while one set
// to anything but text throws.
std::string pista_de(const Json& r) {
  const Json& p = herramientas::miembro(r, "pista");
  if (!r.contains("pista")) return "";
  if (!p.is_string()) throw std::invalid_argument("pista no es un texto");
  return p.get<std::string>();
}

// A list member that is not set gives no records; one set to anything but a list of records throws.
std::vector<const Json*> registros(const Json& r, const char* clave) {
  std::vector<const Json*> salida;
  const Json& v = herramientas::miembro(r, clave);
  if (!herramientas::verdadero(v)) return salida;
  if (!v.is_array()) throw std::invalid_argument(std::string(clave) + " no es una lista");
  for (const Json& e : v) {
    if (!e.is_object()) throw std::invalid_argument(std::string(clave) + " no es una lista de registros");
    salida.push_back(&e);
  }
  return salida;
}

// One piece on a lane. `suena` and `principal` differ for a chosen recording marked `apagado`: it
// is placed switched off, yet it still counts as the shot's own.
struct Colocada {
  const Json* r;
  const ItemMicro* item;
  bool suena;
  bool principal;
};

}  // namespace

Tramo _tramo_velandra(const Json& r, long long tl_start, long long tl_end, long long antes, long long despues,
                      RegistroAudio& reg, double seq_fps) {
  const fs::path ruta = archivo_de(r);
  // A recording the header does not describe keeps the length the records measured.
  const Json& medida = filas::Grabadora(r).duracion_guardada();
  const double respaldo = medida.is_number() ? medida.get<double>() : 0.0;
  const EntradaAudio& e = reg.registrar(ruta, seq_fps, respaldo);
  long long ini = s2f(segundos(requerido(r, "inicio_en_archivo"), "inicio_en_archivo"), seq_fps);
  // `desde` moves the start of the piece inside the shot, in seconds; the in point of the file is
  // not moved by it.
  const double desde = r.contains("desde") ? segundos(r.at("desde"), "desde") : 0.0;
  long long start = tl_start + s2f(desde, seq_fps);
  long long end = tl_end;
  const Json& duracion = herramientas::miembro(r, "duracion");
  // A duration that is absent or 0 lets the piece run to the end of the shot; a longer one is cut
  // there.
  if (herramientas::verdadero(duracion)) {
    end = std::min(tl_end, tl_start + s2f(desde + segundos(duracion, "duracion"), seq_fps));
  }
  long long out = ini + (end - start);
  if (e.conocida && out > e.tf) {
    // Takes the same number of frames off both ends so that file and sequence lengths stay equal.
    // With ini 100, out 300, end 1200 and a file of 250 frames, 50 go: out 250, end 1150. The
    // second limit is the piece's own length, so an in point past the file's end gives an empty
    // span, not a reversed one.
    const long long corte = std::min(out - e.tf, std::max<long long>(0, out - ini));
    out -= corte;
    end -= corte;
  }
  // Only a piece that begins with the shot stretches back over the speech block, and no further
  // than the file has sound before it: with antes 30 and ini 12 it moves 12 frames.
  if (antes != 0 && start == tl_start) {
    const long long e0 = std::min(antes, ini);
    ini -= e0;
    start -= e0;
  }
  // A piece cut short by `duracion` or by the file's end no longer ends with the shot and is not
  // stretched. The others take at most the frames the file has left, never a negative number.
  if (despues != 0 && end == tl_end) {
    const long long e1 = std::max<long long>(0, std::min(despues, e.tf - out));
    out += e1;
    end += e1;
  }
  return {e.fid, e.tf, ini, out, start, end};
}

// `enlace` is put straight after the source track, so it has to bring its own leading line break,
// as the group texts of `_pista_velandra` do. The file is named by its id alone.
std::string _pieza_velandra(long long n, const Json& r, const Tramo& t, bool suena, const std::string& seq_rb,
                            const std::string& enlace) {
  const std::string s20(20, ' ');
  return std::string(18, ' ') + "<clipitem id=\"velandra-" + std::to_string(n) + "\">\n" + s20 + "<name>" +
         _x(fs::path(archivo_de(r)).stem().string()) + "</name>\n" + s20 + "<enabled>" +
         (suena ? "TRUE" : "FALSE") + "</enabled>\n" + s20 + "<duration>" + std::to_string(t.file_frames) +
         "</duration>\n" + s20 + seq_rb + "\n" + s20 + "<in>" + std::to_string(t.ini) + "</in><out>" +
         std::to_string(t.out) + "</out>\n" + s20 + "<start>" + std::to_string(t.start) + "</start><end>" +
         std::to_string(t.end) + "</end>\n" + s20 + "<file id=\"" + t.fid + "\"/>\n" + s20 +
         "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" + enlace + "\n" +
         std::string(18, ' ') + "</clipitem>";
}

PistaVelandra _pista_velandra(const std::vector<ItemMicro>& items, double seq_fps, const std::string& seq_rb,
                              RegistroAudio& reg) {
  PistaVelandra salida;
  if (items.empty()) return salida;

  // Collect every option's pieces on its lane.
  std::map<std::string, std::vector<Colocada>> pistas;
  std::map<long long, long long> lugar_v;
  for (const ItemMicro& it : items) {
    lugar_v[it.ci] = it.o;
    // The chosen record comes first and sounds unless `apagado` is set; the alternatives in
    // `otras` are placed silent.
    std::vector<std::pair<const Json*, bool>> opciones{{&it.r, !herramientas::verdadero(herramientas::miembro(it.r, "apagado"))}};
    for (const Json* q : registros(it.r, "otras")) opciones.emplace_back(q, false);
    for (const auto& [q, suena] : opciones) {
      auto& pista = pistas[pista_de(*q)];
      const bool principal = q == &it.r;
      pista.push_back({q, &it, suena, principal});
      // Follow-on pieces go on the lane of the option they continue, whatever `pista` they carry,
      // and share its two flags.
      for (const Json* s : registros(*q, "siguen")) pista.push_back({s, &it, suena, principal});
    }
  }

  // Lanes with the most sounding pieces first, then by key.
  std::vector<std::string> orden;
  std::map<std::string, long long> sonando;
  for (const auto& [k, piezas] : pistas) {
    orden.push_back(k);
    sonando[k] = std::count_if(piezas.begin(), piezas.end(), [](const Colocada& c) { return c.suena; });
  }
  // The map gave the keys in ascending order and a stable sort keeps that for ties: lanes a, b, c
  // with 1, 3 and 1 sounding pieces become b, a, c.
  std::stable_sort(orden.begin(), orden.end(), [&](const std::string& a, const std::string& b) {
    return sonando[a] > sonando[b];
  });

  // Spans first: the files are registered in track and piece order.
  std::map<std::pair<std::string, size_t>, Tramo> tramos;
  for (const auto& k : orden) {
    const auto& piezas = pistas[k];
    for (size_t j = 0; j < piezas.size(); ++j) {
      const ItemMicro& it = *piezas[j].item;
      tramos.emplace(std::make_pair(k, j), _tramo_velandra(*piezas[j].r, it.tl_start, it.tl_end, it.antes, it.despues, reg, seq_fps));
    }
  }

  // Numbers, covered ranges and the group member of each shot and track (the earliest start).
  struct Miembro {
    long long ci;
    std::string k;
    size_t j;
    size_t t;
  };
  std::map<std::pair<std::string, size_t>, long long> numero;
  std::vector<Miembro> elegidos;  // in order of first sight of (shot, track)
  long long contados = 0;
  for (size_t t = 0; t < orden.size(); ++t) {
    const auto& k = orden[t];
    const auto& piezas = pistas[k];
    for (size_t j = 0; j < piezas.size(); ++j) {
      // The count runs on across the tracks, which keeps the "velandra-<n>" ids unique in the
      // document.
      numero[{k, j}] = ++contados;
      const Tramo& tr = tramos.at({k, j});
      const long long ci = piezas[j].item->ci;
      // The chosen recording's range counts as covered even when it is switched off; alternatives
      // never do.
      if (piezas[j].principal) salida.cubierto[ci].emplace_back(tr.start, tr.end);
      auto m = std::find_if(elegidos.begin(), elegidos.end(), [&](const Miembro& e) { return e.ci == ci && e.k == k; });
      if (m == elegidos.end()) {
        elegidos.push_back({ci, k, j, t});
      } else if (tr.start < tramos.at({m->k, m->j}).start) {
        m->j = j;
      }
    }
  }
  std::stable_sort(elegidos.begin(), elegidos.end(), [](const Miembro& a, const Miembro& b) { return a.t < b.t; });

  const std::string s20 = "\n" + std::string(20, ' ');
  std::map<std::pair<std::string, size_t>, long long> en_grupo;
  for (const Miembro& m : elegidos) {
    auto [texto, nuevo] = salida.enlaces.try_emplace(m.ci);
    // The first member of a shot opens the group with the link to the video item; later ones only
    // add their own.
    if (nuevo) {
      texto->second = s20 + "<link><linkclipref>seq-v" + std::to_string(m.ci) +
                      "</linkclipref><mediatype>video</mediatype><trackindex>1</trackindex><clipindex>" +
                      std::to_string(lugar_v.at(m.ci)) + "</clipindex></link>";
    }
    // Indexes are 1-based and the recorder tracks start at audio track 2: the first piece (j 0) of
    // the second lane (t 1) gets track 3, clip 1.
    texto->second += s20 + "<link><linkclipref>velandra-" + std::to_string(numero.at({m.k, m.j})) +
                     "</linkclipref><mediatype>audio</mediatype><trackindex>" + std::to_string(m.t + 2) +
                     "</trackindex><clipindex>" + std::to_string(m.j + 1) +
                     "</clipindex><groupindex>1</groupindex></link>";
    en_grupo[{m.k, m.j}] = m.ci;
  }

  // Written last because a piece carries the links of its whole group, which may name pieces on
  // later tracks. Pieces outside a group get no links.
  std::vector<std::string> textos;
  for (const auto& k : orden) {
    const auto& piezas = pistas[k];
    std::string pista = std::string(16, ' ') + "<track>";
    for (size_t j = 0; j < piezas.size(); ++j) {
      auto g = en_grupo.find({k, j});
      pista += "\n" + _pieza_velandra(numero.at({k, j}), *piezas[j].r, tramos.at({k, j}), piezas[j].suena, seq_rb,
                                      g == en_grupo.end() ? "" : salida.enlaces.at(g->second));
    }
    pista += "\n" + std::string(16, ' ') + "</track>";
    textos.push_back(std::move(pista));
  }
  for (size_t i = 0; i < textos.size(); ++i) salida.texto += (i ? "\n" : "") + textos[i];
  return salida;
}

// Decibels become a linear factor, 10^(dB/20): -20 gives 0.1. A gain of 0 dB is a factor of 1 and
// needs no filter. The text starts with a line break and ends without one, ready to follow another
// element.
std::string _nivel_xml(std::optional<double> db) {
  if (!db || *db == 0) return "";
  const double gain = redondear(std::pow(10.0, *db / 20.0), 4);
  const std::string s22 = "\n" + std::string(22, ' ');
  return "\n" + std::string(20, ' ') + "<filter><effect><name>Audio Levels</name><effectid>audiolevels</effectid>" +
         s22 + "<effectcategory>audiolevels</effectcategory><effecttype>audiolevels</effecttype>" + s22 +
         "<mediatype>audio</mediatype><parameter><parameterid>level</parameterid><name>Level</name>" + s22 +
         "<valuemin>0</valuemin><valuemax>3.98109</valuemax><value>" + decimal(gain) + "</value>" + s22 +
         "</parameter></effect></filter>";
}

}  // namespace lurdeco
