#!/usr/bin/env python3
"""The far end of a serial line for the Windows serial line test under wine.

Makes a pseudo-terminal, links LINK (a wine prefix's dosdevices/comN) to its terminal side,
prints "ready" and then serves commands that the program under test sends on the line:
  E <n:4 bytes LE> <n bytes>  answers the n bytes unchanged
  S                           answers the line settings, "<rate> <bits><parity><stop> <flow>\n"
  H <n:4 bytes LE> <n bytes>  waits half a second before reading the n bytes, then "got <n>\n"
  X                           hangs up: closes the terminal and ends
Ends by itself after LIMIT seconds whatever happens.
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time
import tty

TCGETS2 = 0x802C542A  # struct termios2, which knows the rate as a number


def settings(fd):
    raw = fcntl.ioctl(fd, TCGETS2, bytes(44))
    iflag, _, cflag, _ = struct.unpack_from("4I", raw)
    ospeed = struct.unpack_from("I", raw, 40)[0]
    bits = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
    parity = "N" if not cflag & termios.PARENB else ("O" if cflag & termios.PARODD else "E")
    stop = 2 if cflag & termios.CSTOPB else 1
    flow = []
    if cflag & termios.CRTSCTS:
        flow.append("rtscts")
    if iflag & (termios.IXON | termios.IXOFF):
        flow.append("xonxoff")
    return f"{ospeed} {bits}{parity}{stop} {'+'.join(flow) or 'none'}\n".encode()


def main():
    link, limit = sys.argv[1], float(sys.argv[2])
    deadline = time.monotonic() + limit
    master, terminal = pty.openpty()
    # Raw from the start: the default cooked mode would echo and turn CR into LF.
    tty.setraw(terminal)
    # The terminal becomes this session's, so that the wine server, which opens it without
    # O_NOCTTY, does not take it for its own and get the hang-up signal (it dumps its objects
    # to the test's output on that).
    # Only noise is at stake: go on without it where this process may not lead a session.
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    try:
        os.setsid()
        fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
    except OSError:
        pass
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(terminal), link)
    print("ready", flush=True)

    def read(count):
        data = b""
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([master], [], [], left)[0]:
                sys.exit("peer: time is up")
            data += os.read(master, count - len(data))
        return data

    def length():
        return struct.unpack("<I", read(4))[0]

    while True:
        command = read(1)
        if command == b"E":
            os.write(master, read(length()))
        elif command == b"S":
            os.write(master, settings(master))
        elif command == b"H":
            count = length()
            time.sleep(0.5)
            read(count)
            os.write(master, b"got %d\n" % count)
        elif command == b"X":
            os.close(master)
            os.close(terminal)
            return
        else:
            sys.exit(f"peer: unknown command {command!r}")


if __name__ == "__main__":
    main()
