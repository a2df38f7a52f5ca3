// Message catalogues: what a file holds and how its messages format with insertion
// strings.
#include "qevtlog/message_catalogue.h"

#include <sys/stat.h>

#include <fstream>

#include "eventlog_fixture.h"

namespace {

// Checks formatting, parsing and loading of messages in turn. Formatting runs from a table of
// templates, strings and results; parsing takes one text that mixes good, continued, repeated and
// broken lines, then looks messages up by number. Loading writes real files and expects null for
// whatever is not a readable catalogue.
TEST(MessageFormat, InsertsAndEscapes) {
  struct Case {
    const char* message;
    std::vector<std::string> strings;
    const char* expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"The service %1 started.", {"Spooler"}, "The service Spooler started."},
           {"%2 then %1", {"a", "b"}, "b then a"},
           {"a %5 b", {"x", "y", "z"}, "a  b"},  // past the strings: empty
           {"%1!s! and %2!d!", {"x", "7"}, "x and 7"},
           {"%10 %1", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten 1"},
           {"%100",
            {"one", "2", "3", "4", "5", "6", "7", "8", "9", "ten"},
            "ten0"},  // two digits at most
           {"100%% sure%.", {}, "100% sure."},
           {"one%ntwo", {}, "one\r\ntwo"},
           {"kept%0 cut", {}, "kept"},
           {"a%bb%tc%rd%!", {}, "a b\tc\rd!"},
           {"line\r\nbreak\nhere", {}, "line break here"},  // regular breaks: blanks
           {"trailing %", {}, "trailing "},
           {"%1", {"Grüße %2 日本"}, "Grüße %2 日本"},  // inserted text is not formatted again
       }) {
    EXPECT_EQ(c.expected, qevt::FormatMessageFromString(c.message, c.strings)) << c.message;
  }
  // Output stops at its limit, at a character boundary.
  std::string big = qevt::FormatMessageFromString("%1%1%1", {std::string(30000, 'a') + "é"});
  // Uncut, the output would be three times 30002 bytes, 90006 in all, since "é" takes two bytes in
  // UTF-8.
  EXPECT_LE(big.size(), qevt::kMaxMessageOutput);
  // 0xC3 is the first byte of "é"; output ending in it would have cut the character in half.
  EXPECT_NE(0xC3, static_cast<unsigned char>(big.back()));
}

TEST(MessageCatalogue, MessagesByNumberWithContinuations) {
  std::optional<qevt::MessageModule> module = qevt::MessageModule::Parse(
      "QEVTCAT 1\r\n"
      "# comment\n"
      "1000 The service %1 started.\n"
      "0x3E9 The service %1 stopped\n"
      " with code %2.%n\n"
      "\tand more\n"
      "1000 a second 1000 does not replace the first\n"
      "junk line\n"
      " a continuation after junk belongs to nothing\n"
      "7\n"
      "4294967295 last\n"
      "4294967296 too big\n");
  ASSERT_TRUE(module);
  EXPECT_EQ("The service %1 started.", module->Message(1000).value_or("?"));
  // 0x3E9 is 1001. Each continuation joins with one blank, and %2 and %n stay as they are because
  // lookup does not format.
  EXPECT_EQ("The service %1 stopped with code %2.%n and more", module->Message(1001).value_or("?"));
  // A number without text is still a message: the "?" fallback would show if it were absent.
  EXPECT_EQ("", module->Message(7).value_or("?"));
  EXPECT_EQ("last", module->Message(4294967295u).value_or("?"));
  EXPECT_FALSE(module->Message(2));
  // The four are 1000, 1001, 7 and 4294967295, the largest 32-bit number; the repeated 1000 and
  // 4294967296 add none.
  EXPECT_EQ(4u, module->size());

  for (const char* not_one : {"", "QEVTCAT 2\n1 x\n", "MZ\x90\x00", "1000 no header\n"})
    EXPECT_FALSE(qevt::MessageModule::Parse(not_one)) << not_one;
}

TEST(MessageCatalogue, LoadsFilesAsData) {
  std::string dir = qtest::NamedDirectory("catalogues", true);
  // The temporary stream closes at the end of the statement, so the text is on disk before Load
  // reads it.
  std::ofstream(dir + "/m.cat") << "QEVTCAT 1\n5 five\n";
  std::ofstream(dir + "/plain.txt") << "just text\n";
  std::unique_ptr<qevt::MessageModule> module = qevt::MessageModule::Load(dir + "/m.cat");
  ASSERT_NE(nullptr, module);
  EXPECT_EQ("five", module->Message(5).value_or("?"));
  EXPECT_EQ(nullptr, qevt::MessageModule::Load(dir + "/plain.txt"));
  EXPECT_EQ(nullptr, qevt::MessageModule::Load(dir + "/missing.cat"));
  EXPECT_EQ(nullptr, qevt::MessageModule::Load(dir));
  // Asserted, because without the pipe the next check would pass merely for a missing file.
  // Opening a pipe that has no writer normally blocks, so a plain open would hang here.
  ASSERT_EQ(0, mkfifo((dir + "/pipe.cat").c_str(), 0600));
  EXPECT_EQ(nullptr, qevt::MessageModule::Load(dir + "/pipe.cat"))
      << "a pipe is not read (nor waited for)";
}

}  // namespace
