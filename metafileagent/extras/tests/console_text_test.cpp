// The console's parsing of command datagrams, its reply datagrams and the fixed parts of
// its commands (reserved names, compile results), as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_actions.h"
#include "console_parse.h"
#include "console_reply.h"

namespace {

using Texts = std::vector<std::string>;

TEST(ConsoleText, ParsingOfCommandDatagrams) {
  const struct {
    const char* datagram;
    const char* word;
    int number;
    bool hasParameter;
    const char* parameter;
  } cases[] = {
      {"GETPORT", "GETPORT", 0, false, ""},
      {"check ORDERS", "CHECK", 1, true, "ORDERS"},
      {"IMPORT '/tmp/with blank/a.mdl'", "IMPORT", 3, true, "/tmp/with blank/a.mdl"},
      {"delete 'a b' c", "DELETE", 2, true, "a b"},
      {"SHOW 'open only", "SHOW", 5, true, "'open"},
      {"LOADLIST '/tmp/with blank/nodes'", "LOADLIST", 14, true, "'/tmp/with"},
      {"IMPORT ", "IMPORT", 3, false, ""},
      {"IMPORT    ", "IMPORT", 3, false, ""},
      {"REFRESH   a.mdl  ", "REFRESH", 4, true, "a.mdl"},
      {"LIST", "LIST", 6, false, ""},
      {"SET x", "SET", 11, true, "x"},
      {"VALIDATE a.mdl", "VALIDATE", 15, true, "a.mdl"},
      {"HELLO", "HELLO", 19, false, ""},
      {"", "", 19, false, ""},
      // The rest begins one past the word from the start of the text.
      {" CHECK x", "CHECK", 1, false, ""},
      {"  ", "", 19, false, ""},
  };
  for (const auto& c : cases) {
    qavengine::ConsoleCommand command = qavengine::ParseConsoleCommand(c.datagram);
    EXPECT_EQ(command.word, c.word) << c.datagram;
    EXPECT_EQ(command.number, c.number) << c.datagram;
    EXPECT_EQ(command.hasParameter, c.hasParameter) << c.datagram;
    EXPECT_EQ(command.parameter, c.parameter) << c.datagram;
  }
}

TEST(ConsoleText, ReplyDatagrams) {
  EXPECT_EQ(qavengine::ConsoleReplyDatagrams(4, "", nullptr), Texts{"4 "});
  EXPECT_EQ(qavengine::ConsoleReplyDatagrams(0, "2 7702", nullptr), Texts{"0 2 7702"});
  EXPECT_EQ(qavengine::ConsoleReplyDatagrams(0, "", "2 0;A;1;B;"), Texts{"0 2 0;A;1;B;"});
  EXPECT_EQ(qavengine::ConsoleReplyDatagrams(0, "", "1 0;A;@0 2;T;@0 4;X;"),
            (Texts{"0 1 0;A;", "0 2;T;", "3 4;X;"}));
  EXPECT_EQ(qavengine::ConsoleReplyDatagrams(0, "", "1 a@0 b"), (Texts{"0 1 a", "3 b"}));
}

TEST(ConsoleText, ListCutToWholeEntries) {
  EXPECT_EQ(qavengine::CutToWholeEntries("A;B;C;", 6), "A;B;C;");
  EXPECT_EQ(qavengine::CutToWholeEntries("A;B;C;", 5), "A;B;");
  EXPECT_EQ(qavengine::CutToWholeEntries("AAAA;", 3), "");
}

TEST(ConsoleText, ReservedApplications) {
  for (const char* name : {"ZJgent", "zjg", "snmp-manager", "International", "QAV", "qwb", "QKR"})
    EXPECT_TRUE(qavengine::IsReservedApplication(name)) << name;
  for (const char* name : {"QAVX", "ORDERS", "ZJ", "a.mdl", ""})
    EXPECT_FALSE(qavengine::IsReservedApplication(name)) << name;
}

TEST(ConsoleText, CompileResultsMapToReplyCodes) {
  const int cases[][2] = {{1, 8},    {3, 17},   {4, 18},   {62, 21}, {78, 16},
                          {121, 15}, {146, 19}, {147, 20}, {0, 5},   {120, 5}};
  for (const auto& c : cases) EXPECT_EQ(qavengine::CompileFailureCode(c[0]), c[1]) << c[0];
}

}  // namespace
