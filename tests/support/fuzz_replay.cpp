// Replays a saved fuzz corpus through its fuzz entry, so that every input that once
// found a fault keeps being run under the sanitizers in the normal test run. The corpus
// is the archive fuzz/<target>/corpus.tar.gz, read in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qtest/tar_gz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, EveryInputRunsCleanly) {
  const char* archive = std::getenv("QUENDAL_FUZZ_CORPUS");
  ASSERT_NE(archive, nullptr) << "QUENDAL_FUZZ_CORPUS is not set";
  ASSERT_TRUE(std::filesystem::is_regular_file(archive))
      << "no corpus archive at " << archive << " (scripts/fuzz-corpus.sh pack <target> makes it)";
  qtest::TarContents corpus = qtest::ReadTarGz(archive);
  ASSERT_EQ(corpus.error, "") << archive;
  ASSERT_FALSE(corpus.entries.empty()) << "empty corpus at " << archive;
  for (const qtest::TarEntry& entry : corpus.entries)
    EXPECT_EQ(LLVMFuzzerTestOneInput(entry.bytes.data(), entry.bytes.size()), 0) << entry.name;
  RecordProperty("inputs", static_cast<int>(corpus.entries.size()));
  // On stderr: some entries send stdout to /dev/null to quiet the code they drive.
  std::fprintf(stderr, "replayed %zu inputs of %s\n", corpus.entries.size(), archive);
}
