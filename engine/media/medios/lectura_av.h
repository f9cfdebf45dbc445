// What every reader of media on FFmpeg's libraries in this process shares. Their own messages:
// none from a thread while a `CallarAv` lives on it (the work speaks as its command would with
// "-v quiet"), the libraries' default printing on every other thread; one logging hook for the
// whole process, which every module reading with the libraries installs. And the end of a read
// that waits: a pause or cancel request, or the read's time limit. And the input seek as ffmpeg's
// command makes it.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdint>
#include <limits>

#include "plataforma/interrupcion.h"

namespace medios {

// Installs the hook (again is harmless).
void instalar_registro_av();

class CallarAv {
 public:
  CallarAv();
  ~CallarAv();
  CallarAv(const CallarAv&) = delete;
  CallarAv& operator=(const CallarAv&) = delete;

 private:
  bool antes_;
};

// A format context's interrupt callback over a `LimiteAv` (its opaque pointer): 1 once a pause or
// cancel is pending or `fin` has passed, and then `vencido` tells the time limit.
struct LimiteAv {
  std::chrono::steady_clock::time_point fin;
  bool vencido = false;
};
inline int al_interrumpir_av(void* opaco) {
  auto* l = static_cast<LimiteAv*>(opaco);
  if (plataforma::interrupcion_pendiente()) return 1;
  if (std::chrono::steady_clock::now() >= l->fin) l->vencido = true;
  return l->vencido ? 1 : 0;
}

// The input seek of ffmpeg's command for "-ss" to `instante` (microseconds, the input's start time
// included): where the format seeks by decode time and a stream reorders its frames, 3/23 s
// earlier, for the pictures' decode delay. A seek that fails leaves the input where it is, and
// the command reads on from there too.
inline void buscar_como_ffmpeg(AVFormatContext* ic, std::int64_t instante) {
  std::int64_t buscar = instante;
  if (!(ic->iformat->flags & AVFMT_SEEK_TO_PTS))
    for (unsigned i = 0; i < ic->nb_streams; ++i)
      if (ic->streams[i]->codecpar->video_delay) {
        buscar -= 3 * AV_TIME_BASE / 23;
        break;
      }
  avformat_seek_file(ic, -1, std::numeric_limits<std::int64_t>::min(), buscar, buscar, 0);
}

}  // namespace medios
