// A take-action request run as an operating-system command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ActionEntry;
struct DP_Anchor;

// Runs "ActionName ActionParm" as `/bin/sh -c <line>` in a process group of its own and
// waits for it: ActionStatus 0, -n for exit code n, 2 when it could not start. Unless the
// parameter holds '>' (the command then redirects its own output), the command's
// standard output comes back through a pipe as ActionResult: non-empty lines joined with
// ';', at most QAVP_ACTION_RESULT_SIZE characters, "..." where the rest was cut. A stop of
// the entry's provider ends the command.
void QAVP_RunActionCommand(ActionEntry* entry);

namespace xdpudp {

// The result text of a command's output as the action result gives it, for the size.
class ActionResultBuilder {
 public:
  explicit ActionResultBuilder(int32_t resultSize);
  // Takes more output; false once the result is full (the rest is not needed).
  bool Add(std::string_view output);
  // The result, with the pending last line taken.
  std::string Finish();

 private:
  bool TakeLine(std::string line);
  int32_t resultSize_;
  std::string result_;
  std::string line_;
  bool full_ = false;
};

// The result size the setting gives (read once per process).
int32_t ActionResultSize();

}  // namespace xdpudp
