#!/usr/bin/env python3
"""A custom-provider client program for tests: connects to the host on 127.0.0.1,
registers its attribute groups, answers data and task requests and sends events as its
configuration says. Every message it writes is built from the hand-written templates
below; it shares no code with the host.

Port: --port, else the environment variable CP_PORT, else the CP_PORT= line of
--properties FILE. Without a port it does not connect (exit status 3).

--config FILE (JSON):
  ver        registration version (null: no ver attribute), default 5
  threaded   write threaded="1"; requests are then answered on threads of their own
  groups     [[name, version], ...]
  answers    {group: {rows: [[value, ...], ...], error: "rc" | null, delay: seconds,
              reply_group: name, silent: true, instance_tags: true}}
  tasks      {task name: {rc: n, output: [[value, inst | null], ...], delay: seconds,
              echo: true}}   (echo: one output line holding the command received)
  events     [{group, subnode, rows, error}] sent right after the registration
  token      launch token written in the registration (default: the one read from the
             descriptor CP_LAUNCH_TOKEN_FD names, which the host gives the clients it starts;
             none without it)
  no_register  connect without sending the registration
  launch_log file: the launch descriptor is read to its end of input instead of to the line
             feed (as a client that reads all of its input for the token) and kept; the file
             gets "END" (or "NO END" after 10 s), then the descriptor's state as the
             registration is written, "OPEN" or "HUNG UP", and then "HUNG UP" once the host
             has closed its end (or "NO HANG-UP" after 20 s)
  bytewise   write every message one byte at a time
  log        file that every received line is appended to
  pidfile    file the process id is written to
--control: stdin takes commands, stdout shows "READY", "RECV <line>", "GONE" and
"DONE <command>" once a command is through:
  raw <text>      writes the text with \\n, \\t, \\\\ decoded and \\xNN as the byte NN (no line feed added)
  register        sends the registration again
  config <json>   replaces keys of the configuration
  event <json>    sends one event ({group, subnode, rows, error})
  reconnect       closes the connection, connects and registers again
  close           closes the connection
  quit
"""

import argparse
import json
import os
import re
import select
import socket
import sys
import threading
import time

# ---- the client's messages, as the protocol gives them -----------------------------------

REGISTER = '<cpciRegister{ver}{threaded}{token}><attrGroupList>{groups}</attrGroupList></cpciRegister>\n'
REGISTER_GROUP = '<attrGroup name="{name}" ver="{ver}"/>'
DATA_RESPONSE = '<dataResponse id="{id}"><attrGroup name="{group}">{body}</attrGroup></dataResponse>\n'
ROW = '<in><al>{values}</al></in>'
ROW_LONG = '<instance><al>{values}</al></instance>'
VALUE = '<a v="{value}"/>'
VALUE_LONG = '<attr value="{value}"/>'
ERROR = '<error rc="{rc}"/>'
EVENT = '<pureEvent><attrGroup name="{group}">{body}</attrGroup></pureEvent>\n'
EVENT_SUBNODE = '<pureEvent subnode="{subnode}"><attrGroup name="{group}">{body}</attrGroup></pureEvent>\n'
TASK_RESPONSE = '<taskResponse id="{id}" rc="{rc}"/>\n'
TASK_RESPONSE_OUTPUT = '<taskResponse id="{id}" rc="{rc}">{outputs}</taskResponse>\n'
OUTPUT = '<output value="{value}" inst="{inst}"/>'
OUTPUT_NO_INST = '<output value="{value}"/>'

ENTITIES = [('&', '&amp;'), ('<', '&lt;'), ('>', '&gt;'), ('"', '&quot;'), ("'", '&apos;'),
            ('\n', '&#10;')]


def escape(text):
    for plain, entity in ENTITIES:
        text = text.replace(plain, entity)
    return text


def unescape(text):
    text = re.sub(r'&#([0-9]+);', lambda m: chr(int(m.group(1))), text)
    text = re.sub(r'&#x([0-9a-fA-F]+);', lambda m: chr(int(m.group(1), 16)), text)
    for plain, entity in reversed(ENTITIES[:5]):
        text = text.replace(entity, plain)
    return text


def attribute(line, name):
    match = re.search(r'\s' + name + r'="([^"]*)"', line)
    return unescape(match.group(1)) if match else None


def rows_body(rows, long_tags=False):
    row, value = (ROW_LONG, VALUE_LONG) if long_tags else (ROW, VALUE)
    return ''.join(row.format(values=''.join(value.format(value=escape(str(v))) for v in r))
                   for r in rows)


def event_text(event):
    body = rows_body(event.get('rows', []))
    if event.get('error') is not None:
        body += ERROR.format(rc=escape(str(event['error'])))
    if event.get('subnode') is not None:
        return EVENT_SUBNODE.format(subnode=escape(event['subnode']), group=escape(event['group']),
                                    body=body)
    return EVENT.format(group=escape(event['group']), body=body)


