#!/usr/bin/env python3
"""A small SMTP server for tests, written from RFC 5321, and a MIME reader of what it got.

Serve:  smtp_sink.py serve --dir DIR [--reject-data] [--sessions N]
        Listens on 127.0.0.1, port chosen by the system, and writes the port to DIR/port.
        Every command line goes to DIR/commands.log; every message (dot-unstuffed) to
        DIR/message-N.eml. Ends after N sessions (default 1) or 30 idle seconds.
Parse:  smtp_sink.py parse FILE
        Prints the message's headers and parts, one per line, for the test to compare.
"""
import email
import email.policy
import os
import socket
import sys


def serve(directory, reject_data, sessions):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    listener.settimeout(30)
    with open(os.path.join(directory, "port.tmp"), "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(os.path.join(directory, "port.tmp"), os.path.join(directory, "port"))
    log = open(os.path.join(directory, "commands.log"), "a", buffering=1)
    count = 0
    for _ in range(sessions):
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            break
        conn.settimeout(30)
        count = session(conn, log, directory, reject_data, count)
        conn.close()
    listener.close()


def session(conn, log, directory, reject_data, count):
    reader = conn.makefile("rb")
    conn.sendall(b"220 sink.test Service ready\r\n")
    while True:
        line = reader.readline(1024)
        if not line:
            return count
        command = line.rstrip(b"\r\n").decode("ascii", "replace")
        log.write(command + "\n")
        verb = command.split(" ", 1)[0].split(":", 1)[0].upper()
        if verb in ("HELO", "EHLO"):
            conn.sendall(b"250 sink.test\r\n")
        elif verb in ("MAIL", "RCPT", "RSET", "NOOP"):
            conn.sendall(b"250 OK\r\n")
        elif verb == "DATA":
            if reject_data:
                conn.sendall(b"554 No valid recipients\r\n")
                continue
            conn.sendall(b"354 Start mail input; end with <CRLF>.<CRLF>\r\n")
            lines = []
            while True:
                data = reader.readline(65536)
                if not data:
                    return count
                if data in (b".\r\n", b".\n"):
                    break
                if data.startswith(b"."):
                    data = data[1:]  # transparency (RFC 5321 4.5.2)
                lines.append(data)
            count += 1
            with open(os.path.join(directory, "message-%d.eml" % count), "wb") as f:
                f.writelines(lines)
            conn.sendall(b"250 OK\r\n")
        elif verb == "QUIT":
            conn.sendall(b"221 sink.test closing\r\n")
            return count
        else:
            conn.sendall(b"500 Command unrecognized\r\n")


def parse(path):
    with open(path, "rb") as f:
        raw = f.read()
    message = email.message_from_bytes(raw, policy=email.policy.compat32)
    print("FROM", message.get("From", ""))
    print("TO", " ".join(message.get("To", "").split()))
    print("SUBJECT", message.get("Subject", ""))
    print("MULTIPART", "yes" if message.is_multipart() else "no")
    for part in message.walk():
        if part.is_multipart():
            continue
        name = part.get_param("name") or "-"
        payload = part.get_payload(decode=True) or b""
        longest = max((len(l) for l in part.get_payload().splitlines()), default=0)
        print("PART", part.get_content_type(), name, part.get("Content-Transfer-Encoding", "-").lower(),
              longest, payload.hex())


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        args = sys.argv[2:]
        serve(args[args.index("--dir") + 1], "--reject-data" in args,
              int(args[args.index("--sessions") + 1]) if "--sessions" in args else 1)
    else:
        parse(sys.argv[2])
