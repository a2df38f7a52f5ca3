// The results engine: rates and deltas, derived attributes, the collection cycle, the
// caches, aggregation and events pushed to running requests.
#include <cstdio>
#include <cstring>
#include <thread>

#include "dp_harness.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "qfn/bss1.h"
#include "qtest/hex_fixture.h"

namespace dptest {
namespace {

using namespace gnxhost;

// Turns the fixture notation into bytes: quoted text gives its characters, bare hex pairs give the
// bytes in the order written, and a pair with a star and a decimal count gives a run. So 20*4 is
// four blanks, 00*8 eight zero bytes, and 1e000000 the number 30 in a little-endian 4-byte column.
std::vector<uint8_t> Golden(const std::string& fixture) { return qtest::ParseFixture(fixture); }

// Builds a metric with one name in both name fields, so the tests can use the same string for
// operands and for getResultMetric. The pointer is raw and nothing here deletes it; every caller
// passes it straight to addMetric.
Metric* makeMetric(const char* name, int32_t raw, bool key = false, bool counter = false) {
  auto* m = new Metric();
  m->setPortavaName(name);
  m->setMetricName(name);
  m->setRawMetricType(raw);
  m->setIsKey(key);
  m->setCounter(counter);
  return m;
}

// A query class of one key and one value attribute, on the test's clock.
struct OneValue {
  // The clock is set before anything is collected, because rates and cache ages are worked out
  // from it. NAME is added first and is the key, so the first value of a pushed row becomes the
  // instance name that value() searches for, and the second becomes V.
  OneValue(ManualClock* clock, int32_t raw, bool counter, const char* group = "Rates")
      : q(std::make_unique<ScriptedQueryClass>("APP", group)) {
    q->setClock(clock);
    q->addMetric(makeMetric("NAME", STRING_DATA, true));
    q->addMetric(makeMetric("V", raw, false, counter));
  }
  // Walks the current rows and returns V of the first one whose instance name matches, or nullptr
  // when no row has that name. Callers ask again after each collection instead of keeping the
  // pointer, since a collection can replace the rows.
  const ResultMetric* value(const char* instance = "row") {
    for (ListCursor c = q->getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
      if (std::strcmp(row->getInstanceName(), instance) == 0) return row->getResultMetric("V");
    }
    return nullptr;
  }
  std::unique_ptr<ScriptedQueryClass> q;
};

using Result = std::variant<int32_t, int64_t, double, std::string>;

// Reads a metric through the getter that fits the kind of value it holds, so the variant records
// the kind as well as the number. Signed and unsigned 64-bit values share one getter and both come
// back as int64_t. A null string reads as empty text.
Result resultOf(const ResultMetric* v) {
  if (v->isNumber()) return v->getMetricValue();
  if (v->isNumber64() || v->isNumberU64()) return v->getMetricValue64();
  if (v->isNumberDouble()) return v->getMetricValueDouble();
  if (v->isUTF8String()) return std::string(v->getUTF8StringData()->getUTF8Value());
  return std::string(v->getStringValue() ? v->getStringValue() : "");
}

// Puts the kind in front of the value, so comparing two shown results also compares their types:
// int32 0 and int64 0 differ. Doubles are compared as std::to_string prints them, to six decimals.
std::string show(const Result& r) {
  if (auto* p = std::get_if<int32_t>(&r)) return "int32 " + std::to_string(*p);
  if (auto* p = std::get_if<int64_t>(&r)) return "int64 " + std::to_string(*p);
  if (auto* p = std::get_if<double>(&r)) return "double " + std::to_string(*p);
  return "text " + std::get<std::string>(r);
}

class Results : public DataProviderTest {};

TEST_F(Results, RatesDeltasAndPreviousValuesOverTwoCollections) {
  struct Case {
    const char* label;
    int32_t raw;
    bool counter;
    Value first, second;
    int64_t seconds;
    Result expected;
  };
  // Equal to 2^64 - 10. The second sample, 5, is lower only when the two are compared as unsigned
  // numbers; read as signed, this value would be -10 and 5 would look like a rise.
  const uint64_t near_max = UINT64_MAX - 9;
  // With the counter flag a falling value counts as a wrap and gives 0; without it the fall is
  // reported, (100 - 700) / 60 = -10. Zero elapsed seconds count as one, so 600 stays 600. The
  // 32-bit kinds clamp: 6000000000 / 2 = 3000000000 becomes INT32_MAX, while the 64-bit kinds keep
  // it. A fall from 200 to 150 gives -24 and not -25, which is what adding 0.5 and truncating
  // toward zero yields: -25 + 0.5 = -24.5.
  const Case cases[] = {
      {"rate per second", RATE_DATA, true, 100, 700, 60, int32_t{10}},
      {"rate within a second", RATE_DATA, true, 100, 700, 0, int32_t{600}},
      {"rate after a wrap", RATE_DATA, true, 700, 100, 60, int32_t{0}},
      {"negative rate without the counter flag", RATE_DATA, false, 700, 100, 60, int32_t{-10}},
      {"32-bit rate held to the maximum", RATE_DATA, false, int64_t{0}, int64_t{6000000000}, 2, int32_t{INT32_MAX}},
      {"64-bit rate not held", RATE_64BIT_DATA, false, int64_t{0}, int64_t{6000000000}, 2, int64_t{3000000000}},
      {"double rate", RATE_DATA, false, 1.0, 61.0, 60, 1.0},
      {"unsigned counter wrap", RATE_DATA, true, uint64_t{near_max}, uint64_t{5}, 60, int32_t{0}},
      {"delta held to 32 bits", DELTA_DATA, false, int64_t{0}, int64_t{3000000000}, 60, int32_t{INT32_MAX}},
      {"delta falling below 32 bits", DELTA_DATA, false, int64_t{3000000000}, int64_t{0}, 60, int32_t{INT32_MIN}},
      {"64-bit delta", DELTA_64BIT_DATA, false, int64_t{0}, int64_t{3000000000}, 60, int64_t{3000000000}},
      {"64-bit delta after a wrap", DELTA_64BIT_DATA, true, int64_t{700}, int64_t{100}, 60, int64_t{0}},
      {"32-bit delta after a wrap", DELTA_DATA, true, 700, 100, 60, int32_t{0}},
      {"percent falling", PERCENT_DELTA_DATA, false, 200, 150, 60, int32_t{-24}},
      {"percent rising", PERCENT_DELTA_DATA, false, 200, 300, 60, int32_t{50}},
      {"percent from zero", PERCENT_DELTA_DATA, false, 0, 300, 60, int32_t{0}},
      {"percent after a wrap", PERCENT_DELTA_DATA, true, 700, 100, 60, int32_t{0}},
      {"64-bit percent after a wrap", PERCENT_DELTA_64BIT_DATA, true, 700, 100, 60, int64_t{0}},
      {"64-bit percent", PERCENT_DELTA_64BIT_DATA, false, int64_t{1000000000}, int64_t{31000000000}, 60,
       int64_t{3000}},
      {"changed number", VALUE_CHANGED, false, 5, 6, 60, int32_t{1}},
      {"unchanged text", VALUE_CHANGED, false, std::string("a"), std::string("a"), 60, int32_t{0}},
      {"changed text", VALUE_CHANGED, false, std::string("a"), std::string("b"), 60, int32_t{1}},
      {"previous text", PREVIOUS_STRING_DATA, false, std::string("a"), std::string("b"), 60, std::string("a")},
      {"previous number", PREVIOUS_NUMERIC_DATA, false, 5, 6, 60, int32_t{5}},
      {"previous unsigned held", PREVIOUS_NUMERIC_DATA, false, uint64_t{5000000000}, uint64_t{1}, 60,
       int32_t{INT32_MAX}},
  };
  // A new group for each case keeps one case's samples out of the next. Both answers are queued up
  // front and each collectData takes one; advancing the clock between the two collections sets the
  // elapsed time the rates divide by.
  for (const Case& c : cases) {
    OneValue g(&clock, c.raw, c.counter);
    g.q->push({{{std::string("row"), c.first}}});
    g.q->push({{{std::string("row"), c.second}}});
    g.q->collectData(nullptr);
    clock.advance(c.seconds);
    g.q->collectData(nullptr);
    ASSERT_NE(g.value(), nullptr) << c.label;
    EXPECT_EQ(show(resultOf(g.value())), show(c.expected)) << c.label;
  }
}

// With no earlier sample the engine uses the first one as its own predecessor. Differences, rates
// and change flags are then 0, and the previous value is the current one, 42, not 0 or a missing
// metric.
TEST_F(Results, FirstSampleIsComparedWithItselfAndAReturningRowStartsAgain) {
  struct Case {
    int32_t raw;
    Result expected;
  };
  const Case cases[] = {{RATE_DATA, int32_t{0}}, {DELTA_DATA, int32_t{0}}, {PERCENT_DELTA_DATA, int32_t{0}},
                        {VALUE_CHANGED, int32_t{0}}, {PREVIOUS_NUMERIC_DATA, int32_t{42}}};
  for (const Case& c : cases) {
    OneValue g(&clock, c.raw, false);
    g.q->push({{{std::string("row"), 42}}});
    g.q->collectData(nullptr);
    EXPECT_EQ(show(resultOf(g.value())), show(c.expected)) << c.raw;
  }
  // The second answer is empty, so the row is absent from one collection. When it comes back with
  // 50 the delta is 0 and not 50 - 10 = 40: a returning row is treated as a first sample.
  OneValue g(&clock, DELTA_DATA, false);
  g.q->push({{{std::string("row"), 10}}});
  g.q->push({});
  g.q->push({{{std::string("row"), 50}}});
  for (int i = 0; i < 3; ++i) g.q->collectData(nullptr);
  EXPECT_EQ(show(resultOf(g.value())), show(int32_t{0})) << "the row's samples went while it was away";
}

// With unchanged instances preserved, both the previous value and its time must move on at every
// collection. The samples 100, 700 and 1300, 60 seconds apart, give 600 / 60 = 10 twice. If only
// the value moved on, the last rate would be 600 / 120 = 5; if only the time did, it would be 1200
// / 60 = 20.
TEST_F(Results, PreservedInstanceKeepsItsOneEntry) {
  OneValue g(&clock, RATE_DATA, false);
  g.q->setPreserveUnchangedInstances(true);
  g.q->push({{{std::string("row"), 100}}});
  g.q->push({{{std::string("row"), 700}}});
  g.q->push({{{std::string("row"), 1300}}});
  g.q->collectData(nullptr);
  clock.advance(60);
  g.q->collectData(nullptr);
  EXPECT_EQ(show(resultOf(g.value())), show(int32_t{10}));
  clock.advance(60);
  g.q->collectData(nullptr);
  EXPECT_EQ(show(resultOf(g.value())), show(int32_t{10}));
}

TEST_F(Results, TwoOperandDerivedAttributesRoundPercentages) {
  struct Case {
    const char* label;
    Value a, b;
    const char* arg1;
    char op;
    const char* arg2;
    Result expected;
  };
  // An operand is an attribute name or a literal number, as in "10" - "4" = 6. Plain integer
  // division truncates, 7 / 2 = 3, while percentages round: 66.67 becomes 67. The negative one
  // fits adding 0.5 and then truncating, -66.67 + 0.5 = -66.17, so -66. D is declared NUMERIC_DATA
  // each time, yet its result takes the wider kind of its operands, or joins two texts with an at
  // sign. A zero divisor gives 0.
  const Case cases[] = {
      {"one third", 1, 3, "A", '%', "B", int32_t{33}},
      {"two thirds", 2, 3, "A", '%', "B", int32_t{67}},
      {"negative", -2, 3, "A", '%', "B", int32_t{-66}},
      {"division", 7, 2, "A", '/', "B", int32_t{3}},
      {"division by zero", 7, 0, "A", '/', "B", int32_t{0}},
      {"percent of zero", 7, 0, "A", '%', "B", int32_t{0}},
      {"difference", 7, 2, "A", '-', "B", int32_t{5}},
      {"two numbers", 7, 2, "10", '-', "4", int32_t{6}},
      {"a later attribute is no reference", 7, 2, "A", '+', "LATER", int32_t{7}},
      {"32-bit and double", 1, 2.5, "A", '*', "B", 2.5},
      {"64-bit and 32-bit", int64_t{5000000000}, 2, "A", '/', "B", int64_t{2500000000}},
      {"64-bit percent", int64_t{2}, int64_t{3}, "A", '%', "B", int64_t{67}},
      {"double percent", 2.0, 3.0, "A", '%', "B", 67.0},
      {"texts", std::string("up"), std::string("disk"), "A", '+', "B", std::string("up@disk")},
  };
  for (const Case& c : cases) {
    ScriptedQueryClass q("APP", "Derived");
    q.addMetric(makeMetric("NAME", STRING_DATA, true));
    // The raw type follows the kind of value the case holds: text needs STRING_DATA, and the
    // 32-bit, 64-bit and double cases all use NUMERIC_DATA.
    q.addMetric(makeMetric("A", std::holds_alternative<std::string>(c.a) ? STRING_DATA : NUMERIC_DATA));
    q.addMetric(makeMetric("B", std::holds_alternative<std::string>(c.b) ? STRING_DATA : NUMERIC_DATA));
    Metric* d = makeMetric("D", NUMERIC_DATA);
    d->setOperands(c.arg1, c.arg2, c.op);
    q.addMetric(d);
    q.addMetric(makeMetric("LATER", NUMERIC_DATA));
    // Four values serve five metrics: NAME, A, B and LATER. The derived D takes no value from the
    // row, so the 0 belongs to LATER even though D stands before it.
    q.push({{{std::string("row"), c.a, c.b, 0}}});
    q.collectData(nullptr);
    auto* row = static_cast<ResultInstance*>(q.getResultInstanceCursor().getCurrentElement());
    ASSERT_NE(row, nullptr);
    const ResultMetric* v = row->getResultMetric("D");
    ASSERT_NE(v, nullptr) << c.label;
    EXPECT_EQ(show(resultOf(v)), show(c.expected)) << c.label;
  }
}

// The second row carries only its name, so the operand A has no value there. The engine must leave
// D out of that row altogether, which getResultMetric shows as null, and must not compute 0 + 1.
TEST_F(Results, RowsWithAMissingValueGetNoDerivedValues) {
  ScriptedQueryClass q("APP", "Short");
  q.addMetric(makeMetric("NAME", STRING_DATA, true));
  q.addMetric(makeMetric("A", NUMERIC_DATA));
  Metric* d = makeMetric("D", NUMERIC_DATA);
  d->setOperands("A", "1", '+');
  q.addMetric(d);
  q.push({{{std::string("full"), 1}}, {{std::string("short")}}});
  q.collectData(nullptr);
  int derived = 0;
  for (ListCursor c = q.getResultInstanceCursor(); c.hasMoreElements(); c.setToNext())
    derived += static_cast<ResultInstance*>(c.getCurrentElement())->getResultMetric("D") != nullptr;
  EXPECT_EQ(derived, 1);
}

// The group runs on a 30-second time to live that the test does not set itself. At an age of 29
// seconds the rows are still served; at exactly 30 they are collected again, so the limit itself
// counts as expired. The very first request is a miss too, which makes two misses and one hit.
TEST_F(Results, CacheServesRequestsUntilItsTimeToLiveRunsOut) {
  OneValue g(&clock, NUMERIC_DATA, false);
  g.q->push({{{std::string("row"), 1}}});
  g.q->collectDataIfNeeded(nullptr);
  clock.advance(29);
  g.q->collectDataIfNeeded(nullptr);
  EXPECT_EQ(g.q->collections(), 1);
  clock.advance(1);
  g.q->collectDataIfNeeded(nullptr);
  EXPECT_EQ(g.q->collections(), 2);
  CollectionStatistics s = g.q->getCollectionStatistics();
  EXPECT_EQ(s.cache_hits, 1);
  EXPECT_EQ(s.cache_misses, 2);
}

TEST_F(Results, AggregationMergesByInstanceNameAndAHistoryRequestPurges) {
  struct Case {
    const char* setting;
    bool on;
  };
  const Case settings[] = {{"yes", true}, {"Y", true}, {"1", false}, {"true", false}};
  int n = 0;
  // The variable's name contains the group's name in capitals, so Agg0 reads
  // GNX_AGG0_AGGREGATE_RESULTS. Each case uses a new group name so that an earlier setting cannot
  // answer for it, and sets the variable before the group is built. Only the yes forms switch
  // aggregation on; "1" and "true" leave it off.
  for (const Case& c : settings) {
    std::string group = "Agg" + std::to_string(n++);
    std::string assignment = "GNX_AGG" + std::to_string(n - 1) + "_AGGREGATE_RESULTS=" + c.setting;
    BSS1_PutEnv(assignment.c_str());
    OneValue g(&clock, NUMERIC_DATA, false, group.c_str());
    EXPECT_EQ(g.q->isAggregating(), c.on) << c.setting;
  }
  BSS1_PutEnv("GNX_MERGED_AGGREGATE_RESULTS=yes");
  OneValue g(&clock, NUMERIC_DATA, false, "Merged");
  // The first two answers overlap in B. Aggregation replaces that row where it stands, so B goes
  // from 2 to 3 between A and C, and a row missing from the newer answer, like A, stays. After
  // setHistoricalRequest the next collection starts from an empty set and leaves D alone.
  g.q->push({{{std::string("A"), 1}}, {{std::string("B"), 2}}});
  g.q->push({{{std::string("B"), 3}}, {{std::string("C"), 4}}});
  g.q->push({{{std::string("D"), 5}}});
  auto rows = [&] {
    std::vector<std::string> out;
    for (ListCursor c = g.q->getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
      out.push_back(std::string(row->getInstanceName()) + "=" + std::to_string(row->getResultMetric("V")->getMetricValue()));
    }
    return out;
  };
  g.q->collectData(nullptr);
  g.q->collectData(nullptr);
  EXPECT_EQ(rows(), (std::vector<std::string>{"A=1", "B=3", "C=4"}));
  EXPECT_EQ(g.q->getResultInstanceCount(), 3);
  g.q->setHistoricalRequest();
  g.q->collectData(nullptr);
  EXPECT_EQ(rows(), (std::vector<std::string>{"D=5"}));
}

// Two tables, one pure-event and one collected on request. TIMESTAMP is an attribute without a
// metric: the engine fills it, so scripted rows start at NAME. ADDR has a display hint, and RATIO
// is a double stored as a 64-bit integer after multiplying by 10 to the power of its scale, here
// 1000.
constexpr const char* kEvents = R"(<agent><appl name="KXDAGENT"/><metadata>
    <ag name="Events" table="KXDEVT" pure="true">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="VALUE" type="0" size="4"/><attr name="ADDR" type="1" size="16" hint="1d."/>
    </ag>
    <ag name="Sampled" table="KXDSMP">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="VALUE" type="0" size="4"/><attr name="RATIO" type="7" size="8"/>
    </ag></metadata>
  <test_query name="Events">
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="VALUE" type="NUMERIC_DATA" visible="true"/>
    <metric name="ADDR" type="STRING_DATA" visible="true" size="16"/>
  </test_query>
  <test_query name="Sampled">
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="VALUE" type="NUMERIC_DATA" visible="true"/>
    <metric name="RATIO" type="NUMERIC_DATA" visible="true" scale="3"/>
  </test_query></agent>)";

// The first column of every expected row: 17 characters of text and 15 blanks make 32 bytes. The
// 16-byte timestamp therefore starts at 32 and the table's next attribute at 48.
constexpr const char* kOrigin = R"("Primary:DPHOST:XX" 20*15)";

TEST_F(Results, EventRowReachesEveryRunningRequestWithItsOwnThresholds) {
  load(kEvents);
  uint32_t over10 = start("Events", IntfEvent, {{IntfGT, "VALUE", "10"}});
  uint32_t over50 = start("Events", IntfEvent, {{IntfGT, "VALUE", "50"}});
  uint32_t named = start("Events", IntfEvent, {{IntfEQ, "NAME", "evt1"}});
  // The event must not be sent until all three requests are in the event list; one that registered
  // later would miss it and the counts below would depend on timing.
  ASSERT_TRUE(waitUntil([&] { return manager("Events")->EventList()->NumEntries() == 3; }));
  ScriptedQueryClass* q = scripted("Events");
  ASSERT_TRUE(q->sendEventData(q->makeRow({{std::string("evt1"), 30, std::string("0x0a010203")}})));
  // Event rows carry the text as it is; display hints are for request rows.
  std::vector<uint8_t> golden =
      Golden(std::string(kOrigin) + R"("1260616140509000" "evt1" 20*4 1e000000 "0x0a010203" 20*6)");
  struct Expected {
    uint32_t request;
    bool inserted;
  };
  // Every request is handed the same row bytes and gets one dispatch, whether or not its filter
  // matches. The value 30 passes over 10 and the name test but not over 50, so that request sees
  // inserted as false and nothing goes to the server for it.
  for (const Expected& e : {Expected{over10, true}, Expected{over50, false}, Expected{named, true}}) {
    std::vector<HandedRow> rows = recorder().rowsOf(e.request);
    ASSERT_EQ(rows.size(), 1u) << e.request;
    EXPECT_EQ(hex(rows[0].bytes), hex(golden));
    EXPECT_EQ(rows[0].inserted, e.inserted) << e.request;
    EXPECT_EQ(recorder().dispatches(e.request), 1) << e.request;
    EXPECT_EQ(server->sentRows(e.request).size(), e.inserted ? 1u : 0u) << e.request;
  }
  // A demand request renders the cached event through the hint.
  uint32_t demand = request("Events", IntfDemand);
  EXPECT_EQ(q->collections(), 0) << "a pure-event group serves its cache, never its own collection";
  ASSERT_EQ(handed(demand).size(), 1u);
  EXPECT_EQ(hex(handed(demand)[0]),
            hex(Golden(std::string(kOrigin) + R"("1260616140509000" "evt1" 20*4 1e000000 "10.1.2.3" 20*8)")));
}

// Both managers are built directly and never registered with the server. EventArrived returns 0
// for the one that has a table description and 1 for the one that has none; the row is just blanks
// of the proper size.
TEST_F(Results, EventOfAnUnregisteredTableReachesNoRequest) {
  load(kEvents);
  AttributeGroupMeta* meta = getAttributeGroupMeta("Events");
  GenericAgentManager lone("KXDAGENT", "KXDLONE", meta, nullptr);
  std::vector<char> row(static_cast<size_t>(meta->getRowSize()), ' ');
  EXPECT_EQ(lone.EventArrived(row.data(), meta->getRowSize()), 0);
  GenericAgentManager no_meta("KXDAGENT", "KXDNOMETA", nullptr, nullptr);
  EXPECT_EQ(no_meta.EventArrived(row.data(), meta->getRowSize()), 1);
}

TEST_F(Results, PureEventCacheKeepsTheNewestRowsUpToItsSize) {
  // Set before load, because the group reads its capacity when it is set up.
  BSS1_PutEnv("GNX_PURE_EVENT_CACHE_SIZE=3");
  load(kEvents);
  ScriptedQueryClass* q = scripted("Events");
  EXPECT_EQ(q->getPureEventCacheCapacity(), 3);
  // Five events one second apart go into a cache of three, so e1 and e2 are dropped.
  for (int i = 1; i <= 5; ++i) {
    q->sendEventData(q->makeRow({{std::string("e") + std::to_string(i), i, std::string("")}}));
    clock.advance(1);
  }
  EXPECT_EQ(q->getPureEventCacheCount(), 3);
  uint32_t id = request("Events", IntfDemand);
  std::vector<std::string> expected;
  // The cache is read newest first, so the expected rows count down from e5 to e3. Event i was
  // stamped at second 8 + i, since the clock starts at 09 for e1: e5 has 13 and e3 has 11. The
  // time is that of the event, not of the request.
  for (int i = 5; i >= 3; --i)
    expected.push_back(hex(Golden(std::string(kOrigin) + "\"12606161405" + std::to_string(8 + i) + "000\" \"e" +
                                  std::to_string(i) + "\" 20*6 0" + std::to_string(i) + "000000 20*16")));
  std::vector<std::string> got;
  for (const auto& r : handed(id)) got.push_back(hex(r));
  EXPECT_EQ(got, expected);
}

// A capacity of zero is valid and turns off only the storing. Delivery to running requests does
// not depend on the cache, so the watcher still gets its one row.
TEST_F(Results, PureEventCacheOfSizeZeroKeepsNothing) {
  BSS1_PutEnv("GNX_PURE_EVENT_CACHE_SIZE=0");
  load(kEvents);
  ScriptedQueryClass* q = scripted("Events");
  uint32_t watcher = start("Events", IntfEvent);
  ASSERT_TRUE(waitUntil([&] { return manager("Events")->EventList()->NumEntries() == 1; }));
  q->sendEventData(q->makeRow({{std::string("e1"), 1, std::string("")}}));
  EXPECT_EQ(recorder().rowsOf(watcher).size(), 1u) << "the event is still sent";
  EXPECT_EQ(q->getPureEventCacheCount(), 0);
}

TEST_F(Results, SampledRowsScaleDoublesAndStampTheCollectionTime) {
  load(kEvents);
  // With scale 3 the engine stores the value times 1000. 0.0625 is exact in binary, so its product
  // is a true tie at 62.5 and shows which way halves go. 12346 is 0x303a, written low byte first
  // as 3a 30, and the negative row is its two's complement over all eight bytes.
  scripted("Sampled")->push({{{std::string("a"), 1, 12.3456}}, {{std::string("b"), 2, -12.3456}},
                             {{std::string("c"), 3, 0.0625}}});
  uint32_t id = request("Sampled", IntfDemand);
  std::vector<std::string> got;
  for (const auto& r : handed(id)) got.push_back(hex(r));
  const std::string stamp = R"("1260616140509000")";
  // 12345.6 rounds to 12346, -12345.6 to -12346, 62.5 away from zero to 63.
  EXPECT_EQ(got, (std::vector<std::string>{
                     hex(Golden(std::string(kOrigin) + stamp + R"("a" 20*7 01000000 3a30000000000000)")),
                     hex(Golden(std::string(kOrigin) + stamp + R"("b" 20*7 02000000 c6cfffffffffffff)")),
                     hex(Golden(std::string(kOrigin) + stamp + R"("c" 20*7 03000000 3f00000000000000)"))}));
}

constexpr const char* kMany = R"(<agent><appl name="KXDAGENT"/><metadata>
    <ag name="Many" table="KXDMANY">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="VALUE" type="0" size="4"/><attr name="BIG" type="7" size="8"/>
      <attr name="RATIO" type="7" size="8"/><attr name="ADDR" type="1" size="16" hint="1d."/>
      <attr name="NOTE" type="1" size="12"/>
    </ag></metadata>
  <test_query name="Many">
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="VALUE" type="NUMERIC_DATA" visible="true"/>
    <metric name="BIG" type="NUMERIC_DATA" visible="true"/>
    <metric name="RATIO" type="NUMERIC_DATA" visible="true" scale="2"/>
    <metric name="ADDR" type="STRING_DATA" visible="true" size="16"/>
    <metric name="NOTE" type="STRING_DATA" visible="true" size="12"/>
  </test_query></agent>)";

