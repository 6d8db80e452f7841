# Sourced by the scripts that need a display: starts Xvfb on a free display number, exports
# DISPLAY and stops it when the script exits.
xvfb_start() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  KZ8_XVFB_PID=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
  trap xvfb_stop EXIT
}
xvfb_stop() {
  [ -n "${KZ8_XVFB_PID:-}" ] && kill "$KZ8_XVFB_PID" 2>/dev/null || true
  KZ8_XVFB_PID=
}
