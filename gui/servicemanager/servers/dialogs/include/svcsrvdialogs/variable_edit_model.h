// Dialog 128, "Variable Edit", without widgets: the new value of one variable.
#pragma once

#include <string>

namespace svcsrvdialogs {

struct CVariableEditModel {
  std::string name, value;
  // OK takes the value as typed; false (kIllegalVariableName) when it would not stay one
  // line of the ENV file.
  bool Ok() const;
};

}  // namespace svcsrvdialogs
