// The product profile a stand-alone engine reads at its start, written by the writer
// program from plain lines into a directory of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace extrastest {

inline void UseProductProfile(const std::string& lines) {
  std::string dir = qtest::FreshDirectory("qavengine_profile");
  ASSERT_FALSE(dir.empty());
  std::string writer = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavpsf_writer";
  ASSERT_TRUE(qtest::RunProgram({writer, dir + "/QAVPSF"}, lines).has_value())
      << "the profile writer did not run";
  BSS1_PutEnv(("QAV_PRODSPEC_PATH=" + dir + "/").c_str());
  // Programs the test starts read the same profile.
  setenv("QAV_PRODSPEC_PATH", (dir + "/").c_str(), 1);
}

}  // namespace extrastest
