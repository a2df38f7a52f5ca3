// Broker lookups against scripted broker answers: the matching rule, the annotation field,
// the address texts, the statuses, the reachability bit and its second attempt, and the
// lists' handles.
#include "qlbreq/lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qlbcore/global_store.h"
#include "qrp/status.h"
#include "qtest/trace_capture.h"
#include "scripted_range_lookup.h"

namespace {

using lookup_answers::Answer;

constexpr char kHubType[] = "5e3d780a8a39.02.81.00.e7.48.00.00.00";
constexpr char kEibType[] = "5e3d78125901.02.81.00.e7.48.00.00.00";
constexpr int32_t kUnavailableConverted = 172;

uuid__t Decoded(const char* text) {
  uuid__t uuid{};
  status__t status = 0;
  uuid__decode(text, &uuid, &status);
  EXPECT_EQ(status, 0u) << text;
  return uuid;
}

lb__entry_t Entry(const char* annotation, uint32_t port = 1918, uint16_t family = 0) {
  lb__entry_t entry{};
  std::strncpy(entry.annotation, annotation, sizeof entry.annotation - 1);
  const std::string socket = "ip:127.0.0.1[" + std::to_string(port) + "]";
  uint32_t length = sizeof entry.saddr;
  status__t status = 0;
  socket__from_name(0, socket.c_str(), static_cast<uint32_t>(socket.size()), 0, entry.saddr,
                    &length, &status);
  EXPECT_EQ(status, 0u);
  entry.saddr_len = length;
  if (family != 0) std::memcpy(entry.saddr, &family, sizeof family);
  return entry;
}

std::string Address(uint32_t port) {
  char text[8];
  std::snprintf(text, sizeof text, "%04u", port);
  return std::string("ip:#127.0.0.1[") + text + "]";
}

struct Result {
  int32_t status = -1;
  std::vector<std::string> addresses;
  std::vector<std::string> annotations;
  SQL1_LB_HANDLE handle{1, &handle};
};

Result Lookup(uint32_t options, const char* annotation, const char* type = nullptr) {
  Result r;
  char* addresses = nullptr;
  char* annotations = nullptr;
  int32_t count = -1;
  r.status = SQL1_LbLookup(options, nullptr, annotation, nullptr, type, nullptr, &annotations,
                           &addresses, &count, &r.handle);
  for (int32_t i = 0; r.status == 0 && i < count; ++i) {
    r.addresses.emplace_back(addresses + i * SQL1_LB_SLOT_SIZE);
    r.annotations.emplace_back(annotations + i * SQL1_LB_SLOT_SIZE);
  }
  EXPECT_EQ(SQL1_DestroyLbLookup(r.handle.sequence, r.handle.list), 0);
  return r;
}

void SetReachable(bool reachable) {
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  ASSERT_NE(store, nullptr);
  qlbcore::NoteBrokerReachable(store, reachable);
}

class LbLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first lookup starts the requester.
    lookup_answers::ScriptRange({});
    ASSERT_EQ(Lookup(0, nullptr).status, 5);
    ASSERT_NE(qlbcore::GlobalStore(), nullptr);
  }
};

TEST_F(LbLookup, PartialMatchesOneDotSeparatedPart) {
  const std::vector<lb__entry_t> registered = {Entry("ab.cd"), Entry("abc"),    Entry("cd.ab"),
                                               Entry("xab"),   Entry("x.ab.y"), Entry("xab.cd")};
  struct Case {
    uint32_t options;
    const char* annotation;
    std::vector<std::string> found;
    std::vector<std::string> asked;  // the annotation field of each broker call
  } cases[] = {
      {SQL1_LB_PARTIAL, "ab", {"ab.cd", "cd.ab", "x.ab.y"}, {"ab", ""}},
      {0, "ab", {}, {"ab"}},  // without the option only equal annotations match
      {SQL1_LB_PARTIAL, "abc", {"abc"}, {"abc", ""}},
      {SQL1_LB_PARTIAL, nullptr, {"ab.cd", "abc", "cd.ab", "xab", "x.ab.y", "xab.cd"}, {""}},
  };
  for (const Case& c : cases) {
    // The broker finds no entry under the annotation; a partial scan asks for all.
    lookup_answers::ScriptRange(
        {{c.annotation != nullptr ? QRP1_STC_NOT_REGISTERED : 0, 0,
          c.annotation != nullptr ? std::vector<lb__entry_t>{} : registered},
         {0, 0, registered}});
    const Result r = Lookup(c.options, c.annotation);
    EXPECT_EQ(r.status, c.found.empty() ? 5 : 0) << c.annotation;
    EXPECT_EQ(r.annotations, c.found) << c.annotation;
    std::vector<std::string> asked;
    for (const auto& call : lookup_answers::RangeCalls()) {
      asked.push_back(call.annotation);
      EXPECT_EQ(call.handle, 0u);
      EXPECT_EQ(call.maximum, 20u);
    }
    EXPECT_EQ(asked, c.asked) << c.annotation;
  }
}

