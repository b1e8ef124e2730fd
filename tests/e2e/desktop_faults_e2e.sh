#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Faults of the outside world, against the desktop game under Xvfb:
# - the window closed, SIGTERM, SIGINT and SIGHUP while a die falls, while a
#   cue plays, in the pause after a win, in the menu, in the speed setting,
#   on the exit screen and asleep at the table (waiting for a key with
#   nothing due, woken by nothing): the game ends within 200 ms with status
#   0, 143, 130 or 129 and writes nothing on stderr (so no sanitizer report
#   either); the same for the signals at the table when the signal wake's
#   thread cannot be started (refused by a preloaded library);
# - no sound (SDL's dummy device, an audio driver that does not exist, ALSA
#   without a device): the same keys take the same time as with a sound
#   device, and stderr holds at most the one line that says so;
# - a thousand keys typed at once during a die fall: the buffer keeps 15 and
#   drops the rest, and the game answers the next key at once.
# Usage: desktop_faults_e2e.sh KEILO CLOSE_WINDOW AWAIT_EXIT REFUSE_THREAD
set -euo pipefail

keilo=$1
close_window=$2
await_exit=$3
refuse_thread=$4
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
# shellcheck source=game_driving.sh
. "$(dirname "$0")/game_driving.sh"

require_tools Xvfb xdotool xwininfo import od timeout
start_xvfb

# The ways the outside world ends the game, and the status each must give.
ENDINGS=(close:0 TERM:143 INT:130 HUP:129)

for place in "${PLACES[@]}"; do
    for ending in "${ENDINGS[@]}"; do
        start_game "$PLAYING"
        "at_$place"
        end_game_by "$ending" "${place//_/ }"
    done
done

# Without a thread for the signal wake, the waits look for a signal
# themselves: at the table with nothing due, a signal still ends the game at
# once. The library that refuses the thread comes before a sanitizer's
# runtime, which is told to let it.
asan_options=${ASAN_OPTIONS:-}
if sanitizer_build "$keilo"; then asan_options=${asan_options:+$asan_options:}verify_asan_link_order=0; fi
for ending in TERM:143 INT:130 HUP:129; do
    rm -f "$work/refused"
    start_game "$PLAYING" LD_PRELOAD="$refuse_thread" REFUSE_THREAD_RECORD="$work/refused" ASAN_OPTIONS="$asan_options"
    # Beyond the sound's linger: nothing is due.
    sleep 1.5
    end_game_by "$ending" "no thread for the signal wake"
    [ "$(cat "$work/refused" 2>/dev/null)" = refused ] ||
        fail "no thread for the signal wake: not the one thread refused: $(cat "$work/refused" 2>/dev/null)"
done

# The same keys with a sound device and without (timed_session).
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
    expect_session_like_reference "${setup%%:*}"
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
