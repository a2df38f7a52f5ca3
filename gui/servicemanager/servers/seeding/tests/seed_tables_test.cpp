// The seeding's tables: the seed file rules over a directory of names for every mode,
// filter and upgrade case; the judgement of hand-written seed logs on this machine and for
// another machine; the summary paragraphs against golden files; the tool's command lines,
// working directory and environment block; the deadline on the test clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "seed_fixture.h"
#include "svcseed/nonres_malvo_object.h"
#include "svcseed/remote_sites.h"
#include "svcseed/seed_files.h"
#include "svcseed/seed_log.h"
#include "svcseed/seed_report.h"

namespace {

namespace fs = std::filesystem;
using namespace svcseed;
using svcseed_testing::SeedCase;

// Joins the names with single blanks, so that a whole list, its order included, is compared as one
// string. No names give "", which is how the table below writes a search that keeps nothing.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Reads in binary, so no byte is changed on the way. A file that cannot be opened reads as "", so
// a missing log or golden file shows up as a failed comparison and not as an exception.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A log's text as a stream the judgements read.
struct LogText {
  // The rewind puts the stream back at its start; without it a judgement would begin at the end of
  // the text just written and find nothing.
  explicit LogText(const std::string& text) : file(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
  }
  // Closing also removes the temporary file. The judgements leave the stream open, which is why a
  // test may rewind it and judge the same text twice.
  ~LogText() { std::fclose(file); }
  std::FILE* file;
};

class SeedFilesTest : public testing::Test {
 protected:
  // The old tree is removed first, since a file left from an earlier run would turn up in the
  // listings that the tests compare name by name.
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_ / "sqllib");
    for (const char* name :
         {"qaa.sql", "qaa_qps.sql", "qxx_qps_qps.sql", "qaa_del.sql", "qxxdelta.sql",
          "qhbmalvo.sql", "qeb_initial.sql", "qeb_updates.sql", "qaa_qeb.sql", "qaa_pres.sql",
          "qaa_links.sql", "QBB.SQL", "qbb_upg.sql", "qbb_qps_del.sql", "readme.txt", "qcc.sql.bak",
          "migrate-clean.sql", "seedqdd.sql"})
      std::ofstream(root_ / "sqllib" / name) << "-- " << name << "\n";
    // A directory and a FIFO of seed names are no seed files.
    fs::create_directories(root_ / "sqllib" / "qdir.sql");
    // Opening a FIFO for reading blocks until a writer comes, so a search or a content check that
    // opened this one would hang the test.
    mkfifo((root_ / "sqllib" / "qfifo.sql").c_str(), 0600);
    fs::create_directories(root_ / "home" / "InstallMovanta" / "VerPrevInstall" / "20261201");
    // This file makes "qbb" the one product with a previous install under the date 20261201. "qaa"
    // has none, so the upgrade cases can tell the two apart.
    std::ofstream(root_ / "home" / "InstallMovanta" / "VerPrevInstall" / "20261201" /
                  "qbbWIMALVO.ver")
        << "1\n";
  }
  fs::path root_;
};

