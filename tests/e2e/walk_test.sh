#!/usr/bin/env bash
# The end-to-end walk: makes the demo disc, installs it with the launcher's console install and
# walks the game through the main job twice in a temporary folder, with a Wine prefix and a
# display of its own. Checks that every stage came (the walk's log lines), that the stages'
# screenshots are pictures, each other than the one before (the career screen's two differ: its
# title movie moves), that the race's picture shows the player's car over the course, that the
# career race reached its result and prize screens, that the replays of the arcade race and of
# the career race ran every tick of their races with every car the same, that the first walk's
# save is on the memory card and loads back (the game's own automatic load at the second start),
# that the player's car, steered on the keys, touched no wall and every car of the career race came
# to the line, and that both walks' races end with the same car records byte for byte. The game's settings end
# every race at a line 400 m after the start (the course mode forcer), so that the career race,
# driven to its finish, takes seconds and not a lap. Each race's first frames draw no state its
# warm-up (drawn off screen behind its loading) did not. Arguments: the game, the launcher, the demo
# disc maker, the PNG checker, the test SDL3.dll and the test shader compiler.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
game=$1 launcher=$2 demo_disc=$3 png_check=$4 sdl3=$5 d3dcompiler=$6
source "$root/scripts/env-lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kz8-e2e.XXXXXX")
# Both walks leave the arcade race soon after its start (scripts/walk-lib.sh).
export KZ8_WALK_SHORT_RACE=1 KZ8_WALK_CLOSE_SECONDS=15 WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="d3dcompiler_47=n;winegstreamer=" MESA_SHADER_CACHE_DISABLE=true \
  KZ8_SDL3_SCRIPT=sdl3_script.txt
# Every Wine process of the prefix ends with the test, and the folder goes.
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
mkdir -p "$run"
cp "$game" "$launcher" "$sdl3" "$d3dcompiler" "$run/"
printf 'add 1 gamepad Stand-in Pad\n' >"$run/sdl3_script.txt"
# The two memory cards: folders of the saves root beside the program (named by the engine's
# built-in name), as the launcher's window makes them.
printf '[Display]\r\nMode=windowed\r\nWindowWidth=640\r\nWindowHeight=480\r\n[Saves]\r\nSlot1=default1\r\nSlot2=default2\r\n' \
  >"$run/kz8pc.ini"
printf '[Debug]\r\nCourseModeForcer=400\r\n' >>"$run/kz8pc.ini"
# The picture drawn at half the window's size, a quarter of the pixels: in races the renderer's
# share of the machine halves, and a busy machine keeps the game at its pace for longer.
printf '[Graphics]\r\nRenderScale=50\r\n' >>"$run/kz8pc.ini"
mkdir -p "$run/saves/Veloran 3 Q-Line/default1" "$run/saves/Veloran 3 Q-Line/default2"
echo "== the demo disc"
# The builder links the renderer's libraries, so it runs beside the Direct3D compiler.
cp "$demo_disc" "$run/"
(cd "$run" && /usr/lib/wine/wine64 "$(basename "$demo_disc")" demo.iso >demo_disc.log 2>&1) || { cat "$run/demo_disc.log"; fail "the demo disc could not be made"; }
rm -f "$run/$(basename "$demo_disc")"
echo "== kz8launcher installs it"
(cd "$run" && /usr/lib/wine/wine64 kz8launcher.exe --install demo.iso --to . >launcher.log 2>&1) \
  || { tr -d '\r' <"$run/launcher.log"; fail "the launcher could not install the demo disc"; }

