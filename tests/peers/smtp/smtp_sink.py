#!/usr/bin/python3
"""Debian's SMTP server (python3-aiosmtpd) on loopback for tests, and a MIME reader of what it got.

Serve:  smtp_sink.py serve --dir DIR [--reject-data] [--sessions N]
        Listens on 127.0.0.1, port chosen by the system, and writes the port to DIR/port.
        Every command line goes to DIR/commands.log as the client sent it; every message
        (as the server took it back from the transparency dots) to DIR/message-N.eml.
        With --reject-data the DATA command is refused with 554. Ends after N sessions
        (default 1) or 30 idle seconds.
Parse:  smtp_sink.py parse FILE
        Prints the message's headers and parts, one per line, for the test to compare.
"""
import asyncio
import email
import email.policy
import functools
import os
import sys

from aiosmtpd.smtp import SMTP

IDLE_SECONDS = 30


class Sink:
    """What the sessions share: the log, the message count and the end of serving."""

    def __init__(self, directory, reject_data, sessions, loop):
        self.directory = directory
        self.reject_data = reject_data
        self.sessions_left = sessions
        self.messages = 0
        self.loop = loop
        self.log = open(os.path.join(directory, "commands.log"), "a", buffering=1)
        self.idle = loop.call_later(IDLE_SECONDS, loop.stop)

    def session_ended(self):
        self.sessions_left -= 1
        self.idle.cancel()
        if self.sessions_left <= 0:
            self.loop.call_soon(self.loop.stop)
        else:
            self.idle = self.loop.call_later(IDLE_SECONDS, self.loop.stop)

    # aiosmtpd handler hook: the message has arrived.
    async def handle_DATA(self, server, session, envelope):
        self.messages += 1
        with open(os.path.join(self.directory, "message-%d.eml" % self.messages), "wb") as f:
            f.write(envelope.original_content or envelope.content)
        return "250 OK"


class LoggingSMTP(SMTP):
    """The server's protocol with every command line written to the sink's log first."""

    def __init__(self, sink):
        super().__init__(sink, hostname="sink.test")
        self.sink = sink

    def connection_lost(self, error):
        super().connection_lost(error)
        self.sink.session_ended()


def _logged(verb):
    original = getattr(SMTP, "smtp_" + verb)

    @functools.wraps(original)
    async def command(self, arg):
        self.sink.log.write(verb + (" " + arg if arg else "") + "\n")
        if verb == "DATA" and self.sink.reject_data:
            await self.push("554 No valid recipients")
            return
        await original(self, arg)

    return command


for _verb in ("HELO", "EHLO", "MAIL", "RCPT", "DATA", "RSET", "NOOP", "QUIT", "VRFY"):
    setattr(LoggingSMTP, "smtp_" + _verb, _logged(_verb))


def serve(directory, reject_data, sessions):
    loop = asyncio.new_event_loop()
    sink = Sink(directory, reject_data, sessions, loop)
    server = loop.run_until_complete(
        loop.create_server(lambda: LoggingSMTP(sink), "127.0.0.1", 0))
    with open(os.path.join(directory, "port.tmp"), "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    os.rename(os.path.join(directory, "port.tmp"), os.path.join(directory, "port"))
    loop.run_forever()
    server.close()
    loop.run_until_complete(server.wait_closed())
    loop.close()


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
