#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop game under Xvfb in a hostile outside world:
# - standard descriptors closed, with and without a sound device; stdout a
#   pipe whose reader has gone: the game plays, ends on SIGTERM or through
#   the exit screen, with its own status;
# - characters typed as text never act as Esc or Enter;
# - windows too large for SDL's framebuffer: the game lives on;
# - F11 and Alt+Enter without a window manager: the picture stays whole;
# - the game stopped and continued during a cue: nothing of it held back;
# - started in full screen at a scale larger than the screen, without a
#   window manager: the window fits the screen and shows the whole picture;
# - the X server killed in each place where the game waits, the window
#   destroyed by another client: status 1 and one line of the game's own;
# - requests the display refuses, also as the window closes: told once, and
#   the game plays on and ends with the close's status;
# - Wayland (where weston is installed): a compositor without a seat is one
#   line and status 1, not a crash; a lost compositor is status 1 and one
#   line, as a lost X server is;
# - two games at once: each takes its own keys and ends on its own;
# - every descriptor limit from one too low for a window up to one where
#   everything works, with descriptors 0-2 alone inherited: status 1 and one
#   line, or the table and an end at once on SIGTERM, with no more than the
#   game's own notices;
# - across midnight, under limits of address space, stack and descriptors,
#   in a read-only working directory, in the Turkish locale and a Finnish one
#   in ISO-8859-1: the same keys take the same time and end with the same
#   exit text as in the C locale;
# - X screens of 30 and 8 bits: the table in its exact colours, or one line
#   that says why the game cannot draw there;
# - configure and destroy notices that another client sends: the window
#   keeps the size the X server gives it, and the game plays on;
# - SIGUSR1, SIGUSR2 and SIGALRM, which mean nothing to the game: it plays on;
# Usage: desktop_hostile_e2e.sh KEILO CLOSE_WINDOW AWAIT_EXIT PROVOKE_REFUSAL SEND_SYNTHETIC_EVENT
set -euo pipefail

keilo=$(realpath "$1") close_window=$2 await_exit=$3 provoke_refusal=$4 send_synthetic_event=$5
SCREEN_W=1024 SCREEN_H=768
here=$(dirname "$0")
# shellcheck source=xvfb_common.sh
. "$here/xvfb_common.sh"
# shellcheck source=game_driving.sh
. "$here/game_driving.sh"
require_tools Xvfb xdotool xwininfo import od timeout python3 md5sum
start_xvfb

# Leaves the game through the menu and its exit screen; checks the status.
leave_through_menu() {
    local what=$1
    keys Escape
    await "the menu" menu_shown
    keys Up Return
    await "the exit screen" exit_screen_shown
    end_exit_screen
    [ "$status" -eq 0 ] || fail "$what: exit status $status after the exit screen, expected 0"
}

# Closed standard descriptors. The display connection must not take the
# number of a closed one: a line meant for it would go into the X protocol
# stream, and the game would wait for the display's answer for ever.
# Each case: what, the environment, the descriptors closed, how it ends.
DESCRIPTOR_CASES=(
    "stderr closed, no such audio driver|SDL_AUDIODRIVER=keilo-none|2|TERM"
    "stderr closed, ALSA without a device|SDL_AUDIODRIVER=alsa AUDIODEV=hw:99,0|2|TERM"
    "stdout closed|$PLAYING|1|menu"
    "stdout and stderr closed|$PLAYING|1 2|menu"
    "stdin, stdout and stderr closed|SDL_AUDIODRIVER=keilo-none|0 1 2|menu"
)
for case in "${DESCRIPTOR_CASES[@]}"; do
    IFS='|' read -r what environment closed ending <<<"$case"
    closing=""
    for descriptor in $closed; do closing+=" $descriptor>&-"; done
    # shellcheck disable=SC2086
    eval "env $environment \"\$keilo\" >\"\$work/out\" 2>\"\$work/err\" $closing &"
    game_pid=$!
    await_table_window
    if [ "$ending" = TERM ]; then
        end_game_by TERM:143 "$what"
    else
        leave_through_menu "$what"
        echo "$what: left through the menu, status 0"
    fi
