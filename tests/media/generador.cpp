/*
 * Makes test media by running ffmpeg, espeak-ng and sox, and keeps each built file in a cache
 * folder under a name that holds a hash of its description. A request is turned into a key,
 * en_cache returns the file already there or builds it under a lock, and correr runs the tools and
 * throws when one fails. The two event builders copy cached clips and recordings into a folder
 * laid out like a real shoot. The day event also writes a JSON script of what was said and filmed
 * when, which leer_evento_dia loads later without building anything. Probing helpers read facts
 * back through ffprobe.
 */
#include "media/generador.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ajustes_base/ajustes.h"
#include "plataforma/subproceso.h"

namespace fs = std::filesystem;

namespace medios_prueba {
namespace {

// Raise when the way a file is built changes, so stale caches are not reused.
constexpr std::string_view kVersion = "medios_prueba-1";

std::string numero(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Zero-padded to 16 digits, so cache names have one length; the 17th byte of the buffer is the
// terminator.
std::string hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// XOR first, then multiply, wrapping modulo 2^64. Bytes are read as unsigned so that characters
// above 127 hash alike where char is signed. Changing either constant renames the cached files.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Builder of a canonical text "k=v;" for hashing.
class Clave {
 public:
  // Appends one field and returns the object so calls can be chained. campo("w", 640) ends up here
  // and adds "w=3:640;". The order of calls is part of the hash.
  Clave& campo(std::string_view k, std::string_view v) {
    texto_ += k;
    texto_ += '=';
    texto_ += std::to_string(v.size());  // length prefix keeps fields unambiguous
    texto_ += ':';
    texto_ += v;
    texto_ += ';';
    return *this;
  }
  Clave& campo(std::string_view k, double v) { return campo(k, numero(v)); }
  Clave& campo(std::string_view k, long long v) { return campo(k, std::to_string(v)); }
  // Without this overload an int argument would be ambiguous between double, long long and bool.
  Clave& campo(std::string_view k, int v) { return campo(k, static_cast<long long>(v)); }
  // The explicit string_view matters: a bare const char* converts to bool before it converts to
  // string_view, so this overload would call itself without end. Callers wrap nombre() and
  // extension() for the same reason.
  Clave& campo(std::string_view k, bool v) { return campo(k, std::string_view(v ? "1" : "0")); }
  // The version goes in front of the fields, so raising it changes the name of what is built from
  // then on.
  std::string hash() const { return hex64(fnv1a(std::string(kVersion) + texto_)); }

 private:
  std::string texto_;
};

// Exclusive lock on a file, held for the life of the object. flock belongs to the open file, and
// each object opens its own, so two threads of one process exclude each other just as two
// processes do.
struct Cerrojo {
  int fd = -1;
  explicit Cerrojo(const fs::path& ruta) {
    fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + ruta.string());
    // A signal can interrupt the wait with EINTR, which only means trying again.
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here;
        // errno is saved first because close may change it.
        int e = errno;
        ::close(fd);
        throw std::system_error(e, std::generic_category(), "flock " + ruta.string());
      }
    }
  }
  ~Cerrojo() {
    if (fd >= 0) ::close(fd);  // closing releases the lock
  }
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;
};

// A tool run is killed after 600 s, or after 2 s per second of output it is asked for ("-t"),
// when that is longer: a clip of many minutes at 1080p encodes near real time on a busy machine.
double limite_de(const std::vector<std::string>& argv) {
  // "-t 900" gives 1800 s, while "-t 120" gives 240 s and so stays at 600. With several "-t" the
  // longest counts. The loop stops one short of the end because the value is the next argument,
  // and a value that does not start with a number is passed over.
  double limite = 600.0;
  for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
    if (argv[i] != "-t") continue;
    char* fin = nullptr;
    const double t = std::strtod(argv[i + 1].c_str(), &fin);
    if (fin != argv[i + 1].c_str() && t > 0) limite = std::max(limite, 2.0 * t);
  }
  return limite;
}

// Runs one tool to its end and throws on a nonzero exit code, with the command and the tool's
// error output in the message. The joined command is only for reading: the process receives the
// arguments as a list, so spaces in them need no quoting.
void correr(const std::vector<std::string>& argv) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  op.limite_s = limite_de(argv);
  auto r = plataforma::ejecutar(argv, op);
  if (r.codigo != 0) {
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    throw std::runtime_error("medios_prueba: failed (" + std::to_string(r.codigo) + "): " + cmd +
                             "\n" + r.error);
  }
}

// Returns the cached file `<prefijo>-<hash>.<ext>`, calling `construir(tmp)` under the lock when it
// is missing. `construir` writes the file at the temporary path it is given (same extension).
template <class F>
fs::path en_cache(const std::string& prefijo, const std::string& hash, const std::string& ext,
                  F&& construir) {
  // Each key has its own lock file, so different files can be built at the same time and only
  // requests for the same one wait. The lock file stays in the folder afterwards.
  fs::path dir = carpeta_cache();
  fs::path final_ = dir / (prefijo + "-" + hash + "." + ext);
  std::error_code ec;
  // Found files are returned without taking the lock. This works because final_ only appears
  // through the rename below, so it is never seen half written.
  if (fs::exists(final_, ec)) return final_;
  Cerrojo cerrojo(dir / (prefijo + "-" + hash + ".lock"));
  if (fs::exists(final_, ec)) return final_;  // another process built it meanwhile
  // The work folder lies inside the cache folder so that the rename stays within one file system,
  // where it replaces the name in a single step.
  fs::path trabajo = dir / (prefijo + "-" + hash + ".tmp" + std::to_string(::getpid()));
  fs::create_directories(trabajo);
  try {
    fs::path tmp = trabajo / ("salida." + ext);
    construir(trabajo, tmp);
    fs::rename(tmp, final_);
  } catch (...) {
    // The error_code form does not throw, so a failed clean-up cannot hide the exception from the
    // build.
    fs::remove_all(trabajo, ec);
    throw;
  }
  fs::remove_all(trabajo, ec);
  return final_;
}

