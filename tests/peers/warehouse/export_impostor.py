#!/usr/bin/env python3
"""Calls of the warehouse export interface on somebody else's open export request.

  export_impostor.py <server-port> <source-address> <handle> <send-body>

From a socket of its own on <source-address> (127.0.0.1 is another port than the
owner's, 127.0.0.2 another address) and an activity of its own, in this order:
send data to the request <handle> (the send-data body file with that handle and
the last-buffer flag cleared), the same as its last buffer, and destroy it.
Prints "SEND status=s", "FINISH status=s", "DESTROY status=s" and "DONE". It
speaks through the datagram peer's client (tests/peers/rpc/dg_peer.py).
"""

import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rpc"))
import dg_peer  # noqa: E402

HANDLE_AT, FLAGS_AT, LAST_BUFFER = 36, 24, 0x80000000


def main():
    port, source, handle = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    body = bytearray(open(sys.argv[4], "rb").read())
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((source, 0))
    caller = dg_peer.Caller(sock, ("127.0.0.1", port), True, False)
    body[HANDLE_AT:HANDLE_AT + 4] = struct.pack("<I", handle)
    for name, flags in (("SEND", 0), ("FINISH", LAST_BUFFER)):
        body[FLAGS_AT:FLAGS_AT + 4] = struct.pack("<I", flags)
        status, _ = caller.words(caller.call(1, bytes(body)), 2)
        dg_peer.out("%s status=%d" % (name, status))
    status, _ = caller.words(caller.call(2, struct.pack("<I", handle)), 2)
    dg_peer.out("DESTROY status=%d" % status)
    dg_peer.out("DONE")


if __name__ == "__main__":
    main()
