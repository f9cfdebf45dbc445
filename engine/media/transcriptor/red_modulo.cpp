// The speech recogniser's LibTorch network, loaded on demand by `transcriptor::red`.
#include <torch/torch.h>

#include "plataforma/modulos.h"
#include "transcriptor/transcriptor.h"
#include "transcriptor/whisper.h"

// The network is built by ModeloWhisper but leaves as a unique_ptr to the Modelo base, so the
// caller owns it and needs only that interface.
RUVO_ENTRADA(transcriptor::FirmaDesdeCarpeta, transcriptor_desde_carpeta)
std::unique_ptr<transcriptor::Modelo> transcriptor_desde_carpeta(const std::filesystem::path& carpeta,
                                                                 std::int64_t semilla) {
  return transcriptor::ModeloWhisper::desde_carpeta(carpeta, semilla);
}

RUVO_ENTRADA(transcriptor::FirmaFijarHilos, transcriptor_fijar_hilos) void transcriptor_fijar_hilos(int hilos) {
  // The count must be positive, since LibTorch rejects zero or less; it governs parallelism inside
  // operators.
  at::set_num_threads(hilos);
}

RUVO_ENTRADA(transcriptor::FirmaHilos, transcriptor_hilos) int transcriptor_hilos() { return at::get_num_threads(); }