pictures=() undrawn=()
walk_once() {
  echo "== walk $1"
  walk_game "$run" || { tr -d '\r' <"$run/kz8pc.log" | tail -n 40; fail "walk $1 did not come through"; }
  cp "$run/kz8pc.log" "$work/walk$1.log"
  ! grep -q "menus: movie stream/title_full.pss: no frame after" "$work/walk$1.log" || fail "walk $1: the title movie gave no picture"
  # The arcade race's and the career race's records, as the walk kept them.
  local n
  for n in 1 2; do
    [ -s "$run/car_records.$n.bin" ] || fail "walk $1: race $n wrote no car records"
    cp "$run/car_records.$n.bin" "$work/records$1.$n.bin"
  done
  grep -q "^settings: debug course mode forcer on: 400" <(tr -d '\r' <"$work/walk$1.log") ||
    fail "walk $1: the races did not run to the 400 m line"
  # The career race came to its result screen and its prize screen, and its place was booked.
  for line in "menus: result board: the player finished" "menus: prize screen page" "game: career race CDEM0001: place"; do
    grep -q "$line" "$work/walk$1.log" || fail "walk $1: the career race's log has no line \"$line\""
  done
  # Its place and prize follow the finishing times at the 400 m line: the place booked is one
  # more than the cars in before the player's, and the prize is the race's for that place (the
  # demo race's, first to sixth: 5000, 3000, 2000, 1000, 500 and 200 Cr.).
  local career times player want booked money prized prizes=(5000 3000 2000 1000 500 200)
  career=$(tr -d '\r' <"$work/walk$1.log" | sed -n '/^game: career race CDEM0001 (/,/^game: career race CDEM0001: place/p')
  times=$(sed -n "s/^race: car \([0-9]*\) lap [0-9]* in \([0-9]*\)'\([0-9]*\)\.\([0-9]*\) .*/\1 \2 \3 \4/p" <<<"$career" |
    awk '!seen[$1]++ { print $1, $2 * 60000 + $3 * 1000 + $4 }')
  player=$(awk '$1 == 0 { print $2 }' <<<"$times")
  [ -n "$player" ] || fail "walk $1: the career race's log has no finishing time of the player's car"
  want=$(awk -v p="$player" '$1 != 0 && $2 < p { n++ } END { print n + 1 }' <<<"$times")
  booked=$(sed -n 's/^game: career race CDEM0001: place \([0-9]*\)$/\1/p' <<<"$career")
  [ "$booked" = "$want" ] || fail "walk $1: the career race booked place $booked; its finishing times (car, ms: $(tr '\n' ' ' <<<"$times")) give $want"
  read -r money prized < <(sed -n 's/^menus: prize screen [0-9]*: \([0-9]*\) Cr\. for place \([0-9]*\) .*/\1 \2/p' <<<"$career" | head -n 1)
  [ "${prized:-}" = "$want" ] && [ "${money:-}" = "${prizes[want - 1]}" ] ||
    fail "walk $1: the prize screen gave ${money:-no} Cr. for place ${prized:-none}, not ${prizes[want - 1]} Cr. for place $want"
  echo "walk $1: the career race's place $want and its prize of $money Cr. follow its finishing times"
  # Every car of the career race came to the line (each logs its time there).
  local cars finished
  cars=$(sed -n "s/^PC: race: the cars' records at the end: .* (\([0-9]*\) cars)$/\1/p" <<<"$career" | head -n 1)
  finished=$(grep -c . <<<"$times")
  [ -n "$cars" ] && [ "$finished" = "$cars" ] || fail "walk $1: $finished of the career race's ${cars:-?} cars logged their time at the line (car, ms: $(tr '\n' ' ' <<<"$times"))"
  echo "walk $1: all $cars cars of the career race came to the line"
  # The player's car, steered on the keys by the walk, touched no wall in either race.
  local touched
  touched=$(tr -d '\r' <"$work/walk$1.log" | grep "^race: the player's car touched the walls ")
  (($(grep -c . <<<"$touched") >= 2)) || fail "walk $1: not both races told the player's wall touches: '$touched'"
  ! grep -qv "touched the walls 0 times" <<<"$touched" || fail "walk $1: the player's car touched a wall: $(tr '\n' ' ' <<<"$touched")"
  echo "walk $1: the player's car touched no wall in either race"
  local file drawn name career=() stages=() race=""
  while IFS=$'\t' read -r file drawn name; do
    if [ "$drawn" = 1 ]; then pictures+=("screenshots/$file"); else undrawn+=("screenshots/$file"); fi
    [[ "$name" == "career screen"* ]] && career+=("$run/screenshots/$file")
    [[ "$name" == "race under way, seen from behind the player's car"* ]] && race=$file
    stages+=("screenshots/$file")
  done <"$run/screenshots/stages.txt"
  # Each stage's picture is another than the stage's before.
  (cd "$run" && /usr/lib/wine/wine64 "$png_check" --differ "${stages[@]}" >png_check.log 2>&1)
  checked=$?
  [ "$checked" = 0 ] || { tr -d '\r' <"$run/png_check.log"; fail "walk $1: a stage's picture is the one of the stage before it (the checker's exit code $checked)"; }
  # The race from behind the player's car, on the move: the course drawn, the car on the road.
  [ -n "$race" ] || fail "walk $1: no picture of the race"
  (cd "$run" && /usr/lib/wine/wine64 "$png_check" --race "screenshots/$race" >png_check.log 2>&1)
  checked=$?
  tr -d '\r' <"$run/png_check.log"
  [ "$checked" = 0 ] || fail "walk $1: the race's picture shows no car over the course"
  # Each race's replay (the arcade race's, then the career race's), played by itself after it,
  # ran as many ticks as the race kept, and no car differed at any of them.
  local compared line played kept
  compared=$(tr -d '\r' <"$work/walk$1.log" | grep "^PC: replay sync: [0-9]* of the race's [0-9]* frames compared: ")
  [ "$(grep -c . <<<"$compared")" = 2 ] || fail "walk $1: not two replays compared with their races: '$compared'"
  while IFS= read -r line; do
    read -r played kept < <(sed -n "s/^PC: replay sync: \([0-9]*\) of the race's \([0-9]*\) frames compared: .*/\1 \2/p" <<<"$line")
    ((played > 100 && played == kept)) || fail "walk $1: a replay compared $played of its race's $kept frames"
    grep -qE "frames compared: (every car exactly the same|from frame [0-9]+ 0 of [0-9]+ cars differ)" <<<"$line" ||
      fail "walk $1: a car of a replay differs from its race: $line"
    echo "walk $1: a replay ran its race's $kept frames with every car the same"
  done <<<"$compared"
  # Each race's warm-up (the arcade race's, the career race's and their replays') drew off screen,
  # behind its loading, every draw state its first frames then drew (the walk has the renderer
  # check them against the warm-up's list).
  local warm checks unwarmed
  warm=$(tr -d '\r' <"$work/walk$1.log" | grep -c "^rvg: warm-up: a frame drawn off screen ")
  checks=$(tr -d '\r' <"$work/walk$1.log" | grep "^rvg: draw states: ")
  ((warm >= 4)) || fail "walk $1: $warm races warmed up off screen, not the arcade race, the career race and their replays"
  [ "$(grep -c . <<<"$checks")" = "$warm" ] || fail "walk $1: $(grep -c . <<<"$checks") checks of the draw states after $warm warm-ups"
  unwarmed=$(grep -vE "^rvg: draw states: the [0-9]+ frames after the warm-up drew [0-9]+, all among the warm-up's [0-9]+$" <<<"$checks")
  [ -z "$unwarmed" ] ||
    fail "walk $1: a race drew states its warm-up did not: $unwarmed; $(tr -d '\r' <"$work/walk$1.log" | grep -m8 "^rvg: draw state not warmed up")"
  echo "walk $1: $warm warm-ups, each race's first frames drew no state its warm-up did not; the first: $(grep -m1 . <<<"$checks" | sed 's/^rvg: //')"
  # The career screen's two pictures half a second apart: the title movie behind it moved on.
  ((${#career[@]} == 2)) || fail "walk $1: ${#career[@]} pictures of the career screen, not 2"
  ! cmp -s "${career[0]}" "${career[1]}" || fail "walk $1: the career screen did not change (no title movie)"
}

walk_once 1
save=$(find "$run/saves" -type f -path '*/default1/*GAMEDATA/*GAMEDATA' | head -n 1)
[ -n "$save" ] && [ -s "$save" ] || fail "no game save in the first memory-card folder"
echo "== the save: ${save#$run/} ($(stat -c %s "$save") bytes)"
walk_once 2
# The game's own automatic load at start-up reads the save back, through its pages.
grep -q "PC: memory card: the game was loaded from card 1" "$work/walk2.log" || fail "the save did not load back at the second start"
! grep -q "menu/memorycard.mbl is missing" "$work/walk2.log" || fail "the automatic load found no pages"

echo "== the screenshots"
# Each walk's stages with a drawn picture (the short walk's and those of both walks).
drawn_stages=$(printf '%s\n' "${KZ8_WALK_STAGES[@]}" | awk -F'|' '$4 == 1 && ($5 == "" || $5 == "short")' | wc -l)
((${#pictures[@]} == 2 * drawn_stages)) || fail "${#pictures[@]} screenshots of drawn screens, not $((2 * drawn_stages))"
(cd "$run" && /usr/lib/wine/wine64 "$png_check" "${pictures[@]}" >png_check.log 2>&1)
checked=$?
tr -d '\r' <"$run/png_check.log"
[ "$checked" = 0 ] || fail "a screenshot of a drawn screen is blank or unreadable"
# A screen whose picture is black for now need only be readable.
if ((${#undrawn[@]} > 0)); then
  (cd "$run" && /usr/lib/wine/wine64 "$png_check" --readable "${undrawn[@]}" >png_check.log 2>&1)
  checked=$?
  tr -d '\r' <"$run/png_check.log"
  [ "$checked" = 0 ] || fail "a screenshot of a screen black for now is unreadable"
fi

echo "== the car records"
for n in 1 2; do
  race=$( ((n == 1)) && echo "arcade race" || echo "career race")
  cmp "$work/records1.$n.bin" "$work/records2.$n.bin" || fail "the two walks' $race car records differ"
  echo "the two walks' $race car records are the same ($(stat -c %s "$work/records1.$n.bin") bytes)"
done
echo "e2e walk: passed"
