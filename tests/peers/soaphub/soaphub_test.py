#!/usr/bin/env python3
"""The SOAP-hub double's own checks: the dialect's rewrites, and the requests it answers
over HTTP (run by ctest as soaphub_double_test)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', '..', 'fixtures')
sys.path.insert(0, HERE)
import soaphub  # noqa: E402


class DialectRewrites(unittest.TestCase):
    def test_rewrites_leave_literals_alone(self):
        rules = soaphub.load_dialect(os.path.join(FIXTURES, 'hub_dialect.txt'))
        cases = [
            ("SELECT A FROM Y7SRV.T AT ('HUB', 'X')", "SELECT A FROM Y7SRV.T "),
            ('WHERE SYSTEM.PARMA("A","B",1) AND X=1', 'WHERE 1=1 AND X=1'),
            ('WHERE A = N"it\'s"', "WHERE A = 'it''s'"),
            ('WHERE A = "say ""hi"""', "WHERE A = 'say \"hi\"'"),
            ("WHERE A = '\"q\" AT (x)'", "WHERE A = '\"q\" AT (x)'"),
            ("WHERE A = 'O''Brien'", "WHERE A = 'O''Brien'"),
            # The take-action table's columns: no table before them, DESC as a name.
            ('UPDATE Y7SRV.CCT SET CCT.CMD = N"a DESC, b", CCT.DESC = "" WHERE CCT.NAME = \'n\'',
             "UPDATE Y7SRV.CCT SET CMD = 'a DESC, b', \"DESC\" = '' WHERE NAME = 'n'"),
            ('INSERT INTO Y7SRV.CCT (NAME, DESC, KEY) VALUES ("x", "y", "z")',
             "INSERT INTO Y7SRV.CCT (NAME, \"DESC\", KEY) VALUES ('x', 'y', 'z')"),
            ('SELECT DESC FROM Y7SRV.CCT', 'SELECT "DESC" FROM Y7SRV.CCT'),
        ]
        for sql, expected in cases:
            with self.subTest(sql=sql):
                self.assertEqual(soaphub.rewrite(sql, rules), expected)


class ScriptedAnswers(unittest.TestCase):
    def test_blocks_per_statement_in_order(self):
        with tempfile.NamedTemporaryFile('w', suffix='.answers', delete=False) as script:
            script.write("? SELECT A FROM T WHERE N='x''y'\nA|B\n1|\n2|z\n"
                         "? SELECT A FROM T WHERE N='x''y'\n! fault\n? SELECT B FROM T\nB\n"
                         "? SELECT C FROM T\n! delay 2.5\n! pass\n")
        answers = soaphub.load_answers(script.name)
        os.unlink(script.name)
        # Each answer is its kind, what it answers and the seconds to wait before it.
        self.assertEqual([{'kind': 'rows', 'columns': ['A', 'B'], 'rows': [['1', ''], ['2', 'z']],
                           'delay': 0.0}, {'kind': 'fault', 'text': None, 'delay': 0.0}],
                         answers["SELECT A FROM T WHERE N='x''y'"])
        self.assertEqual([{'kind': 'rows', 'columns': ['B'], 'rows': [], 'delay': 0.0}],
                         answers['SELECT B FROM T'])
        self.assertEqual([{'kind': 'pass', 'delay': 2.5}], answers['SELECT C FROM T'])

    def test_a_pattern_answers_the_statements_it_matches(self):
        with tempfile.NamedTemporaryFile('w', suffix='.answers', delete=False) as script:
            script.write("? SELECT K FROM T WHERE K = 'own'\nK\n"
                         "?~ SELECT K FROM T WHERE K = 'C_\\d+'\nK\nC_1\n")
        hub = soaphub.Hub(os.path.join(FIXTURES, 'soaphub', 'hub_tables.sql'),
                          os.path.join(FIXTURES, 'hub_dialect.txt'),
                          soaphub.load_answers(script.name))
        os.unlink(script.name)
        self.assertIn('<K>C_1</K>', hub.scripted("SELECT K FROM T WHERE K = 'C_42'"))
        self.assertNotIn('<ROW>', hub.scripted("SELECT K FROM T WHERE K = 'own'"))
        self.assertIsNone(hub.scripted("SELECT K FROM T WHERE K = 'C_42x'"))

    def test_a_fault_with_its_own_text(self):
        with tempfile.NamedTemporaryFile('w', suffix='.answers', delete=False) as script:
            script.write("? INSERT INTO T VALUES (1)\n! fault Unable to open request (55) <x>\n")
        hub = soaphub.Hub(os.path.join(FIXTURES, 'soaphub', 'hub_tables.sql'),
                          os.path.join(FIXTURES, 'hub_dialect.txt'),
                          soaphub.load_answers(script.name))
        os.unlink(script.name)
        with self.assertRaises(soaphub.ScriptFault) as raised:
            hub.scripted('INSERT INTO T VALUES (1)')
        self.assertEqual('Unable to open request (55) <x>', raised.exception.text)

    def test_deploy_requests_by_their_conditions(self):
        cases = [
            ("SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE TARGETMSN = 'a''b' AND "
             "NODEID = 'n' AND PRODUCT = 'UL' AND COMMAND = 'STOP'",
             {'TARGETMSN': "a'b", 'NODEID': 'n', 'PRODUCT': 'UL', 'COMMAND': 'STOP'}),
            ("SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE A LIKE 'x'", None),
            ("SELECT NODE FROM Y7SRV.INODESTS WHERE NODE = 'a'", None),
        ]
        for sql, conditions in cases:
            with self.subTest(sql=sql):
                self.assertEqual(conditions, soaphub.deploy_conditions(sql))


