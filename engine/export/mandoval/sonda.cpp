// Source timecode of a media file: ffprobe's tags, the drop-frame bit of a Sony `rtmd` packet,
// the BWF time reference of a recorder WAV, and the frame count of a timecode.
#include <algorithm>
#include <cctype>
#include <regex>

#include "herramientas/herramientas.h"
#include "mandoval/internos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"

namespace mandoval {

using herramientas::miembro;

namespace {

// Returns a reference and not a copy, so the fallback is a static object that outlives the call.
// The result is valid only as long as `v` is.
const Json& objeto_o_nada(const Json& v) {
  static const Json vacio = Json::object();
  return v.is_object() ? v : vacio;
}

std::string texto_de(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// "sample_rate", "index", "time_reference": ffprobe writes them as text or as numbers.
long long entero_json(const Json& v) {
  // Anything that is neither an integer nor text, such as a missing field, counts as 0, which _tc
  // takes as not given.
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_string()) return entero_texto(v.get<std::string>());
  return 0;
}

// Pads to two digits and never cuts: 7 gives `07` and 123 stays `123`.
std::string dos(long long v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

// The BCD byte of a field below 100; none for 100 or more (it has no one-byte form).
std::optional<unsigned char> bcd(long long v) {
  if (v < 0 || v >= 100) return std::nullopt;
  // Each decimal digit takes four bits: 59 gives 5 * 16 + 9 = 0x59.
  return static_cast<unsigned char>((v / 10) * 16 + v % 10);
}

// Payload bytes of ffprobe's hexadecimal dump; none when it does not decode.
std::optional<std::string> bytes_de(const std::string& data) {
  std::string hex;
  size_t a = 0;
  while (a <= data.size()) {
    size_t b = data.find('\n', a);
    const std::string linea = data.substr(a, b == std::string::npos ? std::string::npos : b - a);
    // A dump line looks like `00000000: 0a1b 2c3d  ..,=`, with the offset, the hexadecimal groups
    // and the printable column. The first colon ends the offset, so a colon in the printable
    // column does no harm; lines without a colon are skipped.
    const size_t dp = linea.find(':');
    if (dp != std::string::npos) {
      std::string resto = linea.substr(dp + 1);
      const size_t i = resto.find_first_not_of(" \t\r");
      // The blanks at the ends go first. Otherwise the search for two blanks, which marks the
      // start of the printable column, could stop at the padding before the digits.
      resto = i == std::string::npos ? "" : resto.substr(i, resto.find_last_not_of(" \t\r") - i + 1);
      const size_t dos_blancos = resto.find("  ");
      if (dos_blancos != std::string::npos) resto = resto.substr(0, dos_blancos);
      hex += resto;
    }
    if (b == std::string::npos) break;
    a = b + 1;
  }
  std::string limpio;
  for (char c : hex)
    if (c != ' ') limpio += c;
  // Two digits make a byte, so an odd count means a damaged dump. The whole payload is refused, as
  // it is for a character that is not hexadecimal.
  if (limpio.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < limpio.size(); i += 2) {
    const auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int h = nib(limpio[i]), l = nib(limpio[i + 1]);
    if (h < 0 || l < 0) return std::nullopt;
    out += static_cast<char>(h * 16 + l);
  }
  return out;
}

std::string minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Returns an object whatever happens: a timeout, a failed launch, output that is not JSON or a
// root of another type all give an empty one. The exit code is not looked at, so callers judge by
// the fields they find.
Json _ffprobe(const std::vector<std::string>& a, double limite_s) {
  std::vector<std::string> argv{herramientas::ruta("ffprobe"), "-v", "error"};
  // Relies on the callers putting the media path last; its extension, in any case, decides whether
  // the short probe is used.
  const std::string ext = a.empty() ? "" : minusculas(fs::path(a.back()).extension().string());
  if (ext == ".mp4" || ext == ".mov" || ext == ".m4v" || ext == ".wav")
    argv.insert(argv.end(), {"-probesize", "32", "-analyzeduration", "0"});
  argv.insert(argv.end(), {"-of", "json"});
  argv.insert(argv.end(), a.begin(), a.end());
  try {
    plataforma::OpcionesProceso op;
    op.capturar_salida = true;
    op.capturar_error = true;
    op.limite_s = limite_s;
    const auto r = plataforma::ejecutar(argv, op);
    if (r.vencido) return Json::object();
    // Blank output is replaced with `{}` so that the result does not depend on how the loader
    // treats empty text.
    const Json j = herramientas::cargar(r.salida.find_first_not_of(" \t\r\n") == std::string::npos ? "{}" : r.salida);
    return j.is_object() ? j : Json::object();
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return Json::object();
  }
}

// The answer is ffprobe's object plus `df_rtmd`, which has three states: absent when no `rtmd`
// stream carries a timecode, null when the packet does not settle it, and otherwise true or false.
// The limit applies to each run of ffprobe, so a file with such a stream may take twice as long.
Json _sonda(const std::string& ruta, double limite_s) {
  // Only an absolute path is handed to ffprobe: a name that starts with "-" or holds a protocol
  // is never read as an option or a URL.
  if (ruta.empty() || ruta[0] != '/') return Json::object();
  Json r = _ffprobe({"-show_entries",
                     "format=duration:format_tags=timecode,time_reference:stream=index,codec_type,codec_tag_string,"
                     "sample_rate:stream_tags=timecode",
                     ruta},
                    limite_s);
  const Json& streams = miembro(r, "streams");
  if (streams.is_array())
    for (const Json& st : streams) {
      if (texto_de(miembro(st, "codec_tag_string")) != "rtmd") continue;
      if (texto_de(miembro(miembro(st, "tags"), "timecode")).empty()) continue;
      const auto df = _df_rtmd(ruta, st, limite_s);
      // This adds to the same object that `streams` and `st` refer into, so the loop must end
      // right after it.
      r["df_rtmd"] = df ? Json(*df) : Json(nullptr);
      break;
    }
  return r;
}

// Looks in the stream's first packet for the tag's own time in BCD and reads the drop-frame bit
// from the byte before it. No result means that the time was not found or could not be read, which
// differs from a found time without the bit.
std::optional<bool> _df_rtmd(const std::string& ruta, const Json& st, double limite_s) {
  static const std::regex patron_tc(R"((\d+):(\d+):(\d+)[:;.,](\d+))");
  if (ruta.empty() || ruta[0] != '/') return std::nullopt;
  const std::string tag = texto_de(miembro(miembro(st, "tags"), "timecode"));
  std::smatch m;
  const bool casa = std::regex_match(tag, m, patron_tc);
  // The interval `%+#1` makes ffprobe stop after one packet instead of reading the whole file.
  Json out = _ffprobe({"-select_streams", std::to_string(entero_json(miembro(st, "index"))), "-show_packets",
                       "-show_data", "-read_intervals", "%+#1", ruta},
                      limite_s);
  const Json& paquetes = miembro(out, "packets");
  const Json pk = paquetes.is_array() && !paquetes.empty() ? paquetes.front() : Json::object();
  const std::string data = texto_de(miembro(pk, "data"));
  if (!casa || data.empty()) return std::nullopt;
  const auto bytes = bytes_de(data);
  if (!bytes) return std::nullopt;
  long long hh, mm, ss, ff;
  try {
    hh = std::stoll(m[1]), mm = std::stoll(m[2]), ss = std::stoll(m[3]), ff = std::stoll(m[4]);
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
  const auto bs = bcd(ss), bm = bcd(mm), bh = bcd(hh);
  if (!bs || !bm || !bh) return std::nullopt;  // a field of 100 or more has no BCD byte
  // The packet holds the fields in reverse order, frames first. For 01:02:03:04 the search is for
  // the bytes 03 02 01, and the byte before them should be 04, or 44 with the drop-frame bit set.
  const std::string patron{static_cast<char>(*bs), static_cast<char>(*bm), static_cast<char>(*bh)};
  std::optional<bool> flag;
  // Starts at 1 because the frame byte is read at i - 1. Moving on by one byte also finds
  // overlapping matches.
  for (size_t i = bytes->find(patron, 1); i != std::string::npos; i = bytes->find(patron, i + 1)) {
    const auto fb = static_cast<unsigned char>((*bytes)[i - 1]);
    // The low six bits hold the frame number, so its tens digit reaches 3 at most; bit 0x40 is the
    // flag.
    const int bajo = fb & 0x3f;
    if ((bajo & 0x0f) > 9 || (bajo >> 4) > 9) continue;
    const long long v = (bajo >> 4) * 10 + (bajo & 0x0f);
    // Six bits cannot express a frame above 39, so a half or a quarter of the tag's frame also
    // counts: 44 is accepted as 22 or 11. Other values are taken as a chance match of the three
    // bytes.
    if (v != ff && v != ff / 2 && v != ff / 4) continue;
    // One match with the bit set is enough; later matches without it do not undo the result.
    flag = (flag && *flag) || (fb & 0x40) != 0;
  }
  return flag;
}

// Drop frame skips tb / 15 numbers every minute except each tenth one. At 30, 01:00:00;00 is
// 108000 - 2 * (60 - 6) = 107892.
long long _cuadros(long long hh, long long mm, long long ss, long long ff, long long tb, bool df) {
  const long long m = hh * 60 + mm;
  long long n = (m * 60 + ss) * tb + ff;
  if (df) n -= (tb / 15) * (m - m / 10);
  return n;
}

// Tries the container's timecode, then the first stream that has one, and last the recorder's time
// reference. A timecode that is present but unreadable ends the search with no result; the time
// reference is not tried in its place.
std::optional<Triple> _tc(const Json& sonda, long long tb, bool ntsc) {
  static const std::regex patron(R"((\d+):(\d+):(\d+)([:;.,])(\d+))");
  const Json& formato = objeto_o_nada(miembro(sonda, "format"));
  std::string t = texto_de(miembro(miembro(formato, "tags"), "timecode"));
  const Json& streams = miembro(sonda, "streams");
  if (t.empty() && streams.is_array())
    for (const Json& st : streams) {
      t = texto_de(miembro(miembro(st, "tags"), "timecode"));
      if (!t.empty()) break;
    }
  if (!t.empty()) {
    std::smatch m;
    if (!std::regex_match(t, m, patron)) return std::nullopt;
    long long hh, mm, ss, ff;
    try {
      hh = std::stoll(m[1]), mm = std::stoll(m[2]), ss = std::stoll(m[3]), ff = std::stoll(m[5]);
    } catch (const std::out_of_range&) {
      return std::nullopt;
    }
    // A frame number outside the given rate means that the tag belongs to another rate. The test
    // also refuses any timecode when `tb` is zero or negative.
    if (ff >= tb) return std::nullopt;
    const std::string sep = m[4];
    // Drop frame exists only for the NTSC rates of 30 and its multiples. Within them either the
    // separator or the bit found by _df_rtmd is enough.
    const bool df = ntsc && (tb == 30 || tb == 60 || tb == 120) &&
                    (sep == ";" || sep == "," || herramientas::es_verdad(miembro(sonda, "df_rtmd")));
    // Hours, minutes and seconds stay as written and the separator is made uniform: `01:00:00,12`
    // becomes `01:00:00;12` in drop frame and `01:00:00:12` otherwise.
    const std::string texto = t.substr(0, static_cast<size_t>(m.position(4))) + (df ? ";" : ":") + m[5].str();
    return Triple{texto, _cuadros(hh, mm, ss, ff, tb, df), df};
  }
  long long sr = 0;
  if (streams.is_array())
    for (const Json& st : streams) {
      if (texto_de(miembro(st, "codec_type")) != "audio") continue;
      const Json& s = miembro(st, "sample_rate");
      // An audio stream without a rate is passed over, so a later one can still supply it.
      if (s.is_null() || (s.is_string() && s.get<std::string>().empty())) continue;
      sr = entero_json(s);
      break;
    }
  const long long ref = entero_json(miembro(miembro(formato, "tags"), "time_reference"));
  if (ref == 0 || sr == 0 || tb <= 0) return std::nullopt;
  // NTSC rates run at tb * 1000 / 1001 frames per second, kept as a fraction so that no rounding
  // enters the count.
  const long long k = ntsc ? 1000 : 1, d = ntsc ? 1001 : 1;
  // ref * tb * k stays far below 2^63 for any time reference of a day at any rate.
  const __int128 n128 = static_cast<__int128>(ref) * tb * k / (static_cast<__int128>(sr) * d);
  // A reference of 172800000 samples at 48000 is 3600 s. At 30 NTSC that is 107892 whole frames,
  // written below without drop frame as 00:59:56:12.
  const long long n = static_cast<long long>(n128);
  const std::string texto =
      dos(n / (3600 * tb)) + ":" + dos((n / (60 * tb)) % 60) + ":" + dos((n / tb) % 60) + ":" + dos(n % tb);
  return Triple{texto, n, false};
}

}  // namespace mandoval