// Each row is one search over the same directory. Names such as "qxxdelta.sql", "qaa_pres.sql" and
// "seedqdd.sql" stand in no expected list, so keeping one of them in any mode fails the row.
TEST_F(SeedFilesTest, RulesOfEveryModeFilterAndUpgrade) {
  // The expected names are given in the order of the result, and the last field is the state of
  // the skip flag after the search.
  struct Case {
    const char* what;
    unsigned mode;
    std::vector<std::string> products;
    bool upgrade;
    const char* kept;
    bool skip;
  };
  // The framework file trades places with the first name; the rest is not shifted. In mode 3 the
  // sorted names are QBB.SQL, qaa.sql, qaa_qps.sql, qbb_upg.sql, qxx_qps_qps.sql; the exchange
  // puts qxx_qps_qps.sql first and QBB.SQL last. In an upgrade QBB.SQL gives way to qbb_upg.sql,
  // while qaa.sql stays because "qaa" has no version file. The skip flag is raised in mode 10 as
  // well, where no upgrade file is kept.
  const Case cases[] = {
      {"server files", 1, {}, false, "QBB.SQL qaa.sql qbb_upg.sql", false},
      {"portal files, the framework file first",
       2,
       {},
       false,
       "qxx_qps_qps.sql qaa_qps.sql",
       false},
      {"both, the framework file swapped to the front",
       3,
       {},
       false,
       "qxx_qps_qps.sql qaa.sql qaa_qps.sql qbb_upg.sql QBB.SQL",
       false},
      {"server removal", 10, {}, false, "qaa_del.sql", false},
      {"portal removal", 20, {}, false, "qbb_qps_del.sql", false},
      {"both removed", 30, {}, false, "qaa_del.sql qbb_qps_del.sql", false},
      {"other modes keep removal files", 5, {}, false, "qaa_del.sql qbb_qps_del.sql", false},
      {"a product filter, any case", 1, {"qBb"}, false, "QBB.SQL qbb_upg.sql", false},
      {"two products", 3, {"QAA", "qxx"}, false, "qxx_qps_qps.sql qaa_qps.sql qaa.sql", false},
      {"a product with nothing", 1, {"QZZ"}, false, "", false},
      {"upgrade: the installed product runs its upgrade file only",
       1,
       {},
       true,
       "qaa.sql qbb_upg.sql",
       true},
      {"upgrade of removal files", 10, {}, true, "qaa_del.sql", true},
  };
  for (const Case& c : cases) {
    SeedFileRules rules;
    rules.mode = c.mode;
    rules.products = c.products;
    rules.upgrade = c.upgrade;
    rules.installHome = (root_ / "home").string();
    rules.versionDate = "20261201";
    std::vector<std::string> names;
    std::vector<svcfiles::FileTime> times;
    bool skip = true;  // cleared by every search
    const bool any = FindSqlFiles((root_ / "sqllib").string(), rules, &names, &times, &skip);
    EXPECT_EQ(Joined(names), c.kept) << c.what;
    // The return value says whether any name was kept, so the product "QZZ" must give false along
    // with an empty list.
    EXPECT_EQ(any, std::string(c.kept) != "") << c.what;
    EXPECT_EQ(skip, c.skip) << c.what;
    // Asserted and not just expected, because the loop below indexes the times by the position of
    // the names.
    ASSERT_EQ(times.size(), names.size()) << c.what;
    // Names and times are parallel lists. When the framework file changes places its time has to
    // move with it, or a later comparison of ages would use the time of another file.
    for (size_t i = 0; i < names.size(); ++i) {
      svcfiles::FileTime time;
      svcfiles::GetFileWriteTime((root_ / "sqllib" / names[i]).string(), &time);
      EXPECT_EQ(times[i], time) << c.what << " " << names[i];
    }
  }
}

// The reverse of the table's upgrade case: with no version file under the date, the product counts
// as not installed before, so its ordinary file is kept, its upgrade file is dropped and the skip
// flag stays down.
TEST_F(SeedFilesTest, UpgradeWithoutAVersionFileDropsTheUpgradeFile) {
  SeedFileRules rules;
  rules.upgrade = true;
  rules.installHome = (root_ / "home").string();
  rules.versionDate = "20250101";  // no such previous install
  bool skip = false;
  EXPECT_TRUE(KeepSeedFile("qbb.sql", rules, &skip));
  EXPECT_FALSE(KeepSeedFile("qbb_upg.sql", rules, &skip));
  EXPECT_FALSE(skip);
  EXPECT_TRUE(PreviousVersionFile(rules, "qbb").empty());
  // Changing the date alone makes the file appear, so the date is part of the path searched.
  // Asking for "QBB" finds "qbbWIMALVO.ver", so the product's case does not matter.
  rules.versionDate = "20261201";
  EXPECT_NE(PreviousVersionFile(rules, "QBB"), "");
}

// The result carries the folder's name as it is spelled on disk and ends in a slash, so a file
// name can be appended directly. When there is no such folder the lower-case name is returned all
// the same; a path from here is no proof that the folder exists.
TEST_F(SeedFilesTest, TheSeedFolderIsFoundWithoutRegardToCase) {
  fs::create_directories(root_ / "upper" / "SQLLIB");
  EXPECT_EQ(SqllibDirectory((root_ / "upper").string()),
            (root_ / "upper" / "SQLLIB").string() + "/");
  EXPECT_EQ(SqllibDirectory(root_.string()), (root_ / "sqllib").string() + "/");
  EXPECT_EQ(SqllibDirectory((root_ / "none").string()), (root_ / "none").string() + "/sqllib/");
}

