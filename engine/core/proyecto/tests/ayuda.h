// Shared pieces of the proyecto tests: a scratch folder per test, generated clips cached for
// the run, and the helper program started as a second process.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "plataforma/subproceso.h"
#include "proyecto/servicios.h"
#include "prueba/carpeta.h"  // Carpeta: a fresh folder removed at the end of the test

namespace prueba {

namespace fs = std::filesystem;
using herramientas::Json;

void escribir(const fs::path& ruta, const std::string& texto);
std::string leer(const fs::path& ruta);
void escribir_json(const fs::path& ruta, const Json& j);

// A generated clip (lavfi testsrc2), cached under RUVO_TEST_MEDIA. `extra` are ffmpeg output
// options (codec, metadata).
fs::path clip(const std::string& nombre, double segundos, int ancho, int alto, const std::string& fps,
              const std::vector<std::string>& extra = {});

// A generated sine tone WAV of `segundos`, cached like the clips.
fs::path sonido(const std::string& nombre, double segundos);

// Child options: standard output captured (and standard error with `error`), or inherited.
plataforma::OpcionesProceso con_salida(bool error = false);
plataforma::OpcionesProceso sin_salida();

// Runs the helper program with `args`; returns its standard output.
std::string ayudante(const std::vector<std::string>& args);

}  // namespace prueba
