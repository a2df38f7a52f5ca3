// This host's name as the settings maps' defaults use it: the name up to its first ".",
// in upper case.
#pragma once

#include <string>

namespace svcbase {

// False, name untouched, when the host name cannot be read or is empty.
bool ThisHostName(std::string* name);

}  // namespace svcbase
