// The viewer copy's pictures made in stretches by ffmpeg children of their own, beside the pass
// (whose child then encodes none), and joined with the copy's sound into the copy: the frames, the
// frame times and the key frames of a copy encoded in one run, the index at the front.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/subproceso.h"

namespace pasada {

// Seconds of copy each stretch gets at least: a shorter copy is encoded by the pass's own child.
inline constexpr double TRAMO_MINIMO_S = 20.0;

// Stretches of a copy of `duracion` seconds when `nucleos` cores are shared by `lectores` readers:
// one per four cores of this reader's share, at most 4 and at most one per TRAMO_MINIMO_S; 1 (the
// copy encoded by the pass's own child) where that gives fewer than 2.
int tramos_de_copia(double duracion, int nucleos, int lectores) noexcept;

// Bits a decoded pixel costs at most in a source whose copy is made in stretches. Each stretch
// decodes its part of the file again: on sparse pictures (cheap to decode) that costs little and
// frees the pass's child from the encoding; on denser ones (a camera's footage) the second decode
// costs more CPU than the pass's encoding, and the copy stays in the pass.
inline constexpr double BITS_POR_PIXEL_TRAMOS = 0.12;

// Whether a source of `bits_s` bit/s with `ancho` x `alto` pictures at `fps` a second is cheap
// enough to decode for its copy to be made in stretches (at most BITS_POR_PIXEL_TRAMOS a decoded
// pixel); false where any of them is unknown (0).
bool decodificacion_barata(double bits_s, int ancho, int alto, double fps) noexcept;

// Where each of `n` stretches of a copy of `duracion` seconds starts, in seconds from the copy's
// first picture: 0 first, then equal lengths rounded to multiples of CLAVE_CADA_S, increasing.
std::vector<double> cortes_de_tramos(double duracion, int n);

// One stretch of the copy: the source's pictures from `desde` (inclusive) to `hasta` (exclusive;
// none: to the end) seconds from the copy's first picture, the first stretch also taking any
// picture before it.
struct Tramo {
  std::string entrada;           // what follows "-i"
  std::string cadena;            // the copy's chain from the decoded picture (Comando::cadena_aparte)
  double inicio = 0;             // the copy's first picture in the file's time (DimsCrudas::inicio)
  long long base = 0;            // the source's time base 1/base (DimsCrudas::base)
  double desde = 0;
  std::optional<double> hasta;
  double duracion = 0;           // the copy's length, for the last stretch's key frames
  int hilos = 2;                 // decoder and filter threads
  std::filesystem::path destino;
};

// Timescale of the copy's pictures in an MP4 file made from a source of time base 1/base, as
// ffmpeg's MP4 muxer picks it (base doubled while under 10000).
long long escala_mp4(long long base) noexcept;
// The ffmpeg command that encodes one stretch into an MP4 file of its own.
std::vector<std::string> comando_tramo(const Tramo& t);
// The concat list that puts the stretch files `archivos` (starting at the `cortes` of the copy
// whose first picture is at `inicio` in the file's time) one after the other, each picture at its
// own time.
std::string lista_de_tramos(const std::vector<std::filesystem::path>& archivos, const std::vector<double>& cortes,
                            double inicio);
// The copy from the stretches listed in `lista` and the copy's sound `sonido` (none: no sound),
// packets and timestamps as they are, index at the front.
std::vector<std::string> comando_union_tramos(const std::filesystem::path& lista,
                                              const std::optional<std::filesystem::path>& sonido,
                                              const std::filesystem::path& destino);

// Runs a copy's join `argv` (ffmpeg, no output kept) for at most `limite_s` seconds; false when
// it failed, ran out of time or could not start. A pause or cancel ends it, calls `al_cortar` (to
// remove what it left) and throws plataforma::Interrupcion.
bool correr_union(const std::vector<std::string>& argv, double limite_s, const std::function<void()>& al_cortar);

// The children encoding the stretches of one copy, and their files. The destructor ends the
// children still running and removes the stretch files and the list.
class TramosCopia {
 public:
  // Starts one child per stretch from `modelo` (its entrada, cadena, inicio, base, duracion and
  // hilos) at `cortes`, each writing next to the partial copy `parcial`. Throws std::system_error
  // when ffmpeg cannot be started (the children started are ended).
  TramosCopia(const Tramo& modelo, const std::vector<double>& cortes, const std::filesystem::path& parcial);
  ~TramosCopia();
  TramosCopia(const TramosCopia&) = delete;
  TramosCopia& operator=(const TramosCopia&) = delete;

  // Ends every child still running.
  void matar() noexcept;
  // Waits for every child, `limite_s` seconds in all; true when each ended by itself with status
  // 0. A pause or cancel request ends every child and throws plataforma::Interrupcion.
  bool esperar(double limite_s);
  // Joins the stretches (each child ended well) and `sonido` into `destino`; false when a child or
  // the join failed or ran out of `limite_s`. A pause or cancel request ends the join, removes
  // `destino` and throws plataforma::Interrupcion.
  bool unir(const std::optional<std::filesystem::path>& sonido, const std::filesystem::path& destino, double limite_s);
  // Removes the stretch files and the list.
  void quitar() noexcept;

  const std::vector<std::filesystem::path>& archivos() const noexcept { return _archivos; }
  const std::filesystem::path& lista() const noexcept { return _lista; }
  // Process ids of the children still running.
  std::vector<pid_t> pids() const;

 private:
  std::vector<double> _cortes;
  double _inicio = 0;
  std::vector<std::filesystem::path> _archivos;
  std::filesystem::path _lista;
  std::vector<plataforma::Proceso> _hijos;
  bool _bien = false;  // every child ended by itself with status 0
};

}  // namespace pasada
