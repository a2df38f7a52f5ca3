// The string scrambler: both schemes restore every byte, leave bytes outside
// their tables alone, and refuse bad arguments without touching the buffer.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "qbscore/egg1.h"

namespace {

TEST(Egg1Scrambler, EveryByteValueSurvivesARoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (int scheme : {1, 2}) {
    std::string buffer = all;
    ASSERT_EQ(EGG1_Scramble(buffer.data(), static_cast<uint32_t>(buffer.size()), scheme), 0);
    EXPECT_NE(buffer, all) << "scheme " << scheme << " changed nothing";
    for (int i = 0; i < 256; ++i) {
      const bool in_tables = std::isalnum(i) || (scheme == 1 && i == '.');
      if (!in_tables) {
        EXPECT_EQ(static_cast<unsigned char>(buffer[i]), i) << "scheme " << scheme << " byte " << i;
      }
    }
    ASSERT_EQ(EGG1_UnScramble(buffer.data(), static_cast<uint32_t>(buffer.size()), scheme), 0);
    EXPECT_EQ(buffer, all) << "scheme " << scheme;
  }
}

TEST(Egg1Scrambler, SchemesDifferAndWorkOnExactlyTheLengthGiven) {
  std::string one = "server01.example";
  std::string two = one;
  EGG1_Scramble(one.data(), static_cast<uint32_t>(one.size()), 1);
  EGG1_Scramble(two.data(), static_cast<uint32_t>(two.size()), 2);
  EXPECT_NE(one, two);
  std::string part = "abc\0def";
  part.assign("abc\0def", 7);
  ASSERT_EQ(EGG1_Scramble(part.data(), 5, 1), 0);
  EXPECT_EQ(part[3], '\0') << "a terminator inside the length is an ordinary byte";
  EXPECT_NE(part[4], 'd');
  EXPECT_EQ(part.substr(5), "ef") << "bytes past the length are not touched";
}

TEST(Egg1Scrambler, BadArgumentsChangeNothing) {
  std::string buffer = "unchanged";
  struct Case {
    char* data;
    uint32_t length;
    int32_t scheme;
  } cases[] = {
      {buffer.data(), 9, 3}, {buffer.data(), 9, 0}, {buffer.data(), 0, 1}, {nullptr, 9, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EGG1_Scramble(c.data, c.length, c.scheme), 1);
    EXPECT_EQ(EGG1_UnScramble(c.data, c.length, c.scheme), 1);
    EXPECT_EQ(buffer, "unchanged");
  }
}

}  // namespace
