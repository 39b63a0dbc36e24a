#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the sample run need.
# Idempotent: when everything is present it says nothing and touches nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-multimedia-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libmpg123-dev mpg123 pulseaudio pulseaudio-utils sox ffmpeg
  xvfb xauth x11-utils x11-apps xdotool imagemagick libx11-dev libxdamage-dev
  libstb-dev libgif-dev libjpeg62-turbo-dev libturbojpeg0-dev libzip-dev libpng-dev
  fonts-dejavu-core ccache libexif-dev xscreensaver x11-xserver-utils openbox lame
  # The package build (file type checks, shared-library dependencies) and the
  # test scripts' own tools: pgrep, a throwaway user for the daemon tests,
  # the install test's entry check.
  file dpkg-dev procps passwd python3
  # Packaging checks and MATE's screen saver.
  mate-screensaver dbus-daemon libglib2.0-bin man-db appstream desktop-file-utils lintian
  # Wayland: the compositor for the tests, screenshots, keys.
  sway grim wtype swayidle qt6-wayland
  # Pictures: decoders, their encoders for test fixtures, the loader to beat.
  libspng-dev libwebp-dev libtiff-dev libheif-dev libjxl-dev zlib1g-dev
  libheif-examples libavif-bin libjxl-tools libvips-tools
  # A share that stops answering, for the tests in tests/stuck.
  libfuse3-dev fuse3
  # Music: the media player decodes through FFmpeg's libraries.
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
