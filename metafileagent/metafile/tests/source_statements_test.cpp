// The compiler's //SOURCE, //RECORDSET, //CONFIRM, //SQL, //SUMMARY and //INTERNAL
// statements over small in-memory metafiles: outcomes as tables, and what each source and
// table gets.
#include <cstring>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "xdpudp/compiler.h"
#include "xdpudp/release.h"

namespace xdpudp::testing {
namespace {

class SourceStatementTest : public ModelTest {
 protected:
  struct Outcome {
    ApplicationEntry* application = nullptr;
    int reason = -1;
    std::vector<int> validations;
    std::vector<int> log;
  };
  Outcome Compile(DP_Anchor* anchor, const std::vector<std::string>& lines, int validate = 0) {
    std::string text = "&SRC.mdl\n";
    for (const std::string& line : lines) text += line + "\n";
    runtime_.Clear();
    Outcome out;
    int defined = -1;
    out.application =
        QAVP_ConstructApplDataModel(anchor, text.c_str(), -1, validate, &out.reason, &defined, 1);
    for (const ValidationMessage& m : runtime_.Validations()) out.validations.push_back(m.number);
    for (const LogMessage& m : runtime_.LogMessages()) out.log.push_back(m.number);
    return out;
  }
  // The application of one table with the given statements before its attributes.
  Outcome CompileTable(const std::vector<std::string>& statements,
                       const std::vector<std::string>& attributes = {"A D 8"},
                       const char* name = "//NAME T1 P 60", int validate = 0) {
    std::vector<std::string> lines = {"//APPL ORDERS", name};
    lines.insert(lines.end(), statements.begin(), statements.end());
    lines.push_back("//ATTRIBUTES");
    lines.insert(lines.end(), attributes.begin(), attributes.end());
    return Compile(anchor(), lines, validate);
  }
  static SourceEntry* FirstSource(const Outcome& out) {
    return out.application != nullptr && out.application->pTE != nullptr ? out.application->pTE->pSE
                                                                         : nullptr;
  }
};

struct OutcomeCase {
  const char* what;
  int dpType;
  std::vector<std::string> statements;  // between //NAME T1 P 60 and //ATTRIBUTES
  std::vector<std::string> attributes;
  bool built;
  int reason;
  std::vector<int> validations;
  std::vector<int> log;
};

TEST_F(SourceStatementTest, OutcomesOfSourceStatements) {
  const std::vector<std::string> plain = {"A D 8"};
  const OutcomeCase cases[] = {
      {"a FILE source",
       QAVP_DP_FILE,
       {"//SOURCE FILE /var/log/app.log"},
       plain,
       true,
       120,
       {},
       {4}},
      {"TAILBYCOUNT above 5000",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log TAILBYCOUNT 5001"},
       plain,
       true,
       120,
       {128},
       {4}},
      {"TAILBYCOUNT 0",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log TAILBYCOUNT 0"},
       plain,
       true,
       120,
       {127},
       {4}},
      {"TAILBYCOUNT x",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log TAILBYCOUNT 1x"},
       plain,
       true,
       120,
       {127},
       {4}},
      {"TAILBYCOUNT without a count",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log TAILBYCOUNT"},
       plain,
       true,
       120,
       {126},
       {4}},
      {"an extra TAIL mode",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log TAILBYRECORD TAILBEGINNING"},
       plain,
       true,
       120,
       {129},
       {4}},
      {"a FILE source without a name",
       QAVP_DP_FILE,
       {"//SOURCE FILE"},
       plain,
       true,
       120,
       {37},
       {4}},
      {"a SOCK metafile on a FILE anchor is bypassed",
       QAVP_DP_FILE,
       {"//SOURCE SOCK 127.0.0.2"},
       plain,
       false,
       121,
       {},
       {}},
      {"a FILE metafile on a SOCK anchor is bypassed",
       QAVP_DP_SOCK,
       {"//SOURCE FILE /a.log"},
       plain,
       false,
       121,
       {},
       {}},
      {"a bad SOCK code type",
       QAVP_DP_SOCK,
       {"//SOURCE SOCK 127.0.0.2 X"},
       plain,
       true,
       120,
       {49},
       {4}},
      {"a TRAP source without an active SNMP provider",
       QAVP_DP_SOCK,
       {"//SOURCE TRAP"},
       plain,
       false,
       81,
       {81},
       {}},
      {"a SCRIPT without a script",
       QAVP_DP_SCRP,
       {"//SOURCE SCRIPT"},
       plain,
       false,
       140,
       {140},
       {5}},
      {"an unclosed argument list",
       QAVP_DP_SCRP,
       {"//SOURCE SCRIPT /bin/x.sh \"-a -b"},
       plain,
       false,
       140,
       {140},
       {5}},
      {"a script interval of 10",
       QAVP_DP_SCRP,
       {"//SOURCE SCRIPT /bin/x.sh INTERVAL=10"},
       plain,
       true,
       120,
       {164},
       {4}},
      {"an ODBC source without a data source",
       QAVP_DP_ODBC,
       {"//SOURCE ODBC"},
       plain,
       false,
       97,
       {97},
       {}},
      {"an ODBC source without //SQL",
       QAVP_DP_ODBC,
       {"//SOURCE ODBC dsn1"},
       plain,
       false,
       120,
       {101},
       {5}},
      {"MAXROWS 0",
       QAVP_DP_ODBC,
       {"//SOURCE ODBC dsn1 MAXROWS=0", "//SQL SELECT a FROM t"},
       plain,
       true,
       120,
       {106},
       {4}},
      {"SELECT without FROM",
       QAVP_DP_ODBC,
       {"//SOURCE ODBC dsn1", "//SQL SELECT a", "//SQL SELECT a FROM t"},
       plain,
       true,
       120,
       {103},
       {4}},
      {"a second //SQL",
       QAVP_DP_ODBC,
       {"//SOURCE ODBC dsn1", "//SQL SELECT a FROM t", "//SQL SELECT b FROM t"},
       plain,
       true,
       120,
       {107},
       {4}},
      {"//SQL neither SELECT nor PROC=",
       QAVP_DP_ODBC,
       {"//SOURCE ODBC dsn1", "//SQL DELETE FROM t", "//SQL SELECT a FROM t"},
       plain,
       true,
       120,
       {98},
       {4}},
      {"//SQL PROC= without a name",
       QAVP_DP_ODBC,
       {"//SOURCE ODBC dsn1", "//SQL PROC=", "//SQL SELECT a FROM t"},
       plain,
       true,
       120,
       {100},
       {4}},
      {"//SQL in a FILE metafile",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log", "//SQL SELECT a FROM t"},
       plain,
       true,
       120,
       {99},
       {4}},
      {"a non-ODBC metafile on an ODBC anchor", QAVP_DP_ODBC, {}, plain, false, 121, {}, {}},
      {"an invisible ODBC table without an interval",
       QAVP_DP_ODBC,
       {"//SOURCE ODBC dsn1", "//SQL SELECT a FROM t"},
       plain,
       true,
       120,
       {108},
       {4}},
      {"RECORDSET 40000",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log", "//RECORDSET 40000 (A)"},
       plain,
       true,
       120,
       {122},
       {4}},
      {"a second RECORDSET rule",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log", "//RECORDSET 3 (A)", "//RECORDSET 4 (B)"},
       plain,
       true,
       120,
       {179},
       {4}},
      {"RECORDSET 0", QAVP_DP_FILE, {"//RECORDSET 0"}, plain, true, 120, {61}, {4}},
      {"RECORDSET on a SOCK anchor",
       QAVP_DP_SOCK,
       {"//RECORDSET 3 (A)"},
       plain,
       true,
       120,
       {119},
       {4}},
      {"CONFIRM in a FILE metafile",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log", "//CONFIRM X0A"},
       plain,
       true,
       120,
       {116},
       {4}},
      {"an invalid CONFIRM", QAVP_DP_SOCK, {"//CONFIRM WHAT"}, plain, true, 120, {64}, {4}},
      {"SUMMARY 90000", QAVP_DP_FILE, {"//SUMMARY 90000 BATCH"}, plain, true, 120, {93}, {4}},
      {"an incomplete INTERNAL", QAVP_DP_FILE, {"//INTERNAL OUTPUT"}, plain, true, 120, {85}, {4}},
      {"an INTERNAL of another type",
       QAVP_DP_FILE,
       {"//INTERNAL SIDEWAYS R1"},
       plain,
       true,
       120,
       {84},
       {4}},
      {"equal separators",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log DECIMAL_SEPARATOR=. THOUSANDS_SEPARATOR=."},
       plain,
       true,
       120,
       {178},
       {4}},
      {"an unsupported HOSTINFO",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log HOSTINFO=BeOS"},
       plain,
       true,
       120,
       {169},
       {4}},
      {"COPY in an event table",
       QAVP_DP_FILE,
       {"//SOURCE FILE /a.log COPY"},
       plain,
       true,
       120,
       {47},
       {4}},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestAnchor anchor(c.dpType);
    std::vector<std::string> lines = {"//APPL ORDERS"};
    std::string what = c.what;
    if (what.find("invisible") != std::string::npos)
      lines.push_back("//NAME ~T1 S 60");
    else if (what.find("event table") != std::string::npos)
      lines.push_back("//NAME T1 E 60");
    else
      lines.push_back("//NAME T1 P 60");
    lines.insert(lines.end(), c.statements.begin(), c.statements.end());
    lines.push_back("//ATTRIBUTES");
    lines.insert(lines.end(), c.attributes.begin(), c.attributes.end());
    Outcome out = Compile(anchor.get(), lines);
    EXPECT_EQ(out.application != nullptr, c.built);
    EXPECT_EQ(out.reason, c.reason);
    EXPECT_EQ(out.validations, c.validations);
    EXPECT_EQ(out.log, c.log);
    if (out.application != nullptr) QAVP_ReleaseApplResources(anchor.get(), out.application, 1);
  }
}

TEST_F(SourceStatementTest, FileSourcesTakeTheirModesAndParameters) {
  TestAnchor file(QAVP_DP_FILE);
  Outcome out = Compile(file.get(), {"//APPL ORDERS", "//NAME T1 P 60",
                                     "//SOURCE FILE '/var/log/my app.log' TAILBYRECORD DSORG=V "
                                     "FILEEXISTWAIT=N UNMATCHLOG='/tmp/miss one.log' XML=Y",
                                     "//ATTRIBUTES", "A D 8"});
  SourceEntry* source = FirstSource(out);
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(source->pSourceString, "/var/log/my app.log");
  EXPECT_EQ(source->pIOEntry->TailByRecord, 1);
  EXPECT_EQ(source->pIOEntry->FileORG, 'V');
  ASSERT_NE(source->pFSCB, nullptr);
  EXPECT_EQ(source->pFSCB->FileExistWait, 0);
  EXPECT_STREQ(source->pUnmatchLog, "/tmp/miss one.log");
  EXPECT_EQ(source->XMLsource, 1);
  EXPECT_STREQ(source->pCodepage, "IBM-037");  // the default code page setting

  out = Compile(file.get(), {"//APPL MISSES", "//NAME T1 P 60",
                             "//SOURCE FILE /var/log/a.log UNMATCHLOG='/tmp/miss two.log'",
                             "//ATTRIBUTES", "A D 8"});
  source = FirstSource(out);
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(source->pSourceString, "/var/log/a.log") << "the quote is the keyword's";
  EXPECT_STREQ(source->pUnmatchLog, "/tmp/miss two.log");

  out = Compile(file.get(), {"//APPL CODES", "//NAME T1 P 60",
                             "//SOURCE FILE /a.log CODEPAGE=UTF-8", "//ATTRIBUTES", "A D 8"});
  source = FirstSource(out);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->pIOEntry->FileMode, 'T') << "a keyword parameter asks for no copy mode";
  EXPECT_STREQ(source->pCodepage, "UTF-8");

