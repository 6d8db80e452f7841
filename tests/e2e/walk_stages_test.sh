#!/usr/bin/env bash
# The walk's stage timing (scripts/walk-lib.sh) against made-up game logs, written by a stand-in
# for the game as the walk reads them: the renderer's progress lines ("rvg stats frame N:" and
# "rvg time ...: frame M / ...") and the stages' lines. A game that advances slowly but steadily
# passes whatever the clock says; one that stops fails at the stage it stopped before, named with
# how far it got and its frame rate; one that goes on without a stage's line fails at that stage's
# frames; one that ends fails there too.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/walk-lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kz8-walk-stages.XXXXXX")
trap 'kill "$walk_game_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
walk_dir=$work
# No game window to picture at a failed stage.
KZ8_WALK_TOOLS=$work/no-tools
KZ8_WALK_STALL_SECONDS=3
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The stand-in game: its script's lines are "frames N" (N more frames, a progress line pair each
# 30 frames, one pair every `pace` seconds), "line TEXT", "stop" (alive, nothing more written) and
# "end" (the game ends).
stand_in() {
  local pace=$1 frame=0 word rest n
  while read -r word rest; do
    case $word in
      frames)
        for ((n = 0; n < rest; n += 30)); do
          frame=$((frame + 30))
          printf 'rvg stats frame %d: regs 1 ad 1\r\nrvg time (ms, mean / max over 30 frames): frame %s / 900.00, record 1.00 / 2.00\r\n' \
            "$frame" "$(awk -v p="$pace" 'BEGIN { printf "%.2f", p * 1000 / 30 }')" >>"$walk_dir/kz8pc.log"
          sleep "$pace"
        done ;;
      line) printf '%s\r\n' "$rest" >>"$walk_dir/kz8pc.log" ;;
      # Short sleeps: a killed stand-in leaves no long sleep behind holding the test's output.
      stop) while :; do sleep 0.2; done ;;
      end) return 0 ;;
    esac
  done
}

# Plays the script with the stand-in and walks the stages; the walk's output in $work/out.
walk_against() {
  local pace=$1 script=$2
  shift 2
  : >"$walk_dir/kz8pc.log"
  stand_in "$pace" <<<"$script" >/dev/null 2>&1 &
  walk_game_pid=$!
  walk_progress_reset
  walk_stages short "$@" >"$work/out" 2>&1
  local status=$?
  kill "$walk_game_pid" 2>/dev/null
  wait "$walk_game_pid" 2>/dev/null
  return $status
}

stages=("the menu|menus: root|600|0" "the race|game: race|600|0" "the race's end|race: the end|1200|0")

# Slowly but steadily: a progress line every second, 15 s in all, five times the stall limit.
if walk_against 1 "frames 90
line menus: root
frames 240
line game: race
frames 150
line race: the end
stop" "${stages[@]}"; then
  grep -q '^== stage: the race (240 frames after the stage before)$' "$work/out" ||
    fail "a steady game's stage is not announced with its frames: $(cat "$work/out")"
  grep -q '^== all 3 stages came$' "$work/out" || fail "a steady game's walk did not end its stages: $(cat "$work/out")"
else
  fail "a game that advances slowly but steadily failed the walk: $(cat "$work/out")"
fi

# Stops before the second stage: named, with how far it got and its rate then.
if walk_against 0.3 "frames 90
line menus: root
frames 120
stop" "${stages[@]}"; then
  fail "a game that stopped passed the walk"
else
  grep -q '^== stage 2 of 3 "the race" did not come: the game stopped moving 120 frames after the stage before (at frame 210, 100.0 frames a second before it stopped; no new frame for 3 s)' "$work/out" ||
    fail "a stopped game's failure does not name its stage, frames and rate: $(cat "$work/out")"
fi

# Goes on drawing without the last stage's line: the stage's frames end the walk.
if walk_against 0.1 "frames 60
line menus: root
frames 30
line game: race
frames 1500
stop" "${stages[@]}"; then
  fail "a game that went on without a stage passed the walk"
else
  went=$(sed -n 's/^== stage 3 of 3 "the race'"'"'s end" did not come within 1200 frames of the stage before (no log line "race: the end"): the game went on \([0-9]*\) frames.*/\1/p' "$work/out")
  [ -n "$went" ] && ((went > 1200 && went < 1500)) ||
    fail "a game that went on is not failed at its stage's frames: $(cat "$work/out")"
fi

# Ends before the last stage.
if walk_against 0.1 "frames 30
line menus: root
line game: race
frames 60
end" "${stages[@]}"; then
  fail "a game that ended passed the walk"
else
  grep -q '^== the game ended before stage 3 of 3 "the race'"'"'s end", 60 frames after the stage before' "$work/out" ||
    fail "a game that ended is not named at its stage: $(cat "$work/out")"
fi

