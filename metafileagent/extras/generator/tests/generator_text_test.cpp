// The metafile generator's text rules without a driver: the parameter, the menu answer,
// the type and size of a column, the quoting of catalog names and the records.
#include "generator_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qavengine::generator {
namespace {

// The data source name runs up to the first key word, so blanks inside it stay and blanks before
// the key word go. The user id ends at the next blank ("reader extra" gives "reader"), while the
// password takes the rest of the text, as in "two words".
TEST(GeneratorText, Parameter) {
  struct Case {
    const char* text;
    const char* dataSource;
    const char* user;
    const char* password;
    bool dropped;
  } cases[] = {
      {"MY DSN", "MY DSN", "", "", false},
      {"pg USER=reader PSWD=s3cret", "pg", "reader", "s3cret", false},
      {"pg user=reader pswd=two words", "pg", "reader", "two words", false},
      {"pg User=reader", "pg", "reader", "", false},
      {"pg USER=reader extra", "pg", "reader", "", false},
      {"pg USER=reader   PSWD=", "pg", "reader", "", false},
      {"pg PSWD=s3cret", "pg", "", "", true},
      {"pg   USER=", "pg", "", "", false},
      {"MY DSN USER=a", "MY DSN", "a", "", false},
  };
  for (const Case& c : cases) {
    Parameter p = ParseParameter(c.text);
    EXPECT_EQ(p.dataSource, c.dataSource) << c.text;
    EXPECT_EQ(p.user, c.user) << c.text;
    EXPECT_EQ(p.password, c.password) << c.text;
    // An empty password alone is ambiguous: "pg User=reader" and "pg PSWD=s3cret" both yield one.
    // The flag marks the second, where a password came without a user and was discarded.
    EXPECT_EQ(p.passwordDropped, c.dropped) << c.text;
  }
}

// Items are taken left to right. An empty item ends the scan: at the start it cancels (",2"),
// later it keeps what was chosen before it, so "3,,1" selects views but not user tables. An
// unknown number adds message 35 and the scan goes on; message 34 follows only when nothing was
// selected.
TEST(GeneratorText, Selection) {
  struct Case {
    const char* answer;
    bool user, system, views, cancelled;
    std::vector<Message> messages;
  } cases[] = {
      {"1", true, false, false, false, {}},
      {"2, 3", false, true, true, false, {}},
      {"  4", true, true, true, false, {}},
      {"7", false, false, false, true, {{35, "7"}, {34, ""}}},
      {"1,7", true, false, false, false, {{35, "7"}}},
      {"abc", false, false, false, true, {{34, ""}}},
      {"Q", false, false, false, true, {{30, "pg"}}},
      {"1, q", true, false, false, true, {{30, "pg"}}},
      {"", false, false, false, true, {{30, "pg"}}},
      {",2", false, false, false, true, {{30, "pg"}}},
      {"3,,1", false, false, true, false, {}},
  };
  for (const Case& c : cases) {
    Selection s = ParseSelection(c.answer, "pg");
    EXPECT_EQ(s.user, c.user) << c.answer;
    EXPECT_EQ(s.system, c.system) << c.answer;
    EXPECT_EQ(s.views, c.views) << c.answer;
    // The flags set before a cancel remain: "1, q" leaves user true and cancelled true. A caller
    // must therefore test cancelled before it uses the other flags.
    EXPECT_EQ(s.cancelled, c.cancelled) << c.answer;
    EXPECT_EQ(s.messages, c.messages) << c.answer;
  }
}

// Sizes round up to a multiple of four, 10 to 12 and 15 to 16, and the limit depends on the SQL
// type: 300 becomes 256 for type 12 but stays 300 for type -9. A size of 0 takes a default, 16 for
// type 1 and 8 for types 3 and 8. Counters carry 999999 whatever the column size.
TEST(GeneratorText, TypeAndSize) {
  struct Case {
    int sqlType;
    int32_t size;
    int driverType;
    char type;
    int32_t bounded;
    bool known;
  } cases[] = {
      {12, 300, 0, 'D', 256, true},   // varchar(300)
      {12, 10, 0, 'D', 12, true},     // varchar(10)
      {1, 0, 0, 'D', 16, true},       // no size
      {4, 10, 0, 'N', 12, true},      // integer
      {4, 10, 4, 'C', 999999, true},  // integer, type-4 driver
      {5, 5, 0, 'C', 999999, true},     {8, 0, 0, 'N', 8, true},
      {8, 15, 0, 'N', 16, true},        {3, 0, 0, 'N', 8, true},
      {-1, 8190, 0, 'D', 128, true},    {-9, 300, 0, 'U', 300, true},
      {-10, 9000, 0, 'U', 128, true},   {-150, 20, 0, 'N', 20, true},
      {-360, 9000, 0, 'D', 256, false},  // outside the table
  };
  for (const Case& c : cases) {
    TypeAndSize t = AttributeTypeAndSize(c.sqlType, c.size, c.driverType);
    EXPECT_EQ(t.type, c.type) << c.sqlType;
    EXPECT_EQ(t.size, c.bounded) << c.sqlType << " " << c.size;
    EXPECT_EQ(t.known, c.known) << c.sqlType;
  }
  // A small display size is raised, here 12 to 20, and 128 passes unchanged.
  EXPECT_EQ(DescribedDisplaySize(12), 20);
  EXPECT_EQ(DescribedDisplaySize(128), 128);
}

TEST(GeneratorText, CatalogNamesInStatements) {
  Table plain;
  plain.schema = "public";
  plain.name = "orders_2";
  EXPECT_EQ(*SelectStatement(plain, '"'), "Select * from public.orders_2");
  // The flag quotes the table name only; the schema stays bare. The describing statement below
  // quotes both parts.
  plain.quotesRequired = true;
  EXPECT_EQ(*SelectStatement(plain, '"'), "Select * from public.\"orders_2\"");
  EXPECT_EQ(*DescribeStatement(plain, '"'), "Select * from \"public\".\"orders_2\"");

  Table hostile;
  hostile.schema = "public";
  hostile.name = "a\"; DROP TABLE b; --";
  // One name that needs quotes brings the schema into quotes as well, though "public" could stand
  // bare. The quote character inside the name is doubled, so the name cannot end early.
  EXPECT_EQ(*SelectStatement(hostile, '"'), "Select * from \"public\".\"a\"\"; DROP TABLE b; --\"");
  // Only the driver's own quote character is doubled. With a backtick as that character, the
  // double quote in the name stays single.
  EXPECT_EQ(*DescribeStatement(hostile, '`'), "Select * from `public`.`a\"; DROP TABLE b; --`");
  // A driver that quotes nothing takes only bare names.
  EXPECT_FALSE(SelectStatement(hostile, ' ').has_value());

  // With no schema set, the statement has neither a prefix nor a dot.
  Table blank;
  blank.name = "my table";
  EXPECT_EQ(*SelectStatement(blank, '"'), "Select * from \"my table\"");
}

TEST(GeneratorText, DuplicateColumnsAndTotals) {
  Table table;
  Column display{12, 'D', false, 12, "", ""};
  Column counter{4, 'C', false, 999999, "", ""};
  EXPECT_TRUE(AddColumn(&table, "Name", display));
  EXPECT_FALSE(AddColumn(&table, "Name", display));
  EXPECT_TRUE(AddColumn(&table, "Count of items", counter));
  // The catalog name is compared, so a repeated name with a blank is not caught.
  EXPECT_TRUE(AddColumn(&table, "Count of items", counter));
  EXPECT_EQ(table.columns.size(), 3u);
  EXPECT_EQ(table.columns[1].name, "Count_of_items");
  // The length of the longest stored name: "Count_of_items" has 14 characters.
  EXPECT_EQ(table.longest, 14);
  // A counter adds 4 to the total, not its bound of 999999, and the refused second "Name" adds
  // nothing: 12 + 4 + 4 = 20.
  EXPECT_EQ(table.totalSize, 12 + 4 + 4);
  EXPECT_EQ(IsUpperCase("ORDERS_1"), 1);
  EXPECT_EQ(IsUpperCase("Orders"), 0);
  EXPECT_EQ(IsUpperCase(""), 0);
}

TEST(GeneratorText, RecordsAndEcho) {
  MetafileContent content;
  content.applicationName = "MY_DSN";
  content.dataSource = "MY DSN";
  content.parameterText = SourceParameterText("reader", "{AES256:tag}", "", "");
  Table orders;
  orders.schema = "public";
  orders.name = "order list";
  orders.type = 'K';
  orders.remarks = "All orders";
  // The third value makes the column a key, and the last one becomes the text behind "@". ATOMIC
  // goes with KEY on the N and D columns but not on the counter.
  AddColumn(&orders, "id", Column{4, 'N', true, 12, "", ""});
  AddColumn(&orders, "label", Column{12, 'D', true, 12, "", "Shown"});
  AddColumn(&orders, "n", Column{4, 'C', true, 999999, "", "Count"});
  Table empty;
  empty.name = "nothing";
  Table system;
  system.name = "pg_x";
  system.systemTable = true;
  AddColumn(&system, "a", Column{12, 'D', false, 8, "", ""});
  // The list copies the tables, so their columns must be added before this line.
  content.tables = {orders, empty, system};
  int written = 0;
  std::vector<Record> records = MetafileRecords(content, &written);
  // The table without columns is left out of the count and gets no records.
  EXPECT_EQ(written, 2);
  std::vector<std::string> texts, echoes;
  for (const Record& r : records) texts.push_back(r.text), echoes.push_back(r.echo);
  std::vector<std::string> want = {
      "//APPL MY_DSN",
      "//NAME order_list K 300  @All orders",
      "//SOURCE ODBC 'MY DSN' user=reader pswd={AES256:tag}",
      "//SQL Select * from \"public\".\"order list\"",
      "//ATTRIBUTES",
      "id     N  12  KEY ATOMIC",
      "label  D  12  KEY ATOMIC  @Shown",
      "n      C  999999  KEY  @Count",
      "//NAME pg_x S 300  @System table",
      "//SOURCE ODBC 'MY DSN' user=reader pswd={AES256:tag}",
      "//SQL Select * from pg_x",
      "//ATTRIBUTES",
      "a  D  8",
  };
  // Attribute names are padded to the table's longest name plus two blanks: "label" has 5
  // characters, so each type letter starts after 7. The NAME record has "order_list", while the
  // SQL record keeps the catalog name with its blank.
  EXPECT_EQ(texts, want);
  EXPECT_EQ(echoes[5], "id  N  12  KEY ATOMIC");
  EXPECT_EQ(echoes[6], "label  D  12  KEY ATOMIC @Shown");
  EXPECT_EQ(echoes[7], "n  C  999999  KEY  @Count");
  // The skipped table has no record of its own, so its message 15 travels with the last record
  // written before it, the "n" column of the first table.
  EXPECT_EQ(records[7].messages, (std::vector<Message>{{15, "nothing"}}));
  std::string echo = EchoLine(3, records[2].echo);
  EXPECT_EQ(echo.substr(0, 8), "0003 -> ");
  EXPECT_EQ(echo.find("AES256"), std::string::npos) << echo;

  // Given a user, the password key is written even when empty; without a user, neither key
  // appears. A password with a blank is put in single quotes so that it stays one value.
  EXPECT_EQ(SourceParameterText("u", "", "", ""), "user=u pswd=");
  EXPECT_EQ(SourceParameterText("u", "a b", "sales", "db1"),
            "user=u pswd='a b' database=sales server=db1");
  EXPECT_EQ(SourceParameterText("", "", "sales", ""), "database=sales");
}

}  // namespace
}  // namespace qavengine::generator
