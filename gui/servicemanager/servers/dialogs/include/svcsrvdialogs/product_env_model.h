// Dialog 102, "Configure Product Environment", without widgets: the environment
// variables of a Java application instance with their values and the descriptions of the
// known ones; Add through dialog 127, Edit through dialog 128.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace svcsrvdialogs {

// What the dialog asks of its window.
class ProductEnvUi {
 public:
  virtual ~ProductEnvUi() = default;
  // Dialog 127 over the offers ("NAME -- description"); true on OK with its choice.
  virtual bool RunAddVariable(const std::vector<std::string>& offers, std::string& name,
                              std::string& value) = 0;
  // Dialog 128 over one variable; true on OK with the new value.
  virtual bool RunVariableEdit(const std::string& name, std::string& value) = 0;
  // A message with the OK button only.
  virtual void ShowMessage(const std::string& text) = 0;
};

struct ProductEnvRow {
  std::string name, value, description;
};

class CProductEnvModel {
 public:
  // The four lists are the caller's and outlive the model: the known names and their
  // descriptions index for index, and the current names and their values, which the
  // model changes in place.
  CProductEnvModel(const std::vector<std::string>& knownNames,
                   const std::vector<std::string>& knownDescriptions,
                   std::vector<std::string>& names, std::vector<std::string>& values);

  // One row per current variable.
  std::vector<ProductEnvRow> Rows() const;
  // The description of the known variable of that name without its leading white space;
  // empty for an unknown one.
  std::string Description(const std::string& name) const;
  // "NAME -- description" for every known variable not yet a current one.
  std::vector<std::string> Offers() const;

  // Dialog 127 until it is cancelled or gives a variable not yet there, which is appended;
  // its row, or none.
  std::optional<ProductEnvRow> Add(ProductEnvUi& ui);
  // Removes the current variable of that name; false when there is none.
  bool Remove(const std::string& name);
  // Dialog 128 on the variable of that name; its new value after OK, else none.
  std::optional<std::string> Edit(ProductEnvUi& ui, const std::string& name);

 private:
  std::optional<size_t> IndexOf(const std::vector<std::string>& list,
                                const std::string& name) const;

  const std::vector<std::string>& knownNames_;
  const std::vector<std::string>& knownDescriptions_;
  std::vector<std::string>& names_;
  std::vector<std::string>& values_;
};

}  // namespace svcsrvdialogs
