// Saved host projects for the tests, written by our own code: gzip'd XML holding the object graph
// the readers walk (a sequence's VideoClipTrack lists TrackItem references to VideoClipTrackItem
// objects, whose ClipTrackItem names a SubClip with its Name and a Clip reference to a VideoClip
// object with InPoint, OutPoint and the label name), plus the media paths a project mentions.
// `secuencias_de_xmeml` turns a timeline document written by the engine's exporter into the same
// tracks, so a project can stand for "the user opened our cut and saved it".
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "lurdeco/tests/xml_prueba.h"

namespace prproj_prueba {

namespace fs = std::filesystem;

inline constexpr long long TICKS = 254016000000LL;

struct Clip {
  std::string nombre;
  double in = 0.0, out = 0.0;
  std::optional<int> etiqueta;   // label index; none: no label element
  std::string in_ticks, out_ticks;  // given: written as they stand in place of in/out
  bool sin_nombre = false, sin_out = false;
  std::string etiqueta_texto;    // given: the label element's text as it stands
};
using Pista = std::vector<Clip>;
struct Secuencia {
  std::string nombre;
  std::vector<Pista> pistas;
};

inline std::string escapar(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '&') r += "&amp;";
    else if (c == '<') r += "&lt;";
    else if (c == '>') r += "&gt;";
    else if (c == '"') r += "&quot;";
    else r += c;
  }
  return r;
}

inline std::string ticks(double s) { return std::to_string(std::llround(s * static_cast<double>(TICKS))); }

// The project's XML text: one Sequence per entry, each track a VideoClipTrack object, then the
// objects its items reference, and one Media object per path in `medios`.
inline std::string xml(const std::vector<Secuencia>& secuencias, const std::vector<std::string>& medios = {}) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n";
  x += "  <Project ObjectRef=\"1\"/>\n  <Project ObjectID=\"1\" ClassID=\"62ad66dd\" Version=\"40\"><Node Version=\"1\"/></Project>\n";
  long long id = 100;
  std::string objetos;
  for (const Secuencia& s : secuencias) {
    x += "  <Sequence ObjectUID=\"seq-" + std::to_string(id) + "\" ClassID=\"6a15d903\" Version=\"11\">\n    <Node Version=\"1\"><Properties Version=\"1\"><Name>" +
         escapar(s.nombre) + "</Name></Properties></Node>\n    <TrackGroups Version=\"1\"><TrackGroup Version=\"1\" Index=\"0\"><First>228cda18</First><Second ObjectRef=\"" +
         std::to_string(id) + "\"/></TrackGroup></TrackGroups>\n  </Sequence>\n";
    const long long grupo = id++;
    x += "  <VideoTrackGroup ObjectID=\"" + std::to_string(grupo) + "\" ClassID=\"9e9abb5b\" Version=\"7\"><TrackGroup Version=\"1\"><Tracks Version=\"1\">";
    std::vector<long long> pistas;
    for (std::size_t p = 0; p < s.pistas.size(); ++p) {
      pistas.push_back(id++);
      x += "<Track Index=\"" + std::to_string(p) + "\" ObjectURef=\"trk-" + std::to_string(pistas.back()) + "\"/>";
    }
    x += "</Tracks></TrackGroup></VideoTrackGroup>\n";
    for (std::size_t p = 0; p < s.pistas.size(); ++p) {
      x += "  <VideoClipTrack ObjectUID=\"trk-" + std::to_string(pistas[p]) +
           "\" ClassID=\"f68dcd8f\" Version=\"1\">\n    <ClipTrack Version=\"1\"><Track Version=\"1\"><ID>" + std::to_string(p + 1) +
           "</ID></Track><ClipItems Version=\"3\"><TrackItems Version=\"1\">\n";
      for (std::size_t k = 0; k < s.pistas[p].size(); ++k) {
        const Clip& c = s.pistas[p][k];
        const long long item = id++, sub = id++, clip = id++;
        x += "      <TrackItem Index=\"" + std::to_string(k) + "\" ObjectRef=\"" + std::to_string(item) + "\"/>\n";
        objetos += "  <VideoClipTrackItem ObjectID=\"" + std::to_string(item) +
                   "\" ClassID=\"368b0406\" Version=\"8\"><ClipTrackItem Version=\"8\"><ComponentOwner Version=\"1\"/><TrackItem Version=\"4\"><Start>" +
                   ticks(static_cast<double>(k) * 10.0) + "</Start><End>" + ticks(static_cast<double>(k) * 10.0 + c.out - c.in) +
                   "</End></TrackItem><SubClip ObjectRef=\"" + std::to_string(sub) + "\"/></ClipTrackItem></VideoClipTrackItem>\n";
        objetos += "  <SubClip ObjectID=\"" + std::to_string(sub) + "\" ClassID=\"e0c58dc9\" Version=\"5\"><Clip ObjectRef=\"" +
                   std::to_string(clip) + "\"/>" + (c.sin_nombre ? "" : "<Name>" + escapar(c.nombre) + "</Name>") + "</SubClip>\n";
        std::string etiqueta;
        if (!c.etiqueta_texto.empty()) etiqueta = c.etiqueta_texto;
        else if (c.etiqueta) etiqueta = "BE.Prefs.LabelColors." + std::to_string(*c.etiqueta);
        objetos += "  <VideoClip ObjectID=\"" + std::to_string(clip) + "\" ClassID=\"9308dbef\" Version=\"11\"><Clip Version=\"18\"><Node Version=\"1\"><Properties Version=\"1\">" +
                   (etiqueta.empty() ? "" : "<asl.clip.label.name>" + escapar(etiqueta) + "</asl.clip.label.name>") +
                   "</Properties></Node><InPoint>" + (c.in_ticks.empty() ? ticks(c.in) : c.in_ticks) + "</InPoint>" +
                   (c.sin_out ? "" : "<OutPoint>" + (c.out_ticks.empty() ? ticks(c.out) : c.out_ticks) + "</OutPoint>") +
                   "</Clip></VideoClip>\n";
      }
      x += "    </TrackItems></ClipItems></ClipTrack>\n  </VideoClipTrack>\n";
    }
  }
  x += objetos;
  for (const std::string& m : medios)
    x += "  <Media ObjectUID=\"med-" + std::to_string(id++) + "\" ClassID=\"7a5c103e\" Version=\"30\"><ActualMediaFilePath>" + escapar(m) +
         "</ActualMediaFilePath></Media>\n";
  return x + "</PremiereData>\n";
}