done

# A reader that went away before the exit text is echoed into its pipe.
mkfifo "$work/pipe"
true <"$work/pipe" &
reader_pid=$!
env "$PLAYING" "$keilo" >"$work/pipe" 2>"$work/err" &
game_pid=$!
wait "$reader_pid"
await_table_window
leave_through_menu "stdout a pipe without a reader"
[ ! -s "$work/err" ] || fail "stdout a pipe without a reader: the game wrote on stderr: $(cat "$work/err")"
echo "stdout a pipe without a reader: status 0"

# Characters typed as text that fall on code page 437's control codes, as
# AltGr+Y and AltGr+Z type them on some layouts: the arrow on 0x1B must not
# open the menu, the note on 0x0D must not choose the menu's highlighted item
# (a new game). xdotool reads the text in the locale's encoding: UTF-8 here,
# whatever the caller's locale.
start_game "$PLAYING"
LC_ALL=C.UTF-8 xdotool type --delay 50 "←"
sleep 0.5
shoot
! menu_shown || fail "typing ← opened the menu"
table_shown || fail "typing ← left the table"
keys Escape
await "the menu" menu_shown
LC_ALL=C.UTF-8 xdotool type --delay 50 "♪"
sleep 0.5
shoot
menu_shown || fail "typing ♪ chose the menu's highlighted item"
end_game_by close:0 "control-code characters typed"

# Windows too large for SDL's window framebuffer, made so without a window
# manager to refuse them: the game asks the window back into 8192x8192 and
# draws the table again once it is of a usual size.
back_in_limit() {
    kill -0 "$game_pid" 2>/dev/null || fail "a window of ${size/ /x} ended the game"
    read_geometry && [ "$win_w" -le 8192 ] && [ "$win_h" -le 8192 ] && { [ "$win_w" -gt 640 ] || [ "$win_h" -gt 480 ]; }
}
start_game "$PLAYING"
for size in "40000 40000" "32768 480" "640 65535" "32767 32767"; do
    # shellcheck disable=SC2086
    xdotool windowsize "$window" $size
    retry 100 0.05 back_in_limit ||
        fail "a window of ${size/ /x} was not brought back into 8192x8192 (${win_w}x${win_h})"
    sleep 0.3
    kill -0 "$game_pid" 2>/dev/null || fail "a window of ${size/ /x} ended the game"
    xdotool windowsize --sync "$window" 640 480
    read_geometry
    await "the table after a window of ${size/ /x}" table_shown
    echo "a window of ${size/ /x}: brought back to 8192x8192 at most, the table drawn again"
done
end_game_by close:0 "windows too large"

# No window manager, as in kiosks and minimal sessions: a full screen asked
# for is never granted. The window stays 640x480, and the picture in it must
# stay what it was, however often the keys ask.
window_picture() { import -window "$window" -depth 8 rgb:- | md5sum; }
start_game "$PLAYING"
sleep 0.5
before=$(window_picture)
for key in F11 F11 alt+Return alt+Return; do
    keys "$key"
    sleep 0.5
    read_geometry
    [ "${win_w}x${win_h}" = 640x480 ] || fail "$key without a window manager: the window became ${win_w}x${win_h}"
    [ "$(window_picture)" = "$before" ] || fail "$key without a window manager: the picture moved or changed"
done
echo "full screen without a window manager: the picture stays in place"
end_game_by close:0 "full screen without a window manager"

