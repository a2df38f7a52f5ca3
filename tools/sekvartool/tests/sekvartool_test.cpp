// sekvartool's exit codes and messages, with and without WDX_VERBOSE, and the shared-
// library clean-up after an uninstaller double.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "qfn/spawn.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"

namespace {

const char* const kApps = "SOFTWARE\\Helmora\\WDX7\\CurrentVersion\\REGAPPS";
const char* const kCurrent = "SOFTWARE\\Helmora\\WDX7\\CurrentVersion";
const char* const kUninstall = "SOFTWARE\\Helmora\\WDX7\\CurrentVersion\\Uninstall";
const char* const kShared = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

class SekvartoolTest : public testing::Test {
 public:
  void SetUp() override {
    root_ = qtest::NamedDirectory("case", true);
    setenv("QUENDAL_REGISTRY_DB", (root_ + "/registry.db").c_str(), 1);
    toolkit_ = root_ + "/toolkit";
    std::filesystem::create_directories(toolkit_);
    std::filesystem::copy_file(UNINSTALLER_DOUBLE, toolkit_ + "/Isuninst.exe");
  }

  void Set(const char* path, const std::string& name, const std::string& text) {
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path, &key), QREG_SUCCESS);
    QREG_SetValue(key, name.c_str(), QREG_SZ, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    QREG_CloseKey(key);
  }

  std::vector<std::string> ValueNames(const char* path) {
    std::vector<std::string> names;
    QREG_HKEY key = nullptr;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path, QREG_KEY_READ, &key) != QREG_SUCCESS)
      return names;
    char name[512];
    uint32_t length = sizeof name, type = 0, data = 0;
    for (uint32_t i = 0;
         QREG_EnumValue(key, i, name, &length, &type, nullptr, &data) == QREG_SUCCESS;
         ++i, length = sizeof name)
      names.emplace_back(name, length);
    QREG_CloseKey(key);
    return names;
  }

  // The registry of an installed toolkit used by the application "ours".
  void Installed() {
    Set(kApps, "ours", "1");
    Set(kCurrent, "InstallPath", toolkit_);
    Set(kUninstall, "UninstallFile", toolkit_ + "/uninst.isu");
    Set(kShared, toolkit_ + "/lib/sekvar.so", "1");
    Set(kShared, toolkit_ + "/lib/sub/more.so", "1");
    Set(kShared, toolkit_ + "/bin/tool.so", "1");
    Set(kShared, "/opt/other/lib/other.so", "2");
  }

  // Runs sekvartool; its exit code, its output in *out.
  int RunTool(const std::vector<std::string>& words, bool verbose,
              const std::vector<std::string>& extra, std::string* out) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (std::string(*entry).rfind("WDX_VERBOSE=", 0) != 0) environment.push_back(*entry);
    if (verbose) environment.push_back("WDX_VERBOSE=1");
    environment.insert(environment.end(), extra.begin(), extra.end());
    const std::string output = root_ + "/out.txt";
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    qfn::SpawnRequest request;
    request.program = SEKVARTOOL;
    request.argv = {SEKVARTOOL};
    request.argv.insert(request.argv.end(), words.begin(), words.end());
    request.stdoutFd = fd;
    request.stderrFd = 2;
    request.environment = environment;
    // A relative install path would be taken from here: the toolkit's directory is below.
    request.workingDirectory = root_;
    qfn::SpawnedProcess child = qfn::SpawnProcess(request);
    close(fd);
    if (child.error != 0) return -1;
    int error = 0;
    const int code =
        qfn::WaitForExitCodeWithin(child.pid, std::chrono::seconds(60), &error).value_or(-2);
    std::ifstream in(output);
    out->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return code;
  }

  std::string root_;
  std::string toolkit_;
};

