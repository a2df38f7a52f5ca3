// The names of processes in performance data blocks, listing after listing.
#include "src/process_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qpdh {
namespace {

TEST(ProcessNames, AProcessKeepsTheNameItWasFirstGivenForItsLife) {
  using Names = std::vector<std::string>;
  const ListedProcess idle{100, 5, "twin"}, busy{200, 6, "twin"}, other{300, 7, "solo"};
  struct Step {
    const char* what;
    std::vector<ListedProcess> listing;
    Names names;
  } steps[] = {
      {"two of one name: the second is named apart",
       {idle, busy, other},
       {"twin", "twin#200", "solo"}},
      {"the first ends: the second keeps its name", {busy, other}, {"twin#200", "solo"}},
      {"a new one takes the free name", {{150, 8, "twin"}, busy}, {"twin", "twin#200"}},
      {"a process id used again is a new process", {{150, 9, "twin"}, busy}, {"twin", "twin#200"}},
      {"a program run by a process names it anew", {{150, 9, "exec"}, busy}, {"exec", "twin#200"}},
      {"alone, the second is still named apart", {busy}, {"twin#200"}},
  };
  ProcessNames names;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(names.Name(step.listing), step.names);
  }
}

}  // namespace
}  // namespace qpdh
