// The install information "qvr.ini" a configuration run of an agent or of the monitoring
// server starts with: one writer for both, which makes the file anew, owner-only.
#pragma once

#include <string>

#include "svcbase/method_trace.h"

namespace svcagents {

// The component's "qvr.ini" in the directory, found there without regard to case.
std::string InstallInformationPath(const std::string& directory);
// Replaces "qvr.ini" of the directory with the text, owner-only (0600) through
// qfn::ReplaceFile; false, the old file whole and the failure logged, when it cannot be
// written.
bool WriteInstallInformation(const std::string& directory, const std::string& text,
                             svcbase::MethodTrace* trace);

}  // namespace svcagents
