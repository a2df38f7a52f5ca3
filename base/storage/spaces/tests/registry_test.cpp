// The process's storage handle. Every case runs in a process of its own, so each sees the
// registry before its first use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "counting_pages.h"
#include "space.h"

using namespace qbsmem_test;

namespace {

// The size limit the default store should have: 131072 bytes, or QBS_GMMSTORE KiB.
uint32_t ExpectedLimit() {
  // Follows the environment so that the cases hold with or without the setting: a value of 256
  // gives 262144 bytes.
  const char* kib = std::getenv("QBS_GMMSTORE");
  return kib ? static_cast<uint32_t>(std::atoi(kib)) * 1024 : 131072;
}

TEST(Registry, TheFirstGetMakesTheDefaultStoreWithItsFillBytes) {
  GMM1_Handle store{};
  int32_t reason = -1;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_GetStorageHandle(&store, &reason));
  EXPECT_EQ(GMM1_REASON_NONE, reason);
  char name[8];
  uint32_t length = 0;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_QuerySpaceName(store, name, sizeof name, &length));
  EXPECT_EQ("DEFAULT ", std::string(name, 8));
  uint32_t largest = 0;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_QueryLargest(store, &largest));
  EXPECT_EQ(ExpectedLimit(), largest);
  void* address = nullptr;
  // The limit itself is still granted and one byte more is refused, so the bound is inclusive.
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(store, ExpectedLimit(), &address));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(store, address));
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_AllocateStorage(store, ExpectedLimit() + 1, &address));
  EXPECT_EQ(GMM1_REASON_TOO_LARGE, ReasonOf(store));

  GMM1_Handle area{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateArea(store, "A", 0, 16, 64, &area));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 32, &address));
  // Byte 31 is the last of the 32 given out, so the init byte must have reached the whole block,
  // through an area made under the store.
  EXPECT_EQ(0x55, static_cast<unsigned char*>(address)[31]);
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(area, address));
  // The erase settings are read from the control block itself, without looking at freed storage.
  const auto* space = static_cast<const qbsmem::Space*>(store.space);
  EXPECT_EQ(1u, space->eraseFill);
  EXPECT_EQ(0xAA, space->eraseByte);

  GMM1_Handle again{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_GetStorageHandle(&again, &reason));
  // A second get answers with the same space and makes no further store.
  EXPECT_EQ(store.space, again.space);
}

TEST(Registry, AForgottenDefaultStoreIsNotMadeAgain) {
  GMM1_Handle store{};
  int32_t reason = -1;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_GetStorageHandle(&store, &reason));
  // Drops only the registry's hold on the store. The local handle is kept because it is now the
  // way to query and destroy the store.
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_ForgetStorageHandle(&reason));
  EXPECT_EQ(GMM1_REASON_NONE, reason);
  GMM1_Handle none{};
  // The get that made the default store was its one chance: after a forget, a get reports that
  // nothing is saved, and so does a second forget.
  EXPECT_EQ(GMM1_STATUS_NOT_SAVED, GMM1_GetStorageHandle(&none, &reason));
  EXPECT_EQ(GMM1_REASON_NOT_SAVED, reason);
  EXPECT_EQ(GMM1_STATUS_NOT_SAVED, GMM1_ForgetStorageHandle(&reason));
  EXPECT_EQ(GMM1_REASON_NOT_SAVED, reason);
  // Forgetting does not destroy the store.
  uint32_t page = 0;
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_QueryPageSize(store, &page));
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(store));
}

// Saves a store before any get, so the registry answers with that store and never falls back to
// the default one, not even after it is forgotten.
TEST(Registry, ASaveBeforeTheFirstGetMeansNoDefaultStore) {
  CountingPages pages;
  GMM1_Handle mine = DefineCountingStore(&pages, 8192, "MINE");
  int32_t reason = -1;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_SaveStorageHandle(mine, &reason));
  // Saving again is refused even for the very handle that is already saved.
  EXPECT_EQ(GMM1_STATUS_ALREADY_SAVED, GMM1_SaveStorageHandle(mine, &reason));
  EXPECT_EQ(GMM1_REASON_ALREADY_SAVED, reason);
  GMM1_Handle got{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_GetStorageHandle(&got, &reason));
  EXPECT_EQ(mine.space, got.space);
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_ForgetStorageHandle(&reason));
  EXPECT_EQ(GMM1_STATUS_NOT_SAVED, GMM1_GetStorageHandle(&got, &reason));
  EXPECT_EQ(GMM1_REASON_NOT_SAVED, reason);
  // The registry did not take the store over; the test still destroys it, while the page counter
  // it draws on is alive.
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(mine));
}

}  // namespace
