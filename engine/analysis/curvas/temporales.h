// Temporary folders for the 640 px person views: one per people stage or catch-up, made in the
// user's temporary folder (TMPDIR when set) with access for its owner only, named
// "ruvo-personas-<pid>-<suffix>", and kept in a process-wide set so that the pause path can
// delete them before the process ends. Folders of dead processes are swept at the start of an
// analysis, by the next creation and at the end of a process that made one; a worker process's
// own go at its end.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace curvas {

namespace fs = std::filesystem;

inline constexpr const char* PREFIJO_PERSONAS = "ruvo-personas-";

// Sweeps dead processes' folders, then creates a new empty folder for this process and records
// it. A failed creation throws std::system_error; the sweep stays done.
std::string carpeta_temporal();
// Deletes the folders that processes now gone left in the temporary folder (one killed in the
// middle of its people stage), never failing.
void barrer_temporales();
// Whether a process with that id exists (a refused probe counts as existing).
bool _vivo(long long pid);
// Deletes the folder and its content (never following links, ignoring errors) and forgets it.
void borrar_temporal(const fs::path& carpeta);
// Deletes every folder this process made and has not deleted yet.
void borrar_temporales();
std::set<std::string> _temporales();

// Where the folders go: TMPDIR when set and not empty, else /tmp.
fs::path _dir_temporal();
// Deletes the sweepable folders in `dir`: real directories (not links) of this user, named with
// the prefix and a process id that no longer exists.
void _barrer(const fs::path& dir);

}  // namespace curvas