const char* nombre(Codec c) { return c == Codec::h264 ? "h264" : "hevc"; }
const char* extension(Contenedor c) {
  switch (c) {
    case Contenedor::mp4: return "mp4";
    case Contenedor::mov: return "mov";
    case Contenedor::mkv: return "mkv";
  }
  return "mp4";
}

// Describes a generated picture source for ffmpeg's lavfi input. "smptebars" at 640 x 360, rate
// "30" and 2 s gives "smptebars=size=640x360:rate=30:duration=2". The colour counts for the
// "color" pattern only, and a pattern not handled apart must name a source that takes size, rate
// and duration.
std::string fuente(const std::string& patron, const std::string& color, int w, int h,
                   const std::string& fps, double duracion) {
  std::string tam = std::to_string(w) + "x" + std::to_string(h);
  std::string comun = "size=" + tam + ":rate=" + fps + ":duration=" + numero(duracion);
  if (patron == "color") return "color=c=" + color + ":" + comun;
  // mandelbrot has no duration of its own; "noise" is a grey picture under ffmpeg's noise filter.
  if (patron == "mandelbrot") return "mandelbrot=size=" + tam + ":rate=" + fps + ",trim=duration=" + numero(duracion);
  if (patron == "noise") return "color=c=gray:" + comun + ",noise=alls=80:allf=t+u";
  return patron + "=" + comun;
}

// An explicit pixel format wins over diez_bits.
std::string pix_fmt(const Video& d) {
  if (!d.pix_fmt.empty()) return d.pix_fmt;
  return d.diez_bits ? "yuv420p10le" : "yuv420p";
}

// When there are segments their sum is the length and d.duracion is ignored: segments of 2 s and 3
// s give 5.
double duracion_total(const Video& d) {
  if (d.segmentos.empty()) return d.duracion;
  double t = 0;
  for (const auto& s : d.segmentos) t += s.duracion;
  return t;
}

// Speaks the text into destino and returns that path, so the call can stand inside an argument
// list; espeak-ng has finished by the time the list is complete. Empty text is spoken as "hello".
fs::path voz_wav(const std::string& texto, const fs::path& destino) {
  correr({"espeak-ng", "-w", destino.string(), texto.empty() ? std::string("hello") : texto});
  return destino;
}

// Builds in two ffmpeg runs: the first encodes picture and sound into the work folder, the second
// copies the streams into salida and adds the metadata. An optional cut to a byte length comes
// last. Both runs throw through correr, and en_cache then removes the work folder.
void construir_video(const Video& d, const fs::path& trabajo, const fs::path& salida) {
  const std::string ext = extension(d.contenedor);
  const double total = duracion_total(d);
  std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y"};
  std::vector<Segmento> segs = d.segmentos;
  // A video without segments is treated as one segment made of its own pattern, so the code below
  // has a single case.
  if (segs.empty()) segs.push_back({d.patron, d.duracion, d.color});
  for (const auto& s : segs) {
    a.insert(a.end(), {"-f", "lavfi", "-i", fuente(s.patron, s.color, d.ancho, d.alto, d.fps, s.duracion)});
  }
  // Picture inputs come first, so n is also the index of the sound input: with two segments they
  // are 0 and 1, and the sound is "[2:a]".
  const int n = static_cast<int>(segs.size());
  bool con_audio = d.audio.tipo != TipoAudio::ninguno;
  if (con_audio) {
    const std::string tasa = std::to_string(d.audio.tasa);
    switch (d.audio.tipo) {
      case TipoAudio::seno:
        a.insert(a.end(), {"-f", "lavfi", "-i",
                           "sine=frequency=" + numero(d.audio.frecuencia) + ":sample_rate=" + tasa +
                               ":duration=" + numero(total)});
        break;
      case TipoAudio::ruido:
        a.insert(a.end(), {"-f", "lavfi", "-i",
                           "anoisesrc=c=pink:a=0.2:r=" + tasa + ":d=" + numero(total)});
        break;
      case TipoAudio::silencio:
        // This source has no end of its own; the atrim in the filter graph gives it one.
        a.insert(a.end(), {"-f", "lavfi", "-i", "anullsrc=r=" + tasa + ":cl=mono"});
        break;
      case TipoAudio::voz:
        a.insert(a.end(), {"-i", voz_wav(d.audio.texto, trabajo / "voz.wav").string()});
        break;
      case TipoAudio::ninguno: break;
    }
  }
  std::string grafo;
  // Two segments give "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p[v]". A single one skips concat
  // and goes straight from "[0:v]" to the filters.
  for (int i = 0; i < n; ++i) grafo += "[" + std::to_string(i) + ":v]";
  if (n > 1) grafo += "concat=n=" + std::to_string(n) + ":v=1:a=0,";
  else grafo = "[0:v]";
  if (!d.filtro.empty()) grafo += d.filtro + ",";
  grafo += "format=" + pix_fmt(d) + "[v]";
  if (con_audio) {
    // Speech lasts as long as espeak-ng takes, so apad adds silence after it and atrim cuts at the
    // length of the picture. apad alone would never end.
    grafo += ";[" + std::to_string(n) + ":a]apad,atrim=0:" + numero(total) +
             ",aresample=" + std::to_string(d.audio.tasa) + "[a]";
  }
  a.insert(a.end(), {"-filter_complex", grafo, "-map", "[v]"});
  if (con_audio) {
    a.insert(a.end(), {"-map", "[a]", "-c:a", "aac", "-b:a", "96k", "-ac",
                       std::to_string(d.audio.canales)});
  }
  if (d.codec == Codec::h264) {
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20"});
  } else {
    a.insert(a.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-crf", "24", "-x265-params",
                       "log-level=error"});
    // ffmpeg tags HEVC in MP4 and MOV as hev1 unless told otherwise, and some players only open
    // hvc1. Matroska has no such tag.
    if (ext != "mkv") a.insert(a.end(), {"-tag:v", "hvc1"});
  }
  // A gop of zero or less leaves the key frame spacing to the encoder.
  if (d.gop > 0) a.insert(a.end(), {"-g", std::to_string(d.gop)});
  a.insert(a.end(), {"-t", numero(total)});
  fs::path codificado = trabajo / ("codificado." + ext);
  a.push_back(codificado.string());
  correr(a);

  // Second step: container metadata on a stream copy (ffmpeg 5.1 drops a rotate tag and the
  // make/model keys when they are given while encoding).
  std::vector<std::string> b = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y",
                                "-i", codificado.string(), "-map", "0", "-c", "copy",
                                "-map_metadata", "-1"};
  // "-map_metadata -1" above drops the tags carried by the encoded file, so the creation time,
  // make and model come only from the description; an empty field adds no tag.
  if (!d.creacion.empty()) b.insert(b.end(), {"-metadata", "creation_time=" + d.creacion});
  if (!d.marca.empty()) {
    b.insert(b.end(), {"-metadata", "make=" + d.marca});
    if (ext != "mkv") b.insert(b.end(), {"-metadata", "com.apple.quicktime.make=" + d.marca});
  }
  if (!d.modelo.empty()) {
    b.insert(b.end(), {"-metadata", "model=" + d.modelo});
    if (ext != "mkv") b.insert(b.end(), {"-metadata", "com.apple.quicktime.model=" + d.modelo});
  }
  if (d.rotacion != 0 && ext != "mkv") {
    // ffprobe reports the tag's value folded into (-180, 180].
    int tag = ((d.rotacion % 360) + 360) % 360;
    // Brings the angle into 0 to 359 first: -90 becomes 270 and 450 becomes 90. The inner
    // remainder can be negative in C++, hence the added 360.
    b.insert(b.end(), {"-metadata:s:v:0", "rotate=" + std::to_string(tag)});
  }
  if (ext != "mkv") {
    // Without use_metadata_tags the MP4 and MOV writers drop keys they do not know, the
    // com.apple.quicktime ones among them. faststart moves the index ahead of the media data.
    std::string flags = "+use_metadata_tags";
    if (d.inicio_rapido) flags += "+faststart";
    b.insert(b.end(), {"-movflags", flags});
  }
  b.push_back(salida.string());
  correr(b);

  if (d.truncar_bytes) {
    // Only ever shortens: resize_file would fill a smaller file up with zeros.
    if (fs::file_size(salida) > *d.truncar_bytes) fs::resize_file(salida, *d.truncar_bytes);
  }
}

