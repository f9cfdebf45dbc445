// Label colours of the editing host: the user's 16 label colours from the connector's
// etiquetas.json, matched in CIE Lab to the application's camera and speech colours, and the
// project's camera order that gives each camera its colour. Nothing here stops the export:
// every failure ends in the fixed names.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lurdeco {

// The 16 colour texts of etiquetas.json's `colores` in `carpeta` (the connector mailbox when
// none), or nullopt when the file is missing or broken.
std::optional<std::vector<std::string>> leer_etiquetas_premiere(
    const std::optional<std::filesystem::path>& carpeta = std::nullopt);

struct Lab {
  double L, a, b;
};
// CIE L*a*b* (D65) of "#RRGGBB" (any number of leading "#"). Throws std::invalid_argument.
Lab _lab(const std::string& hex_);

// One factory label name per requested colour (highest priority first): the nearest free label
// position, grey ones last; nullopt once every position is taken.
std::vector<std::optional<std::string>> asignar_etiquetas(const std::vector<std::string>& colores,
                                                          const std::vector<std::string>& etiquetas);

struct Asignacion {
  std::string discurso;
  std::array<std::string, 10> camaras;
};
// The assignment of the user's colours in mailbox `carpeta`, computed once per folder and process.
std::optional<Asignacion> _asignacion_de(const std::filesystem::path& carpeta);
// _asignacion_de of the connector mailbox, nullopt when it cannot be had.
std::optional<Asignacion> _asignacion();

// Label name of a camera by its place in `orden` (a camera not in it is camera A); "" for an
// empty id or a place from 10 on.
std::string color_camara(const std::string& camera_id, const std::vector<std::string>& orden);
// Label name of speech clips.
std::string color_discurso();

// Camera ids of the project in `carpeta` in project order; nullopt for no cameras or when the
// manifest cannot be read (a console line unless it is simply not there).
std::optional<std::vector<std::string>> orden_del_proyecto(const std::filesystem::path& carpeta);

}  // namespace lurdeco
