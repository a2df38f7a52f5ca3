// Export parameters from a command line and from the warehouse instruction text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qys/parameters.h"

namespace {

TEST(QysParametersTest, CommandLineTargetsAndKeywords) {
  struct {
    std::vector<const char*> argv;
    JQXCode status;
    int target;
    int mode;
  } cases[] = {
      {{"/opt/quendal/bin/qysxprt", "mail", "smtpserver=mail.example", "to=a@x", "To=b@x"}, 0, 1, 1},
      {{"qysxprt", "EMAIL"}, 0, 1, 1},
      {{"qysxprt", "dbc"}, 0, 2, 1},
      {{"qysxprt", "Excel"}, 0, 3, 1},
      {{"qysxprt", "SERVER"}, 0, 5, 6},
      {{"qysxprt", "pop3"}, 0, 2, 5},
      {{"qysxprt", "fax"}, JQX_InvalidExportType, 0, 1},
      {{"qysxprt", "MAIL", "TO=a@x", "SUBJECT"}, JQX_InvalidParameterFormat, 1, 1},
      {{"qysxprt", "MAIL", "=value"}, JQX_InvalidParameterFormat, 1, 1},
  };
  for (const auto& c : cases) {
    JQExporterParameters p;
    int target = -1, mode = -1;
    EXPECT_EQ(c.status, p.parseCommandLineParms(static_cast<int>(c.argv.size()), c.argv.data(), &target, &mode))
        << c.argv[1];
    EXPECT_EQ(c.target, target) << c.argv[1];
    EXPECT_EQ(c.mode, mode) << c.argv[1];
  }
}

TEST(QysParametersTest, KeywordsUpperCasedAndStackedInOrder) {
  const char* argv[] = {"C:\\quendal\\qysxprt.exe", "MAIL", "smtpserver=mail.example", "to=a@x", "SUBJECT=Rows=3",
                        "To=b@x"};
  JQExporterParameters p;
  int target = 0, mode = 0;
  ASSERT_EQ(0u, p.parseCommandLineParms(6, argv, &target, &mode));
  EXPECT_STREQ("qysxprt.exe", p.programName());
  ASSERT_EQ(4, p.count());
  EXPECT_STREQ("SMTPSERVER", p.keyword(0));
  EXPECT_STREQ("Rows=3", p.locateParameter("SUBJECT"));  // split at the first "=" only
  EXPECT_EQ(nullptr, p.locateParameter("subject"));     // keywords are looked up exactly
  EXPECT_EQ(2, p.countParameter("TO"));
  int all = 0;
  std::vector<const char*> to = p.stackParameters("TO", &all);
  ASSERT_EQ(2, all);
  EXPECT_STREQ("a@x", to[0]);
  EXPECT_STREQ("b@x", to[1]);
  int one = 1;
  EXPECT_EQ(1u, p.stackParameters("TO", &one).size());
}

TEST(QysParametersTest, WarehouseTriggerSetsOptionBits) {
  struct {
    const char* text;
    JQXCode status;
    uint32_t options;
  } cases[] = {
      {"TRIGGER(P1(Y),P2(N),P3(n))", 0, 1u << 31},
      {"SELECT * TRIGGER(p2(yes),P8(Y))", 0, (1u << 30) | (1u << 24)},
      {"no trigger here", 0, 0},
      {"TRIGGER(P1(Y),(N))", JQX_InvalidParameterFormat, 0},
      {"TRIGGER(2)", 0, 0},                    // a warehouse request's count alone
      {"TRIGGER(5),P1(Y)", 0, 1u << 31},
      {"TRIGGER(2) P1(N)", 0, 0},
  };
  for (const auto& c : cases) {
    JQExporterParameters p;
    EXPECT_EQ(c.status, p.parseWarehouseParms(c.text)) << c.text;
    EXPECT_EQ(c.options, p.getOptions()) << c.text;
  }
  JQExporterParameters none;
  none.parseWarehouseParms("nothing");
  EXPECT_EQ(0, none.count());
}

TEST(QysParametersTest, PasswordKeywordsAreSecrets) {
  // The suite's one rule of secret names: also the forms the export keywords do not list.
  for (const char* k : {"PASSWORD", "pwd", "POP3PASSWORD", "POP3PWD", "SMTPPASSWD", "APIKEY"})
    EXPECT_TRUE(isSecretKeyword(k)) << k;
  EXPECT_FALSE(isSecretKeyword("USERID"));
  EXPECT_FALSE(isSecretKeyword(nullptr));
}

}  // namespace
