#!/usr/bin/env python3
"""The user, group and history-configuration commands end to end through the driver double.

"shell": the Java home's "java" is the recording stand-in tests/peers/javatools/java; one
table of cases over the fourteen commands takes options to the tool's exact argument vector,
another the failures found before a tool starts to their message requests and codes.
"peer": the prompts answered on a pseudo-terminal (script(1)), and a real OpenJDK loading
the Java stand-ins under each of the launchers' classes through the ":" class path.

The install homes, fixtures and records are those of the deploy commands' tool test
(cli/commands/deploy/tests/tool_commands_test.py).

Usage: admin_commands_test.py OPSCTL PLUGINS MESSAGES SOURCE PART JARS JAVAC
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(sys.argv[4], 'cli', 'commands', 'deploy', 'tests'))
import part_runner  # noqa: E402
import tool_commands_test as tools  # noqa: E402  (reads the same arguments)

PART = tools.PART
SECRET = tools.SECRET
USER_JAR = 'UserAdministrationCLI.jar'
HISTORY_JAR = 'HistoryConfigurationCLI.jar'
SHARED_JARS = ('nub_cli.jar', 'tessel.jar', 'qvnall.jar', 'cindral_orball.jar')
USER = 'com.helmora.sarvik.movanta.user.'
HISTORY = 'com.helmora.sarvik.movanta.history.'


def admin_setup(work, java='shell'):
    setup = tools.Setup(work, java)
    for jar, folder in [(USER_JAR, setup.jars), (HISTORY_JAR, setup.jars)] + [
            (jar, setup.portal) for jar in SHARED_JARS]:
        target = os.path.join(folder, jar)
        if java == 'shell':
            tools.write(target, '')
        else:
            shutil.copy(os.path.join(tools.JARS, jar), target)
    return setup


def class_path(setup, tool_jar):
    jars = setup.jars + '/'
    return ':'.join([jars, jars + tool_jar] + [setup.portal + '/' + j for j in SHARED_JARS])


class AdminCommands(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='admin-')

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def assertNoSecret(self, setup, run):
        for path in setup.written_files():
            with open(path, 'rb') as f:
                self.assertNotIn(SECRET.encode(), f.read(), path)
        self.assertNotIn(SECRET, run.stdout + run.stderr)

    def test_shell_argument_vectors(self):
        logon = ['-u', 'x', '-w', 'pw']
        end = ['-LU vx', '-CH v{home}', '-LP vpw']
        # (command, options, class, the pairs before the launcher's)
        cases = [
            ('newmember', ['-i', 'alice', '-n', 'Alice Smith', '-s', 'my host', '-dn', 'cn=a',
                           '-d', 'd e', '-b', 'base'] + logon, USER + 'newMember',
             ['-CM vnewmember', '-HN vmy host', '-NI valice', '-BU vbase', '-NN vAlice Smith',
              '-DN vcn=a', '-ND vd e']),
            ('newteam', ['-g', 'g1', '-d', 'group', '-n', ''] + logon, USER + 'newMember',
             ['-CM vcreategroup', '-HN vlocalhost', '-NI vg1', '-ND vgroup']),
            ('showmember', ['-i', 'bob', '-v', '-p'] + logon, USER + 'showMember',
             ['-CM vshowmember', '-HN vlocalhost', '-VI vbob', '-VP vP', '-VP vV']),
            ('showteam', ['-g', 'admins', '-p', '-o'] + logon, USER + 'showMember',
             ['-CM vviewgroup', '-HN vlocalhost', '-VI vadmins', '-VP vP', '-VP vO']),
            ('dropmember', ['-i', 'bob', '-f'] + logon, USER + 'dropMember',
             ['-CM vdropmember', '-HN vlocalhost', '-DI vbob', '-FA']),
            ('dropteam', ['-g', 'g1'] + logon, USER + 'dropMember',
             ['-CM vdeletegroup', '-HN vlocalhost', '-DI vg1']),
            ('altermember', ['-i', 'bob', '-p', 'permissions=ReadOnly', ' Views = A b ', '-n',
                             ''] + logon, USER + 'alterMember',
             ['-CM valtermember', '-PN vreadonly', '-NV va b', '-HN vlocalhost', '-ID vbob',
              '-UN v']),
            ('alterteam', ['-g', 'g1', '-d', 'x', '-f', '-p', 'members=m1', 'member of=g2'] + logon,
             USER + 'alterMember',
             ['-CM veditgroup', '-MS vm1', '-MO vg2', '-HN vlocalhost', '-UD vx', '-FA',
              '-ID vg1']),
            ('archenumsets', ['-t', 'nt'] + logon, HISTORY + 'listAttributeGroups',
             ['-HN vlocalhost', '-PN vnt']),
            ('archshowset', ['-t', 'nt', '-o', 'Disk IO'] + logon, HISTORY + 'viewAttributeGroup',
             ['-HN vlocalhost', '-PN vnt', '-GN vDisk IO']),
            ('archenable', ['-t', 'nt', '-o', 'Disk', '-c', '15', '-l', 'TEMA', '-i', '1h', '-d',
                            'h', '-p', 'd=7'] + logon, HISTORY + 'configureGroups',
             ['-HN vlocalhost', '-PN vnt', '-GN vDisk', '-CI v15', '-CL vTEMA', '-WI v1h',
              '-SD vh', '-PD vd=7']),
            ('archdisable', ['-t', 'nt', '-o', 'a', 'b', '-o', 'c'] + logon,
             HISTORY + 'unconfigureGroups', ['-HN vlocalhost', '-PN vnt', '-GN va,b,c']),
            ('archlaunch', ['-t', 'nt', '-o', 'Disk', '-n', 'hubA', 'hubB', '-s', 'h'] + logon,
             HISTORY + 'startCollection',
             ['-HN vh', '-PN vnt', '-GN vDisk', '-TN vhubA,hubB']),
            ('archhalt', ['-t', 'nt', '-o', 'Process', 'System', 'Memory'] + logon,
             HISTORY + 'stopCollection',
             ['-HN vlocalhost', '-PN vnt', '-GN vProcess,System,Memory']),
            # A value that is an option name also counts as that option.
            ('newmember', ['-n', '-i', 'alice'] + logon, USER + 'newMember',
             ['-CM vnewmember', '-HN vlocalhost', '-NI valice', '-NN v-i']),
        ]
        self.assertEqual(14, len({case[0] for case in cases}))
        for number, (command, options, class_name, pairs) in enumerate(cases):
            with self.subTest(command=command, options=options):
                setup = admin_setup(os.path.join(self.work, '%s%d' % (command, number)))
                setup.act('default', exit=3)
                run = setup.run([command] + options)
                self.assertEqual(3, run.returncode, run.stdout + run.stderr)
                self.assertEqual('', run.message)
                [tool] = setup.runs()
                jar = HISTORY_JAR if command.startswith('arch') else USER_JAR
                self.assertEqual(
                    [os.path.join(setup.java_home, 'bin', 'java'), '-Xverify:none', '-cp',
                     class_path(setup, jar), class_name] + pairs +
                    [p.replace('{home}', setup.home) for p in end], tool['words'])

    def test_shell_no_prompt_for_an_empty_password(self):
        setup = admin_setup(os.path.join(self.work, 'blank'))
        run = setup.run(['dropmember', '-i', 'bob', '-u', 'x', '-w', ''], stdin='')
        self.assertEqual(0, run.returncode, run.stdout + run.stderr)
        [tool] = setup.runs()
        self.assertEqual(['-DI vbob', '-LU vx', '-CH v' + setup.home, '-LP v '],
                         tool['words'][7:])

    def test_shell_failures(self):
        logon = ['-u', 'x', '-w', SECRET]

        def remove(*parts):
            return lambda s: os.remove(os.path.join(s.home, *parts))
        # (case, words, change, message request, code)
        cases = [
            ('080E nothing to change', ['altermember', '-i', 'bob'], None, '080E@S', 6),
            ('080E no id', ['altermember', '-p', 'views=a'], None, '080E@S', 6),
            ('080E group', ['alterteam', '-g', 'g1', '-f'], None, '080E@S', 6),
            ('081E', ['alterteam', '-g', 'g1', '-p', 'colour=red'], None, '081E@S', 6),
            ('082E members', ['alterteam', '-g', 'g1', '-p', 'members'], None, '082E@S', 1),
            ('082E permissions', ['altermember', '-i', 'b', '-p', 'permissions:x'], None,
             '082E@S', 1),
            ('083E', ['altermember', '-i', 'b', '-p', 'applications'], None, '083E@S', 1),
            ('084E', ['altermember', '-i', 'b', '-p', 'navigator views'], None, '084E@S', 1),
            ('085E', ['altermember', '-i', 'b', '-p', 'memberof'], None, '085E@S', 1),
            ('the last error wins', ['alterteam', '-g', 'g', '-p', 'members', 'colour=red'],
             None, '081E@S', 6),
            ('089E', ['archshowset', '-o', 'x'], None, '089E@S', 1),
            ('089E: a value is not scanned', ['archshowset', '-o', '-t', 'nt'], None, '089E@S', 1),
            ('090E user', ['newmember', '-n', 'a'], None, '090E@S', 6),
            ('090E group', ['showteam', '-p'], None, '090E@S', 6),
            ('090E -i as the last word', ['dropmember', '-u', 'x', '-w', SECRET, '-i'], None,
             '090E@S', 6),
            ('090E type', ['archenumsets'], None, '090E@S', 1),
            ('090E object', ['archshowset', '-t', 'nt'], None, '090E@S', 1),
            ('092E', ['newmember', '-i', 'a'], lambda s: s.env.pop('QUENDAL_HOME'),
             '092E@S@1@QUENDAL_HOME', 8),
            ('093E', ['archhalt', '-t', 'nt', '-o', 'a'], lambda s: shutil.rmtree(s.home),
             '093E@S@2@QUENDAL_HOME@{home}', 7),
            ('094E', ['showmember', '-i', 'a'],
             lambda s: (shutil.rmtree(s.home), tools.write(s.home, 'x')),
             '094E@S@2@QUENDAL_HOME@{home}', 7),
            ('097E', ['dropteam', '-g', 'a'], lambda s: s.env.pop('JAVA_HOME'), '097E@S@0@', 8),
            ('095E jars', ['newteam', '-g', 'a'], lambda s: shutil.rmtree(s.jars),
             '095E@S@1@{home}/BIN/jars', 8),
            ('095E shared jars', ['archenable', '-t', 'nt', '-o', 'a'],
             lambda s: shutil.rmtree(s.portal), '095E@S@1@{home}/mudarn6', 8),
            ('096E tool jar', ['archlaunch', '-t', 'nt', '-o', 'a'],
             remove('BIN', 'jars', HISTORY_JAR), '096E@S@1@{home}/BIN/jars/' + HISTORY_JAR, 8),
            ('096E qvnall.jar', ['newmember', '-i', 'a'], remove('mudarn6', 'qvnall.jar'),
             '096E@S@1@{home}/mudarn6/qvnall.jar', 8),
            ('end of input at the user name', ['newmember', '-i', 'a', '-w', SECRET], None, '',
             8),
            ('end of input at the password', ['newmember', '-i', 'a', '-u', 'x'], None, '', 8),
        ]
        for number, (name, words, change, message, code) in enumerate(cases):
            with self.subTest(case=name):
                setup = admin_setup(os.path.join(self.work, 'fail%d' % number))
                if change:
                    change(setup)
                full = words if '-u' in words or '-w' in words or name.startswith('end') \
                    else words + logon
                run = setup.run(full, stdin='')
                self.assertEqual(message.replace('{home}', setup.home), run.message,
                                 run.stdout + run.stderr)
                self.assertEqual(code, run.returncode, run.stderr)
                self.assertEqual([], setup.runs(), 'no tool started')
                self.assertNoSecret(setup, run)

    def test_shell_trace_masks_the_password(self):
        setup = admin_setup(os.path.join(self.work, 'trace'))
        run = setup.run(['showmember', '-i', 'a', '-u', 'x', '-w', SECRET])
        self.assertEqual(0, run.returncode, run.stderr)
        trace = tools.read(os.path.join(setup.work, 'trace.log'))
        self.assertIn('Trying to invoke [', trace)
        self.assertIn(' ********]', trace)
        self.assertNoSecret(setup, run)

    # ---- on a pseudo-terminal, and with OpenJDK ----

    def test_peer_prompts_on_a_terminal(self):
        if shutil.which('script') is None:
            self.fail('script is not installed (scripts/packages.txt: bsdutils)')
        setup = admin_setup(os.path.join(self.work, 'pty'))
        run = setup.run(['newmember', '-i', 'alice'], stdin=['admin\n', SECRET + '\n'], pty=True)
        self.assertEqual(0, run.returncode, run.stdout + run.stderr)
        [tool] = setup.runs()
        self.assertEqual(['-CM vnewmember', '-HN vlocalhost', '-NI valice', '-CH v' + setup.home,
                          '-LU vadmin', '-LP v' + SECRET], tool['words'][5:])
        self.assertIn('admin', run.stdout, 'the user name is echoed')
        self.assertNoSecret(setup, run)

    def test_peer_java_classes(self):
        if not tools.JARS or not os.path.isdir(tools.JARS) or not tools.REAL_JAVA_HOME:
            self.fail('the Java stand-ins were not built: javac (default-jdk-headless, '
                      'scripts/packages.txt) was not found')
        logon = ['-u', 'x', '-w', SECRET]
        cases = [('newmember', ['-i', 'a'], USER + 'newMember'),
                 ('dropteam', ['-g', 'a'], USER + 'dropMember'),
                 ('showmember', ['-i', 'a'], USER + 'showMember'),
                 ('alterteam', ['-g', 'a', '-n', 'b'], USER + 'alterMember'),
                 ('archenumsets', ['-t', 'nt'], HISTORY + 'listAttributeGroups'),
                 ('archshowset', ['-t', 'nt', '-o', 'a'], HISTORY + 'viewAttributeGroup'),
                 ('archenable', ['-t', 'nt', '-o', 'a'], HISTORY + 'configureGroups'),
                 ('archdisable', ['-t', 'nt', '-o', 'a'], HISTORY + 'unconfigureGroups'),
                 ('archlaunch', ['-t', 'nt', '-o', 'a'], HISTORY + 'startCollection'),
                 ('archhalt', ['-t', 'nt', '-o', 'a'], HISTORY + 'stopCollection')]
        for command, options, class_name in cases:
            with self.subTest(command=command):
                setup = admin_setup(os.path.join(self.work, 'java-' + command), 'java')
                setup.act('default', exit=2)
                run = setup.run([command] + options + logon)
                self.assertEqual(2, run.returncode, run.stdout + run.stderr)
                [tool] = setup.runs()
                self.assertEqual(class_name, tool['words'][0])
                self.assertEqual('-LP v' + SECRET, tool['words'][-1])
                self.assertNoSecret(setup, run)
        # listUsers and listProducts have no command: started as the launchers start a tool.
        for jar, class_name in ((USER_JAR, USER + 'listUsers'),
                                (HISTORY_JAR, HISTORY + 'listProducts')):
            with self.subTest(class_name=class_name):
                setup = admin_setup(os.path.join(self.work, class_name), 'java')
                setup.act('default', exit=0)
                java = os.path.join(tools.REAL_JAVA_HOME, 'bin', 'java')
                run = subprocess.run([java, '-Xverify:none', '-cp', class_path(setup, jar),
                                      class_name, '-HN vlocalhost'], env=setup.env,
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(0, run.returncode, run.stderr)
                [tool] = setup.runs()
                self.assertEqual([class_name, '-HN vlocalhost'], tool['words'])


if __name__ == '__main__':
    # The shell part runs the test_shell_ methods, the peer part the test_peer_ ones.
    part_runner.run(sys.modules[__name__],
                    {part: part_runner.methods(AdminCommands, 'test_%s_' % part)
                     for part in ('shell', 'peer')}, PART)
