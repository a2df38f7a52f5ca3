// The event-log group: the element that makes it, the first-collection setting, the line
// the log-file monitor writes, remote logs with a failed logon (31) and a log the host
// does not have (5), and a subnode copy without configuration (34).
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "eventlog_source_fixture.h"
#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/ovx_emitter.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "logon/logon.h"
#include "qevtlog/event_accounts.h"

namespace gnxhost::eventlog_test {
namespace {

class EventLogGroup : public EventLogSourceCase {
 protected:
  void SetUp() override {
    EventLogSourceCase::SetUp();
    ASSERT_EQ(
        0, qevt::RegisterEventSourceInRegistry(
               {"Application", "Disk Watcher",
                Catalogue("disk.cat", "17 Disk %1 is full\n0x80000011 Disk %1 is full\n"), "", 0}));
  }
  void TearDown() override {
    deleteGlobalQueryClasses();
    endRemoteLogons();
    qlogon::RevertToSelf();
  }
  // The event-log groups of the global list, in order.
  static std::vector<WinLogQueryList*> Groups() {
    std::vector<WinLogQueryList*> groups;
    for (ListCursor it = globalQueryClassList().getClientClassCursor(); it.hasMoreElements();
         it.setToNext()) {
      auto* query_class = static_cast<ZJClientClass*>(it.getCurrentElement());
      if (query_class->getObjectType() == kEventLogObjectType)
        groups.push_back(static_cast<WinLogQueryList*>(query_class));
    }
    return groups;
  }
};

TEST_F(EventLogGroup, ElementsMakeGroupsOfLogsWithTheirRules) {
  ConfigXMLParser dispatcher;
  parseAgentDefinition(R"(<agent>
  <event_log_list>
    <event_log name="Application"><source name="Disk Watcher"/><event_id id="17"/></event_log>
    <event_log name="System"><event_type type="Error"/></event_log>
  </event_log_list>
  <event_log_list subnode_type="NT"><event_log name="Application"/></event_log_list>
  <event_log_list subnode_type="NT"><event_log/><other/></event_log_list>
  <event_log_list subnode_type="NT"><event_log name="System"/></event_log_list>
</agent>)",
                       &dispatcher);
  std::vector<WinLogQueryList*> groups = Groups();
  // A list without a named log makes no group; a second list of a subnode type makes a
  // second group of the same name.
  ASSERT_EQ(3u, groups.size());
  EXPECT_STREQ("Event_Log", groups[0]->getAttributeGroup());
  EXPECT_STREQ("NT_Event_Log", groups[1]->getAttributeGroup());
  EXPECT_STREQ("NT_Event_Log", groups[2]->getAttributeGroup());
  EXPECT_EQ("System", groups[2]->logs()[0]->getLogName());
  ASSERT_EQ(2u, groups[0]->logs().size());
  EXPECT_EQ("System", groups[0]->logs()[1]->getLogName());
  WinLogQueryClass& application = *groups[0]->logs()[0];
  EXPECT_TRUE(application.match(2, 17, "disk watcher"));
  EXPECT_FALSE(application.match(2, 18, "Disk Watcher"));
  EXPECT_FALSE(groups[0]->logs()[1]->match(2, 17, "Any"));
  EXPECT_EQ(7, groups[0]->getMetricCount());
  EXPECT_STREQ("Event Log", groups[0]->getPerfObjectName());
  EXPECT_TRUE(groups[0]->isExpired());
}

TEST_F(EventLogGroup, TheSettingChoosesAllRecordsOrOnlyNewOnes) {
  for (int i = 0; i < 4; ++i) Write(Event("Application", "Disk Watcher", 17, {"/var"}));
  struct Case {
    const char* value;  // null: unset
    uint32_t next;      // 0: from the oldest
  };
  for (const Case& c : std::initializer_list<Case>{
           {nullptr, 0}, {"yes", 0}, {"Y", 0}, {"no", 5}, {"false", 5}, {"1", 5}, {"", 5}}) {
    if (c.value)
      setenv("GNX_NT_EVENT_LOG_GET_ALL_ENTRIES_FIRST_TIME", c.value, 1);
    else
      unsetenv("GNX_NT_EVENT_LOG_GET_ALL_ENTRIES_FIRST_TIME");
    ConfigXMLParser dispatcher;
    parseAgentDefinition(
        R"(<agent><event_log_list><event_log name="Application"/></event_log_list></agent>)",
        &dispatcher);
    ASSERT_EQ(1u, Groups().size());
    EXPECT_EQ(c.next, Groups()[0]->logs()[0]->nextRecord()) << (c.value ? c.value : "unset");
    deleteGlobalQueryClasses();
  }
}

TEST_F(EventLogGroup, TheLogFileLine) {
  qevt::NewEvent event = Event("Application", "Disk Watcher", 0x80000011, {"/var"}, 3);
  event.event_type = qevt::EVENTLOG_WARNING_TYPE;
  event.user_sid = "S-1-5-18";
  event.time_generated = 1704161035;  // 2024-01-02 02:03:55 UTC
  Write(event);
  event.user_sid = "";
  event.event_type = 64;
  event.strings = {"/tmp; now"};
  Write(event);
  event.user_sid = qevt::ProcessUserSid();
  Write(event);

  std::string file = dir_ + "/events.txt";
  auto group = Group();
  AddLog(*group, "Application");
  group->setLogFileName(file.c_str());
  group->setSpaceReplacement(true);
  OVXEmitter emitter(nullptr);  // its pre-filter keeps every event
  group->setEmitter(&emitter);
  EXPECT_TRUE(Collect(*group).empty()) << "with a log file nothing is sent";
  struct stat made {};
  ASSERT_EQ(stat(file.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u) << "the event file is the owner's only";
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string name, domain;
  ASSERT_TRUE(qevt::LookupAccountSid(nullptr, qevt::ProcessUserSid(), &name, &domain));
  EXPECT_EQ(
      (std::vector<std::string>{
          "Jan  2 02:03:55 2024 3 Warning NT_AUTHORITY\\SYSTEM Disk_Watcher 17 Disk /var is full",
          "Jan  2 02:03:55 2024 3 Uknown N/A Disk_Watcher 17 Disk /tmp  now is full",
          "Jan  2 02:03:55 2024 3 Uknown " + domain + "\\" + name +
              " Disk_Watcher 17 Disk /tmp  now is full",
      }),
      lines);

  // A file that cannot be opened loses the events, nothing else.
  auto unwritable = Group();
  AddLog(*unwritable, "Application");
  unwritable->setLogFileName((dir_ + "/no/such/dir/events.txt").c_str());
  EXPECT_TRUE(Collect(*unwritable).empty());
  EXPECT_EQ(kEventLogActive, unwritable->getPerfErrorCode());

  // Sent as a row: the time stamp of the generation time.
  auto sending = Group();
  AddLog(*sending, "Application");
  std::vector<Row> rows = Collect(*sending);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("1240102020355000", rows[0].time);
  EXPECT_EQ(1, rows[0].type);
  EXPECT_EQ(kEventTypeOther, rows[1].type);
}

TEST_F(EventLogGroup, RemoteLogsFailedLogonAndMissingLog) {
  std::string table = dir_ + "/hosts";
  setenv("QFN_LOGON_TABLE", table.c_str(), 1);
  std::ofstream(table) << qlogon::MakeTableLine("winbox", "alice", "s3cret", 1000);
  struct Case {
    const char* password;
    const char* log;
    int32_t code;
  };
  ConfigMap& map = ConfigMap::instance();
  for (const Case& c : {Case{"wrong", "Application", kEventLogAuthenticationFailed},
                        Case{"s3cret", "NoSuchLog", kEventLogUnavailable}}) {
    map.putProperty("WIN_HOST", "winbox");
    map.putProperty("WIN_USER", "alice");
    map.putProperty("WIN_PASSWORD", c.password);
    auto group = Group();
    for (const char* name : {"WIN_HOST", "WIN_USER", "WIN_PASSWORD"}) map.removeProperty(name);
    AddLog(*group, c.log, false);
    AddLog(*group, "Application", false);  // the other log is still read
    EXPECT_TRUE(Collect(*group).empty());
    EXPECT_EQ(c.code, group->getPerfErrorCode()) << c.password;
    EXPECT_FALSE(qlogon::ThreadIdentity()) << "the thread is itself again";
    endRemoteLogons();
  }

  // Logged on: the first collection fixes the starting point and reports nothing.
  Write(Event("Application", "Disk Watcher", 17, {"/old"}));
  map.putProperty("WIN_HOST", "winbox");
  map.putProperty("WIN_USER", "alice");
  map.putProperty("WIN_PASSWORD", "s3cret");
  auto group = Group();
  for (const char* name : {"WIN_HOST", "WIN_USER", "WIN_PASSWORD"}) map.removeProperty(name);
  AddLog(*group, "Application", false);
  EXPECT_TRUE(Collect(*group).empty());
  EXPECT_EQ(kEventLogNoInstances, group->getPerfErrorCode());
  Write(Event("Application", "Disk Watcher", 17, {"/new"}));
  std::vector<Row> rows = Collect(*group);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("Disk /new is full", rows[0].message) << "formatted with this host's catalogue";
  EXPECT_EQ(kEventLogActive, group->getPerfErrorCode());
}

TEST_F(EventLogGroup, ASubnodeCopyWithoutConfigurationIsInactive) {
  auto group = Group();
  AddLog(*group, "Application");
  std::unique_ptr<ZJClientClass> copy(group->subnodeCopy("nosuchkey", nullptr));
  auto* list = static_cast<WinLogQueryList*>(copy.get());
  EXPECT_EQ(1, list->getPerfObjectStatus());
  EXPECT_EQ(kEventLogSubnodeNotFound, list->getPerfErrorCode());
  EXPECT_TRUE(list->logs().empty());
}

}  // namespace
}  // namespace gnxhost::eventlog_test
