// A text dump of an application of the data model: every record and field in chain order,
// for golden files (fields left at zero or null are left out). Secrets are masked, times that
// change from run to run are shown as "set" or "0", and the test's own directories can be replaced
// by fixed names.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "xdpudp/model.h"

namespace xdpudp::testing {

struct DumpOptions {
  // Fields that hold zero or null are left out unless all_fields is set.
  bool all_fields = false;
  // Each occurrence of first in a text is written as second ("/tmp/x/work" -> "$WORK").
  std::vector<std::pair<std::string, std::string>> replace;
};

std::string DumpApplication(DP_Anchor* anchor, const ApplicationEntry* application,
                            const DumpOptions& options = {});
// Every application of the anchor, in chain order.
std::string DumpApplications(DP_Anchor* anchor, const DumpOptions& options = {});

}  // namespace xdpudp::testing
