#!/usr/bin/env python3
"""A CIM server double speaking CIM-XML over HTTP (CIM operations over HTTP, CIM-XML
encoding), with hand-written responses.

It prints its port on the first line of standard output, then one line per request it
answered: "<status> <CIMMethod> <class> <Name key>" (a subscription: its filter's) so a test can check the order, and after
a handler's creation "destination <its Destination>", where exports are to be posted.

Modes (first argument):
  open               no authentication
  basic USER:PASS    HTTP basic authentication
  local DIR          local authentication: the first request is challenged with a file in
                     DIR, the second must answer it with a PegasusAuthorization header
  local-refuse DIR   local authentication that refuses every answer to its challenge
  local-target PATH  local authentication whose challenge names PATH (a hostile server)
  deny               every request gets 401
  drip               no authentication; the head of each answer comes at once, its body one
                     byte every half second (for at most 60 s)

Every request must carry CIMProtocolVersion 1.0, CIMOperation MethodCall, a CIMMethod equal
to the body's IMETHODCALL name and a CIMObject; otherwise 400 with CIMError.

GetClass answers a class with the string properties of filters and handlers.
EnumerateInstances of CIM_Process answers two named instances, of CIM_Empty none, of any
other class ERROR CODE=6. CreateInstance/DeleteInstance are recorded; a second CreateInstance of the
same class and Name gets ERROR CODE=11. CreateInstance of a filter whose Name contains
"FailHTTP" gets HTTP 500.

With CIM_DOUBLE_CERTIFICATE and CIM_DOUBLE_KEY set (PEM files) it speaks HTTPS (TLS 1.2 or
later) with that certificate instead of HTTP.

CIM_DOUBLE_MODE, when set, replaces the mode of the first argument (a run that makes a
program's peer refuse without changing the program). With CIM_DOUBLE_QUIET set it prints
its port only: a benchmark makes more requests than an unread pipe holds lines, and a
full pipe would stop every answer.

Standard input takes one command a line:
  export DESTINATION TEXT   post an ExportIndication of a CIM_AlertIndication whose Text is
                            TEXT to DESTINATION, then print "export <HTTP status>"
End of input stops the double.
"""
import base64
import http.client
import os
import re
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODE = os.environ.get("CIM_DOUBLE_MODE") or (sys.argv[1] if len(sys.argv) > 1 else "open")
QUIET = bool(os.environ.get("CIM_DOUBLE_QUIET"))
ARG = sys.argv[2] if len(sys.argv) > 2 else ""
LOCK = threading.Lock()
CREATED = set()
CHALLENGES = {}


def envelope(inner, method, message_id):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<CIM CIMVERSION="2.0" DTDVERSION="2.0">\n'
            f'<MESSAGE ID="{message_id}" PROTOCOLVERSION="1.0">\n<SIMPLERSP>\n'
            f'<IMETHODRESPONSE NAME="{method}">\n{inner}</IMETHODRESPONSE>\n'
            '</SIMPLERSP>\n</MESSAGE>\n</CIM>\n')


PROCESSES = (
    '<IRETURNVALUE>\n'
    '<VALUE.NAMEDINSTANCE>\n<INSTANCENAME CLASSNAME="CIM_Process">\n'
    '<KEYBINDING NAME="Handle"><KEYVALUE VALUETYPE="string">1</KEYVALUE></KEYBINDING>\n'
    '<KEYBINDING NAME="CSName"><KEYVALUE VALUETYPE="string">H1</KEYVALUE></KEYBINDING>\n'
    '</INSTANCENAME>\n<INSTANCE CLASSNAME="CIM_Process">\n'
    '<PROPERTY NAME="Handle" TYPE="string"><VALUE>1</VALUE></PROPERTY>\n'
    '<PROPERTY NAME="Name" TYPE="string"><VALUE>init</VALUE></PROPERTY>\n'
    '<PROPERTY NAME="Priority" TYPE="uint32"><VALUE>20</VALUE></PROPERTY>\n'
    '</INSTANCE>\n</VALUE.NAMEDINSTANCE>\n'
    '<VALUE.NAMEDINSTANCE>\n<INSTANCENAME CLASSNAME="CIM_Process">\n'
    '<KEYBINDING NAME="Handle"><KEYVALUE VALUETYPE="string">42</KEYVALUE></KEYBINDING>\n'
    '<KEYBINDING NAME="CSName"><KEYVALUE VALUETYPE="string">H1</KEYVALUE></KEYBINDING>\n'
    '</INSTANCENAME>\n<INSTANCE CLASSNAME="CIM_Process">\n'
    '<PROPERTY NAME="Handle" TYPE="string"><VALUE>42</VALUE></PROPERTY>\n'
    '<PROPERTY NAME="Name" TYPE="string"><VALUE>sshd &amp; co</VALUE></PROPERTY>\n'
    '<PROPERTY NAME="Priority" TYPE="uint32"><VALUE>10</VALUE></PROPERTY>\n'
    '</INSTANCE>\n</VALUE.NAMEDINSTANCE>\n'
    '</IRETURNVALUE>\n')


