// Where the external tools ffmpeg and ffprobe are, and the checks a long job runs at its start:
// both tools present, the data files the work opens present, the local models loadable. A failed check ends the run with one message
// (SalidaPedida). The person detector and the speech model belong to upper modules, whose loaders
// the caller of the check hands in; without them the built-in defaults apply.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace herramientas {

// Asks the whole process to end with `mensaje`; the entry reports it as its internal error
// "el motor terminó con código " + codigo, followed by ": " + mensaje when there is one, and a
// program without an entry writes the message to its error output and ends with `codigo`.
struct SalidaPedida : std::exception {
  SalidaPedida(std::string m, int c = 1) : mensaje(std::move(m)), codigo(c) {}
  const char* what() const noexcept override { return mensaje.c_str(); }
  std::string mensaje;
  int codigo = 1;
};

// Full path of tool `nombre`: the file in RUVO_FFMPEG_DIR when that folder holds it (exactly as
// formed, a relative folder stays relative), else the first executable of that name on PATH.
std::optional<std::string> binario(const std::string& nombre);
// What binario gives, or `nombre` itself.
std::string ruta(const std::string& nombre);

// The model check's exit request: the models that could not be loaded, with the data of the
// catalogue's model error for an entry that reports one (`carpeta`: the folder the speech model
// was looked for in; `archivo`: the person detector's weights file).
struct ModelosFallidos : SalidaPedida {
  ModelosFallidos(std::string m, Json d) : SalidaPedida(std::move(m)), datos(std::move(d)) {}
  Json datos;
};

// Returns when ffmpeg and ffprobe are both found; else throws SalidaPedida naming the missing.
void verificar();

// A data file the engine's work cannot go without, and the Debian package that brings it.
struct ArchivoNecesario {
  std::string nombre;  // what it is, as the message names it ("el detector de caras de OpenCV")
  std::filesystem::path ruta;
  std::string paquete;
};
// Returns when every file is a readable regular file; else throws SalidaPedida naming each
// missing file with its path and the packages to install.
void verificar_archivos(const std::vector<ArchivoNecesario>& archivos);

// Loads the person detector once per process and keeps it (throws on failure). The built-in
// default, OpenCV's HOG people detector, loads nothing; with RUVO_RFDETR set it is a failure
// (no loader for the weights in this program).
using CargadorDetector = std::function<void()>;
// Loads the speech model `modelo` and drops it (throws on failure). The built-in default only
// finds the model's files (falta_en_whisper) in its folder (carpeta_whisper).
using CargadorWhisper = std::function<void(const std::string& modelo)>;
// The kind name of an upper module's own error (nullopt: not one of its errors).
using NombradorError = std::function<std::optional<std::string>(const std::exception& e)>;
// The upper modules' loaders the model check tries; an empty one: the built-in default.
struct CargadoresModelos {
  CargadorDetector detector;
  CargadorWhisper whisper;
  // Names the kinds of the loaders' own errors in the check's message, before tipo_error does;
  // empty: tipo_error alone.
  NombradorError nombre_error;
  // The model file a loader's own error is about (nullopt: none named); empty: none ever.
  NombradorError archivo_error;
};

// Loads the person detector (when `detector`; else only tests the RUVO_RFDETR weights file) and,
// when `whisper` names a model, the speech model of that name, each with its loader in
// `cargadores`. Throws ModelosFallidos naming every failure, what the loader said of it and
// where the model goes (nothing is ever downloaded). An interruption or an exit request
// raised while loading passes through.
void verificar_modelos(const std::optional<std::string>& whisper = std::nullopt, bool detector = true,
                       const CargadoresModelos& cargadores = {});

// The process's table of error names: upper modules name the kinds of their own errors for
// tipo_error (nullopt: not mine).
void registrar_nombre_error(NombradorError nombrador);

// Short name of the kind of `e` as the check's message shows it ("FileNotFoundError",
// "PermissionError", "OSError", "ValueError", "RuntimeError", ...).
std::string tipo_error(const std::exception& e);

}  // namespace herramientas
