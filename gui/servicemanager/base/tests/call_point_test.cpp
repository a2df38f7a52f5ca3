// Call points with a plug-in double: a test Java home whose bin/java is a script that
// records its arguments and the properties file, writes console output and a results file,
// and hangs when told to. Results and debug stops are message boxes, read back offscreen.
#include "svcbase/call_point.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "langkit/langkit.h"
#include "message_box_recorder.h"
#include "qfn/bss1.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteExecutable(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

constexpr char kPlugin[] = R"(#!/bin/sh
for word in "$@"; do printf '%s\n' "$word"; done > "$CALLPOINT_RECORD/args"
for last in "$@"; do :; done
cp "$last" "$CALLPOINT_RECORD/properties"
pwd > "$CALLPOINT_RECORD/pwd"
printf '%s\n' "$TEMP" > "$CALLPOINT_RECORD/temp"
echo "plugin output line"
echo "plugin error line" >&2
type=$(sed -n 's/^CALLPOINT_LOCATION=//p' "$last")
if [ -n "$CALLPOINT_RESULTS" ]; then
  printf "$CALLPOINT_RESULTS" > "$TEMP/plugin_tmp/logs/plugin_results_config-$type.out"
fi
if [ -n "$CALLPOINT_HANG" ]; then sleep 30; fi
exit 3
)";

// A test Java home and install tree, the log of the case, and no call-point settings.
class CallPointTest : public testing::Test {
 protected:
  void SetUp() override {
    boxes_ = std::make_unique<svcbase_testing::MessageBoxRecorder>();
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_);
    home_ = root_ / "home";
    record_ = root_ / "record";
    fs::create_directories(record_);
    fs::create_directories(home_ / "InstallMovanta/plugin");
    fs::create_directories(home_ / "InstallMovanta/ver");
    for (const char* code : {"NTWIRZD", "XUDWIDRM", "XWIRZD"})
      std::ofstream(home_ / "InstallMovanta/ver" / (std::string(code) + ".ver"))
          << "[Component Info]\nVRMF = 06300000\n";
    java_ = root_ / "java";
    WriteExecutable(java_ / "bin/java", kPlugin);
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    setenv("JAVA_HOME", java_.c_str(), 1);
    setenv("CALLPOINT_RECORD", record_.c_str(), 1);
    setenv("MOVANTA_CALLPOINT_KEY", "20260101-120000", 1);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    unsetenv("MOVANTA_SILENT_INSTALL");
    unsetenv("CALLPOINT_RESULTS");
    unsetenv("CALLPOINT_HANG");
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
    ui_.keepPainting = [this] { ++paints_; };
  }

  std::string LogText() const { return Read(root_ / "svcpanel.log"); }

  fs::path root_;
  fs::path home_;
  fs::path record_;
  fs::path java_;
  svcbase::CallPointUi ui_;
  std::unique_ptr<svcbase_testing::MessageBoxRecorder> boxes_;
  int paints_ = 0;
};

