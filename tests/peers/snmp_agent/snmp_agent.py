#!/usr/bin/python3
"""A scripted SNMP agent double for the SNMP manager's and sources' tests (pysnmp's
protocol modules over a plain UDP socket on loopback).

It answers every request with one binding per requested identifier: the identifier with
".0" appended (a GetNext step) and the OCTET STRING "good". Before the good answer it
sends what --mode names, each carrying the value "forged":

  answer           nothing else
  other-port       the answer from a second socket (another port)
  other-address    the answer from a socket bound to 127.0.0.2
  wrong-id         the answer under request id + 1
  empty            an empty datagram
  wrong-community  the answer with the community "wrong" (SNMPv1 and SNMPv2c)
  oversized        the answer padded beyond 8192 bytes
  garbage          datagrams that do not decode
  wrong-msgid      SNMPv3: the answer under message id + 1
  foreign-report   SNMPv3: a usmStatsWrongDigests report under message id + 1
  flood            200 forged answers (wrong ids) before the good one
  late             no forged datagram; the good answer --delay seconds late
  silent           never answers
  error STATUS     the answer carries error status STATUS (index 1)
  golden           only the datagrams of --fixture, for every request (see below)

Two modes answer as a MIB-II agent whose interface and route tables are broken (SNMPv1
and SNMPv2c), with no forged datagram:

  table-same       a GetNext of a table column gives its first row (".1"), and a GetNext
                   of a row gives that same row again
  table-endless    a GetNext of a row gives the row whose last number is one higher, for
                   ever; a Get gives INTEGER 1 for ifIndex, ifType and ipRouteIfIndex,
                   IpAddress 192.0.2.0 for ipRouteDest, 255.255.255.0 for ipRouteMask and
                   0.0.0.0 for ipRouteNextHop (both modes)

A golden fixture (tests/fixtures/snmp_agent/) holds hand-written datagrams, one a line:
"agent HEX" sends from the agent's socket, "from ADDRESS HEX" from a socket bound to that
loopback address, "pause SECONDS" waits; "#" starts a comment. In golden mode the double
prints "request golden HEX" with the request's bytes and decodes nothing.

SNMPv3 requests to an unknown engine get a usmStatsUnknownEngineIDs report from the
engine id 0x80001f8880aabbccdd (noAuthNoPriv users only: the double checks no digests).

Prints "ready PORT" once it listens, then "request VERSION REQUEST-ID MSG-ID" per request.
"""
import argparse
import socket
import sys
import threading
import time

from pyasn1.codec.ber import decoder, encoder
from pysnmp.proto import api
from pysnmp.proto.mpmod.rfc3412 import SNMPv3Message, ScopedPDU
from pysnmp.proto.secmod.rfc3414.service import UsmSecurityParameters

ENGINE_ID = bytes.fromhex("80001f8880aabbccdd")
STARTED = time.time()
V2 = api.protoModules[api.protoVersion2c]


def bindings(request_binds, value):
    return [(api.v2c.ObjectIdentifier(tuple(oid) + (0,)), V2.OctetString(value))
            for oid, _ in request_binds]


def community_message(data, version):
    module = api.protoModules[version]
    message, _ = decoder.decode(data, asn1Spec=module.Message())
    return module, message


def community_answer(module, message, value, request_id=None, community=None, status=0,
                     pad=0):
    response = module.apiMessage.getResponse(message)
    pdu = module.apiMessage.getPDU(response)
    request = module.apiMessage.getPDU(message)
    binds = [(oid, module.OctetString(value + "x" * pad))
             for oid, _ in bindings(module.apiPDU.getVarBinds(request), value)]
    module.apiPDU.setVarBinds(pdu, binds)
    if request_id is not None:
        module.apiPDU.setRequestID(pdu, request_id)
    if status:
        module.apiPDU.setErrorStatus(pdu, status)
        module.apiPDU.setErrorIndex(pdu, 1)
    if community is not None:
        module.apiMessage.setCommunity(response, community)
    return encoder.encode(response)


IF_COLUMNS = ((1, 3, 6, 1, 2, 1, 2, 2, 1, 1), (1, 3, 6, 1, 2, 1, 2, 2, 1, 3))
ROUTE_COLUMNS = {(1, 3, 6, 1, 2, 1, 4, 21, 1, 1): "192.0.2.0",
                 (1, 3, 6, 1, 2, 1, 4, 21, 1, 2): None,
                 (1, 3, 6, 1, 2, 1, 4, 21, 1, 7): "0.0.0.0",
                 (1, 3, 6, 1, 2, 1, 4, 21, 1, 11): "255.255.255.0"}


