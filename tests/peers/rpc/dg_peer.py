#!/usr/bin/env python3
"""A small datagram RPC peer written from the wire description alone.

Packets are an 80-byte header and a body. Header fields, in the sender's
integer byte order (byte 4 high nibble: 1 little-endian, 0 big-endian; low
nibble: 0 ASCII, 1 EBCDIC):

  0 version (4)  1 type  2 flags  3 flags2  4-7 data representation
  8 object UUID  24 interface UUID  40 activity UUID   (u32, u16, 10 bytes)
  56 boot time u32  60 interface version u32  64 sequence u32
  68 opnum u16  70 interface hint u16  72 activity hint u16
  74 body length u16  76 fragment number u16  78 auth protocol  79 reserved

Modes (the peer prints "PORT <n>" once it listens on 127.0.0.1, then a line per
event of interest, and ends after its work is done or when killed):

  proxy <server-port> <drop-request-frag> <drop-reply-frag>
      forwards between one client and the server, dropping the request
      fragment and the reply fragment with those numbers the first time
      each passes; prints "DROPPED REQUEST n" / "DROPPED REPLY n".
  script <name>
      answers the first request itself: bigendian, ebcdic, working, nocall,
      reject, fault, callback, thirdaddr, stats2, statslast, noise, bignocall;
      busy (every ping answered "working" until the caller quits) and trickle
      (reply fragments of 200 bytes every 0.8 s, never the last, until it quits)
      print "QUIT after <n> working|fragments".
  call <server-port> <le|be|ebcdic> <create-body> <send-body>
      a client of the warehouse export interface in that representation
      (little-endian ASCII, big-endian ASCII, big-endian EBCDIC): sends the
      create body file (opnum 5) with the digits "00000" of its notify socket
      made this peer's port, then the send-data body file (opnum 1) with the
      create's request handle at its offset 36, answering the server's
      who-are-you callbacks meanwhile, and then answers the status post the
      server sends to that port. Prints "CREATE handle=h status=s result=r",
      "SEND status=s result=r", "POST client=c status=s" and "DONE"; a call
      that gets no answer within 20 s prints "NO ANSWER op=o seq=s", one the
      server faults or rejects "FAULT <status> op=o seq=s" or "REJECT ...", and
      ends.
"""

import os
import socket
import struct
import sys
import time

REQUEST, PING, RESPONSE, FAULT, WORKING, NOCALL, REJECT, ACK, QUIT, FACK, QUACK = range(11)
F_LASTFRAG, F_FRAG, F_NOFACK, F_IDEMPOTENT = 0x02, 0x04, 0x08, 0x20

CONV_UUID = (0x333A2276, 0x0000, bytes([0, 0, 0x0D, 0, 0, 0x80, 0x9C, 0, 0, 0]))
BOOT = 0x5A5A0001
# The warehouse export interface (version 100) and the status callback its clients serve.
EXPORT_UUID = (0x865FC14A, 0x0000, bytes([0, 0, 0x02, 0x0A, 0x09, 0xFE, 0x31, 0, 0, 0]))
EXPORT_CALLBACK_UUID = (0x865FC6B3, 0x0000, bytes([0, 0, 0x02, 0x0A, 0x09, 0xFE, 0x31, 0, 0, 0]))
NIL_UUID = (0, 0, bytes(10))


def out(text):
    print(text, flush=True)


class Header:
    FIELDS = "<IIIHHHHHBB"

    def __init__(self, data):
        self.version, self.type, self.flags, self.flags2 = data[0], data[1], data[2], data[3]
        self.drep = bytes(data[4:8])
        self.little = (data[4] >> 4) == 1
        e = "<" if self.little else ">"
        self.object = self.uuid(data, 8, e)
        self.interface = self.uuid(data, 24, e)
        self.activity = self.uuid(data, 40, e)
        (self.boot, self.ifvers, self.seq, self.opnum, self.ihint, self.ahint, self.body_len,
         self.frag, self.auth, self.reserved) = struct.unpack(e + self.FIELDS[1:], data[56:80])
        self.body = bytes(data[80:80 + self.body_len])

    @staticmethod
    def uuid(data, offset, e):
        high, low = struct.unpack(e + "IH", data[offset:offset + 6])
        return (high, low, bytes(data[offset + 6:offset + 16]))


def pack_uuid(u, e):
    return struct.pack(e + "IH", u[0], u[1]) + u[2]


