#!/usr/bin/env python3
"""The maintenance and clean-up commands (upkeepprobe, purgehost) end to end: each run goes
through the driver double against the SOAP-hub double, with the node status, situations
and command tables of tests/fixtures/cli/actions/maintenance_tables.sql. The runs, the
bodies' checks and the password search are those of action_commands_test.py.

Usage: maintenance_test.py OPSCTL PLUGINS MESSAGES SOURCE VALIDATE
"""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import action_commands_test as actions  # noqa: E402

TABLES = actions.read(os.path.join(actions.CASES, 'maintenance_tables.sql'))
HOST_STATEMENT = ("SELECT NODE  FROM Y7SRV.INODESTS WHERE HOSTADDR LIKE '*<NM>%s</NM>' OR "
                  "HOSTADDR LIKE '*ip*#%s[' OR HOSTADDR LIKE '*ip6*%s[' AND Y7ONLINE = 'Y'")
COMMAND = re.compile(r"INSERT INTO Y7SRV\.QRMCOMMAND AT\(\"((?:[^\"]|\"\")*)\" \) \(COMMAND,OBJCLASS,"
                     r"OBJNAME,ORIGINNODE\) VALUES\('([EA])','5140','((?:[^']|'')*)','((?:[^']|'')*)'\)$")
ENTRIES = 'SELECT NODE FROM Y7SRV.INODESTS ORDER BY NODE'


def on_host(host, *nodes):
    """The hub's answer to the host statement (its LIKE takes '*' as the wildcard, which
    the double's tables do not)."""
    return '? %s\nNODE\n%s\n' % (HOST_STATEMENT % (host, host, host), '\n'.join(nodes))


def answered(situation, text):
    return ("?~ INSERT INTO Y7SRV\\.QRMCOMMAND .*'%s',.*\n! fault %s\n" % (re.escape(situation), text))


def commands(outcome):
    """(monitoring server, E or A, situation, system) of each situation command, in order."""
    found = []
    for sql in outcome.statements:
        if sql.startswith('INSERT INTO Y7SRV.QRMCOMMAND'):
            match = COMMAND.match(sql)
            if match is None:
                raise AssertionError('not a situation command: ' + sql)
            found.append(match.groups())
    return found


def deletions(outcome):
    found = []
    for sql in outcome.statements:
        if sql.startswith('INSERT INTO Y7SRV.TNODESTS'):
            match = re.match(r"INSERT INTO Y7SRV\.TNODESTS\(Y7ONLINE, LSTUSRPRF, NODE, THRUNODE \) "
                             r"VALUES\('D','(\w+)','(\w+)','(\w+)'\)$", sql)
            if match is None:
                raise AssertionError('not a deletion: ' + sql)
            found.append(match.groups())
    return found


