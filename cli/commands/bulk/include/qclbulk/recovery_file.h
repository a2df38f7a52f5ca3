// What an import keeps of an object it replaces, so that no stop between the deletion of
// the old object and the insert of the new one loses it: the rows the hub held, written to
// a file beside the bulk tree before the first deletion and removed once the new object is
// in (or the old one is back). A run that finds the file puts the object back first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qclbulk/bulk_format.h"

namespace qcl::bulk {

// A row as the hub answered it: its column names and values in order.
struct HubRow {
  std::vector<std::string> columns, values;
};

struct SavedObject {
  std::string name;
  std::optional<HubRow> row;       // the situation, or the policy's description
  std::vector<HubRow> activities;  // a policy's activity rows
  std::string distribution;        // the NODEL values joined by ","
};

// A recovery file is at most this long; a longer one is no file of ours.
inline constexpr size_t kRecoveryFileLimit = 16 * 1024 * 1024;

// "<command>.recovery", in the Bulk directory of the tree.
std::string RecoveryFileName(const char* command);

// The file's text: every value with every character, as character references where XML
// would change or refuse it.
std::string RecoveryText(const char* command, const SavedObject& saved);

// The object of a recovery file's text. 0; 6 for a text that does not parse, is not the
// command's, names no object, or holds a column name that is not a plain name.
int ReadRecoveryText(const char* command, const std::string& text, SavedObject* saved);

}  // namespace qcl::bulk