def build(h, ptype, body=b"", little=True, ebcdic=False, flags=0, frag=0, seq=None,
          interface=None, activity=None, opnum=None, boot=BOOT):
    e = "<" if little else ">"
    drep = bytes([(0x10 if little else 0x00) | (1 if ebcdic else 0), 0, 0, 0])
    head = bytes([4, ptype, flags, 0]) + drep
    head += pack_uuid(h.object, e)
    head += pack_uuid(interface or h.interface, e)
    head += pack_uuid(activity or h.activity, e)
    head += struct.pack(e + "IIIHHHHHBB", boot, h.ifvers, h.seq if seq is None else seq,
                        h.opnum if opnum is None else opnum, 0, 0x1234, len(body), frag, 0, 0)
    return head + body


def receive(sock, timeout=5.0):
    sock.settimeout(timeout)
    try:
        data, peer = sock.recvfrom(70000)
    except socket.timeout:
        return None, None
    return Header(data), peer


def first_request(sock):
    """The first complete (single-packet) request; answers pings with nothing."""
    while True:
        h, peer = receive(sock, 30)
        if h is None:
            out("NO REQUEST")
            sys.exit(1)
        if h.type == REQUEST:
            return h, peer


def script(name, sock):
    h, peer = first_request(sock)
    if name == "bigendian":
        sock.sendto(build(h, RESPONSE, h.body, little=False), peer)
    elif name == "ebcdic":
        # "abc" and its NUL in EBCDIC.
        sock.sendto(build(h, RESPONSE, bytes([0x81, 0x82, 0x83, 0x00]), ebcdic=True), peer)
    elif name == "working":
        pings = 0
        while pings < 2:
            p, _ = receive(sock)
            if p is not None and p.type == PING:
                pings += 1
                sock.sendto(build(p, WORKING), peer)
        out("WORKING SENT %d" % pings)
        sock.sendto(build(h, RESPONSE, h.body), peer)
    elif name == "busy":
        # Every ping of the call answered "working", for a minute at most: only the caller's
        # own limit can end the call.
        working, end = 0, time.time() + 60
        while time.time() < end:
            p, _ = receive(sock, 1.0)
            if p is None:
                continue
            if p.type == QUIT:
                out("QUIT after %d working" % working)
                return
            if p.type == PING:
                working += 1
                sock.sendto(build(p, WORKING), peer)
        out("NO QUIT after %d working" % working)
    elif name == "trickle":
        # The reply in fragments of 200 bytes, one every 0.8 s, never the last, for a minute
        # at most: each one is progress the caller acknowledges.
        fragments, end, due = 0, time.time() + 60, time.time()
        while time.time() < end:
            if time.time() >= due:
                sock.sendto(build(h, RESPONSE, bytes(200), flags=F_FRAG, frag=fragments), peer)
                fragments += 1
                due += 0.8
            p, _ = receive(sock, max(0.01, due - time.time()))
            if p is not None and p.type == QUIT:
                out("QUIT after %d fragments" % fragments)
                return
        out("NO QUIT after %d fragments" % fragments)
    elif name == "nocall":
        while True:
            p, _ = receive(sock)
            if p is None:
                out("NO PING")
                return
            if p.type == PING:
                sock.sendto(build(p, NOCALL), peer)
            elif p.type == REQUEST:
                out("RESENT")
                sock.sendto(build(p, RESPONSE, p.body), peer)
                return
    elif name == "reject":
        sock.sendto(build(h, REJECT, struct.pack("<I", 0x1C010003)), peer)
    elif name == "fault":
        sock.sendto(build(h, FAULT, struct.pack(">I", 0x1C020005), little=False), peer)
        while True:
            q, _ = receive(sock)
            if q is None:
                out("NO QUIT")
                return
            if q.type == QUIT:
                out("QUIT")
                sock.sendto(build(q, QUACK), peer)
                return
    elif name == "noise":
        # Answers the caller must ignore: another activity, an older call.
        other = (h.activity[0] ^ 1, h.activity[1], h.activity[2])
        sock.sendto(build(h, RESPONSE, b"other", activity=other), peer)
        sock.sendto(build(h, RESPONSE, b"older", seq=h.seq - 1), peer)
        sock.sendto(build(h, RESPONSE, h.body), peer)
    elif name == "bignocall":
        # A fragmented request answered by three nocalls before a reply.
        nocalls = 0
        p = h
        while nocalls < 3:
            sock.sendto(build(p, NOCALL), peer)
            nocalls += 1
            p, _ = receive(sock)
            if p is None:
                out("NO RETRY")
                return
        sock.sendto(build(h, RESPONSE, b"done"), peer)
        out("NOCALLS %d" % nocalls)
    elif name == "stats2":
        # Two counters where the caller allowed one (maximum 0).
        body = struct.pack("<HHIIII", 1, 2, 7, 8, 1, 0)
        sock.sendto(build(h, RESPONSE, body), peer)
    elif name == "statslast":
        # One counter, but a last index that names the fifth.
        body = struct.pack("<HHIII", 5, 1, 7, 4, 0)
        sock.sendto(build(h, RESPONSE, body), peer)
    elif name in ("callback", "thirdaddr"):
        # A who_are_you request on the caller's activity; from a third address
        # it must go unanswered.
        sender = sock
        if name == "thirdaddr":
            sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sender.bind(("127.0.0.2", 0))
        body = pack_uuid(h.activity, "<") + struct.pack("<I", BOOT)
        way = build(h, REQUEST, body, flags=F_IDEMPOTENT, seq=1, interface=CONV_UUID,
                    activity=(0x11112222, 0x3333, bytes(range(10))), opnum=0, boot=0)
        way = way[:60] + struct.pack("<I", 3) + way[64:]   # conv interface version 3
        sender.sendto(way, peer)
        if name == "thirdaddr":
            # A forged response from the third address as well.
            sender.sendto(build(h, RESPONSE, b"forged"), peer)
        answer, _ = receive(sender, 2.0)
        if answer is None:
            out("IGNORED")
        elif answer.type == RESPONSE:
            seq, status = struct.unpack(("<" if answer.little else ">") + "II", answer.body[:8])
            out("WAY seq=%d status=%08x" % (seq, status))
        # The caller's pings meanwhile go unanswered; the real reply follows.
        sock.sendto(build(h, RESPONSE, h.body), peer)
    time.sleep(0.5)


