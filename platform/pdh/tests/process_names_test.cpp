// The names of processes in performance data blocks, listing after listing.
#include "src/process_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qpdh {
namespace {

using Names = std::vector<std::string>;

Names NamesOf(const std::vector<NamedProcess>& named) {
  Names names;
  for (const NamedProcess& one : named) names.push_back(one.name);
  return names;
}

struct Step {
  const char* what;
  std::vector<ListedProcess> listing;
  Names names;
};

void RunSteps(const std::vector<Step>& steps) {
  ProcessNames names;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(NamesOf(names.Name(step.listing)), step.names);
  }
}

TEST(ProcessNames, AProcessKeepsTheNameItWasFirstGivenForItsLife) {
  const ListedProcess idle{100, 5, "twin"}, busy{200, 6, "twin"}, other{300, 7, "solo"};
  RunSteps({
      {"two of one name: the second is named apart",
       {idle, busy, other},
       {"twin", "twin#200", "solo"}},
      {"the first ends: the second keeps its name", {busy, other}, {"twin#200", "solo"}},
      {"a new one takes the free name", {{150, 8, "twin"}, busy}, {"twin", "twin#200"}},
      {"a process id used again is a new process", {{150, 9, "twin"}, busy}, {"twin", "twin#200"}},
      {"a program run by a process names it anew", {{150, 9, "exec"}, busy}, {"exec", "twin#200"}},
      {"alone, the second is still named apart", {busy}, {"twin#200"}},
  });
}

// A process that names itself like another one's numbered name never gets that name: not
// while the other lives, not once it is gone, not when both are met for the first time.
TEST(ProcessNames, ANumberedNameGoesToTheProcessOfThatIdOnly) {
  const ListedProcess idle{100, 5, "twin"}, busy{200, 6, "twin"};
  const ListedProcess renamed{150, 9, "twin#200"}, early{50, 9, "twin#200"};
  RunSteps({
      {"both met at once, the impostor first",
       {early, idle, busy},
       {"twin#200#50", "twin", "twin#200"}},
      {"renamed while the other lives",
       {idle, busy, renamed},
       {"twin", "twin#200", "twin#200#150"}},
      {"the other ends", {idle, renamed}, {"twin", "twin#200#150"}},
  });
  RunSteps({
      {"the other alone", {idle, busy}, {"twin", "twin#200"}},
      {"it ends as the impostor comes", {idle, renamed}, {"twin", "twin#200#150"}},
      {"a process of its own id and name", {idle, {200, 10, "twin#200"}}, {"twin", "twin#200"}},
  });
}

// A name that passes from a process that ended to a new one carries on the counts it
// showed, so that a reader that keeps the name's last values reads the new one's own
// rate; a name that was free in the last listing carries nothing.
TEST(ProcessNames, ANameTakenOverCarriesOnItsCounts) {
  ProcessNames names;
  const ProcessTotals old{500, 100, 9000};
  auto carried = [&](const std::vector<ListedProcess>& listing, size_t at) {
    return names.Name(listing)[at].carried;
  };
  EXPECT_EQ(carried({{100, 5, "daemon", old}}, 0).user_ticks, 0u);
  // The program starts again under its name: its counts go on from the old ones.
  ProcessTotals now = carried({{300, 8, "daemon", {2, 1, 5}}}, 0);
  EXPECT_EQ(now.user_ticks, 500u);
  EXPECT_EQ(now.system_ticks, 100u);
  EXPECT_EQ(now.faults, 9000u);
  // It keeps the carried counts; the name shows 500 + 7 user ticks now.
  now = carried({{300, 8, "daemon", {7, 1, 5}}}, 0);
  EXPECT_EQ(now.user_ticks, 500u);
  // Started again once more: the counts go on from what the name showed last.
  now = carried({{400, 9, "daemon", {1, 1, 1}}}, 0);
  EXPECT_EQ(now.user_ticks, 507u);
  EXPECT_EQ(now.system_ticks, 101u);
  EXPECT_EQ(now.faults, 9005u);
  // Free in one listing, taken in the next: the reader started afresh, nothing is carried.
  names.Name({});
  EXPECT_EQ(carried({{500, 10, "daemon", {1, 1, 1}}}, 0).user_ticks, 0u);
}

}  // namespace
}  // namespace qpdh
