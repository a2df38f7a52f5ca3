// What the keyed file store's tests share: a fixture that starts the index-file service
// in a directory of its own, file bytes, hand-written fixtures and the three numbers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "qbsfiles/qbscb.h"
#include "qfn/bytes.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"

namespace kftest {

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The bytes of an index file open for writing, with its writer's boot (block 0, bytes 40
// to 43) checked to be the running system's and then zeroed, as the fixtures hold it.
inline std::vector<uint8_t> OpenFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes = FileBytes(path);
  if (bytes.size() >= 44) {
    EXPECT_EQ(qfn::LoadLE32(bytes.data() + 40), qbsfiles::CurrentFileSystem().BootTag());
    std::fill(bytes.begin() + 40, bytes.begin() + 44, 0);
  }
  return bytes;
}

// A hand-written fixture of keyedfiles/tests/fixtures.
inline std::vector<uint8_t> Fixture(const std::string& name) {
  return qtest::LoadFixture(std::string(std::getenv("QUENDAL_SOURCE_DIR")) +
                            "/keyedfiles/tests/fixtures/" + name);
}

inline int Error() { return *qbscbecd(); }
inline int Context() { return *qbscbccd(); }
inline int Function() { return *qbscbfcd(); }

// The service started with a pool, and a directory of the case's own.
class IndexFileTest : public ::testing::Test {
 protected:
  explicit IndexFileTest(int count = 16, int size = 8192) : count_(count), size_(size) {}
  void SetUp() override {
    dir_ = qtest::FreshDirectory("keyed");
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(qbscbini(count_, size_), 1);
  }
  void TearDown() override { qbscbxit(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  int count_;
  int size_;
};

}  // namespace kftest
