// The command line of the execute command: the action, its type and detail text, the
// managed systems and the values of the command's inputs.
#pragma once

#include <string>
#include <vector>

#include "qcltask/options.h"

namespace qcl::task {

struct FireOptions {
  Options action;                    // name, type and detail text
  bool hasSystems = false;           // a system option was given
  std::vector<std::string> systems;  // the names after every system option, in order
  bool hasValues = false;            // the values option was given, maybe as the last entry
  std::string values;                // its text
};

// The entries from index 2 on, as ScanOptions reads the name, type and detail text; a
// system option takes the entries after it up to one beginning with '-' and the scan goes
// on after them; the names of several system options are collected together.
FireOptions ScanFireOptions(int argc, char* const* argv);

enum class ValuesCheck { kValid, kNoEqual, kNotValue, kEmpty };

// The values text "value=v1,v2,...": the word before the first '=' any case, the values
// split at every comma (empty ones count).
ValuesCheck SplitValues(const std::string& text, std::vector<std::string>* values);

// Several type code options: the entries after each, up to one beginning with '-',
// collected together in command-line order.
std::vector<std::string> ScanTypeCodes(int argc, char* const* argv, bool* given);

}  // namespace qcl::task
