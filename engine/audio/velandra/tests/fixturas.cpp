/*
 * Makes the sound tracks that the tests measure, running sox on generated speech whose text
 * follows from a seed. A track's parameters are written into a key, and the hash of that key names
 * a file in a shared cache folder, so each recipe is built once and then reused by later runs. On
 * a miss the track is built under a file lock in a working folder: cut, speed, delay and gain
 * first, then noise, and a rename at the end publishes it. A failure in any step throws.
 */
#include "fixturas.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "media/generador.h"
#include "plataforma/subproceso.h"

namespace fs = std::filesystem;

namespace velandra::prueba {

namespace {

const char* const kPalabras[] = {
    "morning", "river", "table", "window", "garden", "yellow", "planet", "silver", "market", "doctor",
    "engine", "forest", "bottle", "candle", "pocket", "little", "mountain", "orange", "purple", "rabbit",
    "summer", "winter", "basket", "button", "camera", "dinner", "finger", "hammer", "island", "jacket",
    "kitchen", "ladder", "monkey", "needle", "pencil", "rocket", "saddle", "ticket", "velvet", "wizard",
    "anchor", "bridge", "circle", "dragon", "eleven", "flower", "guitar", "harbor", "insect", "jungle",
    "kettle", "lemon", "mirror", "number", "office", "pepper", "quiet", "rubber", "spider", "tunnel",
    "umbrella", "village", "wonder", "zebra", "across", "before", "coffee", "during", "empty", "family",
    "golden", "happy", "inside", "jolly", "knife", "lucky", "music", "never", "open", "paper",
    "quick", "round", "seven", "three", "under", "very", "water", "yesterday", "almost", "busy",
    "chicken", "desert", "evening", "festival", "grandmother", "hospital", "important", "journey", "kingdom", "language"};

// The shortest text that reads back as the same double, with a point whatever the locale, so keys
// stay stable and sox can parse the value.
std::string numero(double v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

// Hashes byte by byte, wrapping at 64 bits. The result names files that outlive the process, so it
// must not change between runs or builds.
std::uint64_t fnv(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

void correr(const std::vector<std::string>& argv) {
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 600.0;
  auto r = plataforma::ejecutar(argv, op);
  if (r.codigo != 0) throw std::runtime_error("fixtura: " + argv[0] + " falló: " + r.error);
}

// The cached file named by `clave`, built by `construir(tmp, trabajo)` under an exclusive lock.
template <class F>
fs::path en_cache(const std::string& clave, F&& construir) {
  char h[17];
  // The key lists parameters, not the steps that use them. After a change to the steps or the word
  // list, a new prefix is what keeps old cached tracks from being served.
  std::snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(fnv("velandra-1;" + clave)));
  const fs::path dir = medios_prueba::carpeta_cache();
  const fs::path final_ = dir / (std::string("velandra-") + h + ".wav");
  // Needs no lock, because the final name appears only through the rename of a finished file.
  if (fs::exists(final_)) return final_;
  const fs::path cerrojo = dir / (std::string("velandra-") + h + ".lock");
  // Closed on exec, so the sox children do not inherit the descriptor and keep the lock held.
  int fd = ::open(cerrojo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("fixtura: no puedo abrir " + cerrojo.string());
  // A signal can interrupt the wait, so the call is repeated until the lock is held.
  while (::flock(fd, LOCK_EX) != 0) {
  }
  try {
    // Another process may have built the file while this one waited for the lock.
    if (!fs::exists(final_)) {
      // Inside the cache folder, so the rename stays on one filesystem and replaces the name in
      // one step.
      const fs::path trabajo = dir / (std::string("velandra-") + h + ".tmp" + std::to_string(::getpid()));
      fs::create_directories(trabajo);
      construir(trabajo / "salida.wav", trabajo);
      fs::rename(trabajo / "salida.wav", final_);
      fs::remove_all(trabajo);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return final_;
}

}  // namespace

std::string texto_largo(int palabras, unsigned semilla) {
  // The seed fixes the whole sequence, so the same arguments give the same text, with a full stop
  // after every ninth word.
  std::uint64_t x = 88172645463325252ull ^ (static_cast<std::uint64_t>(semilla) * 0x9E3779B97F4A7C15ull);
  std::string t;
  constexpr std::size_t n = sizeof kPalabras / sizeof kPalabras[0];
  for (int i = 0; i < palabras; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    t += kPalabras[x % n];
    t += (i % 9 == 8) ? ". " : " ";
  }
  return t;
}

fs::path voz(double segundos, unsigned semilla) {
  medios_prueba::Grabacion g;
  g.duracion = segundos;
  g.tasa = 48000;
  g.tipo = medios_prueba::TipoSonido::voz;
  // Asks for more words than the time should need: 240 s gives 768 + 20 = 788.
  g.texto = texto_largo(static_cast<int>(segundos * 3.2) + 20, semilla);
  return medios_prueba::wav(g);
}

fs::path pista(const Pista& p) {
  // Every field used below has to be in the key; otherwise two different tracks would share one
  // file.
  const std::string clave = "seg=" + numero(p.segundos) + ";sem=" + std::to_string(p.semilla) +
                            ";ret=" + std::to_string(p.retraso_muestras) + ";vel=" + numero(p.velocidad) +
                            ";gan=" + numero(p.ganancia_db) + ";cd=" + numero(p.corte_desde) +
                            ";cl=" + numero(p.corte_largo) + ";ruido=" + std::to_string(p.ruido);
  return en_cache(clave, [&](const fs::path& salida, const fs::path& trabajo) {
    const fs::path base = voz(p.segundos, p.semilla);
    fs::path actual = base;
    // A positive corte_largo drops audio and a negative one repeats it: with a cut at 100, a
    // length of 2 resumes at 102 and a length of -2 at 98.
    if (p.corte_largo != 0.0) {
      const fs::path a = trabajo / "a.wav", b = trabajo / "b.wav", junto = trabajo / "junto.wav";
      correr({"sox", base.string(), a.string(), "trim", "0", numero(p.corte_desde)});
      const double reanuda = p.corte_largo > 0 ? p.corte_desde + p.corte_largo : p.corte_desde + p.corte_largo;
      correr({"sox", base.string(), b.string(), "trim", numero(reanuda)});
      correr({"sox", a.string(), b.string(), junto.string()});
      actual = junto;
    }
    const fs::path efectos = trabajo / "efectos.wav";
    std::vector<std::string> s = {"sox", actual.string(), "-b", "16", efectos.string()};
    // The speed change comes before the padding, so the delay is counted in final 48 kHz samples
    // and is not stretched.
    if (p.velocidad != 1.0) s.insert(s.end(), {"speed", numero(p.velocidad), "rate", "-v", "48000"});
    if (p.retraso_muestras > 0) s.insert(s.end(), {"pad", std::to_string(p.retraso_muestras) + "s"});
    if (p.ganancia_db != 0.0) s.insert(s.end(), {"gain", numero(p.ganancia_db)});
    if (s.size() == 5) s.insert(s.end(), {"vol", "1"});
    correr(s);
    if (p.ruido == 0) {
      fs::rename(efectos, salida);
      return;
    }
    // Room noise of its own for each microphone: pink for the recorder, band-limited white for
    // the camera, so the two never correlate with each other.
    const fs::path ruido = trabajo / "ruido.wav";
    // Two seconds longer than the track, so the noise cannot run out before the final trim: 240 s
    // with 72000 samples of delay gives 243.5 s of noise, trimmed to 241.5.
    const std::string largo = numero(p.segundos + static_cast<double>(p.retraso_muestras) / 48000.0 + 2.0);
    if (p.ruido == 2) {
      correr({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", ruido.string(), "synth", largo, "pinknoise", "vol", "0.02"});
    } else {
      correr({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", ruido.string(), "synth", largo, "whitenoise",
              "sinc", "150-6000", "vol", "0.02"});
    }
    // The explicit volume of 1 on each input stops sox from lowering the inputs when it mixes
    // them, which would alter the requested gain.
    correr({"sox", "-m", "-v", "1", efectos.string(), "-v", "1", ruido.string(), "-b", "16", salida.string(), "trim", "0",
            numero(p.segundos + static_cast<double>(p.retraso_muestras) / 48000.0)});
  });
}

Muestras leer(const fs::path& ruta, int fs) {
  auto m = pcm(ruta, 0.0, std::nullopt, fs);
  if (!m) throw std::runtime_error("fixtura: no se pudo leer " + ruta.string());
  return *m;
}

}  // namespace velandra::prueba
