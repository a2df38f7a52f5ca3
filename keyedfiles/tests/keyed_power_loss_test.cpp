// Power losses of a keyed file under partial write-back (keyed_power_loss.h): fifteen
// seeds of two hundred losses, with a flush after each change and with a flush after every
// seven changes. Every reopen opens the file for writing, every change answered done is
// there, and no record holds bytes no change wrote whole.
#include "keyed_power_loss.h"

namespace {

using namespace kftest;

class KeyedFilePartialWriteBack : public KeyedPowerLosses,
                                  public ::testing::WithParamInterface<LossPlan> {};

TEST_P(KeyedFilePartialWriteBack, EveryLossLeavesAFileThatOpensWithEveryAnsweredChange) {
  LoseRounds(GetParam());
}

std::vector<LossPlan> Seeds() {
  std::vector<LossPlan> plans;
  for (int flush_every : {0, 7}) {
    for (uint32_t seed = 1; seed <= 15; ++seed) plans.push_back({flush_every, seed});
  }
  return plans;
}

std::string NameOfPlan(const ::testing::TestParamInfo<LossPlan>& info) {
  return (info.param.flush_every == 0 ? std::string("FlushEachChange")
                                      : "FlushEvery" + std::to_string(info.param.flush_every)) +
         "_Seed" + std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeyedFilePartialWriteBack, ::testing::ValuesIn(Seeds()),
                         NameOfPlan);

}  // namespace
