// Keyed tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qfn/thb1.h"

namespace {

// Exercises the THB1 keyed table through callbacks that compare keys, find an entry's key and
// delete entries. The fixture gives each test a new table and a zeroed delete count. Make
// allocates the entries, and the table's delete callback frees the ones it accepted. There is no
// TearDown, so each test destroys its table itself.
struct Entry {
  char key[16];
  int value;
};

int deleted = 0;
int CompareKeys(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}
const void* KeyOf(const void* entry) { return static_cast<const Entry*>(entry)->key; }
void DeleteEntry(void* entry) {
  ++deleted;
  delete static_cast<Entry*>(entry);
}

Entry* Make(const char* key, int value) {
  auto* entry = new Entry{};
  // The entry starts zero-filled and at most 15 characters are copied, so the key stays terminated
  // and a longer one is cut.
  std::strncpy(entry->key, key, sizeof entry->key - 1);
  entry->value = value;
  return entry;
}

class QfnTables : public testing::Test {
 protected:
  void SetUp() override {
    deleted = 0;
    ASSERT_EQ(THB1_Create(&table_, CompareKeys, KeyOf, DeleteEntry), 0);
  }
  std::vector<std::string> Walk() {
    std::vector<std::string> keys;
    THB1_Cursor cursor;
    THB1_Reset(table_, &cursor);
    void* entry;
    while (THB1_Next(&cursor, &entry) == 0) keys.push_back(static_cast<Entry*>(entry)->key);
    return keys;
  }
  THB1_Table* table_ = nullptr;
};

TEST_F(QfnTables, InsertFindDeleteAndWalkInKeyOrder) {
  // The value is the key's first letter, so finding "charlie" must give 'c'.
  for (const char* key : {"delta", "alpha", "charlie", "bravo"})
    ASSERT_EQ(THB1_Insert(table_, nullptr, Make(key, key[0]), 0), 0);
  Entry* duplicate = Make("alpha", 0);
  EXPECT_EQ(THB1_Insert(table_, nullptr, duplicate, 0), THB1_STATUS_DUPLICATE);
  // A refused entry still belongs to the caller. Deleting it directly leaves the callback's count
  // alone.
  delete duplicate;
  void* found = nullptr;
  ASSERT_EQ(THB1_Find(table_, nullptr, "charlie", &found), 0);
  EXPECT_EQ(static_cast<Entry*>(found)->value, 'c');
  EXPECT_EQ(THB1_Find(table_, nullptr, "echo", &found), THB1_STATUS_NOTFOUND);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
  EXPECT_EQ(THB1_Delete(table_, "bravo"), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(THB1_Delete(table_, "bravo"), THB1_STATUS_NOTFOUND);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"alpha", "charlie", "delta"}));
  EXPECT_EQ(THB1_Destroy(table_), 0);
  // One from the delete of "bravo" and three from destroying the table.
  EXPECT_EQ(deleted, 4);
}

TEST_F(QfnTables, ReplaceDeletesTheOldEntry) {
  ASSERT_EQ(THB1_Insert(table_, nullptr, Make("k", 1), 0), 0);
  // The last argument, 1 here, lets the insert replace an equal key; with 0 it is refused as a
  // duplicate.
  ASSERT_EQ(THB1_Insert(table_, nullptr, Make("k", 2), 1), 0);
  EXPECT_EQ(deleted, 1);
  void* found = nullptr;
  ASSERT_EQ(THB1_Find(table_, nullptr, "k", &found), 0);
  EXPECT_EQ(static_cast<Entry*>(found)->value, 2);
  THB1_Destroy(table_);
}

TEST_F(QfnTables, WalkSurvivesDeletingOtherEntries) {
  for (const char* key : {"a", "b", "c", "d"}) THB1_Insert(table_, nullptr, Make(key, 0), 0);
  THB1_Cursor cursor;
  THB1_Reset(table_, &cursor);
  void* entry;
  std::vector<std::string> keys;
  while (THB1_Next(&cursor, &entry) == 0) {
    keys.push_back(static_cast<Entry*>(entry)->key);
    // Removes an entry still ahead of the cursor, so the walk must skip it without stopping or
    // touching freed storage.
    if (keys.back() == "a") THB1_Delete(table_, "c");
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "d"}));
  // A cursor at the end keeps answering END.
  EXPECT_EQ(THB1_Next(&cursor, &entry), THB1_STATUS_END);
  THB1_Destroy(table_);
}

}  // namespace
