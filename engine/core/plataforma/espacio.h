// The process's address space when it is bounded (RLIMIT_AS, as `ulimit -v` or `prlimit --as`
// set it): what is left of it, whether a size still fits, and the numeric libraries' threads
// kept to one, whose start-up buffers (one of over 128 MB per thread, asked for again without
// end when refused) would otherwise not fit, and the last resort of a process the allocator
// gave up on. Unbounded, nothing here changes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace plataforma {

// Memory that ran out where no allocation threw it (a module that could not be mapped, no room
// left to map one): caught as std::bad_alloc, its cause in what().
class SinMemoria : public std::bad_alloc {
 public:
  explicit SinMemoria(std::string motivo) : motivo_(std::move(motivo)) {}
  const char* what() const noexcept override { return motivo_.c_str(); }

 private:
  std::string motivo_;
};

// The bound on the address space in bytes, or nullopt when there is none.
std::optional<std::uint64_t> tope_espacio();
// Whether `bytes` more of address space can be mapped now: the room is reserved for a moment
// and let go. Always true without a bound.
bool cabe_en_el_espacio(std::uint64_t bytes) noexcept;
// Whether a bounded address space has no room left for a thread's stack and a little more: a
// failure that names no cause of its own (a thread that could not start) is then memory that ran out.
bool espacio_agotado() noexcept;
// Whether a failure (or one nested in it) is a resource that ran out: memory (std::bad_alloc, a
// worker's report of one, the system's ENOMEM) or a thread that could not start. Such a failure
// ends the run with the memory error; it never says anything of the file being read.
bool recurso_agotado(std::exception_ptr e) noexcept;
// In a handler: throws the failure being handled again when it is a resource that ran out, so a
// caller that turns failures into "this file cannot be read" lets it through.
void relanzar_agotado();

// Whether a loader's refusal (dlerror's text) is memory that ran out rather than a bad file.
bool carga_sin_memoria(const std::string& motivo) noexcept;

// Whether a child that ended with `codigo` (-N when signal N killed it) after writing `error` ran
// out of memory or threads rather than met a bad input: it says so (the allocator's or the
// loader's words, a thread that could not start), or, under a bounded address space (children
// share it), it aborted or faulted, its frame buffers could not be had, or its own encoder (whose
// settings are the engine's) could not open.
bool hijo_sin_memoria(int codigo, std::string_view error) noexcept;

// Under a bounded address space, the end of a process the allocator gave up on (an abort, or a
// fault while memory ran out): on SIGABRT, SIGSEGV or SIGBUS the handler kills what the process
// started (its descendants, and the other members of its group when it leads one), writes
// `lineas` to the descriptor `salida()` answers (nothing when -1) and ends the process with
// `codigo`, leaving no core. It only makes system calls. Without a bound nothing is installed and
// false is returned, so a crash stays a crash. Installed again, it replaces the lines. `dichos`,
// when given, answers how many bytes at the head of `lineas` already went out and are left out.
bool final_sin_memoria(std::string lineas, int (*salida)() noexcept, int codigo,
                       std::size_t (*dichos)() noexcept = nullptr);
// The same end now, from normal code (a failure's report that itself found no memory): returns
// only when no last resort is installed.
void acabar_sin_memoria() noexcept;

// Under a bounded address space, the turn of a call into the numeric library (BLAS, as OpenCV's
// products of larger matrices reach it): one caller at a time, so every call reuses the one work
// buffer the library keeps once taken, instead of each concurrent caller asking for a buffer of
// its own (over 128 MB, asked for again without end when refused). The buffer is taken on the
// first turn, or as a module bringing the library is loaded, when the space has room for it;
// without that room the turn throws SinMemoria. Unbounded, no lock is taken.
std::unique_lock<std::mutex> turno_numerico();
// Takes the numeric library's work buffer when the library is in the process, the address space
// is bounded and has room for it; called as a module is loaded, before its threads run.
void preparar_numerica() noexcept;

// First thing in main(): under a bounded address space, the thread variables of OpenMP and
// OpenBLAS are set to 1 and, when the OpenMP runtime already read another value as the program
// loaded, the program is started again in place (argv, the same environment but those). A start
// again that fails leaves the process as it was. Children inherit the variables.
void hilos_en_espacio_acotado(char** argv) noexcept;

}  // namespace plataforma
