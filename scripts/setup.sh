#!/usr/bin/env bash
# Installs every Debian package the project needs. Quiet and quick when all are present.
set -euo pipefail

PACKAGES=(
  # build
  g++ cmake ninja-build ccache pkg-config git mold
  # window, OpenGL and a virtual display for tests and screenshots
  xvfb xauth libgl1-mesa-dri libgl-dev libglfw3-dev python3-glad
  # Vulkan (software rasteriser lavapipe)
  libvulkan-dev libvulkan-volk-dev mesa-vulkan-drivers vulkan-tools glslang-dev glslang-tools spirv-tools
  # UI
  libimgui-dev libstb-dev libwebp-dev librsvg2-dev libfreetype-dev
  # every face the UI font chain names (DejaVu, Noto with Serif, math and CJK, FreeFont,
  # Liberation) and the captcha's (DejaVu's extra faces)
  fonts-dejavu-core fonts-dejavu-extra fonts-noto-core fonts-noto-cjk fonts-freefont-ttf fonts-liberation
  # networking, data
  libboost-dev libssl-dev openssl ca-certificates libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev
  # 3D
  libtinygltf-dev libdraco-dev libglm-dev
  # media
  libopus-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev portaudio19-dev
  # tests (libpng and libjpeg write the pictures of every kind the walk-mask tests decode)
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libpng-dev libjpeg-dev
  # ffprobe checks the recorded videos
  ffmpeg
  # a decimal-comma locale, so the number readers are tested against it
  locales
  # xdg-open: the bank's checkout and the documents' external links open in the browser
  xdg-utils
)

# Optional: the decoders' fuzz targets need clang with libFuzzer, the sanitizer build clang.
if [ "${1:-}" = "--fuzz" ] || [ "${1:-}" = "--sanitize" ]; then
  PACKAGES+=(clang)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Numbers from servers and files must read the same under a German locale; tests switch to it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