# Ended at a stage named by KZ8_WALK_CLOSE_AT: the walk says where, not that every stage came.
if KZ8_WALK_CLOSE_AT="the race" walk_against 0.1 "frames 30
line menus: root
line game: race
stop" "${stages[@]}"; then
  grep -q '^== the walk ends at stage 2 of 3 (KZ8_WALK_CLOSE_AT)$' "$work/out" && ! grep -q 'stages came' "$work/out" ||
    fail "a walk ended at its named stage does not say so: $(cat "$work/out")"
else
  fail "a walk ended at its named stage failed: $(cat "$work/out")"
fi

# A stage marked by its own screenshot whose line comes late (its file written after the next
# stage's line, as on a busy machine): the next stage is still found, and each pictured stage
# keeps its own screenshot.
mkdir -p "$walk_dir/screenshots"
: >"$walk_dir/screenshots/stages.txt"
shot_stages=("the menu|menus: root|600|0" "the record board|^screenshot: |600|1" "the name entry|menus: name entry|600|1")
if walk_against 0.1 "frames 30
line menus: root
frames 30
line menus: name entry
line screenshot: Z:\\run\\screenshots\\board.png (640 x 480)
frames 30
line screenshot: Z:\\run\\screenshots\\entry.png (640 x 480)
stop" "${shot_stages[@]}"; then
  [ "$(cut -f1,3 "$walk_dir/screenshots/stages.txt")" = "board.png	the record board
entry.png	the name entry" ] || fail "the late screenshot's stages do not keep their own pictures: $(cat "$walk_dir/screenshots/stages.txt")"
else
  fail "a stage's late screenshot line hid the next stage's line: $(cat "$work/out")"
fi

# The summary's race frame times: the worst frame of every race after its loading, named by its
# race and frame, whatever race came first; a warm-up's seconds (loading) are not a race frame.
walk_progress_reset
printf '%s\r\n' \
  "rvg: warm-up, then a frame drawn off screen as the first shown one will be: 75 draw states in all, 16613 ms since the warm-up began" \
  "race: frame times over 482 frames: median 220.3 ms, 99th percentile 449.5 ms, worst 460.1 ms (frame 3)" \
  "rvg: warm-up, then a frame drawn off screen as the first shown one will be: 62 draw states in all, 2144 ms since the warm-up began" \
  "race: frame times over 900 frames: median 180.5 ms, 99th percentile 300.0 ms, worst 1312.0 ms (frame 4)" \
  "race: frame times over 300 frames: median 200.0 ms, 99th percentile 310.0 ms, worst 350.0 ms (frame 100)" >"$walk_dir/kz8pc.log"
walk_summary >"$work/out" 2>&1
grep -qxF "the races' frame times after loading: 3 races, the worst frame 1312.0 ms (race 2's frame 4), NOT under 500 ms; medians 180.5 to 220.3 ms" "$work/out" ||
  fail "the summary does not name the races' worst frame: $(cat "$work/out")"
grep -qxF "their warm-ups behind the loading's transition (loading, not race frames): 2, the longest 16613 ms" "$work/out" ||
  fail "the summary does not count the warm-ups apart: $(cat "$work/out")"
printf '%s\r\n' "race: frame times over 40 frames: median 120.0 ms, 99th percentile 300.0 ms, worst 499.9 ms (frame 7)" >"$walk_dir/kz8pc.log"
walk_summary >"$work/out" 2>&1
grep -qxF "the races' frame times after loading: 1 race, the worst frame 499.9 ms (race 1's frame 7), under 500 ms; medians 120.0 to 120.0 ms" "$work/out" ||
  fail "one race under 500 ms is not told so: $(cat "$work/out")"

# Each pictured stage of a walk takes the next screenshot the game writes: the walk's input must
# ask for as many as the walk's table pictures, in the walk that uses the overlays' tools (the
# replays that read no pad are pictured with the screenshot hotkey instead, and the overlays'
# own screenshot is taken apart). A shot too many or too few would picture every later stage
# with a neighbour's screen.
for mode in full short; do
  shots=$(awk -v mode="$mode" '/^#(full|short|overlays) \{$/ { skip = $0 == "#overlays {" ? 0 : $0 != "#" mode " {"; next }
    /^#\}$/ { skip = 0; next } !skip && /^shot$/ { n++ } END { print n + 0 }' "$KZ8_WALK_INPUT")
  pictured=0
  hotkey=0
  for stage in "${KZ8_WALK_STAGES[@]}"; do
    IFS='|' read -r name _ _ shot only <<<"$stage"
    [ -n "$only" ] && [ "$only" != "$mode" ] && continue
    [ "$shot" = 0 ] && continue
    pictured=$((pictured + 1))
    [[ "$name" == "the race's replay from its quick menu"* || "$name" == "the replay theatre plays"* ||
      "$name" == "the night race's replay"* ]] && hotkey=$((hotkey + 1))
  done
  ((shots == pictured - hotkey)) ||
    fail "the $mode walk's input takes $shots screenshots, its table pictures $pictured stages ($hotkey by the hotkey)"
done

((failures == 0)) || exit 1
echo "walk stages: passed"
