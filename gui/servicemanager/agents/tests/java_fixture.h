// A Java application's install for the tests: a case directory as the install home with
// its own registry database and log, and helpers that write its descriptor and files.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agents_fixture.h"
#include "svcagents/java_app_object.h"

namespace svcagents_testing {

class JavaCase : public AgentsCase {
 protected:
  void SetUp() override {
    AgentsCase::SetUp();
    setenv("QUENDAL_HOME", root_.c_str(), 1);
    app_ = root_ / "apps";
    std::filesystem::create_directories(app_);
  }
  void TearDown() override {
    unsetenv("QUENDAL_HOME");
    AgentsCase::TearDown();
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::filesystem::path path = app_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string Read(const std::string& name) const { return FileText(app_ / name); }
  static mode_t ModeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
  }
  static std::string Golden(const std::string& name) {
    return FileText(std::filesystem::path(SVCAGENTS_GOLDEN) / name);
  }
  // A descriptor of the version given, its launch script or runtime file named.
  std::string Descriptor(const std::string& name, const std::string& version,
                         const std::string& extra = std::string()) {
    return Write(name, "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrDesc=Test Application\n" +
                           (version.empty() ? std::string() : "QvrVers=" + version + "\n") +
                           "[Launch Application]\nC:\\old\\dir\\run.bat\n"
                           "[Java Runtime File]\nxyz.rsp\n[Java Environment File]\nxyz.cat\n"
                           "[Java Switch File]\nxyz.swt\n[Java Trace File]\nxyz.trc\n"
                           "[Java Parameter File]\nxyz.par\n" +
                           extra);
  }
  std::filesystem::path app_;
};

}  // namespace svcagents_testing
