/*
 * Writes the track of one song with its volume drawn as keyframes. Two envelopes are built over
 * the song's stretch of the timeline, one for the fades at its ends and one that lowers it in the
 * duck ranges; `_piecewise` reads both at every breakpoint and their product is the keyframe's
 * value. Times are in timeline seconds until the text is made, where keyframes and in and out
 * points move to the song file's own time. The file is registered in the shared RegistroAudio
 * after the stored values have been checked.
 */
#include "lurdeco/musica.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "filas/cancion.h"
#include "lurdeco/tablas.h"

namespace lurdeco {

// A linear factor to 4 decimals: -20 dB gives 0.1 and -18 dB gives 0.1259.
double _db_gain(double db) { return redondear(std::pow(10.0, db / 20.0), 4); }

// The envelope's value at `t`, on a straight line between points: (10, 0) and (12, 1) give 0.5 at
// 11. `points` must hold at least one point and be sorted by time; before the first and after the
// last the end values hold.
double _piecewise(const Envolvente& points, double t) {
  if (t <= points.front().first) return points.front().second;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const auto [ta, ya] = points[i];
    const auto [tb, yb] = points[i + 1];
    // Two points at the same time would divide by zero, so the first one's value is used.
    if (ta <= t && t <= tb) return tb == ta ? ya : ya + (yb - ya) * (t - ta) / (tb - ta);
  }
  return points.back().second;
}

namespace {

// A number as stored (`v`, named `clave`), or a failure naming it.
double numero_dado(const Json& v, const char* clave) {
  if (!v.is_number()) throw std::invalid_argument(std::string(clave) + " no es un número");
  return v.get<double>();
}

double campo(const Json& r, const char* clave) {
  if (!r.is_object() || !r.contains(clave)) throw std::invalid_argument(std::string("falta ") + clave);
  return numero_dado(r.at(clave), clave);
}

// The default stands in only for a missing key; a key that is there with something other than a
// number throws.
double opcional(const Json& r, const char* clave, double defecto) { return r.contains(clave) ? campo(r, clave) : defecto; }

}  // namespace

