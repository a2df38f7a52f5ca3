// Samples over hand-laid snapshots: descriptions, names to indexes, instances kept from
// snapshot to snapshot, rows and their reserved columns, raw items and the trigger log.
#include "src/sample.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "qfn/bytes.h"
#include "qtest/case_directory.h"
#include "src/counter_types.h"
#include "src/trigger_log.h"
#include "tests/perf_fixture.h"

namespace qwdc {
namespace {

using testing::FixtureBlock;
using testing::FixtureInstance;
using testing::FixtureObject;
using testing::FixtureRegistry;

// The Windows performance registry gives names even indexes and help texts odd ones, hence the
// steps of two.
constexpr uint32_t kWidget = 2, kRate = 4, kHex = 6, kRaw = 8, kBusy = 10;

// A machine with one object, "Widget", and its counters.
class Machine {
 public:
  Machine() {
    registry_.lastCounter = 20;
    registry_.lastHelp = 21;
    registry_.names = testing::NamesText(
        {{kWidget, u"Widget"}, {kRate, u"Rate"}, {kHex, u"Hex"}, {kRaw, u"Raw"}, {kBusy, u"Busy"}});
    names_ = std::make_unique<CPerfName>(nullptr, registry_);
    snap_ = std::make_unique<Perfsnap>(*names_, nullptr, 4096, 4096, registry_);
    list_ = std::make_unique<CPerfObjectList>(*names_);
  }

  // Takes the block as the next snapshot, merges it into the list and feeds the sample.
  void Feed(const FixtureBlock& block, CSample* sample) {
    registry_.answers.push_back({testing::LayBlock(block), 0});
    // A fatal assertion needs a function returning void, and on failure it leaves Feed only: the
    // calling test goes on.
    ASSERT_TRUE(snap_->Snapshot("Global"));
    list_->Build(*snap_);
    // A null sample fills the list alone. The tests do this first because ConvertNamesToNumbers
    // looks names up in that list, and the sample then still counts as never processed.
    if (!sample) return;
    // A block that has no object with the sample's index leads to no Process call at all.
    PerfObjectIterator objects(*snap_);
    for (auto object = objects.First(); object; object = objects.Next())
      if (object->index() == sample->ObjectIndexForQuerying()) sample->Process(*object, *snap_);
  }

  CPerfObjectList& list() { return *list_; }
  CPerfName& names() { return *names_; }

