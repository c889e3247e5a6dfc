#!/usr/bin/env bash
# Sets up, builds and runs every test. Tests that open windows get a virtual display with Mesa's
# software OpenGL and Vulkan.
#   scripts/test.sh [ctest arguments]             the normal build in build/
#   scripts/test.sh --sanitize [ctest arguments]  the suites of the libraries that read outside data
#                                                 (labels app, platform, ui, gfx, arena, screens;
#                                                 VRL_ASAN_TARGETS and
#                                                 VRL_ASAN_LABELS widen it; the screenshot runs,
#                                                 VRL_ASAN_EXCLUDE, are left to the plain suite) built
#                                                 with AddressSanitizer, LeakSanitizer and UBSan in
#                                                 build-asan/
#   scripts/test.sh --fuzz                        builds every fuzz target with clang in build-fuzz/
#                                                 and runs each over its seed corpus and then a few
#                                                 seconds beyond it
# With VRL_STAGE_LOG set, each stage (set-up, build, tests) appends its wall, user and system
# seconds to that file (scripts/ci-time.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode=normal
case "${1:-}" in
  --sanitize) mode=sanitize; shift ;;
  --fuzz) mode=fuzz; shift ;;
esac

stage() {
  local name="$1"
  shift
  if [ -z "${VRL_STAGE_LOG:-}" ]; then
    "$@"
    return
  fi
  # The shell's own timer counts every process the stage waited for; only its report goes to the log.
  local TIMEFORMAT="stage|$name|%R|%U|%S"
  { time "$@" 2>&3; } 3>&2 2>>"$VRL_STAGE_LOG"
}

if [ "$mode" = fuzz ]; then
  stage setup "$root/scripts/setup.sh" --fuzz
  build="${VRL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
  stage "fuzz build" cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
  stage "fuzz build" cmake --build "$build" -- -j"${VRL_JOBS:-$(nproc)}"
  # The targets that drive whole screens (tests/fuzz/client) link the sanitizer build's libraries,
  # configured as the sanitizer suite configures them: after that suite only they are compiled.
  asan_build="${VRL_ASAN_BUILD_DIR:-$root/build-asan}"
  screens_fuzz="hub_pages_fuzz arena_screen_fuzz pictures_sounds_fuzz"
  screenshots="${VRL_SCREENSHOT_TESTS:-ON}"
  if [ -z "${VRL_ASAN_EXCLUDE+set}" ]; then screenshots=OFF; fi
  stage "fuzz build" env VRL_SANITIZE=1 VRL_BUILD_DIR="$asan_build" VRL_SCREENSHOT_TESTS="$screenshots" \
    VRL_BUILD_TARGETS="$screens_fuzz" "$root/scripts/build.sh"
  rm -rf "$build/seeds" "$build/corpus"
  stage "fuzz run" "$build/fuzz_seeds" "$build/seeds"
  # Each target over its seeds, then a few seconds of inputs made from them (kept in corpus/, which
  # each run starts empty): they must build, start and pass their own checks. An input that takes
  # more than 1 GB or 30 s fails as a crash does. As many run side by side as there are processors.
  fuzz_target() {
    local target="$1" binary="$build/$1"
    shift
    if [ ! -x "$binary" ]; then binary="$asan_build/fuzz/$target"; fi
    mkdir -p "$build/corpus/$target"
    # What the libraries the screens use keep for good (font configuration) is not a leak of ours.
    LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" "$binary" -max_total_time=5 -rss_limit_mb=1024 -timeout=30 -artifact_prefix="$build/" \
      -close_fd_mask=2 "$build/corpus/$target" "$@" >"$build/$target.log" 2>&1 ||
      { tail -n 60 "$build/$target.log"; echo "fuzz target $target failed; the failing input is kept in $build/"; return 1; }
  }
  fuzz_targets() {
    local pids=() status=0 pid
    for pair in image_decode:image json_read:json settings:settings server_text:server_text log_text:log_text \
      web_document:web_document:"$root/tests/pages/fixtures/malformed_docs" \
      arena_world:arena_world:"$root/tests/fuzz/arena_seeds" model_load:model update_lists:update_lists \
      media:media arena_replies:arena_replies client_files:client_files font_file:font_file \
      page_replies:page_replies:"$root/tests/fuzz/page_seeds" hub_pages:hub_pages \
      arena_screen:arena_screen:"$root/tests/fuzz/client/seeds/arena_screen" \
      pictures_sounds:pictures_sounds:"$root/tests/fuzz/client/seeds/pictures_sounds"; do
      local target="${pair%%:*}_fuzz" rest="${pair#*:}"
      local seeds=("$build/seeds/${rest%%:*}")
      if [ "$rest" != "${rest%%:*}" ]; then seeds+=("${rest#*:}"); fi
      while [ "$(jobs -rp | wc -l)" -ge "${VRL_JOBS:-$(nproc)}" ]; do wait -n || true; done
      fuzz_target "$target" "${seeds[@]}" &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    return "$status"
  }
  stage "fuzz run" fuzz_targets || exit 1
  echo "fuzz targets built and run over their seeds and beyond"
  exit 0
