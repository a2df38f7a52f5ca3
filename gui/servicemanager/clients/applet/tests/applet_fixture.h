// A case of the applet page editor on a tree of its own: the case directory as the install
// root, a browser client directory with its classes directory, the service log in it, no
// backup directory and an interactive run unless a case sets them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "qtest/case_directory.h"
#include "svcapplet/html_obj.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"

namespace svcapplet_testing {

class Owner : public svcapplet::AppletPageOwner {
 public:
  Owner(std::string directory, int level) : directory_(std::move(directory)), level_(level) {}
  std::string GetClientDirectory() const override { return directory_; }
  std::string GetJavaParameterFile() const override { return parameterFile; }
  int GetClientLevel() const override { return level_; }
  std::string parameterFile;

 private:
  std::string directory_;
  int level_;
};

class AppletCase : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    client_ = root_ / "client";
    std::filesystem::create_directories(client_ / "classes");
    std::filesystem::create_directories(root_ / "YLQ/classes");
    setenv("QUENDAL_HOME", root_.c_str(), 1);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
    svcbase::TheConfigApp().BackupDirectory.clear();
    svcbase::SetBatchMode(false);
  }
  void TearDown() override {
    svcbase::TheConfigApp().BackupDirectory.clear();
    svcbase::SetBatchMode(false);
    unsetenv("QUENDAL_HOME");
  }

  std::string LogText() const { return FileText(root_ / "svcpanel.log"); }
  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

  static std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::string Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static std::string Golden(const std::string& name) {
    return FileText(std::filesystem::path(SVCAPPLET_GOLDEN) / name);
  }
  std::string Page(const std::string& text) { return Write(client_ / "Applet.html", text); }
  std::string PageText() const { return FileText(client_ / "Applet.html"); }
  // A jar installed for the browser client below the install root.
  void Install(const std::string& name) { Write(root_ / "YLQ/classes" / name, "jar"); }
  void Classes(const std::string& name, const std::string& text) {
    Write(client_ / "classes" / name, text);
  }
  // The run's backup directory holding the backup page.
  void Backup(const std::string& text) {
    Write(root_ / "backup/YLQ/Applet.html", text);
    svcbase::TheConfigApp().BackupDirectory = (root_ / "backup").string();
  }

  // Runs write in a child with directory read-only, unprivileged when the tests run as
  // root (root writes into read-only directories); the child's exit status.
  static int RunInReadOnlyDirectory(const std::filesystem::path& directory,
                                    const std::function<int()>& write) {
    if (chown(directory.c_str(), 65534, 65534) != 0 || chmod(directory.c_str(), 0555) != 0)
      return -1;
    pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
      _exit(write());
    }
    int status = -1;
    waitpid(child, &status, 0);
    chmod(directory.c_str(), 0755);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path root_;
  std::filesystem::path client_;
};

}  // namespace svcapplet_testing
