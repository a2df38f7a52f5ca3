#!/usr/bin/python3
"""A POP3 server that misbehaves on purpose, for the mailbox client's hostile tests.

    pop3_hostile.py --dir DIR --mode MODE

Listens on 127.0.0.1 at a port chosen by the system and writes it to DIR/port; every
command line it receives goes to DIR/commands.log. One session, then it ends (or after
60 idle seconds). Modes:
    silent      accepts and never says anything
    trickle     sends the greeting one byte every half second, never ending the line
    oversized   logs in, lists one message and answers TOP with endless header lines
    forged      logs in, lists one message, answers "LIST 1" for message 2
    huge        logs in, lists one message of 20 MiB
    flood       logs in and answers STAT with an endless line
"""
import argparse
import os
import socket
import time


def serve(conn, mode, log):
    def send(text):
        conn.sendall(text.encode())

    if mode == "silent":
        time.sleep(30)
        return
    if mode == "trickle":
        for ch in "+OK trickling greeting that never ends" * 100:
            send(ch)
            time.sleep(0.5)
        return
    send("+OK ready\r\n")
    reader = conn.makefile("rb")
    while True:
        line = reader.readline()
        if not line:
            return
        command = line.decode(errors="replace").rstrip("\r\n")
        log.write(command + "\n")
        log.flush()
        verb = command.split(" ")[0].upper()
        if verb in ("USER", "PASS", "DELE"):
            send("+OK\r\n")
        elif verb == "QUIT":
            send("+OK bye\r\n")
            return
        elif verb == "STAT":
            if mode == "flood":
                for _ in range(100000):
                    send("+OK " + "9" * 1000)
                return
            send("+OK 1 300\r\n")
        elif verb == "LIST":
            if mode == "forged":
                send("+OK 2 300\r\n")
            elif mode == "huge":
                send("+OK 1 %d\r\n" % (20 * 1024 * 1024))
            else:
                send("+OK 1 300\r\n")
        elif verb == "TOP":
            send("+OK\r\nX-Jq-Exporter-Version: 100\r\n")
            for i in range(100000):
                send("X-Filler-%d: %s\r\n" % (i, "f" * 200))
            return
        else:
            send("-ERR unknown\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--mode", required=True)
    args = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(60)
    with open(os.path.join(args.dir, "port.tmp"), "w") as out:
        out.write(str(server.getsockname()[1]))
    os.rename(os.path.join(args.dir, "port.tmp"), os.path.join(args.dir, "port"))
    log = open(os.path.join(args.dir, "commands.log"), "a")
    try:
        conn, _ = server.accept()
    except socket.timeout:
        return
    try:
        serve(conn, args.mode, log)
    except (BrokenPipeError, ConnectionResetError):
        pass
    finally:
        conn.close()


if __name__ == "__main__":
    main()
