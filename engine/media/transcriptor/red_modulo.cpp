// Installer of the speech recogniser's LibTorch network, loaded on demand by `transcriptor::red`.
#include <torch/torch.h>

#include "plataforma/modulos.h"
#include "transcriptor/transcriptor.h"
#include "transcriptor/whisper.h"

RUVO_MODULO(transcriptor_red) {
  transcriptor::MotorRed r;
  r.desde_carpeta = [](const std::filesystem::path& carpeta, std::int64_t semilla) -> std::unique_ptr<transcriptor::Modelo> {
    return transcriptor::ModeloWhisper::desde_carpeta(carpeta, semilla);
  };
  r.fijar_hilos = [](int hilos) { at::set_num_threads(hilos); };
  r.hilos = [] { return at::get_num_threads(); };
  transcriptor::registrar_red(std::move(r));
}
