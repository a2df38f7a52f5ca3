// The trace settings of an ENV file: the filter, its commented alternatives and the debug
// value; the rolling log setting with its keywords and inventory; their rewrites with and
// without the marker line, keeping the previous filter, deleting, and a changed limit.
#include <string>
#include <vector>

#include "env_fixture.h"
#include "svcbase/install_root.h"
#include "svccomponents/env_file.h"
#include "svccomponents/service_config_object.h"

namespace {

using svccomponents::MarkerLine;
using svccomponents::RollingLogSetting;
using svccomponents::TraceChoices;
using svccomponents_testing::EnvComponentTest;
using svccomponents_testing::Joined;
using svccomponents_testing::SetRegistryText;
using svccomponents_testing::TestComponent;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The active filter has to stay the first line: the test below cuts the text at the first '*' to
// get a file without it. In the commented line, the words between the star and the key are the
// filter's description.
const std::string kTraceFile =
    "QFN_RAS1=ERROR ^> C:\\logs\\x.log\r\n*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)\r\n"
    "QRP_DEBUG=Y\r\n";

TEST_F(EnvComponentTest, TraceParametersFromTheFile) {
  Write("tmaitm6/QXAENV", kTraceFile);
  auto component = Component("");
  std::string logFile, defaultLog;
  TraceChoices choices;
  // Starts at a value that neither outcome gives, so the -1 below must have been set by the call.
  int position = 5;
  ASSERT_TRUE(component->GetTraceParms(&logFile, &choices, &defaultLog, &position));
  // Filters and descriptions run in parallel. The active filter comes first with an empty
  // description, then the commented one with the text found before its key. The redirection is cut
  // off the filter and returned as the log file.
  EXPECT_EQ(choices.filters, (std::vector<std::string>{"ERROR", "ERROR (UNIT:ABC ALL)"}));
  EXPECT_EQ(choices.descriptions, (std::vector<std::string>{"", "Full trace"}));
  EXPECT_EQ(logFile, "C:\\logs\\x.log");
  EXPECT_EQ(choices.debug, "Y");
  EXPECT_EQ(position, -1);
  // Without a logs directory beside it: two levels up; the name from the file's code.
  EXPECT_EQ(defaultLog, root_.parent_path().string() + "/logs/QXARAS1.log");

  // Without the active line: "-none-" first at position 0, no log file while debugging.
  Write("tmaitm6/QXAENV", kTraceFile.substr(kTraceFile.find('*')));
  // Once this directory exists beside the ENV file it takes precedence, and the default log moves
  // from the parent of the root into tmaitm6/logs.
  std::filesystem::create_directories(root_ / "tmaitm6" / "logs");
  // Cleared so that the path from the first read cannot pass for an answer of the second.
  logFile.clear();
  choices = {};
  ASSERT_TRUE(component->GetTraceParms(&logFile, &choices, &defaultLog, &position));
  EXPECT_EQ(choices.filters, (std::vector<std::string>{"-none-", "ERROR (UNIT:ABC ALL)"}));
  EXPECT_EQ(position, 0);
  EXPECT_EQ(logFile, "");
  EXPECT_EQ(defaultLog, (root_ / "tmaitm6" / "logs" / "QXARAS1.log").string());

  std::filesystem::remove(EnvPath());
  EXPECT_FALSE(component->GetTraceParms(&logFile, &choices, &defaultLog, &position));
}

TEST_F(EnvComponentTest, TraceRewriteKeepsOrDropsTheOldFilter) {
  struct Case {
    const char* what;
    bool remove, keep;
    std::vector<std::string> after;
  };
  // The new lines go to the end of the file and do not take the place of the old ones, so OTHER=1
  // moves ahead of them. Keeping the previous filter puts a star before it where it stands, log
  // redirection included. Deleting takes out the active filter and the debug line but leaves the
  // commented alternative.
  const Case cases[] = {
      {"replace",
       false,
       false,
       {"*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)", "OTHER=1",
        "QFN_RAS1=ERROR (UNIT:X) ^>/l/y.log", "QRP_DEBUG=N"}},
      {"keep previous",
       false,
       true,
       {"*QFN_RAS1=ERROR ^> C:\\logs\\x.log", "*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)",
        "OTHER=1", "QFN_RAS1=ERROR (UNIT:X) ^>/l/y.log", "QRP_DEBUG=N"}},
      {"delete", true, false, {"*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)", "OTHER=1"}},
  };
  for (const Case& c : cases) {
    Write("tmaitm6/QXAENV", kTraceFile + "OTHER=1\r\n");
    auto component = Component("");
    std::string logFile, defaultLog;
    TraceChoices choices;
    int position = 0;
    ASSERT_TRUE(component->GetTraceParms(&logFile, &choices, &defaultLog, &position));
    // The delete case passes the same log, filter and debug value as the others, and its expected
    // file shows that none of them is written.
    EXPECT_TRUE(component->SetTraceParms(c.remove, "/l/y.log", "ERROR (UNIT:X)", "N", c.keep));
    EXPECT_EQ(Read(EnvPath()), Joined(c.after)) << c.what;
  }
}

TEST_F(EnvComponentTest, RollingLogSettingKeywords) {
  struct Case {
    const char* what;
    std::string value;
    RollingLogSetting expected;
  };
  // The values stay text, so COUNT=03 gives "03" and not "3". Quotes around the inventory are
  // removed and the blank inside is kept. In a value that is not blank, a missing keyword gives
  // "0": the first row has no LIMIT, MAXFILES or PRESERVE. The first word is passed over.
  const Case cases[] = {
      {"quoted inventory",
       " QFN_X INVENTORY=\"/a/b c.inv\" COUNT=03 ",
       {"/a/b c.inv", "0", "0", "03", "0"}},
      {"all keywords",
       "n INVENTORY=/i.inv LIMIT=7 MAXFILES=9 COUNT=2 PRESERVE=1",
       {"/i.inv", "7", "9", "2", "1"}},
      {"empty leaves the outputs", "  ", {"old", "l", "m", "c", "p"}},
  };
  for (const Case& c : cases) {
    // Each field starts with its own mark, so the blank value in the last case can be seen to
    // leave all five untouched.
    RollingLogSetting setting{"old", "l", "m", "c", "p"};
    svccomponents::CServiceConfigObject::ParseRASLogValue(c.value, &setting);
    EXPECT_EQ(setting.inventory, c.expected.inventory) << c.what;
    EXPECT_EQ(setting.limit, c.expected.limit) << c.what;
    EXPECT_EQ(setting.maxFiles, c.expected.maxFiles) << c.what;
    EXPECT_EQ(setting.count, c.expected.count) << c.what;
    EXPECT_EQ(setting.preserve, c.expected.preserve) << c.what;
  }
  EXPECT_EQ(svccomponents::GetRASParm("LIMIT=", "x LIMIT=12 y"), "12");
  EXPECT_EQ(svccomponents::GetRASParm("LIMIT=", "x"), "0");
}

TEST_F(EnvComponentTest, RollingParametersReadDefaultsAndTheInventoryPath) {
  // The ENV file below sets % as its variable prefix, so %(LOGROOT) in the inventory path is
  // replaced by this registry value.
  SetRegistryText(kKey, "LOGROOT", (root_ / "logs").string());
  Write("tmaitm6/QXAENV",
        "QFN_RAS1=ERROR\r\nQFN_VARPREFIX=%\r\n"
        "QFN_RAS1_LOG=%(LOGROOT)/h_xa_$(sysutcstart)-.log INVENTORY=%(LOGROOT)/h_xa.inv "
        "LIMIT=9\r\n");
  auto component = Component("");
  RollingLogSetting setting;
  TraceChoices choices;
  ASSERT_TRUE(component->GetRollingTraceParms(&setting, &choices));
  EXPECT_EQ(setting.inventory, (root_ / "logs" / "h_xa.inv").string());
  EXPECT_EQ(setting.limit, "9");
  EXPECT_EQ(setting.maxFiles, "0");  // a keyword missing from a present line
  EXPECT_EQ(choices.filters, (std::vector<std::string>{"ERROR"}));
  // Without a log line: the defaults and the inventory in the install root's logs.
  Write("tmaitm6/QXAENV", "QFN_RAS1=ERROR\r\n");
  // Emptied so that the defaults below come from this read. A missing log line gives 5, 32, 5 and
  // 1, whereas a keyword missing from a line that is there gives "0".
  setting = {};
  ASSERT_TRUE(component->GetRollingTraceParms(&setting, &choices));
  EXPECT_EQ(setting.limit, "5");
  EXPECT_EQ(setting.maxFiles, "32");
  EXPECT_EQ(setting.count, "5");
  EXPECT_EQ(setting.preserve, "1");
  EXPECT_EQ(setting.inventory,
            svcbase::GetMovantaHome() + "/logs/" + svccomponents::ComputerName() + "_XA.inv");
  EXPECT_EQ(svccomponents::ComputerName().find('.'), std::string::npos);
  // Only the directory of the inventory path is used: /x/y.inv gives a log in /x, and the name y
  // plays no part.
  EXPECT_EQ(component->GetDefaultRASLogName("/x/y.inv"),
            "/x/" + svccomponents::ComputerName() + "_XA_$(sysutcstart)-.log");
}

TEST_F(EnvComponentTest, RollingRewriteWithAndWithoutMarkerKeepDeleteAndLimit) {
  const std::string host = svccomponents::ComputerName();
  // The line is written with MAXFILES before LIMIT, while the setting holds the limit first:
  // {"/i/h.inv", "5", "32", "5", "1"} becomes MAXFILES=32 LIMIT=5. The log's directory /i is taken
  // from the inventory path.
  const std::string newLog = "QFN_RAS1_LOG=/i/" + host +
                             "_XA_$(sysutcstart)-.log INVENTORY=/i/h.inv MAXFILES=32 LIMIT=5 "
                             "COUNT=5 PRESERVE=1";
  // The last three lines are plain settings, so a block placed three lines above a marker lands
  // visibly between USER=1 and A=1.
  const std::string user = "QFN_RAS1=OLD\r\nUSER=1\r\nQRP_DEBUG=Y\r\nA=1\r\nB=2\r\nC=3\r\n";
  struct Case {
    const char* what;
    std::string before;
    bool remove, keep;
    RollingLogSetting setting;
    // What the rewrite returns: false for the delete case, although the file is changed there as
    // listed.
    bool answer;
    std::vector<std::string> after;
  };
  // The old filter, debug and log lines are taken out before the new block goes in. In the last
  // case the log line is edited instead: LIMIT goes from 5 to 20 and the missing MAXFILES=8 is
  // appended, while the name, inventory and COUNT stay and no PRESERVE is added. Its existing
  // prefix line also stays, so the block brings no second one.
  const Case cases[] = {
      {"marker: three lines above it",
       user + MarkerLine() + "\r\nX=1\r\n",
       false,
       false,
       {"/i/h.inv", "5", "32", "5", "1"},
       true,
       {"USER=1", "", "", "QRP_DEBUG=Y", "QFN_RAS1=NEW", "QFN_VARPREFIX=$", newLog, "", "", "A=1",
        "B=2", "C=3", MarkerLine(), "X=1"}},
      {"no marker: appended after one empty line",
       user,
       false,
       true,
       {"/i/h.inv", "5", "32", "5", "1"},
       true,
       {"*QFN_RAS1=OLD", "USER=1", "A=1", "B=2", "C=3", "", "QRP_DEBUG=Y", "QFN_RAS1=NEW",
        "QFN_VARPREFIX=$", newLog}},
      {"marker on the first line: the block directly above it",
       MarkerLine() + "\r\nX=1\r\n",
       false,
       false,
       {"/i/h.inv", "5", "32", "5", "1"},
       true,
       {"", "", "QFN_RAS1=NEW", "QFN_VARPREFIX=$", newLog, "", "", MarkerLine(), "X=1"}},
      {"delete with keep previous",
       user + "QFN_RAS1_LOG=n LIMIT=5\r\n",
       true,
       true,
       {},
       false,
       {"*QFN_RAS1=OLD", "USER=1", "A=1", "B=2", "C=3"}},
      {"a changed limit keeps the other keywords",
       "QFN_VARPREFIX=$\r\nQFN_RAS1_LOG=n INVENTORY=/q COUNT=2 LIMIT=5\r\n",
       false,
       false,
       {"", "20", "8", "2", "1"},
       true,
       {"QFN_VARPREFIX=$", "", "QFN_RAS1=NEW",
        "QFN_RAS1_LOG=n INVENTORY=/q COUNT=2 LIMIT=20 MAXFILES=8"}},
  };
  for (const Case& c : cases) {
    Write("tmaitm6/QXAENV", c.before);
    auto component = Component("");
    RollingLogSetting read;
    TraceChoices choices;
    ASSERT_TRUE(component->GetRollingTraceParms(&read, &choices)) << c.what;
    // The debug argument is empty, yet the first two cases still end with QRP_DEBUG=Y: an empty
    // value carries the file's own debug line into the new block. The delete case drops that line.
    EXPECT_EQ(component->SetRollingTraceParms(c.remove, c.setting, "NEW", "", c.keep), c.answer)
        << c.what;
    EXPECT_EQ(Read(EnvPath()), Joined(c.after)) << c.what;
  }
  // The log is read once after all cases, so these two messages may come from any of them: the
  // first belongs to a delete, the second to a file without a marker.
  EXPECT_TRUE(Contains(LogText(), "Trace params deleted."));
  EXPECT_TRUE(Contains(LogText(), "Configuration info not found, added to end of file."));
  std::filesystem::remove(EnvPath());
  auto component = Component("");
  EXPECT_FALSE(component->SetRollingTraceParms(false, {}, "NEW", "", false));
}

TEST_F(EnvComponentTest, RollingLogsComeFromTheInventory) {
  // The inventory lists one log path per line. The blanks after the first path are there to show
  // that they are trimmed.
  Write("logs/qxa.inv", "/l/one.log  \n/l/two.log\n");
  Write("tmaitm6/QXAENV",
        "QFN_RAS1_LOG=x INVENTORY=" + (root_ / "logs" / "qxa.inv").string() + "\r\n");
  auto component = Component("");
  std::vector<std::string> logs;
  ASSERT_TRUE(component->GetRollingTraceLogs(&logs));
  EXPECT_EQ(logs, (std::vector<std::string>{"/l/one.log", "/l/two.log"}));
  // An empty inventory gives the same answer as a missing one: false, since there is no log to
  // list.
  Write("logs/qxa.inv", "");
  logs.clear();
  EXPECT_FALSE(component->GetRollingTraceLogs(&logs));
  std::filesystem::remove(root_ / "logs" / "qxa.inv");
  EXPECT_FALSE(component->GetRollingTraceLogs(&logs));
}

TEST_F(EnvComponentTest, RollingLogsAreOffForClientsAndAgents) {
  // The test writes no ENV file itself and varies only the descriptor. The component from tmaitm6
  // uses rolling logs, while the two with descriptors under cnb, QXZ and QEB, do not.
  auto agent = Component("");  // its descriptor lies in tmaitm6
  EXPECT_TRUE(agent->UsesRollingLogs());
  std::string descriptor = Write("cnb/qxzrzd/qxz.ini", "[Identity]\nZelProd=QXZ\n");
  EXPECT_FALSE(TestComponent(descriptor).UsesRollingLogs());
  std::string client = Write("cnb/qeb.ini", "[Identity]\nZelProd=QEB\n");
  EXPECT_FALSE(TestComponent(client).UsesRollingLogs());
}

}  // namespace