  out = Compile(file.get(),
                {"//APPL COUNTS", "//NAME T1 P 60",
                 "//SOURCE FILE /a/*.log TAILBYCOUNT 25 COMPAREBYSIZE COMPAREBYLASTUPDATE",
                 "//ATTRIBUTES", "A D 8"});
  source = FirstSource(out);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->pIOEntry->TailByCount, 1);
  EXPECT_EQ(source->pIOEntry->TailByCountValue, 25);
  EXPECT_EQ(source->pIOEntry->FileORG, 'S');

  out = Compile(file.get(),
                {"//APPL PATTERNS", "//NAME T1 P 60", "//SOURCE FILE /b/*.log COMPAREBYSIZE",
                 "//SOURCE FILE /c/*.log COMPAREBYSIZE COMPAREBYLASTUPDATE REGEX=Y", "//ATTRIBUTES",
                 "A D 8"});
  source = FirstSource(out);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->pFSCB->CompareBySize, 1);
  ASSERT_NE(source->pNext, nullptr);
  EXPECT_EQ(source->pNext->pFSCB->CompareBySize, 1);
  EXPECT_EQ(source->pNext->pFSCB->CompareByLastUpdate, 0);  // the first compare keyword wins
  EXPECT_EQ(source->pNext->UsingFileRegExPattern, 1);
  EXPECT_EQ(out.application->pTE->SourceCount, 2);
}

