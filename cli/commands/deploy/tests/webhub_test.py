#!/usr/bin/env python3
"""setupwebhub end to end through the driver double, in a test home of its own: the
portal server's qpsrzd.ini below QUENDAL_HOME and a registry database of the test's
(QUENDAL_REGISTRY_DB), read and planted with sqlite3.

"command": the options, the file step, the prompts and the registry step.
"peer": the whole road on a pseudo-terminal (script(1)) to a data source that unixODBC's
isql opens through the SQLite driver, and no file of the run holding the password.

Usage: webhub_test.py OPSCTL PLUGINS MESSAGES KEYMAKER PART
"""
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

import part_runner
from terminal_run import run_on_terminal

OPSCTL, PLUGINS, MESSAGES, KEYMAKER, PART = sys.argv[1:6]
HKLM = 0x80000002
KEY = 'SOFTWARE\\Quendal\\QPS\\CINDRAX\\QPSSRV\\Environment'
SECRET = 's3cr3t-pw'
CIPHER_TAG = r'\{AES256:keyfile:a\}[A-Za-z0-9+/=]+'
SCHEMA = ('CREATE TABLE IF NOT EXISTS reg_key (root INTEGER NOT NULL, path TEXT NOT NULL '
          'COLLATE NOCASE, PRIMARY KEY (root, path));'
          'CREATE TABLE IF NOT EXISTS reg_value (root INTEGER NOT NULL, path TEXT NOT NULL '
          'COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB, '
          'PRIMARY KEY (root, path, name));')


def text_of(message_id, *values):
    """A message's text of the command's catalogue with its parameters put in."""
    with open(os.path.join(MESSAGES, 'en_US', 'qclsetupwebhubErr.xml'), encoding='utf-8') as f:
        match = re.search(r'<Message ID="\w{6}%s">\s*<MsgText>(.*?)</MsgText>' % message_id,
                          f.read(), re.S)
    return re.sub(r'<Variable index="(\d)">[^<]*</Variable>',
                  lambda m: values[int(m.group(1))], match.group(1))


class Home:
    """One run's install home, registry database and environment."""

    def __init__(self, work, slots='DSUSER1 DSUSER2 DSUSER3', key=True):
        self.work = work
        self.home = os.path.join(work, 'home')
        self.ini = os.path.join(self.home, 'CINDRAX', 'qpsrzd.ini')
        self.db = os.path.join(work, 'registry.db')
        os.makedirs(os.path.dirname(self.ini))
        self.write_ini('# the portal server\nQPS_ODBC_DSN_LIST=%s\nQRP_FAMILIES=ip.pipe port:1918\n' % slots)
        with sqlite3.connect(self.db) as db:
            db.executescript(SCHEMA)
            if key:
                parts = KEY.split('\\')
                for n in range(1, len(parts) + 1):
                    db.execute('INSERT INTO reg_key VALUES (?, ?)', (HKLM, '\\'.join(parts[:n])))
                self.set_value('QPS_ODBC_DSN_LIST', slots, db)
        self.env = dict(os.environ)
        self.env.update({'OPSCTL_PLUGINS': PLUGINS, 'QCLFILEPATH': MESSAGES, 'LANG': 'C.UTF-8',
                         'OPSCTL_LOGON': '0', 'QUENDAL_HOME': self.home,
                         'QUENDAL_REGISTRY_DB': self.db, 'KEYFILE_DIR': os.path.join(work, 'keys'),
                         'QFN_RAS1': 'ALL', 'QFN_TRACE_FILE': os.path.join(work, 'trace.log')})
        os.makedirs(self.env['KEYFILE_DIR'])
        subprocess.run([KEYMAKER], env=self.env, check=True, timeout=60)
        for name in ('OPSCTL_STEP', 'OPSCTL_SCRIPT'):
            self.env.pop(name, None)

    def write_ini(self, text):
        with open(self.ini, 'w', encoding='utf-8', newline='') as f:
            f.write(text)

    def read_ini(self):
        with open(self.ini, 'rb') as f:
            return f.read().decode('utf-8')

    def lines(self):
        return self.read_ini().split('\r\n')[:-1]

    def slot_lines(self):
        return {l.split('=', 1)[0]: l.split('=', 1)[1] for l in self.lines()
                if l.startswith('DSUSER')}

    def set_value(self, name, text, db=None, kind=1):
        data = text.encode() + b'\0' if isinstance(text, str) else text
        own = db is None
        db = db or sqlite3.connect(self.db)
        db.execute('INSERT OR REPLACE INTO reg_value VALUES (?, ?, ?, ?, ?)',
                   (HKLM, KEY, name, kind, data))
        if own:
            db.commit()
            db.close()

    def values(self):
        with sqlite3.connect(self.db) as db:
            return {name: (kind, data) for name, kind, data in db.execute(
                'SELECT name, type, data FROM reg_value WHERE root = ? AND path = ?', (HKLM, KEY))}

    def run(self, words, stdin='', pty=False, timeout=60):
        if pty:
            run = run_on_terminal([OPSCTL, 'setupwebhub'] + words, stdin, self.env, self.work,
                                  timeout)
        else:
            run = subprocess.run([OPSCTL, 'setupwebhub'] + words, input=stdin,
                                 capture_output=True, text=True, timeout=timeout, env=self.env,
                                 cwd=self.work)
        message = re.findall(r'^opsctl: message request (.*)$', run.stderr, re.M)
        run.message = message[-1] if message else None
        return run

    def written_files(self):
        for folder, _, files in os.walk(self.work):
            for name in files:
                yield os.path.join(folder, name)


