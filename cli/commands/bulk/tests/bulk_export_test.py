#!/usr/bin/env python3
"""The export commands end to end: batchdumpwatch and batchdumpplan through the driver
double (the step flags kept, as the bulk family expects) against the SOAP-hub double over
tests/fixtures/cli/bulk/hub_tables.sql. Every body the hub received and every file written
goes through xmllint; the password is in no file the run wrote.

Usage: bulk_export_test.py OPSCTL PLUGINS MESSAGES SOURCE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

OPSCTL, PLUGINS, MESSAGES, SOURCE = sys.argv[1:5]
FIXTURES = os.path.join(SOURCE, 'tests', 'fixtures')
CASES = os.path.join(FIXTURES, 'cli', 'bulk')
HUB = os.path.join(SOURCE, 'tests', 'peers', 'soaphub', 'soaphub.py')
PASSWORD = 'pw-Secret-196'
SITUATION_FILES = {'WD/Disk#Low@WD.xml': 'Disk/Low:WD', 'MZ/Memory_MZ.xml': 'Memory_MZ',
                   'Others/No_Affinity.xml': 'No_Affinity'}


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding='utf-8') as f:
        return f.read()


class Hub:
    def __init__(self, workdir, mode='answer', tables='', answers=''):
        """tables: rows added to the fixture's; answers: the double's scripted answers."""
        self.record = os.path.join(workdir, 'record')
        os.mkdir(self.record)
        sql = os.path.join(workdir, 'tables.sql')
        with open(sql, 'w', encoding='utf-8') as out:
            out.write(read(os.path.join(CASES, 'hub_tables.sql')) + tables)
        script = os.path.join(workdir, 'answers')
        with open(script, 'w', encoding='utf-8') as out:
            out.write(answers)
        self.process = subprocess.Popen(
            [sys.executable, '-u', HUB, '--tables', sql, '--answers', script,
             '--dialect', os.path.join(FIXTURES, 'hub_dialect.txt'), '--record', self.record,
             '--mode', mode], stdout=subprocess.PIPE, text=True)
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
            found += [s.replace('&lt;', '<').replace('&gt;', '>').replace('&amp;', '&')
                      for s in re.findall(r'<sql>(.*?)</sql>', body, re.S)]
        return found

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)
        self.process.stdout.close()


class Run:
    """One command line's run: its output, final message, result and trace."""

    @staticmethod
    def prepare(test, hub, words, root=None, env=None, logon='1'):
        """The command line and environment of a run, with a trace file of its own."""
        environment = dict(os.environ)
        environment.update({
            'OPSCTL_PLUGINS': PLUGINS, 'OPSCTL_PORT': hub.port, 'OPSCTL_USER': 'sysadmin',
            'OPSCTL_PASSWORD': PASSWORD, 'OPSCTL_LOGON': logon, 'OPSCTL_STEP': 'kept',
            'QCLFILEPATH': MESSAGES, 'QOP_REQUESTTIMEOUT': '10', 'LANG': 'C.UTF-8',
            'QFN_RAS1': 'ERROR (COMP:QCL ALL)',
            'QFN_TRACE_FILE': os.path.join(test.work, 'trace-%d.log' % test.runs)})
        environment.pop('BULK_OBJECT_PATH', None)
        environment.update(env or {})
        for name in [n for n, value in environment.items() if value is None]:
            del environment[name]  # a setting the run goes without
        test.runs += 1
        return [OPSCTL] + words + (['-p', root] if root else []), environment

    def __init__(self, test, hub, words, stdin='', root=None, env=None, logon='1'):
        self.root = root
        command, environment = Run.prepare(test, hub, words, root, env, logon)
        self.process = subprocess.run(command, input=stdin, capture_output=True, text=True,
                                      timeout=120, env=environment, cwd=test.work)
        message = re.search(r'^opsctl: message request (.*)$', self.process.stderr, re.M)
        test.assertIsNotNone(message, self.process.stderr)
        self.message = message.group(1)
        self.result = self.process.returncode
        self.output = self.process.stdout
        self.trace = read(environment['QFN_TRACE_FILE'], '')


