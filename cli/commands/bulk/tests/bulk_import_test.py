#!/usr/bin/env python3
"""The import commands end to end: batchloadwatch and batchloadplan through the driver
double against the stateful SOAP-hub double. What batchdumpwatch and batchdumpplan wrote
from one hub goes back into an emptied one and must come back column for column; the
answers to the overwrite question, option conflicts, rejected inserts (the object that
stood before is written back) and refused files. Every body the hub received goes through
xmllint; the password is in no file the run wrote.

Usage: bulk_import_test.py OPSCTL PLUGINS MESSAGES SOURCE
"""
import http.client
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bulk_export_test as export  # noqa: E402  (the hub and run helpers, same arguments)

Hub, Run, read = export.Hub, export.Run, export.read

# The hub's tables as the import writes them, with a non-ASCII text, and the rows' last
# user an older one, so that the import's own user shows.
TABLES = '''
ALTER TABLE Y7SRV.TSITDESC ADD COLUMN QIBCLASSID TEXT;
UPDATE Y7SRV.TSITDESC SET QIBCLASSID = '5140', LSTUSRPRF = 'olduser';
UPDATE Y7SRV.TSITDESC SET TEXT = 'Mémoire ☃ épuisée' WHERE SITNAME = 'Memory_MZ';
UPDATE Y7SRV.TPCYDESC SET QIBCLASSID = '5130', LSTUSRPRF = 'olduser';
ALTER TABLE Y7SRV.TOBJACCL ADD COLUMN ACTIVATION TEXT;
ALTER TABLE Y7SRV.TOBJACCL ADD COLUMN HUB TEXT;
ALTER TABLE Y7SRV.TOBJACCL ADD COLUMN LOCFLAG TEXT;
ALTER TABLE Y7SRV.TOBJACCL ADD COLUMN LSTDATE TEXT;
ALTER TABLE Y7SRV.TOBJACCL ADD COLUMN LSTRELEASE TEXT;
ALTER TABLE Y7SRV.TOBJACCL ADD COLUMN NETID TEXT;
ALTER TABLE Y7SRV.TOBJACCL ADD COLUMN OBJECTLOCK TEXT;
ALTER TABLE Y7SRV.TOBJACCL ADD COLUMN QIBCLASSID TEXT;
'''
EMPTIED = TABLES + '''
DELETE FROM Y7SRV.TSITDESC WHERE SITNAME <> '../x';
DELETE FROM Y7SRV.TPCYDESC;
DELETE FROM Y7SRV.TACTYPCY;
DELETE FROM Y7SRV.TOBJACCL WHERE OBJNAME <> '../x';
'''
SITUATIONS = "SELECT * FROM Y7SRV.TSITDESC WHERE SITNAME <> '../x' ORDER BY SITNAME"
POLICIES = 'SELECT * FROM Y7SRV.TPCYDESC ORDER BY PCYNAME'
ACTIVITIES = 'SELECT * FROM Y7SRV.TACTYPCY ORDER BY PCYNAME, ACTNAME'
DISTRIBUTIONS = ("SELECT OBJNAME, NODEL, OBJCLASS FROM Y7SRV.TOBJACCL WHERE OBJNAME <> '../x' "
                 'ORDER BY OBJNAME, NODEL')


# Values whose every character a round trip must keep: line ends of their own, CR LF, blanks
# alone and between references, markup, the end of a CDATA section.
AWKWARD = ['line1\nline2', 'x & \n & y', 'a\r\nb', '\n', '\r\n', ' \t\n', '\r',
           ']]>\n<![CDATA[x]]>', '<b a="1">&amp;</b>', '  lead\n\ntrail\t']
AWKWARD_COLUMNS = ('CMD', 'PDT', 'TEXT', 'DESTNODE', 'NOTIFYARGS')


def sql_text(value):
    """A value as an SQLite expression: line ends as char() calls, which the fixture's
    text cannot carry."""
    parts = re.split(r'([\r\n])', value)
    return ' || '.join("char(%d)" % ord(p) if p in '\r\n' and p else "'%s'" % p.replace("'", "''")
                       for p in parts if p != '') or "''"