TEST_F(LbLookup, AnnotationThatDoesNotFitAsksForAllAndMatchesNone) {
  qtest::TraceCapture trace("DETAIL");
  const std::string annotation(64, 'a');
  lookup_answers::ScriptRange({{0, 0, {Entry(annotation.substr(0, 63).c_str())}}});
  const Result r = Lookup(SQL1_LB_PARTIAL, annotation.c_str());
  EXPECT_EQ(r.status, 5);
  const auto calls = lookup_answers::RangeCalls();
  ASSERT_EQ(calls.size(), 1u);  // no partial scan
  EXPECT_EQ(calls[0].annotation, "");
  EXPECT_EQ(r.handle.sequence, 0u);
  EXPECT_EQ(r.handle.list, nullptr);
}

TEST_F(LbLookup, AddressTextsAndAnnotationsShareTheirIndex) {
  lookup_answers::ScriptRange({{0,
                                0,
                                {Entry("one", 1918), Entry("bad", 1919, 0x7777), Entry("two", 80),
                                 Entry("three", 65535)}}});
  const Result r = Lookup(0, nullptr);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.addresses, (std::vector<std::string>{Address(1918), Address(80), Address(65535)}));
  EXPECT_EQ(r.addresses[1], "ip:#127.0.0.1[0080]");
  EXPECT_EQ(r.annotations, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_NE(r.handle.list, nullptr);
}

TEST_F(LbLookup, BrokerStatusesAndTheSecondAttempt) {
  const lb__entry_t found = Entry("node");
  struct Case {
    const char* name;
    bool reachable;  // the bit before the lookup
    std::vector<Answer> script;
    int32_t status;
    size_t calls;
    bool reachableAfter;
  } cases[] = {
      {"not registered", true, {{QRP1_STC_NOT_REGISTERED, 0, {}}}, 5, 1, true},
      {"unavailable once reachable",
       false,
       {{QRP1_STC_SERVER_UNAVAILABLE, 0, {}}},
       kUnavailableConverted,
       1,
       false},
      {"unavailable after a success",
       true,
       {{QRP1_STC_SERVER_UNAVAILABLE, 0, {}}, {0, 0, {found}}},
       0,
       2,
       true},
      {"unavailable twice",
       true,
       {{QRP1_STC_SERVER_UNAVAILABLE, 0, {}}, {QRP1_STC_SERVER_UNAVAILABLE, 0, {}}},
       kUnavailableConverted,
       2,
       false},
      {"other failure", true, {{QRP1_STC_CANT_MALLOC, 0, {}}}, 167, 1, false},
  };
  for (const Case& c : cases) {
    SetReachable(c.reachable);
    lookup_answers::ScriptRange(c.script);
    const Result r = Lookup(0, "node");
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(lookup_answers::RangeCalls().size(), c.calls) << c.name;
    EXPECT_EQ(qlbcore::BrokerReachable(qlbcore::GlobalStore()), c.reachableAfter) << c.name;
    if (c.status != 0) EXPECT_EQ(r.handle.list, nullptr) << c.name;
  }
  // After two unavailable answers the bit is clear: the next lookup asks once.
  SetReachable(true);
  lookup_answers::ScriptRange({{QRP1_STC_SERVER_UNAVAILABLE, 0, {}},
                               {QRP1_STC_SERVER_UNAVAILABLE, 0, {}},
                               {QRP1_STC_SERVER_UNAVAILABLE, 0, {}}});
  EXPECT_EQ(Lookup(0, nullptr).status, kUnavailableConverted);
  EXPECT_EQ(Lookup(0, nullptr).status, kUnavailableConverted);
  EXPECT_EQ(lookup_answers::RangeCalls().size(), 3u);
}

TEST_F(LbLookup, TypesFromOptionsAndText) {
  const uuid__t hub = Decoded(kHubType);
  const uuid__t eib = Decoded(kEibType);
  const uuid__t given = Decoded("0123456789ab.01.02.03.04.05.06.07.08");
  struct Case {
    uint32_t options;
    const char* type;
    uuid__t asked;
  } cases[] = {{SQL1_LB_HUB, nullptr, hub},
               {SQL1_LB_EIB, nullptr, eib},
               {0, nullptr, uuid__nil},
               {SQL1_LB_EIB, "0123456789ab.01.02.03.04.05.06.07.08", given}};
  for (const Case& c : cases) {
    lookup_answers::ScriptRange({{0, 0, {Entry("n")}}});
    EXPECT_EQ(Lookup(c.options, nullptr, c.type).status, 0);
    const auto calls = lookup_answers::RangeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(uuid__equal(&calls[0].type, &c.asked)) << c.options;
    EXPECT_TRUE(uuid__equal(&calls[0].object, &uuid__nil));
  }
  lookup_answers::ScriptRange({});
  EXPECT_EQ(Lookup(0, nullptr, "not a uuid").status, 167);  // DSR051's converted status
  EXPECT_TRUE(lookup_answers::RangeCalls().empty());
}

