// The command line of the bulk commands: -t, -n, -l, -p, -d, -f and (export only) -c.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qcl::bulk {

struct BulkOptions {
  std::optional<std::string> path, list;
  std::vector<std::string> types, names;
  bool distribution = false, force = false, encipher = false;
  // A second -t or -n: its words are passed over, and the run ends.
  bool repeatedType = false, repeatedNames = false;
};

// The words from index 2 on (the driver's two never name an option), compared without
// regard to case. The lists of -t and -n end at a word beginning with "-"; the words after
// -p and -l may begin with one. listLong is the long form of -l; -c counts only with
// cipher.
BulkOptions ReadBulkOptions(int argc, char** argv, const char* listLong, bool cipher);

}  // namespace qcl::bulk
