// Scheduling groups on made-up times: alignment of commensurate intervals, missed periods,
// a clock set back, the global interval, removal, and the snapshot's item list.
#include "src/sample_schedule.h"

#include <gtest/gtest.h>

#include <map>

#include "src/counter_types.h"
#include "tests/perf_fixture.h"

namespace qwdc {
namespace {

// Checks the scheduling of samples without threads or a real clock, by passing made-up millisecond
// times to each call. Place puts a sample into the group for its interval, ComputeWait tells how
// long to sleep, and CollectDue returns the samples that are due and moves their groups on.
// SnapshotItems then turns the due samples into the list of objects to query. The schedule works
// with plain pointers, so the tests own the samples.
constexpr int64_t kStart = 1000000000;

// Builds a sample with a minimal one-column description. An interval of 0 makes it follow the
// schedule's global interval.
std::unique_ptr<CSample> SampleEvery(uint32_t seconds) {
  auto sample = std::make_unique<CSample>(0);
  const char* texts[8] = {"1 0 1 Widget(0)", "4 4", "0", "1", "5"};
  EXPECT_EQ(sample->ProcessRawSampleDescription(texts), S_OK);
  sample->setInterval(seconds);
  return sample;
}

// Runs the schedule as the sampler does, from start for the given time: each wake's
// collected samples.
std::vector<std::vector<CSample*>> RunSchedule(SampleSchedule* schedule, int64_t* now,
                                               int64_t until) {
  std::vector<std::vector<CSample*>> wakes;
  while (*now < until) {
    int64_t wait = schedule->ComputeWait(*now, false);
    // Stop here, since the marker means that no group is waiting and is not a time to add to the
    // clock.
    if (wait == SampleSchedule::kUnlimited) break;
    *now += wait;
    // The clock has already moved to the next due time, so on return it may stand past the limit.
    // Tests that place more samples afterwards do so at that later time.
    if (*now >= until) break;
    auto due = schedule->CollectDue(*now);
    if (!due.empty()) wakes.push_back(due);
  }
  return wakes;
}

bool Has(const std::vector<CSample*>& samples, CSample* sample) {
  return std::find(samples.begin(), samples.end(), sample) != samples.end();
}

TEST(SampleSchedule, TenAndThirtySecondsShareEveryThirdSnapshot) {
  SampleSchedule schedule(60000);
  auto ten = SampleEvery(10);
  auto thirty = SampleEvery(30);
  int64_t now = kStart;
  schedule.Place(ten.get(), now);
  schedule.Place(thirty.get(), now + 3000);
  ASSERT_EQ(schedule.groups().size(), 2u);
  // The 30-second sample arrives 3 seconds later but takes over the due time of the 10-second
  // group, so that one snapshot can serve both.
  EXPECT_EQ(schedule.groups()[1].due, schedule.groups()[0].due);
  auto wakes = RunSchedule(&schedule, &now, kStart + 95000);
  // Wakes fall at 0, 10 and so on up to 90 seconds, which makes ten; the 30-second sample joins at
  // 0, 30, 60 and 90.
  ASSERT_EQ(wakes.size(), 10u);
  for (size_t i = 0; i < wakes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Has(wakes[i], ten.get()));
    EXPECT_EQ(Has(wakes[i], thirty.get()), i % 3 == 0);
  }
}

TEST(SampleSchedule, AlignmentPrefersTheSmallestLargerMultipleAndElseADivisor) {
  SampleSchedule schedule(60000);
  auto ninety = SampleEvery(90);
  auto fifteen = SampleEvery(15);
  auto fortyFive = SampleEvery(45);
  auto seven = SampleEvery(7);
  auto five = SampleEvery(5);
  auto twenty = SampleEvery(20);
  int64_t now = kStart;
  schedule.Place(ninety.get(), now);
  schedule.Place(fifteen.get(), now);
  RunSchedule(&schedule, &now, kStart + 20000);  // the 15-s group is now due 30 s after the start
  schedule.Place(fortyFive.get(), now);
  std::map<int64_t, int64_t> due;
  for (const auto& group : schedule.groups()) due[group.intervalMs] = group.due;
  EXPECT_EQ(due[15000], kStart + 30000);
  // 45 divides 90 and is itself a multiple of 15. The larger interval wins, so the group waits for
  // 90 s and doesn't join the 15-second group at 30 s.
  EXPECT_EQ(due[45000], due[90000]);
  EXPECT_EQ(due[90000], kStart + 90000);

  SampleSchedule other(60000);
  now = kStart;
  other.Place(five.get(), now);
  other.Place(twenty.get(), now);
  RunSchedule(&other, &now, kStart + 2000);
  // 7 neither divides 5 or 20 nor is a multiple of them, so there is nothing to align with and the
  // group is due at once.
  other.Place(seven.get(), now);
  for (const auto& group : other.groups())
    if (group.intervalMs == 7000) EXPECT_EQ(group.due, now);
  EXPECT_EQ(other.ComputeWait(now, false), 0);
  EXPECT_TRUE(Has(other.CollectDue(now), seven.get()));
}

TEST(SampleSchedule, AClockSetBackKeepsTheDistances) {
  SampleSchedule schedule(60000);
  auto ten = SampleEvery(10);
  int64_t now = kStart;
  schedule.Place(ten.get(), now);
  ASSERT_EQ(schedule.ComputeWait(now, false), 0);
  ASSERT_EQ(schedule.CollectDue(now).size(), 1u);
  // This look also records the time, which is what lets the schedule notice a clock that goes
  // backwards. The group is due at 10 s and seen at 2 s, so 8 s remain.
  EXPECT_EQ(schedule.ComputeWait(now + 2000, false), 8000);
  // Set back an hour a second later: the group is as far off as it was at the last look.
  now = now + 3000 - 3600000;
  EXPECT_EQ(schedule.ComputeWait(now, false), 8000);
  EXPECT_TRUE(schedule.CollectDue(now + 7000).empty());
  EXPECT_EQ(schedule.CollectDue(now + 8000).size(), 1u);
}

TEST(SampleSchedule, ASlowSnapshotSkipsTheMissedPeriods) {
  SampleSchedule schedule(60000);
  auto ten = SampleEvery(10);
  int64_t now = kStart;
  schedule.Place(ten.get(), now);
  schedule.ComputeWait(now, false);
  ASSERT_EQ(schedule.CollectDue(now).size(), 1u);
  now += 35000;  // the snapshot took three and a half periods
  EXPECT_EQ(schedule.ComputeWait(now, false), 0);
  // Due at 10 s and looked at after 35 s, the group is collected once, not once for each missed
  // period. The next due time stays on the old grid, 40 s rather than 45 s, so 5 s remain.
  EXPECT_EQ(schedule.CollectDue(now).size(), 1u);
  EXPECT_EQ(schedule.groups()[0].due, kStart + 40000);
  EXPECT_EQ(schedule.ComputeWait(now, false), 5000);
}

TEST(SampleSchedule, GlobalIntervalMovesItsGroupAndIntervalsChange) {
  SampleSchedule schedule(60000);
  auto global = SampleEvery(0);
  auto ten = SampleEvery(10);
  int64_t now = kStart;
  schedule.Place(global.get(), now);
  schedule.Place(ten.get(), now + 1000);
  ASSERT_EQ(schedule.groups().size(), 2u);
  // The 10-second group comes first although it was placed second, ahead of the global one at 60
  // s.
  EXPECT_FALSE(schedule.groups()[0].global);
  schedule.ChangeGlobalInterval(5000, now + 2000);
  ASSERT_EQ(schedule.groups().size(), 2u);
  EXPECT_TRUE(schedule.groups()[0].global);
  EXPECT_EQ(schedule.groups()[0].intervalMs, 5000);
  // The global group, now at 5 s, is aligned again like a new one and takes the due time of its
  // multiple, 10 s.
  EXPECT_EQ(schedule.groups()[0].due, schedule.groups()[1].due);

  EXPECT_EQ(schedule.ChangeInterval(ten.get(), 0, now), S_OK);
  EXPECT_EQ(ten->interval(), 0u);
  ASSERT_EQ(schedule.groups().size(), 1u);
  // An interval of 0 moves the sample into the global group, and its old group, now empty, is
  // dropped.
  EXPECT_EQ(schedule.groups()[0].live, 2u);

  // Removing a group's last sample deletes the group; a sample never added is in none.
  auto stranger = SampleEvery(10);
  EXPECT_FALSE(schedule.Remove(stranger.get()));
  EXPECT_EQ(schedule.ChangeInterval(stranger.get(), 5, now), E_FAIL);
  EXPECT_TRUE(schedule.Remove(global.get()));
  EXPECT_TRUE(schedule.Remove(ten.get()));
  EXPECT_TRUE(schedule.groups().empty());
  EXPECT_EQ(schedule.ComputeWait(now, false), SampleSchedule::kUnlimited);
}

TEST(SampleSchedule, PausedWaitsWithoutLimit) {
  SampleSchedule schedule(60000);
  auto ten = SampleEvery(10);
  schedule.Place(ten.get(), kStart);
  // The group is due at this very moment, so without the pause the wait would be 0.
  EXPECT_EQ(schedule.ComputeWait(kStart, true), SampleSchedule::kUnlimited);
}

TEST(SnapshotItems, EachObjectIndexOnce) {
  testing::FixtureRegistry registry;
  registry.lastCounter = 10;
  registry.lastHelp = 11;
  registry.names = testing::NamesText({{2, u"Widget"}, {4, u"Gadget"}, {6, u"Gizmo"}});
  CPerfName names(nullptr, registry);
  testing::FixtureBlock block;
  for (uint32_t index : {2, 4, 6}) block.objects.push_back({index, {}, {}});
  registry.answers.push_back({testing::LayBlock(block), 0});
  Perfsnap snap(names, nullptr, 4096, 0, registry);
  ASSERT_TRUE(snap.Snapshot("Global"));
  CPerfObjectList list(names);
  list.Build(snap);
  std::vector<std::unique_ptr<CSample>> samples;
  for (const char* text : {"0 0 1 Gadget(0)", "0 0 1 Widget(0)", "0 0 1 gadget(0)",
                           "0 0 0 Gizmo(0)", "0 0 1 Missing(0)"}) {
    samples.push_back(std::make_unique<CSample>(0));
    const char* texts[8] = {text, "0", "", "", ""};
    ASSERT_EQ(samples.back()->ProcessRawSampleDescription(texts), S_OK);
    // SnapshotItems works with object numbers, so the names must be resolved first, against a list
    // already built from a snapshot. Missing has no match and stays unresolved.
    samples.back()->ConvertNamesToNumbers(list, names);
  }
  std::vector<CSample*> due;
  for (auto& sample : samples) due.push_back(sample.get());
  // Indexes appear in the order of the samples, each once: Gadget is 4, Widget is 2, and the
  // lower-case gadget is 4 again and is skipped. Gizmo and Missing add nothing.
  EXPECT_EQ(SnapshotItems(due, false), "4 2");
  EXPECT_EQ(SnapshotItems(due, true), "4 2 Costly");
}

}  // namespace
}  // namespace qwdc
