// Directories of one test case. ctest runs the cases of one program in parallel, all
// under the program's QUENDAL_TEST_ROOT, so a case that names its directories keeps
// them under its own <root>/<Suite.Case>.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qtest {

// <QUENDAL_TEST_ROOT>/<Suite.Case> of the running case ('/' of parameterized names made
// '_'); the root itself outside a case. The system's temporary directory stands in for an
// unset root.
inline std::filesystem::path TestCaseRoot() {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  std::filesystem::path base = root != nullptr && *root != '\0'
                                   ? std::filesystem::path(root)
                                   : std::filesystem::temp_directory_path() / "quendal-tests";
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return base;
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return base / name;
}

// The directory <case root>/<name>, created when missing. With empty, whatever an earlier
// run left there is removed first; without, a later step of the same case finds what an
// earlier one wrote.
inline std::string NamedDirectory(const std::string& name, bool empty) {
  std::filesystem::path dir = TestCaseRoot() / name;
  std::error_code error;
  if (empty) std::filesystem::remove_all(dir, error);
  std::filesystem::create_directories(dir, error);
  return dir.string();
}

}  // namespace qtest
