// Rows from the fake engine's thread into log-monitor groups: per-source samples under a
// clock the test moves, count and name checks, the collection that replaces only the rows
// of changed sources, offline sources, pure events, the compatibility substitutions, and
// callbacks that race the destruction of their group.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "gnxhost_host/perf_object_status.h"
#include "log_monitor_fixture.h"
#include "qtest/case_directory.h"
#include "qtest/trace_capture.h"
#include "recording_emitter_layer.h"

namespace logmonitor_test {
namespace {

using gnxhost::PERF_OBJECT_ACTIVE;
using gnxhost::PERF_OBJECT_INACTIVE;
using Rows_ = std::vector<Row>;

// A sampled group LOGS of a text and a number, started on the test's clock.
std::unique_ptr<LogMonitorQueryClass> Sampled(
    ManualClock* clock, const char* group = "LOGS", const char* source_map = nullptr,
    const char* desc_map = nullptr,
    std::vector<MetricSpec> metrics = {{"Msg", "msg", gnxhost::STRING_DATA},
                                       {"Count", "count", gnxhost::NUMERIC_64BIT_DATA}}) {
  auto query = std::make_unique<LogMonitorQueryClass>("XDP", group, SimpleMdl(group).c_str(),
                                                      source_map, desc_map);
  AddMetrics(*query, metrics);
  query->setClock(clock);
  query->start();
  EXPECT_TRUE(query->isLibraryBound());
  return query;
}

// The same group entered into the registry without a start of its own (no engine calls).
std::unique_ptr<LogMonitorQueryClass> Registered(ManualClock* clock, const char* group) {
  auto query = std::make_unique<LogMonitorQueryClass>("XDP", group, SimpleMdl(group).c_str(),
                                                      nullptr, nullptr);
  AddMetrics(*query, {{"Msg", "msg", gnxhost::STRING_DATA},
                      {"Count", "count", gnxhost::NUMERIC_64BIT_DATA}});
  query->setClock(clock);
  query->registerCallbacks();
  return query;
}

TEST_F(FakeEngineTest, RowsASecondApartAccumulateAndAPauseStartsANewSample) {
  ManualClock clock;
  auto query = Sampled(&clock);
  ASSERT_EQ(SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "one"}, {"count", "1"}}), 0);
  clock.Advance(1);
  ASSERT_EQ(SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "two"}, {"count", "2"}}), 0);
  EXPECT_EQ(Rows(query->getNewResultInstanceCursor()),
            (Rows_{{"a.log", "one", "1"}, {"a.log", "two", "2"}}));
  EXPECT_EQ(query->getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
  EXPECT_EQ(query->getPerfErrorCode(), gnxhost::OBJECT_ACTIVE);
  EXPECT_FALSE(query->isExpired());

  // Three seconds later the sample of a.log is over: its rows leave the new set first.
  clock.Advance(3);
  ASSERT_EQ(SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "three"}, {"count", "3"}}), 0);
  EXPECT_EQ(Rows(query->getNewResultInstanceCursor()), (Rows_{{"a.log", "three", "3"}}));
}

TEST_F(FakeEngineTest, ACollectionReplacesOnlyTheRowsOfChangedSources) {
  ManualClock clock;
  auto query = Sampled(&clock);
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a1"}, {"count", "1"}});
  SendRow("LOGS", "b.log", "/var/log/b.log", {{"msg", "b1"}, {"count", "1"}});
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a2"}, {"count", "2"}});
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(Rows(query->getResultInstanceCursor()),
            (Rows_{{"a.log", "a1", "1"}, {"b.log", "b1", "1"}, {"a.log", "a2", "2"}}));
  EXPECT_FALSE(query->getNewResultInstanceCursor().hasMoreElements());

  clock.Advance(5);
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a3"}, {"count", "3"}});
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(Rows(query->getResultInstanceCursor()),
            (Rows_{{"b.log", "b1", "1"}, {"a.log", "a3", "3"}}));

  // Without news from any source a collection changes nothing.
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(query->getResultInstanceCount(), 2);
}

