/*
 * Turns a clip's sound into one level byte per time step and keeps those bytes in shared,
 * append-only pack files. An index entry names its slice as "ondas/<pack>#<start>-<length>", and
 * `guardar_onda` hands out that text. Two other routes rewrite references: migration moves loose
 * files into the current pack, and compaction copies the named slices into the next numbered one.
 * Within the process, a mutex covers choosing a pack and appending to it; between processes, a
 * file lock covers finding the end and writing there.
 */
#include "medios/ondas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <system_error>

#include "filas/sonda.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "medios/ajustes.h"
#include "medios/indice.h"
#include "medios/pcm.h"
#include "medios/sonda.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"

namespace medios {

namespace fs = std::filesystem;

namespace {

using herramientas::miembro;

constexpr int kTasa = 8000;
constexpr double kLimiteFfmpegS = 600.0;

// Every choice of the current pack with its appends, and every copy of a compaction.
std::mutex& cerrojo_ondas() {
  static auto* m = new std::mutex;
  return *m;
}

[[noreturn]] void fallar(const char* que, const fs::path& ruta, int err) {
  throw fs::filesystem_error(que, ruta, std::error_code(err, std::generic_category()));
}

std::string leer_entero(const fs::path& ruta) {
  return plataforma::leer_bytes(ruta);
}

std::string referencia(const std::string& paquete, std::int64_t desde, std::size_t largo) {
  return "ondas/" + paquete + "#" + std::to_string(desde) + "-" + std::to_string(largo);
}

}  // namespace

// `ini` is the picture's start minus the sound's, in seconds. At 8000 samples a second, 0.5 drops
// the first 4000 samples because the sound began earlier, and -0.25 puts 2000 zeros in front.
// Offsets within a millisecond are left alone.
std::vector<std::int16_t> alinear(std::vector<std::int16_t> m, double ini) {
  if (ini > 0.001) {
    auto quitar = static_cast<std::size_t>(std::nearbyint(ini * kTasa));
    // The cut is capped at the sample count, so sound that ends before the picture starts leaves
    // an empty vector.
    m.erase(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(std::min(quitar, m.size())));
  } else if (ini < -0.001 && !m.empty()) {
    auto poner = static_cast<std::size_t>(std::nearbyint(-ini * kTasa));
    m.insert(m.begin(), poner, 0);
  }
  return m;
}

// Maps each block's RMS from -60..0 dB onto 0..255. A block of constant 1000 is about -30.3 dB,
// hence byte 126; anything at or below -60 dB is 0.
std::string niveles(const std::vector<std::int16_t>& muestras) {
  const std::size_t k = static_cast<std::size_t>(kTasa * PASO_ONDA);
  std::string r;
  r.reserve(muestras.size() / k + 1);
  auto nivel = [](float cuadrado_medio) {
    float rms = std::sqrt(cuadrado_medio) / 32768.0f;
    // The floor keeps log10 away from zero: digital silence becomes -200 dB, which the clamp turns
    // into 0.
    float d = 20.0f * std::log10(std::max(rms, 1e-10f));
    float x = std::clamp((d + 60.0f) / 60.0f, 0.0f, 1.0f) * 255.0f;
    return static_cast<char>(static_cast<std::uint8_t>(std::nearbyint(x)));
  };
  for (std::size_t i = 0; i < muestras.size(); i += k) {
    const std::size_t fin = std::min(muestras.size(), i + k);
    double suma = 0.0;
    for (std::size_t j = i; j < fin; ++j) {
      float v = static_cast<float>(muestras[j]);
      suma += static_cast<double>(v * v);
    }
    // Divides by the samples really present, so a short last block is not made to look quieter.
    r.push_back(nivel(static_cast<float>(suma / static_cast<double>(fin - i))));
  }
  return r;
}

// Probes the start times, decodes the sound to 8 kHz samples, lines them up with the picture and
// reduces them to levels. Ordinary failures, the time limit and lack of sound all give nullopt.
std::optional<std::string> onda(const std::string& ruta) {
  try {
    Json j = _sonda(ruta);
    Json a = Json::object();
    if (const Json& fl = miembro(j, "streams"); fl.is_array()) {
      for (const auto& f : fl) {
        if (miembro(f, "codec_type") == "audio") {
          a = f;
          break;
        }
      }
    }
    // The start comes from the first audio stream, or from the container when that stream states
    // none.
    const Json& de_audio = filas::sonda::tiene_inicio(a) ? a : miembro(j, "format");
    const double inicio_audio = numero_de(filas::sonda::inicio_guardado(de_audio));
    const double ini = numero_de(filas::sonda::inicio_guardado(video_de(j))) - inicio_audio;

    PedidoPcm pedido;
    pedido.archivo = ruta;
    pedido.tasa = kTasa;
    pedido.limite_s = kLimiteFfmpegS;
    pedido.errores = true;
    std::vector<std::int16_t> m;
    const auto r = pcm_s16(pedido, [&](std::span<const std::int16_t> b) { m.insert(m.end(), b.begin(), b.end()); });
    if (!r.corrio) return std::nullopt;
    m = alinear(std::move(m), ini);
    // Emptiness is tested after the alignment, so a track cut away entirely counts as having no
    // waveform.
    if (r.vencido || r.codigo != 0 || m.empty()) return std::nullopt;
    return niveles(m);
  } catch (const plataforma::Interrupcion&) {
    // Interruptions and exit requests pass on ahead of the general handler; otherwise stopping the
    // run could look like a clip that has no waveform.
    throw;
  } catch (const herramientas::SalidaPedida&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The whole name must match, so "ondas-7.u8" gives 7 while the compaction's "ondas-7.parcial.u8"
// gives nullopt and is never chosen as a pack. A number too large for long long gives nullopt as
// well.
std::optional<long long> _gen_ondas(const std::string& nombre) {
  static const std::regex re(R"(ondas-(\d+)\.u8)");
  std::smatch m;
  if (!std::regex_match(nombre, m, re)) return std::nullopt;
  try {
    return std::stoll(m[1].str());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The highest number wins, so appends move to a compacted pack as soon as it has its final name.
// An empty or unreadable folder yields "ondas-1.u8".
std::string _paquete_ondas(const fs::path& carpeta) {
  long long mayor = 0;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (auto g = _gen_ondas(it->path().filename().string()); g && *g > mayor) mayor = *g;
  }
  return "ondas-" + std::to_string(mayor > 0 ? mayor : 1) + ".u8";
}

// Returns the offset where `datos` begins, which is the pack's size before the write: adding 120
// bytes to a 500-byte pack returns 500. If a write fails midway, its bytes stay in the pack with
// no reference to them.
std::int64_t _agregar_ondas(const fs::path& carpeta, const std::string& paquete, const std::string& datos) {
  const fs::path ruta = carpeta / paquete;
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) fallar("open", ruta, errno);
  // Closes the descriptor on every way out, including the throws below.
  struct Cierre {
    int fd;
    ~Cierre() { ::close(fd); }
  } cierre{fd};
  // Another engine process may append to the same pack: its end is read under the file's lock.
  plataforma::bloquear(fd, true);
  struct stat st {};
  if (::fstat(fd, &st) != 0) fallar("fstat", ruta, errno);
  const std::int64_t desde = st.st_size;
  if (!plataforma::escribir_entero(fd, datos)) fallar("write", ruta, errno);
  return desde;
}

// One hold of the mutex spans both the choice of pack and the append, so no other thread's append
// or compaction copy falls between them. The slice is on disk before its reference exists.
std::string guardar_onda(const fs::path& data_folder, const std::string& /*k*/, const std::string& datos) {
  const fs::path carpeta = data_folder / "ondas";
  fs::create_directory(carpeta);
  std::lock_guard<std::mutex> g(cerrojo_ondas());
  const std::string paquete = _paquete_ondas(carpeta);
  const std::int64_t desde = _agregar_ondas(carpeta, paquete, datos);
  return referencia(paquete, desde, datos.size());
}

// A reference with a range needs the pack to reach the slice's end: "#500-120" requires at least
// 620 bytes. One without a range only needs its file to exist.
bool onda_lista(const fs::path& data_folder, const Json& ref) {
  if (!ref.is_string() || ref.get_ref<const std::string&>().empty()) return false;
  auto p = herramientas::partir_ref(ref.get_ref<const std::string&>());
  struct stat st {};
  if (::stat((data_folder / p.ruta).c_str(), &st) != 0) return false;
  if (!p.desde) return true;
  return *p.desde + *p.largo <= static_cast<std::int64_t>(st.st_size);
}

// Moves waveforms still kept one per file into the current pack. The order is append, save the
// index, then delete, so at each moment the saved index names data that is still there.
int migrar_ondas(const fs::path& data_folder, const std::function<bool()>& vivo) {
  Json idx = leer(data_folder);
  std::vector<std::string> sueltas;  // index keys
  for (const auto& [ruta, e] : idx.items()) {
    const Json& o = miembro(e, "onda");
    if (!o.is_string() || o.get_ref<const std::string&>().empty()) continue;
    // A reference with a range already points into a pack.
    if (herramientas::partir_ref(o.get_ref<const std::string&>()).desde) continue;
    std::error_code ec;
    if (fs::is_regular_file(data_folder / o.get<std::string>(), ec)) sueltas.push_back(ruta);
  }
  if (sueltas.empty()) return 0;

  std::vector<fs::path> contadas;
  {
    const fs::path carpeta = data_folder / "ondas";
    std::lock_guard<std::mutex> g(cerrojo_ondas());
    const std::string paquete = _paquete_ondas(carpeta);
    for (const auto& ruta : sueltas) {
      Json& e = idx[ruta];
      const fs::path suelta = data_folder / e["onda"].get<std::string>();
      const std::string datos = leer_entero(suelta);
      if (!datos.empty()) {
        e["onda"] = referencia(paquete, _agregar_ondas(carpeta, paquete, datos), datos.size());
      } else {
        // An empty loose file holds no levels, so the entry loses its reference; the file is still
        // deleted and counted.
        e["onda"] = nullptr;
      }
      contadas.push_back(suelta);
    }
  }
  // Stopping here leaves the saved index and the loose files as they were. The bytes already
  // appended remain unnamed until a compaction leaves them behind.
  if (!vivo()) return 0;
  guardar_indice(data_folder, idx);
  for (const auto& f : contadas) {
    std::error_code ec;
    fs::remove(f, ec);
    // macOS keeps extended attributes in such "._" companions on disks that cannot store them; a
    // missing one is ignored.
    fs::remove(f.parent_path() / ("._" + f.filename().string()), ec);
  }
  return static_cast<int>(contadas.size());
}

// Rewrites the pack when too much of it is named by no entry. Only `idx` in memory gets the new
// references and the old pack stays on disk, so the caller must save the index before that file
// goes.
void _compactar_ondas(const fs::path& d, Json& idx) {
  std::set<std::string> paquetes;
  for (const auto& [ruta, e] : idx.items()) {
    const Json& o = miembro(e, "onda");
    if (!o.is_string() || o.get_ref<const std::string&>().empty()) continue;
    auto p = herramientas::partir_ref(o.get_ref<const std::string&>());
    if (p.desde) paquetes.insert(p.ruta);
  }
  // With slices spread over several packs, or none, nothing is done.
  if (paquetes.size() != 1) return;
  const std::string actual = *paquetes.begin();
  struct stat st {};
  if (::stat((d / actual).c_str(), &st) != 0) return;
  const std::int64_t tamano = st.st_size;

  // A set, so a slice shared by several entries is counted and copied once; its order also makes
  // the copy run forward through the old pack.
  std::set<std::pair<std::int64_t, std::int64_t>> tajadas;
  for (const auto& [ruta, e] : idx.items()) {
    const Json& o = miembro(e, "onda");
    if (!o.is_string()) continue;
    auto p = herramientas::partir_ref(o.get_ref<const std::string&>());
    if (p.desde && p.ruta == actual) tajadas.insert({*p.desde, *p.largo});
  }
  std::int64_t nombrados = 0;
  for (const auto& [desde, largo] : tajadas) nombrados += largo;
  const double sin_nombre = static_cast<double>(tamano - nombrados);
  // The unnamed bytes must exceed both the fixed minimum and the given share of the pack, so small
  // packs and small losses are not worth a copy.
  if (sin_nombre <= std::max(static_cast<double>(COMPACTAR_DESDE), COMPACTAR_PARTE * static_cast<double>(tamano))) return;

  auto gen = _gen_ondas(fs::path(actual).filename().string());
  if (!gen) return;  // not a pack written by this module
  const std::string nuevo = "ondas-" + std::to_string(*gen + 1) + ".u8";
  const fs::path carpeta = d / "ondas";
  const fs::path parcial = carpeta / ("ondas-" + std::to_string(*gen + 1) + ".parcial.u8");

  // Old slice to new start. Slices 0-100 and 600-50 are written back to back, so they map to 0 and
  // 100.
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> nuevo_desde;
  try {
    {
      std::lock_guard<std::mutex> g(cerrojo_ondas());
      std::ifstream viejo(d / actual, std::ios::binary);
      if (!viejo) fallar("open", d / actual, errno ? errno : EIO);
      std::ofstream sale(parcial, std::ios::binary | std::ios::trunc);
      if (!sale) fallar("open", parcial, errno ? errno : EIO);
      std::int64_t escrito = 0;
      std::string buf;
      for (const auto& t : tajadas) {
        plataforma::comprobar_interrupcion();
        // A short read sets the stream's fail bit, which would make the next seek fail.
        viejo.clear();
        viejo.seekg(t.first);
        buf.assign(static_cast<std::size_t>(t.second), '\0');
        viejo.read(buf.data(), t.second);
        const std::streamsize n = viejo.gcount();
        nuevo_desde[t] = escrito;
        sale.write(buf.data(), n);
        if (!sale) fallar("write", parcial, EIO);
        escrito += n;
      }
      sale.close();
      if (!sale) fallar("close", parcial, EIO);
    }
    // The final name appears only after the partial file was closed without error, so a
    // half-written pack is never picked up by number.
    plataforma::reemplazar(parcial, carpeta / nuevo);
  } catch (...) {
    std::error_code ec;
    fs::remove(parcial, ec);
    throw;
  }
  // References are changed only once the new pack is in place; a throw before this point leaves
  // `idx` untouched.
  for (auto& [ruta, e] : idx.items()) {
    if (!e.is_object() || !e.contains("onda")) continue;
    Json& o = e["onda"];
    if (!o.is_string()) continue;
    auto p = herramientas::partir_ref(o.get_ref<const std::string&>());
    if (!p.desde || p.ruta != actual) continue;
    o = "ondas/" + nuevo + "#" + std::to_string(nuevo_desde.at({*p.desde, *p.largo})) + "-" + std::to_string(*p.largo);
  }
}

}  // namespace medios