# Started in full screen at a scale that does not fit the screen, where no
# window manager grants the full screen: the window is made as without a
# scale (640x480 on this screen), inside the screen, with the picture's
# white frame at its top and left.
for scale in 3 8; do
    env "$PLAYING" "$keilo" --fullscreen --scale "$scale" >"$work/out" 2>"$work/err" &
    game_pid=$!
    await_table_window
    [ "$win_x" -ge 0 ] && [ "$win_y" -ge 0 ] && [ $((win_x + win_w)) -le "$SCREEN_W" ] &&
        [ $((win_y + win_h)) -le "$SCREEN_H" ] ||
        fail "--fullscreen --scale $scale without a window manager: the window lies at $win_x,$win_y, off the screen"
    [ "$(pic 300 3)" = ffffff ] && [ "$(pic 3 120)" = ffffff ] ||
        fail "--fullscreen --scale $scale without a window manager: the picture's frame is not at the window's top left"
    end_game_by close:0 "--fullscreen --scale $scale without a window manager"
done

# The game stopped (SIGSTOP) for three seconds while the win cue sounds,
# then continued: what the stop let pass is dropped. After the stop only the
# next cue, a bet, may sound, whole. The track is read from where it stood
# during the stop, less what SDL and stdio still held: 4096 samples. The
# device closes in silence, so the silence before the bet is not in the
# track: where the track stands before the key is where the bet's opening of
# the device begins.
start_track_collector
start_game SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=3 SDL_DISKAUDIOFILE="$work/track.fifo"
at_cue
kill -STOP "$game_pid"
sleep 0.2
stop_sample=$(($(stat -c %s "$work/track.raw") / 2 + 4096))
sleep 2.8
kill -CONT "$game_pid"
sleep 1.5
bet_sample=$(($(stat -c %s "$work/track.raw") / 2))
keys p
sleep 0.5
end_game_by close:0 "stopped during a cue"
stop_track_collector
if [ "$bet_sample" -gt "$stop_sample" ]; then
    dd if="$work/track.raw" of="$work/after_stop.raw" bs=2 skip="$stop_sample" count=$((bet_sample - stop_sample)) 2>/dev/null
    python3 "$here/audio_analysis.py" "$work/after_stop.raw" 48000 '' >"$work/analysis" 2>&1 ||
        fail "after a stop during the win cue the track went on sounding: $(cat "$work/analysis")"
fi
python3 "$here/audio_analysis.py" "$work/track.raw" 48000 'bet' "$bet_sample" >"$work/analysis" 2>&1 ||
    fail "after a stop during the win cue the track holds more than the next bet cue: $(cat "$work/analysis")"
echo "stopped for 3 s during the win cue: after the stop only the next cue sounded"

