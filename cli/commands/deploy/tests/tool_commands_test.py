#!/usr/bin/env python3
"""The commands that run the outside Java tools, end to end through the driver double.

"shell": the Java home's "java" is the recording stand-in tests/peers/javatools/java,
which writes what it was started with and acts from a fixture directory; the cases cover
the installation's checks, the tools' argument vectors and environments, the depot tool's
two runs and exit statuses, and the workspace tool's prompts.
"java": the Java home is a real OpenJDK's, the jars the Java stand-ins built from
tests/peers/javatools/src; their main classes record what they got.

Every run's files are searched for the password given to the tools, apart from the
stand-ins' own records.

Usage: tool_commands_test.py OPSCTL PLUGINS MESSAGES SOURCE PART [JARS JAVAC]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import part_runner  # noqa: E402

from terminal_run import run_on_terminal

OPSCTL, PLUGINS, MESSAGES, SOURCE, PART = sys.argv[1:6]
JARS, JAVAC = (sys.argv[6:8] + [None, None])[:2]
# The JDK the stand-ins were compiled with: javac is in its bin.
REAL_JAVA_HOME = (os.path.dirname(os.path.dirname(os.path.realpath(JAVAC)))
                  if JAVAC and os.path.exists(JAVAC) else None)
SHELL_JAVA = os.path.join(SOURCE, 'tests', 'peers', 'javatools', 'java')
SECRET = 's3cr3t'
DEPOT_JARS = ('newsite.jar', 'brenta.jar', 'qpldepot.jar', 'corvid.jar', 'tamsin.jar',
              'pellor.jar', 'WorkspaceImportExportCLI.jar')
PORTAL_JARS = ('cindral.jar', 'tessel.jar', 'qvnall.jar', 'cindral_orball.jar',
               'cindral_ps.jar')
DEPOT_CLASS = 'quendal.depot.DepotCLI'


def read(path, default=''):
    if not os.path.exists(path):
        return default
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


class Setup:
    """One run's install home, Java home, fixture and record."""

    def __init__(self, work, java='shell'):
        self.work = work
        self.home = os.path.join(work, 'home')
        self.jars = os.path.join(self.home, 'BIN', 'jars')
        self.portal = os.path.join(self.home, 'mudarn6')
        self.depot = os.path.join(self.home, 'tables', 'HUB', 'depot')
        self.fixture = os.path.join(work, 'fixture')
        # The stand-ins' records hold what the tools got, the password too: kept apart.
        self.record = os.path.join(work + '-records', 'record')
        os.makedirs(os.path.dirname(self.record), exist_ok=True)
        os.makedirs(self.fixture)
        write(os.path.join(self.home, 'config', '.ConfigData', 'qhbenv'), 'HUB|CELLNAME|1\n')
        os.makedirs(os.path.join(self.depot, 'PACKAGES'))
        os.makedirs(self.jars)
        os.makedirs(self.portal)
        if java == 'shell':
            self.java_home = os.path.join(work, 'jdk')
            os.makedirs(os.path.join(self.java_home, 'bin'))
            shutil.copy(SHELL_JAVA, os.path.join(self.java_home, 'bin', 'java'))
            for jar in DEPOT_JARS:
                write(os.path.join(self.jars, jar), '')
            for jar in PORTAL_JARS:
                write(os.path.join(self.portal, jar), '')
        else:
            self.java_home = REAL_JAVA_HOME
            for jar in DEPOT_JARS:
                shutil.copy(os.path.join(JARS, jar), self.jars)
            for jar in PORTAL_JARS:
                shutil.copy(os.path.join(JARS, jar), self.portal)
        self.env = dict(os.environ)
        self.env.update({'OPSCTL_PLUGINS': PLUGINS, 'QCLFILEPATH': MESSAGES, 'LANG': 'C.UTF-8',
                         'QFN_RAS1': 'ALL', 'QFN_TRACE_FILE': os.path.join(work, 'trace.log'),
                         'QUENDAL_HOME': self.home, 'JAVA_HOME': self.java_home,
                         'JAVATOOLS_RECORD': self.record, 'JAVATOOLS_FIXTURE': self.fixture})
        for name in ('OPSCTL_STEP', 'OPSCTL_SCRIPT', 'CLASSPATH', 'JAVAHOME', 'TIMEOUT'):
            self.env.pop(name, None)

    def act(self, action, **files):
        for kind, text in files.items():
            write(os.path.join(self.fixture, '%s.%s' % (action, kind)), str(text))

    def run(self, words, stdin='', pty=False, timeout=60):
        if pty:
            run = run_on_terminal([OPSCTL] + words, stdin, self.env, self.work, timeout)
        else:
            run = subprocess.run([OPSCTL] + words, input=stdin, capture_output=True, text=True,
                                 timeout=timeout, env=self.env, cwd=self.work)
        message = re.search(r'^opsctl: message request (.*)$', run.stderr, re.M)
        run.message = message.group(1) if message else None
        return run

    def runs(self):
        """The stand-in's records: per run its words (prog first), environment and input."""
        found = []
        for block in read(self.record).split('== run\n')[1:]:
            run = {'words': [], 'env': {}, 'read': None}
            for line in block.split('\n')[:-1]:
                kind, _, value = line.partition(' ')
                if kind in ('prog', 'arg', 'class'):
                    run['words'].append(value)
                elif kind in ('env', 'prop'):
                    name, _, text = value.partition('=')
                    run['env'][name] = text
                elif kind == 'read':
                    run['read'] = value
            found.append(run)
        return found

    def written_files(self):
        for folder, _, files in os.walk(self.work):
            for name in files:
                yield os.path.join(folder, name)


