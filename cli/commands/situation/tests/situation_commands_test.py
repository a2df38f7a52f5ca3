#!/usr/bin/env python3
"""The situation commands end to end: each case of tests/fixtures/cli/situation/<case>/
runs one command through the driver double against the SOAP-hub double.

A case holds: command (the command line, one entry a line), tables.sql (rows added to the
hub tables after those of <command>_tables.sql, shared by the command's cases), stdin, mode
(the hub double's mode, or "closed": nothing listens), answers (the hub double's scripted
answers, its --answers file), environment (settings of the run, NAME=value a line),
file_size_limit (the bytes a file of the run may hold), logon ("0": not logged on), bodies/
(the bodies the hub must receive, body-N.xml, none when absent), after (queries run on the
hub afterwards: "? SQL" then the rows it must answer, columns joined by "|"), output
(standard output), message (the final message request), result (the result code) and
validation ("valid" or "invalid": the shipped validation file's verdict on the command
line), exported (the definition file the run writes at @WORK@/export.xml) and
absent (a file the run must not leave). "@WORK@" in the command line, the message and
absent stands for the case's own directory, "@CASE@" in the command line and the message
for the case's fixture directory.

Usage: situation_commands_test.py OPSCTL PLUGINS MESSAGES VALIDATE SOURCE FILE_TOOL PART
PART: the cases of one command (its name; newwatch and alterwatch with their option and
pair tables, alterwatch with its local file), "files" for the definition files, the code
page and the scripted driver, or "roundtrip" for values with markup through every command.
Each part runs only its own tests.
"""
import json
import resource
import signal
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(sys.argv[5], 'cli', 'commands', 'deploy', 'tests'))
import part_runner  # noqa: E402

OPSCTL, PLUGINS, MESSAGES, VALIDATE, SOURCE, FILE_TOOL = sys.argv[1:7]
PART = sys.argv[7]
FILES = os.path.join(SOURCE, 'tests', 'fixtures', 'cli', 'situation_files')
EVENT_IDS = '0,1,2,10'
FIXTURES = os.path.join(SOURCE, 'tests', 'fixtures')
CASES = os.path.join(FIXTURES, 'cli', 'situation')
HUB = os.path.join(SOURCE, 'tests', 'peers', 'soaphub', 'soaphub.py')
PASSWORD = 'pw-Secret-168'


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding='utf-8') as f:
        return f.read()


class Hub:
    def __init__(self, workdir, extra_tables, mode, answers=None):
        tables = os.path.join(workdir, 'tables.sql')
        with open(tables, 'w', encoding='utf-8') as out:
            for part in (os.path.join(FIXTURES, 'soaphub', 'hub_tables.sql'),
                         os.path.join(CASES, 'hub_tables.sql')):
                out.write(read(part) + '\n')
            out.write(extra_tables or '')
        self.record = os.path.join(workdir, 'record')
        os.mkdir(self.record)
        self.process = subprocess.Popen(
            [sys.executable, '-u', HUB, '--tables', tables, '--dialect',
             os.path.join(FIXTURES, 'hub_dialect.txt'), '--record', self.record, '--mode', mode]
            + (['--answers', answers] if answers else []),
            stdout=subprocess.PIPE, text=True)
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            raise RuntimeError('the SOAP-hub double did not start')

    def bodies(self):
        names = sorted((n for n in os.listdir(self.record) if n.startswith('body-')),
                       key=lambda n: int(re.findall(r'\d+', n)[0]))
        return [read(os.path.join(self.record, n)) for n in names]

    def answer(self, sql):
        sql = sql.replace('&', '&amp;').replace('<', '&lt;')
        body = ('<JQ_Export><filename>a</filename><request><JQ_Get><userid>check</userid>'
                '<password></password><table>t</table><sql>%s</sql></JQ_Get></request>'
                '</JQ_Export>' % sql).encode('utf-8')
        request = urllib.request.Request('http://127.0.0.1:%s///malvo/soap' % self.port, body)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return [row for row in ET.fromstring(answer.read()).iter()
                    if row.tag.rsplit('}', 1)[-1] == 'ROW']

    def rows(self, sql):
        return ['|'.join(c.text or '' for c in row) for row in self.answer(sql)]

    def columns(self, sql):
        """The first row of the answer as a dict of its columns."""
        return {c.tag.rsplit('}', 1)[-1]: c.text or '' for c in self.answer(sql)[0]}

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)


