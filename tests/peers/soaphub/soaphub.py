#!/usr/bin/env python3
"""A double of the hub's SOAP service for the command line's tests.

Usage: soaphub.py --tables SQL --dialect TABLE --record DIR [--mode MODE]
                  [--certificate PEM --key PEM] [--answers FILE]
                  [--deploy-controller JSON-ARGV]

With a certificate and key the port speaks https (Python's ssl) and http no more.

Listens on a free loopback port, which it prints as its first line, and answers POSTs to
"///malvo/soap" only (anything else: 404). The hub tables live in an in-memory SQLite
database attached as Y7SRV, filled from the SQL file; statements are read under the hub
dialect's rewrites (the table of tests/fixtures/hub_dialect.txt).

A body is "<JQ_Export><filename>...</filename>" around one or more requests:
  <request><JQ_Get><userid/><password/><table/><sql/></JQ_Get></request>
    SELECT: the rows as TABLE/OBJECT/DATA/ROW, one element per column; other statements
    run and answer one ROW holding <RC>0</RC>.
  <JQ_Affinity/>: the rows of Y7SRV.AFFINITY.
  <JQ_Activate>, <JQ_Deactivate>: recorded, answered with RC 0 (also as a body of their
  own, as the start and stop requests come).
All tables of one body go under one "SOAP-CHK:Success" element.

A body that is a bare affinity request, <JQ_Affinity> holding <product>, <text> or
<id match='subset'>, answers the rows of Y7SRV.AFFINITYINFO whose PRODUCT, TEXT or
STATIC/DYNAMIC equals the key, each an AFFINITY element holding TEXT, STATIC, DYNAMIC and
PRODUCT (those that are set), under one AFFINITIES element.

Each request is recorded in DIR: request-N.json (method, path, Content-Length,
Content-Type, the user id, whether a password came and its SHA-256) and body-N.xml (the
body with a non-empty password's text replaced by its SHA-256, so that no file holds it).

With --answers, statements are answered from the file before the tables are asked: blocks
of "? <statement>" (the statement as the hub reads it, markup unescaped), then either the
column names joined by "|" and one line per row (values joined by "|"; none: an empty
result), "! fault" (a server exception) or "! pass" (the tables answer, as without a
block). A first line "! delay SECONDS" holds the answer back that long, without holding up
the answers to other requests. A statement that comes again gets the next
block of the same statement, the last one again once they are used up. A block headed
"?~ <pattern>" answers every statement that the regular expression matches whole, once no
block of the statement itself takes it.

With --deploy-controller, the program the JSON argument vector names stands for the hub's
deploy controller: it is started before the port is printed and must print "READY" within
90 s. Each request of the deploy table (a SELECT of RETVAL, RETMSGID, RETMSGPARM, and
CONTEXT when asked, FROM QPL.QPLDPLY WHERE ... with equality conditions) that no scripted
answer takes goes to it as one line of its conditions, TARGETMSN, NODEID, PRODUCT, COMMAND
and CONTEXT joined by tabs; a request without PRODUCT gets the PRODUCT of the table row
Y7SRV.INODESTS whose NODE is the TARGETMSN (empty without one or the table), as the hub names the
agent's product. Its reply line, RETVAL, RETMSGID, RETMSGPARM and, for a request of
CONTEXT, CONTEXT joined by tabs, is the row of the answer. Fields go both ways with
"\\\\", "\\t", "\\n" and "\\r" for a backslash, tab, line feed and carriage return. No reply within
120 s, or a line of another number of fields, answers a server exception.

MODE gives a hostile or failing answer to every request instead: fault (a client fault
envelope), http500 (status 500), failure79 ("Request Failure" with 79, status 500),
badxml, silence (never answers), trickle (one byte every 300 ms), oversized (an endless
body after a head that promises 1 GiB).
"""
import argparse
import hashlib
import http.server
import json
import os
import re
import select
import signal
import ssl
import sqlite3
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

ENVELOPE_OPEN = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"  '
    'SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"> <SOAP-ENV:Body>')
SUCCESS_OPEN = ('<SOAP-CHK:Success xmlns:SOAP-CHK = "http://hubcheck.test/soaptest/" '
                'xmlns="urn:quendal-soap:attributes">')
SUCCESS_CLOSE = '</SOAP-CHK:Success></SOAP-ENV:Body></SOAP-ENV:Envelope>'


def escaped(text):
    """Text as character data; a carriage return as a reference, which a parser would
    otherwise read as a line feed."""
    return (text.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')
            .replace('\r', '&#13;'))


