// Source entries and their source strings, node names and I/O entries.
#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model_fixture.h"
#include "qtest/case_directory.h"
#include "xdpudp/local_host.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {
namespace {

class SourceTest : public ModelTest {
 protected:
  SourceTest() : ModelTest(QAVP_DP_ASFS) {}
  void SetUp() override {
    ModelTest::SetUp();
    application_ = Application("ORDERS");
    table_ = Table(application_);
    bare_ = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
    runtime_.Clear();
  }
  void TearDown() override {
    QAV0_FreeStorage(&bare_->pSourceString);
    QAV0_FreeStorage(&bare_);
    ModelTest::TearDown();
  }
  // The string a statement's text gives a source of the type (upper case).
  std::string Assigned(const char* type, const char* text, int* result = nullptr) {
    int rc = QAVP_AssignSourceString(anchor(), table_, bare_, text, type);
    if (result != nullptr) *result = rc;
    return bare_->pSourceString != nullptr ? bare_->pSourceString : "(null)";
  }

  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
  SourceEntry* bare_ = nullptr;  // a source outside the model, for QAVP_AssignSourceString
};

TEST_F(SourceTest, HostStringsOfSocketAndSnmpSources) {
  std::string local = QAV0_LocalHostNameString();
  ASSERT_EQ(local, "mfhost");  // QAV_DP_HOSTNAME of this program
  struct Case {
    const char* text;
    std::string expect;
  };
  const Case cases[] = {
      {"localhost[7000]", local + "[7000]"},
      {"LOCALHOST", local},
      {"127.0.0.1[1]", local + "[1]"},
      {"::1[7000]", local + "[7000]"},
      {"0:0:0:0:0:0:0:1", local},
      {"localhost[]", local},
      // Only the whole host part names the local host.
      {"127.0.0.10[7000]", "127.0.0.10[7000]"},
      {"localhost.example.com", "localhost.example.com"},
      {"peer.example.com[6000]", "peer.example.com[6000]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Assigned("SOCK", c.text), c.expect) << c.text;
  EXPECT_EQ(Assigned("SNMP", "localhost[161]"), local + "[161]");
  EXPECT_TRUE(runtime_.Validations().empty());

  int result = 1;
  Assigned("SOCK", "h\xC3\xB6st", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{112, "h\xC3\xB6st"}}));
}

TEST_F(SourceTest, FileAndScriptStrings) {
  QAV0_PutEnv("MFTEST_APPDIR=x");
  QAV0_PutEnv("MFTEST_LOOP=|$MFTEST_LOOP|");
  struct Case {
    const char* type;
    const char* text;
    std::string expect;
  };
  const Case cases[] = {
      {"FILE", "/logs/{localhost}/a.log", "/logs/mfhost/a.log"},
      {"FILE", "/logs/|$MFTEST_APPDIR|/a.log", "/logs/x/a.log"},
      {"FILE", "/logs/|$ MFTEST_APPDIR|/a.log", "/logs/x/a.log"},
      {"FILE", "/logs/|$MFTEST_UNSET|/a.log", "/logs//a.log"},
      {"FILE", "/logs/|$MFTEST_APPDIR", "/logs/"},
      {"FILE", "/logs/|$|/a.log", "/logs/"},
      {"SCRIPT", "run.sh |$MFTEST_APPDIR|", "run.sh x"},
      // A substituted value is not scanned again.
      {"FILE", "/a/|$MFTEST_LOOP|/b", "/a/|$MFTEST_LOOP|/b"},
      {"ODBC", "dsn|$MFTEST_APPDIR|", "dsn|$MFTEST_APPDIR|"},
      {"FILE", "REGEX=.*\\.log", ".*\\.log"},
      {"FILE", "regex=a", "a"},
      {"FILE", "REGEX=", "REGEX="},
  };
  for (const Case& c : cases) EXPECT_EQ(Assigned(c.type, c.text), c.expect) << c.text;

  bare_->UsingFileRegExPattern = 0;
  Assigned("FILE", "REGEX=.*\\.log");
  EXPECT_EQ(bare_->UsingFileRegExPattern, 1);
  EXPECT_EQ(bare_->SourceStringSize, 7);

  // More substitutions than the bound keep the rest as written.
  std::string many;
  for (int i = 0; i < 70; ++i) many += "|$MFTEST_APPDIR|";
  std::string assigned = Assigned("FILE", many.c_str());
  EXPECT_EQ(assigned.substr(0, 64), std::string(64, 'x'));
  EXPECT_EQ(assigned.substr(64), std::string(many.substr(64 * 16)));
}

TEST_F(SourceTest, NodeNamesAndTheirSize) {
  QAV0_UpdateProductSpec(33, "inst");
  SourceEntry* plain =
      QAVP_InitializeSourceEntry(anchor(), table_, "FILE", "/var/log/a.log", nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->pSourceNodeName, "inst_mfhost");
  EXPECT_EQ(plain->SourceStringSize, 11);
  EXPECT_EQ(plain->SourceNameAssigned, 0);
  SourceEntry* named =
      QAVP_InitializeSourceEntry(anchor(), table_, "FILE", "/var/log/b.log", "web01", nullptr);
  EXPECT_STREQ(named->pSourceNodeName, "web01");
  EXPECT_EQ(named->SourceStringSize, 5);
  EXPECT_EQ(named->SourceNameAssigned, 1);
  // An instance name over 20 characters is cut to 20.
  QAV0_UpdateProductSpec(33, "abcdefghijklmnopqrstuvwxyz");
  SourceEntry* cut =
      QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
  EXPECT_STREQ(cut->pSourceNodeName, "abcdefghijklmnopqrst_mfhost");
}

TEST_F(SourceTest, TypesStatesAndChains) {
  SourceEntry* file = QAVP_InitializeSourceEntry(
      anchor(), table_, "file", "'/my logs/a b.log' TAILBYRECORD", nullptr, nullptr);
  SourceEntry* script =
      QAVP_InitializeSourceEntry(anchor(), table_, "SCRIPT", "/opt/check.sh -v", nullptr, nullptr);
  SourceEntry* odbc =
      QAVP_InitializeSourceEntry(anchor(), table_, "ODBC", "dsn1", nullptr, nullptr);
  SourceEntry* api = QAVP_InitializeSourceEntry(anchor(), table_, "API", nullptr, nullptr, nullptr);
  SourceEntry* base =
      QAVP_InitializeSourceEntry(anchor(), table_, "BASE", nullptr, nullptr, nullptr);
  SourceEntry* lower =
      QAVP_InitializeSourceEntry(anchor(), table_, "base", nullptr, nullptr, nullptr);
  for (SourceEntry* source : {file, script, odbc, api, base, lower}) {
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->SourceState, QAVP_Initial);
    EXPECT_EQ(source->SampleSetControl, 17);
    EXPECT_NE(source->DataExpireTime, 0);
    EXPECT_EQ(source->pOwnTable, table_);
    ASSERT_NE(source->pIOEntry, nullptr);
    EXPECT_EQ(source->pIOEntry->pSSE, source);
    EXPECT_EQ(source->pIOEntry->IOtype, source->SourceType);
  }
  EXPECT_EQ(file->SourceType, 'F');
  EXPECT_STREQ(file->pSourceString, "/my logs/a b.log");
  ASSERT_NE(file->pFSCB, nullptr);  // made through the runtime table on an ASFS anchor
  EXPECT_EQ(script->SourceType, 'P');
  ASSERT_NE(script->ScriptMonitorEntry, nullptr);
  EXPECT_EQ(script->ScriptMonitorEntry->ScriptTimeout, 60);
  EXPECT_EQ(script->ScriptMonitorEntry->LogExitCodes, 1);
  EXPECT_EQ(odbc->SourceType, 'O');
  EXPECT_NE(odbc->ODBCmonitorEntry, nullptr);
  EXPECT_EQ(api->SourceType, 'B');
  EXPECT_EQ(base->SourceType, 'B');
  // Only a type given exactly as BASE takes the default code page and locale.
  EXPECT_STREQ(base->pCodepage, "IBM-037");
  EXPECT_EQ(lower->pCodepage, nullptr);

