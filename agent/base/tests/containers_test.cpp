// Memory pool, linked list with deferred removal, and the ordered array.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qgn/containers.h"

namespace {

// Checks the containers with small integers dressed up as pointers, which the lists store and
// compare but the tests do not dereference. Walk reads a list through an iterator, and Record,
// given to a list as its release routine, logs values in g_freed in the order they are let go. The
// central rule is that an open iterator holds back releases: removed entries disappear from counts
// and searches at once but are released when the iterator closes. That is why several tests put
// the iterator in an inner block.
void* V(intptr_t n) { return reinterpret_cast<void*>(n); }

// A null from Next ends the walk, so the values put on a list here must not be 0.
std::vector<intptr_t> Walk(LinkedList* list) {
  std::vector<intptr_t> values;
  LinkedListIter iter(list);
  while (void* v = iter.Next()) values.push_back(reinterpret_cast<intptr_t>(v));
  return values;
}

// Shared by the tests, so each one that checks it clears it first.
std::vector<intptr_t> g_freed;
void Record(void* value) { g_freed.push_back(reinterpret_cast<intptr_t>(value)); }

TEST(MemPool, RoundsGrowsAndReusesTheLastReleased) {
  // A size of 10 is rounded up to 12, and three blocks make one piece, so the fourth allocation
  // has to lie outside the 36 bytes that start at a.
  MemPool pool(10, 3);
  EXPECT_EQ(pool.BlockSize(), 12u);
  auto* a = static_cast<char*>(pool.alloc());
  auto* b = static_cast<char*>(pool.alloc());
  auto* c = static_cast<char*>(pool.alloc());
  EXPECT_EQ(b - a, 12);
  EXPECT_EQ(c - b, 12);
  auto* d = static_cast<char*>(pool.alloc());  // a second piece
  EXPECT_TRUE(d < a || d >= c + 12);
  pool.unalloc(b);
  EXPECT_EQ(pool.alloc(), b);
}

TEST(LinkedList, AddAppendRemoveAndFind) {
  g_freed.clear();
  LinkedList list(Record);
  EXPECT_EQ(list.First(), nullptr);
  list.AppendEntry(V(2));
  list.AppendEntry(V(3));
  list.AddEntry(V(1));
  EXPECT_EQ(Walk(&list), (std::vector<intptr_t>{1, 2, 3}));
  EXPECT_EQ(list.NumEntries(), 3);
  EXPECT_EQ(list.OnList(V(2)), 1);
  EXPECT_EQ(list.RemoveEntry(V(2)), 0);
  // Status 2 reports a value that is not on the list, and the release routine does not run a
  // second time.
  EXPECT_EQ(list.RemoveEntry(V(2)), 2);
  EXPECT_EQ(g_freed, std::vector<intptr_t>{2});
  EXPECT_EQ(list.RemoveFirst(), V(1));
  EXPECT_EQ(list.RemoveFirst(), V(3));
  EXPECT_EQ(list.RemoveFirst(), nullptr);
  EXPECT_EQ(list.NumEntries(), 0);
}

TEST(LinkedList, RemovalWhileIteratingIsDeferred) {
  g_freed.clear();
  LinkedList list(Record);
  for (intptr_t v = 1; v <= 4; ++v) list.AppendEntry(V(v));
  {
    LinkedListIter iter(&list);
    EXPECT_EQ(iter.Next(), V(1));
    EXPECT_EQ(iter.Next(), V(2));
    // Removing the element the iterator stands on, and one ahead of it.
    EXPECT_EQ(iter.Remove(), 0);
    EXPECT_EQ(iter.Removed(), 1);
    EXPECT_EQ(list.RemoveEntry(V(3)), 0);
    // Gone for every search and count at once...
    EXPECT_EQ(list.NumEntries(), 2);
    EXPECT_EQ(list.OnList(V(3)), 0);
    EXPECT_EQ(list.RemoveEntry(V(3)), 2);
    // ...but not yet released.
    EXPECT_TRUE(g_freed.empty());
    // The pass goes on from the removed 2, steps over the marked 3 and reaches 4; the marked
    // entries still link the list together.
    EXPECT_EQ(iter.Next(), V(4));
    EXPECT_EQ(iter.Next(), nullptr);
    // After the end a new pass starts from the head.
    EXPECT_EQ(iter.Next(), V(1));
  }
  EXPECT_EQ(g_freed, (std::vector<intptr_t>{2, 3}));
  EXPECT_EQ(Walk(&list), (std::vector<intptr_t>{1, 4}));
}

TEST(LinkedList, EntriesAddedDuringAPassComeAtItsEnd) {
  LinkedList list(nullptr, nullptr);  // no lock at all
  list.AppendEntry(V(1));
  list.AppendEntry(V(2));
  LinkedListIter iter(&list);
  EXPECT_EQ(iter.Next(), V(1));
  list.AddEntry(V(10));
  list.AppendEntry(V(20));
  std::vector<intptr_t> rest;
  while (void* v = iter.Next()) rest.push_back(reinterpret_cast<intptr_t>(v));
  EXPECT_EQ(rest, (std::vector<intptr_t>{2, 20, 10}));  // 20 went in before the new head 10
}

TEST(LinkedList, RemoveFirstSkipsMarkedEntries) {
  LinkedList list;
  list.AppendEntry(V(1));
  list.AppendEntry(V(2));
  // The open iterator keeps the removed 1 in the list as a marked entry, the case RemoveFirst has
  // to step over.
  LinkedListIter iter(&list);
  list.RemoveEntry(V(1));
  EXPECT_EQ(list.RemoveFirst(), V(2));
  EXPECT_EQ(list.RemoveFirst(), nullptr);
  EXPECT_EQ(iter.Next(), nullptr);
}

TEST(LinkedList, EmptyListAndIteratorWithoutCurrent) {
  LinkedList list;
  LinkedListIter iter(&list);
  EXPECT_EQ(iter.Next(), nullptr);
  EXPECT_EQ(iter.Current(), nullptr);
  EXPECT_EQ(iter.Remove(), 2);
  EXPECT_EQ(iter.Removed(), 0);
}

TEST(LinkedList, ClearWithAnOpenIteratorReleasesAtClose) {
  g_freed.clear();
  // On the heap, so that the iterator is closed and the releases are checked before the list
  // itself is deleted.
  auto* list = new LinkedList(Record);
  for (intptr_t v = 1; v <= 3; ++v) list->AppendEntry(V(v));
  {
    LinkedListIter iter(list);
    iter.Next();
    list->Clear();
    EXPECT_EQ(list->NumEntries(), 0);
    EXPECT_TRUE(g_freed.empty());
  }
  EXPECT_EQ(g_freed.size(), 3u);
  delete list;
}

// One thread walks and removes while others add and remove: nothing is released under
// an open iterator (the sanitizers watch), and every value ends up freed exactly once.
TEST(LinkedList, ConcurrentWalkersAndRemovers) {
  // Static, so that the release lambda can use it without a capture.
  static std::atomic<int> freed{0};
  freed = 0;
  LinkedList list([](void*) { ++freed; });
  constexpr int kPerThread = 3000;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (intptr_t n = 1; n <= kPerThread; ++n) {
        // The threads use separate ranges, 1 to 3000 and 100001 to 103000, so no value occurs
        // twice and a removal cannot hit the other thread's entry.
        intptr_t value = t * 100000 + n;
        list.AppendEntry(V(value));
        if (n % 2 == 0) list.RemoveEntry(V(value - 1));
      }
    });
  }
  std::thread walker([&] {
    while (!done) {
      LinkedListIter iter(&list);
      int seen = 0;
      while (void* v = iter.Next()) {
        if (reinterpret_cast<intptr_t>(v) % 7 == 0) iter.Remove();
        ++seen;
      }
    }
  });
  for (auto& t : threads) t.join();
  done = true;
  walker.join();
  int left = list.NumEntries();
  list.Clear();
  EXPECT_EQ(freed.load(), 2 * kPerThread);
  // Each thread removes its 1500 odd-numbered values unless the walker got there first, so at most
  // 3000 of the 6000 remain.
  EXPECT_LE(left, kPerThread);
}