fi

if [ "$mode" = sanitize ]; then stage setup "$root/scripts/setup.sh" --sanitize; else stage setup "$root/scripts/setup.sh"; fi
label=plain
if [ "$mode" = sanitize ]; then
  label=sanitizer
  export VRL_BUILD_DIR="${VRL_ASAN_BUILD_DIR:-$root/build-asan}"
  export VRL_SANITIZE=1
  # Leaks are reported when each test program ends; the suppressions name what is not ours.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export VRL_BUILD_TARGETS="${VRL_ASAN_TARGETS:-app_tests platform_tests ui_tests gfx_tests arena_tests arena_world_tests screens_tests}"
  # The screenshot runs (the development site's among them) drive the whole program through
  # hundreds of frames on the software renderer, and run in the plain suite: under the sanitizers
  # they would take most of this run, and the screens' and arena's own tests go through the same
  # code here. VRL_ASAN_EXCLUDE= (empty) runs them too.
  set -- -L "${VRL_ASAN_LABELS:-app|platform|ui|gfx|arena|screens}" -E "${VRL_ASAN_EXCLUDE-Screenshot|^Dev}" "$@"
  # Left out of the run, they are left out of the build too (the suites in *screenshot_test.cpp are
  # all named so).
  if [ -z "${VRL_ASAN_EXCLUDE+set}" ]; then export VRL_SCREENSHOT_TESTS=OFF; fi
fi
stage "$label build" "$root/scripts/build.sh"
build="${VRL_BUILD_DIR:-$root/build}"
export LIBGL_ALWAYS_SOFTWARE=1
# A limit for a test that hangs, far above what a window test takes on a busy two-core machine.
timeout=600
if [ "$mode" = sanitize ]; then
  # Of the tests run here, all but one took under 30 s without the sanitizers on a busy machine
  # (tests/ctest_costs.txt), so a few times that with them: a hung one fails after five minutes,
  # and the run goes on to report every stage. The one that takes minutes (tests/long_tests.cmake:
  # 75 s here under the sanitizers, 215 s without them on a busier machine) keeps the old limit.
  timeout=300
  export VRL_LONG_TEST_TIMEOUT=900
fi
preload=()
if [ "$mode" = sanitize ]; then
  # The software GL and Vulkan drivers are unloaded with the last context or instance; what they
  # still hold then looks leaked, with no module left to name it by. Loaded from the start, they
  # stay until the leak check.
  dri="$(pkg-config --variable=dridriverdir dri 2>/dev/null || true)"
  dri="${dri:-/usr/lib/x86_64-linux-gnu/dri}/swrast_dri.so"
  lvp="$(dirname "$(dirname "$dri")")/libvulkan_lvp.so"
  drivers=""
  for lib in "$dri" "$lvp"; do
    if [ -f "$lib" ]; then drivers="${drivers:+$drivers:}$lib"; fi
  done
  if [ -n "$drivers" ]; then
    preload=(env "LD_PRELOAD=$drivers${LD_PRELOAD:+:$LD_PRELOAD}")
    export ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
  fi
fi
# -noreset: the virtual display otherwise resets whenever its last client goes, and a test that
# opens its window just then (the next one, or a program's next window) finds no display.
# Without DRI3 each Vulkan frame reaches the display as one big request; with its allocator's
# default thresholds Xvfb maps and faults in a fresh buffer for each (as scripts/bench.sh explains).
# Only Xvfb gets the fixed thresholds; the tests run with the caller's own.
display_env=(env "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864")
tests_env=(env -u GLIBC_TUNABLES)
if [ -n "${GLIBC_TUNABLES:-}" ]; then tests_env=(env "GLIBC_TUNABLES=$GLIBC_TUNABLES"); fi
# A fresh build folder has no record of how long each test ran, and ctest then starts them in
# the order they were declared: the longest window tests, declared last, would end the run on
# one busy core. The kept record starts the longest first; ctest keeps its own once it has one.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ] && [ -f "$root/tests/ctest_costs.txt" ]; then
  mkdir -p "$(dirname "$costs")"
  cp "$root/tests/ctest_costs.txt" "$costs"
fi
# One test more than processors: a test waiting on a timer or a socket leaves its processor to the
# next one (VRL_TEST_JOBS, else VRL_JOBS, sets the number).
stage "$label tests" "${display_env[@]}" xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "${tests_env[@]}" "${preload[@]}" \
  ctest --test-dir "$build" --output-on-failure -j"${VRL_TEST_JOBS:-${VRL_JOBS:-$(($(nproc) + 1))}}" --timeout "$timeout" "$@"
