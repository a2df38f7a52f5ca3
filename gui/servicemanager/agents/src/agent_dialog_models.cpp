#include "svcagents/agent_dialog_models.h"

#include <cctype>

#include "qfn/file_replace.h"
#include "qfn/safety.h"
#include "svcbase/log.h"
#include "svccomponents/text_file.h"

namespace svcagents {
namespace {

std::string Trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

bool InstanceCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

}  // namespace

CServiceInfoModel::CServiceInfoModel(std::vector<std::string> paths, std::string caption,
                                     bool wizard, const std::string& noInformation)
    : caption_(std::move(caption)), wizard_(wizard) {
  for (size_t at = 0; at < paths.size(); ++at) {
    if (at > 0) lines_.push_back(std::string(32, '*'));
    if (paths[at].empty()) {
      lines_.push_back(noInformation);
      continue;
    }
    std::vector<std::string> lines;
    if (svccomponents::ReadTextLines(paths[at], &lines) == svccomponents::TextRead::kRead)
      lines_.insert(lines_.end(), lines.begin(), lines.end());
    else
      svcbase::LogWrite("Service information: " + paths[at] + " cannot be read\n");
  }
}

bool CServiceInfoModel::SaveAs(const std::string& path) const {
  std::string bytes;
  for (const std::string& line : lines_) bytes += line + "\n";
  int error = qfn::ReplaceFile(path, bytes, 0600);
  svcbase::LogWrite("Service information saved as " + path + ": " + std::to_string(error) + "\n");
  return error == 0;
}

ProgramText CServiceInfoModel::NoInformation() {
  return {6245, "No information available for this agent.", {}};
}

ProgramText CServiceInfoModel::SaveFailed(const std::string& path) {
  return {0, "QMXCF8032E Unable to create output file:\n", {path}};
}

CNewInstanceModel::CNewInstanceModel(std::string caption, std::string label)
    : caption_(std::move(caption)), label_(std::move(label)) {}

size_t CNewInstanceModel::FieldLimit() const {
  return maxLength < kInstanceNameCap ? maxLength : kInstanceNameCap;
}

CNewInstanceModel::Outcome CNewInstanceModel::Ok(const std::string& typed, bool silentMode) {
  if (!silentMode && typed.size() > FieldLimit()) return Outcome::kTooLong;
  name_ = Trimmed(typed);
  const std::string refused = forbidden.empty() ? ". " : forbidden;
  // The descriptor's forbidden characters first, then the suite's instance-name rule:
  // instance names become file, program, service and registry names.
  size_t bad = name_.find_first_of(refused);
  if (bad == std::string::npos)
    for (size_t at = 0; at < name_.size() && bad == std::string::npos; ++at)
      if (!InstanceCharacter(name_[at])) bad = at;
  if (bad != std::string::npos) {
    refusal_ = {6056, "Illegal character used in task name: {0}", {std::string(1, name_[bad])}};
    return Outcome::kRefused;
  }
  std::string upper = name_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!name_.empty() && upper != "PRIMARY" && upper != "TEMPLATE" && qfn::IsInstanceName(name_))
    return Outcome::kAccepted;
  refusal_ = {6018, "Illegal value for {0} {1}", {label_, name_}};
  return Outcome::kRefused;
}

CAddVariableModel::CAddVariableModel(std::vector<std::string> entries)
    : entries_(std::move(entries)), items_(entries_) {}

void CAddVariableModel::Choose(size_t index) {
  if (index >= items_.size()) return;
  const std::string chosen = items_[index];
  size_t separator = chosen.find(" -- ");
  editText = separator == std::string::npos ? chosen : chosen.substr(0, separator);
  items_.clear();
  for (const std::string& entry : entries_)
    if (entry != chosen) items_.push_back(entry);
  items_.push_back(editText);
  value.clear();
}

void CAddVariableModel::Rebuild() {
  items_ = entries_;
  editText.clear();
}

CAddPartitionModel::CAddPartitionModel(std::string presetHosts, std::string presetPartition)
    : hosts(std::move(presetHosts)), partition(std::move(presetPartition)) {
  preset_ = !hosts.empty();
}

ProgramText CAddPartitionModel::Caption() const {
  if (preset_) return {6055, "Edit Partition", {}};
  return {0, "Add Partition", {}};
}

CAddPartitionModel::Outcome CAddPartitionModel::Ok(const std::string& typedHosts,
                                                   const std::string& typedPartition,
                                                   bool silentMode) {
  if (!silentMode && typedHosts.size() > kPartitionHostsCap) return Outcome::kTooLong;
  hosts = Trimmed(typedHosts);
  partition = Trimmed(typedPartition);
  if (hosts.empty()) return Outcome::kNoHosts;
  if (partition.empty()) return Outcome::kNoPartition;
  return Outcome::kAccepted;
}

ProgramText CAddPartitionModel::Message(Outcome outcome) {
  if (outcome == Outcome::kNoHosts) return {6024, "Invalid Host Name.", {}};
  if (outcome == Outcome::kNoPartition) return {6025, "Invalid Partition.", {}};
  return {};
}

}  // namespace svcagents
