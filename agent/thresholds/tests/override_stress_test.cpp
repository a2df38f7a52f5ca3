// Sampling threads walk one situation's tree while commands merge new values into it.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "qgnlimits/thresholds.h"
#include "test_request.h"

using limitstest::Row;
using limitstest::TestRequest;
using limitstest::TextPredicate;

namespace {

using limitstest::Parse;

// The key's threshold, with every tenth merge a new key appended beside it.
std::string Merge(int round) {
  std::string value = round % 2 == 0 ? "100" : "20";
  std::string text =
      "<situation name=\"STRESS\"><key column=\"NAME\" value=\"a\"><threshold "
      "column=\"VALUE\" value=\"" +
      value + "\"/></key>";
  if (round % 10 == 0) {
    text += "<key column=\"NAME\" value=\"k" + std::to_string(round) +
            "\"><threshold column=\"VALUE\" value=\"1\"/></key>";
  }
  return text + "</situation>";
}

// The samplers and the merger start together (a latch), and each sampler notes how many
// merges had ended when it began and when it was done: the test fails if no merge ended
// while some sampler walked, as it would then show nothing about walks beside merges.
TEST(OverrideStressTest, WalksSeeTheOldOrTheNewValueWhileMergesRun) {
  Parse(Merge(0));
  constexpr int kThreads = 8;
  constexpr int kRows = 10000;
  constexpr int kMerges = 1000;
  std::atomic<int> wrong{0};
  std::atomic<int> merged{0};
  std::atomic<int> overlapping{0};  // samplers during whose walk merges ended
  std::latch start(kThreads + 1);
  std::vector<std::thread> samplers;
  for (int t = 0; t < kThreads; ++t) {
    samplers.emplace_back([&] {
      TestRequest* request = TestRequest::Make("STRESS");
      auto* own = new TextPredicate(limitstest::Thresholds{{"VALUE", "10"}});
      Novem_Predicate* wrapper = QGN_GetPredicate(request, own);
      Row keyed("a", 50);
      Row other("b", 50);
      start.arrive_and_wait();
      const int before = merged.load();
      for (int i = 0; i < kRows; ++i) {
        bool isKeyed = i % 2 == 0;
        int answer = wrapper->CheckForException(request, (isKeyed ? keyed : other).bytes);
        std::string threshold = own->Threshold("VALUE");
        bool right = isKeyed
                         ? (threshold == "100" && answer == 0) || (threshold == "20" && answer == 1)
                         : threshold == "10" && answer == 1;
        if (!right) ++wrong;
      }
      if (merged.load() > before) ++overlapping;
      delete wrapper;
      request->End();
    });
  }
  std::thread merger([&] {
    start.arrive_and_wait();
    for (int round = 1; round <= kMerges; ++round) {
      Parse(Merge(round));
      ++merged;
    }
  });
  merger.join();
  for (std::thread& sampler : samplers) sampler.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(overlapping.load(), 0) << "no merge ended while a sampler walked";
}

}  // namespace
