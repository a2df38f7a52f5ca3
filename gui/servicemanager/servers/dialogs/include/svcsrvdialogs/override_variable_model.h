// Dialog 120, the entry of one local variable override, without widgets: add mode offers
// the names of the caller's map, edit mode keeps the name.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace svcsrvdialogs {

// The variables that may be overridden, name to value.
using VariableMap = std::map<std::string, std::string>;

inline constexpr const char* kIllegalVariableName = "Illegal variable name.";

class COverrideVariableModel {
 public:
  // The map is used, not owned, and outlives the model.
  COverrideVariableModel(bool addMode, const VariableMap& variables);

  bool AddMode() const { return addMode_; }
  std::string Caption() const;
  // The names the list offers in add mode (none in edit mode, where it is disabled).
  std::vector<std::string> Names() const;
  // A name picked from the list: the value becomes the map's for it.
  void Choose(const std::string& chosen);

  // OK: both texts trimmed; false when they are refused (kIllegalVariableName).
  bool Ok();

  std::string name, value;

 private:
  bool addMode_;
  const VariableMap& variables_;
};

}  // namespace svcsrvdialogs
