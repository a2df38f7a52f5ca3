// A test case of the service manager's core on a tree of its own: a fresh directory, its
// own registry database and the service log in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qfn/bss1.h"
#include "qfn/spawn.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"

namespace svcbase_testing {

class CaseTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }

  std::string LogText() const {
    std::ifstream in(root_ / "svcpanel.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // A text value of HKEY_LOCAL_MACHINE, its key made when missing.
  static void SetValue(const std::string& key, const std::string& name, const std::string& text) {
    QREG_HKEY opened = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), &opened), 0);
    ASSERT_EQ(QREG_SetValue(opened, name.c_str(), QREG_SZ, text.c_str(),
                            static_cast<uint32_t>(text.size() + 1)),
              0);
    QREG_CloseKey(opened);
  }

  // The variable as a child started without an environment of its own sees it (the
  // merged environment); "<unset>" when it has none.
  std::string ChildSees(const std::string& name) const {
    const std::string out = (root_ / "child-environment").string();
    qfn::SpawnRequest request;
    request.program = "/bin/sh";
    request.argv = {"sh", "-c", "printf '%s' \"${" + name + "-<unset>}\" > '" + out + "'"};
    qfn::SpawnedProcess child = qfn::SpawnProcess(request);
    int error = 0;
    if (child.error != 0 || qfn::WaitForExitCode(child.pid, &error) != 0) return "<no child>";
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Gone from the process environment and from what the program gave the basic services.
  static void Unset(const char* name) {
    unsetenv(name);
    BSS1_PutEnv((std::string(name) + "=").c_str());
  }
  // The basic services' value; empty when none.
  static std::string Seen(const char* name) {
    const char* value = BSS1_GetEnv(name, nullptr);
    return value != nullptr ? value : "";
  }

  std::filesystem::path root_;
};

}  // namespace svcbase_testing