// Cache key of a video. A field that changes the built file has to be added here, or two different
// descriptions would share one file. A change to the ffmpeg arguments themselves is not seen by
// the key and needs a new kVersion.
std::string clave(const Video& d) {
  Clave c;
  c.campo("dur", d.duracion).campo("w", d.ancho).campo("h", d.alto).campo("fps", d.fps)
      .campo("codec", std::string_view(nombre(d.codec))).campo("pix", pix_fmt(d))
      .campo("patron", d.patron).campo("color", d.color);
  for (const auto& s : d.segmentos)
    c.campo("seg", s.patron).campo("segdur", s.duracion).campo("segcolor", s.color);
  if (!d.filtro.empty()) c.campo("filtro", d.filtro);
  // The kind of sound enters as its enumerator's number, so reordering TipoAudio gives existing
  // keys another meaning.
  c.campo("audio", static_cast<int>(d.audio.tipo));
  if (d.audio.tipo != TipoAudio::ninguno)
    c.campo("afreq", d.audio.frecuencia).campo("atexto", d.audio.texto)
        .campo("acanales", d.audio.canales).campo("atasa", d.audio.tasa);
  // No truncation is written as -1, which keeps it apart from a cut to 0 bytes.
  c.campo("creacion", d.creacion).campo("marca", d.marca).campo("modelo", d.modelo)
      .campo("rot", d.rotacion).campo("cont", std::string_view(extension(d.contenedor)))
      .campo("rapido", d.inicio_rapido).campo("gop", d.gop)
      .campo("trunc", d.truncar_bytes ? static_cast<long long>(*d.truncar_bytes) : -1LL);
  return c.hash();
}

// Sound source for the recordings that are not speech. construir_wav takes speech from espeak-ng
// and does not call this for voz.
std::string fuente_sonido(const Grabacion& d, double largo) {
  const std::string tasa = std::to_string(d.tasa);
  switch (d.tipo) {
    case TipoSonido::tono:
      return "sine=frequency=" + numero(d.frecuencia) + ":sample_rate=" + tasa +
             ":duration=" + numero(largo);
    case TipoSonido::ruido:
      return "anoisesrc=c=pink:a=0.2:r=" + tasa + ":d=" + numero(largo);
    case TipoSonido::silencio:
    case TipoSonido::voz:
      return "anullsrc=r=" + tasa + ":cl=mono";
  }
  return {};
}

