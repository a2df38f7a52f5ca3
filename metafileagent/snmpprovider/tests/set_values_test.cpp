// SET values by attribute type, enumerated constants, request ids and the trace offset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "xdpudp/action_entry.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_set.h"
#include "xdpudp/storage.h"

namespace {

struct Attribute {
  explicit Attribute(char type, const char* enumeration = nullptr) {
    entry = static_cast<AttributeEntry*>(calloc(1, sizeof(AttributeEntry)));
    entry->AttrType = type;
    text = enumeration != nullptr ? enumeration : "";
    entry->AttrEnum = enumeration != nullptr ? text.data() : nullptr;
  }
  ~Attribute() { free(entry); }
  AttributeEntry* entry;
  std::string text;
};

std::vector<uint8_t> Encoded(const Attribute& attribute, const char* value, int* resultText) {
  uint8_t buffer[64] = {};
  const int length = QAVP_EncodeSetValue(attribute.entry, value, buffer, sizeof buffer, resultText);
  return std::vector<uint8_t>(buffer, buffer + length);
}

TEST(SetValues, EncodedByTypeOrRefusedWithTheirText) {
  const char* kEnum = "UP(1) DOWN(2) TESTING(3) XUP(9)";
  struct Case {
    char type;
    const char* enumeration;
    const char* value;
    std::vector<uint8_t> bytes;
    int resultText;
  };
  const Case cases[] = {
      {'D', nullptr, "admin", {0x04, 5, 'a', 'd', 'm', 'i', 'n'}, 0},
      {'N', nullptr, "12", {0x04, 2, '1', '2'}, 0},
      {'G', nullptr, "300", {0x02, 2, 0x01, 0x2C}, 0},
      {'C', nullptr, "2147483647", {0x02, 4, 0x7F, 0xFF, 0xFF, 0xFF}, 0},
      {'G', kEnum, "down", {0x02, 1, 2}, 0},
      {'G', kEnum, "Up", {0x02, 1, 1}, 0},  // not the "UP" inside "XUP"
      {'G', nullptr, "2147483648", {}, 29},
      {'C', nullptr, "99999999999999999999", {}, 29},
      {'G', nullptr, "down", {}, 30},
      {'G', nullptr, "-5", {}, 30},
      {'G', kEnum, "sideways", {}, 38},
      {'G', kEnum, "TEST", {}, 38},
      {'D', nullptr, "", {}, 28},
  };
  for (const Case& c : cases) {
    Attribute attribute(c.type, c.enumeration);
    int resultText = -1;
    EXPECT_EQ(Encoded(attribute, c.value, &resultText), c.bytes) << c.type << " " << c.value;
    EXPECT_EQ(resultText, c.resultText) << c.type << " " << c.value;
  }
}

TEST(SetValues, EnumeratedConstantsNeedABlankBeforeAndAParenthesisAfter) {
  Attribute attribute('G', "A(1) BA(2) B (3) C(4)");
  int32_t number = 0;
  EXPECT_EQ(QAVP_GetEnumeratedValue(attribute.entry, "a", &number), 1);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(QAVP_GetEnumeratedValue(attribute.entry, "c", &number), 1);
  EXPECT_EQ(number, 4);
  EXPECT_EQ(QAVP_GetEnumeratedValue(attribute.entry, "B", &number), 0);
  EXPECT_EQ(QAVP_GetEnumeratedValue(attribute.entry, "", &number), 0);
  Attribute none('G');
  EXPECT_EQ(QAVP_GetEnumeratedValue(none.entry, "A", &number), 0);
}

TEST(SetValues, RequestIdsAreDistinctAcrossThreadsAndPositive) {
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(QAVP_NextSetRequestId());
    });
  for (std::thread& thread : threads) thread.join();
  std::set<int32_t> all;
  for (const auto& ids : got)
    for (int32_t id : ids) {
      EXPECT_GT(id, 0);
      all.insert(id);
    }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(SetValues, TraceStopsBeforeLogonsAndCommunities) {
  struct Case {
    const char* text;
    int offset;
  };
  const Case cases[] = {{"ATTR=a VALUE=1", 0},
                        {"ATTR=a COMMUNITY=private VALUE=1", 6},
                        {"ATTR=a LOGONID=u COMMUNITY=c", 6},
                        {"ATTR=abc VALUE=1 COMMUNITY=c LOGONID=u", 16}};
  for (const Case& c : cases) EXPECT_EQ(QAVP_CalculatePrintOffset(c.text), c.offset) << c.text;
}

// Requests refused before anything is sent, with their status and result text.
TEST(SetValues, RequestsRefusedBeforeSending) {
  struct Case {
    char type;
    const char* parameter;
    const char* result;
  };
  const Case cases[] = {
      {'D', "ATTR=a NETADDR=127.0.0.1", "Set value not specified"},
      {'D', "ATTR=a NETADDR=127.0.0.1 VALUE=", "Set value not specified"},
      {'G', "ATTR=a NETADDR=127.0.0.1 VALUE=2147483648", "Set value invalid"},
      {'G', "ATTR=a NETADDR=127.0.0.1 VALUE=up", "Numeric SET value expected"},
      {'D', "ATTR=a VALUE=x", "Agent address invalid or unresolvable"},
  };
  const uint8_t oid[] = {0x06, 0x08, 0x2B, 6, 1, 2, 1, 1, 4, 0};
  for (const Case& c : cases) {
    Attribute attribute(c.type);
    std::string parameter = c.parameter;
    ActionEntry entry{};
    entry.ActionParm = parameter.data();
    QAVP_DoSNMPsetRequest(&entry, attribute.entry, oid, sizeof oid);
    EXPECT_EQ(entry.ActionStatus, 9) << c.parameter;
    ASSERT_NE(entry.ActionResult, nullptr) << c.parameter;
    EXPECT_EQ(std::string(entry.ActionResult), c.result) << c.parameter;
    QAV0_FreeStorage(reinterpret_cast<void**>(&entry.ActionResult));
  }
}

}  // namespace
