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
// A file system mounted read-only.
inline bool solo_lectura(const std::error_code& e) noexcept { return e == std::errc::read_only_file_system; }
// The memory the system hands out is exhausted.
inline bool sin_memoria(const std::error_code& e) noexcept { return e == std::errc::not_enough_memory; }
// A thread that could not start (std::thread's refusal, in the generic category): the memory for
// its stack, or the threads the system gives, ran out. A lock held elsewhere (the system's EAGAIN
// of a call that would wait) is not one.
inline bool hilo_sin_recursos(const std::error_code& e) noexcept {
  return e.category() == std::generic_category() && e == std::errc::resource_unavailable_try_again;
}
// Something other than what a path must name stands at it: a folder where a file goes or a file
// where a folder goes, a socket, a FIFO or a device, a loop of links, a file past its bound or
// not text (ArchivoRegular's and leer_texto's refusals among them).
inline bool otra_cosa_en_su_lugar(const std::error_code& e) noexcept {
  for (const std::errc c : {std::errc::is_a_directory, std::errc::not_a_directory, std::errc::file_exists,
                            std::errc::directory_not_empty, std::errc::invalid_argument,
                            std::errc::no_such_device_or_address, std::errc::too_many_symbolic_link_levels,
                            std::errc::file_too_large, std::errc::illegal_byte_sequence})
    if (e == c) return true;
  return false;
}

inline bool sin_proceso(const std::system_error& e) noexcept { return sin_proceso(e.code()); }
inline bool no_regular(const std::system_error& e) noexcept { return no_regular(e.code()); }
inline bool demasiado_grande(const std::system_error& e) noexcept { return demasiado_grande(e.code()); }
inline bool sin_permiso(const std::system_error& e) noexcept { return sin_permiso(e.code()); }
inline bool bloqueado(const std::system_error& e) noexcept { return bloqueado(e.code()); }
inline bool no_existe(const std::system_error& e) noexcept { return no_existe(e.code()); }

}  // namespace plataforma
