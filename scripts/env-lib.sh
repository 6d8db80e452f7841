# Sourced by every script: the same environment whatever the caller's, and the helpers that
# need root.

# A UTF-8 locale of its own: without one Wine cannot make non-ASCII file names on the Linux
# side, and tools' messages change language. C.UTF-8 is part of Debian's C library.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE
if ! locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then
  echo "the C.UTF-8 locale is missing (it comes with Debian's libc-bin package)" >&2
  exit 1
fi

# Debian 12 keeps wineserver out of PATH.
KZ8_WINESERVER=/usr/lib/wine/wineserver

# The Direct3D the programs draw with under Wine runs on Mesa's software rasterizer, which starts
# a thread a core. A race's frame hands it a few dozen small scenes (one a render target), each
# woken across every thread and waited for: with four threads the walk's race frames took 35 %
# less than with fifteen on the same machine, and the tests' programs, many at once, share the
# cores better. LP_NUM_THREADS set by the caller is kept.
export LP_NUM_THREADS=${LP_NUM_THREADS:-4}

# Runs a command as root: directly when this is root, through sudo otherwise; when neither can
# be done it says what to run and fails.
kz8_as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null && sudo -v; then
    sudo "$@"
  else
    echo "setup: this needs root; run as root (or install sudo and give this user sudo rights):" >&2
    echo "  $*" >&2
    return 1
  fi
}

# Installs the Debian packages named that are not installed yet.
kz8_install_missing() {
  local need=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
  done
  ((${#need[@]})) || return 0
  echo "setup: installing ${need[*]}"
  kz8_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null \
    && kz8_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null \
    || { echo "setup: the packages could not be installed: ${need[*]}" >&2; return 1; }
}

# The number of build (and test) jobs: KZ8_JOBS when it is a positive whole number, else every
# core. On a machine others share, KZ8_JOBS=4 leaves them room.
kz8_jobs() {
  if [[ "${KZ8_JOBS:-}" =~ ^[1-9][0-9]*$ ]]; then
    echo "$KZ8_JOBS"
  else
    [ -n "${KZ8_JOBS:-}" ] && echo "KZ8_JOBS=$KZ8_JOBS is not a positive number: every core builds" >&2
    nproc
  fi
}