class BulkExport(unittest.TestCase):
    def setUp(self):
        for tool in ('xmllint', 'sqlite3'):
            if shutil.which(tool) is None:
                self.fail('%s is not installed (scripts/packages.txt)' % tool)
        self.work = tempfile.mkdtemp(prefix='bulk-')
        self.runs = 0
        self.hub = Hub(self.work)

    def tearDown(self):
        self.hub.close()
        self.check_secret()
        shutil.rmtree(self.work, ignore_errors=True)

    def check_secret(self):
        for folder, _, files in os.walk(self.work):
            for file in files:
                path = os.path.join(folder, file)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, 'rb') as f:
                        self.assertNotIn(PASSWORD.encode(), f.read(), path)

    def root(self, name='root'):
        path = os.path.join(self.work, name)
        os.mkdir(path)
        return path

    def check_bodies(self):
        for body in self.hub.bodies():
            lint = subprocess.run(['xmllint', '--noout', '-'], input=body, text=True,
                                  capture_output=True)
            self.assertEqual(0, lint.returncode, body + lint.stderr)
            self.assertNotIn(PASSWORD, body)

    def lint(self, path):
        lint = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True)
        self.assertEqual(0, lint.returncode, path + lint.stderr)

    def tree(self, base):
        found = []
        for folder, _, files in os.walk(base):
            found += [os.path.relpath(os.path.join(folder, f), base) for f in files]
        return sorted(found)

    def hub_row(self, table, column, name):
        sql = "SELECT * FROM Y7SRV.%s WHERE %s = '%s'" % (table, column, name.replace("'", "''"))
        run = subprocess.run(['sqlite3', '-line', ':memory:', "ATTACH ':memory:' AS Y7SRV;",
                              '.read ' + os.path.join(CASES, 'hub_tables.sql'), sql],
                             capture_output=True, text=True, check=True)
        return {k.strip(): v.strip() for k, v in
                (line.split(' = ', 1) for line in run.stdout.splitlines() if ' = ' in line)}

    def test_situations_with_distribution(self):
        root = self.root()
        run = Run(self, self.hub, ['batchdumpwatch', '-d'], root=root)
        base = os.path.join(root, 'Bulk', 'SITUATION')
        self.assertEqual(('015I@S@2@HP@' + base, 0), (run.message, run.result), run.trace)
        self.assertEqual(sorted(SITUATION_FILES), self.tree(base))
        for folder in ('', 'Bulk', 'Bulk/SITUATION', 'Bulk/SITUATION/WD'):
            if folder:
                self.assertEqual(0o700, os.stat(os.path.join(root, folder)).st_mode & 0o777)
        # The situation named "../x" is refused, and no file of it exists anywhere.
        self.assertIn('../x::Not a valid object name', run.trace)
        self.assertEqual([], [p for p in self.tree(self.work) if 'x.xml' in p.split('/')[-1]
                              or p.endswith('#x.xml')])
        self.assertEqual(read(os.path.join(CASES, 'Disk#Low@WD.xml')),
                         read(os.path.join(base, 'WD', 'Disk#Low@WD.xml')))
        for file, name in SITUATION_FILES.items():
            path = os.path.join(base, file)
            self.assertEqual(0o600, os.stat(path).st_mode & 0o777)
            self.lint(path)
            text = read(path)
            self.assertFalse(text.startswith('\ufeff'))
            self.assertEqual(1, text.count('\n'))
            self.assertTrue(text.endswith('</TABLE>\n'))
            row = ET.parse(path).getroot().find('ROW')
            hub_row = self.hub_row('TSITDESC', 'SITNAME', name)
            self.assertEqual(28, len(row))
            for element in row:
                if element.tag != 'DISTRIBUTION':
                    self.assertEqual(hub_row[element.tag], element.text or '', element.tag)
            self.assertEqual('Primary:h1:NT,*NT_SYSTEM', row.findtext('DISTRIBUTION'))
        statements = self.hub.statements()
        self.assertEqual('SELECT AFFINITIES FROM Y7SRV.TSITDESC ORDER BY AFFINITIES', statements[0])
        self.assertIn("SELECT NODEL FROM Y7SRV.TOBJACCL WHERE OBJNAME='Disk/Low:WD' AND OBJCLASS = "
                      "'5140' AND SYSTEM.PARMA(\"QIBNODE\", \"QBRISVANE\", 32)", statements)
        self.assertTrue(any(s.endswith(" FROM Y7SRV.TSITDESC WHERE AFFINITIES = ''")
                            for s in statements), statements)
        self.check_bodies()

    def test_policies_plain_and_enciphered(self):
        root = self.root()
        run = Run(self, self.hub, ['batchdumpplan', '-d'], root=root)
        base = os.path.join(root, 'Bulk', 'POLICY')
        self.assertEqual(('015I@S@2@HP@' + base, 0), (run.message, run.result))
        path = os.path.join(base, 'WD', 'Pcy_One.xml')
        self.assertEqual(read(os.path.join(CASES, 'Pcy_One.xml')), read(path))
        self.lint(path)
        plain = read(path).split('\n')
        self.assertTrue(any(s.startswith('SELECT PCYNAME,PCYOPT,TEXT,') and
                            s.endswith(' FROM Y7SRV.TPCYDESC WHERE AFFINITIES LIKE '
                                       "'00000000000000000000000000000W00' ORDER BY PCYNAME")
                            for s in self.hub.statements()))
        os.chmod(path, 0o640)  # an existing file keeps its mode
        run = Run(self, self.hub, ['batchdumpplan', '-c', '-f', '-d'], root=root)
        self.assertEqual(0, run.result, run.message)
        lines = read(path).split('\n')
        self.assertEqual('', lines[-1])
        self.assertEqual(10, len(lines) - 1)  # one line per plain line
        self.assertEqual(len([l for l in plain if l]), len(lines) - 1)
        self.assertTrue(all(line.startswith('{AES') for line in lines[:-1]), lines)
        self.assertEqual(0o640, os.stat(path).st_mode & 0o777)
        self.check_bodies()

    def test_option_conflicts_send_nothing(self):
        cases = [
            (['-t', 'WD', '-l', 'names.txt'], '002E@S@2@-t@-l', 1),
            (['-t', 'WD', '-n', 'A'], '002E@S@2@-t@-n', 1),
            (['-n', 'A', '-l', 'names.txt'], '002E@S@2@-n@-l', 1),
            (['-t', 'WD', '-n', 'A', '-l', 'names.txt'], '002E@S@2@-n@-l', 1),
            (['-t', 'WD', '-t', 'MZ'], '002E@S@2@-t@-t', 1),
            (['-n', 'A', '-n', 'B'], '002E@S@2@-n@-n', 1),
            (['--types', 'WD', '--listfile', 'x'], '002E@S@2@-t@-l', 1),
        ]
        root = self.root()
        for words, message, result in cases:
            for command in ('batchdumpwatch', 'batchdumpplan'):
                with self.subTest(command=command, words=words):
                    run = Run(self, self.hub, [command] + words, root=root)
                    self.assertEqual((message, result), (run.message, run.result))
        run = Run(self, self.hub, ['batchdumpwatch'], root=root, logon='0')
        self.assertEqual(('001E@S', 2), (run.message, run.result))
        self.assertEqual([], self.hub.bodies())
        self.assertEqual([], os.listdir(root))

    def test_existing_files_and_answers(self):
        root = self.root()
        base = os.path.join(root, 'Bulk', 'SITUATION')
        self.assertEqual(0, Run(self, self.hub, ['batchdumpwatch'], root=root).result)
        written = {f: read(os.path.join(base, f)) for f in SITUATION_FILES}
        # The files come in the order of their affinities: No_Affinity, Disk/Low:WD, Memory_MZ.
        order = ['Others/No_Affinity.xml', 'WD/Disk#Low@WD.xml', 'MZ/Memory_MZ.xml']
        cases = [
            ('n\nn\nn\n', [False, False, False], 3, '014I@S@1@HP', 9),
            ('y\nN\nY\n', [True, False, True], 3, '015I@S@2@HP@' + base, 0),
            ('x\nA\n', [True, True, True], 1, '015I@S@2@HP@' + base, 0),
            ('', [False, False, False], 3, '014I@S@1@HP', 9),  # end of input answers "n"
        ]
        for stdin, replaced, questions, message, result in cases:
            with self.subTest(stdin=stdin):
                for file in order:
                    with open(os.path.join(base, file), 'w') as f:
                        f.write('old\n')
                run = Run(self, self.hub, ['batchdumpwatch'], stdin=stdin, root=root)
                self.assertEqual((message, result), (run.message, run.result), run.output)
                self.assertEqual(questions, run.output.count('Replace it?'), run.output)
                for file, again in zip(order, replaced):
                    self.assertEqual(written[file] if again else 'old\n',
                                     read(os.path.join(base, file)), file)
        # A FIFO and a link at the names are replaced by files of their own; the link's
        # target is left alone and nothing waits on the FIFO.
        target = os.path.join(self.work, 'target')
        with open(target, 'w') as f:
            f.write('target\n')
        os.remove(os.path.join(base, order[0]))
        os.mkfifo(os.path.join(base, order[0]), 0o644)
        os.remove(os.path.join(base, order[1]))
        os.symlink(target, os.path.join(base, order[1]))
        run = Run(self, self.hub, ['batchdumpwatch', '-f'], root=root)
        self.assertEqual(('015I@S@2@HP@' + base, 0), (run.message, run.result))
        self.assertEqual('', run.output)  # -f never asks
        self.assertEqual('target\n', read(target))
        for file in order:
            path = os.path.join(base, file)
            self.assertFalse(os.path.islink(path), file)
            self.assertEqual(0o100600, os.stat(path).st_mode, file)
            self.assertEqual(written[file], read(path), file)

    def test_selections(self):
        root = self.root()
        base = os.path.join(root, 'Bulk', 'SITUATION')
        names = os.path.join(self.work, 'names.txt')
        with open(names, 'w') as f:
            f.write('Memory_MZ\n\n  Disk/Low:WD \nbad"name\n')
        long_list = os.path.join(self.work, 'long.txt')
        with open(long_list, 'w') as f:
            f.writelines('Situation_name_%017d\n' % i for i in range(2500))
        empty = os.path.join(self.work, 'empty.txt')
        open(empty, 'w').close()
        cases = [
            (['-t', 'WD', 'XYZ'], '010E@S', 11, ['WD/Disk#Low@WD.xml'],
             'XYZ::Product type more than 2 characters'),
            (['-t', 'xyz'], '004E@S', 9, [], 'xyz::Product type more than 2 characters'),
            (['-t', 'others', 'mz'], '015I@S@2@HP@' + base,
             0, ['MZ/Memory_MZ.xml', 'Others/No_Affinity.xml'], ''),
            (['-t', 'QQ'], '004E@S', 9, [], 'QQ::Not a valid Product Code'),
            (['-n', 'Disk/Low:WD', 'Missing'], '007E@S@2@HP@' + base, 11, ['WD/Disk#Low@WD.xml'],
             'Missing::No record exist in Halvex for this situation name'),
            (['-n', 'Missing'], '012E@S', 9, [], ''),
            (['-l', names], '013I@S@3@%s@HP@%s' % (names, base), 0,
             ['MZ/Memory_MZ.xml', 'WD/Disk#Low@WD.xml'], 'bad"name::Not a valid object name'),
            (['-l', empty], '011E@S@1@' + empty, 6, [], ''),
            (['-l', os.path.join(self.work, 'none.txt')], '011E@S@1@' +
             os.path.join(self.work, 'none.txt'), 9, [], ''),
            (['-l', long_list], '099E@S', 6, [], 'over the request limit'),
            (['-t'], '015I@S@2@HP@' + base, 0, sorted(SITUATION_FILES), ''),
        ]
        for words, message, result, files, traced in cases:
            with self.subTest(words=words[:3]):
                shutil.rmtree(os.path.join(root, 'Bulk'), ignore_errors=True)
                sent = len(self.hub.bodies())
                run = Run(self, self.hub, ['batchdumpwatch'] + words, root=root)
                self.assertEqual((message, result), (run.message, run.result), run.trace)
                self.assertEqual(files, self.tree(base))
                self.assertIn(traced, run.trace)
                if message == '099E@S':  # the statement over the limit was never sent
                    self.assertEqual(sent, len(self.hub.bodies()))
                    # It was given up as soon as it passed the limit, not once it held
                    # every name.
                    size = int(re.search(r'a statement of (\d+) bytes', run.trace).group(1))
                    self.assertLess(size, 65536 + 100, run.trace)
        self.check_bodies()

    def test_paths(self):
        missing = os.path.join(self.work, 'missing')
        run = Run(self, self.hub, ['batchdumpwatch'], env={'BULK_OBJECT_PATH': missing})
        self.assertEqual(('003E@S', 9), (run.message, run.result))
        self.assertFalse(os.path.exists(os.path.join(self.work, 'Bulk')))
        root = self.root('from-setting')
        run = Run(self, self.hub, ['batchdumpplan'], env={'BULK_OBJECT_PATH': root})
        self.assertEqual(0, run.result, run.message)
        self.assertEqual(['WD/Pcy_One.xml'], self.tree(os.path.join(root, 'Bulk', 'POLICY')))
        blocked = self.root('blocked')
        open(os.path.join(blocked, 'Bulk'), 'w').close()
        run = Run(self, self.hub, ['batchdumpwatch'], root=blocked)
        self.assertEqual(('008E@S', 8), (run.message, run.result))
        # A link standing for a directory of the tree is never written through.
        elsewhere = self.root('elsewhere')
        for link in ('Bulk', os.path.join('Bulk', 'SITUATION')):
            with self.subTest(link=link):
                linked = self.root('linked-' + link.replace(os.sep, '-'))
                if link != 'Bulk':
                    os.mkdir(os.path.join(linked, 'Bulk'))
                os.symlink(elsewhere, os.path.join(linked, link))
                run = Run(self, self.hub, ['batchdumpwatch'], root=linked)
                self.assertEqual(('008E@S', 8), (run.message, run.result))
                self.assertEqual([], os.listdir(elsewhere))

    def restart_hub(self, name, **hub):
        self.hub.close()
        folder = os.path.join(self.work, name)
        os.mkdir(folder)
        self.hub = Hub(folder, **hub)

    def test_rows_not_exported(self):
        # A policy without activities, and a situation row without its PDT column.
        selection = ('SELECT SITNAME,ADVISE,AFFINITIES,ALERTLIST,AUTOSOPT,AUTOSTART,CMD,DESTNODE,'
                     'HUB,LOCFLAG,LSTCCSID,LSTDATE,LSTRELEASE,LSTUSRPRF,NOTIFYARGS,NOTIFYOPTS,'
                     'OBJECTLOCK,PDT,PRNAMES,QIBSCOPE,REEV_DAYS,REEV_TIME,REFLEXOK,SENDMSGQ,'
                     'SITINFO,SOURCE,TEXT FROM Y7SRV.TSITDESC')
        self.restart_hub('scripted', tables=(
            "INSERT INTO Y7SRV.TPCYDESC (PCYNAME, AFFINITIES, AUTOSTART) VALUES "
            "('Pcy_Empty', '', '*YES');\n"), answers=(
            "? %s WHERE AFFINITIES = ''\nSITNAME|AFFINITIES|TEXT|ADVISE|CMD|SITINFO\n"
            "Broken||x|a|b|c\n"
            "? SELECT NODEL FROM Y7SRV.TOBJACCL WHERE OBJNAME='Memory_MZ' AND OBJCLASS = '5140' "
            "AND SYSTEM.PARMA(\"QIBNODE\", \"QBRISVANE\", 32)\n! fault\n" % selection))
        root = self.root()
        run = Run(self, self.hub, ['batchdumpplan'], root=root)
        # The late success keeps the failure's message and code.
        self.assertEqual(('009E@S', 9), (run.message, run.result))
        self.assertIn('Pcy_Empty::TACTYPCY values are not available for this policy', run.trace)
        self.assertEqual(['WD/Pcy_One.xml'], self.tree(os.path.join(root, 'Bulk', 'POLICY')))
        run = Run(self, self.hub, ['batchdumpwatch'], root=root)
        self.assertEqual(0, run.result, run.message)
        self.assertIn('Broken::Cannot be exported', run.trace)
        self.assertEqual(['MZ/Memory_MZ.xml', 'WD/Disk#Low@WD.xml'],
                         self.tree(os.path.join(root, 'Bulk', 'SITUATION')))
        # A fault answer to a distribution look-up is no empty distribution.
        shutil.rmtree(os.path.join(root, 'Bulk', 'SITUATION'))
        run = Run(self, self.hub, ['batchdumpwatch', '-d'], root=root)
        self.assertIn('Memory_MZ::Cannot be exported', run.trace)
        self.assertEqual(['WD/Disk#Low@WD.xml'], self.tree(os.path.join(root, 'Bulk', 'SITUATION')))
        # Names reach the hub as literals, cut to 32 characters.
        run = Run(self, self.hub, ['batchdumpwatch', '-n', "it's<x", 'N' * 40], root=root)
        self.assertEqual(('012E@S', 9), (run.message, run.result))
        self.assertTrue(self.hub.statements()[-1].endswith(
            " FROM Y7SRV.TSITDESC WHERE (SITNAME = '%s') OR (SITNAME = 'it''s<x') "
            "ORDER BY AFFINITIES" % ('N' * 32)), self.hub.statements()[-1])
        run = Run(self, self.hub, ['batchdumpplan', '-n', 'A', 'B'], root=root)
        self.assertTrue(self.hub.statements()[-1].endswith(
            " FROM Y7SRV.TPCYDESC WHERE  (PCYNAME = 'A') OR (PCYNAME = 'B') ORDER BY AFFINITIES"))
        self.check_bodies()

    def test_a_cipher_without_its_directory_is_named(self):
        # Without PXURTE_DIR nothing can be enciphered: the message names the setting.
        root = self.root()
        run = Run(self, self.hub, ['batchdumpplan', '-c'], root=root, env={'PXURTE_DIR': None})
        self.assertEqual(8, run.result, run.message)
        self.assertRegex(run.message, r'^041E@C@1@.*PXURTE_DIR')

    def test_hub_faults(self):
        self.restart_hub('faults', mode='fault')
        root = self.root()
        for command in ('batchdumpwatch', 'batchdumpplan'):
            run = Run(self, self.hub, [command], root=root)
            self.assertEqual(('008E@S', 8), (run.message, run.result))
        self.hub.close()
        run = Run(self, self.hub, ['batchdumpwatch'], root=root)  # nothing listens
        self.assertEqual(('014E@C', 4), (run.message, run.result))


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
