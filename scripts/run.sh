#!/usr/bin/env bash
# Sets up, builds and starts the client. Unless client_settings.json beside the program names
# another host for the API or the web base, the client talks to the local development server,
# which this script then starts and stops.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
bin="${VRL_BUILD_DIR:-$root/build}/bin"
# shellcheck source=scripts/wait-for-server.sh
. "$root/scripts/wait-for-server.sh"
# shellcheck source=scripts/uses-local-server.sh
. "$root/scripts/uses-local-server.sh"

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT
if uses_local_server "$bin/config/client_settings.json"; then
  # shellcheck disable=SC2086 # a list of switches, e.g. VRL_DEVSERVER_ARGS="--maintenance --vendor-closed"
  "$bin/vrl_devserver" --public="$bin/devserver-public" ${VRL_DEVSERVER_ARGS:-} &
  server_pid=$!
  port=8780
  for arg in ${VRL_DEVSERVER_ARGS:-}; do
    case "$arg" in --port=*) port="${arg#--port=}" ;; esac
  done
  wait_for_server "$server_pid" "$port"
  # The server's pack checkouts open on the server itself, through the stand-in opener.
  export PATH="$root/scripts/opener:$PATH" VRL_DEVSERVER_PORT="$port"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/VrlOstrelClient" "$@"
else
  echo "No display: starting the client on a virtual one (xvfb-run)."
  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$bin/VrlOstrelClient" "$@"
fi
