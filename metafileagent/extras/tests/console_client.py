#!/usr/bin/env python3
"""An operator's console client: sends one command datagram to the console port on
loopback and prints the replies, separated by a record separator (0x1e). It waits through
"99" (still working); a SHOW reply in several datagrams is read up to its last one (show
code 3). Nothing is printed when no reply comes within the wait.

usage: console_client.py PORT WAIT_SECONDS COMMAND [show]
"""
import socket
import sys
import time


def main():
    port, wait, command = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    show = len(sys.argv) > 4 and sys.argv[4] == "show"
    client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    client.connect(("127.0.0.1", port))  # replies from any other port are not taken
    client.send(command.encode("latin-1"))
    replies = []
    deadline = time.monotonic() + wait
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        client.settimeout(left)
        try:
            datagram = client.recv(70000).decode("latin-1")
        except (socket.timeout, ConnectionRefusedError):
            break
        replies.append(datagram)
        if datagram.startswith("99 "):
            continue
        if show and datagram.startswith("0 1 "):
            continue
        if show and len(replies) > 1 and not datagram.startswith("3 "):
            continue
        break
    sys.stdout.write("\x1e".join(replies))


if __name__ == "__main__":
    main()