def proxy(sock, server_port, drop_request, drop_reply):
    upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    upstream.bind(("127.0.0.1", 0))
    server = ("127.0.0.1", server_port)
    client = None
    dropped_request = dropped_reply = False
    sock.setblocking(False)
    upstream.setblocking(False)
    import select
    deadline = time.time() + 60
    while time.time() < deadline:
        ready, _, _ = select.select([sock, upstream], [], [], 1.0)
        for s in ready:
            data, peer = s.recvfrom(70000)
            h = Header(data)
            if s is sock:
                client = peer
                if (not dropped_request and h.type == REQUEST and h.flags & F_FRAG
                        and h.frag == drop_request):
                    dropped_request = True
                    out("DROPPED REQUEST %d" % h.frag)
                    continue
                upstream.sendto(data, server)
            elif client is not None:
                if (not dropped_reply and h.type == RESPONSE and h.flags & F_FRAG
                        and h.frag == drop_reply):
                    dropped_reply = True
                    out("DROPPED REPLY %d" % h.frag)
                    continue
                sock.sendto(data, client)


class Caller:
    """The client side of calls: one activity, its sequence numbers, resends every second."""

    def __init__(self, sock, server, little, ebcdic):
        self.sock, self.server = sock, server
        self.little, self.ebcdic = little, ebcdic
        self.e = "<" if little else ">"
        # Drawn at random: no two callers, of one run or of runs at once, share an activity,
        # so a server never takes one caller's calls for another's resends.
        high, low = struct.unpack("<IH", os.urandom(6))
        self.activity = (high, low, os.urandom(10))
        self.seq = 0
        self.boot = 0
        self.posts = []

    def header(self, ptype, opnum, seq, body_len):
        drep = bytes([(0x10 if self.little else 0x00) | (1 if self.ebcdic else 0), 0, 0, 0])
        head = bytes([4, ptype, 0, 0]) + drep
        head += pack_uuid(NIL_UUID, self.e) + pack_uuid(EXPORT_UUID, self.e)
        head += pack_uuid(self.activity, self.e)
        head += struct.pack(self.e + "IIIHHHHHBB", self.boot, 100, seq, opnum, 0xFFFF, 0xFFFF,
                            body_len, 0, 0, 0)
        return head

    def answer_server(self, h, peer):
        """A request the server makes of this client: who-are-you or the status post."""
        if h.interface == CONV_UUID:
            body = struct.pack(self.e + "II", self.seq, 0)
        elif h.interface == EXPORT_CALLBACK_UUID:
            e = "<" if h.little else ">"
            client, status = struct.unpack(e + "I", h.body[0:4])[0], struct.unpack(
                e + "I", h.body[16:20])[0]
            if (h.activity, h.seq) not in [p[0] for p in self.posts]:
                self.posts.append(((h.activity, h.seq), client, status))
                out("POST client=%08x status=%d" % (client, status))
            body = struct.pack(self.e + "II", 0, 0)
        else:
            return
        self.sock.sendto(build(h, RESPONSE, body, little=self.little, ebcdic=self.ebcdic), peer)

    def call(self, opnum, body):
        self.seq += 1
        seq = self.seq
        packet = self.header(REQUEST, opnum, seq, len(body)) + body
        self.sock.sendto(packet, self.server)
        end = time.time() + 20
        resend = time.time() + 1
        while time.time() < end:
            h, peer = receive(self.sock, max(0.05, min(resend, end) - time.time()))
            if h is None:
                if time.time() >= resend:
                    self.sock.sendto(packet, self.server)
                    resend = time.time() + 1
                continue
            if h.type == REQUEST:
                self.answer_server(h, peer)
            elif h.activity != self.activity or h.seq != seq:
                continue
            elif h.type == RESPONSE:
                self.boot = h.boot
                self.sock.sendto(self.header(ACK, opnum, seq, 0), self.server)
                return h
            elif h.type == WORKING:
                resend = time.time() + 1
            elif h.type == NOCALL:
                self.sock.sendto(packet, self.server)
            elif h.type in (FAULT, REJECT):
                out("%s %08x op=%d seq=%d" % ("FAULT" if h.type == FAULT else "REJECT",
                                              struct.unpack(("<" if h.little else ">") + "I",
                                                            h.body[:4])[0], opnum, seq))
                sys.exit(1)
        out("NO ANSWER op=%d seq=%d" % (opnum, seq))
        sys.exit(1)

    def words(self, h, count):
        return struct.unpack(("<" if h.little else ">") + "I" * count, h.body[:4 * count])