 private:
  // Declared first because the other members are built on it: Snapshot takes its answers from
  // here, and destruction runs in reverse order.
  FixtureRegistry registry_;
  std::unique_ptr<CPerfName> names_;
  std::unique_ptr<Perfsnap> snap_;
  std::unique_ptr<CPerfObjectList> list_;
};

FixtureObject Widget(std::vector<testing::FixtureCounter> counters,
                     std::vector<FixtureInstance> instances) {
  FixtureObject object{kWidget, std::move(counters), std::move(instances)};
  return object;
}

// Rates of PERF_COUNTER_COUNTER are expected on the scale of 10000000 perfTime ticks to a second;
// perfTime100ns counts units of 100 nanoseconds.
FixtureBlock Block(FixtureObject object, int64_t perfTime, int64_t perfTime100ns = 0) {
  FixtureBlock block;
  block.objects.push_back(std::move(object));
  block.perfTime = perfTime;
  block.perfTime100ns = perfTime100ns;
  return block;
}

// The eight texts are: counters and object, row size with column lengths, offsets, scales, column
// types, then the names, lengths and offsets of the extra columns. Those a test leaves out at the
// end become null.
HRESULT Describe(CSample* sample, std::vector<const char*> texts) {
  texts.resize(8, nullptr);
  return sample->ProcessRawSampleDescription(texts.data());
}

int32_t Int32At(const std::vector<uint8_t>& rows, size_t at) {
  return static_cast<int32_t>(qfn::LoadLE32(rows.data() + at));
}
double DoubleAt(const std::vector<uint8_t>& rows, size_t at) {
  double value;
  std::memcpy(&value, rows.data() + at, sizeof(value));
  return value;
}

// The 0xEE filling makes bytes that WriteRows did not touch visible. The buffer holds exactly the
// rows of the current instances, so it must be made anew after each Feed.
std::vector<uint8_t> Rows(CSample* sample, uint32_t sampleNumber = 1) {
  std::vector<uint8_t> rows(sample->InstanceCount() * static_cast<size_t>(sample->rowSize()), 0xEE);
  EXPECT_EQ(sample->WriteRows(rows.data(), rows.size(), sampleNumber), rows.size());
  return rows;
}

TEST(Sample, RateFrom100To350In2AndAHalfSecondsIs100) {
  Machine machine;
  machine.Feed(Block(Widget({{kRate, PERF_COUNTER_COUNTER, 4}}, {{u"a", {100}}}), 10000000),
               nullptr);
  CSample sample(0);
  // One counter, Rate, of the object Widget; a row of 4 bytes with one column of 4 bytes at offset
  // 0, scale 1 and type 5, read back as a 32 bit integer.
  ASSERT_EQ(Describe(&sample, {"1 0 1 Widget(1 Rate)", "4 4", "0", "1", "5"}), S_OK);
  ASSERT_EQ(sample.ConvertNamesToNumbers(machine.list(), machine.names()), S_OK);
  EXPECT_EQ(sample.objectIndexText(), u"2");
  EXPECT_TRUE(sample.ready());
  // The earlier block went to the list alone, so this is the sample's first one and becomes the
  // base of the rate.
  machine.Feed(Block(Widget({{kRate, PERF_COUNTER_COUNTER, 4}}, {{u"a", {100}}}), 10000000),
               &sample);
  EXPECT_EQ(Int32At(Rows(&sample), 0), 0);  // the first processing gives no rate
  machine.Feed(Block(Widget({{kRate, PERF_COUNTER_COUNTER, 4}}, {{u"a", {350}}}), 35000000),
               &sample);
  // The count grew by 350 - 100 = 250 while perfTime grew by 25000000 ticks, or 2.5 seconds: 250 /
  // 2.5 = 100.
  EXPECT_EQ(Int32At(Rows(&sample), 0), 100);
}

TEST(Sample, MarkersPercentagesAndTextColumns) {
  Machine machine;
  // Hex and Raw hold the same 32 set bits, so a difference between their columns comes from the
  // counter type alone.
  auto object = [](uint64_t busy) {
    return Widget({{kHex, PERF_COUNTER_RAWCOUNT_HEX, 4},
                   {kRaw, PERF_COUNTER_RAWCOUNT, 4},
                   {kBusy, PERF_100NSEC_TIMER_INV, 8}},
                  {{u"_Total", {4294967295u, 4294967295u, busy}}});
  };
  machine.Feed(Block(object(0), 1, 1000000000), nullptr);
  CSample sample(0);
  // The row has three doubles at 0, 8 and 16, a text in bytes 24 to 31 and a number in 36 to 43;
  // bytes 32 to 35 belong to no column. Hex and Raw are named twice to be shown in a second column
  // type.
  ASSERT_EQ(Describe(&sample, {"5 0 1 Widget(5 Hex,Raw,Busy,Hex,Raw)", "44 8 8 8 8 8",
                               "0 8 16 24 36", "1 1 1 1 1", "100 100 100 3 2"}),
            S_OK);
  ASSERT_EQ(sample.ConvertNamesToNumbers(machine.list(), machine.names()), S_OK);
  machine.Feed(Block(object(0), 2, 1000000000), &sample);
  // The busy time grew by more than the time that passed.
  machine.Feed(Block(object(5000), 3, 1000001000), &sample);
  std::vector<uint8_t> rows = Rows(&sample);
  EXPECT_DOUBLE_EQ(DoubleAt(rows, 0), 4294967295.0);
  // A plain raw count with all 32 bits set becomes the marker -1.5, where the hex type above keeps
  // the unsigned number.
  EXPECT_DOUBLE_EQ(DoubleAt(rows, 8), -1.5);
  // The inverse timer would give 100 * (1 - 5000 / 1000) = -400; a negative percentage is shown as
  // 0.
  EXPECT_DOUBLE_EQ(DoubleAt(rows, 16), 0);
  // Column type 3 shows the instance name, not the counter's value, and fills it with blanks to
  // the column's 8 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows.data()) + 24, 8), "_Total  ");
  // A marker of -1.5 rounds to -1; a short numeric column takes zeros after its 4 bytes.
  EXPECT_EQ(Int32At(rows, 36), -1);
  EXPECT_EQ(Int32At(rows, 40), 0);
  EXPECT_EQ(rows[32], 0xEE);  // bytes no column covers are left alone
}

TEST(Sample, ReservedColumnsAndRawItems) {
  Machine machine;
  machine.Feed(Block(Widget({{kRaw, PERF_COUNTER_RAWCOUNT, 4}}, {{u"x", {7}}, {u"y", {8}}}), 1),
               nullptr);
  // The sample waits for 2 raw items, so ready() stays false until the second one has arrived.
  CSample sample(2);
  // The extra columns take bytes 0 to 15, 16 to 19, 20 to 23 and 24 to 26, before the counter at
  // 36. Case, blanks and the closing parenthesis in their list must not matter.
  ASSERT_EQ(Describe(&sample, {"1 0 1 Widget(1 Raw)", "40 4", "36", "1", "5",
                               "4 _timestamp_ , _ROW_,_SAMPLE_,Tag)", "16 4 4 3", "0 16 20 24"}),
            S_OK);
  EXPECT_FALSE(sample.ready());
  ASSERT_EQ(sample.AddRawItem(" Tag ", "abcdef", 6), S_OK);
  EXPECT_FALSE(sample.ready());
  // No column is named Other, yet the item counts towards the two expected.
  ASSERT_EQ(sample.AddRawItem("Other", "zz", 2), S_OK);
  EXPECT_TRUE(sample.ready());
  // Past the expected count: refused and not kept.
  EXPECT_EQ(sample.AddRawItem("Tag", "XYZ", 3), E_FAIL);
  ASSERT_EQ(sample.ConvertNamesToNumbers(machine.list(), machine.names()), S_OK);
  machine.Feed(Block(Widget({{kRaw, PERF_COUNTER_RAWCOUNT, 4}}, {{u"x", {7}}, {u"y", {8}}}), 1),
               &sample);
  std::vector<uint8_t> rows = Rows(&sample, 42);
  ASSERT_EQ(rows.size(), 80u);
  // 27 July 2007 13:32:54.123 UTC is 15:32:54.123 in summer time of Central Europe.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows.data()), 16), "1070727153254123");
  EXPECT_EQ(Int32At(rows, 16), 1);
  // Row numbers start at 1, and the second row starts 40 bytes after the first.
  EXPECT_EQ(Int32At(rows, 40 + 16), 2);
  EXPECT_EQ(Int32At(rows, 20), 42);
  // The item's six bytes are cut to the column's three. The refused XYZ has not replaced them.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows.data()) + 24, 3), "abc");
  EXPECT_EQ(Int32At(rows, 36), 7);
  EXPECT_EQ(Int32At(rows, 40 + 36), 8);
}

TEST(Sample, InstancesKeepTheirStateWhenOthersComeAndGo) {
  Machine machine;
  auto block = [](std::vector<FixtureInstance> instances, int64_t seconds) {
    return Block(Widget({{kRate, PERF_COUNTER_COUNTER, 4}}, std::move(instances)),
                 seconds * 10000000);
  };
  machine.Feed(block({{u"a", {10}}}, 1), nullptr);
  CSample sample(0);
  // Two columns with one counter name: the second has type 3, which shows the instance name and
  // needs no counter.
  ASSERT_EQ(Describe(&sample, {"2 0 1 Widget(1 Rate)", "12 4 8", "0 4", "1 1", "5 3"}), S_OK);
  ASSERT_EQ(sample.ConvertNamesToNumbers(machine.list(), machine.names()), S_OK);
  machine.Feed(block({{u"a", {10}}, {u"b", {20}}, {u"c", {30}}}, 1), &sample);
  // With b gone, c moves up to second place. Matched by place, it would be measured against b's 20
  // and give 310 instead of 330 - 30 = 300.
  machine.Feed(block({{u"a", {110}}, {u"c", {330}}}, 2), &sample);
  std::vector<uint8_t> rows = Rows(&sample);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(Int32At(rows, 0), 100);
  EXPECT_EQ(Int32At(rows, 12), 300);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows.data()) + 16, 1), "c");
  // C differs from the known c in case only and must be taken for the same instance: 630 - 330 =
  // 300 in one second.
  machine.Feed(block({{u"a", {210}}, {u"new", {5}}, {u"C", {630}}}, 3), &sample);
  rows = Rows(&sample);
  ASSERT_EQ(rows.size(), 36u);
  EXPECT_EQ(Int32At(rows, 0), 100);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows.data()) + 16, 8), "new     ");
  EXPECT_EQ(Int32At(rows, 12), 0);  // a new instance shows no rate yet
  EXPECT_EQ(Int32At(rows, 24), 300);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows.data()) + 28, 1),
            "c");  // keeps its name
}

