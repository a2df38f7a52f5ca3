#!/usr/bin/env python3
"""The take-action definition commands end to end: each run goes through the driver double
(in the mode that keeps the step flags) against the SOAP-hub double, whose tables are those
of tests/fixtures/soaphub and tests/fixtures/cli/actions/hub_tables.sql.

A case of tests/fixtures/cli/actions/<case>/ holds: command (one entry a line), stdin
("pty" beside it: typed on a pseudo-terminal through script(1)), tables.sql (rows added),
answers (scripted answers, the double's --answers form), mode ("closed": nothing listens),
statements (the statements the hub must receive, as it reads them, one a line), output
(standard output), message (the final message request), result, and after (queries run on
the hub afterwards: "? SQL" then the rows it must answer, columns joined by "|").
"@SECONDS@" in statements and after stands for a number of seconds since 1970 that lies
within the run.

The message tables of the three commands are tables of cases below.

The shipped validation files' verdicts on command lines are a table too.

Usage: action_commands_test.py OPSCTL PLUGINS MESSAGES SOURCE VALIDATE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import xml.etree.ElementTree as ET

OPSCTL, PLUGINS, MESSAGES, SOURCE, VALIDATE = sys.argv[1:6]
FIXTURES = os.path.join(SOURCE, 'tests', 'fixtures')
CASES = os.path.join(FIXTURES, 'cli', 'actions')
HUB = os.path.join(SOURCE, 'tests', 'peers', 'soaphub', 'soaphub.py')
PASSWORD = 'pw-Secret-188'


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding='utf-8') as f:
        return f.read()


TOLD = 'The hub did not carry out the request: '


def split_told(stdout):
    """The output without the lines that tell the hub's reason for a failure (each shown
    after an empty line), and those reasons."""
    told = re.findall('^' + re.escape(TOLD) + '(.*)$', stdout, re.M)
    return re.sub('\n' + re.escape(TOLD) + '.*\n', '', stdout), told


class Hub:
    def __init__(self, workdir, tables='', answers='', mode='answer'):
        path = os.path.join(workdir, 'tables.sql')
        with open(path, 'w', encoding='utf-8') as out:
            for part in (os.path.join(FIXTURES, 'soaphub', 'hub_tables.sql'),
                         os.path.join(CASES, 'hub_tables.sql')):
                out.write(read(part) + '\n')
            out.write(tables)
        script = os.path.join(workdir, 'answers')
        with open(script, 'w', encoding='utf-8') as out:
            out.write(answers)
        self.record = os.path.join(workdir, 'record')
        os.mkdir(self.record)
        self.process = subprocess.Popen(
            [sys.executable, '-u', HUB, '--tables', path, '--dialect',
             os.path.join(FIXTURES, 'hub_dialect.txt'), '--record', self.record, '--answers',
             script, '--mode', mode], stdout=subprocess.PIPE, text=True)
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            raise RuntimeError('the SOAP-hub double did not start')

    def bodies(self):
        names = sorted((n for n in os.listdir(self.record) if n.startswith('body-')),
                       key=lambda n: int(re.findall(r'\d+', n)[0]))
        return [read(os.path.join(self.record, n)) for n in names]

    def rows(self, sql):
        body = ('<JQ_Export><filename>a</filename><request><JQ_Get><userid>check</userid>'
                '<password></password><table>t</table><sql>%s</sql></JQ_Get></request>'
                '</JQ_Export>' % sql.replace('&', '&amp;').replace('<', '&lt;')).encode('utf-8')
        request = urllib.request.Request('http://127.0.0.1:%s///malvo/soap' % self.port, body)
        with urllib.request.urlopen(request, timeout=10) as answer:
            rows = [row for row in ET.fromstring(answer.read()).iter()
                    if row.tag.rsplit('}', 1)[-1] == 'ROW']
        return ['|'.join(c.text or '' for c in row) for row in rows]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process.stdout.close()


class Run:
    """One finished run: its output, final message, result, the statements the hub got
    (as it reads them) and the answers to the queries asked afterwards."""


class ActionCommands(unittest.TestCase):
    def setUp(self):
        for tool in ('xmllint', 'script'):
            if shutil.which(tool) is None:
                self.fail('%s is not installed (scripts/packages.txt)' % tool)
        self.work = tempfile.mkdtemp(prefix='actions-')
        self.runs = 0

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_command(self, command, stdin='', tables='', answers='', mode='answer', logon='1',
                    pty=False, after=(), settings=None):
        self.runs += 1
        workdir = os.path.join(self.work, 'run-%d' % self.runs)
        os.mkdir(workdir)
        hub = Hub(workdir, tables, answers, 'answer' if mode == 'closed' else mode)
        if mode == 'closed':
            hub.close()
        outcome = Run()
        try:
            env = dict(os.environ)
            env.update({'OPSCTL_PLUGINS': PLUGINS, 'OPSCTL_PORT': hub.port,
                        'OPSCTL_USER': 'sysadmin', 'OPSCTL_PASSWORD': PASSWORD,
                        'OPSCTL_LOGON': logon, 'QCLFILEPATH': MESSAGES, 'OPSCTL_STEP': 'kept',
                        'QOP_REQUESTTIMEOUT': '10', 'LANG': 'C.UTF-8', 'QFN_RAS1': 'ERROR',
                        'QFN_TRACE_FILE': os.path.join(workdir, 'trace.log')})
            env.update(settings or {})
            env.pop('OPSCTL_SCRIPT', None)
            argv = [os.fsencode(OPSCTL)] + [w if isinstance(w, bytes) else w.encode('utf-8')
                                             for w in command]
            outcome.start = int(time.time())
            if pty:
                env['ACTIONS_STDERR'] = os.path.join(workdir, 'stderr')
                shell = ' '.join("'%s'" % os.fsdecode(w).replace("'", "'\\''") for w in argv)
                run = subprocess.run(['script', '-qfec', shell + ' 2>"$ACTIONS_STDERR"',
                                      '/dev/null'], input=stdin.encode(), capture_output=True,
                                     timeout=60, env=env)
                run.stderr = read(env['ACTIONS_STDERR'], '').encode()
            else:
                run = subprocess.run(argv, input=stdin.encode(), capture_output=True,
                                     timeout=60, env=env)
            outcome.end = int(time.time())
            # The hub's reasons for failures (common message 040E) are kept apart from
            # what the command printed.
            outcome.stdout, outcome.told = split_told(run.stdout.decode('utf-8', 'replace'))
            outcome.stderr = run.stderr.decode('utf-8', 'replace')
            outcome.result = run.returncode
            message = re.search(r'^opsctl: message request (.*)$', outcome.stderr, re.M)
            self.assertIsNotNone(message, outcome.stderr)
            outcome.message = message.group(1)
            bodies = hub.bodies()
            outcome.after = [hub.rows(sql) for sql in after] if mode != 'closed' else []
        finally:
            hub.close()
        outcome.statements = []
        for body in bodies:
            lint = subprocess.run(['xmllint', '--noout', '-'], input=body, text=True,
                                  capture_output=True)
            self.assertEqual(0, lint.returncode, body + lint.stderr)
            root = ET.fromstring(body)
            outcome.statements += [sql.text or '' for sql in root.iter('sql')]
        outcome.affinity_requests = sum(1 for b in bodies if b.startswith('<JQ_Affinity>'))
        outcome.bodies = bodies
        outcome.trace = read(os.path.join(workdir, 'trace.log'), '')
        self.check_secret(workdir, outcome)
        return outcome

    def check_secret(self, workdir, outcome):
        # The password is in no file the run wrote (bodies, records, trace) nor its output.
        for folder, _, files in os.walk(workdir):
            for file in files:
                with open(os.path.join(folder, file), 'rb') as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), file)
        self.assertNotIn(PASSWORD, outcome.stdout + outcome.stderr)

    def assert_lines(self, golden, found, outcome, what):
        """Golden lines against found ones; @SECONDS@ matches a time within the run."""
        self.assertEqual(len(golden), len(found), '%s\n%s' % (what, '\n'.join(found)))
        for expected, line in zip(golden, found):
            pattern = '^' + re.escape(expected).replace('@SECONDS@', r'(\d+)') + '$'
            match = re.match(pattern, line)
            self.assertIsNotNone(match, '%s:\n%s\n%s' % (what, expected, line))
            for seconds in match.groups():
                self.assertTrue(outcome.start <= int(seconds) <= outcome.end, line)

    def run_case(self, name):
        case = os.path.join(CASES, name)
        after = read(os.path.join(case, 'after'))
        blocks = [b.rstrip('\n').split('\n') for b in after.split('? ')[1:]] if after else []
        outcome = self.run_command(
            read(os.path.join(case, 'command')).splitlines(),
            read(os.path.join(case, 'stdin'), ''), read(os.path.join(case, 'tables.sql'), ''),
            read(os.path.join(case, 'answers'), ''),
            (read(os.path.join(case, 'mode')) or 'answer').strip(),
            pty=os.path.exists(os.path.join(case, 'pty')), after=[b[0] for b in blocks])
        shown = '\n' + outcome.stdout + outcome.stderr
        self.assertEqual(read(os.path.join(case, 'message')).rstrip('\n'), outcome.message, shown)
        self.assertEqual(int(read(os.path.join(case, 'result'))), outcome.result, shown)
        self.assert_lines((read(os.path.join(case, 'statements')) or '').splitlines(),
                          outcome.statements, outcome, 'statements')
        output = read(os.path.join(case, 'output'), '')
        if os.path.exists(os.path.join(case, 'pty')):
            typed = outcome.stdout.replace('\r\n', '\n')
            for line in output.splitlines():
                self.assertIn(line, typed)
        else:
            self.assertEqual(output, outcome.stdout, shown)
        for block, rows in zip(blocks, outcome.after):
            self.assert_lines(block[1:], rows, outcome, block[0])

    def test_cases(self):
        names = sorted(n for n in os.listdir(CASES) if os.path.isdir(os.path.join(CASES, n)))
        self.assertTrue(names)
        for name in names:
            with self.subTest(case=name):
                self.run_case(name)

    # The message tables: command line, console input, hub mode and logon, then the final
    # message request, the result and the number of statements and affinity requests sent.
    MESSAGES_TABLE = [
        # newtask
        (['newtask', '-n', 'A', '-t', 'lq', '-p', 'CMD=x'], 'answer', '0', '001E@S', 2, 0, 0),
        (['newtask', '-t', 'lq', '-p', 'CMD=x'], 'answer', '1', '002E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-d', 'Linux Logs', '-p', 'CMD=x'], 'answer', '1', '006E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-p', 'CMD=x'], 'answer', '1', '003E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lq'], 'answer', '1', '004E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lq', '-p', 'CMD'], 'answer', '1', '005E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lq', '-p', 'CMD=x', 'OWNER=me'], 'answer', '1', '007E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lq', '-p', 'DESC=a'], 'answer', '1', '008E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lq', '-p', '=x', 'DESC=a'], 'answer', '1', '008E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-t', 'l', '-p', 'CMD=x'], 'answer', '1', '010E@S@1@l', 9, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lqx', '-p', 'CMD=x'], 'answer', '1', '010E@S@1@lqx', 9, 0, 0),
        (['newtask', '-n', 'A', '-t', 'nt', '-p', 'CMD=x'], 'answer', '1', '010E@S@1@nt', 9, 0, 1),
        (['newtask', '-n', 'A', '-t', 'lq', '-p', 'CMD='], 'answer', '1', '012E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lq', '-p', 'CMD=x', 'KEY='], 'answer', '1', '013E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lq', '-p', 'CMD=x'], 'closed', '1', '014E@C', 4, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lq', '-d', 'No Such', '-p', 'CMD=x'], 'answer', '1',
         '015E@S@1@No Such', 9, 0, 2),
        (['newtask', '-n', 'A', '-t', 'ux', '-d', 'Linux Logs', '-p', 'CMD=x'], 'answer', '1',
         '016E@S@2@Linux Logs@ux', 9, 0, 2),
        (['newtask', '-n', 'Once', '-t', 'ux', '-p', 'CMD=x'], 'answer', '1',
         '009E@S@2@Once@HP', 10, 1, 1),
        (['newtask', '-n', 'A', '-t', 'ux', '-p', 'CMD=x', 'KEY=K_ONCE'], 'answer', '1',
         '011E@S@2@K_ONCE@HP', 10, 2, 1),
        # A command text over 2,047 bytes, or not UTF-8, is refused before anything is sent.
        (['newtask', '-n', 'A', '-t', 'ux', '-p', 'CMD=' + 'x' * 2048], 'answer', '1', '099E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'ux', '-p', 'CMD=' + '"' * 1024], 'answer', '1', '099E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'ux', '-p', b'CMD=caf\xe9'], 'answer', '1', '099E@S', 6, 0, 0),
        # A value that is not UTF-8 would make a body that is not XML: it is not sent.
        (['newtask', '-n', b'A\x99', '-t', 'ux', '-p', 'CMD=x'], 'answer', '1', '099E@S', 6, 0, 1),
        (['droptask', '-n', b'\xff', '-f'], 'answer', '1', '099E@S', 6, 0, 0),
        (['altertask', '-n', 'Once', '-f', '-p', b'DESC=\xef\xbf\xbe'], 'answer', '1', '099E@S', 6, 1, 0),
        # A name that makes the statement too long for the request buffer is not sent.
        (['newtask', '-n', 'N' * 70000, '-t', 'ux', '-p', 'CMD=x'], 'answer', '1', '099E@S', 6, 0, 1),
        # altertask
        (['altertask', '-n', 'Once', '-p', 'DESC=x'], 'answer', '0', '001E@S', 2, 0, 0),
        (['altertask', '-p', 'DESC=x'], 'answer', '1', '002E@S', 1, 0, 0),
        (['altertask', '-n', 'Once'], 'answer', '1', '003E@S', 1, 0, 0),
        (['altertask', '-n', 'Once', '-p'], 'answer', '1', '003E@S', 1, 0, 0),
        (['altertask', '-n', 'Once', '-d', 'Linux Logs', '-p', 'DESC=x'], 'answer', '1', '004E@S', 1, 0, 0),
        (['altertask', '-n', 'Gone', '-p', 'DESC=x'], 'answer', '1', '005E@S@2@Gone@HP', 9, 1, 0),
        (['altertask', '-n', 'Once', '-t', 'nt', '-p', 'DESC=x'], 'answer', '1', '006E@S@1@nt', 9, 0, 1),
        (['altertask', '-n', 'Once', '-t', 'ux', '-d', 'No Such', '-p', 'DESC=x'], 'answer', '1',
         '007E@S@1@No Such', 9, 0, 2),
        (['altertask', '-n', 'Twice', '-p', 'DESC=x'], 'answer', '1', '008E@S@1@Twice', 10, 1, 0),
        (['altertask', '-n', 'Once', '-t', 'lq', '-p', 'DESC=x'], 'answer', '1', '009E@S@2@Once@lq', 9, 1, 1),
        (['altertask', '-n', 'Once', '-t', 'ux', '-d', 'Linux Logs', '-p', 'DESC=x'], 'answer', '1',
         '010E@S@2@Linux Logs@ux', 9, 0, 2),
        (['altertask', '-p', 'DESC'], 'answer', '1', '011E@S', 6, 0, 0),
        (['altertask', '-n', 'Once', '-p', 'KEY=x'], 'answer', '1', '012E@S', 6, 0, 0),
        (['altertask', '-n', 'Once', '-p', 'CMD='], 'answer', '1', '013E@S', 6, 0, 0),
        (['altertask', '-n', 'Once', '-p', 'DESC=x'], 'closed', '1', '014E@C', 4, 0, 0),
        (['altertask', '-n', 'Once', '-p', 'DESC=x'], 'fault', '1', '015E@S', 7, 1, 0),
        (['altertask', '-n', 'Twice', '-t', 'lq', '-d', 'Linux Logs', '-p', 'DESC=x'], 'answer', '1',
         '021E@S@2@Twice@Linux Logs', 9, 1, 2),
        (['altertask', '-n', 'Once', '-p', 'CMD=' + 'x' * 2048], 'answer', '1', '099E@S', 6, 0, 0),
        (['altertask', '-n', 'Once', '-p', 'DESC=' + '<' * 600], 'answer', '1', '099E@S', 6, 0, 0),
        # droptask
        (['droptask', '-n', 'Once'], 'answer', '0', '001E@S', 2, 0, 0),
        (['droptask', '-t', 'ux'], 'answer', '1', '002E@S', 1, 0, 0),
        (['droptask', '-n', 'Once', '-d', 'UNIX Server'], 'answer', '1', '003E@S', 1, 0, 0),
        # An option as the last entry has no value; a value that is an option's form is
        # read as that option too (here: a name "-f", and the force option).
        (['droptask', '-f', '-n'], 'answer', '1', '002E@S', 1, 0, 0),
        (['droptask', '-n', '-f'], 'answer', '1', '004E@S@2@-f@HP', 9, 1, 0),
        (['droptask', '-n', 'Gone', '-f'], 'answer', '1', '004E@S@2@Gone@HP', 9, 1, 0),
        # An "@" of a name does not split the message request.
        (['droptask', '-n', 'a@b', '-f'], 'answer', '1', '004E@S@2@a\uff20b@HP', 9, 1, 0),
        (['droptask', '-n', 'Once', '-t', 'nt'], 'answer', '1', '005E@S@1@nt', 9, 0, 1),
        (['droptask', '-n', 'Once', '-t', 'ux', '-d', 'No Such'], 'answer', '1', '006E@S@1@No Such', 9, 0, 2),
        (['droptask', '-n', 'Twice', '-f'], 'answer', '1', '007E@S@1@Twice', 10, 1, 0),
        (['droptask', '-n', 'Once', '-t', 'lq'], 'answer', '1', '008E@S@2@Once@lq', 9, 1, 1),
        (['droptask', '-n', 'Once', '-t', 'ux', '-d', 'Linux Logs'], 'answer', '1',
         '009E@S@2@Linux Logs@ux', 9, 0, 2),
        (['droptask', '-n', 'Once', '-f'], 'fault', '1', '010E@S', 7, 1, 0),
        (['droptask', '-n', 'Once', '-f'], 'closed', '1', '014E@C', 4, 0, 0),
        (['droptask', '-n', 'Twice', '-t', 'lq', '-d', 'Linux Logs'], 'answer', '1',
         '017E@S@2@Twice@Linux Logs', 9, 1, 2),
    ]

    def test_message_tables(self):
        for command, mode, logon, message, result, statements, affinities in self.MESSAGES_TABLE:
            shown_command = [w if isinstance(w, bytes) else w[:40] for w in command]
            with self.subTest(command=shown_command, mode=mode):
                outcome = self.run_command(command, mode=mode, logon=logon)
                shown = '\n' + outcome.stdout + outcome.stderr
                self.assertEqual(message, outcome.message, shown)
                self.assertEqual(result, outcome.result, shown)
                self.assertEqual(statements, len(outcome.statements), outcome.statements)
                self.assertEqual(affinities, outcome.affinity_requests, shown)

    # Command lines and the validation file's verdict: 0 valid, 1 refused.
    VALIDATION_TABLE = [
        (['newtask', '-n', 'A', '-t', 'lq', '-d', 'Linux Logs', '-p', 'CMD=x', 'DESC=y'], 0),
        (['newtask', '--name', 'A', '--type', 'lq', '--properties', 'CMD=x', 'KEY=k'], 0),
        (['newtask', '-n', 'A', '-t'], 1),
        (['newtask', '-n', 'A', '-t', 'lq', '-x'], 1),
        (['altertask', '-n', 'A', '-t', 'lq', '-f', '--property', 'DESC=x'], 0),
        (['altertask', '-n', 'A', '-p'], 1),
        (['droptask', '-n', 'A', '-t', 'lq', '-d', 'Linux Logs', '--force'], 0),
        (['droptask', '-n', 'A', '-p', 'DESC=x'], 1),
    ]

    # Each take-action command against a hub whose answers are no XML: the command's own
    # failure message (never "not found", "invalid" or "none") and the hub's reason.
    FAILING_HUBS_TABLE = [
        (['newtask', '-n', 'A', '-t', 'lq', '-p', 'CMD=x'], '014E@C', 4),
        (['newtask', '-n', 'A', '-t', 'ux', '-d', 'Linux Logs', '-p', 'CMD=x'], '014E@C', 4),
        (['altertask', '-n', 'Once', '-p', 'DESC=x'], '015E@S', 7),
        (['altertask', '-n', 'Once', '-t', 'lq', '-p', 'DESC=x'], '014E@C', 4),
        (['droptask', '-n', 'Once', '-f'], '010E@S', 7),
        (['droptask', '-n', 'Once', '-t', 'ux', '-d', 'Linux Logs'], '014E@C', 4),
        (['showtask', '-n', 'act'], '010E@S', 7),
        (['showtask', '-n', 'act', '-t', 'lq'], '014E@C', 4),
        (['enumtask'], '005E@S', 7),
        (['enumtask', '-t', 'lq'], '014E@C', 4),
        (['firetask', '-n', 'act', '-m', 'sysA'], '030E@S', 7),
    ]

    def test_failing_hubs(self):
        for command, message, result in self.FAILING_HUBS_TABLE:
            for mode in ('badxml', 'http500'):
                with self.subTest(command=command, mode=mode):
                    outcome = self.run_command(command, mode=mode)
                    self.assertEqual((message, result), (outcome.message, outcome.result),
                                     outcome.stdout + outcome.stderr)
                    self.assertTrue(outcome.told, outcome.stdout)
                    for told in outcome.told:
                        self.assertIn("the hub's answer is not XML", told)
                        if mode == 'http500':
                            self.assertIn('Internal Server Error', told)

    def test_validation_files(self):
        env = dict(os.environ, QCLFILEPATH=MESSAGES)
        for command, verdict in self.VALIDATION_TABLE:
            with self.subTest(command=command):
                check = subprocess.run([VALIDATE] + command, capture_output=True, text=True,
                                       env=env, timeout=30)
                self.assertEqual(verdict, check.returncode, check.stdout + check.stderr)
                if verdict == 0:
                    self.assertEqual('%s@%s' % (command[0], command[0]), check.stdout.strip())

    def test_key_generation_gives_up(self):
        # A hub that holds every key: five generated keys, a second apart, then 017E.
        answers = "?~ SELECT KEY FROM Y7SRV.CCT WHERE KEY = 'CLI_\\d+'\nKEY\nCLI_taken\n"
        started = time.monotonic()
        outcome = self.run_command(['newtask', '-n', 'A', '-t', 'ux', '-p', 'CMD=x'],
                                   answers=answers, after=["SELECT NAME FROM Y7SRV.CCT WHERE NAME='A'"])
        elapsed = time.monotonic() - started
        self.assertEqual('017E@S', outcome.message, outcome.stderr)
        self.assertEqual(7, outcome.result)
        keys = [re.search(r"'(CLI_\d+)'", s).group(1) for s in outcome.statements[1:]]
        self.assertEqual(5, len(keys), outcome.statements)
        self.assertEqual(len(keys), len(set(keys)), 'a new key each try')
        self.assertLess(elapsed, 6.0)
        self.assertEqual([[]], outcome.after, 'nothing inserted')


VIEW_TABLES = read(os.path.join(CASES, 'view_and_run_tables.sql'))
EXECUTE = 'SELECT ORIGINNODE, RESULT, MESSAGE FROM Y7SRV.CLACTRMT'


def results(*answers):
    """Scripted answers of the execution requests: (thru-node, system, RESULT[, delay])."""
    script = ''
    for answer in answers:
        thru, system, result = answer[:3]
        script += '?~ %s AT \\(%s\\) .*\n' % (re.escape(EXECUTE), re.escape("'%s'" % thru))
        if len(answer) > 3:
            script += '! delay %s\n' % answer[3]
        script += 'ORIGINNODE|RESULT|MESSAGE\n%s|%s|done\n' % (system, result)
    return script


def executions(outcome):
    """(thru-node, system, command text, user) of each execution request, in order."""
    found = []
    for sql in outcome.statements:
        if not sql.startswith(EXECUTE):
            continue
        match = re.match(re.escape(EXECUTE) + r" AT \('((?:[^']|'')*)'\) WHERE \(ACTSECURE = "
                         r"'((?:[^']|'')*)'\) AND \(CLCMD = '((?:[^']|'')*)'\) AND \(ORIGINNODE = "
                         r"'((?:[^']|'')*)'\) AND SYSTEM\.PARMA\(\"TIMEOUT\",\"600\",3\)$", sql)
        if match is None:
            raise AssertionError('not an execution request: ' + sql)
        thru, user, command, system = (g.replace("''", "'") for g in match.groups())
        found.append((thru, system, command, user))
    return found


class ViewListAndRun(ActionCommands):
    """showtask, enumtask and firetask against the hub double with the tables of
    view_and_run_tables.sql. The runs are those of ActionCommands; its own tests are not
    repeated here."""
    test_cases = test_validation_files = test_key_generation_gives_up = None
    test_failing_hubs = None

    def run_view(self, command, **kwargs):
        kwargs['tables'] = VIEW_TABLES + kwargs.get('tables', '')
        return self.run_command(command, **kwargs)

    # Command line, console input, hub mode, scripted answers, then the final message
    # request, the result and the number of execution requests sent.
    MESSAGES_TABLE = [
        # showtask
        (['showtask', '-n', 'act'], '', 'answer', '0', '', '001E@S', 2, 0),
        (['showtask', '-t', 'xx'], '', 'answer', '1', '', '002E@S', 1, 0),
        (['showtask'], '', 'answer', '1', '', '002E@S', 1, 0),
        (['showtask', '-n', 'act', '-d', 'Web Agent'], '', 'answer', '1', '', '003E@S', 1, 0),
        (['showtask', '-n', 'Gone'], '', 'answer', '1', '', '004E@S@2@Gone@HP', 9, 0),
        (['showtask', '-n', 'act', '-t', 'nt'], '', 'answer', '1', '', '005E@S@1@nt', 9, 0),
        (['showtask', '-n', 'act', '-t', 'xx', '-d', 'No Such'], '', 'answer', '1', '',
         '006E@S@1@No Such', 9, 0),
        (['showtask', '-n', 'Dup'], '', 'answer', '1', '', '007E@S@1@Dup', 10, 0),
        (['showtask', '-n', 'act', '-t', 'lq'], '', 'answer', '1', '', '008E@S@2@act@lq', 9, 0),
        (['showtask', '-n', 'act', '-t', 'ux', '-d', 'Web Agent'], '', 'answer', '1', '',
         '009E@S@2@Web Agent@ux', 9, 0),
        (['showtask', '-n', 'act'], '', 'fault', '1', '', '010E@S', 7, 0),
        (['showtask', '-n', 'act'], '', 'closed', '1', '', '014E@C', 4, 0),
        (['showtask', '-n', 'Dup', '-t', 'lq', '-d', 'Linux Logs'], '', 'answer', '1', '',
         '015E@S@2@Dup@Linux Logs', 9, 0),
        # The view's select finds no row any more: the look-up's code.
        (['showtask', '-n', 'act'], '', 'answer', '1',
         "? SELECT NAME, AFFINITIES, DESC, CMD, KEY FROM Y7SRV.CCT WHERE NAME = 'act' AND "
         "(AFFINITIES LIKE '70000000000000000000000000000000')\nNAME\n", '004E@S@2@act@HP', 9, 0),
        # enumtask
        (['enumtask'], '', 'answer', '0', '', '001E@S', 2, 0),
        (['enumtask', '-t'], '', 'answer', '1', '', '', 0, 0),
        (['enumtask', '-t', 'nt', 'q'], '', 'answer', '1', '', '002E@S@1@nt,q', 9, 0),
        (['enumtask', '-t', 'nt', '--types', 'q'], '', 'answer', '1', '', '002E@S@1@nt,q', 9, 0),
        (['enumtask', '-t', 'lq'], '', 'answer', '1', '', '003E@S', 9, 0),
        (['enumtask'], '', 'answer', '1',
         '? SELECT NAME, AFFINITIES FROM Y7SRV.CCT ORDER BY AFFINITIES\nNAME|AFFINITIES\n',
         '004E@S@1@HP', 9, 0),
        (['enumtask'], '', 'answer', '1',
         '? SELECT NAME, AFFINITIES FROM Y7SRV.CCT ORDER BY AFFINITIES\nNAME|AFFINITIES\n'
         '|70000000000000000000000000000000\n', '004E@S@1@HP', 9, 0),
        (['enumtask'], '', 'fault', '1', '', '005E@S', 7, 0),
        (['enumtask', '-t', 'xx'], '', 'closed', '1', '', '014E@C', 4, 0),
        # firetask
        (['firetask', '-n', 'act', '-m', 'sysA'], '', 'answer', '0', '', '001E@S', 2, 0),
        (['firetask', '-m', 'sysA'], '', 'answer', '1', '', '002E@S', 1, 0),
        (['firetask', '-n', 'act'], '', 'answer', '1', '', '003E@S', 1, 0),
        (['firetask', '-n', 'act', '-m'], '', 'answer', '1', '', '003E@S', 1, 0),
        (['firetask', '-n', 'act', '-m', 'sysA', '-d', 'Web Agent'], '', 'answer', '1', '',
         '004E@S', 1, 0),
        (['firetask', '-n', 'Gone', '-m', 'sysA'], '', 'answer', '1', '', '005E@S@2@Gone@HP', 9, 0),
        (['firetask', '-n', 'act', '-t', 'x', '-m', 'sysA'], '', 'answer', '1', '', '006E@S@1@x', 9, 0),
        (['firetask', '-n', 'act', '-t', 'xxx', '-m', 'sysA'], '', 'answer', '1', '', '006E@S@1@xxx', 9, 0),
        (['firetask', '-n', 'act', '-t', 'xx', '-d', 'No Such', '-m', 'sysA'], '', 'answer', '1',
         '', '007E@S@1@No Such', 9, 0),
        (['firetask', '-n', 'act', '-t', 'lq', '-m', 'sysA'], '', 'answer', '1', '', '008E@S@2@act@lq', 9, 0),
        (['firetask', '-n', 'act', '-t', 'ux', '-d', 'Web Agent', '-m', 'sysA'], '', 'answer', '1',
         '', '009E@S@2@Web Agent@ux', 9, 0),
        (['firetask', '-n', 'Dup', '-m', 'sysA'], '', 'answer', '1', '', '010E@S@1@Dup', 10, 0),
        # Offline, unknown, and differing in case only: not valid.
        (['firetask', '-n', 'act', '-m', 'sysOff', 'SYSA', 'nowhere'], '', 'answer', '1', '',
         '011E@S', 9, 0),
        (['firetask', '-n', 'Anywhere', '-m', 'sysA'], '', 'answer', '1', '', '012E@S@1@Anywhere', 9, 0),
        # The command-text select without a row.
        (['firetask', '-n', 'act', '-m', 'sysA', '-c', 'value=x,y'], '', 'answer', '1',
         "? SELECT CMD FROM Y7SRV.CCT WHERE NAME = 'act' AND AFFINITIES LIKE "
         "'70000000000000000000000000000000'\nCMD\n", '013E@S', 9, 0),
        (['firetask', '-n', 'act', '-m', 'sysA'], '', 'closed', '1', '', '014E@C', 4, 0),
        (['firetask', '-n', 'act', '-m', 'sysA', '-c', 'x'], '', 'answer', '1', '', '015E@S', 6, 0),
        (['firetask', '-n', 'act', '-m', 'sysA', '-c', 'values=x'], '', 'answer', '1', '', '016E@S', 6, 0),
        (['firetask', '-n', 'act', '-m', 'sysA', '-c', 'VALUE='], '', 'answer', '1', '', '017E@S', 6, 0),
        (['firetask', '-n', 'plainact', '-m', 'sysA', '-c', 'value=x'], '', 'answer', '1', '',
         '018E@S', 6, 0),
        (['firetask', '-n', 'act', '-m', 'sysA', '-c', 'value=x'], '', 'answer', '1', '', '019E@S', 6, 0),
        # -c as the last entry: present, with no values.
        (['firetask', '-n', 'act', '-m', 'sysA', '-c'], '', 'answer', '1', '', '019E@S', 6, 0),
        (['firetask', '-n', 'act', '-m', 'sysA', '-c', 'value=x,y,z'], '', 'answer', '1', '',
         '020E@S', 6, 0),
        (['firetask', '-n', 'act', '-m', 'sysA'], '', 'fault', '1', '', '030E@S', 7, 0),
        # An answer with neither rows nor the table's end is an exception, not "no rows".
        (['firetask', '-n', 'act', '-m', 'sysA'], '', 'badxml', '1', '', '030E@S', 7, 0),
        (['firetask', '-n', 'act', '-m', 'sysA'], '', 'answer', '1',
         '?~ SELECT NODE FROM Y7SRV\\.INODESTS .*\n! fault\n', '030E@S', 7, 0),
        (['firetask', '-n', 'Dup', '-t', 'lq', '-d', 'Linux Logs', '-m', 'sysA'], '', 'answer', '1',
         '', '031E@S@2@Dup@Linux Logs', 9, 0),
        # A completed command past the request limit: nothing runs.
        (['firetask', '-n', 'act', '-m', 'sysA', '-c', 'value=%s,y' % ('x' * 70000)], '', 'answer',
         '1', '', '099E@S', 6, 0),
        # The end of input while a value is typed: nothing runs, no message.
        (['firetask', '-n', 'act', '-m', 'sysA'], 'x', 'answer', '1', '', '', 1, 0),
        # The values are checked before the choice among several of one name and type.
        (['firetask', '-n', 'Twice', '-t', 'lq', '-m', 'sysA', '-c', 'x'], '', 'answer', '1', '',
         '015E@S', 6, 0),
        # The end of input at the choice among several of one name and type.
        (['firetask', '-n', 'Twice', '-t', 'lq', '-m', 'sysA'], '', 'answer', '1', '', '', 1, 0),
    ]

    def test_message_tables(self):
        for command, stdin, mode, logon, answers, message, result, runs in self.MESSAGES_TABLE:
            with self.subTest(command=[w[:40] for w in command], mode=mode):
                outcome = self.run_view(command, stdin=stdin, mode=mode, logon=logon,
                                        answers=answers)
                shown = '\n' + outcome.stdout + outcome.stderr
                self.assertEqual(message, outcome.message, shown)
                self.assertEqual(result, outcome.result, shown)
                self.assertEqual(runs, len(executions(outcome)), outcome.statements)

    def test_showtask(self):
        # No product for the affinity: every system's type; an empty description.
        outcome = self.run_view(['showtask', '-n', 'Anywhere'])
        self.assertEqual((0, ''), (outcome.result, outcome.message), outcome.stderr)
        self.assertEqual('Name       : Anywhere\nType       : All Managed Systems\n'
                         'Description: no product\nCommand    : uptime\nKey        : K_ANY\n\n',
                         outcome.stdout)
        outcome = self.run_view(['showtask', '-n', 'plainact'])
        self.assertIn('Type       : Web Agent\nDescription: \nCommand    : echo  done\n',
                      outcome.stdout)
        # Two rows of one name and kind: a choice, then both blocks.
        outcome = self.run_view(['showtask', '-n', 'Dup', '-t', 'xx'], stdin='1\n')
        self.assertEqual(0, outcome.result, outcome.stderr)
        self.assertEqual(2, outcome.stdout.count('Type       : Web Agent\n'), outcome.stdout)
        self.assertIn('Key        : K_DUP1\n\n', outcome.stdout)
        self.assertTrue(outcome.stdout.endswith('Key        : K_DUP2\n\n'), outcome.stdout)
        self.assertEqual("SELECT NAME, AFFINITIES, DESC, CMD, KEY FROM Y7SRV.CCT WHERE NAME = 'Dup'"
                         " AND (AFFINITIES LIKE '70000000000000000000000000000000')",
                         outcome.statements[-1])
        # A value over 1,023 bytes is shown whole.
        long_command = 'echo ' + 'w' * 3000
        outcome = self.run_view(['showtask', '-n', 'Long'], tables=(
            "INSERT INTO Y7SRV.CCT VALUES ('Long', '70000000000000000000000000000000', 'd', "
            "'%s', 'K_L');" % long_command))
        self.assertIn('Command    : %s\n' % long_command, outcome.stdout)

    def test_enumtask(self):
        # A valid and an invalid code: the valid one's actions; the other to the trace only.
        outcome = self.run_view(['enumtask', '-t', 'xx', 'nt'])
        self.assertEqual((0, ''), (outcome.result, outcome.message), outcome.stderr)
        lines = outcome.stdout.splitlines()
        self.assertEqual(['Name', 'Type'], lines[0].split())
        self.assertEqual(sorted(['act', 'plainact', 'redirect', 'oneinput', 'Dup', 'Dup']),
                         sorted(l.split()[0] for l in lines[1:]))
        self.assertTrue(all(l.endswith(' Web Agent') for l in lines[1:]), outcome.stdout)
        self.assertEqual(lines[0].index('Type'), lines[1].index('Web Agent'), 'aligned columns')
        self.assertEqual(["SELECT NAME, AFFINITIES FROM Y7SRV.CCT WHERE AFFINITIES LIKE "
                          "'70000000000000000000000000000000' ORDER BY AFFINITIES"],
                         outcome.statements)
        self.assertNotIn('Not a valid', outcome.stdout + outcome.stderr)
        self.assertIn('The following type\'s are not listed:', outcome.trace)
        self.assertIn('[nt::Not a valid Product Code]', outcome.trace)
        # Several type options collect their codes; every listed kind asked for once.
        outcome = self.run_view(['enumtask', '-t', 'xx', '--type', 'mf'])
        self.assertEqual(0, outcome.result, outcome.stderr)
        self.assertIn('meta', outcome.stdout)
        self.assertIn('Metafile Agent', outcome.stdout)
        self.assertEqual(2 + 2, outcome.affinity_requests)
        # Every definition, in the hub's order of affinity; the every-system affinity
        # without asking.
        outcome = self.run_view(['enumtask'], tables=(
            "INSERT INTO Y7SRV.CCT VALUES ('All', '##########################################F',"
            " '', 'x', 'K_ALL');"))
        self.assertEqual(0, outcome.result, outcome.stderr)
        rows = [l.split(None, 1) for l in outcome.stdout.splitlines()[1:]]
        self.assertIn(['All', 'All Managed Systems'], rows)
        self.assertIn(['Anywhere', 'All Managed Systems'], rows)
        self.assertEqual(6, outcome.affinity_requests, 'one request per distinct kind')
        # Valid codes whose kinds have no actions: 003E, each code traced.
        outcome = self.run_view(['enumtask', '-t', 'lq'])
        self.assertIn('[LQ::valid Product Code but doesn\'t contain any action lists]',
                      outcome.trace)

    def test_firetask_outcomes(self):
        # Each system once, in byte order, each AT its thru-node, as the logged-on user.
        outcome = self.run_view(['firetask', '-n', 'act', '-t', 'XX', '-m', 'sysB', 'sysA', 'sysA',
                                 '-c', 'value=x,y'],
                                answers=results(('gwA', 'sysA', 0), ('gwB', 'sysB', 1)))
        self.assertEqual(('028E@S@1@act', 11), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual([('gwA', 'sysA', 'echo x "y"', 'sysadmin'),
                          ('gwB', 'sysB', 'echo x "y"', 'sysadmin')], executions(outcome))
        self.assertIn('[sysA]', outcome.trace)
        # All valid ones done, one invalid: 027E, the invalid one traced.
        outcome = self.run_view(['firetask', '-n', 'act', '-m', 'sysC', 'bogus', 'sysA', '-c',
                                 'value=1,2'], answers=results(('gwA', 'sys', 0)))
        self.assertEqual(('027E@S@1@act', 11), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual(['sysA', 'sysC'], [e[1] for e in executions(outcome)])
        self.assertIn('[bogus]', outcome.trace)
        # All done: 026I, 0. All failed: 029E, 9. A text without inputs runs as stored.
        outcome = self.run_view(['firetask', '-n', 'plainact', '-m', 'sysA', 'sysB'],
                                answers=results(('gwA', 'sysA', 0), ('gwB', 'sysB', 0)))
        self.assertEqual(('026I@S@1@plainact', 0), (outcome.message, outcome.result))
        self.assertEqual('echo  done', executions(outcome)[0][2])
        outcome = self.run_view(['firetask', '-n', 'plainact', '-m', 'sysA', 'sysB'],
                                answers=results(('gwA', 'sysA', 2)))
        self.assertEqual(('029E@S@1@plainact', 9), (outcome.message, outcome.result))
        # The metafile agent's kind: one level further; a thru-node without its own row
        # gives a blank one.
        outcome = self.run_view(['firetask', '-n', 'meta', '-m', 'mfs2', 'mfs1'],
                                answers=results(('hubgw', 'mfs1', 0), (' ', 'mfs2', 1)))
        self.assertEqual(('028E@S@1@meta', 11), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual([('hubgw', 'mfs1'), (' ', 'mfs2')],
                         [e[:2] for e in executions(outcome)])
        # A communication failure on a later system after a success: 028E.
        outcome = self.run_view(['firetask', '-n', 'plainact', '-m', 'sysA', 'sysB'],
                                answers=results(('gwA', 'sysA', 0)) +
                                '?~ %s AT .gwB. .*\n! fault\n' % re.escape(EXECUTE))
        self.assertEqual(('028E@S@1@plainact', 11), (outcome.message, outcome.result))

    def test_firetask_deadline(self):
        # The execution request waits as long as the hub gives the action, past the
        # client's usual deadline (1 s here): its answer after 3 s is the action's outcome.
        short = {'QWB_REQUESTTIMEOUT': '1', 'QOP_REQUESTTIMEOUT': '1'}
        outcome = self.run_view(['firetask', '-n', 'plainact', '-m', 'sysA'],
                                answers=results(('gwA', 'sysA', 0, 3)), settings=short)
        self.assertEqual(('026I@S@1@plainact', 0), (outcome.message, outcome.result),
                         outcome.stderr)
        # Any other request keeps the usual deadline: an answer later than it is 014E,
        # result 4, without a hang.
        started = time.monotonic()
        outcome = self.run_view(['firetask', '-n', 'plainact', '-m', 'sysA'],
                                answers='?~ SELECT CMD FROM Y7SRV\\.CCT .*\n! delay 3\nCMD\nx\n',
                                settings=short)
        self.assertEqual(('014E@C', 4), (outcome.message, outcome.result), outcome.stderr)
        self.assertLess(time.monotonic() - started, 3.0)

    def test_firetask_typed_values(self):
        # Markup and '&' of the command text travel as references; the hub reads the
        # original text with the typed values. A backspace first takes nothing away.
        outcome = self.run_view(['firetask', '-n', 'redirect', '-m', 'sysA'],
                                stdin='\bv1.txt\n&&\nv2.txt\n', pty=True,
                                answers=results(('gwA', 'sysA', 0)))
        self.assertEqual(('026I@S@1@redirect', 0), (outcome.message, outcome.result),
                         outcome.stdout + outcome.stderr)
        self.assertEqual('dir > "v1.txt" && type "v2.txt"', executions(outcome)[0][2])
        body = [b for b in outcome.bodies if 'CLACTRMT' in b][0]
        self.assertIn("CLCMD = 'dir &gt; \"v1.txt\" &amp;&amp; type \"v2.txt\"'", body)
        typed = outcome.stdout.replace('\r\n', '\n')
        for prompt in ('Enter the values of the command:', 'out: ', 'out2: '):
            self.assertIn(prompt, typed)
        # Of 512 typed characters, 511 are taken.
        outcome = self.run_view(['firetask', '-n', 'oneinput', '-m', 'sysA'],
                                stdin='a' * 512 + '\n', pty=True,
                                answers=results(('gwA', 'sysA', 0)))
        self.assertEqual('echo ' + 'a' * 511, executions(outcome)[0][2])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
