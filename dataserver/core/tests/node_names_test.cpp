// Node texts resolved into this node's names, and their buffer limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qbsmem/qbsdc.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/sql1.h"

namespace {

// Checks how qlbdsrnn replaces *HOST and *NETID in a node text and what it does when the output
// buffer is too small. The host name is read at run time, so the expected texts fit the machine
// that runs the tests, and qlbdsdid must return that same name. NETID is set or unset in the
// process environment before each call and removed at the end.
std::string hostName() {
  char buffer[256];
  uint32_t length = 0;
  EXPECT_EQ(QBSDC_GetHostName(buffer, sizeof buffer, &length), 0);
  return std::string(buffer, length);
}

TEST(NodeNames, ResolvesSymbolicParts) {
  const std::string host = hostName();
  ASSERT_FALSE(host.empty());
  struct Case {
    std::string text;
    const char* netId;  // null: NETID unset
    uint32_t capacity;
    int32_t status;
    std::string expected;
  };
  // A result needs one byte more than its characters: ABCDE succeeds with capacity 6 and fails
  // with 5, and the ten letters of ENTERPRISE need 11. An empty part ends the text, so A..B gives
  // "A.". The step from 107 to 108 characters fails although a capacity of 200 has room for both.
  const Case cases[] = {
      {"*HOST.*NETID", nullptr, 200, SQL1_OK, host + ".ENTERPRISE"},
      {"*HOST.*NETID", "USIBMNET", 200, SQL1_OK, host + ".USIBMNET"},
      {"A..B", nullptr, 200, SQL1_OK, "A."},
      {"ABC.*NETID.X", "NET1", 200, SQL1_OK, "ABC.NET1.X"},
      {"ABCDE", nullptr, 6, SQL1_OK, "ABCDE"},
      {"ABCDE", nullptr, 5, SQL1_NO_STORAGE, ""},
      {"*NETID", nullptr, 11, SQL1_OK, "ENTERPRISE"},
      {"*NETID", nullptr, 10, SQL1_NO_STORAGE, ""},
      {"*NETID", "NET1", 4, SQL1_NO_STORAGE, ""},
      {"AB.*HOST", nullptr, 3, SQL1_NO_STORAGE, ""},  // the host name does not fit
      {"", nullptr, 10, SQL1_OK, ""},
      {std::string(107, 'N'), nullptr, 200, SQL1_OK, std::string(107, 'N')},
      {std::string(108, 'N'), nullptr, 200, SQL1_NO_STORAGE, ""},
  };
  for (const Case& c : cases) {
    if (c.netId != nullptr)
      setenv("NETID", c.netId, 1);
    else
      unsetenv("NETID");
    std::string output(c.capacity, '\x7f');
    // A value no case produces, so a length written on failure would show.
    uint32_t length = 12345;
    const int32_t status = qlbdsrnn(c.text.data(), static_cast<uint32_t>(c.text.size()),
                                    output.data(), c.capacity, &length);
    ASSERT_EQ(status, c.status) << c.text << " capacity " << c.capacity;
    if (status == SQL1_OK) {
      EXPECT_EQ(length, c.expected.size()) << c.text;
      EXPECT_EQ(output.substr(0, length), c.expected) << c.text;
    } else {
      EXPECT_EQ(length, 12345U) << c.text;  // no length on failure
    }
    // Nothing is written past the capacity.
    EXPECT_EQ(output.size(), c.capacity);
  }
  unsetenv("NETID");
}

TEST(NodeNames, DefaultIdentifierIsTheHostName) {
  char buffer[128];
  uint32_t length = 0;
  ASSERT_EQ(qlbdsdid(buffer, sizeof buffer, &length), 0);
  EXPECT_EQ(std::string(buffer, length), hostName());
}

}  // namespace