def awkward_situations():
    """One situation per awkward value, held by each of the columns that carry text."""
    rows = ''
    for number, value in enumerate(AWKWARD):
        name = 'Chars_%d' % number
        rows += ("INSERT INTO Y7SRV.TSITDESC (SITNAME, AFFINITIES, ALERTLIST, AUTOSTART, "
                 "REEV_DAYS, REEV_TIME, SENDMSGQ, QIBCLASSID, LSTUSRPRF, %s) VALUES ('%s', '', "
                 "'*NO', '*YES', '0', '001500', '*NONE', '5140', 'olduser', %s);\n" % (
                     ', '.join(AWKWARD_COLUMNS), name,
                     ', '.join([sql_text(value)] * len(AWKWARD_COLUMNS))))
    return rows


def query(hub, sql):
    """The rows the hub double answers to one statement, each a dict."""
    sql = sql.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')
    body = ('<JQ_Export><filename>a</filename><request><JQ_Get><userid>sysadmin</userid>'
            '<password></password><table>Y7SRV.UTCTIME</table><sql>%s</sql></JQ_Get></request>'
            '</JQ_Export>' % sql)
    connection = http.client.HTTPConnection('127.0.0.1', int(hub.port), timeout=30)
    try:
        connection.request('POST', '///malvo/soap', body.encode('utf-8'))
        answer = connection.getresponse().read().decode('utf-8')
    finally:
        connection.close()
    local = lambda tag: tag.rsplit('}', 1)[-1]  # the answer's rows are in a namespace
    return [{local(c.tag): c.text or '' for c in row} for row in ET.fromstring(answer).iter()
            if local(row.tag) == 'ROW']


def recovery_file(root, command, name):
    """The recovery file of one object: the command's, named after the object."""
    encoded = ''.join(c if c.isalnum() or c in '_-' else '%%%02X' % ord(c) for c in name)
    return os.path.join(root, 'Bulk', '%s.%s.recovery' % (command, encoded))


def recovery_files(root):
    return sorted(n for n in os.listdir(os.path.join(root, 'Bulk')) if n.endswith('.recovery'))


def policy_file(name, activities):
    """A plain policy file of the export's form with the activities named."""
    description = ''.join('<%s>%s</%s>' % (t, v, t) for t, v in [
        ('PCYNAME', name), ('PCYOPT', 'N'), ('TEXT', 'five'), ('AFFINITIES', '0' * 29 + 'W00'),
        ('HUB', ''), ('HNOCOL', ''), ('LOCFLAG', ''), ('LSTCCSID', ''), ('OBJECTLOCK', ''),
        ('QIBSCOPE', ''), ('SOURCE', ''), ('QIBCLASSID', ''), ('AUTOSTART', '*YES'),
        ('COMPOPT', '*NO'), ('LMTRESTART', '*NO'), ('LSTDATE', '1261229120000000'),
        ('LSTRELEASE', ''), ('LSTUSRPRF', 'x'), ('RESERVED', '')])
    rows = ''
    for activity in activities:
        rows += '<ROW>' + ''.join('<%s>%s</%s>' % (t, v, t) for t, v in [
            ('PCYNAME', name), ('ACTINFO', ''), ('ACTINFO2', ''), ('ACTNAME', activity),
            ('ATTRIBUTES', ''), ('AUTOSOPT', ''), ('CCTKEY', ''), ('CMD', 'run ' + activity),
            ('LOCFLAG', ''), ('PREDSPECS', ''), ('SOURCE', ''), ('TYPESTR', '*ACT'),
            ('LSTDATE', '1'), ('NOCOL', ''), ('NOCOL1', ''), ('RESERVED', '')]) + '</ROW>\n'
    return ('<POLICY>\n<TABLE>\n<ROW>%s</ROW>\n</TABLE>\n<TABLE>\n%s</TABLE>\n</POLICY>\n'
            % (description, rows))


