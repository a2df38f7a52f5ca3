/*
 * Keeps a caller's lists of variable names and values in step while variables are added, removed
 * and edited, and takes descriptions and offers from a second pair of lists of known variables.
 * Lookups by name go through IndexOf, so a name is found whatever its case. Add and Edit ask
 * through a ProductEnvUi and write to the lists only after the answer has passed the checks.
 */
#include "svcsrvdialogs/product_env_model.h"

#include "svccomponents/descriptor_file.h"
#include "svcsrvdialogs/field_checks.h"
#include "svcsrvdialogs/override_variable_model.h"

namespace svcsrvdialogs {

// Surplus values are cut off as well, so an index valid in names_ is then valid in values_.
CProductEnvModel::CProductEnvModel(const std::vector<std::string>& knownNames,
                                   const std::vector<std::string>& knownDescriptions,
                                   std::vector<std::string>& names,
                                   std::vector<std::string>& values)
    : knownNames_(knownNames),
      knownDescriptions_(knownDescriptions),
      names_(names),
      values_(values) {
  // The lists go index for index; a value missing at the end reads as empty.
  values_.resize(names_.size());
}

std::optional<size_t> CProductEnvModel::IndexOf(const std::vector<std::string>& list,
                                                const std::string& name) const {
  for (size_t i = 0; i < list.size(); ++i)
    if (svccomponents::SameText(list[i], name)) return i;
  return std::nullopt;
}

std::string CProductEnvModel::Description(const std::string& name) const {
  std::optional<size_t> index = IndexOf(knownNames_, name);
  // An unknown name and a description list shorter than the name list both give an empty text.
  if (!index || *index >= knownDescriptions_.size()) return {};
  const std::string& description = knownDescriptions_[*index];
  size_t start = description.find_first_not_of(" \t\r\n\v\f");
  return start == std::string::npos ? std::string() : description.substr(start);
}

std::vector<ProductEnvRow> CProductEnvModel::Rows() const {
  std::vector<ProductEnvRow> rows;
  for (size_t i = 0; i < names_.size(); ++i)
    rows.push_back({names_[i], values_[i], Description(names_[i])});
  return rows;
}

// The comparison ignores case: with java_home in the list, JAVA_HOME is not offered.
std::vector<std::string> CProductEnvModel::Offers() const {
  std::vector<std::string> offers;
  for (const std::string& known : knownNames_)
    if (!IndexOf(names_, known)) offers.push_back(known + " -- " + Description(known));
  return offers;
}

std::optional<ProductEnvRow> CProductEnvModel::Add(ProductEnvUi& ui) {
  const std::vector<std::string> offers = Offers();
  for (;;) {
    // Declared inside the loop, so a refused entry does not carry over into the reopened dialog.
    std::string name, value;
    if (!ui.RunAddVariable(offers, name, value)) return std::nullopt;
    if (IndexOf(names_, name)) {
      ui.ShowMessage("Variable " + name + " already created.");
      continue;
    }
    if (!IsSingleLine(name) || !IsSingleLine(value)) {
      ui.ShowMessage(kIllegalVariableName);
      continue;
    }
    names_.push_back(name);
    values_.push_back(value);
    return ProductEnvRow{name, value, Description(name)};
  }
}

bool CProductEnvModel::Remove(const std::string& name) {
  std::optional<size_t> index = IndexOf(names_, name);
  if (!index) return false;
  // Both lists lose the same index; erasing from one alone would pair the later names with the
  // wrong values.
  names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(*index));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*index));
  return true;
}

std::optional<std::string> CProductEnvModel::Edit(ProductEnvUi& ui, const std::string& name) {
  std::optional<size_t> index = IndexOf(names_, name);
  if (!index) return std::nullopt;
  // The dialog works on a copy, so a cancelled or refused edit leaves the stored value alone.
  std::string value = values_[*index];
  if (!ui.RunVariableEdit(names_[*index], value)) return std::nullopt;
  // Dialog 128 refuses such a value itself; one that comes back anyway is not stored.
  if (!IsSingleLine(value)) {
    ui.ShowMessage(kIllegalVariableName);
    return std::nullopt;
  }
  values_[*index] = value;
  return value;
}

}  // namespace svcsrvdialogs
