# Sourced by the scripts that need a display: starts Xvfb on a display number it picks itself
# (so that runs side by side never share one), exports DISPLAY and stops it when the script
# exits, together with what the script added to KZ8_ON_EXIT.
xvfb_start() {
  local number_file
  number_file=$(mktemp)
  # -displayfd: Xvfb takes the first free display and writes its number once it accepts clients.
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$number_file" >/dev/null 2>&1 &
  KZ8_XVFB_PID=$!
  local n=
  for _ in $(seq 300); do
    n=$(cat "$number_file")
    [ -n "$n" ] && break
    kill -0 "$KZ8_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [ -z "$n" ]; then
    echo "Xvfb did not start" >&2
    xvfb_stop
    return 1
  fi
  export DISPLAY=":$n"
  trap kz8_on_exit EXIT
}
xvfb_stop() {
  if [ -n "${KZ8_XVFB_PID:-}" ]; then
    kill "$KZ8_XVFB_PID" 2>/dev/null || true
    wait "$KZ8_XVFB_PID" 2>/dev/null || true
  fi
  KZ8_XVFB_PID=
}
kz8_on_exit() {
  eval "${KZ8_ON_EXIT:-}"
  xvfb_stop
}