class Webhub(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='webhub-')
        self.count = 0

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def home(self, **kw):
        self.count += 1
        return Home(os.path.join(self.work, str(self.count)), **kw)

    def assertRun(self, run, result, message=None):
        self.assertEqual(result, run.returncode, run.stdout + run.stderr)
        if message is not None:
            self.assertEqual(message, run.message or '', run.stderr)

    def add(self, home, name, *properties):
        run = home.run(['-s', name, '-f', '-p'] + list(properties))
        self.assertRun(run, 0, '')
        return run

    def view(self, home, name):
        run = home.run(['-s', name, '-v'])
        self.assertRun(run, 0, '')
        return [line for line in run.stdout.split('\n') if line.startswith('\t')]

    def test_option_checks(self):
        home = self.home()
        before = home.read_ini()
        cases = [
            ([], 1, '003E@S'),
            (['-p', 'UID=u'], 1, '003E@S'),
            (['-s', 'x;UID=admin', '-p', 'UID=u'], 1, '003E@S'),
            (['-s', 'a\tb', '-p', 'UID=u'], 1, '003E@S'),
            (['-s', 'sales', '-r', '-p', 'UID=u'], 1, '001E@S'),
            (['-s', 'sales', '-v', '-p', 'UID=u'], 1, '036E@S'),
            (['-s', 'sales', '-v', '-f'], 1, '036E@S'),
            (['-S', 'sales', '-V', '-R'], 1, '036E@S'),
            (['-s', 'sales'], 1, '002E@S'),
            (['-s', 'sales', '-f'], 1, '002E@S'),
            (['-s', 'sales', '-p', 'UID'], 6, '021E@S@1@UID'),
            (['-s', 'sales', '-p', 'SECRET_KEY=hidden-val', 'UID'], 6, '021E@S@1@UID'),
            (['-s', 'sales', '-p', '=u', 'UID=u'], 6, '021E@S@1@=u'),
            (['-s', 'sales', '-p', 'A', 'PWD=a=b', 'UID=u'], 6, '021E@S@1@PWD=*'),
            (['-s', 'sales', '-p', 'UID=x;UID=admin'], 6, '021E@S@1@UID=x;UID=admin'),
            (['-s', 'sales', '-p', 'PWD={AESnotatag}'], 8, '099E@S'),
        ]
        for words, result, message in cases:
            run = home.run(words)
            self.assertRun(run, result, message)
            self.assertNotIn('a=b', run.stdout + run.stderr)
        self.assertEqual(before, home.read_ini())
        self.assertEqual(['QPS_ODBC_DSN_LIST'], list(home.values()))
        with open(home.env['QFN_TRACE_FILE'], encoding='utf-8', errors='replace') as f:
            trace = f.read()
        self.assertIn('arg = [PWD=*]', trace)
        self.assertNotIn('PWD=a=b', trace)
        self.assertIn('arg = [UID=*]', trace)
        self.assertNotIn('hidden-val', trace)
        self.assertIn('arg = [SECRET_KEY=', trace)

    def test_base_directory(self):
        home = self.home()
        home.env.pop('QUENDAL_HOME')
        self.assertRun(home.run(['-s', 'sales', '-f', '-p', 'UID=u']), 8, '018E@S@1@QUENDAL_HOME')
        # -d twice: the values joined.
        base = home.home
        run = home.run(['-s', 'sales', '-f', '-d', base[:5], '-d', base[5:], '-p', 'UID=u'])
        self.assertRun(run, 0, '')
        self.assertIn(text_of('013I', 'sales', home.ini, 'UID=u'), run.stdout)
        self.assertIn('DSUSER1', home.slot_lines())

    def test_unreadable_file_and_missing_list(self):
        home = self.home()
        for text in ('', 'A=' + 'x' * 5000 + '\n'):
            home.write_ini(text)
            run = home.run(['-s', 'sales', '-f', '-p', 'UID=u'])
            self.assertRun(run, 8, '')
            self.assertIn(text_of('020E', home.ini), run.stdout)
        home.write_ini('#QPS_ODBC_DSN_LIST=DSUSER1\nOTHER=1\n')
        run = home.run(['-s', 'sales', '-f', '-p', 'UID=u'])
        self.assertRun(run, 8, '')
        self.assertIn(text_of('099E'), run.stdout)
        self.assertEqual('#QPS_ODBC_DSN_LIST=DSUSER1\nOTHER=1\n', home.read_ini())
        self.assertEqual(['QPS_ODBC_DSN_LIST'], list(home.values()))

    def test_add_update_remove(self):
        home = self.home()
        with open(home.ini, 'a', encoding='utf-8') as f:
            f.write('\n\n#DSUSER1=DSN=sales\n')
        os.chmod(home.ini, 0o640)
        inode = os.stat(home.ini).st_ino
        run = self.add(home, 'sales', 'UID=u', 'PWD=pw1')
        self.assertIn(text_of('013I', 'sales', home.ini, 'UID=u;PWD=*'), run.stdout)
        self.assertIn(text_of('029I', 'sales', 'UID=u;PWD=*'), run.stdout)
        self.assertNotIn('pw1', run.stdout + run.stderr)
        text = home.read_ini()
        self.assertNotIn('\n\n', text.replace('\r\n', '\n'))
        self.assertTrue(text.endswith('\r\n') and '\n' not in text.replace('\r\n', ''))
        self.assertEqual(0o640, os.stat(home.ini).st_mode & 0o7777)
        self.assertNotEqual(inode, os.stat(home.ini).st_ino)
        # The comment that reads like DSUSER1 never counted: the new slot is DSUSER1, after
        # the file's last line.
        self.assertEqual('#DSUSER1=DSN=sales', home.lines()[-2])
        self.assertRegex(home.lines()[-1], '^DSUSER1=' + CIPHER_TAG + '$')
        kind, data = home.values()['DSUSER1']
        self.assertEqual(1, kind)
        self.assertTrue(data.endswith(b'\0'))
        self.assertRegex(data[:-1].decode(), '^' + CIPHER_TAG + '$')
        self.assertEqual(['\tDSN=sales', '\tUID=u'], self.view(home, 'sales')[:2])

        # The same again, under either driver mode: 032I, nothing changed anywhere.
        before, values = home.read_ini(), home.values()
        for mode in ('', 'kept'):
            home.env['OPSCTL_STEP'] = mode
            run = home.run(['-s', 'sales', '-f', '-p', 'UID=u'])
            self.assertRun(run, 0, '')
            self.assertEqual(1, run.stderr.count('opsctl: call '), run.stderr)
            self.assertIn(text_of('032I', 'sales', home.ini), run.stdout)
            self.assertEqual((before, values), (home.read_ini(), home.values()))
        home.env.pop('OPSCTL_STEP')

        # UID changed and PWD removed, in both places.
        run = home.run(['-s', 'sales', '-f', '-p', 'UID=v', 'PWD='])
        self.assertRun(run, 0, '')
        self.assertIn(text_of('010I', 'sales', home.ini, 'UID=v'), run.stdout)
        self.assertIn(text_of('026I', 'sales', 'UID=v'), run.stdout)
        self.assertEqual(['\tDSN=sales', '\tUID=v'], self.view(home, 'sales'))
        self.assertNotEqual(values['DSUSER1'], home.values()['DSUSER1'])

        # Removed from both.
        run = home.run(['-s', 'sales', '-r', '-f'])
        self.assertRun(run, 0, '')
        self.assertIn(text_of('007I', home.ini, 'sales'), run.stdout)
        self.assertIn(text_of('023I', 'sales'), run.stdout)
        self.assertNotIn('DSUSER1', home.slot_lines())
        self.assertNotIn('DSUSER1', home.values())
        for words, message in ((['-r', '-f'], '008E'), (['-v'], '035E')):
            run = home.run(['-s', 'sales'] + words)
            self.assertRun(run, 0, '')
            self.assertIn(text_of(message, 'sales', home.ini), run.stdout)

    def test_slots_in_file_and_registry(self):
        home = self.home()
        for name in ('a', 'b', 'c'):
            self.add(home, name, 'UID=' + name)
        self.assertEqual(['DSUSER1', 'DSUSER2', 'DSUSER3'], sorted(home.slot_lines()))
        run = home.run(['-s', 'd', '-f', '-p', 'UID=d'])
        self.assertRun(run, 6, '')
        self.assertIn(text_of('017E', 'd', home.ini), run.stdout)
        self.assertRun(home.run(['-s', 'b', '-r', '-f']), 0, '')
        self.add(home, 'd', 'UID=d')
        self.assertEqual(['\tDSN=d', '\tUID=d'], self.view(home, 'd'))
        # The file's DSUSER2 went to d, so did the registry's; the line is where the last
        # kept slot's was followed by it.
        self.assertEqual(['DSUSER1', 'DSUSER3', 'DSUSER2'],
                         [l.split('=')[0] for l in home.lines() if l.startswith('DSUSER')])
        self.assertEqual({'QPS_ODBC_DSN_LIST', 'DSUSER1', 'DSUSER2', 'DSUSER3'},
                         set(home.values()))
        # The registry alone full: the file takes its slot, the registry refuses with 034E.
        self.assertRun(home.run(['-s', 'c', '-r', '-f']), 0, '')
        home.set_value('DSUSER3', home.values()['DSUSER1'][1])
        run = home.run(['-s', 'e', '-f', '-p', 'UID=e'])
        self.assertRun(run, 6, '')
        self.assertIn(text_of('013I', 'e', home.ini, 'UID=e'), run.stdout)
        self.assertIn(text_of('034E', 'e'), run.stdout)

    def test_slot_without_number(self):
        home = self.home(slots='DSUSERX DSUSER1')
        self.add(home, 'a', 'UID=a')  # no slot used yet: DSUSER1
        with open(home.ini, 'a', encoding='utf-8', newline='') as f:
            f.write('DSUSERX=' + home.slot_lines()['DSUSER1'] + '\r\n')
        home.set_value('DSUSERX', home.values()['DSUSER1'][1])
        self.assertRun(home.run(['-s', 'a', '-r', '-f']), 0, '')
        run = home.run(['-s', 'b', '-f', '-p', 'UID=b'])
        self.assertRun(run, 6, '')
        self.assertIn(text_of('017E', 'b', home.ini), run.stdout)

    def test_registry_value_too_long_stays_used(self):
        home = self.home(slots='DSUSER1 DSUSER2')
        long_value = 'x' * 2000
        home.set_value('DSUSER1', long_value)
        run = self.add(home, 'sales', 'UID=u')
        self.assertIn(text_of('029I', 'sales', 'UID=u'), run.stdout)
        values = home.values()
        self.assertEqual((1, long_value.encode() + b'\0'), values['DSUSER1'])
        self.assertIn('DSUSER2', values)
        self.assertIn('DSUSER1', home.slot_lines())

    def test_missing_environment_key(self):
        home = self.home(key=False)
        run = home.run(['-s', 'sales', '-f', '-p', 'UID=u'])
        self.assertRun(run, 8, '099E@S')
        self.assertIn(text_of('013I', 'sales', home.ini, 'UID=u'), run.stdout)
        self.assertIn('DSUSER1', home.slot_lines())

    def test_entries_that_do_not_decipher_and_one_place_without_the_entry(self):
        # A file slot that does not decipher: printed at once, nothing written anywhere.
        home = self.home()
        home.write_ini('QPS_ODBC_DSN_LIST=DSUSER1 DSUSER2\nDSUSER1=not-a-cipher-tag\n')
        run = home.run(['-s', 'sales', '-f', '-p', 'UID=u'])
        self.assertRun(run, 8, '')
        self.assertIn(text_of('099E'), run.stdout)
        self.assertEqual('QPS_ODBC_DSN_LIST=DSUSER1 DSUSER2\nDSUSER1=not-a-cipher-tag\n',
                         home.read_ini())
        self.assertEqual(['QPS_ODBC_DSN_LIST'], list(home.values()))
        # A registry slot that does not decipher: left for the driver after the file changed.
        home = self.home()
        home.set_value('DSUSER2', 'not-a-cipher-tag')
        run = home.run(['-s', 'sales', '-f', '-p', 'UID=u'])
        self.assertRun(run, 8, '099E@S')
        self.assertIn(text_of('013I', 'sales', home.ini, 'UID=u'), run.stdout)
        self.assertEqual({'QPS_ODBC_DSN_LIST', 'DSUSER2'}, set(home.values()))
        # Removed from the file while the registry never had it: 024E, result 0.
        home.set_value('DSUSER2', b'', kind=4)
        self.assertRun(home.run(['-s', 'sales', '-r', '-f']), 0, '')
        self.add(home, 'sales', 'UID=u')
        with sqlite3.connect(home.db) as db:
            db.execute("DELETE FROM reg_value WHERE name LIKE 'DSUSER%'")
        run = home.run(['-s', 'sales', '-r', '-f'])
        self.assertRun(run, 0, '')
        self.assertIn(text_of('007I', home.ini, 'sales'), run.stdout)
        self.assertIn(text_of('024E', 'sales'), run.stdout)
        self.assertNotIn('DSUSER1', home.slot_lines())

    def test_prompts(self):
        home = self.home()
        before = home.read_ini()
        # N, and the end of input, answer no: nothing anywhere, no message.
        for answer in ('n\n', 'N', ''):
            run = home.run(['-s', 'sales', '-p', 'UID=u', 'PWD=pw'], stdin=answer)
            self.assertRun(run, 0, '')
            self.assertIn(text_of('031I', 'sales', home.ini, 'UID=u;PWD=*'), run.stdout)
            self.assertNotIn(text_of('013I', 'sales', home.ini, 'UID=u;PWD=*'), run.stdout)
            self.assertEqual(before, home.read_ini())
            self.assertEqual(['QPS_ODBC_DSN_LIST'], list(home.values()))
        # x gets 016E and another character; "yes" counts as Y.
        run = home.run(['-s', 'sales', '-p', 'UID=u'], stdin='x\nyes\n')
        self.assertRun(run, 0, '')
        self.assertIn(text_of('016E', 'x'), run.stdout)
        self.assertIn(text_of('013I', 'sales', home.ini, 'UID=u'), run.stdout)
        self.assertIn(text_of('029I', 'sales', 'UID=u'), run.stdout)
        run = home.run(['-s', 'sales', '-p', 'UID=v'], stdin='Y')
        self.assertIn(text_of('028I', 'sales', home.ini, 'UID=v'), run.stdout)
        self.assertIn(text_of('010I', 'sales', home.ini, 'UID=v'), run.stdout)
        run = home.run(['-s', 'sales', '-r'], stdin='y')
        self.assertIn(text_of('025I', 'sales', home.ini), run.stdout)
        self.assertIn(text_of('023I', 'sales'), run.stdout)

    def test_view_two_matching_slots_and_a_cipher_tag_password(self):
        home = self.home()
        self.add(home, 'sales', 'UID=a', 'PWD=pw-one')
        self.add(home, 'tmp', 'UID=b', 'PWD=pw-two')
        # DSN=sales moves tmp's entry to sales.
        self.assertRun(home.run(['-s', 'tmp', '-f', '-p', 'DSN=sales']), 0, '')
        shown = self.view(home, 'sales')
        self.assertEqual(['\tDSN=sales', '\tUID=a', '\tDSN=sales', '\tUID=b'],
                         [l for l in shown if not l.startswith('\tPWD=')])
        tags = [l[len('\tPWD='):] for l in shown if l.startswith('\tPWD=')]
        self.assertEqual(2, len(tags))
        for tag in tags:
            self.assertRegex(tag, '^' + CIPHER_TAG + '$')
        # A PWD given as a cipher tag is deciphered: both entries then hold pw-one, shown as
        # tags of its length (a tag kept as it was would come back longer, enciphered again).
        run = home.run(['-s', 'sales', '-f', '-p', 'PWD=' + tags[0]])
        self.assertRun(run, 0, '')
        self.assertIn(text_of('010I', 'sales', home.ini, 'PWD=*'), run.stdout)
        self.assertIn(text_of('026I', 'sales', 'PWD=*'), run.stdout)
        self.assertNotIn(tags[0], run.stdout + run.stderr)
        again = [l[len('\tPWD='):] for l in self.view(home, 'sales') if l.startswith('\tPWD=')]
        self.assertEqual([len(tags[0])] * 2, [len(tag) for tag in again])
        run = home.run(['-s', 'sales', '-f', '-p', 'PWD=pw-one'])
        self.assertIn(text_of('032I', 'sales', home.ini), run.stdout)

    def test_end_to_end_on_a_terminal(self):
        for tool, package in (('script', 'bsdutils'), ('isql', 'unixodbc')):
            if shutil.which(tool) is None:
                self.fail('%s is not installed (scripts/packages.txt: %s)' % (tool, package))
        driver = '/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so'
        if not os.path.exists(driver):
            self.fail('%s is missing (scripts/packages.txt: libsqliteodbc)' % driver)
        home = self.home()
        database = os.path.join(home.work, 'sales.sqlite')
        sqlite3.connect(database).close()
        with open(os.path.join(home.work, 'odbcinst.ini'), 'w') as f:
            f.write('[SQLite3]\nDriver = %s\n' % driver)
        with open(os.path.join(home.work, 'odbc.ini'), 'w') as f:
            f.write('[sales]\nDriver = SQLite3\nDatabase = %s\n' % database)
        home.env.update({'ODBCSYSINI': home.work, 'ODBCINI': os.path.join(home.work, 'odbc.ini')})
        words = ['-s', 'sales', '-p', 'UID=u', 'PWD=' + SECRET]
        run = home.run(words, stdin=['y\n'], pty=True)
        self.assertRun(run, 0)
        self.assertIn(text_of('031I', 'sales', home.ini, 'UID=u;PWD=*'), run.stdout)
        self.assertIn(text_of('013I', 'sales', home.ini, 'UID=u;PWD=*'), run.stdout)
        self.assertIn(text_of('029I', 'sales', 'UID=u;PWD=*'), run.stdout)
        self.assertRegex(home.slot_lines()['DSUSER1'], '^' + CIPHER_TAG + '$')
        if shutil.which('sqlite3') is None:
            self.fail('sqlite3 is not installed (scripts/packages.txt: sqlite3)')
        found = subprocess.run(['sqlite3', home.db, "SELECT type, length(data) FROM reg_value "
                                "WHERE path = '%s' AND name = 'DSUSER1'" % KEY],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual('1|%d' % (len(home.slot_lines()['DSUSER1']) + 1), found.stdout.strip(),
                         found.stderr)
        # The stored entry names a data source isql opens.
        shown = self.view(home, 'sales')
        self.assertEqual(['\tDSN=sales', '\tUID=u'], shown[:2])
        dsn = shown[0][len('\tDSN='):]
        opened = subprocess.run(['isql', '-b', dsn], input='SELECT 41+1;\n', capture_output=True,
                                text=True, timeout=60, env=home.env)
        self.assertEqual(0, opened.returncode, opened.stdout + opened.stderr)
        self.assertIn('42', opened.stdout)
        before, values = home.read_ini(), home.values()
        run = home.run(words, stdin=['y\n'], pty=True)
        self.assertRun(run, 0)
        self.assertIn(text_of('032I', 'sales', home.ini), run.stdout)
        self.assertEqual((before, values), (home.read_ini(), home.values()))
        for path in home.written_files():
            with open(path, 'rb') as f:
                self.assertNotIn(SECRET.encode(), f.read(), path)
        self.assertNotIn(SECRET, run.stdout + run.stderr)


if __name__ == '__main__':
    peer = ['Webhub.test_end_to_end_on_a_terminal']
    part_runner.run(sys.modules[__name__], {
        'command': [n for n in part_runner.methods(Webhub, 'test_') if n not in peer],
        'peer': peer}, PART)
