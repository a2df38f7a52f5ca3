// The system's text for an error number, for trace lines and messages.
#pragma once

#include <string>

namespace qfn {

// strerror_r's text for the number ("Unknown error N" for one the system does not know).
std::string SystemErrorText(int error);

}  // namespace qfn