TEST_F(SeedFilesTest, AgentAdvisorLines) {
  std::ofstream(root_ / "sqllib" / "qad.sql") << "INSERT INTO X VALUES('QXADVISOR');\n";
  // The marker is in the second file, so the check has to go on past a file without it. In the
  // next call a missing file counts as one without the marker and not as an error.
  EXPECT_TRUE(CheckForAgentAdvisor((root_ / "sqllib").string(), {"qaa.sql", "qad.sql"}));
  EXPECT_FALSE(CheckForAgentAdvisor((root_ / "sqllib").string(), {"qaa.sql", "missing.sql"}));
  // A FIFO at a seed name is never waited on.
  EXPECT_FALSE(CheckForAgentAdvisor((root_ / "sqllib").string(), {"qfifo.sql"}));
}

// The code combines two findings: 1 is a totals line with errors and a failing status, 2 a failing
// status without a totals line, 3 a totals line without a failing status, 4 neither of them.
TEST(SeedLogTest, JudgementOnThisMachine) {
  // The filler puts " status = 6" at offsets 4090 to 4100, where the end of a piece splits it. The
  // 5000 characters of the row before it put their status wholly inside the second piece.
  const std::string filler(4090, 'x');
  struct Case {
    const char* what;
    std::string log;
    int code;
    int rc;
  };
  // Statuses 79 and 80 count as no failure, so in 12, 80, 13 the rc ends as 13. Status 0 does
  // count as one: with the totals line it gives code 1 and rc 0, so an rc of 0 alone does not mean
  // success.
  const Case cases[] = {
      {"totals and a failing status", "Total Errors  Encountered: 1\nSQL status = 99\n", 1, 99},
      {"the last failing status is the rc", " status = 12\n status = 80\n status = 13\n", 2, 13},
      {"status 0 fails", " status = 0\nTotal Errors  Encountered: 1\n", 1, 0},
      {"statuses 79 and 80 do not", "Total Errors  Encountered: 0\n status = 79\n status = 80\n", 3,
       7},
      {"nothing at all", "", 4, 7},
      {"one blank in the totals line is no totals line", "Total Errors Encountered: 0\n", 4, 7},
      {"a status word without a number", " status = none\nTotal Errors  Encountered: 0\n", 3, 7},
      {"a status in the second piece of a long line", std::string(5000, 'y') + " status = 5\n", 2,
       5},
      {"a status cut by the piece boundary is not read", filler + " status = 6\n", 4, 7},
  };
  for (const Case& c : cases) {
    LogText log(c.log);
    // The 7 is the rc to fall back on. It is no status in any row, so getting it back proves that
    // no failing status was taken from the log.
    const SeedResult result = JudgeLocalLog(log.file, 7);
    EXPECT_EQ(result.code, c.code) << c.what;
    EXPECT_EQ(result.rc, c.rc) << c.what;
  }
}

// The status stands just behind the cap. Had it been read, the local judgement would be code 2
// with rc 3; as it is, neither totals nor status is seen, which gives 4 here and 99 for another
// machine.
TEST(SeedLogTest, ReadingStopsAtTheCap) {
  std::string text(kSeedLogCap, 'z');
  text += "\n status = 3\n";
  LogText log(text);
  EXPECT_EQ(JudgeLocalLog(log.file, 0).code, 4);
  // The first judgement has moved the stream forward, so the second needs it back at the start.
  std::rewind(log.file);
  EXPECT_EQ(JudgeRemoteLog(log.file, 0), 99);
}

