#!/usr/bin/env python3
"""The event destination commands (newsink, altersink, dropsink, showsink) end to end: each
run goes through the driver double against the SOAP-hub double, with the destinations and
situations of tests/fixtures/cli/actions/sink_tables.sql. The runs, the bodies' checks and
the password search are those of action_commands_test.py.

Usage: event_destinations_test.py OPSCTL PLUGINS MESSAGES SOURCE VALIDATE
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import action_commands_test as actions  # noqa: E402

SINK_TABLES = actions.read(os.path.join(actions.CASES, 'sink_tables.sql'))
ROW = 'SELECT ID, SRVRNAME, SRVRTYPE, TEXT, HOSTNAME, PORT, DFLTSRVR FROM Y7SRV.EVNTSERVER WHERE ID = %d'
SITUATIONS = 'SELECT SITNAME, SITINFO FROM Y7SRV.TSITDESC ORDER BY SITNAME'


def defaults(*ids):
    return ''.join("INSERT INTO Y7SRV.EVNTSERVER VALUES (%d, 'D%d', 'T', '', 'd', '0', 'Y');\n"
                   % (i, i) for i in ids)


def situations(rows):
    """The rows as table inserts, and the hub's answer to the clean-up's select: the hub's
    LIKE takes '*' as its wildcard, which the double's tables do not, so the select is
    answered from the same rows as the hub would."""
    tables = ''.join("INSERT INTO Y7SRV.TSITDESC VALUES ('%s', '%s');\n"
                     % tuple(v.replace("'", "''") for v in row) for row in rows)
    answer = ('?~ SELECT SITNAME, SITINFO FROM Y7SRV\\.TSITDESC WHERE SITINFO LIKE .*\n'
              'SITNAME|SITINFO\n' + ''.join('%s|%s\n' % row for row in rows))
    return tables, answer


class EventDestinations(actions.ActionCommands):
    test_cases = test_validation_files = test_key_generation_gives_up = None
    test_failing_hubs = None
    test_message_tables = None

    def sink(self, command, **kwargs):
        kwargs['tables'] = SINK_TABLES + kwargs.get('tables', '')
        return self.run_command(command, **kwargs)

    def changes(self, outcome):
        return [s for s in outcome.statements if s.split(' ', 1)[0] in ('INSERT', 'UPDATE', 'DELETE')]

    # Command line, console input, hub mode, logon, scripted answers, then the final message
    # request, the result and the number of inserts, updates and deletes sent.
    MESSAGES_TABLE = [
        # newsink: the checks in their order, and the hub's verdicts.
        (['newsink', '-i', '7', '-p', 'NAME=n', 'HOST1=h'], '', 'answer', '0', '', '001E@S', 2, 0),
        (['newsink', '-i', '7', '-p', '=', 'NAME=n'], '', 'answer', '1', '', '011E@S@1@=', 6, 0),
        (['newsink', '-i', '7', '-p', 'NAME=n', 'OWNER=me'], '', 'answer', '1', '', '013E@S@1@OWNER', 6, 0),
        (['newsink', '-i', '0', '-p', 'NAME=n', 'HOST1=h'], '', 'answer', '1', '', '005E@S@1@0', 6, 0),
        (['newsink', '-i', '1000', '-p', 'NAME=n', 'HOST1=h'], '', 'answer', '1', '', '005E@S@1@1000', 6, 0),
        # No -i, or -i as the last word: the empty text, id 0.
        (['newsink', '-p', 'NAME=n', 'HOST1=h'], '', 'answer', '1', '', '005E@S@1@', 6, 0),
        (['newsink', '-p', 'NAME=n', 'HOST1=h', '-i'], '', 'answer', '1', '', '005E@S@1@', 6, 0),
        (['newsink', '-i', 'x7', '-p', 'NAME=n', 'HOST1=h'], '', 'answer', '1', '', '005E@S@1@x7', 6, 0),
        (['newsink', '-i', '7', '-p', 'HOST1=h'], '', 'answer', '1', '', '003E@S', 6, 0),
        (['newsink', '-i', '7', '-p', 'NAME', 'HOST1=h'], '', 'answer', '1', '', '003E@S', 6, 0),
        (['newsink', '-i', '7', '-p', 'name=a', 'SERVERNAME=b', 'HOST1=h'], '', 'answer', '1', '',
         '017E@S@1@SERVERNAME', 1, 0),
        (['newsink', '-i', '7', '-p', 'NAME=n', 'TYPE=t', 'HOST1=h'], '', 'answer', '1', '', '010E@S@1@t', 6, 0),
        (['newsink', '-i', '7', '-p', 'NAME=n', 'TYPE=T', 'type=M', 'HOST1=h'], '', 'answer', '1', '',
         '017E@S@1@type', 1, 0),
        (['newsink', '-i', '7', '-p', 'NAME=n'], '', 'answer', '1', '', '008E@S', 6, 0),
        (['newsink', '-i', '7', '-p', 'NAME=n', 'HOST1='], '', 'answer', '1', '', '008E@S', 6, 0),
        (['newsink', '-i', '7', '-p', 'NAME=n', 'HOST1=a', 'host1=b'], '', 'answer', '1', '', '008E@S', 6, 0),
        (['newsink', '-i', '7', '-p', 'NAME=n', 'HOST1=h', 'DESC=a', 'DESCRIPTION=b'], '', 'answer', '1',
         '', '017E@S@1@DESCRIPTION', 1, 0),
        (['newsink', '-i', '7', '-p', 'NAME=n', 'HOST1=h', 'DEFAULT=yes'], '', 'answer', '1', '',
         '015E@S@1@yes', 6, 0),
        (['newsink', '-i', '7', '-p', 'NAME=n', 'HOST1=h', 'HOST3=c'], '', 'answer', '1', '',
         '014E@S@2@HOST3@2', 6, 0),
        # The id or the name taken.
        (['newsink', '-i', '1', '-f', '-p', 'NAME=New', 'HOST1=h'], '', 'answer', '1', '',
         '002E@S@3@1@New@HP', 6, 0),
        (['newsink', '-i', '9', '-f', '-p', 'NAME=First', 'HOST1=h'], '', 'answer', '1', '',
         '002E@S@3@9@First@HP', 6, 0),
        # A failing hub: no answer, a fault, and an insert the hub rejects (never 007I).
        (['newsink', '-i', '9', '-f', '-p', 'NAME=n', 'HOST1=h'], '', 'closed', '1', '', '099E@S', 8, 0),
        (['newsink', '-i', '9', '-f', '-p', 'NAME=n', 'HOST1=h'], '', 'fault', '1', '', '099E@S', 8, 0),
        (['newsink', '-i', '9', '-f', '-p', 'NAME=n', 'HOST1=h'], '', 'answer', '1',
         '?~ INSERT INTO .*\n! fault\n', '099E@S', 8, 1),
        (['newsink', '-i', '9', '-f', '-p', 'NAME=n', 'HOST1=h', 'DEFAULT=Y'], '', 'answer', '1',
         '?~ SELECT ID FROM .*\n! fault\n', '099E@S', 8, 0),
        # A value that no request body can carry is not sent.
        (['newsink', '-i', '9', '-f', '-p', 'NAME=n\x01', 'HOST1=h'], '', 'answer', '1', '', '099E@S', 6, 0),
        # altersink
        (['altersink', '-i', '4', '-p', 'DESC=x'], '', 'answer', '0', '', '001E@S', 2, 0),
        (['altersink', '-p', 'DESC=x'], '', 'answer', '1', '', '019E@S', 1, 0),
        (['altersink', '-i', '4'], '', 'answer', '1', '', '019E@S', 1, 0),
        (['altersink', '-i', '4', '-p'], '', 'answer', '1', '', '019E@S', 1, 0),
        # -i as the last word names no destination (never the predefined one).
        (['altersink', '-p', 'DESC=x', '-f', '-i'], '', 'answer', '1', '', '019E@S', 1, 0),
        (['altersink', '-i', '4', '-p', '=='], '', 'answer', '1', '', '011E@S@1@==', 6, 0),
        (['altersink', '-i', '4', '-p', 'COLOUR=red'], '', 'answer', '1', '', '013E@S@1@COLOUR', 6, 0),
        (['altersink', '-i', '1000', '-p', 'DESC=x'], '', 'answer', '1', '', '005E@S@1@1000', 6, 0),
        (['altersink', '-i', '4', '-p', 'NAME='], '', 'answer', '1', '', '018E@S', 6, 0),
        (['altersink', '-i', '4', '-p', 'NAME=a', 'NAME=b'], '', 'answer', '1', '', '020E@S@1@NAME', 1, 0),
        (['altersink', '-i', '0', '-p', 'NAME=a'], '', 'answer', '1', '', '003E@S', 6, 0),
        (['altersink', '-i', '4', '-p', 'TYPE='], '', 'answer', '1', '', '009E@S', 6, 0),
        (['altersink', '-i', '4', '-p', 'TYPE=Q'], '', 'answer', '1', '', '010E@S@1@Q', 6, 0),
        (['altersink', '-i', '0', '-p', 'DEFAULT=Y'], '', 'answer', '1', '', '016E@S', 6, 0),
        (['altersink', '-i', '4', '-p', 'DEFAULT=maybe'], '', 'answer', '1', '', '015E@S@1@maybe', 6, 0),
        (['altersink', '-i', '4', '-p', 'HOST1='], '', 'answer', '1', '', '008E@S', 6, 0),
        (['altersink', '-i', '4', '-p', 'HOST2=h:00'], '', 'answer', '1', '', '012E@S@1@h:00', 6, 0),
        (['altersink', '-i', '9', '-f', '-p', 'DESC=x'], '', 'answer', '1', '', '002E@S@2@9@HP', 6, 0),
        # The new name is another destination's: 017E; one row of another id: 002E.
        (['altersink', '-i', '1', '-f', '-p', 'NAME=Second'], '', 'answer', '1', '',
         '017E@S@3@1@Second@HP', 6, 0),
        (['altersink', '-i', '9', '-f', '-p', 'NAME=Second'], '', 'answer', '1', '', '002E@S@2@9@HP', 6, 0),
        (['altersink', '-i', '1', '-f', '-p', 'HOST3=c'], '', 'answer', '1', '', '014E@S@2@3@2', 6, 0),
        (['altersink', '-i', '1', '-f', '-p', 'DESC=x'], '', 'closed', '1', '', '099E@S', 8, 0),
        (['altersink', '-i', '1', '-f', '-p', 'DESC=x'], '', 'answer', '1',
         '?~ UPDATE .*\n! fault\n', '099E@S', 8, 1),
        # dropsink
        (['dropsink', '-i', '5', '-f'], '', 'answer', '0', '', '001E@S', 2, 0),
        (['dropsink', '-i', '0', '-f'], '', 'answer', '1', '', '003E@S', 6, 0),
        (['dropsink', '-i', 'abc', '-f'], '', 'answer', '1', '', '003E@S', 6, 0),
        (['dropsink', '-f'], '', 'answer', '1', '', '003E@S', 6, 0),
        (['dropsink', '-i', '1000', '-f'], '', 'answer', '1', '', '005E@S@1@1000', 6, 0),
        (['dropsink', '-i', '9', '-f'], '', 'answer', '1', '', '002E@S@2@9@HP', 6, 0),
        (['dropsink', '-i', '5', '-f'], '', 'closed', '1', '', '099E@S', 8, 0),
        (['dropsink', '-i', '5', '-f'], '', 'answer', '1',
         '?~ SELECT SRVRNAME FROM .*\nSRVRNAME\na\nb\n', '099E@S', 8, 0),
        (['dropsink', '-i', '5', '-f'], '', 'answer', '1', '?~ DELETE .*\n! fault\n', '099E@S', 8, 1),
        # The clean-up's select fails after the delete: the delete stands, 007I and 8.
        (['dropsink', '-i', '5', '-f'], '', 'answer', '1', '?~ SELECT SITNAME, SITINFO .*\n! fault\n',
         '007I@S@3@Five@5@HP', 8, 1),
        # showsink
        (['showsink', '-i', '1'], '', 'answer', '0', '', '001E@S', 2, 0),
        (['showsink', '-i', '1', '1000'], '', 'answer', '1', '', '003E@S@1@1000', 6, 0),
        (['showsink', '-i', '1', 'x'], '', 'answer', '1', '', '004I@S@1@x', 11, 0),
        # No requested id exists: nothing is sent.
        (['showsink', '-i', '98', '99'], '', 'answer', '1', '', '002E@S', 6, 0),
        (['showsink'], '', 'answer', '1', '', '002E@S', 6, 0),
        (['showsink', '-i', '1'], '', 'answer', '1',
         '?~ SELECT ID, SRVRNAME.*\n! fault\n', '099E@S', 8, 0),
    ]

    def test_message_tables(self):
        for command, stdin, mode, logon, answers, message, result, changes in self.MESSAGES_TABLE:
            with self.subTest(command=command, mode=mode):
                outcome = self.sink(command, stdin=stdin, mode=mode, logon=logon, answers=answers)
                shown = '\n' + outcome.stdout + outcome.stderr
                self.assertEqual(message, outcome.message, shown)
                self.assertEqual(result, outcome.result, shown)
                self.assertEqual(changes, len(self.changes(outcome)), outcome.statements)

    def test_hostile_hub(self):
        # A hub that answers nothing, trickles, floods, forges markup or fails: each
        # command ends with 099E and 8 within the client's total deadline, nothing shown as
        # done, and the hub's reason shown beside it (showsink too: a failed look-up of the
        # ids is no "none exists").
        commands = [['newsink', '-i', '9', '-f', '-p', 'NAME=n', 'HOST1=h'],
                    ['altersink', '-i', '1', '-f', '-p', 'DESC=x'], ['dropsink', '-i', '5', '-f'],
                    ['showsink', '-i', '1']]
        for mode in ('silence', 'trickle', 'oversized', 'badxml', 'http500', 'failure79'):
            for command in commands:
                with self.subTest(mode=mode, command=command[0]):
                    started = time.monotonic()
                    outcome = self.sink(command, mode=mode, settings={'QWB_REQUESTTIMEOUT': '2'})
                    self.assertLess(time.monotonic() - started, 8.0)
                    self.assertEqual(('099E@S', 8), (outcome.message, outcome.result),
                                     outcome.stderr)
                    self.assertTrue(outcome.told, outcome.stdout)

    def test_host_entries(self):
        # HOST1's entry, its verdict and the PORT stored.
        cases = [('h', '0'), ('h:', '0'), ('h:0', '0'), ('h:00', None), ('h:x', None),
                 ('h:70000', None), ('h:65535', '65535'), ('h:80x', '80x'), ('h:81:x', '81')]
        for entry, port in cases:
            with self.subTest(entry=entry):
                outcome = self.sink(['newsink', '-i', '20', '-f', '-p', 'NAME=n', 'HOST1=' + entry],
                                    after=[ROW % 20])
                if port is None:
                    self.assertEqual(('012E@S@1@' + entry, 6), (outcome.message, outcome.result))
                    self.assertEqual([[]], outcome.after)
                else:
                    self.assertEqual(('007I@S@3@n@20@HP', 0), (outcome.message, outcome.result),
                                     outcome.stderr)
                    self.assertEqual(['20|n|T||h|%s|N' % port], outcome.after[0])
        # HOST2 twice is passed over; HOST3 then has no host before it.
        outcome = self.sink(['newsink', '-i', '20', '-f', '-p', 'NAME=n', 'HOST1=a',
                             'HOST2=b', 'HOST2=c', 'HOST3=d'])
        self.assertEqual(('014E@S@2@HOST3@2', 6), (outcome.message, outcome.result))
        outcome = self.sink(['newsink', '-i', '20', '-f', '-p', 'NAME=n', 'HOST1=a', 'HOST2=b',
                             'HOST2=c', 'HOST4=d:4'], after=[ROW % 20])
        self.assertEqual('014E@S@2@HOST4@3', outcome.message)
        outcome = self.sink(['newsink', '-i', '20', '-f', '-p', 'NAME=n', 'HOST1=a', 'HOST2=b:2',
                             'HOST2=x'], after=[ROW % 20])
        self.assertEqual(0, outcome.result, outcome.stderr)
        self.assertEqual(['20|n|T||a|0|N'], outcome.after[0])

    def test_newsink_creates(self):
        # Id 999, every property; values with markup and quotes reach the hub as given.
        outcome = self.sink(['newsink', '--serverId', '999', '--force', '--properties',
                             'servername=A "q" & <b>', 'TYPE=W', 'DESC=it\'s & <ok>', 'DEFAULT=y',
                             'HOST1=one:1', 'HOST2=two', 'HOST3=three:3x'], after=[ROW % 999])
        self.assertEqual(('007I@S@3@A "q" & <b>@999@HP', 0), (outcome.message, outcome.result),
                         outcome.stderr)
        self.assertEqual(['999|A "q" & <b>|W|it\'s & <ok>|one,two,three|1,0,3x|Y'], outcome.after[0])
        self.assertEqual('INSERT INTO Y7SRV.EVNTSERVER (ID, SRVRNAME, HOSTNAME, PORT, TEXT, SRVRTYPE, '
                         'DFLTSRVR) VALUES (999, N"A ""q"" & <b>", "one,two,three", "1,0,3x", '
                         'N"it\'s & <ok>", "W", "Y")', outcome.statements[-1])
        self.assertEqual("SELECT SRVRNAME FROM Y7SRV.EVNTSERVER WHERE ID = 999 OR SRVRNAME = "
                         "'A \"q\" & <b>'", outcome.statements[0])
        # A name of 70 characters: 018I, then its first 64 are stored.
        name = 'N' * 60 + 'ABCDEFGHIJ'
        outcome = self.sink(['newsink', '-i', '21', '-f', '-p', 'NAME=' + name, 'HOST1=h'],
                            after=[ROW % 21])
        self.assertEqual(('007I@S@3@%s@21@HP' % name[:64], 0), (outcome.message, outcome.result))
        self.assertEqual('\nThe name is longer than 64 characters: its first 64 are kept.\n',
                         outcome.stdout)
        self.assertEqual(['21|%s|T||h|0|N' % name[:64]], outcome.after[0])

    def test_default_limit(self):
        # Four defaults besides the predefined one: a sixth is refused, naming the five.
        outcome = self.sink(['newsink', '-i', '20', '-f', '-p', 'NAME=n', 'HOST1=h', 'DEFAULT=Y'],
                            tables=defaults(11, 12, 13, 14), after=[ROW % 20])
        self.assertEqual(('016E@S@1@0, 11, 12, 13, 14', 6), (outcome.message, outcome.result))
        self.assertEqual([[]], outcome.after)
        outcome = self.sink(['altersink', '-i', '4', '-f', '-p', 'DEFAULT=y'],
                            tables=defaults(11, 12, 13, 14))
        self.assertEqual(('016E@S@1@0, 11, 12, 13, 14', 6), (outcome.message, outcome.result))
        # Four in all: the new one is the fifth.
        outcome = self.sink(['newsink', '-i', '20', '-f', '-p', 'NAME=n', 'HOST1=h', 'DEFAULT=Y'],
                            tables=defaults(11, 12, 13), after=[ROW % 20])
        self.assertEqual(0, outcome.result, outcome.stderr)
        self.assertEqual(['20|n|T||h|0|Y'], outcome.after[0])

    def test_confirmation(self):
        # Declined: the question is the whole output, nothing changed, 0. The end of input
        # answers no. Another character first is asked again.
        for command in (['newsink', '-i', '20', '-p', 'NAME=n', 'HOST1=h'],
                        ['altersink', '-i', '5', '-p', 'DESC=changed'],
                        ['dropsink', '-i', '5']):
            question = {'newsink': '\nCreate the event destination n with the id 20? [Y/N]: ',
                        'altersink': '\nChange the event destination Five with the id 5? [Y/N]: ',
                        'dropsink': '\nDelete the event destination Five with the id 5? [Y/N]: '}
            for stdin in ('n\n', ''):
                with self.subTest(command=command[0], stdin=stdin):
                    outcome = self.sink(command, stdin=stdin, after=[ROW % int(command[2])])
                    self.assertEqual(('', 0), (outcome.message, outcome.result), outcome.stderr)
                    self.assertEqual(question[command[0]], outcome.stdout)
                    self.assertEqual([], self.changes(outcome))
            with self.subTest(command=command[0], stdin='x, then y'):
                outcome = self.sink(command, stdin='xy\ny\n')
                self.assertEqual(0, outcome.result, outcome.stderr)
                self.assertTrue(outcome.message.startswith('007I@S@3@'), outcome.message)
                self.assertIn('Enter Y or N, not x: ', outcome.stdout)
                self.assertEqual(1, len(self.changes(outcome)))

    def test_altersink_merges(self):
        # An empty HOST2 over three stored hosts: the third moves up.
        outcome = self.sink(['altersink', '-i', '4', '-f', '-p', 'HOST2='], after=[ROW % 4])
        self.assertEqual(('007I@S@3@Three@4@HP', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual(['4|Three|W|three hosts|ha,hc|1,3|N'], outcome.after[0])
        self.assertEqual(['SELECT ID, SRVRNAME, HOSTNAME, PORT FROM Y7SRV.EVNTSERVER WHERE ID = 4',
                          'UPDATE Y7SRV.EVNTSERVER SET HOSTNAME = "ha,hc", PORT = "1,3" WHERE ID = 4'],
                         outcome.statements)
        # HOST2 and HOST3 on one stored host; a new HOST1; a rename; an empty DESC clears;
        # an empty DEFAULT changes nothing.
        outcome = self.sink(['altersink', '-i', '1', '-f', '-p', 'HOST2=b:2', 'HOST3=c', 'HOST1=a:1',
                             'NAME=Renamed & <co>', 'DESC=', 'DEFAULT=', 'TYPE=M'], after=[ROW % 1])
        self.assertEqual(('007I@S@3@First@1@HP', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual(['1|Renamed & <co>|M||a,b,c|1,2,0|N'], outcome.after[0])
        self.assertEqual("SELECT ID, SRVRNAME, HOSTNAME, PORT FROM Y7SRV.EVNTSERVER WHERE ID = 1 OR "
                         "SRVRNAME = 'Renamed & <co>'", outcome.statements[0])
        # The default mark of the predefined destination stays; its hosts and description
        # can change.
        outcome = self.sink(['altersink', '-i', '0', '-f', '-p', 'DESC=new', 'HOST2=two:2'],
                            after=[ROW % 0])
        self.assertEqual(0, outcome.result, outcome.stderr)
        self.assertEqual(['0|Predefined|T|new|console0,two|5529,2|Y'], outcome.after[0])
        # A long new name: 021I, the first 64 kept; the message names the name before.
        outcome = self.sink(['altersink', '-i', '5', '-f', '-p', 'NAME=' + 'L' * 70, 'DEFAULT=n'],
                            after=[ROW % 5])
        self.assertEqual(('007I@S@3@Five@5@HP', 0), (outcome.message, outcome.result))
        self.assertEqual('\nThe name is longer than 64 characters: its first 64 are kept.\n',
                         outcome.stdout)
        self.assertEqual(['5|%s|T||h5|0|N' % ('L' * 64)], outcome.after[0])
        # Several failing positions: the request names the last one.
        outcome = self.sink(['altersink', '-i', '1', '-f', '-p', 'HOST3=c', 'HOST5=e'])
        self.assertEqual(('014E@S@2@5@4', 6), (outcome.message, outcome.result))

    def test_dropsink_cleans_situations(self):
        long_sitinfo = 'SEV=Warning;TXT=' + 'x' * 270 + ';TDST=5,7;TFWD=N;'
        self.assertGreater(len(long_sitinfo), 299)
        rows = [('Sit_A', 'SEV=Critical;TDST=3,5;TFWD=Y'), ('Sit_B', long_sitinfo),
                ('Sit_C', 'SEV=Minor;TDST=15'), ('Sit_D', 'TDST=5;SEV=Harmless')]
        tables, answer = situations(rows)
        outcome = self.sink(['dropsink', '--id', '5', '--force'], tables=tables, answers=answer,
                            after=[SITUATIONS, ROW % 5])
        self.assertEqual(('007I@S@3@Five@5@HP', 0), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual(['Sit_A|SEV=Critical;TDST=3;TFWD=Y;',
                          'Sit_B|' + long_sitinfo.replace('TDST=5,7', 'TDST=7'),
                          'Sit_C|SEV=Minor;TDST=15', 'Sit_D|SEV=Harmless;'], outcome.after[0])
        self.assertEqual([], outcome.after[1])
        self.assertEqual("SELECT SITNAME, SITINFO FROM Y7SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*5*'",
                         outcome.statements[2])
        self.assertEqual(['DELETE FROM Y7SRV.EVNTSERVER WHERE ID = 5',
                          "UPDATE Y7SRV.TSITDESC SET SITINFO = 'SEV=Critical;TDST=3;TFWD=Y;' "
                          "WHERE SITNAME = 'Sit_A'"], self.changes(outcome)[:2])
        self.assertEqual(4, len(self.changes(outcome)), 'Sit_C is not updated')
        # A rejected update of one situation: the others still go, 007I stays, 8.
        rows = [('Sit_A', 'TDST=3,5'), ("It's_B", 'TDST=5,6'), ('Sit_C', 'TDST=5')]
        tables, answer = situations(rows)
        answer += "?~ UPDATE Y7SRV\\.TSITDESC .* WHERE SITNAME = 'Sit_A'\n! fault\n"
        outcome = self.sink(['dropsink', '-i', '5', '-f'], tables=tables, answers=answer,
                            after=[SITUATIONS])
        self.assertEqual(('007I@S@3@Five@5@HP', 8), (outcome.message, outcome.result))
        self.assertEqual(["It's_B|TDST=6;", 'Sit_A|TDST=3,5', 'Sit_C|'], outcome.after[0])

    def test_showsink(self):
        outcome = self.sink(['showsink', '-i', '1', '2', '99'])
        self.assertEqual(('004I@S@1@99', 11), (outcome.message, outcome.result), outcome.stderr)
        self.assertEqual(['SELECT ID FROM Y7SRV.EVNTSERVER',
                          'SELECT ID, SRVRNAME, SRVRTYPE, TEXT, HOSTNAME, PORT, DFLTSRVR FROM '
                          'Y7SRV.EVNTSERVER WHERE (ID = 1 OR ID = 2)'], outcome.statements)
        blocks = outcome.stdout.split('\n\n')
        self.assertEqual(3, len(blocks), outcome.stdout)
        self.assertEqual(['Server ID  : 1', 'Name       : First', 'Type       : Event server',
                          'Description: one host', 'Default    : N', 'Host1      : h1:5529'] +
                         ['Host%d      : *NONE' % n for n in range(2, 9)], blocks[0].split('\n'))
        self.assertEqual(13, len(blocks[1].split('\n')))
        self.assertIn('Type       : Mail\nDescription: \nDefault    : N\nHost1      : mail1:25\n'
                      'Host2      : mail2:0\nHost3      : *NONE\n', blocks[1] + '\n')
        # Three hosts: 4 to 8 as none; ten stored hosts show eight; the predefined one; a
        # type none of T, M and W shows as stored.
        outcome = self.sink(['showsink', '--id', '4', '6', '0'])
        self.assertEqual(('', 0), (outcome.message, outcome.result), outcome.stderr)
        blocks = [b.split('\n') for b in outcome.stdout.rstrip('\n').split('\n\n')]
        shown = {b[0].split(': ')[1]: b for b in blocks}
        self.assertEqual(['Host3      : hc:3'] + ['Host%d      : *NONE' % n for n in range(4, 9)],
                         shown['4'][7:])
        self.assertEqual(['Host%d      : h%d:%d' % (n, n, n) for n in range(1, 9)], shown['6'][5:])
        self.assertEqual('Type       : X', shown['6'][2])
        self.assertEqual('Default    : Y', shown['0'][4])
        # The range check reads the last word only: 1000 is not found, 2 is shown.
        outcome = self.sink(['showsink', '-i', '1000', '2'])
        self.assertEqual(('004I@S@1@1000', 11), (outcome.message, outcome.result))
        self.assertIn('Name       : Second\n', outcome.stdout)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
