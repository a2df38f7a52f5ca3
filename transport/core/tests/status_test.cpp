// The status table and the tracing of failure codes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qtest/trace_capture.h"
#include "qtr/qtr.h"
#include "status_table.h"

namespace {

using qtr::kStatusRows;
using qtr::kStatusTable;
using qtr::StatusLookup;

// Row 0 is success, the failure codes follow without gaps from 0x1DE00000 at row 1, and the last
// row is the sentinel. Code and row are thus tied: row 27 must hold 0x1DE0001A, so a new code goes
// in directly before the sentinel.
TEST(TrcoreStatusTable, RowsRunInOrderAndEndWithTheSentinel) {
  EXPECT_EQ(kStatusTable[0].code, 0u);
  EXPECT_STREQ(kStatusTable[0].name, "QTR1_STC_OK");
  std::set<std::string> names;
  for (uint32_t row = 1; row < kStatusRows - 1; ++row) {
    EXPECT_EQ(kStatusTable[row].code, 0x1DE00000u + row - 1) << row;
    std::string name = kStatusTable[row].name;
    EXPECT_EQ(name.rfind("QTR1_STC_", 0), 0u) << name;
    EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
    // Rows up to 0x1DE0001A carry no text; every later row does.
    EXPECT_EQ(std::string(kStatusTable[row].text).empty(), kStatusTable[row].code <= 0x1DE0001A)
        << name;
  }
  // The sentinel has the same code as row 0, so a zero code alone does not mark the end of the
  // table; its name and text of "?" do.
  EXPECT_EQ(kStatusTable[kStatusRows - 1].code, 0u);
  EXPECT_STREQ(kStatusTable[kStatusRows - 1].name, "?");
  EXPECT_STREQ(kStatusTable[kStatusRows - 1].text, "?");
}

// The last two cases are codes without a row, one in the 0x1DE range and one outside it. Both must
// yield the "?" strings rather than null pointers.
TEST(TrcoreStatusTable, LookupFindsNamesAndTexts) {
  struct Case {
    QTR1_stc_t code;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {0, "QTR1_STC_OK", ""},
      {QTR1_STC_CANTBIND, "QTR1_STC_CANTBIND", ""},
      {QTR1_STC_SYNTAXERROR, "QTR1_STC_SYNTAXERROR", "syntax error"},
      {QTR1_STC_SERVERNOTBOUND, "QTR1_STC_SERVERNOTBOUND", "no server bindings available"},
      {QTR1_STC_OPERATIONCANCELLED, "QTR1_STC_OPERATIONCANCELLED", "operation was cancelled"},
      {QTR1_STC_INCOMPLETESEND, "QTR1_STC_INCOMPLETESEND", "Send request was incomplete"},
      {QTR1_STC_EXPIREDLINKHANDLE, "QTR1_STC_EXPIREDLINKHANDLE", "expired link handle"},
      {0x1DE0007E, "?", "?"},
      {0x1C010001, "?", "?"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(StatusLookup(c.code).name, c.name) << std::hex << c.code;
    EXPECT_STREQ(StatusLookup(c.code).text, c.text) << std::hex << c.code;
  }
}

// Captures trace output for each test, so that a code's return value and its traced line can be
// checked together.
class TrcoreStatusCode : public ::testing::Test {
 protected:
  // The code as QTR0_Code returns it, and the one line it traced (or "").
  std::string Traced(QTR1_stc_t code, int system_error, QTR1_stc_t* returned) {
    static RAS1_EPB block = RAS1_EPB_INIT("QTRTEST");
    // Drops lines from earlier calls; otherwise a call that traces nothing would return the
    // previous case's line.
    trace_.Clear();
    *returned = QTR0_Code(&block, 42, code, system_error);
    std::vector<std::string> lines = trace_.Lines();
    return lines.empty() ? "" : lines.back();
  }
  qtest::TraceCapture trace_{nullptr};
};

TEST_F(TrcoreStatusCode, TracesTheSymbolicNameUnderTheErrorLevel) {
  // An assertion rather than an expectation, since without the level every case below would fail
  // for the wrong reason.
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  struct Case {
    QTR1_stc_t code;
    int system_error;
    const char* expected;
  };
  const Case cases[] = {
      {QTR1_STC_BADCIRCUITHANDLE, 0, "Status 1DE00032=QTR1_STC_BADCIRCUITHANDLE"},
      {0, 0, "Status 00000000=QTR1_STC_OK"},
      {0x1DE0007E, 0, "Status 1DE0007E=?"},
      {0x1C010001, 0, "Status 1C010001=?"},
      {QTR1_STC_IOERROR, 2, "Status 1DE0000D=QTR1_STC_IOERROR=2: No such file or directory"},
  };
  for (const Case& c : cases) {
    QTR1_stc_t returned = 1;
    std::string line = Traced(c.code, c.system_error, &returned);
    EXPECT_EQ(returned, c.code);
    // Looks for a substring, so whatever else the trace puts on the line does not matter.
    EXPECT_NE(line.find(c.expected), std::string::npos) << line;
  }
}

TEST_F(TrcoreStatusCode, WritesNothingWithoutTheErrorLevel) {
  // Other levels are on but ERROR is not: the trace must stay empty while the code is still handed
  // back.
  ASSERT_EQ(RAS1_Configure("FLOW DETAIL"), 0);
  QTR1_stc_t returned = 0;
  EXPECT_EQ(Traced(QTR1_STC_NOMEMORY, 0, &returned), "");
  EXPECT_EQ(returned, QTR1_STC_NOMEMORY);
}

}  // namespace