def table_column(oid):
    for column in IF_COLUMNS + tuple(ROUTE_COLUMNS):
        if oid[:len(column)] == column:
            return column
    return None


def table_binding(module, oid, is_next, mode):
    """The answer of a broken interface or route table for one identifier."""
    column = table_column(oid)
    if is_next:
        if column is None or len(oid) == len(column):
            return (api.v2c.ObjectIdentifier(tuple(oid) + (1,)), module.Integer(1))
        if mode == "table-same":
            return (api.v2c.ObjectIdentifier(tuple(oid)), module.Integer(1))
        return (api.v2c.ObjectIdentifier(tuple(oid[:-1]) + (oid[-1] + 1,)), module.Integer(1))
    address = ROUTE_COLUMNS.get(column)
    if address is not None:
        return (api.v2c.ObjectIdentifier(tuple(oid)), module.IpAddress(address))
    return (api.v2c.ObjectIdentifier(tuple(oid)), module.Integer(1))


def table_answer(module, message, mode):
    response = module.apiMessage.getResponse(message)
    pdu = module.apiMessage.getPDU(response)
    request = module.apiMessage.getPDU(message)
    is_next = request.tagSet == module.GetNextRequestPDU.tagSet
    binds = [table_binding(module, tuple(oid), is_next, mode)
             for oid, _ in module.apiPDU.getVarBinds(request)]
    module.apiPDU.setVarBinds(pdu, binds)
    return encoder.encode(response)


def v3_message(msg_id, user, pdu_kind, pdu, engine_id=ENGINE_ID):
    message = SNMPv3Message()
    message["msgVersion"] = 3
    header = message["msgGlobalData"]
    header["msgID"] = msg_id
    header["msgMaxSize"] = 65507
    header["msgFlags"] = b"\x00"
    header["msgSecurityModel"] = 3
    usm = UsmSecurityParameters()
    usm["msgAuthoritativeEngineId"] = engine_id
    usm["msgAuthoritativeEngineBoots"] = 1
    usm["msgAuthoritativeEngineTime"] = int(time.time() - STARTED)
    usm["msgUserName"] = user
    usm["msgAuthenticationParameters"] = b""
    usm["msgPrivacyParameters"] = b""
    message["msgSecurityParameters"] = encoder.encode(usm)
    scoped = ScopedPDU()
    scoped["contextEngineId"] = engine_id
    scoped["contextName"] = b""
    scoped["data"][pdu_kind] = pdu
    message["msgData"]["plaintext"] = scoped
    return encoder.encode(message)


def v3_report(msg_id, user, request_id, oid):
    report = V2.ReportPDU()
    V2.apiPDU.setDefaults(report)
    V2.apiPDU.setRequestID(report, request_id)
    V2.apiPDU.setVarBinds(report, [(oid, V2.Counter32(1))])
    return v3_message(msg_id, user, "report", report)


def v3_answer(msg_id, user, request, value, request_id=None, status=0, pad=0):
    response = V2.ResponsePDU()
    V2.apiPDU.setDefaults(response)
    V2.apiPDU.setRequestID(response, V2.apiPDU.getRequestID(request)
                           if request_id is None else request_id)
    V2.apiPDU.setVarBinds(response, [(oid, V2.OctetString(value + "x" * pad)) for oid, _ in
                                     bindings(V2.apiPDU.getVarBinds(request), value)])
    if status:
        V2.apiPDU.setErrorStatus(response, status)
        V2.apiPDU.setErrorIndex(response, 1)
    return v3_message(msg_id, user, "response", response)


def golden_bytes(tokens):
    """Hex byte tokens; "XX*N" stands for the byte XX N times."""
    out = bytearray()
    for token in tokens:
        byte, _, count = token.partition("*")
        out += bytes.fromhex(byte) * (int(count) if count else 1)
    return bytes(out)


