#!/usr/bin/env python3
"""A client that goes on sending a request the server has refused, as an upload client does
until it reads the answer.

Usage: refused_upload.py HOST PORT KIND MODE [CAFILE]. With CAFILE it speaks TLS, trusting
that authority for the name HOST.

KIND is what the server refuses: "length", a POST whose Content-Length (2 MiB) is above its
entity limit, or "head", a header line longer than its head may be. The client sends that
much, then reads the answer up to the server's end of the stream, and then sends on: the
announced body, or more of the header line.

MODE "rest" sends 1 MiB more and closes; it prints "answer=STATUS LINE|sent=BYTES|error=E",
E being "none" or the error that stopped its sends. MODE "flood" sends until a send fails
and prints "answer=STATUS LINE|error=E|seconds=S", S the seconds from the answer to the
failure. Every step has a deadline of 20 s.
"""
import errno
import socket
import ssl
import sys
import time

DEADLINE = 20.0
PIECE = 65536


def connect(host, port, cafile):
    raw = socket.create_connection((host, port), timeout=DEADLINE)
    if not cafile:
        return raw
    context = ssl.create_default_context(cafile=cafile)
    return context.wrap_socket(raw, server_hostname=host)


def read_to_end(sock):
    """What the server sends until its end of the stream, within the deadline."""
    received = b""
    until = time.monotonic() + DEADLINE
    while time.monotonic() < until:
        try:
            piece = sock.recv(PIECE)
        except (ConnectionError, ssl.SSLError):
            break
        if not piece:
            break
        received += piece
    return received


def error_name(error):
    if isinstance(error, ssl.SSLError):
        return type(error).__name__
    if isinstance(error, OSError) and error.errno in errno.errorcode:
        return errno.errorcode[error.errno]
    return type(error).__name__


def main():
    host, port, kind, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    cafile = sys.argv[5] if len(sys.argv) > 5 else ""
    if kind == "length":
        first = (b"POST /demo/echo HTTP/1.1\r\nHost: " + host.encode() +
                 b"\r\nContent-Length: 2097152\r\n\r\n")
        filler = b"z"
    else:
        first = b"GET / HTTP/1.1\r\nHost: " + host.encode() + b"\r\nX-Big: " + b"b" * 70000
        filler = b"b"
    sock = connect(host, port, cafile)
    sock.sendall(first)
    answer = read_to_end(sock).split(b"\r\n", 1)[0].decode("latin-1")
    answered = time.monotonic()
    piece = filler * PIECE
    sent = 0
    error = "none"
    try:
        while mode == "flood" or sent < 1024 * 1024:
            if time.monotonic() - answered > DEADLINE:
                error = "deadline"
                break
            sock.sendall(piece)
            sent += len(piece)
    except (OSError, ssl.SSLError) as failure:
        error = error_name(failure)
    seconds = time.monotonic() - answered
    sock.close()
    if mode == "flood":
        print(f"answer={answer}|error={error}|seconds={seconds:.1f}")
    else:
        print(f"answer={answer}|sent={sent}|error={error}")


if __name__ == "__main__":
    main()
