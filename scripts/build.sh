#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, ccache). With VRL_SANITIZE=1 the build
# uses AddressSanitizer and UBSan, compiled by clang (scripts/test.sh --sanitize gives it a folder
# of its own); VRL_BUILD_TARGETS, when set, names the targets to build instead of all. Units carry
# line tables and function names only (enough for test failures and sanitizer reports, and far
# cheaper to build); VRL_DEBUG_INFO=full gives a debugger everything, VRL_DEBUG_INFO=none nothing
# (CI's plain build, whose test failures name their file and line without it). VRL_UNITY=1 compiles
# each folder's units in batches: a fresh build takes a fraction of the time, a one-file change
# recompiles its batch. VRL_SCREENSHOT_TESTS=OFF leaves the screenshot tests out of the test
# programs; VRL_BENCHMARKS=OFF leaves out the benchmarks and the demo program (no test runs them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VRL_BUILD_DIR:-$root/build}"
# Paths relative to the checkout, so separate checkouts share one compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Precompiled headers are made just before the units that use them: ccache then has to look at
# their contents rather than their time stamps (-fpch-preprocess lets it see them at all).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime"
sanitize=OFF
opt=-O2
compilers=()
# The sanitizers find the same faults at -O1, which builds much faster than -O2; clang builds the
# instrumented code in a little over half of g++'s time (the program itself is built with g++).
if [ "${VRL_SANITIZE:-0}" = "1" ]; then
  sanitize=ON opt=-O1
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
# A folder configured with another compiler would be configured afresh by CMake without the
# settings below (the first sanitizer build of an older build-asan/ would not be instrumented): it
# starts from an empty cache instead.
if [ ${#compilers[@]} -gt 0 ] && [ -f "$build/CMakeCache.txt" ] &&
  ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
debug=-g1
case "${VRL_DEBUG_INFO:-}" in
  full) debug=-g ;;
  none) debug=-g0 ;;
esac
cmake -S "$root" -B "$build" -G Ninja "${compilers[@]}" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt $debug -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt $debug -DNDEBUG -fpch-preprocess" -DVRL_SANITIZE=$sanitize -DVRL_UNITY="${VRL_UNITY:-OFF}" \
  -DVRL_SCREENSHOT_TESTS="${VRL_SCREENSHOT_TESTS:-ON}" -DVRL_BENCHMARKS="${VRL_BENCHMARKS:-ON}" >/dev/null
# shellcheck disable=SC2086 # a list of target names
cmake --build "$build" -- -j"${VRL_JOBS:-$(nproc)}" ${VRL_BUILD_TARGETS:-}
