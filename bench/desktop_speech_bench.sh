#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop game with --speak under Xvfb:
# - from each die's picture to its line at the speech server: the time from
#   the X server's report of the window change that shows a die at rest
#   (frame_watch damage) to the arrival of the die's line at a fake speech
#   server on a private socket (tests/e2e/fake_speech_server.py), over DEALS
#   deals at the starting speed; both on the monotonic clock;
# - a game waiting for a key with a real speech-dispatcher running (Debian's,
#   on a socket of its own): the wakes of every thread of the game and its
#   CPU over IDLE_SECONDS at the table.
# Usage: desktop_speech_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
keilo=$build/keilo
frame_watch=$build/bench/frame_watch
DEALS=6
IDLE_SECONDS=5
# One refresh of a 60 Hz display.
FRAME_MS=16.7
SCREEN_W=1024
SCREEN_H=768
# shellcheck source=../tests/e2e/xvfb_common.sh
. "$root/tests/e2e/xvfb_common.sh"
# shellcheck source=../tests/e2e/game_driving.sh
. "$root/tests/e2e/game_driving.sh"

require_tools Xvfb xdotool xwininfo import od python3
[ -x "$keilo" ] || fail "no game at $keilo"
[ -x "$frame_watch" ] || fail "no frame_watch at $frame_watch"
start_xvfb
hz=$(getconf CLK_TCK)

# Every die's line, in order, and its arrival in milliseconds.
die_lines() { sed -n 's/^\([0-9]*\) SPEAK [1-6]$/\1/p' "$work/speech.log" | awk '{printf "%.3f\n", $1 / 1e6}'; }

log=$work/speech.log
: >"$log"
python3 "$root/tests/e2e/fake_speech_server.py" "$work/ssip" "$log" &
helper_pids+=($!)
retry 100 0.05 test -S "$work/ssip" || fail "the fake speech server did not start"
SPEECHD_ADDRESS=unix_socket:$work/ssip SDL_AUDIODRIVER=dummy "$keilo" --speak >"$work/out" 2>"$work/err" &
game_pid=$!
await_table_window
"$frame_watch" damage "$window" >"$work/damage.log" &
watch_pid=$!
helper_pids+=("$watch_pid")
sleep 0.3
for ((deal = 1; deal <= DEALS; deal++)); do
    told=$(die_lines | wc -l)
    keys space
    three_more() { [ "$(die_lines | wc -l)" -ge $((told + 3)) ]; }
    retry 200 0.05 three_more || fail "deal $deal: the dice were not spoken"
    # V collects a win or ends the wait after none.
    keys v
    await "the table after deal $deal" table_shown
done
kill "$watch_pid"
wait "$watch_pid" 2>/dev/null || true

# A die at rest covers y 101..131 of its slot: the change that shows it is
# the first whose rectangle reaches row 131 within the slot and starts below
# the felt's top (the table's redraw clears the whole felt from y 4).
die_lines >"$work/spoken.txt"
awk '$3 > 50 && $3 <= 131 && $3 + $5 - 1 >= 131 && $3 + $5 - 1 <= 140 {
         for (s = 0; s < 3; ++s) { x = 190 + 100 * s + 15; if ($2 <= x && x < $2 + $4) { print $1; break } }
     }' "$work/damage.log" >"$work/landed.txt"
python3 - "$work/landed.txt" "$work/spoken.txt" "$FRAME_MS" <<'PY'
import statistics, sys
landed = [float(x) for x in open(sys.argv[1])]
spoken = [float(x) for x in open(sys.argv[2])]
frame = float(sys.argv[3])
if len(landed) != len(spoken) or not landed:
    sys.exit(f"{len(landed)} dice seen landing, {len(spoken)} spoken")
gaps = [s - l for l, s in zip(landed, spoken)]
worst = max(gaps, key=abs)
print(f"die's picture to its line at the speech server, {len(gaps)} dice: median {statistics.median(gaps):+.2f} ms, "
      f"range {min(gaps):+.2f} .. {max(gaps):+.2f} ms (within one frame of {frame} ms: "
      f"{'yes' if abs(worst) <= frame else 'NO'})")
PY
kill "$game_pid"
wait "$game_pid" 2>/dev/null || true
game_pid=""

# A real speech-dispatcher, started here on a socket of its own under a
# private runtime directory, and the game speaking to it; it speaks into
# PulseAudio with a null sink, as the session benchmark runs it, since it
# loads no voice without a sound output.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
require_tools pulseaudio
command -v speech-dispatcher >/dev/null || fail "speech-dispatcher is not installed (scripts/install-deps installs it)"
pulseaudio -n --load=module-null-sink --load=module-native-protocol-unix --exit-idle-time=-1 --daemonize=no \
    --log-target=file:"$work/pulse.log" &
helper_pids+=($!)
retry 100 0.05 test -S "$XDG_RUNTIME_DIR/pulse/native" || fail "the sound server did not start"
speech-dispatcher -s -t 0 -c unix_socket -S "$XDG_RUNTIME_DIR/speechd.sock" -L "$work" >"$work/speechd.out" 2>&1 &
helper_pids+=($!)
retry 100 0.05 test -S "$XDG_RUNTIME_DIR/speechd.sock" || fail "speech-dispatcher did not start: $(cat "$work/speechd.out")"
SPEECHD_ADDRESS=unix_socket:$XDG_RUNTIME_DIR/speechd.sock SDL_AUDIODRIVER=dummy "$keilo" --speak \
    >"$work/out" 2>"$work/err" &
game_pid=$!
await_table_window
# The sound device closes after a second of silence; the speech thread has
# spoken the table by then.
sleep 2
[ ! -s "$work/err" ] || fail "the game could not speak: $(cat "$work/err")"
wakes() { cat /proc/"$game_pid"/task/*/status | awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}'; }
ticks() { awk '{print $14 + $15}' "/proc/$game_pid/stat"; }
threads=$(ls /proc/"$game_pid"/task | wc -l)
w0=$(wakes)
t0=$(ticks)
sleep "$IDLE_SECONDS"
w1=$(wakes)
t1=$(ticks)
echo "waiting at the table with --speak and speech-dispatcher running: $((w1 - w0)) wakes of its $threads threads" \
    "and $((t1 - t0)) ticks of CPU (1/$hz s) in $IDLE_SECONDS s"
kill "$game_pid"
wait "$game_pid" 2>/dev/null || true
game_pid=""
