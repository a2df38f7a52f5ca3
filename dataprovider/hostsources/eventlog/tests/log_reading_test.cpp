// Reading positions and match rules of one log: all records or only new ones, catch-up,
// the restart after a clear or a wrap, a record larger than a read buffer, and the
// source, type and number rules.
#include "eventlog_source_fixture.h"

namespace gnxhost::eventlog_test {
namespace {

class LogReading : public EventLogSourceCase {
 protected:
  void SetUp() override {
    EventLogSourceCase::SetUp();
    ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Application", "Tester", "", "", 0}));
  }
  static std::vector<int32_t> Ids(const std::vector<Row>& rows) {
    std::vector<int32_t> ids;
    for (const Row& row : rows) ids.push_back(row.id);
    return ids;
  }
  void WriteIds(int32_t first, int32_t last, const std::string& source = "Tester") {
    for (int32_t id = first; id <= last; ++id)
      Write(Event("Application", source, static_cast<uint32_t>(id)));
  }
};

TEST_F(LogReading, AllRecordsOrOnlyNewOnesAndCatchUp) {
  WriteIds(1, 5);
  struct Case {
    bool get_all;
    int32_t catch_up;
    std::vector<int32_t> first_collection;
  };
  for (const Case& c : std::initializer_list<Case>{
           {true, 0, {1, 2, 3, 4, 5, 6}},
           {false, 0, {6}},                 // records from before the group are never reported
           {false, 2, {4, 5, 6}},           // the last two are caught up
           {false, 9, {1, 2, 3, 4, 5, 6}},  // more than there are: from the oldest
       }) {
    SCOPED_TRACE(testing::Message() << c.get_all << " " << c.catch_up);
    ASSERT_EQ(0u, qevt::ClearEventLog("Application"));
    WriteIds(1, 5);
    auto group = Group();
    AddLog(*group, "Application", c.get_all, c.catch_up);
    WriteIds(6, 6);
    EXPECT_EQ(c.first_collection, Ids(Collect(*group)));
    WriteIds(7, 8);
    EXPECT_EQ((std::vector<int32_t>{7, 8}), Ids(Collect(*group)));
    EXPECT_TRUE(Collect(*group).empty());
    EXPECT_EQ(kEventLogNoInstances, group->getPerfErrorCode());
  }
}

TEST_F(LogReading, ReadingRestartsAfterAClearOrAWrap) {
  WriteIds(1, 10);
  auto group = Group();
  WinLogQueryClass* log = AddLog(*group, "Application");
  ASSERT_EQ(10u, Collect(*group).size());

  // Cleared, fewer records than before: from the oldest again.
  ASSERT_EQ(0u, qevt::ClearEventLog("Application"));
  WriteIds(101, 103);
  EXPECT_EQ((std::vector<int32_t>{101, 102, 103}), Ids(Collect(*group)));
  EXPECT_EQ(4u, log->nextRecord());

  // Wrapped past the next record to read: the oldest record left comes next, no stall.
  setenv("QUENDAL_EVENTLOG_MAX_SIZE", "4096", 1);
  WriteIds(200, 260);
  std::vector<int32_t> ids = Ids(Collect(*group));
  ASSERT_FALSE(ids.empty());
  EXPECT_GT(ids.front(), 200) << "the first records went with the wrap";
  EXPECT_EQ(260, ids.back());
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i - 1] + 1, ids[i]);

  // Cleared and written past the count seen before: the oldest number went down.
  unsetenv("QUENDAL_EVENTLOG_MAX_SIZE");
  ASSERT_EQ(0u, qevt::ClearEventLog("Application"));
  WriteIds(300, 399);
  EXPECT_EQ(100u, Collect(*group).size());
}

TEST_F(LogReading, ARecordLargerThanAReadBufferIsReportedAndReadingGoesOn) {
  // 90,000 bytes of strings: more than one 64 KiB read holds.
  Write(Event("Application", "Tester", 1,
              {std::string(30000, 'a'), std::string(30000, 'b'), std::string(30000, 'c')}));
  WriteIds(2, 3);
  auto group = Group();
  AddLog(*group, "Application");
  std::vector<Row> rows = Collect(*group);
  ASSERT_EQ((std::vector<int32_t>{1, 2, 3}), Ids(rows));
  EXPECT_EQ(std::string(30000, 'a') + ", " + std::string(30000, 'b') + ", " +
                std::string(30000, 'c') + ".",
            rows[0].message);
}

