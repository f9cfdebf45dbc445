// The project files a command reads or replaces, looked at before it writes anything.
#pragma once

#include <filesystem>
#include <initializer_list>

namespace ruvo {

// "proyecto_danado" naming the first of `archivos` (paths inside the project folder `d`) that has a
// folder in its place: it cannot be read, nor a new file take that place, and what the command
// wrote before it would be told as done. Nothing else in the place of a file stops it (a new file
// replaces it).
void reemplazables(const std::filesystem::path& d, std::initializer_list<const char*> archivos);

}  // namespace ruvo