TEST_F(CallPointTest, ThePluginGetsItsPropertiesAndItsOutputIsLogged) {
  setenv("CALLPOINT_RESULTS", "line one\\nINST_COMP_PLUGIN_RETURN_CODE:100\\nline two\\n", 1);
  std::string code = "NT";
  svcbase::ProcessCallPoint("preconfig", "AGENT", &code, ui_);
  std::string expected = Read(fs::path(std::getenv("QUENDAL_SOURCE_DIR")) /
                              "gui/servicemanager/base/tests/fixtures/preconfig.properties");
  for (size_t at = expected.find("@HOME@"); at != std::string::npos; at = expected.find("@HOME@"))
    expected.replace(at, 6, home_.string());
  EXPECT_EQ(Read(record_ / "properties"), expected);

  const std::string temp = svcbase::CallPointTempDirectory();
  const std::string plugin = (home_ / "InstallMovanta/plugin").string();
  EXPECT_EQ(Read(record_ / "args"),
            "-cp\n" + plugin + "/install_common.jar:" + plugin + "/orvane.jar:" + plugin +
                "/InstallRAS.jar\n-DInstallRASConfig=" + home_.string() +
                "/Config/MovantaConfigRAS.properties\n"
                "com.helmora.sarvik.monitoring.install.plugin.PluginProcessing\n" +
                temp + "/logs/install_plugin_args_config-preconfig.properties\n");
  EXPECT_EQ(Read(record_ / "pwd"), plugin + "\n");
  EXPECT_EQ(Read(record_ / "temp"), temp + "\n");
  struct stat info {};
  ASSERT_EQ(stat(temp.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::string log = LogText();
  EXPECT_NE(log.find(" -- plugin output line"), std::string::npos);
  EXPECT_NE(log.find(" -- plugin error line"), std::string::npos);
  EXPECT_NE(log.find("CallPoint preconfig ended RC=3"), std::string::npos);
  EXPECT_NE(log.find(" -- NTWIRZD.VRMF_NEW=06300000"), std::string::npos);  // the properties
  EXPECT_FALSE(fs::exists(temp + "/logs/stdout"));
  ASSERT_EQ(boxes_->shown.size(), 1u);
  EXPECT_EQ(boxes_->shown[0],
            "Response file information|Callpoint preconfig response file content:\r\n\r\n"
            "\r\nline one\r\nline two");

  // Silent mode shows nothing; results without the marker are only logged.
  ui_.silentMode = true;
  svcbase::ProcessCallPoint("preconfig", "AGENT", &code, ui_);
  ui_.silentMode = false;
  setenv("CALLPOINT_RESULTS", "all is well\\n", 1);
  svcbase::ProcessCallPoint("postconfig", "AGENT", &code, ui_);
  EXPECT_EQ(boxes_->shown.size(), 1u);
  EXPECT_NE(LogText().find("Callpoint postconfig response file content:\r\n\r\n\r\nall is well"),
            std::string::npos);
}

TEST_F(CallPointTest, ExtendedCodes) {
  struct Case {
    const char* entryType;
    const char* code;
    const char* extended;
    const char* codeAfter;
  };
  const Case cases[] = {{"PORTAVA", "qps", "XUDWIDRM", "XUD"},
                        {"PORTAVA", "QPX", "QPXWIDRM", "QPX"},
                        {"HALVEX", "MS", "MSWIMALVO", "MS"},
                        {"halvex", "X", "XWIRZD", "X"},
                        {"AGENT", "NT", "NTWIRZD", "NT"}};
  for (const Case& c : cases) {
    std::string code = c.code;
    EXPECT_EQ(svcbase::ExtendedCode(c.entryType, &code), c.extended);
    EXPECT_EQ(code, c.codeAfter);
  }
  // The portal's call point reaches the plug-in with the changed code.
  std::string code = "qps";
  svcbase::ProcessCallPoint("discovery", "PORTAVA", &code, ui_);
  EXPECT_EQ(code, "XUD");
  EXPECT_NE(Read(record_ / "properties").find("SELECTED_PRODUCTS=XUDWIDRM\n"), std::string::npos);
}

TEST_F(CallPointTest, OneKeyPerRun) {
  unsetenv("MOVANTA_CALLPOINT_KEY");
  std::string code = "NT";
  svcbase::ProcessCallPoint("preconfig", "AGENT", &code, ui_);
  // The run's key is the basic services' (and the plug-ins'), not the process
  // environment's: threads may run.
  EXPECT_EQ(std::getenv("MOVANTA_CALLPOINT_KEY"), nullptr);
  ASSERT_NE(BSS1_GetEnv("MOVANTA_CALLPOINT_KEY", nullptr), nullptr);
  std::string key = BSS1_GetEnv("MOVANTA_CALLPOINT_KEY", nullptr);
  EXPECT_EQ(key.size(), 15u);
  EXPECT_NE(Read(record_ / "properties").find("Key=" + key + "\n"), std::string::npos);
  svcbase::ProcessCallPoint("postconfig", "AGENT", &code, ui_);
  EXPECT_NE(Read(record_ / "properties").find("Key=" + key + "\n"), std::string::npos);
}

TEST_F(CallPointTest, AHangingPluginIsEndedAtTheSetting) {
  setenv("CALLPOINT_HANG", "1", 1);
  setenv("SVCPANEL_CALLPOINT_TIMEOUT", "1", 1);
  std::string code = "NT";
  auto start = std::chrono::steady_clock::now();
  svcbase::ProcessCallPoint("preconfig", "AGENT", &code, ui_);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_NE(LogText().find("CallPoint preconfig failed: ended after 1 s"), std::string::npos);
  EXPECT_GT(paints_, 0);  // the windows kept painting
  unsetenv("SVCPANEL_CALLPOINT_TIMEOUT");
}

// The installer's directory is found as the install tree names it: the plug-in runs in
// "INSTALLMOVANTA/plugin" with the version read there, and the Java home script is run
// from there.
TEST_F(CallPointTest, TheInstallersDirectoryIsFoundWhateverItsCase) {
  fs::rename(home_ / "InstallMovanta", home_ / "INSTALLMOVANTA");
  std::string code = "NT";
  svcbase::ProcessCallPoint("preconfig", "AGENT", &code, ui_);
  EXPECT_EQ(Read(record_ / "pwd"), (home_ / "INSTALLMOVANTA/plugin").string() + "\n") << LogText();
  EXPECT_NE(Read(record_ / "properties").find("NTWIRZD.VRMF_NEW=06300000"), std::string::npos);

  fs::path scripted = root_ / "scripted";
  fs::create_directories(scripted);
  std::ofstream(home_ / "INSTALLMOVANTA/GetJavaHome.bat") << "echo '" << scripted.string() << "'\n";
  std::string javaHome;
  EXPECT_TRUE(svcbase::GetDefaultJavaHome(&javaHome)) << LogText();
  EXPECT_EQ(javaHome, scripted.string());
}

TEST_F(CallPointTest, JavaHomeFromTheEnvironmentThenTheScriptThenTheRegistry) {
  EXPECT_EQ(svcbase::GetJavaHome(), java_.string());

  // A Java home without its program: the helper script's answer.
  fs::path bare = root_ / "bare";
  fs::create_directories(bare);
  setenv("JAVA_HOME", bare.c_str(), 1);
  fs::path scripted = root_ / "scripted";
  fs::create_directories(scripted);
  std::ofstream(home_ / "InstallMovanta/GetJavaHome.bat") << "echo '" << scripted.string() << "'\n";
  EXPECT_EQ(svcbase::GetJavaHome(), scripted.string());
  EXPECT_NE(LogText().find(bare.string() + "/bin/java doesn't exist"), std::string::npos);

  // A script naming nothing that exists, then no script: the registry's 1.4.2 value.
  std::ofstream(home_ / "InstallMovanta/GetJavaHome.bat") << "echo /no/such/java\n";
  unsetenv("JAVA_HOME");
  EXPECT_EQ(svcbase::GetJavaHome(), "");
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                           "Software\\HELMORA\\Java2 Runtime Environment\\1.4.2", &key),
            0);
  const std::string registered = "/opt/java142";
  ASSERT_EQ(QREG_SetValue(key, "JavaHome", QREG_SZ, registered.c_str(),
                          static_cast<uint32_t>(registered.size() + 1)),
            0);
  QREG_CloseKey(key);
  fs::remove(home_ / "InstallMovanta/GetJavaHome.bat");
  EXPECT_EQ(svcbase::GetJavaHome(), registered);
  std::string log = LogText();
  EXPECT_NE(log.find("path /no/such/java doesn't exist"), std::string::npos);
  EXPECT_NE(log.find("Java 1.5.0 not in registry, unable to set."), std::string::npos);
  EXPECT_NE(log.find("Java_home from registry /opt/java142"), std::string::npos);

  // Without any Java home the call point is off.
  fs::remove_all(root_ / "registry.db");
  setenv("QUENDAL_REGISTRY_DB", (root_ / "registry2.db").c_str(), 1);
  std::string code = "NT";
  svcbase::ProcessCallPoint("preconfig", "AGENT", &code, ui_);
  EXPECT_NE(LogText().find("JAVA_HOME not available, Callpoints disabled."), std::string::npos);
}

