// The agent definition, table metadata, framework bridge, query-class base and the
// performance-object status table, driven through real framework table managers.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dp_harness.h"
#include "gnxhost_host/refresh_thread.h"
#include "gnxhost_host/take_action_status.h"
#include "gnxhost_host/task_library.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/thread_pool.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "qfn/bss1.h"
#include "qfn/res1.h"
#include "qgn/node.h"
#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"

namespace dptest {
namespace {

using namespace gnxhost;

std::vector<uint8_t> Golden(const std::string& fixture) { return qtest::ParseFixture(fixture); }

// Ends a request that was made outside a table's lists.
void discard(vexo* request) {
  RES1_Handle handle = request->Handle();
  RES1_Destroy(handle);
  RES1_Drop(handle);
}

constexpr const char* kLayoutDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"/>
  <metadata>
    <ag name="Layout" table="KXDLAYOUT">
      <attr name="Text10" type="1" size="10"/>
      <attr name="Int4" type="0" size="4"/>
      <attr name="Short2" type="0" size="2"/>
      <attr name="-Hidden" type="0" size="4"/>
      <attr name="Big8" type="7" size="8"/>
    </ag>
    <ag name="Empty" table="KXDEMPTY" pure="TRUE"/>
    <ag name="Odd" table="KXDODD" pure="true" subnode_type="XDS">
      <attr name="Text3" type="2" size="3"/>
      <attr name="Short" type="5" size="2"/>
      <attr name="Text1" type="1" size="1"/>
      <attr name="Wide" type="9" size="8"/>
      <attr name="Weird" type="42" size="3"/>
      <attr name="Odd3" type="0" size="3"/>
      <receive_req name="SITNAME"/>
    </ag>
  </metadata>
</agent>)";

class Runtime : public DataProviderTest {};

TEST_F(Runtime, RowLayoutAlignsNumbersAndGivesHiddenAttributesNoRoom) {
  load(kLayoutDefinition);
  struct Case {
    const char* group;
    int32_t row_size;
    std::vector<std::pair<std::string, int32_t>> offsets;  // every attribute, hidden ones included
  };
  const Case cases[] = {
      {"Layout", 60, {{"ORIGINNODE", 0}, {"Text10", 32}, {"Int4", 44}, {"Short2", 48}, {"Hidden", -1}, {"Big8", 52}}},
      {"Empty", 32, {{"ORIGINNODE", 0}}},
      // A 2-byte integer after an odd offset moves to the next even one; texts never move; an
      // 8-byte integer aligns to 4; unknown types and odd lengths are not aligned.
      {"Odd", 54, {{"ORIGINNODE", 0}, {"Text3", 32}, {"Short", 36}, {"Text1", 38}, {"Wide", 40}, {"Weird", 48},
                   {"Odd3", 51}}},
  };
  for (const Case& c : cases) {
    AttributeGroupMeta* meta = getAttributeGroupMeta(c.group);
    ASSERT_NE(meta, nullptr) << c.group;
    EXPECT_EQ(meta->getRowSize(), c.row_size) << c.group;
    ASSERT_EQ(meta->getNumAttributes(), static_cast<int32_t>(c.offsets.size())) << c.group;
    for (int32_t i = 0; i < meta->getNumAttributes(); ++i) {
      EXPECT_EQ(meta->getAttributeAt(i)->name, c.offsets[i].first) << c.group;
      EXPECT_EQ(meta->getAttributeAt(i)->offset, c.offsets[i].second) << c.group << " " << c.offsets[i].first;
    }
    EXPECT_STREQ(meta->getApplicationName(), "KXDAGENT");
  }
  AttributeGroupMeta* layout = getAttributeGroupMeta("Layout");
  EXPECT_EQ(layout->getNumColumns(), 5);
  EXPECT_NE(layout->findAttribute("Hidden"), nullptr);
  EXPECT_EQ(layout->findColumn("Hidden"), nullptr);
  int32_t offset = 7, length = 7, type = 7;
  EXPECT_FALSE(layout->columnInfo("Hidden", &offset, &length, &type));
  EXPECT_EQ(offset, 7);  // untouched
  EXPECT_TRUE(layout->columnInfo("Big8", &offset, &length, &type));
  EXPECT_EQ(offset, 52);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(type, 7);
  // "TRUE" is not "true".
  EXPECT_FALSE(getAttributeGroupMeta("Empty")->isPureEvent());
  AttributeGroupMeta* odd = getAttributeGroupMeta("Odd");
  EXPECT_TRUE(odd->isPureEvent());
  EXPECT_STREQ(odd->getSubnodeType(), "XDS");
  EXPECT_EQ(odd->getReceiveRequests(), std::vector<std::string>{"SITNAME"});
}

TEST_F(Runtime, RowsAreWrittenAtTheLayoutsOffsetsAndHeaderColumnsFollowTheFlags) {
  load(std::string(kLayoutDefinition).replace(std::string(kLayoutDefinition).rfind("</agent>"), 8, R"(
  <metadata><ag name="Header" table="KXDHEAD">
    <attr name="INSTNAME" type="1" size="12"/><attr name="VALUE" type="0" size="4"/></ag></metadata>
  <test_query name="Layout">
    <metric name="Text10" type="STRING_DATA" key="true" visible="true" size="10"/>
    <metric name="Int4" type="NUMERIC_DATA" visible="true"/>
    <metric name="Short2" type="NUMERIC_DATA" visible="true"/>
    <metric name="Hidden" type="NUMERIC_DATA"/>
    <metric name="Big8" type="NUMERIC_64BIT_DATA" visible="true"/>
  </test_query>
  <test_query name="Header" instance_name="true" no_timestamp="true">
    <metric name="KEY" type="STRING_DATA" key="true" size="8"/>
    <metric name="VALUE" type="NUMERIC_DATA" visible="true"/>
  </test_query></agent>)"));
  // The layout has no time stamp column: the group leaves it out.
  scripted("Layout")->setTimestampColumn(false);
  scripted("Layout")->push({{{std::string("abc"), -2, 0x10203, 99, int64_t{-5000000000}}}});
  scripted("Header")->push({{{std::string("inst-a"), 5}}});
  uint32_t layout = request("Layout", IntfDemand);
  uint32_t header = request("Header", IntfDemand);
  // Text10 at 32 (blank-padded), 2 blanks, Int4 at 44, Short2 at 48 (low 16 bits), 2
  // zero bytes of alignment, Big8 at 52; the hidden value has no room.
  EXPECT_EQ(hex(handed(layout).at(0)),
            hex(Golden(std::string(R"("Primary:DPHOST:XX" 20*15 "abc" 20*7 0000 feffffff 0302 0000)") +
                       " 000efad5feffffff")));
  // No time stamp, the instance name in column 1.
  EXPECT_EQ(hex(handed(header).at(0)), hex(Golden(R"("Primary:DPHOST:XX" 20*15 "inst-a" 20*6 05000000)")));
}

TEST_F(Runtime, DispatcherHandsElementsToRegisteredParsersOnly) {
  setInstanceName("inst1");
  load(R"(<wrapper><unknown><appl name="KXDAGENT" service="svc" affinity="%x" internalAgentVersion="5"/></unknown>
    <repeatable_section name="DB"/><repeatable_section name="DB"/>
    <repeatable_section name="Q"><repeatable_section name="inner"/></repeatable_section>
    <perf_object_enum_list><perf_object_enum enumeration="NO_DATA" error_code="61"/><other enumeration="X"/>
    <repeatable_section name="notme"/></perf_object_enum_list></wrapper>)");
  const ApplicationSettings& a = applicationSettings();
  EXPECT_EQ(a.name, "KXDAGENT");
  EXPECT_STREQ(getProductCode(), "KXD");
  EXPECT_STREQ(getTwoCharProductCode(), "XD");
  EXPECT_EQ(a.service, "svc_inst1");
  EXPECT_STREQ(getInternalAgentVersion(), "5");
  EXPECT_STREQ(applicationRecord().instance_name, "inst1");
  EXPECT_STREQ(BSS1_GetEnv("VEXO_SUBSYSTEM_ID", ""), "inst1");
  auto product = getConfigurationProperty(kProductCodeProperty);
  ASSERT_TRUE(product.has_value());
  EXPECT_EQ(*product, "KXD");
  setInstanceName(nullptr);
  // An element inside a registered element goes to the outer element's parser: the
  // section list takes a nested section, the enumeration list ignores one.
  EXPECT_EQ(repeatableSections(), (std::vector<std::string>{"DB", "DB", "Q", "inner"}));
  EXPECT_TRUE(ZJClientClass::isAgentPerfObjEnum("NO_DATA"));
  EXPECT_FALSE(ZJClientClass::isAgentPerfObjEnum("X"));
}

TEST_F(Runtime, DefinitionFileIsReadAndBadXmlIsAFatalError) {
  EXPECT_FALSE(initFromFile("/nonexistent/agent.xml"));
  EXPECT_FALSE(initFromFile(nullptr));
  std::filesystem::path file = std::filesystem::temp_directory_path() / ("dp_def_" + std::to_string(getpid()) + ".xml");
  std::ofstream(file) << kLayoutDefinition;
  EXPECT_TRUE(initFromFile(file.c_str()));
  std::filesystem::remove(file);
  EXPECT_NE(getAttributeGroupMeta("Layout"), nullptr);

  // The elements before the error are handled; the error is recorded, not fatal, here.
  ConfigXMLParser dispatcher;
  parseAgentDefinition("<a><metadata><ag name=\"Cut\" table=\"KXDCUT\"><attr name=\"x\" type=\"0\" size=\"4\"/>",
                       &dispatcher);
  EXPECT_NE(dispatcher.fatalMessage(), "");
  EXPECT_NE(getAttributeGroupMeta("Cut"), nullptr);
}

// A fatal XML error does not end the process: the trace says where, what came before it
// stays, the element it fell in is refused.
TEST_F(Runtime, FatalXmlErrorRefusesTheRestAndTheProcessGoesOn) {
  qtest::TraceCapture trace;
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("dp_bad_" + std::to_string(getpid()) + ".xml");
  std::ofstream(file)
      << "<agent>\n<metadata>\n"
         "<ag name=\"Kept\" table=\"KXDKEPT\"><attr name=\"x\" type=\"0\" size=\"4\"/></ag>\n"
         "</metadata>\n<filter><expr></filter>\n</agent>\n";
  EXPECT_TRUE(initFromFile(file.c_str()));
  std::filesystem::remove(file);
  EXPECT_NE(getAttributeGroupMeta("Kept"), nullptr);
  EXPECT_TRUE(trace.Has("Fatal XML error: Mismatched end tag found: filter != expr"));
  EXPECT_TRUE(trace.Has(file.string() + " is refused from line 5 on"));
}

TEST_F(Runtime, ColumnInfoDescribesVisibleColumns) {
  load(kLayoutDefinition);
  GenericAgentManager manager_object("KXDAGENT", "KXDNOREG", getAttributeGroupMeta("Layout"), nullptr);
  StartDetail d;
  d.detail.sampleType = IntfDemand;
  d.instructions = std::make_unique<char[]>(1);
  ContextInfo context{1, 0};
  auto* request = new HarnessRequest(std::move(d), &context, &manager_object);
  struct Case {
    int index;
    int status;
    const char* name;
    int16_t offset, length;
    IntfDtype type;
  };
  const Case cases[] = {
      {0, 0, "ORIGINNODE", 0, 32, IntfUtf8}, {1, 0, "Text10", 32, 10, IntfUtf8}, {2, 0, "Int4", 44, 4, IntfLong},
      {3, 0, "Short2", 48, 2, IntfShort},    {4, 0, "Big8", 52, 8, IntfUser},    {5, kBadColumnStatus, nullptr, 0, 0, 0},
      {-1, kBadColumnStatus, nullptr, 0, 0, 0},
  };
  EXPECT_EQ(request->NumColumns(), 5);
  for (const Case& c : cases) {
    ColumnInfo info{};
    EXPECT_EQ(request->GetColumnInfo(&info, c.index), c.status) << c.index;
    if (c.status != 0) continue;
    EXPECT_STREQ(info.name, c.name);
    EXPECT_EQ(info.offset, c.offset) << c.name;
    EXPECT_EQ(info.length, c.length) << c.name;
    EXPECT_EQ(info.type, c.type) << c.name;
  }
  EXPECT_EQ(frameworkColumnType(2, 8), IntfChar);
  // A request whose table has no metadata describes no columns.
  GenericAgentManager bare("KXDAGENT", "KXDBARE", nullptr, nullptr);
  StartDetail d2;
  d2.detail.sampleType = IntfDemand;
  d2.instructions = std::make_unique<char[]>(1);
  auto* orphan = new HarnessRequest(std::move(d2), &context, &bare);
  ColumnInfo info{};
  EXPECT_EQ(orphan->NumColumns(), 0);
  EXPECT_EQ(orphan->GetColumnInfo(&info, 0), kBadColumnStatus);
  EXPECT_EQ(orphan->ColumnIsException(nullptr, "X", IntfEQ, "1"), 0);
  discard(request);
  discard(orphan);
}

TEST_F(Runtime, ThresholdsCompareTextAnd32And64BitColumns) {
  load(R"(<a><appl name="KXDAGENT"/><metadata><ag name="Thresh" table="KXDTHR">
      <attr name="NAME" type="1" size="8"/><attr name="SMALL" type="0" size="2"/>
      <attr name="VALUE" type="0" size="4"/><attr name="BIG" type="7" size="8"/></ag></metadata></a>)");
  GenericAgentManager table("KXDAGENT", "KXDTHR2", getAttributeGroupMeta("Thresh"), nullptr);
  StartDetail d;
  d.detail.sampleType = IntfDemand;
  d.instructions = std::make_unique<char[]>(1);
  ContextInfo context{1, 0};
  auto* request = new HarnessRequest(std::move(d), &context, &table);
  // ORIGINNODE 0-32, NAME 32-40, SMALL 40-42, VALUE 44-48, BIG 48-56.
  std::vector<uint8_t> row = Golden(R"("node" 20*28 "disk1" 20*3 f6ff 0000 2a000000 00f2052a01000000)");
  ASSERT_EQ(row.size(), 56u);
  char* r = reinterpret_cast<char*>(row.data());
  struct Case {
    const char* column;
    _IntfOper op;
    const char* value;
    int met;
  };
  const Case cases[] = {
      {"NAME", IntfEQ, "disk1", 1},         {"NAME", IntfNE, "disk1", 0},
      {"NAME", IntfGT, "disk0", 1},         {"SMALL", IntfEQ, "-10", 1},
      {"SMALL", IntfLT, "0", 1},            {"VALUE", IntfEQ, "42", 1},
      {"VALUE", IntfGE, "43", 0},           {"BIG", IntfGT, "3000000000", 1},
      {"BIG", IntfEQ, "5000000000", 1},     {"BIG", IntfLT, "2147483647", 0},
      {"BIG", IntfEQ, "2147483647", 0},     {"BIG", IntfEQ, "abc", 0},
      {"MISSING", IntfEQ, "1", 0},          {"ORIGINNODE", IntfEQ, "node", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(request->ColumnIsException(r, c.column, c.op, c.value), c.met)
        << c.column << " " << c.op << " " << c.value;
  EXPECT_EQ(request->ColumnIsException(r, nullptr, IntfEQ, "1"), 0);
  discard(request);
}

TEST(RowWriters, WriteAtTheOffsetInTheColumnsLength) {
  struct Case {
    const char* label;
    AttributeDescription column;
    std::function<void(char*, const AttributeDescription&)> write;
    const char* golden;  // the 12-byte buffer afterwards, starting as 11 bytes
  };
  auto text = [](const char* t, bool convert) {
    return [t, convert](char* b, const AttributeDescription& a) { ZJClientClass::putString(b, a, t, convert); };
  };
  auto i32 = [](int32_t v) { return [v](char* b, const AttributeDescription& a) { ZJClientClass::putInt(b, a, v); }; };
  auto i64 = [](int64_t v) { return [v](char* b, const AttributeDescription& a) { ZJClientClass::putInt64(b, a, v); }; };
  const Case cases[] = {
      {"cut text", {"T", {}, 1, 4, 2}, text("ABCDEFGH", false), R"(11 11 "ABCD" 11*6)"},
      {"padded text", {"T", {}, 1, 4, 2}, text("AB", true), R"(11 11 "AB" 20 20 11*6)"},
      {"hidden column", {"T", {}, 1, 4, -1}, text("AB", false), "11*12"},
      {"wrong type still written", {"T", {}, 0, 4, 0}, text("xy", false), R"("xy" 20 20 11*8)"},
      {"int clamps into type 3", {"N", {}, 3, 4, 4}, i64(5000000000), "11*4 ffffff7f 11*4"},
      {"int64 into type 7", {"N", {}, 7, 8, 4}, i64(5000000000), "11*4 00f2052a01000000"},
      {"minus one into type 6", {"N", {}, 6, 8, 0}, i32(-1), "ff*8 11*4"},
      {"short takes the low bits", {"N", {}, 0, 2, 2}, i32(0x12345), "11 11 4523 11*8"},
      {"int below the minimum", {"N", {}, 0, 4, 8}, i64(-5000000000), "11*8 00000080"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(12, 0x11);
    c.write(reinterpret_cast<char*>(buffer.data()), c.column);
    EXPECT_EQ(hex(buffer), hex(Golden(c.golden))) << c.label;
  }
  UTF8String euro;
  euro.initFromUTF8String("a\xE2\x82\xAC");  // four bytes, the last three one character
  std::vector<uint8_t> buffer(4, 0x11);
  ZJClientClass::putString(reinterpret_cast<char*>(buffer.data()), AttributeDescription{"U", {}, 1, 3, 0}, euro);
  EXPECT_EQ(hex(buffer), hex(Golden(R"("a" 20 20 11)"))) << "a character is never split";
}

class Listed : public ResultsManager {
 public:
  using ResultsManager::ResultsManager;
  void internalCollectData(void*) override {}
  void printResults() override {}
  const char* getPerfObjectName() override { return "x"; }
  int32_t getPerfObjectStatus() override { return 0; }
  int32_t getPerfErrorCode() override { return 0; }
};

TEST(QueryClassList, FindsTheNewestOfANameAndForgetsItOnRemoval) {
  Listed a("APP", "Same", 1), b("APP", "Same", 2), c("APP", "Other", 3);
  ZJClientClassList list;
  list.addClientClass(&a);
  list.addClientClass(&b);
  list.addClientClass(&c);
  EXPECT_EQ(list.getClientClass("Same"), &b);
  list.removeClientClass(&b);
  EXPECT_EQ(list.getClientClass("Same"), nullptr);
  list.removeClientClass(nullptr);
  std::vector<const ZJClientClass*> order;
  for (ListCursor cur = list.getClientClassCursor(); cur.hasMoreElements(); cur.setToNext())
    order.push_back(static_cast<ZJClientClass*>(cur.getCurrentElement()));
  EXPECT_EQ(order, (std::vector<const ZJClientClass*>{&a, &c}));
}

TEST(QueryClassSettings, CacheTimeToLiveAndRefreshIntervalAreReadAtConstruction) {
  struct Case {
    const char* ttl;
    int32_t expected;
  };
  // Numbers below 1 are held to 1; text that is no number is refused and keeps 30.
  const Case cases[] = {{"0", 1}, {"-5", 1}, {"1", 1}, {"2", 2}, {"abc", 30}};
  for (const Case& c : cases) {
    BSS1_PutEnv((std::string("GNX_DP_CACHE_TTL=") + c.ttl).c_str());
    Listed q("APP", "Ttl", 1);
    EXPECT_EQ(q.getCacheTimeToLive(), c.expected) << c.ttl;
  }
  BSS1_PutEnv("GNX_Disk_Usage_REFRESH_INTERVAL=90");
  EXPECT_EQ(Listed("APP", "Disk_Usage", 1).getRefreshInterval(), 90);
  EXPECT_EQ(Listed("APP", "DISK_USAGE", 1).getRefreshInterval(), 0) << "the group name keeps its case";
}

TEST(QueryClassTimings, CacheExpiryAndRunningAverageFollowTheClock) {
  ManualClock clock;
  clock.set(1000);
  Listed q("APP", "Timed", 1);
  q.setClock(&clock);
  EXPECT_EQ(q.getCacheTimeToLive(), 30);
  EXPECT_TRUE(q.isExpired());  // never collected
  q.updateStartTime();
  clock.advance(2);
  q.updateLastTime();
  clock.advance(29);
  EXPECT_FALSE(q.isExpired());
  clock.advance(1);
  EXPECT_TRUE(q.isExpired());
  q.updateStartTime();
  clock.advance(4);
  q.updateLastTime();
  CollectionStatistics s = q.getCollectionStatistics();
  EXPECT_EQ(s.collections, 2);
  EXPECT_DOUBLE_EQ(s.last_duration, 4.0);
  EXPECT_DOUBLE_EQ(s.average_duration, 3.0);
  // A subnode copy shares names and metrics and keeps its own timings.
  auto* metric = new Metric();
  metric->setPortavaName("M");
  q.addMetric(metric);
  {
    Listed copy(q, "sub1");
    EXPECT_STREQ(copy.getSubnodeKey(), "sub1");
    EXPECT_EQ(copy.getMetricCount(), 1);
    EXPECT_EQ(copy.getCollectionStatistics().collections, 0);
  }
  EXPECT_STREQ(static_cast<Metric*>(q.getMetricCursor().getCurrentElement())->getName(), "M");
}

// ---- end to end: four tables over two collections ------------------------------------------

constexpr const char* kEndToEnd = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD"/>
  <metadata>
    <ag name="Plain" table="KXDPLAIN">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="VALUE" type="0" size="4"/><attr name="RATIO" type="0" size="4"/>
      <attr name="HALF" type="0" size="4"/><attr name="ADDR" type="1" size="16" hint="1d."/>
    </ag>
    <ag name="Rated" table="KXDRATE">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="BYTES" type="0" size="4"/><attr name="TOTAL" type="7" size="8"/>
    </ag>
    <ag name="Derived" table="KXDDERIV">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="NAME" type="1" size="8"/>
      <attr name="USED" type="0" size="4"/><attr name="SIZE" type="0" size="4"/>
      <attr name="PCT" type="0" size="4"/><attr name="SUM" type="0" size="4"/>
    </ag>
    <ag name="Performance_Object_Status" table="KXDPOS">
      <attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="ATTRGRP" type="1" size="100"/><attr name="OBJNAME" type="1" size="100"/>
      <attr name="OBJTYPE" type="0" size="4"/><attr name="OBJSTTS" type="0" size="4"/>
      <attr name="ERRCODE" type="0" size="4"/><attr name="COLSTRT" type="1" size="16"/>
      <attr name="COLFINI" type="1" size="16"/><attr name="COLDURA" type="0" size="4"/>
      <attr name="COLAVGD" type="0" size="4"/><attr name="REFRINT" type="0" size="4"/>
      <attr name="NUMCOLL" type="0" size="4"/><attr name="CACHEHT" type="0" size="4"/>
      <attr name="CACHEMS" type="0" size="4"/><attr name="CACHPCT" type="0" size="4"/>
      <attr name="INTSKIP" type="0" size="4"/>
    </ag>
  </metadata>
  <test_query name="Plain">
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="VALUE" type="NUMERIC_DATA" visible="true"/>
    <metric name="RATIO" type="NUMERIC_DATA" visible="true" scale="2"/>
    <metric name="HALF" type="NUMERIC_DATA" visible="true"/>
    <metric name="ADDR" type="STRING_DATA" visible="true" size="16"/>
  </test_query>
  <test_query name="Rated">
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="BYTES" type="RATE_DATA" counter="true" visible="true"/>
    <metric name="TOTAL" type="DELTA_64BIT_DATA" visible="true"/>
  </test_query>
  <test_query name="Derived">
    <metric name="NAME" type="STRING_DATA" key="true" visible="true" size="8"/>
    <metric name="USED" type="NUMERIC_DATA" visible="true"/>
    <metric name="SIZE" type="NUMERIC_DATA" visible="true"/>
    <metric name="PCT" type="NUMERIC_DATA" visible="true" arg1="USED" op="%" arg2="SIZE"/>
    <metric name="SUM" type="NUMERIC_DATA" visible="true" formula="USED + SIZE"/>
  </test_query>
</agent>)";

// The origin node column as every row starts.
constexpr const char* kOrigin = R"("Primary:DPHOST:XX" 20*15)";

TEST_F(Runtime, TwoCollectionsSixtySecondsApartGiveTheGoldenRowsOfEveryTable) {
  ASSERT_STREQ(Novem_GetOriginnode(), "Primary:DPHOST:XX");
  load(kEndToEnd);
  scripted("Plain")->push({{{std::string("disk1"), 7, 12.34, 2.5, std::string("0x0a010203")}},
                           {{std::string("disk2"), -3, -12.34, -2.5, std::string("")}}});
  scripted("Rated")->push({{{std::string("eth0"), 100, int64_t{1000}}}});
  scripted("Rated")->push({{{std::string("eth0"), 700, int64_t{3000001000}}}});
  scripted("Derived")->push({{{std::string("vol1"), 2, 3}}});
  scripted("Derived")->push({{{std::string("vol1"), 1, 3}}});

  const std::string t1 = R"("1260616140509000")", t2 = R"("1260616140609000")";
  auto statusRow = [&](const char* group, const std::string& stamp, const char* collections,
                       const char* misses) {
    size_t pad = 100 - std::strlen(group);
    return std::string(kOrigin) + stamp + " \"" + group + "\" 20*" + std::to_string(pad) +
           R"( "scripted" 20*92 63000000 00000000 00000000 )" + stamp + " " + stamp +
           " 00000000 00000000 00000000 " + collections + " 00000000 " + misses + " 00000000 00000000";
  };
  struct Expected {
    const char* group;
    std::vector<std::string> rows;
  };
  const std::vector<Expected> first = {
      {"Plain",
       {std::string(kOrigin) + t1 + R"("disk1" 20*3 07000000 d2040000 03000000 "10.1.2.3" 20*8)",
        std::string(kOrigin) + t1 + R"("disk2" 20*3 fdffffff 2efbffff fdffffff 20*16)"}},
      // The first sample of a rate or delta is compared with itself.
      {"Rated", {std::string(kOrigin) + t1 + R"("eth0" 20*4 00000000 0000000000000000)"}},
      {"Derived", {std::string(kOrigin) + t1 + R"("vol1" 20*4 02000000 03000000 43000000 05000000)"}},
      {"Performance_Object_Status",
       {statusRow("Plain", t1, "01000000", "01000000"), statusRow("Rated", t1, "01000000", "01000000"),
        statusRow("Derived", t1, "01000000", "01000000")}},
  };
  const std::vector<Expected> second = {
      {"Plain",
       {std::string(kOrigin) + t2 + R"("disk1" 20*3 07000000 d2040000 03000000 "10.1.2.3" 20*8)",
        std::string(kOrigin) + t2 + R"("disk2" 20*3 fdffffff 2efbffff fdffffff 20*16)"}},
      // 600 more in 60 seconds; a 64-bit delta of three billion.
      {"Rated", {std::string(kOrigin) + t2 + R"("eth0" 20*4 0a000000 005ed0b200000000)"}},
      {"Derived", {std::string(kOrigin) + t2 + R"("vol1" 20*4 01000000 03000000 21000000 04000000)"}},
      {"Performance_Object_Status",
       {statusRow("Plain", t2, "02000000", "02000000"), statusRow("Rated", t2, "02000000", "02000000"),
        statusRow("Derived", t2, "02000000", "02000000")}},
  };
  for (const auto* collection : {&first, &second}) {
    for (const Expected& e : *collection) {
      uint32_t id = request(e.group, IntfDemand);
      std::vector<std::vector<uint8_t>> rows = handed(id);
      ASSERT_EQ(rows.size(), e.rows.size()) << e.group;
      for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<uint8_t> golden = Golden(e.rows[i]);
        EXPECT_EQ(static_cast<int32_t>(golden.size()), getAttributeGroupMeta(e.group)->getRowSize()) << e.group;
        EXPECT_EQ(hex(rows[i]), hex(golden)) << e.group << " row " << i;
      }
      EXPECT_EQ(server->sentRows(id), rows) << e.group << ": every handed row was sent";
    }
    clock.advance(60);
  }
}

TEST_F(Runtime, StatusTablesReportNeverCollectedClassesAndOwnGroups) {
  load(R"(<a><appl name="KXDAGENT"/><metadata>
    <ag name="Disk_Performance_Object_Status" table="KXDDPOS">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="ATTRGRP" type="1" size="100"/>
      <attr name="ERRCODE" type="0" size="4"/><attr name="COLSTRT" type="1" size="16"/>
      <attr name="COLAVGD" type="0" size="4"/><attr name="CACHPCT" type="0" size="4"/>
    </ag></metadata>
    <test_query name="Never"><metric name="A" type="NUMERIC_DATA" visible="true"/></test_query></a>)");
  auto* status = dynamic_cast<PerfObjectStatus*>(globalQueryClassList().getClientClass("Disk_Performance_Object_Status"));
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(status->getApplicationName(), "QXB");
  EXPECT_FALSE(status->getUseThreadPool());
  EXPECT_EQ(status->getMetricCount(), 5);  // no Intervals_Skipped and the others the table lacks
  scripted("Never")->error = SUBNODE_UNAVAILABLE;
  // Hits and misses as three cached requests and one collection leave them.
  for (int i = 0; i < 3; ++i) scripted("Never")->incrementCacheHits();
  scripted("Never")->incrementCacheMisses();
  uint32_t id = request("Disk_Performance_Object_Status", IntfDemand);
  // Never collected: the time stamps of 1 January 1970 and the unset average of -1 second.
  EXPECT_EQ(hex(handed(id).at(0)),
            hex(Golden(std::string(kOrigin) + R"("1260616140509000" "Never" 20*95 21000000 "0700101000000000"
                                                 9cffffff 4c1d0000)")));
  EXPECT_EQ(handed(id).size(), 1u);  // the status table reports no row of its own
  uint32_t again = request("Disk_Performance_Object_Status", IntfDemand);
  EXPECT_EQ(handed(again).size(), 1u);
  EXPECT_EQ(status->getCollectionStatistics().collections, 2) << "the status table never serves its cache";
  EXPECT_STREQ(perfErrorCodeName(33), "SUBNODE_UNAVAILABLE");
  EXPECT_STREQ(perfErrorCodeName(59), "FORMAT_FILE_SYNTAX_ERROR");
  EXPECT_EQ(perfErrorCodeName(60), nullptr);
}

}  // namespace
}  // namespace dptest

namespace dptest {
namespace {

TEST_F(Runtime, CollectDataJobMarksItsClassQueuedUntilItHasCollected) {
  load(R"(<agent><appl name="KXDAGENT"/><metadata><ag name="Job" table="KXDJOB">
    <attr name="VALUE" type="0" size="4"/></ag></metadata>
  <test_query name="Job"><metric name="VALUE" type="NUMERIC_DATA" key="true" visible="true"/></test_query>
  </agent>)");
  ScriptedQueryClass* query = scripted("Job");
  ASSERT_NE(query, nullptr);
  query->push({{{1}}});
  struct Case {
    bool if_needed;
    int collections;  // after the job
  };
  // The second job finds the rows of the first still fresh and collects nothing.
  const Case cases[] = {{false, 1}, {true, 1}, {false, 2}};
  for (const Case& c : cases) {
    gnxhost::CollectDataJob job(query, "req");
    job.setIfNeeded(c.if_needed);
    job.setTimeOnQueue(1, 0);
    EXPECT_TRUE(query->isOnThreadPoolQueue());
    job.execute();
    EXPECT_FALSE(query->isOnThreadPoolQueue());
    EXPECT_EQ(c.collections, query->collections()) << c.if_needed;
  }
}

constexpr const char* kRefreshDefinition = R"(<agent><appl name="KXDAGENT"/><metadata>
  <ag name="Sixty" table="KXDSIXTY"><attr name="VALUE" type="0" size="4"/></ag>
  <ag name="Ninety" table="KXDNINETY"><attr name="VALUE" type="0" size="4"/></ag>
  <ag name="Never" table="KXDNEVER"><attr name="VALUE" type="0" size="4"/></ag>
  <ag name="Barred" table="KXDBARRED"><attr name="VALUE" type="0" size="4"/></ag></metadata>
  <test_query name="Sixty"><metric name="VALUE" type="NUMERIC_DATA" key="true" visible="true"/></test_query>
  <test_query name="Ninety"><metric name="VALUE" type="NUMERIC_DATA" key="true" visible="true"/></test_query>
  <test_query name="Never"><metric name="VALUE" type="NUMERIC_DATA" key="true" visible="true"/></test_query>
  <test_query name="Barred"><metric name="VALUE" type="NUMERIC_DATA" key="true" visible="true"/></test_query>
  </agent>)";

TEST_F(Runtime, RefreshKeepsEachGroupsCadenceAndSkipsAQueuedOne) {
  load(kRefreshDefinition);
  std::vector<ScriptedQueryClass*> classes;
  for (const char* group : {"Sixty", "Ninety", "Never", "Barred"}) {
    classes.push_back(scripted(group));
    ASSERT_NE(classes.back(), nullptr) << group;
    classes.back()->push({{{1}}});
  }
  classes[0]->setRefreshInterval(60);
  classes[1]->setRefreshInterval(90);
  classes[2]->setRefreshInterval(0);  // and no default: never refreshed
  classes[3]->setRefreshInterval(30);
  classes[3]->setUseThreadPool(false);
  const int64_t start = clock.now().seconds;
  RefreshThread refresh(0, {classes.begin(), classes.end()}, clock, nullptr, std::nullopt);
  ASSERT_EQ(2u, refresh.queue().size());

  std::vector<std::pair<int64_t, std::string>> collected;
  int seen[2] = {0, 0};
  for (int step = 0; step < 6; ++step) {
    ASSERT_TRUE(refresh.runOnce([&](int64_t millis) { clock.advance(millis / 1000); }));
    for (int i = 0; i < 2; ++i) {
      if (classes[i]->collections() == seen[i]) continue;
      seen[i] = classes[i]->collections();
      collected.emplace_back(clock.now().seconds - start, classes[i]->getAttributeGroup());
    }
  }
  EXPECT_EQ(collected, (std::vector<std::pair<int64_t, std::string>>{
                           {60, "Sixty"}, {90, "Ninety"}, {120, "Sixty"}, {180, "Sixty"}, {180, "Ninety"},
                           {240, "Sixty"}}));
  EXPECT_EQ(0, classes[2]->collections());
  EXPECT_EQ(0, classes[3]->collections());

  // A class whose job is still queued is not queued again; its skipped intervals rise.
  classes[0]->setOnThreadPoolQueue(true);
  refresh.startJob(classes[0]);
  refresh.startJob(classes[0]);
  EXPECT_EQ(2, classes[0]->getCollectionStatistics().intervals_skipped);
  EXPECT_EQ(seen[0], classes[0]->collections());
  classes[0]->setOnThreadPoolQueue(false);
}

TEST_F(Runtime, AnInitialDelayOfZeroRefreshesEveryGroupAtOnce) {
  load(kRefreshDefinition);
  ScriptedQueryClass* sixty = scripted("Sixty");
  ScriptedQueryClass* ninety = scripted("Ninety");
  sixty->push({{{1}}});
  ninety->push({{{1}}});
  sixty->setRefreshInterval(60);
  ninety->setRefreshInterval(90);
  const int64_t start = clock.now().seconds;
  gnxhost::ThreadPool pool(2);
  RefreshThread refresh(0, {sixty, ninety}, clock, &pool, 0);
  int slept = 0;
  for (int step = 0; step < 2; ++step) refresh.runOnce([&](int64_t) { ++slept; });
  EXPECT_EQ(0, slept);
  EXPECT_EQ(start, clock.now().seconds);
  EXPECT_TRUE(waitUntil([&] { return sixty->collections() == 1 && ninety->collections() == 1; }));
  // The next ones keep the groups' own intervals.
  ASSERT_EQ(2u, refresh.queue().size());
  EXPECT_EQ(start + 60, refresh.queue()[0].next_refresh);
  EXPECT_EQ(start + 90, refresh.queue()[1].next_refresh);
}

class NoopJob : public ThreadPoolJob {
 public:
  explicit NoopJob(std::atomic<int>* done) : done_(done) {}
  void execute() override { ++*done_; }

 private:
  std::atomic<int>* done_;
};

TEST_F(Runtime, ThreadPoolStatusReportsTheDeclaredColumnsOfThePool) {
  // Only the declared columns (in the order of the table's fixed column list).
  constexpr const char* kDefinition = R"(<a><appl name="KXDAGENT"/><metadata>
    <ag name="Thread_Pool_Status" table="KXDTHPS"><attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="THPSIZE" type="0" size="4"/><attr name="TPAVGAT" type="0" size="4"/>
      <attr name="TPAVJBW" type="0" size="4"/><attr name="TPTJOBS" type="0" size="4"/>
    </ag></metadata></a>)";
  struct Case {
    bool with_pool;
    std::vector<int32_t> values;  // THPSIZE, TPAVGAT, TPTJOBS (the wait is checked apart)
  };
  const Case cases[] = {{false, {-1, -100, -1}}, {true, {2, 100, 1}}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    std::atomic<int> done{0};
    if (c.with_pool) {
      thread_pool = std::make_unique<ThreadPool>(2);
      thread_pool->submitJob(std::make_unique<NoopJob>(&done));
      ASSERT_TRUE(waitUntil([&] { return thread_pool->statistics().total_jobs == 1; }));
    }
    load(kDefinition);
    auto* status = dynamic_cast<ThreadPoolStatus*>(globalQueryClassList().getClientClass("Thread_Pool_Status"));
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->getUseThreadPool());
    EXPECT_EQ(4, status->getMetricCount());
    for (int pass = 0; pass < 2; ++pass) {
      uint32_t id = request("Thread_Pool_Status", IntfDemand);
      std::vector<std::vector<uint8_t>> rows = handed(id);
      ASSERT_EQ(1u, rows.size());
      ASSERT_EQ(64u, rows[0].size()) << hex(rows[0]);
      SCOPED_TRACE(hex(rows[0]));
      int32_t values[4];
      std::memcpy(values, rows[0].data() + 48, sizeof values);
      EXPECT_EQ(c.values[0], values[0]) << c.with_pool;
      EXPECT_EQ(c.values[1], values[1]) << c.with_pool;
      EXPECT_EQ(c.values[2], values[3]) << c.with_pool;
      if (c.with_pool) EXPECT_GE(values[2], 0); else EXPECT_EQ(-100, values[2]);
    }
    EXPECT_EQ(2, status->getCollectionStatistics().collections) << "always collected afresh";
  }
}

}  // namespace
}  // namespace dptest

