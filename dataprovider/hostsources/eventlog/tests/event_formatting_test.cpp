// Messages and categories of event rows: catalogues of the source or of the log's
// primary module, lists of catalogues, insertion strings (non-ASCII ones written through
// both writers), the default texts, and the numbers of Security events.
#include <thread>

#include "eventlog_source_fixture.h"
#include "qevtlog/eventlog.h"

namespace gnxhost::eventlog_test {
namespace {

class EventFormatting : public EventLogSourceCase {
 protected:
  void SetUp() override {
    EventLogSourceCase::SetUp();
    svc_ = Catalogue("svc.cat",
                     "1000 The service %1 entered the %2 state.\n"
                     "1001 Three %1 %2 %3 and %5 end\n"
                     "1002 Tabs\there%nnext; part %1\n"
                     "1003 Kept %1 without strings\n");
    std::string categories = Catalogue("cat.cat", "3 Disk\n");
    std::string a = Catalogue("a.cat", "5 from a\n");
    std::string b = Catalogue("b.cat", "5 not this one\n6 only b knows %1\n");
    std::string primary = Catalogue("prim.cat", "2000 primary says %1\n");
    std::string security =
        Catalogue("sec.cat", "528 Successful Logon: %1\n4624 An account was logged on: %1\n");
    ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Application", "Svc", svc_, categories, 3}));
    ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Application", "Multi", a + ";" + b, "", 0}));
    ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Application", "Bare", "", "", 0}));
    ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Application", "Prime", primary, "", 0}));
    ASSERT_EQ(0, qevt::SetPrimaryModule("Application", "Prime"));
    ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Application", "M", "m.dll", "", 0}));
    ASSERT_EQ(
        0, qevt::RegisterEventSourceInRegistry({"Security", "Security-Auditing", security, "", 0}));
    ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Quendal", "Other", "", "", 0}));
  }
  // The expanded path of a catalogue, as the default text names it.
  std::string Expanded(const std::string& registered) const {
    return dir_ + registered.substr(std::string("%QUENDAL_HOME%").size());
  }
  std::string svc_;
};

TEST_F(EventFormatting, MessagesAndCategoriesFromTheCatalogues) {
  // Through the writer the suite's programs use, with non-ASCII strings.
  QEVT_Source* source = QEVT_RegisterEventSource(nullptr, "Svc");
  ASSERT_NE(nullptr, source);
  const char* strings[] = {"Spooler ✓", "läuft"};
  ASSERT_EQ(
      1, QEVT_ReportEvent(source, QEVT_INFORMATION_TYPE, 3, 1000, nullptr, 2, 0, strings, nullptr));
  QEVT_DeregisterEventSource(source);
  Write(Event("Application", "Svc", 1001, {"a", "b", "c"}, 7));
  Write(Event("Application", "Svc", 1002, {"x"}));
  Write(Event("Application", "Svc", 1003));
  Write(Event("Application", "Multi", 6, {"日本語"}, 7));
  Write(Event("Application", "Multi", 5));
  Write(Event("Application", "bare", 2000, {"p"}));
  Write(Event("Application", "M", 42, {"x", "y"}));
  Write(Event("Application", "Svc", 0x400003E8, {"Spooler"}));

  struct Expected {
    const char* source;
    int32_t id;
    std::string message;
    std::string category;
  };
  const std::vector<Expected> expected = {
      {"Svc", 1000, "The service Spooler ✓ entered the läuft state.", "Disk"},
      {"Svc", 1001, "Three a b c and  end", "(7) Not found"},  // %5 of three strings: empty
      {"Svc", 1002, "Tabs here  next  part x", "None"},        // tab, %n and ";" as blanks
      {"Svc", 1003, "Kept %1 without strings", "None"},        // no strings: no formatting
      {"Multi", 6, "only b knows 日本語", "(7)"},              // the list's second catalogue
      {"Multi", 5, "from a", "None"},
      {"bare", 2000, "primary says p", "None"},  // no catalogue of its own: the primary module's
      {"M", 42, "Message not found in catalog m.dll.  x, y.", "None"},
      // The number is looked up with all its bits; the row shows the low 16.
      {"Svc", 1000, "Message not found in catalog " + Expanded(svc_) + ".  Spooler.", "None"},
  };
  auto group = Group();
  AddLog(*group, "Application");
  std::vector<Row> rows = Collect(*group);
  ASSERT_EQ(expected.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ("Application", rows[i].log);
    EXPECT_EQ(expected[i].source, rows[i].source);
    EXPECT_EQ(expected[i].id, rows[i].id);
    EXPECT_EQ(expected[i].message, rows[i].message);
    EXPECT_EQ(expected[i].category, rows[i].category);
  }
  EXPECT_EQ(kEventLogActive, group->getPerfErrorCode());
}

TEST_F(EventFormatting, DefaultTextsAndRecordsOfLogsWithoutARegistryKey) {
  Write(Event("Quendal", "Nobody", 9, {"x", "y"}));
  Write(Event("Quendal", "Nobody", 10));
  Write(Event("Unkeyed", "Nobody", 11, {"lost"}));
  auto group = Group();
  AddLog(*group, "Quendal");
  AddLog(*group, "Unkeyed");
  std::vector<Row> rows = Collect(*group);
  ASSERT_EQ(2u, rows.size())
      << "a log without a registry key cannot be formatted: its records are skipped";
  EXPECT_EQ("x, y.", rows[0].message);
  EXPECT_EQ(".", rows[1].message);
  // Nothing new: code 10, though the logs are sound.
  EXPECT_TRUE(Collect(*group).empty());
  EXPECT_EQ(kEventLogNoInstances, group->getPerfErrorCode());
}

TEST_F(EventFormatting, SecurityNumbersOfTheNewerServiceWithoutIt) {
  Write(Event("Security", "Security-Auditing", 4624, {"alice"}));
  Write(Event("Application", "Svc", 5096, {"not security"}));
  struct Case {
    const char* new_service;
    const char* message;
  };
  for (const Case& c :
       {Case{"N", "Successful Logon: alice"}, Case{"Y", "An account was logged on: alice"}}) {
    setenv("QUENDAL_EVENTLOG_NEW_SERVICE", c.new_service, 1);
    auto group = Group();
    AddLog(*group, "Security");
    AddLog(*group, "Application");
    std::vector<Row> rows = Collect(*group);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(c.message, rows[0].message) << c.new_service;
    EXPECT_EQ(4624, rows[0].id);
    EXPECT_EQ("Message not found in catalog " + Expanded(svc_) + ".  not security.",
              rows[1].message)
        << "only the Security log's numbers move";
  }
}

TEST_F(EventFormatting, ARegistrationChangedBetweenCollectionsIsSeenByTheNext) {
  // One collection asks the registry once per source; the next asks again.
  std::string first = Catalogue("first.cat", "1 first says %1\n");
  std::string second = Catalogue("second.cat", "1 second says %1\n");
  std::string categories = Catalogue("moved.cat", "4 Moved\n");
  ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Application", "Moving", first, "", 0}));
  Write(Event("Application", "Moving", 1, {"a"}, 4));
  Write(Event("Application", "Svc", 1000, {"s", "t"}, 3));
  Write(Event("Application", "Moving", 1, {"b"}, 4));
  auto group = Group();
  AddLog(*group, "Application");
  std::vector<Row> rows = Collect(*group);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("first says a", rows[0].message);
  EXPECT_EQ("(4)", rows[0].category);
  EXPECT_EQ("The service s entered the t state.", rows[1].message);
  EXPECT_EQ("Disk", rows[1].category);
  EXPECT_EQ("first says b", rows[2].message);
  EXPECT_EQ("(4)", rows[2].category);

  ASSERT_EQ(0,
            qevt::RegisterEventSourceInRegistry({"Application", "Moving", second, categories, 4}));
  Write(Event("Application", "Moving", 1, {"c"}, 4));
  rows = Collect(*group);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("second says c", rows[0].message);
  EXPECT_EQ("Moved", rows[0].category);
}

TEST_F(EventFormatting, GroupsFormatOnSeveralThreadsAtOnce) {
  // The catalogues are loaded by whichever thread comes first and shared from then on.
  for (int i = 0; i < 200; ++i)
    Write(Event("Application", i % 2 ? "Svc" : "Multi", i % 2 ? 1000 : 6, {"t", "u"}, 3));
  constexpr int kThreads = 4;
  std::vector<RowCapture> captures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      WinLogQueryList group("APP", "Event_Log");
      group.setNeighbours(&captures[t]);
      group.addWinLogQuery(std::make_unique<WinLogQueryClass>("Application", true, 0, &group));
      group.collectData(nullptr);
    });
  for (std::thread& thread : threads) thread.join();
  for (const RowCapture& capture : captures) {
    ASSERT_EQ(200u, capture.rows.size());
    for (size_t i = 0; i < capture.rows.size(); ++i)
      ASSERT_EQ(i % 2 ? "The service t entered the u state." : "only b knows t",
                capture.rows[i].message)
          << i;
  }
}

}  // namespace
}  // namespace gnxhost::eventlog_test