# A deploy controller that keeps each request line in the file its argument names and
# answers by the command: GETCONFIG with a configuration, BAD with an unknown escape.
FAKE_CONTROLLER = r"""
import sys
print('READY', flush=True)
for line in sys.stdin:
    with open(sys.argv[1], 'a') as record:
        record.write(line)
    command = line.rstrip('\n').split('\t')[3]
    if command == 'GETCONFIG':
        print('0\tQPL0000I\t\tINSTANCE=a [\\n\\tSECTION=S [ { k=x\\\\y }  ]\\n]\\n', flush=True)
    elif command == 'BAD':
        print('0\tQPL0000I\t\\q', flush=True)
    else:
        print('0\tQPL0000I\ta\\\\b', flush=True)
"""


class DeployController(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='soaphub-controller-')
        self.record = os.path.join(self.work, 'lines')
        program = os.path.join(self.work, 'controller.py')
        with open(program, 'w') as out:
            out.write(FAKE_CONTROLLER)
        tables = os.path.join(self.work, 'tables.sql')
        with open(tables, 'w') as out:
            out.write("CREATE TABLE Y7SRV.INODESTS (NODE TEXT, PRODUCT TEXT);\n"
                      "INSERT INTO Y7SRV.INODESTS VALUES ('inst1:linhost:UL', 'UL');\n")
        self.controller = soaphub.DeployController([sys.executable, program, self.record])
        self.hub = soaphub.Hub(tables, os.path.join(FIXTURES, 'hub_dialect.txt'), {},
                               self.controller)

    def tearDown(self):
        self.controller.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def lines(self):
        with open(self.record) as f:
            return f.read().splitlines()

    def test_a_request_without_product_names_the_product_of_its_node(self):
        table = self.hub.scripted(
            "SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE TARGETMSN = "
            "'inst1:linhost:UL' AND COMMAND = 'SETCONFIG' AND CONTEXT = 'I [\n\tS\\{x\\} ]'")
        self.assertEqual(['inst1:linhost:UL\t\tUL\tSETCONFIG\tI [\\n\\tS\\\\{x\\\\} ]'],
                         self.lines())
        self.assertIn('<RETMSGPARM>a\\b</RETMSGPARM>', table)
        self.assertNotIn('<CONTEXT>', table)
        self.hub.scripted("SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE "
                          "TARGETMSN = 'unknown' AND COMMAND = 'SETCONFIG'")
        self.assertEqual('unknown\t\t\tSETCONFIG\t', self.lines()[1], 'no row: no product')

    def test_a_request_of_the_context_gets_the_reported_one(self):
        table = self.hub.scripted(
            "SELECT RETVAL, RETMSGID, RETMSGPARM, CONTEXT FROM QPL.QPLDPLY WHERE TARGETMSN = 'm' "
            "AND NODEID = 'n' AND PRODUCT = 'X9' AND COMMAND = 'GETCONFIG'")
        self.assertEqual(['m\tn\tX9\tGETCONFIG\t'], self.lines())
        self.assertIn('<CONTEXT>INSTANCE=a [\n\tSECTION=S [ { k=x\\y }  ]\n]\n</CONTEXT>', table)

    def test_a_reply_with_an_unknown_escape_is_a_fault(self):
        with self.assertRaises(soaphub.ScriptFault):
            self.hub.scripted("SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE "
                              "TARGETMSN = 'm' AND PRODUCT = 'X9' AND COMMAND = 'BAD'")
        with self.assertRaises(soaphub.ScriptFault):
            self.hub.scripted("SELECT RETVAL, RETMSGID, RETMSGPARM, CONTEXT FROM QPL.QPLDPLY "
                              "WHERE TARGETMSN = 'm' AND PRODUCT = 'X9' AND COMMAND = 'STOP'")


