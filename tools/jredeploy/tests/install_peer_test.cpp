// The deploy program end to end: install, run again to remove, and removal delegated to
// the runtime's own uninstaller (a double).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "cabinet_tools.h"
#include "jredeploy/deploy.h"
#include "log_lines.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"

using namespace jredeploy;
using namespace jredeploy_test;

namespace {

// The braces belong to the GUID: it appears with them in the section names and in the
// InstallShield_ key.
const char* const kGuid = "{6A8F1B2C-0000-4D5E-9F00-1234567890AB}";

class JreDeployInstallPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::NamedDirectory("case", true);
    // Set in the test's own environment; RunTool copies that environment into the child, so both
    // sides open the same database.
    setenv("QUENDAL_REGISTRY_DB", (root_ + "/registry.db").c_str(), 1);
    std::filesystem::create_directories(root_ + "/work");
    std::filesystem::create_directories(root_ + "/system");
    std::filesystem::create_directories(root_ + "/files");
  }

  bool KeyExists(const std::string& path) {
    QREG_HKEY key = nullptr;
    // Any failure to open counts as a missing key.
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_READ, &key) != QREG_SUCCESS)
      return false;
    QREG_CloseKey(key);
    return true;
  }

  // Failures come back as "<no key>" or "<no value>", so that a comparison shows which step
  // failed. The suffix " [expand]" makes the value's type part of the comparison as well.
  std::string Value(const char* path, const char* name) {
    QREG_HKEY key = nullptr;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path, QREG_KEY_READ, &key) != QREG_SUCCESS)
      return "<no key>";
    char text[2048] = {};
    // One byte less than the zeroed buffer is offered, so the text stays terminated even if the
    // value fills it.
    uint32_t length = sizeof text - 1, type = 0;
    const int32_t status = QREG_QueryValue(key, name, &type, text, &length);
    QREG_CloseKey(key);
    return status == QREG_SUCCESS ? std::string(text) + (type == QREG_EXPAND_SZ ? " [expand]" : "")
                                  : "<no value>";
  }

  void SetValue(const std::string& path, const char* name, const std::string& text) {
    QREG_HKEY key = nullptr;
    // ASSERT returns from this helper only; the test that called it goes on.
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), &key), QREG_SUCCESS);
    // The stored size includes the terminating null.
    QREG_SetValue(key, name, QREG_SZ, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    QREG_CloseKey(key);
  }

  // Runs the program file with the words, in work/, with SystemRoot set.
  int Deploy(const std::string& program, const std::vector<std::string>& words,
             std::vector<std::string> environment = {}) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), words.begin(), words.end());
    // The list was passed by value, so adding to it does not change the caller's. It is never
    // empty after this, and RunTool therefore always adds it to the inherited variables.
    environment.push_back("SystemRoot=" + root_ + "/system");
    return RunTool(all, root_ + "/work", environment);
  }

  // The name matters as much as the text: setup.iss asks for an install, while another name such
  // as remove.iss asks for a removal. The target directory is always the one below root_.
  std::string ResponseFile(const std::string& name) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path) << "[" << kGuid << "-DlgOrder]\nDlg0=" << kGuid << "-SdAskDestPath-0\n["
                        << kGuid << "-SdAskDestPath-0]\nszDir=" << root_ << "/target\nResult=1\n";
    return path;
  }

  std::string root_;
};