def load_dialect(path):
    rules = []
    with open(path, encoding='utf-8') as table:
        for line in table:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            kind, pattern = line.split('\t', 1)
            rules.append((kind, re.compile(pattern)))
    return rules


SINGLE_QUOTED = re.compile(r"'(?:[^']|'')*'")


def rewrite(sql, rules):
    """The statement under the dialect's rewrites. One scan from the left sets the quoted
    texts aside (single-quoted literals as they are, the dialect's literals converted),
    so that no other rewrite changes one and a quote inside one starts nothing."""
    literal_rules = [pattern for kind, pattern in rules if kind == 'literal']
    literals = []
    text = ''
    at = 0
    while at < len(sql):
        match = SINGLE_QUOTED.match(sql, at)
        literal = match.group(0) if match else None
        for pattern in literal_rules if not match else []:
            match = pattern.match(sql, at)
            if match:
                literal = "'" + match.group(1).replace('""', '"').replace("'", "''") + "'"
                break
        if match:
            literals.append(literal)
            text += '\x00%d\x00' % (len(literals) - 1)
            at = match.end()
        else:
            text += sql[at]
            at += 1
    for kind, pattern in rules:
        if kind == 'true':
            text = pattern.sub('1=1', text)
        elif kind == 'drop':
            text = pattern.sub('', text)
        elif kind == 'identifier':
            text = pattern.sub(lambda m: '"%s"' % m.group(0), text)
    return re.sub('\x00(\\d+)\x00', lambda m: literals[int(m.group(1))], text)


class ScriptFault(Exception):
    """A scripted or controller answer that is a server exception; text, when given, is
    the fault's own text (a script's "! fault TEXT")."""

    def __init__(self, reason, text=None):
        super().__init__(reason)
        self.text = text


def load_answers(path):
    """The scripted answers: statement -> list of blocks, each a dict of its kind ('rows',
    'fault' with an optional text, or 'pass': the tables answer) and the seconds it holds
    the answer back; a statement pattern (a compiled expression) stands for every statement
    it matches."""
    answers = {}
    if not path:
        return answers
    with open(path, encoding='utf-8') as script:
        blocks = re.split(r'\n\?(?=~? )', '\n' + script.read())
    for block in blocks[1:]:
        pattern = block.startswith('~ ')
        lines = block[2 if pattern else 1:].rstrip('\n').split('\n')
        statement, rest = lines[0], lines[1:]
        if pattern:
            statement = re.compile(statement, re.S)
        delay = 0.0
        if rest and rest[0].startswith('! delay '):
            delay = float(rest[0][len('! delay '):])
            rest = rest[1:]
        if rest and rest[0] == '! fault':
            answer = {'kind': 'fault', 'text': None}
        elif rest and rest[0].startswith('! fault '):
            answer = {'kind': 'fault', 'text': rest[0][len('! fault '):]}
        elif rest and rest[0] == '! pass':
            answer = {'kind': 'pass'}
        else:
            columns = rest[0].split('|') if rest else []
            answer = {'kind': 'rows', 'columns': columns,
                      'rows': [line.split('|') for line in rest[1:]]}
        answer['delay'] = delay
        answers.setdefault(statement, []).append(answer)
    return answers


DEPLOY_REQUEST = re.compile(
    r'^\s*SELECT\s+RETVAL\s*,\s*RETMSGID\s*,\s*RETMSGPARM(\s*,\s*CONTEXT)?\s+FROM\s+QPL\.QPLDPLY'
    r'\s+WHERE\s+(.*)$', re.IGNORECASE | re.S)
DEPLOY_COLUMNS = ['RETVAL', 'RETMSGID', 'RETMSGPARM', 'CONTEXT']
CONDITION = re.compile(r"\s*(\w+)\s*=\s*'((?:[^']|'')*)'\s*(?:AND\s+|$)", re.IGNORECASE)


def deploy_conditions(sql):
    """The conditions of a deploy-table request, or None for another statement."""
    match = DEPLOY_REQUEST.match(sql)
    if not match:
        return None
    conditions = {}
    where = match.group(2)
    at = 0
    while at < len(where):
        found = CONDITION.match(where, at)
        if not found:
            return None
        conditions[found.group(1).upper()] = found.group(2).replace("''", "'")
        at = found.end()
    return conditions


def deploy_columns(sql):
    """The columns a deploy-table request asks: 4 with CONTEXT, else 3."""
    match = DEPLOY_REQUEST.match(sql)
    return 4 if match and match.group(1) else 3


