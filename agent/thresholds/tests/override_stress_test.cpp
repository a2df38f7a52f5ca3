// Sampling threads walk one situation's tree while commands merge new values into it.
#include <gtest/gtest.h>

#include <atomic>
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

TEST(OverrideStressTest, WalksSeeTheOldOrTheNewValueWhileMergesRun) {
  Parse(Merge(0));
  constexpr int kThreads = 8;
  constexpr int kRows = 10000;
  std::atomic<int> wrong{0};
  std::atomic<bool> walking{true};
  std::vector<std::thread> samplers;
  for (int t = 0; t < kThreads; ++t) {
    samplers.emplace_back([&wrong] {
      TestRequest* request = TestRequest::Make("STRESS");
      auto* own = new TextPredicate(limitstest::Thresholds{{"VALUE", "10"}});
      Novem_Predicate* wrapper = QGN_GetPredicate(request, own);
      Row keyed("a", 50);
      Row other("b", 50);
      for (int i = 0; i < kRows; ++i) {
        bool isKeyed = i % 2 == 0;
        int answer = wrapper->CheckForException(request, (isKeyed ? keyed : other).bytes);
        std::string threshold = own->Threshold("VALUE");
        bool right = isKeyed
                         ? (threshold == "100" && answer == 0) || (threshold == "20" && answer == 1)
                         : threshold == "10" && answer == 1;
        if (!right) ++wrong;
      }
      delete wrapper;
      request->End();
    });
  }
  std::thread merger([&walking] {
    for (int round = 1; round <= 1000; ++round) Parse(Merge(round));
    walking = false;
  });
  merger.join();
  for (std::thread& sampler : samplers) sampler.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(walking.load());
}

}  // namespace