TEST_F(SourceStatementTest, CopiesSocketCodeTypesAndSeparators) {
  TestAnchor sock(QAVP_DP_SOCK);
  Outcome out =
      Compile(sock.get(), {"//APPL ORDERS", "//NAME T1 P 60",
                           "//SOURCE SOCK 127.0.0.2 E MANAGEDSYSTEMNAME=node1 SETSOURCENAME=Y "
                           "THOUSANDS_SEPARATOR=.",
                           "//ATTRIBUTES", "A D 8"});
  ASSERT_NE(out.application, nullptr);
  TableEntry* table = out.application->pTE;
  EXPECT_EQ(table->SourceCount, 3);
  int copies = 0;
  for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext, ++copies) {
    EXPECT_EQ(s->SockSetSource, 1);
    EXPECT_STREQ(s->pThousandsSep, ".");
    EXPECT_STREQ(s->pDecimalSep, ",");
    EXPECT_EQ(s->SourceNameAssigned, copies == 0 ? 1 : 0) << "only the first copy is named";
  }
  EXPECT_EQ(copies, 3);
  SourceEntry* first = table->pSE;
  EXPECT_STREQ(first->pSourceNodeName, "node1");
  EXPECT_STREQ(first->pCodepage, "IBM-037");
  EXPECT_STREQ(first->pLocale, "en_US_POSIX") << "the product's locale comes first";
  EXPECT_NE(first->pThousandsSep, first->pNext->pThousandsSep) << "each copy owns its text";

  QAVP_ReleaseApplResources(sock.get(), out.application, 1);

  // How many copies: a number is held to 1..64; a text that is no number is refused and
  // the three of the default made.
  const struct {
    const char* setting;
    int copies;
  } counts[] = {{"1", 1},  {"64", 64}, {"65", 64}, {"0", 1},
                {"-2", 1}, {"abc", 3}, {"5x", 3},  {"", 3}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.setting);
    QAV0_PutEnv((std::string("QAVP_DP_SOURCE_COPIES=") + c.setting).c_str());
    out = Compile(sock.get(), {"//APPL ORDERS", "//NAME T1 P 60",
                               "//SOURCE SOCK 127.0.0.2 E MANAGEDSYSTEMNAME=node1 SETSOURCENAME=Y",
                               "//ATTRIBUTES", "A D 8"});
    ASSERT_NE(out.application, nullptr);
    EXPECT_EQ(out.application->pTE->SourceCount, c.copies);
    QAVP_ReleaseApplResources(sock.get(), out.application, 1);
  }
  QAV0_PutEnv("QAVP_DP_SOURCE_COPIES=");

  out = Compile(sock.get(), {"//APPL ASCII", "//NAME T1 P 60",
                             "//SOURCE SOCK 127.0.0.3 A CODEPAGE=UTF-8", "//ATTRIBUTES", "A D 8"});
  ASSERT_NE(FirstSource(out), nullptr);
  EXPECT_STREQ(FirstSource(out)->pCodepage, "UTF-8");
}

