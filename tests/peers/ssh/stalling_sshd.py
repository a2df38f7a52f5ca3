#!/usr/bin/env python3
"""An SSH server double that stalls the client during the handshake.

Usage: stalling_sshd.py MODE FORWARD_PORT

It listens on a free port of 127.0.0.1 and prints "PORT <n>" on the first line of standard
output. The first connection it accepts is stalled as MODE says; every later one is relayed
byte for byte to 127.0.0.1:FORWARD_PORT (a real sshd), so that a client's next attempt works.

Modes:
  silent   accept and say nothing
  banner   send a complete version line ("SSH-2.0-Stall_1.0\\r\\n") and nothing more
  drip     send lines before the version line (allowed by the transport protocol) one byte
           every 200 ms, for ever: every single wait of the client ends in time
  endless  send "SSH-2.0-" and then "x" as fast as the client reads, never a line end

A stalled connection is held for at most 120 s, and the double ends by itself after 300 s
or when its standard input ends.
"""
import os
import select
import socket
import sys
import threading
import time

HOLD_SECONDS = 120
LIFETIME_SECONDS = 300


def stall(conn, mode):
    end = time.monotonic() + HOLD_SECONDS
    conn.setblocking(False)
    try:
        if mode == "banner":
            conn.sendall(b"SSH-2.0-Stall_1.0\r\n")
        elif mode == "endless":
            conn.sendall(b"SSH-2.0-")
        pending = b""
        while time.monotonic() < end:
            if mode == "drip" and not pending:
                pending = b"drip drip\r\n"
            wants_write = mode in ("drip", "endless")
            readable, writable, _ = select.select([conn], [conn] if wants_write else [], [], 0.2)
            if readable:
                try:
                    if not conn.recv(65536):
                        return
                except BlockingIOError:
                    pass
            if writable:
                try:
                    if mode == "drip":
                        conn.send(pending[:1])
                        pending = pending[1:]
                        time.sleep(0.2)
                    else:
                        conn.send(b"x" * 4096)
                except BlockingIOError:
                    pass
    except OSError:
        pass
    finally:
        conn.close()


def relay(conn, port):
    try:
        upstream = socket.create_connection(("127.0.0.1", port), timeout=10)
    except OSError:
        conn.close()
        return
    upstream.settimeout(None)
    end = time.monotonic() + LIFETIME_SECONDS
    ends = [conn, upstream]
    try:
        while time.monotonic() < end:
            readable, _, _ = select.select(ends, [], [], 1)
            for side in readable:
                data = side.recv(65536)
                if not data:
                    return
                (upstream if side is conn else conn).sendall(data)
    except OSError:
        pass
    finally:
        conn.close()
        upstream.close()


def main():
    mode, forward = sys.argv[1], int(sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT", listener.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    deadline = time.monotonic() + LIFETIME_SECONDS
    first = True
    while time.monotonic() < deadline:
        readable, _, _ = select.select([listener], [], [], 1)
        if not readable:
            continue
        conn, _ = listener.accept()
        target = (lambda c=conn: stall(c, mode)) if first else (lambda c=conn: relay(c, forward))
        first = False
        threading.Thread(target=target, daemon=True).start()
    os._exit(0)


if __name__ == "__main__":
    main()