// Here one number is the whole verdict. An exit code other than 0 is taken as it is, even when the
// log has a clean totals line. With exit code 0 the log decides, and 99 stands for a log that
// gives no answer.
TEST(SeedLogTest, JudgementForAnotherMachine) {
  struct Case {
    const char* what;
    int exitCode;
    std::string log;
    int rc;
  };
  // A total of 0 settles the matter as rc 0, whatever statuses stand before or after it. Otherwise
  // the last status counts, and a last status of 0 gives 99. Status 79 is forgiven only after a
  // DELETE FROM line, where it becomes 0. Status 80, which the local judgement passes over, is
  // reported here.
  const Case cases[] = {
      {"no errors ends the reading", 0, " status = 5\nTotal Errors  Encountered: 0\n status = 6\n",
       0},
      {"no totals, no status", 0, "", 99},
      {"last status 0", 0, " status = 4\n status = 0\n", 99},
      {"79 after a DELETE FROM line", 0, "DELETE FROM T\n status = 79\n", 0},
      {"79 without one", 0, " status = 79\n", 79},
      {"80: already there", 0, " status = 80\n", 80},
      {"a communication failure", 0, " status = 171\n", 171},
      {"172", 0, " status = 172\n", 172},
      {"invalid SQL", 0, " status = 350\n", 350},
      {"a DELETE FROM line's status is not taken", 0, "DELETE FROM T status = 5\n", 99},
      {"totals with errors", 0, "Total Errors  Encountered: 2\n status = 1200\n", 1200},
      {"an exit code is the rc", 350, "Total Errors  Encountered: 0\n", 350},
      {"1199, just below 1200", 1199, "", 1199},
      {"1200 and above are the rc too", 1200, "Total Errors  Encountered: 0\n", 1200},
  };
  for (const Case& c : cases) {
    LogText log(c.log);
    // The second argument is the tool's exit code, whereas in the local judgement it is the
    // fallback rc.
    EXPECT_EQ(JudgeRemoteLog(log.file, c.exitCode), c.rc) << c.what;
  }
}