TEST_F(SekvartoolTest, ExitCodesWithAndWithoutVerbose) {
  const std::string removeKey = std::string("UNINSTALLER_DOUBLE_KEY=") + kCurrent;
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> environment;
    void (*prepare)(SekvartoolTest*);
    int quiet;
    int verbose;
    const char* message;  // in verbose output
  } cases[] = {
      {"no value name", {}, {}, [](SekvartoolTest*) {}, 1, 1, ""},
      {"no REGAPPS key",
       {"ours"},
       {},
       [](SekvartoolTest*) {},
       2,
       2,
       "RegOpenKeyEx SOFTWARE\\Helmora\\WDX7\\CurrentVersion\\REGAPPS failed\n"},
      {"no such value",
       {"theirs", "-f"},
       {removeKey},
       [](SekvartoolTest* t) { t->Installed(); },
       3,
       3,
       "RegDeleteValue SOFTWARE\\Helmora\\WDX7\\CurrentVersion\\REGAPPS failed\n"},
      {"still in use",
       {"ours", "-f"},
       {removeKey},
       [](SekvartoolTest* t) {
         t->Installed();
         t->Set(kApps, "another", "1");
       },
       0,
       0,
       "LaunchProgram returned 0\n"},
      {"uninstalled",
       {"ours", "x-fx"},
       {removeKey},
       [](SekvartoolTest* t) { t->Installed(); },
       0,
       0,
       "No more enum values\n"},
      {"no install path",
       {"ours", "-f"},
       {removeKey},
       [](SekvartoolTest* t) {
         t->Installed();
         t->Set(kCurrent, "Other", "x");
         QREG_HKEY k;
         QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kCurrent, QREG_KEY_ALL_ACCESS, &k);
         QREG_DeleteValue(k, "InstallPath");
         QREG_CloseKey(k);
       },
       4,
       5,
       "RegQueryValueEx SOFTWARE\\Helmora\\WDX7\\CurrentVersion/InstallPath failed\n"},
      {"relative install path",
       {"ours", "-f"},
       {removeKey},
       [](SekvartoolTest* t) {
         t->Installed();
         t->Set(kCurrent, "InstallPath", "toolkit");
       },
       4,
       5,
       "InstallPath \"toolkit\" of SOFTWARE\\Helmora\\WDX7\\CurrentVersion is not an absolute "
       "path: the uninstaller is not started\n"},
      {"empty install path",
       {"ours", "-f"},
       {removeKey},
       [](SekvartoolTest* t) {
         t->Installed();
         t->Set(kCurrent, "InstallPath", "");
       },
       4,
       5,
       "InstallPath \"\" of SOFTWARE\\Helmora\\WDX7\\CurrentVersion is not an absolute path"},
      {"key left behind",
       {"ours", "-f"},
       {},
       [](SekvartoolTest* t) { t->Installed(); },
       4,
       6,
       "process failed and Registry Key SOFTWARE\\Helmora\\WDX7\\CurrentVersion still exists\n"},
      {"without force",
       {"ours"},
       {removeKey},
       [](SekvartoolTest* t) { t->Installed(); },
       4,
       4,
       "RegCloseKey SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\n"},
      {"uninstaller too slow",
       {"ours", "-f"},
       {removeKey, "UNINSTALLER_DOUBLE_SLEEP=60", "SEKVARTOOL_UNINSTALL_TIMEOUT=1"},
       [](SekvartoolTest* t) { t->Installed(); },
       4,
       4,
       "process still running after 1 seconds, ended\n"},
  };
  for (const Case& c : cases) {
    for (bool verbose : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (verbose ? " verbose" : " quiet"));
      std::filesystem::remove(root_ + "/registry.db");
      c.prepare(this);
      std::string out;
      EXPECT_EQ(RunTool(c.words, verbose, c.environment, &out), verbose ? c.verbose : c.quiet);
      if (verbose)
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
      else
        EXPECT_EQ(out, "");
    }
  }
}

TEST_F(SekvartoolTest, UninstallRemovesOnlyTheToolkitsSharedLibraryEntries) {
  Installed();
  const std::string record = root_ + "/record";
  std::string out;
  ASSERT_EQ(RunTool({"ours", "-f"}, true,
                    {std::string("UNINSTALLER_DOUBLE_KEY=") + kCurrent,
                     "UNINSTALLER_DOUBLE_RECORD=" + record},
                    &out),
            0);
  // The registry lists values by name, so their order follows where the case directory is.
  std::vector<std::string> kept = ValueNames(kShared);
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expected{"/opt/other/lib/other.so", toolkit_ + "/bin/tool.so"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
  EXPECT_NE(out.find("starting detached process with command " + toolkit_ +
                     "/Isuninst.exe -y -a -f\"" + toolkit_ + "/uninst.isu\"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Checking 4 enum values\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Skipping /opt/other/lib/other.so (not SEKVAR)\n"), std::string::npos) << out;
  std::ifstream in(record);
  std::vector<std::string> words;
  for (std::string word; std::getline(in, word);) words.push_back(word);
  EXPECT_EQ(words, (std::vector<std::string>{"-y", "-a", "-f" + toolkit_ + "/uninst.isu"}));
  // An uninstaller that keeps the toolkit's key: every entry stays.
  std::filesystem::remove(root_ + "/registry.db");
  Installed();
  EXPECT_EQ(RunTool({"ours", "-f"}, true, {}, &out), 6);
  EXPECT_EQ(ValueNames(kShared).size(), 4u);
}

}  // namespace
