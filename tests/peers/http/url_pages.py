#!/usr/bin/env python3
"""Scripted web server for URL monitoring tests: canned responses per path, written byte
for byte here (no HTTP library), on 127.0.0.1 and 127.0.0.2 (one port each).

Usage: url_pages.py USER:PASSWORD. With URL_PAGES_CERTIFICATE and URL_PAGES_KEY set it
speaks TLS with that certificate. Prints "PORT1 PORT2", then one line per request:
"HOST PATH version=V auth=none|ok|bad proxyauth=none|ok|bad agent=TEXT". Hostile paths:
/silent never answers, /trickle sends a head a byte at a time, /huge a 3 MiB body;
/long and /longchunked a 2 MiB page (plain and chunked) whose title and first object lie
in its first KiB and a second object and title after its first MiB; a
request for an absolute URL ending in /viaproxy is answered as a proxy that checks
Proxy-Authorization. Serves until
killed or 120 s have passed.
"""
import base64
import os
import socket
import ssl
import sys
import threading
import time

CREDENTIAL = b"Basic " + base64.b64encode(sys.argv[1].encode())
OUT = threading.Lock()
PORTS = {}
TLS = None
if os.environ.get("URL_PAGES_CERTIFICATE"):
    TLS = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    TLS.load_cert_chain(os.environ["URL_PAGES_CERTIFICATE"], os.environ["URL_PAGES_KEY"])


def report(text):
    with OUT:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def response(status, headers, body=b"", version=b"HTTP/1.1"):
    head = version + b" " + status + b"\r\n"
    for header in headers:
        head += header + b"\r\n"
    head += b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n"
    return head + body


PAGE = (b"<html><head><title>\n  My Page\n</title></head><body>"
        b"<img src=\"img/a.gif\"><img src=\"img/a.gif\"><embed src=/c.swf >"
        b"</body></html>")
LATIN = (b"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
         b"charset=iso-8859-1\"><title>Caf\xe9 cr\xe8me</title></head></html>")


def answer(host, path, version, auth, proxy_auth):
    other = "127.0.0.2:%d" % PORTS["127.0.0.2"]
    html = b"Content-Type: text/html"
    server = b"Server: TestServer/1.0 (Unix)"
    if path.startswith("http://") and path.endswith("/viaproxy"):
        if proxy_auth == "ok":
            return response(b"200 OK", [html], b"<title>Proxied</title>")
        return response(b"407 Proxy Authentication Required",
                        [b"Proxy-Authenticate: Basic realm=\"p\""])
    if path == "/dead":
        return None  # drops every connection, whatever its version
    if path == "/silent":
        time.sleep(60)
        return None
    if path == "/huge":
        return response(b"200 OK", [html], b"h" * (3 * 1024 * 1024))
    if path in ("/long", "/longchunked"):
        head = b"<html><title>Long</title><img src=\"img/a.gif\">"
        tail = b"<img src=\"img/b.gif\"><title>Late</title></html>"
        body = head + b"l" * (2 * 1024 * 1024 - len(head) - len(tail)) + tail
        if path == "/long":
            return response(b"200 OK", [html], body)
        chunks = b"".join(b"%x\r\n" % 65536 + body[at:at + 65536] + b"\r\n"
                          for at in range(0, len(body), 65536))
        return (b"HTTP/1.1 200 OK\r\n" + html + b"\r\nTransfer-Encoding: chunked\r\n\r\n" +
                chunks + b"0\r\n\r\n")
    if path == "/page.html":
        return response(b"200 OK", [html, server], PAGE)
    if path in ("/img/a.gif", "/img/b.gif", "/c.swf"):
        return response(b"200 OK", [b"Content-Type: image/gif"], b"GIF89a" + b"\x00" * 10)
    if path == "/latin.html":
        return response(b"200 OK", [html], LATIN)
    if path == "/moved":
        return response(b"302 Found", [b"Location: /page.html"])
    if path.startswith("/chain"):
        return response(b"302 Found", [b"Location: /chain" + str(len(path)).encode()])
    if path == "/self":
        url = "http://127.0.0.1:%d/self" % PORTS["127.0.0.1"]
        return response(b"302 Found", [b"Location: " + url.encode(), html],
                        b"<title>Self</title>")
    if path == "/empty":
        return response(b"302 Found", [b"Location: "])
    if path == "/secret":
        if auth == "ok":
            return response(b"200 OK", [html], b"<title>Inside</title>")
        return response(b"401 Unauthorized", [b"WWW-Authenticate: Basic realm=\"r\""])
    if path == "/away":
        return response(b"302 Found", [("Location: http://%s/secret" % other).encode()])
    if path == "/proxy":
        return response(b"407 Proxy Authentication Required",
                        [b"Proxy-Authenticate: Basic realm=\"p\""])
    if path == "/old":
        if version == "1.1":
            return None  # drops the connection
        return response(b"200 OK", [html], b"<title>Old</title>", b"HTTP/1.0")
    if path == "/slow":
        time.sleep(3)
        return response(b"200 OK", [html], b"<title>Slow</title>")
    if path == "/delay":
        time.sleep(0.5)
        return response(b"200 OK", [html], b"<title>Delayed</title>")
    if path == "/big":
        return response(b"200 OK", [html], b"x" * 100000 + b"<title>Big</title>")
    return response(b"404 Not Found", [b"Server: TestServer/2.0", html], b"<h1>none</h1>")


def serve(conn, host):
    conn.settimeout(10)
    data = b""
    try:
        if TLS is not None:
            conn = TLS.wrap_socket(conn, server_side=True)
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        head = data.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        method, path, version = head[0].split(" ")
        fields = {}
        for line in head[1:]:
            name, _, value = line.partition(":")
            fields[name.strip().lower()] = value.strip()
        given = fields.get("authorization")
        auth = "none" if given is None else ("ok" if given.encode() == CREDENTIAL else "bad")
        given_proxy = fields.get("proxy-authorization")
        proxy = "none" if given_proxy is None else (
            "ok" if given_proxy.encode() == CREDENTIAL else "bad")
        version = version.split("/")[1]
        report("%s %s version=%s auth=%s proxyauth=%s agent=%s" %
               (host, path, version, auth, proxy, fields.get("user-agent", "")))
        if path == "/trickle":
            # A head that comes one byte at a time, never ending.
            for byte in b"HTTP/1.1 200 OK\r\nX-Slow: " + b"s" * 200:
                conn.sendall(bytes([byte]))
                time.sleep(0.2)
            return
        reply = answer(host, path, version, auth, proxy)
        if reply is not None:
            conn.sendall(reply)
    except (OSError, ValueError, ssl.SSLError):
        pass
    finally:
        conn.close()


def listen(server, host):
    while True:
        try:
            conn, _ = server.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(conn, host), daemon=True).start()


def main():
    servers = []
    for host in ("127.0.0.1", "127.0.0.2"):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((host, 0))
        server.listen(64)
        PORTS[host] = server.getsockname()[1]
        servers.append((server, host))
    report("%d %d" % (PORTS["127.0.0.1"], PORTS["127.0.0.2"]))
    for server, host in servers:
        threading.Thread(target=listen, args=(server, host), daemon=True).start()
    time.sleep(120)


if __name__ == "__main__":
    main()
