// Replays a saved fuzz corpus through its fuzz entry, so that every input that once
// found a fault keeps being run under the sanitizers in the normal test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, EveryInputRunsCleanly) {
  const char* dir = std::getenv("QUENDAL_FUZZ_CORPUS");
  ASSERT_NE(dir, nullptr) << "QUENDAL_FUZZ_CORPUS is not set";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "no corpus at " << dir;
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
    ++count;
  }
  EXPECT_GT(count, 0u) << "empty corpus at " << dir;
}
