// End to end: a loader application's launch script, a sh script that prints its arguments
// and working directory, started by the probe under strace: it runs in the ini directory,
// started directly (no "sh -c") in a session of its own, its output appended to
// LOGS/QEB.LOG, made owner-only; and the switch tool, a recording qvrswjava found along
// PATH, waited for, in a session of its own, with "-f" and the switch file as two
// arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void Write(const fs::path& path, const std::string& text,
           fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void RequireProgram(const std::string& path, const char* what) {
  ASSERT_FALSE(path.empty()) << what << " is missing";
  ASSERT_EQ(access(path.c_str(), X_OK), 0) << what << " is missing: " << path;
}

class JavaPeer : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    app_ = root_ / "my apps";
    fs::create_directories(app_ / "LOGS");
    probe_ = Env("SVCAGENTS_JAVA_PROBE");
    strace_ = Env("SVCAGENTS_STRACE");
  }
  fs::path root_, app_;
  std::string probe_, strace_;
};

TEST_F(JavaPeer, TheLaunchScriptStartsDirectlyInTheIniDirectoryIntoItsLog) {
  RequireProgram(strace_, "strace (package strace)");
  RequireProgram(probe_, "the Java application probe");
  // The sixth field of its stat line is its session: its own when it leads one.
  Write(app_ / "run.bat",
        "#!/bin/sh\necho \"args $#:$*\"\npwd\nset -- $(cat /proc/$$/stat)\n"
        "[ \"$6\" = \"$$\" ] && echo own session\n",
        fs::perms::owner_all);
  const fs::path descriptor = app_ / "xyzapp.ini";
  Write(descriptor,
        "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrDesc=Test\nQvrVers=V200\n"
        "[Launch Application]\nC:\\apps\\run.bat\n[Java Instance]\n");
  const fs::path log = app_ / "LOGS/QEB.LOG";
  const std::string expected = "args 0:\n" + fs::canonical(app_).string() + "\nown session\n";
  for (int run = 1; run <= 2; ++run) {
    const fs::path trace = root_ / ("execve" + std::to_string(run) + ".trace");
    std::optional<std::string> ran =
        qtest::RunProgram({strace_, "-f", "-s", "4096", "-e", "trace=execve", "-o", trace.string(),
                           "-E", "ASAN_OPTIONS=detect_leaks=0", probe_, descriptor.string(),
                           (root_ / "probe.log").string(), "start"},
                          "", 60);
    ASSERT_TRUE(ran.has_value()) << Read(root_ / "probe.log");
    const std::string calls = Read(trace);
    EXPECT_NE(calls.find("execve(\"" + (app_ / "run.bat").string() + "\", [\"" +
                         (app_ / "run.bat").string() + "\"]"),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("\"-c\""), std::string::npos) << "no command interpreter: " << calls;
    const std::string text = Read(log);
    ASSERT_GE(text.size(), expected.size()) << text;
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
    struct stat status {};
    ASSERT_EQ(stat(log.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  const std::string text = Read(log);
  EXPECT_NE(text.find(expected), text.rfind(expected)) << "the second run appended: " << text;
}

TEST_F(JavaPeer, TheSwitchToolIsWaitedForWithTheFileAsOneArgument) {
  RequireProgram(probe_, "the Java application probe");
  const fs::path bin = root_ / "bin";
  const fs::path record = root_ / "record";
  Write(bin / "qvrswjava",
        "#!/bin/sh\nsleep 1\nfor word in \"$@\"; do echo \"arg:$word\"; done >> '" +
            record.string() +
            "'\nset -- $(cat /proc/$$/stat)\n[ \"$6\" = \"$$\" ] && echo own >> '" +
            record.string() + "'\necho ended >> '" + record.string() + "'\n",
        fs::perms::owner_all);
  Write(app_ / "qvrswjava", "#!/bin/sh\necho planted >> '" + record.string() + "'\n",
        fs::perms::owner_all);
  const fs::path descriptor = app_ / "xyzapp.ini";
  Write(descriptor,
        "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrVers=V150\n[Java Loader Application]\nx\n"
        "[Java Switch File]\nC:\\apps\\switch file.swt\n");
  std::optional<std::string> ran = qtest::RunProgram(
      {"/usr/bin/env", "PATH=" + bin.string() + ":/usr/bin:/bin", probe_, descriptor.string(),
       (root_ / "probe.log").string(), "switch", record.string()},
      "", 60);
  ASSERT_TRUE(ran.has_value()) << Read(root_ / "probe.log");
  EXPECT_EQ(Read(record),
            "arg:-f\narg:" + (app_ / "switch file.swt").string() + "\nown\nended\nreturned\n");
}

}  // namespace
