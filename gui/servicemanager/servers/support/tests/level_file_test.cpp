// ReadLevelFile over level files of the case's own directory: the title rules by mode and
// file kind, the driver lines' latest build and level decision, the fixed titles, and
// files that are missing, planted or too long.
#include "svcsupport/level_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support_tree.h"

namespace {

using svcsupport::kMonitoringLevels;
using svcsupport::kPortalLevels;
using svcsupport::LevelFileOptions;

struct Answer {
  bool acceptable;
  std::string title;
  std::string version;
};

class LevelFileTest : public testing::Test {
 protected:
  void SetUp() override { root_ = svcsupport_testing::FreshCaseRoot(); }

  // Each call writes a new numbered file with CR LF line ends, and binary mode keeps those bytes
  // as given.
  std::string Write(const std::vector<std::string>& lines) {
    std::string path = (root_ / ("level" + std::to_string(++files_) + ".lvl")).string();
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
    // out is closed as this returns, so the lines are written before Read opens the file.
    return path;
  }

  // The title starts as the code, as AddRows passes it. The version starts as given, so a test can
  // tell an untouched version from an emptied one.
  static Answer Read(const LevelFileOptions& options, const std::string& path,
                     const std::string& code, std::string version = "") {
    std::string title = code;
    bool acceptable = svcsupport::ReadLevelFile(options, path, &title, code, &version);
    return {acceptable, title, version};
  }

  static LevelFileOptions Options(int mode, bool framework = false, bool migration = false,
                                  bool levelCheck = true) {
    LevelFileOptions options;
    options.mode = mode;
    options.portalFrameworkFile = framework;
    options.migrationFile = migration;
    options.levelCheck = levelCheck;
    return options;
  }

