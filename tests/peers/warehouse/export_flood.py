#!/usr/bin/env python3
"""A flood of export requests that are created and never sent to.

  export_flood.py <server-port> <creates-per-address> <create-body> <address>...

From a socket and an activity of its own on each address in turn, sends the create
body (opnum 5) the number of times given, each answered before the next. Prints
"FLOOD <address> created=c refused=r" per address, then "DONE"; a refused create
also "REFUSED <address> call=n handle=h status=s", and a call that ends the run
(no answer, a fault) "STOPPED <address> call=n created=c refused=r" after the
client's own line. It speaks through the datagram peer's client
(tests/peers/rpc/dg_peer.py).
"""

import os
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rpc"))
import dg_peer  # noqa: E402


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    body = open(sys.argv[3], "rb").read()
    for address in sys.argv[4:]:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((address, 0))
        caller = dg_peer.Caller(sock, ("127.0.0.1", port), True, False)
        created = refused = 0
        for n in range(1, count + 1):
            try:
                handle, status = caller.words(caller.call(5, body), 2)
            except SystemExit:
                dg_peer.out("STOPPED %s call=%d created=%d refused=%d" %
                            (address, n, created, refused))
                raise
            if status == 0 and handle != 0:
                created += 1
            else:
                refused += 1
                dg_peer.out("REFUSED %s call=%d handle=%d status=%d" % (address, n, handle, status))
        dg_peer.out("FLOOD %s created=%d refused=%d" % (address, created, refused))
        sock.close()
    dg_peer.out("DONE")


if __name__ == "__main__":
    main()
