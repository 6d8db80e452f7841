#!/usr/bin/env bash
# The game ends within seconds when its window is closed, whatever it is doing: the demo disc made
# and installed as for the walk, then the walk (scripts/walk-lib.sh) started again for each state
# and the window closed there: the title movie playing behind the career screen, a race, the
# race's replay, and the game being saved on a memory card (the end-to-end walk closes it on the
# career screen, a menu, with the same bound). Each time the game must end by itself within
# KZ8_WALK_CLOSE_SECONDS (15: on a machine loaded six times over it took 8 to 12 s) with exit code
# 0. Arguments: the game, the launcher, the demo disc maker, the test SDL3.dll and the test shader
# compiler.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
game=$1 launcher=$2 demo_disc=$3 sdl3=$4 d3dcompiler=$5
source "$root/scripts/env-lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kz8-close.XXXXXX")
export KZ8_WALK_SHORT_RACE=1 WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="d3dcompiler_47=n;winegstreamer=" MESA_SHADER_CACHE_DISABLE=true \
  KZ8_SDL3_SCRIPT=sdl3_script.txt KZ8_WALK_CLOSE_SECONDS=${KZ8_WALK_CLOSE_SECONDS:-15}
KZ8_ON_EXIT="$KZ8_WINESERVER -k 2>/dev/null; $KZ8_WINESERVER -w 2>/dev/null; rm -rf '$work'"
source "$root/scripts/xvfb-lib.sh"
xvfb_start || { rm -rf "$work"; exit 1; }
"$root/scripts/wine-prefix" "$WINEPREFIX" || exit 1
source "$root/scripts/walk-lib.sh"

fail() {
  echo "FAILED: $*"
  exit 1
}

run="$work/run"
mkdir -p "$run/saves/Veloran 3 Q-Line/default1" "$run/saves/Veloran 3 Q-Line/default2"
cp "$game" "$launcher" "$sdl3" "$d3dcompiler" "$run/"
printf 'add 1 gamepad Stand-in Pad\n' >"$run/sdl3_script.txt"
printf '[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n[Saves]\r\nSlot1=default1\r\nSlot2=default2\r\n' \
  >"$run/kz8pc.ini"
printf '[Debug]\r\nCourseModeForcer=400\r\n' >>"$run/kz8pc.ini"
# The picture drawn at half the window's size, a quarter of the pixels: in races the renderer's
# share of the machine halves, and a busy machine keeps the game at its pace for longer.
printf '[Graphics]\r\nRenderScale=50\r\n' >>"$run/kz8pc.ini"
echo "== the demo disc, installed"
# The builder links the renderer's libraries, so it runs beside the Direct3D compiler.
cp "$demo_disc" "$run/"
(cd "$run" && /usr/lib/wine/wine64 "$(basename "$demo_disc")" demo.iso >demo_disc.log 2>&1) || { cat "$run/demo_disc.log"; fail "the demo disc could not be made"; }
rm -f "$run/$(basename "$demo_disc")"
(cd "$run" && /usr/lib/wine/wine64 kz8launcher.exe --install demo.iso --to . >launcher.log 2>&1) \
  || { tr -d '\r' <"$run/launcher.log"; fail "the launcher could not install the demo disc"; }

# Before the close in the race: its start sequence under way (the race's first frames can take
# minutes on a busy machine: no screenshot is waited for).
race_under_way() { walk_wait_line "race: the start sequence" 300; }
# Before the close in the replay: its first frames drawn (the replay follows the race's records).
replay_under_way() { sleep 2; }
# Before the close in the save: the card's files change (the game writes them after its "yes").
save_under_way() {
  local card="$run/saves/Veloran 3 Q-Line/default1" before now
  before=$(find "$card" -type f -printf '%s %T@ %p\n' 2>/dev/null | sort)
  local until=$((SECONDS + 300))
  while ((SECONDS < until)); do
    now=$(find "$card" -type f -printf '%s %T@ %p\n' 2>/dev/null | sort)
    [ "$now" != "$before" ] && return 0
    walk_running || return 1
    sleep 0.05
  done
  echo "== the game wrote nothing on card 1 within 300 s"
  return 1
}

# Each state: its name, the walk's stage where the window closes and what is waited for there.
states=(
  "the title movie|title movie (behind the career screen)|"
  "a race|single race on the demo course|race_under_way"
  "the race's replay|race cars' records written|replay_under_way"
  "a save on the memory card|memory-card screen|save_under_way"
)
took=()
for state in "${states[@]}"; do
  IFS='|' read -r what stage before <<<"$state"
  echo "== closed in $what"
  unset -f walk_before_close
  [ -n "$before" ] && eval "walk_before_close() { $before; }"
  rm -rf "$run/saves/Veloran 3 Q-Line/default1"/*
  KZ8_WALK_CLOSE_AT=$stage walk_game "$run" || { tr -d '\r' <"$run/kz8pc.log" | tail -n 40; fail "closed in $what, the game did not end by itself within $KZ8_WALK_CLOSE_SECONDS s with code 0"; }
  # The log's last lines may reach the file a moment after the game's process is seen to end: a
  # few seconds' grace. grep reads the file itself: at the end of a pipe its early exit on the first
  # match left the writer cut off, and pipefail turned the found line into a miss.
  for try in 1 2 3 4 5; do
    grep -q "^window closed" "$run/kz8pc.log" && break
    sleep 1
  done
  if ! grep -q "^window closed" "$run/kz8pc.log"; then
    # Telling a lost line from one glued to another: the line anywhere, the log's end, the disk.
    tr -d '\r' <"$run/kz8pc.log" | grep -n "window closed" | cut -c1-300
    tr -d '\r' <"$run/kz8pc.log" | tail -n 20 | cut -c1-300
    df -h "$run" | tail -n 1
    fail "closed in $what, the game's log has no \"window closed\""
  fi
  took+=("$what: $walk_close_took s")
done
printf 'closed in %s\n' "${took[@]}"
echo "e2e close: passed"
