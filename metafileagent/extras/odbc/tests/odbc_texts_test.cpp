// The ODBC provider's own texts and rules, without a driver: browse requests and answers,
// driver types of descriptions, column names to attributes, numbers of column values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_text.h"
#include "column_values.h"
#include "qavengine/odbc.h"

namespace qavengine::odbc {
namespace {

TEST(BrowseTextTest, ValuesCannotAddAttributes) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"plain", "plain"},     {"", ""},       {"pa;ss", "{pa;ss}"}, {"x;PWD=y", "{x;PWD=y}"},
      {"a}b", "{a}}b}"},      {"{a", "{{a}"}, {" lead", "{ lead}"}, {"trail ", "{trail }"},
      {"in side", "in side"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConnectionValue(c.value), c.written) << c.value;
  BrowseRequest logon = LogonRequest("srv", "bob", "s;ecret");
  EXPECT_EQ(logon.text, "SERVER=srv;UID=bob;PWD={s;ecret};");
  EXPECT_EQ(logon.traced.find("ecret"), std::string::npos) << logon.traced;
  EXPECT_EQ(LogonRequest("", "", "").text, "SERVER=;UID=;PWD=;");
  // A password only with a user.
  EXPECT_EQ(LogonRequest("s", "", "pw").text, "SERVER=s;UID=;PWD=;");
  EXPECT_EQ(DataSourceRequest("dsn").text, "DSN=dsn;");
  EXPECT_EQ(DatabaseRequest("my;db").text, "DATABASE={my;db};");
}

TEST(BrowseTextTest, PasswordsMaskedInTracedText) {
  struct Case {
    const char* text;
    const char* hidden;
  } cases[] = {
      {"DSN=a;UID=bob;PWD=plain;DATABASE=x", "plain"},
      {"DSN=a;pwd={br;ac}}ed};DATABASE=x", "ac}}ed"},
      {"PWD=last", "last"},
      {"DSN=a;UID=bob;PWD={never closed", "never"},
  };
  for (const Case& c : cases) {
    std::string masked = MaskedConnectionText(c.text);
    EXPECT_EQ(masked.find(c.hidden), std::string::npos) << masked;
  }
  std::string masked = MaskedConnectionText("DSN=a;UID=bob;PWD=x;DATABASE=y");
  EXPECT_EQ(masked.rfind("DSN=a;UID=bob;PWD=", 0), 0u) << masked;
  EXPECT_EQ(masked.substr(masked.size() - 11), ";DATABASE=y") << masked;
  EXPECT_EQ(MaskedConnectionText("SERVER:Server={A};PWD:Password=?"),
            "SERVER:Server={A};PWD:Password=?");
}

TEST(BrowseTextTest, ServerOfAnAnswer) {
  struct Case {
    const char* answer;
    const char* server;
  } cases[] = {
      {"SERVER:Server={A,B};UID:Login ID=?;PWD:Password=?", "A"},
      {"SERVER:Server={A};UID:Login ID=?", "A"},
      {"SERVER:Server=host1;UID:Login ID=?", "host1"},
      {"UID:Login ID=?;PWD:Password=?", ""},
      {"SERVER:Server=", ""},
      {"SERVER:Server={", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerFromAnswer(c.answer), c.server) << c.answer;
}

TEST(DriverTypeTest, TestsInOrder) {
  struct Case {
    const char* description;
    int type;
  } cases[] = {
      {"ODBC Driver 17 for SQL Server", 1},
      {"sql server", 0},
      {"Oracle in OraClient", 2},
      {"Sybase ASE ADAPTIVE SERVER", 3},
      {"adaptive server enterprise", 9},
      {"Helmora Quarbase", 4},
      {"Microsoft Access Driver", 5},
      {"Microsoft Text Driver", 6},
      {"VRO ODBC 3", 7},
      {"gupta sqlbase", 8},
      {"PostgreSQL", 0},
      {"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QAVP_DriverTypeOfDescription(c.description), c.type) << c.description;
}

TEST(ColumnMatchTest, NamesPositionsAndInvalidCharacters) {
  std::vector<AttributeName> attributes = {
      {"Name", false}, {"Count", false}, {"b_c_", false}, {"Other", true}};
  struct Case {
    const char* column;
    int position;
    int match;
    const char* kept;
  } cases[] = {
      {"NAME", 1, 0, "NAME"},
      {"count", 5, 1, "count"},
      {"2", 2, 0, "2"},  // the first attribute without a value
      {"9", 2, -1, "9"},
      {"b(c)", 3, 2, "b_c_"},
      {"nothing", 1, -1, "nothing"},
  };
  for (const Case& c : cases) {
    std::string column = c.column;
    EXPECT_EQ(MatchColumn(&column, c.position, attributes), c.match) << c.column;
    EXPECT_EQ(column, c.kept) << c.column;
  }
  std::vector<AttributeName> filled = {{"A", true}, {"B", false}};
  std::string column = "2";
  EXPECT_EQ(MatchColumn(&column, 2, filled), 1);
}

TEST(ColumnNumberTest, CheckedConversions) {
  struct Case {
    const char* text;
    int32_t value;
    bool held;
  } cases[] = {
      {"42", 42, false},
      {"  -17abc", -17, false},
      {"+5", 5, false},
      {"2147483647", 2147483647, false},
      {"2147483648", 2147483647, true},
      {"-2147483648", INT32_MIN, false},
      {"-2147483649", INT32_MIN, true},
      {"5000000000", 2147483647, true},
      {"99999999999999999999999", 2147483647, true},
      {"abc", 0, false},
      {"", 0, false},
      {"12.9", 12, false},
  };
  for (const Case& c : cases) {
    bool held = false;
    EXPECT_EQ(ReadInteger32(c.text, &held), c.value) << c.text;
    EXPECT_EQ(held, c.held) << c.text;
  }
  bool held = false;
  EXPECT_EQ(ReadInteger64("5000000000", &held), 5000000000LL);
  EXPECT_FALSE(held);
  EXPECT_DOUBLE_EQ(ReadDecimal("3.25"), 3.25);
  EXPECT_DOUBLE_EQ(ReadDecimal("-0.5"), -0.5);
  EXPECT_DOUBLE_EQ(ReadDecimal("7"), 7.0);
  EXPECT_DOUBLE_EQ(ReadDecimal("x.1"), 0.0);
}

}  // namespace
}  // namespace qavengine::odbc
