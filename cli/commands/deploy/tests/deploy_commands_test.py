#!/usr/bin/env python3
"""The deploy commands end to end: each case of tests/fixtures/cli/deploy/<case>/ runs one
command through the driver double against the SOAP-hub double, once with the driver that
resets the step flags on every call and once with the one that keeps them; both runs must
send the same statements and end the same way.

The hub's tables are the shared ones and the family's (hub_tables.sql beside the cases);
an affinity request that a command sends stands in the statements as "JQ_Affinity" and
its key.

A case holds: command (the command line, one entry a line), answers (hub answers that go
before the family's hub_answers, in the double's --answers form), stdin (the console's
input; "pty" beside it: typed on a pseudo-terminal through script(1)), mode ("closed":
nothing listens at the hub's port), logon ("0": not logged on), environment (NAME=value a
line; "{fixtures}" stands for tests/fixtures), statements (the statements the hub must
receive, as the bodies carry them, one a line; none when absent), output (standard
output), message (the final message request), result (the result code), trace (a text
the trace must hold) and secret (a text that no file the run wrote, nor the output,
holds). A statement's tabs and line breaks stand in "statements" as "\\t" and "\\n"; the
case's environment may set QFN_RAS1 over the runner's ERROR.

Local cases (local_<name>/): the command runs in the test host, which calls the step
function once without a hub; "home" in the case names a QUENDAL_HOME made with the
installer tool's double, whose log must hold the lines of qvrcli.log.

Usage: deploy_commands_test.py OPSCTL PLUGINS MESSAGES SOURCE STEP_HOST LOAD_HOST PART
       [BRIDGE MONITOR DEPLOY_HOST ATTRLIB [TRANSLATOR KEYMAKER STORED_VALUE]]
PART: "cases:<command>" (the hub cases of one command), "failing" (every command against
failing hubs, and every case named for a command of COMMANDS), "local" (the local way and
the plug-ins' loading), "controller" (relaunchprobe through the hub's deploy controller to
a hosting agent) or "configuration" (setuphost and showprobe through the deploy controller
to the hosting agent's translator, TRANSLATOR; KEYMAKER makes the agent's key file,
STORED_VALUE deciphers a stored value).
"""
import json
import os
import re
import shutil
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import part_runner  # noqa: E402

OPSCTL, PLUGINS, MESSAGES, SOURCE, STEP_HOST, LOAD_HOST, PART = sys.argv[1:8]
# "cases:haltprobe": the cases of one command.
CASE_COMMAND = PART.split(':', 1)[1] if PART.startswith('cases:') else None
CONTROLLER = sys.argv[8:12]
TRANSLATOR, KEYMAKER, STORED_VALUE = (sys.argv[12:15] + ['', '', ''])[:3]
FIXTURES = os.path.join(SOURCE, 'tests', 'fixtures')
CASES = os.path.join(FIXTURES, 'cli', 'deploy')
HUB = os.path.join(SOURCE, 'tests', 'peers', 'soaphub', 'soaphub.py')
QVRCLI = os.path.join(SOURCE, 'tests', 'peers', 'deploy', 'qvrcli')
PASSWORD = 'pw-Secret-184'
DEPLOY_KEY = 'dk8chars'
HKLM = 0x80000002
REGISTRY_SCHEMA = (
    'CREATE TABLE IF NOT EXISTS reg_key (root INTEGER NOT NULL, path TEXT NOT NULL '
    'COLLATE NOCASE, PRIMARY KEY (root, path));'
    'CREATE TABLE IF NOT EXISTS reg_value (root INTEGER NOT NULL, path TEXT NOT NULL '
    'COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB, '
    'PRIMARY KEY (root, path, name));')
COMMANDS = ('launchprobe', 'haltprobe', 'relaunchprobe', 'refreshprobe', 'enumhosts', 'showsite',
            'enumsites', 'showstore', 'explainplatform')
COMMANDS += ('puthost', 'setuphost', 'showprobe')


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding='utf-8') as f:
        return f.read()


