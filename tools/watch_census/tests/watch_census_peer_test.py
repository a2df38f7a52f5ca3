#!/usr/bin/env python3
"""watch_census end to end against the command-line driver double in its scripted mode.

The driver is found through the test's PATH, where a small front ("opsctl") picks the
script of the command it is asked for (fixtures/scripts/<set>/<key>: "login" for the
login test, "enumwatch" for the listing, "showwatch_<name>", "alterwatch") and hands
over to the double; a file "hang_<key>" makes that command hang instead. The install
root is a copy of fixtures/home. PATH begins with an empty and a relative entry, and the
working directory holds an opsctl of its own that must never run.

Usage: watch_census_peer_test.py WATCH_CENSUS OPSCTL FIXTURES
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

TOOL, DOUBLE, FIXTURES = sys.argv[1:4]

FRONT = """#!/bin/sh
key="$1"
if [ "$1" = enumwatch ] && [ $# -eq 1 ]; then key=login; fi
if [ "$1" = showwatch ]; then key="showwatch_$3"; fi
for dir in $CENSUS_SCRIPTS; do
  if [ -f "$dir/hang_$key" ]; then exec /bin/sleep 120; fi
  if [ -f "$dir/$key" ]; then OPSCTL_SCRIPT="$dir/$key" exec "$OPSCTL_DOUBLE" "$@"; fi
done
exit 98
"""


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


class WatchCensus(unittest.TestCase):
    def setUp(self):
        for program in (TOOL, DOUBLE):
            if not os.access(program, os.X_OK):
                self.fail('%s is not built' % program)
        self.root = tempfile.mkdtemp(prefix='census-')
        self.home = os.path.join(self.root, 'home')
        shutil.copytree(os.path.join(FIXTURES, 'home'), self.home)
        self.work = os.path.join(self.home, 'malvo', 'update')
        self.bin = os.path.join(self.root, 'bin')
        os.mkdir(self.bin)
        self.executable(os.path.join(self.bin, 'opsctl'), FRONT)
        self.cwd = os.path.join(self.root, 'cwd')
        os.mkdir(self.cwd)
        self.marker = os.path.join(self.root, 'cwd-driver-ran')
        self.executable(os.path.join(self.cwd, 'opsctl'), '#!/bin/sh\ntouch %s\n' % self.marker)
        with open(os.path.join(self.cwd, 'situations_exclude.lst'), 'w') as out:
            out.write('Excluded_Sit\n\nClean_Sit\n')
        self.record = os.path.join(self.root, 'vectors')
        self.sets = []

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def executable(self, path, text):
        with open(path, 'w') as out:
            out.write(text)
        os.chmod(path, 0o700)

    def scripts(self, name, changes=None):
        """A script set: a copy of fixtures/scripts/<name> with @WORK@ filled in, and the
        changed or added scripts of changes (key: text)."""
        target = os.path.join(self.root, 'scripts-%d' % len(self.sets))
        os.mkdir(target)
        source = os.path.join(FIXTURES, 'scripts', name)
        for entry in os.listdir(source):
            with open(os.path.join(target, entry), 'w') as out:
                out.write(read(os.path.join(source, entry)).replace('@WORK@', self.work))
        for key, text in (changes or {}).items():
            with open(os.path.join(target, key), 'w') as out:
                out.write(text)
        self.sets.append(target)
        return target

    def run_tool(self, args, sets, extra=None, home=True):
        env = {'PATH': ':.:relative/bin:' + self.bin, 'LANG': 'C.UTF-8',
               'OPSCTL_DOUBLE': DOUBLE, 'OPSCTL_RECORD': self.record,
               'CENSUS_SCRIPTS': ' '.join(sets)}
        if home:
            env['QUENDAL_HOME'] = self.home
        env.update(extra or {})
        started = time.monotonic()
        run = subprocess.run([TOOL] + args, capture_output=True, text=True, env=env,
                             cwd=self.cwd, timeout=120)
        run.elapsed = time.monotonic() - started
        self.assertFalse(os.path.exists(self.marker), 'the working directory\'s opsctl ran')
        return run

    def vectors(self):
        if not os.path.exists(self.record):
            return []
        return [line.split('\t') for line in read(self.record).splitlines()]

    def golden(self, name):
        return read(os.path.join(FIXTURES, 'expected', name)).replace('@WORK@', self.work) \
            .replace('@HOME@', self.home)

    def test_report_mode_shows_the_changes_and_alters_nothing(self):
        run = self.run_tool(['--report'], [self.scripts('report')])
        self.assertEqual(0, run.returncode, run.stderr)
        self.assertEqual(self.golden('report.out'), run.stdout)
        commands = [v[1] for v in self.vectors()]
        self.assertNotIn('alterwatch', commands)
        self.assertEqual(['enumwatch', 'enumwatch'] + ['showwatch'] * 5, commands)
        logs = os.path.join(self.home, 'malvo', 'logs')
        results = [n for n in os.listdir(logs) if n.startswith('watch_census_results_')]
        self.assertEqual(1, len(results), results)
        self.assertEqual(run.stdout, read(os.path.join(logs, results[0])))
        trace = read(os.path.join(logs, 'QJWRAS1.LOG'))
        for line in ('ENTRY: main', 'EXIT: main', 'ENTRY: processAttrFile',
                     'main: Arg info - reportFlag: 1'):
            self.assertIn(': ' + line + '\n', trace)
        for name in (results[0], 'QJWRAS1.LOG'):
            self.assertEqual(0o600, stat.S_IMODE(os.stat(os.path.join(logs, name)).st_mode), name)
        listing = os.path.join(self.work, 'enumwatch_out.txt')
        self.assertEqual(0o600, stat.S_IMODE(os.stat(listing).st_mode))

    def test_force_writes_one_pair_per_update_and_a_second_run_finds_none(self):
        run = self.run_tool(['-r', '-f', '-e', 'qmz'], [self.scripts('report')])
        self.assertEqual(0, run.returncode, run.stderr)
        self.assertIn('Skipping file [qmz.atr] per your command line exclude request\n', run.stdout)
        self.assertIn('\t\tUpdating the FORMULA with the database => success.\n', run.stdout)
        self.assertIn('You selected the force update flag', run.stdout)
        updates = [v[1:] for v in self.vectors() if v[1] == 'alterwatch']
        self.assertEqual([line.split('\t') for line in self.golden('force.vectors').splitlines()],
                         updates)
        os.unlink(self.record)
        shutil.rmtree(self.work)
        again = self.run_tool(['-r', '-f'], [self.scripts('rewritten'), self.scripts('report')])
        self.assertEqual(0, again.returncode, again.stderr)
        self.assertNotIn('needs to be updated', again.stdout)
        self.assertEqual(3, again.stdout.count('\tNo updates needed for this situation\n'))
        self.assertNotIn('alterwatch', [v[1] for v in self.vectors()])

    def test_a_failed_update_ends_the_run_with_the_explanation(self):
        run = self.run_tool(['-r', '-f'], [self.scripts('report', {'alterwatch': 'exit\t7\n'})])
        self.assertEqual(255, run.returncode)
        self.assertIn('=> failure.\n', run.stdout)
        self.assertTrue(run.stdout.endswith(self.golden('explanation.out').replace('@CODE@', '7')))
        self.assertEqual(1, [v[1] for v in self.vectors()].count('alterwatch'))

    def test_driver_failures_before_and_during_the_listing(self):
        cases = [
            ('not logged in', {'login': 'exit\t2\n'}, 'login_advice.out', 1),
            ('server down', {'login': 'exit\t4\n'}, 'server_down.out', 1),
            ('login fails 8', {'login': 'exit\t8\n'}, 'explanation.out', 1),
            ('listing fails with 5', {'enumwatch': 'words\tenumwatch -d ,\nexit\t5\n'},
             'explanation.out', 2),
        ]
        for label, changes, expected, calls in cases:
            with self.subTest(label):
                if os.path.exists(self.record):
                    os.unlink(self.record)
                run = self.run_tool(['--report'], [self.scripts('report', changes)])
                self.assertEqual(255, run.returncode, run.stderr)
                code = changes.get('login', changes.get('enumwatch', ''))[-2]
                self.assertTrue(run.stdout.endswith(
                    self.golden(expected).replace('@CODE@', code)), run.stdout)
                self.assertEqual(calls, len(self.vectors()))
                if calls == 1:
                    self.assertNotIn('Attribute file:', run.stdout)

    def test_a_driver_missing_from_the_search_path_is_named_on_standard_error(self):
        run = self.run_tool(['--report'], [self.scripts('report')], {'PATH': ':.:relative/bin'})
        self.assertEqual(255, run.returncode, run.stderr)
        self.assertIn('watch_census: the command-line driver opsctl is not in the absolute '
                      'entries of PATH\n', run.stderr)
        self.assertTrue(run.stdout.endswith(self.golden('explanation.out').replace('@CODE@', '99')))
        self.assertEqual([], self.vectors())

    def test_a_hanging_driver_ends_at_its_deadline_as_timeout(self):
        scripts = self.scripts('report', {'hang_enumwatch': ''})
        run = self.run_tool(['--report'], [scripts], {'WATCH_CENSUS_COMMAND_TIMEOUT': '2'})
        self.assertEqual(255, run.returncode, run.stderr)
        self.assertTrue(run.stdout.endswith(self.golden('explanation.out').replace('@CODE@', '5')))
        self.assertGreater(run.elapsed, 1.9)
        self.assertLess(run.elapsed, 20)

    def test_a_listing_of_its_header_alone_processes_nothing(self):
        scripts = self.scripts('report', {'enumwatch': 'output\tName,Type\nexit\t0\n'})
        run = self.run_tool(['-r', '-f'], [scripts])
        self.assertEqual(0, run.returncode, run.stderr)
        self.assertIn('\n\nThere are 1 situations we will be processing.', run.stdout)
        self.assertNotIn('Processing situation', run.stdout)
        self.assertEqual(['enumwatch', 'enumwatch'], [v[1] for v in self.vectors()])

    def test_command_line_and_set_up_failures(self):
        run = self.run_tool(['--report'], [self.scripts('report')], home=False)
        self.assertEqual(255, run.returncode)
        self.assertEqual('QUENDAL_HOME env var is not set. Please run the environment setup '
                         'script before you run this tool.\n', run.stdout)
        self.assertEqual([], self.vectors())
        usage = self.golden('usage.out')
        run = self.run_tool(['--report', '--Force'], [])
        self.assertEqual(255, run.returncode)
        self.assertEqual('Situation upgrade processing\n\nYou have included something on the '
                         'command line that is not understood: --Force\nPlease review the usage, '
                         'remove the values not needed and then try again\n\n' + usage, run.stdout)
        run = self.run_tool(['--force', '--exclude'], [])
        self.assertEqual(255, run.returncode)
        self.assertEqual('Situation upgrade processing\n\nYou must specify the report flag to run '
                         'the basic reporting functions of this command\n' + usage, run.stdout)
        empty = os.path.join(self.root, 'empty')
        os.mkdir(empty)
        run = self.run_tool(['-r', '--localFiles', empty], [self.scripts('report')])
        self.assertEqual(255, run.returncode)
        self.assertTrue(run.stdout.endswith(
            'There were no *.atr files in the directory you specified, %s. Please specify\n'
            'a valid directory with application agent *.atr files.\n' % empty), run.stdout)
        # As the last argument --localFiles is ignored: the server's directory is read.
        run = self.run_tool(['-r', '--localFiles'], [self.scripts('report')])
        self.assertEqual(0, run.returncode)
        self.assertIn('=   Attribute file: qlq.atr\n', run.stdout)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