TEST(Sample, ObjectWithoutInstancesGivesOneRowAndShortBuffersGetWholeRowsOnly) {
  Machine machine;
  // The single unnamed entry carries the counter value, while the flag set next marks the object
  // as having no instances.
  FixtureObject single = Widget({{kRaw, PERF_COUNTER_RAWCOUNT, 4}}, {{u"", {9}}});
  single.noInstances = true;
  machine.Feed(Block(single, 1), nullptr);
  CSample sample(0);
  ASSERT_EQ(Describe(&sample, {"1 0 1 Widget(1 Raw)", "8 4", "0", "2", "5"}), S_OK);
  ASSERT_EQ(sample.ConvertNamesToNumbers(machine.list(), machine.names()), S_OK);
  machine.Feed(Block(single, 1), &sample);
  ASSERT_EQ(sample.InstanceCount(), 1u);
  // The scale of 2 multiplies the raw value: 9 * 2 = 18.
  EXPECT_EQ(Int32At(Rows(&sample), 0), 18);
  uint8_t shortBuffer[7];
  std::memset(shortBuffer, 0xEE, sizeof(shortBuffer));
  // A row takes 8 bytes, so 7 have room for none. The result is the size needed, not the size
  // written, and the buffer stays as it was.
  EXPECT_EQ(sample.WriteRows(shortBuffer, sizeof(shortBuffer), 1), 8u);
  EXPECT_EQ(shortBuffer[0], 0xEE);
}

