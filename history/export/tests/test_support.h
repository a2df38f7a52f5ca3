// Helpers shared by the export framework's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qys_test {

// A fresh directory of the running test case under QUENDAL_TEST_ROOT.
inline std::filesystem::path CaseDirectory() {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  std::filesystem::path base = root ? root : std::filesystem::temp_directory_path();
  // Null outside a running test, so this helper may be called only from a test body or its
  // fixture's set-up.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // For example "SizeGuardTest.NoLimitMeansNoTimerAndNoStop".
  std::filesystem::path dir = base / (std::string(info->test_suite_name()) + "." + info->name());
  // Drops what an earlier run left behind; a directory that does not exist is no error here.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Without QUENDAL_SOURCE_DIR the path is relative to the working directory.
inline std::filesystem::path FixturePath(const std::string& name) {
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests" / "fixtures" / "history" / name;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream is closed on return, so the next reader sees the full
// size.
inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lowest byte first on any host, with no alignment needed: 258 is stored as 2, 1, 0, 0.
inline void PutLe32(uint8_t* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The reverse of PutLe32(). Each byte is widened to unsigned before its shift, as a top byte of
// 128 or more would not fit a signed int when shifted by 24.
inline int32_t GetLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace qys_test
