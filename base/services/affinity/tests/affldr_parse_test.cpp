#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "affldr.h"

namespace {

TEST(QbsDefinitionLines, KeyValueScanner) {
  const struct { const char* line; int is_key; const char* key; const char* value; } cases[] = {
      {"afid %Quendal.X", 1, "afid", "%Quendal.X"},
      {"  atxt   'Two words' trailing", 1, "atxt", "Two words"},
      {"atxt \"Open quote to the end", 1, "atxt", "Open quote to the end"},
      {"atxt 'It''s'", 1, "atxt", "It"},
      {"acod\tQLX\tmore", 1, "acod", "QLX"},
      {"atxt ''", 1, "atxt", ""},
      {"entr", 0, nullptr, nullptr},
      {"entr   ", 0, nullptr, nullptr},
      {"", 0, nullptr, nullptr},
      {"// 2026010100000000", 0, nullptr, nullptr},
      {"//comment text", 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    char line[128];
    std::strcpy(line, c.line);
    char* key = nullptr;
    char* value = nullptr;
    ASSERT_EQ(get_key_value(line, &key, &value), c.is_key) << c.line;
    if (c.is_key) {
      EXPECT_STREQ(key, c.key) << c.line;
      EXPECT_STREQ(value, c.value) << c.line;
    }
  }
}

TEST(QbsDefinitionLines, MemberNamesAreUpperCasedAndTrimmed) {
  const struct { std::string member; const char* trimmed; } cases[] = {
      {"web.atr" + std::string(249, ' '), "WEB.ATR"},
      {"mixed Case.Atr   ", "MIXED CASE.ATR"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    char out[257];
    trim_file_name(c.member.c_str(), out);
    EXPECT_STREQ(out, c.trimmed) << c.member;
  }
}

}  // namespace