class BulkImport(unittest.TestCase):
    check_secret = export.BulkExport.check_secret
    root = export.BulkExport.root
    check_bodies = export.BulkExport.check_bodies
    lint = export.BulkExport.lint

    def setUp(self):
        for tool in ('xmllint', 'sqlite3'):
            if shutil.which(tool) is None:
                self.fail('%s is not installed (scripts/packages.txt)' % tool)
        self.work = tempfile.mkdtemp(prefix='bulkload-')
        self.runs = 0
        self.hubs = []
        self.hub = self.start('full', TABLES)

    def tearDown(self):
        for hub in self.hubs:
            hub.close()
        self.check_secret()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, name, tables, answers='', mode='answer'):
        folder = os.path.join(self.work, 'hub-' + name)
        os.mkdir(folder)
        hub = Hub(folder, tables=tables, answers=answers, mode=mode)
        self.hubs.append(hub)
        return hub

    def check_all_bodies(self):
        for hub in self.hubs:
            self.hub = hub
            self.check_bodies()

    def exported(self, cipher=False):
        root = self.root('export-cipher' if cipher else 'export')
        for command in ('batchdumpwatch', 'batchdumpplan'):
            run = Run(self, self.hub, [command, '-d'] + (['-c'] if cipher else []), root=root)
            self.assertEqual(0, run.result, run.message)
        return root

    def test_round_trip_restores_every_row(self):
        original = self.hub
        want = {sql: query(original, sql) for sql in (SITUATIONS, POLICIES, ACTIVITIES,
                                                       DISTRIBUTIONS)}
        self.assertEqual(3, len(want[SITUATIONS]))
        self.assertEqual(3, len(want[ACTIVITIES]))
        self.assertEqual(8, len(want[DISTRIBUTIONS]))
        for row in want[SITUATIONS] + want[POLICIES]:
            row['LSTUSRPRF'] = 'sysadmin'  # the importing user
        for cipher in (False, True):
            with self.subTest(cipher=cipher):
                self.hub = original
                root = self.exported(cipher)
                for folder, _, files in os.walk(root):
                    for file in files:
                        if not cipher:
                            self.lint(os.path.join(folder, file))
                        elif file.endswith('.xml'):
                            self.assertTrue(read(os.path.join(folder, file)).startswith('{AES'))
                emptied = self.start('emptied-%d' % cipher, EMPTIED)
                self.assertEqual([], query(emptied, SITUATIONS))
                for command in ('batchloadwatch', 'batchloadplan'):
                    run = Run(self, emptied, [command, '-d'], root=root)
                    self.assertEqual(('019I@S', 0), (run.message, run.result), run.trace)
                    self.assertEqual('', run.output)  # nothing existed: no question
                for sql, rows in want.items():
                    self.assertEqual(rows, query(emptied, sql), sql)
                if cipher:
                    # Without the cipher's directory no file can be read: the run says why.
                    run = Run(self, emptied, ['batchloadwatch', '-f'], root=root,
                              env={'PXURTE_DIR': None})
                    self.assertEqual('013E@S', run.message, run.trace)
                    self.assertIn('PXURTE_DIR', run.output)
                # An empty policy column is written as a blank.
                self.assertEqual(1, len(query(emptied, "SELECT PCYNAME FROM Y7SRV.TPCYDESC "
                                                       "WHERE HNOCOL = ' '")))
                statements = emptied.statements()
                self.assertIn("SELECT SITNAME FROM Y7SRV.TSITDESC WHERE SITNAME ='Disk/Low:WD'",
                              statements)
                self.assertFalse([s for s in statements if s.startswith('DELETE')])
        self.check_all_bodies()

    def test_round_trip_keeps_every_character(self):
        """Every cell of the awkward situations comes back byte for byte, plain and
        enciphered."""
        self.hub = self.start('awkward', TABLES + awkward_situations())
        chosen = "SELECT * FROM Y7SRV.TSITDESC WHERE SITNAME LIKE 'Chars%' ORDER BY SITNAME"
        want = query(self.hub, chosen)
        self.assertEqual(len(AWKWARD), len(want))
        for row, value in zip(want, AWKWARD):
            self.assertEqual([value] * len(AWKWARD_COLUMNS),
                             [row[c] for c in AWKWARD_COLUMNS], 'the hub double keeps them')
            row['LSTUSRPRF'] = 'sysadmin'  # the importing user
        original = self.hub
        for cipher in (False, True):
            with self.subTest(cipher=cipher):
                self.hub = original
                root = self.root('awkward-%d' % cipher)
                run = Run(self, self.hub, ['batchdumpwatch', '-n'] +
                          ['Chars_%d' % n for n in range(len(AWKWARD))] +
                          (['-c'] if cipher else []), root=root)
                self.assertEqual(0, run.result, run.message)
                folder = os.path.join(root, 'Bulk', 'SITUATION', 'Others')
                for number in range(len(AWKWARD)):
                    with open(os.path.join(folder, 'Chars_%d.xml' % number), 'rb') as f:
                        lines = f.read().split(b'\n')
                    self.assertEqual(2, len(lines), 'one line and its end: %r' % lines)
                emptied = self.start('awkward-emptied-%d' % cipher, EMPTIED)
                run = Run(self, emptied, ['batchloadwatch', '-t', 'others'], root=root)
                self.assertEqual(('019I@S', 0), (run.message, run.result), run.trace)
                got = query(emptied, chosen)
                self.assertEqual(len(want), len(got))
                for before, after in zip(want, got):
                    for column in before:
                        self.assertEqual(before[column], after[column],
                                         '%s of %s' % (column, before['SITNAME']))
        self.check_all_bodies()

    def test_answers_to_the_question(self):
        root = self.exported()
        deletion = 'DELETE FROM Y7SRV.TSITDESC '
        cases = [
            ('n\nn\nn\n', [], 3, 0, '099E@S', 10),
            ('', [], 3, 0, '099E@S', 10),  # end of input answers "n"
            ('y\nN\nY\n', [], 3, 2, '019I@S', 0),
            ('x\nA\n', [], 1, 3, '019I@S', 0),  # "a" is never asked again
            ('', ['-f'], 0, 3, '019I@S', 0),
        ]
        for stdin, words, questions, deleted, message, result in cases:
            with self.subTest(stdin=stdin, words=words):
                sent = len(self.hub.statements())
                run = Run(self, self.hub, ['batchloadwatch', '-d'] + words, stdin=stdin,
                          root=root)
                self.assertEqual((message, result), (run.message, run.result), run.trace)
                self.assertEqual(questions, run.output.count('Replace it?'), run.output)
                new = self.hub.statements()[sent:]
                self.assertEqual(deleted, len([s for s in new if s.startswith(deletion)]), new)
        # The hub holds each situation once, with its two distribution rows.
        self.assertEqual(3, len(query(self.hub, SITUATIONS)))
        self.assertEqual(8, len(query(self.hub, DISTRIBUTIONS)))
        run = Run(self, self.hub, ['batchloadplan', '-f'], root=root)
        self.assertEqual(('019I@S', 0), (run.message, run.result), run.trace)
        self.assertEqual(3, len(query(self.hub, ACTIVITIES)))
        self.check_all_bodies()

    def test_option_conflicts_send_nothing(self):
        cases = [
            (['-t', 'WD', '-n', 'A'], '002E@S@2@-t@-n', 1),
            (['-t', 'WD', '-l', 'names.txt'], '002E@S@2@-t@-l', 1),
            (['-n', 'A', '-l', 'names.txt'], '002E@S@2@-n@-l', 1),
            (['-t', 'WD', '-n', 'A', '-l', 'names.txt'], '002E@S@2@-n@-l', 1),
            (['--types', 'WD', '--listfilename', 'x'], '002E@S@2@-t@-l', 1),
            (['-t', 'WD', '-t', 'MZ'], '002E@S@2@-t@-t', 1),
            (['-n', 'A', '-n', 'B'], '002E@S@2@-n@-n', 1),
        ]
        root = self.root()
        for words, message, result in cases:
            for command in ('batchloadwatch', 'batchloadplan'):
                with self.subTest(command=command, words=words):
                    run = Run(self, self.hub, [command] + words, root=root)
                    self.assertEqual((message, result), (run.message, run.result))
        run = Run(self, self.hub, ['batchloadwatch'], root=root, logon='0')
        self.assertEqual(('001E@S', 2), (run.message, run.result))
        self.assertEqual([], self.hub.bodies())
        # The import never creates the tree.
        run = Run(self, self.hub, ['batchloadplan'], root=root)
        self.assertEqual(('005E@S', 9), (run.message, run.result))
        self.assertEqual([], os.listdir(root))

    def test_selections(self):
        root = self.exported()
        names = os.path.join(self.work, 'names.txt')
        with open(names, 'w') as f:
            f.write('Memory_MZ\n\n  Disk/Low:WD \nbad"name\n')
        empty = os.path.join(self.work, 'empty.txt')
        open(empty, 'w').close()
        base = os.path.join(root, 'Bulk', 'SITUATION')
        cases = [
            (['-t', 'wd', '-f'], '019I@S', 0, 1),
            (['-t', 'others', 'x', '-f'], '018E@S', 11, 1),  # "x" stands in the error list
            (['-t', 'x'], '007E@S', 9, 0),
            (['-n', 'Disk/Low:WD', '-f'], '019I@S', 0, 1),
            (['-n', 'Missing', '-f'], '012E@S@1@' + base, 9, 0),
            (['-l', names, '-f'], '018E@S', 11, 2),  # the invalid name stands in the list
            (['-l', empty], '010E@S@1@' + empty, 6, 0),
            (['-l', os.path.join(self.work, 'none.txt')],
             '009E@S@1@' + os.path.join(self.work, 'none.txt'), 9, 0),
        ]
        for words, message, result, inserted in cases:
            with self.subTest(words=words):
                sent = len(self.hub.statements())
                run = Run(self, self.hub, ['batchloadwatch'] + words, root=root)
                self.assertEqual((message, result), (run.message, run.result), run.trace)
                new = self.hub.statements()[sent:]
                self.assertEqual(inserted, len([s for s in new if s.startswith(
                    '<![CDATA[INSERT INTO Y7SRV.TSITDESC')]), new)
                header = ('The following type\'s are not imported:' if words[0] == '-t' else
                          'The following situations are not imported:')
                self.assertEqual(result == 11, header in run.trace, run.trace)
        self.check_all_bodies()

    def test_rejected_inserts_keep_the_old_object(self):
        answers = ('?~ INSERT INTO Y7SRV\\.TSITDESC.*Memory_MZ.*"sysadmin".*\n! fault\n'
                   '?~ INSERT INTO Y7SRV\\.TACTYPCY.*"Act_3".*\n! fault\n')
        self.hub = self.start('rejecting', TABLES, answers)
        before = query(self.hub, SITUATIONS)
        root = self.exported()
        run = Run(self, self.hub, ['batchloadwatch', '-f', '-d', '-n', 'Memory_MZ'], root=root)
        self.assertEqual(('017E@S', 7), (run.message, run.result), run.trace)
        self.assertIn('[Insertion Failed for situation : Memory_MZ in to the Halvex due to Server '
                      'Exception, situation XML file may be corrupted', run.trace)
        self.assertEqual(before, query(self.hub, SITUATIONS))
        self.assertEqual(['*NT_SYSTEM', 'Primary:h1:NT'],
                         [r['NODEL'] for r in query(self.hub, DISTRIBUTIONS)
                          if r['OBJNAME'] == 'Memory_MZ'])
        run = Run(self, self.hub, ['batchloadwatch', '-f', '-d'], root=root)
        self.assertEqual(('018E@S', 11), (run.message, run.result), run.trace)
        self.assertEqual(3, len(query(self.hub, SITUATIONS)))
        # The third of five activities is rejected: the other four are sent, then the
        # description and the activities written are taken back.
        policy = os.path.join(root, 'Bulk', 'POLICY', 'WD', 'Pcy_Five.xml')
        with open(policy, 'w') as f:
            f.write(policy_file('Pcy_Five', ['Act_%d' % i for i in range(1, 6)]))
        sent = len(self.hub.statements())
        run = Run(self, self.hub, ['batchloadplan', '-n', 'Pcy_Five'], root=root)
        self.assertEqual(('017E@S', 7), (run.message, run.result), run.trace)
        new = self.hub.statements()[sent:]
        self.assertEqual(5, len([s for s in new if 'INSERT INTO Y7SRV.TACTYPCY' in s]), new)
        self.assertTrue(new[-2].startswith('DELETE FROM Y7SRV.TPCYDESC'), new)
        self.assertTrue(new[-1].startswith('DELETE FROM Y7SRV.TACTYPCY'), new)
        self.assertEqual([], query(self.hub, "SELECT * FROM Y7SRV.TPCYDESC WHERE PCYNAME = "
                                             "'Pcy_Five'"))
        self.assertEqual([], query(self.hub, "SELECT * FROM Y7SRV.TACTYPCY WHERE PCYNAME = "
                                             "'Pcy_Five'"))
        self.check_all_bodies()

    def test_an_import_killed_between_delete_and_insert_loses_nothing(self):
        """The hub holds the new row's insert; the import is killed while it waits. The old
        object is then in the recovery file only, and the next run puts it back first."""
        new_insert = '?~ INSERT INTO Y7SRV\\.TSITDESC.*Memory_MZ.*"sysadmin".*\n'
        self.hub = self.start('holding', TABLES, new_insert + '! delay 3600\n! pass\n' +
                              new_insert + '! pass\n')
        root = self.exported()
        before = query(self.hub, SITUATIONS)
        distributions = query(self.hub, DISTRIBUTIONS)
        recovery = recovery_file(root, 'batchloadwatch', 'Memory_MZ')
        command, environment = Run.prepare(self, self.hub, ['batchloadwatch', '-f', '-d', '-n',
                                                            'Memory_MZ'], root=root)
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=environment, cwd=self.work)
        deadline = time.monotonic() + 60
        while not any('INSERT INTO Y7SRV.TSITDESC' in s for s in self.hub.statements()):
            self.assertIsNone(process.poll(), 'the import ended before its insert was held')
            self.assertLess(time.monotonic(), deadline, 'the insert never reached the hub')
            time.sleep(0.05)
        process.send_signal(signal.SIGKILL)
        process.wait(30)
        # Deleted on the hub, kept in the file (owner-only), nothing inserted.
        self.assertEqual([], [r for r in query(self.hub, SITUATIONS) if r['SITNAME'] == 'Memory_MZ'])
        self.assertEqual([], [r for r in query(self.hub, DISTRIBUTIONS) if r['OBJNAME'] == 'Memory_MZ'])
        self.assertEqual(0o600, stat.S_IMODE(os.stat(recovery).st_mode))
        self.assertIn('name="Memory_MZ" hub="http://127.0.0.1:%s" user="sysadmin"' % self.hub.port,
                      read(recovery))
        # The next run puts it back before anything else, then asks before replacing it.
        run = Run(self, self.hub, ['batchloadwatch', '-d', '-n', 'Memory_MZ'], root=root)
        self.assertIn('The situation Memory_MZ, deleted by an interrupted import, was put back '
                      'on the hub from the file %s.' % recovery, run.output)
        self.assertIn('Replace it?', run.output)
        self.assertEqual(('099E@S', 10), (run.message, run.result), run.trace)
        self.assertFalse(os.path.exists(recovery))
        self.assertEqual(before, query(self.hub, SITUATIONS))
        self.assertEqual(distributions, query(self.hub, DISTRIBUTIONS))
        # A replacement that completes leaves no file behind.
        run = Run(self, self.hub, ['batchloadwatch', '-f', '-d', '-n', 'Memory_MZ'], root=root)
        self.assertEqual(('019I@S', 0), (run.message, run.result), run.trace)
        self.assertFalse(os.path.exists(recovery))
        self.check_all_bodies()

    def test_a_recovery_file_that_cannot_be_used_stops_the_run(self):
        root = self.exported()
        recovery = recovery_file(root, 'batchloadwatch', 'Memory_MZ')
        # Unreadable: not a recovery file, a FIFO (never waited on), one that names no hub (as
        # earlier releases wrote them, under the command's name alone).
        older = os.path.join(root, 'Bulk', 'batchloadwatch.recovery')
        no_hub = ('<RECOVERY command="batchloadwatch" name="Memory_MZ">\n'
                  '<DISTRIBUTION>a</DISTRIBUTION>\n</RECOVERY>\n')
        def write(path, text):
            with open(path, 'w') as f:
                f.write(text)
        for path, make in ((recovery, lambda p: write(p, '<RECOVERY command="other"/>')),
                           (recovery, lambda p: os.mkfifo(p, 0o600)),
                           (older, lambda p: write(p, no_hub))):
            with self.subTest(path=path):
                make(path)
                sent = len(self.hub.statements())
                run = Run(self, self.hub, ['batchloadwatch', '-f'], root=root)
                self.assertEqual(('020E@S@1@' + path, 9), (run.message, run.result))
                self.assertEqual([], self.hub.statements()[sent:])
                self.assertTrue(os.path.lexists(path))
                os.remove(path)
        # The hub refuses the object put back: the file stays and the run says where.
        self.hub = self.start('refusing', TABLES,
                              '?~ INSERT INTO Y7SRV\\.TSITDESC.*Memory_MZ.*"olduser".*\n! fault\n')
        saved = ('<RECOVERY command="batchloadwatch" name="Memory_MZ" hub="http://127.0.0.1:%s" '
                 'user="sysadmin">\n<ROW kind="object">'
                 '<SITNAME>Memory_MZ</SITNAME><LSTUSRPRF>olduser</LSTUSRPRF>'
                 '<TEXT>two&#10;lines</TEXT></ROW>\n<DISTRIBUTION>a</DISTRIBUTION>\n</RECOVERY>\n'
                 % self.hub.port)
        with open(recovery, 'w') as f:
            f.write(saved)
        run = Run(self, self.hub, ['batchloadwatch', '-f'], root=root)
        self.assertEqual(('022E@S@2@Memory_MZ@' + recovery, 7), (run.message, run.result))
        self.assertEqual(saved, read(recovery))
        self.check_all_bodies()

    def test_a_hub_that_refuses_inserts_loses_no_object(self):
        """The hub refuses the new row and the old one written back: the run stops at that
        object, which its own file keeps, and deletes nothing after it. The next run against
        the hub, which takes rows again, puts it back first."""
        insert = '?~ INSERT INTO Y7SRV\\.TSITDESC.*\n'
        self.hub = self.start('refusing-twice', TABLES, (insert + '! fault\n') * 2 +
                              insert + '! pass\n')
        root = self.exported()
        before = query(self.hub, SITUATIONS)
        distributions = query(self.hub, DISTRIBUTIONS)
        self.assertEqual(3, len(before))
        run = Run(self, self.hub, ['batchloadwatch', '-f', '-d'], root=root)
        deleted = [s for s in self.hub.statements() if s.startswith('DELETE FROM Y7SRV.TSITDESC')]
        self.assertEqual(1, len(deleted), deleted)
        first = re.search(r"SITNAME\s*=\s*'(.*)'", deleted[0]).group(1)
        recovery = recovery_file(root, 'batchloadwatch', first)
        self.assertEqual(('022E@S@2@%s@%s' % (first, recovery), 7), (run.message, run.result),
                         run.trace)
        self.assertEqual([os.path.basename(recovery)], recovery_files(root))
        self.assertIn('name="%s" hub="http://127.0.0.1:%s" user="sysadmin"' % (first, self.hub.port),
                      read(recovery))
        # The other two were not touched; the first is in its file alone.
        self.assertEqual([r for r in before if r['SITNAME'] != first], query(self.hub, SITUATIONS))
        run = Run(self, self.hub, ['batchloadwatch', '-f', '-d'], root=root)
        self.assertEqual(('019I@S', 0), (run.message, run.result), run.trace)
        self.assertIn('The situation %s, deleted by an interrupted import, was put back' % first,
                      run.output)
        self.assertEqual([], recovery_files(root))
        self.assertEqual(len(before), len(query(self.hub, SITUATIONS)))
        self.assertEqual(distributions, query(self.hub, DISTRIBUTIONS))
        self.check_all_bodies()

    def test_a_recovery_file_of_another_hub_is_not_put_back(self):
        """A file left by a run against one hub is not put back on another, which keeps its
        own object of the same name; the first hub takes it back."""
        first = self.start('first', TABLES, '?~ INSERT INTO Y7SRV\\.TSITDESC.*Memory_MZ.*\n! fault\n' * 2 +
                           '?~ INSERT INTO Y7SRV\\.TSITDESC.*Memory_MZ.*\n! pass\n')
        self.hub = first
        root = self.exported()
        kept = query(first, "SELECT * FROM Y7SRV.TSITDESC WHERE SITNAME = 'Memory_MZ'")
        run = Run(self, first, ['batchloadwatch', '-f', '-n', 'Memory_MZ'], root=root)
        recovery = recovery_file(root, 'batchloadwatch', 'Memory_MZ')
        self.assertEqual(('022E@S@2@Memory_MZ@' + recovery, 7), (run.message, run.result),
                         run.trace)
        second = self.start('second', TABLES + "UPDATE Y7SRV.TSITDESC SET TEXT = 'the second hub''s' "
                            "WHERE SITNAME = 'Memory_MZ';")
        own = query(second, SITUATIONS)
        for user, port in (('sysadmin', second.port), ('operator', first.port)):
            with self.subTest(user=user, port=port):
                hub = second if port == second.port else first
                sent = len(hub.statements())
                run = Run(self, hub, ['batchloadwatch', '-f', '-n', 'Memory_MZ'], root=root,
                          env={'OPSCTL_USER': user})
                self.assertEqual(('023E@S@6@%s@Memory_MZ@http://127.0.0.1:%s@sysadmin@'
                                  'http://127.0.0.1:%s@%s' % (recovery, first.port, port, user), 9),
                                 (run.message, run.result), run.trace)
                self.assertEqual([], hub.statements()[sent:])
                self.assertTrue(os.path.exists(recovery))
        self.assertEqual(own, query(second, SITUATIONS))
        run = Run(self, first, ['batchloadwatch', '-n', 'Memory_MZ'], root=root)
        self.assertIn('The situation Memory_MZ, deleted by an interrupted import, was put back',
                      run.output)
        self.assertEqual(('099E@S', 10), (run.message, run.result), run.trace)
        self.assertEqual(kept, query(first, "SELECT * FROM Y7SRV.TSITDESC WHERE SITNAME = 'Memory_MZ'"))
        self.assertFalse(os.path.exists(recovery))
        self.check_all_bodies()

    def test_failing_hubs(self):
        """Every command against a hub whose answers are no XML: a failure message, never
        "no file", "not valid" or "no object", with the hub's reason told."""
        root = self.exported()
        names = os.path.join(self.work, 'names.txt')
        with open(names, 'w') as f:
            f.write('Memory_MZ\n')
        cases = [
            (['batchdumpwatch'], '008E@S', 8), (['batchdumpwatch', '-t', 'WD'], '014E@C', 4),
            (['batchdumpwatch', '-n', 'Memory_MZ'], '008E@S', 8),
            (['batchdumpwatch', '-l', names], '008E@S', 8),
            (['batchdumpplan'], '008E@S', 8), (['batchdumpplan', '-t', 'WD'], '014E@C', 4),
            (['batchloadwatch'], '014E@C', 4), (['batchloadwatch', '-t', 'WD'], '014E@C', 4),
            (['batchloadwatch', '-n', 'Memory_MZ'], '014E@C', 4),
            (['batchloadwatch', '-l', names], '014E@C', 4),
            (['batchloadplan'], '014E@C', 4), (['batchloadplan', '-t', 'WD'], '014E@C', 4),
        ]
        for mode in ('badxml', 'http500'):
            self.hub = self.start(mode, TABLES, mode=mode)
            for words, message, result in cases:
                with self.subTest(mode=mode, words=words):
                    target = root if words[0].startswith('batchload') else self.root(
                        'out-%d' % self.runs)
                    run = Run(self, self.hub, words, root=target)
                    self.assertEqual((message, result), (run.message, run.result), run.trace)
                    self.assertIn("The hub did not carry out the request: the hub's answer is "
                                  "not XML", run.output)

    def test_refused_files(self):
        prefix = 'Long_situation_name_of_31_char'
        self.assertEqual(30, len(prefix))
        shared = prefix + 's'
        self.hub = self.start('long', TABLES + (
            "INSERT INTO Y7SRV.TSITDESC (SITNAME, TEXT) VALUES ('%s', 'keep me');" % shared))
        root = self.exported()
        folder = os.path.join(root, 'Bulk', 'SITUATION', 'Others')
        template = read(os.path.join(folder, 'No_Affinity.xml'))
        files = {
            'long': template.replace('No_Affinity', shared + 'X'),
            'qibclass': template.replace('<SOURCE></SOURCE>', '<QIBCLASSID></QIBCLASSID>'),
            'reev': template.replace('<REEV_TIME>001500<', '<REEV_TIME>240000<'),
            'notxml': '<TABLE><ROW>',
            # A statement over the request limit is not sent.
            'huge': template.replace('[No product]', '[%s]' % ('x' * 70000)),
        }
        for name, text in files.items():
            self.assertNotEqual(template, text, name)
            with open(os.path.join(folder, name + '.xml'), 'w') as f:
                f.write(text)
        os.remove(os.path.join(folder, 'No_Affinity.xml'))
        big = os.path.join(folder, 'big.xml')
        with open(big, 'w') as f:
            f.truncate(16 * 1024 * 1024 + 1)
        os.mkfifo(os.path.join(folder, 'fifo.xml'))
        sent = len(self.hub.statements())
        run = Run(self, self.hub, ['batchloadwatch', '-f', '-t', 'others'], root=root)
        self.assertEqual('013E@S', run.message, run.trace)
        self.assertIn(run.result, (6, 8))  # the last file's own code
        for name in list(files) + ['big']:
            self.assertIn('[%s::Cannot be processed]' % os.path.join(folder, name + '.xml'),
                          run.trace)
        self.assertEqual([], self.hub.statements()[sent:])
        self.assertEqual('keep me', query(self.hub, "SELECT TEXT FROM Y7SRV.TSITDESC WHERE "
                                                    "SITNAME = '%s'" % shared)[0]['TEXT'])
        self.check_all_bodies()


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