// Goes through a whole life cycle with one registry: the install writes the keys and the files,
// and the copy it leaves in the system directory then reads those keys to take everything away
// again.
TEST_F(JreDeployInstallPeerTest, InstallThenRunAgainRemovesKeysAndTreeButNotWhatALinkPointsTo) {
  const std::string gcab = Tool("gcab");
  ASSERT_FALSE(gcab.empty());
  const std::string tree = root_ + "/tree";
  MakeFixtureTree(tree);
  ASSERT_EQ(
      RunTool({gcab, "-c", "-z", root_ + "/files/java.cab", "bin/java", "lib/readonly.cfg"}, tree),
      0);
  // The program looks for java.cab beside its own file, so it is copied next to the cabinet and
  // not run from the build directory.
  std::filesystem::copy_file(JREDEPLOY, root_ + "/files/jredeploy");
  std::filesystem::permissions(root_ + "/files/jredeploy", std::filesystem::perms(0755));
  const std::string response = ResponseFile("setup.iss");
  // None of the directories above the log exist yet; the program has to create them.
  const std::string trueLog = root_ + "/logs/a/b/deploy.log";

  ASSERT_EQ(Deploy(root_ + "/files/jredeploy", {"-f1" + response, "/F2" + trueLog, "-s"}), 0);
  // JavaHome ends in /jre although the files are expanded directly below target. The removal cuts
  // that part off again to find the directory to delete.
  EXPECT_EQ(Value(kRuntimeKey, "JavaHome"), root_ + "/target/jre");
  EXPECT_EQ(Value(kRuntimeKey, "MicroVersion"), "0");
  // The program's path is stored resolved, while the variables in its arguments stay unexpanded;
  // this is why the value has to be of the expandable type.
  EXPECT_EQ(Value(kDeployUninstallKey, "UninstallString"),
            root_ +
                "/system/jredeploy -f1%SystemRoot%/uninstall.iss "
                "-f2%SystemDrive%/Uninstall_DeployJava.log [expand]");
  EXPECT_EQ(Value(kDeployUninstallKey, "DisplayName"), kDisplayName);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/target/bin/java"));
  struct stat info {};
  ASSERT_EQ(stat((root_ + "/system/jredeploy").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(stat(trueLog.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // With -f2 given, no log may be left behind in the working directory.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/work/jredeploy.log"));
  const auto lines = LogLines(trueLog);
  EXPECT_TRUE(HasLine(lines, "Java Install Requested!"));
  EXPECT_TRUE(HasLine(lines, "Files Path ..... " + root_ + "/files"));
  EXPECT_TRUE(HasLine(lines, "ExpandCabFile successful!"));

  std::filesystem::create_directories(root_ + "/outside/keep");
  std::ofstream(root_ + "/outside/keep/data") << "kept";
  // Planted inside the tree that is about to be deleted: the link has to go with it, but the file
  // it leads to has to stay.
  ASSERT_EQ(symlink((root_ + "/outside").c_str(), (root_ + "/target/bin/outside").c_str()), 0);
  // The copy in the system directory runs as the uninstaller, and removes itself.
  std::ofstream(root_ + "/system/uninstall.iss") << "[" << kGuid << "-DlgOrder]\n";
  // This response file holds no szDir, so the directory can come only from the registry. The
  // tool's own uninstall key exists, so no outside uninstaller is called.
  ASSERT_EQ(Deploy(root_ + "/system/jredeploy",
                   {"-f1" + root_ + "/system/uninstall.iss", "-f2" + root_ + "/un.log"}),
            0);
  EXPECT_FALSE(KeyExists(kRuntimeKey));
  EXPECT_FALSE(KeyExists(kDeployUninstallKey));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/target"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/outside/keep/data"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/system/jredeploy"));
  const auto removal = LogLines(root_ + "/un.log");
  EXPECT_TRUE(HasLine(removal, "Java Uninstall Requested!"));
  EXPECT_TRUE(HasLine(removal, "Java is installed, will be uninstalled"));
  EXPECT_TRUE(HasLine(removal, "Java installed in " + root_ + "/target"));
}

TEST_F(JreDeployInstallPeerTest, DelegatedUninstallEndsByWhetherTheInstallersKeyIsGone) {
  // Has to match the path that the program builds from the response file's GUID, or the delegated
  // removal will not find the key.
  const std::string keyPath =
      std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\InstallShield_") +
      kGuid;
  const std::string record = root_ + "/record";
  // The cases differ in the registered command and in the variables that steer the double. One
  // removes the key, one leaves it, one is refused before anything starts because its path is
  // relative, and one sleeps for 60 seconds against a limit of 1.
  struct Case {
    const char* name;
    std::string command;
    std::vector<std::string> environment;
    int code;
    const char* line;
  } cases[] = {
      {"removes",
       std::string(UNINSTALLER_DOUBLE) + " -runfromtemp",
       {"UNINSTALLER_DOUBLE_KEY=" + keyPath, "UNINSTALLER_DOUBLE_RECORD=" + record},
       0,
       " has been uninstalled."},
      {"keeps",
       std::string(UNINSTALLER_DOUBLE) + " -runfromtemp",
       {"UNINSTALLER_DOUBLE_RECORD=" + record},
       4,
       "Java must be uninstalled manually."},
      {"relative",
       "uninstaller_double -runfromtemp",
       {"UNINSTALLER_DOUBLE_KEY=" + keyPath},
       4,
       "does not name a program by its absolute path"},
      {"too slow",
       std::string(UNINSTALLER_DOUBLE),
       {"UNINSTALLER_DOUBLE_SLEEP=60", "UNINSTALLER_DOUBLE_KEY=" + keyPath,
        "JREDEPLOY_UNINSTALL_TIMEOUT=1"},
       4,
       "Uninstall process still running after 1 seconds, ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A record left by the case before would otherwise pass for this one's.
    std::filesystem::remove(record);
    // Only the runtime's key is written, never the tool's own uninstall key; this combination is
    // what sends the removal to the registered command.
    SetValue(kRuntimeKey, "JavaHome", root_ + "/other/jre");
    SetValue(keyPath, "DisplayName", "Helmora Java 1.5.0");
    SetValue(keyPath, "UninstallString", c.command);
    const std::string program = root_ + "/files/jredeploy";
    // Copied anew for each case, since a successful removal deletes the program; after a failed
    // one the old copy is still there and is overwritten.
    std::filesystem::copy_file(JREDEPLOY, program,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string response = ResponseFile("remove.iss");
    const std::string log = root_ + "/" + c.name + ".log";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Deploy(program, {"-f1" + response, "-f2" + log}, c.environment), c.code);
    // Far below the 60 seconds that the double sleeps in the last case, so waiting for it to
    // finish by itself would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    const auto lines = LogLines(log);
    EXPECT_TRUE(HasLine(lines, "Java appears to be installed, but not by Deploy."));
    bool found = false;
    // Searched as a part of a line, because the logged lines also hold the key's path or the
    // command.
    for (const std::string& line : lines) found = found || line.find(c.line) != std::string::npos;
    EXPECT_TRUE(found) << c.line;
    // The other two cases leave no record to compare: one never starts the double, and the other
    // is not told where to write it.
    if (c.code == 0 || std::string(c.name) == "keeps") {
      std::ifstream in(record);
      std::vector<std::string> words;
      for (std::string word; std::getline(in, word);) words.push_back(word);
      // The registered arguments come first, followed by the two that the program adds.
      EXPECT_EQ(words, (std::vector<std::string>{"-runfromtemp", "/s", "/f1" + response}));
    }
    // The program removes itself only after a removal that worked.
    EXPECT_EQ(std::filesystem::exists(program), c.code != 0);
  }
}

// Every path below root but those below the skipped directories and the registry's files.
std::set<std::string> PathsOutside(const std::string& root, const std::set<std::string>& skipped) {
  std::set<std::string> paths;
  // Written with an explicit iterator because disable_recursion_pending has to be called on it. A
  // skipped directory is left out itself, along with all that is below it.
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string relative = std::filesystem::relative(it->path(), root).string();
    if (skipped.count(relative) != 0) {
      it.disable_recursion_pending();
      continue;
    }
    // Compares the beginning only, so files that the database keeps beside it under a longer name
    // are left out too.
    if (relative.rfind("registry.db", 0) != 0) paths.insert(relative);
  }
  return paths;
}

// Cabinets that would hang the expansion on a FIFO, write through a link, or write far more
// than they hold: each run ends at once with 4, and nothing appears outside the install
// directory.
TEST_F(JreDeployInstallPeerTest, HostileCabinetsEndAtOnceWritingNothingOutsideTheInstallDirectory) {
  const std::string gcab = Tool("gcab");
  ASSERT_FALSE(gcab.empty());
  const std::string tree = root_ + "/tree";
  MakeFixtureTree(tree);
  // 3 << 20 is 3145728 zero bytes, the figure in the expected log line. They compress to a small
  // fraction of that, so even a ratio of 1 is exceeded.
  std::ofstream(tree + "/zeros") << std::string(3 << 20, '\0');
  const std::string cabinet = root_ + "/files/java.cab";
  const std::string target = root_ + "/target";
  // The lambda returns nothing, which ASSERT needs; a failure ends the lambda but not the test.
  auto treeCabinet = [&] {
    ASSERT_EQ(RunTool({gcab, "-c", "-z", cabinet, "bin/java", "README"}, tree), 0);
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> environment;
    std::string line;
  } cases[] = {
      {"a FIFO at a target",
       [&] {
         treeCabinet();
         std::filesystem::create_directories(target + "/bin");
         // Nothing reads from this FIFO, so a blocking open for writing would wait forever.
         ASSERT_EQ(mkfifo((target + "/bin/java").c_str(), 0600), 0);
       },
       {},
       "File " + target + "/bin/java refused: it is not a regular file"},
      {"a link at a target",
       [&] {
         treeCabinet();
         std::filesystem::create_directories(target + "/bin");
         // The link's target does not exist. A write through it would create tree/elsewhere, which
         // the comparison of the paths before and after would show.
         ASSERT_EQ(symlink((root_ + "/tree/elsewhere").c_str(), (target + "/bin/java").c_str()), 0);
       },
       {},
       "File " + target + "/bin/java refused: a symbolic link is on its way"},
      {"1,024 files over one range of 1 MiB",
       [&] {
         std::vector<CabinetEntry> entries;
         // Every entry names the same bytes, 0 up to 1 MiB. The cabinet holds that range once, but
         // expanding all 1,024 entries would write 1 GiB.
         for (int i = 0; i < 1024; ++i) entries.push_back({"f" + std::to_string(i), 0, 1 << 20});
         std::ofstream(cabinet, std::ios::binary)
             << HandMadeCabinet(entries, std::string(1 << 20, 'x'));
       },
       {},
       "File f1 overlaps f0 in the cabinet, nothing is expanded"},
      {"more than the expansion ratio allows",
       [&] {
         ASSERT_EQ(RunTool({gcab, "-c", "-z", cabinet, "zeros"}, tree), 0);
       },
       {"JREDEPLOY_EXPANSION_RATIO=1"},
       "The cabinet's files hold 3145728 bytes, more than 1 times its size allows "
       "(JREDEPLOY_EXPANSION_RATIO), nothing is expanded"},
  };
  std::filesystem::copy_file(JREDEPLOY, root_ + "/files/jredeploy");
  std::filesystem::permissions(root_ + "/files/jredeploy", std::filesystem::perms(0755));
  const std::string response = ResponseFile("setup.iss");
  std::filesystem::create_directories(root_ + "/logs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears away the FIFO or link of the case before, so that each case starts from its own
    // preparation.
    std::filesystem::remove_all(target);
    std::filesystem::remove(cabinet);
    c.prepare();
    // Does nothing where the preparation has already made the directory; the other cases need it
    // for the count at the end.
    std::filesystem::create_directories(target);
    // Taken after the preparation, so that the files made there do not count as written by the
    // run. The logs are left out because the run adds one.
    const std::set<std::string> before = PathsOutside(root_, {"target", "logs"});
    // The case's position in the table gives 0.log to 3.log; the names themselves hold spaces and
    // commas.
    const std::string log = root_ + "/logs/" + std::to_string(&c - cases) + ".log";
    std::vector<std::string> environment = c.environment;
    environment.push_back("SystemRoot=" + root_ + "/system");
    const auto started = std::chrono::steady_clock::now();
    qtest::ChildProcess deploy({root_ + "/files/jredeploy", "-f1" + response, "-f2" + log},
                               environment, root_ + "/work");
    // Waits 10 seconds at most, so a hanging expansion shows up as -1 and does not block the test.
    // The stricter limit of 5 seconds is checked on its own below.
    const int code = deploy.Finish(10);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: exit %d after %.2f s\n", c.name, code, seconds);
    EXPECT_EQ(code, 4) << "-1: still running after 10 s";
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(HasLine(LogLines(log), c.line)) << c.line;
    EXPECT_TRUE(HasLine(LogLines(log), "ExpandCabFile failed, cannot continue."));
    EXPECT_EQ(PathsOutside(root_, {"target", "logs"}), before);
    uintmax_t written = 0;
    // is_regular_file follows links, so links are excluded separately; their target's size is not
    // data written here.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target))
      if (entry.is_regular_file() && !entry.is_symlink()) written += entry.file_size();
    // Leaves room for bin/java with its 70003 bytes, but not for a single one of the 1 MiB files.
    EXPECT_LT(written, 1u << 20) << "bytes written below the install directory";
  }
}

TEST_F(JreDeployInstallPeerTest, WithoutAResponseFileTheUsageGoesToStandardError) {
  // The shell joins standard error to the output that Exchange reads, and $0 is the program's path
  // given after the script. exec replaces the shell, so the exit code below is the program's own.
  qtest::ChildProcess deploy({"/bin/sh", "-c", "exec \"$0\" -s 2>&1", JREDEPLOY}, {},
                             root_ + "/work");
  std::string output;
  ASSERT_TRUE(deploy.Exchange("", &output, 30));
  EXPECT_EQ(deploy.Finish(5), 1);
  EXPECT_EQ(output,
            "jredeploy: no response file (-f1) given\n"
            "usage: jredeploy -f1<response file> [-f2<log file>] [-s] [-SMS] [-verbose]\n");
}

}  // namespace
