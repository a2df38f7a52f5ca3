// Managed system names as requests carry them.
#pragma once

#include <string>

namespace QPL {

// Parts of [A-Za-z0-9_.-] joined by colons, no part empty but the last, at most 255
// characters: what may go into a file name or command line at all.
bool IsSafeMsn(const std::string& msn);

}  // namespace QPL