TEST_F(SourceStatementTest, OdbcSourcesAndTheirQueries) {
  TestAnchor odbc(QAVP_DP_ODBC);
  struct Case {
    const char* source;
    const char* sql;
    const char* query;  // null: none
    int storedProcedure;
    std::vector<int> validations;
  };
  const Case cases[] = {
      {"//SOURCE ODBC dsn1 DATABASE='my db' SERVER=s1 MAXROWS=50",
       "//SQL select a, b from t where c = 1",
       "SELECT a, b from t where c = 1",
       0,
       {}},
      {"//SOURCE ODBC dsn1",
       "//SQL PROC='my proc' 5 -5 abc 3.25",
       "{CALL \"my proc\"(5,'-5','abc',3.25)}",
       1,
       {}},
      {"//SOURCE ODBC dsn1",
       "//SQL PROC=dbo.refresh 'it''s' \"xy\"",
       "{CALL dbo.refresh('it''s','xy')}",
       1,
       {}},
      {"//SOURCE ODBC dsn1", "//SQL PROC=p1 1)", "{CALL p1('1)')}", 1, {}},
      // A literal whose inner quote is not doubled would end early and let the rest in.
      {"//SOURCE ODBC dsn1", "//SQL PROC=p1 'a'b'", nullptr, 0, {100, 101}},
      {"//SOURCE ODBC dsn1", "//SQL PROC=p1;drop 1", nullptr, 0, {100, 101}},
      {"//SOURCE ODBC dsn1", "//SQL PROC='p1 1", nullptr, 0, {105, 101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Outcome out = Compile(
        odbc.get(), {"//APPL ORDERS", "//NAME T1 P 60", c.source, c.sql, "//ATTRIBUTES", "A D 8"});
    EXPECT_EQ(out.validations, c.validations);
    if (c.query == nullptr) {
      EXPECT_EQ(out.application, nullptr);
      continue;
    }
    SourceEntry* source = FirstSource(out);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->ODBCmonitorEntry, nullptr);
    EXPECT_STREQ(source->pSourceString, "dsn1");
    EXPECT_STREQ(source->ODBCmonitorEntry->pSQLstatement, c.query);
    EXPECT_EQ(source->ODBCmonitorEntry->StoredProcedure, c.storedProcedure);
    QAVP_ReleaseApplResources(odbc.get(), out.application, 1);
  }
  Outcome out = Compile(odbc.get(), {"//APPL ORDERS", "//NAME T1 P 60",
                                     "//SOURCE ODBC dsn1 USER=bob PSWD=secret DATABASE='my db' "
                                     "SERVER=s1 MAXROWS=50",
                                     "//SQL SELECT a FROM t", "//ATTRIBUTES", "A D 8"});
  SourceEntry* source = FirstSource(out);
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(source->Userid, "bob");
  EXPECT_STREQ(source->Password, "secret");
  EXPECT_EQ(source->EncryptedPassword, 0);
  EXPECT_STREQ(source->ODBCmonitorEntry->pDatabase, "my db");
  EXPECT_STREQ(source->ODBCmonitorEntry->pServer, "s1");
  EXPECT_EQ(source->ODBCmonitorEntry->maxRows, 50);
  QAVP_ReleaseApplResources(odbc.get(), out.application, 1);

  // MAXROWS=0 takes the setting's row limit; a setting that is no number from 1 up is
  // refused and 100 used.
  const struct {
    const char* setting;
    int rows;
  } limits[] = {{"", 100},   {"250", 250}, {"1", 1},    {"abc", 100},
                {"7x", 100}, {"0", 100},   {"-3", 100}, {"2147483648", 100}};
  for (const auto& c : limits) {
    SCOPED_TRACE(c.setting);
    QAV0_PutEnv((std::string("QAVP_ODBC_MAX_ROWS=") + c.setting).c_str());
    out = Compile(odbc.get(), {"//APPL ORDERS", "//NAME T1 P 60", "//SOURCE ODBC dsn1 MAXROWS=0",
                               "//SQL SELECT a FROM t", "//ATTRIBUTES", "A D 8"});
    source = FirstSource(out);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->ODBCmonitorEntry->maxRows, c.rows);
    QAVP_ReleaseApplResources(odbc.get(), out.application, 1);
  }
  QAV0_PutEnv("QAVP_ODBC_MAX_ROWS=");
}