// Regenerated by QUENDAL_UPDATE_GOLDEN=1; compared otherwise.
void ExpectGolden(const std::string& name, const std::string& text) {
  const fs::path golden = fs::path(SVCSEED_GOLDEN) / name;
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // comparison reads it back. An updating run therefore compares the text with itself.
  if (std::getenv("QUENDAL_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << text;
  EXPECT_EQ(text, FileText(golden)) << golden;
}

TEST(SeedReportTest, ParagraphsOfThisMachine) {
  std::string text;
  // The order of the codes is part of the golden file. 0 and 5 lie outside the four codes of the
  // judgement and show the text for an unknown code. The rc is ten times the code, so code 2
  // prints 20 and the two numbers cannot be mixed up unnoticed.
  for (int code : {1, 2, 3, 4, 0, 5})
    text +=
        LocalParagraph(code, 10 * code, "/srv/malvo/sqllib/qaa.sql", "/srv/malvo/logs/seedqaa.log");
  ExpectGolden("local_paragraphs.txt", text);
}

// Two modes with eight rcs each make sixteen paragraphs in one golden file, additions first, then
// removals. The rc -1 is what a run gives when its log cannot be created.
TEST(SeedReportTest, ParagraphsOfAnotherMachineAndTheirFlags) {
  std::string text;
  for (unsigned mode : {1u, 10u})
    for (int rc : {0, 80, 99, 171, 172, 350, 1200, -1}) {
      // Both flags start anew for each paragraph, so a value left by the one before cannot satisfy
      // the checks. Support that is already there (80) sets its own flag and is not counted as
      // success.
      bool success = false;
      bool exists = false;
      text += RemoteParagraph(rc, mode, "qaa", "/srv/sqllib/qaa.sql", "/srv/logs/NonResSeedqaa.log",
                              &success, &exists);
      EXPECT_EQ(success, rc == 0) << rc;
      EXPECT_EQ(exists, rc == 80) << rc;
    }
  ExpectGolden("remote_paragraphs.txt", text);
}

// Modes 1 to 3 speak of an addition, modes 10 to 30 of a removal, and the boolean of the two
// "Unable" texts selects another message number. The short comparisons look at the ten characters
// of that number or at the opening words.
TEST(SeedReportTest, CompletionTexts) {
  EXPECT_EQ(CompletionText(1, true), "Application support addition complete");
  EXPECT_EQ(CompletionText(3, false), "Application support addition completed with errors");
  EXPECT_EQ(CompletionText(10, true), "Application support removal complete");
  EXPECT_EQ(CompletionText(30, false), "Application support removal completed with errors");
  // The empty middle directory keeps its line in the message, so the three places stay
  // recognizable by position.
  const std::string dirs[3] = {"/a/", "", "/c/"};
  EXPECT_EQ(ToolMissingText(1, false, dirs),
            "QMXCF8048E Unable to perform the addition.\n\nCannot locate program QLBTOOL.EXE\n"
            "in the following directories:\n\n/a/\n\n/c/");
  EXPECT_EQ(ToolMissingText(10, true, dirs).substr(0, 10), "QMXCF8053E");
  EXPECT_EQ(NoSeedFilesText(20, false, dirs).substr(0, 45),
            "QMXCF8051E Unable to perform the removal.\n\nTh");
  EXPECT_EQ(NoSeedFilesText(2, true, dirs).substr(0, 10), "QMXCF8054E");
}

// Each protocol slot adds one site and one port. A separator goes before the second slot's entry
// even when the first slot is empty or unknown, hence the leading ";" and blank. Protocols not
// chosen are then listed with "use:n", in the order IP, SNA, IP.PIPE, IP.SPIPE.
TEST(RemoteSitesTest, SiteListAndTransportText) {
  struct Case {
    const char* protocols[3];
    const char* site;
    const char* transport;
  };
  // An address in digits gets a "#" in front, a host name does not. "IP.UDP" is written as "IP",
  // and "TCP" is treated like an empty slot. SNA has the port 135 although no setting supplies
  // one.
  const Case cases[] = {
      {{"IP.PIPE", "SNA", ""},
       "IP.PIPE:#10.1.2.3;SNA:NET1.LU1.MODE1.TP1",
       "IP.PIPE PORT:1918 SNA PORT:135 IP use:n IP.SPIPE use:n"},
      {{"", "IP.UDP", "IP.SPIPE"},
       ";IP:HOSTU;IP.SPIPE:HOSTS",
       " IP PORT:1918 IP.SPIPE PORT:3660 SNA use:n IP.PIPE use:n"},
      {{"", "", ""}, "", " IP use:n SNA use:n IP.PIPE use:n IP.SPIPE use:n"},
      {{"TCP", "IP.PIPE", ""},
       ";IP.PIPE:#10.1.2.3",
       " IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n"},
  };
  // All hosts and ports are filled in for every row, so the protocol slots alone decide what
  // appears in the two texts.
  for (const Case& c : cases) {
    svcbase::CMalvoConfigSettings settings;
    settings.SetValue(svcbase::kMalvoName, "HUB_REMOTE");
    settings.SetValue(svcbase::kMalvoProtocol1, c.protocols[0]);
    settings.SetValue(svcbase::kMalvoProtocol2, c.protocols[1]);
    settings.SetValue(svcbase::kMalvoProtocol3, c.protocols[2]);
    settings.SetValue(svcbase::kMalvoIpPipeHost, "10.1.2.3");
    settings.SetValue(svcbase::kMalvoIpPipePort, "1918");
    settings.SetValue(svcbase::kMalvoTcpipHost, "HOSTU");
    settings.SetValue(svcbase::kMalvoTcpipPort, "1918");
    settings.SetValue(svcbase::kMalvoIpsPipeHost, "HOSTS");
    settings.SetValue(svcbase::kMalvoIpsPipePort, "3660");
    settings.SetValue(svcbase::kMalvoSnaNetname, "NET1");
    settings.SetValue(svcbase::kMalvoSnaLuName, "LU1");
    settings.SetValue(svcbase::kMalvoSnaLogmode, "MODE1");
    settings.SetValue(svcbase::kMalvoSnaTpName, "TP1");
    const RemoteSites sites = BuildRemoteSites(settings);
    EXPECT_EQ(sites.siteList, c.site);
    EXPECT_EQ(sites.transport, c.transport);
    EXPECT_EQ(sites.nodeId, "HUB_REMOTE");
  }
}

TEST(NodeIdTest, BlanksAndControlCharactersAreRefused) {
  EXPECT_TRUE(ValidNodeId("HUB_X"));
  // The empty id is refused too, as is the DEL character 0x7f, which lies above the printable
  // range. Callers must therefore replace an empty node with "*HUB" before they rely on this
  // check.
  for (const char* bad : {"", "HUB X", "HUB\tX", "HUB\nX", "HUB\x7f"})
    EXPECT_FALSE(ValidNodeId(bad));
}

// Adds a descriptor, a working tool outside the server directory and one seed file that succeeds,
// so a test only changes what it wants to see fail.
class SeedToolTest : public SeedCase {
 protected:
  void SetUp() override {
    SeedCase::SetUp();
    WriteDescriptor();
    data_ = server_.string() + "/";
    InstallTool(root_ / "tool");
    // The "--@" lines steer the tool double: "out" prints a line, which ends up in the seed log,
    // and "exit" sets the exit code. A test can thus choose the log to be judged through the seed
    // file.
    WriteSeed(server_, "qaa.sql", "--@ out Total Errors  Encountered: 0\n--@ exit 0\n");
  }
  std::string data_;
};

TEST_F(SeedToolTest, CommandLineWorkingDirectoryAndEnvironmentOfThisMachine) {
  SetText("QRP_PORTS", "1918");
  SetText("QLB_HUB", "HUB_X");
  // The round without a node id has to come first, since the value set in the second stays in the
  // key. Without one the tool is given "*HUB" as its third argument.
  for (const char* node : {"", "HUB_X"}) {
    if (*node != '\0') SetText("MALVO_NODEID", node);
    svcmalvo::CMalvoObject server(server_.string());
    const SeedResult result = server.RunQlbtool("qaa.sql", data_, (root_ / "tool").string());
    EXPECT_EQ(result.code, 3) << node;
    EXPECT_EQ(result.rc, 0) << node;
    // Asserted because taking the last element of an empty list is undefined.
    ASSERT_FALSE(Records().empty());
    const auto record = Records().back();
    const std::vector<std::string> args = {(root_ / "tool" / "qlbtool").string(), "qaa.sql",
                                           *node != '\0' ? node : "*HUB"};
    EXPECT_EQ(record.args, args);
    // The recorded directory may have its links resolved, so it is compared with the canonical
    // path.
    EXPECT_EQ(fs::path(record.cwd), fs::canonical(server_));
    EXPECT_EQ(record.env.at("SQLLIB"), "SQLLIB");
    EXPECT_EQ(record.env.at("QRP_PORTS"), "1918");
    EXPECT_EQ(record.env.at("QLB_HUB"), "HUB_X");
    // The service manager's own environment is left as it was.
    EXPECT_EQ(std::getenv("SQLLIB"), nullptr);
    EXPECT_EQ(std::getenv("QRP_PORTS"), nullptr);
    EXPECT_EQ(Mode(server_ / "logs" / "seedqaa.log"), "600");
  }
}

TEST_F(SeedToolTest, ANodeIdWithABlankRunsNoTool) {
  SetText("MALVO_NODEID", "HUB X");
  svcmalvo::CMalvoObject server(server_.string());
  const SeedResult result = server.RunQlbtool("qaa.sql", data_, (root_ / "tool").string());
  EXPECT_EQ(result.code, 4);
  EXPECT_TRUE(Records().empty());
  // Inside this class LogText() is the text provided by the fixture's base; the member hides the
  // struct of that name above.
  EXPECT_NE(LogText().find("blank or a control character"), std::string::npos);
}

TEST_F(SeedToolTest, ResultsOfThisMachineFromTheToolsLogs) {
  struct Case {
    const char* directives;
    int code;
    int rc;
  };
  // The last row ends with exit code 3 and still has rc 0: for a local run the log is judged, and
  // the exit code does not become the rc.
  const Case cases[] = {
      {"--@ out Total Errors  Encountered: 1\n--@ out  status = 99\n", 1, 99},
      {"--@ out  status = 12\n", 2, 12},
      {"--@ out Total Errors  Encountered: 0\n--@ out  status = 80\n", 3, 0},
      {"--@ out nothing judged\n--@ exit 3\n", 4, 0},
  };
  svcmalvo::CMalvoObject server(server_.string());
  for (const Case& c : cases) {
    // All rows use one file name and so one log. Each run has to start it empty: the totals line
    // of the first row, if it were still there, would turn the second row's code 2 into 1.
    WriteSeed(server_, "qcase.sql", c.directives);
    const SeedResult result = server.RunQlbtool("qcase.sql", data_, (root_ / "tool").string());
    EXPECT_EQ(result.code, c.code) << c.directives;
    EXPECT_EQ(result.rc, c.rc) << c.directives;
  }
  // Code 4 leaves its line in the log.
  EXPECT_NE(FileText(server_ / "logs" / "seedqcase.log")
                .find("Create Process Failed, System Error Code status = 0"),
            std::string::npos);
}

TEST_F(SeedToolTest, AToolThatCannotStartAndALogThatCannotBeCreated) {
  svcmalvo::CMalvoObject server(server_.string());
  // No tool in the directory: the start fails with the system's error.
  SeedResult result = server.RunQlbtool("qaa.sql", data_, (root_ / "none").string());
  EXPECT_EQ(result.code, 4);
  EXPECT_EQ(result.rc, ENOENT);
  EXPECT_NE(FileText(server_ / "logs" / "seedqaa.log").find("Create Process Failed"),
            std::string::npos);
  // A directory at the log's name: code 4 with the system error, the tool not run.
  fs::remove(server_ / "logs" / "seedqaa.log");
  // The old log was removed first, as a directory cannot be made where a regular file stands.
  fs::create_directories(server_ / "logs" / "seedqaa.log");
  result = server.RunQlbtool("qaa.sql", data_, (root_ / "tool").string());
  EXPECT_EQ(result.code, 4);
  EXPECT_NE(result.rc, 0);
  EXPECT_TRUE(Records().empty());
  // A link planted at the log's name is not followed.
  fs::remove(server_ / "logs" / "seedqaa.log");
  fs::create_symlink(root_ / "elsewhere.txt", server_ / "logs" / "seedqaa.log");
  result = server.RunQlbtool("qaa.sql", data_, (root_ / "tool").string());
  EXPECT_EQ(result.code, 4);
  // The link's target does not exist, and opening through the link would have created it. Its
  // absence shows that the link itself was refused.
  EXPECT_FALSE(fs::exists(root_ / "elsewhere.txt"));
}

// A pause of 100 ms moves the test clock by 10 seconds, so six of them use up the 60 second limit.
TEST_F(SeedToolTest, TheDeadlineEndsTheToolsProcessGroupOnTheTestClock) {
  setenv("SVCPANEL_SEED_TOOL_TIMEOUT", "60", 1);
  WriteSeed(server_, "qslow.sql", "--@ out started\n--@ sleep 3600\n");
  // This double ignores SIGTERM, so asking politely does not end it and the stronger SIGKILL must
  // follow, which the log is searched for below.
  WriteSeed(server_, "qstub.sql", "--@ ignore-term\n--@ out started\n--@ sleep 3600\n");
  svcmalvo::CMalvoObject server(server_.string());
  server.SetSeedClock(std::make_shared<const SeedClock>(svcseed_testing::TestClock()));
  const auto start = std::chrono::steady_clock::now();
  for (const char* name : {"qslow.sql", "qstub.sql"}) {
    const SeedResult result = server.RunQlbtool(name, data_, (root_ / "tool").string());
    EXPECT_EQ(result.code, 4) << name;
    EXPECT_EQ(result.rc, ETIMEDOUT) << name;
  }
  // Two limits of 60 seconds within 30 real ones are possible only if the waiting goes by the
  // clock that was set on the server.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_NE(FileText(server_ / "logs" / "seedqslow.log").find("did not end within 60 seconds"),
            std::string::npos);
  EXPECT_NE(LogText().find("SIGKILL"), std::string::npos);
  // The next file runs.
  EXPECT_EQ(server.RunQlbtool("qaa.sql", data_, (root_ / "tool").string()).code, 3);
  // The two runs that were ended are counted as well, since the double had already recorded them.
  EXPECT_EQ(Records().size(), 3u);
}

class RemoteToolTest : public SeedToolTest {
 protected:
  // Makes an object for mode 1 with just the server directory given and one protocol filled in.
  // Its program directory does not exist unless a test creates it.
  std::unique_ptr<CNonResMalvoObject> Make(const std::string& name) {
    auto object = std::make_unique<CNonResMalvoObject>(
        1, server_.string(), "", "", svcmalvo::UpgradeState{}, (root_ / "program").string());
    auto& settings = object->GetSettings();
    settings.SetValue(svcbase::kMalvoName, name);
    settings.SetValue(svcbase::kMalvoProtocol1, "IP.PIPE");
    settings.SetValue(svcbase::kMalvoIpPipeHost, "10.1.2.3");
    settings.SetValue(svcbase::kMalvoIpPipePort, "1918");
    object->SetSeedClock(svcseed_testing::TestClock());
    return object;
  }
};

TEST_F(RemoteToolTest, CommandLineSiteFileAndEnvironment) {
  // With an empty name the third argument becomes "*HUB", while MALVO_NODEID is still passed on as
  // an empty value.
  for (const char* node : {"HUB_REMOTE", ""}) {
    auto object = Make(node);
    EXPECT_EQ(object->RunQlbtool("qaa.sql", data_, (root_ / "tool").string() + "/"), 0);
    const auto record = Records().back();
    const std::vector<std::string> args = {(root_ / "tool" / "qlbtool").string(), "qaa.sql",
                                           *node != '\0' ? node : "*HUB"};
    EXPECT_EQ(record.args, args);
    EXPECT_EQ(fs::path(record.cwd), fs::canonical(server_));
    EXPECT_EQ(record.env.at("QRP_GLBSITES"), data_ + "glb_qlb.txt");
    EXPECT_EQ(record.env.at("QTR_TRANSPORT"),
              "IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n");
    EXPECT_EQ(record.env.at("MALVO_NODEID"), node);
    EXPECT_EQ(record.env.at("JQ_MALVOLIST"), "IP.PIPE:#10.1.2.3");
    EXPECT_EQ(record.env.at("SQLLIB"), "SQLLIB");
    // The site file holds the list with no line end, the same text that JQ_MALVOLIST carries; the
    // tool is pointed to the file by its full path.
    EXPECT_EQ(FileText(server_ / "glb_qlb.txt"), "IP.PIPE:#10.1.2.3");
    EXPECT_EQ(Mode(server_ / "glb_qlb.txt"), "600");
    EXPECT_EQ(Mode(server_ / "logs" / "NonResSeedqaa.log"), "600");
    for (const char* name :
         {"QRP_GLBSITES", "QTR_TRANSPORT", "MALVO_NODEID", "JQ_MALVOLIST", "SQLLIB"})
      EXPECT_EQ(std::getenv(name), nullptr) << name;
  }
}

TEST_F(RemoteToolTest, RcOfExitCodesLogsAndTheDeadline) {
  setenv("SVCPANEL_SEED_TOOL_TIMEOUT", "60", 1);
  struct Case {
    const char* directives;
    int rc;
  };
  // The 255 beats a clean totals line, a log without totals or status gives 99, and a run past its
  // limit has an rc of its own, so the causes stay distinct for the report.
  const Case cases[] = {
      {"--@ out DELETE FROM T\n--@ out  status = 79\n", 0},
      {"--@ out  status = 80\n", 80},
      {"--@ exit 171\n", 171},
      {"--@ out Total Errors  Encountered: 0\n--@ exit 255\n", 255},
      {"--@ out silence\n", 99},
      {"--@ sleep 3600\n", kRemoteTimeoutRc},
  };
  auto object = Make("HUB_REMOTE");
  for (const Case& c : cases) {
    WriteSeed(server_, "qcase.sql", c.directives);
    EXPECT_EQ(object->RunQlbtool("qcase.sql", data_, (root_ / "tool").string() + "/"), c.rc)
        << c.directives;
  }
  // A log that cannot be created: rc -1, the tool not run.
  const size_t runs = Records().size();
  // The log of the rows above is replaced by a directory, so the next run cannot open its log.
  fs::remove(server_ / "logs" / "NonResSeedqcase.log");
  fs::create_directories(server_ / "logs" / "NonResSeedqcase.log");
  EXPECT_EQ(object->RunQlbtool("qcase.sql", data_, (root_ / "tool").string() + "/"), -1);
  EXPECT_EQ(Records().size(), runs);
  // A server name with a control character runs nothing.
  auto refused = Make("HUB\nX");
  // The seed file and the tool are both good here, so only the name can be the reason for the
  // refusal.
  EXPECT_EQ(refused->RunQlbtool("qaa.sql", data_, (root_ / "tool").string() + "/"), -1);
  EXPECT_EQ(Records().size(), runs);
}

// The server directory is handed over both times but adopted only when the program directory has
// "ver/QHBWIMALVO.ver". Otherwise it stays empty, and with it the first place to search for seed
// files.
TEST_F(RemoteToolTest, TheServerDirectoryNeedsThisMachinesVersionFile) {
  auto without = Make("HUB_REMOTE");
  EXPECT_EQ(without->serverDirectory, "");
  EXPECT_EQ(without->Server().ServerDirectory(), "");
  fs::create_directories(root_ / "program" / "ver");
  std::ofstream(root_ / "program" / "ver" / "QHBWIMALVO.ver") << "1\n";
  auto with = Make("HUB_REMOTE");
  EXPECT_EQ(with->serverDirectory, data_);
  EXPECT_EQ(with->searchDirectories[0], data_);
  // Make does not touch these two settings, so this shows what they read as by default.
  EXPECT_EQ(with->GetSettings().GetValue(svcbase::kMalvoProtocol2), "");
  EXPECT_EQ(with->GetSettings().GetValue(7), "N");
}

}  // namespace