// The bytes of one row of the table above, written out by hand.
class GoldenRow {
 public:
  // Cuts the text to the column width or pads it with blanks, never zeros, which matches how the
  // engine writes text that is present. Returns the row so that columns can be chained in table
  // order.
  GoldenRow& text(const std::string& value, size_t width) {
    std::string padded = value.substr(0, width);
    padded.resize(width, ' ');
    bytes_.insert(bytes_.end(), padded.begin(), padded.end());
    return *this;
  }
  // Appends the low width bytes of the value, least significant first. Negative numbers are cast
  // to unsigned by the caller: INT32_MIN becomes 0x80000000 and is written as 00 00 00 80. Columns
  // simply follow each other without padding, which is right for this table, where BIG starts at
  // 60 directly after the 4-byte VALUE.
  GoldenRow& little(uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Ten thousand generated rows of every kind of value the engine writes (text, 32-bit values
// from 32- and 64-bit numbers, clamped where they do not fit, 64-bit values, doubles scaled
// and rounded half away from zero, text through a display hint) reach the request and the
// server byte for byte as written out by hand.
TEST_F(Results, TenThousandGeneratedRowsMatchTheirGoldenBytes) {
  load(kMany);
  constexpr int kRows = 10000;
  std::vector<ScriptedRow> rows;
  std::vector<std::vector<uint8_t>> golden;
  for (int i = 0; i < kRows; ++i) {
    char name[16], address[16], dotted[20];
    // Gives r0000 to r9999: five characters, so no name is cut by the 8-byte column, and each row
    // has its own key.
    std::snprintf(name, sizeof name, "r%04d", i);
    // Unsigned arithmetic wraps modulo 2^32, so the product is defined for every row. Row 1 gives
    // 0x9e3779b1, passed in as that hex text and expected back through the hint as 158.55.121.177.
    const uint32_t ip = static_cast<uint32_t>(i) * 2654435761u;
    std::snprintf(address, sizeof address, "0x%08x", ip);
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xff,
                  (ip >> 8) & 0xff, ip & 0xff);
    // Every 500th value is a 64-bit number beyond the 32-bit column.
    const int64_t big = static_cast<int64_t>(i) * 1000000007LL - (int64_t{1} << 40);
    // Runs from -40000000 up to 39182081, so it covers both signs and stays inside 32 bits. What
    // goes in and what should come out are kept apart, because the rows changed below must come
    // out clamped.
    Value value = int32_t{i * 7919 - 40000000};
    int32_t written = i * 7919 - 40000000;
    // Picks rows 1, 501, 1001 and so on, alternating in sign: row 1 holds 5000000000 and must read
    // INT32_MAX, row 501 holds -5000000000 and must read INT32_MIN.
    if (i % 500 == 1) {
      value = int64_t{i % 1000 == 1 ? INT64_C(5000000000) : INT64_C(-5000000000)};
      written = i % 1000 == 1 ? INT32_MAX : INT32_MIN;
    }
    const double ratio = i / 8.0 - 300.0;  // eighths: halves at scale 2 round away from zero
    const double scaled = ratio * 100.0;
    // The cast truncates toward zero, so the half is added with the sign of the value. Row 1 has
    // ratio -299.875, scaled -29987.5, and becomes -29988. Eighths times 100 are exact in a
    // double, so the ties are real ones.
    const int64_t rounded = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    const std::string note = "note " + std::to_string(i * 13);
    rows.push_back({{std::string(name), value, big, ratio, std::string(address), note}});
    golden.push_back(GoldenRow()
                         .text("Primary:DPHOST:XX", 32)
                         .text("1260616140509000", 16)
                         .text(name, 8)
                         .little(static_cast<uint32_t>(written), 4)
                         .little(static_cast<uint64_t>(big), 8)
                         .little(static_cast<uint64_t>(rounded), 8)
                         .text(dotted, 16)
                         .text(note, 12)
                         .bytes());
  }
  scripted("Many")->push(std::move(rows));
  uint32_t id = request("Many", IntfDemand);
  const auto handedRows = handed(id);
  const auto sentRows = server->sentRows(id);
  // The counts are checked first because the loop indexes both lists by golden's size. ASSERT
  // inside the loop stops at the first differing row instead of reporting thousands.
  ASSERT_EQ(handedRows.size(), golden.size());
  ASSERT_EQ(sentRows.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) {
    ASSERT_EQ(hex(handedRows[i]), hex(golden[i])) << "row " << i;
    ASSERT_EQ(hex(sentRows[i]), hex(golden[i])) << "row " << i;
  }
}

// Rows of other lengths and other kinds of value follow one another through the one row
// buffer of a sample: each row's columns hold its own values only (a missing value leaves
// its column zero, not the row before's), 32-bit numbers reach 2- and 8-byte columns in
// their length, and a 64-bit column given a 32-bit number still gets it.
TEST_F(Results, RowsOfChangingShapesShareTheRowBufferWithoutCarryingValues) {
  load(R"(<agent><appl name="KXDAGENT"/><metadata>
    <ag name="Shapes" table="KXDSHP">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="SHORT" type="0" size="2"/><attr name="WIDE" type="6" size="8"/>
      <attr name="BIG" type="7" size="8"/><attr name="NOTE" type="1" size="6"/>
    </ag></metadata>
  <test_query name="Shapes">
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="SHORT" type="NUMERIC_DATA" visible="true"/>
    <metric name="WIDE" type="NUMERIC_DATA" visible="true"/>
    <metric name="BIG" type="NUMERIC_DATA" visible="true"/>
    <metric name="NOTE" type="STRING_DATA" visible="true" size="6"/>
  </test_query></agent>)");
  ScriptedQueryClass* q = scripted("Shapes");
  // Row b has only two of its five values and would be skipped if the count were checked.
  q->setCheckValueCount(false);
  // Negative numbers are sign-extended into the 8-byte column, so -3 is fd followed by seven ff.
  // The 2-byte column keeps the low 16 bits and does not clamp: 70000 is 0x11170 and leaves
  // 0x1170. In row c 2.5 rounds to 3 and the long text is cut to six characters. Row b's missing
  // text is zero bytes, not the blanks used for padding.
  q->push(
      {{{std::string("a"), int32_t{-2}, int32_t{-3}, int32_t{7}, std::string("n1")}},
       {{std::string("b"), int64_t{70000}}},
       {{std::string("c"), 2.5, uint64_t{5000000000u}, int32_t{9}, std::string("longer-than-6")}},
       {{std::string("d"), int32_t{1}, int32_t{2}, int32_t{3}, std::string("n4")}}});
  uint32_t id = request("Shapes", IntfDemand);
  // NAME at 48, SHORT at 56, two bytes of alignment, WIDE at 60, BIG at 68, NOTE at 76.
  const std::string head = std::string(kOrigin) + R"("1260616140509000" )";
  const std::vector<std::string> expected = {
      hex(Golden(head + R"("a" 20*7 feff 0000 fdffffffffffffff 0700000000000000 "n1" 20*4)")),
      hex(Golden(head + R"("b" 20*7 7011 0000 00*8 00*8 00*6)")),
      hex(Golden(head + R"("c" 20*7 0300 0000 00f2052a01000000 0900000000000000 "longer")")),
      hex(Golden(head + R"("d" 20*7 0100 0000 0200000000000000 0300000000000000 "n4" 20*4)"))};
  std::vector<std::string> got;
  for (const auto& row : handed(id)) got.push_back(hex(row));
  EXPECT_EQ(got, expected);
}

// Numbers in 4-byte columns side by side are written together while a row's values there
// are all 32-bit numbers; a row with another kind among them, or with values missing,
// writes each column as its own value gives it, and the row after is whole again.
TEST_F(Results, NumberColumnsSideBySideTakeEachRowsOwnKindsOfValue) {
  load(R"(<agent><appl name="KXDAGENT"/><metadata>
    <ag name="Side" table="KXDSIDE">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="A" type="0" size="4"/><attr name="B" type="0" size="4"/>
      <attr name="C" type="0" size="4"/><attr name="D" type="0" size="4"/>
    </ag></metadata>
  <test_query name="Side">
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="A" type="NUMERIC_DATA" visible="true"/>
    <metric name="B" type="NUMERIC_DATA" visible="true"/>
    <metric name="C" type="NUMERIC_DATA" visible="true"/>
    <metric name="D" type="NUMERIC_DATA" visible="true"/>
  </test_query></agent>)");
  ScriptedQueryClass* q = scripted("Side");
  q->setCheckValueCount(false);
  // A to D fill bytes 56 to 71 without a gap. Rows b and c put the other kind of value in the
  // second and third column, so the neighbours on both sides show whether they kept their places.
  // Row d ends after B, and e follows to show that nothing is left over from it.
  q->push({{{std::string("a"), int32_t{1}, int32_t{-2}, int32_t{3}, int32_t{4}}},
           {{std::string("b"), int32_t{5}, int64_t{5000000000}, int32_t{7}, int32_t{8}}},
           {{std::string("c"), int32_t{9}, int32_t{10}, 1.5, int32_t{-12}}},
           {{std::string("d"), int32_t{13}, int32_t{14}}},
           {{std::string("e"), int32_t{15}, int32_t{16}, int32_t{17}, int32_t{18}}}});
  uint32_t id = request("Side", IntfDemand);
  const std::string head = std::string(kOrigin) + R"("1260616140509000" )";
  const std::vector<std::string> expected = {
      hex(Golden(head + R"("a" 20*7 01000000 feffffff 03000000 04000000)")),
      hex(Golden(head + R"("b" 20*7 05000000 ffffff7f 07000000 08000000)")),  // held to 32 bits
      hex(Golden(head + R"("c" 20*7 09000000 0a000000 02000000 f4ffffff)")),  // 1.5 rounded
      hex(Golden(head + R"("d" 20*7 0d000000 0e000000 00*8)")),
      hex(Golden(head + R"("e" 20*7 0f000000 10000000 11000000 12000000)"))};
  std::vector<std::string> got;
  for (const auto& row : handed(id)) got.push_back(hex(row));
  EXPECT_EQ(got, expected);
}

TEST_F(Results, RowsWithTheWrongValueCountAreSkippedUnlessTheGroupAllowsThem) {
  load(kEvents);
  ScriptedQueryClass* q = scripted("Sampled");
  // The group has three metrics, and the second row has only two values. It is collected all the
  // same and left out only when rows are written for the request.
  q->push({{{std::string("a"), 1, 0.0}}, {{std::string("short"), 2}}});
  uint32_t checked = request("Sampled", IntfDemand);
  ASSERT_EQ(handed(checked).size(), 1u);
  EXPECT_EQ(hex(handed(checked)[0]),
            hex(Golden(std::string(kOrigin) + R"("1260616140509000" "a" 20*7 01000000 00*8)")));
  // Changing the flag after the collection is enough: the next request finds the short row among
  // the cached ones and writes it. The value count is thus checked for each request, not when rows
  // enter the cache.
  q->setCheckValueCount(false);
  uint32_t unchecked = request("Sampled", IntfDemand);  // served from the cache
  ASSERT_EQ(handed(unchecked).size(), 2u);
  // The missing value leaves its column empty.
  EXPECT_EQ(hex(handed(unchecked)[1]),
            hex(Golden(std::string(kOrigin) + R"("1260616140509000" "short" 20*3 02000000 00*8)")));
}

// Metrics listed in another order than the table's attributes fill the columns of their
// names, in request rows and event rows alike; metrics whose names the table lacks keep
// the columns by position.
TEST_F(Results, MetricsOutOfTheAttributeOrderFillTheColumnsOfTheirNames) {
  load(R"(<agent><appl name="KXDAGENT"/><metadata>
    <ag name="Reordered" table="KXDREO">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="VALUE" type="0" size="4"/><attr name="RATIO" type="7" size="8"/>
    </ag>
    <ag name="Renamed" table="KXDREN">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="VALUE" type="0" size="4"/><attr name="RATIO" type="7" size="8"/>
    </ag></metadata>
  <test_query name="Reordered">
    <metric name="RATIO" type="NUMERIC_DATA" visible="true" scale="3"/>
    <metric name="VALUE" type="NUMERIC_DATA" visible="true"/>
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
  </test_query>
  <test_query name="Renamed">
    <metric name="N" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="V" type="NUMERIC_DATA" visible="true"/>
    <metric name="R" type="NUMERIC_DATA" visible="true" scale="3"/>
  </test_query></agent>)");
  const std::string stamp = R"("1260616140509000")";
  // One expected row serves both groups and the event, since the same values must land in the same
  // columns however the metrics are listed or named.
  const std::string expected =
      hex(Golden(std::string(kOrigin) + stamp + R"("a" 20*7 07000000 3a30000000000000)"));
  // Pushed values follow the order of the metrics, not of the table, so this row starts with RATIO
  // and ends with NAME. In the Renamed group N, V and R match no attribute, and the values go to
  // the columns after TIMESTAMP in turn.
  scripted("Reordered")->push({{{12.3456, 7, std::string("a")}}});
  scripted("Renamed")->push({{{std::string("a"), 7, 12.3456}}});
  for (const char* group : {"Reordered", "Renamed"}) {
    uint32_t id = request(group, IntfDemand);
    ASSERT_EQ(handed(id).size(), 1u) << group;
    EXPECT_EQ(hex(handed(id)[0]), expected) << group;
  }

  uint32_t watcher = start("Reordered", IntfEvent);
  ASSERT_TRUE(waitUntil([&] { return manager("Reordered")->EventList()->NumEntries() == 1; }));
  ScriptedQueryClass* q = scripted("Reordered");
  // The event row is built by makeRow and not by the request path, so the mapping by name has to
  // hold there as well.
  ASSERT_TRUE(q->sendEventData(q->makeRow({{12.3456, 7, std::string("a")}})));
  std::vector<HandedRow> events = recorder().rowsOf(watcher);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(hex(events[0].bytes), expected);
}

// A hidden metric's value takes no column: the visible ones after it keep theirs, in
// request rows and event rows alike.
TEST_F(Results, HiddenMetricsTakeNoColumn) {
  load(R"(<agent><appl name="KXDAGENT"/><metadata>
    <ag name="Hiding" table="KXDHID">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="VALUE" type="0" size="4"/><attr name="RATIO" type="7" size="8"/>
    </ag></metadata>
  <test_query name="Hiding">
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="SECRET" type="NUMERIC_DATA" visible="false"/>
    <metric name="VALUE" type="NUMERIC_DATA" visible="true"/>
    <metric name="LABEL" type="STRING_DATA" visible="false" size="8"/>
    <metric name="RATIO" type="NUMERIC_DATA" visible="true" scale="3"/>
  </test_query></agent>)");
  const std::string expected = hex(
      Golden(std::string(kOrigin) + R"("1260616140509000" "a" 20*7 07000000 3a30000000000000)"));
  // Values are still pushed for all five metrics, hidden ones included. 99 and "hidden" must be
  // passed over without moving on a column; otherwise 99 would land in VALUE and 7 in RATIO.
  scripted("Hiding")->push({{{std::string("a"), 99, 7, std::string("hidden"), 12.3456}}});
  uint32_t id = request("Hiding", IntfDemand);
  ASSERT_EQ(handed(id).size(), 1u);
  EXPECT_EQ(hex(handed(id)[0]), expected);

  uint32_t watcher = start("Hiding", IntfEvent);
  ASSERT_TRUE(waitUntil([&] { return manager("Hiding")->EventList()->NumEntries() == 1; }));
  ScriptedQueryClass* q = scripted("Hiding");
  ASSERT_TRUE(
      q->sendEventData(q->makeRow({{std::string("a"), 99, 7, std::string("hidden"), 12.3456}})));
  std::vector<HandedRow> events = recorder().rowsOf(watcher);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(hex(events[0].bytes), expected);
}

TEST_F(Results, ARequestDuringACollectionIsAnsweredFromTheCurrentRows) {
  load(kEvents);
  ScriptedQueryClass* q = scripted("Sampled");
  q->push({{{std::string("old"), 1, 0.0}}});
  q->push({{{std::string("new"), 2, 0.0}}});
  // The first collection stores "old", and the second, below, brings "new". The request made in
  // between must see "old" with its original timestamp, although the clock has moved on 60 seconds
  // by then.
  q->collectData(nullptr);
  clock.advance(60);  // the cache has run out: the request wants to collect
  uint32_t during = 0;
  q->during_collection = [&] {
    // The hook runs inside the collection. The check on during makes it ask only once, so a hook
    // called again could not start a further request or overwrite the id.
    if (during == 0) during = request("Sampled", IntfDemand);
  };
  q->collectData(nullptr);
  EXPECT_EQ(q->collections(), 2) << "the request's collection returned at once";
  ASSERT_EQ(handed(during).size(), 1u);
  EXPECT_EQ(hex(handed(during)[0]),
            hex(Golden(std::string(kOrigin) + R"("1260616140509000" "old" 20*5 01000000 00*8)")));
  // The collecting flag must be cleared once the outer collection ends, and the nested request
  // must not leave it set, or later requests would go on being answered from old rows.
  EXPECT_FALSE(q->isCollecting());
}

}  // namespace
}  // namespace dptest
