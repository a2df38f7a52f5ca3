// One "Get and Display Data" run and one save, free of widgets: the logon, the token
// report, the inventory and the file, with the texts the dialog shows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qvrlogin/sys_info.h"

namespace qvrlogin {

inline constexpr const char* kSelectDataText = "ERROR: Select type of data to gather.\r\n";

struct GatherRequest {
  std::string logonId;
  std::string password;  // wiped by the run
  bool user = true, system = true;
};

struct GatherResult {
  std::u16string text;               // the output pane's new text
  std::optional<SysInfo> inventory;  // set when the inventory was gathered
};

// The text of a logon's refusal (an ACF1 status).
std::string LogonFailureText(int status);

GatherResult RunGathering(GatherRequest& request, const UnresolvedHost& unresolved);

// The folder of the running program, from /proc/self/exe; empty with errno when unreadable.
std::string ProgramDirectory();

struct SaveResult {
  int error = 0;       // the store could not be opened; the pane shows its text
  int flushError = 0;  // the sections could not be written
  std::string path;
};

// Writes the inventory's sections into the system-information file of the folder.
SaveResult SaveInventory(const SysInfo& info, const std::string& directory);

}  // namespace qvrlogin