TEST_F(LbLookup, ParameterErrorsLeaveAZeroHandle) {
  char* addresses = nullptr;
  int32_t count = 0;
  struct Case {
    const char* name;
    uint32_t options;
    char** addresses;
    int32_t* count;
  } cases[] = {{"hub and eib", SQL1_LB_HUB | SQL1_LB_EIB, &addresses, &count},
               {"no addresses", 0, nullptr, &count},
               {"no count", 0, &addresses, nullptr}};
  lookup_answers::ScriptRange({{0, 0, {Entry("n")}}});
  for (const Case& c : cases) {
    SQL1_LB_HANDLE handle{7, &handle};
    EXPECT_EQ(SQL1_LbLookup(c.options, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            c.addresses, c.count, &handle),
              1)
        << c.name;
    EXPECT_EQ(handle.sequence, 0u) << c.name;
    EXPECT_EQ(handle.list, nullptr) << c.name;
    EXPECT_EQ(SQL1_DestroyLbLookup(handle.sequence, handle.list), 0) << c.name;
  }
  EXPECT_EQ(SQL1_LbLookup(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &addresses,
                          &count, nullptr),
            1);
  EXPECT_TRUE(lookup_answers::RangeCalls().empty());
}

TEST_F(LbLookup, DestroyTouchesOnlyLiveLists) {
  lookup_answers::ScriptRange({{0, 0, {Entry("n")}}, {0, 0, {Entry("m")}}});
  SQL1_LB_HANDLE first{}, second{};
  char* addresses = nullptr;
  int32_t count = 0;
  ASSERT_EQ(SQL1_LbLookup(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &addresses,
                          &count, &first),
            0);
  ASSERT_EQ(SQL1_LbLookup(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &addresses,
                          &count, &second),
            0);
  EXPECT_EQ(static_cast<uint16_t>(second.sequence), static_cast<uint16_t>(first.sequence + 1));
  // A block that looks like a list (its second word points at itself) is not one.
  struct {
    uint32_t sequence;
    void* self;
  } lookalike{first.sequence, &lookalike};
  EXPECT_EQ(SQL1_DestroyLbLookup(first.sequence, &lookalike), 0);
  EXPECT_EQ(SQL1_DestroyLbLookup(first.sequence, first.list), 0);
  EXPECT_EQ(SQL1_DestroyLbLookup(first.sequence, first.list), 0);  // gone: not read again
  EXPECT_STREQ(addresses, Address(1918).c_str());                  // the second list is still whole
  EXPECT_EQ(SQL1_DestroyLbLookup(second.sequence, second.list), 0);
}

TEST_F(LbLookup, HubAddressesIntoTheCallersBuffers) {
  struct Case {
    const char* name;
    std::vector<Answer> script;
    int32_t room;
    int32_t status;
    std::vector<std::string> filled;
    size_t calls;
  } cases[] = {
      {"count of one", {{0, 0, {Entry("h", 1918), Entry("h", 1919)}}}, 1, 0, {Address(1918)}, 1},
      {"invalid family skipped",
       {{0, 0, {Entry("h", 1918, 0x7777), Entry("h", 80)}}},
       3,
       0,
       {Address(80)},
       1},
      {"no valid family", {{0, 0, {Entry("h", 1918, 0x7777)}}}, 3, 6, {}, 1},
      {"no hub", {{QRP1_STC_NOT_REGISTERED, 0, {}}}, 3, 5, {}, 1},
      {"no entry", {{0, 0, {}}}, 3, 5, {}, 1},
      {"unavailable after a success",
       {{QRP1_STC_SERVER_UNAVAILABLE, 0, {}}, {0, 0, {Entry("h")}}},
       3,
       0,
       {Address(1918)},
       2},
      {"failure",
       {{QRP1_STC_CANT_MALLOC, 0, {}}},
       3,
       static_cast<int32_t>(QRP1_STC_CANT_MALLOC),
       {},
       1},
      {"count of zero", {{0, 0, {Entry("h")}}}, 0, 0, {}, 0},
  };
  const uuid__t hub = Decoded(kHubType);
  for (const Case& c : cases) {
    SetReachable(true);
    lookup_answers::Script(c.script);
    char buffers[3][SQL1_LB_SLOT_SIZE];
    std::memset(buffers, 'z', sizeof buffers);
    char* names[3] = {buffers[0], buffers[1], buffers[2]};
    int32_t count = c.room;
    EXPECT_EQ(SQL1_LbLookupHub(&count, names), c.status) << c.name;
    std::vector<std::string> filled;
    for (int32_t i = 0; c.status == 0 && i < count; ++i) filled.emplace_back(buffers[i]);
    EXPECT_EQ(filled, c.filled) << c.name;
    if (!c.filled.empty()) EXPECT_EQ(buffers[c.filled.size()][0], 'z') << c.name;
    const auto calls = lookup_answers::Calls();
    EXPECT_EQ(calls.size(), c.calls) << c.name;
    for (const auto& call : calls) {
      EXPECT_TRUE(uuid__equal(&call.type, &hub));
      EXPECT_EQ(call.maximum, 20u);
    }
  }
}

}  // namespace