// `bytes` gzip'd into `ruta`.
inline void gzip(const fs::path& ruta, const std::string& bytes) {
  fs::create_directories(ruta.parent_path());
  gzFile f = gzopen(ruta.c_str(), "wb");
  if (!f) throw std::runtime_error("gzopen " + ruta.string());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - i, 1u << 20));
    if (gzwrite(f, bytes.data() + i, n) != static_cast<int>(n)) throw std::runtime_error("gzwrite");
    i += n;
  }
  gzclose(f);
}

// The file's modification time set to `t` seconds since the epoch (with fractions).
inline void fecha(const fs::path& ruta, double t) {
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(std::floor(t));
  ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(std::llround((t - std::floor(t)) * 1e9) % 1000000000);
  if (::utimensat(AT_FDCWD, ruta.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat " + ruta.string());
}

inline double fecha_de(const fs::path& ruta) {
  struct stat st;
  if (::stat(ruta.c_str(), &st) != 0) throw std::runtime_error("stat " + ruta.string());
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// The whole file's bytes.
inline std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// This process's peak resident memory in kB, and its reset to the present size.
inline long long pico_kb() {
  std::ifstream f("/proc/self/status");
  std::string l;
  while (std::getline(f, l))
    if (l.rfind("VmHWM:", 0) == 0) return std::stoll(l.substr(6));
  return -1;
}
inline void reiniciar_pico() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline void escribir(const fs::path& ruta, const std::vector<Secuencia>& s, const std::vector<std::string>& medios,
                     std::optional<double> t = std::nullopt) {
  gzip(ruta, xml(s, medios));
  if (t) fecha(ruta, *t);
}

inline std::string sin_porcentajes(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

// The sequences of a timeline document from the engine's exporter, as the host shows them once
// imported: each video track's clip items with their names and source in and out points (frames
// of the clip's rate), and the files' paths the project then mentions.
struct Importado {
  std::vector<Secuencia> secuencias;
  std::vector<std::string> medios;
};
inline Importado secuencias_de_xmeml(const fs::path& xmeml) {
  using namespace xml_prueba;
  Documento d(xmeml);
  Importado r;
  recorrer(d.raiz(), [&](xmlNode* n) {
    if (nombre(n) == "pathurl") {
      std::string u = texto(n);
      if (u.rfind("file://", 0) == 0) u = u.substr(7);
      r.medios.push_back(sin_porcentajes(u));
    }
    if (nombre(n) != "sequence") return;
    Secuencia s{texto(hijo(n, "name")), {}};
    xmlNode* media = hijo(n, "media");
    xmlNode* video = media ? hijo(media, "video") : nullptr;
    if (!video) return;
    for (xmlNode* t : hijos(video, "track")) {
      Pista p;
      for (xmlNode* c : hijos(t, "clipitem")) {
        xmlNode* rate = hijo(c, "rate");
        double fps = std::stod(texto(hijo(rate, "timebase")));
        if (texto(hijo(rate, "ntsc")) == "TRUE") fps = fps * 1000.0 / 1001.0;
        Clip k;
        k.nombre = texto(hijo(c, "name"));
        k.in = std::stod(texto(hijo(c, "in"))) / fps;
        k.out = std::stod(texto(hijo(c, "out"))) / fps;
        p.push_back(k);
      }
      s.pistas.push_back(std::move(p));
    }
    r.secuencias.push_back(std::move(s));
  });
  return r;
}

}  // namespace prproj_prueba
