#!/usr/bin/env python3
"""An independent peer of the pipe protocol over TCP, for tests.

Written from the wire description only:
  frame   = 2-byte big-endian length counting itself, then one buffer
  XID     = elements {length incl. 2 head bytes, tag, value}; scalars in
            their shortest big-endian form, texts in EBCDIC (code page 037,
            which agrees with 1047 on letters, digits and the usual
            punctuation, with line feed and 0x85 swapped)
  packet  = header length (6), 0, source endpoint, destination endpoint
            (both 16-bit big-endian), payload

Modes:
  accept    --port P                 listen on P, answer a pipe request with
                                     role 6 and echo packets back
  originate --port P --connect C --endpoint E
                                     listen on P, open a pipe to port C with
                                     role 1 and a type byte without bit 3,
                                     take the acceptor's second channel
                                     (role 4), send "ping" to endpoint E and
                                     expect "pong" back on the second channel
  duplicate --port P --connect C --endpoint E
                                     set up a pipe, then a second one as
                                     another process (must be refused) and a
                                     third as the same process (replaces it)
With --tls DIR every connection is a TLS session first (the secure pipe
family): DIR holds ca.pem, which the other side's certificate must chain to
(a server's must also name 127.0.0.1), and server.pem and server.key, which
this peer presents when it accepts.
Prints "ready" once listening and "ok" lines on success; exits non-zero on
any deviation from the protocol.
"""

import argparse
import os
import socket
import ssl
import struct
import sys
import time

# TLS contexts when --tls is given: (as a client, as a server), else None.
TLS = None


def tls_contexts(directory):
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.minimum_version = ssl.TLSVersion.TLSv1_2
    client.load_verify_locations(os.path.join(directory, "ca.pem"))
    server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.minimum_version = ssl.TLSVersion.TLSv1_2
    server.load_cert_chain(os.path.join(directory, "server.pem"),
                           os.path.join(directory, "server.key"))
    return client, server


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    if TLS:
        sock = TLS[0].wrap_socket(sock, server_hostname="127.0.0.1")
    return sock


def accept(server):
    sock, _ = server.accept()
    if TLS:
        sock.settimeout(30)
        sock = TLS[1].wrap_socket(sock, server_side=True)
    return sock


def fail(text):
    print("error: " + text, flush=True)
    sys.exit(1)


def to_ebcdic(text):
    data = bytearray(text.encode("cp037"))
    return bytes(0x15 if b == 0x25 else 0x25 if b == 0x15 else b for b in data)


def from_ebcdic(data):
    data = bytes(0x25 if b == 0x15 else 0x15 if b == 0x25 else b for b in data)
    return data.decode("cp037")


def scalar(value):
    data = value.to_bytes(4, "big").lstrip(b"\x00")
    return data or b"\x00"


def element(tag, value):
    if len(value) > 253:
        fail("value too long")
    return bytes([len(value) + 2, tag]) + value


def common_ipv4(address):
    host, port = address
    return struct.pack("<H", 2) + struct.pack(">H", port) + socket.inet_aton(host) + bytes(8)


class Channel:
    def __init__(self, sock):
        self.sock = sock
        self.pending = b""

    def send(self, buffer):
        self.sock.sendall(struct.pack(">H", len(buffer) + 2) + buffer)

    def receive(self):
        while True:
            if len(self.pending) >= 2:
                length = struct.unpack(">H", self.pending[:2])[0]
                if length < 2:
                    fail("frame length %d" % length)
                if len(self.pending) >= length:
                    frame, self.pending = self.pending[2:length], self.pending[length:]
                    return frame
            data = self.sock.recv(65536)
            if not data:
                fail("connection closed")
            self.pending += data


def parse_xid(buffer):
    values = {}
    at = 0
    while at < len(buffer):
        length = buffer[at]
        if length < 2 or at + length > len(buffer):
            fail("bad XID element at %d" % at)
        values[buffer[at + 1]] = buffer[at + 2:at + length]
        at += length
    return values


def number(values, tag):
    if tag not in values or not 1 <= len(values[tag]) <= 4:
        fail("scalar tag %02X missing" % tag)
    return int.from_bytes(values[tag], "big")


def build_xid(sock, base, type_byte, role, correlator, process_time=12345):
    buffer = element(0xFE, scalar(base))
    buffer += element(0xFD, common_ipv4(sock.getsockname()))
    buffer += element(0xFA, common_ipv4(sock.getpeername()))
    buffer += element(0xFC, scalar(sock.getsockname()[1]))
    buffer += element(0xFB, scalar(0))
    buffer += element(0x31, scalar(type_byte))
    buffer += element(0x30, scalar(role))
    buffer += element(0x03, scalar(4096))
    buffer += element(0x33, scalar(process_time))
    buffer += element(0x34, to_ebcdic("pipe_peer"))
    buffer += element(0x32, correlator)
    return buffer


