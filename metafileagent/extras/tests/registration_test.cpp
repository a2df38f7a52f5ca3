// The registration message of a metafile from libqavengine.so: its bytes against a message
// written by hand from the layout, the cases that give none, and the three points in which
// libxdpudp.so's message of the same metafile differs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "product_profile.h"
#include "qavengine/extras.h"
#include "qtest/child_process.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t BigEndian32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// The message of the metafile, or nothing when none was built (the out argument must then
// stay as it was).
Bytes OlderMessage(const std::string& metafile) {
  uint8_t sentinel = 0;
  uint8_t* message = &sentinel;
  int result = QAVP_ConstructDPregisterBuffer(metafile.c_str(), &message);
  if (result == 0) {
    EXPECT_EQ(message, &sentinel) << "no message, the out argument is not set";
    return {};
  }
  uint32_t length = BigEndian32(message);
  uint32_t first = 0;
  memcpy(&first, message, sizeof first);
  EXPECT_EQ(static_cast<uint32_t>(result), first) << "the result is the first word as it stands";
  Bytes bytes(message, message + length);
  free(message);
  return bytes;
}

// The fields of a message as id and value, after checking that they fill it exactly.
std::vector<std::pair<int, std::string>> Fields(const Bytes& message) {
  std::vector<std::pair<int, std::string>> fields;
  if (message.size() < 4 || BigEndian32(message.data()) != message.size()) {
    ADD_FAILURE() << "the total length does not match";
    return fields;
  }
  for (size_t at = 4; at < message.size();) {
    uint32_t length = at + 6 <= message.size() ? BigEndian32(&message[at]) : 0;
    if (length < 6 || at + length > message.size()) {
      ADD_FAILURE() << "field at " << at << " overruns the message";
      break;
    }
    int id = message[at + 4] << 8 | message[at + 5];
    fields.emplace_back(id, std::string(message.begin() + at + 6, message.begin() + at + length));
    at += length;
  }
  return fields;
}

class RegistrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { extrastest::UseProductProfile("PRODUCT_CODE=vq\n"); }
  void SetUp() override {
    dir_ = qtest::FreshDirectory("qavengine_registration");
    ASSERT_FALSE(dir_.empty());
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string dir_;
};

const std::string kOrders = std::string(EXTRAS_TESTS) + "/register_orders.mdl";

TEST_F(RegistrationTest, OrdersMatchTheHandWrittenMessage) {
  Bytes expected =
      qtest::LoadFixture(std::string(COLLECTOR_FIXTURES) + "/dp_register_older_orders.hex");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(OlderMessage(kOrders), expected);
  // Nothing stays loaded in between: the same metafile gives the same message again.
  EXPECT_EQ(OlderMessage(kOrders), expected);
  std::vector<int> ids;
  for (const auto& field : Fields(expected)) ids.push_back(field.first);
  EXPECT_EQ(ids, (std::vector<int>{16, 32, 144, 35, 144, 48, 64, 384, 52, 96, 35, 144, 48, 64, 384,
                                   52, 96}));
}

TEST_F(RegistrationTest, CasesWithoutMessage) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"invisible.mdl",
       "//APPL INVIS\n//NAME ~Only E 0\n//SOURCE FILE /tmp/x\n//ATTRIBUTES\nA D 4\n"},
      {"broken.mdl", "//NAME Lost E 0\nA D 4\n"},
  };
  for (const Case& c : cases) EXPECT_TRUE(OlderMessage(Write(c.name, c.text)).empty()) << c.name;
  EXPECT_TRUE(OlderMessage(dir_ + "/missing.mdl").empty());
  uint8_t* untouched = nullptr;
  EXPECT_EQ(QAVP_ConstructDPregisterBuffer(nullptr, &untouched), 0);
  EXPECT_EQ(untouched, nullptr);
}

TEST_F(RegistrationTest, StorageRunningOutGivesNoMessage) {
  Bytes expected =
      qtest::LoadFixture(std::string(COLLECTOR_FIXTURES) + "/dp_register_older_orders.hex");
  QAV0_FailStorageOfSize(static_cast<int32_t>(expected.size()), 0);
  EXPECT_TRUE(OlderMessage(kOrders).empty());
  QAV0_FailStorageOfSize(0, 0);
  EXPECT_EQ(OlderMessage(kOrders), expected) << "what failed was released, nothing kept";
}

// An SNMP application with version changes, a 64-bit attribute, a table of two attributes
// read from a file and a table of two SNMP attributes. The newer build leaves out only the
// SNMP table (its first source is an SNMP source); the older one leaves out both.
const char kCompared[] =
    "//SNMP TEXT\n"
    "//APPL NETS nets 1.3.6.1.4.1.99 VERSIONCHANGES=Y @Network data\n"
    "//NAME Links S 60 @Link counters\n"
    "//SOURCE FILE /tmp/links.log\n"
    "//ATTRIBUTES\n"
    "Name D 16\n"
    "Octets ?64 8\n"
    "Errors C 100\n"
    "//NAME Pair S 60\n"
    "//SOURCE FILE /tmp/pair.log\n"
    "//ATTRIBUTES\n"
    "Left D 16\n"
    "Right D 16\n"
    "//NAME Small S 60\n"
    "//ATTRIBUTES\n"
    "Agent_Info D 64\n"
    "Agent_Name D 64\n";

TEST_F(RegistrationTest, NewerBuildDiffersInVersionChangesWideTypesAndTheSNMPtableRule) {
  std::string metafile = Write("nets.mdl", kCompared);
  std::string newerFile = dir_ + "/newer.bin";
  ASSERT_TRUE(qtest::RunProgram({NEWER_REGISTRATION_DUMP, metafile, newerFile}, "").has_value())
      << "the newer build built no message";
  std::ifstream in(newerFile, std::ios::binary);
  Bytes newer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto older = Fields(OlderMessage(metafile));
  auto expected = Fields(newer);
  ASSERT_EQ(older.size(), 10u) << "the application and Links; Pair and Small left out";
  ASSERT_EQ(expected.size(), 17u) << "the application, Links and Pair; Small left out";
  // The table of two attributes from a file is registered by the newer build only.
  std::vector<std::pair<int, std::string>> pair(expected.begin() + 10, expected.end());
  EXPECT_EQ(pair,
            (std::vector<std::pair<int, std::string>>{{35, "Pair"},
                                                      {144, ""},
                                                      {48, "S"},
                                                      {64, std::string("\0\0\0\x3c", 4)},
                                                      {384, "SNMP"},
                                                      {52, "Y"},
                                                      {96, "Left,D,16, , , ;Right,D,16, , , ;"}}));
  expected.resize(10);
  // The help text carries VERCHG after the (absent) product code in the newer build only.
  EXPECT_EQ(older[2].second, "WHEN{R}HELPTEXT=Network data");
  EXPECT_EQ(expected[2].second, "WHEN{R}VERCHG{1}HELPTEXT=Network data");
  older[2] = expected[2];
  // The 64-bit type letter is written as '&' by the newer build only.
  EXPECT_EQ(older[9].second, "Name,D,16, , , ;Octets,.,24, , , ;Errors,C,2, , , ;");
  EXPECT_EQ(expected[9].second, "Name,D,16, , , ;Octets,&,24, , , ;Errors,C,2, , , ;");
  older[9] = expected[9];
  EXPECT_EQ(older, expected) << "nothing else differs";
}

}  // namespace