TEST_F(LogReading, SourceTypeAndNumberRules) {
  struct Record {
    const char* source;
    uint16_t type;
    uint32_t id;
  };
  const std::vector<Record> records = {
      {"a", qevt::EVENTLOG_ERROR_TYPE, 10},          // 0: source in any case, number 10
      {"A", qevt::EVENTLOG_ERROR_TYPE, 11},          // 1: number 11
      {"B", qevt::EVENTLOG_SUCCESS, 10},             // 2: success counts as information
      {"B", qevt::EVENTLOG_INFORMATION_TYPE, 10},    // 3
      {"B", qevt::EVENTLOG_WARNING_TYPE, 10},        // 4
      {"C", qevt::EVENTLOG_ERROR_TYPE, 10},          // 5: source not listed
      {"A", 32, 10},                                 // 6: a type of no name
      {"A", qevt::EVENTLOG_AUDIT_FAILURE, 0x2000A},  // 7: number compared on its low 16 bits
  };
  struct Rules {
    std::vector<const char*> sources, types, numbers;
    std::vector<size_t> matching;
  };
  for (const Rules& rules : std::initializer_list<Rules>{
           {{}, {}, {}, {0, 1, 2, 3, 4, 5, 6, 7}},
           {{"A", "B"}, {}, {"10"}, {0, 2, 3, 4, 6, 7}},
           {{}, {"informational"}, {}, {2, 3}},
           {{}, {"Error", "Warning"}, {}, {0, 1, 4, 5}},
           {{}, {"Fail Audit"}, {"10"}, {7}},
           {{}, {"Critical"}, {}, {6}},  // an unknown name matches the types without a name
           {{"B"}, {"Warning"}, {"10abc"}, {4}},
           {{}, {}, {"x"}, {}},  // no digits: number 0
       }) {
    ASSERT_EQ(0u, qevt::ClearEventLog("Application"));
    for (const Record& r : records) {
      qevt::NewEvent event = Event("Application", r.source, r.id);
      event.event_type = r.type;
      Write(event);
    }
    auto group = Group();
    WinLogQueryClass* log = AddLog(*group, "Application");
    for (const char* s : rules.sources) log->addEventSource(s);
    for (const char* t : rules.types) log->addEventType(t);
    for (const char* n : rules.numbers) log->addEventID(n);
    std::vector<Row> rows = Collect(*group);
    std::vector<std::string> seen, wanted;
    for (const Row& row : rows)
      seen.push_back(row.source + "/" + std::to_string(row.type) + "/" + std::to_string(row.id));
    for (size_t i : rules.matching)
      wanted.push_back(std::string(records[i].source) + "/" +
                       std::to_string(EventTypeIndex(records[i].type)) + "/" +
                       std::to_string(records[i].id & 0xFFFF));
    EXPECT_EQ(wanted, seen) << testing::PrintToString(rules.types);
  }
}

TEST_F(LogReading, RulesNameTheirValuesAndACopyKeepsThem) {
  EXPECT_STREQ("Success Audit", WinLogEventType("success AUDIT").getName());
  EXPECT_EQ(nullptr, WinLogEventType("Critical").getName());
  EXPECT_EQ("42", WinLogEventID("42nd").getName());
  EXPECT_EQ("0", WinLogEventID("").getName());
  EXPECT_EQ("Disk", WinLogEventSource("Disk").getName());

  Write(Event("Application", "Tester", 7));
  auto group = Group();
  WinLogQueryClass* log = AddLog(*group, "Application");
  log->addEventSource("tester");
  log->addEventType("Critical");
  log->addEventID("7");
  std::unique_ptr<WinLogQueryClass> copy = log->copy(group.get());
  EXPECT_TRUE(copy->match(kEventTypeOther, 7, "TESTER"));
  EXPECT_FALSE(copy->match(2, 7, "TESTER"))
      << "the unknown type still matches only types of no name";
  EXPECT_EQ(0u, copy->nextRecord()) << "get all: from the oldest";
}

}  // namespace
}  // namespace gnxhost::eventlog_test
