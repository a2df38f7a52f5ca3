#!/usr/bin/env python3
"""The console prompts on a pseudo-terminal: the answers accepted and refused, names,
backspaces, the password read without echo (also when SIGINT ends it), end of input."""
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = sys.argv[1] if len(sys.argv) > 1 else ''
DEADLINE = 10

CATALOGUES = {
    'qclloginErr.xml': [('QCLLGN004I', 'User ID: '), ('QCLLGN005I', 'Password: ')],
    'qclsitUsg.xml': [('QCLUSG027U', 'Answer y or n: '), ('QCLUSG033U', 'A name is needed: '),
                      ('QCLUSG038U', 'Answer y, n or a: ')],
    'qcltestErr.xml': [('QCLTST001U', 'Delete <Variable index="0">name</Variable>? ')],
}


def write_tree(root):
    os.makedirs(os.path.join(root, 'en_US'))
    for name, messages in CATALOGUES.items():
        with open(os.path.join(root, 'en_US', name), 'w', encoding='utf-8') as out:
            out.write('<Messages>\n')
            for ident, text in messages:
                out.write('<Message ID="%s"><MsgText>%s</MsgText></Message>\n' % (ident, text))
            out.write('</Messages>\n')


class Session:
    """The tool on a fresh pseudo-terminal; what it prints is collected from the master."""

    def __init__(self, tree, *arguments):
        self.master, slave = pty.openpty()
        self.slave_name = os.ttyname(slave)
        env = dict(os.environ, QCLFILEPATH=tree, LANG='en_US.UTF-8')
        self.process = subprocess.Popen([TOOL] + list(arguments), stdin=slave, stdout=slave,
                                        stderr=subprocess.DEVNULL, env=env, close_fds=True)
        self.slave = slave
        self.output = b''

    def wait_for(self, text):
        end = time.monotonic() + DEADLINE
        while text.encode() not in self.output:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError('no %r in %r' % (text, self.output))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.output += os.read(self.master, 4096)
                except OSError:
                    raise AssertionError('no %r in %r' % (text, self.output))

    def type(self, text):
        os.write(self.master, text.encode())

    def echo(self):
        """Whether the terminal echoes, as stty -a on it tells."""
        with open(self.slave_name, 'rb') as terminal:
            flags = subprocess.run(['stty', '-a'], stdin=terminal, capture_output=True,
                                   text=True, check=True).stdout.split()
        return 'echo' in flags

    def wait_echo(self, wanted):
        end = time.monotonic() + DEADLINE
        while self.echo() != wanted:
            if time.monotonic() > end:
                raise AssertionError('echo never became %s' % wanted)
            time.sleep(0.02)

    def finish(self):
        try:
            self.process.wait(DEADLINE)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            try:
                while select.select([self.master], [], [], 0.2)[0]:
                    chunk = os.read(self.master, 4096)
                    if not chunk:
                        break
                    self.output += chunk
            except OSError:
                pass
        return self.process.returncode

    def close(self):
        os.close(self.slave)
        os.close(self.master)


class Prompts(unittest.TestCase):
    def setUp(self):
        self.assertTrue(TOOL and os.access(TOOL, os.X_OK), 'the tool %r cannot run' % TOOL)
        self.tree = tempfile.mkdtemp()
        write_tree(self.tree)
        self.sessions = []

    def tearDown(self):
        for session in self.sessions:
            session.close()

    def start(self, *arguments):
        session = Session(self.tree, *arguments)
        self.sessions.append(session)
        return session

    def test_questions(self):
        cases = [
            # routine, answers typed, answer returned, retry messages expected
            ('req', ['yes\n', 'y\n'], 'y', 1),
            ('req', ['  N  more\n'], 'N', 0),
            ('req', ['a\n', 'n\n'], 'n', 1),
            ('resp', ['a\n'], 'a', 0),
            ('resp', ['all\n', 'x\n', 'A\n'], 'A', 2),
            ('req', ['\x04'], 'n', 0),  # end of input
            ('resp', ['maybe\n', '\x04'], 'n', 1),
        ]
        for routine, typed, answer, retries in cases:
            with self.subTest(routine=routine, typed=typed):
                session = self.start(routine, 'qcltestErr.xml', '001U', 'Sit_' + 'x' * 70)
                session.wait_for('Delete Sit_' + 'x' * 70 + '? ')
                for text in typed:
                    session.type(text)
                session.wait_for('answer=' + answer)
                self.assertEqual(session.finish(), 0)
                retry = 'Answer y or n: ' if routine == 'req' else 'Answer y, n or a: '
                self.assertEqual(session.output.count(retry.encode()), retries)

    def test_names(self):
        cases = [
            # size, empty allowed, typed, name, refusals
            ('32', '0', ['\n', 'bob\n'], 'bob', 1),
            ('32', '1', ['\n'], '', 0),
            ('8', '0', ['abcdefghij\n'], 'abcdefg', 0),
            ('32', '0', ['\b\bab\bc\n'], 'ac', 0),
            ('32', '0', ['\n', '\x04'], '', 1),
        ]
        for size, allowed, typed, name, refusals in cases:
            with self.subTest(size=size, allowed=allowed, typed=typed):
                session = self.start('name', size, allowed)
                session.wait_for('User ID: ')
                for text in typed:
                    session.type(text)
                    if text == '\n' and refusals:
                        session.wait_for('A name is needed: ')
                session.wait_for('name=[%s]' % name)
                self.assertEqual(session.finish(), 0)
                self.assertEqual(session.output.count(b'A name is needed: '), refusals)

    def test_password_without_echo(self):
        for typed, expected in [('s3cret-Pw\n', 's3cret-Pw'), ('\b\bpw\bW\r', 'pW')]:
            with self.subTest(typed=typed):
                session = self.start('password', '64', expected)
                session.wait_for('Password: ')
                session.wait_echo(False)
                session.type(typed)
                session.wait_for('password matched, %d characters' % len(expected))
                self.assertEqual(session.finish(), 0)
                self.assertTrue(session.echo(), 'echo stays off after the password')
                self.assertNotIn(expected.encode(), session.output)

    def test_echo_comes_back_after_interrupt(self):
        for sent in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sent):
                session = self.start('password', '64', 'x')
                session.wait_for('Password: ')
                session.wait_echo(False)
                session.process.send_signal(sent)
                self.assertEqual(session.finish(), -sent)
                self.assertTrue(session.echo(), 'echo stays off after the signal')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
