#!/usr/bin/env python3
"""Records an exchange with the virtual logger and writes it as a seed of fuzz_commands.

The script plays the program's side of the line on the emulator's pseudo-terminal (the same
bytes and about the same waits as the window), logs what the emulator sends with its own time
stamps, and turns that into the fuzzer's input: the commands given on the command line, then the
emulator's bytes and silences, each answer starting at the program's byte that caused it.

    tests/fuzz/make_seed.py --vlogger build/tools/vlogger/wolkenbuch-vlogger \\
        --out tests/fuzz/corpus/download --steps read,download \\
        --commands logger,left:100,right:400,save -- --flags 0xFF --blocks 30

Steps (what the script does on the line): read, download, write, direct. Commands (what the
fuzzer clicks): start, logger, reset, left:X, right:X, middle:X, save, savestar, savecancel,
box:N (1-8), rate:N (0-4), write, setup, cancel, warn.
"""
import argparse
import os
import select
import subprocess
import sys
import tempfile
import termios
import time
import tty

OPS = {"start": 0, "logger": 1, "reset": 2, "mouse": 3, "save": 4, "box": 5, "rate": 6,
       "write": 7, "setup": 8, "cancel": 9, "warn": 10}


def command_bytes(text):
    name, _, arg = text.partition(":")
    if name in ("left", "right", "middle"):
        x = int(arg)
        return bytes([OPS["mouse"], ("left", "right", "middle").index(name), x >> 8, x & 0xFF])
    if name in ("save", "savestar", "savecancel"):
        return bytes([OPS["save"], {"save": 0, "savestar": 2, "savecancel": 3}[name], 0, 0])
    if name == "box":
        return bytes([OPS["box"], int(arg) - 1, 0, 0])
    if name == "rate":
        return bytes([OPS["rate"], int(arg), 0, 0])
    return bytes([OPS[name], 0, 0, 0])


class Line:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = termios.B9600
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def read(self, timeout_ms):
        ready, _, _ = select.select([self.fd], [], [], timeout_ms / 1000)
        if not ready:
            return None
        data = os.read(self.fd, 1)
        return data[0] if data else None

    def until_silent(self, silence_ms, first_ms=None):
        got = []
        b = self.read(first_ms if first_ms is not None else silence_ms)
        while b is not None:
            got.append(b)
            b = self.read(silence_ms)
        return got

    def send(self, data):
        os.write(self.fd, bytes(data))
        termios.tcdrain(self.fd)


def play(line, steps):
    for step in steps:
        if step == "read":
            line.until_silent(200)                     # the drain
            first = line.read(41 * 200)                # the power-on wait
            if first is None:
                return
            line.until_silent(400)                     # the rest, an older logger's pairs too
            line.send([0xFF] * 11)
        elif step == "download":
            line.send([0x53])
            line.until_silent(200, first_ms=1000)
        elif step == "direct":
            line.until_silent(200)
            line.until_silent(300, first_ms=41 * 200)
        elif step == "write":
            time.sleep(0.3)
            line.send([0x63])
            echo = line.read(40)
            for b in (0x1F, 0x9E, 0, 0):
                line.send([b])
                if echo is not None:
                    line.read(200)
            line.until_silent(200, first_ms=41 * 200)
            line.send([0xFF] * 11)
        else:
            sys.exit("unknown step " + step)


def timeline(log_lines):
    """The emulator's bytes from its log as the fuzzer's timeline items."""
    events = []
    for raw in log_lines:
        parts = raw.split()
        if len(parts) >= 3 and parts[1] in ("tx", "rx"):
            events.append((float(parts[0]), parts[1], int(parts[2], 16)))
        elif len(parts) >= 3 and parts[1] == "ev" and parts[2] == "connect":
            events.append((float(parts[0]), "connect", 0))
    out = bytearray()
    run = []
    clock = None        # time of the last byte sent, or of the start of the part
    pending_rx = None   # the program's last byte since the emulator last sent, and its time
    rx_time = None

    def flush():
        while run:
            chunk = run[:128]
            del run[:128]
            out.append(len(chunk) - 1)
            out.extend(chunk)

    for t, kind, byte in events:
        if kind == "connect":
            clock = t
        elif kind == "rx":
            pending_rx, rx_time = byte, t
        elif clock is not None:
            if pending_rx is not None:
                flush()
                out.extend([0xF1, pending_rx])
                clock, pending_rx = rx_time, None
            gap = int(round((t - clock) / 10))
            if gap > 0:
                flush()
                while gap > 0:
                    if gap > 112:
                        step = min(gap // 25, 255)
                        out.extend([0xF0, step])
                        gap -= step * 25
                    else:
                        out.append(0x7F + gap)
                        gap = 0
            run.append(byte)
            clock = t
    flush()
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vlogger", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--steps", required=True)
    ap.add_argument("--commands", required=True)
    ap.add_argument("--fail-read", type=int,
                    help="the device fails at this read of the last answer (an unplugged adapter)")
    ap.add_argument("vlogger_args", nargs="*")
    a = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "log")
        proc = subprocess.Popen([a.vlogger, "--log", log, "--log-tx", "--power-on", "delay",
                                 "--power-on-delay", "600", *a.vlogger_args],
                                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        try:
            device = proc.stdout.readline().strip()
            line = Line(device)
            play(line, a.steps.split(","))
            time.sleep(0.3)
        finally:
            proc.terminate()
            proc.wait()
        with open(log) as f:
            items = timeline(f.readlines())
    if a.fail_read is not None:
        at = items.rfind(b"\xF1") + 2 if b"\xF1" in items else 0
        items = items[:at] + bytes([0xF2, a.fail_read]) + items[at:]

    commands = [command_bytes(c) for c in a.commands.split(",")]
    seed = bytes([len(commands) - 1]) + b"".join(commands) + items
    with open(a.out, "wb") as f:
        f.write(seed)
    print(f"{a.out}: {len(seed)} bytes, {len(commands)} commands")


if __name__ == "__main__":
    main()
