#!/usr/bin/env python3
"""An example custom-provider client: serves one attribute group, "Mounts", with a row per
mounted file system (mount point, file system type, percent of space used).

The host starts this program itself (the <executable> of its <custom_provider_client>) and
gives it two environment variables:
  CP_PORT             the port on 127.0.0.1 where the host listens for its clients
  CP_LAUNCH_TOKEN_FD  the descriptor (standard input) to read the launch token from: a socket
                      on which the host writes the token and a line feed once this program
                      has started. The registration must carry the token and come on a
                      connection of this program's own (the host looks at whose socket it
                      is), so that no other program of the same user can take this client's
                      attribute groups. The token is in no environment and on no command
                      line, and a socket cannot be opened by its /proc name.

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


def read_launch_token(seconds=5.0):
    """The launch token from the descriptor CP_LAUNCH_TOKEN_FD names: a socket on which the
    host writes the token and a line feed, and then closes its end. None when
    the host did not start this program. The descriptor is read once, with a deadline (it
    may be a terminal or anything else when another program started this one), and then
    left on /dev/null."""
    name = os.environ.get('CP_LAUNCH_TOKEN_FD')
    if name is None or not name.isdigit():
        return None
    fd = int(name)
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
    finally:
        try:
            null = os.open(os.devnull, os.O_RDONLY)
            os.dup2(null, fd)
            os.close(null)
        except OSError:
            pass
    token = text.split(b'\n', 1)[0].decode('ascii', 'replace').strip()
    return token or None


def data_response(request_id, group):
    if group != GROUP:
        body = '<error rc="1"/>'
    else:
        body = ''.join('<in><al>%s</al></in>' % ''.join('<a v="%s"/>' % escape(v) for v in row)
                       for row in mounts())
    return '<dataResponse id="%s"><attrGroup name="%s">%s</attrGroup></dataResponse>\n' % (
        escape(request_id), escape(group), body)


def main():
    token = read_launch_token()
    port = os.environ.get('CP_PORT')
    if not port:
        sys.stderr.write('CP_PORT is not set: the host starts this client\n')
        return 2
    with socket.create_connection(('127.0.0.1', int(port)), timeout=30) as connection:
        connection.settimeout(None)  # the host asks when it likes
        register = '<cpciRegister ver="5"%s><attrGroupList><attrGroup name="%s" ver="1"/>' \
                   '</attrGroupList></cpciRegister>\n' % (
                       '' if token is None else ' token="%s"' % escape(token), GROUP)
        connection.sendall(register.encode())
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