class Hub:
    def __init__(self, workdir, answers, controller=None, environment=None, rows=''):
        script = os.path.join(workdir, 'answers')
        with open(script, 'w', encoding='utf-8') as out:
            out.write((answers or '') + read(os.path.join(CASES, 'hub_answers')))
        self.record = os.path.join(workdir, 'record')
        os.mkdir(self.record)
        tables = os.path.join(workdir, 'tables.sql')
        with open(tables, 'w', encoding='utf-8') as out:
            out.write(read(os.path.join(FIXTURES, 'soaphub', 'hub_tables.sql')) +
                      read(os.path.join(CASES, 'hub_tables.sql')) + rows)
        command = [sys.executable, '-u', HUB, '--tables', tables, '--dialect',
                   os.path.join(FIXTURES, 'hub_dialect.txt'), '--record', self.record,
                   '--answers', script]
        if controller:
            command += ['--deploy-controller', json.dumps(controller)]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True,
                                        env=environment)
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            raise RuntimeError('the SOAP-hub double did not start')

    def bodies(self):
        names = sorted((n for n in os.listdir(self.record) if n.startswith('body-')),
                       key=lambda n: int(re.findall(r'\d+', n)[0]))
        return [read(os.path.join(self.record, n)) for n in names]

    def statements(self):
        found = []
        for body in self.bodies():
            sql = re.findall(r'<sql>(.*?)</sql>', body, re.S)
            affinity = re.match(r'<JQ_Affinity>(.*)</JQ_Affinity>$', body, re.S)
            if not sql and affinity:
                sql = ['JQ_Affinity ' + re.sub(r'<[^>]*>', '', affinity.group(1))]
            found += [s.replace('\t', '\\t').replace('\n', '\\n') for s in sql]
        return found

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(60)
        self.process.stdout.close()


def environment(hub_port, logon, kept):
    env = dict(os.environ)
    env.update({'OPSCTL_PLUGINS': PLUGINS, 'OPSCTL_PORT': hub_port, 'OPSCTL_USER': 'sysadmin',
                'OPSCTL_PASSWORD': PASSWORD, 'OPSCTL_LOGON': logon, 'QCLFILEPATH': MESSAGES,
                'QOP_REQUESTTIMEOUT': '10', 'LANG': 'C.UTF-8'})
    env.pop('OPSCTL_SCRIPT', None)
    env.pop('QUENDAL_HOME', None)
    if kept:
        env['OPSCTL_STEP'] = 'kept'
    else:
        env.pop('OPSCTL_STEP', None)
    return env


def typed_on_pty(command, text, env):
    """The command under script(1), its input typed on the pseudo-terminal."""
    shell = ' '.join("'%s'" % word.replace("'", "'\\''") for word in command)
    return subprocess.run(['script', '-qfec', shell + ' 2>"$DEPLOY_STDERR"', '/dev/null'],
                          input=text, capture_output=True, text=True, timeout=60, env=env)