  std::vector<SourceEntry*> chain;
  for (SourceEntry* s = table_->pSE; s != nullptr; s = s->pNext) chain.push_back(s);
  EXPECT_EQ(chain, (std::vector<SourceEntry*>{file, script, odbc, api, base, lower}));
  // Every I/O entry on the anchor's chain of all, each kind on its own chain.
  int all = 0;
  for (IOEntry* io = anchor()->pFirstIO; io != nullptr; io = io->pNext) ++all;
  EXPECT_EQ(all, 6);
  EXPECT_EQ(anchor()->pFirstFileIO, file->pIOEntry);
  EXPECT_EQ(anchor()->pFirstScriptIO, script->pIOEntry);
  EXPECT_EQ(anchor()->pFirstODBCIO, odbc->pIOEntry);
  EXPECT_EQ(anchor()->pFirstBaseIO, api->pIOEntry);
  EXPECT_EQ(api->pIOEntry->pNextOfType, base->pIOEntry);
  EXPECT_EQ(file->pIOEntry->FileMode, 'T');
  EXPECT_EQ(file->pIOEntry->InitialSockInput, 1);
  EXPECT_EQ(file->pIOEntry->ConnectionExpireTime, 2147483647);
}

TEST_F(SourceTest, SocketSourcesResolveTheirHost) {
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor(), table_, "SOCK", "127.0.0.10[7000]", nullptr, nullptr);
  ASSERT_NE(source, nullptr);
  IOEntry* io = source->pIOEntry;
  EXPECT_EQ(ntohs(io->SourcePortSpec), 7000);
  ASSERT_EQ(io->sourceAddr.sin6_family, AF_INET);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&io->sourceAddr);
  EXPECT_EQ(ntohl(v4->sin_addr.s_addr), 0x7F00000Au);
  EXPECT_EQ(ntohs(v4->sin_port), 7000);
  EXPECT_STREQ(source->pSourceNodeName, "127.0.0.10");  // the host, the name not assigned
  EXPECT_STREQ(source->pSourceString, "127.0.0.10[7000]");
  EXPECT_EQ(anchor()->pFirstSockIO, io);
}

