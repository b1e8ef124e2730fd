#!/usr/bin/env bash
# Faults of the outside world, against the desktop game under Xvfb:
# - the window closed, SIGTERM and SIGINT while a die falls, while a cue
#   plays, in the pause after a win, in the menu, in the speed setting and on
#   the exit screen: the game ends within 200 ms with status 0, 143 or 130 and
#   writes nothing on stderr (so no sanitizer report either);
# - no sound (SDL's dummy device, an audio driver that does not exist, ALSA
#   without a device): the same keys take the same time as with a sound
#   device, and stderr holds at most the one line that says so;
# - a thousand keys typed at once during a die fall: the buffer keeps 15 and
#   drops the rest, and the game answers the next key at once.
# Usage: desktop_faults_e2e.sh KEILO CLOSE_WINDOW AWAIT_EXIT
set -euo pipefail

keilo=$1
close_window=$2
await_exit=$3
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
# shellcheck source=game_driving.sh
. "$(dirname "$0")/game_driving.sh"

require_tools Xvfb xdotool xwininfo import od timeout
start_xvfb

END_LIMIT_MS=200
# In a sanitizer build the leak check at the exit hands the stacks of the
# leaks it suppresses to the symbolizer, and starting that alone takes longer
# than the limit. Unsymbolized, a report still names module and offset.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}symbolize=0"
# A sound device that takes its samples in real time, as a sound card does,
# without needing one.
PLAYING=SDL_AUDIODRIVER=dummy

# The ways the outside world ends the game, and the status each must give.
ENDINGS=(close:0 TERM:143 INT:130)

