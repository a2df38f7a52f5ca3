#!/usr/bin/python3
"""A partitioned-data-set FTP host for the support-file transfer's tests.

The directory ROOT stands for the host's catalog: ROOT/USER is the high-level qualifier
USER, ROOT/USER/CATLIB the partitioned data set USER.CATLIB, and each file in it one
member. "CWD 'USER'" goes to the qualifier, a plain name below the current level. LIST
answers in the host's forms: in a qualifier the data-set listing (a heading line, then
one line per data set ending in its organisation and name), in a data set the member
listing (a heading line, then one line per member starting with its name). Members are
stored as received, in upper case, CR LF and all (TYPE A is answered but not converted).

Modes: pds (the host above), refusestor (STOR of a member named in --refuse fails with
550), silent, trickle, longreply, forged (raw servers that misbehave on the greeting),
nodata (LIST answers 150 but never connects), foreign (LIST connects from 127.0.0.2),
hugelist (a member listing of 100,001 lines).

It writes its port to DIR/port and each command to DIR/commands.log (the PASS argument
masked); it ends after 120 idle seconds or when killed.
"""
import argparse
import os
import socket
import sys
import threading
import time

def write_port(directory, port):
    tmp = os.path.join(directory, "port.tmp")
    with open(tmp, "w") as out:
        out.write(str(port))
    os.rename(tmp, os.path.join(directory, "port"))

def log(directory, line):
    with open(os.path.join(directory, "commands.log"), "a") as out:
        out.write(line + "\n")

def raw_server(args):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    write_port(args.dir, listener.getsockname()[1])
    listener.settimeout(120)
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            return
        threading.Thread(target=misbehave, args=(args.mode, conn), daemon=True).start()

def misbehave(mode, conn):
    try:
        if mode == "silent":
            time.sleep(120)
        elif mode == "trickle":
            for byte in b"220 Ready and waiting, one byte at a time, for ever and ever\r\n" * 100:
                conn.sendall(bytes([byte]))
                time.sleep(0.2)
        elif mode == "longreply":
            conn.sendall(b"220-Welcome\r\n")
            line = b"220-" + b"x" * 1000 + b"\r\n"
            for _ in range(200000):
                conn.sendall(line)
        elif mode == "forged":
            conn.sendall(b"2x0 not a reply code\r\n")
            time.sleep(120)
    except OSError:
        pass
    finally:
        conn.close()

def ftp_server(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
    from pyftpdlib.servers import FTPServer

    root = os.path.realpath(args.root)
    password = os.environ.get("FTP_PDS_PASSWORD", "")
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, root, perm="elrw")
    base = FTPHandler if args.plain else TLS_FTPHandler

    class PdsHandler(base):
        def pre_process_command(self, line, cmd, arg):
            shown = "PASS ****" if cmd == "PASS" else line
            log(args.dir, shown)
            return super().pre_process_command(line, cmd, arg)

        def ftp_TYPE(self, line):
            super().ftp_TYPE(line)
            self._current_type = "i"

        def ftp_CWD(self, path):
            name = os.path.basename(path)
            if len(name) > 1 and name.startswith("'") and name.endswith("'"):
                path = os.path.join(root, name.strip("'"))
            return super().ftp_CWD(path)

        def listing(self):
            here = self.fs.cwd
            full = os.path.join(root, here.lstrip("/"))
            names = sorted(os.listdir(full))
            if args.mode == "hugelist":
                lines = [" Name     VV.MM   Created       Changed      Size  Init   Mod   Id"]
                lines += ["M%07d  01.00 2026/12/01 2026/12/29 10:00    1     1     0 USER" % i
                          for i in range(100001)]
            elif any(os.path.isdir(os.path.join(full, n)) for n in names):
                lines = ["Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"]
                for n in names:
                    org = "PO" if os.path.isdir(os.path.join(full, n)) else "PS"
                    lines.append("VOL001 3390   2026/12/29  1   15  FB      80 27920  %s  %s"
                                 % (org, n.upper()))
            else:
                lines = [" Name     VV.MM   Created       Changed      Size  Init   Mod   Id"]
                for n in names:
                    lines.append("%-8s  01.00 2026/12/01 2026/12/29 10:00    1     1     0 USER"
                                 % n.upper())
            return "".join(l + "\r\n" for l in lines).encode()

        def ftp_LIST(self, path):
            data = self.listing()
            if args.mode == "nodata":
                self.respond("150 Here comes nothing.")
                return path
            if args.mode == "foreign":
                address = self._foreign_target
                self.respond("150 Data from elsewhere.")
                def send():
                    try:
                        s = socket.socket()
                        s.bind(("127.0.0.2", 0))
                        s.connect(address)
                        s.sendall(data)
                        s.close()
                    except OSError:
                        pass
                threading.Thread(target=send, daemon=True).start()
                return path
            from pyftpdlib.handlers import BufferedIteratorProducer
            self.push_dtp_data(BufferedIteratorProducer(iter([data])), isproducer=True,
                               cmd="LIST")
            return path

        def ftp_PORT(self, line):
            if args.mode == "foreign":
                parts = line.split(",")
                self._foreign_target = (".".join(parts[:4]), int(parts[4]) * 256 + int(parts[5]))
                self.respond("200 Active data connection noted.")
                return
            return super().ftp_PORT(line)

        def ftp_STOR(self, file, mode="w"):
            name = os.path.basename(file)
            if name.upper() in args.refuse:
                self.respond("550 Member %s is locked." % name.upper())
                return
            return super().ftp_STOR(os.path.join(os.path.dirname(file), name.upper()), mode)

    PdsHandler.authorizer = authorizer
    PdsHandler.banner = "220 PDS host ready."
    PdsHandler.timeout = 120
    if not args.plain:
        PdsHandler.certfile = args.cert
        PdsHandler.keyfile = args.key
        PdsHandler.tls_control_required = True
        PdsHandler.tls_data_required = True
    server = FTPServer((args.address, 0), PdsHandler)
    write_port(args.dir, server.socket.getsockname()[1])
    server.serve_forever(timeout=1)

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--mode", default="pds")
    parser.add_argument("--root", default="")
    parser.add_argument("--user", default="user")
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--address", default="127.0.0.1")
    args = parser.parse_args()
    args.refuse = [r.upper() for r in args.refuse]
    if args.mode in ("silent", "trickle", "longreply", "forged"):
        raw_server(args)
    else:
        ftp_server(args)

if __name__ == "__main__":
    sys.exit(main())
