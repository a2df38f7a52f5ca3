// Cabinets made by gcab, expanded by the deploy tool and by cabextract.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "cabinet_tools.h"
#include "jredeploy/cabinet.h"
#include "jredeploy/deploy.h"
#include "log_lines.h"
#include "qtest/case_directory.h"

using namespace jredeploy;
using namespace jredeploy_test;

namespace {

// A cabinet of the fixture tree in <case>/files/java.cab; "" when gcab is missing.
std::string MakeCabinet(const std::string& root,
                        const std::vector<std::string>& extraArgs = {"-z"}) {
  const std::string gcab = Tool("gcab");
  // Tool has already recorded the test failure, so the empty string only has to stop the caller.
  if (gcab.empty()) return "";
  const std::string tree = root + "/tree";
  std::vector<std::string> names = MakeFixtureTree(tree);
  std::filesystem::create_directories(root + "/files");
  std::vector<std::string> words = {gcab, "-c"};
  words.insert(words.end(), extraArgs.begin(), extraArgs.end());
  words.push_back(root + "/files/java.cab");
  words.insert(words.end(), names.begin(), names.end());
  // Runs inside the tree with relative names, so the cabinet records bin/java and not a path below
  // the case directory. EXPECT is used because ASSERT cannot return from a function with a result.
  EXPECT_EQ(RunTool(words, tree), 0);
  return root + "/files";
}

// The time a file of the tree comes out with: gcab writes a file's time as its UTC fields,
// where a cabinet holds local time (as the tool and cabextract read it), so the fields come
// back read as local time; the same time only where local time is UTC.
int64_t AfterGcab(int64_t mtime) {
  const std::time_t written = static_cast<std::time_t>(mtime);
  std::tm fields{};
  gmtime_r(&written, &fields);
  // gmtime_r leaves this at 0, which would make mktime take the fields as standard time; -1 lets
  // it work out daylight saving for that date. With local time one hour ahead of UTC in winter,
  // 1700000000 comes back as 1699996400.
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

// Expands the same tree once compressed and once stored, with cabextract's output as the
// reference. The fixture's bin/java has 70003 bytes, more than two blocks of 32 KiB, so data that
// runs across blocks is covered too.
TEST(JreDeployCabinetPeerTest, ExpansionEqualsCabextractsFilesBytesAndTimes) {
  const std::string cabextract = Tool("cabextract");
  for (const std::vector<std::string>& compression :
       {std::vector<std::string>{"-z"}, std::vector<std::string>{}}) {
    const std::string root = qtest::NamedDirectory(compression.empty() ? "stored" : "zipped", true);
    const std::string files = MakeCabinet(root, compression);
    ASSERT_FALSE(files.empty() || cabextract.empty());
    const std::string log = root + "/deploy.log";
    {
      MethodTrace trace(log, "_tmain");
      ASSERT_EQ(ExpandCabFile(files, root + "/install/deep"), 0);
    }
    ASSERT_EQ(RunTool({cabextract, "-q", "-d", root + "/reference", files + "/java.cab"}), 0);
    const auto ours = TreeOf(root + "/install/deep");
    EXPECT_EQ(ours.size(), 4u);
    // FileState compares bytes and times but not permissions, which is why the mode is checked on
    // its own below.
    EXPECT_TRUE(ours == TreeOf(root + "/reference"));
    EXPECT_EQ(ours.at("bin/java").mtime, AfterGcab(TreeOf(root + "/tree").at("bin/java").mtime));
    // The read-only file arrives writable, as every file: 0644.
    struct stat info {};
    ASSERT_EQ(stat((root + "/install/deep/lib/readonly.cfg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    const auto lines = LogLines(log);
    EXPECT_TRUE(HasLine(lines, "From (" + files + "/) to (" + root + "/install/deep/)"));
    EXPECT_TRUE(HasLine(lines, "Number of files in cabinet   : 4"));
    EXPECT_TRUE(HasLine(lines, "Number of folders in cabinet : 1"));
    EXPECT_TRUE(HasLine(lines, "ExpandCabFile - Exit RC: 0"));
  }
}

// Renames the cabinet's file "from" to the same-length "to" in place: names are not
// covered by a cabinet's checksums.
void RenameInCabinet(const std::string& cabinet, const std::string& from, const std::string& to) {
  std::fstream file(cabinet, std::ios::in | std::ios::out | std::ios::binary);
  // Reading through the buffer iterators leaves the stream's end-of-file flag unset, so the seek
  // and write below still work on the same stream.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The terminating null is part of the search, so a name that merely begins with "from" does not
  // match. The first match is the one changed.
  const size_t at = bytes.find(from + '\0');
  ASSERT_NE(at, std::string::npos) << from;
  file.seekp(static_cast<std::streamoff>(at));
  // Lengths are not compared: a longer "to" would run over the null and the entry that follows it.
  file.write(to.data(), static_cast<std::streamsize>(to.size()));
}

// Three of the four files get names that lead out: upwards with slashes, absolute, and upwards
// with backslashes. Such names are skipped one by one, so the run still returns 0 and "good"
// arrives.
TEST(JreDeployCabinetPeerTest, NamesLeadingOutOfTheInstallDirectoryWriteNothing) {
  const std::string root = qtest::NamedDirectory("escape", true);
  const std::string gcab = Tool("gcab");
  ASSERT_FALSE(gcab.empty());
  const std::string tree = root + "/tree";
  std::filesystem::create_directories(tree);
  std::filesystem::create_directories(root + "/files");
  for (const char* name : {"AAAA", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "CCCCCCC", "good"})
    std::ofstream(tree + "/" + name) << name;
  const std::string cabinet = root + "/files/java.cab";
  ASSERT_EQ(RunTool({gcab, "-c", cabinet, "AAAA", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "CCCCCCC",
                     "good"},
                    tree),
            0);
  const std::string absolute = "/tmp/jredeploy-escape-" + std::to_string(getpid());
  // The padding below computes 36 minus this size, which would wrap around if the path were
  // longer. The fixed part has 22 characters, so a process id of 7 digits gives 29 and is padded
  // with seven z's.
  ASSERT_EQ(absolute.size() <= 36, true);
  RenameInCabinet(cabinet, "AAAA", "../x");
  RenameInCabinet(cabinet, "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB",
                  absolute + std::string(36 - absolute.size(), 'z'));
  RenameInCabinet(cabinet, "CCCCCCC", "..\\..\\y");
  const std::string log = root + "/deploy.log";
  {
    MethodTrace trace(log, "_tmain");
    EXPECT_EQ(ExpandCabFile(root + "/files", root + "/install"), 0);
  }
  // The one file is "good".
  EXPECT_EQ(TreeOf(root + "/install").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(root + "/x"));
  // Two levels up from root/install is the parent of root, which is where ..\..\y would land if
  // backslashes were taken as separators and followed.
  EXPECT_FALSE(std::filesystem::exists(root + "/../y"));
  EXPECT_FALSE(std::filesystem::exists(absolute + std::string(36 - absolute.size(), 'z')));
  EXPECT_TRUE(
      HasLine(LogLines(log), "File ../x refused: its name leads out of " + root + "/install/"));
  // A link planted in the install directory is not followed either.
  std::filesystem::remove_all(root + "/install");
  std::filesystem::create_directories(root + "/install");
  // The link's directory has to exist, though its target does not: a write that followed the link
  // would then succeed in creating elsewhere/good, and the last check would see it.
  std::filesystem::create_directories(root + "/elsewhere");
  ASSERT_EQ(symlink((root + "/elsewhere/good").c_str(), (root + "/install/good").c_str()), 0);
  // Unlike a name that leads out, which is skipped with 0, a link in the way ends the expansion
  // with 4.
  EXPECT_EQ(ExpandCabFile(root + "/files", root + "/install"), 4);
  EXPECT_FALSE(std::filesystem::exists(root + "/elsewhere/good"));
}

TEST(JreDeployCabinetPeerTest, MissingCabinetAndNotACabinetEndWithFour) {
  const std::string root = qtest::NamedDirectory("bad", true);
  // InstallJava works with the registry, so the variable points it to a database of this case's
  // own.
  setenv("QUENDAL_REGISTRY_DB", (root + "/registry.db").c_str(), 1);
  std::filesystem::create_directories(root + "/files");
  std::filesystem::create_directories(root + "/notcab");
  // Begins with the four signature bytes of a cabinet, so a check of those alone would accept it.
  std::ofstream(root + "/notcab/java.cab") << "MSCF but not really a cabinet, only text";
  struct Case {
    std::string files;
    std::string line;
  } cases[] = {
      {root + "/files", "Unable to open '" + root + "/files/java.cab' for input"},
      {root + "/notcab", "FDIIsCabinet() failed: '" + root + "/notcab/java.cab' is not a cabinet"}};
  for (const Case& c : cases) {
    // Each case logs into its own source directory, so lines of the first case cannot satisfy the
    // second.
    const std::string log = c.files + "/deploy.log";
    {
      MethodTrace trace(log, "_tmain");
      EXPECT_EQ(InstallJava(c.files, root + "/install", c.files + "/jredeploy"), 4);
    }
    const auto lines = LogLines(log);
    EXPECT_TRUE(HasLine(lines, c.line)) << c.line;
    EXPECT_TRUE(HasLine(lines, "ExpandCabFile failed, cannot continue."));
    EXPECT_TRUE(HasLine(lines, "InstallJava - Exit RC: 4"));
  }
}

}  // namespace
