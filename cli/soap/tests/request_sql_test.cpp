// The request's statements from definitions to exact texts: the column list, the FROM
// forms, parameter and filter terms, INSERT, UPDATE and DELETE, and the values and names
// refused.
#include "qsoap/request_sql.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "qsoap/web_request.h"

namespace {

// Builds the table the statement tests run against. Its five columns come in the order a SELECT
// without a column list must print them, and their column names differ from their attribute names,
// so a request naming "A" can be told from one naming "COLA". The types decide how a value is
// written in the expected texts: bare for NUM, with an N prefix for WIDE, in plain quotes for the
// others.
std::unique_ptr<WSQL_Table> Table(const char* name) {
  auto table = std::make_unique<WSQL_Table>(name, "Group", "");
  struct {
    const char* column;
    const char* attribute;
    int type;
  } columns[] = {{"COLA", "A", 452},
                 {"COLC", "C", 452},
                 {"NUM", "Count", 496},
                 {"WIDE", "Wide", 1022},
                 {"VAR", "Var", 449}};
  for (const auto& c : columns) {
    auto column = std::make_unique<WSQL_Column>(c.column, c.attribute);
    column->setType(c.type);
    // The table takes over each column, and the order of these calls is the order of the default
    // column list.
    table->addColumn(std::move(column));
  }
  return table;
}

// A kind of 0 gives the name as a column name and 1 as an attribute name, so "Count" with kind 1
// comes out as NUM. The value arrives as a C string and ends at its first NUL, which is why the
// NUL case further down uses a parameter built with an explicit length.
WSQL_Filter Filter(const char* name, const char* op, const char* value, int kind = 0) {
  return WSQL_Filter{name, op, value, kind};
}

// Each case compares the whole statement, blanks included. A statement without conditions ends in
// a blank after its FROM part, and one with AT has two blanks before WHERE, so a change in spacing
// alone fails here.
TEST(RequestSql, Selects) {
  struct Case {
    const char* what;
    const char* table;
    // Members a case leaves out keep their defaults. With columnNaming 1 the entries of columns
    // are attribute names: A gives COLA, C gives COLC, and B matches nothing and is dropped
    // together with its comma.
    WSQL_SqlRequest request;
    std::string text;
  } cases[] = {
      {"attribute names, one missing: no empty entry",
       "QMX.TAB",
       {.columns = {"A", "B", "C"}, .columnNaming = 1},
       "SELECT COLA,COLC FROM QMX.TAB "},
      {"every column without a list", "QMX.TAB", {}, "SELECT COLA,COLC,NUM,WIDE,VAR FROM QMX.TAB "},
      {"a parameter and a filter",
       "QMX.TAB",
       {.parameters = {{"NODELIST", "x"}},
        .filters = {Filter("COLA", "EQ", "v")},
        .columns = {"COLA"}},
       "SELECT COLA FROM QMX.TAB WHERE SYSTEM.PARMA(\"NODELIST\", \"x\", 1) AND  COLA = \"v\""},
      {"history with a filter",
       "QMX.TAB",
       {.filters = {Filter("Count", "GT", "5", 1)}, .columns = {"COLA"}, .history = true},
       "SELECT COLA FROM QMX.TAB HISTORY() WHERE NUM > 5"},
      {"the hub's own table through another node",
       "Y7SRV.TSITSTSH",
       {.thruNode = "REMOTE_HUB",
        .filters = {Filter("COLA", "NE", "a\"b"), Filter("NUM", "LE", "0")},
        .columns = {"COLA"}},
       "SELECT COLA FROM Y7SRV.TSITSTSH AT (\"REMOTE_HUB\")  WHERE  COLA <> \"a\"\"b\" AND NUM <= "
       "0"},
      {"the hub itself needs no AT",
       "Y7SRV.TSITSTSH",
       {.thruNode = "HUB_SELF", .columns = {"COLA"}},
       "SELECT COLA FROM Y7SRV.TSITSTSH "},
      {"a wide column's filter takes N",
       "QMX.TAB",
       {.filters = {Filter("WIDE", "LIKE", "caf\xC3\xA9%"), Filter("VAR", "EQ", "x")},
        .columns = {"COLA"}},
       "SELECT COLA FROM QMX.TAB WHERE WIDE LIKE  N\"caf\xC3\xA9%\" AND VAR = \"x\""},
      {"input markers",
       "QMX.TAB",
       {.filters = {Filter("COLA", "EQ", "v"), Filter("NUM", "GE", "1")},
        .columns = {"COLA"},
        .inputMarkers = true},
       "SELECT COLA FROM QMX.TAB WHERE COLA = ? AND NUM >= ?"},
      {"a pre-built statement as it is", "QMX.TAB", {.sql = "SELECT X FROM Y"}, "SELECT X FROM Y"},
      {"a versioned name as given",
       "QMX.TAB",
       {.table = "QMX.VTAB", .columns = {"COLA"}, .versionedName = true},
       "SELECT COLA FROM QMX.VTAB "},
  };
  for (Case& c : cases) {
    // Every case gets its own table because building can change it: a filter on an unknown column
    // adds that column, which would then lengthen the default column list of a later case.
    std::unique_ptr<WSQL_Table> table = Table(c.table);
    // The second argument is the name the hub knows itself by. A through-node equal to it writes
    // no AT, while "REMOTE_HUB" does.
    WSQL_SqlBuilder builder(table.get(), "HUB_SELF");
    EXPECT_EQ(builder.buildSQL(c.request), 0) << c.what;
    EXPECT_EQ(builder.text(), c.text) << c.what;
  }
}

// The steps share one builder and one table, so they also show that a build does not carry over
// the text or fault of the build before it.
TEST(RequestSql, AFilterOnAnUnknownColumnAddsItAndNoColumnsIsAFault) {
  std::unique_ptr<WSQL_Table> table = Table("QMX.TAB");
  WSQL_SqlBuilder builder(table.get(), "HUB_SELF");
  WSQL_SqlRequest request;
  request.filters = {Filter("EXTRA", "EQ", "1")};
  ASSERT_EQ(builder.buildSQL(request), 0);
  // The list holds the five columns known before the filter was handled. EXTRA is in the table
  // afterwards but not among the selected columns of this statement.
  EXPECT_EQ(builder.text(), "SELECT COLA,COLC,NUM,WIDE,VAR FROM QMX.TAB WHERE EXTRA = \"1\"");
  ASSERT_NE(table->findColumn("EXTRA"), nullptr);
  // The added column gets the character type 452, which is why the value 1 stands in quotes above
  // although it looks like a number.
  EXPECT_EQ(table->findColumn("EXTRA")->getType(), 452);

  WSQL_SqlRequest none;
  none.columns = {"Missing"};
  none.columnNaming = 1;
  // The status is 0 even though no column is left, so a caller has to look at the fault as well as
  // the status to notice this case.
  EXPECT_EQ(builder.buildSQL(none), 0);
  EXPECT_EQ(builder.fault(), "No valid attributes found for object");
  // The detail names the table's object, "Group" from the helper, and not the table or the
  // attribute that was asked for.
  EXPECT_EQ(builder.faultDetail(), "Group");

  WSQL_SqlRequest tooLong;
  // A pre-built statement is otherwise passed through unchanged, but it is held to the length
  // limit too: 8096 characters are already too many and give 7.
  tooLong.sql = std::string(8096, 'x');
  EXPECT_EQ(builder.buildSQL(tooLong), 7);
  WSQL_SqlRequest bigValue;
  bigValue.columns = {"COLA"};
  // The same status comes back when the statement only becomes too long while it is put together,
  // here through one filter value of 8100 characters.
  bigValue.filters = {Filter("COLA", "EQ", std::string(8100, 'v').c_str())};
  EXPECT_EQ(builder.buildSQL(bigValue), 7);
}

// The three builders differ when no node is given: INSERT and DELETE write AT ("*HUB"), UPDATE
// writes no AT at all. They also differ on empty input: INSERT and UPDATE without values give 5,
// whereas DELETE without filters succeeds and names every row.
TEST(RequestSql, InsertUpdateDelete) {
  std::unique_ptr<WSQL_Table> table = Table("QMX.TAB");
  WSQL_SqlBuilder builder(table.get(), "HUB_SELF");
  struct Case {
    const char* what;
    // A pointer to the member function lets one loop run all three builders, which share the same
    // signature.
    int (WSQL_SqlBuilder::*build)(const WSQL_SqlRequest&);
    // Columns and values are paired by position. An INSERT without columns takes its pairs from
    // the filters instead, so the filter COLA EQ x becomes column COLA with value "x".
    WSQL_SqlRequest request;
    int status;
    // The doubled blanks around values are part of the text. The value "0" is written bare even
    // for COLC, a character column, and for OTHER, which the table does not have, while "x" is
    // quoted. DELETE quotes the value of the numeric column NUM as well.
    std::string text;
  } cases[] = {
      {"insert of typed values",
       &WSQL_SqlBuilder::buildInsertSQL,
       {.columns = {"COLA", "NUM", "WIDE", "OTHER"}, .values = {"a\"b", "12", "w", "0"}},
       0,
       "INSERT INTO QMX.TAB AT (\"*HUB\") ( COLA,NUM,WIDE,OTHER) VALUES( \"a\"\"b\",  12 ,N\"w\",  "
       "0  )"},
      {"insert from filters through a node",
       &WSQL_SqlBuilder::buildInsertSQL,
       {.thruNode = "REMOTE", .filters = {Filter("COLA", "EQ", "x")}},
       0,
       "INSERT INTO QMX.TAB AT (\"REMOTE\") ( COLA) VALUES( \"x\" )"},
      {"insert with markers",
       &WSQL_SqlBuilder::buildInsertSQL,
       {.columns = {"COLA", "NUM"}, .values = {"a", "1"}, .inputMarkers = true},
       0,
       "INSERT INTO QMX.TAB AT (\"*HUB\") ( COLA,NUM) VALUES( ?, ? )"},
      {"insert of nothing", &WSQL_SqlBuilder::buildInsertSQL, {}, 5, ""},
      {"update of two character columns",
       &WSQL_SqlBuilder::buildUpdateSQL,
       {.filters = {Filter("NUM", "EQ", "3"), Filter("COLC", "NE", "z")},
        .columns = {"COLA", "COLC"},
        .values = {"x", "0"}},
       0,
       "UPDATE QMX.TAB SET COLA =  \"x\",COLC =   0  WHERE NUM =   3  AND COLC <>  \"z\" "},
      {"update through a node",
       &WSQL_SqlBuilder::buildUpdateSQL,
       {.thruNode = "REMOTE", .columns = {"COLA"}, .values = {"x"}},
       0,
       "UPDATE QMX.TAB AT (\"REMOTE\") SET COLA =  \"x\" "},
      {"update of nothing", &WSQL_SqlBuilder::buildUpdateSQL, {.columns = {"COLA"}}, 5, ""},
      {"delete quotes every value",
       &WSQL_SqlBuilder::buildDeleteSQL,
       {.filters = {Filter("COLA", "EQ", "x"), Filter("NUM", "LT", "7")}},
       0,
       "DELETE FROM QMX.TAB AT (\"*HUB\") WHERE COLA = \"x\" AND NUM < \"7\""},
      {"delete of all",
       &WSQL_SqlBuilder::buildDeleteSQL,
       {},
       0,
       "DELETE FROM QMX.TAB AT (\"*HUB\") "},
  };
  // One builder serves all cases in turn, so each build has to start from an empty text for the
  // exact comparison to hold.
  for (Case& c : cases) {
    EXPECT_EQ((builder.*c.build)(c.request), c.status) << c.what;
    // The text is compared only after a success; the empty text of the cases with status 5 is not
    // checked.
    if (c.status == 0) EXPECT_EQ(builder.text(), c.text) << c.what;
  }
}

// Values and names a client gives cannot change what a statement does.
TEST(RequestSql, RefusedValuesAndNames) {
  std::unique_ptr<WSQL_Table> table = Table("QMX.TAB");
  WSQL_SqlBuilder builder(table.get(), "HUB_SELF");
  // Each request has one bad part. Names and numbers are written without quotes, so "1 OR 1=1" for
  // NUM would be read as part of the condition and must be refused. A quoted value may hold a
  // quote, which is doubled, but no control character.
  struct Case {
    const char* what;
    int (WSQL_SqlBuilder::*build)(const WSQL_SqlRequest&);
    WSQL_SqlRequest request;
  } cases[] = {
      {"a control character in a filter value",
       &WSQL_SqlBuilder::buildSQL,
       {.filters = {Filter("COLA", "EQ", "a\nb")}, .columns = {"COLA"}}},
      {"a NUL in a parameter value",
       &WSQL_SqlBuilder::buildSQL,
       {.parameters = {{"NODELIST", std::string("a\0b", 3)}}, .columns = {"COLA"}}},
      {"a parameter name that is no name",
       &WSQL_SqlBuilder::buildSQL,
       {.parameters = {{"N\", \"x", "v"}}, .columns = {"COLA"}}},
      {"a column name that is no name",
       &WSQL_SqlBuilder::buildSQL,
       {.columns = {"COLA FROM X; --"}}},
      {"a filter name that is no name",
       &WSQL_SqlBuilder::buildSQL,
       {.filters = {Filter("1=1 OR X", "EQ", "v")}}},
      {"a numeric filter value that is no number",
       &WSQL_SqlBuilder::buildSQL,
       {.filters = {Filter("NUM", "EQ", "1 OR 1=1")}, .columns = {"COLA"}}},
      {"a versioned table name that is no name",
       &WSQL_SqlBuilder::buildSQL,
       {.table = "QMX.T; DROP", .columns = {"COLA"}, .versionedName = true}},
      {"a through-node with a control character",
       &WSQL_SqlBuilder::buildSQL,
       {.thruNode = "R\x01", .columns = {"COLA"}}},
      {"an insert value that is no number",
       &WSQL_SqlBuilder::buildInsertSQL,
       {.columns = {"NUM"}, .values = {"5) ; DELETE"}}},
      {"an update column that is no name",
       &WSQL_SqlBuilder::buildUpdateSQL,
       {.columns = {"A=B,C"}, .values = {"x"}}},
      {"a delete filter name that is no name",
       &WSQL_SqlBuilder::buildDeleteSQL,
       {.filters = {Filter("A OR 1", "EQ", "x")}}},
  };
  for (Case& c : cases) {
    EXPECT_EQ((builder.*c.build)(c.request), 1) << c.what;
    // All these refusals share one fault text, so only the case's description in a failure message
    // tells which one went wrong.
    EXPECT_EQ(builder.fault(), "Invalid request value.") << c.what;
    // A refused build leaves no partial statement behind, even where the bad part comes after
    // terms that could already have been written.
    EXPECT_EQ(builder.text(), "") << c.what;
  }
}

// A filter operator that is no operator word is refused, named in the fault, by every
// builder that writes one (an INSERT takes its filters as pairs and writes none).
TEST(RequestSql, AnUnknownFilterOperatorIsAFaultNamingIt) {
  std::unique_ptr<WSQL_Table> table = Table("QMX.TAB");
  WSQL_SqlBuilder builder(table.get(), "HUB_SELF");
  // Operators are given as words such as EQ, so even "=" is refused although it is what EQ turns
  // into. The first case puts a good filter before the bad one: the fault must name XX, and the
  // finished first term must not remain in the text.
  const struct {
    const char* what;
    int (WSQL_SqlBuilder::*build)(const WSQL_SqlRequest&);
    WSQL_SqlRequest request;
  } cases[] = {
      {"a select",
       &WSQL_SqlBuilder::buildSQL,
       {.filters = {Filter("COLA", "EQ", "a"), Filter("COLC", "XX", "b")}, .columns = {"COLA"}}},
      {"a select with input markers",
       &WSQL_SqlBuilder::buildSQL,
       {.filters = {Filter("COLA", "BETWEEN", "a")}, .columns = {"COLA"}, .inputMarkers = true}},
      {"an update",
       &WSQL_SqlBuilder::buildUpdateSQL,
       {.filters = {Filter("COLA", "=", "a")}, .columns = {"COLC"}, .values = {"x"}}},
      {"a delete", &WSQL_SqlBuilder::buildDeleteSQL, {.filters = {Filter("COLA", "", "a")}}},
  };
  // These entries match the cases above by index, so a case added or moved there needs the same
  // change here.
  const char* const named[] = {"XX", "BETWEEN", "=", ""};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ((builder.*c.build)(c.request), 1) << c.what;
    EXPECT_EQ(builder.fault(), "Invalid filter operator.") << c.what;
    EXPECT_EQ(builder.faultDetail(), named[i]) << c.what;
    EXPECT_EQ(builder.text(), "") << c.what;
  }
  // An INSERT of filter pairs writes no operator.
  EXPECT_EQ(builder.buildInsertSQL({.filters = {Filter("COLA", "XX", "a")}}), 0);
  // The fault left by the last refused DELETE is gone after a build that succeeds.
  EXPECT_EQ(builder.fault(), "");
}

