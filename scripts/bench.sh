#!/usr/bin/env bash
# Builds and runs the benchmarks: the client's start-up to its first frame against an empty
# Dear ImGui program (on a virtual display when there is none), and asset lookups while a
# download is pending against a plain stat, arena world event decoding against a raw JSON parse,
# one arena frame on the CPU against an empty Dear ImGui frame.
# Extra arguments go to the start-up benchmark
# (for example --runs=11).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
bin="${VRL_BUILD_DIR:-$root/build}/bin"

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

echo "== start-up: process start to the first presented frame"
if [ -n "${DISPLAY:-}" ]; then
  "$bin/vrl_startup_bench" "$@"
else
  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$bin/vrl_startup_bench" "$@"
fi

echo "== 3D scene: the same scene on OpenGL and on Vulkan, same size, same run"
if [ -n "${DISPLAY:-}" ]; then
  "$bin/vrl_renderers_bench" --benchmark_color=false
else
  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$bin/vrl_renderers_bench" --benchmark_color=false
fi
