// Kinds of operating-system failure that callers tell apart. Every failure of this module is a
// std::system_error (std::filesystem::filesystem_error for paths) with the errno as its code.
#pragma once

#include <system_error>

namespace plataforma {

// No such process: the one sign that a process is gone.
inline bool sin_proceso(const std::error_code& e) noexcept { return e == std::errc::no_such_process; }
// Refused: a process of another user, a file held open.
inline bool sin_permiso(const std::error_code& e) noexcept {
  return e == std::errc::operation_not_permitted || e == std::errc::permission_denied;
}
// A lock held elsewhere (asked without waiting).
inline bool bloqueado(const std::error_code& e) noexcept {
  return e == std::errc::operation_would_block || e == std::errc::resource_unavailable_try_again;
}
// The path does not exist.
inline bool no_existe(const std::error_code& e) noexcept {
  return e == std::errc::no_such_file_or_directory;
}

// A path that names no regular file (a FIFO, a device, a folder), as ArchivoRegular refuses it.
inline bool no_regular(const std::error_code& e) noexcept {
  return e == std::errc::invalid_argument || e == std::errc::is_a_directory;
}
// A file larger than its reader's bound.
inline bool demasiado_grande(const std::error_code& e) noexcept { return e == std::errc::file_too_large; }

inline bool sin_proceso(const std::system_error& e) noexcept { return sin_proceso(e.code()); }
inline bool no_regular(const std::system_error& e) noexcept { return no_regular(e.code()); }
inline bool demasiado_grande(const std::system_error& e) noexcept { return demasiado_grande(e.code()); }
inline bool sin_permiso(const std::system_error& e) noexcept { return sin_permiso(e.code()); }
inline bool bloqueado(const std::system_error& e) noexcept { return bloqueado(e.code()); }
inline bool no_existe(const std::system_error& e) noexcept { return no_existe(e.code()); }

}  // namespace plataforma
