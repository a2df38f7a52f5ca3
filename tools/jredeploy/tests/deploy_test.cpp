// The deploy tool's command line, response file, paths and directory creation.
#include "jredeploy/deploy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "jredeploy/cabinet.h"
#include "jredeploy/directories.h"
#include "log_lines.h"
#include "qtest/case_directory.h"

using namespace jredeploy;
using jredeploy_test::HasLine;
using jredeploy_test::LogLines;

namespace {

// Hands the path back so that a call can stand where the path is needed.
std::string WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a directory counts as one; a missing path gives false.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A switch may start with - or /, its letters may be in either case, and its value follows without
// a space: -F1/a/setup.iss gives /a/setup.iss. Text after "verbose" does no harm, and a word
// without a prefix is reported like an unknown switch.
TEST(JreDeploySwitchesTest, PrefixesCaseVerboseAndUnknownSwitches) {
  const std::string log = qtest::NamedDirectory("s", true) + "/deploy.log";
  Switches switches;
  {
    MethodTrace trace(log, "_tmain");
    switches = ReadSwitches(
        {"-F1/a/setup.iss", "/f2/logs/x.log", "-s", "/sms", "-VERBOSEyes", "-quiet", "other"},
        trace);
  }
  EXPECT_EQ(switches.responseFile, "/a/setup.iss");
  EXPECT_EQ(switches.trueLog, "/logs/x.log");
  const auto lines = LogLines(log);
  EXPECT_TRUE(HasLine(lines, "verbose switch found"));
  EXPECT_TRUE(HasLine(lines, "Switch quiet is unknown."));
  EXPECT_TRUE(HasLine(lines, "Switch other is unknown."));
  // Accepted switches leave no line of their own to look for, so the test checks that the
  // complaint is absent.
  for (const char* accepted : {"Switch s is unknown.", "Switch sms is unknown."})
    EXPECT_FALSE(HasLine(lines, accepted));
}

// The GUID is taken from the section name that ends in -DlgOrder, and it then selects the section
// that szDir is read from. The first case has CRLF line ends, so a carriage return left on a value
// would show as a mismatch. A section without szDir gives "NONE", as an empty file does.
TEST(JreDeployResponseFileTest, GuidAndInstallDirectory) {
  const std::string dir = qtest::NamedDirectory("r", true);
  struct Case {
    const char* text;
    const char* guid;
    const char* installDirectory;
  } cases[] = {
      {"[{A1-B2}-DlgOrder]\r\nDlg0={A1-B2}-SdAskDestPath-0\r\n[{A1-B2}-SdAskDestPath-0]\r\nszDir=/"
       "opt/java\r\n",
       "{A1-B2}", "/opt/java"},
      // No "-DlgOrder": the GUID is empty and the section is "-SdAskDestPath-0" alone.
      {"[{A1-B2}]\n[-SdAskDestPath-0]\nszDir=/srv/rt\n[{A1-B2}-SdAskDestPath-0]\nszDir=/opt/java\n",
       "", "/srv/rt"},
      {"[{A1-B2}-DlgOrder]\n[{A1-B2}-SdAskDestPath-0]\nResult=1\n", "{A1-B2}", "NONE"},
      {"", "", "NONE"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = WriteFile(dir + "/r" + std::to_string(n++) + ".iss", c.text);
    const std::string guid = GetSetupGUID(path);
    EXPECT_EQ(guid, c.guid) << c.text;
    EXPECT_EQ(ReadInstallDirectory(path, guid), c.installDirectory) << c.text;
  }
  // A file that cannot be read gives the same empty GUID as one without the section.
  EXPECT_EQ(GetSetupGUID(dir + "/missing.iss"), "");
  // A FIFO at the path is refused, not waited on.
  const std::string fifo = dir + "/fifo.iss";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(GetSetupGUID(fifo), "");
  EXPECT_EQ(ReadInstallDirectory(fifo, ""), "NONE");
}

// Only a path component that is exactly "jre" marks the place to cut: /opt/jre1/jre loses its last
// part, while /opt/jre1 stays whole. What follows the component goes too, so /opt/java/jre/bin
// gives /opt/java.
TEST(JreDeployPathsTest, RuntimeHomeAndTrueLogDirectory) {
  const std::pair<const char*, const char*> homes[] = {
      {"/opt/java/jre", "/opt/java"}, {"/opt/java/jre/", "/opt/java"},
      {"/opt/jre1/jre", "/opt/jre1"}, {"/opt/java/jre/bin", "/opt/java"},
      {"/opt/java", "/opt/java"},     {"/opt/jre1", "/opt/jre1"}};
  for (const auto& [javaHome, home] : homes) EXPECT_EQ(RuntimeHome(javaHome), home) << javaHome;
  struct Case {
    const char* log;
    const char* directory;
    bool noDirectory;
  } cases[] = {
      {"/deploy.log", "", false}, {"deploy.log", "", true}, {"/a/b/deploy.log", "/a/b", false}};
  // A log in the root directory and one without a directory both give an empty string; the flag
  // alone tells them apart.
  for (const Case& c : cases) {
    bool noDirectory = false;
    EXPECT_EQ(TrueLogDirectory(c.log, &noDirectory), c.directory) << c.log;
    EXPECT_EQ(noDirectory, c.noDirectory) << c.log;
  }
}

TEST(JreDeployDirectoriesTest, CreateDirectoryTreeTakesFiftyPartsAndRefusesMore) {
  const std::string root = qtest::NamedDirectory("t", true);
  const std::string log = root + "/deploy.log";
  // The root path's own parts count too: fill up to 50 and to 51.
  int rootParts = 0;
  // In an absolute path without a trailing slash, the slashes number the parts.
  for (char c : root) rootParts += c == '/';
  std::string fifty = root, fiftyOne = root + "/x";
  // With a root of 5 parts this adds 45, making 50. The next loop starts one higher because "/x"
  // is already a part: 5 + 1 + 45 makes 51.
  for (int i = rootParts; i < 50; ++i) fifty += "/d";
  for (int i = rootParts + 1; i < 51; ++i) fiftyOne += "/d";
  {
    MethodTrace trace(log, "_tmain");
    CreateDirectoryTree(fifty);
    CreateDirectoryTree(fiftyOne);
    // An existing directory and a file at a level are taken as they are.
    CreateDirectoryTree(root + "/x");
    WriteFile(root + "/file", "");
    CreateDirectoryTree(root + "/file");
  }
  EXPECT_TRUE(IsDirectory(fifty));
  // The later call creates root/x itself, so the level below it is what shows that the path of 51
  // parts was not begun.
  EXPECT_FALSE(IsDirectory(root + "/x/d"));
  EXPECT_TRUE(HasLine(
      LogLines(log), fiftyOne + " has more than 50 branches, cannot create tree, cannot continue"));
  // Neither the existing directory nor the plain file may be reported as a failure to create.
  for (const std::string& line : LogLines(log))
    EXPECT_EQ(line.find("Cannot create directory"), std::string::npos) << line;
}

TEST(JreDeployDirectoriesTest, DeleteDirectoryRemovesTreeButNeverFollowsLinksOrTouchesRoot) {
  const std::string root = qtest::NamedDirectory("d", true);
  const std::string tree = root + "/tree", outside = root + "/outside";
  CreateDirectoryTree(tree + "/a/b");
  CreateDirectoryTree(outside + "/keep");
  WriteFile(outside + "/keep/data", "kept");
  WriteFile(tree + "/a/b/readonly", "x");
  // A read-only file can still be unlinked, as that depends on its directory's permissions; the
  // tree has to go in spite of it.
  chmod((tree + "/a/b/readonly").c_str(), 0444);
  // One link to a directory and one to a file, at different depths; both point to the data that is
  // read back after the deletion.
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/a/link").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep/data").c_str(), (tree + "/filelink").c_str()), 0);
  const std::string log = root + "/deploy.log";
  {
    MethodTrace trace(log, "_tmain");
    DeleteDirectory(tree);
    // These are real paths of the machine running the test, so the refusal has to hold before
    // anything is deleted. /usr/.. comes down to / and /tmp/../usr to /usr, so comparing the text
    // as given would not be enough.
    for (const char* refused : {"/", "/usr", "/usr/", "//", "/usr/..", "/tmp/../usr"})
      DeleteDirectory(refused);
  }
  EXPECT_FALSE(IsDirectory(tree));
  std::ifstream kept(outside + "/keep/data");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "kept");
  const auto lines = LogLines(log);
  EXPECT_TRUE(HasLine(lines, "Delete Directory " + tree));
  EXPECT_TRUE(HasLine(lines, "Request to delete /usr aborted, appears to be the root directory"));
  // The log shows the path as it was passed in, not the one it resolves to.
  for (const char* refused : {"/", "/usr/..", "/tmp/../usr"})
    EXPECT_TRUE(HasLine(lines, std::string("Request to delete ") + refused +
                                   " aborted, appears to be the root directory"))
        << refused;
  EXPECT_TRUE(IsDirectory("/usr"));
}

