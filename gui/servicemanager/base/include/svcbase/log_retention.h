// Old service manager logs removed at start-up: those older than svcpanelmaxdays days
// (default 7), and of the newer ones all but the newest svcpanelmaxfiles (default 10). A
// setting that is not a number counts as 0.
#pragma once

#include <ctime>
#include <string>

namespace svcbase {

// now is the current time (tests give their own).
void PruneLogFiles(const std::string& directory, std::time_t now = std::time(nullptr));

}  // namespace svcbase