// Two steps: ffmpeg makes a mono 16-bit base of exactly d.duracion, then sox applies clock, delay,
// level and channels. The finished file can differ in length from d.duracion: 6 s with a delay of
// 0.5 s gives 6.5 s.
void construir_wav(const Grabacion& d, const fs::path& trabajo, const fs::path& salida) {
  fs::path base = trabajo / "base.wav";
  const double largo = d.duracion;
  std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y"};
  if (d.tipo == TipoSonido::voz) {
    // apad goes on without end; the "-t" below stops it.
    a.insert(a.end(), {"-i", voz_wav(d.texto, trabajo / "voz.wav").string(), "-af", "apad"});
  } else {
    a.insert(a.end(), {"-f", "lavfi", "-i", fuente_sonido(d, largo)});
  }
  a.insert(a.end(), {"-t", numero(largo), "-ar", std::to_string(d.tasa), "-ac", "1", "-c:a",
                     "pcm_s16le", base.string()});
  correr(a);
  std::vector<std::string> s = {"sox", "-q", base.string(), "-b", "16", "-c",
                                std::to_string(d.canales), salida.string()};
  // sox applies effects in the order given. speed alters the rate the samples are played at, so
  // rate must follow to bring the file back to d.tasa. A factor of 1.0002 turns 6 s into about
  // 5.9988 s.
  if (d.velocidad != 1.0) s.insert(s.end(), {"speed", numero(d.velocidad), "rate", std::to_string(d.tasa)});
  // Silence at the start, added after speed, so the delay is not scaled by the clock factor.
  if (d.retraso_s > 0) s.insert(s.end(), {"pad", numero(d.retraso_s)});
  if (d.ganancia_db != 0) s.insert(s.end(), {"gain", numero(d.ganancia_db)});
  if (d.canales != 1) s.insert(s.end(), {"channels", std::to_string(d.canales)});
  correr(s);
}

// A copy rather than a link, so that changing an event's file leaves the cached one as it was. A
// file already at the destination is replaced.
void copiar(const fs::path& origen, const fs::path& destino) {
  fs::create_directories(destino.parent_path());
  fs::copy_file(origen, destino, fs::copy_options::overwrite_existing);
}

}  // namespace

// Takes the folder from RUVO_TEST_MEDIA when that is set and not empty, else one under the
// temporary folder with the user id in its name, so users of one machine do not share it. The
// folder is created when missing and the path is absolute, so it still holds if the working
// directory changes.
fs::path carpeta_cache() {
  fs::path dir;
  if (const char* e = config::ajuste("RUVO_TEST_MEDIA"); e && *e) dir = e;
  else dir = fs::temp_directory_path() / ("ruvo-test-media-" + std::to_string(::getuid()));
  fs::create_directories(dir);
  return fs::absolute(dir);
}

// The size is checked before anything touches the cache. The lambda may hold d by reference
// because en_cache calls it before returning.
fs::path video(const Video& d) {
  if (d.ancho <= 0 || d.alto <= 0) throw std::invalid_argument("medios_prueba: bad size");
  return en_cache("video", clave(d), extension(d.contenedor),
                  [&](const fs::path& trabajo, const fs::path& tmp) { construir_video(d, trabajo, tmp); });
}

// The fields listed here are those construir_wav reads; a new one that affects the sound must join
// them.
fs::path wav(const Grabacion& d) {
  Clave c;
  c.campo("dur", d.duracion).campo("tasa", d.tasa).campo("canales", d.canales)
      .campo("tipo", static_cast<int>(d.tipo)).campo("freq", d.frecuencia).campo("texto", d.texto)
      .campo("retraso", d.retraso_s).campo("vel", d.velocidad).campo("gan", d.ganancia_db);
  return en_cache("wav", c.hash(), "wav",
                  [&](const fs::path& trabajo, const fs::path& tmp) { construir_wav(d, trabajo, tmp); });
}

fs::path imagen(const Imagen& d) {
  const std::string ext = d.formato == FormatoImagen::jpg ? "jpg" : "png";
  Clave c;
  c.campo("w", d.ancho).campo("h", d.alto).campo("fmt", ext).campo("patron", d.patron)
      .campo("color", d.color);
  // One frame is taken from a 1 s source at one frame a second. "-update 1" tells ffmpeg the name
  // is a single picture and not a numbered sequence.
  return en_cache("img", c.hash(), ext, [&](const fs::path&, const fs::path& tmp) {
    correr({"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
            fuente(d.patron, d.color, d.ancho, d.alto, "1", 1.0), "-frames:v", "1", "-update", "1",
            tmp.string()});
  });
}

// Lays out a small fixed event in three folders, with the files listed in recording order. Clip i
// of either camera and recording i speak the same sentence textos[i], so their sound can be
// matched. Media come from the cache, so a second call mostly copies.
EventoMuestra evento_muestra(const fs::path& carpeta) {
  EventoMuestra ev;
  ev.carpeta = fs::absolute(carpeta);
  const fs::path dir_a = ev.carpeta / "CamaraA";
  const fs::path dir_b = ev.carpeta / "CamaraB";
  const fs::path dir_audio = ev.carpeta / "Audio";
  const char* textos[] = {"Good evening and welcome to the ceremony.",
                          "Thank you all for coming tonight.",
                          "Please raise your glasses for a toast."};
  const char* patrones[] = {"testsrc2", "smptebars", "testsrc2"};
  // Camera A: three 3 s clips, 20 s apart.
  for (int i = 0; i < 3; ++i) {
    Video v;
    v.duracion = 3.0;
    v.ancho = 640;
    v.alto = 360;
    v.fps = "25";
    v.patron = patrones[i];
    v.audio.tipo = TipoAudio::voz;
    v.audio.texto = textos[i];
    // Gives seconds 00, 20 and 40 of the same minute.
    v.creacion = "2024-05-01T18:00:" + std::string(i == 0 ? "00" : i == 1 ? "20" : "40") + ".000000Z";
    v.marca = "Ruvocam";
    v.modelo = "Ruvocam A7";
    char nombre_a[32];
    std::snprintf(nombre_a, sizeof nombre_a, "C%04d.MP4", i + 1);
    fs::path destino = dir_a / nombre_a;
    copiar(video(v), destino);
    ev.camara_a.push_back(destino);
  }
  // Camera B: two 4 s clips overlapping camera A, a phone-like MOV in HEVC.
  for (int i = 0; i < 2; ++i) {
    Video v;
    v.duracion = 4.0;
    v.ancho = 640;
    v.alto = 360;
    v.fps = "30";
    v.codec = Codec::hevc;
    v.patron = i == 0 ? "smptebars" : "testsrc2";
    v.audio.tipo = TipoAudio::voz;
    v.audio.texto = textos[i];
    v.contenedor = Contenedor::mov;
    // Camera B's clips are stamped 1.5 s after camera A's with the same index: A runs 18:00:00 to
    // 18:00:03 and B 18:00:01.5 to 18:00:05.5, so by their stamps they share 1.5 s.
    v.creacion = "2024-05-01T18:00:" + std::string(i == 0 ? "01" : "21") + ".500000Z";
    v.marca = "Fonique";
    v.modelo = "Fonique 12";
    char nombre_b[32];
    // Numbers start at 101: IMG_0101.MOV and IMG_0102.MOV.
    std::snprintf(nombre_b, sizeof nombre_b, "IMG_%04d.MOV", i + 101);
    fs::path destino = dir_b / nombre_b;
    copiar(video(v), destino);
    ev.camara_b.push_back(destino);
  }
  // Recorder: two WAV files with speech, one started late and with a slightly fast clock.
  for (int i = 0; i < 2; ++i) {
    Grabacion g;
    g.duracion = 6.0;
    g.tasa = 48000;
    g.canales = 2;
    g.tipo = TipoSonido::voz;
    g.texto = textos[i];
    g.retraso_s = i == 0 ? 0.5 : 1.25;
    // 1.0002 is a clock 200 parts per million fast, about 1.2 ms over these 6 s.
    g.velocidad = i == 0 ? 1.0 : 1.0002;
    g.ganancia_db = -6.0;
    char nombre_w[32];
    std::snprintf(nombre_w, sizeof nombre_w, "REC%04d.WAV", i + 1);
    fs::path destino = dir_audio / nombre_w;
    copiar(wav(g), destino);
    ev.audio.push_back(destino);
  }
  return ev;
}

