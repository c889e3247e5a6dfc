#!/usr/bin/env bash
# Times CI as a fresh machine meets it: .ci/run in a fresh clone of the committed HEAD (or of the
# commit given), with no compiler cache, then each stage's wall time and CPU time (user + system).
#   scripts/ci-time.sh [commit]
#   VRL_CI_CPUS=0,1 scripts/ci-time.sh     pinned to those cores, as on a 2-core CI machine
# The clone and its logs stay in a temporary folder, named at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
commit="$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")"
work="$(mktemp -d "${TMPDIR:-/tmp}/vrl-ci-time.XXXXXX")"
git clone --quiet --no-local "$root" "$work/src"
git -C "$work/src" checkout --quiet --detach "$commit"

pin=()
if [ -n "${VRL_CI_CPUS:-}" ]; then pin=(taskset -c "$VRL_CI_CPUS"); fi
stages="$work/stages"
: >"$stages"
echo "CI of ${commit:0:12} in $work/src (log: $work/ci.log)"
status=0
start=$(date +%s.%N)
CCACHE_DISABLE=1 VRL_STAGE_LOG="$stages" "${pin[@]}" bash "$work/src/.ci/run" >"$work/ci.log" 2>&1 || status=$?
end=$(date +%s.%N)

# Stages that ran more than once (set-up before each suite, each fuzz target) are summed.
awk -F'|' -v start="$start" -v end="$end" '
  $1 == "stage" {
    if (!($2 in wall)) order[n++] = $2
    wall[$2] += $3; cpu[$2] += $4 + $5
  }
  END {
    printf "%-18s %10s %14s\n", "stage", "wall min", "CPU min"
    for (i = 0; i < n; i++) {
      s = order[i]; printf "%-18s %10.1f %14.1f\n", s, wall[s] / 60, cpu[s] / 60
      allcpu += cpu[s]
    }
    printf "%-18s %10.1f %14.1f\n", "all", (end - start) / 60, allcpu / 60
  }' "$stages"
if [ "$status" -ne 0 ]; then
  tail -n 30 "$work/ci.log"
  echo "CI failed (exit $status); the log is $work/ci.log"
fi
exit "$status"
