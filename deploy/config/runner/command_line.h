// The translator's command line: the switch, the optional managed system name (MSN) and
// the product code, checked before any of them reaches a file name or a command line.
#pragma once

#include <optional>
#include <string>

#include "qpl/msn.h"

namespace qplrunner {

enum class Mode { kGet, kPut, kRemove, kInstance, kSetMalvo };

inline constexpr int kExitUsage = 1;
inline constexpr int kExitBadMsn = 2;

extern const char kUsageText[];

struct Request {
  Mode mode = Mode::kGet;
  std::string msn;  // empty when none was given
  std::string product;
};

// The first check: 2 to 4 arguments, the first a two-character switch or "-setMalvo".
bool HasSwitchShape(int argc, const char* const* argv);

// The mode's own argument check. Nothing (with *unknown_switch set to the switch letter,
// or 0 for a usage error) when the arguments do not fit; a product code that is not two
// of [a-z0-9] is a usage error too.
std::optional<Request> ReadRequest(int argc, const char* const* argv, char* unknown_switch);

using QPL::IsSafeMsn;

// The instance an MSN names (getInstanceName): the MSN needs a colon that is not its last
// character; with a second colon after the first, the text before the first colon, else
// empty. Nothing for an MSN that breaks that rule or names an instance that is no valid
// instance name.
std::optional<std::string> InstanceOfMsn(const std::string& msn);

}  // namespace qplrunner
