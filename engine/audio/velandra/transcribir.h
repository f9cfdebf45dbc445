// Speech recognition of recorder audio: a Whisper transcriber that answers one call at a time
// and runs a batch of calls ahead in worker processes (one call per fresh worker, same model,
// seed and thread count as in the main process, so both give the same text), and the on-disk
// memo `transcripciones.json` that remembers every transcription by file signature and call.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "transcriptor/transcriptor.h"
#include "velandra/clasificar.h"

namespace velandra {

// Loads the model of `nombre`; the seed drives the sampling of the temperature fallback.
using CargaModelo = std::function<std::unique_ptr<transcriptor::Modelo>(const std::string& nombre,
                                                                         std::int64_t semilla)>;

// Where a transcriber's model comes from. Empty: transcriptor::cargar, in this process and in each
// worker of a batch. A program's own loader comes with the start-up of its worker table that loads
// the same model in each worker, a function that calls iniciar_trabajador with that loader; one
// without it runs no batch in workers.
struct CargadorModelo {
  CargaModelo cargar;  // in this process
  std::string inicio;  // the workers' start-up
};

// A Whisper worker's start-up, on the argument the transcriber hands its workers (the model's
// name and the thread count): loads the model through `cargar` (empty: transcriptor::cargar) for
// the worker's calls. The module's own start-up is this with transcriptor::cargar.
void iniciar_trabajador(const std::string& argumento, const CargaModelo& cargar);

// The call key: [ruta, ini, dur, con_segmentos, idioma] as one JSON line.
std::string _clave(const Llamada& ll);
Llamada llamada_de_clave(const std::string& clave);

// {texto, idioma, confianza, segmentos, claridad} of one call: voice-activity filter on, the
// language forced when given, only [ini, ini + dur] when `dur` is neither null nor 0 (`ini` null
// counts as 0). The model is seeded again first.
herramientas::Json _transcribir_con(transcriptor::Modelo& modelo, const Llamada& ll);

// Worker processes for the CPU back end: max(1, min(trabajadores() / 3, trabajadores(2 GB))).
int procesos_whisper();
int _procesos_mlx();

// A failure met for one call in a worker, raised by the later call that asks for it.
class ErrorTranscripcion : public std::runtime_error {
 public:
  ErrorTranscripcion(std::string tipo, const std::string& mensaje)
      : std::runtime_error(mensaje), tipo_(std::move(tipo)) {}
  const std::string& tipo() const noexcept { return tipo_; }

 private:
  std::string tipo_;
};

// The model of a transcriber that loads at its first call did not load (the loader's kind and
// text): its callers let it pass where they skip the failure of one file, so the measurement
// fails with it as it would have failed at the start.
class ModeloNoCargado : public transcriptor::ErrorModelo {
 public:
  using transcriptor::ErrorModelo::ErrorModelo;
};

class TranscriptorWhisper : public Transcriptor {
 public:
  // Loads the model at once (its failure reaches the caller), or with `al_usar` at the first call
  // that needs it (a run that transcribes nothing never reads the model; a failure then is
  // ModeloNoCargado, at that call and every later one), through `cargador`.
  explicit TranscriptorWhisper(std::string nombre, bool al_usar = false, CargadorModelo cargador = {});
  ~TranscriptorWhisper() override;

  herramientas::Json transcribir(const Llamada& ll) override;
  bool tiene_precalcular() const override { return true; }
  // Runs the calls not yet done (repeats dropped) in min(pending, processes) workers and keeps
  // their answers; false without running when fewer than 2 are pending or too few processes
  // (2 on "fw", 1 on "mlx") or its loader has no workers' start-up, and when the pool failed ("Whisper en paralelo falló (…): sigo de
  // a uno"; what came back stays). A pause or cancel request passes on.
  bool precalcular(const std::vector<Llamada>& llamadas, const Avance& avance) override;

  const std::string& nombre() const { return nombre_; }
  // Calls answered ahead and not asked for yet.
  size_t pendientes() const { return hechas_.size(); }

 private:
  void cargar();

  std::string nombre_;
  CargadorModelo cargador_;
  std::unique_ptr<transcriptor::Modelo> modelo_;
  int hilos_ = 0;
  std::exception_ptr fallo_;  // the failure of the load, raised again at every later call
  std::map<std::string, std::pair<bool, herramientas::Json>> hechas_;
};

std::unique_ptr<TranscriptorWhisper> nuevo_transcriptor(const std::string& nombre = "base", bool al_usar = false,
                                                        const CargadorModelo& cargador = {});

// ---- the memo

// "<size>:<mtime in ns>", or none when the file's status cannot be read.
std::optional<std::string> firma(const std::filesystem::path& ruta);

class Memoria : public Transcriptor {
 public:
  // `previas`: path -> record of the previous measurement of the same folder (its whole-file
  // transcriptions seed the memo); `medida_en`: when that measurement was saved: a file
  // modified after it is not seeded.
  Memoria(Transcriptor& envuelto, std::filesystem::path archivo, const herramientas::Json& previas,
          std::string modelo = "base", std::optional<std::filesystem::file_time_type> medida_en = std::nullopt);

  // The memo key text of a call (the file's signature read now).
  std::string clave(const Llamada& ll) const;
  herramientas::Json transcribir(const Llamada& ll) override;
  bool tiene_precalcular() const override { return envuelto_.tiene_precalcular(); }
  bool precalcular(const std::vector<Llamada>& llamadas, const Avance& avance) override;

  const herramientas::Json& memo() const { return mem_; }

 private:
  void guardar();

  Transcriptor& envuelto_;
  std::filesystem::path archivo_;
  std::string motor_;
  herramientas::Json mem_ = herramientas::Json::object();
};

// The memo around `transcribir`, or none when there is none.
std::unique_ptr<Memoria> con_memoria(Transcriptor* transcribir, const std::filesystem::path& archivo,
                                     const herramientas::Json& previas, const std::string& modelo = "base",
                                     std::optional<std::filesystem::file_time_type> medida_en = std::nullopt);

}  // namespace velandra
