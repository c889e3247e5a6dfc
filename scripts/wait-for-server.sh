# shellcheck shell=bash
# Sourced by the start scripts: waits until the development server just started answers on its
# port, so the first requests of the client or launcher started next do not fail (it writes its
# public folder before it listens, which takes a second or two).
#   wait_for_server <pid> <port> [seconds]
# Returns 1 with a message when the server ended or did not answer in time.
wait_for_server() {
  local pid="$1" port="$2" limit="${3:-60}"
  local start=$SECONDS
  while ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "The development server ended before it answered on 127.0.0.1:$port (see its messages above)." >&2
      return 1
    fi
    if [ $((SECONDS - start)) -ge "$limit" ]; then
      echo "The development server did not answer on 127.0.0.1:$port within $limit s; not starting the program." >&2
      return 1
    fi
    sleep 0.1
  done
}
