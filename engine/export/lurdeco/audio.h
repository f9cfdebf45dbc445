// Audio files of one timeline document: what a file's WAV header says (never its samples), the
// registry that gives every audio file one id "audio-N" and one length, and the master clip that
// is the only full definition of a file in the document. Also the file URI used for every
// <pathurl>, audio and video alike.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lurdeco {

// "file://" + the absolute path, every byte other than ASCII letters, digits and "/_.-~" as
// %XX (upper-case hex), so a file name that is no UTF-8 keeps its bytes. Throws
// std::invalid_argument for a relative path.
std::string uri_archivo(const std::filesystem::path& ruta);

struct InfoAudio {
  double segundos;
  long long sr;
  long long canales;
};
// Length, sample rate and channels from the file's RIFF/WAVE header (integer PCM, plain or
// extensible, `fmt ` before `data`); (dur_respaldo, 48000, 2) when the header cannot be read.
// A `data` size of 0, 0xFFFFFFFF or past the end of the file counts the bytes present.
InfoAudio _info_audio(const std::filesystem::path& ruta, double dur_respaldo = 0.0);

struct EntradaAudio {
  std::string fid;
  long long tf;  // frames at the document's counting rate, at least 1
  long long sr;
  long long canales;
  bool conocida;  // the length came from the header or the caller, not the 1-frame floor
};

// Registry of a document's audio files, keyed by the lexical form of the path. Registries made
// with `otro()` share the id counter, so no id is handed out twice in one document.
class RegistroAudio {
 public:
  RegistroAudio();
  // An empty registry that draws its ids from this one's counter.
  RegistroAudio otro() const;

  // The id of `ruta`, registering it on its first appearance (later calls change nothing).
  const EntradaAudio& registrar(const std::filesystem::path& ruta, double seq_fps, double dur_respaldo = 0.0);
  // The length the records measured for `ruta`: the fallback of a registration that brings none,
  // so a recording the header does not describe keeps its length whoever registers it first.
  void medida(const std::filesystem::path& ruta, double segundos);
  // The entry of `ruta`, or nullptr.
  const EntradaAudio* buscar(const std::filesystem::path& ruta) const;
  // Keys in order of registration.
  const std::vector<std::string>& orden() const { return orden_; }
  size_t size() const { return entradas_.size(); }

  static std::string clave(const std::filesystem::path& ruta);

 private:
  std::shared_ptr<long long> contador_;
  std::map<std::string, EntradaAudio> entradas_;
  std::map<std::string, double> medidas_;
  std::vector<std::string> orden_;
};

// The file's id in `reg` (registered when new).
std::string _archivo_audio(RegistroAudio& reg, const std::filesystem::path& ruta, double seq_fps,
                           double dur_respaldo = 0.0);
// The master clip of `ruta` ("maestro-audio-N" holding the one full <file id="audio-N">), 28
// lines without a final line feed; registers the file when new.
std::string _maestro_audio(RegistroAudio& reg, const std::filesystem::path& ruta, const std::string& nombre,
                           double seq_fps, double dur_respaldo = 0.0);

}  // namespace lurdeco
