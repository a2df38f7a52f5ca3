// The offline translations over the built-in tables, and the comparison of affinities.
#include "qclcore/affinity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string Text(char* text) {
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  return owned ? std::string(owned.get()) : std::string("(null)");
}

TEST(OfflineAffinity, Translations) {
  // A difference after the 32nd character still finds the row.
  EXPECT_EQ(Text(getTypeName("8000000000000000000000000000000099999999999")), "Linux OS");
  EXPECT_EQ(Text(getTypeName("################################00000000000")),
            "All Managed Systems");
  EXPECT_EQ(Text(getTypeName("%Helmora.STATIC134      0000000000000000000")), "(null)");
  EXPECT_EQ(Text(getTypeName("7000000000000000000000000000000000000000000")), "(null)");
  EXPECT_EQ(Text(getTypeName(nullptr)), "(null)");

  EXPECT_EQ(Text(getAffinityFromType("Linux OS")), "8000000000000000000000000000000000000000000");
  // Texts of kind 0 are no product types.
  EXPECT_EQ(Text(getAffinityFromType("All Managed Systems")), "(null)");
  EXPECT_EQ(Text(getAffinityFromType("*LINUX_SYSTEM")), "(null)");
  EXPECT_EQ(Text(getAffinityFromType("linux os")), "(null)");
  EXPECT_EQ(Text(getAffinityFromType("%123456789012345678901234567890")),
            "%12345678901234567890123" + std::string(19, '0'));
  EXPECT_EQ(Text(getAffinityFromType("&abcd")),
            "&abcd" + std::string(19, ' ') + std::string(19, '0'));

  EXPECT_EQ(Text(getProductAffinity("lx")), "8000000000000000000000000000000000000000000");
  EXPECT_EQ(Text(getProductAffinity("LX")), "8000000000000000000000000000000000000000000");
  EXPECT_EQ(Text(getProductAffinity("ZZ")), "(null)");
  EXPECT_EQ(Text(getProductAffinity(nullptr)), "(null)");

  EXPECT_EQ(Text(getTwoDigitType("8000000000000000000000000000000012345678901")), "LX");
  EXPECT_EQ(Text(getTwoDigitType("7000000000000000000000000000000000000000000")), "(null)");
}

TEST(OfflineAffinity, Comparison) {
  struct Case {
    const char* first;
    const char* second;
    int order;
  };
  const std::string dynamicA = "%abc" + std::string(20, ' ') + "0000000000000000001";
  const std::string dynamicB = "%abc" + std::string(20, ' ') + "0000000000000000002";
  const Case cases[] = {
      {"8000000000000000000000000000000000000000000", dynamicA.c_str(), -1},
      {dynamicA.c_str(), "8000000000000000000000000000000000000000000", -1},
      {dynamicA.c_str(), dynamicB.c_str(), 0},
      {"&ab", "%ab", 1},
      {"8000000000000000000000000000000000000000000", "8000000000000000000000000000000011111111111",
       0},
      {"4000000000000000000000000000000000000000000", "8000000000000000000000000000000000000000000",
       -1},
      {"8000000000000000000000000000000000000000000", "4000000000000000000000000000000000000000000",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    EXPECT_EQ(affinityCmp(c.first, c.second), c.order);
  }
}

}  // namespace
