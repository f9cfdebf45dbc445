/*
 * Filters libav messages per thread through a process-wide callback. Each guard restores the flag
 * it found, so an inner guard's end keeps the outer silence.
 */
#include "medios/lectura_av.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>

namespace medios {

namespace {

thread_local bool callado = false;

void registro(void* avcl, int nivel, const char* formato, va_list args) {
  if (!callado) av_log_default_callback(avcl, nivel, formato, args);
}

}  // namespace

void instalar_registro_av() { av_log_set_callback(registro); }

CallarAv::CallarAv() : antes_(callado) { callado = true; }
CallarAv::~CallarAv() { callado = antes_; }

}  // namespace medios
