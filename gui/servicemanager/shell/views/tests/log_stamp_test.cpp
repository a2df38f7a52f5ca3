// Reading the log's lines back: the stamp is taken by its form, whatever the date's width.
#include "log_stamp.h"

#include <gtest/gtest.h>

namespace {

TEST(LogStampTest, TheStampIsTakenByItsFormNotByItsWidth) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"1-1-2027 00:00:13 Entering CRZDView::OnPortavaExtPassword",
       "Entering CRZDView::OnPortavaExtPassword"},
      {"12-31-2026 23:59:52 Password entered.", "Password entered."},
      {"3-14-2027 09:05:03 ", ""},
      // An entry of its own with no text: the next entry's stamp is text.
      {"4-30-2027 23:59:59 5-1-2027 00:00:00 two", "5-1-2027 00:00:00 two"},
      {"Leaving CRZDView::OnPortavaExtPassword", "Leaving CRZDView::OnPortavaExtPassword"},
      {"12-31-2026 at noon", "12-31-2026 at noon"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(svcshellview_testing::WithoutStamp(c.line), c.text) << c.line;
}

}  // namespace
