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

// QUENDAL_TEST_ROOT, or a folder of the system's temporary directory when it is not set.
inline std::filesystem::path TestProcessRoot() {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  return root != nullptr && *root != '\0'
             ? std::filesystem::path(root)
             : std::filesystem::temp_directory_path() / "quendal-tests";
}

// A new, empty directory <QUENDAL_TEST_ROOT>/<name>-<pid>-<n> (under the
// system's temporary directory when the variable is not set); "" when it could
// not be made.
inline std::string FreshDirectory(const std::string& name) {
  static std::atomic<int> counter{0};
  std::filesystem::path dir =
      TestProcessRoot() / (name + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  if (!std::filesystem::create_directories(dir, error) || error) return "";
  return dir.string();
}

// The one directory <QUENDAL_TEST_ROOT>/<name>-<pid> of this process, made at the first call
// and kept, for what a library reads once per process (its path cached); "" when it could
// not be made.
inline std::string ProcessDirectory(const std::string& name) {
  std::filesystem::path dir = TestProcessRoot() / (name + "-" + std::to_string(getpid()));
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return error ? "" : dir.string();
}

}  // namespace qtest
