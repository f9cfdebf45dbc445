// Which top-level entries of a project folder the program made and which hold the user's own
// decisions, the probe of a lock file held by a live process, and the sweep of dead temporaries.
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
bool del_programa(const std::string& nombre);

// Whether another process holds the flock of the existing file `ruta`. Never creates the file;
// every operating-system error answers false.
bool _tomado(const std::filesystem::path& ruta);

// Removes the temporaries (`<name>.tmp`, `.<name>.tmp`) at the top of project folder `dir` (a
// folder holding a manifest; any other folder is left alone) that a
// killed writer left: only regular files whose flock nobody holds, re-checked under that lock to
// be the file the path names, and nothing while a live job holds the project (its own writers
// keep temporaries without a lock). Never fails.
void barrer_temporales(const std::filesystem::path& dir);

}  // namespace proyecto
