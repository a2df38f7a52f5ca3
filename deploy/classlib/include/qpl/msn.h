// Managed system names as requests carry them, and the agent instance names they hold.
#pragma once

#include <string>

#include "qpl/string.h"

namespace QPL {

// Parts of [A-Za-z0-9_.-] joined by colons, no part empty but the last, at most 255
// characters: what may go into a file name or command line at all.
bool IsSafeMsn(const std::string& msn);

// The suite's instance-name rule (qfn::IsInstanceName) for a wide name: what may follow
// "_" in the file names of an agent instance.
bool IsInstanceName(const String& instance);

}  // namespace QPL
