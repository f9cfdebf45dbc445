// Which top-level entries of a project folder the program made and which hold the user's own
// decisions, and the probe of a lock file held by a live process.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace proyecto {

// The 47 names the program creates directly in a project folder.
const std::set<std::string>& DEL_PROGRAMA();
// The 15 names that hold what the user decided, declared or taught.
const std::set<std::string>& DEL_USUARIO();

// Program-made: a name of DEL_PROGRAMA, or one of them followed by ".tmp" once.
bool _del_programa(const std::string& nombre);

// Whether another process holds the flock of the existing file `ruta`. Never creates the file;
// every operating-system error answers false.
bool _tomado(const std::filesystem::path& ruta);

}  // namespace proyecto
