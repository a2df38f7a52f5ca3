// Keyword scanning and the checks for names already taken.
#include "xdpudp/keywords.h"

#include <cstring>
#include <string>

#include "model_fixture.h"

namespace xdpudp::testing {
namespace {

TEST(Keywords, CaseBlindSearch) {
  const char* record = "SOURCE FILE USER=abc PSWD=x";
  EXPECT_EQ(QAVP_strstrNoCase(record, "user=", 0), record + 12);
  EXPECT_EQ(QAVP_strstrNoCase(record, "PSWD=", 1), record + 21);
  EXPECT_EQ(QAVP_strstrNoCase(record, "", 0), nullptr);
  EXPECT_EQ(QAVP_strstrNoCase("", "a", 0), nullptr);
  EXPECT_EQ(QAVP_strstrNoCase(nullptr, "a", 0), nullptr);
  EXPECT_EQ(QAVP_strstrNoCase("ab", "abc", 0), nullptr);
  const char* mixed = "xAbC";
  EXPECT_EQ(QAVP_strstrNoCase(mixed, "abc", 0), mixed + 1);
  EXPECT_EQ(QAVP_strstrNoCase("\xE4x", "\xC4X", 0), nullptr);  // no locale case folding
}

TEST(Keywords, LastTokenOfARecord) {
  struct Case {
    const char* record;
    const char* token;
    const char* help;
    int last;
  };
  const Case cases[] = {
      {"//NAME T1 K 60 @Help text", "60", "Help text", 1},
      {"//NAME T1 K 60 @Help text", "60", "Other text", 0},
      {"//NAME T1 K 60 @Help text", "60", nullptr, 0},
      {"//NAME T1 K 60 @Help text", "K", "Help text", 0},
      {"//NAME T1 K 60 \t ", "60", nullptr, 1},
      {"//NAME T1 K 60", "60", nullptr, 1},
      {"//NAME T1 K 60", "99", nullptr, 0},
      {"//NAME t1 K", "T1", nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QAVP_IsLastMetafileToken(c.record, c.token, c.help), c.last)
        << c.record << " / " << c.token;
}

TEST(Keywords, AtomicAndNameFlags) {
  int atomic = 0;
  EXPECT_EQ(QAVP_IsAtomicAttr("ATOMICX", "A", &atomic), 1);
  EXPECT_EQ(atomic, 1);
  atomic = 0;
  EXPECT_EQ(QAVP_IsAtomicAttr("atomic", "A", &atomic), 1);
  EXPECT_EQ(QAVP_IsAtomicAttr("ATOMI", "A", &atomic), 0);
  EXPECT_EQ(QAVP_IsAtomicAttr(nullptr, "A", &atomic), 0);

  struct Case {
    const char* token;
    int source, file, stamp, yearMonth;
  };
  const Case cases[] = {{"ADDSOURCENAME", 1, 0, 0, 0}, {"ADDFILENAME", 0, 1, 0, 0},
                        {"ADDTIMESTAMP", 0, 0, 1, 0},  {"ADDTIMESTAMP=YEARMONTH", 0, 0, 1, 1},
                        {"addsourcename", 0, 0, 0, 0}, {"ADDTIMESTAMPX", 0, 0, 0, 0}};
  for (const Case& c : cases) {
    int source = 0, file = 0, stamp = 0, yearMonth = 0;
    QAVP_CheckSourceNameTimeStamp(c.token, &source, &file, &stamp, &yearMonth);
    EXPECT_EQ(std::vector<int>({source, file, stamp, yearMonth}),
              std::vector<int>({c.source, c.file, c.stamp, c.yearMonth}))
        << c.token;
  }
}

class ExtraFilterTest : public ModelTest {};

TEST_F(ExtraFilterTest, KeywordsAfterAFilterAreCutOff) {
  struct Case {
    const char* filter;
    std::string kept;
    std::vector<ValidationMessage> messages;
  };
  const Case cases[] = {
      {"+FILTER={X=1} KEY CAPTION{c}", "+FILTER={X=1}", {{143, "(null)"}}},
      {"+FILTER={X=1} CAPTION{c} KEY", "+FILTER={X=1} ", {{143, "(null)"}, {142, "(null)"}}},
      {"-FILTER={X=1} ATOMIC SCALE{2} PRECISION{3}", "-FILTER={X=1}", {{141, "(null)"}}},
      {"+FILTER={X=1} PRECISION{3} SCALE{2}", "+FILTER={X=1} ", {{144, "(null)"}}},
      {"+FILTER={X=1}", "+FILTER={X=1}", {}},
      {"+FILTER={X=1}ab", "+FILTER={X=1}ab", {}},
  };
  for (const Case& c : cases) {
    runtime_.Clear();
    std::string copy = c.filter;
    char* enumeration = nullptr;
    QAVP_CheckForExtraFilterParms(c.filter, copy.data(), &enumeration);
    EXPECT_EQ(std::string(copy.c_str()), c.kept) << c.filter;
    EXPECT_EQ(runtime_.Validations(), c.messages) << c.filter;
  }
  runtime_.Clear();
  std::string copy = "+FILTER={X=1} ENUM{a=1}";
  char* enumeration = EngineText("a=1");
  QAVP_CheckForExtraFilterParms(copy.c_str(), copy.data(), &enumeration);
  EXPECT_EQ(enumeration, nullptr);
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{184, "(null)"}}));
}

