#!/usr/bin/env python3
"""watch_census against the real situation commands: the driver double loads them and
they ask the SOAP-hub double (tables of tests/fixtures/cli/situation). The login test and
the listing go through the commands as the tool starts them.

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


class Hub:
    def __init__(self, workdir):
        tables = os.path.join(workdir, 'tables.sql')
        with open(tables, 'w', encoding='utf-8') as out:
            for part in (os.path.join(HUB_FIXTURES, 'soaphub', 'hub_tables.sql'),
                         os.path.join(CASES, 'hub_tables.sql'),
                         os.path.join(CASES, 'enumwatch_tables.sql')):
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
        for program in (TOOL, OPSCTL, os.path.join(PLUGINS, 'enumwatch.so')):
            if not os.path.exists(program):
                self.fail('%s is not built' % program)
        self.root = tempfile.mkdtemp(prefix='census-commands-')
        self.home = os.path.join(self.root, 'home')
        shutil.copytree(os.path.join(FIXTURES, 'home'), self.home)
        self.bin = os.path.join(self.root, 'bin')
        os.mkdir(self.bin)
        os.symlink(OPSCTL, os.path.join(self.bin, 'opsctl'))
        self.hub = Hub(self.root)

    def tearDown(self):
        self.hub.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def run_tool(self, logon):
        env = {'PATH': self.bin, 'QUENDAL_HOME': self.home, 'LANG': 'C.UTF-8',
               'OPSCTL_PLUGINS': PLUGINS, 'OPSCTL_PORT': self.hub.port,
               'OPSCTL_USER': 'sysadmin', 'OPSCTL_PASSWORD': 'pw-census', 'OPSCTL_LOGON': logon,
               'QCLFILEPATH': MESSAGES, 'QOP_REQUESTTIMEOUT': '10'}
        return subprocess.run([TOOL, '--report', '-l', os.path.join(self.home, 'malvo', 'attrlib')],
                              capture_output=True, text=True, env=env, cwd=self.root, timeout=120)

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
