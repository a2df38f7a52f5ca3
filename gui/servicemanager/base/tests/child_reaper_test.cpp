// Children handed to the reaper leave no zombie: one that ended before it was handed over,
// one that ends long after, and many at once; a process that is no child is let go.
#include "svcbase/child_reaper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "qtest/zombie_children.h"

namespace {

using std::chrono::milliseconds;

// A child that ends after the delay.
pid_t Child(milliseconds delay) {
  pid_t pid = fork();
  if (pid == 0) {
    if (delay.count() > 0) usleep(static_cast<useconds_t>(delay.count() * 1000));
    _exit(0);
  }
  return pid;
}

TEST(ChildReaper, ChildrenHandedOverAreReapedAsTheyEnd) {
  ASSERT_TRUE(qtest::ZombieChildren().empty());
  svcbase::ChildReaper reaper;
  const pid_t ended = Child(milliseconds(0));
  ASSERT_GT(ended, 0);
  while (qtest::ZombieChildren().empty()) std::this_thread::sleep_for(milliseconds(5));
  reaper.Add(ended);
  EXPECT_TRUE(qtest::GoneWithin({ended}, milliseconds(10000))) << "an ended child";

  const pid_t later = Child(milliseconds(700));
  ASSERT_GT(later, 0);
  reaper.Add(later);
  EXPECT_TRUE(qtest::GoneWithin({later}, milliseconds(10000))) << "a child ending later";

  std::vector<pid_t> many;
  for (int i = 0; i < 50; ++i) many.push_back(Child(milliseconds(i * 10)));
  for (pid_t pid : many) reaper.Add(pid);
  EXPECT_TRUE(qtest::GoneWithin(many, milliseconds(10000))) << "fifty children";

  // Not a child of this process: nothing to reap, and the reaper goes on.
  reaper.Add(getppid());
  const pid_t last = Child(milliseconds(0));
  reaper.Add(last);
  EXPECT_TRUE(qtest::GoneWithin({last}, milliseconds(10000))) << "after a stranger";
  EXPECT_TRUE(qtest::ZombieChildren().empty());
}

// The program's reaper is the one ReapWhenEnded hands children to.
TEST(ChildReaper, TheProgramsReaperTakesChildren) {
  const pid_t pid = Child(milliseconds(0));
  ASSERT_GT(pid, 0);
  svcbase::ReapWhenEnded(pid);
  EXPECT_TRUE(qtest::GoneWithin({pid}, milliseconds(10000)));
}

}  // namespace
