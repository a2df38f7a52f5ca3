// What an import keeps of an object it replaces, so that no stop between the deletion of
// the old object and the insert of the new one loses it: the rows the hub held and the hub
// they came from, written to a file of the object's own beside the bulk tree before the
// first deletion and removed once the new object is in (or the old one is back). A run
// that finds such a file puts the object back first, on that hub only.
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
  std::string hub, user;           // the hub's address ("http://host:port") and the user
  std::optional<HubRow> row;       // the situation, or the policy's description
  std::vector<HubRow> activities;  // a policy's activity rows
  std::string distribution;        // the NODEL values joined by ","
};

// A recovery file is at most this long; a longer one is no file of ours.
inline constexpr size_t kRecoveryFileLimit = 16 * 1024 * 1024;

// "<command>.<object>.recovery", in the Bulk directory of the tree: the object's name with
// every byte but letters, digits, "_" and "-" written "%XX", so that every object has a
// file of its own and no name leaves the directory.
std::string RecoveryFileName(const char* command, const std::string& object);
// Whether a file name of the Bulk directory is one of the command's recovery files: one of
// RecoveryFileName's, or the "<command>.recovery" of earlier releases.
bool IsRecoveryFileName(const char* command, const std::string& fileName);

// The file's text: every value with every character, as character references where XML
// would change or refuse it.
std::string RecoveryText(const char* command, const SavedObject& saved);

// The object of a recovery file's text. 0; 6 for a text that does not parse, is not the
// command's, names no object or no hub, or holds a column name that is not a plain name.
int ReadRecoveryText(const char* command, const std::string& text, SavedObject* saved);

}  // namespace qcl::bulk
