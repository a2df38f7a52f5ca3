// Install trees made per case: directories found part by part ignoring case, the portal
// server through its service key, the install root from the environment or the registry,
// and old logs pruned against a fixed time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "case_test.h"
#include "qfn/path.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "svcbase/install_directories.h"
#include "svcbase/install_root.h"
#include "svcbase/log.h"
#include "svcbase/log_retention.h"

namespace {

namespace fs = std::filesystem;

// Each case its own registry database and log.
class InstallTest : public svcbase_testing::CaseTest {
 protected:
  // An install home with the program one directory below it.
  fs::path MakeHome(std::initializer_list<const char*> directories) {
    fs::path home = root_ / "install home";
    fs::create_directories(home / "bin");
    std::ofstream(home / "bin" / "svcpanel") << "program";
    for (const char* directory : directories) fs::create_directories(home / directory);
    return home;
  }
};

TEST_F(InstallTest, DirectoriesBelowTheHomeInAnyCase) {
  fs::path home = MakeHome(
      {"RZD", "rzd", "mudarn6", "Malvo", "common/Bin", "HORB/TOOLKIT/bin", "CINDRAX", "wvt"});
  std::ofstream(home / "HELPSVR") << "a file, not a directory";
  std::string program = (home / "bin" / "svcpanel").string();
  svcbase::InstallDirectories found;
  found.rzb = "kept";
  ASSERT_TRUE(svcbase::FindInstallDirectories(program, false, &found));
  EXPECT_EQ(found.program, (home / "bin").string());
  EXPECT_EQ(found.rzd, (home / "RZD").string());  // the exact name first
  EXPECT_EQ(found.mudarn6, (home / "mudarn6").string());
  EXPECT_EQ(found.malvo, (home / "Malvo").string());
  EXPECT_TRUE(found.malvoPresent);
  EXPECT_EQ(found.commonBin, (home / "common/Bin").string());
  EXPECT_EQ(found.toolkitBin, (home / "HORB/TOOLKIT/bin").string());
  EXPECT_EQ(found.wvt, (home / "wvt").string());
  EXPECT_EQ(found.cindrax, (home / "CINDRAX").string());
  EXPECT_TRUE(found.portalServerLocal);
  EXPECT_EQ(found.rzb, "kept");     // missing: keeps its value
  EXPECT_EQ(found.helpServer, "");  // a file is no directory
  EXPECT_EQ(found.ldapBin, "");     // COMMON/BIN does not stand for LDAP/BIN
  EXPECT_EQ(found.ylq, "");

  EXPECT_EQ(svcbase::FindMalvoDirectory(program), (home / "Malvo").string());
  EXPECT_EQ(svcbase::FindRZDDirectory(program), (home / "RZD").string());
  EXPECT_EQ(svcbase::FindCindraxDirectory(program), (home / "CINDRAX").string());
  EXPECT_EQ(svcbase::GetModuleDirectory(program), (home / "bin").string());

  // The skip flag leaves the portal server's directory as it was.
  svcbase::InstallDirectories skipped;
  skipped.cindrax = "untouched";
  ASSERT_TRUE(svcbase::FindInstallDirectories(program, true, &skipped));
  EXPECT_EQ(skipped.cindrax, "untouched");
  EXPECT_FALSE(skipped.portalServerLocal);
}

TEST_F(InstallTest, ThePortalServerThroughItsServiceKey) {
  fs::path home = MakeHome({"RZD"});
  std::string program = (home / "bin" / "svcpanel").string();
  fs::path elsewhere = root_ / "portal" / "bin";
  fs::create_directories(elsewhere);
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\QPSSRV";
  struct Case {
    std::string imagePath;
    std::string directory;
  };
  const Case cases[] = {
      {(elsewhere / "qpssrv").string() + " -service", elsewhere.string()},
      // Quotes and arguments stay as they are.
      {"\"" + (elsewhere / "qpssrv").string() + "\"", "\"" + elsewhere.string()},
      {"qpssrv.exe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imagePath);
    SetValue(key, "ImagePath", c.imagePath);
    svcbase::InstallDirectories found;
    ASSERT_TRUE(svcbase::FindInstallDirectories(program, false, &found));
    EXPECT_EQ(found.cindrax, c.directory);
    EXPECT_FALSE(found.portalServerLocal);
    EXPECT_FALSE(found.malvoPresent);
    EXPECT_EQ(svcbase::FindCindraxDirectory(program), "");
  }
  EXPECT_EQ(svcbase::GetDirectoryFromRegistry("NOSUCHSERVICE"), "");
  EXPECT_NE(LogText().find("CQvrConfigDoc::GetDirectoryFromRegistry opening registry key HKLM "
                           "SYSTEM\\CurrentControlSet\\Services\\QPSSRV\n"),
            std::string::npos);
}

TEST_F(InstallTest, NoHomeWithoutTwoLevels) {
  svcbase::InstallDirectories found;
  EXPECT_FALSE(svcbase::FindInstallDirectories("/svcpanel", false, &found));
  EXPECT_FALSE(svcbase::FindInstallDirectories("/bin/svcpanel", false, &found));
  EXPECT_EQ(svcbase::FindMalvoDirectory("/bin/svcpanel"), "");
  EXPECT_EQ(svcbase::GetModuleDirectory("svcpanel"), "svcpanel");
  EXPECT_EQ(svcbase::GetModuleDirectory("/opt/q/bin/svcpanel"), "/opt/q/bin");
}

TEST_F(InstallTest, InstallRootFromTheEnvironmentOrTheRegistry) {
  const std::string withBlanks = "/opt/a long install path/with blanks";
  setenv("QUENDAL_HOME", withBlanks.c_str(), 1);
  SetValue("SOFTWARE\\Quendal\\OSTRAVAN", "Directory", "/from/registry");
  EXPECT_EQ(svcbase::GetMovantaHome(), withBlanks);
  EXPECT_STREQ(std::getenv("QUENDAL_HOME"), withBlanks.c_str());

  unsetenv("QUENDAL_HOME");
  EXPECT_EQ(svcbase::GetMovantaHome(), "/from/registry");
  // The process environment is left alone (threads may run); the basic services, the
  // suite's install directory and the children get the root.
  EXPECT_EQ(std::getenv("QUENDAL_HOME"), nullptr);
  EXPECT_EQ(Seen("QUENDAL_HOME"), "/from/registry");
  EXPECT_EQ(qfn::HomeDirectory(), "/from/registry");
  EXPECT_EQ(ChildSees("QUENDAL_HOME"), "/from/registry");
  SetValue("SOFTWARE\\Quendal\\OSTRAVAN", "Directory", "/moved/later");
  EXPECT_EQ(svcbase::GetMovantaHome(), "/from/registry") << "for the rest of the process";
  EXPECT_NE(LogText().find("Get MOVANTAHOME from registry"), std::string::npos);
  EXPECT_NE(LogText().find("/from/registry"), std::string::npos);  // the exit line
}

TEST_F(InstallTest, NoInstallRootSaysWhichPartIsMissing) {
  unsetenv("QUENDAL_HOME");
  EXPECT_EQ(svcbase::GetMovantaHome(), "");
  EXPECT_NE(LogText().find("Warning: Unable to find MOVANTA home directory key in the registry."),
            std::string::npos);
  EXPECT_EQ(std::getenv("QUENDAL_HOME"), nullptr);

  SetValue("SOFTWARE\\Quendal\\OSTRAVAN", "Other", "x");
  EXPECT_EQ(svcbase::GetMovantaHome(), "");
  EXPECT_NE(LogText().find("Warning: Unable to find MOVANTA home directory value in the registry."),
            std::string::npos);
  // A value longer than its 260-character buffer counts as missing.
  SetValue("SOFTWARE\\Quendal\\OSTRAVAN", "Directory", "/" + std::string(300, 'd'));
  EXPECT_EQ(svcbase::GetMovantaHome(), "");
  EXPECT_EQ(std::getenv("QUENDAL_HOME"), nullptr);
}

// The log name of a time: Sarvik-Svcpanel_YYYYMMDD_hhmmss.log, in UTC (the test's TZ).
std::string LogNameAt(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char name[64];
  std::strftime(name, sizeof name, "Sarvik-Svcpanel_%Y%m%d_%H%M%S.log", &utc);
  return name;
}

std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

TEST_F(InstallTest, PruningByAgeAndByNumber) {
  const std::time_t now = 1767225600;  // 2026-01-01 00:00:00
  const std::time_t day = 86400;
  struct Case {
    const char* maxFiles;  // null: unset
    const char* maxDays;
    std::set<int> keptAges;  // in hours, of the files below
  };
  const std::vector<int> ages = {1, 2, 3, 4, 5, 24 * 8, 24 * 30};  // hours before now
  const Case cases[] = {
      {"3", nullptr, {1, 2, 3}},            // older than 7 days go, then all but 3
      {nullptr, nullptr, {1, 2, 3, 4, 5}},  // defaults: 10 files, 7 days
      {"10", "40", {1, 2, 3, 4, 5, 24 * 8, 24 * 30}},
      {"0", nullptr, {}},  // none kept, as asked
      {"1", "0", {}},      // a cut-off of now: all are older
      // No number in range: refused, the default kept (never read as 0, which would
      // delete every recent log).
      {"abc", nullptr, {1, 2, 3, 4, 5}},
      {"-1", nullptr, {1, 2, 3, 4, 5}},
      {"3x", "2x", {1, 2, 3, 4, 5}},
      {"10", "36501", {1, 2, 3, 4, 5}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(run);
    fs::path directory = root_ / ("logs" + std::to_string(run++));
    fs::create_directories(directory);
    for (int age : ages) std::ofstream(directory / LogNameAt(now - age * 3600)) << age;
    std::ofstream(directory / "Sarvik-Svcpanel.log") << "no stamp";
    std::ofstream(directory / "other_20000101_000000.log") << "not ours";
    fs::create_directories(directory / LogNameAt(now - 40 * day));  // a directory stays
    if (c.maxFiles)
      setenv("svcpanelmaxfiles", c.maxFiles, 1);
    else
      unsetenv("svcpanelmaxfiles");
    if (c.maxDays)
      setenv("svcpanelmaxdays", c.maxDays, 1);
    else
      unsetenv("svcpanelmaxdays");
    svcbase::PruneLogFiles(directory.string() + "/", now);
    std::set<std::string> expected = {"Sarvik-Svcpanel.log", "other_20000101_000000.log",
                                      LogNameAt(now - 40 * day)};
    for (int age : c.keptAges) expected.insert(LogNameAt(now - age * 3600));
    EXPECT_EQ(Names(directory), expected);
  }
}

}  // namespace
