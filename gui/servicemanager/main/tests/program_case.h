// The real svcpanel on a temporary install tree of each case's own: the program and its
// strings copied one directory below the home, a registry database of the case's own and
// the stand-in installer runtime; runs with its environment, standard error in a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_files.h"
#include "qtest/child_process.h"

namespace svcpanel_testing {

namespace fs = std::filesystem;

// Gives each case a fresh install tree and runs the program in it as a child process. SetUp builds
// the tree and points the test process at its registry and service files; Environment hands the
// child the same paths, so a case can look up directly what the program stored. Run collects the
// exit code and both output streams, and TheLog reads the log left beside the program.
constexpr char kSystemEnvironment[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The code stays -1 when the child did not start or its output exchange failed, which no normal
// exit status can equal.
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

class ProgramCase : public testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("SVCPANEL_PROGRAM");
    const char* base = std::getenv("SVCPANEL_PEER_ROOT");
    ASSERT_TRUE(program != nullptr && access(program, X_OK) == 0) << "svcpanel is missing";
    ASSERT_NE(base, nullptr);
    // The directory is named after the test alone, without its suite, and whatever an earlier run
    // left there is removed first.
    root_ = fs::path(base) / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    home_ = root_ / "home";
    program_ = home_ / "INSTALLMOVANTA" / "svcpanel";
    fs::create_directories(program_.parent_path());
    fs::create_directories(home_ / "MUDARN6");
    fs::create_directories(root_ / "tmp");
    fs::copy_file(program, program_);
    // The program's strings where an install puts them: rb/svcpanel beside its directory.
    const char* strings = std::getenv("SVCPANEL_STRINGS");
    ASSERT_TRUE(strings != nullptr && fs::is_directory(strings)) << "the program's strings";
    fs::create_directories(home_ / "rb");
    fs::copy(strings, home_ / "rb" / "svcpanel", fs::copy_options::recursive);
    Write(root_ / "accounts", "");
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    setenv("QSVC_ACCOUNTS", (root_ / "accounts").c_str(), 1);
    setenv("QSVC_LOGON_RIGHTS", (root_ / "rights").c_str(), 1);
  }

  std::vector<std::string> Environment(bool offscreen) const {
    return {"QUENDAL_HOME=" + home_.string(),
            "QUENDAL_REGISTRY_DB=" + (root_ / "registry.db").string(),
            "QSVC_ACCOUNTS=" + (root_ / "accounts").string(),
            "QSVC_LOGON_RIGHTS=" + (root_ / "rights").string(),
            "TMPDIR=" + (root_ / "tmp").string(),
            "ERRFILE=" + (root_ / "stderr.txt").string(),
            "DISPLAY=",
            "WAYLAND_DISPLAY=",
            std::string("QT_QPA_PLATFORM=") + (offscreen ? "offscreen" : ""),
            "ASAN_OPTIONS=detect_leaks=0"};
  }
  std::vector<std::string> Words(const std::vector<std::string>& options) const {
    // The shell takes the program as $0 and the options as "$@", so it never parses an option's
    // text: "D:\backup" arrives unchanged. exec replaces the shell, so the exit status is the
    // program's own.
    std::vector<std::string> words = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERRFILE\"",
                                      program_.string()};
    words.insert(words.end(), options.begin(), options.end());
    return words;
  }
  Ran Run(const std::vector<std::string>& options) const {
    qtest::ChildProcess child(Words(options), Environment(false));
    Ran ran;
    if (!child.started() || !child.Exchange("", &ran.out, 240)) return ran;
    ran.code = child.Finish(60);
    // Read only after Finish, when the program has ended; the shell's redirection empties the file
    // at the start of each run.
    ran.err = Read(root_ / "stderr.txt");
    return ran;
  }
  // The logs the program made without -L, beside itself.
  std::vector<fs::path> Logs() const {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(program_.parent_path()))
      if (entry.path().filename().string().rfind("Sarvik-Svcpanel", 0) == 0)
        logs.push_back(entry.path());
    return logs;
  }
  std::string TheLog() const {
    std::vector<fs::path> logs = Logs();
    // With no log or several, the text is a count such as "(0 logs)", which a failing check then
    // prints. Cases that run the program repeatedly remove the old logs first.
    return logs.size() == 1 ? Read(logs[0]) : "(" + std::to_string(logs.size()) + " logs)";
  }
  // An agent of the install tree with its service and program.
  void Agent(const std::string& file, const std::string& task, const std::string& service) {
    Write(home_ / "MUDARN6" / file,
          "[Identity]\nZelProd=KX9\nZelTask=" + task +
              "\nZelDesc=Example agent\nZelVers=Ver630\n"
              "[Local Settings]\nQRP_FAMILIES=@Protocol@\n[Services]\nAdd=S\n[S]\nName=" +
              service + "\nLabel=Example\nPath=@BinPath@\nService=kx9agent\nStart=2\n");
    // Agents of one tree share this program file, and copy_file fails on an existing target, so
    // only the first call copies it.
    if (!fs::exists(home_ / "MUDARN6" / "kx9agent"))
      fs::copy_file("/bin/true", home_ / "MUDARN6" / "kx9agent");
  }

  fs::path root_;
  fs::path home_;
  fs::path program_;
};

}  // namespace svcpanel_testing