def environment(hub_port, logon):
    env = dict(os.environ)
    env.update({'OPSCTL_PLUGINS': PLUGINS, 'OPSCTL_PORT': hub_port, 'OPSCTL_USER': 'sysadmin',
                'OPSCTL_PASSWORD': PASSWORD, 'OPSCTL_LOGON': logon, 'QCLFILEPATH': MESSAGES,
                'QOP_REQUESTTIMEOUT': '10', 'LANG': 'C.UTF-8'})
    env.pop('OPSCTL_SCRIPT', None)
    return env


def file_size_limit(size):
    # Writes past size bytes fail (EFBIG) instead of ending the process.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


class CaseCommands(unittest.TestCase):
    """Runs the cases of CASES: test_cases those whose names begin with PART."""

    def setUp(self):
        for tool in ('xmllint',):
            if shutil.which(tool) is None:
                self.fail('%s is not installed (scripts/packages.txt)' % tool)
        self.work = tempfile.mkdtemp(prefix='situation-')

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_case(self, name):
        case = os.path.join(CASES, name)
        workdir = os.path.join(self.work, name)
        os.mkdir(workdir)
        command = read(os.path.join(case, 'command')).replace('@WORK@', workdir)
        command = command.replace('@CASE@', case).splitlines()
        mode = (read(os.path.join(case, 'mode')) or 'answer').strip()
        tables = (read(os.path.join(CASES, command[0] + '_tables.sql'), '') +
                  read(os.path.join(case, 'tables.sql'), ''))
        answers = os.path.join(case, 'answers')
        hub = Hub(workdir, tables, 'answer' if mode == 'closed' else mode,
                  answers if os.path.exists(answers) else None)
        if mode == 'closed':  # nothing listens at the hub's port any more
            hub.close()
        try:
            env = environment(hub.port, (read(os.path.join(case, 'logon')) or '1').strip())
            for line in (read(os.path.join(case, 'environment')) or '').splitlines():
                env.update([line.split('=', 1)])
            trace = os.path.join(workdir, 'trace.log')
            env.update({'QFN_RAS1': 'ERROR (COMP:QCL ALL)', 'QFN_TRACE_FILE': trace})
            limit = read(os.path.join(case, 'file_size_limit'))
            run = subprocess.run([OPSCTL] + command, input=read(os.path.join(case, 'stdin'), ''),
                                 capture_output=True, text=True, timeout=60, env=env,
                                 preexec_fn=(lambda: file_size_limit(int(limit))) if limit else None)
            self.check_run(case, run, hub, workdir)
            self.check_export(case, workdir, hub)
            self.check_secret(workdir, run)
            if name.startswith('adminwatch_start'):
                self.assertIn('<JQ_Activate>', read(trace, ''), 'the trace shows the requests')
        finally:
            hub.close()

    def check_secret(self, workdir, run):
        # The password is in no file the run wrote (bodies, records, trace) nor its output.
        for folder, _, files in os.walk(workdir):
            for file in files:
                with open(os.path.join(folder, file), 'rb') as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), file)
        self.assertNotIn(PASSWORD, run.stdout + run.stderr)

    def check_export(self, case, workdir, hub):
        absent = read(os.path.join(case, 'absent'))
        if absent:
            target = absent.strip().replace('@WORK@', workdir)
            self.assertFalse(os.path.exists(target))
            parent = os.path.dirname(target)
            if os.path.isdir(parent):
                self.assertEqual([], [n for n in os.listdir(parent)
                                      if os.path.basename(target) in n])
        golden = read(os.path.join(case, 'exported'))
        if golden is None:
            return
        path = os.path.join(workdir, 'export.xml')
        self.assertEqual(0o600, os.stat(path).st_mode & 0o777)
        text = read(path)
        self.assertEqual(golden.rstrip('\n'), text)
        self.assertFalse(text.startswith('\ufeff'))
        lint = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True)
        self.assertEqual(0, lint.returncode, lint.stderr)
        for reader in ('newwatch', 'alterwatch'):
            check = subprocess.run([FILE_TOOL, reader, path, EVENT_IDS], capture_output=True,
                                   text=True, env={**os.environ, 'QCLFILEPATH': MESSAGES})
            self.assertEqual(0, check.returncode, reader + ': ' + check.stdout)
        # Every value reads back as the hub holds it.
        row = ET.parse(path).getroot().find('ROW')
        name = row.findtext('SITNAME')
        hub_row = hub.columns("SELECT * FROM Y7SRV.TSITDESC WHERE SITNAME='%s'"
                              % name.replace("'", "''"))
        for element in row:
            if element.tag in hub_row and element.tag not in ('REEV_DAYS', 'REEV_TIME'):
                self.assertEqual(hub_row[element.tag], element.text or '', element.tag)

    def check_run(self, case, run, hub, workdir):
        shown = '\n' + run.stderr
        message = re.search(r'^opsctl: message request (.*)$', run.stderr, re.M)
        self.assertIsNotNone(message, shown)
        self.assertEqual(read(os.path.join(case, 'message')).rstrip('\n'),
                         message.group(1).replace(workdir, '@WORK@').replace(case, '@CASE@'),
                         shown)
        result = int(read(os.path.join(case, 'result')))
        self.assertEqual(result, run.returncode, shown)
        self.assertEqual(read(os.path.join(case, 'output'), ''), run.stdout, shown)

        bodies = hub.bodies()
        golden_dir = os.path.join(case, 'bodies')
        golden = sorted(os.listdir(golden_dir)) if os.path.isdir(golden_dir) else []
        self.assertEqual(len(golden), len(bodies), shown)
        for index, body in enumerate(bodies, 1):
            lint = subprocess.run(['xmllint', '--noout', '-'], input=body, text=True,
                                  capture_output=True)
            self.assertEqual(0, lint.returncode, body + lint.stderr)
            self.assertEqual(read(os.path.join(golden_dir, 'body-%d.xml' % index)).rstrip('\n'),
                             body, 'body %d' % index)
            self.assertNotIn(PASSWORD, body)

        after = read(os.path.join(case, 'after'))
        if after and hub.process.poll() is None:
            for block in after.split('? ')[1:]:
                lines = block.rstrip('\n').split('\n')
                self.assertEqual(lines[1:], hub.rows(lines[0]), lines[0])

        verdict = read(os.path.join(case, 'validation'))
        if verdict:
            check = subprocess.run([VALIDATE] + read(os.path.join(case, 'command')).replace('@WORK@', workdir).replace('@CASE@', case).splitlines(),
                                   capture_output=True, text=True, env={**os.environ, 'QCLFILEPATH': MESSAGES})
            expected = 0 if verdict.strip() == 'valid' else 1
            self.assertEqual(expected, check.returncode, check.stdout + check.stderr)

    def test_cases(self):
        names = sorted(n for n in os.listdir(CASES) if os.path.isdir(os.path.join(CASES, n))
                       and n.startswith(PART))
        self.assertTrue(names)
        for name in names:
            with self.subTest(case=name):
                self.run_case(name)

    def run_command(self, command, port, stdin='', logon='1', limit=None):
        env = environment(port, logon)
        return subprocess.run([OPSCTL] + command, input=stdin, capture_output=True, text=True,
                              timeout=60, env=env,
                              preexec_fn=(lambda: file_size_limit(limit)) if limit else None)

    def final(self, run):
        message = re.search(r'^opsctl: message request (.*)$', run.stderr, re.M)
        self.assertIsNotNone(message, run.stderr)
        return message.group(1)