class DeployCommands(unittest.TestCase):
    def setUp(self):
        for tool in ('xmllint', 'script'):
            if shutil.which(tool) is None:
                self.fail('%s is not installed (scripts/packages.txt)' % tool)
        self.work = tempfile.mkdtemp(prefix='deploy-')

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_once(self, case, name, kept):
        workdir = os.path.join(self.work, name + ('-kept' if kept else '-reset'))
        os.mkdir(workdir)
        command = read(os.path.join(case, 'command')).splitlines()
        hub = Hub(workdir, read(os.path.join(case, 'answers'), ''))
        mode = (read(os.path.join(case, 'mode')) or 'answer').strip()
        if mode == 'closed':
            hub.close()
        try:
            env = environment(hub.port, (read(os.path.join(case, 'logon')) or '1').strip(), kept)
            trace = os.path.join(workdir, 'trace.log')
            env.update({'QFN_RAS1': 'ERROR', 'QFN_TRACE_FILE': trace})
            for line in (read(os.path.join(case, 'environment')) or '').splitlines():
                env.update([line.replace('{fixtures}', FIXTURES).split('=', 1)])
            stdin = read(os.path.join(case, 'stdin'), '')
            if os.path.exists(os.path.join(case, 'pty')):
                env['DEPLOY_STDERR'] = os.path.join(workdir, 'stderr')
                run = typed_on_pty([OPSCTL] + command, stdin, env)
                run.stderr = read(env['DEPLOY_STDERR'], '')
            else:
                run = subprocess.run([OPSCTL] + command, input=stdin, capture_output=True,
                                     text=True, timeout=60, env=env)
            statements = hub.statements()
            bodies = hub.bodies()
        finally:
            hub.close()
        for body in bodies:
            lint = subprocess.run(['xmllint', '--noout', '-'], input=body, text=True,
                                  capture_output=True)
            self.assertEqual(0, lint.returncode, body + lint.stderr)
        self.assertEqual(len(bodies), len(statements), 'one statement a body')
        self.check_secret(workdir, run)
        secret = (read(os.path.join(case, 'secret')) or '').strip()
        if secret:
            self.check_secret(workdir, run, secret)
        return run, statements, read(trace, ''), hub.port

    def check_secret(self, workdir, run, secret=PASSWORD):
        for folder, _, files in os.walk(workdir):
            for file in files:
                with open(os.path.join(folder, file), 'rb') as f:
                    self.assertNotIn(secret.encode(), f.read(), file)
        self.assertNotIn(secret, run.stdout + run.stderr)

    def run_case(self, name):
        case = os.path.join(CASES, name)
        golden = [line for line in (read(os.path.join(case, 'statements')) or '').splitlines()]
        outcomes = []
        for kept in (False, True):
            run, statements, trace, port = self.run_once(case, name, kept)
            shown = '\n' + run.stderr
            message = re.search(r'^opsctl: message request (.*)$', run.stderr, re.M)
            self.assertIsNotNone(message, shown)
            self.assertEqual(read(os.path.join(case, 'message')).rstrip('\n'), message.group(1),
                             shown)
            self.assertEqual(int(read(os.path.join(case, 'result'))), run.returncode, shown)
            self.assertEqual(golden, statements, shown)
            output = read(os.path.join(case, 'output'), '')
            if os.path.exists(os.path.join(case, 'pty')):
                for line in output.splitlines():
                    self.assertIn(line, run.stdout.replace('\r\n', '\n'))
            else:
                self.assertEqual(output, run.stdout, shown)
            expected_trace = read(os.path.join(case, 'trace'))
            if expected_trace:
                self.assertIn(expected_trace.strip(), trace)
            if kept:
                shown_line = re.search(r'^opsctl: message shown (.*)$', run.stderr, re.M)
                parts = message.group(1).split('@')
                parts[3:] = ['127.0.0.1:' + port if p == 'HP' else p for p in parts[3:]]
                self.assertEqual('@'.join(parts), shown_line.group(1))
            outcomes.append((statements, run.returncode, message.group(1)))
        self.assertEqual(outcomes[0], outcomes[1], 'both drivers')

    def case_names(self):
        return sorted(n for n in os.listdir(CASES) if os.path.isdir(os.path.join(CASES, n))
                      and not n.startswith('local_'))

    def test_cases(self):
        names = [n for n in self.case_names() if n.startswith(CASE_COMMAND + '_')]
        self.assertTrue(names, 'no case of the command %s' % CASE_COMMAND)
        for name in names:
            with self.subTest(case=name):
                self.run_case(name)

    # Each command that asks the hub, against a hub whose answers are no XML: the
    # message the command gives for an answer it cannot read, with the hub's reason told.
    FAILING_HUBS_TABLE = [
        (['haltprobe', '-m', 'A', '-f'], '005E@S@2@A@HP', 9),
        (['haltprobe', '-n', 'linhost:LQ', '-t', 'ul', '-f'], '004E@S@2@linhost:LQ@HP', 9),
        (['launchprobe', '-m', 'A', '-f'], '005E@S@2@A@HP', 9),
        (['relaunchprobe', '-m', 'B', '-f'], '005E@S@2@B@HP', 9),
        (['refreshprobe', '-t', 'ul', '-n', 'linhost:LQ', '-f'], '004E@S@2@linhost:LQ@HP', 9),
        (['enumhosts'], '', 6), (['enumhosts', '-n', 'linhost:LQ'], '004E@S@2@linhost:LQ@HP', 9),
        (['showsite', '-n', 'linhost:LQ'], '002E@S@2@linhost:LQ@HP', 7),
        (['showsite', '-l', 'BIGLIST'], '006E@S@2@BIGLIST@HP', 6),
        (['enumsites'], '099E@S', 8), (['showstore', '-j', 'srv'], '002E@S@1@srv', 9),
        (['puthost', '-t', 'mz', '-n', 'n1', '-p', 'a.b=1'], '009E@S@1@n1', 9),
        (['setuphost', '-m', 'inst1:linhost:UL', '-p', 'INSTANCE=i2'], '099E@S', 9),
        (['showprobe', '-m', 'inst1:linhost:UL'], '005E@S@2@inst1:linhost:UL@HP', 9),
    ]

    def test_every_case_is_of_a_command(self):
        # Each command's cases run in a part of their own: a case of no command would run
        # in none.
        for name in self.case_names():
            self.assertIn(name.split('_', 1)[0], COMMANDS, name)

    def test_failing_hubs(self):
        for mode in ('badxml', 'http500'):
            record = os.path.join(self.work, 'record-' + mode)
            os.mkdir(record)
            hub = subprocess.Popen(
                [sys.executable, '-u', HUB, '--tables',
                 os.path.join(FIXTURES, 'soaphub', 'hub_tables.sql'), '--dialect',
                 os.path.join(FIXTURES, 'hub_dialect.txt'), '--record', record, '--mode', mode],
                stdout=subprocess.PIPE, text=True)
            try:
                port = hub.stdout.readline().strip()
                self.assertTrue(port, 'the SOAP-hub double did not start')
                for command, message, result in self.FAILING_HUBS_TABLE:
                    with self.subTest(mode=mode, command=command):
                        run = subprocess.run([OPSCTL] + command, input='', capture_output=True,
                                             text=True, timeout=60,
                                             env=environment(port, '1', True))
                        found = re.search(r'^opsctl: message request (.*)$', run.stderr, re.M)
                        self.assertIsNotNone(found, run.stderr)
                        self.assertEqual((message, result), (found.group(1), run.returncode),
                                         run.stdout + run.stderr)
                        self.assertIn("The hub did not carry out the request: the hub's "
                                      "answer is not XML", run.stdout)
            finally:
                hub.terminate()
                hub.wait(60)
                hub.stdout.close()

    def home(self, workdir):
        home = os.path.join(workdir, 'home')
        os.makedirs(os.path.join(home, 'INSTALLMOVANTA', 'Batch'))
        shutil.copy(QVRCLI, os.path.join(home, 'INSTALLMOVANTA', 'Batch', 'qvrcli'))
        return home

    def test_local_way(self):
        names = sorted(n for n in os.listdir(CASES) if n.startswith('local_'))
        self.assertTrue(names)
        for name in names:
            with self.subTest(case=name):
                case = os.path.join(CASES, name)
                workdir = os.path.join(self.work, name)
                os.mkdir(workdir)
                command = read(os.path.join(case, 'command')).splitlines()
                env = dict(os.environ)
                env.pop('QUENDAL_HOME', None)
                env.update({'QCLFILEPATH': MESSAGES, 'LANG': 'C.UTF-8', 'QFN_RAS1': 'ERROR',
                            'QFN_TRACE_FILE': os.path.join(workdir, 'trace.log'),
                            'QVRCLI_DOUBLE_LOG': os.path.join(workdir, 'qvrcli.log')})
                if os.path.exists(os.path.join(case, 'home')):
                    env['QUENDAL_HOME'] = self.home(workdir)
                for line in (read(os.path.join(case, 'environment')) or '').splitlines():
                    env.update([line.split('=', 1)])
                run = subprocess.run(
                    [STEP_HOST, 'run', os.path.join(PLUGINS, command[0] + '.so')] + command,
                    input=read(os.path.join(case, 'stdin'), ''), capture_output=True, text=True,
                    timeout=60, env=env)
                shown = '\n' + run.stderr
                message = re.search(r'^qplcli_step_host: message request (.*)$', run.stderr, re.M)
                self.assertIsNotNone(message, shown)
                self.assertEqual(read(os.path.join(case, 'message')).rstrip('\n'),
                                 message.group(1), shown)
                self.assertEqual(int(read(os.path.join(case, 'result'))), run.returncode, shown)
                self.assertEqual(read(os.path.join(case, 'output'), ''), run.stdout, shown)
                self.assertEqual(read(os.path.join(case, 'qvrcli.log'), ''),
                                 read(os.path.join(workdir, 'qvrcli.log'), ''))

    def test_loading_starts_nothing(self):
        run = subprocess.run([LOAD_HOST, 'load'] + [os.path.join(PLUGINS, c + '.so')
                                                     for c in COMMANDS],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(0, run.returncode, run.stderr)
        lines = run.stdout.splitlines()
        self.assertEqual(2 * len(COMMANDS), len(lines), run.stdout)
        for line in lines:
            what, before, after = line.split()
            self.assertEqual(before, after, what + ' after loading a plug-in')

    def test_relaunch_through_the_deploy_controller(self):
        bridge, monitor, deploy_host, attributes = CONTROLLER
        for exit_code, output_lines, result in (
                ('0', ['Restarting the agent of the product UL...',
                           'The agent of the product UL on the node DEPNODE was restarted: '
                           'inst1.'], 0),
                ('3', ['The agent of the product UL could not be restarted.',
                           'The agent command failed: '], 7)):
            with self.subTest(qvrcli_exit=exit_code):
                workdir = tempfile.mkdtemp(prefix='controller-', dir=self.work)
                answers = (
                    "? SELECT PRODUCT, HOSTADDR, Y7ONLINE, VERSION, RESERVED FROM Y7SRV.INODESTS "
                    "WHERE NODE='inst1'\nPRODUCT|HOSTADDR|Y7ONLINE|VERSION|RESERVED\n"
                    "UL|ip.pipe:#127.0.0.1[1918]<NM>depnode</NM>|Y|06.23.00|\n"
                    "? SELECT NODE FROM Y7SRV.INODESTS WHERE HOSTADDR LIKE '*<NM>depnode</NM>*' "
                    "AND (PRODUCT = 'WD' OR PRODUCT = 'MZ' OR PRODUCT = 'OV')\nNODE\nDEPNODE\n"
                    "? SELECT NODE FROM Y7SRV.INODESTS WHERE THRUNODE='inst1'\nNODE\n")
                env = dict(os.environ, QVRCLI_DOUBLE_EXIT=exit_code)
                hub = Hub(workdir, answers,
                          [bridge, monitor, deploy_host, attributes, QVRCLI,
                           os.path.join(workdir, 'agent'), 'DEPNODE'], env)
                try:
                    run = subprocess.run([OPSCTL, 'relaunchprobe', '-m', 'inst1', '-f'],
                                         capture_output=True, text=True, timeout=120,
                                         env=environment(hub.port, '1', True))
                finally:
                    hub.close()
                shown = '\n' + run.stdout + run.stderr
                self.assertEqual(result, run.returncode, shown)
                for line in output_lines:
                    self.assertIn(line, run.stdout, shown)
                # A restart is a stop and then a start of the tool, also when the stop failed.
                self.assertEqual('[-haltprobe][-aqul] mark=\n[-launchprobe][-aqul] mark=\n',
                                 read(os.path.join(workdir, 'agent', 'qvrcli.log'), ''))
                if exit_code != '0':
                    qvrcli = os.path.join(workdir, 'agent', 'home', 'INSTALLMOVANTA', 'Batch',
                                          'qvrcli')
                    self.assertIn(qvrcli + '  -launchprobe -aqul', run.stdout, shown)
                self.check_secret(workdir, run)

    def test_configuration_through_the_deploy_controller(self):
        bridge, monitor, deploy_host, attributes = CONTROLLER
        for tool in (TRANSLATOR, KEYMAKER, STORED_VALUE):
            if not os.access(tool, os.X_OK):
                self.fail('missing test program: %r' % tool)
        secret, msn = 's3cr3t', 'inst1:depnode:X9'
        workdir = tempfile.mkdtemp(prefix='configuration-', dir=self.work)
        home = os.path.join(workdir, 'agent', 'home')
        agents = os.path.join(home, 'MUDARN6')
        for directory in (agents, os.path.join(home, 'keyfiles')):
            os.makedirs(directory)
        shutil.copy(TRANSLATOR, os.path.join(agents, 'qplrunner'))
        # An installed agent of x9 with its instance inst1, as an installation leaves it.
        config_file = os.path.join(agents, socket.gethostname() + '_x9_inst1.cfg')
        files = {
            'x9_dd_062000000.xml':
                "<agentConfig><id>x9</id><productDescription>Example agent</productDescription>"
                "<section name='db'><property name='password' type='password'/>"
                "<property name='port' type='text'/></section></agentConfig>",
            'kx9rzd.ini': '[Identity]\r\nZelProd=KX9\r\nZelVers=Ver620\r\nQvrVers=V620\r\n',
            'KX9ENV': 'QFN_RAS1=ERROR\r\n', 'KX9ENV_inst1': 'QFN_RAS1=ERROR\r\n',
            'kx9rzd_inst1.ini':
                '[Identity]\nZelTask=inst1\n[Services]\nAdd=A\n[A]\nName=kx9rzd_@ZelTask@\n',
            config_file: 'INSTANCE=inst1 [\n\tSECTION=S [ { a=1 }  ]\n]\n'}
        for name, text in files.items():
            with open(os.path.join(agents, name), 'w', encoding='utf-8') as out:
                out.write(text)
        # Its service in the registry the bridge gives the agent, running as LocalSystem.
        service = 'SYSTEM\\CurrentControlSet\\Services\\kx9rzd_inst1'
        with sqlite3.connect(os.path.join(workdir, 'agent', 'registry.db')) as db:
            db.executescript(REGISTRY_SCHEMA)
            for path in (service, 'SOFTWARE\\Quendal\\Kx9\\Ver620\\inst1'):
                parts = path.split('\\')
                for n in range(1, len(parts) + 1):
                    db.execute('INSERT OR IGNORE INTO reg_key VALUES (?, ?)',
                               (HKLM, '\\'.join(parts[:n])))
            db.execute('INSERT INTO reg_value VALUES (?, ?, ?, 4, ?)',
                       (HKLM, service, 'Type', struct.pack('<I', 0x110)))
            db.execute('INSERT INTO reg_value VALUES (?, ?, ?, 1, ?)',
                       (HKLM, service, 'ObjectName', b'LocalSystem\0'))
        keys = dict(os.environ, KEYFILE_DIR=os.path.join(home, 'keyfiles'))
        made = subprocess.run([KEYMAKER], capture_output=True, text=True, timeout=60, env=keys)
        self.assertEqual(0, made.returncode, made.stderr)
        tables = (
            "INSERT INTO Y7SRV.INODESTS VALUES ('%s', '', 'X9', '06.20.00', "
            "'A=01:li6263;C=06230000:li6263;G=06230000:li6263', 'Y', "
            "'ip.pipe:#127.0.0.1[1918]<NM>depnode</NM>', 'DEPNODE');\n"
            "INSERT INTO Y7SRV.INODESTS VALUES ('DEPNODE', '', 'MZ', '06.23.00', '', 'Y', "
            "'ip.pipe:#127.0.0.1[1918]<NM>depnode</NM>', 'HUB_MAIN');\n" % msn)
        # The same deploy key on both sides: the command's and the agent's translator's.
        hub_env = dict(os.environ, QPL_DEPLOY_KEY=DEPLOY_KEY)
        hub_env.pop('KEYFILE_DIR', None)
        hub = Hub(workdir, '', [bridge, monitor, deploy_host, attributes, QVRCLI,
                                os.path.join(workdir, 'agent'), 'DEPNODE'], hub_env, tables)
        try:
            env = environment(hub.port, '1', True)
            env.update({'QPL_DEPLOY_KEY': DEPLOY_KEY, 'QFN_RAS1': 'ERROR',
                        'QFN_TRACE_FILE': os.path.join(workdir, 'trace.log')})
            setup = subprocess.run([OPSCTL, 'setuphost', '-m', msn, '-p', 'db.password=' + secret],
                                   capture_output=True, text=True, timeout=120, env=env)
            env['QFN_TRACE_FILE'] = os.path.join(workdir, 'trace-show.log')
            show = subprocess.run([OPSCTL, 'showprobe', '-m', msn], capture_output=True,
                                  text=True, timeout=120, env=env)
            statements = hub.statements()
        finally:
            hub.close()
        shown = '\n' + setup.stdout + setup.stderr + '\n'.join(statements)
        self.assertEqual(0, setup.returncode, shown)
        self.assertIn("COMMAND = 'SETCONFIG' AND CONTEXT = 'INSTANCE= [\\n\\tSECTION=db [ "
                      "{ password=\\{DES:none:a\\}", '\n'.join(statements), shown)
        # The agent's file keeps the password in the stored form, which deciphers there.
        stored_file = read(config_file)
        found = re.search(r'\{ password=((?:\\.|[^ \\])+) \}', stored_file)
        self.assertIsNotNone(found, stored_file)
        stored = re.sub(r'\\(.)', r'\1', found.group(1))
        self.assertTrue(stored.startswith('{AES256:keyfile:a}'), stored_file)
        self.assertIn('SECTION=S [ { a=1 }', stored_file, 'merged into the configuration')
        clear = subprocess.run([STORED_VALUE], input=stored.encode(), capture_output=True,
                               timeout=60, env=keys)
        self.assertEqual(0, clear.returncode, clear.stderr)
        self.assertEqual(secret.encode(), clear.stdout)
        # The configuration the agent reports is shown with the entry masked.
        self.assertEqual(0, show.returncode, show.stdout + show.stderr)
        self.assertIn("AND PRODUCT = 'X9' AND COMMAND = 'GETCONFIG'", '\n'.join(statements))
        self.assertIn('db.password=********', show.stdout, show.stdout + show.stderr)
        self.assertNotIn('{DES:none:a}', show.stdout)
        self.assertIn('S.a=1', show.stdout)
        # No file the run wrote holds the password, the deploy key or the logon password:
        # traces, the double's record, logs, the agent's files.
        for run in (setup, show):
            for hidden in (secret, DEPLOY_KEY, PASSWORD):
                self.check_secret(workdir, run, hidden)


if __name__ == '__main__':
    part_runner.run(sys.modules[__name__], {
        'cases:' + command: ['DeployCommands.test_cases'] for command in COMMANDS} | {
        'failing': ['DeployCommands.test_failing_hubs', 'DeployCommands.test_every_case_is_of_a_command'],
        'local': ['DeployCommands.test_local_way', 'DeployCommands.test_loading_starts_nothing'],
        'controller': ['DeployCommands.test_relaunch_through_the_deploy_controller'],
        'configuration': ['DeployCommands.test_configuration_through_the_deploy_controller'],
    }, PART)
