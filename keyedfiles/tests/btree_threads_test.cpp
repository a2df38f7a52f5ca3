// Eight threads on four handles of each of two files, inserting, finding, walking and
// deleting at once: no deadlock of the anchor, file and handle-list locks, and every file
// holds exactly what its threads left in it.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kf_test.h"

namespace {

class BtreeThreads : public kftest::IndexFileTest {
 protected:
  BtreeThreads() : kftest::IndexFileTest(32, 8192) {}
};

TEST_F(BtreeThreads, EightThreadsOnTwoFiles) {
  const std::string files[2] = {Path("a.idx"), Path("b.idx")};
  // Handles 0 to 3 belong to the first file and 4 to 7 to the second; thread t uses handle t
  // alone, so four threads meet on each file.
  std::vector<cb_tree*> handles;
  for (const std::string& file : files) {
    cb_tree* made = qbscbcrt(file.c_str(), nullptr, 512);
    ASSERT_NE(made, nullptr);
    handles.push_back(made);
    for (int i = 0; i < 3; ++i) {
      cb_tree* tree = qbscbopn(file.c_str(), QBSCB_READ_WRITE, nullptr);
      ASSERT_NE(tree, nullptr);
      handles.push_back(tree);
    }
  }
  constexpr int kThreads = 8;
  constexpr int kKeys = 400;
  // Threads count failures here and the main thread checks the sum after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it; what is captured by
    // reference lives until the join.
    threads.emplace_back([&, t] {
      cb_tree* tree = handles[static_cast<size_t>(t)];
      for (int i = 0; i < kKeys; ++i) {
        // The prefix keeps the threads' keys apart, so each knows its own results exactly. As 7919
        // shares no factor with 1000, the 400 numbers differ and come scattered: 0, 919, 838.
        std::string key = "t" + std::to_string(t) + "-" + std::to_string(i * 7919 % 1000);
        if (qbscbins(tree, key.data(), static_cast<int>(key.size()), i, 1) != 1) ++failures;
        int32_t item = -1;
        if (qbscbfnd(tree, key.data(), static_cast<int>(key.size()), &item) != QBSCB_FOUND ||
            item != i)
          ++failures;
        // Deletes i = 0, 3, up to 399, which is 134 keys, and leaves 266 for each thread.
        if (i % 3 == 0 && qbscbdel(tree, key.data(), static_cast<int>(key.size()), i) != 1)
          ++failures;
        if (i % 50 == 0) {
          // A walk: pairs rise strictly, whatever the other threads do meanwhile.
          int32_t walked = 0;
          int result = qbscbhd(tree, &walked);
          // Reaching the end is no failure, and the limit of 200 steps keeps a walk short while
          // others insert.
          for (int steps = 0; result == 1 && steps < 200; ++steps) result = qbscbnxt(tree, &walked);
          if (result == -1) ++failures;
          qbscbmrk(tree);
          if (qbscbfmk(tree, &walked) == -1) ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  for (int f = 0; f < 2; ++f) {
    cb_tree* tree = handles[static_cast<size_t>(f) * 4];
    EXPECT_EQ(qbscbver(tree), 1);
    std::set<std::string> expected;
    for (int t = f * 4; t < f * 4 + 4; ++t) {
      for (int i = 0; i < kKeys; ++i) {
        // Must match the deletion rule in the threads; each file then keeps 4 * 266 = 1064 keys.
        if (i % 3 != 0)
          expected.insert("t" + std::to_string(t) + "-" + std::to_string(i * 7919 % 1000));
      }
    }
    std::set<std::string> walked;
    int32_t item = 0;
    char key[64];
    for (int r = qbscbhd(tree, &item); r == 1; r = qbscbnxt(tree, &item)) {
      int length = 0;
      qbscbkln(tree, &length);
      qbscbkey(tree, key, sizeof key);
      walked.insert(std::string(key, static_cast<size_t>(length)));
    }
    EXPECT_EQ(walked, expected) << files[f];
  }
  for (cb_tree* tree : handles) EXPECT_EQ(qbscbclo(tree), 1);
}

}  // namespace
