#!/usr/bin/env bash
# Installs the Debian packages the engine builds and runs with. Safe to run again:
# it only calls apt-get when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libhowardhinnant-date-dev tzdata
  libicu-dev libzip-dev zlib1g-dev libssl-dev libfftw3-dev libeigen3-dev libsoxr-dev libplist-dev libxml2-dev
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  libopencv-dev opencv-data libjpeg-dev
  libtorch-dev libopenblas0-openmp python3-torch python3-numpy python3-sklearn
  espeak-ng sox libsox-fmt-all sentencepiece
  procps util-linux
  luajit xdg-utils
  chromium xvfb xauth dbus libwebkit2gtk-4.1-dev libsodium-dev libbrotli-dev gstreamer1.0-libav
  libcurl4-openssl-dev libcpp-httplib-dev
  libpcre2-dev yt-dlp sound-theme-freedesktop pulseaudio-utils
)
# Debian's Node only where no node/npm program is there: a Node packaged elsewhere conflicts
# with Debian's npm, and apt would remove it.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
