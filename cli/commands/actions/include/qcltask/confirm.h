// The yes/no question before an edit or a delete.
#pragma once

#include <string>

namespace qcl::task {

// Asks messageId of catalogue with the action name until the answer is Y, y, N or n;
// true for yes. The end of input answers no.
bool Confirmed(const std::string& name, const char* catalogue, const char* messageId);

}  // namespace qcl::task