class SituationCommands(CaseCommands):
    def test_definition_files(self):
        verdicts = read(os.path.join(FILES, 'verdicts')).splitlines()
        self.assertTrue(verdicts)
        for line in verdicts:
            if not line or line.startswith('#'):
                continue
            fields = line.split('\t')
            file, newwatch, alterwatch = fields[:3]
            for reader, verdict in (('newwatch', newwatch), ('alterwatch', alterwatch)):
                with self.subTest(file=file, reader=reader):
                    trace = os.path.join(self.work, 'check-%s-%s.trace' % (reader, file))
                    check = subprocess.run([FILE_TOOL, reader, os.path.join(FILES, file), EVENT_IDS],
                                           capture_output=True, text=True,
                                           env={**os.environ, 'QCLFILEPATH': MESSAGES,
                                                'QFN_RAS1': 'ERROR', 'QFN_TRACE_FILE': trace})
                    self.assertEqual(verdict, re.split('[: ]', check.stdout.strip())[0],
                                     check.stdout)
                    if verdict == 'refused':  # the reason is traced too
                        reason = check.stdout.strip()[len('refused: '):]
                        self.assertIn(reason, read(trace, ''), check.stdout)
                    if reader == 'newwatch' and len(fields) > 3:  # SITINFO as newwatch stores it
                        self.assertIn(' sitinfo=%s\n' % fields[3], check.stdout)

    def test_showwatch_code_page_943(self):
        # The description printed on a console of code page 943 is its text in 932.
        if shutil.which('uconv') is None:
            self.fail('uconv (icu-devtools) is needed to compare the console bytes')
        text = '\u65e5\u672c\u8a9e \uff71\uff72 disk'
        tables = read(os.path.join(CASES, 'showwatch_tables.sql'))
        tables += ("UPDATE Y7SRV.TSITDESC SET TEXT = '%s' WHERE SITNAME = 'Disk_Check';\n" % text)
        hub = Hub(self.work, tables, 'answer')
        try:
            env = environment(hub.port, '1')
            env.update({'OPSCTL_CODEPAGE': 'ibm-943', 'OPSCTL_LOCALE': 'ja_JP'})
            run = subprocess.run([OPSCTL, 'showwatch', '-s', 'Disk_Check'], capture_output=True,
                                 timeout=60, env=env)
        finally:
            hub.close()
        self.assertEqual(0, run.returncode, run.stderr)
        expected = subprocess.run(['uconv', '-f', 'utf-8', '-t', 'ibm-932'], input=text.encode(),
                                  capture_output=True, check=True).stdout
        self.assertTrue(expected)
        self.assertIn(b': ' + expected + b'\n', run.stdout)
        self.assertNotIn(text.encode(), run.stdout)

    def test_driver_shows_messages_from_their_catalogue(self):
        # The driver's usage, with no command loaded.
        for option in ('--help', '-?'):
            run = subprocess.run([OPSCTL, option], capture_output=True, text=True, timeout=10,
                                 env=environment('1', '1'))
            self.assertEqual(0, run.returncode, run.stderr)
            self.assertTrue(run.stdout.startswith('usage: opsctl <command> [options...]\n'),
                            run.stdout)
        # A finished command's message as its catalogue words it, "HP" the hub's address;
        # a message of the common catalogue likewise.
        hub = Hub(self.work, read(os.path.join(CASES, 'adminwatch_tables.sql')), 'answer')
        try:
            started = self.run_command(['adminwatch', '-o', 'start', '-t', 'lq'], hub.port)
            self.assertEqual('005I@S@1@HP', self.final(started))
            self.assertIn('The situations were started on the hub http://127.0.0.1:%s.\n'
                          % hub.port, started.stderr)
            self.assertNotIn('The situations', started.stdout)
        finally:
            hub.close()
        missing = self.run_command(['newwatch', '-s', 'New'], '1')
        self.assertEqual('001E@S', self.final(missing))
        self.assertIn('A situation name needs a base situation: give -b BASENAME with -s.\n',
                      missing.stderr)
        closed = self.run_command(['dropwatch', '-s', 'X', '-f'], hub.port)
        self.assertEqual('014E@C', self.final(closed))
        self.assertIn('The request to the hub failed.\n', closed.stderr)

    def test_scripted_driver(self):
        script = os.path.join(CASES, 'scripted_enumwatch.script')
        record = os.path.join(self.work, 'vectors')
        target = os.path.join(self.work, 'written')
        with open(os.path.join(self.work, 'script'), 'w') as out:
            out.write(read(script).replace('@TARGET@', target))
        env = {**os.environ, 'OPSCTL_SCRIPT': os.path.join(self.work, 'script'),
               'OPSCTL_RECORD': record}
        run = subprocess.run([OPSCTL, 'enumwatch', '-d', ','], capture_output=True, text=True,
                             env=env, timeout=10)
        self.assertEqual(3, run.returncode, run.stderr)
        self.assertEqual('Name,Type\nNT_Disk_Low,Windows OS\n', run.stdout)
        self.assertEqual('opsctl\tenumwatch\t-d\t,\n', read(record).replace(OPSCTL, 'opsctl'))
        self.assertEqual('written by the script\n', read(target))
        wrong = subprocess.run([OPSCTL, 'enumwatch', '-n'], capture_output=True, text=True,
                               env=env, timeout=10)
        self.assertEqual(99, wrong.returncode)
        self.assertEqual(2, len(read(record).splitlines()))

    # newwatch and alterwatch: what the commands make of their options and pairs before
    # the hub is asked for anything (nothing listens there).
    OPTION_CASES = [
        (['newwatch', '-b', 'Base'], '006E@S', 1),
        (['newwatch', '-i', 'f.xml', '-p', 'DESC=x'], '006E@S', 1),
        (['newwatch', '-i', 'f.xml', '-s', 'New'], '006E@S', 1),
        (['newwatch', '-s', 'New'], '001E@S', 1),
        (['newwatch', '-p', '-s', 'New', '-b', 'Base'], '002E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', '--basedon', 'Base'], '002E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', '=x'], '002E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'INTERVAL=1/240000'], '016E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'INTERVAL=1234/000000'], '016E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'RUNONSTART=maybe'], '024E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'FORMULA='], '022E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'COLOUR=red'], '019E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'SITINFO=SEV=Bad'], '027E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'SITINFO=TFWD=Q'], '028E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'SITINFO=COUNT=x'], '031E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'SITINFO=COLOUR=red'], '032E@S', 1),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'SITINFO=TDST=1'], '033E@S', 8),
        (['newwatch', '-s', 'New', '-b', 'Base', '-p', 'DESC=' + 'x' * 2049], '023E@S', 1),
        # Every pair is read: the eighth one is checked too.
        (['newwatch', '-s', 'New', '-b', 'Base', '-P', 'DESC=a', 'formula=b', 'INTERVAL=/001500',
          'RUNONSTART=Yes', 'ADVICE=c', 'ACTION=', 'SITINFO=SEV=Warning', 'DISTRIBUTION=a',
          'BOGUS=1'], '019E@S', 1),
        (['alterwatch', '-s', 'Sit', '-l', 'f.xml', '-p', 'DESC=x'], '006E@S', 1),
        (['alterwatch', '-p', 'DESC=x'], '006E@S', 1),
        (['alterwatch', '-s', 'Sit'], '001E@S', 1),
        (['alterwatch', '-s', 'Sit', '-p', 'SITINFO=COLOUR=red'], '026E@S', 1),
        (['alterwatch', '-s', 'Sit', '-p', 'INTERVAL=2/0030'], '016E@S', 1),
        (['alterwatch', '-l', 'f.xml', '-p', 'SITINFO=TDST=1'], '032E@S', 8),
        (['alterwatch', '-s', 'Sit', '-p', 'SITINFO=TDST=1'], '032E@S', 8),
    ]

    def test_options_and_pairs(self):
        hub = Hub(self.work, '', 'answer')
        hub.close()  # nothing listens: no case may need the hub
        for command, message, result in self.OPTION_CASES:
            if command[0] != PART:
                continue
            with self.subTest(command=' '.join(command)[:80]):
                run = self.run_command(command, hub.port)
                self.assertEqual((message, result), (self.final(run), run.returncode), run.stderr)
        if PART == 'newwatch':
            # An import path that is a FIFO is refused at once, not waited on.
            fifo = os.path.join(self.work, 'fifo.xml')
            os.mkfifo(fifo)
            run = self.run_command(['newwatch', '-i', fifo], hub.port)
            self.assertEqual(('011E@C@1@' + fifo, 9), (self.final(run), run.returncode))

    def local_file(self, name, text, mode=0o640):
        path = os.path.join(self.work, name)
        with open(path, 'w', encoding='utf-8') as out:
            out.write(text)
        os.chmod(path, mode)
        return path

    def readers_accept(self, path):
        for reader in ('newwatch', 'alterwatch'):
            check = subprocess.run([FILE_TOOL, reader, path, EVENT_IDS], capture_output=True,
                                   text=True, env={**os.environ, 'QCLFILEPATH': MESSAGES})
            self.assertEqual(0, check.returncode, reader + ': ' + check.stdout)
        lint = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True)
        self.assertEqual(0, lint.returncode, lint.stderr)

    def test_alterwatch_local(self):
        hub = Hub(self.work, '', 'answer')
        hub.close()  # a file is changed without the hub
        exported = read(os.path.join(FILES, 'exported.xml')).strip()
        odd = 'Free <&> \'q\' "d" ]]> end'
        path = self.local_file('sit.xml', exported)
        run = self.run_command(['alterwatch', '-l', path, '-p', 'INTERVAL=2/000030',
                                'DESC=' + odd, 'DISTRIBUTION=a&b,c', 'RUNONSTART=no'], hub.port)
        self.assertEqual(('008I@S@1@' + path, 0), (self.final(run), run.returncode), run.stderr)
        text = read(path)
        self.assertEqual(1, len(text.splitlines()))
        self.assertEqual(0o640, os.stat(path).st_mode & 0o777)
        self.assertEqual(['sit.xml'], [n for n in os.listdir(self.work) if n.startswith('sit')])
        self.assertIn('<TEXT><![CDATA[Free <&> \'q\' "d" ]]]]><![CDATA[> end]]></TEXT>', text)
        self.assertIn('<DISTRIBUTION>a&amp;b,c</DISTRIBUTION>', text)
        self.assertIn('<HUB></HUB>', text)  # an element without value stays empty
        self.readers_accept(path)
        before = [(e.tag, e.text or '') for e in ET.fromstring(exported).find('ROW')]
        after = [(e.tag, e.text or '') for e in ET.fromstring(text).find('ROW')]
        changed = {'TEXT': odd, 'REEV_DAYS': '2', 'REEV_TIME': '000030',
                   'DISTRIBUTION': 'a&b,c', 'AUTOSTART': '*NO'}
        self.assertEqual([(tag, changed.get(tag, value)) for tag, value in before], after)

        # Files refused: each is left as it was, with no file beside it.
        no_distribution = read(os.path.join(FILES, 'no_distribution.xml'))
        fifo = os.path.join(self.work, 'fifo.xml')
        os.mkfifo(fifo)
        link = os.path.join(self.work, 'link.xml')
        os.symlink(path, link)
        cases = [
            (self.local_file('short.xml', no_distribution), '007E@S', 6),
            (self.local_file('aes.xml', '{AES256:00ff}'), '025E@S@1@%s', 8),
            (self.local_file('empty.xml', ''), '021E@C@1@%s', 8),
            (self.local_file('broken.xml', '<TABLE><ROW>'), '010E@S@1@%s', 8),
            (os.path.join(self.work, 'none.xml'), '011E@C@1@%s', 9),
            (fifo, '011E@C@1@%s', 9),
            (link, '011E@C@1@%s', 9),
        ]
        for file, message, result in cases:
            with self.subTest(file=os.path.basename(file)):
                before = read(file) if os.path.isfile(file) and not os.path.islink(file) else None
                run = self.run_command(['alterwatch', '-l', file, '-p', 'DESC=x'], hub.port)
                expected = message % file if '%s' in message else message
                self.assertEqual((expected, result), (self.final(run), run.returncode),
                                 run.stderr)
                if before is not None:
                    self.assertEqual(before, read(file))
        self.assertTrue(os.path.islink(link))
        self.assertEqual(text, read(path))
        # A change that cannot be written leaves the file and no temporary file.
        run = self.run_command(['alterwatch', '-l', path, '-p', 'DESC=' + 'y' * 2000],
                               hub.port, limit=len(text) + 100)
        self.assertEqual(('013E@C', 8), (self.final(run), run.returncode), run.stderr)
        self.assertEqual(text, read(path))
        self.assertEqual(sorted(['sit.xml', 'short.xml', 'aes.xml', 'empty.xml', 'broken.xml',
                                 'fifo.xml', 'link.xml', 'tables.sql', 'record']),
                         sorted(os.listdir(self.work)))

    def test_values_round_trip(self):
        # Values with markup go out with showwatch -e, come back with newwatch -i, are changed
        # by alterwatch in the file and on the hub, and are shown again as they were given.
        tables = (read(os.path.join(CASES, 'newwatch_tables.sql')) +
                  "INSERT INTO Y7SRV.EVNTSERVER VALUES ('0', 'console0');\n")
        hub = Hub(self.work, tables, 'answer')
        try:
            original = hub.columns("SELECT * FROM Y7SRV.TSITDESC WHERE SITNAME='Odd_<&>''\"_Values'")
            first = os.path.join(self.work, 'first.xml')
            runs = [self.run_command(['showwatch', '-s', original['SITNAME'], '-e', first], hub.port)]
            copy = 'Odd_Copy_<&>\'"'
            text = read(first)
            self.assertIn('<SITNAME>Odd_&lt;&amp;&gt;\'"_Values</SITNAME>', text)
            with open(first, 'w', encoding='utf-8') as out:
                out.write(text.replace('<SITNAME>Odd_&lt;&amp;&gt;\'"_Values</SITNAME>',
                                       '<SITNAME>Odd_Copy_&lt;&amp;&gt;\'"</SITNAME>')
                          .replace('<DISTRIBUTION></DISTRIBUTION>',
                                   '<DISTRIBUTION>t&amp;1,t&lt;2</DISTRIBUTION>'))
            description = 'Desc <&> \'q\' "d" ]]> end'
            # No blank stands alone between two markup characters (see the README).
            advice = 'Advice ]]>now <&> \'q\' "d"'
            runs.append(self.run_command(['alterwatch', '-l', first, '-p',
                                          'DESC=' + description], hub.port))
            runs.append(self.run_command(['newwatch', '-i', first], hub.port))
            runs.append(self.run_command(['alterwatch', '-s', copy, '-f', '-p',
                                          'ADVICE=' + advice], hub.port))
            second = os.path.join(self.work, 'second.xml')
            runs.append(self.run_command(['showwatch', '-s', copy, '-e', second], hub.port))
            for run in runs:
                self.assertEqual(0, run.returncode, run.stderr)
                self.check_secret(self.work, run)
            stored = hub.columns("SELECT * FROM Y7SRV.TSITDESC WHERE SITNAME='%s'"
                                 % copy.replace("'", "''"))
            # newwatch stores SITINFO as the checks give it back: each entry ends in ';'.
            expected = dict(original, SITNAME=copy, TEXT=description, ADVISE=advice,
                            LSTUSRPRF='sysadmin', QIBCLASSID='5140',
                            SITINFO=original['SITINFO'] + ';')
            self.assertEqual(expected, stored)
            self.assertEqual(['t&1', 't<2'], hub.rows(
                "SELECT NODEL FROM Y7SRV.TOBJACCL WHERE OBJNAME='%s' ORDER BY rowid"
                % copy.replace("'", "''")))
            shown = ET.parse(second).getroot().find('ROW')
            for element in shown:
                if element.tag in stored and element.tag not in ('REEV_DAYS', 'REEV_TIME'):
                    self.assertEqual(stored[element.tag], element.text or '', element.tag)
            self.assertEqual('t&1,t<2', shown.findtext('DISTRIBUTION'))
            self.readers_accept(second)
            bodies = hub.bodies()
            self.assertTrue(bodies)
            for body in bodies:
                lint = subprocess.run(['xmllint', '--noout', '-'], input=body, text=True,
                                      capture_output=True)
                self.assertEqual(0, lint.returncode, body + lint.stderr)
        finally:
            hub.close()


if __name__ == '__main__':
    parts = {command: ['SituationCommands.test_cases'] for command in
             ('dropwatch', 'enumwatch', 'adminwatch', 'showwatch', 'newwatch', 'alterwatch')}
    parts['newwatch'].append('SituationCommands.test_options_and_pairs')
    parts['alterwatch'] += ['SituationCommands.test_options_and_pairs',
                            'SituationCommands.test_alterwatch_local']
    parts['files'] = ['SituationCommands.test_definition_files',
                      'SituationCommands.test_showwatch_code_page_943',
                      'SituationCommands.test_driver_shows_messages_from_their_catalogue',
                      'SituationCommands.test_scripted_driver']
    parts['roundtrip'] = ['SituationCommands.test_values_round_trip']
    part_runner.run(sys.modules[__name__], parts, PART)