TEST_F(SourceStatementTest, ScriptCommandsSplit) {
  TestAnchor scripts(QAVP_DP_SCRP);
  struct Case {
    const char* statement;
    const char* script;
    const char* command;    // null: none
    const char* arguments;  // null: none
    const char* envFile;    // null: none
  };
  const Case cases[] = {
      {"//SOURCE SCRIPT /opt/x.sh", "/opt/x.sh", nullptr, nullptr, nullptr},
      {"//SOURCE SCRIPT /bin/sh /opt/x.sh", "/opt/x.sh", "/bin/sh", nullptr, nullptr},
      {"//SOURCE SCRIPT perl probe", "probe", "perl", nullptr, nullptr},
      {"//SOURCE SCRIPT /bin/sh /opt/x.sh \"/opt/x.sh -v now\"", "/opt/x.sh", "/bin/sh", "-v now",
       nullptr},
      {"//SOURCE SCRIPT /opt/x.sh \"-a -b\" ENVFILE=env.txt", "/opt/x.sh", nullptr, "-a -b",
       "env.txt"},
      {"//SOURCE SCRIPT /opt/x.sh INTERVAL=60", "/opt/x.sh", nullptr, nullptr, nullptr},
      {"//SOURCE SCRIPT /opt/x.sh ENVFILE=/etc/e.env", "/opt/x.sh", nullptr, nullptr, "/etc/e.env"},
      {"//SOURCE SCRIPT '/opt/my dir/x.sh' INTERVAL=60", "/opt/my dir/x.sh", nullptr, nullptr,
       nullptr},
      {"//SOURCE SCRIPT '/usr/bin/env' /opt/x.sh \"-q\"", "/opt/x.sh", "/usr/bin/env", "-q",
       nullptr},
      {"//SOURCE SCRIPT '/usr/bin/env' /opt/x.sh \"q\"", "/opt/x.sh", "/usr/bin/env", nullptr,
       nullptr},
      {"//SOURCE SCRIPT '/opt/my dir/x.sh' \"-a b\"", "/opt/my dir/x.sh", nullptr, "-a b", nullptr},
      {"//SOURCE SCRIPT /bin/sh x.sh ENVFILE='my env.txt' USER=x", "x.sh", "/bin/sh", nullptr,
       "my env.txt"},
      {"//SOURCE SCRIPT x.sh ENVFILE='my env.txt'", "x.sh", nullptr, nullptr, "my env.txt"},
      {"//SOURCE SCRIPT x.sh \"a 'b' c\"", "x.sh", nullptr, "a 'b' c", nullptr},
      {"//SOURCE SCRIPT perl '/opt/my dir/x.pl'", "/opt/my dir/x.pl", "perl", nullptr, nullptr},
      {"//SOURCE SCRIPT /opt/x.sh USER=u PSWD='a b'", "/opt/x.sh", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Outcome out = Compile(
        scripts.get(), {"//APPL ORDERS", "//NAME T1 P 60", c.statement, "//ATTRIBUTES", "A D 8"});
    SourceEntry* source = FirstSource(out);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->ScriptMonitorEntry, nullptr);
    EXPECT_STREQ(source->pSourceString, c.script);
    EXPECT_STREQ(source->ScriptMonitorEntry->pScriptCmd, c.command);
    EXPECT_STREQ(source->ScriptMonitorEntry->pScriptArgs, c.arguments);
    EXPECT_STREQ(source->ScriptMonitorEntry->pScriptEnvFile, c.envFile);
    QAVP_ReleaseApplResources(scripts.get(), out.application, 1);
  }
}