TEST_F(CallPointTest, DocumentFileAndMissingPieces) {
  svcbase::DocumentFile((root_ / "none.txt").string());
  EXPECT_NE(LogText().find("cannot open file [" + (root_ / "none.txt").string() + "]"),
            std::string::npos);
  fs::remove(home_ / "InstallMovanta/ver/NTWIRZD.ver");
  std::string code = "NT";
  svcbase::ProcessCallPoint("preconfig", "AGENT", &code, ui_);
  EXPECT_NE(LogText().find("NTWIRZD.ver] not found."), std::string::npos);
  EXPECT_FALSE(fs::exists(record_ / "args"));
}

TEST_F(CallPointTest, TheMessageStopSwitchShowsABoxBeforeAndAfterThePlugin) {
  ui_.debugStops = true;
  std::string code = "NT";
  svcbase::ProcessCallPoint("preconfig", "AGENT", &code, ui_);
  EXPECT_EQ(boxes_->shown,
            (std::vector<std::string>{
                "CallPoint Debug|About to call callpoint preconfig for AGENT Prodcode NT. Press OK "
                "when ready to continue.",
                "CallPoint Debug|Finished calling callpoint preconfig for AGENT Prodcode NT. Press "
                "OK when ready to continue."}));
  EXPECT_TRUE(fs::exists(record_ / "args"));
}

// Without a window (no presenter of message boxes) a batch run's results go to standard
// error besides the log, and the run goes on.
TEST(CallPointBatchTest, ResultsGoToStandardErrorWithoutAWindow) {
  fs::path root = qtest::TestCaseRoot();
  fs::remove_all(root);
  fs::path home = root / "home";
  fs::create_directories(home / "InstallMovanta/plugin");
  fs::create_directories(home / "InstallMovanta/ver");
  std::ofstream(home / "InstallMovanta/ver/NTWIRZD.ver") << "[Component Info]\nVRMF = 06300000\n";
  WriteExecutable(root / "java/bin/java", kPlugin);
  fs::create_directories(root / "record");
  setenv("QUENDAL_HOME", home.c_str(), 1);
  setenv("JAVA_HOME", (root / "java").c_str(), 1);
  setenv("CALLPOINT_RECORD", (root / "record").c_str(), 1);
  setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
  setenv("CALLPOINT_RESULTS", "INST_COMP_PLUGIN_RETURN_CODE:100\\ndisk full\\n", 1);
  ASSERT_TRUE(svcbase::TheServiceLog().Open((root / "svcpanel.log").string()));
  std::string code = "NT";
  testing::internal::CaptureStderr();
  svcbase::ProcessCallPoint("preconfig", "AGENT", &code, svcbase::CallPointUi{});
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Response file information: Callpoint preconfig response file "
                        "content:\r\n\r\n\r\ndisk full\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(Read(root / "svcpanel.log").find("\r\ndisk full"), std::string::npos);
  unsetenv("CALLPOINT_RESULTS");
}

}  // namespace
