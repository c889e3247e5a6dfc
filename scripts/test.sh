#!/usr/bin/env bash
# Sets up, builds and runs every test. Tests that open windows get a virtual display with Mesa's
# software OpenGL and Vulkan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${VRL_BUILD_DIR:-$root/build}"
export LIBGL_ALWAYS_SOFTWARE=1
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$build" --output-on-failure -j"${VRL_JOBS:-$(nproc)}" --timeout 300 "$@"
