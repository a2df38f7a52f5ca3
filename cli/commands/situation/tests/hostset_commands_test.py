#!/usr/bin/env python3
"""The managed-system-list commands end to end: each case of tests/fixtures/cli/hostset/
<case>/ runs one command through the driver double against the SOAP-hub double, as the
situation commands' cases do (situation_commands_test.py says what a case holds), and
with the list files a run works on:

  files/      copied into the case's own directory (@WORK@) before the run
  modes       "name octal" a line: the copy's mode
  rewritten/  the files as the run must leave them: the same text, well-formed XML
              (xmllint), the mode of "modes" kept, nothing left beside them
  unchanged   names of copied files that the run must leave as they were
  output      standard output, with @PORT@ for the hub double's port
  locked      the case's directory is read-only for the run (also for root: the run
              goes without the capability that passes over file modes)

Usage: hostset_commands_test.py OPSCTL PLUGINS MESSAGES VALIDATE SOURCE FILE_TOOL PART
"""
import os
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import situation_commands_test as situation  # noqa: E402  (reads the same arguments)

situation.CASES = os.path.join(situation.FIXTURES, 'cli', 'hostset')
read = situation.read


def modes(case):
    table = {}
    for line in (read(os.path.join(case, 'modes')) or '').splitlines():
        if line.strip():
            name, mode = line.split()
            table[name] = int(mode, 8)
    return table


class HostsetCommands(situation.CaseCommands):
    def lock_prefix(self):
        """What the run goes under when the directory must stop it: nothing for a user
        whom modes stop, capsh without CAP_DAC_OVERRIDE for root."""
        if os.geteuid() != 0:
            return []
        capsh = shutil.which('capsh')
        if capsh is None:
            self.fail('capsh (libcap2-bin) is needed to run as root without passing over modes')
        return [capsh, '--drop=cap_dac_override', '--', '-c', 'exec "$0" "$@"']

    def prepare(self, case, workdir):
        source = os.path.join(case, 'files')
        if os.path.isdir(source):
            for name in os.listdir(source):
                shutil.copyfile(os.path.join(source, name), os.path.join(workdir, name))
        for name, mode in modes(case).items():
            os.chmod(os.path.join(workdir, name), mode)

    def check_files(self, case, workdir):
        rewritten = os.path.join(case, 'rewritten')
        names = sorted(os.listdir(rewritten)) if os.path.isdir(rewritten) else []
        copied = os.listdir(os.path.join(case, 'files')) if os.path.isdir(
            os.path.join(case, 'files')) else []
        for name in names:
            path = os.path.join(workdir, name)
            self.assertEqual(read(os.path.join(rewritten, name)).rstrip('\n'), read(path), name)
            lint = subprocess.run(['xmllint', '--noout', path], capture_output=True, text=True)
            self.assertEqual(0, lint.returncode, lint.stderr)
            if name in modes(case):
                self.assertEqual(modes(case)[name], stat.S_IMODE(os.stat(path).st_mode), name)
        for name in (read(os.path.join(case, 'unchanged')) or '').split():
            with open(os.path.join(case, 'files', name), 'rb') as f:
                original = f.read()
            with open(os.path.join(workdir, name), 'rb') as f:
                self.assertEqual(original, f.read(), name)
        # No temporary file stays beside the list files.
        left = [n for n in os.listdir(workdir)
                if any(n.startswith(c) and n != c for c in copied)]
        self.assertEqual([], left)

    def run_case(self, name):
        case = os.path.join(situation.CASES, name)
        workdir = os.path.join(self.work, name)
        os.mkdir(workdir)
        self.prepare(case, workdir)
        command = read(os.path.join(case, 'command')).replace('@WORK@', workdir).splitlines()
        mode = (read(os.path.join(case, 'mode')) or 'answer').strip()
        tables = (read(os.path.join(situation.CASES, command[0] + '_tables.sql'), '') +
                  read(os.path.join(case, 'tables.sql'), ''))
        hub = situation.Hub(workdir, tables, 'answer' if mode == 'closed' else mode)
        if mode == 'closed':  # nothing listens at the hub's port any more
            hub.close()
        locked = os.path.exists(os.path.join(case, 'locked'))
        prefix = self.lock_prefix() if locked else []
        try:
            env = situation.environment(hub.port, (read(os.path.join(case, 'logon')) or '1').strip())
            for line in (read(os.path.join(case, 'environment')) or '').splitlines():
                env.update([line.split('=', 1)])
            trace = os.path.join(self.work, name + '.trace')
            env.update({'QFN_RAS1': 'ERROR (COMP:QCL ALL)', 'QFN_TRACE_FILE': trace})
            if locked:
                os.chmod(workdir, 0o555)
            try:
                run = subprocess.run(prefix + [situation.OPSCTL] + command,
                                     input=read(os.path.join(case, 'stdin'), ''),
                                     capture_output=True, text=True, timeout=60, env=env)
            finally:
                os.chmod(workdir, 0o755)
            # The hub's address shown in messages holds the double's port.
            run.stdout = run.stdout.replace(':%s' % hub.port, ':@PORT@')
            self.check_run(case, run, hub, workdir)
            self.check_files(case, workdir)
            self.check_secret(workdir, run)
            self.assertNotIn(situation.PASSWORD, read(trace, ''))
        finally:
            hub.close()


if __name__ == '__main__':
    situation.part_runner.run(sys.modules[__name__], {
        command: ['HostsetCommands.test_cases']
        for command in ('newhostset', 'alterhostset', 'enumhostset')}, situation.PART)
