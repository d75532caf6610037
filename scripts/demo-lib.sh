# Shared by run-demo and screenshots (sourced): the demo server, and windows
# of the loader found, clicked and saved under Xvfb.

# Starts build/demo/zorvan_demo_server on a free loopback port with an answer
# delay of $1 ms, its stderr in $2; the update is signed with the demo's
# publisher key when the build made one. Sets demo_server_pid and demo_port;
# fails when no port is printed within 60 s (publishing takes a moment).
start_demo_server() {
  local delay=$1 log=$2 portfile signing=()
  portfile=$(mktemp)
  [ -s "$build/demo/demo-publisher.pem" ] && signing=(--sign "$build/demo/demo-publisher.pem")
  "$build/demo/zorvan_demo_server" 0 --delay "$delay" "${signing[@]}" >"$portfile" 2>"$log" &
  demo_server_pid=$!
  demo_port=
  for _ in $(seq 600); do
    demo_port=$(head -n 1 "$portfile")
    [ -n "$demo_port" ] && break
    kill -0 "$demo_server_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$portfile"
  if [ -z "$demo_port" ]; then
    echo "demo: the demo server did not start (see $log)" >&2
    return 1
  fi
}

# Stops a process we started: TERM, up to 5 s, then KILL.
stop_process() {
  local pid=$1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# The first visible window whose name matches the regular expression $1,
# waiting up to $2 seconds; prints nothing and fails on time-out.
find_window() {
  timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

# Clicks at window coordinates: click <window> <x> <y>.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}

# Saves a window as PNG: shoot <window> <file>.
shoot() {
  timeout 10 import -window "$1" "$2" && echo "screenshot: $2"
}