def launch_descriptor():
    """The descriptor CP_LAUNCH_TOKEN_FD names, None when the host did not start this
    program."""
    name = os.environ.get('CP_LAUNCH_TOKEN_FD')
    return int(name) if name is not None and name.isdigit() else None


def read_launch_text(fd, to_end, seconds):
    """What the descriptor gives up to its line feed (to_end: up to its end of input), read
    with a deadline (it may be a terminal or anything else when another program started this
    one), and whether its end of input came."""
    text = b''
    deadline = time.monotonic() + seconds
    while len(text) < 128 and (to_end or b'\n' not in text):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        piece = os.read(fd, 128 - len(text))
        if not piece:
            return text, True
        text += piece
    return text, False


def leave_on_devnull(fd):
    try:
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, fd)
        os.close(null)
    except OSError:
        pass


def log_launch(path, word):
    with open(path, 'a') as f:
        f.write(word + '\n')


def read_launch_token(launch_log=None):
    """The launch token from the descriptor CP_LAUNCH_TOKEN_FD names: a socket on which the
    host writes the token and a line feed, after which the input ends; and the descriptor,
    kept with launch_log (else it is left on /dev/null once read). (None, None) when the
    host did not start this program."""
    fd = launch_descriptor()
    if fd is None:
        return None, None
    try:
        text, ended = read_launch_text(fd, bool(launch_log), 10.0 if launch_log else 5.0)
    except (OSError, ValueError):
        text, ended = b'', False
    if launch_log:
        log_launch(launch_log, 'END' if ended else 'NO END')
    else:
        leave_on_devnull(fd)
        fd = None
    token = text.split(b'\n', 1)[0].decode('ascii', 'replace').strip()
    return token or None, fd


def hung_up(fd, seconds):
    """Whether the descriptor hangs up (the host has closed its end) within the time."""
    waiter = select.poll()
    waiter.register(fd, 0)  # only the hang-up, which poll always reports
    return bool(waiter.poll(seconds * 1000))


def watch_launch_hang_up(fd, launch_log, seconds=20.0):
    """Logs the hang-up of the launch descriptor, then leaves it on /dev/null."""
    log_launch(launch_log, 'HUNG UP' if hung_up(fd, seconds) else 'NO HANG-UP')
    leave_on_devnull(fd)