TEST_F(SourceTest, DroppedSourcesLeaveNothingBehind) {
  struct Drop {
    const char* type;
    const char* text;
    std::vector<ValidationMessage> messages;
  };
  const Drop drops[] = {
      {"SNMP", "no-such-host.invalid[161]", {{56, "no-such-host.invalid[161]"}}},
      {"SOCK", nullptr, {{42, "(null)"}}},
      {"FOO", "x", {{37, "(null)"}}},
      {"SOCK", "h\xC3\xB6st", {{112, "h\xC3\xB6st"}}},
  };
  for (const Drop& drop : drops) {
    runtime_.Clear();
    EXPECT_EQ(QAVP_InitializeSourceEntry(anchor(), table_, drop.type, drop.text, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(runtime_.Validations(), drop.messages) << drop.type;
  }
  runtime_.Clear();
  EXPECT_EQ(QAVP_InitializeSourceEntry(anchor(), table_, nullptr, "x", nullptr, nullptr), nullptr);
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{37, "(null)"}}));
  // A FILE source without a file, or whose file name pattern cannot be made, on a
  // provider that serves files: provider-log message 72.
  EXPECT_EQ(QAVP_InitializeSourceEntry(anchor(), table_, "FILE", nullptr, nullptr, nullptr),
            nullptr);
  runtime_.FileSpecControlFails(true);
  EXPECT_EQ(QAVP_InitializeSourceEntry(anchor(), table_, "FILE", "/x.log", nullptr, nullptr),
            nullptr);
  EXPECT_EQ(runtime_.LogMessages(),
            (std::vector<LogMessage>{{72, {"(null)", "(null)", "(null)", "(null)"}},
                                     {72, {"/x.log", "(null)", "(null)", "(null)"}}}));
  EXPECT_EQ(table_->pSE, nullptr);
  EXPECT_EQ(anchor()->pFirstIO, nullptr);
}

TEST_F(SourceTest, SecondFileSourceWithoutANameMarksTheTable) {
  int fileUsed = 0;
  QAVP_InitializeSourceEntry(anchor(), table_, "FILE", "/a.log", "n1", &fileUsed);
  EXPECT_EQ(fileUsed, 1);
  QAVP_InitializeSourceEntry(anchor(), table_, "FILE", "/b.log", "n2", &fileUsed);
  EXPECT_EQ(table_->MultipleSources, 0);  // each has a name of its own
  QAVP_InitializeSourceEntry(anchor(), table_, "FILE", "/c.log", nullptr, &fileUsed);
  EXPECT_EQ(table_->MultipleSources, 1);
}