PROPERTIES = ("Name", "Query", "QueryLanguage", "SourceNamespace", "SystemName", "SystemCreationClassName",
              "CreationClassName", "Destination", "Owner")


def class_definition(name):
    """A class whose string properties are those of filters and handlers, Name the key."""
    rows = []
    for prop in PROPERTIES:
        key = ('<QUALIFIER NAME="Key" TYPE="boolean"><VALUE>TRUE</VALUE></QUALIFIER>'
               if prop == "Name" else "")
        rows.append(f'<PROPERTY NAME="{prop}" TYPE="string">{key}</PROPERTY>\n')
    return f'<IRETURNVALUE>\n<CLASS NAME="{name}">\n{"".join(rows)}</CLASS>\n</IRETURNVALUE>\n'


def error(code, text):
    return f'<ERROR CODE="{code}" DESCRIPTION="{text}"/>\n'


def report(line):
    if QUIET:
        return
    with LOCK:
        print(line, flush=True)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in two writes: without TCP_NODELAY the body waits for the
    # client's delayed acknowledgement of the headers (about 40 ms on Linux).
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def drip(self, body):
        self.send_response(200)
        self.send_header("Content-Type", 'application/xml; charset="utf-8"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        deadline = time.time() + 60
        try:
            for i in range(len(body)):
                if time.time() > deadline:
                    break
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(0.5)
        except OSError:
            pass
        self.close_connection = True

    def authorised(self):
        if MODE in ("open", "drip"):
            return True
        if MODE == "deny":
            self.send(401, headers=[("WWW-Authenticate", 'Basic realm="cim"')])
            return False
        auth = self.headers.get("Authorization", "")
        if MODE == "basic":
            if auth == "Basic " + base64.b64encode(ARG.encode()).decode():
                return True
            self.send(401, headers=[("WWW-Authenticate", 'Basic realm="cim"')])
            return False
        answer = self.headers.get("PegasusAuthorization")
        if answer is not None:
            m = re.fullmatch(r'Local "([^:]*):([^:]*):(.*)"', answer)
            if MODE != "local-refuse" and m and CHALLENGES.get(m.group(2)) == m.group(3) and auth == "Local":
                os.unlink(m.group(2))
                del CHALLENGES[m.group(2)]
                return True
            self.send(401, headers=[("WWW-Authenticate", 'Local "/nonexistent"')])
            return False
        if not auth.startswith("Local "):
            self.send(401)
            return False
        if MODE == "local-target":
            path = ARG
        else:
            path = os.path.join(ARG, f"cimchallenge{len(CHALLENGES)}_{os.getpid()}")
            secret = base64.b16encode(os.urandom(8)).decode()
            with open(path, "w") as f:
                f.write(secret)
            CHALLENGES[path] = secret
        self.send(401, headers=[("WWW-Authenticate", f'Local "{path}"')])
        return False

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        method = self.headers.get("CIMMethod", "")
        call = re.search(r'<IMETHODCALL NAME="([^"]+)">', body)
        ident = re.search(r'<MESSAGE ID="(\d+)"', body)
        if (self.path != "/cimom" or self.headers.get("CIMProtocolVersion") != "1.0"
                or self.headers.get("CIMOperation") != "MethodCall" or not call
                or call.group(1) != method or not self.headers.get("CIMObject") or not ident
                or self.headers.get("Content-Type", "").split(";")[0] != "application/xml"):
            report(f"400 {method} bad-headers")
            self.send(400, headers=[("CIMError", "header-mismatch")])
            return
        if not self.authorised():
            report(f"401 {method} -")
            return
        klass = re.search(r'CLASSNAME(?: NAME)?="([^"]+)"', body).group(1)
        name = re.search(r'NAME="Name"[^>]*>\s*(?:<VALUE>|<KEYVALUE[^>]*>)([^<]*)<', body)
        name = name.group(1) if name else "-"
        status, inner = 200, ""
        if method == "EnumerateInstances":
            if klass == "CIM_Process":
                inner = PROCESSES
            elif klass == "CIM_Empty":
                inner = "<IRETURNVALUE>\n</IRETURNVALUE>\n"
            else:
                inner = error(6, "CIM_ERR_NOT_FOUND")
        elif method == "GetClass":
            inner = class_definition(klass)
        elif method == "CreateInstance":
            key = (klass, name)
            if "FailHTTP" in name:
                status = 500
            elif key in CREATED:
                inner = error(11, "CIM_ERR_ALREADY_EXISTS")
            else:
                CREATED.add(key)
                inner = (f'<IRETURNVALUE><INSTANCENAME CLASSNAME="{klass}"><KEYBINDING NAME="Name">'
                         f'<KEYVALUE VALUETYPE="string">{name}</KEYVALUE></KEYBINDING></INSTANCENAME></IRETURNVALUE>\n')
        elif method == "DeleteInstance":
            key = (klass, name)
            if key in CREATED:
                CREATED.discard(key)
            else:
                inner = error(6, "CIM_ERR_NOT_FOUND")
        report(f"{status} {method} {klass} {name}")
        destination = re.search(r'NAME="Destination" TYPE="string"><VALUE>([^<]*)<', body)
        if destination and status == 200:
            report("destination " + destination.group(1))
        if status != 200:
            self.send(status)
            return
        text = envelope(inner, method, ident.group(1)).encode()
        if MODE == "drip":
            self.drip(text)
            return
        self.send(200, text, [("Content-Type", 'application/xml; charset="utf-8"'), ("CIMOperation", "MethodResponse")])


def export(destination, text):
    """Posts one exported indication as a CIM server does (CIM export over HTTP)."""
    m = re.fullmatch(r"http://([^/:]+):(\d+)(/.*)", destination)
    if not m:
        report("export bad-destination")
        return
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    body = ('<?xml version="1.0" encoding="utf-8"?>\n<CIM CIMVERSION="2.0" DTDVERSION="2.0">\n'
            '<MESSAGE ID="900" PROTOCOLVERSION="1.0">\n<SIMPLEEXPREQ>\n'
            '<EXPMETHODCALL NAME="ExportIndication">\n<EXPPARAMVALUE NAME="NewIndication">\n'
            '<INSTANCE CLASSNAME="CIM_AlertIndication">\n'
            f'<PROPERTY NAME="Text" TYPE="string"><VALUE>{text}</VALUE></PROPERTY>\n'
            '</INSTANCE>\n</EXPPARAMVALUE>\n</EXPMETHODCALL>\n</SIMPLEEXPREQ>\n</MESSAGE>\n</CIM>\n')
    try:
        connection = http.client.HTTPConnection(m.group(1), int(m.group(2)), timeout=10,
                                                source_address=("127.0.0.1", 0))
        connection.request("POST", m.group(3), body.encode(), {
            "Content-Type": 'application/xml; charset="utf-8"', "CIMExport": "MethodRequest",
            "CIMExportMethod": "ExportIndication", "CIMProtocolVersion": "1.0"})
        status = connection.getresponse().status
        connection.close()
    except OSError as e:
        status = "failed " + type(e).__name__
    report(f"export {status}")


class Server(ThreadingHTTPServer):
    # Clients on several threads open a connection per request; the default backlog of 5
    # would drop their connections into SYN retries.
    request_queue_size = 128


def main():
    server = Server(("127.0.0.1", 0), Handler)
    certificate = os.environ.get("CIM_DOUBLE_CERTIFICATE")
    if certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(certificate, os.environ["CIM_DOUBLE_KEY"])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for line in sys.stdin:  # the test closes our input when it is done
        words = line.split(maxsplit=2)
        if len(words) == 3 and words[0] == "export":
            export(words[1], words[2].strip())
    os._exit(0)


if __name__ == "__main__":
    main()
