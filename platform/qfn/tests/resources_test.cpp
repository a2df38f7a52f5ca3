// Resource handles, anchors and aliases.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qfn/anc1.h"
#include "qfn/res1.h"

namespace {

void CountDestruction(void* object) { ++*static_cast<int*>(object); }

// One step of a handle's life and what it must give.
struct Step {
  enum Kind { kUse, kDrop, kDestroy } kind;
  int status;        // expected result
  int destructions;  // destructor runs after the step
};

struct LifeCase {
  const char* name;
  std::vector<Step> steps;
};

class QfnHandleLife : public testing::TestWithParam<LifeCase> {};

TEST_P(QfnHandleLife, DestructorRunsOnceWhenDestroyedAndUnheld) {
  RES1_Class cls;
  ASSERT_EQ(RES1_Register(&cls, CountDestruction, "life", 4), 0);
  int runs = 0;
  RES1_Handle handle = 0;
  ASSERT_EQ(RES1_Create(&handle, cls, 0, &runs), 0);  // one hold for the creator
  EXPECT_NE(handle, 0u);
  int index = 0;
  for (const Step& step : GetParam().steps) {
    void* object = nullptr;
    int status = step.kind == Step::kUse    ? RES1_Use(handle, cls, &object)
                 : step.kind == Step::kDrop ? RES1_Drop(handle)
                                            : RES1_Destroy(handle);
    EXPECT_EQ(status, step.status) << "step " << index;
    if (step.kind == Step::kUse) {
      EXPECT_EQ(object, status == 0 ? &runs : nullptr) << "step " << index;
    }
    EXPECT_EQ(runs, step.destructions) << "step " << index;
    ++index;
  }
}

constexpr int kBad = RES1_STATUS_BADHANDLE;
INSTANTIATE_TEST_SUITE_P(
    Qfn, QfnHandleLife,
    testing::Values(
        LifeCase{"DestroyThenDrop",
                 {{Step::kDestroy, 0, 0}, {Step::kDrop, 0, 1}, {Step::kUse, kBad, 1}}},
        LifeCase{"DropThenDestroy",
                 {{Step::kDrop, 0, 0}, {Step::kDestroy, 0, 1}, {Step::kDestroy, kBad, 1}}},
        // A destroyed handle takes no new use, though a hold left keeps the object.
        LifeCase{
            "NoUseAfterDestroyWhileHeld",
            {{Step::kDestroy, 0, 0}, {Step::kUse, RES1_STATUS_DESTROYED, 0}, {Step::kDrop, 0, 1}}},
        LifeCase{"HoldTakenBeforeDestroyRunsToItsEnd",
                 {{Step::kUse, 0, 0},
                  {Step::kDestroy, 0, 0},
                  {Step::kUse, RES1_STATUS_DESTROYED, 0},
                  {Step::kDrop, 0, 0},
                  {Step::kDrop, 0, 1}}},
        LifeCase{"SecondDestroyDoesNothing",
                 {{Step::kDestroy, 0, 0}, {Step::kDestroy, 0, 0}, {Step::kDrop, 0, 1}}},
        LifeCase{"ExtraHoldsDelayTheEnd",
                 {{Step::kUse, 0, 0},
                  {Step::kUse, 0, 0},
                  {Step::kDestroy, 0, 0},
                  {Step::kDrop, 0, 0},
                  {Step::kDrop, 0, 0},
                  {Step::kDrop, 0, 1},
                  {Step::kDrop, kBad, 1}}},
        LifeCase{"UnheldButAliveStaysUsable",
                 {{Step::kDrop, 0, 0},
                  {Step::kDrop, RES1_STATUS_NOHOLD, 0},
                  {Step::kUse, 0, 0},
                  {Step::kDestroy, 0, 0},
                  {Step::kDrop, 0, 1}}}),
    [](const testing::TestParamInfo<LifeCase>& info) { return info.param.name; });

TEST(QfnHandles, WrongClassAndUnknownHandleAreRefused) {
  RES1_Class one, two;
  ASSERT_EQ(RES1_Register(&one, nullptr, "one", 3), 0);
  ASSERT_EQ(RES1_Register(&two, nullptr, "two", 3), 0);
  EXPECT_NE(one, two);
  int object = 0;
  RES1_Handle handle;
  ASSERT_EQ(RES1_Create(&handle, one, 0, &object), 0);
  void* out = &object;
  EXPECT_EQ(RES1_Use(handle, two, &out), RES1_STATUS_BADHANDLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(RES1_Use(handle + 1000, one, &out), RES1_STATUS_BADHANDLE);
  EXPECT_EQ(RES1_Create(&handle, 9999, 0, &object), RES1_STATUS_BADCLASS);
}

TEST(QfnHandles, HandlesAreNotReusedAfterTheObjectEnds) {
  RES1_Class cls;
  ASSERT_EQ(RES1_Register(&cls, nullptr, "reuse", 5), 0);
  std::set<RES1_Handle> seen;
  for (int i = 0; i < 1000; ++i) {
    RES1_Handle handle;
    ASSERT_EQ(RES1_Create(&handle, cls, 0, nullptr), 0);
    EXPECT_TRUE(seen.insert(handle).second);
    RES1_Destroy(handle);
    RES1_Drop(handle);
  }
}

std::atomic<int> concurrent_destructions{0};
void CountConcurrent(void*) { concurrent_destructions++; }

TEST(QfnHandles, ConcurrentHoldsEndWithOneDestruction) {
  RES1_Class cls;
  ASSERT_EQ(RES1_Register(&cls, CountConcurrent, "concurrent", 10), 0);
  int object = 0;
  RES1_Handle handle;
  ASSERT_EQ(RES1_Create(&handle, cls, 0, &object), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        void* out;
        if (RES1_Use(handle, cls, &out) == 0) RES1_Drop(handle);
        if (t == 0 && i == 1000) RES1_Destroy(handle);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(concurrent_destructions, 0);  // the creator still holds it
  EXPECT_EQ(RES1_Drop(handle), 0);
  EXPECT_EQ(concurrent_destructions, 1);
}

TEST(QfnAnchors, CreatedOnceZeroFilledThenFoundAndForgotten) {
  const char name[] = "QFNTEST1";
  void* first = nullptr;
  ASSERT_EQ(ANC1_LocateCreateAnchor(name, 8, 64, &first), ANC1_STATUS_CREATED);
  EXPECT_EQ(std::memcmp(first, std::string(64, '\0').data(), 64), 0);
  void* second = nullptr;
  EXPECT_EQ(ANC1_LocateCreateAnchor(name, 8, 64, &second), ANC1_STATUS_EXISTED);
  EXPECT_EQ(second, first);
  EXPECT_EQ(ANC1_LocateCreateAnchor(name, 8, 128, &second), ANC1_STATUS_SIZE);
  void* found = nullptr;
  EXPECT_EQ(ANC1_LocateAnchorAddress(name, 8, &found), 0);
  EXPECT_EQ(found, first);
  EXPECT_EQ(ANC1_LocateAnchorAddress("QFNTEST1X", 9, &found), ANC1_STATUS_NOTFOUND);
  EXPECT_EQ(ANC1_LocateAnchorAddress("QFNTEST1", 7, &found),
            ANC1_STATUS_NOTFOUND);  // length counts
  EXPECT_EQ(ANC1_ForgetAnchorAddress(name, 8), 0);
  EXPECT_EQ(ANC1_LocateAnchorAddress(name, 8, &found), ANC1_STATUS_NOTFOUND);
  EXPECT_EQ(ANC1_ForgetAnchorAddress(name, 8), ANC1_STATUS_NOTFOUND);
  EXPECT_EQ(ANC1_LocateCreateAnchor(name, 0, 8, &found), ANC1_STATUS_BADNAME);
}

TEST(QfnAnchors, TheLastTerminateForgetsTheNamesAndKeepsTheBlocks) {
  EXPECT_EQ(ANC1_Terminate(), ANC1_STATUS_NOTFOUND);
  ASSERT_EQ(ANC1_Initialize(), 0);
  ASSERT_EQ(ANC1_Initialize(), 0);
  void* block = nullptr;
  ASSERT_EQ(ANC1_LocateCreateAnchor("QFNTERM", 7, 16, &block), ANC1_STATUS_CREATED);
  uint32_t alias = 0;
  int object = 0;
  ASSERT_EQ(ANC1_ReserveAlias(&alias, &object), 0);
  EXPECT_EQ(ANC1_Terminate(), 0);
  void* found = nullptr;
  EXPECT_EQ(ANC1_LocateAnchorAddress("QFNTERM", 7, &found), 0);
  EXPECT_EQ(ANC1_Terminate(), 0);
  EXPECT_EQ(ANC1_LocateAnchorAddress("QFNTERM", 7, &found), ANC1_STATUS_NOTFOUND);
  std::memset(block, 0xAB, 16);  // still the caller's to use
  void* converted = nullptr;
  EXPECT_EQ(ANC1_ConvertAlias(alias, &converted), 0);
  EXPECT_EQ(converted, &object);
  EXPECT_EQ(ANC1_ReleaseAlias(alias), 0);
  EXPECT_EQ(ANC1_Terminate(), ANC1_STATUS_NOTFOUND);
}

TEST(QfnAnchors, ConcurrentCreatorsShareOneBlock) {
  std::vector<void*> seen(8);
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (ANC1_LocateCreateAnchor("QFNRACE", 7, 16, &seen[i]) == ANC1_STATUS_CREATED) created++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(created, 1);
  for (void* address : seen) EXPECT_EQ(address, seen[0]);
}

TEST(QfnAliases, ReserveConvertRelease) {
  int a = 1, b = 2;
  uint32_t alias_a = 0, alias_b = 0;
  ASSERT_EQ(ANC1_ReserveAlias(&alias_a, &a), 0);
  ASSERT_EQ(ANC1_ReserveAlias(&alias_b, &b), 0);
  EXPECT_NE(alias_a, 0u);
  EXPECT_NE(alias_a, alias_b);
  void* object = nullptr;
  EXPECT_EQ(ANC1_ConvertAlias(alias_b, &object), 0);
  EXPECT_EQ(object, &b);
  EXPECT_EQ(ANC1_ReleaseAlias(alias_b), 0);
  object = &a;
  EXPECT_NE(ANC1_ConvertAlias(alias_b, &object), 0);
  EXPECT_EQ(object, &a);  // unchanged for an unknown alias
  EXPECT_NE(ANC1_ReleaseAlias(alias_b), 0);
  EXPECT_NE(ANC1_ConvertAlias(0, &object), 0);
}

}  // namespace
