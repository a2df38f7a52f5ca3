/*
 * Checks that the list keeps its ends and count right under inserts and removals, and that a
 * cursor can change the list without losing its place. Most tests store pointers into the
 * fixture's int array, so comparing addresses shows that the very same pointer comes back. The
 * ownership test uses heap strings instead, to show when the release function runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qbscore/list.h"

namespace {

// Walks the list and collects the data as ints.
std::vector<int> contents(list_t* list) {
  std::vector<int> out;
  list_iter_t iter;
  list_iter_init(&iter, list);
  while (void* data = list_iter_next(&iter)) out.push_back(*static_cast<int*>(data));
  return out;
}

class QbsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_init(&list);
    list.release = nullptr;  // the values live in the fixture
  }
  // Frees the nodes alone; list_clear does not call a release function.
  void TearDown() override { list_clear(&list); }
  list_t list;
  int v[6] = {0, 1, 2, 3, 4, 5};
};

TEST_F(QbsListTest, PushAppendPopKeepEndsAndCount) {
  ASSERT_EQ(list_append(&list, &v[2]), 0);
  ASSERT_EQ(list_push_front(&list, &v[1]), 0);
  ASSERT_EQ(list_append(&list, &v[3]), 0);
  EXPECT_EQ(contents(&list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.count, 3u);
  EXPECT_EQ(list_first(&list), &v[1]);
  EXPECT_EQ(list_last(&list), &v[3]);
  EXPECT_EQ(list_pop_front(&list), &v[1]);
  // The list is 2 3 here: removing behind 2 takes the tail, so last must move back to 2.
  EXPECT_EQ(list_remove_after(&list, list.first), &v[3]);
  EXPECT_EQ(list_last(&list), &v[2]);
  EXPECT_EQ(list_pop_front(&list), &v[2]);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(list_pop_front(&list), nullptr);
}

// All three ways of adding end in list_insert_after, which turns null away before allocating a
// node.
TEST_F(QbsListTest, NullDataIsRefusedAndListUnchanged) {
  list_append(&list, &v[1]);
  EXPECT_EQ(list_append(&list, nullptr), -1);
  EXPECT_EQ(list_push_front(&list, nullptr), -1);
  EXPECT_EQ(list_insert_after(&list, nullptr, nullptr), nullptr);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(contents(&list), (std::vector<int>{1}));
}

TEST_F(QbsListTest, IteratorRemoveContinuesWithFollower) {
  for (int i = 1; i <= 4; ++i) list_append(&list, &v[i]);
  list_iter_t iter;
  list_iter_init(&iter, &list);
  std::vector<int> seen;
  while (void* data = list_iter_next(&iter)) {
    int value = *static_cast<int*>(data);
    seen.push_back(value);
    // Removes the head and later a middle node, the two ways the cursor can step back: to null and
    // to node 2.
    if (value == 1 || value == 3) {
      EXPECT_EQ(list_iter_remove(&iter), data);
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(contents(&list), (std::vector<int>{2, 4}));
  EXPECT_EQ(list_last(&list), &v[4]);

  // Removing the last node ends the walk.
  list_iter_reset(&iter);
  list_iter_next(&iter);
  // The second step reaches 4, the tail of the remaining 2 4.
  list_iter_next(&iter);
  EXPECT_EQ(list_iter_remove(&iter), &v[4]);
  EXPECT_EQ(list_iter_next(&iter), nullptr);
  EXPECT_EQ(list_last(&list), &v[2]);
}

TEST_F(QbsListTest, IteratorInsertsBeforeAndAfterCurrent) {
  list_append(&list, &v[2]);
  list_append(&list, &v[4]);
  list_iter_t iter;
  list_iter_init(&iter, &list);
  list_iter_next(&iter);                              // at 2
  ASSERT_EQ(list_iter_insert_before(&iter, &v[1]), 0);  // 1 2 4
  // The cursor moves onto the new node, so the next step gives 4 and not 3 again.
  ASSERT_EQ(list_iter_insert_after(&iter, &v[3]), 0);   // current 3
  EXPECT_EQ(list_iter_next(&iter), &v[4]);
  // The cursor was on the tail, so last must follow to the new node.
  ASSERT_EQ(list_iter_insert_after(&iter, &v[5]), 0);   // appended at the end
  EXPECT_EQ(contents(&list), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(list_last(&list), &v[5]);
}

TEST(QbsListOwnership, DestroyAndIterDeleteReleaseThroughReleaseFunction) {
  list_t list;
  list_init(&list);
  for (int i = 0; i < 3; ++i) list_append(&list, new std::string(std::to_string(i)));
  // The strings come from new, so the default release, which calls free, must be replaced before
  // an item is released.
  list.release = [](void* data) { delete static_cast<std::string*>(data); };
  list_iter_t iter;
  list_iter_init(&iter, &list);
  list_iter_next(&iter);
  EXPECT_EQ(list_iter_delete(&iter), 0);
  EXPECT_EQ(list.count, 2u);
  list_destroy(&list);  // the sanitizer reports anything left behind
  EXPECT_EQ(list.count, 0u);

  // With no list attached the call is refused.
  list_iter_t orphan{};
  EXPECT_EQ(list_iter_delete(&orphan), -1);
  // The missing release function is noticed before the cursor is looked at, so it does not matter
  // that the list is empty.
  list.release = nullptr;
  list_iter_init(&iter, &list);
  EXPECT_EQ(list_iter_delete(&iter), -1);
}

}  // namespace
