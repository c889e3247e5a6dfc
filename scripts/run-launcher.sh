#!/usr/bin/env bash
# Sets up, builds and starts the launcher against the local development server. The launcher runs
# from build/launcher-dev: it fetches the client built here (signed with the development key) and
# a sample data tree, and its Play button starts that client. The launcher ends once it has
# started the client, so the script waits for that client too: the development server (and,
# without a display, the virtual one) stays until the client ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${VRL_LAUNCHER_READY:-}" ]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # xvfb-run closes its display when the program it runs ends: it runs this whole script, so the
  # display lives as long as the client the launcher starts, not only as long as the launcher.
  echo "No display: starting the launcher on a virtual one (xvfb-run)."
  VRL_LAUNCHER_READY=1 LIBGL_ALWAYS_SOFTWARE=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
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

# The clients running from the launcher's folder: the one its Play button starts is among them
# once the launcher has ended (it is started before the launcher closes).
client="$(realpath "$dev")/VrlOstrelClient"
dev_clients() {
  local p exe
  for p in /proc/[0-9]*; do
    exe="$(readlink "$p/exe" 2>/dev/null)" || continue
    # A client whose file the data check replaced while it ran reads "(deleted)".
    if [ "$exe" = "$client" ] || [ "$exe" = "$client (deleted)" ]; then echo "${p#/proc/}"; fi
  done
}
before=" $(dev_clients | tr '\n' ' ')"
"$dev/VrlLauncher" "$@" || echo "The launcher ended with status $?."
started=()
for pid in $(dev_clients); do
  case "$before" in *" $pid "*) ;; *) started+=("$pid") ;; esac
done
if [ ${#started[@]} -gt 0 ]; then
  echo "The launcher started the client (process ${started[*]}); the development server runs until it ends."
  for pid in "${started[@]}"; do
    while kill -0 "$pid" 2>/dev/null; do sleep 1; done
  done
fi
