#!/usr/bin/python3
"""A misbehaving ICMP echo peer for the ping source's tests, built on scapy.

Runs inside the peer's network namespace with the kernel's own echo answers switched off
(net.ipv4.icmp_echo_ignore_all, net.ipv6.icmp.echo_ignore_all) and answers the echo
requests it sees on the interface as the mode says:

  late         the right reply, but only 2.5 s after the request
  wrong        replies with another identifier and with the previous sequence number
  unreachable  a destination-unreachable message quoting the request
  flood        never the reply; unrelated ICMP toward the pinger every 50 ms
  second       the right reply to every second request only, the first one of each
               pair left unanswered

Writes "ready" on its standard output once it listens, then one line per request seen.
"""
import argparse
import sys
import threading
import time

from scapy.all import AsyncSniffer, send, conf  # noqa: E402
from scapy.layers.inet import ICMP, IP
from scapy.layers.inet6 import (ICMPv6DestUnreach, ICMPv6EchoReply,
                                ICMPv6EchoRequest, IPv6)

conf.verb = 0


def reply_v4(request, ident, seq):
    payload = bytes(request[ICMP].payload)
    return IP(src=request[IP].dst, dst=request[IP].src) / ICMP(type=0, id=ident, seq=seq) / payload


def reply_v6(request, ident, seq):
    data = request[ICMPv6EchoRequest].data
    return IPv6(src=request[IPv6].dst, dst=request[IPv6].src) / ICMPv6EchoReply(id=ident, seq=seq, data=data)


seen = {"requests": 0}


def answer(mode, packet):
    if packet.haslayer(ICMP) and packet[ICMP].type == 8:
        ident, seq, v6 = packet[ICMP].id, packet[ICMP].seq, False
        make = reply_v4
    elif packet.haslayer(ICMPv6EchoRequest):
        ident, seq, v6 = packet[ICMPv6EchoRequest].id, packet[ICMPv6EchoRequest].seq, True
        make = reply_v6
    else:
        return
    print("request %s id %d seq %d" % ("v6" if v6 else "v4", ident, seq), flush=True)
    seen["requests"] += 1
    if mode == "second":
        if seen["requests"] % 2 == 0:
            send(make(packet, ident, seq))
    elif mode == "late":
        threading.Timer(2.5, lambda: send(make(packet, ident, seq))).start()
    elif mode == "wrong":
        send(make(packet, ident ^ 0x0101, seq))
        send(make(packet, ident, (seq - 1) & 0xffff))
    elif mode == "unreachable":
        if v6:
            quote = bytes(packet[IPv6])
            send(IPv6(src=packet[IPv6].dst, dst=packet[IPv6].src) / ICMPv6DestUnreach(code=3) / quote)
        else:
            quote = bytes(packet[IP])[:28]
            send(IP(src=packet[IP].dst, dst=packet[IP].src) / ICMP(type=3, code=1) / quote)


def flood(pinger, pinger6, stop):
    while not stop.is_set():
        send(IP(dst=pinger) / ICMP(type=0, id=0x4242, seq=1) / b"Sarvik")
        send(IP(dst=pinger) / ICMP(type=14, id=0x4242, seq=1) / bytes(12))
        send(IPv6(dst=pinger6) / ICMPv6EchoReply(id=0x4242, seq=1, data=b"\0\0\0\0Sarvik"))
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True, choices=["late", "wrong", "unreachable", "flood", "second"])
    parser.add_argument("--iface", required=True)
    parser.add_argument("--pinger", required=True)
    parser.add_argument("--pinger6", required=True)
    args = parser.parse_args()
    sniffer = AsyncSniffer(iface=args.iface, store=False,
                           prn=lambda p: answer(args.mode, p))
    sniffer.start()
    time.sleep(0.5)
    stop = threading.Event()
    if args.mode == "flood":
        threading.Thread(target=flood, args=(args.pinger, args.pinger6, stop), daemon=True).start()
    print("ready", flush=True)
    sys.stdin.read()  # runs until the test closes its input
    stop.set()
    sniffer.stop()


if __name__ == "__main__":
    main()