class Client:
    def __init__(self, port, config, control):
        self.port = port
        self.config = config
        self.control = control
        self.sock = None
        self.write_lock = threading.Lock()
        self.out_lock = threading.Lock()
        self.generation = 0
        self.launch_token, self.launch_fd = read_launch_token(config.get('launch_log'))

    def show(self, text):
        if self.control:
            with self.out_lock:
                sys.stdout.write(text + '\n')
                sys.stdout.flush()

    def write(self, text, sock=None):
        data = text.encode('utf-8', 'surrogateescape')
        sock = sock or self.sock
        if sock is None:
            return
        with self.write_lock:
            try:
                if self.config.get('bytewise'):
                    for i in range(len(data)):
                        sock.sendall(data[i:i + 1])
                        time.sleep(0.0005)
                else:
                    sock.sendall(data)
            except OSError:
                pass

    def registration(self):
        ver = self.config.get('ver', 5)
        groups = ''.join(REGISTER_GROUP.format(name=escape(name), ver=escape(str(version)))
                         for name, version in self.config.get('groups', []))
        token = self.config.get('token', self.launch_token)
        return REGISTER.format(ver='' if ver is None else ' ver="%d"' % ver,
                               threaded=' threaded="1"' if self.config.get('threaded') else '',
                               token='' if token is None else ' token="%s"' % escape(token),
                               groups=groups)

    def connect(self):
        self.sock = socket.create_connection(('127.0.0.1', self.port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.generation += 1
        if not self.config.get('no_register'):
            launch, self.launch_fd = self.launch_fd, None
            if launch is not None:
                log_launch(self.config['launch_log'], 'HUNG UP' if hung_up(launch, 0) else 'OPEN')
            self.write(self.registration())
            if launch is not None:
                threading.Thread(target=watch_launch_hang_up,
                                 args=(launch, self.config['launch_log']), daemon=True).start()
        for event in self.config.get('events', []):
            self.write(event_text(event))
        threading.Thread(target=self.read_loop, args=(self.sock, self.generation),
                         daemon=True).start()
        self.show('READY')

    def close(self):
        if self.sock is not None:
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.sock.close()
            self.sock = None

    def read_loop(self, sock, generation):
        pending = b''
        while True:
            try:
                data = sock.recv(4096)
            except OSError:
                data = b''
            if not data:
                break
            pending += data
            while b'\n' in pending:
                line, pending = pending.split(b'\n', 1)
                self.handle(line.decode('utf-8', 'surrogateescape'), sock)
        if generation == self.generation:
            self.show('GONE')
            if not self.control:
                os._exit(0)

    def handle(self, line, sock):
        self.show('RECV ' + line)
        log = self.config.get('log')
        if log:
            with open(log, 'a') as f:
                f.write(line + '\n')
        if line.startswith('<shutdown'):
            if not self.control:
                os._exit(0)
            return
        if line.startswith('<dataRequest') or line.startswith('<taskRequest'):
            worker = self.answer_data if line.startswith('<dataRequest') else self.answer_task
            if self.config.get('threaded'):
                threading.Thread(target=worker, args=(line, sock), daemon=True).start()
            else:
                worker(line, sock)

    def answer_data(self, line, sock):
        request_id = attribute(line, 'id')
        group = attribute(line.split('<attrGroup', 1)[1], 'name') if '<attrGroup' in line else ''
        answer = self.config.get('answers', {}).get(group, {})
        if answer.get('silent'):
            return
        time.sleep(answer.get('delay', 0))
        body = rows_body(answer.get('rows', []), answer.get('instance_tags', False))
        if answer.get('error') is not None:
            body += ERROR.format(rc=escape(str(answer['error'])))
        self.write(DATA_RESPONSE.format(id=request_id,
                                        group=escape(answer.get('reply_group', group)),
                                        body=body), sock)

    def answer_task(self, line, sock):
        request_id = attribute(line, 'id')
        command = attribute(line.split('<task', 1)[1], 'command') if '<task ' in line else ''
        command = command or ''
        name = command.split(' ', 1)[0]
        task = self.config.get('tasks', {}).get(name)
        if task is None:
            self.write(TASK_RESPONSE.format(id=request_id, rc=-1), sock)
            return
        time.sleep(task.get('delay', 0))
        output = list(task.get('output', []))
        if task.get('echo'):
            output.append([command, 'echo'])
        if not output:
            self.write(TASK_RESPONSE.format(id=request_id, rc=task.get('rc', 0)), sock)
            return
        outputs = ''.join(OUTPUT_NO_INST.format(value=escape(v)) if i is None else
                          OUTPUT.format(value=escape(v), inst=escape(i)) for v, i in output)
        self.write(TASK_RESPONSE_OUTPUT.format(id=request_id, rc=task.get('rc', 0),
                                               outputs=outputs), sock)


def decode_raw(text):
    """The text with its escapes decoded; \\xNN is the byte NN on the wire, whatever the
    encoding (bytes above 0x7F are kept as surrogate escapes for write)."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            n = text[i + 1]
            if n == 'x' and i + 4 <= len(text):
                byte = int(text[i + 2:i + 4], 16)
                out.append(chr(0xDC00 + byte) if byte > 0x7F else chr(byte))
                i += 4
                continue
            out.append({'n': '\n', 't': '\t', '\\': '\\'}.get(n, '\\' + n))
            i += 2
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def find_port(args):
    if args.port:
        return args.port
    if os.environ.get('CP_PORT'):
        return int(os.environ['CP_PORT'])
    if args.properties and os.path.exists(args.properties):
        with open(args.properties) as f:
            for line in f.read().splitlines():
                if line.startswith('CP_PORT='):
                    return int(line[len('CP_PORT='):])
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port', type=int)
    parser.add_argument('--properties')
    parser.add_argument('--config')
    parser.add_argument('--control', action='store_true')
    args = parser.parse_args()
    config = {}
    if args.config:
        with open(args.config) as f:
            config = json.load(f)
    if config.get('pidfile'):
        with open(config['pidfile'], 'w') as f:
            f.write('%d\n' % os.getpid())
    port = find_port(args)
    if port is None:
        sys.stderr.write('no CP_PORT\n')
        return 3
    client = Client(port, config, args.control)
    try:
        client.connect()
    except OSError as error:
        sys.stderr.write('connect failed: %s\n' % error)
        client.show('REFUSED')
        if not args.control:
            return 4
    if not args.control:
        while True:
            time.sleep(3600)
    for command in sys.stdin:
        command = command.rstrip('\n')
        verb, _, rest = command.partition(' ')
        if verb == 'raw':
            client.write(decode_raw(rest))
        elif verb == 'register':
            client.write(client.registration())
        elif verb == 'config':
            client.config.update(json.loads(rest))
        elif verb == 'event':
            client.write(event_text(json.loads(rest)))
        elif verb == 'reconnect':
            old = client.sock
            client.sock = None
            client.connect()
            if old is not None:
                old.close()
        elif verb == 'close':
            client.close()
        elif verb == 'quit':
            break
        client.show('DONE ' + verb)
    client.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
