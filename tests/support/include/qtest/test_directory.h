// Directories that belong to one test process: each test program has its own
// QUENDAL_TEST_ROOT, and nothing a test leaves behind may be found by the next run.
// Directories of one test case: qtest/case_directory.h.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qtest {

// A new, empty directory <QUENDAL_TEST_ROOT>/<name>-<pid>-<n> (under the
// system's temporary directory when the variable is not set); "" when it could
// not be made.
inline std::string FreshDirectory(const std::string& name) {
  static std::atomic<int> counter{0};
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  std::filesystem::path base = root != nullptr && *root != '\0'
                                   ? std::filesystem::path(root)
                                   : std::filesystem::temp_directory_path() / "quendal-tests";
  std::filesystem::path dir = base / (name + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  if (!std::filesystem::create_directories(dir, error) || error) return "";
  return dir.string();
}

}  // namespace qtest