TEST(RequestSql, OperatorsAndTheHistoricalTable) {
  // Words are matched without regard to case. A word that is not an operator maps to an empty
  // string and not to null, so the result can be compared as a string in every row.
  const char* const words[][2] = {{"eq", "="},      {"NE", "<>"},    {"Ge", ">="},   {"le", "<="},
                                  {"LT", "<"},      {"gt", ">"},     {"and", "AND"}, {"Or", "OR"},
                                  {"like", "LIKE"}, {"BETWEEN", ""}, {"", ""}};
  for (const auto& word : words) EXPECT_STREQ(WSQL_SqlBuilder::mapOperator(word[0]), word[1]);
  std::unique_ptr<WSQL_Table> table = Table("QMX.TAB");
  std::unique_ptr<WSQL_Table> history = WSQL_SqlBuilder::CreateHistoricalTable(*table);
  // The history table is the source table plus one column for the write time.
  ASSERT_EQ(history->columnCount(), table->columnCount() + 1);
  const WSQL_Column* time = history->findColumnByAttribute("Write_Time");
  ASSERT_NE(time, nullptr);
  EXPECT_STREQ(time->getName(), "WRITETIME");
  EXPECT_EQ(time->getType(), 452);
  // The extra column goes into the copy alone; the table passed in stays as it was and can go on
  // serving requests for current data.
  EXPECT_EQ(table->findColumn("WRITETIME"), nullptr);
  // The history copy of a table a request made is still one: its attribute-file name stays.
  const WSQL_Table made("Y7SRV.INODESTS", "Y7SRV.INODESTS", WSQL_DYNAMIC_FILE);
  EXPECT_STREQ(WSQL_SqlBuilder::CreateHistoricalTable(made)->getFileName(), WSQL_DYNAMIC_FILE);
}

}  // namespace