// A collection that comes while a sample is still arriving shows its first part; the rows
// that follow within the sample join that part at the next collection instead of replacing
// it, and only a new sample (or an end-of-sample mark followed by rows) replaces them.
TEST_F(FakeEngineTest, ASampleThatACollectionCutsKeepsAllItsRows) {
  ManualClock clock;
  auto query = Sampled(&clock);
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a1"}, {"count", "1"}});
  SendRow("LOGS", "b.log", "/var/log/b.log", {{"msg", "b1"}, {"count", "1"}});
  query->collectDataIfNeeded(nullptr);
  clock.Advance(1);
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a2"}, {"count", "2"}});
  query->collectDataIfNeeded(nullptr);
  clock.Advance(1);
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a3"}, {"count", "3"}});
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(
      Rows(query->getResultInstanceCursor()),
      (Rows_{
          {"a.log", "a1", "1"}, {"b.log", "b1", "1"}, {"a.log", "a2", "2"}, {"a.log", "a3", "3"}}));

  // The end-of-sample mark: the next row, in the same second, begins a new sample.
  SendRow("LOGS", "a.log", "/var/log/a.log", {});
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(query->getResultInstanceCount(), 4) << "the mark alone keeps the sample shown";
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a4"}, {"count", "4"}});
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(Rows(query->getResultInstanceCursor()),
            (Rows_{{"b.log", "b1", "1"}, {"a.log", "a4", "4"}}));

  // A pause of 2 seconds ends the sample just as well.
  clock.Advance(2);
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a5"}, {"count", "5"}});
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(Rows(query->getResultInstanceCursor()),
            (Rows_{{"b.log", "b1", "1"}, {"a.log", "a5", "5"}}));
}

// One collection that meets sources in every state, their rows interleaved in the current
// set: a source whose sample began anew and one that went offline lose their rows, one
// whose sample goes on keeps its rows in their place and gains the new ones, and one that
// sent nothing keeps its rows untouched.
TEST_F(FakeEngineTest, ACollectionTakesOutOnlyTheRowsOfRenewedSourcesAndKeepsTheOrder) {
  ManualClock clock;
  auto query = Sampled(&clock);
  for (const char* round : {"1", "2"})
    for (const char* source : {"a", "b", "c", "d"}) {
      std::string text = std::string(source) + round;
      SendRow("LOGS", (std::string(source) + ".log").c_str(), "/var/log/x.log",
              {{"msg", text.c_str()}, {"count", round}});
    }
  query->collectDataIfNeeded(nullptr);
  ASSERT_EQ(query->getResultInstanceCount(), 8);

  clock.Advance(1);
  SendRow("LOGS", "b.log", "/var/log/x.log", {{"msg", "b3"}, {"count", "3"}});
  clock.Advance(1);  // a's sample is 2 seconds old, b's 1 second
  SendRow("LOGS", "a.log", "/var/log/x.log", {{"msg", "a9"}, {"count", "9"}});
  SendRow("LOGS", "b.log", "/var/log/x.log", {{"msg", "b4"}, {"count", "4"}});
  ASSERT_EQ(FakeEngine_SendStatus("XDP", "LOGS", "c.log", 0), 0);
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(Rows(query->getResultInstanceCursor()), (Rows_{{"b.log", "b1", "1"},
                                                           {"d.log", "d1", "1"},
                                                           {"b.log", "b2", "2"},
                                                           {"d.log", "d2", "2"},
                                                           {"b.log", "b3", "3"},
                                                           {"a.log", "a9", "9"},
                                                           {"b.log", "b4", "4"}}));

  // The next collection, with a sample that only went on, takes nothing out.
  SendRow("LOGS", "a.log", "/var/log/x.log", {{"msg", "a10"}, {"count", "10"}});
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(query->getResultInstanceCount(), 8);
  EXPECT_EQ(Rows(query->getResultInstanceCursor()).back(), (Row{"a.log", "a10", "10"}));
}

TEST_F(FakeEngineTest, ARowWithoutPairsEndsTheSample) {
  ManualClock clock;
  auto query = Sampled(&clock);
  qtest::TraceCapture trace;
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "one"}, {"count", "1"}});
  SendRow("LOGS", "a.log", "/var/log/a.log", {});
  EXPECT_TRUE(trace.Has("deleting blank record a.log--assume end of sample"));
  EXPECT_EQ(Rows(query->getNewResultInstanceCursor()), (Rows_{{"a.log", "one", "1"}}));
  EXPECT_EQ(query->getPerfErrorCode(), gnxhost::OBJECT_ACTIVE);
  EXPECT_TRUE(query->isNewResultInstanceListComplete("a.log"));
  // The next row, in the same second, begins a new sample at once.
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "two"}, {"count", "2"}});
  EXPECT_EQ(Rows(query->getNewResultInstanceCursor()), (Rows_{{"a.log", "two", "2"}}));
  EXPECT_FALSE(query->isNewResultInstanceListComplete("a.log"));
}