  std::filesystem::path root_;
  int files_ = 0;
};

TEST_F(LevelFileTest, TitleRulesByModeAndFileKind) {
  const struct {
    // 1 is kMonitoringLevels and 2 is kPortalLevels.
    int mode;
    bool framework;
    bool migration;
    // "  Product Title=" shows that offsets count from the word, and "Title:" that the character
    // after it need not be "=". In "Title=Malvo for Sarvik RZB for Both" the text after "Malvo
    // for" is taken whole, second phrase included.
    const char* line;
    const char* title;
  } cases[] = {
      // Monitoring lists: after "Malvo for" or "RZB for", else from the word's end; the
      // monitoring prefix then goes again.
      {1, false, false, "Title=Monitoring Agent Malvo for Linux OS", "Linux OS"},
      {1, false, false, "Title=Script Agent RZB for Windows", "Windows"},
      {1, false, false, "Title=Malvo for Sarvik RZB for Both", "Sarvik RZB for Both"},
      {1, false, false, "Title:Sarvik Log Agent  ", "Sarvik Log Agent"},
      {1, false, false, "  Product Title=Sarvik Log Agent", "Sarvik Log Agent"},
      // A portal framework file: 14 characters after the word.
      {1, true, false, "Title=NUB for Sarvik Portal pages", "NUB data for Sarvik Portal pages"},
      // The portal-server list, portal framework files.
      {2, true, false, "Title Orvista Portal Server for Linux OS ", "NUB data for Linux OS"},
      {2, true, false, "Title=Application support for DB2 Agent", "NUB data for DB2 Agent"},
      {2, true, false, "Title=Portal pages only  ", "Portal pages only"},
      // Migration files.
      {2, false, true, "Title=Migration support for  Linux OS", "Migration data for Linux OS"},
      {2, false, true, "Title=Upgrade pack", "Migration data for Upgrade pack"},
      // Other files of the portal-server list.
      {2, false, false, "Title=Application support for Windows OS", "Windows OS"},
      {2, false, false, "Title=Windows OS pages", "Windows OS pages"},
      // The migration flag means nothing to the monitoring lists.
      {1, false, true, "Title=Migration support for Linux OS", "Migration support for Linux OS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.line);
    // qzz has no required level and no fixed title, so the title comes from the line alone and the
    // answer stays acceptable.
    Answer answer = Read(Options(c.mode, c.framework, c.migration), Write({c.line}), "qzz");
    EXPECT_TRUE(answer.acceptable);
    EXPECT_EQ(answer.title, c.title);
    EXPECT_EQ(answer.version, "");
  }
}

TEST_F(LevelFileTest, TheLastTitleLineWinsAndEveryLineMayLackItsText) {
  // Each title line overwrites the one before, and "noise" has neither word, so it is passed over.
  Answer answer = Read(Options(kMonitoringLevels),
                       Write({"Title=First Malvo for One", "noise", "Title=Second"}), "qzz");
  EXPECT_EQ(answer.title, "Second");

  // Lines shorter than the start of their text, or ending at a phrase: an empty text.
  const struct {
    int mode;
    bool framework;
    // "Title" has 5 characters and the text would start at 6, so From gives an empty string. In
    // the monitoring mode the title is then the bare monitoring prefix, which goes again and
    // leaves "". The "NUB data for" prefix is not taken off and loses just its last blank.
    const char* line;
    const char* title;
  } cases[] = {
      {1, false, "Title", ""},
      {1, false, "Title=", ""},
      {1, false, "Title=Agent Malvo for", ""},
      {1, true, "Title=NUB", "NUB data for"},
      {2, true, "Title", ""},
      {2, true, "Title Orvista Portal Server for", "NUB data for"},
      {2, false, "Title=Application support for", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Read(Options(c.mode, c.framework), Write({c.line}), "qzz").title, c.title);
  }
}

TEST_F(LevelFileTest, DriverLinesKeepTheLatestBuildAndTheLastLineDecides) {
  // The higher level has the earlier build here, which tells the two rules apart: the version
  // follows the build time, the decision follows the last line.
  const std::string v220 = "Driver zj V220 Size 100 Built 2008/12/07 09:05:03 Platform WINNT";
  const std::string v219 = "Driver zj V219 Size 100 Built 2009/01/15 10:00:00";
  const struct {
    const char* name;
    // With v219 first and v220 last, the version is V219, the later build, yet 220 > 219 makes the
    // file acceptable. A V100 without a build time after v220 leaves the version alone and still
    // refuses the file.
    std::vector<std::string> lines;
    // qzj, qvj and qzf need 220 or more, qxh 221 or more, and qp9 has no required level.
    const char* code;
    bool levelCheck;
    bool acceptable;
    // The version comes out in upper case: "v220" is expected as "V220".
    const char* version;
  } cases[] = {
      {"later build last", {v220, v219}, "qzj", true, false, "V219"},
      {"later build first", {v219, v220}, "qzj", true, true, "V219"},
      {"another product's line",
       {v220, "Driver ux V100 Built 2010/01/01 00:00:00"},
       "qzj",
       true,
       true,
       "V220"},
      {"level check off", {"Driver zj V100 Built 2009/01/01 00:00:00"}, "qzj", false, true, "V100"},
      {"level 100", {"Driver zj V100 Built 2009/01/01 00:00:00"}, "QZJ", true, false, "V100"},
      {"qvj at 220", {"Driver vj v220 Built 2009/01/01 00:00:00"}, "qvj", true, true, "V220"},
      {"qzf at 219", {"Driver zf A219B Built 2009/01/01 00:00:00"}, "qzf", true, false, "A219B"},
      {"qxh at 220", {"Driver xh V220 Built 2009/01/01 00:00:00"}, "qxh", true, false, "V220"},
      {"qxh at 221", {"Driver xh V221 Built 2009/01/01 00:00:00"}, "qxh", true, true, "V221"},
      {"no level test", {"Driver p9 V100 Built 2009/01/01 00:00:00"}, "qp9", true, true, "V100"},
      {"no build time", {v220, "Driver zj V100"}, "qzj", true, false, "V220"},
      {"keywords in any order",
       {"Platform LINUX Built 2011/02/03 04:05:06 Size 9 Driver zjdrv V300"},
       "qzj",
       true,
       true,
       "V300"},
      {"lower-case driver word",
       {v220, "driver zj V100 Built 2012/01/01 00:00:00"},
       "qzj",
       true,
       true,
       "V220"},
      {"driver word in a title line",
       {"Title=Driver zj V100 Built 2012/01/01 00:00:00"},
       "qzj",
       true,
       true,
       ""},
      {"a level without digits",
       {"Driver zj VX Built 2009/01/01 00:00:00"},
       "qzj",
       true,
       false,
       "VX"},
      {"an endless level",
       {"Driver zj V99999999999999999999 Built 2009/01/01 00:00:00"},
       "qzj",
       true,
       true,
       "V99999999999999999999"},
  };
  // A level without digits reads as 0 and is refused. The long run of nines stops at 999999999,
  // still above 219, so it passes instead of overflowing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer =
        Read(Options(kMonitoringLevels, false, false, c.levelCheck), Write(c.lines), c.code);
    EXPECT_EQ(answer.acceptable, c.acceptable);
    EXPECT_EQ(answer.version, c.version);
  }
}

TEST_F(LevelFileTest, ABuildTimeThatIsNoCalendarValueCountsAs1970) {
  // Built before each valid date in the table, so a valid line replaces it and one counted as 0
  // does not.
  const std::string v220 = "Driver zj V220 Built 2008/01/07 09:05:03";
  const struct {
    // 2009 is no leap year, so its 29 February fails while that of 2008 passes. A date or time
    // with a part missing fails, and "2009/1/2 3:4:5" shows that leading zeros are not needed.
    const char* built;
    bool valid;
  } cases[] = {
      {"2009/13/01 10:00:00", false}, {"2009/00/01 10:00:00", false},
      {"2009/02/29 10:00:00", false}, {"2008/02/29 10:00:00", true},
      {"2009/04/31 10:00:00", false}, {"2009/01/01 24:00:00", false},
      {"2009/01/01 10:60:00", false}, {"2009/01/01 10:00:60", false},
      {"2009/01 10:00:00", false},    {"2009/01/01 10:00", false},
      {"2009/1x/01 10:00:00", false}, {"2009/01/01", false},
      {"2009/1/2 3:4:5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.built);
    // Alone it never becomes the version; its level still decides.
    std::string line = std::string("Driver zj V300 Built ") + c.built;
    Answer alone = Read(Options(kMonitoringLevels), Write({line}), "qzj");
    // 300 is above 219, and the level counts even when the build time does not.
    EXPECT_TRUE(alone.acceptable);
    EXPECT_EQ(alone.version, c.valid ? "V300" : "");
    // After an earlier valid build it loses to it.
    Answer after = Read(Options(kMonitoringLevels), Write({v220, line}), "qzj");
    EXPECT_EQ(after.version, c.valid ? "V300" : "V220");
    EXPECT_TRUE(after.acceptable);
  }
}

TEST_F(LevelFileTest, FixedTitlesAndTheCodeOfAFileWithoutATitle) {
  const struct {
    const char* code;
    const char* title;
  } cases[] = {{"qwl", "Generic Configuration"},
               {"QPS", "Sarvik Availability Portal Framework"},
               {"qnw", "Sarvik Availability uJK"},
               {"qzz", "qzz"}};
  const std::string missing = (root_ / "absent.lvl").string();
  // Has a driver line but no title line, so the title stays the code, as for a missing file.
  const std::string untitled = Write({"Driver zz V100 Built 2009/01/01 00:00:00"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    for (const std::string& path : {missing, untitled}) {
      // The mode only shapes text from title lines, so both modes must agree here.
      for (int mode : {kMonitoringLevels, kPortalLevels}) {
        Answer answer = Read(Options(mode), path, c.code, "kept");
        EXPECT_TRUE(answer.acceptable);
        EXPECT_EQ(answer.title, c.title);
      }
    }
  }
  // A missing file leaves the version as it was; a title line keeps its own text.
  EXPECT_EQ(Read(Options(kMonitoringLevels), missing, "qzj", "kept").version, "kept");
  // qwl has a fixed title, but "Own" no longer equals the code, so the fixed one is not used.
  EXPECT_EQ(Read(Options(kMonitoringLevels), Write({"Title=Own"}), "qwl").title, "Own");
}

TEST_F(LevelFileTest, UnreadableFilesAreLikeMissingOnesAndNeverWaitedOn) {
  // A FIFO without a writer: a plain blocking open for reading would hang the test here.
  const std::string fifo = (root_ / "planted.lvl").string();
  // Fatal on failure, since the path would otherwise be just another missing file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The first line alone would give the title "Long", and level 100 would be refused for qzj. The
  // expectations below therefore fail if either line is used.
  const std::string longLine =
      Write({"Title=Long", "Driver zj V100 Built 2009/01/01 00:00:00 " + std::string(70000, 'x')});
  for (const std::string& path : {fifo, root_.string(), longLine}) {
    SCOPED_TRACE(path);
    Answer answer = Read(Options(kMonitoringLevels), path, "qzj", "kept");
    EXPECT_TRUE(answer.acceptable);
    EXPECT_EQ(answer.title, "qzj");
    EXPECT_EQ(answer.version, "kept");
  }
  std::ifstream in(root_ / "svcpanel.log");
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("Level file " + longLine + " not read: a line too long"), std::string::npos)
      << log;
}

}  // namespace