// ---- A day of an event ----

namespace {

// Spoken in this order and again from the top once used up. The texts are part of the day sound's
// key, so editing one rebuilds the sound and the clips cut from it.
const char* const kFrasesDia[] = {
    "Good afternoon everyone and welcome to this wonderful day.",
    "We are gathered here to celebrate the love of Anna and David.",
    "Anna and David met at university many years ago.",
    "Please take your seats, the ceremony is about to begin.",
    "Love is patient and love is kind, it does not envy.",
    "Do you take this man to be your lawfully wedded husband.",
    "I do, with all my heart, today and every day after.",
    "You may now exchange the rings as a sign of your promise.",
    "Ladies and gentlemen, please welcome the happy couple.",
    "The dinner will be served in the garden in a few minutes.",
    "I have known David since we were both seven years old.",
    "Please raise your glasses for a toast to the bride and groom.",
    "Thank you all for coming from so far to be with us.",
    "The first dance will start right after the speeches.",
    "My sister was always the brave one in our family.",
    "We wish you a long and happy life together.",
    "The cake will be cut at nine, do not miss it.",
    "Let us all give them one more round of applause.",
};
constexpr int kNumFrases = sizeof kFrasesDia / sizeof kFrasesDia[0];
// Looks of the day's scenes, in turn; each camera starts the turn elsewhere.
const char* const kAspectos[] = {"testsrc2", "smptebars", "mandelbrot", "testsrc", "smptehdbars", "rgbtestsrc"};
// The clips' keys hold the camera and the scene length but not the names of the looks, so changing
// that list calls for a new kVersion.
constexpr int kNumAspectos = sizeof kAspectos / sizeof kAspectos[0];

// Reads "2024-05-01T18:00:00" as UTC; fewer than six numbers throws, and text after the seconds is
// ignored. tm counts years from 1900 and months from 0, so that example becomes year 124 and month
// 4. timegm, unlike mktime, leaves the local time zone out.
std::time_t segundos_utc(const std::string& texto) {
  std::tm t{};
  if (std::sscanf(texto.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec) != 6)
    throw std::invalid_argument("medios_prueba: bad day start " + texto);
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return ::timegm(&t);
}

// Splits the offset into whole seconds and a fraction of six digits: 18:00:00 plus 15.5 gives
// "18:00:15.500000Z". floor keeps the fraction positive for negative offsets too: -0.25 is one
// second back plus 0.75.
std::string fecha_utc(std::time_t base, double mas_s) {
  double entero = std::floor(mas_s);
  std::time_t t = base + static_cast<std::time_t>(entero);
  std::tm g{};
  ::gmtime_r(&t, &g);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", g.tm_year + 1900, g.tm_mon + 1,
                g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec,
                static_cast<int>(std::lround((mas_s - entero) * 1e6)) % 1000000);
  return buf;
}

// Quotes a string for the script written by evento_dia. Only quotes and backslashes are escaped,
// so the text must hold no control characters.
std::string json_texto(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

// One phrase spoken by espeak-ng (22.05 kHz mono), cached.
fs::path frase_wav(const std::string& texto) {
  Clave c;
  // Only the text is in the key; a change to the espeak-ng options below needs a new kVersion.
  c.campo("frase", texto);
  return en_cache("frase", c.hash(), "wav", [&](const fs::path&, const fs::path& tmp) {
    correr({"espeak-ng", "-s", "150", "-w", tmp.string(), texto});
  });
}

}  // namespace

// As fractions of the day: overlapping between cameras, each camera over three quarters of the
// day, with a short break in each.
std::vector<std::pair<double, double>> tramos_camara(int n, double dia) {
  // Start and end of a camera's two stretches, in seconds of the day. For 1200 s, camera 1 films
  // 15 to 624 and 660 to 1190, camera 2 films 30 to 480 and 516 to 1164, and camera 3 films 50 to
  // 720 and 768 to 1140. The fixed starts need a long enough day: at 80 s camera 3 would start at
  // 50 and stop at 48, which the 120 s minimum in evento_dia rules out.
  switch (n) {
    case 1: return {{15.0, std::round(0.52 * dia)}, {std::round(0.55 * dia), dia - 10.0}};
    case 2: return {{30.0, std::round(0.40 * dia)}, {std::round(0.43 * dia), std::round(0.97 * dia)}};
    default: return {{50.0, std::round(0.60 * dia)}, {std::round(0.64 * dia), std::round(0.95 * dia)}};
  }
}