TEST(Sample, NamesToNumbers) {
  Machine machine;
  // The object has counters but no instances, which is enough for resolving names.
  machine.Feed(
      Block(Widget({{kRate, PERF_COUNTER_COUNTER, 4}, {kRaw, PERF_COUNTER_RAWCOUNT, 4}}, {}), 1),
      nullptr);
  CSample found(0);
  // Case and blanks around names are ignored, and the counters keep the order of the description,
  // not that of the object.
  ASSERT_EQ(Describe(&found, {"3 0 1  widget (3 RAW , Missing,rate)", "12 4 4 4", "0 4 8", "1 1 1",
                              "5 5 5"}),
            S_OK);
  ASSERT_EQ(found.ConvertNamesToNumbers(machine.list(), machine.names()), S_OK);
  EXPECT_EQ(found.counters()[0].counterIndex, kRaw);
  // An unknown counter gets index 0 and the call still succeeds, whereas the unknown object below
  // makes the whole sample invalid.
  EXPECT_EQ(found.counters()[1].counterIndex, 0u);
  EXPECT_EQ(found.counters()[2].counterIndex, kRate);
  EXPECT_EQ(found.ObjectIndexForQuerying(), kWidget);

  CSample missing(0);
  ASSERT_EQ(Describe(&missing, {"1 0 1 Gadget(1 Rate)", "4 4", "0", "1", "5"}), S_OK);
  EXPECT_EQ(missing.ConvertNamesToNumbers(machine.list(), machine.names()), E_ACCESSDENIED);
  EXPECT_FALSE(missing.valid());

  CSample idle(0);
  // The third number is 0 here and 1 in the other samples. The description is accepted, but the
  // sample is not valid and asks for no object.
  ASSERT_EQ(Describe(&idle, {"1 0 0 Widget(1 Rate)", "4 4", "0", "1", "5"}), S_OK);
  EXPECT_FALSE(idle.valid());
  ASSERT_EQ(idle.ConvertNamesToNumbers(machine.list(), machine.names()), S_OK);
  EXPECT_EQ(idle.ObjectIndexForQuerying(), 0u);
}

