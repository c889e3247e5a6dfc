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
# The server's pack checkouts open on the server itself, through the stand-in opener.
export PATH="$root/scripts/opener:$PATH" VRL_DEVSERVER_PORT=8780

# The client is the launcher's own child: its Play button starts it just before the launcher
# closes. The launcher's children are noted while it runs, read straight from its
# /proc/<pid>/task/*/children (no other process is looked at); those still running the client
# from here once the launcher has ended are the ones it started.
client="$(realpath "$dev")/VrlOstrelClient"
exec {tick}<> <(:) # "read -t" on this waits without starting a process
"$dev/VrlLauncher" "$@" &
launcher_pid=$!
children=" "
while kill -0 "$launcher_pid" 2>/dev/null; do
  for list in /proc/"$launcher_pid"/task/*/children; do
    kids=()
    read -r -a kids 2>/dev/null <"$list" || true
    for pid in "${kids[@]}"; do
      case "$children" in *" $pid "*) ;; *) children+="$pid " ;; esac
    done
  done
  read -r -t 0.02 -u "$tick" _ || true
done
wait "$launcher_pid" || echo "The launcher ended with status $?."
started=()
for pid in $children; do
  exe="$(readlink "/proc/$pid/exe" 2>/dev/null)" || continue
  # A client whose file the data check replaced while it ran reads "(deleted)".
  if [ "$exe" = "$client" ] || [ "$exe" = "$client (deleted)" ]; then started+=("$pid"); fi
done
if [ ${#started[@]} -gt 0 ]; then
  echo "The launcher started the client (process ${started[*]}); the development server runs until it ends."
  for pid in "${started[@]}"; do
    while kill -0 "$pid" 2>/dev/null; do sleep 1; done
  done
fi