TEST_F(SourceStatementTest, TableOptions) {
  Outcome out = Compile(anchor(), {"//APPL ORDERS",        "//NAME T1 P 60",
                                   "//SOURCE FILE /a.log", "//RECORDSET 3 (A B)",
                                   "//CONFIRM X0A",        "//SUMMARY 300 FORCE ADDSKEYTOTAL",
                                   "//ATTRIBUTES",         "A D 8",
                                   "//NAME T2 P 60",       "//RECORDSET TAG=<row",
                                   "//CONFIRM 'ok done'",  "//INTERNAL OUTPUT R1",
                                   "//ATTRIBUTES",         "B D 8",
                                   "//NAME T3 P 60",       "//RECORDSET '\t;'",
                                   "//CONFIRM seq",        "//INTERNAL INPUT R1",
                                   "//ATTRIBUTES",         "C D 8",
                                   "//NAME T4 P 60",       "//INTERNAL OUTPUT R1",
                                   "//ATTRIBUTES",         "D D 8"});
  ASSERT_NE(out.application, nullptr);
  EXPECT_EQ(out.validations, std::vector<int>{83});
  TableEntry* t1 = out.application->pTE;
  ASSERT_NE(t1->RecordSetInfo, nullptr);
  EXPECT_EQ(t1->RecordSetInfo->RecordSetCount, 3);
  EXPECT_STREQ(t1->RecordSetInfo->pRecordSetRule, "(A B");
  EXPECT_EQ(t1->ConfirmMode, 2);
  EXPECT_STREQ(t1->pConfirm, "\n");
  ASSERT_NE(t1->SMB, nullptr);
  EXPECT_EQ(t1->AttrCount, 4) << "the three summary attributes and A";
  EXPECT_EQ(t1->InsertedAttrCount, 3);
  EXPECT_STREQ(t1->pSE->pATR->AttrName, "_Interval_Unit");
  TableEntry* t2 = t1->pNext;
  EXPECT_STREQ(t2->RecordSetInfo->pXMLrecordTag, "row");
  EXPECT_EQ(t2->RecordSetInfo->RecordSetCount, 100);
  EXPECT_EQ(t2->ConfirmMode, 3);
  EXPECT_STREQ(t2->pConfirm, "ok done");
  ASSERT_NE(t2->pIRB, nullptr);
  TableEntry* t3 = t2->pNext;
  EXPECT_STREQ(t3->RecordSetInfo->pDlmRecordString, "\t;");
  EXPECT_EQ(t3->ConfirmMode, 4);
  EXPECT_EQ(t3->InternalInput, 1);
  EXPECT_EQ(t2->pIRB->pOutputTable, t2);
  EXPECT_EQ(t2->pIRB->pFirstInputTable, t3);
  EXPECT_EQ(t2->pIRB->InputCount, 1);
  InternalRoutingBlock* block = t2->pIRB;
  QAVP_ReleaseApplResources(anchor(), out.application, 1);
  EXPECT_EQ(block->pOutputTable, nullptr) << "released tables leave their routing block";
  EXPECT_EQ(block->pFirstInputTable, nullptr);
}