def call_export(sock, server_port, representation, create_path, send_path):
    little, ebcdic = representation == "le", representation == "ebcdic"
    port = sock.getsockname()[1]
    create = open(create_path, "rb").read()
    send = bytearray(open(send_path, "rb").read())
    # The notify socket's five digits, in the sender's character set.
    zero, digits = (0xF0, bytes(0xF0 + int(d) for d in "%05d" % port)) if ebcdic else (
        0x30, ("%05d" % port).encode())
    marker = create.find(bytes([zero]) * 5)
    if marker < 0:
        out("NO PORT FIELD")
        sys.exit(1)
    create = create[:marker] + digits + create[marker + 5:]
    caller = Caller(sock, ("127.0.0.1", server_port), little, ebcdic)
    reply = caller.call(5, create)
    handle, status, result = caller.words(reply, 3)
    out("CREATE handle=%d status=%d result=%d" % (handle, status, result))
    if status != 0:
        return
    send[36:40] = struct.pack(caller.e + "I", handle)
    reply = caller.call(1, bytes(send))
    out("SEND status=%d result=%d" % caller.words(reply, 2))
    end = time.time() + 60
    while not caller.posts and time.time() < end:
        h, peer = receive(sock, 1.0)
        if h is not None and h.type == REQUEST:
            caller.answer_server(h, peer)
    # Resent posts are answered again for a little while.
    quiet = time.time() + 1
    while time.time() < quiet:
        h, peer = receive(sock, 0.2)
        if h is not None and h.type == REQUEST:
            caller.answer_server(h, peer)
    out("DONE" if caller.posts else "NO POST")


def bind_peer_socket():
    """A loopback socket whose port has five digits, as the call mode's notify socket needs."""
    for _ in range(100):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.1", 0))
        if sock.getsockname()[1] >= 10000:
            return sock
        sock.close()
    out("NO PORT")
    sys.exit(1)


def main():
    sock = bind_peer_socket()
    out("PORT %d" % sock.getsockname()[1])
    if sys.argv[1] == "call":
        call_export(sock, int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5])
    elif sys.argv[1] == "proxy":
        proxy(sock, int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    else:
        script(sys.argv[2], sock)


if __name__ == "__main__":
    main()
