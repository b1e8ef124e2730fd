#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop game speaking through speech-dispatcher, heard by a fake server
# that this test starts on a private socket (fake_speech_server.py): --speak
# sets Finnish and says the table, a raised bet, the menu and its moves, a
# deal's dice one by one and together, and the exit text, in order; without
# --speak or KEILO_SPEAK nothing connects; with KEILO_SPEAK=1 and no server
# at the address the game says so in one line on stderr and plays on, as it
# does when the server goes away during play or stops answering.
# Usage: desktop_speech_e2e.sh KEILO
set -euo pipefail

keilo=$1
SCREEN_W=1024
SCREEN_H=768
here=$(dirname "$0")
# shellcheck source=xvfb_common.sh
. "$here/xvfb_common.sh"
# shellcheck source=game_driving.sh
. "$here/game_driving.sh"

require_tools Xvfb xdotool import od python3
libraries=$(ldconfig -p)
if ! grep -q 'libspeechd\.so\.2 ' <<<"$libraries"; then
    [ -z "${CI:-}" ] || fail "libspeechd.so.2 is missing (scripts/install-deps installs libspeechd2)"
    echo "SKIP: libspeechd.so.2 is not installed"
    exit "$SKIP"
fi
start_xvfb

log=$work/speech.log
: >"$log"
python3 "$here/fake_speech_server.py" "$work/ssip" "$log" &
helper_pids+=($!)
retry 100 0.05 test -S "$work/ssip" || fail "the fake speech server did not start"
export SPEECHD_ADDRESS=unix_socket:$work/ssip
unset KEILO_SPEAK

# What the server was asked to say, one line each, without the times.
spoken() { sed -n 's/^[0-9]* SPEAK //p' "$log"; }
# Waits up to five seconds until the spoken lines end with the lines given.
ends_with() { [ "$(spoken | tail -n $#)" = "$(printf '%s\n' "$@")" ]; }
await_spoken() {
    retry 100 0.05 ends_with "$@" ||
        fail "spoken last: $(spoken | tail -n $(($# + 2)) | tr '\n' '|'), expected $(printf '%s|' "$@")"
}

# Without being asked, the game speaks nothing and connects to nothing.
start_game SDL_AUDIODRIVER=dummy
keys p
sleep 0.5
[ ! -s "$log" ] || fail "the game spoke without --speak: $(cat "$log")"
kill "$game_pid"
wait "$game_pid" 2>/dev/null || true
game_pid=""

SDL_AUDIODRIVER=dummy "$keilo" --speak >"$work/out" 2>"$work/err" &
game_pid=$!
await_table_window
await_spoken "RAHAT: 20" "VOITOT: 0" "PANOS: 1"
grep -q ' LANGUAGE fi$' "$log" || fail "the game did not ask for Finnish: $(cat "$log")"
[ "$(sed -n 's/^[0-9]* LANGUAGE //p' "$log" | head -n 1)" = fi ] || fail "a language before Finnish: $(cat "$log")"
keys p
await_spoken "PANOS: 2"
keys Escape
await_spoken "- VALIKKO -" "ALOITA UUSI PELI"
keys Down
await_spoken "TALLENNA TILANNE..."
keys Escape
await "the table after the menu" table_shown

# A deal: each die as it lands, then the three together, the same digits.
before=$(spoken | wc -l)
keys space
deal_told() {
    local -a lines
    mapfile -t lines < <(spoken | tail -n +$((before + 1)))
    [ "${#lines[@]}" -ge 5 ] && [ "${lines[0]}" = "RAHAT: 18" ] &&
        [[ "${lines[1]}${lines[2]}${lines[3]}" =~ ^[1-6][1-6][1-6]$ ]] &&
        [ "${lines[4]}" = "(${lines[1]}, ${lines[2]}, ${lines[3]})" ]
}
retry 200 0.05 deal_told || fail "the deal was told as $(spoken | tail -n +$((before + 1)) | tr '\n' '|')"
# Whatever the deal gave, V collects a win or ends the wait after none.
keys v
await "the table after the deal" table_shown
keys Escape
await "the menu before leaving" menu_shown
keys Up Return
await_spoken "PALAA DOS:iin" "KEILO 1.0 Keilo-kehittäjät" "Kiitos kun pelasit !" "E-Mail: keilo@example.org" \
    "palaute@example.org" "Internet: http://keilo.example.org"