def check_xid(values, role, type_byte):
    if number(values, 0x30) != role:
        fail("role %d, expected %d" % (number(values, 0x30), role))
    if number(values, 0x31) != type_byte:
        fail("type %d, expected %d" % (number(values, 0x31), type_byte))
    if number(values, 0x03) != 4096:
        fail("buffer size")
    if 0x34 in values:
        from_ebcdic(values[0x34])
    if 0xFE not in values:
        fail("no endpoint base")


def packet(source, destination, payload):
    return struct.pack(">BBHH", 6, 0, source, destination) + payload


def read_packet(channel):
    data = channel.receive()
    if len(data) < 7 or data[0] < 6 or data[0] > len(data):
        fail("bad packet header")
    source, destination = struct.unpack(">HH", data[2:6])
    return source, destination, data[data[0]:]


def listener(port, host="127.0.0.1"):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen(4)
    server.settimeout(30)
    return server


def accept_mode(args):
    server = listener(args.port, args.host)
    print("ready", flush=True)
    sock = accept(server)
    channel = Channel(sock)
    values = parse_xid(channel.receive())
    check_xid(values, 1, 8)
    correlator = values.get(0x32, b"")
    if len(correlator) != 4:
        fail("correlator of %d bytes" % len(correlator))
    print("ok request role=1 type=8", flush=True)
    channel.send(build_xid(sock, args.port, 8, 6, correlator))
    for _ in range(args.messages):
        source, destination, payload = read_packet(channel)
        channel.send(packet(destination, source, payload))
    print("ok echoed %d" % args.messages, flush=True)


def originate_mode(args):
    server = listener(args.port)
    print("ready", flush=True)
    first = connect(args.connect)
    to_acceptor = Channel(first)
    to_acceptor.send(build_xid(first, args.port, 2, 1, b"\x01\x02\x03\x04"))
    values = parse_xid(to_acceptor.receive())
    check_xid(values, 3, 2)
    if values.get(0x32) != b"\x01\x02\x03\x04":
        fail("correlator not sent back")
    print("ok answered role=3", flush=True)
    sock = accept(server)
    from_acceptor = Channel(sock)
    values = parse_xid(from_acceptor.receive())
    check_xid(values, 4, 2)
    from_acceptor.send(build_xid(sock, args.port, 2, 4, values.get(0x32, b"")))
    print("ok second channel role=4", flush=True)
    to_acceptor.send(packet(args.port, args.endpoint, b"ping"))
    source, destination, payload = read_packet(from_acceptor)
    if (source, destination, payload) != (args.endpoint, args.port, b"pong"):
        fail("reply %r" % ((source, destination, payload),))
    print("ok reply on the second channel", flush=True)


def closed_by_acceptor(channel):
    channel.sock.settimeout(10)
    try:
        return channel.sock.recv(1) == b""
    except ConnectionResetError:
        return True


def duplicate_mode(args):
    """A second setup from this peer: refused when it claims another process
    time, and replacing the first pipe when it is the same process again."""
    print("ready", flush=True)

    def setup(process_time):
        sock = connect(args.connect)
        channel = Channel(sock)
        channel.send(build_xid(sock, args.port, 8, 1, b"\x09\x09\x09\x09", process_time))
        return channel

    first = setup(1000)
    check_xid(parse_xid(first.receive()), 6, 8)
    first.send(packet(args.port, args.endpoint, b"one"))
    print("ok first pipe", flush=True)
    intruder = setup(2000)
    if not closed_by_acceptor(intruder):
        fail("a setup with another process time was answered")
    first.send(packet(args.port, args.endpoint, b"two"))
    print("ok other process refused", flush=True)
    time.sleep(1)  # "two" is read before its pipe is replaced
    again = setup(1000)
    check_xid(parse_xid(again.receive()), 6, 8)
    if not closed_by_acceptor(first):
        fail("the replaced pipe's connection stayed open")
    again.send(packet(args.port, args.endpoint, b"three"))
    print("ok same process replaced its pipe", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["accept", "originate", "duplicate"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--connect", type=int)
    parser.add_argument("--endpoint", type=int)
    parser.add_argument("--messages", type=int, default=1)
    parser.add_argument("--tls")
    parser.add_argument("--host", default="127.0.0.1", help="the address accept mode listens on")
    args = parser.parse_args()
    global TLS
    if args.tls:
        TLS = tls_contexts(args.tls)
    if args.mode == "accept":
        accept_mode(args)
    elif args.mode == "originate":
        originate_mode(args)
    else:
        duplicate_mode(args)


if __name__ == "__main__":
    main()