FIELD_ESCAPES = {'\\': '\\\\', '\t': '\\t', '\n': '\\n', '\r': '\\r'}
FIELD_UNESCAPES = {'\\': '\\', 't': '\t', 'n': '\n', 'r': '\r'}


def escape_field(text):
    return ''.join(FIELD_ESCAPES.get(c, c) for c in text)


def unescape_field(text):
    """The field as sent, or None when it holds an escape of another character."""
    out = ''
    at = 0
    while at < len(text):
        if text[at] != '\\':
            out += text[at]
            at += 1
            continue
        if at + 1 >= len(text) or text[at + 1] not in FIELD_UNESCAPES:
            return None
        out += FIELD_UNESCAPES[text[at + 1]]
        at += 2
    return out


class DeployController:
    """The program that carries the hub's deploy requests out, one line each way."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.line(90) != 'READY':
            raise RuntimeError('the deploy controller did not get ready')

    def line(self, seconds):
        deadline = time.monotonic() + seconds
        data = b''
        while not data.endswith(b'\n'):
            left = deadline - time.monotonic()
            if left <= 0 or len(data) > 65536:
                return None
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return None
            data += chunk
        return data.decode('utf-8', 'replace').rstrip('\n')

    def request(self, conditions, columns):
        fields = [conditions.get(name, '')
                  for name in ('TARGETMSN', 'NODEID', 'PRODUCT', 'COMMAND', 'CONTEXT')]
        line = '\t'.join(escape_field(f) for f in fields) + '\n'
        self.process.stdin.write(line.encode('utf-8'))
        self.process.stdin.flush()
        reply = self.line(120)
        parts = [unescape_field(p) for p in reply.split('\t')] if reply is not None else []
        if len(parts) != columns or None in parts:
            raise ScriptFault('the deploy controller gave no answer')
        return parts

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.process.stdout.close()


class Hub:
    def __init__(self, tables, dialect, answers=None, controller=None):
        self.lock = threading.Lock()
        self.db = sqlite3.connect(':memory:', check_same_thread=False)
        self.db.execute("ATTACH DATABASE ':memory:' AS Y7SRV")
        with open(tables, encoding='utf-8') as script:
            self.db.executescript(script.read())
        self.rules = load_dialect(dialect)
        self.answers = answers or {}
        self.controller = controller

    def take(self, sql):
        """The scripted block that answers sql, taken from its list; None when none does."""
        blocks = self.answers.get(sql)
        if not blocks:
            blocks = next((found for key, found in self.answers.items()
                           if isinstance(key, re.Pattern) and key.fullmatch(sql)), None)
        if not blocks:
            return None
        return blocks.pop(0) if len(blocks) > 1 else blocks[0]

    def scripted(self, sql):
        """The table of a scripted or controller answer, None when neither takes it."""
        return self.block_table(sql, self.take(sql))

    def block_table(self, sql, block):
        """The table of the block taken for sql or of the controller, None when neither
        answers it."""
        if block is not None and block['kind'] == 'fault':
            raise ScriptFault('scripted fault', block['text'])
        if block is not None and block['kind'] == 'rows':
            return self.rows_table(sql, block['columns'], block['rows'])
        if block is not None:
            return None  # 'pass': the tables answer
        conditions = deploy_conditions(sql) if self.controller else None
        if conditions is not None:
            columns = deploy_columns(sql)
            if 'PRODUCT' not in conditions:
                try:
                    row = self.db.execute('SELECT PRODUCT FROM Y7SRV.INODESTS WHERE NODE = ?',
                                          (conditions.get('TARGETMSN', ''),)).fetchone()
                except sqlite3.Error:
                    row = None  # tables without the node status table
                conditions['PRODUCT'] = row[0] if row and row[0] is not None else ''
            return self.rows_table(sql, DEPLOY_COLUMNS[:columns],
                                   [self.controller.request(conditions, columns)])
        return None

    def rows_table(self, sql, columns, rows):
        match = re.search(r'\bFROM\s+([\w.]+)', sql, re.IGNORECASE)
        name = match.group(1) if match else 'Y7SRV.UTCTIME'
        out = '<TABLE name="%s">\n<OBJECT>%s</OBJECT>\n' % (escaped(name), escaped(name.split('.')[-1]))
        if rows:
            out += '<DATA>\n'
            for row in rows:
                out += '<ROW>\n'
                for column, value in zip(columns, row):
                    out += '<%s>%s</%s>\n' % (column, escaped(value), column)
                out += '</ROW>\n'
            out += '</DATA>'
        return out + '</TABLE>'

    def table(self, name, cursor):
        object_name = name.split('.')[-1]
        out = '<TABLE name="%s">\n<OBJECT>%s</OBJECT>\n' % (escaped(name), escaped(object_name))
        rows = cursor.fetchall() if cursor.description else None
        if rows:
            out += '<DATA>\n'
            columns = [d[0] for d in cursor.description]
            for row in rows:
                out += '<ROW>\n'
                for column, value in zip(columns, row):
                    text = '' if value is None else str(value).rstrip(' ')
                    out += '<%s>%s</%s>\n' % (column, escaped(text), column)
                out += '</ROW>\n'
            out += '</DATA>'
        elif rows is None:
            out += '<DATA>\n<ROW>\n<RC>0</RC></ROW>\n</DATA>\n'
        return out + '</TABLE>'

    def affinity(self, request):
        keys = {'product': 'PRODUCT = ?', 'text': 'TEXT = ?', 'id': '(STATIC = ? OR DYNAMIC = ?)'}
        for tag, where in keys.items():
            key = request.find(tag)
            if key is not None:
                break
        else:
            return fault('Invalid affinity request')
        value = key.text or ''
        with self.lock:
            rows = self.db.execute('SELECT TEXT, STATIC, DYNAMIC, PRODUCT FROM Y7SRV.AFFINITYINFO '
                                   'WHERE ' + where, (value,) * where.count('?')).fetchall()
        out = ENVELOPE_OPEN + '<AFFINITIES>\n'
        for row in rows:
            out += '<AFFINITY>'
            for name, field in zip(('TEXT', 'STATIC', 'DYNAMIC', 'PRODUCT'), row):
                if field is not None:
                    out += '<%s>%s</%s>' % (name, escaped(field), name)
            out += '</AFFINITY>\n'
        return out + '</AFFINITIES></SOAP-ENV:Body></SOAP-ENV:Envelope>'

    def answer(self, request):
        tables = ''
        for child in request:
            if child.tag == 'JQ_Get':
                sql = child.findtext('sql') or ''
                with self.lock:
                    block = self.take(sql)
                if block is not None and block['delay']:
                    time.sleep(block['delay'])  # held back without holding up other requests
                with self.lock:
                    table = self.block_table(sql, block)
                    if table is not None:
                        tables += table
                        continue
                    sql = rewrite(sql, self.rules)
                    match = re.search(r'\b(?:FROM|INTO|UPDATE)\s+([\w.]+)', sql, re.IGNORECASE)
                    name = match.group(1) if match else (child.findtext('table') or '')
                    tables += self.table(name, self.db.execute(sql))
                    self.db.commit()
            elif child.tag == 'JQ_Affinity':
                with self.lock:
                    tables += self.table('Y7SRV.AFFINITY',
                                         self.db.execute('SELECT * FROM Y7SRV.AFFINITY'))
            elif child.tag in ('JQ_Activate', 'JQ_Deactivate'):
                tables += '<TABLE name="%s">\n<DATA>\n<ROW>\n<RC>0</RC></ROW>\n</DATA>\n</TABLE>' % child.tag
            else:
                raise ValueError('unknown request %s' % child.tag)
        return tables


def fault(text, detail=None, code='Client'):
    out = ENVELOPE_OPEN + '<SOAP-ENV:Fault>\n<faultcode>SOAP-ENV:%s</faultcode>' % code
    out += '\n<faultstring>%s</faultstring>' % text
    if detail is not None:
        out += '\n<detail>%s</detail>\n' % detail
    return out + '</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>'


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    # A client that keeps its connection gets each answer at once, not after its delayed
    # acknowledgement of the headers.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def raw_path(self):
        # The path as sent: http.server folds a leading "//" into "/".
        parts = self.requestline.split()
        return parts[1] if len(parts) > 1 else ''

    def send(self, status, text):
        data = text.encode('utf-8')
        self.send_response(status)
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def record(self, body, root):
        server = self.server
        with server.count_lock:
            server.count += 1
            number = server.count
        info = {'method': self.command, 'path': self.raw_path(),
                'content_length': self.headers.get('Content-Length'),
                'content_type': self.headers.get('Content-Type'),
                'userid': None, 'password_sent': False, 'password_sha256': None}
        shown = body
        if root is not None:
            found = root.find('.//userid')
            if found is not None:
                info['userid'] = found.text or ''
            password = root.find('.//password')
            if password is not None and password.text:
                digest = hashlib.sha256(password.text.encode('utf-8')).hexdigest()
                info['password_sent'] = True
                info['password_sha256'] = digest
                shown = re.sub(r'<password>.*?</password>', '<password>sha256:%s</password>' % digest,
                               body, flags=re.S)
        with open(os.path.join(server.record_dir, 'body-%d.xml' % number), 'w', encoding='utf-8') as f:
            f.write(shown)
        with open(os.path.join(server.record_dir, 'request-%d.json' % number), 'w', encoding='utf-8') as f:
            json.dump(info, f)

    def do_GET(self):
        self.send(404, 'not here')

    def do_POST(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length).decode('utf-8', 'replace')
        if self.raw_path() != '///malvo/soap':
            self.send(404, 'not here')
            return
        try:
            root = ET.fromstring(body)
        except ET.ParseError:
            root = None
        self.record(body, root)
        mode = self.server.mode
        if mode == 'fault':
            return self.send(200, fault('Invalid Hub Alias.'))
        if mode == 'http500':
            return self.send(500, 'Internal Server Error')
        if mode == 'failure79':
            return self.send(500, fault('Request Failure', '79'))
        if mode == 'notfound':
            # The engine's answer to a single-entry look-up that finds nothing.
            return self.send(500, fault('Unable to start request (5)', '5', 'Server'))
        if mode == 'badxml':
            return self.send(200, ENVELOPE_OPEN + '<SOAP-CHK:Success><TABLE>')
        if mode == 'silence':
            time.sleep(3600)
            return None
        if mode == 'trickle':
            self.send_response(200)
            self.send_header('Content-Length', '100000')
            self.end_headers()
            for _ in range(100000):
                self.wfile.write(b'x')
                self.wfile.flush()
                time.sleep(0.3)
            return None
        if mode == 'oversized':
            self.send_response(200)
            self.send_header('Content-Length', str(1 << 30))
            self.end_headers()
            chunk = b'<ROW>' * 13107
            while True:
                self.wfile.write(chunk)
        if root is not None and root.tag == 'JQ_Affinity':
            return self.send(200, self.server.hub.affinity(root))
        if root is not None and root.tag in ('JQ_Activate', 'JQ_Deactivate'):
            return self.send(200, ENVELOPE_OPEN + SUCCESS_OPEN + self.server.hub.answer([root])
                             + SUCCESS_CLOSE)
        if root is None or root.tag != 'JQ_Export':
            return self.send(200, fault('Invalid request'))
        try:
            tables = ''.join(self.server.hub.answer(request) for request in root.iter('request'))
            tables += ''.join(self.server.hub.answer([c]) for c in root
                              if c.tag in ('JQ_Affinity', 'JQ_Activate', 'JQ_Deactivate'))
        except ScriptFault as error:
            if error.text is not None:
                return self.send(200, fault(escaped(error.text), 'scripted'))
            return self.send(200, fault('Request Failure', 'scripted'))
        except (sqlite3.Error, ValueError) as error:
            return self.send(200, fault('Request Failure', escaped(str(error))))
        return self.send(200, ENVELOPE_OPEN + SUCCESS_OPEN + tables + SUCCESS_CLOSE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tables', required=True)
    parser.add_argument('--dialect', required=True)
    parser.add_argument('--record', required=True)
    parser.add_argument('--mode', default='answer')
    parser.add_argument('--certificate')
    parser.add_argument('--key')
    parser.add_argument('--answers')
    parser.add_argument('--deploy-controller')
    args = parser.parse_args()
    controller = (DeployController(json.loads(args.deploy_controller))
                  if args.deploy_controller else None)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    if args.certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.certificate, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    server.hub = Hub(args.tables, args.dialect, load_answers(args.answers), controller)
    server.mode = args.mode
    server.record_dir = args.record
    server.count = 0
    server.count_lock = threading.Lock()
    # A stop ends the server and the controller. SIGTERM is blocked in this thread and in
    # every thread started from here on, and the main thread takes it with sigwait. A
    # handler would run in the main thread only: a stop the kernel gave another thread left
    # the main thread blocked, and an exception raised from a handler could land in a
    # finaliser, which swallows it; either way the double outlived its test. The block
    # comes after the controller has started: a child inherits the mask, and the
    # controller's process must still end at a SIGTERM.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    print(server.server_address[1], flush=True)
    serving = threading.Thread(target=server.serve_forever, daemon=True)
    serving.start()
    try:
        signal.sigwait({signal.SIGTERM})
    finally:
        server.shutdown()
        server.server_close()
        if controller:
            controller.close()


if __name__ == '__main__':
    sys.exit(main())
