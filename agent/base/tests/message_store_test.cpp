// Message texts into message rows, and the bounded message history.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qgn/message_store.h"

namespace {

std::string Field(const char* row, const char* keyword) {
  for (const QGN_MessageField& f : QGN_MESSAGE_FIELDS) {
    if (strcmp(f.keyword, keyword) == 0) {
      std::string value(row + f.offset, f.length);
      return value.substr(0, value.find_last_not_of(' ') + 1);
    }
  }
  return "?";
}

TEST(MessageParse, KeywordAndPlainForms) {
  struct Case {
    const char* text;
    const char* severity;
    const char* category;
    const char* message;
    const char* sitname;
  };
  const Case cases[] = {
      {"sitname=S1;message=disk full;at 90%", "", "", "disk full;at 90%", "S1"},
      {"Severity=HIGH;MESSAGE=m", "HIGH", "", "m", ""},
      {"WARNING;disk full", "WARNING", "", "disk full", ""},
      {"WARNING;SYS;a;b", "WARNING", "SYS", "a;b", ""},
      {"just a message", "", "", "just a message", ""},
      {"bogus=1;message=kept;sitname=S2;stray", "", "", "kept", "S2"},
  };
  MessageList list;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char row[QGN_MESSAGE_ROW];
    memset(row, ' ', sizeof row);
    EXPECT_EQ(list.ParseMessage(c.text, row), 0);
    EXPECT_EQ(Field(row, "severity"), c.severity);
    EXPECT_EQ(Field(row, "category"), c.category);
    EXPECT_EQ(Field(row, "message"), c.message);
    EXPECT_EQ(Field(row, "sitname"), c.sitname);
  }
}

TEST(MessageParse, ValuesAreCutToTheirFields) {
  MessageList list;
  char row[QGN_MESSAGE_ROW];
  memset(row, ' ', sizeof row);
  std::string text = "severity=" + std::string(40, 'S') + ";message=" + std::string(250, 'm') +
                     ";" + std::string(20, 'n');
  list.ParseMessage(text.c_str(), row);
  EXPECT_EQ(Field(row, "severity"), std::string(16, 'S'));
  EXPECT_EQ(Field(row, "message"), std::string(250, 'm') + ";" + std::string(5, 'n'));
}

TEST(MessageStore, KeepsTheNewestUpToTheLimit) {
  MessageList list;
  ASSERT_EQ(list.Limit(), 3);  // VEXO_MAX_MESG_HIST for this program
  char row[QGN_MESSAGE_ROW];
  for (int i = 0; i < 5; ++i) {
    memset(row, ' ', sizeof row);
    std::string text = "message=m" + std::to_string(i);
    list.ParseMessage(text.c_str(), row);
    EXPECT_EQ(list.StoreMessage(row), 0);
  }
  EXPECT_EQ(list.NumEntries(), 3);
  std::string seen;
  LinkedListIter iter(&list);
  while (auto* stored = static_cast<char*>(iter.Next())) seen += Field(stored, "message");
  EXPECT_EQ(seen, "m2m3m4");
}

TEST(MessageStore, ConsoleSituationNames) {
  struct Case {
    const char* name;
    int expected;
  };
  const Case cases[] = {{"Console_1234567890123456", 1},
                        {"1234567890123456", 1},
                        {"Console_123456789012345X", 0},
                        {"123456789012345", 0},
                        {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(CheckForPZLSitname(c.name), c.expected);
}

}  // namespace
