/*
 * Checks how IndexDictionary maps English counter names to their index numbers. Most of the cases
 * fill a dictionary from hand-made text through Value(); the last two use the dictionary of the
 * local machine and that of a host that cannot be reached.
 */
#include "gnxhost_perfmon/index_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnxhost_perfmon/perfmon_globals.h"

namespace gnxhost {
namespace {

// Joins the strings with a terminator after each one, the layout fill() reads: "230", "Process"
// gives 4 + 8 = 12 characters.
std::u16string Value(const std::vector<std::u16string>& strings) {
  std::u16string value;
  for (const auto& text : strings) value += text + u'\0';
  return value;
}

TEST(IndexDictionaryTest, NamesCarryTheirNumbersInRegistryOrder) {
  IndexDictionary dictionary;
  // Each number comes before its name. "Process" appears under 230 and 232, so its lookup gives
  // both in that order, split by a space.
  std::u16string value = Value({u"1", u"232", u"6", u"% Processor Time", u"230", u"Process", u"232",
                                u"Process", u"238", u"Processor", u""});
  dictionary.fill(value.data(), value.size());
  EXPECT_STREQ(dictionary.lookupIndexValue("Process"), "230 232");
  EXPECT_STREQ(dictionary.lookupIndexValue("% Processor Time"), "6");
  EXPECT_STREQ(dictionary.lookupIndexValue("232"), "1") << "the first pair is stored too";
  EXPECT_EQ(dictionary.lookupIndexValue("process"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(dictionary.lookupIndexValue(nullptr), nullptr);
}

TEST(IndexDictionaryTest, AValueEndsAtTheEmptyStringOrAtItsEnd) {
  // A null process means that the name must not be found. The unterminated cases pass explicit
  // lengths, since the literal contains a null character: 3 + 1 + 7 = 11 for the whole name, 8 for
  // the cut one.
  struct Case {
    std::u16string value;
    const char* process;
  } cases[] = {
      {Value({u"230", u"Process", u"", u"232", u"Process"}), "230"},  // stops at the empty one
      {Value({u"230", u"Process", u"232"}), "230"},                   // a number without name
      {std::u16string(u"230\0Process", 11), "230"},                   // no terminator at all
      {std::u16string(u"230\0Proc", 8), nullptr},                     // the name cut short
      {std::u16string(), nullptr},
  };
  for (const Case& c : cases) {
    IndexDictionary dictionary;
    dictionary.fill(c.value.data(), c.value.size());
    const char* found = dictionary.lookupIndexValue("Process");
    if (c.process)
      EXPECT_STREQ(found, c.process);
    else
      EXPECT_EQ(found, nullptr);
  }
}

TEST(IndexDictionaryTest, TheLocalDictionaryKnowsTheObjects) {
  IndexDictionary& local = localIndexDictionary();
  for (const char* name : {"Processor", "Memory", "System", "Process", "LogicalDisk",
                           "Network Interface", "ID Process", "% Processor Time"})
    EXPECT_NE(local.lookupIndexValue(name), nullptr) << name;
}

TEST(IndexDictionaryTest, AnUnreachableHostGivesAnEmptyDictionary) {
  // Unset first, so that a value from the surrounding environment cannot affect the result.
  unsetenv("QFN_LOGON_TABLE");
  IndexDictionary remote(u"winbox");
  EXPECT_EQ(remote.size(), 0u);
  EXPECT_EQ(remote.lookupIndexValue("Process"), nullptr);
}

}  // namespace
}  // namespace gnxhost