class Agent:
    def __init__(self, args):
        self.args = args
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((args.address, args.port))
        self.other_port = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.other_port.bind(("127.0.0.1", 0))
        self.other_address = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.other_address.bind(("127.0.0.2", 0))

    def forged(self, peer, good, forged_bytes):
        """Sends what the mode asks for first, then the good answer."""
        mode = self.args.mode
        if mode == "silent":
            return
        if mode == "late":
            time.sleep(self.args.delay)
        elif mode == "other-port":
            self.other_port.sendto(forged_bytes["same"], peer)
        elif mode == "other-address":
            self.other_address.sendto(forged_bytes["same"], peer)
        elif mode == "empty":
            self.sock.sendto(b"", peer)
        elif mode == "garbage":
            for junk in (b"\x30\x03\x02\x01", b"\xff" * 40, b"\x30\x82\xff\xff\x02\x01\x01"):
                self.sock.sendto(junk, peer)
        elif mode == "flood":
            for datagram in forged_bytes["flood"]:
                self.sock.sendto(datagram, peer)
        elif mode in forged_bytes:
            self.sock.sendto(forged_bytes[mode], peer)
        time.sleep(0.05)
        self.sock.sendto(good, peer)

    def community(self, data, version, peer):
        module, message = community_message(data, version)
        request = module.apiMessage.getPDU(message)
        request_id = int(module.apiPDU.getRequestID(request))
        print("request %d %d 0" % (version, request_id), flush=True)
        if self.args.mode in ("table-same", "table-endless"):
            self.sock.sendto(table_answer(module, message, self.args.mode), peer)
            return
        status = self.args.error_status
        good = community_answer(module, message, "good", status=status)
        forged = {
            "same": community_answer(module, message, "forged"),
            "wrong-id": community_answer(module, message, "forged", request_id + 1),
            "wrong-community": community_answer(module, message, "forged", community="wrong"),
            "oversized": community_answer(module, message, "forged", pad=9000),
            "flood": [community_answer(module, message, "forged", request_id + 1 + i)
                      for i in range(200)],
        }
        self.forged(peer, good, forged)

    def v3(self, data, peer):
        message, _ = decoder.decode(data, asn1Spec=SNMPv3Message())
        msg_id = int(message["msgGlobalData"]["msgID"])
        usm, _ = decoder.decode(bytes(message["msgSecurityParameters"]),
                                asn1Spec=UsmSecurityParameters())
        user = bytes(usm["msgUserName"])
        scoped = message["msgData"]["plaintext"]
        request = scoped["data"].getComponent()
        request_id = int(V2.apiPDU.getRequestID(request))
        print("request 3 %d %d" % (request_id, msg_id), flush=True)
        if bytes(usm["msgAuthoritativeEngineId"]) != ENGINE_ID:
            self.sock.sendto(v3_report(msg_id, user, request_id, "1.3.6.1.6.3.15.1.1.4.0"), peer)
            return
        status = self.args.error_status
        good = v3_answer(msg_id, user, request, "good", status=status)
        forged = {
            "same": v3_answer(msg_id, user, request, "forged"),
            "wrong-id": v3_answer(msg_id, user, request, "forged", request_id + 1),
            "wrong-msgid": v3_answer(msg_id + 1, user, request, "forged"),
            "foreign-report": v3_report(msg_id + 1, user, request_id, "1.3.6.1.6.3.15.1.1.5.0"),
            "oversized": v3_answer(msg_id, user, request, "forged", pad=9000),
            "flood": [v3_answer(msg_id, user, request, "forged", request_id + 1 + i)
                      for i in range(200)],
        }
        self.forged(peer, good, forged)

    def golden(self, data, peer):
        print("request golden %s" % data.hex(), flush=True)
        for line in self.args.golden_lines:
            words = line.split()
            times = 1
            if words[0] == "repeat":
                times, words = int(words[1]), words[2:]
            if words[0] == "pause":
                time.sleep(float(words[1]))
                continue
            sender = self.sock
            if words[0] == "from":
                sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                sender.bind((words[1], 0))
                words = words[1:]
            datagram = golden_bytes(words[1:])
            for _ in range(times):
                sender.sendto(datagram, peer)
            if sender is not self.sock:
                sender.close()

    def serve(self):
        print("ready %d" % self.sock.getsockname()[1], flush=True)
        while True:
            data, peer = self.sock.recvfrom(65536)
            if self.args.mode == "golden":
                threading.Thread(target=self.golden, args=(data, peer), daemon=True).start()
                continue
            try:
                version = int(api.decodeMessageVersion(data))
                if version == 3:
                    handler = threading.Thread(target=self.v3, args=(data, peer), daemon=True)
                else:
                    handler = threading.Thread(target=self.community, args=(data, version, peer),
                                               daemon=True)
                handler.start()
            except Exception as error:  # a request the double cannot read: shown, not fatal
                print("unreadable %s" % error, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--mode", default="answer")
    parser.add_argument("--delay", type=float, default=3.5)
    parser.add_argument("--error-status", type=int, default=0)
    parser.add_argument("--fixture", default="")
    args = parser.parse_args()
    args.golden_lines = []
    if args.fixture:
        with open(args.fixture) as fixture:
            for line in fixture:
                line = line.split("#", 1)[0].strip()
                if line:
                    args.golden_lines.append(line)
    Agent(args).serve()


if __name__ == "__main__":
    sys.exit(main())
