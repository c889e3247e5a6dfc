#!/usr/bin/env bash
# Builds and runs the benchmarks: the client's start-up to its first frame against an empty
# Dear ImGui program (on a virtual display when there is none), and asset lookups while a
# download is pending against a plain stat, arena world event decoding against a raw JSON parse,
# one arena frame on the CPU against an empty Dear ImGui frame, the 3D scene on OpenGL against
# Vulkan, whole frames of the practice arena against the login screen's on both renderers, the
# clan page's and the market's frames with lists of a hundred entries and of millions, the largest
# level and saved editor arena a server can send, hostile levels and saved arenas beside the
# development server's own, and the launcher's data check against md5sum.
# Extra arguments go to the start-up benchmark
# (for example --runs=11).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
bin="${VRL_BUILD_DIR:-$root/build}/bin"

# Runs a command on the display there is, or else on a virtual display of its own. Xvfb picks a
# free display number itself (-displayfd), so benchmarks and tests started side by side never
# end up on one server that another run stops under them.
on_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; return; fi
  local dir num xpid rc=0
  dir="$(mktemp -d)"
  mkfifo "$dir/number"
  # Without DRI3 the Vulkan driver sends each frame through the X socket as one big request.
  # Xvfb's allocator can map that request's buffer afresh for every frame and fault all its pages
  # in, which doubled Vulkan's frame time on some machines and not on others. Fixed allocator
  # thresholds make it keep the buffer. Only Xvfb gets them, not the programs measured.
  GLIBC_TUNABLES="glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864" \
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/number" 2>/dev/null &
  xpid=$!
  read -r num <"$dir/number"
  DISPLAY=":$num" LIBGL_ALWAYS_SOFTWARE=1 "$@" || rc=$?
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  rm -rf "$dir"
  return $rc
}

echo "== asset lookup: pending request against a plain stat"
"$bin/vrl_asset_bench" --benchmark_color=false 2>/dev/null

echo "== arena world events: decode against a raw JSON parse"
"$bin/vrl_world_decode_bench" --benchmark_color=false 2>/dev/null

echo "== arena frame: ArenaScreen::draw on a generated world against an empty Dear ImGui frame"
"$bin/vrl_arena_frame_bench" --benchmark_color=false 2>/dev/null

echo "== arena world frame: recording without rasterising, against an empty Dear ImGui frame"
"$bin/vrl_world_render_bench" --benchmark_color=false 2>/dev/null

echo "== arena models: per-frame weapon, attachment and hit-shape questions for 100 enemies"
"$bin/vrl_arena_models_bench" --benchmark_color=false 2>/dev/null

echo "== start-up: process start to the first presented frame (the client's start-up in vrl_first_frame)"
on_display "$bin/vrl_startup_bench" "$@"

echo "== 3D scene: the same scene on OpenGL and on Vulkan, same size, same run"
on_display "$bin/vrl_renderers_bench" --benchmark_color=false

echo "== practice arena: whole frames against the login screen's, on OpenGL and on Vulkan"
on_display "$bin/vrl_arena_raster_bench" 2>/dev/null

echo "== long lists: the clan page and the market with a hundred entries and with millions, on the CPU and in the window"
"$bin/vrl_page_lists_bench" 2>/dev/null
on_display "$bin/vrl_page_lists_bench" --window 2>/dev/null

echo "== the largest level and saved editor arena a server can send: first frame, frames per second, memory, end after SIGTERM"
on_display "$bin/vrl_huge_arena_bench" 2>/dev/null
on_display "$bin/vrl_huge_arena_bench" --editor 2>/dev/null

echo "== hostile levels and saved arenas beside the development server's own: frames per second, memory, one press of SPEICHERN"
for args in "--control" "--near" "--copies=2000 --spread" "--heavy --near --count=1000" \
  "--editor --grid --count=49 --zoom-out --save" "--editor --grid --count=232263 --bytes=8388000 --zoom-out --save"; do
  # shellcheck disable=SC2086 # each case is a few words
  on_display "$bin/vrl_huge_arena_bench" $args 2>/dev/null || true
done

echo "== launcher data check: first check (every file hashed) and second check against md5sum"
"$bin/vrl_launcher_bench" 2>/dev/null
