// A case of the agents' configuration on a tree of its own: a fresh directory, its own
// registry database and the service log in it, the monitoring server mode on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svccomponents/service_config_object.h"

namespace svcagents_testing {

// A component of a product code with an ENV file.
class Component : public svccomponents::CServiceConfigObject {
 public:
  Component(const std::string& productCode, const std::string& envFile) {
    m_ProductCode = productCode;
    m_EnvFilePath = envFile;
  }
  std::string GetLevelFileStem() const override { return "TEST"; }
};

class AgentsCase : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
    svcbase::SetMonitoringServerMode(true);
  }
  void TearDown() override { svcbase::SetMonitoringServerMode(true); }

  std::string LogText() const { return FileText(root_ / "svcpanel.log"); }

  static std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static void SetRaw(const std::string& key, const std::string& name, const std::string& bytes,
                     uint32_t type = QREG_SZ) {
    QREG_HKEY opened = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), &opened), 0);
    ASSERT_EQ(QREG_SetValue(opened, name.c_str(), type, bytes.data(),
                            static_cast<uint32_t>(bytes.size())),
              0);
    QREG_CloseKey(opened);
  }
  static void SetText(const std::string& key, const std::string& name, const std::string& text) {
    SetRaw(key, name, std::string(text.c_str(), text.size() + 1));
  }

  std::filesystem::path root_;
};

}  // namespace svcagents_testing
