// The listing commands' shared decoders as tables: the version forms of an update, the
// levels of RESERVED and their display, and the batches of names a statement asks for.
#include "qplcli/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Versions, NormalisedToNineDigitsByTheirForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"06.23.00.05", "062300005"},   // 11, dotted: a "0" before the level
      {"06.23.00.123", "062300123"},  // 12, dotted: the groups joined
      {"06.23.00.1", "062300"},       // dotted, another length: the three groups
      {"06.23.00.", "062300"},        // nine characters, but dotted
      {"06.23.00.1234", "062300"},    // 13, dotted
      {"06230005", "062300005"},      // eight
      {"abcdefgh", "abcdef0gh"},      // eight of anything
      {"062300123", "062300123"},     // nine as given
      {"0623", "0623"},               // anything else as given
      {"", ""},
      {"1234567890123456", "123456789012"},  // cut to twelve
      {"06-23-00-05", "06-23-00-05"},
  };
  for (const auto& [given, normalised] : cases)
    EXPECT_EQ(normalised, qplcli::NormaliseVersion(given)) << given;
}

TEST(Reserved, LevelsOrTheFailureValues) {
  const struct {
    const char* reserved;
    bool parsed;
    const char* level;
    const char* framework;
    const char* common;
  } cases[] = {
      {"A=12:li6263;C=06220000:li6263;G=06.22.00.01:li6263", true, "12", "06220000", "06220001"},
      {"", false, "XX", "XXXXXXXX", "XXXXXXXX"},
      {"A=12:li6263;C=06220000:li6263", false, "XX", "XXXXXXXX", "XXXXXXXX"},
      {"A=12;C=06220000:li6263;G=06220000:li6263", false, "XX", "XXXXXXXX", "XXXXXXXX"},
  };
  for (const auto& c : cases) {
    const auto levels = qplcli::ReadReserved(c.reserved);
    EXPECT_EQ(c.parsed, levels.parsed) << c.reserved;
    EXPECT_EQ(c.level, levels.patchLevel) << c.reserved;
    EXPECT_EQ(c.framework, levels.frameworkVersion) << c.reserved;
    EXPECT_EQ(c.common, levels.commonVersion) << c.reserved;
  }
}

TEST(Reserved, EightCharactersShowAsFourPairs) {
  const std::pair<const char*, const char*> cases[] = {
      {"06230000", "06.23.00.00"},
      {"XXXXXXXX", "XX.XX.XX.XX"},
      {"0622000001", "0622000001"},
      {"0623000", "0623000"},
      {"", ""},
  };
  for (const auto& [version, shown] : cases)
    EXPECT_EQ(shown, qplcli::formatComponentVersion(version)) << version;
}

std::vector<std::string> Names(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back("n" + std::to_string(i));
  return names;
}

// How many names each batch holds.
std::vector<size_t> Sizes(const std::vector<std::string>& batches) {
  std::vector<size_t> sizes;
  for (const std::string& batch : batches) {
    size_t count = 0;
    for (size_t at = batch.find("NODE="); at != std::string::npos; at = batch.find("NODE=", at + 1))
      ++count;
    sizes.push_back(count);
  }
  return sizes;
}

TEST(NameBatches, HundredAndOneThenHundredEachNameOnceInOrder) {
  const std::pair<size_t, std::vector<size_t>> cases[] = {
      {0, {}},
      {1, {1}},
      {101, {101}},
      {102, {101, 1}},
      {150, {101, 49}},
      {301, {101, 100, 100}},
      {302, {101, 100, 100, 1}},
  };
  for (const auto& [count, sizes] : cases) {
    const auto names = Names(count);
    const auto batches = qplcli::NameBatches(names);
    ASSERT_TRUE(batches.has_value());
    EXPECT_EQ(sizes, Sizes(*batches)) << count;
    std::string all;
    for (const std::string& batch : *batches) all += (all.empty() ? "" : " OR ") + batch;
    std::string expected;
    for (const std::string& name : names)
      expected += (expected.empty() ? "NODE='" : " OR NODE='") + name + "'";
    EXPECT_EQ(expected, all) << count;
  }
}

TEST(NameBatches, NamesAreHubLiterals) {
  const auto batches = qplcli::NameBatches({"o'brien", "a<b&c"});
  ASSERT_TRUE(batches.has_value());
  EXPECT_EQ(std::vector<std::string>{"NODE='o''brien' OR NODE='a&lt;b&amp;c'"}, *batches);
  EXPECT_FALSE(qplcli::NameBatches({"good", std::string("bad\x01", 4)}).has_value());
}

TEST(CodeLists, SubstringTestNeverForAnEmptyCode) {
  EXPECT_TRUE(qplcli::InCodeList("MZ", qplcli::kOsAgentCodes));
  EXPECT_FALSE(qplcli::InCodeList("AV", qplcli::kOsAgentCodes));
  EXPECT_FALSE(qplcli::InCodeList("", qplcli::kOsAgentCodes));
  EXPECT_EQ("014E@C", qplcli::FailedRequestMessage(qplcli::kHubUnreachable));
  EXPECT_EQ("099E@S", qplcli::FailedRequestMessage(1));
}

}  // namespace
