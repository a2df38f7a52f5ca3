// AddressSanitizer sees overruns and use after free inside spaces: free blocks and block
// headers are poisoned. Built only in the sanitizer tree (see CMakeLists.txt).
#include <gtest/gtest.h>

#include "counting_pages.h"

using namespace qbsmem_test;

namespace {

// Checks that AddressSanitizer stops accesses just past a block or into a freed one, for areas,
// heaps and pools. Each case takes blocks from a 1 MiB counting store and makes the bad access
// inside EXPECT_DEATH, which runs it in a child process, so the test's own storage stays as it
// was. The store is never destroyed here; the destructor of the page counter frees its pages.
class SanitizedSpaces : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    store_ = DefineCountingStore(&pages_, 1u << 20);
  }
  CountingPages pages_;
  GMM1_Handle store_{};
};

TEST_F(SanitizedSpaces, AWriteOneBytePastAnAreaBlockIsReported) {
  GMM1_Handle area{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateArea(store_, "AREA", 0, 16, 256, &area));
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 32, &first));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 32, &second));
  // Volatile keeps the compiler from dropping an access whose result nobody uses.
  auto* bytes = static_cast<volatile char*>(first);
  bytes[31] = 1;  // the last byte of the block is the caller's
  // Byte 32 belongs to the block header that follows the 32 bytes given out.
  EXPECT_DEATH(bytes[32] = 1, "AddressSanitizer");
}

TEST_F(SanitizedSpaces, AReadOfAFreedHeapBlockIsReported) {
  GMM1_Handle heap{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateHeap(store_, "HEAP", 0, 8192, &heap));
  void* block = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(heap, 64, &block));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(heap, block));
  auto* bytes = static_cast<volatile char*>(block);
  EXPECT_DEATH((void)bytes[10], "AddressSanitizer");
}

TEST_F(SanitizedSpaces, AReadOfAFreedPoolBlockIsReported) {
  GMM1_Handle pool{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreatePool(store_, "POOL", 0, 4096, 256, 1024, &pool));
  void* block = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(pool, 256, &block));
  static_cast<volatile char*>(block)[255] = 1;
  // Byte 255 is the last of the block; with no other block given out, byte 256 is free pool
  // storage.
  EXPECT_DEATH((void)static_cast<volatile char*>(block)[256], "AddressSanitizer");
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(pool, block));
  EXPECT_DEATH((void)static_cast<volatile char*>(block)[0], "AddressSanitizer");
}

}  // namespace