TEST_F(FakeEngineTest, PairsAreCheckedAgainstTheGroupsAttributes) {
  struct Case {
    const char* name;
    std::vector<QAVP_AttributePair> pairs;
    int32_t status;
    int32_t error;
    Rows_ rows;
  } cases[] = {
      {"all_pairs",
       {{"msg", "m"}, {"level", "3"}, {"host", "h"}},
       PERF_OBJECT_ACTIVE,
       gnxhost::OBJECT_ACTIVE,
       {{"a.log", "a.log", "/var/log/a.log", "m", "3", "h"}}},
      {"short_text_last",
       {{"msg", "m"}, {"level", "3"}},
       PERF_OBJECT_ACTIVE,
       gnxhost::ATTRIBUTE_COUNT_MISMATCH,
       {{"a.log", "a.log", "/var/log/a.log", "m", "3", ""}}},
      {"short_number",
       {{"msg", "m"}},
       PERF_OBJECT_ACTIVE,
       gnxhost::ATTRIBUTE_COUNT_MISMATCH,
       {{"a.log", "a.log", "/var/log/a.log", "m", "0", ""}}},
      {"null_values",
       {{"msg", nullptr}, {"level", nullptr}, {"host", "h"}},
       PERF_OBJECT_ACTIVE,
       gnxhost::OBJECT_ACTIVE,
       {{"a.log", "a.log", "/var/log/a.log", "", "0", "h"}}},
      {"surplus_pairs_ignored",
       {{"msg", "m"}, {"level", "3"}, {"host", "h"}, {"extra", "x"}},
       PERF_OBJECT_ACTIVE,
       gnxhost::ATTRIBUTE_COUNT_MISMATCH,
       {{"a.log", "a.log", "/var/log/a.log", "m", "3", "h"}}},
      {"name_mismatch",
       {{"msg", "m"}, {"lvl", "3"}, {"host", "h"}},
       PERF_OBJECT_INACTIVE,
       gnxhost::ATTRIBUTE_NAME_MISMATCH,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine_Reset();
    ManualClock clock;
    auto query = Sampled(&clock, "LOGS", "Source", "File",
                         {{"Source", "Source", gnxhost::STRING_DATA},
                          {"File", "File", gnxhost::STRING_DATA},
                          {"Msg", "msg", gnxhost::STRING_DATA},
                          {"Level", "level", gnxhost::NUMERIC_DATA},
                          {"Host", "host", gnxhost::STRING_DATA}});
    ASSERT_EQ(SendRow("LOGS", "a.log", "/var/log/a.log", c.pairs), 0);
    EXPECT_EQ(query->getPerfObjectStatus(), c.status);
    EXPECT_EQ(query->getPerfErrorCode(), c.error);
    EXPECT_EQ(Rows(query->getNewResultInstanceCursor()), c.rows);
  }
}

TEST_F(FakeEngineTest, AnOfflineSourceLosesItsRowsAtTheNextCollection) {
  ManualClock clock;
  auto query = Sampled(&clock);
  ASSERT_EQ(FakeEngine_SendStatus("XDP", "LOGS", "a.log", 1), 0);
  EXPECT_EQ(query->getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
  EXPECT_EQ(query->getPerfErrorCode(), gnxhost::OBJECT_ACTIVE);
  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a1"}, {"count", "1"}});
  SendRow("LOGS", "b.log", "/var/log/b.log", {{"msg", "b1"}, {"count", "1"}});
  query->collectDataIfNeeded(nullptr);
  ASSERT_EQ(query->getResultInstanceCount(), 2);

  SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", "a2"}, {"count", "2"}});
  ASSERT_EQ(FakeEngine_SendStatus("XDP", "LOGS", "a.log", 0), 0);
  EXPECT_EQ(query->getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
  EXPECT_EQ(query->getPerfErrorCode(), gnxhost::FILE_OFFLINE);
  EXPECT_FALSE(query->getNewResultInstanceCursor().hasMoreElements());
  // Still there until the collection.
  EXPECT_EQ(query->getResultInstanceCount(), 2);
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(Rows(query->getResultInstanceCursor()), (Rows_{{"b.log", "b1", "1"}}));

  // A status other than 0 and 1 changes nothing.
  ASSERT_EQ(FakeEngine_SendStatus("XDP", "LOGS", "b.log", 7), 0);
  EXPECT_EQ(query->getPerfErrorCode(), gnxhost::FILE_OFFLINE);
  query->collectDataIfNeeded(nullptr);
  EXPECT_EQ(query->getResultInstanceCount(), 1);
}

TEST_F(FakeEngineTest, PureEventsGoWhereTheFlagsSay) {
  struct Case {
    const char* server;
    const char* ovx;
    bool to_server;
    bool to_ovx;
  } cases[] = {
      {nullptr, nullptr, true, false},
      {"No", "yes", false, true},
      {"Yes", "no", true, false},
      {"", "Y", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server ? c.server : "(unset)") + "/" + (c.ovx ? c.ovx : "(unset)"));
    FakeEngine_Reset();
    if (c.server)
      SetProperty("XDP_SEND_MOVANTA_EVENTS", c.server);
    else
      gnxhost::ConfigMap::instance().removeProperty("XDP_SEND_MOVANTA_EVENTS");
    if (c.ovx)
      SetProperty("XDP_SEND_OVX_EVENTS", c.ovx);
    else
      gnxhost::ConfigMap::instance().removeProperty("XDP_SEND_OVX_EVENTS");
    auto query = std::make_unique<LogMonitorQueryClass>(
        "XDP", "EVENTS", SimpleMdl("EVENTS").c_str(), nullptr, nullptr);
    AddMetrics(*query, {{"OVXEvent", "OVXEvent", gnxhost::STRING_DATA}});
    query->setPureEventBased(true);
    query->start();
    EXPECT_EQ(query->sendsToServer(), c.to_server);
    EXPECT_EQ(query->sendsOvx(), c.to_ovx);
    EXPECT_TRUE(query->isExpired());
    ASSERT_EQ(SendRow("EVENTS", "a.log", "/var/log/a.log", {{"OVXEvent", "disk full"}}), 0);
    EXPECT_EQ(query->getPureEventCacheCount(), c.to_server ? 1 : 0);
    EXPECT_FALSE(query->getNewResultInstanceCursor().hasMoreElements());
    // A collection of a pure-event group shows what was sent.
    query->collectDataIfNeeded(nullptr);
    EXPECT_EQ(query->getResultInstanceCount(), c.to_server ? 1 : 0);

    // An event without pairs is dropped.
    ASSERT_EQ(SendRow("EVENTS", "a.log", "/var/log/a.log", {}), 0);
    EXPECT_EQ(query->getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
    EXPECT_EQ(query->getPerfErrorCode(), gnxhost::ATTRIBUTE_COUNT_MISMATCH);
    EXPECT_EQ(query->getPureEventCacheCount(), c.to_server ? 1 : 0);
  }
}

// A pure-event group in compatibility mode with an emitter (here through a layer of the
// test's own, this platform having no event-integration interface) sends each event's
// OVXEvent text through it, and traces what the emitter answered.
TEST_F(FakeEngineTest, PureEventsReachTheEmitterAsTheirOVXEventText) {
  std::filesystem::path dir = qtest::NamedDirectory("ovx_events", true);
  std::ofstream(dir / "line.fmt") << "FORMAT Line\n%s*\nOVXEvent $1\nEND\n";
  gnxhost_test::RecordingEmitterLayer layer;
  using gnxhost_test::g_recorder;
  SetProperty("XDP_CONF_FILE", (dir / "ovx.conf").c_str());
  SetProperty("XDP_FORMAT_FILE", (dir / "line.fmt").c_str());
  SetProperty("XDP_SEND_MOVANTA_EVENTS", "N");
  SetProperty("XDP_SEND_OVX_EVENTS", "Y");
  struct Case {
    const char* value;
    int answer;
    const char* trace;  // what the answer leaves in the trace; null: neither line
  } cases[] = {
      {"disk full", 1, nullptr},
      {"filtered one", 0, "NOTE: event filtered out by evantra_put_event"},
      {"refused one", -3, "ERROR: evantra_put_event failed, rc = -3"},
  };
  {
    LogMonitorQueryClass query("XDP", "EVENTS", SimpleMdl("EVENTS").c_str(), nullptr, nullptr);
    AddMetrics(query, {{"OVXEvent", "OVXEvent", gnxhost::STRING_DATA}});
    query.setPureEventBased(true);
    ASSERT_NE(query.getUJXConfig(), nullptr) << "the emitter was made and the format file read";
    query.start();
    ASSERT_TRUE(query.sendsOvx());
    ASSERT_FALSE(query.sendsToServer());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.value);
      g_recorder.put_answer = c.answer;
      g_recorder.events.clear();
      qtest::TraceCapture trace("ALL");
      QAVP_AttributePair pairs[] = {{"OVXEvent", c.value}};
      query.setInstanceData("a.log", "/var/log/a.log", pairs, 1);
      EXPECT_EQ(g_recorder.events, std::vector<std::string>{c.value});
      EXPECT_TRUE(trace.Has("Submitting OVX event:"));
      for (const char* line : {"NOTE: event filtered out by evantra_put_event",
                               "ERROR: evantra_put_event failed, rc = -3"})
        EXPECT_EQ(trace.Has(line), c.trace != nullptr && std::string(c.trace) == line) << line;
    }
    EXPECT_EQ(query.getPureEventCacheCount(), 0) << "nothing went to the server";
  }
  // A group without the OVXEvent attribute has nothing to send.
  LogMonitorQueryClass other("XDP", "OTHER", SimpleMdl("OTHER").c_str(), nullptr, nullptr);
  AddMetrics(other, {{"Msg", "OVXEvent", gnxhost::STRING_DATA}});
  other.setPureEventBased(true);
  other.start();
  g_recorder.events.clear();
  qtest::TraceCapture trace("ALL");
  QAVP_AttributePair pairs[] = {{"OVXEvent", "lost"}};
  other.setInstanceData("a.log", "/var/log/a.log", pairs, 1);
  EXPECT_TRUE(g_recorder.events.empty());
  EXPECT_TRUE(
      trace.Has("ERROR: ResultInstance does not contain OVXEvent metric-- can't send OVX event"));
}

TEST(LogMonitorCompatibility, FileNamesAndDiscardMarksInValues) {
  std::filesystem::path dir = qtest::NamedDirectory("formats", true);
  std::ofstream(dir / "line.fmt") << "FORMAT Line\n%s*\nmsg $1\nEND\n";
  ManualClock clock;
  LogMonitorQueryClass query("XDP", "LOGS", SimpleMdl().c_str(), nullptr, nullptr);
  AddMetrics(query,
             {{"Msg", "msg", gnxhost::STRING_DATA}, {"Count", "count", gnxhost::NUMERIC_DATA}});
  query.setClock(&clock);
  LogMonitorQueryClass plain("XDP", "PLAIN", SimpleMdl().c_str(), nullptr, nullptr);
  AddMetrics(plain,
             {{"Msg", "msg", gnxhost::STRING_DATA}, {"Count", "count", gnxhost::NUMERIC_DATA}});
  plain.setClock(&clock);
  query.setupCompatibility(std::make_unique<TableSettings>(std::map<std::string, std::string>{
                               {"LogSources", "/var/log/a.log"}, {"WINEVENTLOGS", "Application"}}),
                           (dir / "line.fmt").c_str());
  ASSERT_NE(query.getUJXConfig(), nullptr);
  ASSERT_NE(query.getEventLogFile(), nullptr);
  std::string internal = query.getEventLogFile();

  struct Case {
    const char* value;
    const char* description;
    Rows_ rows;        // of the group in compatibility mode
    Rows_ plain_rows;  // of a group without a format file
  } cases[] = {
      {"from %XDP_FILENAME% here",
       "/var/log/a.log",
       {{"a.log", "from /var/log/a.log here", "1"}},
       {{"a.log", "from %XDP_FILENAME% here", "1"}}},
      {"%XDP_FILENAME% and %XDP_FILENAME%",
       internal.c_str(),
       {{"a.log", "EventLog and %XDP_FILENAME%", "1"}},
       {{"a.log", "%XDP_FILENAME% and %XDP_FILENAME%", "1"}}},
      {"*DISCARD* noise", "/var/log/a.log", {}, {{"a.log", "*DISCARD* noise", "1"}}},
      {"keep *DISCARD*",
       "/var/log/a.log",
       {{"a.log", "keep *DISCARD*", "1"}},
       {{"a.log", "keep *DISCARD*", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    clock.Advance(10);  // every row begins a sample of its own
    QAVP_AttributePair pairs[] = {{"msg", c.value}, {"count", "1"}};
    query.setInstanceData("a.log", c.description, pairs, 2);
    plain.setInstanceData("a.log", c.description, pairs, 2);
    EXPECT_EQ(Rows(query.getNewResultInstanceCursor()), c.rows);
    EXPECT_EQ(Rows(plain.getNewResultInstanceCursor()), c.plain_rows);
    query.clearNewResultSet(true);
    plain.clearNewResultSet(true);
  }
}

// Rows that arrive while a collection runs reach the current set at this collection or the
// next: the engine's thread sends numbered rows of one sample while the test collects.
TEST_F(FakeEngineTest, RowsArrivingDuringACollectionAreNeverLost) {
  ManualClock clock;  // never moved: every row belongs to one sample
  auto query = Sampled(&clock);
  constexpr int kRows = 20000;
  std::atomic<bool> sent{false};
  std::thread engine([&] {
    for (int i = 0; i < kRows; ++i) {
      std::string text = std::to_string(i);
      SendRow("LOGS", "a.log", "/var/log/a.log", {{"msg", text.c_str()}, {"count", "1"}});
    }
    sent = true;
  });
  std::set<std::string> seen;
  auto collect = [&] {
    query->collectData(nullptr);
    query->acquireResultsLock();
    for (const Row& row : Rows(query->getResultInstanceCursor())) seen.insert(row[1]);
    query->releaseResultsLock();
  };
  while (!sent) collect();
  engine.join();
  collect();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kRows)) << "rows lost between two collections";
  EXPECT_EQ(query->getResultInstanceCount(), kRows) << "the current set shows the whole sample";
}

TEST_F(FakeEngineTest, RowsForUnknownTablesAreIgnored) {
  qtest::TraceCapture trace;
  QAVP_AttributePair pair{"msg", "x"};
  EXPECT_EQ(gnxhost::dataCallbackFunc("XDP", "NOPE", "a.log", "/var/log/a.log", &pair, 1), 0);
  EXPECT_EQ(gnxhost::statusCallbackFunc("XDP", "NOPE", "a.log", 1), 0);
  EXPECT_EQ(gnxhost::dataCallbackFunc("XDP", nullptr, nullptr, nullptr, nullptr, 5), 0);
  EXPECT_TRUE(
      trace.Has("Didn't find a LogMonitorQueryClass for attribute group <NOPE>. Ignoring data."));
  EXPECT_TRUE(trace.Has(
      "Didn't find a LogMonitorQueryClass for attribute group <NOPE>. Ignoring status update."));
}

TEST_F(FakeEngineTest, CallbacksRacingADestructionNeverReachTheFreedGroup) {
  ManualClock clock;
  // Holds the provider, so that the engine keeps calling back after the others are gone.
  auto keeper = Sampled(&clock, "KEEP");
  for (int round = 0; round < 20; ++round) {
    auto older = Registered(&clock, "LOGS");
    auto newer = Registered(&clock, "LOGS");  // replaces older in the registry
    auto doomed = Registered(&clock, "DOOMED");
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (const char* table : {"LOGS", "DOOMED"}) {
      senders.emplace_back([&stop, table] {
        QAVP_AttributePair pairs[] = {{"msg", "m"}, {"count", "1"}};
        while (!stop) {
          FakeEngine_SendRow("XDP", table, "a.log", "/var/log/a.log", pairs, 2);
          gnxhost::dataCallbackFunc("XDP", table, "b.log", "/var/log/b.log", pairs, 2);
          gnxhost::statusCallbackFunc("XDP", table, "b.log", 0);
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    doomed.reset();
    older.reset();  // must not take newer's entry with it
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    for (std::thread& t : senders) t.join();
    newer->clearNewResultSet(true);
    ASSERT_EQ(SendRow("LOGS", "c.log", "/var/log/c.log", {{"msg", "after"}, {"count", "2"}}), 0);
    EXPECT_EQ(Rows(newer->getNewResultInstanceCursor()), (Rows_{{"c.log", "after", "2"}}));
  }
}

}  // namespace
}  // namespace logmonitor_test
