// A case of the monitoring server on a tree of its own: a fresh server directory with its
// descriptor, its own registry database and the service log in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"
#include "svccomponents/component_registry.h"
#include "svcmalvo/malvo_object.h"

namespace svcmalvo_testing {

// The local time the golden files' site list backups are named after.
inline std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 29;
  t.tm_hour = 21;
  t.tm_min = 5;
  t.tm_sec = 9;
  return t;
}

class MalvoCase : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    server_ = root_ / "server";
    std::filesystem::create_directories(server_ / "EVANTRALIB");
    // The report reads level files inside the install home only.
    setenv("QUENDAL_HOME", root_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }

  // The descriptor of the server, with its transport variable (none when empty).
  void WriteDescriptor(const std::string& transport = "QRP_FAMILIES",
                       const std::string& extra = "") {
    Write("qhbmalvo.ini",
          "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n"
          "[Local Settings]\n" +
              (transport.empty() ? "" : transport + "=@Protocol@\n") + extra);
  }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(server_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const { return FileText(server_ / name); }
  std::string LogText() const { return FileText(root_ / "svcpanel.log"); }

  // Expects the text in no file below the case's root (the server directory, the registry
  // database, the log); answers how many files were searched.
  int ExpectInNoFile(const std::string& secret) const {
    int searched = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (!entry.is_regular_file()) continue;
      ++searched;
      EXPECT_EQ(FileText(entry.path()).find(secret), std::string::npos) << entry.path();
    }
    return searched;
  }

  static std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static std::string EnvironmentKey() {
    return svccomponents::EnvironmentKeyPath("QHB", "Ver630", "Primary");
  }
  static void SetText(const std::string& name, const std::string& text) {
    QREG_HKEY opened = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, EnvironmentKey().c_str(), &opened), 0);
    ASSERT_EQ(QREG_SetValue(opened, name.c_str(), QREG_SZ, text.c_str(),
                            static_cast<uint32_t>(text.size() + 1)),
              0);
    QREG_CloseKey(opened);
  }

  std::filesystem::path root_;
  std::filesystem::path server_;
};

}  // namespace svcmalvo_testing