# Runs the command given, which makes the display fail the game, and checks
# that the game ended at once with status 1 and one line of its own on stderr
# that matches the pattern.
expect_display_failure() {
    local what=$1 pattern=$2 elapsed status=0
    shift 2
    elapsed=$("$await_exit" "$game_pid" 5000 "$@") || fail "$what: the game did not end"
    wait "$game_pid" || status=$?
    game_pid=""
    awk -v ms="$elapsed" -v limit="$END_LIMIT_MS" 'BEGIN { exit !(ms <= limit) }' ||
        fail "$what: the game took $elapsed ms to end, more than $END_LIMIT_MS ms"
    [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
    [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "$pattern" "$work/err" || fail "$what: stderr was: $(cat "$work/err")"
    echo "$what: ended in $elapsed ms, status 1: $(cat "$work/err")"
}

# The X server killed while the game waits in each of its places.
for place in "${PLACES[@]}"; do
    start_game "$PLAYING"
    "at_$place"
    expect_display_failure "${place//_/ }, X server killed" '^keilo: lost the connection to the display (.*)$' \
        kill "$xvfb_pid"
    stop_xvfb
    start_xvfb
done
# The game's window destroyed by another client: the game is told so, and
# the display refuses its next requests on the window.
start_game "$PLAYING"
expect_display_failure "the window destroyed by another client" \
    '^keilo: the window was destroyed by another client of the display$' xdotool windowclose "$window"

# Notices about the game's window that another client sends, which the X
# server marks as sent: the size the server gives the window stays, the
# picture is drawn whole in it, and the window lives on.
# Each case: what, the event sent.
SYNTHETIC_CASES=(
    "a configure notice of 60000x60000|configure 60000 60000"
    "a configure notice of 2000x1500|configure 2000 1500"
    "a destroy notice|destroy"
)
# In a window and in a full screen (which no window manager grants here).
for launch in "" --fullscreen; do
    # shellcheck disable=SC2086
    env "$PLAYING" "$keilo" $launch >"$work/out" 2>"$work/err" &
    game_pid=$!
    await_table_window
    for case in "${SYNTHETIC_CASES[@]}"; do
        IFS='|' read -r what event <<<"$case"
        what="$what from another client${launch:+ ($launch)}"
        read -r -a sent <<<"$event"
        "$send_synthetic_event" "${sent[0]}" "$window" "${sent[@]:1}"
        sleep 0.5
        kill -0 "$game_pid" 2>/dev/null || fail "$what ended the game"
        read_geometry
        [ "${win_w}x${win_h}" = 640x480 ] || fail "$what made the window ${win_w}x${win_h}"
        keys Escape
        await "the menu after $what" menu_shown
        keys Escape
        await "the table after $what" table_shown
        echo "$what: the window stays 640x480 and plays on"
    done
    end_game_by close:0 "notices from another client${launch:+ ($launch)}"
done

# Signals that the game has no use for, sent astray: the game plays on, and
# says nothing.
start_game "$PLAYING"
for signal in USR1 USR2 ALRM; do
    kill -s "$signal" "$game_pid"
    sleep 0.2
    kill -0 "$game_pid" 2>/dev/null || fail "SIG$signal ended the game"
    keys Escape
    await "the menu after SIG$signal" menu_shown
    keys Escape
    await "the table after SIG$signal" table_shown
    echo "SIG$signal: the game plays on"
done
end_game_by close:0 "signals the game has no use for"

# X screens of other colour depths. Each case: the depth, and the line on
# stderr with which the game ends, or nothing where it plays in the
# palette's exact colours.
DEPTH_CASES=(
    "30|"
    "8|^keilo: cannot open a window: SDL cannot draw on this X screen's 8-bit [A-Za-z]* colours (.*); the game needs a screen of 15, 16 or 24 bits, or of 30 bits with OpenGL$"
)
# The window's pixels that are not one of the 16 colours of the palette.
foreign_pixels() {
    python3 -c 'import sys
palette = {bytes.fromhex(c) for c in "000000 0000aa 00aa00 00aaaa aa0000 aa00aa aa5500 aaaaaa 555555 5555ff 55ff55 55ffff ff5555 ff55ff ffff55 ffffff".split()}
d = open(sys.argv[1], "rb").read()
x, y, w, h, screen_w = map(int, sys.argv[2:])
print(sum(1 for row in range(y, y + h) for i in range((row * screen_w + x) * 3, (row * screen_w + x + w) * 3, 3)
          if d[i:i + 3] not in palette))' "$work/shot.rgb" "$win_x" "$win_y" "$win_w" "$win_h" "$SCREEN_W"
}
# The 30-bit screen is drawn through OpenGL, whose driver the program
# unloads as it ends: a sanitizer build's leak check then finds the blocks
# the driver kept without a module to name, and is left out there.
deep_colour_leaks=ASAN_OPTIONS=${ASAN_OPTIONS-}
if sanitizer_build "$keilo"; then deep_colour_leaks+=:detect_leaks=0; fi
for case in "${DEPTH_CASES[@]}"; do
    IFS='|' read -r depth pattern <<<"$case"
    stop_xvfb
    SCREEN_DEPTH=$depth start_xvfb
    if [ -z "$pattern" ]; then
        start_game "$PLAYING" "$deep_colour_leaks"
        shoot
        [ "$(foreign_pixels)" -eq 0 ] || fail "a screen of $depth bits: $(foreign_pixels) pixels outside the palette"
        end_game_by close:0 "a screen of $depth bits"
    else
        status=0
        env "$PLAYING" timeout 10 "$keilo" >"$work/out" 2>"$work/err" || status=$?
        [ "$status" -eq 1 ] || fail "a screen of $depth bits: exit status $status, expected 1"
        [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "$pattern" "$work/err" ||
            fail "a screen of $depth bits: stderr was: $(cat "$work/err")"
        echo "a screen of $depth bits: status 1: $(cat "$work/err")"
    fi
done
stop_xvfb
start_xvfb

# Requests of the game's that the display refuses, made so by a drag from a
# window that is gone by the time the game answers: the game says so once
# and plays on, and the close still ends it with status 0.
start_game "$PLAYING"
"$provoke_refusal" "$window"
"$provoke_refusal" "$window"
keys Escape
await "the menu after two refused requests" menu_shown
refused='^keilo: the display refused a request (BadWindow (.*), request 25\.0); playing on$'
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "$refused" "$work/err" ||
    fail "two refused requests: expected one line on stderr, got: $(cat "$work/err")"
"$close_window" "$window"
await_end "the window was closed after refused requests"
[ "$status" -eq 0 ] || fail "the window closed after refused requests: exit status $status, expected 0"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "the window closed after refused requests: stderr was: $(cat "$work/err")"
echo "two refused requests: told once, played on, closed with status 0"
# Refused as the window closes, as a window manager's messages may be after
# the full screen and back: the close's status all the same.
start_game "$PLAYING"
"$provoke_refusal" "$window"
"$close_window" "$window"
await_end "the window was closed just after a refused request"
[ "$status" -eq 0 ] || fail "the window closed just after a refused request: exit status $status, expected 0"
echo "a request refused as the window closes: status 0"

# Wayland, on weston: its headless back end is a compositor without a seat,
# its X11 back end on the Xvfb server one with a seat. Each listens on a
# socket of its own in a private runtime directory.
start_weston() {
    local socket=$1
    shift
    weston --socket="$socket" "$@" >"$work/weston-$socket.log" 2>&1 &
    weston_pid=$!
    helper_pids+=("$weston_pid")
    retry 100 0.05 test -S "$XDG_RUNTIME_DIR/$socket" || fail "weston did not start: $(cat "$work/weston-$socket.log")"
}
stop_weston() {
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
}
# The table on the compositor's output, read from the Xvfb screen: its felt
# (about 145000 pixels at scale 1).
felt_pixels() {
    shoot
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read()
print(sum(1 for i in range(0, len(d), 3) if d[i:i + 3] == b"\x00\xaa\x00"))' "$work/shot.rgb"
}
table_on_compositor() { [ "$(felt_pixels)" -gt 100000 ]; }
if command -v weston >/dev/null 2>&1; then
    saved_runtime_dir=${XDG_RUNTIME_DIR-}
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    start_weston keilo-seatless --backend=headless-backend.so
    for launch in "SDL_VIDEODRIVER=wayland" "-u DISPLAY"; do
        status=0
        # shellcheck disable=SC2086
        env $launch WAYLAND_DISPLAY=keilo-seatless "$PLAYING" timeout 10 "$keilo" >"$work/out" 2>"$work/err" ||
            status=$?
        [ "$status" -eq 1 ] || fail "a compositor without a seat ($launch): exit status $status, expected 1"
        [ "$(wc -l <"$work/err")" -eq 1 ] &&
            grep -q '^keilo: cannot open a window: the Wayland compositor on keilo-seatless has no seat' "$work/err" ||
            fail "a compositor without a seat ($launch): stderr was: $(cat "$work/err")"
        echo "a compositor without a seat ($launch): status 1: $(cat "$work/err")"
    done
    stop_weston
    for launch in "SDL_VIDEODRIVER=wayland" "-u DISPLAY"; do
        start_weston keilo-seat --backend=x11-backend.so --use-pixman --width=800 --height=600
        # shellcheck disable=SC2086
        env $launch WAYLAND_DISPLAY=keilo-seat "$PLAYING" "$keilo" >"$work/out" 2>"$work/err" &
        game_pid=$!
        retry 100 0.05 table_on_compositor || fail "the game's table did not appear on weston ($launch)"
        expect_display_failure "the compositor killed ($launch)" \
            '^keilo: lost the connection to the display (keilo-seat: the compositor closed it)$' kill "$weston_pid"
        stop_weston
    done
    if [ -n "$saved_runtime_dir" ]; then XDG_RUNTIME_DIR=$saved_runtime_dir; else unset XDG_RUNTIME_DIR; fi
else
    echo "Wayland: weston is not installed, not checked"
fi

# Two games at once on one display, side by side as far as the screen lets
# them: a key typed into one reaches that one alone, and each ends on its own.
start_game "$PLAYING"
first_pid=$game_pid first_window=$window
xdotool windowmove --sync "$first_window" 0 0
env "$PLAYING" "$keilo" >"$work/out" 2>"$work/err" &
game_pid=$!
second_window() { window=$(xdotool search --name '^Keilo$' | grep -vx "$first_window" | head -n 1) && [ -n "$window" ]; }
retry 100 0.05 second_window || fail "the second game opened no window"
xdotool windowmove --sync "$window" 384 288
read_geometry
xdotool windowfocus --sync "$window"
await "the second game's table" table_shown
keys Escape
await "the second game's menu" menu_shown
second_pid=$game_pid second_window=$window
game_pid=$first_pid window=$first_window
read_geometry
shoot
table_shown || fail "Esc typed into the second game changed the first"
end_game_by close:0 "the first of two games"
game_pid=$second_pid window=$second_window
end_game_by close:0 "the second of two games"

# Surroundings that the game must go on bearing: each a timed session, which
# must take as long as one in the C locale and echo the same exit text.
timed_session "the C locale" "$PLAYING" LC_ALL=C
reference_ms=$session_ms
cp "$work/out" "$work/reference_out"
SESSIONS=()
# The local clock a few seconds before midnight, so that the keys cross it.
utc_seconds=$(($(date -u +%s) % 86400))
offset=$(((utc_seconds - (86400 - 3) + 86400) % 86400))
midnight_zone=$(printf 'KEI+%02d:%02d:%02d' $((offset / 3600)) $((offset / 60 % 60)) $((offset % 60)))
SESSIONS+=("across midnight (starting at $(TZ=$midnight_zone date +%T))|TZ=$midnight_zone")
# Every descriptor limit below goes up to DESCRIPTOR_LIMIT_TOP; a sanitizer
# build's limits are higher by the room its type checks need.
descriptor_room=$(sanitizer_descriptor_room "$keilo")
DESCRIPTOR_LIMIT_TOP=$((10 + descriptor_room))
# AddressSanitizer reserves terabytes of address space: its builds go without
# the address-space limit. Its type checks' pipes find no room beside the
# game's descriptors (the game controllers' two udev monitors among them)
# under 8: those builds get the top of the descriptor limits.
descriptors=8
if sanitizer_build "$keilo"; then
    echo "address space limit: not checked in a sanitizer build"
    descriptors=$DESCRIPTOR_LIMIT_TOP
else
    SESSIONS+=("address space limited to 64 MiB|prlimit --as=67108864")
fi
SESSIONS+=("stack limited to 64 KiB|prlimit --stack=65536" "$descriptors descriptors at most|prlimit --nofile=$descriptors")
# The working directory mounted read-only in a mount namespace of the game's
# own: root may write into any directory that is merely not writable.
if unshare -m true 2>/dev/null; then
    mkdir "$work/read-only"
    printf '%s\n' 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && cd "$1" && exec "$2"' >"$work/in-read-only"
    SESSIONS+=("a read-only working directory|unshare -m sh $work/in-read-only $work/read-only")
else
    echo "read-only working directory: not checked, no mount namespace of its own here"
fi
mkdir "$work/locales"
if command -v localedef >/dev/null 2>&1 &&
    localedef -i tr_TR -f UTF-8 "$work/locales/tr_TR.UTF-8" 2>/dev/null &&
    localedef -i fi_FI -f ISO-8859-1 "$work/locales/fi_FI.ISO-8859-1" 2>/dev/null; then
    SESSIONS+=("the Turkish locale|LOCPATH=$work/locales LC_ALL=tr_TR.UTF-8"
        "a Finnish locale in ISO-8859-1|LOCPATH=$work/locales LC_ALL=fi_FI.ISO-8859-1")
else
    echo "hostile locales: not checked, localedef could not make them"
fi
for session in "${SESSIONS[@]}"; do
    what=${session%%|*}
    read -r -a launch <<<"${session#*|}"
    timed_session "$what" "$PLAYING" "${launch[@]}"
    expect_session_like_reference "$what"
    cmp -s "$work/out" "$work/reference_out" || fail "$what: the exit text differs: $(cat "$work/out")"
done

# Every descriptor limit from one where the game cannot open a window up to
# one where everything works (the display's two connections, the game
# controllers' watch, the signal wake), started with descriptors 0-2 alone,
# whatever this script inherited. Below the window: status 1 and one line.
# From the window on: the table, and SIGTERM ends the game at once, with no
# more on stderr than the game's own notices; at the top, none, and the
# signal wake holds its descriptor. A sanitizer build's limits begin at the
# window's (5 for a normal build) raised by its room, as below it the
# display's connections leave its checks no room.
game_window_or_end() {
    window=$(xdotool search --class '^keilo$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] || game_ended
}
DESCRIPTOR_LIMIT_LOW=4
if sanitizer_build "$keilo"; then DESCRIPTOR_LIMIT_LOW=$((5 + descriptor_room)); fi
first_window=""
for ((limit = DESCRIPTOR_LIMIT_LOW; limit <= DESCRIPTOR_LIMIT_TOP; limit++)); do
    what="$limit descriptors at most, 0-2 inherited"
    (
        close_inherited_descriptors
        exec env "$PLAYING" prlimit --nofile="$limit" "$keilo" >"$work/out" 2>"$work/err"
    ) &
    game_pid=$!
    retry 100 0.05 game_window_or_end || fail "$what: neither a window nor an end in 5 s"
    if game_ended; then
        status=0
        wait "$game_pid" || status=$?
        game_pid=""
        [ -z "$first_window" ] || fail "$what: the game ended with status $status, though it opened a window at $first_window"
        [ "$status" -eq 1 ] || fail "$what: exit status $status without a window, expected 1"
        [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^keilo: cannot open a window: ' "$work/err" ||
            fail "$what: without a window, stderr was: $(cat "$work/err")"
        echo "$what: no window, status 1: $(cat "$work/err")"
        continue
    fi
    first_window=${first_window:-$limit}
    read_geometry
    await "the table ($what)" table_shown
    wake_held=$(find "/proc/$game_pid/fd" -lname 'anon_inode:*eventfd*' | wc -l)
    elapsed=$("$await_exit" "$game_pid" 5000 kill -s TERM "$game_pid") || fail "$what: SIGTERM did not end the game"
    status=0
    wait "$game_pid" || status=$?
    game_pid=""
    awk -v ms="$elapsed" -v limit="$END_LIMIT_MS" 'BEGIN { exit !(ms <= limit) }' ||
        fail "$what: the game took $elapsed ms to end, more than $END_LIMIT_MS ms"
    [ "$status" -eq 143 ] || fail "$what: exit status $status after SIGTERM, expected 143"
    ! grep -Evq "$GAME_NOTICES" "$work/err" || fail "$what: stderr was: $(cat "$work/err")"
    echo "$what: the table, ended in $elapsed ms by SIGTERM; signal wake: $wake_held; stderr: $(cat "$work/err")"
done
[ -n "$first_window" ] || fail "no descriptor limit up to $DESCRIPTOR_LIMIT_TOP opened a window"
[ ! -s "$work/err" ] && [ "$wake_held" -eq 1 ] ||
    fail "$((limit - 1)) descriptors at most: not everything works (signal wake: $wake_held): $(cat "$work/err")"

echo "hostile outside world: all checks passed"
