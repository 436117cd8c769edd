#!/usr/bin/env python3
"""A program in a pseudo-terminal of 25x80, relayed over this process's standard streams:
what it writes comes out on standard output, what comes in on standard input is its keyboard.
The program's standard error goes to the file "err" of the current directory.

ptybridge.py PROGRAM [ARG...]: once the program has ended, this one stands in for the next
program on the terminal: it asks the terminal for its device status (CSI 5 n) and reads
its keyboard, the terminal's modes as the program left them but raw, until the answer
comes. Whatever came before the answer was left for the next program. A last line on
standard error says how the program ended and what was left, as JSON:
{"status": N, "left": "...", "answered": true}. Ends with status 0 unless it could not run
the program.
"""

import fcntl
import json
import os
import select
import struct
import subprocess
import sys
import termios
import time
import tty

ANSWER = b"\x1b[0n"
ANSWER_WAIT = 10  # seconds for the terminal's answer after the program has ended


def relay_input(master):
    """Copies what came on standard input to the terminal's keyboard; False at its end."""
    data = os.read(0, 65536)
    if not data:
        return False
    os.write(master, data)
    return True


def relay_output(master):
    """Copies what the program wrote to standard output."""
    try:
        data = os.read(master, 65536)
    except OSError:
        return
    os.write(1, data)


def main():
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def controlling():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    with open("err", "wb") as err:
        child = subprocess.Popen(sys.argv[1:], stdin=slave, stdout=slave, stderr=err,
                                 preexec_fn=controlling, close_fds=True)
    ended = os.pidfd_open(child.pid)
    reading = True
    while True:
        fds = [master, ended] + ([0] if reading else [])
        ready, _, _ = select.select(fds, [], [])
        if master in ready:
            relay_output(master)
        if 0 in ready:
            reading = relay_input(master)
        if ended in ready:
            break
    status = child.wait()
    # What the program wrote last, then the question of the next program.
    while select.select([master], [], [], 0)[0]:
        relay_output(master)
    tty.setraw(slave, termios.TCSANOW)  # what came meanwhile stays
    os.write(slave, b"\x1b[5n")
    got = b""
    deadline = time.monotonic() + ANSWER_WAIT
    while ANSWER not in got and time.monotonic() < deadline:
        fds = [master, slave] + ([0] if reading else [])
        ready, _, _ = select.select(fds, [], [], max(0.0, deadline - time.monotonic()))
        if master in ready:
            relay_output(master)
        if 0 in ready:
            reading = relay_input(master)
        if slave in ready:
            got += os.read(slave, 65536)
    left = got.split(ANSWER)[0]
    report = {"status": status, "left": left.decode("latin-1"), "answered": ANSWER in got}
    sys.stderr.write(json.dumps(report) + "\n")
    sys.stderr.flush()


if __name__ == "__main__":
    main()
