// A case of its own store directory and registry, with syslog off.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qtest/case_directory.h"

namespace qevt_test {

// Points the environment variables for the store and the registry database into a directory made
// for the case, before each test body runs. Slurp then reads files back from that directory.
class EventLogCase : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("eventlog", true);
    setenv("QUENDAL_EVENTLOG_DIR", dir_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (dir_ + "/registry.db").c_str(), 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", "NONE", 1);
    unsetenv("QUENDAL_EVENTLOG_MAX_SIZE");
    unsetenv("QUENDAL_EVENTLOG_WRAP");
  }

  // Reads in binary, so line ends come back as written. A file that cannot be opened gives an
  // empty string, the same as an empty file.
  std::string Slurp(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

}  // namespace qevt_test