TEST(OrderedArray, KeepsKeysSortedAndGrowsByItsStep) {
  OrderedArray array(Vexo_strcmp, 5);
  char keys[][4] = {"b", "a", "c", "e", "d", "f"};
  unsigned long mark = array.Mark();
  // Taken by reference, because the array stores the pointers it is given and these must point
  // into keys.
  for (auto& key : keys) {
    EXPECT_EQ(array.AddEntry(key, key), 0);
    EXPECT_NE(array.Mark(), mark);
    mark = array.Mark();
  }
  // The sixth entry exceeds the first step of 5, so the capacity grows to 10.
  EXPECT_EQ(array.Capacity(), 10);
  ASSERT_EQ(array.Count(), 6);
  std::string order;
  for (int i = 0; i < array.Count(); ++i) order += static_cast<char*>(array[i]);
  EXPECT_EQ(order, "abcdef");
  EXPECT_EQ(array[0], keys[1]);
  char a[] = "a";
  char other[] = "other";
  // An equal key is refused with 3 and the first value stays. Keys are compared by text, so this
  // separate copy of "a" finds keys[1].
  EXPECT_EQ(array.AddEntry(a, other), 3);
  EXPECT_EQ(array.FindEntry(a), keys[1]);
  char absent[] = "zz";
  EXPECT_EQ(array.FindEntry(absent), nullptr);
  EXPECT_EQ(array.RemoveEntry(absent), 2);
  mark = array.Mark();
  char last[] = "f";
  EXPECT_EQ(array.RemoveEntry(last), 0);
  EXPECT_NE(array.Mark(), mark);
  EXPECT_EQ(array.RemoveEntry(a), 0);
  order.clear();
  for (int i = 0; i < array.Count(); ++i) order += static_cast<char*>(array[i]);
  EXPECT_EQ(order, "bcde");
}

}  // namespace
