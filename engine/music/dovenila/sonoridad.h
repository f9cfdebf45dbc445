// The loudness of decoded songs in the engine: integrated loudness after BS.1770 (K-weighting,
// 400-ms blocks every 100 ms, the -70 LUFS and the 10-LU gates), true peak on the samples four
// times oversampled, and the true-peak limiter of the loudness copies with the gain that brings a
// song through it to a loudness. Samples are interleaved floats of one or more channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dovenila::sonoridad {

// The highest true-peak magnitude of each run of this many frames, kept for the limiter.
inline constexpr std::size_t kTramoPico = 4;

// Takes the samples in pieces of any length (a piece may end inside a frame).
class Medidor {
 public:
  // With `picos`, the highest true-peak magnitude of each kTramoPico frames is appended to it;
  // without `con_pico`, the loudness alone (pico() is then -infinity).
  Medidor(int tasa, int canales, std::vector<float>* picos = nullptr, bool con_pico = true);
  ~Medidor();
  Medidor(const Medidor&) = delete;
  Medidor& operator=(const Medidor&) = delete;

  void agregar(std::span<const float> muestras);
  // Integrated loudness, LUFS; -infinity when no block passes the gates.
  double lufs();
  // True peak, dBTP; -infinity for digital silence.
  double pico();

 private:
  struct Estado;
  Estado* e_;
  void cerrar();
};

// One pass of the measure over a whole song.
struct Medida {
  double lufs, pico;
};
Medida medir(std::span<const float> muestras, int tasa, int canales, std::vector<float>* picos = nullptr);

// The limiter: where `ganancia_db` would lift a sample's true peak (`picos`, one value per
// kTramoPico frames, as Medidor keeps them) over `techo_db`, the gain is lowered there: a
// look-ahead minimum smoothed over the look-ahead, so the gain reaches its value before the peak,
// then a release back to the whole gain. Returns the loudness (LUFS) of the limited song; with
// `aplicar`, the samples are replaced by it.
double limitar(std::span<float> muestras, int tasa, int canales, std::span<const float> picos, double ganancia_db,
               double techo_db, bool aplicar);

// The gain (dB) that brings the song through the limiter at `techo_db` to `objetivo` LUFS, from
// the whole-song measure `m`, between the most gain with no peak held and `tope_db`. When even
// `tope_db` falls short, the least gain that comes within 0.2 LU of what `tope_db` gives; its
// loudness in `lufs`.
struct Ganancia {
  double db, lufs;
};
Ganancia ganancia_limitada(std::span<float> muestras, int tasa, int canales, std::span<const float> picos,
                           const Medida& m, double objetivo, double techo_db, double tope_db);

}  // namespace dovenila::sonoridad