TEST_F(SourceTest, TrapSourcesTakeTheNodeNameOnly) {
  SourceEntry* trap = QAVP_InitializeSourceEntry(anchor(), table_, "TRAP", "MANAGEDSYSTEMNAME=box7",
                                                 "box7", nullptr);
  ASSERT_NE(trap, nullptr);
  EXPECT_EQ(trap->SourceType, 'T');
  EXPECT_EQ(trap->pSourceString, nullptr);
  EXPECT_STREQ(trap->pSourceNodeName, "box7");
  EXPECT_EQ(trap->SourceStringSize, 4);
  EXPECT_EQ(trap->pIOEntry->pNextOfType, nullptr);
  EXPECT_EQ(anchor()->pFirstIO, trap->pIOEntry);  // on no chain of a kind
  SourceEntry* odd =
      QAVP_InitializeSourceEntry(anchor(), table_, "TRAP", "COMMUNITY=x", "b", nullptr);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->pSourceString, nullptr);
}

TEST_F(SourceTest, ScriptsAreLookedUpInTheScriptsDirectory) {
  std::string root = qtest::NamedDirectory("scripts", true);
  std::filesystem::create_directories(root + "/work");
  std::filesystem::create_directories(root + "/scripts");
  std::ofstream(root + "/scripts/check.cmd") << "echo\n";
  std::ofstream(root + "/scripts/plain") << "echo\n";
  QAV0_PutEnv(("QAV_WORK_PATH=" + root + "/work").c_str());
  struct Case {
    const char* text;
    std::string expect;
  };
  const Case cases[] = {
      {"check", root + "/work/../scripts/check.cmd"},
      {"plain", root + "/work/../scripts/plain"},
      {"missing", "missing"},
      {"/usr/bin/true", "/usr/bin/true"},
  };
  for (const Case& c : cases) {
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor(), table_, "SCRIPT", c.text, nullptr, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(std::string(source->pSourceString), c.expect) << c.text;
  }
  runtime_.Clear();
  QAVP_InitializeSourceEntry(anchor(), table_, "SCRIPT", "\"/q/x.sh\"", nullptr, nullptr);
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{138, "\"/q/x.sh\""}}));

  QAV0_PutEnv(("QAVP_SCRIPT_PATH=" + root + "/elsewhere").c_str());
  SourceEntry* scripted =
      QAVP_InitializeSourceEntry(anchor(), table_, "SCRIPT", "check", nullptr, nullptr);
  EXPECT_EQ(std::string(scripted->pSourceString), root + "/elsewhere/check");
}

TEST(SourceState, NamesTestsAndUpdates) {
  SourceEntry source{};
  source.SourceState = QAVP_Ready;
  EXPECT_EQ(QAVP_CheckSourceState(&source, QAVP_Ready), 1);
  EXPECT_EQ(QAVP_CheckSourceState(&source, QAVP_Active), 0);
  EXPECT_EQ(QAVP_CheckSourceState(nullptr, QAVP_Ready), 0);
  EXPECT_EQ(QAVP_CheckSourceState(nullptr, 0), 0);
  source.SourceState = 40;
  EXPECT_EQ(QAVP_CheckSourceState(&source, 40), 1);
  EXPECT_EQ(QAVP_CheckSourceState(&source, 1), 0);
  QAVP_UpdateSourceEntryState(&source, QAVP_ClearPriorDataState);
  EXPECT_EQ(source.SourceState, 16);
  QAVP_UpdateSourceEntryState(nullptr, 5);  // only traced
  const char* names[] = {"NoState",
                         "Initial",
                         "Connected",
                         "Register",
                         "Pending",
                         "Ready",
                         "Active",
                         "Input",
                         "Output",
                         "Action",
                         "Reply",
                         "Inactive",
                         "Unregister",
                         "ReportReply",
                         "DemandReport",
                         "DemandReportResult",
                         "ClearPriorDataState"};
  for (int state = 0; state <= 16; ++state) EXPECT_STREQ(QAVP_SourceStateName(state), names[state]);
  EXPECT_STREQ(QAVP_SourceStateName(17), "Unknown");
}

}  // namespace
}  // namespace xdpudp::testing
