#!/usr/bin/env python3
"""A scripted HTTP upstream for client tests: serves one connection with canned bytes.

Usage: upstream.py MODE. Prints the port it listens on (127.0.0.1), then serves a single
connection and exits. The replies are written here byte for byte, not by any HTTP library,
so that the client under test is checked against the wire form itself.
"""
import socket
import sys
import time


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    chunked = False
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
        if name.strip().lower() == b"transfer-encoding" and b"chunked" in value.lower():
            chunked = True
    if chunked:
        while not rest.endswith(b"0\r\n\r\n"):
            chunk = conn.recv(4096)
            if not chunk:
                break
            rest += chunk
    else:
        while len(rest) < length:
            chunk = conn.recv(4096)
            if not chunk:
                break
            rest += chunk
    return head + b"\r\n\r\n" + rest


def main():
    mode = sys.argv[1]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    server.settimeout(30)
    conn, _ = server.accept()
    request = read_request(conn)
    if mode == "continue":
        conn.sendall(b"HTTP/1.1 100 Continue\r\nX-Interim: skipped\r\n\r\n")
        time.sleep(0.1)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: yes\r\n\r\nok")
    elif mode == "nocontent":
        conn.sendall(b"HTTP/1.1 204 No Content\r\nX-Empty: yes\r\n\r\n")
    elif mode == "notmodified":
        conn.sendall(b"HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n")
    elif mode == "closed":
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nread until ")
        time.sleep(0.1)
        conn.sendall(b"the end")
        conn.close()
    elif mode == "slow":
        time.sleep(4)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate")
    elif mode == "big":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + b"x" * 200000)
    elif mode == "headers":
        body = request
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    elif mode == "split":
        reply = b"HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
        for i in range(len(reply)):
            conn.sendall(reply[i:i + 1])
            time.sleep(0.002)
    elif mode == "drip":
        # A head, then one byte of the body every half second: each piece comes well within
        # any per-read time-out. Stops after 60 s or when the client has gone.
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
        deadline = time.time() + 60
        try:
            while time.time() < deadline:
                conn.sendall(b"x")
                time.sleep(0.5)
        except OSError:
            pass
    elif mode == "endless":
        # A chunked body that never ends; stops after 60 s or when the client has gone.
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        deadline = time.time() + 60
        chunk = b"%x\r\n" % 1000 + b"y" * 1000 + b"\r\n"
        try:
            while time.time() < deadline:
                conn.sendall(chunk)
        except OSError:
            pass
    elif mode == "missing":
        conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nno page")
    time.sleep(0.5)
    conn.close()


if __name__ == "__main__":
    main()