// Backslashes become slashes before the parts are judged. ".." counts only as a whole part, so
// "..x/y.." is allowed, while "a/.." is refused although it would not leave the directory. An
// empty name and one ending in a slash name no file.
TEST(JreDeployCabinetNamesTest, NamesThatLeadOutAreRefused) {
  const std::pair<const char*, const char*> cases[] = {{"jre\\bin\\java", "jre/bin/java"},
                                                       {"a/b", "a/b"},
                                                       {"..x/y..", "..x/y.."},
                                                       {"../x", nullptr},
                                                       {"a\\..\\..\\x", nullptr},
                                                       {"/abs", nullptr},
                                                       {"\\abs", nullptr},
                                                       {"a/..", nullptr},
                                                       {"", nullptr},
                                                       {"dir/", nullptr}};
  for (const auto& [name, target] : cases) {
    std::optional<std::string> got = CabinetTargetName(name);
    if (target == nullptr)
      EXPECT_FALSE(got) << name;
    else
      EXPECT_EQ(got.value_or("<refused>"), target) << name;
  }
  // The library's numbers differ from those CabinetErrorText knows, so they pass through
  // CabinetErrorCode first; the 12 below is given directly as a number outside the table.
  EXPECT_STREQ(CabinetErrorText(CabinetErrorCode(7 /* MSPACK_ERR_SIGNATURE */)), "Not a cabinet");
  EXPECT_STREQ(CabinetErrorText(CabinetErrorCode(2 /* MSPACK_ERR_OPEN */)), "Cabinet not found");
  EXPECT_STREQ(CabinetErrorText(CabinetErrorCode(4 /* MSPACK_ERR_WRITE */)),
               "Failure writing to target file");
  EXPECT_STREQ(CabinetErrorText(12), "Unknown error");
}

