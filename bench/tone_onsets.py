#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Records what a sound server plays and prints when each sound begins.

Usage: tone_onsets.py SOURCE
Records SOURCE (a null sink's monitor, say) through the server's PulseAudio
side with parec, in blocks of 1 ms, and prints a line for every sound that
begins after at least 20 ms of silence: when its first sample came out of
the server, in milliseconds on the monotonic clock (the clock of
time.monotonic and of C++'s steady_clock on Linux). A block's last sample is
taken to have come out when the block arrived, each earlier sample one
sample period before the next. Runs until it is ended (SIGTERM or SIGINT),
and then ends parec before letting go of parec's output, which parec would
otherwise go on writing into and complain of on stderr.
"""

import os
import signal
import subprocess
import sys
import time

RATE = 48000
BLOCK = RATE // 1000
GAP_SAMPLES = RATE // 50
# A tenth of the game's square wave: far above the null sink's silence,
# which is exactly 0.
THRESHOLD = 300


def main():
    source = sys.argv[1]
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    recorder = subprocess.Popen(
        ["parec", "-d", source, "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
         "--latency-msec=1", "--process-time-msec=1"],
        stdout=subprocess.PIPE, bufsize=0)
    quiet = GAP_SAMPLES
    pending = b""
    out = sys.stdout
    try:
        while True:
            data = os.read(recorder.stdout.fileno(), 4 * BLOCK * 2)
            arrived = time.monotonic() * 1000
            if not data:
                break
            data = pending + data
            whole = len(data) // 2 * 2
            pending = data[whole:]
            samples = memoryview(data[:whole]).cast("h")
            count = len(samples)
            for i in range(count):
                if abs(samples[i]) < THRESHOLD:
                    quiet += 1
                    continue
                if quiet >= GAP_SAMPLES:
                    onset = arrived - (count - 1 - i) * 1000 / RATE
                    out.write(f"{onset:.3f}\n")
                    out.flush()
                quiet = 0
    except KeyboardInterrupt:
        pass
    finally:
        recorder.terminate()
        recorder.wait()


if __name__ == "__main__":
    main()
