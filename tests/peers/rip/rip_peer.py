#!/usr/bin/env python3
"""A RIP neighbour built on scapy that a test steers line by line. It listens on the RIP
port (the wildcard address, port 520) and reports each datagram as
"RECV <address> <port> <hex>". On
"ANSWER <source address> <source port> <address> <port> <command> <version> <network>/<metric> ..."
it builds that message from scapy's RIP layers (family 2, tag, mask and next hop 0) and
sends it through a raw IP socket, so the source address and port are whatever the line
says, then answers "SENT"."""
import select
import socket
import sys

from scapy.layers.inet import IP, UDP
from scapy.layers.rip import RIP, RIPEntry
from scapy.supersocket import L3RawSocket


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def answer(raw, words):
    source, source_port, address, port = words[1], int(words[2]), words[3], int(words[4])
    message = RIP(cmd=int(words[5]), version=int(words[6]))
    for route in words[7:]:
        network, metric = route.split("/")
        message = message / RIPEntry(addr=network, metric=int(metric))
    raw.send(IP(src=source, dst=address) / UDP(sport=source_port, dport=port) / message)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("0.0.0.0", 520))
    raw = L3RawSocket()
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
            if len(words) >= 7 and words[0] == "ANSWER":
                answer(raw, words)
                say("SENT")


if __name__ == "__main__":
    main()
