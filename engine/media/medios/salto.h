// Where an input seek ("-ss" before "-i") must aim for ffmpeg to decode the picture of an
// instant. ffmpeg decodes from the first key frame it reads after its seek and drops the frames
// before the aim. On MP4 and MOV the seek lands on the key frame at or before the aim (the
// index), so the aim is the instant itself; on MPEG-TS it lands on whatever packet is near the
// aim, the next key frame may come after the instant, and the aim must move back before a key
// frame. Where it lands is found in this process (the module medios_salto, loaded on first use)
// with the very steps ffmpeg's command takes, and only packets are read: nothing is decoded.
#pragma once

#include <string>
#include <vector>

namespace medios {

// The latest aim, in whole milliseconds at or before `t` (seconds from the clip's start as "-ss"
// counts them, rounded to the millisecond), from which ffmpeg decodes every frame from `t` on:
// `t` itself where the seek lands on a key frame at or before it. Where nothing can be told
// (no regular file, a file the libraries cannot read, the module missing, `limite_s` spent, a
// pause or cancel waiting), `t`: the seek ffmpeg would make anyway.
double salto_para(const std::string& video, double t, double limite_s = 10.0);

// An instant `t` and the aim `salto` of its input seek, both to the millisecond; the aim lies
// between 0 and the instant.
struct Salto {
  long long t_ms = 0;
  long long desde_ms = 0;
  long long resto_ms() const { return t_ms - desde_ms; }
};
Salto salto_de(double t, double salto);

// Milliseconds (not negative) as seconds with three decimals ("12.040").
std::string segundos_ms(long long ms);

// The seeks around the input of an ffmpeg command that takes the pictures from `t` on (seconds
// from the clip's start) with its input seek aimed at `salto` (salto_para's answer for `t`):
// "-ss <salto>", "-i", `entrada`, then, where the aim lies before `t`, the output seek
// "-ss <t - salto>", which drops the frames decoded before the instant. Both to the millisecond,
// with three decimals; where the aim is the instant itself, `t` with `decimales` decimals and
// nothing after the input, the command as ffmpeg is always given it.
std::vector<std::string> entrada_desde(double t, double salto, const std::string& entrada, int decimales = 3);

// The module's entry "medios_salto_para": the same in milliseconds.
using FirmaSalto = long long(const std::string& video, long long t_ms, double limite_s);

}  // namespace medios
