#!/usr/bin/env bash
# Sets up, builds and starts the launcher against the local development server. The launcher runs
# from build/launcher-dev: it fetches the client built here (signed with the development key) and
# a sample data tree, and its Play button starts that client.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${VRL_BUILD_DIR:-$root/build}"
bin="$build/bin"
dev="$build/launcher-dev"
# shellcheck source=scripts/wait-for-server.sh
. "$root/scripts/wait-for-server.sh"
cp "$bin/VrlLauncher" "$dev/VrlLauncher"

"$bin/vrl_devserver" --public="$build/devserver-public" --programs="$bin" \
  --signing-key="$build/devkeys/launcher_signing.pem" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
wait_for_server "$server_pid" 8780

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$dev/VrlLauncher" "$@"
else
  echo "No display: starting the launcher on a virtual one (xvfb-run)."
  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$dev/VrlLauncher" "$@"
fi