# Ends the game the way given and checks that it went within the limit, with
# the right status and nothing on stderr.
end_game_by() {
    local how=${1%%:*} want=${1##*:} place=$2 elapsed status=0
    if [ "$how" = close ]; then
        elapsed=$("$await_exit" "$game_pid" 5000 "$close_window" "$window") || true
    else
        elapsed=$("$await_exit" "$game_pid" 5000 kill -s "$how" "$game_pid") || true
    fi
    [ -n "$elapsed" ] && [ "$elapsed" != timeout ] ||
        fail "$place, $how: the game was still running 5 s later"
    wait "$game_pid" || status=$?
    game_pid=""
    awk -v ms="$elapsed" -v limit="$END_LIMIT_MS" 'BEGIN { exit !(ms <= limit) }' ||
        fail "$place, $how: the game took $elapsed ms to end, more than $END_LIMIT_MS ms"
    [ "$status" -eq "$want" ] || fail "$place, $how: exit status $status, expected $want"
    [ ! -s "$work/err" ] || fail "$place, $how: the game wrote on stderr: $(cat "$work/err")"
    echo "$place, $how: ended in $elapsed ms, status $status"
}

# Each place: how to get there from the table, ending with the game in it.
at_fall() {
    keys space
    sleep 0.3
}
# Collecting a win plays the win cue: ten notes of 40 ms, most of them still
# queued 0.1 s in.
at_cue() {
    set_speed Right
    deal_until win
    await "the double-or-collect prompt" prompt_shown
    keys v
    sleep 0.1
}
at_win_pause() {
    set_speed Right
    deal_until win
}
at_menu() {
    keys Escape
    await "the menu" menu_shown
}
at_speed_setting() {
    open_speed_setting
    sleep 0.2
    shoot
    local before
    before=$(speed_pixels)
    keys Right
    retry 100 0.05 shot_shows speed_other_than "$before" || fail "the speed setting did not take cursor right"
}
speed_other_than() { [ "$(speed_pixels)" != "$1" ]; }
# The exit screen stands for three seconds before it takes a key.
at_exit_screen() {
    keys Escape
    await "the menu" menu_shown
    keys Up Return
    await "the exit screen" exit_screen_shown
    sleep 0.5
}

for place in fall cue win_pause menu speed_setting exit_screen; do
    for ending in "${ENDINGS[@]}"; do
        start_game "$PLAYING"
        "at_$place"
        end_game_by "$ending" "${place//_/ }"
    done
done

# The same keys with a sound device and without: ten bet cues of 40 ms, then
# Esc, Up and Enter to the exit screen, whose three seconds end on the last
# key. All fourteen fit into the key buffer at once. The first cue waits for
# the next clock tick and the three seconds end on one, so two runs may
# differ by up to two ticks (110 ms); a cue that did not wait would shorten
# the run by 400 ms.
timed_session() {
    local what=$1 elapsed status=0 lines
    shift
    start_game "$@"
    elapsed=$("$await_exit" "$game_pid" 15000 xdotool key --delay 0 p p p p p p p p p p Escape Up Return space) ||
        fail "$what: the game did not end after the keys"
    wait "$game_pid" || status=$?
    game_pid=""
    [ "$status" -eq 0 ] || fail "$what: exit status $status, expected 0"
    grep -qx "Kiitos kun pelasit !" "$work/out" || fail "$what: the exit screen was not reached: $(cat "$work/out")"
    lines=$(wc -l <"$work/err")
    [ "$lines" -le 1 ] || fail "$what: $lines lines on stderr: $(cat "$work/err")"
    if [ "$lines" -eq 1 ]; then
        grep -q '^keilo: no sound device, playing silently (.*)$' "$work/err" ||
            fail "$what: unexpected line on stderr: $(cat "$work/err")"
    fi
    session_ms=$elapsed
    echo "$what: the keys took $elapsed ms; stderr: $(cat "$work/err")"
}

timed_session "sound on SDL's disk device" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/track.raw"
[ ! -s "$work/err" ] || fail "the disk sound device was not opened: $(cat "$work/err")"
[ "$(tr -d '\0' <"$work/track.raw" | head -c 1 | wc -c)" -eq 1 ] || fail "nothing was played on the disk sound device"
reference_ms=$session_ms
# Ten cues of 40 ms and 55 ticks of 54.9 ms.
awk -v ms="$reference_ms" 'BEGIN { exit !(ms >= 3300 && ms <= 3900) }' ||
    fail "with sound the keys took $reference_ms ms, expected about 3.4 s"
for setup in "dummy device:SDL_AUDIODRIVER=dummy" "no such audio driver:SDL_AUDIODRIVER=keilo-none" \
    "ALSA without a device:SDL_AUDIODRIVER=alsa AUDIODEV=hw:99,0"; do
    # shellcheck disable=SC2086
    timed_session "${setup%%:*}" ${setup#*:}
    awk -v ms="$session_ms" -v ref="$reference_ms" 'BEGIN { d = ms - ref; exit !(d <= 150 && d >= -150) }' ||
        fail "${setup%%:*}: the keys took $session_ms ms, with sound $reference_ms ms"
done
grep -q '^keilo: no sound device' "$work/err" || fail "ALSA without a device: the game did not say it plays silently"

# A thousand keys typed at once while the first die falls (at speed 0, for
# 1.5 s). The buffer keeps the first 15: the pass after each die takes one,
# and after a deal without a win the wait takes one more, so 11 raise the bet.
# The bet's digit is read against those shown for bets 1 to 5 beforehand.
start_game "$PLAYING"
declare -A bet_digit
for bet in 1 2 3 4 5; do
    shoot
    bet_digit[$(bet_pixels)]=$bet
    keys p
    sleep 0.3
done
shoot
[ "${bet_digit[$(bet_pixels)]:-}" = 1 ] || fail "five raises of the bet did not come round to 1"
[ "${#bet_digit[@]}" -eq 5 ] || fail "the bets 1 to 5 do not show five different digits"
set_speed Left
flood=$(printf 'p%.0s' $(seq 1000))
for ((deal = 1; deal <= 8; deal++)); do
    keys space
    sleep 0.2
    flood_start=$(now_ms)
    xdotool type --delay 0 "$flood"
    flood_ms=$(($(now_ms) - flood_start))
    [ "$flood_ms" -lt 1200 ] || fail "typing the flood took $flood_ms ms, longer than the die's fall"
    # Three dice of 1.5 s; after a win the prompt appears 2.4 s later.
    sleep 7.5
    shoot
    if prompt_shown; then
        keys v
        await "the table after collecting" table_shown
        continue
    fi
    bet=${bet_digit[$(bet_pixels)]:-unreadable}
    [ "$bet" = 2 ] || fail "after a flood of 1000 keys the bet is $bet, expected 2 (11 raises from 1)"
    keys Escape
    menu_start=$(now_ms)
    await "the menu after the flood" menu_shown
    menu_ms=$(($(now_ms) - menu_start))
    [ "$menu_ms" -le 1000 ] || fail "the menu took $menu_ms ms to open after the flood"
    echo "key flood: typed in $flood_ms ms; bet 1 -> $bet; the menu opened $menu_ms ms after Esc"
    end_game_by close:0 "after the key flood"
    echo "outside-world faults: all checks passed"
    exit 0
done
fail "every deal of the key flood won"