class Maintenance(actions.ActionCommands):
    test_cases = test_validation_files = test_key_generation_gives_up = None
    test_failing_hubs = None

    def maintain(self, command, **kwargs):
        kwargs['tables'] = TABLES + kwargs.get('tables', '')
        return self.run_command(command, **kwargs)

    # Command line, hub mode, logon, scripted answers, then the final message request, the
    # result, the situation commands (or deletions) sent, and the lines printed.
    MESSAGES_TABLE = [
        (['upkeepprobe', '-o', 'STOP', '-m', 'sysB'], 'answer', '0', '', '008E@S', 2, 0),
        (['upkeepprobe', '-o', 'PAUSE', '-m', 'sysA'], 'answer', '1', '', '001E@S', 6, 0),
        # -o as the last word is an invalid word; a later valid -o does not clear it.
        (['upkeepprobe', '-m', 'sysA', '-o'], 'answer', '1', '', '001E@S', 6, 0),
        (['upkeepprobe', '-o', 'x', '-m', 'sysA', '-o', 'STOP'], 'answer', '1', '', '001E@S', 6, 0),
        (['upkeepprobe', '-m', 'sysA'], 'answer', '1', '', '002E@S', 1, 0),
        (['upkeepprobe', '-o', 'STOP'], 'answer', '1', '', '003E@S', 1, 0),
        (['upkeepprobe', '-o', 'STOP', '-m'], 'answer', '1', '', '003E@S', 1, 0),
        # -h as the last word, or holding the hub's wildcard, is no host.
        (['upkeepprobe', '-o', 'STOP', '-h'], 'answer', '1', '', '003E@S', 1, 0),
        (['upkeepprobe', '-o', 'STOP', '-h', '*'], 'answer', '1', '', '003E@S', 1, 0),
        (['upkeepprobe', '-o', 'STOP', '-h', 'lin*'], 'answer', '1', '', '003E@S', 1, 0),
        (['upkeepprobe', '-o', 'STOP', '-h', 'lin?ost'], 'answer', '1', '', '003E@S', 1, 0),
        (['upkeepprobe', '-o', 'STOP', '-m', 'sysA', '-h', 'hostB'], 'answer', '1', '', '011E@S', 1, 0),
        (['upkeepprobe', '-o', 'STOP', '-m', 'x' * 33], 'answer', '1', '', '004E@S', 9, 0),
        (['upkeepprobe', '-o', 'STOP', '-m', 'sysGone'], 'answer', '1', '', '004E@S', 9, 0),
        (['upkeepprobe', '-o', 'STOP', '-h', 'HP'], 'answer', '1', '', '010E@S@1@HP', 9, 0),
        (['upkeepprobe', '-o', 'STOP', '-h', 'linhost'], 'closed', '1', '', '014E@C', 4, 0),
        (['upkeepprobe', '-o', 'STOP', '-h', 'linhost'], 'fault', '1', '', '097E@S', 7, 0),
        (['upkeepprobe', '-o', 'STOP', '-m', 'sysB'], 'fault', '1', '', '097E@S', 7, 0),
        (['upkeepprobe', '-o', 'STOP', '-m', 'sysB'], 'badxml', '1', '', '097E@S', 7, 0),
        # Chains that reach no monitoring server: nothing sent for the system.
        (['upkeepprobe', '-o', 'STOP', '-m', 'loopy'], 'answer', '1', '', '099E@S', 8, 0),
        (['upkeepprobe', '-o', 'STOP', '-m', 'orphan'], 'answer', '1', '', '099E@S', 8, 0),
        (['upkeepprobe', '-o', 'START', '-m', 'sysB'], 'answer', '1',
         "?~ SELECT OBJNAME FROM Y7SRV\\.TOBJACCL .*\n! fault\n", '097E@S', 7, 0),
        # purgehost
        (['purgehost'], 'answer', '0', '', '002E@S', 2, 0),
        (['purgehost', '-a', '-m', 'x'], 'answer', '1', '', '009E@S', 1, 0),
        (['purgehost', '-m', 'sysA', 'nowhere'], 'answer', '1', '', '005E@S', 9, 0),
        # -m without names counts as no -m: every offline entry.
        (['purgehost', '-m'], 'answer', '1', '', '003I@S@1@HP', 0, 4),
        (['purgehost', '-m', 'offA', 'sysA'], 'answer', '1', '', '006E@S', 11, 1),
        (['purgehost'], 'closed', '1', '', '014E@C', 4, 0),
        (['purgehost'], 'answer', '1',
         "? SELECT NODE,THRUNODE FROM Y7SRV.INODESTS WHERE Y7ONLINE = 'N'\nNODE|THRUNODE\n",
         '001E@S@1@HP', 9, 0),
        # Names of several -m options together; a failing delete before a success: the
        # first failure's message and result.
        (['purgehost', '-m', 'offA', '-m', 'offB'], 'answer', '1',
         "?~ INSERT INTO Y7SRV\\.TNODESTS.*'offA'.*\n! fault\n", '004E@S', 7, 2),
        (['purgehost', '-m', 'offA', 'offB'], 'answer', '1',
         "?~ SELECT THRUNODE, AFFINITIES .*'offA'\n! delay 3\nTHRUNODE|AFFINITIES\nHUB_MS|x\n",
         '014E@C', 4, 1),
    ]

    def test_message_tables(self):
        for command, mode, logon, answers, message, result, sent in self.MESSAGES_TABLE:
            with self.subTest(command=[w[:40] for w in command], mode=mode):
                outcome = self.maintain(command, mode=mode, logon=logon, answers=answers,
                                        settings={'QWB_REQUESTTIMEOUT': '2'})
                shown = '\n' + outcome.stdout + outcome.stderr
                self.assertEqual(message, outcome.message, shown)
                self.assertEqual(result, outcome.result, shown)
                self.assertEqual(sent, len(commands(outcome)) + len(deletions(outcome)),
                                 outcome.statements)

    def test_hostile_hub(self):
        # A hub that answers nothing, trickles, floods or fails: no answer (014E, 4) or a
        # server exception, within the client's total deadline, nothing sent after it, and
        # the hub's reason told. purgehost's 001E for an answer it cannot read is its own.
        outcomes = {('014E@C', 4), ('097E@S', 7)}
        for mode in ('silence', 'trickle', 'oversized', 'http500', 'badxml', 'failure79'):
            for command in (['upkeepprobe', '-o', 'STOP', '-m', 'sysB'], ['purgehost']):
                with self.subTest(mode=mode, command=command[0]):
                    started = time.monotonic()
                    outcome = self.maintain(command, mode=mode, settings={'QWB_REQUESTTIMEOUT': '2'})
                    self.assertLess(time.monotonic() - started, 8.0)
                    found = (outcome.message, outcome.result)
                    if command[0] == 'purgehost':
                        self.assertIn(found, {('014E@C', 4), ('001E@S@1@HP', 9)}, outcome.stderr)
                    else:
                        self.assertIn(found, outcomes, outcome.stderr)
                    self.assertEqual(1, len(outcome.statements), outcome.statements)
                    self.assertTrue(outcome.told, outcome.stdout)

    def test_upkeep_stops_and_starts(self):
        # sysA once and first, through two thru-nodes; the situations in order, each once.
        outcome = self.maintain(['upkeepprobe', '--option', 'stop', '--system', 'sysB', 'sysA',
                                 'sysA'])
        self.assertEqual(('005I@S', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual([('REMOTE_MS', 'E', 'Sit_1', 'sysA'), ('REMOTE_MS', 'E', 'Sit_2', 'sysA'),
                          ('REMOTE_MS', 'E', 'Sit_3', 'sysA'), ('HUB_MS', 'E', 'Sit_B', 'sysB')],
                         commands(outcome))
        self.assertEqual(["SELECT PRODUCT, THRUNODE FROM Y7SRV.INODESTS WHERE NODE ='sysA' AND "
                          "Y7ONLINE = 'Y'",
                          "SELECT PRODUCT, THRUNODE FROM Y7SRV.INODESTS WHERE NODE = 'proxy1'",
                          "SELECT PRODUCT, THRUNODE FROM Y7SRV.INODESTS WHERE NODE = 'proxy2'",
                          "SELECT PRODUCT, THRUNODE FROM Y7SRV.INODESTS WHERE NODE = 'REMOTE_MS'",
                          "SELECT OBJNAME FROM Y7SRV.TOBJACCL WHERE OBJCLASS='5140' AND NODEL ='sysA'"
                          " ORDER BY OBJNAME ASC"], outcome.statements[:5])
        self.assertEqual('', outcome.stdout)
        # Start mode; a monitoring server as the system: its thru-node carries the command.
        outcome = self.maintain(['upkeepprobe', '-o', 'START', '-m', 'msys'])
        self.assertEqual(('006I@S', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual([('REMOTE_MS', 'A', 'Sit_M', 'msys')], commands(outcome))
        # A host's systems: the host statement as the hub reads it.
        outcome = self.maintain(['upkeepprobe', '-o', 'STOP', '-h', 'linhost'],
                                answers=on_host('linhost', 'sysA', 'linux2'))
        self.assertEqual(('005I@S', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual(HOST_STATEMENT % (('linhost',) * 3), outcome.statements[0])
        self.assertIn("&lt;NM&gt;linhost&lt;/NM&gt;", outcome.bodies[0])
        self.assertEqual(['linux2', 'sysA', 'sysA', 'sysA'], [c[3] for c in commands(outcome)])
        # A value with a quote or markup reaches the hub as given.
        outcome = self.maintain(['upkeepprobe', '-o', 'STOP', '-h', "o'b&<c>"],
                                answers=on_host("o''b&<c>", 'sysB'))
        self.assertEqual(HOST_STATEMENT % (("o''b&<c>",) * 3),
                         outcome.statements[0])
        self.assertEqual(0, outcome.result, outcome.stderr)

    def test_upkeep_status_list(self):
        # Three situations answered ack, "(2)" and "(55)": one system handled.
        outcome = self.maintain(['upkeepprobe', '-o', 'STOP', '-m', 'sysA', 'sysGone'],
                                answers=answered('Sit_2', 'Unable to open request (2)') +
                                answered('Sit_3', 'Unable to open request (55)'))
        self.assertEqual(('', 11), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual(3, len(commands(outcome)))
        lines = ['sysA'.ljust(33) + ': situations were successfully stopped.',
                 'sysGone'.ljust(33) + ': system does not exist on the Halvex or is currently offline']
        width = max(len(l) for l in lines)
        self.assertEqual('\nSome managed systems are not valid, offline or have no situations; the '
                         'situations of the others were handled.\n\nStatus of the managed systems:\n' +
                         ''.join(l.ljust(width) + '\n' for l in lines), outcome.stdout)

    # The final evaluation over its message codes: the systems, the answers of their
    # situation commands, then the code (request, or the message printed), the result and
    # the status lines printed.
    EVALUATION_TABLE = [
        # Every situation already stopped: 005I, 0.
        (['-o', 'STOP', '-m', 'sysB'], answered('Sit_B', 'Unable to open request (2)'),
         '005I@S', 0, None, []),
        # 005E: one handled, one without situations.
        (['-o', 'STOP', '-m', 'sysB', 'offA'], '', '', 11, '005E',
         ['offA: system does not exist on the Halvex or is currently offline',
          'sysB: situations were successfully stopped.']),
        # 006E: none handled, every one not running.
        (['-o', 'STOP', '-m', 'sysB'], answered('Sit_B', 'Unable to open request (55)'), '', 9,
         '006E', ['sysB: no active situations in the agent.']),
        # 007E: found but none stopped.
        (['-o', 'STOP', '-m', 'sysB'], answered('Sit_B', 'Something else'), '', 8, '007E',
         ['sysB: situations could not be stopped.']),
        # 009E: found but none started.
        (['-o', 'START', '-m', 'sysB'], answered('Sit_B', 'Unable to open request (2)'), '', 8,
         '009E', ['sysB: situations could not be started.']),
        # 012E with -h: the host's systems have nothing handled.
        (['-o', 'STOP', '-h', 'unixhost'], on_host('unixhost', 'sysB') +
         answered('Sit_B', 'Unable to open request (55)'), '012E@S@2@unixhost@HP', 9, None, []),
        # 013E with -h: one handled, one without situations.
        (['-o', 'STOP', '-h', 'anyhost'], on_host('anyhost', 'sysB', 'proxy1'), '', 11, '013E',
         ['proxy1: has no situations distributed to it',
          'sysB: situations were successfully stopped.']),
        # 004E: no valid system, no list.
        (['-o', 'STOP', '-m', 'y' * 33], '', '004E@S', 9, None, []),
    ]

    def test_upkeep_evaluation(self):
        for options, answers, message, result, printed, lines in self.EVALUATION_TABLE:
            with self.subTest(options=options, answers=answers[-40:]):
                outcome = self.maintain(['upkeepprobe'] + options, answers=answers)
                self.assertEqual((message, result), (outcome.message, outcome.result),
                                 outcome.stdout + outcome.stderr)
                if printed is None:
                    self.assertEqual('', outcome.stdout)
                    continue
                shown = [l for l in outcome.stdout.split('\n') if l]
                self.assertEqual('Status of the managed systems:', shown[1], outcome.stdout)
                self.assertEqual(lines, [re.sub(r' +: ', ': ', l).rstrip() for l in shown[2:]])
                width = {len(l) for l in shown[2:]}
                self.assertEqual(1, len(width), 'padded to the longest line')

    def test_upkeep_communication_failure(self):
        # The third situation's command finds no hub: two stay stopped, 014E, no list.
        answers = ("?~ INSERT INTO Y7SRV\\.QRMCOMMAND .*'Sit_3',.*\n! delay 4\nRC\n0\n")
        started = time.monotonic()
        outcome = self.maintain(['upkeepprobe', '-o', 'STOP', '-m', 'sysA', 'sysB'],
                                answers=answers, settings={'QWB_REQUESTTIMEOUT': '1'},
                                after=['SELECT COMMAND, OBJNAME, ORIGINNODE FROM Y7SRV.QRMCOMMAND'])
        self.assertLess(time.monotonic() - started, 10.0)
        self.assertEqual(['E|Sit_1|sysA', 'E|Sit_2|sysA'], outcome.after[0])
        self.assertEqual(('014E@C', 4), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual(['Sit_1', 'Sit_2', 'Sit_3'], [c[2] for c in commands(outcome)])
        self.assertEqual('', outcome.stdout)

    def test_purgehost(self):
        # No option: every offline entry, one insert each, as the logged-on user.
        outcome = self.maintain(['purgehost'], after=[ENTRIES])
        self.assertEqual(('003I@S@1@HP', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual([('sysadmin', 'offA', 'HUB_MS'), ('sysadmin', 'offB', 'REMOTE_MS'),
                          ('sysadmin', 'zjnode', 'HUB_MS'), ('sysadmin', 'zjsub1', 'zjnode')],
                         deletions(outcome))
        self.assertNotIn('offA', outcome.after[0])
        self.assertIn('zjsub2', outcome.after[0])
        # A metafile agent node with two subnodes, answered n: only the ordinary entry.
        outcome = self.maintain(['purgehost', '-m', 'zjnode', 'offA'], stdin='n\n', after=[ENTRIES])
        self.assertEqual(('008I@S', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual([('sysadmin', 'offA', 'HUB_MS')], deletions(outcome))
        self.assertIn("SELECT NODE, THRUNODE FROM Y7SRV.INODESTS WHERE THRUNODE ='zjnode'",
                      outcome.statements)
        self.assertIn('zjnode', outcome.after[0])
        # The end of input at the question answers no.
        outcome = self.maintain(['purgehost', '-m', 'zjnode'], stdin='')
        self.assertEqual(('008I@S', 0), (outcome.message, outcome.result), outcome.stderr)
        # Answered y: the node first, then each subnode.
        outcome = self.maintain(['purgehost', '--systems', 'zjnode', 'offA'], stdin='x\ny\n',
                                after=[ENTRIES])
        self.assertEqual(('003I@S@1@HP', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual(['offA', 'zjnode', 'zjsub1', 'zjsub2'], [d[1] for d in deletions(outcome)])
        self.assertNotIn('zjsub2', outcome.after[0])
        # A metafile agent node without subnodes: deleted without a question.
        outcome = self.maintain(['purgehost', '-m', 'zjlone'], tables=(
            "INSERT INTO Y7SRV.INODESTS VALUES ('zjlone', 'ZJ', 'HUB_MS', '', 'N', "
            "'00000000000000400000000000000000');"))
        self.assertEqual(('003I@S@1@HP', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual([('sysadmin', 'zjlone', 'HUB_MS')], deletions(outcome))
        self.assertEqual('', outcome.stdout)
        # A node id with a quote or "&" reaches the hub as given.
        outcome = self.maintain(['purgehost', '-m', "o'f&f"], tables=(
            "INSERT INTO Y7SRV.INODESTS VALUES ('o''f&f', 'LQ', 'HUB_MS', '', 'N', '');"),
            after=["SELECT NODE FROM Y7SRV.INODESTS WHERE NODE = 'o''f&f'"])
        self.assertEqual(('003I@S@1@HP', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual([], outcome.after[0])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
