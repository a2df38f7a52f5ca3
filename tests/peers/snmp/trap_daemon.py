#!/usr/bin/env python3
"""A host's trap daemon as the SNMP provider meets it: it owns the trap port (the
wildcard address, port 162), answers "DP-REGISTER-TRAP-INTEREST" with the
acknowledgement (or junk, or nothing), forwards every other datagram to the socket
that registered, and reports "DP-SHUTDOWN".

Each event is one line on standard output: READY, REGISTER <port>, FORWARD <length>,
SHUTDOWN <port>, OTHER <length>. The texts are the wire's, without a terminating zero.
"""
import argparse
import socket
import sys

REGISTER = b"DP-REGISTER-TRAP-INTEREST"
ACKNOWLEDGE = b"DP-REGISTER-TRAP-INTEREST-ACK"
SHUTDOWN = b"DP-SHUTDOWN"


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["ack", "junk", "silent"], default="ack")
    parser.add_argument("--port", type=int, default=162)
    args = parser.parse_args()
    daemon = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    daemon.bind(("0.0.0.0", args.port))
    registered = None
    say("READY")
    while True:
        data, sender = daemon.recvfrom(65535)
        if data == REGISTER:
            say("REGISTER %d" % sender[1])
            if args.mode == "ack":
                registered = sender
                daemon.sendto(ACKNOWLEDGE, sender)
            elif args.mode == "junk":
                daemon.sendto(b"DP-REGISTER-TRAP-INTEREST-NAK", sender)
        elif data == SHUTDOWN:
            say("SHUTDOWN %d" % sender[1])
        elif registered is not None and sender != registered:
            daemon.sendto(data, registered)
            say("FORWARD %d" % len(data))
        else:
            say("OTHER %d" % len(data))


if __name__ == "__main__":
    main()
