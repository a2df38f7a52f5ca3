// The probe services against the host stand-in: the service vector and its statistics
// switch, the parameter kinds, the attribute counts, the calls passed on to the host's
// objects and the null row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_server_host.h"
#include "host_objects.h"
#include "plan_builder.h"
#include "probe_request.h"
#include "qlbcore/probe.h"
#include "qlbsieve/flt1.h"
#include "qtest/trace_capture.h"
#include "test_table.h"

namespace {

using dataserverhost::Call;
using dataserverhost::DataServerHost;
using dataserverhost::FilterListObject;
using dataserverhost::HostObject;
using dataserverhost::ProbeRequest;
using dataserverhost::Role;

PRB1_ProbeObject* AsProbe(ProbeRequest& request) {
  return static_cast<PRB1_ProbeObject*>(request.probeObject());
}

// Parameter values and the arguments recorded by the host objects are plain integers, so pointers
// are turned into the same form before they are passed or compared.
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// ---- The service vector and SET STATS -------------------------------------------------

TEST(ProbeServiceVector, MadeAtStartHandedOutAndGivenBack) {
  for (bool statsOn : {true, false}) {
    SCOPED_TRACE(statsOn ? "STATS=ON" : "STATS unset");
    DataServerHost host;
    // The setting is made before prb11int, and the test expects the switch to be on in the vector
    // as first handed out, without a SET STATS command having been run.
    if (statsOn) host.SetSetting("STATS", "ON");
    ASSERT_EQ(prb11int(), 0);
    PRB11_ServiceVector* vector = nullptr;
    EXPECT_EQ(PRB1_SetupServices(nullptr), 64);
    ASSERT_EQ(PRB1_SetupServices(&vector), 0);
    ASSERT_NE(vector, nullptr);
    // The vector is reachable in two ways, through PRB1_SetupServices and through its slot in the
    // context table. Both must give the same address, and prb11trm has to clear both.
    EXPECT_EQ(static_cast<void**>(*_ctx1ab)[SQL1_SLOT_PROBE_SERVICES], vector);
    EXPECT_EQ(vector->count, 18u);
    EXPECT_EQ(vector->level, 130u);
    EXPECT_EQ(vector->reserved0, 0u);
    EXPECT_EQ(vector->getParm, &GetParm);
    EXPECT_EQ(vector->putParm, &PutParm);
    EXPECT_EQ(vector->emitEmpty, &PRB11_EmitEmpty);
    EXPECT_EQ(vector->getAttributes, &PRB11_GetAttributes);
    EXPECT_EQ(vector->produceAltFilter, &PRB11_ProduceAltFilter);
    EXPECT_EQ(vector->reserved1[0] | vector->reserved1[1], 0u);
    // The vector carries a pointer to its own switch, so a reader that follows the pointer sees a
    // change made by SET STATS at once. A copy of the vector would still point into the original.
    EXPECT_EQ(vector->statistics, &vector->statisticsSwitch);
    EXPECT_EQ(vector->statisticsSwitch, statsOn ? 1 : 0);
    EXPECT_TRUE(host.HasCommand("SET STATS"));
    EXPECT_EQ(host.CommandValue("SET STATS"), 3);

    EXPECT_EQ(prb11trm(), 0);
    EXPECT_EQ(static_cast<void**>(*_ctx1ab)[SQL1_SLOT_PROBE_SERVICES], nullptr);
    EXPECT_FALSE(host.HasCommand("SET STATS"));
    // After prb11trm the call still succeeds but hands back null, so a caller has to look at the
    // pointer and not just at the status.
    EXPECT_EQ(PRB1_SetupServices(&vector), 0);
    EXPECT_EQ(vector, nullptr);
    EXPECT_EQ(prb11trm(), 0);  // nothing left to give back
  }
}

TEST(ProbeServiceVector, SetStatsOperands) {
  DataServerHost host;
  ASSERT_EQ(prb11int(), 0);
  PRB11_ServiceVector* vector = nullptr;
  ASSERT_EQ(PRB1_SetupServices(&vector), 0);
  struct Case {
    std::string operand;
    int32_t length;  // -1: the whole operand
    int32_t before;
    int32_t after;
    bool rejected;
  };
  // Commas and blanks ahead of the operand are skipped and the first word decides, so " , ,OFF,ON"
  // switches off. The word must match whole and in upper case. "ONX" runs from both starting
  // values to show that a rejected operand leaves the switch as it was, whichever way it stood.
  const std::vector<Case> cases = {
      {", ON", -1, 0, 1, false},       {"OFF", -1, 1, 0, false},
      {"ONX", -1, 0, 0, true},         {"ONX", -1, 1, 1, true},
      {" , ,OFF,ON", -1, 1, 0, false}, {"ONX", 2, 0, 1, false},  // only the length given is read
      {"ON", 0, 0, 0, true},           {"", -1, 1, 1, true},
      {"on", -1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("operand '" + c.operand + "' length " + std::to_string(c.length));
    qtest::TraceCapture capture("DETAIL");
    vector->statisticsSwitch = c.before;
    const int32_t length = c.length < 0 ? static_cast<int32_t>(c.operand.size()) : c.length;
    // The operand is handed over in storage of exactly its length.
    std::vector<char> text(c.operand.begin(), c.operand.end());
    // The command answers 0 for a rejected operand too; the rejection is seen in the trace and in
    // the unchanged switch.
    EXPECT_EQ(host.RunCommand("SET STATS", text.data(), length), 0);
    EXPECT_EQ(vector->statisticsSwitch, c.after);
    EXPECT_EQ(capture.Has("Invalid SET STATS operand : "), c.rejected);
  }
  {
    qtest::TraceCapture capture("DETAIL");
    host.RunCommand("SET STATS", "ONX", 3);
    EXPECT_TRUE(capture.Has("Invalid SET STATS operand : ONX"));
  }
  EXPECT_EQ(prb11trm(), 0);
}

// ---- GetParm --------------------------------------------------------------------------

class GetParmTest : public ::testing::Test {
 protected:
  GetParmTest() {
    // Each word holds 1000 plus its index, so an expected value names the word it was read from:
    // 1026 for kind 12 means word 26. The three status words are then overwritten with 5, 6 and 7,
    // which must come back as the return values of kinds 2, 4 and 5.
    for (int w = 0; w < 56; ++w) request.sampleKey.word[w] = 1000 + w;
    request.sampleKey.word[PRB1_SK_ROW_STATUS] = 5;
    request.sampleKey.word[PRB1_SK_PARM4_STATUS] = 6;
    request.sampleKey.word[PRB1_SK_PARM5_STATUS] = 7;
    // Kind 30 takes a non-zero word 32 as the address of an object pair. Left at 1032 it would be
    // followed as a pointer, so it is cleared here and a test that needs a pair sets its own.
    request.sampleKey.word[32] = 0;
    request.context.parameterSeven = 777;
    request.context.codePage = 1252;
    request.context.languageId = 0x409;
  }
  int32_t Get(int32_t kind, uintptr_t* place) {
    return GetParm(request.probeHandle(), AsProbe(request), kind, place);
  }
  ProbeRequest request;
};

TEST_F(GetParmTest, KindsAndTheirStatuses) {
  struct Case {
    int32_t kind;
    uintptr_t place;
    int32_t status;
  };
  // Kinds 3 and 6 answer status 0 whatever the stored values, while 2, 4 and 5 return a stored
  // status along with the value. Without a filter list kind 19 gives 63, kinds 26 to 28 give 60,
  // and kind 29 succeeds with a count of 0.
  std::vector<Case> cases = {
      {1, 0, 0},
      {13, 0, 0},
      {2, 1002, 5},
      {3, 1006, 0},
      {4, 1010, 6},
      {5, 1014, 7},
      {6, 1053, 0},
      {7, 777, 0},
      {8, 1022, 0},
      {12, 1026, 0},
      {14, 1028, 0},
      {17, 1031, 0},
      {18, 0, 0},
      {20, 1033, 0},
      {22, 1035, 0},
      {24, 1036, 0},
      {32, 1252, 0},
      {33, 0x409, 0},
      // without a filter list, and without a pair in word 32
      {19, 0, 63},
      {26, 0, 60},
      {27, 0, 60},
      {28, 0, 60},
      {29, 0, 0},
      {30, 0, 60},
      // kinds the services do not know
      {0, 0, 64},
      {25, 0, 64},
      {31, 0, 64},
      {34, 0, 64},
      {-1, 0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    // The place starts with a recognisable value, so the zero expected from a failing or unknown
    // kind proves that GetParm wrote it and did not just leave the place alone.
    uintptr_t place = 0xDEAD;
    EXPECT_EQ(Get(c.kind, &place), c.status);
    EXPECT_EQ(place, c.place);
  }
  uintptr_t place = 0;
  // Kind 23 answers with the address of the sample-key block itself, so it has no 1000-based value
  // and stands outside the table.
  EXPECT_EQ(Get(23, &place), 0);
  EXPECT_EQ(place, Address(&request.sampleKey));
  EXPECT_EQ(Get(2, nullptr), 64);
}

TEST_F(GetParmTest, KindSixFromASampleKeyBlockGivenAsTheObject) {
  // A sample-key block passed as the object answers from its own word 10; its link
  // position leads to the same request context.
  PRB1_SampleKey self{};
  std::memcpy(self.eyeCatcher, "VSKO", 4);
  self.word[PRB1_SK_PARM4] = 4242;
  // Word 3 holds the address of the link record, through which the context is found. Without it
  // the block passed as the object would lead nowhere.
  self.word[3] = Address(&request.link);
  uintptr_t place = 0;
  // The handle is 0 and the call still succeeds. The value 4242 tells the block's own word from
  // the request's key, which answers kind 6 with 1053.
  EXPECT_EQ(GetParm(0, reinterpret_cast<PRB1_ProbeObject*>(&self), 6, &place), 0);
  EXPECT_EQ(place, 4242u);
}

TEST_F(GetParmTest, WithoutASampleKeyBlock) {
  // Without the block even kinds that otherwise answer 0 or come from the context are refused:
  // kind 7 gives 64 here, not the 777 set in the fixture.
  request.DropSampleKey();
  for (int32_t kind : {1, 2, 7, 19, 32}) {
    uintptr_t place = 0xDEAD;
    EXPECT_EQ(Get(kind, &place), 64) << kind;
    EXPECT_EQ(place, 0u) << kind;
  }
  EXPECT_EQ(PutParm(request.probeHandle(), AsProbe(request), 4, 1), 64);
}

TEST_F(GetParmTest, FilterListAndDesignatedPairKinds) {
  HostObject list(Role::FilterList, 300, "HFLT");
  request.context.filterList = list.pair();
  // Answers are registered by vector and operation number. This one writes its count through the
  // first argument, as the real object would, and the 9 must then arrive in the caller's place.
  list.SetAnswer(1, 2, [](const Call& call) {
    *reinterpret_cast<int32_t*>(call.arguments[0]) = 9;
    return 0;
  });
  // A non-zero answer from the list object has to come back as GetParm's own status, which the
  // kind 27 call checks.
  list.SetAnswer(1, 5, [](const Call&) { return 44; });
  uintptr_t place = 0;
  EXPECT_EQ(Get(29, &place), 0);
  EXPECT_EQ(place, 9u);
  EXPECT_EQ(Get(26, &place), 0);
  EXPECT_EQ(Get(27, &place), 44);
  EXPECT_EQ(Get(28, &place), 0);
  std::vector<int> operations;
  for (const Call& call : list.Calls()) {
    EXPECT_EQ(call.vector, 1);
    EXPECT_EQ(call.handle, 300u);
    operations.push_back(call.operation);
  }
  // The calls were made for kinds 29, 26, 27 and 28 in that order, so kind 29 is operation 2, and
  // 26, 27 and 28 are operations 4, 5 and 7.
  EXPECT_EQ(operations, (std::vector<int>{2, 4, 5, 7}));

  HostObject designated(Role::Designated, 301, "HDSG");
  dataserverhost::Pair pair = designated.pair();
  // Word 32 holds the address of the pair, not a copy of it. The pair must therefore outlive the
  // calls, and changing its handle afterwards is seen by the next one.
  request.sampleKey.word[32] = Address(&pair);
  designated.SetAnswer(5, 1, [](const Call& call) {
    *reinterpret_cast<uintptr_t*>(call.arguments[0]) = 31;
    return 0;
  });
  EXPECT_EQ(Get(30, &place), 0);
  EXPECT_EQ(place, 31u);
  // A pair whose handle does not carry the object's number is not called.
  pair.handle = 999;
  EXPECT_EQ(Get(30, &place), 2);
  // The count is still 1 from the successful call, so the mismatched handle was noticed before the
  // object was entered.
  EXPECT_EQ(designated.Calls().size(), 1u);
}

// A real filter of two elementary tests joined by AND (or OR).
class FilterElements : public GetParmTest {
 protected:
  // Builds a plan of two elements and the literals they refer to, turns them into a filter and
  // hangs it into the request's context. It returns nothing because the assertion inside needs a
  // void function; when creation fails it returns early and the context gets no filter list.
  void Compile(bool orJoined) {
    fltest::PlanBuilder plan;
    fltest::PoolBuilder pool;
    fltest::PlanElement cpu;
    cpu.op = 7;
    cpu.col = fltest::kS32;
    cpu.colLen = 4;
    cpu.type = 496;
    cpu.slot = 10;
    // The number refers to an entry of the literal pool filled below: 1 is the integer 90 and 2 is
    // the text for NAME. The two sides must agree.
    cpu.lit2 = 1;
    cpu.valueLen = 4;
    cpu.name = "CPU";
    // The joining value is carried by the element before the join, 3 for AND and 2 for OR. The
    // last element has 0 because nothing follows it.
    cpu.logical = orJoined ? 2 : 3;
    // Copied from the first element, so a field that is not set again below keeps the value given
    // for CPU.
    fltest::PlanElement name = cpu;
    name.op = 8;
    name.col = fltest::kFix;
    name.colLen = fltest::kFixLen;
    name.valueLen = fltest::kFixLen;
    name.type = 452;
    name.slot = 0;
    name.lit2 = 2;
    name.logical = 0;
    name.name = "NAME";
    plan.record(fltest::kRecord).add(cpu).add(name);
    pool.i32(1, 90);
    pool.text(2, "HOST    ");
    const fltest::Bytes planBytes = plan.bytes();
    const fltest::Bytes poolBytes = pool.bytes();
    ASSERT_EQ(FLT1_CreateFilter(0, planBytes.data(), static_cast<int16_t>(planBytes.size()),
                                poolBytes.data(), static_cast<int16_t>(poolBytes.size()), &filter_),
              0);
    list_ = std::make_unique<FilterListObject>(filter_, 310);
    request.context.filterList = list_->pair();
  }
  ~FilterElements() override {
    // The list object was built on the filter, so it goes first and the filter after it. The
    // handle is tested because a test may end before a filter was made.
    list_.reset();
    if (filter_.filter != nullptr) FLT1_DestroyFilter(filter_);
  }
  // Kind 19 until it answers non-zero: the kinds of the elements and their columns.
  std::vector<std::string> Walk(int32_t* last) {
    std::vector<std::string> seen;
    // The bound keeps a list that never reports its end from hanging the test. A walk that runs
    // into it leaves 0 in last, which the callers' checks on the final status then catch.
    for (int i = 0; i < 10; ++i) {
      // Kind 19 fills more than one word, unlike the single-value kinds, so the caller must
      // provide an array. The first word is the address of the element's 16-bit kind, the second
      // the address of its column information, or null for an element such as a separator.
      uintptr_t place[3] = {};
      *last = Get(19, place);
      if (*last != 0) break;
      const int16_t kind = *reinterpret_cast<const int16_t*>(place[0]);
      const auto* info = reinterpret_cast<const FLT1_FILTERINFO*>(place[1]);
      seen.push_back(std::to_string(kind) +
                     (info != nullptr ? std::string(":") + info->columnName : ""));
    }
    return seen;
  }
  FLT1_HANDLE filter_{};
  std::unique_ptr<FilterListObject> list_;
};

TEST_F(FilterElements, KindNineteenWalksARealFilter) {
  Compile(false);
  int32_t last = 0;
  // The "8" between the two tests is the AND element, which has no column and so no name after it.
  EXPECT_EQ(Walk(&last), (std::vector<std::string>{"1:CPU", "8", "1:NAME"}));
  EXPECT_EQ(last, FLT1_NO_MORE_ELEMENTS);
  // Filter mode 5 reads past the separators.
  request.context.filterMode = PRB1_FILTER_MODE_SKIP_SEPARATORS;
  // No reset comes between this walk and the one before, yet it begins with CPU: a walk that has
  // reached its end leaves the list ready to start over.
  EXPECT_EQ(Walk(&last), (std::vector<std::string>{"1:CPU", "1:NAME"}));
  EXPECT_EQ(last, FLT1_NO_MORE_ELEMENTS);
  // Reset starts the list again part way through.
  uintptr_t place[3] = {};
  // One element is taken so that the list stands in the middle. Without the reset the walk would
  // begin at NAME.
  EXPECT_EQ(Get(19, place), 0);
  EXPECT_EQ(ResetFilterList(request.probeHandle(), AsProbe(request)), 0);
  EXPECT_EQ(Walk(&last), (std::vector<std::string>{"1:CPU", "1:NAME"}));
}

TEST_F(FilterElements, AnOrElementEndsTheWalkInModeFive) {
  Compile(true);
  int32_t last = 0;
  EXPECT_EQ(Walk(&last), (std::vector<std::string>{"1:CPU", "7", "1:NAME"}));
  request.context.filterMode = PRB1_FILTER_MODE_SKIP_SEPARATORS;
  // In this mode an AND element is passed over, but an OR element, kind 7, stops the walk with 63,
  // the status kind 19 also gives without a filter list. A caller in this mode thus sees just the
  // tests ahead of the OR.
  EXPECT_EQ(Walk(&last), (std::vector<std::string>{"1:CPU"}));
  EXPECT_EQ(last, 63);
}

// ---- PutParm --------------------------------------------------------------------------

TEST(PutParm, SampleValuesAndTheLinkRecord) {
  ProbeRequest request;
  PRB1_ProbeObject* probe = AsProbe(request);
  // The statuses start at 9 so that the zeros checked at the end can be put down to PutParm, which
  // clears a value's status when it stores the value.
  request.sampleKey.word[PRB1_SK_PARM3_STATUS] = 9;
  request.sampleKey.word[PRB1_SK_PARM4_STATUS] = 9;
  request.sampleKey.word[PRB1_SK_PARM5_STATUS] = 9;
  EXPECT_EQ(PutParm(request.probeHandle(), probe, 3, 33), 0);
  EXPECT_EQ(PutParm(request.probeHandle(), probe, 4, 44), 0);
  EXPECT_EQ(PutParm(request.probeHandle(), probe, 5, 55), 0);
  // Kind 20 is stored in word 33, the word from which GetParm answers the same kind.
  EXPECT_EQ(PutParm(request.probeHandle(), probe, 20, 20), 0);
  // An unknown kind is accepted with status 0 and ignored, whereas GetParm answers 64 for one.
  EXPECT_EQ(PutParm(request.probeHandle(), probe, 99, 1), 0);
  const PRB1_SampleKey& key = reinterpret_cast<const PRB1_SampleKey&>(request.sampleKey);
  EXPECT_EQ(key.word[PRB1_SK_PARM3], 33u);
  EXPECT_EQ(key.word[PRB1_SK_PARM4], 44u);
  EXPECT_EQ(key.word[PRB1_SK_PARM5], 55u);
  EXPECT_EQ(key.word[33], 20u);
  for (int w : {19, 20, 21}) EXPECT_EQ(key.word[w], 0u) << w;
  EXPECT_EQ(request.link.context, &request.context);
  // The link record takes its value from kind 3. The later 44 and 55 must not replace the 33.
  EXPECT_EQ(request.link.value, 33u);
  EXPECT_EQ(request.link.zero, 0u);
}

TEST(PutParm, RowWithoutTranslation) {
  unsigned char row[64];
  // The bytes run from 1 to 64, all different and none zero, so a missing or shifted copy cannot
  // match a cleared buffer.
  for (int i = 0; i < 64; ++i) row[i] = static_cast<unsigned char>(i + 1);
  struct Case {
    const char* name;
    uint32_t nlsFlags;
    uint32_t flags;
    uintptr_t copyWanted;
    bool copied;  // else the row buffer becomes the row
  };
  // The row is copied when the rows-translated flag is set, a copy is wanted and no alternate row
  // is in use; the other cases each drop one of these conditions. PRB1_FLAG_TRANSLATE_ROWS is
  // never set here, so the bytes stay as they are.
  for (const Case& c :
       {Case{"rows not translated", 0, 0, 1, false},
        Case{"copy wanted", PRB1_NLS_ROWS_TRANSLATED, 0, 1, true},
        Case{"no copy wanted", PRB1_NLS_ROWS_TRANSLATED, 0, 0, false},
        Case{"alternate row", PRB1_NLS_ROWS_TRANSLATED, PRB1_FLAG_ALTERNATE_ROW, 1, false}}) {
    SCOPED_TRACE(c.name);
    ProbeRequest request(64);
    request.context.nlsFlags = c.nlsFlags;
    request.context.flags = c.flags;
    request.sampleKey.word[PRB1_SK_ROW_COPY] = c.copyWanted;
    request.sampleKey.word[PRB1_SK_ROW_STATUS] = 3;
    EXPECT_EQ(PutParm(request.probeHandle(), AsProbe(request), 2, Address(row)), 0);
    // The sample key keeps the address of the caller's row even when the bytes were copied into
    // the request's buffer.
    EXPECT_EQ(request.sampleKey.word[PRB1_SK_ROW], Address(row));
    EXPECT_EQ(request.sampleKey.word[PRB1_SK_ROW_STATUS], 0u);
    if (c.copied) {
      EXPECT_EQ(request.context.rowBuffer, request.rowBuffer.data());
      EXPECT_EQ(std::memcmp(request.rowBuffer.data(), row, 64), 0);
    } else {
      // Without a copy the context points straight at the caller's storage, which must then stay
      // in place for as long as the row buffer is used.
      EXPECT_EQ(request.context.rowBuffer, row);
    }
  }
}

TEST(PutParm, CodePageAndLanguageKinds) {
  // Kind 31 is given the address of such a pair and reads the sub-kind first and the value after
  // it, so the order and width of the two members matter.
  struct AttributeValue {
    int32_t subKind;
    int32_t value;
  };
  struct Case {
    const char* name;
    int32_t kind;
    AttributeValue attribute;  // for kind 31
    uint32_t nlsFlags;
    int32_t status;
    uint32_t flagsAfter;  // starting from the 0x4000 | 0x400 a host sets
    int32_t codePage;
    int32_t language;
    bool hostCalled;
    const char* trace;
  };
  constexpr uint32_t kStart = PRB1_FLAG_NO_PROBE_CODE_PAGE | PRB1_FLAG_NO_PROBE_LANGUAGE;
  constexpr uint32_t kNls = PRB1_NLS_ENABLED;
  constexpr uint32_t kHost = PRB1_NLS_ENABLED | PRB1_NLS_HOST_TAKES_ATTRIBUTES;
  // Without language support a code page or language is refused with 304 and nothing changes. With
  // support, a code page is stored and its "no" flag swapped for the positive one, unless the host
  // takes attributes: then it goes to the host and the context stays as it was. An attribute
  // language is the other way round and is stored when the host takes attributes. It leaves the
  // "no" flag set, while kind 33 clears it.
  const std::vector<Case> cases = {
      {"alternate row on",
       31,
       {1, 1},
       0,
       0,
       kStart | PRB1_FLAG_ALTERNATE_ROW,
       819,
       0x409,
       false,
       nullptr},
      {"alternate row off", 31, {1, 0}, 0, 0, kStart, 819, 0x409, false, nullptr},
      {"alternate row 2", 31, {1, 2}, 0, 1, kStart, 819, 0x409, false, nullptr},
      {"prefiltered on",
       31,
       {2, 1},
       0,
       0,
       kStart | PRB1_FLAG_PREFILTERED,
       819,
       0x409,
       false,
       "PreFiltered ON for Table PROBETAB"},
      {"prefiltered 5", 31, {2, 5}, 0, 1, kStart, 819, 0x409, false, nullptr},
      {"attribute code page, no support",
       31,
       {3, 1252},
       0,
       304,
       kStart,
       819,
       0x409,
       false,
       "Attribute Code Page 1252 Not Available. status 304 "},
      {"attribute code page",
       31,
       {3, 1252},
       kNls,
       0,
       PRB1_FLAG_PROBE_CODE_PAGE | PRB1_FLAG_NO_PROBE_LANGUAGE,
       1252,
       0x409,
       false,
       "Attr CodePage 1252. LanguageId 0x00000409 For PROBETAB"},
      {"attribute code page to the host",
       31,
       {3, 1252},
       kHost,
       0,
       kStart,
       819,
       0x409,
       true,
       nullptr},
      {"attribute language, no support",
       31,
       {4, 0x40C},
       0,
       304,
       kStart,
       819,
       0x409,
       false,
       "Attribute LanguageId 1036 Not Available. status 304 "},
      {"attribute language",
       31,
       {4, 0x40C},
       kHost,
       0,
       kStart | PRB1_FLAG_PROBE_LANGUAGE,
       819,
       0x40C,
       false,
       nullptr},
      {"attribute language, host does not take it",
       31,
       {4, 0x40C},
       kNls,
       0,
       kStart,
       819,
       0x409,
       false,
       nullptr},
      {"sub-kind 5", 31, {5, 0}, kHost, 1, kStart, 819, 0x409, false, nullptr},
      {"parm code page, no support",
       32,
       {},
       0,
       304,
       kStart,
       819,
       0x409,
       false,
       "Parm Code Page 850 Not Available. status 304 "},
      {"parm code page",
       32,
       {},
       kNls,
       0,
       PRB1_FLAG_PROBE_CODE_PAGE | PRB1_FLAG_NO_PROBE_LANGUAGE,
       850,
       0x409,
       false,
       "Parm CodePage 850."},
      {"parm code page to the host", 32, {}, kHost, 0, kStart, 819, 0x409, true, nullptr},
      {"parm language, no support",
       33,
       {},
       0,
       304,
       kStart,
       819,
       0x409,
       false,
       "Parm LanuageId 1031 Not Available. status 304 "},
      {"parm language",
       33,
       {},
       kHost,
       0,
       PRB1_FLAG_NO_PROBE_CODE_PAGE | PRB1_FLAG_PROBE_LANGUAGE,
       819,
       0x407,
       false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtest::TraceCapture capture("ALL");
    ProbeRequest request;
    request.SetTableName("PROBETAB");
    request.context.flags = kStart;
    request.context.nlsFlags = c.nlsFlags;
    request.context.codePage = 819;
    request.context.languageId = 0x409;
    // Kind 31 passes an address and the other two kinds pass the number itself. The language
    // values appear in decimal in the traces: 0x40C is 1036 and 0x407 is 1031.
    const uintptr_t value = c.kind == 31 ? Address(&c.attribute) : c.kind == 32 ? 850 : 0x407;
    EXPECT_EQ(PutParm(request.probeHandle(), AsProbe(request), c.kind, value), c.status);
    EXPECT_EQ(request.context.flags, c.flagsAfter);
    EXPECT_EQ(request.context.codePage, c.codePage);
    EXPECT_EQ(request.context.languageId, c.language);
    const std::vector<Call> calls = request.contextObject.Calls();
    // A fatal check, because the lines below index the first call. It also proves that the host
    // was left alone in the cases that do not expect a call.
    ASSERT_EQ(calls.size(), c.hostCalled ? 1u : 0u);
    if (c.hostCalled) {
      EXPECT_EQ(calls[0].vector, 5);
      EXPECT_EQ(calls[0].operation, 10);
      EXPECT_EQ(calls[0].handle, 101u);
      EXPECT_EQ(calls[0].arguments,
                (std::vector<uintptr_t>{0x10000, c.kind == 31 ? 1252u : 850u, 0x409}));
    }
    if (c.trace != nullptr) EXPECT_TRUE(capture.Has(c.trace)) << c.trace;
  }
  ProbeRequest request;
  // A null address for kind 31 is answered with 0 and is not read.
  EXPECT_EQ(PutParm(request.probeHandle(), AsProbe(request), 31, 0), 0);
}

// ---- Attributes and the calls passed on ----------------------------------------------

TEST(ProbeAttributes, CountLimitsAndTheObjectAsked) {
  struct Case {
    int32_t type;
    int32_t count;
    int32_t status;
    const char* trace;
    // A pointer to member lets the table name the object that should be asked before any request
    // exists; it is applied to the fresh request built for each case.
    HostObject ProbeRequest::*asked;
    int operation;
  };
  // The general limit of 115 is tested before the one of the type: 116 for type 4 reports 115,
  // while 99 reports 98. A negative count also reports 115. Counts equal to the type's limit pass,
  // as 18 for type 2 and 98 for type 4 show.
  const std::vector<Case> cases = {
      {4, 99, 308, "Invalid Attribute Count: 99 Exceeds Maximum of 98", nullptr, 0},
      {2, 19, 308, "Invalid Attribute Count: 19 Exceeds Maximum of 18", nullptr, 0},
      {5, 99, 308, "Exceeds Maximum of 98", nullptr, 0},
      {4, 116, 308, "Invalid Attribute Count: 116 Exceeds Maximum of 115", nullptr, 0},
      {2, -1, 308, "Invalid Attribute Count: -1 Exceeds Maximum of 115", nullptr, 0},
      {3, 1, 51, nullptr, nullptr, 0},
      {2, 18, 0, nullptr, &ProbeRequest::attributes, 8},
      {4, 98, 0, nullptr, &ProbeRequest::request, 10},
      {5, 0, 0, nullptr, &ProbeRequest::rowEmitter, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " count " + std::to_string(c.count));
    qtest::TraceCapture capture("ERROR");
    ProbeRequest request;
    int32_t count = c.count;
    int a = 0, b = 0;
    EXPECT_EQ(PRB11_GetAttributes(request.probeHandle(), AsProbe(request), c.type, &count, &a, &b),
              c.status);
    if (c.trace != nullptr) EXPECT_TRUE(capture.Has(c.trace)) << capture.Text();
    size_t calls = 0;
    for (HostObject* object : {&request.attributes, &request.request, &request.rowEmitter})
      calls += object->Calls().size();
    // The calls of all three candidates are added up, so a request that reached the wrong object,
    // or two of them, is noticed as well as one that reached none.
    ASSERT_EQ(calls, c.asked != nullptr ? 1u : 0u);
    if (c.asked != nullptr) {
      const Call call = (request.*c.asked).Calls().at(0);
      EXPECT_EQ(call.vector, 1);
      EXPECT_EQ(call.operation, c.operation);
      EXPECT_EQ(call.arguments,
                (std::vector<uintptr_t>{Address(&count), Address(&a), Address(&b)}));
    }
  }
  ProbeRequest request;
  // A null count succeeds without asking the object.
  EXPECT_EQ(
      PRB11_GetAttributes(request.probeHandle(), AsProbe(request), 2, nullptr, nullptr, nullptr),
      0);
  EXPECT_TRUE(request.attributes.Calls().empty());
}

TEST(ProbeServices, EachCallReachesItsObjectOperation) {
  ProbeRequest request;
  PRB1_ProbeObject* probe = AsProbe(request);
  const uint32_t h = request.probeHandle();
  int a = 0, b = 0, c = 0;
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    HostObject ProbeRequest::*object;
    int vector;
    int operation;
    std::vector<uintptr_t> arguments;
  };
  const std::vector<Case> cases = {
      {"EmitValue",
       [&] { return PRB11_EmitValue(h, probe, &a, &b); },
       &ProbeRequest::probeRole,
       5,
       7,
       {Address(&a), Address(&b)}},
      {"EmitEmpty", [&] { return PRB11_EmitEmpty(h, probe); }, &ProbeRequest::probeRole, 5, 8, {}},
      {"ProduceValue",
       [&] { return PRB11_ProduceValue(h, probe, &a, &b); },
       &ProbeRequest::probeRole,
       5,
       4,
       {Address(&a), Address(&b)}},
      {"ProduceColumnInfo",
       [&] { return PRB11_ProduceColumnInfo(h, probe, &a); },
       &ProbeRequest::probeRole,
       5,
       10,
       {Address(&a)}},
      {"EmitRow",
       [&] { return PRB11_EmitRow(h, probe, &a, &b, &c); },
       &ProbeRequest::rowEmitter,
       1,
       16,
       {Address(&a), Address(&b), Address(&c)}},
      {"GetParmA",
       [&] { return PRB11_GetParmA(h, probe, &a, &b); },
       &ProbeRequest::request,
       1,
       8,
       {Address(&a), Address(&b)}},
      {"GetReqAttribute",
       [&] { return PRB11_GetReqAttribute(h, probe, &a, &b); },
       &ProbeRequest::request,
       1,
       9,
       {Address(&a), Address(&b)}},
      {"GetViewStorage",
       [&] { return PRB11_GetViewStorage(h, probe, &a, &b); },
       &ProbeRequest::storage,
       1,
       3,
       {Address(&a), Address(&b)}},
      {"GetSampleStorage",
       [&] { return PRB11_GetSampleStorage(h, probe, &a, &b); },
       &ProbeRequest::storage,
       1,
       4,
       {Address(&a), Address(&b)}},
      {"Advise",
       [&] { return PRB11_Advise(h, probe, &a); },
       &ProbeRequest::advice,
       1,
       5,
       {Address(&a)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HostObject& object = request.*k.object;
    // The number 17 has no meaning of its own here; getting it back shows that the service passes
    // on the object's answer unchanged.
    object.SetAnswer(k.vector, k.operation, [](const Call&) { return 17; });
    // Several services share one object, for instance GetViewStorage and GetSampleStorage, and
    // calls pile up across the cases, so the count is compared with the one from just before the
    // call.
    const size_t before = object.Calls().size();
    EXPECT_EQ(k.call(), 17);
    const std::vector<Call> calls = object.Calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().vector, k.vector);
    EXPECT_EQ(calls.back().operation, k.operation);
    // The object sees its number cut to 16 bits.
    EXPECT_EQ(calls.back().handle, static_cast<uint16_t>(object.header()->number));
    EXPECT_EQ(calls.back().arguments, k.arguments);
  }
  EXPECT_EQ(PRB11_EmitTimeStamp(h, probe), 0);

  // A handle that does not carry the object's number: 2, and nothing is called.
  const size_t before = request.probeRole.Calls().size();
  EXPECT_EQ(PRB11_EmitValue(h + 1, probe, &a, &b), 2);
  // The same check holds for an object reached through the context: the probe's own handle is
  // right here, but the request's stored handle is not, and the result is again 2.
  request.context.request.handle = 5;
  EXPECT_EQ(PRB11_GetParmA(h, probe, &a, &b), 2);
  EXPECT_EQ(request.probeRole.Calls().size(), before);
  EXPECT_EQ(PRB11_EmitValue(h, nullptr, &a, &b), 2);
}

TEST(ProbeServices, OptionalObjectsAndAddressAnswers) {
  ProbeRequest request;
  PRB1_ProbeObject* probe = AsProbe(request);
  const uint32_t h = request.probeHandle();
  // No filter list, no alternative filter.
  EXPECT_EQ(ResetFilterList(h, probe), 0);
  int32_t count = 5;
  EXPECT_EQ(PRB11_GetFilterListCount(h, probe, &count), 0);
  EXPECT_EQ(count, 0);
  // The places start non-zero so that the zeros below show they were cleared. A missing
  // alternative filter counts as success with nothing to hand back.
  uintptr_t places[4] = {1, 2, 3, 4};
  EXPECT_EQ(PRB11_ProduceAltFilter(h, probe, &places[0], &places[1], &places[2], &places[3], 7, -2),
            0);
  EXPECT_EQ(places[0] | places[1] | places[2] | places[3], 0u);

  HostObject alternative(Role::AlternativeFilter, 400, "HALT");
  request.context.alternativeFilter = alternative.pair();
  EXPECT_EQ(PRB11_ProduceAltFilter(h, probe, &places[0], &places[1], &places[2], &places[3], 7, -2),
            0);
  ASSERT_EQ(alternative.Calls().size(), 1u);
  EXPECT_EQ(alternative.Calls()[0].vector, 5);
  EXPECT_EQ(alternative.Calls()[0].operation, 3);
  // The last argument goes over as an unsigned 16-bit number, so -2 arrives as 0xFFFE and is not
  // sign-extended to the full width.
  EXPECT_EQ(alternative.Calls()[0].arguments,
            (std::vector<uintptr_t>{Address(&places[0]), Address(&places[1]), Address(&places[2]),
                                    Address(&places[3]), 7, 0xFFFE}));

  // GetParmAInfo hands back the host's address plus 8.
  static unsigned char info[32];
  // The answer function captures nothing, so the storage it hands out has to be static.
  request.request.SetAnswer(1, 13, [](const Call& call) {
    *reinterpret_cast<unsigned char**>(call.arguments[1]) = info;
    return 0;
  });
  unsigned char* address = nullptr;
  int a = 0;
  EXPECT_EQ(PRB11_GetParmAInfo(h, probe, &a, &address), 0);
  EXPECT_EQ(address, info + 8);

  // The asynchronous flag: the "AsynchType" value is not 1.
  static int32_t asynchType = 0;
  // Any name but "AsynchType" is refused with 1, so the service gets its value just when it asks
  // for exactly that name. The answer is the address of the value, not the value.
  request.request.SetAnswer(1, 9, [](const Call& call) {
    if (std::strcmp(reinterpret_cast<const char*>(call.arguments[0]), "AsynchType") != 0) return 1;
    *reinterpret_cast<const int32_t**>(call.arguments[1]) = &asynchType;
    return 0;
  });
  for (int32_t value : {1, 2, 0}) {
    asynchType = value;
    int32_t flag = -1;
    EXPECT_EQ(PRB1_GetAsynchParm(h, probe, &flag), 0);
    // The flag is the value compared with 1, not the value itself: 1 gives 0, while 2 and 0 both
    // give 1.
    EXPECT_EQ(flag, value != 1 ? 1 : 0) << value;
  }
  request.request.SetAnswer(1, 9, [](const Call&) { return 3; });
  int32_t flag = -1;
  // The host's refusal 3 is not passed on as it is; the caller sees 64.
  EXPECT_EQ(PRB1_GetAsynchParm(h, probe, &flag), 64);

  // GetIndex: a null object is 63; otherwise the object's first vector, operation 3.
  EXPECT_EQ(PRB1_GetIndex(1, nullptr, &a), 63);
  HostObject indexed(Role::Indexed, 410, "HIDX");
  indexed.SetAnswer(1, 3, [](const Call&) { return 12; });
  EXPECT_EQ(PRB1_GetIndex(410, reinterpret_cast<PRB1_HostObject*>(indexed.header()), &a), 12);
  EXPECT_EQ(PRB1_GetIndex(411, reinterpret_cast<PRB1_HostObject*>(indexed.header()), &a), 2);
  // The call with handle 411 returned 2 without reaching the object, so just the one with the
  // matching 410 was recorded.
  ASSERT_EQ(indexed.Calls().size(), 1u);
  EXPECT_EQ(indexed.Calls()[0].arguments, (std::vector<uintptr_t>{Address(&a)}));
}

TEST(ProbeServices, NullRowCallsEveryColumnProducer) {
  DataServerHost host;
  ASSERT_EQ(prb11int(), 0);
  ProbeRequest request;
  request.AddProducers(3);
  EXPECT_EQ(vsl11cnr(request.probeHandle(), AsProbe(request)), 0);
  for (const auto& producer : request.producers) {
    ASSERT_EQ(producer->Calls().size(), 1u);
    EXPECT_EQ(producer->Calls()[0].vector, 5);
    EXPECT_EQ(producer->Calls()[0].operation, 8);
  }
  // The second refuses: 600, and the third is not asked.
  request.producers[1]->SetAnswer(5, 8, [](const Call&) { return 4; });
  // The producer's own status 4 is replaced by 600, so the caller learns that the null row failed
  // but not which status caused it.
  EXPECT_EQ(vsl11cnr(request.probeHandle(), AsProbe(request)), 600);
  EXPECT_EQ(request.producers[0]->Calls().size(), 2u);
  EXPECT_EQ(request.producers[1]->Calls().size(), 2u);
  // Counts add up over both runs: the first two producers were asked twice, and the third still
  // has its single call from the first run.
  EXPECT_EQ(request.producers[2]->Calls().size(), 1u);
  EXPECT_EQ(prb11trm(), 0);
}

}  // namespace
