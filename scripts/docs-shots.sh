#!/usr/bin/env bash
# Copies the tour's pictures from the screenshot tests' folder into docs/, 480 pixels wide.
# Run the screenshot tests first: scripts/test.sh -R "Screenshot"
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
shots="${VRL_BUILD_DIR:-$root/build}/screenshots"
mkdir -p "$root/docs"
for pair in login_newbie_event:login camp_gold:hub loader_brief:loader_brief arena_kill:arena; do
  from="$shots/${pair%%:*}.png" to="$root/docs/${pair##*:}.png"
  if [ ! -f "$from" ]; then echo "missing $from: run the screenshot tests first" >&2; exit 1; fi
  ffmpeg -y -loglevel error -i "$from" -vf scale=480:-1 "$to"
done
