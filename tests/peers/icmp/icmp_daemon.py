#!/usr/bin/python3
"""The host's ICMP daemon as the SNMP provider meets it: UDP on the daemon port, requests
"<sequence> <address>[ <wait ms>][ <port>]", replies "<sequence> <time ms>" (texts without
a terminating zero). The probe is a request for 0.0.0.0.

Modes: answer (time 7 for every request), stale (first a reply with the previous
sequence, then the right one with time 9), negative (time -5), elsewhere (every reply
from another port of the daemon's address), mute (answers the probe only), slow (time 7
a tenth of a second after each request, and "OVERLAP" written when another request came
meanwhile: the sender had two outstanding). Writes "READY", then "REQUEST <text>" per
datagram.
"""
import argparse
import select
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, default=7980)
    parser.add_argument("--mode", default="answer",
                        choices=["answer", "stale", "negative", "elsewhere", "mute", "slow"])
    args = parser.parse_args()
    daemon = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    daemon.bind((args.address, args.port))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind((args.address, 0))
    sys.stdout.write("READY\n")
    sys.stdout.flush()
    while True:
        data, sender = daemon.recvfrom(256)
        text = data.decode("ascii", "replace")
        sys.stdout.write("REQUEST %s\n" % text)
        sys.stdout.flush()
        sequence = int(text.split()[0])
        probe = text.endswith(" 0.0.0.0")
        if args.mode == "answer" or (args.mode == "mute" and probe):
            daemon.sendto(b"%d 7" % sequence, sender)
        elif args.mode == "stale":
            daemon.sendto(b"%d 3" % (sequence - 1), sender)
            daemon.sendto(b"%d 9" % sequence, sender)
        elif args.mode == "mute":
            pass
        elif args.mode == "slow":
            time.sleep(0.1)
            if select.select([daemon], [], [], 0)[0]:
                sys.stdout.write("OVERLAP\n")
                sys.stdout.flush()
            daemon.sendto(b"%d 7" % sequence, sender)
        elif args.mode == "negative":
            daemon.sendto(b"%d -5" % sequence, sender)
        else:
            other.sendto(b"%d 7" % sequence, sender)


if __name__ == "__main__":
    main()
