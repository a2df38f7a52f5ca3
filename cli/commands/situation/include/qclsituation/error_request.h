// The message request of a failure whose message id is its error code.
#pragma once

#include <string>
#include <vector>

#include "qclcore/step.h"

namespace qcl::situation {

// "NNNE@letter...": the code as three digits and E, then the parameters.
inline std::string ErrorRequest(int code, char letter,
                                const std::vector<std::string>& parameters = {}) {
  std::string id = std::to_string(code);
  id.insert(0, id.size() < 3 ? 3 - id.size() : 0, '0');
  return qcl::MessageRequest(id + "E", letter, parameters);
}

}  // namespace qcl::situation
