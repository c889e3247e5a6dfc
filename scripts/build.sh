#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, ccache). With VRL_SANITIZE=1 the build
# uses AddressSanitizer and UBSan (scripts/test.sh --sanitize gives it a folder of its own);
# VRL_BUILD_TARGETS, when set, names the targets to build instead of all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VRL_BUILD_DIR:-$root/build}"
# Paths relative to the checkout, so separate checkouts share one compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
sanitize=OFF
if [ "${VRL_SANITIZE:-0}" = "1" ]; then sanitize=ON; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVRL_SANITIZE=$sanitize >/dev/null
# shellcheck disable=SC2086 # a list of target names
cmake --build "$build" -- -j"${VRL_JOBS:-$(nproc)}" ${VRL_BUILD_TARGETS:-}