class Requests(unittest.TestCase):
    def setUp(self):
        self.record = tempfile.mkdtemp(prefix='soaphub-')
        self.hub = subprocess.Popen(
            [sys.executable, '-u', os.path.join(HERE, 'soaphub.py'), '--tables',
             os.path.join(FIXTURES, 'soaphub', 'hub_tables.sql'), '--dialect',
             os.path.join(FIXTURES, 'hub_dialect.txt'), '--record', self.record],
            stdout=subprocess.PIPE, text=True)
        self.url = 'http://127.0.0.1:%s///malvo/soap' % self.hub.stdout.readline().strip()

    def tearDown(self):
        self.hub.terminate()
        self.hub.wait(10)
        self.hub.stdout.close()

    def post(self, body, url=None):
        request = urllib.request.Request(url or self.url, data=body.encode(), method='POST',
                                         headers={'Content-Type': 'text/xml'})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.read().decode()

    def test_the_golden_body_gets_the_golden_answer(self):
        with open(os.path.join(FIXTURES, 'soaphub', 'select_sitdesc.body.xml')) as f:
            body = f.read()
        with open(os.path.join(FIXTURES, 'soaphub', 'select_sitdesc.answer.xml')) as f:
            self.assertEqual(self.post(body), f.read())

    def test_writes_affinities_and_activations(self):
        insert = ("<JQ_Export><filename>a</filename><request><JQ_Get><userid>U</userid>"
                  "<password></password><table>Y7SRV.UTCTIME</table><sql>INSERT INTO "
                  "Y7SRV.TOBJACCL VALUES ('S','N','5140','U')</sql></JQ_Get></request>"
                  "</JQ_Export>")
        self.assertIn('<RC>0</RC>', self.post(insert))
        select = insert.replace("INSERT INTO Y7SRV.TOBJACCL VALUES ('S','N','5140','U')",
                                'SELECT OBJNAME FROM Y7SRV.TOBJACCL')
        self.assertIn('<OBJNAME>S</OBJNAME>', self.post(select))
        affinity = self.post('<JQ_Export><filename>a</filename><JQ_Affinity/></JQ_Export>')
        self.assertIn('<PRODUCT>LX</PRODUCT>', affinity)
        activate = self.post('<JQ_Export><filename>a</filename><JQ_Activate><name>S'
                             '</name></JQ_Activate></JQ_Export>')
        self.assertIn('<RC>0</RC>', activate)
        with open(os.path.join(self.record, 'body-4.xml')) as f:
            self.assertIn('<JQ_Activate>', f.read())

    def test_other_paths_and_bad_statements(self):
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.post('<JQ_Export/>', self.url.replace('///malvo/soap', '/malvo/soap'))
        self.assertEqual(refused.exception.code, 404)
        answer = self.post('<JQ_Export><filename>a</filename><request><JQ_Get><sql>SELECT '
                           'FROM</sql></JQ_Get></request></JQ_Export>')
        self.assertIn('<faultstring>Request Failure</faultstring>', answer)
        with open(os.path.join(self.record, 'request-1.json')) as f:
            self.assertEqual(json.load(f)['path'], '///malvo/soap')


if __name__ == '__main__':
    unittest.main()
