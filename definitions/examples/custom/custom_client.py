#!/usr/bin/env python3
"""An example custom-provider client: serves one attribute group, "Mounts", with a row per
mounted file system (mount point, file system type, percent of space used).

The host starts this program itself (the <executable> of its <custom_provider_client>) and
gives it two environment variables:
  CP_PORT             the port on 127.0.0.1 where the host listens for its clients
  CP_LAUNCH_TOKEN_FD  the descriptor (standard input) to read the launch token from: a socket
                      on which the host writes the token and a line feed once this program
                      has started, after which the input ends; the host closes its end (this
                      one hangs up) once it has taken the registration.
                      The registration must carry the token and come on a connection of this
                      program's own (the host looks at whose socket it is among this
                      program's descriptors). The token is in no environment and on no
                      command line, and a socket cannot be opened by its /proc name.

Once the host has taken the registration this program makes itself non-dumpable
(PR_SET_DUMPABLE 0): from then on another process of the same user can neither trace it, nor
read its memory, nor take its connection (pidfd_getfd), nor look at its descriptors. What
that does not cover: root (and anything with CAP_SYS_PTRACE); the moments from this
program's start until then; and signals: another process of the same user may still stop or
kill it, which leaves its groups unanswered (the host starts it again when it ends) but gives
that process none of them.

The protocol is one message per line, XML attribute values escaped:
  client -> host  <cpciRegister ver="5" token="..."><attrGroupList>
                    <attrGroup name="Mounts" ver="1"/></attrGroupList></cpciRegister>
  host -> client  <dataRequest id="7" ...><attrGroup name="Mounts"/></dataRequest>
  client -> host  <dataResponse id="7"><attrGroup name="Mounts">
                    <in><al><a v="/"/><a v="ext4"/><a v="42"/></al></in>...
                  </attrGroup></dataResponse>
  host -> client  <shutdown/>   (the client then exits)
An answer that cannot be given is <error rc="..."/> inside the response's attrGroup.
Values come in the order of the <metric> elements of the <custom> source.
"""

import ctypes
import os
import re
import select
import socket
import sys
import time
from xml.sax.saxutils import escape as xml_escape, unescape as xml_unescape

GROUP = 'Mounts'
MAX_LINE = 1 << 20  # a longer line from the host is not ours to read
ENTITIES = {'"': '&quot;', "'": '&apos;', '\n': '&#10;'}


def escape(text):
    return xml_escape(str(text), ENTITIES)


def attribute(line, name):
    match = re.search(r'\s' + name + r'="([^"]*)"', line)
    return xml_unescape(match.group(1), {'&quot;': '"', '&apos;': "'"}) if match else None


def mounts():
    """(mount point, type, percent used) of each mounted file system with blocks."""
    rows = []
    with open('/proc/self/mounts') as table:
        for line in table:
            fields = line.split()
            if len(fields) < 3:
                continue
            point = fields[1].replace('\\040', ' ')
            try:
                stats = os.statvfs(point)
            except OSError:
                continue
            if stats.f_blocks == 0:
                continue
            used = 100 * (stats.f_blocks - stats.f_bfree) // stats.f_blocks
            rows.append((point, fields[2], used))
    return rows


def launch_descriptor():
    """The descriptor CP_LAUNCH_TOKEN_FD names, None when the host did not start this
    program."""
    name = os.environ.get('CP_LAUNCH_TOKEN_FD')
    return int(name) if name is not None and name.isdigit() else None


def read_launch_token(fd, seconds=5.0):
    """The launch token: the host writes it and a line feed on the descriptor. None when
    none came in time (the descriptor may be a terminal or anything else when another
    program started this one)."""
    text = b''
    deadline = time.monotonic() + seconds
    try:
        while b'\n' not in text and len(text) < 128:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            piece = os.read(fd, 128 - len(text))
            if not piece:
                break
            text += piece
    except (OSError, ValueError):
        return None
    token = text.split(b'\n', 1)[0].decode('ascii', 'replace').strip()
    return token or None


def await_launch_end(fd, connection, seconds=30.0):
    """Waits, with a deadline, until the host hangs up the launch socket (it has then taken
    the registration; the end of input after the token comes before that) or says something
    on the connection (it has taken it, or refused it and closed the connection), and leaves
    the descriptor on /dev/null."""
    try:
        waiter = select.poll()
        waiter.register(fd, 0)  # only the hang-up, which poll always reports
        waiter.register(connection.fileno(), select.POLLIN)
        waiter.poll(seconds * 1000)
    except (OSError, ValueError):
        pass
    try:
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, fd)
        os.close(null)
    except OSError:
        pass


def make_non_dumpable():
    """Shuts other processes of the same user out of this one: no ptrace, no reading of its
    memory, no pidfd_getfd of its connection, no look at its descriptors."""
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_dumpable = 4
    if libc.prctl(pr_set_dumpable, 0, 0, 0, 0) != 0:
        sys.stderr.write('PR_SET_DUMPABLE: %s\n' % os.strerror(ctypes.get_errno()))


def data_response(request_id, group):
    if group != GROUP:
        body = '<error rc="1"/>'
    else:
        body = ''.join('<in><al>%s</al></in>' % ''.join('<a v="%s"/>' % escape(v) for v in row)
                       for row in mounts())
    return '<dataResponse id="%s"><attrGroup name="%s">%s</attrGroup></dataResponse>\n' % (
        escape(request_id), escape(group), body)


def main():
    launch = launch_descriptor()
    token = read_launch_token(launch) if launch is not None else None
    port = os.environ.get('CP_PORT')
    if not port:
        sys.stderr.write('CP_PORT is not set: the host starts this client\n')
        return 2
    with socket.create_connection(('127.0.0.1', int(port)), timeout=30) as connection:
        register = '<cpciRegister ver="5"%s><attrGroupList><attrGroup name="%s" ver="1"/>' \
                   '</attrGroupList></cpciRegister>\n' % (
                       '' if token is None else ' token="%s"' % escape(token), GROUP)
        connection.sendall(register.encode())
        # The host looks at this program's descriptors when it takes the registration; only
        # then may they be shut to the user's other processes (and to the host, unless root).
        if token is not None:
            await_launch_end(launch, connection)
        make_non_dumpable()
        connection.settimeout(None)  # the host asks when it likes
        pending = b''
        while True:
            data = connection.recv(65536)
            if not data:
                return 0
            pending += data
            while b'\n' in pending:
                line, pending = pending.split(b'\n', 1)
                line = line.decode('utf-8', 'replace')
                if line.startswith('<shutdown'):
                    return 0
                if line.startswith('<dataRequest'):
                    group = attribute(line.split('<attrGroup', 1)[-1], 'name') or ''
                    connection.sendall(data_response(attribute(line, 'id'), group).encode())
            if len(pending) > MAX_LINE:
                return 1


if __name__ == '__main__':
    sys.exit(main())
