// Sampling threads walk one situation's tree while commands merge new values into it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// The samplers and the merger start together (a latch). Each sampler walks its rows and
// goes on until a merge has ended during its walk; the merger merges its rounds and goes on
// while samplers walk; both give up at a deadline. The test fails if a sampler saw no merge
// end while it walked, as it would then show nothing about walks beside merges.
TEST(OverrideStressTest, WalksSeeTheOldOrTheNewValueWhileMergesRun) {
  Parse(Merge(0));
  constexpr int kThreads = 8;
  constexpr int kRows = 10000;
  constexpr int kMerges = 1000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::atomic<int> wrong{0};
  std::atomic<int> merged{0};
  std::atomic<int> walking{kThreads};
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
      for (int i = 0; (i < kRows || merged.load() == before) &&
                      (i % 1024 != 0 || std::chrono::steady_clock::now() < deadline);
           ++i) {
        bool isKeyed = i % 2 == 0;
        int answer = wrapper->CheckForException(request, (isKeyed ? keyed : other).bytes);
        std::string threshold = own->Threshold("VALUE");
        bool right = isKeyed
                         ? (threshold == "100" && answer == 0) || (threshold == "20" && answer == 1)
                         : threshold == "10" && answer == 1;
        if (!right) ++wrong;
      }
      if (merged.load() > before) ++overlapping;
      --walking;
      delete wrapper;
      request->End();
    });
  }
  std::thread merger([&] {
    start.arrive_and_wait();
    for (int round = 1;
         (round <= kMerges || walking.load() > 0) && std::chrono::steady_clock::now() < deadline;
         ++round) {
      Parse(Merge(round % 2000));  // the keys it appends stay a bounded set
      ++merged;
    }
  });
  merger.join();
  for (std::thread& sampler : samplers) sampler.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(overlapping.load(), kThreads) << "samplers that saw no merge end while they walked";
}

}  // namespace
