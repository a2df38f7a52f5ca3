// A bulk load of 300,000 records in random key order through the default pool of five
// buffers, with no flush of its own: the index file's flush journal, which every eviction
// of a changed node grows, never passes its bound by more than one operation's evictions
// (the file is flushed at the end of the operation that passed it), and the database
// verifies afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "btree/tree.h"
#include "qbsfiles/qbsis.h"
#include "qtest/test_directory.h"

namespace {

int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

constexpr int kBlockSize = 512;

TEST(JournalBound, ABulkLoadThroughTheDefaultPoolKeepsTheJournalUnderItsBound) {
  const std::string dir = qtest::FreshDirectory("bound");
  ASSERT_FALSE(dir.empty());
  const std::string name = dir + "/BULK";
  const char* fields[] = {"KEY,C16", "DATA,C48", nullptr};
  // No start of the service before: the create starts it with its default pool.
  isam_db* db = qbsiscrt(name.c_str(), kBlockSize, fields);
  ASSERT_NE(db, nullptr) << qbsismsg(*qbsiseno());
  const char* key[] = {"KEY,C16", nullptr};
  ASSERT_EQ(qbsismki(db, "PrimaryIndex,U", key), 1);
  qbsfiles::btree::Anchor& anchor = qbsfiles::btree::TheAnchor();
  ASSERT_EQ(anchor.buffer_count, 5);
  const uint64_t bound = qbsfiles::JournalBound(anchor.pool);
  ASSERT_GT(bound, 0u);

  constexpr int kRecords = 300000;
  std::vector<int> order(kRecords);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(34));
  const std::string journal = name + ".IDX.jnl";
  int64_t largest = 0;
  char record[64];
  for (int i = 0; i < kRecords; ++i) {
    std::snprintf(record, sizeof record, "%016d%-48s", order[static_cast<size_t>(i)], "data");
    ASSERT_EQ(qbsisad2(db, nullptr, nullptr, 0, reinterpret_cast<const uint8_t*>(record), 64), 1)
        << i;
    if (i % 500 == 0) largest = std::max(largest, SizeOf(journal));
  }
  // The operation that passes the bound adds an image for each changed node it evicts,
  // a few dozen at the most; the journal's file keeps its largest size.
  const uint64_t slack = 64 * (kBlockSize + qbsfiles::kJournalRecordHeader);
  std::printf("largest journal %lld bytes, bound %llu, index file %lld bytes\n",
              static_cast<long long>(largest), static_cast<unsigned long long>(bound),
              static_cast<long long>(SizeOf(name + ".IDX")));
  EXPECT_LE(static_cast<uint64_t>(largest), bound + slack);
  EXPECT_GT(static_cast<uint64_t>(largest), bound / 2) << "the load never came near the bound";
  ASSERT_EQ(qbsisclo(db), 1);
  EXPECT_EQ(qbsisver(name.c_str()), 1);
  EXPECT_EQ(qbsisxit(), 1);
}

}  // namespace