// Tables that name several routing roles: no block keeps a table after its release.
TEST_F(SourceStatementTest, RoutingBlocksForgetReleasedTables) {
  const std::vector<std::vector<std::string>> statements = {
      {"//INTERNAL INPUT Q1", "//INTERNAL INPUT Q1"},
      {"//INTERNAL INPUT Q1", "//INTERNAL INPUT Q2"},
      {"//INTERNAL OUTPUT Q1", "//INTERNAL OUTPUT Q2"},
      {"//INTERNAL OUTPUT Q1", "//INTERNAL INPUT Q2"},
      {"//INTERNAL INPUT Q1", "//INTERNAL OUTPUT Q1"},
      {"//INTERNAL INPUT Q2", "//INTERNAL OUTPUT Q1"},
  };
  for (const auto& lines : statements) {
    SCOPED_TRACE(lines[0] + ", " + lines[1]);
    Outcome out = CompileTable({lines[0], lines[1]});
    ASSERT_NE(out.application, nullptr);
    TableEntry* table = out.application->pTE;
    int inputs = 0;
    for (InternalRoutingBlock* b = anchor()->pFirstIRB; b != nullptr; b = b->pNext)
      for (TableEntry* t = b->pFirstInputTable; t != nullptr && inputs < 10;
           t = t->pNextRoutedTable)
        inputs += t == table;
    EXPECT_LE(inputs, 1) << "a table feeds one block once";
    QAVP_ReleaseApplResources(anchor(), out.application, 1);
    for (InternalRoutingBlock* b = anchor()->pFirstIRB; b != nullptr; b = b->pNext) {
      EXPECT_EQ(b->pOutputTable, nullptr) << b->pRoutingName;
      EXPECT_EQ(b->pFirstInputTable, nullptr) << b->pRoutingName;
      EXPECT_EQ(b->InputCount, 0) << b->pRoutingName;
    }
  }
}

TEST_F(SourceStatementTest, AttributesOfSnmpAndSummaryTables) {
  TestAnchor snmp(QAVP_DP_SNMP);
  Outcome out =
      Compile(snmp.get(), {"//SNMP TEXT", "//APPL MIB", "//NAME T1 P 60", "//SOURCE SNMP 127.0.0.2",
                           "//ATTRIBUTES", "Agent_Info D 8 1.3.6.1.2.1.1.1.0",
                           "Agent_Name D 8 1.3.6.1.2.1.1.5.0"});
  ASSERT_NE(out.application, nullptr);
  // The local host's default source is tried; the test's host name has no address, so it
  // cannot be made, which is a warning.
  EXPECT_EQ(out.validations, std::vector<int>{56});
  EXPECT_EQ(out.log, std::vector<int>{71});
  EXPECT_EQ(out.application->pTE->SourceCount, 1);

  out =
      Compile(snmp.get(), {"//SNMP TEXT", "//APPL MIBLOCAL", "//NAME T1 P 60",
                           "//SOURCE SNMP mfhost", "//ATTRIBUTES",
                           "Agent_Info D 8 1.3.6.1.2.1.1.1.0", "Agent_Name D 8 1.3.6.1.2.1.1.5.0"});
  ASSERT_NE(out.application, nullptr);
  EXPECT_EQ(out.application->pTE->SourceCount, 1) << "the local host is polled already";
}

}  // namespace
}  // namespace xdpudp::testing
