#!/usr/bin/env python3
"""A RIP neighbour a test steers line by line: it listens on the RIP port (the wildcard
address, port 520) and reports each datagram as "RECV <address> <port> <hex>"; on
"SEND <source address> <source port> <address> <port> <hex>" it sends those bytes from
that source (an address of its own namespace) and answers "SENT". Responses are written
by the test from the RIP layout (RFC 1058, RFC 2453), byte by byte."""
import select
import socket
import sys


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("0.0.0.0", 520))
    senders = {}
    say("READY")
    while True:
        ready, _, _ = select.select([listener, sys.stdin], [], [])
        if listener in ready:
            data, sender = listener.recvfrom(65535)
            say("RECV %s %d %s" % (sender[0], sender[1], data.hex()))
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line:
                return
            words = line.split()
            if len(words) == 6 and words[0] == "SEND":
                source = (words[1], int(words[2]))
                sock = senders.get(source)
                if sock is None:
                    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    sock.bind(source)
                    senders[source] = sock
                sock.sendto(bytes.fromhex(words[5]), (words[3], int(words[4])))
                say("SENT")


if __name__ == "__main__":
    main()
