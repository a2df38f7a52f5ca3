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
                    pty=False, after=()):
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
            outcome.stdout = run.stdout.decode('utf-8', 'replace')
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
        (['newtask', '-n', 'A', '-t', 'lz', '-p', 'CMD=x'], 'answer', '0', '001E@S', 2, 0, 0),
        (['newtask', '-t', 'lz', '-p', 'CMD=x'], 'answer', '1', '002E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-d', 'Linux Logs', '-p', 'CMD=x'], 'answer', '1', '006E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-p', 'CMD=x'], 'answer', '1', '003E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lz'], 'answer', '1', '004E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lz', '-p', 'CMD'], 'answer', '1', '005E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lz', '-p', 'CMD=x', 'OWNER=me'], 'answer', '1', '007E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lz', '-p', 'DESC=a'], 'answer', '1', '008E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lz', '-p', '=x', 'DESC=a'], 'answer', '1', '008E@S', 1, 0, 0),
        (['newtask', '-n', 'A', '-t', 'l', '-p', 'CMD=x'], 'answer', '1', '010E@S@1@l', 9, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lzx', '-p', 'CMD=x'], 'answer', '1', '010E@S@1@lzx', 9, 0, 0),
        (['newtask', '-n', 'A', '-t', 'nt', '-p', 'CMD=x'], 'answer', '1', '010E@S@1@nt', 9, 0, 1),
        (['newtask', '-n', 'A', '-t', 'lz', '-p', 'CMD='], 'answer', '1', '012E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lz', '-p', 'CMD=x', 'KEY='], 'answer', '1', '013E@S', 6, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lz', '-p', 'CMD=x'], 'closed', '1', '014E@C', 4, 0, 0),
        (['newtask', '-n', 'A', '-t', 'lz', '-d', 'No Such', '-p', 'CMD=x'], 'answer', '1',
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
        (['altertask', '-n', 'Once', '-t', 'lz', '-p', 'DESC=x'], 'answer', '1', '009E@S@2@Once@lz', 9, 1, 1),
        (['altertask', '-n', 'Once', '-t', 'ux', '-d', 'Linux Logs', '-p', 'DESC=x'], 'answer', '1',
         '010E@S@2@Linux Logs@ux', 9, 0, 2),
        (['altertask', '-p', 'DESC'], 'answer', '1', '011E@S', 6, 0, 0),
        (['altertask', '-n', 'Once', '-p', 'KEY=x'], 'answer', '1', '012E@S', 6, 0, 0),
        (['altertask', '-n', 'Once', '-p', 'CMD='], 'answer', '1', '013E@S', 6, 0, 0),
        (['altertask', '-n', 'Once', '-p', 'DESC=x'], 'closed', '1', '014E@C', 4, 0, 0),
        (['altertask', '-n', 'Once', '-p', 'DESC=x'], 'fault', '1', '015E@S', 7, 1, 0),
        (['altertask', '-n', 'Twice', '-t', 'lz', '-d', 'Linux Logs', '-p', 'DESC=x'], 'answer', '1',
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
        (['droptask', '-n', 'Once', '-t', 'nt'], 'answer', '1', '005E@S@1@nt', 9, 0, 1),
        (['droptask', '-n', 'Once', '-t', 'ux', '-d', 'No Such'], 'answer', '1', '006E@S@1@No Such', 9, 0, 2),
        (['droptask', '-n', 'Twice', '-f'], 'answer', '1', '007E@S@1@Twice', 10, 1, 0),
        (['droptask', '-n', 'Once', '-t', 'lz'], 'answer', '1', '008E@S@2@Once@lz', 9, 1, 1),
        (['droptask', '-n', 'Once', '-t', 'ux', '-d', 'Linux Logs'], 'answer', '1',
         '009E@S@2@Linux Logs@ux', 9, 0, 2),
        (['droptask', '-n', 'Once', '-f'], 'fault', '1', '010E@S', 7, 1, 0),
        (['droptask', '-n', 'Once', '-f'], 'closed', '1', '014E@C', 4, 0, 0),
        (['droptask', '-n', 'Twice', '-t', 'lz', '-d', 'Linux Logs'], 'answer', '1',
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
        (['newtask', '-n', 'A', '-t', 'lz', '-d', 'Linux Logs', '-p', 'CMD=x', 'DESC=y'], 0),
        (['newtask', '--name', 'A', '--type', 'lz', '--properties', 'CMD=x', 'KEY=k'], 0),
        (['newtask', '-n', 'A', '-t'], 1),
        (['newtask', '-n', 'A', '-t', 'lz', '-x'], 1),
        (['altertask', '-n', 'A', '-t', 'lz', '-f', '--property', 'DESC=x'], 0),
        (['altertask', '-n', 'A', '-p'], 1),
        (['droptask', '-n', 'A', '-t', 'lz', '-d', 'Linux Logs', '--force'], 0),
        (['droptask', '-n', 'A', '-p', 'DESC=x'], 1),
    ]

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


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