def java_home_a_file(setup):
    """The installation's Java home script names a file."""
    script = os.path.join(setup.home, 'INSTALLMOVANTA', 'QuendalGetJavaHome.bat')
    write(script, '#!/bin/sh\necho %s/BIN/jars/brenta.jar\n' % setup.home)
    os.chmod(script, 0o755)


def text_of(catalogue, message_id, *values):
    """A message's text of the command's catalogue with its parameters put in."""
    path = os.path.join(MESSAGES, 'en_US', catalogue)
    match = re.search(r'<Message ID="\w{6}%s">\s*<MsgText>(.*?)</MsgText>' % message_id,
                      read(path), re.S)
    text = match.group(1)
    return re.sub(r'<Variable index="(\d)">[^<]*</Variable>',
                  lambda m: values[int(m.group(1))], text)


class ToolCommands(unittest.TestCase):
    def setUp(self):
        if shutil.which('script') is None:
            self.fail('script is not installed (scripts/packages.txt: bsdutils)')
        self.work = tempfile.mkdtemp(prefix='tools-')

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def setup(self, name, java='shell'):
        return Setup(os.path.join(self.work, name), java)

    def assertNoSecret(self, setup, run):
        for path in setup.written_files():
            with open(path, 'rb') as f:
                self.assertNotIn(SECRET.encode(), f.read(), path)
        self.assertNotIn(SECRET, run.stdout + run.stderr)

    def depot_words(self, setup, action, tail):
        jars = setup.jars + '/'
        return ([os.path.join(setup.java_home, 'bin', 'java'), '-cp',
                 ':'.join([jars] + [jars + j for j in ('newsite.jar', 'brenta.jar',
                                                       'qpldepot.jar')]),
                 DEPOT_CLASS, action, '-f'], tail)

    def assertDepotRun(self, setup, run, action, tail):
        head, tail = self.depot_words(setup, action, tail)
        self.assertEqual(head, run['words'][:6])
        self.assertRegex(run['words'][6], re.escape(setup.home + '/BIN/DepotCliStdOut.') + r'\w{6}$')
        self.assertEqual(tail, run['words'][7:])

    def test_shell_setup_checks(self):
        # (case, command, change of the installation, message request, result)
        cases = [
            ('no home', ['putpacks'], lambda s: s.env.pop('QUENDAL_HOME'),
             '002E@S@1@QUENDAL_HOME', 8),
            ('home missing', ['pullpacks'], lambda s: shutil.rmtree(s.home),
             '003E@S@2@QUENDAL_HOME@{home}', 7),
            ('home a file', ['enumpacks'],
             lambda s: (shutil.rmtree(s.home), write(s.home, 'x')),
             '004E@S@2@QUENDAL_HOME@{home}', 7),
            ('depot undetermined', ['putpacks'],
             lambda s: os.remove(os.path.join(s.home, 'config', '.ConfigData', 'qhbenv')),
             '008E@S', 8),
            ('depot not made', ['putpacks'],
             lambda s: (shutil.rmtree(os.path.dirname(s.depot)),
                        write(os.path.dirname(s.depot), 'x')),
             '007E@S@1@{home}/tables/HUB/depot', 7),
            ('no java home', ['putpacks'], lambda s: s.env.pop('JAVA_HOME'), '009E@S', 8),
            ('java home from the script, a file', ['enumpacks'], java_home_a_file, '009E@S', 8),
            ('no jar directory', ['putpacks'], lambda s: shutil.rmtree(s.jars),
             '005E@S@1@{home}/BIN/jars/', 8),
            ('no brenta.jar', ['putpacks'],
             lambda s: os.remove(os.path.join(s.jars, 'brenta.jar')),
             '006E@S@1@{home}/BIN/jars/brenta.jar', 8),
            ('dumppacks: -o spd', ['dumppacks', '-t', 'A', '-e', '{home}', '-o', 'spd'],
             None, '015E@S', 6),
            ('dumppacks: no -e', ['dumppacks', '-t', 'A', '-o', 'SPD'], None, '015E@S', 6),
            ('dumppacks: no -t and no home', ['dumppacks', '-e', '/tmp', '-o', 'SPD'],
             lambda s: s.env.pop('QUENDAL_HOME'), '002E@S@1@QUENDAL_HOME', 8),
            ('dumppacks: export directory missing',
             ['dumppacks', '-t', 'A', '-e', '{home}/none', '-o', 'LOCAL'], None,
             '011E@S@1@{home}/none', 7),
            ('dumppacks: export directory a file',
             ['dumppacks', '-t', 'A', '-e', '{home}/config/.ConfigData/qhbenv', '-o', 'SPB'],
             None, '012E@S@1@{home}/config/.ConfigData/qhbenv', 7),
            ('dumppacks: no qpldepot.jar', ['dumppacks', '-t', 'A', '-e', '{home}', '-o', 'SPB'],
             lambda s: os.remove(os.path.join(s.jars, 'qpldepot.jar')),
             '006E@S@1@{home}/BIN/jars/qpldepot.jar', 8),
            ('workspaces: no home', ['loadlayouts', '-u', 'u', '-p', 'p', '-x', 'f'],
             lambda s: s.env.pop('QUENDAL_HOME'), '092E@S@1@QUENDAL_HOME', 8),
            ('workspaces: home missing', ['dumplayouts'], lambda s: shutil.rmtree(s.home),
             '093E@S@2@QUENDAL_HOME@{home}', 7),
            ('workspaces: home a file', ['enumlayouts'],
             lambda s: (shutil.rmtree(s.home), write(s.home, 'x')),
             '094E@S@2@QUENDAL_HOME@{home}', 7),
            ('workspaces: no java home', ['enumlayouts'], lambda s: s.env.pop('JAVA_HOME'),
             '097E@S', 8),
            ('workspaces: java home a file', ['enumlayouts'], java_home_a_file, '098E@S', 8),
            ('workspaces: no tool jar directory', ['enumlayouts'],
             lambda s: shutil.rmtree(s.jars), '095E@S@1@{home}/BIN/jars/', 8),
            ('workspaces: no portal jar directory', ['enumlayouts'],
             lambda s: shutil.rmtree(s.portal), '095E@S@1@{home}/mudarn6/', 8),
            ('workspaces: no tool jar', ['enumlayouts'],
             lambda s: os.remove(os.path.join(s.jars, 'WorkspaceImportExportCLI.jar')),
             '096E@S@1@{home}/BIN/jars/WorkspaceImportExportCLI.jar', 8),
            ('workspaces: no cindral_ps.jar', ['enumlayouts'],
             lambda s: os.remove(os.path.join(s.portal, 'cindral_ps.jar')),
             '096E@S@1@{home}/mudarn6/cindral_ps.jar', 8),
        ]
        for number, (name, words, change, message, result) in enumerate(cases):
            with self.subTest(case=name):
                setup = self.setup('check%d' % number)
                if change:
                    change(setup)
                home = setup.home
                run = setup.run([w.replace('{home}', home) for w in words])
                self.assertEqual(message.replace('{home}', home), run.message, run.stderr)
                self.assertEqual(result, run.returncode, run.stderr)
                self.assertEqual([], setup.runs(), 'no tool started')
                self.assertEqual([], [n for n in os.listdir(os.path.join(home, 'BIN'))
                                      if n.startswith('DepotCli')]
                                 if os.path.isdir(os.path.join(home, 'BIN')) else [])

    def test_shell_newsite_checks(self):
        # (case, change, message id and parameters, standard error line); status 1 each
        cases = [
            ('no home', lambda s: s.env.pop('QUENDAL_HOME'), ('102E', 'QUENDAL_HOME'), None),
            ('home missing', lambda s: shutil.rmtree(s.home),
             ('103E', 'QUENDAL_HOME', '{home}'), None),
            ('home a file', lambda s: (shutil.rmtree(s.home), write(s.home, 'x')),
             ('104E', 'QUENDAL_HOME', '{home}'), None),
            ('no depot packages', lambda s: shutil.rmtree(os.path.join(s.depot, 'PACKAGES')),
             ('107E', '{home}/tables/HUB/depot/PACKAGES/'), None),
            ('depot undetermined',
             lambda s: os.remove(os.path.join(s.home, 'config', '.ConfigData', 'qhbenv')),
             ('108E',), None),
            ('no jar directory', lambda s: shutil.rmtree(s.jars),
             ('105E', '{home}/BIN/jars/'), None),
            ('no tamsin.jar', lambda s: os.remove(os.path.join(s.jars, 'tamsin.jar')),
             ('106E', '{home}/BIN/jars/tamsin.jar'),
             'Could not locate jar file "{home}/BIN/jars/tamsin.jar".'),
        ]
        for number, (name, change, message, error_line) in enumerate(cases):
            with self.subTest(case=name):
                setup = self.setup('newsite%d' % number)
                change(setup)
                run = setup.run(['newsite', '-w', SECRET])
                values = [v.replace('{home}', setup.home) for v in message[1:]]
                self.assertEqual(1, run.returncode, run.stderr)
                self.assertIn(text_of('qclnewsiteErr.xml', message[0], *values), run.stdout)
                if error_line:
                    self.assertIn(error_line.replace('{home}', setup.home), run.stderr)
                self.assertEqual([], setup.runs())

    def test_shell_newsite_forwarding(self):
        setup = self.setup('forward')
        setup.act('default', exit='3', read='1')
        run = setup.run(['newsite', '-w', SECRET, '-o', 'A=1', 'B=2', 'TEMP=/t m=p', '-p',
                         'X=1', 'Y=a b', '-d', '/x', '$(touch x);y', '--PASSWORD', 'pw "q"'],
                        stdin='typed on the console\n')
        self.assertEqual(3, run.returncode, run.stderr)
        self.assertEqual('', run.message)
        [tool] = setup.runs()
        java = os.path.join(setup.java_home, 'bin', 'java')
        self.assertEqual([java, '-DdepotDirectory=%s/PACKAGES/' % setup.depot,
                          '-DlogDirectory=%s/Malvo/logs' % setup.home,
                          'quendal.newsite.NewsiteClient', '-w', SECRET, '-o', 'A=1', '-o', 'B=2',
                          '-o', 'TEMP=/t m=p', '-p', 'X=1', '-p', 'Y=a b', '-d', '/x',
                          '$(touch x);y', '--PASSWORD', 'pw "q"'], tool['words'])
        jars = setup.jars + '/'
        self.assertEqual(':'.join([jars] + [jars + j for j in (
            'newsite.jar', 'brenta.jar', 'corvid.jar', 'tamsin.jar', 'pellor.jar')]),
            tool['env']['CLASSPATH'])
        self.assertEqual(os.path.join(setup.java_home, 'bin') + ':' + os.environ['PATH'],
                         tool['env']['PATH'])
        self.assertEqual('typed on the console', tool['read'], 'the console is the tool\'s')
        self.assertFalse(os.path.exists(os.path.join(setup.work, 'x')), 'nothing ran the word')
        trace = read(os.path.join(setup.work, 'trace.log'))
        self.assertIn("'-w' ******** '-o'", trace)
        self.assertNoSecret(setup, run)

    def test_shell_newsite_without_java(self):
        setup = self.setup('nojava')
        setup.env.pop('JAVA_HOME')
        setup.env['PATH'] = os.path.join(setup.work, 'empty')
        run = setup.run(['newsite', '-w', SECRET])
        # A tool that never ran: the command's own message, result 8 (not the 127 of a
        # command interpreter).
        self.assertEqual(8, run.returncode, run.stderr)
        self.assertIn(text_of('qclnewsiteErr.xml', '109E', 'java'), run.stdout)
        self.assertIn('No java program was found', read(os.path.join(setup.work, 'trace.log')))
        self.assertNoSecret(setup, run)

    def test_shell_bundle_runs(self):
        # (case, words, fixture, input, result, tool actions, output lines in order)
        cases = [
            ('add, yes', ['putpacks', '-t', 'xx', '$(touch x);y'],
             {'getPutpacksList': {'list': 'bundle one\n@t\n'}}, 'y\n', 0,
             [('getPutpacksList', ['-r', '-t', 'xx', '$(touch x);y']),
              ('putpacks', ['-r', '-t', 'xx', '$(touch x);y'])],
             [('023I', '{depot}'), 'bundle one', 'xx', '$(touch x);y', ('024I', '{depot}'),
              ('020I', '{depot}'), ('022I', '{depot}'), 'bundle one']),
            ('add, a wrong answer then no', ['putpacks', '-n', '-i', '/i m', '-v', '1', '2'],
             {'getPutpacksList': {'list': 'bundle\n'}}, 'q\nn\n', 0,
             [('getPutpacksList', ['-v', '1', '2'])],
             [('023I', '{depot}'), ('025E', 'q')]),
            ('add, the end of input answers no', ['putpacks'],
             {'getPutpacksList': {'list': 'bundle\n'}}, '', 0,
             [('getPutpacksList', ['-r'])], []),
            ('remove, forced', ['pullpacks', '-f', '-p', 'li6', 'aix'],
             {'getPullpacksList': {'list': 'gone\n'}}, '', 0,
             [('getPullpacksList', ['-r', '-p', 'li6', 'aix']),
              ('pullpacks', ['-r', '-p', 'li6', 'aix'])],
             [('020I', '{depot}'), ('022I', '{depot}'), 'gone']),
            ('forced, empty listing', ['putpacks', '-f'], {}, '', 0,
             [('getPutpacksList', ['-r'])], []),
            # -i followed by an option has no value: the option stands for itself.
            ('image path before an option', ['enumpacks', '-i', '-t', 'a'],
             {'enumpacks': {'list': 'one\n'}}, '', 0, [('enumpacks', ['-r', '-t', 'a'])],
             ['one']),
            ('final run status 9', ['putpacks', '-t', 'xx', '-i', '/img'],
             {'getPutpacksList': {'list': '@t\n'}, 'putpacks': {'exit': 9}}, 'Y\n', 6,
             [('getPutpacksList', ['-r', '-t', 'xx']), ('putpacks', ['-r', '-t', 'xx'])],
             [('020I', '{depot}'), ('021I', '/img', '{depot}')]),
            ('list', ['enumpacks', '-t', 'a', '-n'],
             {'enumpacks': {'list': 'one\n@t\n'}}, '', 0, [('enumpacks', ['-t', 'a'])],
             [('020I', '{depot}'), 'one', 'a']),
        ]
        for number, (name, words, fixture, stdin, result, actions, output) in enumerate(cases):
            with self.subTest(case=name):
                setup = self.setup('bundles%d' % number)
                for action, files in fixture.items():
                    setup.act(action, **files)
                run = setup.run(words, stdin=stdin)
                self.assertEqual(result, run.returncode, run.stdout + run.stderr)
                self.assertEqual('', run.message)
                runs = setup.runs()
                self.assertEqual(len(actions), len(runs), run.stdout)
                after = words[words.index('-i') + 1] if '-i' in words else ''
                image = '' if after.startswith('-') else after
                for tool, (action, extra) in zip(runs, actions):
                    tail = ['-i', image] + ([] if words[0] == 'enumpacks' else
                                            ['-d', setup.depot]) + extra
                    self.assertDepotRun(setup, tool, action, tail)
                    self.assertNotIn('CLASSPATH', tool['env'])
                self.assertEqual(1, len({tool['words'][6] for tool in runs}) if runs else 1,
                                 'both runs share the run\'s list file')
                at = 0
                catalogue = 'qcl%sErr.xml' % words[0]
                for line in output:
                    if isinstance(line, tuple):
                        line = text_of(catalogue, line[0], *[v.replace('{depot}', setup.depot)
                                                            for v in line[1:]])
                    found = run.stdout.find(line, at)
                    self.assertGreaterEqual(found, 0, '%r in\n%s' % (line, run.stdout))
                    at = found + len(line)
                self.assertFalse(os.path.exists(os.path.join(setup.work, 'x')))
                self.assertEqual([], [n for n in os.listdir(os.path.join(setup.home, 'BIN'))
                                      if n.startswith('DepotCli')], 'the list file is removed')

    def test_shell_exit_statuses(self):
        # (tool exit status, putpacks' message and result, dumppacks' message and result)
        image = '/the image'
        table = [
            (9, ('021I', image, '{depot}'), 6, ('010E', 'line onetwo'), 8),
            (8, ('019E', image), 6, ('019E', image), 6),
            (4, ('018E', image), 6, ('018E', image), 6),
            (5, ('017E', image), 6, ('017E', image), 6),
            (10, ('010E', 'line onetwo'), 8, ('016E', '{depot}'), 6),
            (3, ('010E', 'line onetwo'), 8, ('010E', 'line onetwo'), 8),
        ]
        for status, put_message, put_result, dump_message, dump_result in table:
            for command, message, result in (('putpacks', put_message, put_result),
                                             ('dumppacks', dump_message, dump_result)):
                with self.subTest(command=command, status=status):
                    setup = self.setup('%s%d' % (command, status))
                    listing = 'getPutpacksList' if command == 'putpacks' else 'getDumppacksList'
                    setup.act(listing, exit=status, err='line one\r\ntwo\n')
                    words = [command, '-i', image, '-t', 'A']
                    if command == 'dumppacks':
                        words += ['-e', setup.work, '-o', 'LOCAL', '-p', 'li6', '-v', '1 2']
                    run = setup.run(words)
                    self.assertEqual(result, run.returncode, run.stdout + run.stderr)
                    values = [v.replace('{depot}', setup.depot) for v in message[1:]]
                    self.assertIn(text_of('qcl%sErr.xml' % command, message[0], *values),
                                  run.stdout)
                    [tool] = setup.runs()
                    if command == 'dumppacks':
                        self.assertDepotRun(setup, tool, 'getDumppacksList',
                                            ['-i', image, '-d', setup.depot, '-e', setup.work,
                                             '-o', 'LOCAL', '-t', 'A', '-p', 'li6', '-v',
                                             '1 2'])
        with self.subTest(case='no standard error, no message'):
            setup = self.setup('silent')
            setup.act('getPutpacksList', exit=3)
            run = setup.run(['putpacks'])
            self.assertEqual(8, run.returncode)
            self.assertNotIn('depot tool failed', run.stdout)

    def test_shell_export_runs(self):
        setup = self.setup('export')
        setup.act('getDumppacksList', list='bundle A\n')
        run = setup.run(['dumppacks', '-t', 'A', '-t', 'B', '-e', setup.work, '-o', 'SPD', '-n'],
                        stdin='y\n')
        self.assertEqual(0, run.returncode, run.stdout + run.stderr)
        first, final = setup.runs()
        tail = ['-d', setup.depot, '-e', setup.work, '-o', 'SPD', '-t', 'B']
        self.assertDepotRun(setup, first, 'getDumppacksList', tail)
        self.assertDepotRun(setup, final, 'dumppacks', tail)
        self.assertIn(text_of('qcldumppacksErr.xml', '022I', setup.work) + '\nbundle A',
                      run.stdout)
        # An empty listing has nothing to export, forced or not: one run only.
        setup = self.setup('export-empty')
        setup.act('getDumppacksList', list='')
        run = setup.run(['dumppacks', '-t', 'A', '-e', setup.work, '-o', 'SPD', '-f'])
        self.assertEqual(0, run.returncode, run.stdout + run.stderr)
        self.assertEqual(['getDumppacksList'], [r['words'][4] for r in setup.runs()])

    def test_shell_depot_time_out(self):
        for command, message in (('putpacks', True), ('enumpacks', False)):
            with self.subTest(command=command):
                setup = self.setup('timeout-' + command)
                setup.env['TIMEOUT'] = '1'
                setup.act('getPutpacksList' if command == 'putpacks' else 'enumpacks',
                          sleep=20)
                run = setup.run([command], timeout=30)
                self.assertEqual(8, run.returncode, run.stderr)
                shown = text_of('qcl%sErr.xml' % command, '026E', setup.depot)
                self.assertEqual(message, shown in run.stdout, run.stdout)

    def test_shell_workspace_lines(self):
        # (command, options, the words after the class)
        cases = [
            ('loadlayouts', ['-u', 'sys admin', '-p', SECRET, '-x', '/w s.xml', '-s', 'portal',
                             '-f', '-e', '-r', '-w', 'ignored', '-t', 'T'],
             ['-O', 'IMPORT', '-S', 'portal', '-U', 'sys admin', '-P', SECRET, '-I', 'winnt',
              '-C', '{home}', '-L', 'MIN', '-F', '-E', '-R', '-X', '/w s.xml']),
            ('dumplayouts', ['-x', 'out.xml', '-u', 'u', '-p', SECRET, '-w', 'A b', 'C', '-r',
                             'u1', '-t', 'T1', '-d', 'MAX'],
             ['-O', 'EXPORT', '-U', 'u', '-P', SECRET, '-I', 'winnt', '-C', '{home}', '-L', 'MAX',
              '-W', 'A b', 'C', '-R', 'u1', '-T', 'T1', '-X', 'out.xml']),
            ('enumlayouts', ['-u', 'u', '-p', '', '-x', 'x'],
             ['-O', 'LIST', '-U', 'u', '-P', '-I', 'winnt', '-C', '{home}', '-L', 'MIN']),
            # A value option followed by one of the command's options has no value.
            ('enumlayouts', ['-s', '-u', 'x', '-p', 'pw', '-d', '-f'],
             ['-O', 'LIST', '-U', 'x', '-P', 'pw', '-I', 'winnt', '-C', '{home}', '-L', 'MIN',
              '-F']),
        ]
        for number, (command, options, tail) in enumerate(cases):
            with self.subTest(command=command, options=options):
                setup = self.setup('%s-%d' % (command, number))
                setup.act('default', exit=5)
                run = setup.run([command] + options)
                self.assertEqual(5, run.returncode, run.stderr)
                self.assertEqual('', run.message)
                [tool] = setup.runs()
                jars = [setup.jars + '/', setup.jars + '/WorkspaceImportExportCLI.jar'] + [
                    setup.portal + '/' + jar for jar in PORTAL_JARS]
                self.assertEqual([os.path.join(setup.java_home, 'bin', 'java'), '-Xverify:none',
                                  '-Xms64m', '-Xmx256m', '-cp', ':'.join(jars),
                                  'quendal.workspace.WorkspaceImportExportCLI'] +
                                 [w.replace('{home}', setup.home) for w in tail], tool['words'])
                self.assertNoSecret(setup, run)

    def test_shell_workspace_tool_that_cannot_start(self):
        setup = self.setup('no-tool')
        java = os.path.join(setup.java_home, 'bin', 'java')
        os.remove(java)
        run = setup.run(['enumlayouts', '-u', 'u', '-p', 'pw'])
        self.assertEqual(('089E@S@1@' + java, 8), (run.message, run.returncode), run.stderr)

    def test_shell_import_prompts_then_090e(self):
        setup = self.setup('prompts')
        run = setup.run(['loadlayouts', '-s', 'portal'], stdin=['admin\n', SECRET + '\n'],
                        pty=True)
        self.assertEqual('090E@S', run.message, run.stdout + run.stderr)
        self.assertEqual(6, run.returncode)
        self.assertEqual([], setup.runs())
        # The password is not echoed: the pseudo-terminal's output does not hold it.
        self.assertNotIn(SECRET, run.stdout)
        self.assertNoSecret(setup, run)
        with self.subTest(case='list after the prompts'):
            setup = self.setup('prompted-list')
            run = setup.run(['enumlayouts'], stdin=['admin\n', SECRET + '\n'], pty=True)
            self.assertEqual(0, run.returncode, run.stdout + run.stderr)
            [tool] = setup.runs()
            self.assertEqual(['-U', 'admin', '-P', SECRET], tool['words'][9:13])
            self.assertNoSecret(setup, run)

    # ---- with OpenJDK and the Java stand-ins ----

    def need_java(self):
        if not JARS or not os.path.isdir(JARS) or not REAL_JAVA_HOME:
            self.fail('the Java stand-ins were not built: javac (default-jdk-headless, '
                      'scripts/packages.txt) was not found')
        if not os.access(os.path.join(REAL_JAVA_HOME, 'bin', 'java'), os.X_OK):
            self.fail('no java in %s' % REAL_JAVA_HOME)

    def test_java_putpacks(self):
        self.need_java()
        setup = self.setup('jput', 'java')
        setup.act('getPutpacksList', list='bundle one\n@t\n')
        setup.act('putpacks', exit=9)
        run = setup.run(['putpacks', '-t', 'xx', '-i', '/img'], stdin='y\n')
        self.assertEqual(6, run.returncode, run.stdout + run.stderr)
        self.assertIn(text_of('qclputpacksErr.xml', '021I', '/img', setup.depot), run.stdout)
        self.assertIn('bundle one\nxx\n', run.stdout)
        listing, final = setup.runs()
        self.assertEqual([DEPOT_CLASS, 'getPutpacksList'], listing['words'][:2])
        self.assertEqual([DEPOT_CLASS, 'putpacks'], final['words'][:2])
        self.assertEqual(['-i', '/img', '-d', setup.depot, '-r', '-t', 'xx'],
                         final['words'][4:])

    def test_java_newsite(self):
        self.need_java()
        setup = self.setup('jsite', 'java')
        setup.act('default', exit=0)
        setup.env['PATH'] = '/usr/bin:/bin'
        run = setup.run(['newsite', '-w', SECRET, '-o', 'A=1', 'B=2', '-p', 'X=a b'])
        self.assertEqual(0, run.returncode, run.stdout + run.stderr)
        [tool] = setup.runs()
        self.assertEqual(['quendal.newsite.NewsiteClient', '-w', SECRET, '-o', 'A=1', '-o', 'B=2',
                          '-p', 'X=a b'], tool['words'])
        self.assertEqual(setup.depot + '/PACKAGES/', tool['env']['depotDirectory'])
        self.assertEqual(setup.home + '/Malvo/logs', tool['env']['logDirectory'])
        self.assertNoSecret(setup, run)

    def test_java_enumpacks_at_once(self):
        self.need_java()
        setup = self.setup('jlist', 'java')
        setup.act('enumpacks', list='@t\n', sleep=1)
        runs = {}

        def one(product):
            runs[product] = setup.run(['enumpacks', '-t', product])

        threads = [threading.Thread(target=one, args=(p,)) for p in ('first', 'second')]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for product, run in runs.items():
            self.assertEqual(0, run.returncode, run.stderr)
            self.assertTrue(run.stdout.endswith('\n' + product + '\n'), run.stdout)
            other = 'second' if product == 'first' else 'first'
            self.assertNotIn(other, run.stdout)
        self.assertEqual(2, len({tool['words'][3] for tool in setup.runs()}))

    def test_java_workspace(self):
        self.need_java()
        setup = self.setup('jwork', 'java')
        setup.act('default', exit=4)
        run = setup.run(['dumplayouts', '-u', 'u', '-p', SECRET, '-x', 'f.xml', '-w', 'a b'])
        self.assertEqual(4, run.returncode, run.stdout + run.stderr)
        [tool] = setup.runs()
        self.assertEqual('quendal.workspace.WorkspaceImportExportCLI', tool['words'][0])
        self.assertEqual(['-O', 'EXPORT', '-U', 'u', '-P', SECRET], tool['words'][1:7])
        self.assertNoSecret(setup, run)


if __name__ == '__main__':
    # The shell part runs the test_shell_ methods, the java part the test_java_ ones.
    part_runner.run(sys.modules[__name__],
                    {part: part_runner.methods(ToolCommands, 'test_%s_' % part)
                     for part in ('shell', 'java')}, PART)