class DuplicateTest : public ModelTest {};

TEST_F(DuplicateTest, ApplicationKeysFromTheNameList) {
  char name[QAVP_APPL_NAME_SIZE] = {};
  EXPECT_EQ(QAVP_IsDuplicateApplicationKey(anchor(), "ABCDEF", name), 0);  // no list yet
  anchor()->ApplNameList = EngineText(";ABCDEF;ABCXYZ;");
  EXPECT_EQ(QAVP_IsDuplicateApplicationKey(anchor(), "ABCDEF", name), 1);
  EXPECT_STREQ(name, "ABCXYZ");
  memset(name, 0, sizeof name);
  EXPECT_EQ(QAVP_IsDuplicateApplicationKey(anchor(), "ABCQQQ", name), 1);
  EXPECT_STREQ(name, "ABCDEF");
  EXPECT_EQ(QAVP_IsDuplicateApplicationKey(anchor(), "AB", name), 0);
  QAV0_FreeStorage(&anchor()->ApplNameList);
  anchor()->ApplNameList = EngineText(";ABCDEF;");
  memset(name, 0, sizeof name);
  EXPECT_EQ(QAVP_IsDuplicateApplicationKey(anchor(), "abcdef", name), 0);
  EXPECT_STREQ(name, "");
  QAV0_FreeStorage(&anchor()->ApplNameList);
  anchor()->ApplNameList = EngineText(";XYZ;ABCDEF");
  EXPECT_EQ(QAVP_IsDuplicateApplicationKey(anchor(), "ABCQQQ", name), 0);  // no terminator
}

TEST_F(DuplicateTest, TablesAndSources) {
  ApplicationEntry* application = Application();
  EXPECT_EQ(QAVP_IsDuplicateTableName(application, "T1"), 0);
  std::string forty(40, 'T');
  Table(application, "T1");
  Table(application, forty.c_str());
  EXPECT_EQ(QAVP_IsDuplicateTableName(application, "T1"), 1);
  EXPECT_EQ(QAVP_IsDuplicateTableName(application, "t1"), 0);
  EXPECT_EQ(QAVP_IsDuplicateTableName(application, "T"), 0);
  EXPECT_EQ(QAVP_IsDuplicateTableName(application, (forty + "XY").c_str()), 1);  // first 32
  EXPECT_EQ(QAVP_IsDuplicateTableName(application, ""), 0);

  TableEntry* table = application->pTE;
  SourceEntry* a = QAVP_InitializeSourceEntry(anchor(), table, "FILE", "/a", "web01", nullptr);
  EXPECT_EQ(QAVP_IsDuplicateSourceName(table, a), 0);
  SourceEntry* b = QAVP_InitializeSourceEntry(anchor(), table, "FILE", "/b", "WEB01", nullptr);
  EXPECT_EQ(QAVP_IsDuplicateSourceName(table, b), 0);
  SourceEntry* c = QAVP_InitializeSourceEntry(anchor(), table, "FILE", "/c", "web01", nullptr);
  EXPECT_EQ(QAVP_IsDuplicateSourceName(table, c), 1);
  EXPECT_EQ(QAVP_IsDuplicateSourceName(table, a), 1);
}

TEST(ProvidersActive, ByTheTypesThatServeEachSourceLetter) {
  EXPECT_EQ(QAVP_IsDPactive('F'), 0);  // no anchor yet
  TestAnchor asfs(QAVP_DP_ASFS);
  std::string served;
  for (char letter : std::string("BFOPNTSX")) served += QAVP_IsDPactive(letter) ? letter : '.';
  EXPECT_EQ(served, "BF.P..S.");
  TestAnchor snmp(QAVP_DP_SNMP);
  TestAnchor odbc(QAVP_DP_ODBC);
  served.clear();
  for (char letter : std::string("BFOPNTSX")) served += QAVP_IsDPactive(letter) ? letter : '.';
  EXPECT_EQ(served, "BFOPNTS.");
}

}  // namespace
}  // namespace xdpudp::testing
