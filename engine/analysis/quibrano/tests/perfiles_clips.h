// Clips of camera movement for the profile tests: one still picture panned or zoomed.
#pragma once

#include <filesystem>

#include "clips.h"

namespace quibrano_prueba {

// 6 s at 25 fps: a 320 × 180 crop of a still 640 × 360 picture, moving right at 40 px/s.
inline std::filesystem::path pan() {
  return codificado({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=1", "-vf",
                     "trim=end_frame=1,loop=loop=149:size=1:start=0,setpts=N/25/TB,crop=320:180:x='t*40':y=90",
                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                    "mp4");
}

// 4 s at 25 fps: the centre of a still picture growing by 10 % per second (zooming in).
inline std::filesystem::path zoom_dentro() {
  return codificado({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=1", "-vf",
                     "trim=end_frame=1,loop=loop=99:size=1:start=0,setpts=N/25/TB,"
                     "scale=eval=frame:w='2*trunc(160*(1+0.1*t))':h=-2,crop=320:180",
                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                    "mp4");
}

}  // namespace quibrano_prueba