namespace dptest {
namespace {

constexpr const char* kTakeActionDefinition = R"(<a><appl name="KXDAGENT"/><metadata>
    <ag name="Take_Action_Status" table="KXDTAST" pure="true"><attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="TSKNAME" type="1" size="64"/><attr name="TSKSTAT" type="0" size="4"/>
      <attr name="TSKAPRC" type="0" size="4"/><attr name="TSKMSGE" type="1" size="16"/>
      <attr name="TSKINST" type="1" size="4"/><attr name="TSKOUTP" type="1" size="16"/>
      <attr name="TSKCMND" type="1" size="64"/><attr name="TSKORGN" type="1" size="8"/>
      %SUBNODE%<attr name="TSKID" type="0" size="4"/><attr name="TSKTYPE" type="0" size="4"/>
      <attr name="TSKOWNR" type="1" size="8"/>
    </ag></metadata></a>)";

// The columns of a status row after the origin and the time stamp, by the declared sizes.
struct StatusRow {
  std::string name, message, instance, output, command, node, subnode, owner;
  int32_t status = 0, return_code = 0, id = 0, type = 0;
};

StatusRow decodeStatusRow(const std::vector<uint8_t>& bytes, bool with_subnode) {
  size_t at = 48;  // origin node (32) and time stamp (16)
  auto text = [&](size_t size) {
    std::string t(reinterpret_cast<const char*>(bytes.data()) + at, size);
    at += size;
    t.erase(t.find_last_not_of(std::string(" \0", 2)) + 1);
    return t;
  };
  auto number = [&] {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    at += sizeof v;
    return v;
  };
  StatusRow r;
  r.name = text(64);
  r.status = number();
  r.return_code = number();
  r.message = text(16);
  r.instance = text(4);
  r.output = text(16);
  r.command = text(64);
  r.node = text(8);
  if (with_subnode) r.subnode = text(8);
  r.id = number();
  r.type = number();
  r.owner = text(8);
  EXPECT_EQ(at, bytes.size()) << hex(bytes);
  return r;
}

std::string takeActionDefinition(bool with_subnode) {
  std::string d = kTakeActionDefinition;
  d.replace(d.find("%SUBNODE%"), 9,
            with_subnode ? R"(<attr name="TSKSBND" type="1" size="8"/>)" : "");
  return d;
}

class TakeActionStatusTable : public DataProviderTest {
 protected:
  void SetUp() override {
    DataProviderTest::SetUp();
    setTaskLibrary(&library);
  }
  void TearDown() override {
    DataProviderTest::TearDown();
    library.setTakeActionStatus(nullptr);
    setTaskLibrary(nullptr);
  }
  // Loads the table, starts an event request on it, and runs one action through the
  // task library to the table; returns the rows the request received.
  std::vector<StatusRow> act(bool with_subnode, const char* command, const char* subnode_key) {
    load(takeActionDefinition(with_subnode));
    uint32_t id = start("Take_Action_Status", IntfEvent);
    EXPECT_TRUE(
        waitUntil([&] { return manager("Take_Action_Status")->EventList()->NumEntries() == 1; }));
    TaskResult result = library.executeTaskRequest(command, "node1", subnode_key, "ops");
    library.sendTaskResult(command, result, library.nextActionId(), "node1", subnode_key, "SIT1");
    std::vector<StatusRow> rows;
    for (const HandedRow& row : recorder().rowsOf(id))
      rows.push_back(decodeStatusRow(row.bytes, with_subnode));
    return rows;
  }
  TaskLibrary library;
};

TEST_F(TakeActionStatusTable, IsAPureEventTableOfTheDeclaredColumnsGivenToTheTaskLibrary) {
  load(takeActionDefinition(false));
  auto* status =
      dynamic_cast<TakeActionStatus*>(globalQueryClassList().getClientClass("Take_Action_Status"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isPureEventBased());
  EXPECT_FALSE(status->getUseThreadPool());
  EXPECT_EQ(status->getMetricCount(), 11) << "Action_Subnode is left out without its column";
  EXPECT_EQ(status->getPerfObjectStatus(), 0);
  EXPECT_EQ(status->getPerfErrorCode(), 0);
  status->collectData(nullptr);
  EXPECT_EQ(status->getResultInstanceCount(), 0) << "an event table never collects";
}

TEST_F(TakeActionStatusTable, AnActionGivesOneRowPerOutputLine) {
  std::vector<StatusRow> rows =
      act(true, R"(/bin/sh -c "echo first; echo second; exit 3")", nullptr);
  ASSERT_EQ(rows.size(), 2u);
  const char* outputs[] = {"first", "second"};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const StatusRow& r = rows[i];
    EXPECT_EQ(r.name, R"(/bin/sh -c "echo first; echo second; exit 3")");
    EXPECT_EQ(r.command, r.name);
    EXPECT_EQ(r.instance, std::to_string(i + 1));
    EXPECT_EQ(r.output, outputs[i]);
    EXPECT_EQ(r.node, "node1");
    EXPECT_EQ(r.subnode, "No value") << "an action on the agent's own node";
    EXPECT_EQ(r.owner, "SIT1");
    EXPECT_EQ(r.id, 1);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.return_code, 3);
  }
}

TEST_F(TakeActionStatusTable, AQuietActionGivesOneEmptyRow) {
  struct Case {
    bool with_subnode;
    const char* subnode_key;
    const char* shown;
  };
  const Case cases[] = {{true, "SN:A", "SN:A"}, {false, "SN:A", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with_subnode);
    TearDown();
    SetUp();
    std::vector<StatusRow> rows = act(c.with_subnode, "/bin/true", c.subnode_key);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].instance, "");
    EXPECT_EQ(rows[0].output, "");
    EXPECT_EQ(rows[0].status, 0);
    EXPECT_EQ(rows[0].subnode, c.shown);
  }
}

}  // namespace
}  // namespace dptest
