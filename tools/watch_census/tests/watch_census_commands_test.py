#!/usr/bin/env python3
"""watch_census against the real situation commands: the driver double loads them and
they ask the SOAP-hub double (tables of tests/fixtures/cli/situation, and for the rewrite
fixtures/hub of these tests). The login test, the listing, the exports and the rewrite go
through the commands as the tool starts them.

Usage: watch_census_commands_test.py WATCH_CENSUS OPSCTL PLUGINS MESSAGES SOURCE FIXTURES
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL, OPSCTL, PLUGINS, MESSAGES, SOURCE, FIXTURES = sys.argv[1:7]
HUB_FIXTURES = os.path.join(SOURCE, 'tests', 'fixtures')
CASES = os.path.join(HUB_FIXTURES, 'cli', 'situation')
HUB = os.path.join(SOURCE, 'tests', 'peers', 'soaphub', 'soaphub.py')


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


LISTING_TABLES = [os.path.join(CASES, 'enumwatch_tables.sql')]
CENSUS_TABLES = [os.path.join(CASES, 'alterwatch_tables.sql'),
                 os.path.join(FIXTURES, 'hub', 'census_tables.sql')]


class Hub:
    def __init__(self, workdir, parts):
        tables = os.path.join(workdir, 'tables.sql')
        with open(tables, 'w', encoding='utf-8') as out:
            for part in [os.path.join(HUB_FIXTURES, 'soaphub', 'hub_tables.sql'),
                         os.path.join(CASES, 'hub_tables.sql')] + parts:
                out.write(read(part) + '\n')
        record = os.path.join(workdir, 'record')
        os.mkdir(record)
        self.process = subprocess.Popen(
            [sys.executable, '-u', HUB, '--tables', tables, '--dialect',
             os.path.join(HUB_FIXTURES, 'hub_dialect.txt'), '--record', record, '--mode',
             'answer'], stdout=subprocess.PIPE, text=True)
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            raise RuntimeError('the SOAP-hub double did not start')

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)


class RealCommands(unittest.TestCase):
    def setUp(self):
        for program in [TOOL, OPSCTL] + [os.path.join(PLUGINS, command + '.so')
                                         for command in ('enumwatch', 'showwatch', 'alterwatch')]:
            if not os.path.exists(program):
                self.fail('%s is not built' % program)
        self.root = tempfile.mkdtemp(prefix='census-commands-')
        self.home = os.path.join(self.root, 'home')
        shutil.copytree(os.path.join(FIXTURES, 'home'), self.home)
        self.bin = os.path.join(self.root, 'bin')
        os.mkdir(self.bin)
        os.symlink(OPSCTL, os.path.join(self.bin, 'opsctl'))
        self.hub = None

    def tearDown(self):
        if self.hub:
            self.hub.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def run_tool(self, logon, tables=LISTING_TABLES, options=()):
        if not self.hub:
            self.hub = Hub(self.root, tables)
        env = {'PATH': self.bin, 'QUENDAL_HOME': self.home, 'LANG': 'C.UTF-8',
               'OPSCTL_PLUGINS': PLUGINS, 'OPSCTL_PORT': self.hub.port,
               'OPSCTL_USER': 'sysadmin', 'OPSCTL_PASSWORD': 'pw-census', 'OPSCTL_LOGON': logon,
               'QCLFILEPATH': MESSAGES, 'QOP_REQUESTTIMEOUT': '10'}
        return subprocess.run([TOOL, '--report'] + list(options) +
                              ['-l', os.path.join(self.home, 'malvo', 'attrlib')],
                              capture_output=True, text=True, env=env, cwd=self.root, timeout=120)

    def export(self, name):
        return read(os.path.join(self.home, 'malvo', 'update', 'sit_%s.txt' % name))

    def test_a_situation_is_reported_rewritten_and_then_clean(self):
        formula = ("*IF *VALUE Linux_Disk.Disk_Free *LT 10 *AND *VALUE Linux_Disk.Mount_Point "
                   "*NE '<none>]]>'")
        rewritten = ("*IF *VALUE Linux_Disk.Disk_Free_U *LT 10 *AND *VALUE "
                     "Linux_Disk.Mount_Point_U *NE '<none>]]>'")
        report = self.run_tool('1', CENSUS_TABLES)
        self.assertEqual(0, report.returncode, report.stdout + report.stderr)
        self.assertNotIn('WARNING', report.stdout)
        self.assertIn('\nProcessing situation: Disk_Low (', report.stdout)
        self.assertIn('\tFORMULA needs to be updated\n\t\tCurrent FORMULA: %s\n'
                      '\t\tNew FORMULA: %s\n' % (formula, rewritten), report.stdout)
        self.assertIn('\t\tCurrent ACTION: df -h Mount_Point\n'
                      '\t\tNew ACTION: df -h Mount_Point_U\n', report.stdout)
        self.assertIn('\nProcessing situation: Clean_Sit (', report.stdout)
        self.assertIn("\nProcessing situation: Odd_<&>'\"_Values (", report.stdout)
        self.assertEqual(4, report.stdout.count('\tNo updates needed for this situation\n'))
        self.assertNotIn('Updating', report.stdout)
        # The export as the command wrote it: one line, the CDATA end split.
        self.assertEqual(1, len(self.export('Disk_Low').splitlines()))
        self.assertIn('<PDT><![CDATA[%s]]></PDT>' % formula.replace(']]>', ']]]]><![CDATA[>'),
                      self.export('Disk_Low'))

        force = self.run_tool('1', CENSUS_TABLES, ['--force'])
        self.assertEqual(0, force.returncode, force.stdout + force.stderr)
        self.assertIn('\t\tUpdating the FORMULA with the database => success.\n', force.stdout)
        self.assertIn('\t\tUpdating the ACTION => \tprocessAttrFile: Sit edit ACTION cmd: opsctl '
                      'alterwatch -s Disk_Low -p ACTION=df -h Mount_Point_U -f\nsuccess.\n',
                      force.stdout)

        again = self.run_tool('1', CENSUS_TABLES, ['--force'])
        self.assertEqual(0, again.returncode, again.stdout + again.stderr)
        self.assertNotIn('needs to be updated', again.stdout)
        self.assertEqual(5, again.stdout.count('\tNo updates needed for this situation\n'))
        self.assertIn('<PDT><![CDATA[%s]]></PDT>' % rewritten.replace(']]>', ']]]]><![CDATA[>'),
                      self.export('Disk_Low'))
        self.assertIn('<CMD><![CDATA[df -h Mount_Point_U]]></CMD>', self.export('Disk_Low'))

    def test_logged_on_the_login_test_and_the_listing_pass(self):
        run = self.run_tool('1')
        self.assertEqual(0, run.returncode, run.stdout + run.stderr)
        self.assertIn('Done getting list of situations to examine.\n', run.stdout)
        listing = read(os.path.join(self.home, 'malvo', 'update', 'enumwatch_out.txt'))
        self.assertIn('Disk_Low,', listing)

    def test_not_logged_on_the_run_ends_with_the_login_advice(self):
        run = self.run_tool('0')
        self.assertEqual(255, run.returncode, run.stdout + run.stderr)
        self.assertTrue(run.stdout.endswith(
            read(os.path.join(FIXTURES, 'expected', 'login_advice.out'))), run.stdout)
        self.assertNotIn('Attribute file:', run.stdout)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
