// Small helpers the service manager's rooms share: the numeric address test and the
// file lister.
#pragma once

#include <string>
#include <vector>

namespace svccomponents {

// Four "."-separated parts of decimal digits only; an empty part counts as digits.
bool IsNumericIPAddress(const std::string& text);

enum FindFilesKind { kFindFileNames = 1, kFindFileTitles = 2 };  // any other: full paths

// Appends the directory's names matching pattern (without regard to case, sorted so):
// names, titles (without extension) or full paths by kind; with clearFirst the list is
// emptied first. True when the list is then not empty.
bool FindFiles(int kind, const std::string& directory, std::vector<std::string>* list,
               const std::string& pattern, bool clearFirst);

}  // namespace svccomponents
