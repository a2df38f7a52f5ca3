#!/usr/bin/env python3
"""An independent peer of the gateway relay protocol, for tests.

Written from the wire description only: a relay record is an 8-byte header
(16-bit big-endian length of the whole record, a check byte that makes the
XOR of the eight header bytes 0, the type: 0 open, 1 confirm, 2 close,
3 data, and a 32-bit little-endian circuit id) followed by its data.

It plays the entry gateway against a gateway whose relay interface listens
on --port and that offers the service --service:
  - a record with a wrong check byte, or a length of 7 or 16377, ends the
    relay connection; one of 16376 bytes for a circuit not in use is dropped;
  - an open record, sent in three pieces, is confirmed with the gateway's
    circuit id;
  - an HTTP request as data comes back as data records, then a close;
  - two opens for an unknown service in one write get two closes carrying
    the bad-service status;
  - with --maxconn N, N circuits are confirmed and the next open gets a
    close carrying the connection-limit status.
Prints "ok ..." lines; exits non-zero on any deviation.
"""

import argparse
import socket
import struct
import sys
import time

BAD_SERVICE = 0x1DE0006F
CONNECTION_LIMIT = 0x1DE0006B


def fail(text):
    print("error: " + text, flush=True)
    sys.exit(1)


def record(kind, cit, data=b"", check=None, length=None):
    length = 8 + len(data) if length is None else length
    header = bytearray(struct.pack(">HBB", length, 0, kind) + struct.pack("<I", cit))
    x = 0
    for b in header:
        x ^= b
    header[2] = x if check is None else check
    return bytes(header) + data


class Relay:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.pending = b""

    def read(self):
        while True:
            if len(self.pending) >= 8:
                length = struct.unpack(">H", self.pending[:2])[0]
                x = 0
                for b in self.pending[:8]:
                    x ^= b
                if x != 0 or not 8 <= length <= 16376:
                    fail("bad record header from the gateway")
                if len(self.pending) >= length:
                    rec, self.pending = self.pending[:length], self.pending[length:]
                    return rec[3], struct.unpack("<I", rec[4:8])[0], rec[8:]
            data = self.sock.recv(65536)
            if not data:
                return None
            self.pending += data

    def closed(self):
        try:
            return self.sock.recv(1) == b""
        except (ConnectionResetError, socket.timeout):
            return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--maxconn", type=int, default=0)
    args = parser.parse_args()

    broken = Relay(args.port)
    broken.sock.sendall(record(3, 1, b"x", check=0x55))
    if not broken.closed():
        fail("a record with a wrong check byte was accepted")
    print("ok bad check byte ends the relay connection", flush=True)

    for length in (7, 16377):
        broken = Relay(args.port)
        broken.sock.sendall(record(3, 1, length=length))
        if not broken.closed():
            fail("a record of length %d was accepted" % length)
    print("ok lengths 7 and 16377 end the relay connection", flush=True)

    relay = Relay(args.port)
    # The longest record is accepted; its circuit is not in use, so it is dropped.
    relay.sock.sendall(record(3, 0x0999, bytes(16376 - 8)))
    opening = record(0, 0x1234, args.service.encode())
    for piece in (opening[:3], opening[3:9], opening[9:]):
        relay.sock.sendall(piece)
        time.sleep(0.05)
    answer = relay.read()
    if answer is None or answer[0] != 1 or answer[1] != 0x1234 or len(answer[2]) != 4:
        fail("no confirm: %r" % (answer,))
    theirs = struct.unpack("<I", answer[2])[0]
    if not theirs & 0x1000:
        fail("the gateway's circuit id lacks its in-use bit")
    print("ok confirmed", flush=True)

    relay.sock.sendall(record(3, theirs, b"GET /index.html HTTP/1.0\r\n\r\n"))
    body = b""
    while True:
        rec = relay.read()
        if rec is None:
            fail("relay closed before the circuit")
        kind, cit, data = rec
        if cit != 0x1234:
            fail("record for circuit %08X" % cit)
        if kind == 3:
            if len(data) > 2040:
                fail("data record longer than a pool buffer")
            body += data
        elif kind == 2:
            break
    if b"hello through the gateways" not in body:
        fail("page not relayed: %r" % body[:200])
    print("ok page relayed", flush=True)

    relay.sock.sendall(record(0, 0x3333, b"nope") + record(0, 0x4444, b"nope"))
    for expected in (0x3333, 0x4444):
        rec = relay.read()
        if rec is None or rec[0] != 2 or rec[1] != expected or rec[2] != struct.pack("<I", BAD_SERVICE):
            fail("no bad-service close for %04X: %r" % (expected, rec))
    print("ok unknown service refused", flush=True)

    if args.maxconn:
        for i in range(args.maxconn):
            relay.sock.sendall(record(0, 0x5000 + i, args.service.encode()))
            rec = relay.read()
            if rec is None or rec[0] != 1 or rec[1] != 0x5000 + i:
                fail("circuit %d not confirmed: %r" % (i, rec))
        relay.sock.sendall(record(0, 0x6000, args.service.encode()))
        rec = relay.read()
        if rec is None or rec[:2] != (2, 0x6000) or rec[2] != struct.pack("<I", CONNECTION_LIMIT):
            fail("no connection-limit close: %r" % (rec,))
        print("ok circuit slots run out at %d" % args.maxconn, flush=True)


if __name__ == "__main__":
    main()