end_exit_screen
[ "$status" -eq 0 ] || fail "leaving with speech: exit status $status, expected 0"
[ ! -s "$work/err" ] || fail "the game wrote on stderr while speaking: $(cat "$work/err")"

# KEILO_SPEAK asks for speech as --speak does; with no server at the
# address the game says so once and plays on, silent in words.
# The speech library's own leak on a failed connection is told from the
# game's by its caller in that library, which only a full unwind reaches
# (lsan_suppressions.txt).
start_game SDL_AUDIODRIVER=dummy KEILO_SPEAK=1 SPEECHD_ADDRESS="unix_socket:$work/nobody" \
    ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
shoot
bet=$(bet_pixels)
bet_changed() { [ "$(bet_pixels)" != "$bet" ]; }
keys p
retry 100 0.05 shot_shows bet_changed || fail "the game without a speech server did not raise the bet"
retry 100 0.05 test -s "$work/err" || fail "nothing on stderr without a speech server"
sleep 0.3
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "stderr without a speech server: $(cat "$work/err")"
grep -q '^keilo: no speech (cannot reach speech-dispatcher: .*); playing on without it$' "$work/err" ||
    fail "stderr without a speech server: $(cat "$work/err")"
keys Escape
await "the menu without speech" menu_shown
keys Up Return
await "the exit screen without speech" exit_screen_shown
end_exit_screen
[ "$status" -eq 0 ] || fail "leaving without a speech server: exit status $status, expected 0"
# The game plays on: two raises change the bet; then the menu's last entry
# leads to the exit screen. `what` tells the case in a failure.
play_on_and_leave() {
    local what=$1
    shoot
    bet=$(bet_pixels)
    keys p p
    retry 100 0.05 shot_shows bet_changed || fail "the game did not play on $what"
    keys Escape
    await "the menu $what" menu_shown
    keys Up Return
    await "the exit screen $what" exit_screen_shown
}
# A server that goes away during play takes nothing from the game: the
# lines go nowhere and the game plays on.
python3 "$here/fake_speech_server.py" "$work/ssip2" "$work/speech2.log" &
second_server=$!
helper_pids+=("$second_server")
retry 100 0.05 test -S "$work/ssip2" || fail "the second fake speech server did not start"
SPEECHD_ADDRESS=unix_socket:$work/ssip2 SDL_AUDIODRIVER=dummy "$keilo" --speak >"$work/out" 2>"$work/err" &
game_pid=$!
await_table_window
told_the_table() { grep -q ' SPEAK PANOS: 1$' "$work/speech2.log"; }
retry 100 0.05 told_the_table || fail "the second server heard nothing"
kill "$second_server"
wait "$second_server" 2>/dev/null || true
play_on_and_leave "after the speech server went away"
end_exit_screen
[ "$status" -eq 0 ] || fail "leaving after the speech server went away: exit status $status, expected 0"
# A server that has hung holds up nothing: the game plays, and ends at once
# on the exit screen's key.
python3 "$here/fake_speech_server.py" "$work/ssip3" "$work/speech3.log" --mute &
helper_pids+=($!)
retry 100 0.05 test -S "$work/ssip3" || fail "the mute fake speech server did not start"
SPEECHD_ADDRESS=unix_socket:$work/ssip3 SDL_AUDIODRIVER=dummy "$keilo" --speak >"$work/out" 2>"$work/err" &
game_pid=$!
await_table_window
play_on_and_leave "beside a mute speech server"
sleep 3.2
keys space
await_end "the exit screen's key beside a mute speech server"
[ "$status" -eq 0 ] || fail "leaving beside a mute speech server: exit status $status, expected 0"
echo "desktop speech: all checks passed ($(spoken | wc -l) lines spoken)"
