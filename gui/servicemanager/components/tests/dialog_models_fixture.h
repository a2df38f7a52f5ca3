// A case of the component dialogs' models: a fresh directory with its own registry
// database and service log, and a component read from a descriptor there whose ENV file
// the case writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "qtest/case_directory.h"
#include "svcbase/log.h"
#include "svccomponents/service_config_object.h"

namespace svccomponents_testing {

class DescribedComponent : public svccomponents::CServiceConfigObject {
 public:
  explicit DescribedComponent(const std::string& descriptor) {
    m_IniFilePath = descriptor;
    Initialize();
  }
  std::string GetLevelFileStem() const override { return "QTEST"; }
};

class DialogModelCase : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "tmaitm6" / "logs");
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    setenv("QUENDAL_HOME", root_.c_str(), 1);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }

  // The component "Test Agent" with its ENV file holding the lines.
  std::unique_ptr<DescribedComponent> Component(const std::string& envLines) {
    Write(root_ / "tmaitm6" / "qxarzd.ini",
          "[Identity]\nZelTask=Primary\nZelProd=QXA\nZelVers=V610\nZelDesc=Test Agent\n");
    Write(EnvPath(), envLines);
    auto component =
        std::make_unique<DescribedComponent>((root_ / "tmaitm6" / "qxarzd.ini").string());
    component->SetEnvFile(EnvPath());
    return component;
  }
  std::string EnvPath() const { return (root_ / "tmaitm6" / "QXAENV").string(); }

  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string LogText() const { return FileText(root_ / "svcpanel.log"); }

  std::filesystem::path root_;
};

}  // namespace svccomponents_testing