fs::path DiaEvento::camara(int n) const { return carpeta / ("Camara" + std::to_string(n)); }

// Works in dependent steps: the script of phrases, one sound for the whole day, clips that each
// carry their stretch of that sound, the recorder's file, and last the JSON. Since cameras and
// recorder share one sound, the times in the script hold for them all. cada_frase_s and
// cada_escena_s must be positive, or the loops over phrases and scenes would not advance.
DiaEvento evento_dia(const fs::path& carpeta, const OpcionesDia& o) {
  if (o.camaras < 1 || o.camaras > 3 || o.duracion_s < 120.0)
    throw std::invalid_argument("medios_prueba: a day of 1 to 3 cameras and 2 minutes at least");
  DiaEvento ev;
  ev.carpeta = fs::absolute(carpeta);
  ev.opciones = o;
  const double dia = std::round(o.duracion_s);
  const std::time_t base = segundos_utc(o.inicio);

  // The script: phrase k near 25 + k * cada_frase_s (moved by up to a quarter of the spacing, so
  // the day's loudness is not periodic: a periodic one matches itself one spacing away), as long as
  // espeak-ng speaks it; a speech's phrases follow each other half a second apart.
  static constexpr double kDesvios[] = {0.0, 0.18, -0.14, 0.24, -0.08, 0.12, -0.22, 0.06, -0.18, 0.2, -0.04};
  // Runs parallel to ev.guion: voces[i] is the sound of phrase i, so the two are always extended
  // together.
  std::vector<fs::path> voces;
  double fin_discurso = 0.0;
  int dicha = 0;
  for (int k = 0;; ++k) {
    // With a spacing of 12 s, k = 1 gives 25 + 1.18 * 12 = 39.16, so 39, and k = 2 gives 25 + 1.86
    // * 12 = 47.32, so 47. Starts are whole seconds.
    double t = std::round(25.0 + (k + kDesvios[k % std::size(kDesvios)]) * o.cada_frase_s);
    // fin_discurso at 0 means the speech has not been held yet. It begins at discurso_en_s itself,
    // not at t, the first regular slot at or after it.
    if (o.discurso_en_s > 0 && fin_discurso == 0.0 && t >= o.discurso_en_s) {
      double u = o.discurso_en_s;
      for (int j = 0; j < o.discurso_frases; ++j) {
        const std::string texto = kFrasesDia[dicha++ % kNumFrases];
        fs::path voz = frase_wav(texto);
        const double largo = std::stod(valor(voz, "format=duration"));
        if (u + largo > dia - 5.0) break;
        ev.guion.push_back({texto, u, u + largo});
        voces.push_back(voz);
        u += largo + 0.5;
      }
      fin_discurso = u;
    }
    // Regular slots that fall inside the speech or less than 5 s after it are dropped: after a
    // speech ending at 100 the next phrase starts at 105 or later. dicha does not move here, so no
    // text is skipped.
    if (t < fin_discurso + 5.0 && fin_discurso > 0 && t >= o.discurso_en_s) continue;
    const std::string texto = kFrasesDia[dicha % kNumFrases];
    fs::path voz = frase_wav(texto);
    double largo = std::stod(valor(voz, "format=duration"));
    // The script ends with the first regular phrase that would run into the last 5 s of the day.
    if (t + largo > dia - 5.0) break;
    ++dicha;
    ev.guion.push_back({texto, t, t + largo});
    voces.push_back(voz);
  }

  // The day sound: 48 kHz mono, quiet pink noise (its own seed) under the phrases.
  Clave cd;
  cd.campo("dia", dia);
  // Text and start are enough: a phrase's length follows from its text.
  for (const auto& f : ev.guion) cd.campo("frase", f.texto).campo("en", f.inicio_s);
  const fs::path sonido = en_cache("dia", cd.hash(), "wav", [&](const fs::path&, const fs::path& tmp) {
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y", "-f", "lavfi",
                                  "-i", "anoisesrc=c=pink:a=0.02:r=48000:seed=7:d=" + numero(dia)};
    std::string grafo;
    for (size_t i = 0; i < voces.size(); ++i) {
      a.insert(a.end(), {"-i", voces[i].string()});
      // adelay takes milliseconds; a phrase at 25 s is delayed by 25000.
      const long long ms = std::llround(ev.guion[i].inicio_s * 1000.0);
      // Input 0 is the noise, so phrase i is input i + 1. The first one gives
      // "[1:a]aresample=48000,adelay=25000[f0];".
      grafo += "[" + std::to_string(i + 1) + ":a]aresample=48000,adelay=" + std::to_string(ms) + "[f" +
               std::to_string(i) + "];";
    }
    grafo += "[0:a]";
    for (size_t i = 0; i < voces.size(); ++i) grafo += "[f" + std::to_string(i) + "]";
    // normalize=0 keeps each input at its own level; otherwise amix would lower them according to
    // how many there are. duration=first ends the mix with the noise, which lasts the whole day.
    grafo += "amix=inputs=" + std::to_string(voces.size() + 1) + ":normalize=0:duration=first[a]";
    a.insert(a.end(), {"-filter_complex", grafo, "-map", "[a]", "-ac", "1", "-ar", "48000", "-c:a",
                       "pcm_s16le", "-t", numero(dia), tmp.string()});
    correr(a);
  });

  // Each camera's clips: the day sound of their stretch, a new look at every scene boundary.
  const char* marcas[] = {"Ruvocam", "Fonique", "Ruvocam"};
  const char* modelos[] = {"Ruvocam A7", "Fonique 12", "Ruvocam X2"};
  const char* letras[] = {"A", "B", "C"};
  for (int n = 1; n <= o.camaras; ++n) {
    // Only camera 2 has a wrong clock. The offset goes into its creation time and not into the cut
    // of the sound, so the stamp and the sound disagree by desfase_s.
    const double desfase = n == 2 ? o.desfase_s : 0.0;
    int numero_clip = 0;
    for (const auto& [ini, fin] : tramos_camara(n, dia)) {
      const double largo = fin - ini;
      std::vector<std::pair<std::string, double>> partes;
      for (double t = ini; t < fin - 1e-9;) {
        // End of the current scene or of the stretch, whichever comes first. With 60 s scenes and
        // a start at 30, the parts are 30 to 60, 60 to 120 and so on. The 1e-9 keeps a t that
        // rounding left just below a boundary from yielding a sliver of the scene before.
        const double corte = std::min(fin, (std::floor(t / o.cada_escena_s + 1e-9) + 1.0) * o.cada_escena_s);
        const int escena = static_cast<int>(std::floor(t / o.cada_escena_s + 1e-9));
        // Cameras are two looks apart: in scene 0 they show entries 0, 2 and 4, so at any moment
        // no two cameras show the same look.
        partes.emplace_back(kAspectos[(escena + 2 * (n - 1)) % kNumAspectos], corte - t);
        t = corte;
      }
      const std::string creacion = o.sin_creacion ? "" : fecha_utc(base, ini + desfase);
      Clave cc;
      // The sound's file name holds its hash, so a different script gives different clips. The
      // name is used without its folder, so the key does not depend on where the cache lies.
      cc.campo("sonido", sonido.filename().string()).campo("ini", ini).campo("largo", largo)
          .campo("w", o.ancho).campo("h", o.alto).campo("cam", n).campo("creacion", creacion)
          .campo("escena", o.cada_escena_s);
      // Added only for other rates, so clips at 25 keep the key they have without this field.
      if (o.fps != 25) cc.campo("fps", o.fps);
      const fs::path clip = en_cache("tomadia", cc.hash(), "mp4", [&](const fs::path& trabajo, const fs::path& tmp) {
        std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y"};
        for (const auto& [patron, d] : partes)
          a.insert(a.end(), {"-f", "lavfi", "-i", fuente(patron, "blue", o.ancho, o.alto, std::to_string(o.fps), d)});
        // Comes after the picture parts, so its input index is partes.size().
        a.insert(a.end(), {"-i", sonido.string()});
        std::string grafo;
        for (size_t i = 0; i < partes.size(); ++i) grafo += "[" + std::to_string(i) + ":v]";
        grafo += "concat=n=" + std::to_string(partes.size()) + ":v=1:a=0";
        if (n == 2) grafo += ",hflip";
        if (n == 3) grafo += ",hue=h=120";
        // atrim keeps the original time stamps, so without asetpts the sound would start ini
        // seconds into the clip.
        grafo += ",format=yuv420p[v];[" + std::to_string(partes.size()) + ":a]atrim=start=" + numero(ini) +
                 ":duration=" + numero(largo) + ",asetpts=PTS-STARTPTS[a]";
        fs::path codificado = trabajo / "codificado.mp4";
        // "-g" allows at most two seconds between key frames: 50 frames at 25 a second.
        a.insert(a.end(), {"-filter_complex", grafo, "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset",
                           "ultrafast", "-crf", "28", "-g", std::to_string(2 * o.fps), "-c:a", "aac", "-b:a", "64k", "-ac", "1", "-t",
                           numero(largo), codificado.string()});
        correr(a);
        // Metadata go on in a second run over copied streams, as in construir_video.
        std::vector<std::string> r = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y", "-i", codificado.string(),
                                      "-map", "0", "-c", "copy", "-map_metadata", "-1"};
        if (!creacion.empty()) r.insert(r.end(), {"-metadata", "creation_time=" + creacion});
        r.insert(r.end(), {"-metadata", std::string("make=") + marcas[n - 1], "-metadata",
                           std::string("com.apple.quicktime.make=") + marcas[n - 1], "-metadata",
                           std::string("model=") + modelos[n - 1], "-metadata",
                           std::string("com.apple.quicktime.model=") + modelos[n - 1], "-movflags",
                           "+use_metadata_tags+faststart", tmp.string()});
        correr(r);
      });
      char nombre_clip[32];
      // The count runs on over both stretches: camera 1 gets A0001.MP4 and A0002.MP4.
      std::snprintf(nombre_clip, sizeof nombre_clip, "%s%04d.MP4", letras[n - 1], ++numero_clip);
      const fs::path destino = ev.camara(n) / nombre_clip;
      copiar(clip, destino);
      ev.tomas.push_back({n, destino, ini, largo, desfase});
    }
  }

  // The recorder: the whole day from second 0, its clock fast by deriva_ppm.
  Clave cg;
  cg.campo("sonido", sonido.filename().string()).campo("ppm", o.deriva_ppm);
  const fs::path grab = en_cache("grabdia", cg.hash(), "wav", [&](const fs::path&, const fs::path& tmp) {
    // 50 ppm gives speed 1.00005, which shortens a 3600 s day by about 0.18 s.
    correr({"sox", "-q", sonido.string(), "-b", "16", tmp.string(), "speed", numero(1.0 + o.deriva_ppm * 1e-6),
            "rate", "48000"});
  });
  ev.grabadora = ev.carpeta / "Audio" / "GRAB0001.WAV";
  copiar(grab, ev.grabadora);

  // The truth beside the media.
  ev.guion_json = ev.carpeta / "guion.json";
  // leer_evento_dia reads these keys back by name, so a rename has to be made in both places.
  std::string j = "{\n  \"inicio\": " + json_texto(o.inicio + "Z") + ",\n  \"duracion_s\": " + numero(dia) +
                  ",\n  \"frases\": [";
  for (size_t i = 0; i < ev.guion.size(); ++i)
    j += std::string(i ? "," : "") + "\n    {\"texto\": " + json_texto(ev.guion[i].texto) +
         ", \"inicio_s\": " + numero(ev.guion[i].inicio_s) + ", \"fin_s\": " + numero(ev.guion[i].fin_s) + "}";
  j += "\n  ],\n  \"tomas\": [";
  for (size_t i = 0; i < ev.tomas.size(); ++i)
    j += std::string(i ? "," : "") + "\n    {\"camara\": " + std::to_string(ev.tomas[i].camara) +
         ", \"archivo\": " + json_texto(ev.tomas[i].ruta.string()) + ", \"inicio_s\": " + numero(ev.tomas[i].inicio_s) +
         ", \"duracion_s\": " + numero(ev.tomas[i].duracion_s) + ", \"desfase_s\": " + numero(ev.tomas[i].desfase_s) + "}";
  j += "\n  ],\n  \"grabadora\": {\"archivo\": " + json_texto(ev.grabadora.string()) +
       ", \"inicio_s\": 0, \"deriva_ppm\": " + numero(o.deriva_ppm) + "},\n  \"cada_escena_s\": " +
       numero(o.cada_escena_s) + "\n}\n";
  fs::create_directories(ev.carpeta);
  // Written after the media, so a first run that fails on the way leaves no script behind. The
  // temporary stream closes at the end of this statement, and the file is complete when the
  // function returns.
  std::ofstream(ev.guion_json) << j;
  return ev;
}