TEST(SampleDescription, RefusedDescriptions) {
  // A null or empty first text gives E_INVALIDARG; contents that do not fit together give E_FAIL.
  // A column at 6 of length 4 ends at 10, past a row of 8. In the overflow case 2147483647 +
  // 2147483647 would wrap to -2 in signed 32 bits and seem to fit. A number may take 8 bytes at
  // most, while a text may take 64.
  struct Case {
    const char* name;
    std::vector<const char*> texts;
    HRESULT expected;
  } cases[] = {
      {"no text 1", {nullptr, "4 4", "0", "1", "5"}, E_INVALIDARG},
      {"empty text 1", {"", "4 4", "0", "1", "5"}, E_INVALIDARG},
      {"more names than counters", {"1 0 1 Widget(2 Rate,Raw)", "8 4", "0", "1", "5"}, E_FAIL},
      {"names beyond the count given",
       {"2 0 1 Widget(1 Rate,Raw)", "8 4 4", "0 4", "1 1", "5 5"},
       E_FAIL},
      {"negative count", {"-1 0 1 Widget(0)", "4", "", "", ""}, E_FAIL},
      {"negative offset", {"1 0 1 Widget(1 Rate)", "8 4", "-4", "1", "5"}, E_FAIL},
      {"negative length", {"1 0 1 Widget(1 Rate)", "8 -4", "0", "1", "5"}, E_FAIL},
      {"column past the row", {"1 0 1 Widget(1 Rate)", "8 4", "6", "1", "5"}, E_FAIL},
      {"offset and length overflowing",
       {"1 0 1 Widget(1 Rate)", "8 2147483647", "2147483647", "1", "5"},
       E_FAIL},
      {"numeric column over 8 bytes", {"1 0 1 Widget(1 Rate)", "16 9", "0", "1", "100"}, E_FAIL},
      {"missing lengths", {"2 0 1 Widget(2 Rate,Raw)", "8 4", "0 4", "1 1", "5 5"}, E_FAIL},
      {"no object", {"1 0 1 Widget", "4 4", "0", "1", "5"}, E_FAIL},
      {"bad scale", {"1 0 1 Widget(1 Rate)", "4 4", "0", "one", "5"}, E_FAIL},
      {"extra column past the row",
       {"1 0 1 Widget(1 Rate)", "8 4", "0", "1", "5", "1 _ROW_", "4", "6"},
       E_FAIL},
      {"extra columns without lengths",
       {"1 0 1 Widget(1 Rate)", "8 4", "0", "1", "5", "1 _ROW_"},
       E_FAIL},
      {"wide text column", {"1 0 1 Widget(1 Rate)", "64 64", "0", "1", "3"}, S_OK},
      {"no extra columns", {"1 0 1 Widget(1 Rate)", "4 4", "0", "1", "5", ""}, S_OK},
      {"unnamed counters", {"2 0 1 Widget(0)", "8 4 4", "0 4", "1 1", "5 5"}, S_OK},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    CSample sample(0);
    EXPECT_EQ(Describe(&sample, one.texts), one.expected);
  }
}

TEST(TriggerLog, WritesHitsToAFileOfItsOwnAndIsOffWhenItCannotOpen) {
  std::filesystem::path dir = qtest::TestCaseRoot();
  std::filesystem::create_directories(dir);
  std::string log = (dir / "triggers.log").string();
  std::string profile = (dir / "qwdcounters.ini").string();
  // Section and key names are spelled in another case than further down, as case must not matter.
  // The temporary stream closes at the end of the statement, so the profile is complete when
  // TriggerLog reads it.
  std::ofstream(profile) << "[Counter]\npercentmessagetriggerson=1\nPercentMessageTriggerHigh=50\n"
                         << "[logfile]\nLogFileName=" << log << "\n";
  {
    // The block destroys the trigger before its file is examined.
    TriggerLog trigger(profile);
    ASSERT_TRUE(trigger.on());
    EXPECT_DOUBLE_EQ(trigger.high(), 50);
    std::string object = "Processor";
    std::string instance = "_Total";
    trigger.Hit({75.5, object, 6, instance, 0x20510500, 0x10, 0x8, 0, 0, 10000});
  }
  struct stat info {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("QWDCOUNTERS LOG FILE BEGINS"), std::string::npos);
  // The profile sets no low threshold, so the default of -1 appears.
  EXPECT_NE(all.find("TriggersOn:Yes LowThreshold:-1.000000 HighThreshold:50.000000 File:Replace"),
            std::string::npos);
  EXPECT_NE(all.find("% Trigger Hit:75.500000 Object:Processor Counterid:6 Inst:_Total"),
            std::string::npos);
  EXPECT_NE(all.find("CT:20510500 ND:0000000000000010 OD:0000000000000008"), std::string::npos);
  EXPECT_NE(all.find("DT:1.000"), std::string::npos);

  // The log's parent directories do not exist, so the trigger stays off although the profile turns
  // it on.
  std::ofstream(profile) << "[counter]\nPercentMessageTriggersOn=1\n[logfile]\nLogFileName="
                         << (dir / "no" / "such" / "dir.log").string() << "\n";
  EXPECT_FALSE(TriggerLog(profile).on());
  std::ofstream(profile) << "[counter]\nPercentMessageTriggersOn=0\n";
  EXPECT_FALSE(TriggerLog(profile).on());
}

}  // namespace
}  // namespace qwdc
