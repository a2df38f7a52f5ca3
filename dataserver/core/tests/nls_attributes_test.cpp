// Code page and language checks through the real national-language library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "qlbcore/sql1.h"

namespace {

// Runs ValidateNLSAttr over a table of code page and language values and compares both the
// returned status and the traced text. RAS1 hands trace lines to collect, which appends them to
// the shared lines vector. The loop empties that vector before each call, so a message found there
// belongs to the current case.
std::vector<std::string> lines;
void collect(void*, const char* line, size_t length) { lines.emplace_back(line, length); }

TEST(NlsAttributes, ChecksCodePageAndLanguage) {
  struct Case {
    int32_t kind;
    int32_t codePage;
    int32_t language;
    int32_t status;
    const char* message;  // null: nothing traced
  };
  // The code page decides before the language: 99999 together with 0x7FFFFF00 gives the code page
  // status. The kind picks the first word of the message, and kind 7 falls back to SQL1.
  // 0x7FFFFF00 is 2147483392 in decimal, as the cursor message prints it.
  const Case cases[] = {
      {SQL1_KIND_PATH, 0, 0, SQL1_OK, nullptr},
      {SQL1_KIND_PATH, -5, -1, SQL1_OK, nullptr},
      {SQL1_KIND_REQUEST, 1208, 0, SQL1_OK, nullptr},
      {SQL1_KIND_REQUEST, 37, 0, SQL1_OK, nullptr},
      {SQL1_KIND_PATH, 99999, 0, SQL1_UNKNOWN_CODE_PAGE,
       "Path NLS1 Attribute error 33. Invalid CodePage 99999"},
      {SQL1_KIND_REQUEST, 99999, 0, SQL1_UNKNOWN_CODE_PAGE,
       "Request NLS1 Attribute error 33. Invalid CodePage 99999"},
      {SQL1_KIND_CURSOR, 0, 0x7FFFFF00, SQL1_UNKNOWN_LANGUAGE,
       "Cursor NLS1 Attribute error 33. Invalid Language 2147483392"},
      {SQL1_KIND_PATH, 99999, 0x7FFFFF00, SQL1_UNKNOWN_CODE_PAGE, "Invalid CodePage 99999"},
      {7, 99999, 0, SQL1_UNKNOWN_CODE_PAGE, "SQL1 NLS1 Attribute error 33"},
  };
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  RAS1_SetWriter(collect, nullptr);
  int object = 0;
  for (const Case& c : cases) {
    lines.clear();
    EXPECT_EQ(ValidateNLSAttr(&object, c.kind, c.codePage, c.language), c.status)
        << c.kind << " " << c.codePage << " " << c.language;
    bool found = false;
    for (const std::string& line : lines)
      found |= c.message != nullptr && line.find(c.message) != std::string::npos;
    if (c.message != nullptr)
      EXPECT_TRUE(found) << c.message;
    else
      EXPECT_TRUE(lines.empty()) << lines.front();
  }
  RAS1_SetWriter(nullptr, nullptr);
}

}  // namespace