TEST(JreDeployRunTest, CapitalSetupIssAsksForRemovalAndMissingSwitchesGiveTheirCodes) {
  const std::string dir = qtest::NamedDirectory("run", true);
  // A fresh registry has no Java in it, which is what makes the removal below end without an
  // install directory.
  setenv("QUENDAL_REGISTRY_DB", (dir + "/registry.db").c_str(), 1);
  // Without -f2 the log is written as jredeploy.log in the working directory, so the test moves
  // there. The change lasts for the rest of the process.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(RunJreDeploy({"-s"}, dir + "/jredeploy"), kNoResponseFile);
  EXPECT_TRUE(HasLine(LogLines(dir + "/jredeploy.log"), "Cannot locate iss file, f1 switch null"));
  const std::string response = WriteFile(
      dir + "/SETUP.ISS", "[{G}-DlgOrder]\n[{G}-SdAskDestPath-0]\nszDir=" + dir + "/target\n");
  // The capitals alone turn this into a removal: the szDir in the file is not used, and the
  // directory is looked for in the registry.
  EXPECT_EQ(RunJreDeploy({"-f1" + response}, dir + "/jredeploy"), kNoInstallDirectory);
  const auto lines = LogLines(dir + "/jredeploy.log");
  EXPECT_TRUE(HasLine(lines, "Java Uninstall Requested!"));
  EXPECT_TRUE(HasLine(lines, "Cannot locate install directory from registry"));
  // In lower case the same name asks for an install, which fails for want of a szDir. The code
  // equals that of the removal above, so the log line is what tells the two apart.
  EXPECT_EQ(RunJreDeploy({"-f1" + dir + "/none/setup.iss"}, dir + "/jredeploy"),
            kNoInstallDirectory);
  EXPECT_TRUE(
      HasLine(LogLines(dir + "/jredeploy.log"),
              "Cannot locate Java install target directory from " + dir + "/none/setup.iss"));
}

}  // namespace
