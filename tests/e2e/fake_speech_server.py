#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A speech-dispatcher that speaks nothing: it answers the client's SSIP
commands on a Unix socket and writes what it was asked to do to a log, one
line each, with the monotonic clock's nanoseconds: "NANOS LANGUAGE fi",
"NANOS PRIORITY message", "NANOS SPEAK the text". With --mute it takes
every connection and reads what comes, but never answers, as a server that
has hung.
Usage: fake_speech_server.py SOCKET LOG [--mute]
"""
import os
import socket
import sys
import threading
import time

SET_CODES = {"CLIENT_NAME": 208, "LANGUAGE": 201, "PRIORITY": 202}


def serve(connection, log, lock):
    reader = connection.makefile("rb")
    message_id = 0

    def note(what):
        with lock:
            log.write(f"{time.monotonic_ns()} {what}\n")
            log.flush()

    def answer(text):
        connection.sendall(text.encode() + b"\r\n")

    for raw in reader:
        command = raw.decode("utf-8", "replace").rstrip("\r\n")
        words = command.split(" ")
        verb = words[0].upper()
        if verb == "SPEAK":
            answer("230 OK RECEIVING DATA")
            lines = []
            for data in reader:
                line = data.decode("utf-8", "replace").rstrip("\r\n")
                if line == ".":
                    break
                lines.append(line[1:] if line.startswith("..") else line)
            message_id += 1
            note("SPEAK " + " / ".join(lines))
            answer(f"225-{message_id}")
            answer("225 OK MESSAGE QUEUED")
        elif verb == "SET" and len(words) >= 4:
            setting = words[2].upper()
            if setting in ("LANGUAGE", "PRIORITY"):
                note(f"{setting} {' '.join(words[3:])}")
            # The client reads any 2xx answer as done.
            answer(f"{SET_CODES.get(setting, 200)} OK {setting} SET")
        elif verb == "QUIT":
            answer("231 HAPPY HACKING")
            break
        else:
            answer("200 OK")
    connection.close()


def swallow(connection):
    while connection.recv(4096):
        pass


def main():
    path, log_path = sys.argv[1], sys.argv[2]
    mute = sys.argv[3:] == ["--mute"]
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(4)
    lock = threading.Lock()
    with open(log_path, "a", encoding="utf-8") as log:
        while True:
            connection, _ = server.accept()
            if mute:
                threading.Thread(target=swallow, args=(connection,), daemon=True).start()
            else:
                threading.Thread(target=serve, args=(connection, log, lock), daemon=True).start()


if __name__ == "__main__":
    main()