std::string _music_track_xml(const Json& song, long long k, const Json& music, double seq_fps,
                             const std::string& seq_rb, RegistroAudio& reg) {
  const Json& songs = herramientas::miembro(music, "songs");
  if (!songs.is_array()) throw std::invalid_argument("la música no tiene songs");
  for (const char* c : {"title", "file"}) {
    if (!song.contains(c) || !song.at(c).is_string()) throw std::invalid_argument(std::string("falta ") + c);
  }
  const double t0 = campo(song, "timeline_start"), t1 = campo(song, "timeline_end");
  const double song_in = campo(song, "song_in"), song_out = campo(song, "song_out");
  const double song_duration = campo(song, "song_duration");

  const Json& cruce = herramientas::miembro(music, "crossfade");
  const double cf = herramientas::verdadero(cruce) && filas::cancion::tiene_duracion(cruce)
                        ? numero_dado(filas::cancion::duracion_guardada(cruce), filas::cancion::kDuracion)
                        : 0.0;
  // `k` counts songs from 1. The outer ends of the music use the plan's own fades, while an end
  // that meets another song uses the crossfade, so a single song gets both outer fades.
  const double entrada = k == 1 ? opcional(music, "fade_in_s", 1.5) : cf;
  const double salida = k == static_cast<long long>(songs.size()) ? opcional(music, "fade_out_s", 3.0) : cf;

  // With t0 10, t1 100 and fades of 1.5 and 3 s the points are (10, 0), (11.5, 1), (97, 1), (100,
  // 0). In a song shorter than its two fades the middle points can cross, hence the sort.
  Envolvente fundido = {{t0, 0.0}, {std::min(t0 + entrada, t1), 1.0}, {std::max(t1 - salida, t0), 1.0}, {t1, 0.0}};
  std::sort(fundido.begin(), fundido.end());

  const double duck = _db_gain(opcional(music, "duck_db", -18.0));
  const double rampa = opcional(music, "duck_ramp_s", 0.5);
  Envolvente agache = {{t0, 1.0}};
  const Json& rangos = herramientas::miembro(music, "duck_ranges");
  if (herramientas::verdadero(rangos)) {
    for (const Json& r : rangos) {
      if (!r.is_array() || r.size() < 2 || !r[0].is_number() || !r[1].is_number()) {
        throw std::invalid_argument("duck_ranges no es una lista de pares");
      }
      const double a = r[0].get<double>(), b = r[1].get<double>();
      // A range that ends before the song or starts after it adds nothing; one that only touches
      // an edge is skipped too.
      if (b <= t0 || a >= t1) continue;
      // Four points per range: for 20 to 30 s with a ramp of 0.5 the level is 1 at 19.5, ducked
      // from 20 to 30, and 1 again at 30.5.
      agache.insert(agache.end(), {{std::max(a - rampa, t0), 1.0}, {std::max(a, t0), duck}, {std::min(b, t1), duck},
                                   {std::min(b + rampa, t1), 1.0}});
    }
  }
  agache.emplace_back(t1, 1.0);
  // The ranges may come in any order, and `_piecewise` needs rising times.
  std::sort(agache.begin(), agache.end());

  std::vector<double> tiempos;
  for (const auto* env : {&fundido, &agache}) {
    // Rounded to the millisecond so that breakpoints nearly at the same time fall together and
    // make one keyframe.
    for (const auto& p : *env) tiempos.push_back(redondear(p.first, 3));
  }
  std::sort(tiempos.begin(), tiempos.end());
  tiempos.erase(std::unique(tiempos.begin(), tiempos.end()), tiempos.end());
  std::string claves;
  for (double t : tiempos) {
    // `when` counts in the song file: with song_in 30 and t0 10, the point at 11.5 s lands at 31.5
    // s. The two levels multiply, so a fade at 0.5 over a duck of 0.1 gives 0.05.
    claves += "<keyframe><when>" + std::to_string(s2f(song_in + (t - t0), seq_fps)) + "</when><value>" +
              decimal(redondear(_piecewise(fundido, t) * _piecewise(agache, t), 4)) + "</value></keyframe>";
  }

  const EntradaAudio& e = reg.registrar(song.at("file").get<std::string>(), seq_fps, song_duration);
  const auto l = [](int n, const std::string& s) { return std::string(size_t(n), ' ') + s + "\n"; };
  std::string t = l(16, "<track>") + l(18, "<clipitem id=\"music-" + std::to_string(k) + "\">") +
                  l(20, "<name>" + _x(song.at("title").get<std::string>()) + "</name>") +
                  l(20, "<enabled>TRUE</enabled>") + l(20, "<duration>" + std::to_string(e.tf) + "</duration>") +
                  l(20, seq_rb) +
                  l(20, "<in>" + std::to_string(s2f(song_in, seq_fps)) + "</in><out>" +
                            std::to_string(s2f(song_out, seq_fps)) + "</out>") +
                  l(20, "<start>" + std::to_string(s2f(t0, seq_fps)) + "</start><end>" +
                            std::to_string(s2f(t1, seq_fps)) + "</end>") +
                  l(20, "<file id=\"" + e.fid + "\"/>") + l(20, "<filter>") + l(22, "<effect>") +
                  l(24, "<name>Audio Levels</name>") + l(24, "<effectid>audiolevels</effectid>") +
                  l(24, "<effectcategory>audiolevels</effectcategory>") + l(24, "<effecttype>audiolevels</effecttype>") +
                  l(24, "<mediatype>audio</mediatype>") + l(24, "<parameter>") +
                  l(26, "<parameterid>level</parameterid>") + l(26, "<name>Level</name>") +
                  l(26, "<valuemin>0</valuemin>") + l(26, "<valuemax>3.98109</valuemax>") + l(26, "<value>1</value>") +
                  l(26, claves) + l(24, "</parameter>") + l(22, "</effect>") + l(20, "</filter>") +
                  l(18, "</clipitem>") + std::string(16, ' ') + "</track>";
  return t;
}

}  // namespace lurdeco
