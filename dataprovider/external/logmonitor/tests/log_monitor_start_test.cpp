// The start of a log-monitor group against the fake engine: the library it loads, the
// bound entries, the shared provider started once and stopped by its last holder, the MDL
// text the engine receives (names, substitution, path normalisation, the subnode rewrite)
// and the checks that keep a text without a log file from the engine.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "gnxhost_eventlog/win_log_query_class.h"
#include "gnxhost_eventlog/win_log_query_list.h"
#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "log_monitor_fixture.h"
#include "qlogfmt/ujx_config.h"
#include "qtest/case_directory.h"
#include "qtest/trace_capture.h"

namespace logmonitor_test {
namespace {

using gnxhost::PERF_OBJECT_ACTIVE;
using gnxhost::PERF_OBJECT_INACTIVE;

std::unique_ptr<LogMonitorQueryClass> Group(const char* application, const char* group,
                                            const std::string& mdl) {
  auto query =
      std::make_unique<LogMonitorQueryClass>(application, group, mdl.c_str(), nullptr, nullptr);
  AddMetrics(*query, {{"Msg", "msg", gnxhost::STRING_DATA}});
  return query;
}

using StartTest = FakeEngineTest;

TEST_F(StartTest, LoadsTheLibraryNamedAfterTheApplication) {
  struct Case {
    const char* application;
    const char* library;
  } cases[] = {{"ABCD", "abcudp"}, {"", "xdpudp"}, {"XDP", "xdpudp"}, {"kxdLogs", "kxdudp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application);
    FakeEngine_Reset();
    auto query = Group(c.application, "LOGS", SimpleMdl());
    query->start();
    EXPECT_TRUE(query->isLibraryBound());
    EXPECT_EQ(fake_engine::LastLibrary(), c.library);
    EXPECT_EQ(FakeEngine_LoadCount(), 1);
    EXPECT_EQ(query->getPerfErrorCode(), gnxhost::FILE_OFFLINE);  // no row yet
  }
}

TEST_F(StartTest, AMissingLibraryOrEntryLeavesTheEngineAlone) {
  qtest::TraceCapture trace;
  auto missing = Group("QQQ", "LOGS", SimpleMdl());
  missing->start();
  EXPECT_FALSE(missing->isLibraryBound());
  EXPECT_EQ(missing->getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
  EXPECT_EQ(missing->getPerfErrorCode(), gnxhost::MISSING_LIBRARY);
  EXPECT_TRUE(trace.Has("Failed to load shared library qqqudp.dll"));

  // nosudp has every entry but QAVP_StopCommonProvider.
  auto no_stop = Group("NOSY", "LOGS", SimpleMdl());
  no_stop->start();
  EXPECT_FALSE(no_stop->isLibraryBound());
  EXPECT_EQ(no_stop->getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
  EXPECT_EQ(no_stop->getPerfErrorCode(), gnxhost::CALLBACK_REGISTRATION_ERROR);
  EXPECT_TRUE(trace.Has("Failed to find QAVP_StopCommonProvider"));
  EXPECT_EQ(FakeEngine_CallCount("QAVP_StartCommonProvider"), 0);
  EXPECT_EQ(FakeEngine_CallCount("QAVP_LoadMetafile"), 0);
  // The text is still prepared and checked.
  EXPECT_EQ(no_stop->getMdlText(), SimpleMdl());
}

TEST_F(StartTest, EngineFailuresGiveTheirCodes) {
  struct Case {
    const char* entry;
    int32_t error;
    int loads;
    bool bound;
    const char* trace;
  } cases[] = {
      {"QAVP_StartCommonProvider", gnxhost::GNEXA_NOT_STARTED, 0, false,
       "Failed starting ZJ gnexa."},
      {"QAVP_RegisterDataCallback", gnxhost::CALLBACK_REGISTRATION_ERROR, 0, false,
       "Failed to register data callback"},
      {"QAVP_LoadMetafile", gnxhost::MDL_LOAD_ERROR, 0, true, "Failed to load mdl"},
      // A status callback that is not registered is reported, and the start goes on.
      {"QAVP_RegisterStatusCallback", gnxhost::FILE_OFFLINE, 1, true,
       "Failed to register status callback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    FakeEngine_Reset();
    qtest::TraceCapture trace;
    ASSERT_EQ(FakeEngine_FailNext(c.entry, 9), 0);
    auto query = Group("XDP", "LOGS", SimpleMdl());
    query->start();
    EXPECT_EQ(query->getPerfErrorCode(), c.error);
    EXPECT_EQ(query->isLibraryBound(), c.bound);
    EXPECT_EQ(FakeEngine_LoadCount(), c.loads);
    EXPECT_TRUE(trace.Has(c.trace));
  }
}

TEST_F(StartTest, TheSecondGroupWaitsASecondAndTheProviderStartsOnce) {
  auto first = Group("XDP", "LOGS", SimpleMdl());
  auto second = Group("XDP", "MORE", SimpleMdl("MORE"));
  first->start();
  auto before = std::chrono::steady_clock::now();
  second->start();
  auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(990));
  EXPECT_EQ(FakeEngine_StartCount(), 1);
  EXPECT_EQ(FakeEngine_CallCount("QAVP_RegisterDataCallback"), 2);
  EXPECT_EQ(FakeEngine_CallCount("QAVP_RegisterStatusCallback"), 2);
  EXPECT_EQ(FakeEngine_LoadCount(), 2);
  EXPECT_EQ(fake_engine::Mdl(1), SimpleMdl("MORE"));
}

TEST_F(StartTest, TheProviderStopsWithItsLastGroup) {
  auto first = Group("XDP", "LOGS", SimpleMdl());
  auto second = Group("XDP", "MORE", SimpleMdl("MORE"));
  auto third = Group("XDP", "THIRD", SimpleMdl("THIRD"));
  first->start();
  second->start();
  third->start();

  // A zombie lets go of the provider but the others keep monitoring.
  third->setZombie(true);
  EXPECT_EQ(FakeEngine_StopCount(), 0);
  first.reset();
  EXPECT_EQ(FakeEngine_StopCount(), 0);
  ASSERT_EQ(SendRow("MORE", "a.log", "/var/log/a.log", {{"msg", "still here"}}), 0);
  EXPECT_EQ(Rows(second->getNewResultInstanceCursor()),
            (std::vector<Row>{{"a.log", "still here"}}));
  // The zombie ignores its rows.
  qtest::TraceCapture trace;
  ASSERT_EQ(SendRow("THIRD", "a.log", "/var/log/a.log", {{"msg", "gone"}}), 0);
  EXPECT_TRUE(trace.Has("parent subnode was removed), ignoring new row"));
  EXPECT_EQ(third->getNewResultInstanceCursor().hasMoreElements(), false);

  second.reset();
  EXPECT_EQ(FakeEngine_StopCount(), 1);
  third.reset();
  EXPECT_EQ(FakeEngine_StopCount(), 1);

  // A later start brings the provider back.
  auto again = Group("XDP", "LOGS", SimpleMdl());
  again->start();
  EXPECT_EQ(FakeEngine_StartCount(), 2);
}

TEST_F(StartTest, ATextWithoutALogFileIsRefusedWithError39) {
  struct Case {
    std::string mdl;
    const char* message;
  } cases[] = {
      {"//APPL XDP\n//NAME LOGS S 300\n//ATTRIBUTES ';'\n",
       "//SOURCE FILE , after configuration property substitution, cannot be found"},
      {"//APPL XDP\n//NAME LOGS S 300\n//SOURCE FILE /var/log/x.log\n",
       "//SOURCE FILE , after configuration property substitution, cannot find opening quote"},
      {"//APPL XDP\n//NAME LOGS S 300\n//SOURCE FILE ''\n",
       "The log file name, after configuration property substitution, is empty"},
      // The file name comes from a property that is not set.
      {"//APPL XDP\n//NAME LOGS S 300\n//SOURCE FILE '${LOG_MONITOR_UNSET_FILE}'\n",
       "The log file name, after configuration property substitution, is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mdl);
    FakeEngine_Reset();
    qtest::TraceCapture trace;
    auto query = Group("XDP", "LOGS", c.mdl);
    query->start();
    EXPECT_EQ(query->getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
    EXPECT_EQ(query->getPerfErrorCode(), gnxhost::FILE_NAME_MISSING);
    EXPECT_TRUE(trace.Has(c.message));
    EXPECT_EQ(FakeEngine_CallCount("QAVP_StartCommonProvider"), 0);
  }
}

TEST_F(StartTest, PropertiesAreSubstitutedButNoneMayAddStatements) {
  SetProperty("LOG_DIR", "/srv/app/logs");
  auto query = Group("XDP", "LOGS", SimpleMdl("LOGS", "${LOG_DIR}/app.log"));
  query->start();
  EXPECT_EQ(fake_engine::Mdl(), SimpleMdl("LOGS", "/srv/app/logs/app.log"));

  struct Case {
    const char* value;
  } refused[] = {{"/tmp/a.log'\n//SOURCE FILE '/etc/shadow"}, {"/tmp/a.log\r"}, {"it's.log"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.value);
    FakeEngine_Reset();
    qtest::TraceCapture trace;
    SetProperty("LOG_DIR", c.value);
    auto bad = Group("XDP", "OTHER", SimpleMdl("OTHER", "${LOG_DIR}/app.log"));
    bad->start();
    EXPECT_EQ(bad->getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
    EXPECT_EQ(bad->getPerfErrorCode(), gnxhost::MDL_LOAD_ERROR);
    EXPECT_TRUE(trace.Has("Configuration property LOG_DIR holds a line break or a single quote"));
    EXPECT_EQ(FakeEngine_CallCount("QAVP_LoadMetafile"), 0);
  }
}

// Secret values substituted into the text reach the engine but no trace line: neither the
// substitution's nor the group's own, as text or dumped.
TEST_F(StartTest, SubstitutedSecretsStayOutOfTheTrace) {
  SetProperty("LOG_DIR", "/srv/app/logs");
  SetProperty("LOG_PASSWORD", "pw-s3cret");
  // Stored enciphered: secret whatever its name says.
  gnxhost::ConfigMap::instance().setEnvProperty("LOG_OWNER", "own-s3cret", true, true);
  const std::string mdl =
      SimpleMdl("LOGS", "${LOG_DIR}/app.log") + "//COMMENT ${LOG_PASSWORD} ${LOG_OWNER}\n";
  qtest::TraceCapture trace;
  auto query = Group("XDP", "LOGS", mdl);
  query->start();
  EXPECT_EQ(fake_engine::Mdl(),
            SimpleMdl("LOGS", "/srv/app/logs/app.log") + "//COMMENT pw-s3cret own-s3cret\n");
  EXPECT_TRUE(trace.Has("MDL after substitutions: //APPL XDPLOG")) << "the text was traced";
  EXPECT_TRUE(trace.Has("//COMMENT xxx xxx"));
  // The dumps' character columns, joined, hold the dumped texts whole.
  std::string dumped;
  for (const std::string& line : trace.Lines()) {
    const size_t offset = line.find("+0");
    const size_t end = line.rfind('|');
    if (offset != std::string::npos && end != std::string::npos && end > offset + 45)
      dumped += line.substr(offset + 45, end - offset - 45);
  }
  EXPECT_NE(dumped.find("//COMMENT xxx xxx"), std::string::npos) << "the text was dumped";
  for (const char* secret : {"pw-s3cret", "own-s3cret"}) {
    EXPECT_EQ(trace.Text().find(secret), std::string::npos) << secret;
    EXPECT_EQ(dumped.find(secret), std::string::npos) << secret;
  }
}

TEST_F(StartTest, RegexPatternsGetSlashesWhereTheirDirectoriesExist) {
  std::filesystem::path root = qtest::NamedDirectory("logs", true);
  std::filesystem::create_directories(root / "app");
  std::string native = (root / "app").string();
  std::string windows = native;
  for (char& c : windows)
    if (c == '/') c = '\\';
  struct Case {
    std::string pattern;
    std::string expected;
  } cases[] = {
      // The "/" root names real directories.
      {windows + "\\err.*\\.log", native + "/err.*\\.log"},
      {windows + "\\missing\\x\\.log", native + "/missing\\x\\.log"},
      // The directory part ends at the first stretch that is not a directory.
      {native + "\\\\err.*\\.log", native + "/\\err.*\\.log"},
      // Drive and UNC prefixes are rewritten as text; their directories do not exist here.
      {"C:\\logs\\app\\err.*\\.log", "C:/logs\\app\\err.*\\.log"},
      {"\\\\server\\share\\logs\\a\\.log", "//server/share/logs\\a\\.log"},
      // A relative pattern has no prefix to convert.
      {"no_such_dir\\a\\.log", "no_such_dir\\a\\.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    FakeEngine_Reset();
    std::string mdl = "//APPL XDP\n//NAME LOGS S 300\n//SOURCE FILE REGEX='" + c.pattern +
                      "'\n//SOURCE FILE REGEX='" + c.pattern + "'\n";
    auto query = Group("XDP", "LOGS", mdl);
    query->start();
    EXPECT_EQ(fake_engine::Mdl(), "//APPL XDP\n//NAME LOGS S 300\n//SOURCE FILE REGEX='" +
                                      c.expected + "'\n//SOURCE FILE REGEX='" + c.expected + "'\n");
  }

  // A pattern without its closing quote on the line is left as it is.
  qtest::TraceCapture trace;
  FakeEngine_Reset();
  std::string open = "//APPL XDP\n//NAME LOGS\n//SOURCE FILE REGEX='" + windows +
                     "\\a.log\n//SOURCE FILE '/var/log/b.log'\n";
  auto query = Group("XDP", "LOGS", open);
  query->start();
  EXPECT_EQ(fake_engine::Mdl(), open);
  EXPECT_TRUE(trace.Has("Could not find end of //SOURCE file name"));
}

TEST(LogMonitorNames, MdlNamesAndApplicationNamesOfSubnodeCopies) {
  struct Case {
    const char* group;
    const char* key;
    const char* mdl_name;
    const char* appl_text;
    const char* appl;
  } cases[] = {
      {"LOGS", nullptr, "LOGS", "XDPLOG", "XDPLOG"},
      {"A_GROUP_NAME_LONGER_THAN_32_CHARS", nullptr, "A_GROUP_NAME_LONGER_THAN_32_CHAR", "XDP",
       "XDP"},
      // 20 + 20: the first 16 key characters, then the first 16 of the group.
      {"GROUP_OF_TWENTY_CHRS", "KEY_OF_TWENTY_CHARS_", "KEY_OF_TWENTY_CHGROUP_OF_TWENTY_",
       "  XDPLOG", "XDPKEY_OF_TWELOG"},
      // A group of 10 leaves room for 22 key characters.
      {"TEN_CHARSX", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvTEN_CHARSX",
       "KXDAPPLICATIONS", "KXDabcdefghijAPPLICA"},
      // Only name characters of the key count.
      {"LOGS", "web:01.example*-x", "web01example*-xLOGS", "XDP rest", "XDPweb01examp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    auto base = std::make_unique<LogMonitorQueryClass>("XDP", c.group, SimpleMdl().c_str(), nullptr,
                                                       nullptr);
    std::unique_ptr<LogMonitorQueryClass> copy;
    const LogMonitorQueryClass* query = base.get();
    if (c.key != nullptr) {
      copy.reset(static_cast<LogMonitorQueryClass*>(base->subnodeCopy(c.key, nullptr)));
      query = copy.get();
    }
    EXPECT_EQ(query->getMdlName(), c.mdl_name);
    EXPECT_LE(query->getMdlName().size(), LogMonitorQueryClass::kMdlNameLength);
    EXPECT_EQ(query->getAppl(c.appl_text), c.appl);
  }
}

TEST_F(StartTest, ASubnodeCopyLoadsItsOwnTableAndReceivesItsRows) {
  std::string mdl =
      "//APPL XDPLOG\n//NAME LOGS S 300 @Log records\n//SOURCE FILE '/var/log/app.log'\n";
  {
    auto base = Group("XDP", "LOGS", mdl);
    std::unique_ptr<gnxhost::ZJClientClass> copy(base->subnodeCopy("node-1", nullptr));
    auto* subnode = static_cast<LogMonitorQueryClass*>(copy.get());
    EXPECT_EQ(subnode->getMdlName(), "node-1LOGS");
    EXPECT_EQ(fake_engine::Mdl(),
              "//APPL XDPnode-1LOG\n//NAME node-1LOGS S 300 @Log records\n//SOURCE FILE "
              "'/var/log/app.log'\n");
    ASSERT_EQ(SendRow("node-1LOGS", "app.log", "/var/log/app.log", {{"msg", "for the copy"}}), 0);
    EXPECT_EQ(Rows(subnode->getNewResultInstanceCursor()),
              (std::vector<Row>{{"app.log", "for the copy"}}));
    EXPECT_FALSE(base->getNewResultInstanceCursor().hasMoreElements());
  }

  // //NAME before //APPL: the text stays as it is.
  FakeEngine_Reset();
  std::string reversed = "//NAME LOGS S 300\n//APPL XDPLOG\n//SOURCE FILE '/var/log/app.log'\n";
  auto other = Group("XDP", "LOGS", reversed);
  std::unique_ptr<gnxhost::ZJClientClass> other_copy(other->subnodeCopy("node-2", nullptr));
  EXPECT_EQ(fake_engine::Mdl(), reversed);
}

// A group with a subnode type is a template: only its copies start, each with the
// properties of its own subnode.
TEST_F(StartTest, SubnodeCopiesReadTheirOwnSubnodesProperties) {
  gnxhost::ConfigMap& map = gnxhost::ConfigMap::instance();
  map.setEnvProperty(gnxhost::kProductCodeProperty, "q18", true, false);
  ASSERT_EQ(map.addSection("SRV", "one"), 1);
  ASSERT_EQ(map.addSection("SRV", "two"), 2);
  ASSERT_EQ(map.addSection("SRV", "three"), 3);
  map.setSubnodeProperty("SRV", 1, "LOG_FILE", "/srv/one/app.log", false);
  map.setSubnodeProperty("SRV", 2, "LOG_FILE", "/srv/two/app.log'\n//SOURCE FILE '/etc/shadow",
                         false);
  map.setSubnodeProperty("SRV", 3, "LOG_FILE", "/srv/three/app.log", false);
  map.setSubnodeProperty("SRV", 3, "XDP_CONF_FILE", "/etc/quendal/ujx.conf", false);
  map.setSubnodeProperty("SRV", 3, "XDP_FORMAT_FILE", "/etc/quendal/app.fmt", false);
  gnxhost::AttributeGroupMeta meta("XDP", "SUB_LOGS");
  meta.setSubnodeType("SRV");

  qtest::TraceCapture trace;
  auto base = Group("XDP", "SUB_LOGS", SimpleMdl("SUB_LOGS", "${LOG_FILE}"));
  base->setAttributeGroupMeta(&meta);
  base->start();
  EXPECT_TRUE(trace.Has("not starting subnode type SRV template for attribute group SUB_LOGS"));
  EXPECT_EQ(FakeEngine_CallCount("QAVP_StartCommonProvider"), 0);

  std::unique_ptr<gnxhost::ZJClientClass> one(base->subnodeCopy("one", nullptr));
  EXPECT_NE(fake_engine::Mdl().find("//SOURCE FILE '/srv/one/app.log'"), std::string::npos);
  EXPECT_NE(fake_engine::Mdl().find("//NAME oneSUB_LOGS "), std::string::npos);

  std::unique_ptr<gnxhost::ZJClientClass> two(base->subnodeCopy("two", nullptr));
  auto* refused = static_cast<LogMonitorQueryClass*>(two.get());
  EXPECT_EQ(refused->getPerfErrorCode(), gnxhost::MDL_LOAD_ERROR);
  EXPECT_EQ(FakeEngine_LoadCount(), 1);

  // Only the third subnode asks for the compatibility mode.
  std::unique_ptr<gnxhost::ZJClientClass> three(base->subnodeCopy("three", nullptr));
  auto* compatible = static_cast<LogMonitorQueryClass*>(three.get());
  EXPECT_EQ(compatible->getPerfErrorCode(), gnxhost::OVX_INITIALIZATION_FAILED);
  EXPECT_EQ(static_cast<LogMonitorQueryClass*>(one.get())->getPerfErrorCode(),
            gnxhost::FILE_OFFLINE);
  EXPECT_EQ(FakeEngine_LoadCount(), 2);
  EXPECT_NE(fake_engine::Mdl().find("//SOURCE FILE '/srv/three/app.log'"), std::string::npos);
}

TEST_F(StartTest, TheCompatibilityModeEndsAtTheStubEmitter) {
  SetProperty("XDP_CONF_FILE", "/etc/quendal/ujx.conf");
  SetProperty("XDP_FORMAT_FILE", "/etc/quendal/app.fmt");
  qtest::TraceCapture trace;
  auto query = Group("XDP", "LOGS", SimpleMdl());
  EXPECT_EQ(query->getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
  EXPECT_EQ(query->getPerfErrorCode(), gnxhost::OVX_INITIALIZATION_FAILED);
  EXPECT_TRUE(trace.Has("OVXEmitter initialization failed, no OVX events will be sent"));
  EXPECT_EQ(query->getUJXConfig(), nullptr);
  // The group still uses its own text.
  query->start();
  EXPECT_EQ(fake_engine::Mdl(), SimpleMdl());
}

TEST_F(StartTest, AFormatFileGivesTheTextOrItsErrorCode) {
  std::filesystem::path dir = qtest::NamedDirectory("formats", true);
  std::ofstream(dir / "good.fmt") << "FORMAT Line\n%s*\nmsg $1\nEND\n";
  std::ofstream(dir / "bad.fmt") << "FORMAT\nEND END\n";
  struct Case {
    std::string file;
    int32_t error;
  } cases[] = {{(dir / "missing.fmt").string(), gnxhost::CANNOT_OPEN_FORMAT_FILE},
               {(dir / "bad.fmt").string(), gnxhost::FORMAT_FILE_SYNTAX_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto query = Group("XDP", "LOGS", SimpleMdl());
    query->setupCompatibility(std::make_unique<TableSettings>(), c.file.c_str());
    EXPECT_EQ(query->getPerfErrorCode(), c.error);
    EXPECT_EQ(query->getUJXConfig(), nullptr);
  }

  auto query = Group("XDP", "LOGS", "unused");
  query->setupCompatibility(std::make_unique<TableSettings>(std::map<std::string, std::string>{
                                {"LogSources", "/var/log/a.log"}}),
                            (dir / "good.fmt").string().c_str());
  ASSERT_NE(query->getUJXConfig(), nullptr);
  query->start();
  EXPECT_EQ(fake_engine::Mdl(), query->getUJXConfig()->mdlStream());
  EXPECT_NE(fake_engine::Mdl().find("/var/log/a.log"), std::string::npos);
}

TEST(LogMonitorEventLogs, WindowsEventLogListsAreSplitAtCommas) {
  struct Case {
    const char* value;
    std::vector<std::string> logs;
    int leading;
    int trailing;
  } cases[] = {
      {",Application,,System,", {"Application", "System"}, 2, 1},
      {"Application", {"Application"}, 0, 0},
      {"Security,Application", {"Security", "Application"}, 0, 0},
      {"SysAllLogs", {"Security", "Application", "System", "Directory", "DNS", "FRS"}, 0, 0},
      {"All", {"Security", "Application", "System", "Directory", "DNS", "FRS"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    qtest::TraceCapture trace;
    LogMonitorQueryClass query("XDP", "LOGS", SimpleMdl().c_str(), nullptr, nullptr);
    TableSettings settings(
        std::map<std::string, std::string>{{"WINEVENTLOGS", c.value}, {"PollInterval", "30"}});
    std::optional<std::string> file = query.setupWindowsEventLog(settings);
    ASSERT_NE(query.getEventLogFeeder(), nullptr);
    std::vector<std::string> logs;
    for (const auto& log : query.getEventLogFeeder()->logs()) logs.push_back(log->getLogName());
    EXPECT_EQ(logs, c.logs);
    EXPECT_EQ(trace.Count("Ignoring leading comma in WINEVENTLOGS="), c.leading);
    EXPECT_EQ(trace.Count("Ignoring trailing comma in WINEVENTLOGS="), c.trailing);
    EXPECT_EQ(file.value_or(""), "/opt/quendal/bin/_LOGS_evl");
    EXPECT_EQ(query.getEventLogFeeder()->getRefreshInterval(), 30);
    EXPECT_EQ(gnxhost::globalQueryClassList().getClientClass("LOGS_evl"),
              query.getEventLogFeeder());
    EXPECT_TRUE(trace.Has("WARNING: SpaceReplacement = FALSE."));
  }
  // Each feeder left the process list with its group.
  EXPECT_EQ(gnxhost::globalQueryClassList().getClientClass("LOGS_evl"), nullptr);

  for (const char* none : {"", "None"}) {
    LogMonitorQueryClass query("XDP", "LOGS", SimpleMdl().c_str(), nullptr, nullptr);
    TableSettings settings(std::map<std::string, std::string>{{"WINEVENTLOGS", none}});
    EXPECT_FALSE(query.setupWindowsEventLog(settings).has_value());
    EXPECT_EQ(query.getEventLogFeeder(), nullptr);
  }
}

TEST(LogMonitorDefinition, TheElementBuildsTheGroupWithItsMetrics) {
  qtest::TraceCapture trace;
  gnxhost::ConfigXMLParser dispatcher;
  gnxhost::parseAgentDefinition(
      "<agent><log_monitor app=\"XDP\" ag=\"DEF_LOGS\" sourceMapAttr=\"Source\">"
      "<metric name=\"Early\" metricName=\"early\" type=\"STRING_DATA\"/>"
      "<mdl_stream>//APPL XDP\n//NAME DEF_LOGS S 300\n//SOURCE FILE '/var/log/a.log'\n</mdl_stream>"
      "<metric name=\"Source\" metricName=\"Source\" type=\"STRING_DATA\"/>"
      "<metric name=\"Msg\" metricName=\"msg\" type=\"STRING_DATA\"/>"
      "</log_monitor>"
      "<log_monitor ag=\"NO_APP\"><mdl_stream>text</mdl_stream></log_monitor></agent>",
      &dispatcher);
  EXPECT_TRUE(dispatcher.fatalMessage().empty()) << dispatcher.fatalMessage();
  auto* query = dynamic_cast<LogMonitorQueryClass*>(
      gnxhost::globalQueryClassList().getClientClass("DEF_LOGS"));
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->getMetricCount(), 2);
  EXPECT_STREQ(query->getSourceMapAttr(), "Source");
  EXPECT_EQ(query->getSourceDescMapAttr(), nullptr);
  EXPECT_EQ(query->getObjectType(), LogMonitorQueryClass::kObjectType);
  EXPECT_EQ(query->getMdlText(),
            "//APPL XDP\n//NAME DEF_LOGS S 300\n//SOURCE FILE '/var/log/a.log'\n");
  EXPECT_TRUE(trace.Has("metric element before mdl_stream"));
  EXPECT_TRUE(trace.Has("Do not have all the needed information to create the Log Monitor Class."));
  EXPECT_EQ(gnxhost::globalQueryClassList().getClientClass("NO_APP"), nullptr);
  gnxhost::deleteGlobalQueryClasses();
}

}  // namespace
}  // namespace logmonitor_test
