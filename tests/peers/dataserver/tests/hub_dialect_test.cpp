// The double's reading of the hub's dialect through the source tree's rewrite table: the
// quoted texts as SQLite literals (a quote inside one starts nothing), the dialect's own
// clauses dropped or held, and what the double reports of a statement.
#include "hub_dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dsdouble::HubDialect;

HubDialect Loaded() {
  HubDialect dialect;
  std::string why;
  EXPECT_TRUE(dialect.Load(QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt", &why)) << why;
  return dialect;
}

TEST(HubDialect, StatementsAsSqliteRunsThem) {
  const HubDialect dialect = Loaded();
  const struct {
    const char* sent;
    const char* run;
  } cases[] = {
      {R"~(SELECT A FROM T WHERE B = "x""y" AND C = N"it's")~",
       R"~(SELECT A FROM T WHERE B = 'x"y' AND C = 'it''s')~"},
      // A single-quoted literal is left as it is, quotes and clauses inside it too.
      {R"~(SELECT A FROM T WHERE B = 'a "AT (x)" HISTORY()')~",
       R"~(SELECT A FROM T WHERE B = 'a "AT (x)" HISTORY()')~"},
      // A closing parenthesis inside a quoted name does not end the AT list early.
      {R"~(SELECT A FROM K.T AT ("*HUB","N)2")  HISTORY() WHERE  SYSTEM.PARMA("P", "v)", 2) AND  B = 1)~",
       R"~(SELECT A FROM K.T    WHERE  1=1 AND  B = 1)~"},
      // N is a prefix only where no name goes on.
      {R"~(SELECT ASIGN"x" FROM T)~", R"~(SELECT ASIGN'x' FROM T)~"},
      // An unterminated text runs to the end.
      {R"~(SELECT A FROM T WHERE B = "open)~", R"~(SELECT A FROM T WHERE B = 'open')~"},
  };
  for (const auto& c : cases) EXPECT_EQ(dialect.Rewrite(c.sent), c.run) << c.sent;
}

TEST(HubDialect, RecordsAndAtNodes) {
  const HubDialect dialect = Loaded();
  const std::string sent =
      R"~(SELECT A FROM K.T AT ("*HUB","N""2") HISTORY() WHERE SYSTEM.PARMA("P", "v", 1))~";
  EXPECT_EQ(dialect.Records(sent), (std::vector<std::string>{R"~(AT ("*HUB","N""2"))~", "HISTORY()",
                                                             R"~(SYSTEM.PARMA("P", "v", 1))~"}));
  EXPECT_EQ(HubDialect::AtNodes(sent), (std::vector<std::string>{"*HUB", "N\"2"}));
  EXPECT_TRUE(HubDialect::AtNodes("SELECT A FROM T").empty());
  EXPECT_TRUE(dialect.Records("SELECT A FROM T").empty());
}

TEST(HubDialect, TablesThatAreNoRulesAreRefused) {
  HubDialect dialect;
  std::string why;
  EXPECT_FALSE(dialect.Load("/nonexistent/hub_dialect.txt", &why));
  EXPECT_NE(why.find("cannot read"), std::string::npos);
}

}  // namespace