// Loads a day that evento_dia made earlier, without running a tool. A missing script, one that
// does not parse or lacks a key, and one of another length or number of cameras all throw. The
// remaining options in the result are simply those the caller passed.
DiaEvento leer_evento_dia(const fs::path& carpeta, const OpcionesDia& o) {
  DiaEvento ev;
  ev.carpeta = fs::absolute(carpeta);
  ev.opciones = o;
  ev.guion_json = ev.carpeta / "guion.json";
  std::ifstream in(ev.guion_json);
  if (!in) throw std::runtime_error("medios_prueba: no day in " + ev.carpeta.string());
  try {
    const nlohmann::json j = nlohmann::json::parse(in);
    for (const auto& f : j.at("frases"))
      ev.guion.push_back({f.at("texto").get<std::string>(), f.at("inicio_s").get<double>(), f.at("fin_s").get<double>()});
    int camaras = 0;
    for (const auto& t : j.at("tomas")) {
      ev.tomas.push_back({t.at("camara").get<int>(), t.at("archivo").get<std::string>(), t.at("inicio_s").get<double>(),
                          t.at("duracion_s").get<double>(), t.at("desfase_s").get<double>()});
      // The highest camera number seen stands for the number of cameras, as evento_dia numbers
      // them from 1 without gaps.
      camaras = std::max(camaras, ev.tomas.back().camara);
    }
    ev.grabadora = j.at("grabadora").at("archivo").get<std::string>();
    // Both lengths are whole seconds and were written so that they read back exactly, so comparing
    // doubles with != works. This exception passes the catch below, which takes only JSON errors.
    if (j.at("duracion_s").get<double>() != std::round(o.duracion_s) || camaras != o.camaras)
      throw std::runtime_error("medios_prueba: the day in " + ev.carpeta.string() + " is not of these options");
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("medios_prueba: " + ev.guion_json.string() + " is not a day's script: " + e.what());
  }
  return ev;
}

