// The install root: QUENDAL_HOME as it stands, else the directory the registry names, which
// then becomes QUENDAL_HOME for the rest of the process.
#pragma once

#include <string>

namespace svcbase {

// Empty when neither names one; the method trace shows which was missing.
std::string GetMovantaHome();

}  // namespace svcbase
