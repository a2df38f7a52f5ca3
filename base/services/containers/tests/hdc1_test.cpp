/*
 * Checks the dictionary through its public calls: fixed hash values, the order of equal keys,
 * hand-over on removal, growth and iteration. Tests on the fixture store heap copies made by dup,
 * because the default release functions free keys and data when an entry is deleted or the fixture
 * is torn down. The one case with stack storage builds its own dictionary and ends with
 * HDC1_Clear.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "qbscore/hdc1.h"

namespace {

char* dup(const std::string& text) { return strdup(text.c_str()); }

TEST(QbsGenericHash, KnownValues) {
  EXPECT_EQ(generic_hash(""), 0u);
  EXPECT_EQ(generic_hash("abc"), 3710779284u);
  // 404 is 3710779284 modulo 512, the bucket this key gets in a table of the fixture's size.
  EXPECT_EQ(generic_hash("abc") % 512, 404u);
  // Bytes from 0x80 up are taken with their sign.
  EXPECT_NE(generic_hash("\xC3\xA9"), generic_hash("\x43\x29"));
}

class QbsDictTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(HDC1_Init(&dict, 512), 0); }
  void TearDown() override { HDC1_Destroy(&dict); }
  HDC1_dict_t dict;
};

TEST_F(QbsDictTest, EqualKeysAreKeptAndTheFirstIsFound) {
  ASSERT_EQ(HDC1_Insert(&dict, dup("k"), dup("first")), 0);
  ASSERT_EQ(HDC1_Insert(&dict, dup("k"), dup("second")), 0);
  // size counts records, not distinct keys.
  EXPECT_EQ(dict.size, 2u);
  EXPECT_STREQ(static_cast<char*>(HDC1_Find(&dict, "k")), "first");
  // Deletes just the first match, which uncovers the second.
  ASSERT_EQ(HDC1_Delete(&dict, "k"), 0);
  EXPECT_STREQ(static_cast<char*>(HDC1_Find(&dict, "k")), "second");
  EXPECT_EQ(HDC1_Find(&dict, "absent"), nullptr);
}

TEST_F(QbsDictTest, RemoveHandsOutKeyAndDataAndAbsentKeyFails) {
  HDC1_Insert(&dict, dup("k"), dup("v"));
  void* key = nullptr;
  void* data = nullptr;
  EXPECT_EQ(HDC1_Remove(&dict, "absent", &key, &data), -1);
  EXPECT_EQ(dict.size, 1u);
  ASSERT_EQ(HDC1_Remove(&dict, "k", &key, &data), 0);
  EXPECT_STREQ(static_cast<char*>(key), "k");
  EXPECT_STREQ(static_cast<char*>(data), "v");
  EXPECT_EQ(dict.size, 0u);
  // HDC1_Remove gave up ownership, so teardown will not free these.
  std::free(key);
  std::free(data);
  EXPECT_EQ(HDC1_Delete(&dict, "k"), -1);
}

TEST_F(QbsDictTest, GrowsOnlyAboveThreeQuartersAndKeepsEveryElement) {
  // The last of these inserts sees 383 of 512, so the table has not grown yet.
  for (int i = 0; i < 384; ++i) HDC1_Insert(&dict, dup("key" + std::to_string(i)), dup(std::to_string(i)));
  ASSERT_EQ(HDC1_Insert(&dict, dup("key384"), dup("384")), 0);  // 384/512 is exactly 0.75
  EXPECT_EQ(dict.buckets, 512u);
  ASSERT_EQ(HDC1_Insert(&dict, dup("key385"), dup("385")), 0);  // 385/512 is above
  EXPECT_EQ(dict.buckets, 1024u);
  EXPECT_EQ(dict.size, 386u);
  // Lookups now use the hash modulo 1024, so a record left at its old position could be missed.
  for (int i = 0; i <= 385; ++i) {
    auto* data = static_cast<char*>(HDC1_Find(&dict, ("key" + std::to_string(i)).c_str()));
    ASSERT_NE(data, nullptr) << i;
    EXPECT_EQ(std::string(data), std::to_string(i));
  }
}

TEST_F(QbsDictTest, IteratorVisitsAllAndRemovesCurrent) {
  HDC1_iter_t iter;
  HDC1_IterInit(&iter, &dict);
  EXPECT_EQ(HDC1_IterNext(&iter), 0);
  EXPECT_EQ(HDC1_IterData(&iter), nullptr);

  for (int i = 0; i < 50; ++i) HDC1_Insert(&dict, dup("k" + std::to_string(i)), dup(std::to_string(i)));
  std::set<std::string> seen;
  // The empty walk above left the index past the last bucket; without a reset the loop would end
  // at once.
  HDC1_IterReset(&iter);
  while (HDC1_IterNext(&iter)) {
    // Copied, because HDC1_IterRemove frees the stored key.
    std::string key = static_cast<char*>(HDC1_IterKey(&iter));
    seen.insert(key);
    // The number after the k decides: k7 goes and k8 stays, leaving 25 of 50.
    if (std::atoi(key.c_str() + 1) % 2) HDC1_IterRemove(&iter);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(dict.size, 25u);
  EXPECT_EQ(HDC1_Find(&dict, "k7"), nullptr);
  EXPECT_NE(HDC1_Find(&dict, "k8"), nullptr);
}

TEST(QbsDictLifecycle, ClearKeepsKeysAndDataWithTheirOwner) {
  HDC1_dict_t dict;
  ASSERT_EQ(HDC1_Init(&dict, 4), 0);
  char key[] = "k";
  char data[] = "v";
  HDC1_Insert(&dict, key, data);  // stack storage: Clear must not free it
  // Clear also frees the bucket array, so no HDC1_Destroy is needed after it.
  HDC1_Clear(&dict);
  EXPECT_EQ(dict.bucket, nullptr);
  EXPECT_EQ(dict.size, 0u);
  EXPECT_EQ(HDC1_Find(&dict, "k"), nullptr);
}

}  // namespace
