/*
 * Gives a document's audio files their identity and writes their master clips. registrar reads a
 * file's WAV header on its first appearance, fixes its id and its length in frames, and hands that
 * stored entry to later callers. _maestro_audio registers through the same path, so clips that
 * refer to the file by id agree with it whichever comes first. medida has to be called before the
 * first registration to have an effect.
 */
#include "lurdeco/audio.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "herramientas/sondeo.h"
#include "lurdeco/tablas.h"
#include "plataforma/texto.h"

namespace lurdeco {

namespace fs = std::filesystem;

std::string uri_archivo(const fs::path& ruta) {
  if (!ruta.is_absolute()) throw std::invalid_argument("ruta relativa sin URI de archivo: " + ruta.string());
  return "file://" + plataforma::por_ciento(ruta.native());
}

// The fallback length counts only when no header comes back, whether the reader returns nothing or
// throws; a readable header wins even if dur_respaldo is longer.
InfoAudio _info_audio(const fs::path& ruta, double dur_respaldo) {
  try {
    if (auto c = herramientas::leer_cabecera_wav(ruta)) return {c->segundos, c->sr, c->canales};
  } catch (const std::exception&) {
  }
  return {dur_respaldo, 48000, 2};
}

RegistroAudio::RegistroAudio() : contador_(std::make_shared<long long>(0)) {}

RegistroAudio RegistroAudio::otro() const {
  RegistroAudio r;
  r.contador_ = contador_;
  return r;
}

// Normalises by text alone, so "/a/./b.wav" and "/a/b.wav" share an entry, while two links to one
// file stay apart.
std::string RegistroAudio::clave(const fs::path& ruta) { return ruta.lexically_normal().string(); }

const EntradaAudio& RegistroAudio::registrar(const fs::path& ruta, double seq_fps, double dur_respaldo) {
  const std::string k = clave(ruta);
  // The first registration settles tf: a later call with another seq_fps or fallback gets the same
  // entry back.
  if (auto it = entradas_.find(k); it != entradas_.end()) return it->second;
  if (dur_respaldo == 0) {
    if (auto m = medidas_.find(k); m != medidas_.end()) dur_respaldo = m->second;
  }
  const InfoAudio info = _info_audio(k, dur_respaldo);
  const long long cuadros = s2f(info.segundos, seq_fps);
  // The counter is shared with registries made by otro(), so it may be ahead of this one's size. A
  // length of 0 frames is raised to 1 and leaves conocida false.
  EntradaAudio e{"audio-" + std::to_string(*contador_ + 1), std::max<long long>(1, cuadros), info.sr, info.canales,
                 cuadros > 0};
  ++*contador_;
  orden_.push_back(k);
  // std::map keeps its elements in place, so the returned reference survives later registrations.
  return entradas_.emplace(k, std::move(e)).first->second;
}

void RegistroAudio::medida(const fs::path& ruta, double segundos) { medidas_[clave(ruta)] = segundos; }

const EntradaAudio* RegistroAudio::buscar(const fs::path& ruta) const {
  auto it = entradas_.find(clave(ruta));
  return it == entradas_.end() ? nullptr : &it->second;
}

std::string _archivo_audio(RegistroAudio& reg, const fs::path& ruta, double seq_fps, double dur_respaldo) {
  return reg.registrar(ruta, seq_fps, dur_respaldo).fid;
}

std::string _maestro_audio(RegistroAudio& reg, const fs::path& ruta, const std::string& nombre, double seq_fps,
                           double dur_respaldo) {
  // Taken first, so a relative path throws before it can use up an id.
  const std::string uri = uri_archivo(ruta);
  const EntradaAudio& e = reg.registrar(ruta, seq_fps, dur_respaldo);
  const std::string rb = rate_block(seq_fps);
  const std::string tf = std::to_string(e.tf);
  const std::string n = _x(nombre);
  const auto l = [](int sangria, const std::string& texto) { return std::string(size_t(sangria), ' ') + texto; };
  const std::vector<std::string> lineas = {
      l(6, "<clip id=\"maestro-" + e.fid + "\">"),
      l(8, "<name>" + n + "</name>"),
      l(8, "<duration>" + tf + "</duration>"),
      l(8, rb),
      l(8, "<in>-1</in><out>-1</out>"),
      l(8, "<media>"),
      l(10, "<audio><track>"),
      l(12, "<clipitem id=\"maestro-c-" + e.fid + "\">"),
      l(14, "<name>" + n + "</name>"),
      l(14, "<duration>" + tf + "</duration>"),
      l(14, rb),
      l(14, "<in>-1</in><out>-1</out>"),
      l(14, "<start>0</start><end>" + tf + "</end>"),
      l(14, "<file id=\"" + e.fid + "\">"),
      l(16, "<name>" + _x(ruta.filename().string()) + "</name>"),
      l(16, "<pathurl>" + uri + "</pathurl>"),
      l(16, "<duration>" + tf + "</duration>"),
      l(16, rb),
      l(16, "<media><audio>"),
      l(18, "<samplecharacteristics><depth>24</depth><samplerate>" + std::to_string(e.sr) +
                "</samplerate></samplecharacteristics>"),
      l(18, "<channelcount>" + std::to_string(e.canales) + "</channelcount>"),
      l(16, "</audio></media>"),
      l(14, "</file>"),
      l(14, "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>"),
      l(12, "</clipitem>"),
      l(10, "</track></audio>"),
      l(8, "</media>"),
      l(6, "</clip>"),
  };
  std::string salida;
  for (size_t i = 0; i < lineas.size(); ++i) {
    if (i) salida += '\n';
    salida += lineas[i];
  }
  return salida;
}

}  // namespace lurdeco
