// A fake ffmpeg placed first through RUVO_FFMPEG_DIR: a shell script around the real one.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "carpeta.h"
#include "ajustes_base/ajustes.h"

namespace prueba {

class FfmpegFalso {
 public:
  // `cuerpo` is the script after "#!/bin/sh"; "$REAL" names the real ffmpeg.
  FfmpegFalso(const std::filesystem::path& carpeta, const std::string& cuerpo) {
    std::filesystem::create_directories(carpeta);
    const auto script = carpeta / "ffmpeg";
    escribir(script, "#!/bin/sh\nREAL=/usr/bin/ffmpeg\n" + cuerpo + "\n");
    ::chmod(script.c_str(), 0755);
    if (const char* v = config::ajuste("RUVO_FFMPEG_DIR")) antes_ = v;
    ::setenv("RUVO_FFMPEG_DIR", carpeta.c_str(), 1);
  }
  ~FfmpegFalso() {
    if (antes_) ::setenv("RUVO_FFMPEG_DIR", antes_->c_str(), 1); else ::unsetenv("RUVO_FFMPEG_DIR");
  }

 private:
  std::optional<std::string> antes_;
};

// Runs the real encoder at the input's own pace, only for the viewer copies (they carry
// "-movflags"), so a copy of an n-second clip takes n seconds.
inline const char* kLento =
    "case \"$*\" in *-movflags*) exec \"$REAL\" -re \"$@\";; *) exec \"$REAL\" \"$@\";; esac";

}  // namespace prueba