// Runs ffmpeg with the caller's arguments and caches the result. The output path is added here, so
// argumentos must hold only inputs and options. The key is made from the arguments' text, not from
// the contents of files they name, so an input with new contents needs a new path.
fs::path por_ffmpeg(const std::vector<std::string>& argumentos, const std::string& ext) {
  std::string clave(kVersion);
  // The separator keeps {"ab", "c"} and {"a", "bc"} from hashing alike.
  for (const auto& a : argumentos) clave += "\x1f" + a;
  return en_cache("ffmpeg", hex64(fnv1a(clave)), ext, [&](const fs::path&, const fs::path& salida) {
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-y"};
    a.insert(a.end(), argumentos.begin(), argumentos.end());
    // The "file:" prefix makes ffmpeg take the rest as a plain path even when it contains a colon.
    a.push_back("file:" + fs::absolute(salida).string());
    correr(a);
  });
}

// Repackages the clip without encoding it again, so picture and sound data stay the same.
fs::path como_mts(const fs::path& clip) { return por_ffmpeg({"-i", clip.string(), "-c", "copy", "-f", "mpegts"}, "mts"); }

// Runs ffprobe on one file and returns what it printed. The path goes last, after the caller's
// options. A nonzero exit code throws with ffprobe's error text.
std::string sondear(const fs::path& ruta, const std::vector<std::string>& argumentos) {
  std::vector<std::string> a = {"ffprobe", "-v", "error"};
  a.insert(a.end(), argumentos.begin(), argumentos.end());
  a.push_back("file:" + fs::absolute(ruta).string());
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 60.0;
  auto r = plataforma::ejecutar(a, op);
  if (r.codigo != 0) throw std::runtime_error("ffprobe failed: " + r.error);
  return r.salida;
}

// Returns one probed value as text, such as "3.000000" for "format=duration". The output format
// leaves out section marks and key names, and only the first line is kept, so when several values
// match the first one wins. The result is empty when ffprobe prints nothing.
std::string valor(const fs::path& ruta, const std::string& entrada, const std::string& flujo) {
  std::vector<std::string> a;
  if (!flujo.empty()) a.insert(a.end(), {"-select_streams", flujo});
  a.insert(a.end(), {"-show_entries", entrada, "-of", "default=nw=1:nk=1"});
  std::string s = sondear(ruta, a);
  auto fin = s.find('\n');
  if (fin != std::string::npos) s.resize(fin);
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace medios_prueba
