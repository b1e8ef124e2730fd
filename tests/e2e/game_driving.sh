# SPDX-License-Identifier: GPL-2.0-or-later
# Playing the desktop game from the outside under Xvfb: starting it, typing
# keys into its window and telling from screenshots where it stands. Sourced
# after xvfb_common.sh with SCREEN_W=1024 and SCREEN_H=768, on which the game
# opens its window at scale 1, and with keilo set to the game (and, for
# end_game_by, await_exit and close_window to those test programs).

# Starts the game with the environment assignments given, and waits for the
# table in its 640x480 window. Sets game_pid and window. A command may follow
# the assignments: the game is then started through it, as its last argument
# (prlimit --nofile=8, say).
start_game() {
    env "$@" "$keilo" >"$work/out" 2>"$work/err" &
    game_pid=$!
    await_table_window
}

# Waits for the table in the 640x480 window of the game started as game_pid.
await_table_window() {
    find_window
    read_geometry
    [ "$win_w" -eq 640 ] && [ "$win_h" -eq 480 ] || fail "the game opened a ${win_w}x${win_h} window, expected 640x480"
    xdotool windowfocus --sync "$window"
    await "the table" table_shown
}

keys() { xdotool key --delay 20 "$@"; }

# Milliseconds on the monotonic clock, to within 10 ms.
now_ms() {
    local up
    read -r up _ </proc/uptime
    echo $((10#${up/./}0))
}

# Picture pixel (x, y) of the last shot, and how many pixels of a picture
# rectangle are one colour.
pic() { rgb_at $((win_x + $1)) $((win_y + $2)); }
pic_count() { count_color $((win_x + $1)) $((win_y + $2)) "$3" "$4" "$5"; }

# How many pixels of text cells of the window, at scale 1, are one colour
# (text_pixels ROW COLUMN LENGTH RRGGBB of the window read_geometry found).
win_text() {
    local pic_x=$win_x pic_y=$win_y scale=1
    text_pixels "$@"
}

# What the last shot shows. The felt is looked at below the dice and under
# the menu.
felt_shown() { [ "$(pic 300 200)" = 00aa00 ]; }
menu_shown() { [ "$(pic 152 102)" = ffff55 ]; }
# The message row is text row 17. A win: "VOITIT:" in columns 3-9.
win_shown() { [ "$(win_text 17 3 7 ffffff)" -gt 0 ]; }
# The table waiting for a deal: the felt, and the title in the message row
# (its first letters in columns 20-25, blank in every message, under the
# menu) with no win beside it. Left over from the last deal, the felt alone
# may still show while a key is on its way.
table_shown() { felt_shown && [ "$(win_text 17 20 6 ffffff)" -gt 0 ] && ! win_shown; }
# After a deal that lost the last money the menu comes instead.
table_or_menu_shown() { table_shown || menu_shown; }
# No win: "EI VOITTOJA" from column 34, and columns 20-33 blank, where the
# title and every win message have letters.
no_win_shown() { [ "$(win_text 17 20 14 ffffff)" -eq 0 ] && [ "$(win_text 17 34 2 ffffff)" -gt 0 ]; }
# The red T of the double-or-collect prompt (column 29), the red S of the
# small-or-big prompt (column 41).
prompt_shown() { [ "$(win_text 17 29 1 ff5555)" -gt 0 ]; }
small_or_big_shown() { [ "$(win_text 17 41 1 ff5555)" -gt 0 ] && ! prompt_shown; }
# The text screen: no felt, and the light grey exit text in its first line.
exit_screen_shown() { ! felt_shown && [ "$(pic_count 0 0 320 19 aaaaaa)" -gt 0 ]; }
# The pixels of `length` text cells from (row, column), as text: the cells'
# sixteen rows of the screen read in one pass, a line of bytes each.
cell_pixels() {
    local x=$((win_x + 8 * ($2 - 1)))
    od -An -v -tx1 -w$((SCREEN_W * 3)) -j $(((win_y + 16 * ($1 - 1)) * SCREEN_W * 3)) -N $((16 * SCREEN_W * 3)) \
        "$work/shot.rgb" |
        awk -v first=$((3 * x + 1)) -v last=$((3 * (x + 8 * $3))) '
            { for (i = first; i <= last; i++) printf "%s", $i }'
}
# The bet's digit after PANOS: (row 26, column 13), the speed's figure in
# the menu (row 19, columns 42-45).
bet_pixels() { cell_pixels 26 13 1; }
speed_pixels() { cell_pixels 19 42 4; }

# Shoots until the predicate holds, for up to five seconds.
await() {
    retry 100 0.05 shot_shows "$2" || fail "$1 did not appear"
}

# The speed setting, reached from the table: Esc opens the menu, four times
# down is the speed (item 5), Enter adjusts it.
open_speed_setting() {
    keys Escape
    await "the menu" menu_shown
    keys Down Down Down Down Return
}

# Fifty steps of the speed setting in one direction (Right: speed 100, the
# dice land at once; Left: speed 0, each falls for 1.5 s), then back to the
# table.
set_speed() {
    open_speed_setting
    local -a steps
    mapfile -t steps < <(yes "$1" | head -n 50)
    xdotool key --delay 5 "${steps[@]}" Up Escape
    await "the table after the speed setting" table_shown
}

# Deals until a deal ends the way asked: "win" returns in the two seconds
# the win stands before its prompt, "no-win" in the wait for a key after no
# win. The speed must have been set to 100 first (set_speed Right). A win not
# asked for is collected, a wait ended with a key; when the money has run
# out, the menu starts a new game.
deal_until() {
    local want=$1 deal tries
    for ((deal = 1; deal <= 60; deal++)); do
        shoot
        if menu_shown; then
            keys Return
            await "the table of a new game" table_shown
            set_speed Right
        fi
        keys space
        # The three die cues take 0.12 s, the win cue 0.4 s.
        for ((tries = 0; tries < 12; tries++)); do
            sleep 0.1
            shoot
            if win_shown; then
                [ "$want" = win ] || break
                ! prompt_shown || fail "the win was seen only after its pause"
                return 0
            fi
            if no_win_shown; then
                [ "$want" = no-win ] && return 0
                break
            fi
        done
        if win_shown; then
            await "the double-or-collect prompt" prompt_shown
            keys v
        else
            keys x
        fi
        await "the table after deal $deal" table_or_menu_shown
    done
    fail "no deal ended with $want in 60 deals"
}

# How long the game may take to end once it is told to.
END_LIMIT_MS=200
# In a sanitizer build the leak check at the exit hands the stacks of the
# leaks it suppresses to the symbolizer, and starting that alone takes longer
# than the limit. Unsymbolized, a report still names module and offset.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}symbolize=0"
# A sound device that takes its samples in real time, as a sound card does,
# without needing one.
PLAYING=SDL_AUDIODRIVER=dummy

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

# The places where the game waits, each with how to get there from the
# table (at_PLACE), ending with the game in it.
PLACES=(fall cue win_pause menu speed_setting exit_screen asleep)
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
    speed_changed() { [ "$(speed_pixels)" != "$before" ]; }
    await "the speed setting's answer to cursor right" speed_changed
}
# The table waiting for a deal with nothing due: once the sound device has
# closed after its second of silence, the game's main thread sleeps until an
# event comes. Asleep means no wake of it in half a second; a host that woke
# on a timer of its own never gets there.
main_thread_wakes() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$game_pid/task/$game_pid/status"; }
asleep_for_half_a_second() {
    local before
    before=$(main_thread_wakes)
    sleep 0.5
    [ "$(main_thread_wakes)" = "$before" ]
}
at_asleep() {
    retry 10 0 asleep_for_half_a_second || fail "the game waiting at the table kept waking up"
}
# The exit screen stands for three seconds before it takes a key.
at_exit_screen() {
    keys Escape
    await "the menu" menu_shown
    keys Up Return
    await "the exit screen" exit_screen_shown
    sleep 0.5
}

# The lines in which the game tells that it plays on without a part of its
# own: the sound, the game controllers where too few descriptors are allowed.
GAME_NOTICES='^keilo: no sound device, playing silently \(.*\)$|^keilo: no game controllers \(too few file descriptors are allowed\)$'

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
        grep -Eq "$GAME_NOTICES" "$work/err" || fail "$what: unexpected line on stderr: $(cat "$work/err")"
    fi
    session_ms=$elapsed
    echo "$what: the keys took $elapsed ms; stderr: $(cat "$work/err")"
}

# Checks that the last timed session took as long as one of `reference_ms`,
# within the two ticks that two runs may differ by.
expect_session_like_reference() {
    awk -v ms="$session_ms" -v ref="$reference_ms" 'BEGIN { d = ms - ref; exit !(d <= 150 && d >= -150) }' ||
        fail "$1: the keys took $session_ms ms, in the reference session $reference_ms ms"
}
