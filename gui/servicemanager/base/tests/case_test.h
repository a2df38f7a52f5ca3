// A test case of the service manager's core on a tree of its own: a fresh directory, its
// own registry database and the service log in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

  std::filesystem::path root_;
};

}  // namespace svcbase_testing
